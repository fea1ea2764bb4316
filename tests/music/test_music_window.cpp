// The music window offscreen: its form, track tabs, effect grid and drag
// payload, bars of a track, bar resize, tracer texts, the volume click,
// theme sheets and screenshots, and the ".madsm" file format.

#include "BuiltinEffectPlugins.h"
#include "CSliderSpinbox.h"
#include "ColorList.h"
#include "ColorTableFile.h"
#include "EffectPalyThread.h"
#include "DataRoot.h"
#include "EngineTestSupport.h"
#include "FileFilters.h"
#include "LanguageNotifier.h"
#include "LogCapture.h"
#include "MapRender.h"
#include "Music.h"
#include "ChooserFolder.h"
#include "MusicGrid.h"
#include "MusicTestSupport.h"
#include "HostileInput.h"
#include "InspectorActions.h"
#include "MusicTrackTabs.h"
#include "UserHold.h"
#include "MusicWindowFactory.h"
#include "PreservedLayerEffect.h"
#include "ThemeManager.h"
#include "effectSet.h"
#include "TopLevel.h"
#include "VqzCustomPlot.h"
#include "ui_Music.h"
#include "ReadCuts.h"
#include "XmlTokenBounds.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QMenu>
#include <QMessageBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSet>
#include <QDir>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <iostream>
#include <mutex>

using namespace music_test;
using engine_test::FakeEffect;
using engine_test::FakePlugin;

namespace {

// Plug-ins of the test's own registry by legacy type: colour 2, music
// rhythm 37 and video 99 (88 stays without one).
void registerPlugins()
{
    static FakePlugin colour(2), rhythm(37), video(99);
    static bool done = false;
    if (done)
        return;
    done = true;
    effectRegistry().registerPlugin(&colour);
    effectRegistry().registerPlugin(&rhythm);
    effectRegistry().registerPlugin(&video);
}

class MusicWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerPlugins();
        rig = std::make_unique<engine_test::Rig>(4, 4, 1, QVector<engine_test::Fx>{{1, 1, 1, 1, 1, 3}});
        music = std::make_unique<Music>();
        music->settleMs = 0;
        music->tellUser = [this](const QString& text) { told << text; };
        music->ResetTrackTabs();
        music->ui->radioButton_Preview->setChecked(false);
    }
    void TearDown() override
    {
        music.reset();
        rig.reset();
    }

    // A stack of fake layers of the given types.
    MapRender* stack(const QList<int>& types)
    {
        auto* s = new MapRender(nullptr);
        for (int t : types)
            EXPECT_TRUE(s->AddRender(new FakeEffect(t)));
        return s;
    }
    void addItem(int track, int playTime, MapRender* render)
    {
        std::lock_guard<std::mutex> lock(musicTracksMutex());
        musicTracks()->value(track)->items->append(new MusicEffectItem{playTime, render});
    }
    QList<int> playTimes(int track)
    {
        QList<int> out;
        for (const MusicEffectItem* item : *musicTracks()->value(track)->items)
            out << item->playTime;
        return out;
    }
    QList<int> layerTypes(int track, int item)
    {
        QList<int> out;
        MapRender* r = musicTracks()->value(track)->items->at(item)->stack();
        for (int i = 0; i < r->layerCount(); ++i) {
            auto* kept = dynamic_cast<PreservedLayerEffect*>(r->layerAt(i));
            out << (kept ? kept->storedType() : r->layerAt(i)->getRType());
        }
        return out;
    }

    // Until the timeline has nothing left to build or release now.
    void settleTimeline()
    {
        QElapsedTimer clock;
        clock.start();
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        while (!music->timelineSettled() && clock.elapsed() < 10000);
        EXPECT_TRUE(music->timelineSettled());
    }

    std::unique_ptr<engine_test::Rig> rig;
    std::unique_ptr<Music> music;
    QStringList told;
};

} // namespace

TEST_F(MusicWindowTest, FormObjectsTabsAndProcessWideRecords)
{
    EXPECT_EQ(music->objectName(), QStringLiteral("Music"));
    EXPECT_EQ(music->minimumSize(), QSize(1008, 670));
    EXPECT_EQ(music->maximumHeight(), 670);
    for (const char* name :
         {"pushButton_Open", "pushButton_Save", "label_3", "spinBox_2", "label_4", "spinBox_3", "label_2", "spinBox",
          "checkBox", "label_5", "comboBox", "pushButton", "label_MusicTotalTime", "label_6", "label_MusicTimer",
          "progressBar_Music", "scrollArea", "pushButton_MultipleChoiceMusicFile", "lineEdit_MusicFileName",
          "pushButton_Clear", "label_Volume", "horizontalSlider_Volume", "spinBox_Volume", "label_PlayTime_2",
          "radioButton_Preview", "label_8", "label_TotalTime", "widget_Effects"})
        EXPECT_NE(music->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(music->ui->spinBox->value(), 200);
    EXPECT_EQ(music->ui->spinBox->singleStep(), 2);
    EXPECT_EQ(music->ui->comboBox->currentIndex(), 1);
    EXPECT_FALSE(music->ui->progressBar_Music->isEnabled());
    EXPECT_EQ(music->ui->label_MusicTimer->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(music->ui->label_TotalTime->text(), QStringLiteral("00:00:00:000"));
    EXPECT_EQ(music->player->notifyInterval(), 100);
    EXPECT_TRUE(music->playThread->isRunning());
    ASSERT_NE(musicTracks(), nullptr);
    EXPECT_EQ(musicTracks()->size(), 50);
    EXPECT_EQ(musicTracks()->firstKey(), 0);
    EXPECT_EQ(musicTracks()->lastKey(), 49);
    EXPECT_EQ(musicTracks()->value(9)->volume, 100);
    EXPECT_NE(currentMusicPlot(), nullptr);
    EXPECT_TRUE(currentMusicPlot()->tracersShown);
    EXPECT_EQ(currentMusicPlot()->xAxis->range(), QCPRange(0, 100));

    music->ResetTrackTabs();
    ASSERT_EQ(music->trackTabs->count(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(music->trackTabs->tabText(i), QString::number(i + 1));
}

TEST_F(MusicWindowTest, GridFilledFromTheQueueUpTo66CellsAndItsDragPayload)
{
    auto* grid = music->effectGrid;
    ASSERT_EQ(grid->rowCount(), 22);
    ASSERT_EQ(grid->columnCount(), 3);
    EXPECT_FALSE(grid->verticalHeader()->isVisible());
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 70);

    std::vector<std::unique_ptr<MapRender>> queue;
    QList<QPair<MapRender*, QString>> cells;
    for (int i = 0; i < 70; ++i) {
        queue.emplace_back(new MapRender(nullptr));
        cells.append({queue.back().get(), QStringLiteral("stack %1").arg(i)});
    }
    music->fillEffectGrid(cells);
    for (int n = 0; n < 66; ++n) {
        CItemLabel* label = grid->cellLabel(n / 3, n % 3);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->hasEffect);
        EXPECT_EQ(label->render.data(), queue[size_t(n)].get());
        EXPECT_EQ(label->titleLabel.text(), QStringLiteral("stack %1").arg(n));
    }
    // A refill empties first: a shorter queue leaves the rest empty.
    music->fillEffectGrid(cells.mid(0, 2));
    EXPECT_TRUE(grid->cellLabel(0, 1)->hasEffect);
    EXPECT_FALSE(grid->cellLabel(0, 2)->hasEffect);
    EXPECT_EQ(grid->cellLabel(0, 2)->render.data(), nullptr);

    music->fillEffectGrid(cells);
    grid->setCurrentCell(4, 2);
    QPixmap picture;
    std::unique_ptr<QMimeData> data(grid->dragPayload(&picture));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data(QStringLiteral("Music-Effect")), QByteArray("\x04\x02\x27\x10", 4));
    auto* own = qobject_cast<CustomMimeData*>(data.get());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->sourceLabel.data(), grid->cellLabel(4, 2));
    EXPECT_EQ(picture.size(), QSize(80, 60));

    // The plot takes the drop; a stack gone during the drag adds nothing.
    music->trackTabs->setCurrentIndex(0);
    EXPECT_TRUE(currentMusicPlot()->dropEffect(data.get()));
    EXPECT_EQ(playTimes(0), QList<int>{10000});
    queue[14].reset();
    EXPECT_FALSE(currentMusicPlot()->dropEffect(data.get()));
    EXPECT_EQ(playTimes(0), QList<int>{10000});
    QMimeData foreign;
    foreign.setData(QStringLiteral("Music-Effect"), QByteArray("\x01\x01\x27\x10", 4));
    EXPECT_FALSE(currentMusicPlot()->dropEffect(&foreign));

    // An empty cell drags only a placeholder.
    music->fillEffectGrid({});
    std::unique_ptr<QMimeData> empty(grid->dragPayload(nullptr));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->hasFormat(QStringLiteral("Music-Effect")));
    EXPECT_TRUE(empty->hasFormat(QStringLiteral("Faketest")));
}

TEST_F(MusicWindowTest, BarsOfATrackTheirResizeAndTheTabColour)
{
    addItem(0, 2000, stack({2}));
    addItem(0, 0, stack({2}));
    addItem(0, 3000, stack({2}));
    music->RebuildTrackBars(0);
    ASSERT_EQ(music->effectBars->size(), 2);
    const CustomBars* a = music->effectBars->at(0);
    const CustomBars* b = music->effectBars->at(1);
    EXPECT_DOUBLE_EQ(a->data()->at(0)->key, 1.0);
    EXPECT_DOUBLE_EQ(a->width(), 2.0);
    EXPECT_DOUBLE_EQ(b->data()->at(0)->key, 3.5);
    EXPECT_DOUBLE_EQ(b->width(), 3.0);
    EXPECT_EQ(a->labelText, QStringLiteral("1"));
    EXPECT_EQ(b->labelText, QStringLiteral("3"));
    EXPECT_EQ(b->index, 2);
    EXPECT_DOUBLE_EQ(a->data()->at(0)->value, 10000);
    EXPECT_DOUBLE_EQ(a->baseValue(), -40000);
    EXPECT_EQ(music->ui->label_TotalTime->text(), QStringLiteral("00:00:05:000"));

    // Two items of 10 s; the first dragged to 4 s.
    {
        std::lock_guard<std::mutex> lock(musicTracksMutex());
        auto* items = musicTracks()->value(1)->items;
        items->append(new MusicEffectItem{10000, stack({2})});
        items->append(new MusicEffectItem{10000, stack({2})});
    }
    music->trackTabs->setCurrentIndex(1);
    music->RebuildTrackBars(1);
    EXPECT_DOUBLE_EQ(music->effectBars->at(1)->data()->at(0)->key, 15.0);
    music->effectBars->at(0)->lengthMs = 4000;
    music->RectBarUpdate();
    EXPECT_DOUBLE_EQ(music->effectBars->at(1)->data()->at(0)->key, 9.0);
    EXPECT_EQ(music->ui->label_TotalTime->text(), QStringLiteral("00:00:14:000"));
    EXPECT_EQ(playTimes(1), (QList<int>{4000, 10000}));

    // Adding through a drop colours the tab; deleting the only item mutes it.
    music->trackTabs->setCurrentIndex(5);
    std::unique_ptr<MapRender> dropped(stack({2, 2}));
    music->AddEffectItem(dropped.get());
    ASSERT_EQ(playTimes(5), QList<int>{10000});
    EXPECT_EQ(musicTracks()->value(5)->items->at(0)->render->layerCount(), 2);
    EXPECT_NE(musicTracks()->value(5)->items->at(0)->render, dropped.get());
    EXPECT_EQ(music->trackTabs->tabBar()->tabTextColor(5), QColor(ThemeManager::accentTextColor()));
    EXPECT_EQ(music->ui->label_TotalTime->text(), QStringLiteral("00:00:10:000"));
    music->effectBars->at(0)->setSelection(QCPDataSelection(QCPDataRange(0, 1)));
    music->DeleteSelectedBar();
    EXPECT_TRUE(playTimes(5).isEmpty());
    EXPECT_EQ(music->trackTabs->tabBar()->tabTextColor(5), QColor(ThemeManager::mutedTextColor()));
}

TEST_F(MusicWindowTest, TracerTextsVolumeClickAndSmallControls)
{
    EXPECT_EQ(musicTracerTime(3725.25), QStringLiteral("01:02:05.250"));
    musicAnalysisState()->pointsPerSecond = 30;
    VqzCustomPlot* plot = currentMusicPlot();
    plot->xTracer->updatePosition(3725.25, 0);
    EXPECT_EQ(plot->xTracer->label->text(), QStringLiteral("01:02:05.250 / 111758"));
    VqzTracer data(plot, VqzTracer::DataTracer);
    data.updatePosition(61.5, 0.25);
    EXPECT_EQ(data.label->text(), QStringLiteral("X:00:01:01.500,Y:0.25"));
    plot->yTracer->updatePosition(0, 1e9);
    EXPECT_EQ(plot->yTracer->label->text(), QString::number(plot->yAxis->range().upper, 'g', 6));

    EXPECT_EQ(Music::volumeClickValue(150, 200, 100, 10), 76);
    EXPECT_EQ(Music::volumeClickValue(50, 200, 100, 10), 25);

    music->ui->spinBox_3->setValue(20);
    music->ui->spinBox_2->setValue(30);
    EXPECT_EQ(music->ui->spinBox_3->value(), 30);

    music->ShowTotalTime(65250);
    EXPECT_EQ(music->ui->label_TotalTime->text(), QStringLiteral("00:01:05:250"));

    // Play line paging and the right-click reset.
    plot->movePlayLine(99.9);
    EXPECT_EQ(plot->xAxis->range(), QCPRange(0, 100));
    plot->movePlayLine(100.0);
    EXPECT_EQ(plot->xAxis->range(), QCPRange(100, 200));
    QSignalSpy reset(plot, &VqzCustomPlot::ResetZoom);
    plot->resetView();
    EXPECT_EQ(plot->xAxis->range(), QCPRange(0, 100));
    EXPECT_EQ(reset.count(), 1);

    // Volume of a track written by the spin box, not by a track switch.
    QSignalSpy modified(music.get(), &Music::musicModified);
    music->ui->spinBox_Volume->setValue(40);
    EXPECT_EQ(musicTracks()->value(0)->volume, 40);
    EXPECT_EQ(music->ui->horizontalSlider_Volume->value(), 40);
    musicTracks()->value(3)->volume = 70;
    music->trackTabs->setCurrentIndex(3);
    music->stackedShow(3);
    EXPECT_EQ(music->ui->spinBox_Volume->value(), 70);
    EXPECT_EQ(musicTracks()->value(0)->volume, 40);
    EXPECT_EQ(music->musicPath, QString());
    EXPECT_EQ(plot->musicPath, QString());
    EXPECT_TRUE(music->ui->lineEdit_MusicFileName->text().isEmpty());
    // A click beside the tabs names no track.
    music->stackedShow(-1);
}

TEST_F(MusicWindowTest, WaveformFromTheFormAndFileChoice)
{
    const QString path = workDir() + QStringLiteral("/window.wav");
    ASSERT_TRUE(writeFile(path, wavBytes(2, 44100, 16, sineSamples(2, 44100, 440, 2, 0.5))));
    music->ui->spinBox->setValue(201);
    music->chooseMusicFile = [path] { return path; };
    QSignalSpy modified(music.get(), &Music::musicModified);
    music->trackTabs->setCurrentIndex(2);
    music->on_pushButton_MultipleChoiceMusicFile_clicked();
    EXPECT_EQ(music->ui->spinBox->value(), 200);
    EXPECT_EQ(musicTracks()->value(2)->musicPath, path);
    EXPECT_EQ(music->pcmPath, path);
    EXPECT_EQ(music->ui->lineEdit_MusicFileName->text(), QStringLiteral("window.wav"));
    EXPECT_NEAR(music->waveGraph->dataCount(), 400, 2);
    EXPECT_EQ(musicAnalysisState()->pointsPerSecond, 200);
    EXPECT_GE(modified.count(), 1);

    // Cancelled: nothing changes.
    music->chooseMusicFile = [] { return QString(); };
    music->on_pushButton_MultipleChoiceMusicFile_clicked();
    EXPECT_EQ(musicTracks()->value(2)->musicPath, path);

    // An unknown suffix is refused; Clear removes the music, not the items.
    addItem(2, 1000, stack({2}));
    music->on_pushButton_Clear_clicked();
    EXPECT_TRUE(musicTracks()->value(2)->musicPath.isEmpty());
    EXPECT_EQ(music->waveGraph->dataCount(), 0);
    EXPECT_EQ(playTimes(2), QList<int>{1000});
    const QString ogg = workDir() + QStringLiteral("/x.ogg");
    ASSERT_TRUE(writeFile(ogg, QByteArray("OggS")));
    music->MusicFileDataRead(ogg);
    EXPECT_EQ(music->waveGraph->dataCount(), 0);
}

// A WAV whose samples the header reader does not take (float, 24 bits, more
// than two channels; sox writes them in the extensible layout) is decoded
// like an MP3: its waveform shows and no "not a WAV file" is told for a
// file that plays.
TEST_F(MusicWindowTest, WavFilesOfOtherSampleLayoutsAreDecoded)
{
    const QString dir = workDir();
    struct Case
    {
        const char* tool;
        QStringList args;
        QString path;
    };
    const QString floats = dir + QStringLiteral("/float32.wav");
    const QString deep = dir + QStringLiteral("/24bit.wav");
    const QString six = dir + QStringLiteral("/six.wav");
    const Case cases[] = {
        {"sox", {"-n", "-r", "44100", "-c", "2", "-e", "floating-point", "-b", "32", floats, "synth", "2", "sine", "440"},
         floats},
        {"sox", {"-n", "-r", "48000", "-c", "2", "-b", "24", deep, "synth", "2", "sine", "440"}, deep},
        {"ffmpeg",
         {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-ac", "6", "-ar", "44100",
          six},
         six},
    };
    QStringList told;
    music->tellUser = [&told](const QString& text) { told << text; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        if (!runTool(QString::fromLatin1(c.tool), c.args))
            GTEST_SKIP() << c.tool << " is not installed";
        told.clear();
        music->MusicFileDataRead(c.path);
        EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(music->pcmPath, c.path);
        EXPECT_NEAR(music->waveGraph->dataCount(), 2 * musicAnalysisState()->pointsPerSecond, 4);
    }
    music->tellUser = nullptr;
}

// The window's file choosers open in the user's home folder, then in the
// folder of the last file of their kind picked (an audio file, a timeline
// file; not the working folder, "/" for a program started from the
// desktop); a folder since removed is not offered.
TEST_F(MusicWindowTest, FileChoosersStartInTheHomeOrTheLastFolderUsed)
{
    using C = Music::Chooser;
    lumensdk::chooserFolders().clear();
    EXPECT_EQ(music->chooserFolder(C::Audio), QDir::homePath()) << "nothing picked yet";
    EXPECT_EQ(music->chooserFolder(C::Timeline), QDir::homePath()) << "nothing picked yet";
    const QString songs = workDir() + QStringLiteral("/songs");
    const QString timelines = workDir() + QStringLiteral("/timelines");
    ASSERT_TRUE(QDir().mkpath(songs));
    ASSERT_TRUE(QDir().mkpath(timelines));
    const QString wav = songs + QStringLiteral("/pick.wav");
    ASSERT_TRUE(writeFile(wav, wavBytes(2, 44100, 16, sineSamples(2, 44100, 440, 1, 0.5))));
    music->trackTabs->setCurrentIndex(1);
    music->chooseMusicFile = [wav] { return wav; };
    music->on_pushButton_MultipleChoiceMusicFile_clicked();
    EXPECT_EQ(music->chooserFolder(C::Audio), songs) << "after a music file";
    EXPECT_EQ(music->chooserFolder(C::Timeline), QDir::homePath()) << "a music file is no timeline";

    const QString saved = timelines + QStringLiteral("/show.madsm");
    music->chooseSaveFile = [saved] { return saved; };
    music->on_pushButton_Save_clicked();
    EXPECT_EQ(music->chooserFolder(C::Timeline), timelines) << "after a save";
    EXPECT_EQ(music->chooserFolder(C::Audio), songs) << "a timeline is no music file";

    music->chooseOpenFile = [] { return QString(); };
    music->on_pushButton_Open_clicked();
    EXPECT_EQ(music->chooserFolder(C::Timeline), timelines) << "a cancelled pick changes nothing";

    ASSERT_TRUE(QDir(timelines).removeRecursively());
    EXPECT_EQ(music->chooserFolder(C::Timeline), QDir::homePath()) << "the last folder is gone";
    music->chooseMusicFile = nullptr;
    music->chooseSaveFile = nullptr;
    music->chooseOpenFile = nullptr;
    lumensdk::chooserFolders().clear();
}

TEST_F(MusicWindowTest, Mp3DecodedOnceIntoThisProcesssPcmFileWhichGoesWithTheWindow)
{
    const QString mp3 = workDir() + QStringLiteral("/window.mp3");
    if (!runTool(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                            "sine=frequency=1000:duration=1", "-c:a", "libmp3lame", mp3}))
        GTEST_SKIP() << "ffmpeg with an MP3 encoder is not installed";
    music->chooseMusicFile = [mp3] { return mp3; };
    music->on_pushButton_MultipleChoiceMusicFile_clicked();
    const QString pcm = VqzCustomPlot::pcmDataPath();
    EXPECT_TRUE(pcm.startsWith(lumensdk::dataRoot()));
    EXPECT_TRUE(pcm.contains(QString::number(QCoreApplication::applicationPid())));
    const QByteArray decoded = readFile(pcm);
    ASSERT_GT(decoded.size(), 44100 * 4 * 9 / 10);
    EXPECT_NEAR(music->waveGraph->dataCount(), 200, 4);
    // The resample button rebuilds the waveform from the file as it is.
    QByteArray marked = decoded;
    marked[0] = 'M';
    ASSERT_TRUE(writeFile(pcm, marked));
    music->ui->spinBox->setValue(100);
    music->on_pushButton_clicked();
    EXPECT_EQ(readFile(pcm), marked);
    EXPECT_NEAR(music->waveGraph->dataCount(), 100, 4);
    // The spectrum of an MP3 reads the decoded data.
    QSignalSpy refreshed(currentMusicPlot(), &VqzCustomPlot::Refresh);
    currentMusicPlot()->SpectrumData(mp3, 500);
    EXPECT_EQ(refreshed.count(), 1);
    music.reset();
    EXPECT_FALSE(QFile::exists(pcm));
}

// Files the window cannot load: the log names each one with what failed (the
// header's refusal, the decoder's failure lines), and a refused WAV is told.
TEST_F(MusicWindowTest, LoadFailuresAreLoggedWithTheFileName)
{
    struct Case
    {
        const char* name;
        QString path;
        QByteArray bytes;
        const char* logged; // in the line that names the file
        bool told;
    };
    const QString dir = workDir();
    const Case cases[] = {
        {"WAV at 1 Hz", dir + QStringLiteral("/one hertz.wav"),
         wavBytes(2, 1, 16, sineSamples(2, 8000, 100, 0.05, 0.5), {}, 4), "1 Hz", true},
        {"MP3 that is text", dir + QStringLiteral("/not audio.mp3"), QByteArray("this is no audio file\n"),
         "DisposeMP3FileData", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(c.path, c.bytes));
        told.clear();
        testing_env::LogCapture log;
        music->MusicFileDataRead(c.path);
        EXPECT_EQ(music->waveGraph->dataCount(), 0);
        bool found = false;
        for (const QString& line : log.lines)
            found = found || (line.contains(c.path) && line.contains(QString::fromLatin1(c.logged)));
        EXPECT_TRUE(found) << log.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(!told.isEmpty(), c.told);
        if (c.told) {
            EXPECT_TRUE(told.first().contains(QString::fromLatin1(c.logged))) << told.first().toStdString();
        }
    }
}

TEST_F(MusicWindowTest, TransportFollowsTheMediaPlayersReports)
{
    // The player's reports as the test feeds them (no sound card needed).
    addItem(0, 400, stack({2}));
    const QString path = workDir() + QStringLiteral("/transport.wav");
    ASSERT_TRUE(writeFile(path, wavBytes(2, 44100, 16, sineSamples(2, 44100, 1000, 2, 0.25))));
    musicTracks()->value(0)->musicPath = path;
    music->trackTabs->setCurrentIndex(0);
    music->stackedShow(0);
    ASSERT_EQ(music->pcmPath, path);
    music->MusicdurationChanged(2000);
    EXPECT_EQ(music->ui->progressBar_Music->maximum(), 2000);
    EXPECT_EQ(music->ui->label_MusicTimer->text(), QStringLiteral("00:00:02"));
    QSignalSpy refreshed(currentMusicPlot(), &VqzCustomPlot::Refresh);
    music->MusicpositionChanged(1500);
    EXPECT_EQ(music->ui->progressBar_Music->value(), 1500);
    EXPECT_EQ(music->ui->label_MusicTotalTime->text(), QStringLiteral("00:00:01"));
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_GT(currentMusicPlot()->spectrumBands[13].value, 0.5);

    // Preview on: playing starts a pass on the current track; a stop by the
    // user ends it and nothing restarts.
    music->ui->radioButton_Preview->setChecked(true);
    music->userStopped = false;
    music->MusicStateChanged(QMediaPlayer::PlayingState);
    EXPECT_EQ(music->playThread->playState.load(), 1);
    EXPECT_EQ(music->playThread->musicTrack.load(), 0);
    music->MusicStop();
    EXPECT_TRUE(music->userStopped);
    music->MusicStateChanged(QMediaPlayer::StoppedState);
    EXPECT_EQ(music->playThread->playState.load(), 0);
    EXPECT_EQ(music->ui->progressBar_Music->value(), 0);
    // An error stops the music as a command.
    music->userStopped = false;
    music->MusichandleError(QMediaPlayer::FormatError);
    EXPECT_TRUE(music->userStopped);
    music->MusicdurationChanged(0);
    EXPECT_EQ(currentMusicPlot()->xAxis->range(), QCPRange(0, 100));
    music->ui->radioButton_Preview->setChecked(false);
}

TEST_F(MusicWindowTest, RealPlaybackWhereTheMachineHasSound)
{
    const QString path = workDir() + QStringLiteral("/real.wav");
    ASSERT_TRUE(writeFile(path, wavBytes(2, 44100, 16, sineSamples(2, 44100, 440, 3, 0.1))));
    music->player->setVolume(0);
    music->player->setMedia(QUrl::fromLocalFile(path));
    QSignalSpy errors(music->player, qOverload<QMediaPlayer::Error>(&QMediaPlayer::error));
    music->MusicPlay();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3000 && errors.isEmpty() && music->position < 300)
        QTest::qWait(50);
    music->MusicStop();
    if (music->position < 300)
        GTEST_SKIP() << "no audio output here: " << music->player->errorString().toStdString();
    EXPECT_GE(music->ui->progressBar_Music->value(), 300);
}

TEST_F(MusicWindowTest, ThemeSheetsAreThePartsStringsAndASecondApplicationChangesNothing)
{
    const QString expectedTemplate = QStringLiteral(
        "QMainWindow#Music,QMainWindow#Music QWidget#centralwidget{background-color:%1;color:%2;}"
        "QMainWindow#Music QWidget#childTitleBar,QMainWindow#Music QWidget#childTitleDragSpace,QMainWindow#Music "
        "QLabel#childTitleIconLabel{background-color:%3;border:none;border-radius:0px;}"
        "QMainWindow#Music QWidget#childTitleBarBottomLine{background-color:%5;border:none;}"
        "QMainWindow#Music QLabel#childTitleTextLabel{background-color:transparent;color:%2;}"
        "QMainWindow#Music QWidget{color:%2;}"
        "QMainWindow#Music QWidget#widget_2,QMainWindow#Music QWidget#widget_10,QMainWindow#Music QWidget#widget_8,"
        "QMainWindow#Music QWidget#widget_12,QMainWindow#Music QWidget#widget_46,QMainWindow#Music QWidget#widget_9,"
        "QMainWindow#Music QWidget#widget_11,QMainWindow#Music QWidget#widget_13,QMainWindow#Music QWidget#widget_14,"
        "QMainWindow#Music QWidget#widget_15,QMainWindow#Music QWidget#widget_16,QMainWindow#Music QWidget#widget_17,"
        "QMainWindow#Music QWidget#widget_18,QMainWindow#Music QWidget#widget_19,QMainWindow#Music QWidget#widget_20,"
        "QMainWindow#Music QWidget#widget_21,QMainWindow#Music QWidget#widget_22,QMainWindow#Music QWidget#widget_23,"
        "QMainWindow#Music QWidget#widget_24,QMainWindow#Music QWidget#widget_25,QMainWindow#Music "
        "QWidget#widget_Effects{background-color:%3;}"
        "QMainWindow#Music QLabel{color:%2;background-color:transparent;}"
        "QMainWindow#Music QPushButton{background-color:%4;color:%2;border:1px solid %5;border-radius:4px;padding:3px "
        "10px;}"
        "QMainWindow#Music QPushButton:hover{background-color:%6;border-color:%7;}"
        "QMainWindow#Music QPushButton:pressed,QMainWindow#Music QPushButton:checked{background-color:%7;border-color:%7;"
        "color:@ACCENT_FG@;}"
        "QMainWindow#Music QPushButton:disabled{background-color:%6;color:%8;border-color:%5;}"
        "QMainWindow#Music QLineEdit{background-color:%4;color:%2;border:1px solid %5;border-radius:4px;padding:2px "
        "6px;selection-background-color:%7;selection-color:@ACCENT_FG@;}"
        "QMainWindow#Music QComboBox{background-color:%4;color:%2;border:1px solid %5;border-radius:4px;padding:2px 22px "
        "2px 6px;selection-background-color:%7;selection-color:@ACCENT_FG@;}"
        "QMainWindow#Music QComboBox::drop-down{subcontrol-origin:padding;subcontrol-position:top "
        "right;width:20px;border:none;}"
        "QMainWindow#Music QComboBox::down-arrow{image:url(@SPIN_DOWN@);width:9px;height:6px;}"
        "QMainWindow#Music QSpinBox{background-color:%4;color:%2;border:1px solid %5;border-radius:6px;padding:1px 18px "
        "1px 6px;selection-background-color:%7;selection-color:@ACCENT_FG@;}"
        "QMainWindow#Music QSpinBox::up-button,QMainWindow#Music "
        "QSpinBox::down-button{width:14px;subcontrol-origin:border;background:transparent;border:none;}"
        "QMainWindow#Music QSpinBox::up-button{subcontrol-position:top right;}"
        "QMainWindow#Music QSpinBox::down-button{subcontrol-position:bottom right;}"
        "QMainWindow#Music QSpinBox::up-button:hover,QMainWindow#Music QSpinBox::down-button:hover{background:%6;}"
        "QMainWindow#Music QSpinBox::up-arrow{image:url(@SPIN_UP@);width:8px;height:5px;}"
        "QMainWindow#Music QSpinBox::down-arrow{image:url(@SPIN_DOWN@);width:8px;height:5px;}"
        "QMainWindow#Music QComboBox QAbstractItemView{background-color:%4;color:%2;border:1px solid "
        "%5;selection-background-color:%7;selection-color:@ACCENT_FG@;}"
        "QMainWindow#Music QCheckBox,QMainWindow#Music QRadioButton{color:%2;background-color:transparent;}"
        "QMainWindow#Music QCheckBox::indicator,QMainWindow#Music "
        "QRadioButton::indicator{width:12px;height:12px;border:1px solid %5;background-color:%4;}"
        "QMainWindow#Music QRadioButton::indicator{border-radius:6px;}"
        "QMainWindow#Music QCheckBox::indicator:checked,QMainWindow#Music "
        "QRadioButton::indicator:checked{background-color:%7;border-color:%7;}"
        "QMainWindow#Music QProgressBar{background-color:%4;color:%2;border:1px solid "
        "%5;border-radius:4px;text-align:center;}"
        "QMainWindow#Music QProgressBar::chunk{background-color:%7;border-radius:3px;}"
        "QMainWindow#Music QScrollArea,QMainWindow#Music QAbstractScrollArea,QMainWindow#Music QScrollArea#scrollArea "
        "QWidget#scrollAreaWidgetContents,QMainWindow#Music QScrollArea#scrollArea > QWidget > "
        "QWidget{background-color:%3;border:1px solid %5;}"
        "QMainWindow#Music QScrollArea#scrollArea QWidget#qt_scrollarea_viewport{background-color:%3;border:none;}");
    EXPECT_EQ(Music::WindowStyleSheetTemplate(), expectedTemplate);

    const QString dir = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(dir);
    addItem(0, 3000, stack({2}));
    addItem(4, 3000, stack({2}));
    addItem(49, 3000, stack({2}));
    music->RebuildTrackBars(0);
    music->resize(1008, 670);
    for (const QString& id : ThemeManager::themeIds()) {
        SCOPED_TRACE(id.toStdString());
        ASSERT_TRUE(ThemeManager::applyTheme(id, false));
        music->ApplyThemeStyles();
        const bool light = ThemeManager::isLightTheme();
        QString expected = expectedTemplate.arg(ThemeManager::windowBackgroundColor(), ThemeManager::textColor(),
                                                ThemeManager::panelBackgroundColor(), ThemeManager::elevatedPanelColor(),
                                                ThemeManager::borderColor(), ThemeManager::hoverColor(),
                                                ThemeManager::accentColor(), ThemeManager::mutedTextColor());
        expected.replace(QLatin1String("@SPIN_UP@"), light ? QLatin1String(":/qss/spinbox_up_light.svg")
                                                           : QLatin1String(":/qss/spinbox_up_dark.svg"));
        expected.replace(QLatin1String("@SPIN_DOWN@"), light ? QLatin1String(":/qss/spinbox_down_light.svg")
                                                             : QLatin1String(":/qss/spinbox_down_dark.svg"));
        expected.replace(QLatin1String("@ACCENT_FG@"), ThemeManager::accentForegroundColor());
        EXPECT_EQ(music->styleSheet(), expected);
        EXPECT_EQ(music->trackTabs->styleSheet(),
                  QStringLiteral("QTabWidget{background-color:%7;border:0px;}QTabWidget::pane{background:%7;border:0px;}"
                                 "QTabWidget::tab-bar{alignment:left;}QTabBar{background-color:%7;border:0px;}"
                                 "QTabBar::tab{background-color:%1;color:%2;border:1px solid "
                                 "%3;border-radius:4px;min-width:36px;min-height:34px;padding:2px;font:10pt;font-weight:"
                                 "bold;}QTabBar::tab:hover{background-color:%4;}QTabBar::tab:selected{background-color:%"
                                 "5;color:%6;border-color:%5;font:12pt;font-weight:bold;}")
                      .arg(ThemeManager::elevatedPanelColor(), ThemeManager::mutedTextColor(),
                           ThemeManager::borderColor(), ThemeManager::hoverColor(), ThemeManager::accentColor(),
                           ThemeManager::accentForegroundColor(), ThemeManager::panelBackgroundColor()));
        EXPECT_EQ(music->ui->horizontalSlider_Volume->styleSheet(), Music::SliderStyleSheet());
        for (int i = 0; i < 50; ++i) {
            const bool filled = i == 0 || i == 4 || i == 49;
            EXPECT_EQ(music->trackTabs->tabBar()->tabTextColor(i),
                      QColor(filled ? ThemeManager::accentTextColor() : ThemeManager::mutedTextColor()))
                << i;
        }
        EXPECT_EQ(currentMusicPlot()->axisRect()->backgroundBrush().color(),
                  light ? QColor(Qt::white) : QColor(ThemeManager::panelBackgroundColor()));

        // The second application with the same theme sets nothing anew.
        int styleChanges = 0;
        struct Counter : QObject
        {
            int* n;
            explicit Counter(int* c) : n(c) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::StyleChange)
                    ++*n;
                return false;
            }
        } counter(&styleChanges);
        music->installEventFilter(&counter);
        music->ApplyThemeStyles();
        music->removeEventFilter(&counter);
        EXPECT_EQ(styleChanges, 0);

        EXPECT_TRUE(music->grab().save(dir + QStringLiteral("/music_%1.png").arg(id)));
    }
}

TEST_F(MusicWindowTest, LanguageChangeRetranslatesTheFormAndKeepsTheTimes)
{
    if (!topLevel())
        topLevel() = new TopLevel(qApp);
    QObject::connect(topLevel(), &TopLevel::LanguageChange, music.get(), &Music::LanguageChange);
    addItem(0, 65250, stack({2}));
    music->trackTabs->setCurrentIndex(0);
    music->RebuildTrackBars(0);
    topLevel()->switchLanguage(2);
    EXPECT_EQ(music->ui->pushButton_Open->text(), QStringLiteral("Open"));
    EXPECT_EQ(music->ui->label_8->text(), QStringLiteral("Total Effect Time:"));
    EXPECT_EQ(music->ui->label_TotalTime->text(), QStringLiteral("00:01:05:250"));
    topLevel()->switchLanguage(1);
    EXPECT_EQ(music->ui->pushButton_Open->text(), QStringLiteral("打开"));
    EXPECT_EQ(music->ui->label_TotalTime->text(), QStringLiteral("00:01:05:250"));
}

TEST_F(MusicWindowTest, StyleChangeDuringAThemeSwitchQueuesOneApplication)
{
    music->themePending = false;
    // Outside a switch the application runs at once; none is queued.
    QEvent change(QEvent::StyleChange);
    QCoreApplication::sendEvent(music.get(), &change);
    EXPECT_FALSE(music->themePending);
}

// ---------------------------------------------------------------------------
// ".madsm"
// ---------------------------------------------------------------------------

namespace {

// Every kind of item: two layers (music rhythm under colour, linked), an
// item of no layers, a video layer, a layer without a plug-in, a negative
// play time, a track outside the 50 and a layer outside an item.
const char* const kSource = R"(<?xml version="1.0" encoding="UTF-8"?>
<Effect>
    <Music_Effect version="0x01000000">
        <Music_Render Serial="3" Volume="80" MusicPath="/music/a.mp3">
            <MEffect PlayTime="2000" Num="2" Link="0,1"/>
            <RItem RType="37" MapPos="0,0,0">
                <Alpha>255</Alpha>
            </RItem>
            <RItem RType="2" MapPos="0,0,0">
                <Alpha>255</Alpha>
            </RItem>
            <MEffect PlayTime="700"/>
            <MEffect PlayTime="1500" Num="1" Link="0">
            </MEffect>
            <RItem VRType="99" MapPos="1,2,0">
                <Alpha>200</Alpha>
                <FilePath>/videos/v.mp4</FilePath>
            </RItem>
            <MEffect PlayTime="-5" Num="1" Link="0"/>
            <RItem RType="88" MapPos="0,0,0">
                <Alpha>128</Alpha>
                <Secret>kept as written</Secret>
            </RItem>
        </Music_Render>
        <Music_Render Serial="60" Volume="10" MusicPath="">
            <MEffect PlayTime="100" Num="1" Link="0"/>
            <RItem RType="2" MapPos="0,0,0"/>
        </Music_Render>
        <Music_Render Serial="7" Volume="55" MusicPath="">
            <RItem RType="2" MapPos="0,0,0"/>
            <MEffect PlayTime="400" Num="1" Link="0"/>
            <RItem RType="2" MapPos="0,0,0"/>
        </Music_Render>
    </Music_Effect>
</Effect>
)";

} // namespace

TEST_F(MusicWindowTest, MadsmReadsEveryItemAtItsStartAndWritesBackIdentically)
{
    const QString source = workDir() + QStringLiteral("/source.madsm");
    ASSERT_TRUE(writeFile(source, kSource));
    musicTracks()->value(9)->musicPath = QStringLiteral("/music/kept.wav");
    addItem(9, 1234, stack({2}));
    QStringList notices;
    ASSERT_TRUE(music->ReadMusicEffectsFile(source, false, &notices));

    // Every item stays at its place, so later starts do not move.
    EXPECT_EQ(playTimes(3), (QList<int>{2000, 700, 1500, 0}));
    EXPECT_EQ(layerTypes(3, 0), (QList<int>{37, 2}));
    EXPECT_TRUE(musicTracks()->value(3)->items->at(0)->stack()->isLayerLinked(1));
    EXPECT_TRUE(layerTypes(3, 1).isEmpty());
    EXPECT_EQ(layerTypes(3, 2), QList<int>{99});
    EXPECT_EQ(layerTypes(3, 3), QList<int>{88});
    EXPECT_EQ(musicTracks()->value(3)->volume, 80);
    EXPECT_EQ(musicTracks()->value(3)->musicPath, QStringLiteral("/music/a.mp3"));
    // The track the file does not name keeps its music, loses its items.
    EXPECT_EQ(musicTracks()->value(9)->musicPath, QStringLiteral("/music/kept.wav"));
    EXPECT_TRUE(playTimes(9).isEmpty());
    // Serial 60 names no track; the stray layer before an item is skipped.
    EXPECT_EQ(playTimes(7), QList<int>{400});
    EXPECT_EQ(musicTracks()->value(7)->volume, 55);
    EXPECT_FALSE(notices.isEmpty());
    EXPECT_EQ(music->trackTabs->currentIndex(), 0);

    // A file written with CR LF line ends reads the same.
    const QString crlf = workDir() + QStringLiteral("/crlf.madsm");
    ASSERT_TRUE(writeFile(crlf, QByteArray(kSource).replace("\n", "\r\n")));
    ASSERT_TRUE(music->ReadMusicEffectsFile(crlf, false, &notices));
    EXPECT_EQ(playTimes(3), (QList<int>{2000, 700, 1500, 0}));
    EXPECT_EQ(layerTypes(3, 3), QList<int>{88});

    // Every item built, as after playing the timeline once: the file holds
    // what the layers' effects write.
    for (EffectDataManager* track : *musicTracks()) {
        for (MusicEffectItem* item : *track->items)
            item->stack();
    }
    const QString first = workDir() + QStringLiteral("/first.madsm");
    ASSERT_TRUE(music->WriteMusicEffectsFile(first));
    ASSERT_TRUE(music->ReadMusicEffectsFile(first, false, &notices));
    // Items not played since the read write back their layers as read: the
    // same document as from the built stacks.
    const QString unplayed = workDir() + QStringLiteral("/unplayed.madsm");
    ASSERT_TRUE(music->WriteMusicEffectsFile(unplayed));
    EXPECT_EQ(readFile(unplayed), readFile(first));
    EXPECT_EQ(playTimes(3), (QList<int>{2000, 700, 1500, 0}));
    EXPECT_EQ(layerTypes(3, 0), (QList<int>{37, 2}));
    EXPECT_TRUE(musicTracks()->value(3)->items->at(0)->stack()->isLayerLinked(1));
    const QString second = workDir() + QStringLiteral("/second.madsm");
    ASSERT_TRUE(music->WriteMusicEffectsFile(second));
    EXPECT_EQ(readFile(second), readFile(first));
    EXPECT_FALSE(readFile(first).contains('\r'));
    EXPECT_TRUE(readFile(first).contains("<Secret>kept as written</Secret>"));
    if (!QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty()) {
        EXPECT_TRUE(runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), first}));
    }
}

TEST_F(MusicWindowTest, MadsmGoldenFile)
{
    // Layers without a plug-in are written back as read: a fixed document.
    const QString source = workDir() + QStringLiteral("/golden_source.madsm");
    ASSERT_TRUE(writeFile(source, R"(<Effect><Music_Effect version="x">
<Music_Render Serial="12" Volume="64" MusicPath="/home/u/Music/song.mp3">
<MEffect PlayTime="1500" Num="2" Link="0,1"/><RItem RType="90" MapPos="1,2,3"><Alpha>77</Alpha></RItem>
<RItem RType="91" MapPos="0,0,0"/></Music_Render>
<Music_Render Serial="2" Volume="100" MusicPath=""><MEffect PlayTime="250"/></Music_Render>
</Music_Effect></Effect>)"));
    ASSERT_TRUE(music->ReadMusicEffectsFile(source));
    const QString out = workDir() + QStringLiteral("/golden.madsm");
    ASSERT_TRUE(music->WriteMusicEffectsFile(out));
    const QByteArray golden = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<Effect>\n"
                              "    <Music_Effect version=\"0x01000000\">\n"
                              "        <Music_Render Serial=\"2\" Volume=\"100\" MusicPath=\"\">\n"
                              "            <MEffect PlayTime=\"250\"/>\n"
                              "        </Music_Render>\n"
                              "        <Music_Render Serial=\"12\" Volume=\"64\" MusicPath=\"/home/u/Music/song.mp3\">\n"
                              "            <MEffect PlayTime=\"1500\" Num=\"2\" Link=\"0,1\"/>\n"
                              "            <RItem RType=\"90\" MapPos=\"1,2,3\">\n"
                              "                <Alpha>77</Alpha>\n"
                              "            </RItem>\n"
                              "            <RItem RType=\"91\" MapPos=\"0,0,0\"/>\n"
                              "        </Music_Render>\n"
                              "    </Music_Effect>\n"
                              "</Effect>\n";
    EXPECT_EQ(readFile(out), golden);
    if (!QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty()) {
        EXPECT_TRUE(runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), out}));
    }
}

TEST_F(MusicWindowTest, SaveFailureIsTold)
{
    // A file where the folder should be: the save cannot be made.
    const QString blocker = workDir() + QStringLiteral("/blocker");
    ASSERT_TRUE(writeFile(blocker, "file"));
    addItem(0, 1000, stack({2}));
    music->chooseSaveFile = [blocker] { return blocker + QStringLiteral("/timeline.madsm"); };
    music->on_pushButton_Save_clicked();
    EXPECT_EQ(told.size(), 1);
    EXPECT_EQ(readFile(blocker), QByteArray("file"));
    // Cancelled: nothing is told.
    music->chooseSaveFile = [] { return QString(); };
    music->on_pushButton_Save_clicked();
    EXPECT_EQ(told.size(), 1);
}

// A .madsm the window's own Open read only in part (an unknown element, a
// path that names no file, a damaged end) is not saved over unasked: Cancel
// keeps the file, Save As writes elsewhere, Overwrite writes it and later
// saves ask no more. A file read whole, or another file, is saved without
// the question.
TEST_F(MusicWindowTest, SaveOverAFileReadInPartAsksFirst)
{
    const QByteArray track5 = "<Music_Render Serial=\"5\" Volume=\"20\" MusicPath=\"\">"
                              "<MEffect PlayTime=\"300\" Num=\"1\" Link=\"0\"/><RItem RType=\"2\"/></Music_Render>";
    const QByteArray head = "<Effect><Music_Effect version=\"0x01000000\">";
    using A = Music::PartlyReadAnswer;
    const struct
    {
        const char* what;
        QByteArray doc;
        bool partly;
        A answer;
        bool written; // the file opened is written
        bool elsewhere; // Save As: another file is written
        const char* told = nullptr; // told once on opening
    } cases[] = {
        {"read whole", head + track5 + "</Music_Effect></Effect>", false, A::Overwrite, true, false},
        {"unknown element, cancelled", head + "<Future/>" + track5 + "</Music_Effect></Effect>", true, A::Cancel,
            false, false},
        {"long path, overwritten",
            head + "<Music_Render Serial=\"6\" MusicPath=\"" + QByteArray(5000, 'p') + "\"/>" + track5
                + "</Music_Effect></Effect>",
            true, A::Overwrite, true, false},
        {"damaged end, saved as", head + track5 + "<Music_Render Serial=\"7\"></Effect>", true, A::SaveAs, false,
            true},
        // From a newer version: what this one does not read is told once
        // (in the interface's language, Chinese here).
        {"unknown attributes, cancelled",
            QByteArray(head + track5 + "</Music_Effect></Effect>")
                .replace("<MEffect ", "<MEffect Fade=\"2\" ")
                .replace("<Music_Effect ", "<Music_Effect Tempo=\"120\" "),
            true, A::Cancel, false, false, "文件中有 2 个本版本不认识的属性（“Music_Effect”的“Tempo”、“MEffect”的“Fade”）"},
        {"a section this version does not know, overwritten",
            head + track5 + "</Music_Effect><Later_Section/></Effect>", true, A::Overwrite, true, false,
            "文件中有 1 个本版本不认识的部分（例如“Later_Section”）"},
    };
    const QString path = workDir() + QStringLiteral("/partly.madsm");
    const QString other = workDir() + QStringLiteral("/other.madsm");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(other);
        ASSERT_TRUE(writeFile(path, c.doc));
        music->chooseOpenFile = [path] { return path; };
        const int toldBefore = told.size();
        music->on_pushButton_Open_clicked();
        ASSERT_EQ(playTimes(5), QList<int>{300});
        if (c.told) {
            const QString all = told.mid(toldBefore).join(QLatin1Char('\n'));
            EXPECT_EQ(all.count(QString::fromUtf8(c.told)), 1) << all.toStdString();
        }
        QStringList asked;
        music->askOverwritePartlyRead = [&asked, &c](const QString& p) {
            asked << p;
            return c.answer;
        };
        int chosen = 0;
        music->chooseSaveFile = [&chosen, path, other] { return chosen++ == 0 ? path : other; };
        music->on_pushButton_Save_clicked();
        EXPECT_EQ(asked.size(), c.partly ? 1 : 0);
        EXPECT_EQ(readFile(path) != c.doc, c.written);
        EXPECT_EQ(QFileInfo::exists(other), c.elsewhere);
        if (c.written) {
            // The file now holds all there is: the next save does not ask.
            chosen = 0;
            music->on_pushButton_Save_clicked();
            EXPECT_EQ(asked.size(), c.partly ? 1 : 0);
        } else if (c.partly) {
            // Still read in part: a second save asks again.
            music->askOverwritePartlyRead = [&asked](const QString& p) {
                asked << p;
                return A::Cancel;
            };
            chosen = 0;
            music->on_pushButton_Save_clicked();
            EXPECT_EQ(asked.size(), 2);
            EXPECT_EQ(readFile(path), c.doc);
        }
    }
    music->askOverwritePartlyRead = nullptr;
    music->chooseOpenFile = nullptr;
    music->chooseSaveFile = nullptr;
    music->ClearAllTracks(false);
}

TEST_F(MusicWindowTest, TheFactoryReturnsTheOneWindow)
{
    music.reset();
    installMusicWindowFactory();
    Music* first = ensureMusicWindow();
    ASSERT_NE(first, nullptr);
    MusicTrackMap* tracks = musicTracks();
    EXPECT_EQ(ensureMusicWindow(), first);
    EXPECT_EQ(musicTracks(), tracks);
    delete first;
    EXPECT_EQ(g_musicWindow(), nullptr);
    EXPECT_EQ(musicTracks(), nullptr);
}

// Timelines a fuzz campaign made: a music path that is a FIFO (the media
// player would open it and wait for good), far more items than a window can
// build, and an item of ten thousand layers. Each reads within seconds,
// with what was left out told.
TEST_F(MusicWindowTest, HostileTimelinesReadWithinBounds)
{
    const QString fifo = workDir() + QStringLiteral("/music.fifo");
    ASSERT_TRUE(hostile_input::makeFifo(fifo));
    QByteArray doc = "<Effect><Music_Effect version=\"0x01000000\">"
                     "<Music_Render Serial=\"0\" Volume=\"50\" MusicPath=\"" + fifo.toUtf8() + "\">";
    // One item with ten thousand layers, then more items than a track keeps.
    doc += "<MEffect PlayTime=\"100\" Num=\"10000\" Link=\"0\"/>";
    for (int i = 0; i < 10000; ++i)
        doc += "<RItem RType=\"2\"/>";
    for (int i = 1; i < kMaxMusicItemsPerTrack + 20; ++i)
        doc += "<MEffect PlayTime=\"40\" Num=\"1\" Link=\"0\"/><RItem RType=\"2\"/>";
    doc += "</Music_Render>";
    // Further tracks until the file's cap is passed.
    for (int t = 1; t <= 3; ++t) {
        doc += "<Music_Render Serial=\"" + QByteArray::number(t) + "\" Volume=\"50\" MusicPath=\"\">";
        for (int i = 0; i < kMaxMusicItemsPerTrack; ++i)
            doc += "<MEffect PlayTime=\"40\" Num=\"1\" Link=\"0\"/><RItem RType=\"2\"/>";
        doc += "</Music_Render>";
    }
    doc += "</Music_Effect></Effect>";
    const QString path = workDir() + QStringLiteral("/hostile.madsm");
    ASSERT_TRUE(writeFile(path, doc));

    QStringList notices;
    QStringList stackNotices;
    setStackReadNotice([&](const QString& text) { stackNotices << text; });
    testing_env::WorkClock clock;
    clock.start();
    ASSERT_TRUE(music->ReadMusicEffectsFile(path, true, &notices));
    EXPECT_TRUE(clock.within(5000));
    setStackReadNotice(nullptr);

    // The FIFO is not named by the track and reached no player.
    EXPECT_TRUE(musicTracks()->value(0)->musicPath.isEmpty());
    EXPECT_TRUE(music->player->media().isNull());
    EXPECT_EQ(musicTracks()->value(0)->items->size(), kMaxMusicItemsPerTrack);
    EXPECT_EQ(musicTracks()->value(0)->items->at(0)->stack()->layerCount(), 10);
    EXPECT_EQ(musicTracks()->value(1)->items->size(), kMaxMusicItemsPerTrack);
    EXPECT_EQ(musicTracks()->value(2)->items->size(), 0);
    EXPECT_EQ(notices,
        (QStringList{QStringLiteral("音乐轨道 0 的音乐文件 %1 无法使用，已跳过。").arg(fifo),
            QStringLiteral("音乐轨道 0 的项目超过 1000 个，其余 20 个未读取。"),
            QStringLiteral("音乐时间线的项目超过 2000 个，其余 2000 个未读取。")}));
    EXPECT_EQ(stackNotices, QStringList{QStringLiteral("图层超过 10 层，从第 11 层起的 9990 层已跳过。")});

    // Shown again (a path that became a FIFO after reading), the track
    // plays as no music.
    musicTracks()->value(3)->musicPath = fifo;
    music->showTrack(3, false);
    EXPECT_TRUE(music->player->media().isNull());
    EXPECT_TRUE(music->musicPath.isEmpty());
    // Chosen in the file box, it is refused and told.
    music->chooseMusicFile = [fifo] { return fifo; };
    music->trackTabs->setCurrentIndex(4);
    music->on_pushButton_MultipleChoiceMusicFile_clicked();
    EXPECT_TRUE(musicTracks()->value(4)->musicPath.isEmpty());
    EXPECT_EQ(told.size(), 1);
}

// An element the timeline does not know, wherever it sits in the music
// section, is skipped alone: the tracks and items after it are read, and
// each kind is told once however often it comes (and counts as read in
// part). An item inside an unknown element is not taken for the track's.
TEST_F(MusicWindowTest, UnknownElementsAreSkippedAloneAndToldOncePerKind)
{
    const QByteArray track5 = "<Music_Render Serial=\"5\" Volume=\"20\" MusicPath=\"\">"
                              "<MEffect PlayTime=\"300\" Num=\"1\" Link=\"0\"/><RItem RType=\"2\"/></Music_Render>";
    const struct
    {
        const char* what;
        QByteArray before; // inside the section, before track 5
        QByteArray inTrack; // inside track 5, before its item
        QList<int> track5;
        QStringList notices;
    } cases[] = {
        {"nothing unknown", "", "", {300}, {}},
        {"before the tracks", "<Future a=\"1\"><Music_Render Serial=\"6\"/></Future>", "", {300},
            {QStringLiteral("音乐时间线中有 1 个未知元素（第一个是“Future”），已跳过。")}},
        {"ten thousand inside a track", "", QByteArray("<Note/>").repeated(10000), {300},
            {QStringLiteral("音乐时间线中有 10000 个未知元素（第一个是“Note”），已跳过。")}},
        {"an item wrapped in an unknown element", "",
            "<Wrap><MEffect PlayTime=\"9\" Num=\"1\" Link=\"0\"/><RItem RType=\"2\"/></Wrap>", {300},
            {QStringLiteral("音乐时间线中有 1 个未知元素（第一个是“Wrap”），已跳过。")}},
        {"tracks that do not exist, their items with them",
            "<Music_Render Serial=\"70\"><MEffect PlayTime=\"1\"/><RItem RType=\"2\"/></Music_Render>"
            "<Music_Render Serial=\"-1\"><MEffect PlayTime=\"2\"/></Music_Render>",
            "", {300}, {QStringLiteral("2 个音乐轨道不存在（第一个是 70），已跳过。")}},
        {"layers outside an item", "<RItem RType=\"2\"/>", "<RItem RType=\"2\"/><RItem RType=\"3\"/>", {300},
            {QStringLiteral("音乐时间线中有 3 个图层不属于任何项目，已跳过。")}},
    };
    const QString path = workDir() + QStringLiteral("/unknown.madsm");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray doc = "<Effect><Music_Effect version=\"0x01000000\">" + c.before + track5;
        doc.replace("<MEffect PlayTime=\"300\"", c.inTrack + "<MEffect PlayTime=\"300\"");
        // A section of another owner after the timeline is not the timeline's.
        doc += "</Music_Effect><EffectSchedules><Rows>[]</Rows></EffectSchedules></Effect>";
        ASSERT_TRUE(writeFile(path, doc));
        QStringList notices;
        const quint64 cuts = lumensdk::readCutCount();
        ASSERT_TRUE(music->ReadMusicEffectsFile(path, true, &notices));
        EXPECT_EQ(playTimes(5), c.track5);
        EXPECT_TRUE(playTimes(6).isEmpty());
        EXPECT_EQ(musicTracks()->value(5)->volume, 20);
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(lumensdk::readCutCount() - cuts, quint64(c.notices.size()));
    }
    // Content inside an item's tag (nothing of ours goes there) is told as
    // unknown, and the item with its layer still comes back.
    {
        ASSERT_TRUE(writeFile(path, "<Effect><Music_Effect version=\"0x01000000\"><Music_Render Serial=\"5\" Volume=\"20\" "
                                    "MusicPath=\"\"><MEffect PlayTime=\"300\" Num=\"1\" Link=\"0\"><Fade ms=\"5\"/>"
                                    "</MEffect><RItem RType=\"2\"/></Music_Render></Music_Effect></Effect>"));
        QStringList inside;
        const quint64 cuts = lumensdk::readCutCount();
        ASSERT_TRUE(music->ReadMusicEffectsFile(path, true, &inside));
        EXPECT_EQ(playTimes(5), QList<int>{300});
        EXPECT_EQ(inside, QStringList{QStringLiteral("音乐时间线中有 1 个未知元素（第一个是“Fade”），已跳过。")});
        EXPECT_EQ(lumensdk::readCutCount() - cuts, quint64(1));
    }
    // A text past what any reader keeps and a name past what the XML reader
    // takes (it would end the document there) are cut before it builds
    // them: the element is an unknown one, skipped alone, and the cut told
    // once by the window's own Open.
    ASSERT_TRUE(writeFile(path, "<Effect><Music_Effect version=\"0x01000000\"><Big>"
                                    + QByteArray(xmltokens::kMaxTokenChars + 10, 'b') + "</Big><"
                                    + QByteArray(5000, 'n') + "/>" + track5 + "</Music_Effect></Effect>"));
    QStringList notices;
    ASSERT_TRUE(music->ReadMusicEffectsFile(path, false, &notices));
    EXPECT_EQ(playTimes(5), QList<int>{300});
    ASSERT_EQ(notices.size(), 2) << notices.join('\n').left(2000).toStdString();
    EXPECT_TRUE(notices.at(0).contains(QStringLiteral("2 个名称或文本超过读取上限（名称 %1 个字符，文本 %2 个字符")
                                           .arg(xmltokens::kMaxNameChars)
                                           .arg(xmltokens::kMaxTokenChars)))
        << notices.at(0).toStdString();
    EXPECT_TRUE(notices.at(1).startsWith(QStringLiteral("音乐时间线中有 2 个未知元素（第一个是“Big”）")))
        << notices.at(1).left(300).toStdString();
    music->ClearAllTracks(false);
}

// A timeline of as many items as a file may bring, each of ten picture
// layers (the program's built-in layer, with its settings widgets): it opens
// within seconds and little memory, as no item builds its layers before it
// first plays. Saved unplayed, every layer is written back as read; played,
// an item builds its layers then.
TEST_F(MusicWindowTest, ATimelineOfThousandsOfItemsOpensFastAndBuildsAnItemWhenItPlays)
{
    ensureBuiltinEffectsRegistered();
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect><Music_Effect version=\"0x01000000\">";
    for (int t = 0; t < kMaxMusicItemsPerFile / kMaxMusicItemsPerTrack; ++t) {
        doc += "<Music_Render Serial=\"" + QByteArray::number(t) + "\" Volume=\"90\" MusicPath=\"\">";
        for (int i = 0; i < kMaxMusicItemsPerTrack; ++i) {
            doc += "<MEffect PlayTime=\"" + QByteArray::number(100 + i) + "\" Num=\"10\" Link=\"0,1,0,0,0,0,0,0,0,0\"/>";
            for (int l = 0; l < MapRender::maxLayer; ++l)
                doc += "<RItem RType=\"77\" MapPos=\"" + QByteArray::number(l) + ",0,0\"><Alpha>" + QByteArray::number(200 + l)
                    + "</Alpha></RItem>";
        }
        doc += "</Music_Render>";
    }
    doc += "</Music_Effect></Effect>";
    const QString path = workDir() + QStringLiteral("/thousands.madsm");
    ASSERT_TRUE(writeFile(path, doc));

    QStringList notices;
    QStringList stackNotices;
    setStackReadNotice([&](const QString& text) { stackNotices << text; });
    hostile_input::resetPeakResident();
    const qint64 before = hostile_input::peakResidentBytes();
    testing_env::WorkClock clock;
    ASSERT_TRUE(music->ReadMusicEffectsFile(path, true, &notices));
    const qint64 ms = clock.cpuMs();
    const qint64 peakMb = (hostile_input::peakResidentBytes() - before) >> 20;
    setStackReadNotice(nullptr);
    std::cout << "2,000 items of 10 picture layers: read in " << ms << " ms of work, peak +" << peakMb << " MB" << std::endl;
    EXPECT_TRUE(clock.within(5000));
    EXPECT_LT(peakMb, 300);
    EXPECT_TRUE(notices.isEmpty()) << notices.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(stackNotices.isEmpty()) << stackNotices.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(musicTracks()->value(0)->items->size(), kMaxMusicItemsPerTrack);
    ASSERT_EQ(musicTracks()->value(1)->items->size(), kMaxMusicItemsPerTrack);
    for (EffectDataManager* track : *musicTracks()) {
        for (const MusicEffectItem* item : *track->items)
            ASSERT_EQ(item->render, nullptr);
    }
    EXPECT_EQ(musicTracks()->value(1)->items->at(7)->playTime, 107);

    // Saved unplayed: every layer as read, and a second round the same.
    const QString first = workDir() + QStringLiteral("/thousands_first.madsm");
    ASSERT_TRUE(music->WriteMusicEffectsFile(first));
    const QByteArray written = readFile(first);
    EXPECT_EQ(written.count("<RItem RType=\"77\""), kMaxMusicItemsPerFile * MapRender::maxLayer);
    EXPECT_EQ(written.count("<Alpha>209</Alpha>"), kMaxMusicItemsPerFile);
    EXPECT_EQ(written.count("Link=\"0,1,0,0,0,0,0,0,0,0\""), kMaxMusicItemsPerFile);
    ASSERT_TRUE(music->ReadMusicEffectsFile(first, true, &notices));
    const QString second = workDir() + QStringLiteral("/thousands_second.madsm");
    ASSERT_TRUE(music->WriteMusicEffectsFile(second));
    EXPECT_EQ(readFile(second), written);

    // An item's stop before it ever played builds nothing; its start builds
    // its ten layers with the settings read, linked as read.
    music->ApplyRenderState(1, 0, 1, 5);
    EXPECT_EQ(musicTracks()->value(1)->items->at(5)->render, nullptr);
    music->ApplyRenderState(0, 1, 1, 5);
    MapRender* played = musicTracks()->value(1)->items->at(5)->render;
    ASSERT_NE(played, nullptr);
    ASSERT_EQ(played->layerCount(), MapRender::maxLayer);
    EXPECT_EQ(played->layerAt(0)->getRType(), 77);
    EXPECT_TRUE(played->isLayerLinked(1));
    EXPECT_FALSE(played->isLayerLinked(2));
    music->ApplyRenderState(1, 0, 1, 5);
    EXPECT_EQ(musicTracks()->value(1)->items->at(4)->render, nullptr);
    music->ClearAllTracks(false);
}

TEST_F(MusicWindowTest, SweepOfHostileTimelines)
{
    // The window's own Open: a file that is refused leaves the timeline.
    const auto read = [this](const QString& file) {
        {
            std::lock_guard<std::mutex> lock(musicTracksMutex());
            for (MusicEffectItem* item : *musicTracks()->value(9)->items) {
                delete item->render;
                delete item;
            }
            musicTracks()->value(9)->items->clear();
        }
        addItem(9, 4321, stack({2}));
        QStringList notices;
        const bool ok = music->ReadMusicEffectsFile(file, false, &notices);
        int items = 0;
        for (EffectDataManager* track : *musicTracks())
            items += track->items->size();
        const QString told = notices.isEmpty() ? QString() : QStringLiteral("; told: ") + notices.join(QStringLiteral(" / "));
        if (ok)
            return QStringLiteral("read (%1 items)%2").arg(items).arg(told);
        return playTimes(9) == QList<int>{4321} ? QStringLiteral("refused%1").arg(told)
                                                : QStringLiteral("TIMELINE CHANGED%1").arg(told);
    };
    hostile_input::SweepCases cases;
    cases.truncated = QByteArray(kSource).left(int(qstrlen(kSource)) / 2);
    cases.hugeCounts = "<Effect><Music_Effect><Music_Render Serial=\"1\" Volume=\"2147483647\" MusicPath=\"\">";
    for (int i = 0; i < 10000; ++i)
        cases.hugeCounts += "<MEffect PlayTime=\"2147483647\" Num=\"99999\" Link=\"1\"/><RItem RType=\"2\"/>";
    cases.hugeCounts += "</Music_Render></Music_Effect></Effect>";
    cases.nanInf = "<Effect><Music_Effect><Music_Render Serial=\"nan\" Volume=\"inf\" MusicPath=\"\"/>"
                   "<Music_Render Serial=\"2\" Volume=\"-inf\" MusicPath=\"\"><MEffect PlayTime=\"nan\" Num=\"inf\"/>"
                   "<RItem RType=\"2\" Alpha=\"nan\"/></Music_Render></Music_Effect></Effect>";
    for (const hostile_input::SweepRow& row :
        hostile_input::sweepReader(QStringLiteral(".madsm / music section"), workDir(), QStringLiteral("s.madsm"), cases, read)) {
        SCOPED_TRACE(row.kase.toStdString());
        EXPECT_LT(row.ms, 5000);
        EXPECT_LT(row.peakMb, 500);
        EXPECT_FALSE(row.blocked);
        EXPECT_FALSE(row.outcome.contains(QStringLiteral("CHANGED"))) << row.outcome.toStdString();
    }
}

namespace {

// The heavy-dynamics plug-ins (RType 24 to 28), scanned from a folder of
// their own so the test's registry gets no other plug-in.
void registerHeavyPlugins()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QString dir = workDir() + QStringLiteral("/heavy_plugins");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    for (const char* word : {"explosiondebris", "plasmafield", "fluidflame", "fractallightning", "shockshatter"}) {
        const QString name = QStringLiteral("revudazede_effect_%1.so").arg(QLatin1String(word));
        QFile::copy(QStringLiteral(EFFECTS_DIR "/") + name, dir + QLatin1Char('/') + name);
    }
    QStringList problems;
    effectRegistry().scanDirectory(dir, &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

// One track of items, each of ten heavy layers (the five kinds twice), with
// the given play time.
QByteArray heavyTimeline(int items, int playTime)
{
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect><Music_Effect version=\"0x01000000\">"
                     "<Music_Render Serial=\"0\" Volume=\"90\" MusicPath=\"\">";
    for (int i = 0; i < items; ++i) {
        doc += "<MEffect PlayTime=\"" + QByteArray::number(playTime) + "\" Num=\"10\" Link=\"0,0,0,0,0,0,0,0,0,0\"/>";
        for (int l = 0; l < MapRender::maxLayer; ++l)
            doc += "<RItem RType=\"" + QByteArray::number(24 + l % 5) + "\" MapPos=\"0,0,0\"><Alpha>200</Alpha>"
                   "<Colors>ff102030,ff405060,ff708090</Colors></RItem>";
    }
    return doc + "</Music_Render></Music_Effect></Effect>";
}

struct PlayThrough
{
    qint64 peakMb = 0;         // resident peak above the start of the pass
    qint64 slowestStartMs = 0; // from the timeline's start signal to the layers' start
    int mostBuilt = 0;         // items built at once
    int started = 0;
    int skipped = 0;           // overtaken by a later item before they showed
    qint64 endHandledMs = 0;   // from the thread's last stop to the window's handling of it
};

} // namespace

// A show played through: each item's layers are built ahead of its start,
// a layer at a time while the item before plays, and go back to their kept
// form after it, so the memory is that of the items around the play
// position whatever the length of the show. Items longer than their build
// each start when the timeline says; items shorter than their build cannot
// all be shown: one not ready at its turn shows once built, and the starts
// said meanwhile are dropped but the latest, so the window never falls
// behind the timeline, the show goes on, and memory stays flat.
TEST_F(MusicWindowTest, ATimelinePlayedThroughHoldsOnlyTheItemsAroundThePlayPosition)
{
    registerHeavyPlugins();
    const auto play = [this](int items, int playTime) {
        const QString path = workDir() + QStringLiteral("/heavy_%1_%2.madsm").arg(items).arg(playTime);
        EXPECT_TRUE(writeFile(path, heavyTimeline(items, playTime)));
        EXPECT_TRUE(music->ReadMusicEffectsFile(path, true));
        EXPECT_EQ(musicTracks()->value(0)->items->size(), items);

        PlayThrough out;
        QElapsedTimer clock;
        clock.start();
        std::atomic<qint64> lastStopSaid{-1};
        std::atomic<bool> lastStartSaid{false};
        QObject direct;
        QObject::connect(music->playThread, &EffectPalyThread::MapRenderStateChange, &direct,
                [&](int type, int, int, int item) {
                    if (type == 0 && item == items - 1)
                        lastStartSaid = true;
                    else if (type == 1 && item == items - 1 && lastStartSaid && lastStopSaid < 0)
                        lastStopSaid = clock.elapsed();
                },
                Qt::DirectConnection);
        bool done = false;
        QObject queued;
        QObject::connect(music->playThread, &EffectPalyThread::MapRenderStateChange, &queued,
                [&](int type, int, int, int item) {
                    out.mostBuilt = qMax(out.mostBuilt, music->builtItemCount());
                    if (type == 1 && item == items - 1 && lastStopSaid >= 0 && !done) {
                        out.endHandledMs = clock.elapsed() - lastStopSaid.load();
                        done = true;
                    }
                },
                Qt::QueuedConnection);
        QObject::connect(music.get(), &Music::timelineItemStarted, &queued, [&](int, int item, qint64 lateMs) {
            out.slowestStartMs = qMax(out.slowestStartMs, lateMs);
            EXPECT_TRUE(musicTracks()->value(0)->items->at(item)->isBuilt());
            ++out.started;
        });
        QObject::connect(music.get(), &Music::timelineItemSkipped, &queued, [&](int, int) { ++out.skipped; });
        music->playThread->loopTimeline = false;
        hostile_input::resetPeakResident();
        const qint64 before = hostile_input::peakResidentBytes();
        music->playThread->hasMusic = true; // one pass
        music->playThread->SetPlayState(1, 0);
        QElapsedTimer limit;
        limit.start();
        while (!done && limit.elapsed() < items * playTime * 4 + 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        music->playThread->SetPlayState(0, 0);
        music->playThread->hasMusic = false;
        settleTimeline();
        out.peakMb = (hostile_input::peakResidentBytes() - before) >> 20;
        QObject::disconnect(music->playThread, nullptr, &direct, nullptr);
        QObject::disconnect(music->playThread, nullptr, &queued, nullptr);
        QObject::disconnect(music.get(), nullptr, &queued, nullptr);
        EXPECT_TRUE(done);
        music->ClearAllTracks(false);
        return out;
    };
    // Items of 400 ms: a build of ten heavy layers takes a few tens of
    // milliseconds, so built ahead each one is ready before its start.
    const PlayThrough shorter = play(6, 400);
    const PlayThrough longer = play(24, 400);
    // Items of 5 ms, far shorter than their build.
    const PlayThrough tiny = play(200, 5);
    std::cout << "6 heavy items of 400 ms: peak +" << shorter.peakMb << " MB, slowest start " << shorter.slowestStartMs
              << " ms; 24: peak +" << longer.peakMb << " MB, slowest start " << longer.slowestStartMs
              << " ms; 200 of 5 ms: " << tiny.started << " shown, " << tiny.skipped << " skipped, peak +"
              << tiny.peakMb << " MB, end handled " << tiny.endHandledMs << " ms after it was said" << std::endl;
    for (const PlayThrough* run : {&shorter, &longer, &tiny}) {
        // The playing item, the one built ahead and one in its build; while
        // the window moves on on a loaded machine, a few whose release waits
        // for a stop in progress (never more as the show goes on).
        EXPECT_LE(run->mostBuilt, 8);
        // Generous for a loaded two-core machine; the benchmark has the figures.
        EXPECT_LT(run->slowestStartMs, 2500);
        EXPECT_LT(run->peakMb, 150);
    }
    EXPECT_EQ(shorter.started + shorter.skipped, 6);
    EXPECT_EQ(longer.started + longer.skipped, 24);
    EXPECT_GE(longer.started, 12);
    // Four times the items, about the same memory (an item of ten heavy
    // layers holds about 4.5 MB: 18 more items kept built, 80 MB more).
    EXPECT_LT(longer.peakMb - shorter.peakMb, 50);
    // Short items: dropped rather than queued, so the window keeps up with
    // the timeline; yet items keep showing, each once it is built.
    EXPECT_GT(tiny.skipped, 0);
    EXPECT_GE(tiny.started, 2);
    EXPECT_EQ(tiny.started + tiny.skipped, 200);
    EXPECT_LT(tiny.endHandledMs, 2500);
}

// Items of 300 ms looping, the window thread now and then busy for a few
// hundred milliseconds (a loaded machine): starts and stops pile up and are
// handled late, builds complete after later starts were said. Whatever is
// shown, it is shown in the order the timeline said it: never an item after
// a later one.
TEST_F(MusicWindowTest, ALoopingTimelineNeverShowsAnItemAfterALaterOne)
{
    registerHeavyPlugins();
    const int items = 8, playMs = 300;
    const QString path = workDir() + QStringLiteral("/looping.madsm");
    ASSERT_TRUE(writeFile(path, heavyTimeline(items, playMs)));
    ASSERT_TRUE(music->ReadMusicEffectsFile(path, true));

    std::mutex lock;
    int said = 0;
    QObject direct;
    QObject::connect(music->playThread, &EffectPalyThread::MapRenderStateChange, &direct,
                     [&](int type, int, int, int) {
                         if (type == 0) {
                             std::lock_guard<std::mutex> guard(lock);
                             ++said;
                         }
                     },
                     Qt::DirectConnection);
    // A show is reversed when the start it answers was said before the
    // start of the item shown before it (starts are 300 ms apart).
    qint64 previousSaidAt = -1;
    int shown = 0, reversed = 0;
    QObject::connect(music.get(), &Music::timelineItemStarted, &direct,
                     [&](int, int item, qint64 lateMs) {
                         const qint64 saidAt = EffectPalyThread::clockMs() - lateMs;
                         if (previousSaidAt >= 0 && saidAt < previousSaidAt - 50) {
                             ++reversed;
                             std::cout << "item " << item << " shown after an item said "
                                       << previousSaidAt - saidAt << " ms after it" << std::endl;
                         }
                         previousSaidAt = qMax(previousSaidAt, saidAt);
                         ++shown;
                     },
                     Qt::DirectConnection);
    // Busy spells of 150 to 450 ms on the window thread.
    QTimer busy;
    int spell = 0;
    QObject::connect(&busy, &QTimer::timeout, [&] { QThread::msleep(150 + 100 * (spell++ % 4)); });
    busy.start(700);

    music->playThread->hasMusic = false;
    music->playThread->loopTimeline = true;
    music->playThread->SetPlayState(1, 0);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2 * items * playMs + 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    busy.stop();
    music->playThread->SetPlayState(0, 0);
    settleTimeline();
    QObject::disconnect(music->playThread, nullptr, &direct, nullptr);
    QObject::disconnect(music.get(), nullptr, &direct, nullptr);
    std::cout << said << " starts said, " << shown << " shown, " << music->skippedStarts() << " skipped" << std::endl;
    EXPECT_EQ(reversed, 0);
    EXPECT_GT(shown, 0);
    EXPECT_GE(said, 2 * items);
    music->ClearAllTracks(false);
}

// A kept item that has played and was released is written as it was read;
// one the user changed while it was built keeps the change.
TEST_F(MusicWindowTest, AReleasedItemSavesAsReadOrAsChanged)
{
    registerHeavyPlugins();
    const QString path = workDir() + QStringLiteral("/released.madsm");
    ASSERT_TRUE(writeFile(path, heavyTimeline(4, 100)));
    ASSERT_TRUE(music->ReadMusicEffectsFile(path, true));
    const QString before = workDir() + QStringLiteral("/released_before.madsm");
    ASSERT_TRUE(music->WriteMusicEffectsFile(before));
    const auto built = [](int i) { return musicTracks()->value(0)->items->at(i)->isBuilt(); };

    // Item 0 plays, item 1 is built ahead; item 2's start releases both.
    music->ApplyRenderState(0, 1, 0, 0);
    settleTimeline();
    EXPECT_TRUE(built(0));
    EXPECT_TRUE(built(1));
    EXPECT_FALSE(built(2));
    music->ApplyRenderState(1, 0, 0, 0);
    music->ApplyRenderState(0, 1, 0, 2);
    settleTimeline();
    EXPECT_FALSE(built(0));
    EXPECT_FALSE(built(1));
    EXPECT_TRUE(built(2));
    EXPECT_TRUE(built(3));
    music->ApplyRenderState(1, 0, 0, 2);
    // Released unchanged, items 0 and 1 are written as they were read.
    const QString after = workDir() + QStringLiteral("/released_after.madsm");
    ASSERT_TRUE(music->WriteMusicEffectsFile(after));
    const QByteArray first = readFile(before), second = readFile(after);
    int third = 0;
    for (int n = 0; n < 3; ++n)
        third = first.indexOf("<MEffect", third + 1);
    ASSERT_GT(third, 0);
    EXPECT_EQ(second.left(third), first.left(third));

    // A change while built (the top layer removed) is kept by the release;
    // after the last item the pass starts again at the first.
    ASSERT_TRUE(musicTracks()->value(0)->items->at(2)->stack()->removeLayerAtSynchronously(9));
    music->ApplyRenderState(0, 1, 0, 3);
    settleTimeline();
    EXPECT_TRUE(built(0));
    EXPECT_FALSE(built(2));
    EXPECT_EQ(musicTracks()->value(0)->items->at(2)->kept.layerCount(), 9);
    EXPECT_EQ(musicTracks()->value(0)->items->at(1)->kept.layerCount(), 10);
    music->ApplyRenderState(1, 0, 0, 3);
    music->ClearAllTracks(false);
}

// A release writes the stack out and frees it a layer a step, so it never
// holds the window for long. Whatever the user changed while the item was
// built, what it keeps is what a release at once keeps: every layer, with
// its settings and its link; an unchanged stack keeps the text it was read
// from.
TEST_F(MusicWindowTest, AReleaseInStepsKeepsEveryLayer)
{
    registerHeavyPlugins();
    const QString path = workDir() + QStringLiteral("/released_in_steps.madsm");
    ASSERT_TRUE(writeFile(path, heavyTimeline(4, 100)));
    struct Case
    {
        const char* name;
        std::function<void(MapRender*)> change;
        int layers;
    };
    const Case cases[] = {
        {"unchanged", nullptr, 10},
        {"the bottom layer's opacity", [](MapRender* s) { s->layerAt(0)->setOpacity(57); }, 10},
        {"a middle layer's opacity", [](MapRender* s) { s->layerAt(5)->setOpacity(58); }, 10},
        {"the top layer's opacity", [](MapRender* s) { s->layerAt(9)->setOpacity(59); }, 10},
        {"the top layer removed", [](MapRender* s) { s->removeLayerAtSynchronously(9); }, 9},
        {"the bottom layer removed", [](MapRender* s) { s->removeLayerAtSynchronously(0); }, 9},
        {"a layer linked to the one below", [](MapRender* s) { s->setLayerLinked(4, true); }, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(music->ReadMusicEffectsFile(path, true));
        MusicEffectItem* item = musicTracks()->value(0)->items->at(0);
        const QByteArray asRead = item->kept.digest();
        music->ApplyRenderState(0, 1, 0, 0);
        settleTimeline();
        ASSERT_TRUE(item->isBuilt());
        if (c.change)
            c.change(item->render);
        KeptLayerRun atOnce;
        atOnce.readStack(item->render);
        // Item 2's start: items 0 and 1 leave the window.
        music->ApplyRenderState(1, 0, 0, 0);
        music->ApplyRenderState(0, 1, 0, 2);
        settleTimeline();
        EXPECT_FALSE(item->isBuilt());
        EXPECT_EQ(item->kept.layerCount(), c.layers);
        EXPECT_EQ(item->kept.digest(), c.change ? atOnce.digest() : asRead);
        music->ApplyRenderState(1, 0, 0, 2);
        music->ClearAllTracks(false);
    }
}

// Starts asked for without the timeline thread build their item at once,
// faster than releases go a layer a step: once too many built items wait,
// one is released whole, so the built items stay bounded.
TEST_F(MusicWindowTest, ItemsStartedFasterThanReleasesGoStayBounded)
{
    registerHeavyPlugins();
    const int items = 30;
    const QString path = workDir() + QStringLiteral("/started_fast.madsm");
    ASSERT_TRUE(writeFile(path, heavyTimeline(items, 100)));
    ASSERT_TRUE(music->ReadMusicEffectsFile(path, true));
    int mostBuilt = 0;
    for (int i = 0; i < items; ++i) {
        music->ApplyRenderState(0, 1, 0, i);
        QCoreApplication::processEvents();
        music->ApplyRenderState(1, 0, 0, i);
        mostBuilt = qMax(mostBuilt, music->builtItemCount());
    }
    settleTimeline();
    // The one shown, the one built ahead, those waiting for their release
    // and one a step behind.
    EXPECT_LE(mostBuilt, 2 * Music::kMostBuiltOutside + 4);
    EXPECT_LE(music->builtItemCount(), 2);
    music->ClearAllTracks(false);
}

// A show moved without its pictures: the open says each missing picture
// once, and the items' starts say nothing more.
TEST_F(MusicWindowTest, MissingPicturesAreToldAtOpenAndNotAtEachStart)
{
    ensureBuiltinEffectsRegistered();
    QByteArray doc = "<Effect><Music_Effect version=\"0x01000000\"><Music_Render Serial=\"0\" Volume=\"90\" MusicPath=\"\">";
    const QByteArray gone = (workDir() + QStringLiteral("/moved/away.png")).toUtf8();
    for (int i = 0; i < 200; ++i)
        doc += "<MEffect PlayTime=\"40\" Num=\"1\" Link=\"0\"/><RItem RType=\"77\" MapPos=\"0,0,0\"><ImagePath>" + gone
               + "</ImagePath></RItem>";
    doc += "</Music_Render></Music_Effect></Effect>";
    const QString path = workDir() + QStringLiteral("/moved.madsm");
    ASSERT_TRUE(writeFile(path, doc));

    QStringList stackNotices;
    setStackReadNotice([&](const QString& text) { stackNotices << text; });
    ASSERT_TRUE(music->ReadMusicEffectsFile(path, true));
    ASSERT_EQ(stackNotices.size(), 200); // one per item read; the window's report says a repeated line once
    EXPECT_TRUE(stackNotices.first().contains(QString::fromUtf8(gone))) << stackNotices.first().toStdString();
    EXPECT_EQ(QSet<QString>(stackNotices.cbegin(), stackNotices.cend()).size(), 1);
    stackNotices.clear();
    for (int i = 0; i < 20; ++i) {
        music->ApplyRenderState(0, 1, 0, i);
        settleTimeline();
        music->ApplyRenderState(1, 0, 0, i);
    }
    EXPECT_TRUE(musicTracks()->value(0)->items->at(19)->isBuilt());
    EXPECT_TRUE(stackNotices.isEmpty()) << stackNotices.join(QLatin1Char('\n')).toStdString();
    // Saved, every item not built now (never played, or released) writes
    // the path back as read.
    const QString saved = workDir() + QStringLiteral("/moved_saved.madsm");
    ASSERT_TRUE(music->WriteMusicEffectsFile(saved));
    const QByteArray written = readFile(saved);
    EXPECT_EQ(music->builtItemCount(), 2);
    EXPECT_GE(written.count("<ImagePath>" + gone + "</ImagePath>"), 200 - music->builtItemCount());
    setStackReadNotice(nullptr);
    music->ClearAllTracks(false);
}

namespace {

// One way the user holds something of a layer's panel. open shows it on
// the panel and, for a window with its own event loop, returns once it is
// closed; close closes what open left open.
struct HoldKind
{
    const char* name;
    bool ownLoop;
    std::function<void(QWidget* panel)> open;
    std::function<void()> close;
};

QList<HoldKind> holdKinds()
{
    static QPointer<QWidget> modeless;
    static std::unique_ptr<QScrollArea> area;
    const auto closeModal = [] {
        if (QWidget* open = user_hold::modalOrPopup())
            open->close();
    };
    return {
        {"modal dialog of the panel", true, [](QWidget* panel) { QDialog(panel).exec(); }, closeModal},
        {"message box of the panel", true,
         [](QWidget* panel) { QMessageBox::warning(panel, QStringLiteral("t"), QStringLiteral("text")); }, closeModal},
        {"colour chooser of the panel", true,
         [](QWidget* panel) {
             QColorDialog::getColor(Qt::red, panel, QStringLiteral("c"), QColorDialog::DontUseNativeDialog);
         },
         closeModal},
        {"file chooser of the panel", true,
         [](QWidget* panel) {
             QFileDialog::getOpenFileName(panel, QStringLiteral("f"), QString(), QString(), nullptr,
                                          QFileDialog::DontUseNativeDialog);
         },
         closeModal},
        {"menu of the panel", true,
         [](QWidget* panel) {
             QMenu menu(panel);
             menu.addAction(QStringLiteral("a"));
             menu.exec(QPoint(20, 20));
         },
         closeModal},
        // Opened from the panel without a parent: the item shown when it
        // appeared is the one held.
        {"modal window without a parent", true, [](QWidget*) { QDialog().exec(); }, closeModal},
        {"window of the panel left open", false,
         [](QWidget* panel) {
             auto* chooser = new QColorDialog(panel);
             chooser->setOption(QColorDialog::DontUseNativeDialog);
             chooser->show();
             modeless = chooser;
         },
         [] {
             if (modeless)
                 modeless->close();
         }},
        {"the stack shown on screen", false,
         [](QWidget* panel) {
             area = std::make_unique<QScrollArea>();
             area->setWidget(panel->parentWidget()->parentWidget()); // page -> stacked widget -> stack
             area->show();
         },
         [] {
             if (area && area->widget())
                 area->takeWidget();
             area.reset();
         }},
    };
}

} // namespace

// While the user has something of a playing item open (a dialog, a chooser,
// a menu or a window of one of its layers' panels, the stack on screen),
// nothing frees it: not the timeline playing past the item's end, not the
// show being closed, not its bar being deleted. The dialog's answer applies
// to the item, and the item goes back to its kept form (or, gone from the
// show, is freed) once the user lets go.
TEST_F(MusicWindowTest, NothingTheUserHoldsOfAnItemIsFreedUnderThem)
{
    enum Release { PlayedPast, ShowClosed, BarDeleted };
    const QList<QPair<Release, const char*>> releases{
        {PlayedPast, "played past its end"}, {ShowClosed, "show closed"}, {BarDeleted, "bar deleted"}};
    for (const HoldKind& kind : holdKinds()) {
        for (const auto& release : releases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + release.second);
            music->ClearAllTracks(false);
            for (int i = 0; i < 5; ++i)
                addItem(0, 1000, stack({2}));
            music->RebuildTrackBars(0);
            music->ApplyRenderState(0, 1, 0, 0);
            settleTimeline();
            MusicEffectItem* held = musicTracks()->value(0)->items->at(0);
            ASSERT_TRUE(held->isBuilt());
            QPointer<QWidget> panel = held->render->widget(0);
            ASSERT_TRUE(panel);
            IEffect* layer = held->render->layerAt(0);

            bool inside = false;
            const auto whileHeld = [&] {
                inside = !kind.ownLoop || user_hold::modalOrPopup() != nullptr;
                switch (release.first) {
                case PlayedPast:
                    for (int i = 0; i < 3; ++i) {
                        music->ApplyRenderState(1, 0, 0, i);
                        music->ApplyRenderState(0, 1, 0, i + 1);
                        settleTimeline();
                    }
                    EXPECT_TRUE(held->isBuilt());
                    EXPECT_LE(music->builtItemCount(), 3); // the item held, the one playing, the next
                    break;
                case ShowClosed:
                    music->ClearAllTracks(false);
                    break;
                case BarDeleted:
                    music->effectBars->at(0)->setSelection(QCPDataSelection(QCPDataRange(0, 1)));
                    music->DeleteSelectedBar();
                    ASSERT_EQ(musicTracks()->value(0)->items->size(), 4);
                    break;
                }
                settleTimeline();
                EXPECT_TRUE(panel);
                if (!kind.ownLoop && panel && release.first == PlayedPast) {
                    // The answer of a window without a loop applies while it is open.
                    IEffect::SettingsLock lock = layer->lockSettings();
                    layer->LayerBlendMode = 5;
                }
                kind.close();
            };
            if (kind.ownLoop) {
                QTimer::singleShot(0, music.get(), whileHeld);
                kind.open(panel);
                // Back from the window's loop: the panel applies its answer.
                if (panel && release.first == PlayedPast) {
                    IEffect::SettingsLock lock = layer->lockSettings();
                    layer->LayerBlendMode = 5;
                }
            } else {
                kind.open(panel);
                whileHeld();
            }
            EXPECT_TRUE(inside);

            // Let go: the item goes back to its kept form with the answer, or
            // its stack is freed.
            EXPECT_TRUE(engine_test::pumpUntil([&] { return !panel; }, 5000));
            if (release.first == PlayedPast) {
                EXPECT_FALSE(held->isBuilt());
                const QString saved = workDir() + QStringLiteral("/held.madsm");
                ASSERT_TRUE(music->WriteMusicEffectsFile(saved));
                EXPECT_EQ(readFile(saved).count("<LayerBlendMode>5</LayerBlendMode>"), 1);
            }
            for (int i = 0; i < 5; ++i)
                music->ApplyRenderState(1, 0, 0, i);
        }
    }
    music->ClearAllTracks(false);
}

namespace {

// What a kind of layer window is opened on: the held item's stack and its
// (only) layer, and the inspector showing that item.
struct LayerWindowContext
{
    MapRender* stack = nullptr;
    IEffect* layer = nullptr;
    effectSet* inspector = nullptr;
    QString dir;
};

// One kind of window, dialog or menu a layer of a timeline item opens.
// open opens it as the user does and, for a modal one, returns once it is
// answered; answer gives the user's answer (for a modal one it ends its
// loop); close closes what stays open after the answer (the user's last
// step). The answer must show in the item's saved layer as expected.
struct LayerWindowKind
{
    const char* name;
    bool modal;
    bool staysOpen; // a window of the layer stays open after the answer
    std::function<void(LayerWindowContext&)> open;
    std::function<void(LayerWindowContext&)> answer;
    std::function<void(LayerWindowContext&)> close;
    QByteArray expected;
};

QPushButton* buttonWithText(QWidget* in, const QStringList& texts)
{
    for (QPushButton* b : in->findChildren<QPushButton*>()) {
        if (texts.contains(b->text()))
            return b;
    }
    return nullptr;
}

ColorList* shownColourTable()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* table = qobject_cast<ColorList*>(w); table && table->isVisible())
            return table;
    }
    return nullptr;
}

QWidget* shownWindowNamed(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->objectName() == name)
            return w;
    }
    return nullptr;
}

void openColourTable(LayerWindowContext& c)
{
    QPushButton* button = buttonWithText(c.stack->widget(0), {QStringLiteral("Color Table"), QStringLiteral("颜色表")});
    ASSERT_TRUE(button);
    button->click();
    ASSERT_TRUE(shownColourTable());
}

void closeColourTable(LayerWindowContext&)
{
    if (ColorList* table = shownColourTable())
        table->close();
}

// The table's file choosers as modal windows over it that answer path
// once the user closes them.
void chooseFilesOver(ColorList* table, const QString& path)
{
    ColorList::FileDialogs answers;
    answers.openFileName = [path](QWidget* parent, const QString&, const QString&) {
        QDialog(parent).exec();
        return path;
    };
    answers.saveFileName = [path](QWidget* parent, const QString&, const QString&, const QString&) {
        QDialog(parent).exec();
        return path;
    };
    table->setFileDialogs(answers);
}

void closeModal(LayerWindowContext&)
{
    QWidget* open = user_hold::modalOrPopup();
    ASSERT_TRUE(open);
    open->close();
}

// A menu of the inspector open now answered with action.
void chooseInMenu(QMenu* top, QAction* action)
{
    ASSERT_TRUE(top->isVisible());
    ASSERT_TRUE(action);
    top->hide();
    action->trigger();
}

QAction* actionWithData(QMenu* menu, int value)
{
    for (QAction* a : menu->actions()) {
        if (!a->menu() && a->data().toInt() == value)
            return a;
    }
    return nullptr;
}

QMenu* submenuNamed(QMenu* menu, const QString& name)
{
    for (QAction* a : menu->actions()) {
        if (a->menu() && a->menu()->objectName() == name)
            return a->menu();
    }
    return nullptr;
}

QList<LayerWindowKind> layerWindowKinds()
{
    const auto nothing = [](LayerWindowContext&) {};
    return {
        // The colour table: a window of the layer without a parent.
        {"colour table (no parent), inverted", false, true, openColourTable,
         [](LayerWindowContext&) {
             ColorList* table = shownColourTable();
             ASSERT_TRUE(table);
             QPushButton* invert = buttonWithText(table, {QStringLiteral("Invert"), QStringLiteral("反转颜色")});
             ASSERT_TRUE(invert);
             invert->click();
         },
         closeColourTable, "ffefdfcf"},
        // Its Import chooser: modal, parented to the table that has none.
        {"colour table's Import chooser", true, true,
         [](LayerWindowContext& c) {
             openColourTable(c);
             QVector<ColorTableEntry> rows(1);
             rows[0].r = 0x12;
             rows[0].g = 0x34;
             rows[0].b = 0x56;
             rows[0].a = 255;
             QString error;
             ASSERT_TRUE(colortable::writeFile(c.dir + QStringLiteral("/import.xml"), rows, QDateTime(), &error))
                 << error.toStdString();
             chooseFilesOver(shownColourTable(), c.dir + QStringLiteral("/import.xml"));
             QPushButton* import = buttonWithText(shownColourTable(), {QStringLiteral("Import"), QStringLiteral("导入")});
             ASSERT_TRUE(import);
             import->click();
         },
         closeModal, closeColourTable,
         "123456"},
        // Its warning: a message box over the table, after a file without
        // colours; the layer keeps its colours.
        {"colour table's warning", true, true,
         [](LayerWindowContext& c) {
             openColourTable(c);
             const QString empty = c.dir + QStringLiteral("/no_colours.xml");
             ASSERT_TRUE(writeFile(empty, "<madrix_color_table/>"));
             ColorList* table = shownColourTable();
             ColorList::FileDialogs answers;
             answers.openFileName = [empty](QWidget*, const QString&, const QString&) { return empty; };
             table->setFileDialogs(answers);
             buttonWithText(table, {QStringLiteral("Import"), QStringLiteral("导入")})->click();
         },
         [](LayerWindowContext&) {
             QWidget* box = user_hold::modalOrPopup();
             ASSERT_TRUE(qobject_cast<QMessageBox*>(box));
             box->close();
         },
         closeColourTable, "ff102030"},
        // Its Save chooser: the table as the layer has it goes to the file.
        {"colour table's Save chooser", true, true,
         [](LayerWindowContext& c) {
             openColourTable(c);
             QFile::remove(c.dir + QStringLiteral("/saved_table.xml"));
             chooseFilesOver(shownColourTable(), c.dir + QStringLiteral("/saved_table.xml"));
             buttonWithText(shownColourTable(), {QStringLiteral("Save"), QStringLiteral("保存")})->click();
         },
         closeModal,
         [](LayerWindowContext& c) {
             QVector<ColorTableEntry> read;
             QString error;
             EXPECT_EQ(colortable::readFile(c.dir + QStringLiteral("/saved_table.xml"), &read, &error),
                       colortable::ReadStatus::Ok);
             ASSERT_FALSE(read.isEmpty());
             EXPECT_EQ(read.first().r, 0x10);
             EXPECT_EQ(read.first().b, 0x30);
             closeColourTable(c);
         },
         "ff102030"},
        // The inspector's Map FX window: the layer's map dialog, no parent.
        {"Map FX window (no parent)", false, true,
         [](LayerWindowContext& c) {
             c.inspector->mapFxButton()->click();
             ASSERT_TRUE(shownWindowNamed(QStringLiteral("MapForm")));
         },
         [](LayerWindowContext&) {
             QWidget* form = shownWindowNamed(QStringLiteral("MapForm"));
             ASSERT_TRUE(form);
             auto* tiles = form->findChild<CSliderSpinbox*>(QStringLiteral("mapTileCountSlider"));
             ASSERT_TRUE(tiles);
             tiles->setVal(4);
         },
         [](LayerWindowContext&) {
             if (QWidget* form = shownWindowNamed(QStringLiteral("MapForm")))
                 form->close();
         },
         "<MapTileCount>4</MapTileCount>"},
        // The inspector's menus: children of the inspector, acting on a layer.
        {"Blend menu", true, false, [](LayerWindowContext& c) { c.inspector->blendModeButton()->showMenu(); },
         [](LayerWindowContext& c) {
             chooseInMenu(c.inspector->blendModeMenu(), actionWithData(c.inspector->blendModeMenu(), 5));
         },
         nothing, "<LayerBlendMode>5</LayerBlendMode>"},
        {"Common FX menu", true, false, [](LayerWindowContext& c) { c.inspector->commonFxButton()->showMenu(); },
         [](LayerWindowContext& c) {
             QMenu* top = c.inspector->commonFxMenu();
             QMenu* blur = top->actions().value(0) ? top->actions().value(0)->menu() : nullptr;
             ASSERT_TRUE(blur);
             chooseInMenu(top, actionWithData(blur, 4));
         },
         nothing, "<CommonBlur>4</CommonBlur>"},
        {"Map Options channel order menu", true, false,
         [](LayerWindowContext& c) { c.inspector->mapOptionsButton()->showMenu(); },
         [](LayerWindowContext& c) {
             QMenu* top = c.inspector->mapOptionsMenu();
             QMenu* order = submenuNamed(top, QStringLiteral("menuChannelOrder"));
             ASSERT_TRUE(order);
             QAction* chosen = nullptr;
             for (QAction* a : order->actions()) {
                 if (a->text() == inspector_actions::channelOrders().value(0))
                     chosen = a;
             }
             chooseInMenu(top, chosen);
         },
         nothing, "<CommonColorSwap>" + inspector_actions::channelOrders().value(0).toUtf8() + "</CommonColorSwap>"},
    };
}

// One track of items of one plasma-field layer each.
QByteArray plasmaTimeline(int items)
{
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect><Music_Effect version=\"0x01000000\">"
                     "<Music_Render Serial=\"0\" Volume=\"90\" MusicPath=\"\">";
    for (int i = 0; i < items; ++i)
        doc += "<MEffect PlayTime=\"1000\" Num=\"1\" Link=\"0\"/><RItem RType=\"25\" MapPos=\"0,0,0\"><Alpha>200</Alpha>"
               "<Colors>ff102030,ff405060,ff708090</Colors></RItem>";
    return doc + "</Music_Render></Music_Effect></Effect>";
}

} // namespace

// Every kind of window, dialog and menu a layer of a playing item opens,
// with a parent or without, modal or not, answered after the item ended:
// the item stays built while it is open (no crash, the window stays until
// the user closes it), and the answer lands on the layer it was opened for,
// not on the item the inspector shows by then; the saved show has it on
// that item only.
TEST_F(MusicWindowTest, ALayerWindowAnsweredAfterItsItemEndedAnswersThatItem)
{
    registerHeavyPlugins();
    const QString path = workDir() + QStringLiteral("/layer_windows.madsm");
    ASSERT_TRUE(writeFile(path, plasmaTimeline(6)));
    effectSet inspector;
    for (const LayerWindowKind& kind : layerWindowKinds()) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(music->ReadMusicEffectsFile(path, true));
        const QString asRead = workDir() + QStringLiteral("/layer_windows_read.madsm");
        ASSERT_TRUE(music->WriteMusicEffectsFile(asRead));
        const QByteArray before = readFile(asRead);
        music->ApplyRenderState(0, 1, 0, 0);
        settleTimeline();
        MusicEffectItem* held = musicTracks()->value(0)->items->at(0);
        ASSERT_TRUE(held->isBuilt());
        LayerWindowContext c{held->render, held->render->layerAt(0), &inspector, workDir()};
        inspector.setRender(c.stack);
        inspector.setCurrentEffect(c.layer);
        QPointer<QWidget> panel = c.stack->widget(0);

        bool inside = false;
        QPointer<QWidget> window;
        const auto whileOpen = [&] {
            window = user_hold::modalOrPopup();
            if (!window)
                window = shownColourTable();
            if (!window)
                window = shownWindowNamed(QStringLiteral("MapForm"));
            inside = window != nullptr;
            // The item ends; the next ones play and the inspector follows them.
            for (int i = 0; i < 3; ++i) {
                music->ApplyRenderState(1, 0, 0, i);
                music->ApplyRenderState(0, 1, 0, i + 1);
                settleTimeline();
                if (MusicEffectItem* now = musicTracks()->value(0)->items->at(i + 1); now->isBuilt())
                    inspector.setRender(now->render);
            }
            EXPECT_TRUE(panel);
            EXPECT_TRUE(held->isBuilt());
            EXPECT_TRUE(window && window->isVisible());
            EXPECT_NE(inspector.render(), c.stack);
            kind.answer(c);
            // A failed answer must not leave the test in the window's loop.
            if (kind.modal && window && user_hold::modalOrPopup() == window)
                window->close();
        };
        if (kind.modal) {
            QTimer::singleShot(0, music.get(), whileOpen);
            kind.open(c);
        } else {
            kind.open(c);
            whileOpen();
        }
        EXPECT_TRUE(inside);
        // Answered: a window the user has not closed is still there, and
        // still holds the item.
        settleTimeline();
        EXPECT_TRUE(panel);
        if (kind.staysOpen) {
            EXPECT_TRUE(shownColourTable() || shownWindowNamed(QStringLiteral("MapForm")));
            EXPECT_TRUE(held->isBuilt());
        }
        kind.close(c);
        EXPECT_TRUE(engine_test::pumpUntil([&] { return !panel; }, 5000));
        EXPECT_FALSE(held->isBuilt());

        const QString saved = workDir() + QStringLiteral("/layer_windows_saved.madsm");
        ASSERT_TRUE(music->WriteMusicEffectsFile(saved));
        const QByteArray text = readFile(saved);
        const auto item = [](const QByteArray& doc, int i) {
            int at = -1;
            for (int n = 0; n <= i; ++n)
                at = doc.indexOf("<MEffect", at + 1);
            const int end = doc.indexOf("<MEffect", at + 1);
            return doc.mid(at, end < 0 ? -1 : end - at);
        };
        EXPECT_TRUE(item(text, 0).contains(kind.expected)) << item(text, 0).toStdString();
        // The items shown meanwhile and released again are saved as read.
        EXPECT_EQ(item(text, 1), item(before, 1));
        EXPECT_EQ(item(text, 2), item(before, 2));
        music->ApplyRenderState(1, 0, 0, 3);
        inspector.setRender(nullptr);
        music->ClearAllTracks(false);
        settleTimeline();
    }
}

// Every file chooser filter of the program as the file dialog parses it, in
// both languages with the program's own catalogues: each entry lists its
// sample files. A filter the dialog cannot parse ("Music File(*.mp3
// *.wav);", a ';' after the ')') leaves patterns that match no file.
TEST_F(MusicWindowTest, EveryFileFilterListsItsFilesInBothLanguages)
{
    // The languages switched as the program switches them: its catalogue
    // for the language, and only that one, installed.
    if (!topLevel())
        topLevel() = new TopLevel(qApp);
    const int languageBefore = topLevel()->language;
    const struct
    {
        const char* name;
        int language;
    } languages[] = {{"Chinese", 1}, {"English", 2}};
    for (const auto& l : languages) {
        topLevel()->switchLanguage(l.language);
        for (const lumensdk::FileFilterDef* def : lumensdk::file_filters::all()) {
            const QString shown = lumensdk::fileFilter(*def);
            SCOPED_TRACE(std::string(l.name) + ": " + shown.toStdString());
            // Qt's own dialog, as offscreen and on desktops without one of
            // their own; its model holds the patterns it lists by.
            QFileDialog dialog;
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setNameFilter(shown);
            const QStringList entries = dialog.nameFilters();
            const QStringList samples = QString::fromUtf8(def->samples).split(QStringLiteral(";;"));
            ASSERT_EQ(entries.size(), samples.size());
            auto* model = dialog.findChild<QFileSystemModel*>();
            ASSERT_NE(model, nullptr);
            for (int i = 0; i < entries.size(); ++i) {
                dialog.selectNameFilter(entries.at(i));
                const QStringList patterns = model->nameFilters();
                for (const QString& name : samples.at(i).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    EXPECT_TRUE(QDir::match(patterns, name))
                        << entries.at(i).toStdString() << " lists no " << name.toStdString() << " (patterns "
                        << patterns.join(QLatin1Char('|')).toStdString() << ")";
                // A description is shown in the interface's language.
                bool han = false;
                for (QChar c : entries.at(i))
                    han = han || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
                if (l.language == 2) {
                    EXPECT_FALSE(han) << entries.at(i).toStdString();
                }
            }
        }
    }
    topLevel()->switchLanguage(languageBefore);
}

// Every filter text in the catalogues, source and translation, parses as a
// filter with the same patterns: a catalogue cannot bring back a fault the
// program's text no longer has.
TEST_F(MusicWindowTest, EveryFilterTextOfTheCataloguesParses)
{
    const QRegularExpression filterEntry(QStringLiteral("^(.*)\\(([a-zA-Z0-9_.,*? +;#\\-\\[\\]@\\{\\}/!<>\\$%&=^~:\\|]*)\\)$"));
    int checked = 0;
    for (const QString& name : QDir(QStringLiteral(SOURCE_DIR "/resources/i18n")).entryList({QStringLiteral("*.ts")})) {
        QFile file(QStringLiteral(SOURCE_DIR "/resources/i18n/") + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString source;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (xml.name() == QLatin1String("translation")) {
                const QString translation = xml.readElementText();
                if (!source.contains(QLatin1String("(*")))
                    continue;
                SCOPED_TRACE((name + QStringLiteral(": ") + source).toStdString());
                auto patternsOf = [&](const QString& filter) {
                    QStringList out;
                    for (const QString& entry : filter.split(QStringLiteral(";;"))) {
                        const QRegularExpressionMatch m = filterEntry.match(entry);
                        EXPECT_TRUE(m.hasMatch()) << entry.toStdString();
                        out << m.captured(2);
                    }
                    return out;
                };
                EXPECT_EQ(patternsOf(translation), patternsOf(source)) << translation.toStdString();
                ++checked;
            }
        }
        EXPECT_FALSE(xml.hasError()) << name.toStdString() << ": " << xml.errorString().toStdString();
    }
    EXPECT_GE(checked, 10);
}

// The music chooser itself (Qt's dialog, offscreen) in a folder with
// song.wav: the list shows it, a click on it and Open load it.
TEST_F(MusicWindowTest, TheMusicChooserListsMusicAndLoadsTheClickedFile)
{
    const QString folder = workDir() + QStringLiteral("/chooser");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString song = folder + QStringLiteral("/song.wav");
    ASSERT_TRUE(writeFile(song, wavBytes(2, 44100, 16, sineSamples(2, 44100, 440, 1, 0.5))));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/notes.txt"), "not music"));
    lumensdk::rememberChooserFolder(music->chooserKind(Music::Chooser::Audio), song);
    music->chooseMusicFile = nullptr;
    music->trackTabs->setCurrentIndex(4);
    QStringList listed;
    bool driven = false;
    QTimer driver;
    driver.setInterval(10);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        if (!view || !view->model())
            return;
        QAbstractItemModel* model = view->model();
        listed.clear();
        QModelIndex wav;
        for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
            const QModelIndex index = model->index(r, 0, view->rootIndex());
            listed << index.data().toString();
            if (index.data().toString() == QLatin1String("song.wav"))
                wav = index;
        }
        // The folder is read in the background: until it shows, or long past.
        if (!wav.isValid() && waited.elapsed() < 10000)
            return;
        driver.stop();
        driven = true;
        if (!wav.isValid()) {
            dialog->reject();
            return;
        }
        view->setCurrentIndex(wav);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(wav).center());
        // Open, as the user presses it.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    driver.start();
    music->on_pushButton_MultipleChoiceMusicFile_clicked();
    driver.stop();
    EXPECT_TRUE(driven);
    EXPECT_TRUE(listed.contains(QStringLiteral("song.wav"))) << listed.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(listed.contains(QStringLiteral("notes.txt")));
    EXPECT_EQ(musicTracks()->value(4)->musicPath, song);
    lumensdk::chooserFolders().clear();
}

// Showing a track (a tab clicked, its waveform loaded) is no edit; resizing
// an item's bar is one.
TEST_F(MusicWindowTest, ATrackTabClickIsNoEditAndABarResizeIsOne)
{
    const QString wav = workDir() + QStringLiteral("/tab.wav");
    ASSERT_TRUE(writeFile(wav, wavBytes(2, 44100, 16, sineSamples(2, 44100, 440, 1, 0.5))));
    musicTracks()->value(2)->musicPath = wav;
    addItem(2, 4000, stack({2}));
    addItem(3, 2000, stack({2}));
    QSignalSpy modified(music.get(), &Music::musicModified);
    for (int tab : {2, 3, 0, 2}) {
        music->trackTabs->setCurrentIndex(tab);
        emit music->trackTabs->tabBarClicked(tab);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(modified.count(), 0);
    ASSERT_FALSE(music->effectBars->isEmpty());
    music->effectBars->first()->lengthMs = 6000;
    music->RectBarUpdate();
    EXPECT_EQ(playTimes(2), QList<int>{6000});
    EXPECT_EQ(modified.count(), 1);
    // The same length again changes nothing.
    music->RectBarUpdate();
    EXPECT_EQ(modified.count(), 1);
    music->ClearAllTracks(false);
}
