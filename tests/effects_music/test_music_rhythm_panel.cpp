// The music-rhythm panel: playlist editing, transport, the engine calls,
// capture sources from files, and both languages.
#include "AudioEngine.h"
#include "ChooserAnswer.h"
#include "ChooserFolder.h"
#include "LanguageNotifier.h"
#include "LayerReadLimits.h"
#include "PlaylistPlayer.h"
#include "MusicTestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QStringList names(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

TEST(MusicRhythmPanel, PlaylistEditing)
{
    MusicRhythmEffect e;
    QStringList next = {QStringLiteral("/a/1.mp3"), QStringLiteral("/a/2.mp3"), QStringLiteral("/a/3.mp3")};
    e.chooseFiles = [&] { return next; };
    e.button("musicAdd")->click();
    next = QStringList{QStringLiteral("/a/2.mp3")};
    e.button("musicAdd")->click();
    EXPECT_EQ(e.files().size(), 3) << "a file already listed is kept once";
    EXPECT_EQ(AudioEngine::instance()->player()->files(), e.files()) << "the engine still got the list";

    e.fileList()->setCurrentRow(1);
    e.button("musicUp")->click();
    EXPECT_EQ(names(e.fileList()), (QStringList{"2.mp3", "1.mp3", "3.mp3"}));
    EXPECT_EQ(e.fileList()->currentRow(), 0);
    e.fileList()->setCurrentRow(2);
    e.button("musicDn")->click();
    EXPECT_EQ(names(e.fileList()), (QStringList{"2.mp3", "1.mp3", "3.mp3"})) << "Dn on the last row does nothing";
    e.fileList()->setCurrentRow(0);
    e.button("musicDel")->click();
    EXPECT_EQ(e.files(), (QStringList{"/a/1.mp3", "/a/3.mp3"}));
    next.clear();
    e.button("musicAdd")->click();
    EXPECT_EQ(e.files().size(), 2) << "a cancelled dialog changes nothing";

    const bool loop = e.loop();
    e.button("musicLoop")->click();
    EXPECT_EQ(AudioEngine::instance()->player()->loop(), !loop);
    e.button("musicLoop")->click();
    EXPECT_EQ(e.loop(), loop);
}

// "Add" opens its file chooser in the user's home folder, not in the
// working folder (the program's, for a program started from there), and
// then in the folder of the last music file picked.
TEST(MusicRhythmPanel, AddStartsInHomeThenInTheLastFolderPicked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    QFile file(song);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QCoreApplication::applicationDirPath()));
    lumensdk::chooserFolders().clear();
    MusicRhythmEffect e;
    const struct
    {
        const char* name;
        QString pick;
        QString opens;
    } steps[] = {
        {"nothing picked yet", QString(), QDir::homePath()},
        {"a song picked", song, QDir::homePath()},
        {"the next add", QString(), dir.path()},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        chooser_test::ChooserAnswer answer;
        answer.pick = step.pick;
        answer.run([&e] { e.button("musicAdd")->click(); });
        EXPECT_EQ(answer.opened.toStdString(), step.opens.toStdString());
    }
    EXPECT_EQ(e.files(), QStringList{song});
    ASSERT_TRUE(QDir::setCurrent(started));
}

// "Add" stops at the playlist's cap (what a read of the layer takes back
// whole) and says how many files it left out; files already listed still
// count once, and a full list still takes none.
TEST(MusicRhythmPanel, AddStopsAtThePlaylistCapWithAMessage)
{
    MusicRhythmEffect e;
    QStringList told;
    e.tellPlaylistFull = [&](const QString& text) { told << text; };
    const auto paths = [](int from, int n) {
        QStringList out;
        for (int i = from; i < from + n; ++i)
            out << QStringLiteral("/show/%1.mp3").arg(i);
        return out;
    };
    const int cap = lumensdk::kMaxPlaylistFiles;
    const struct
    {
        const char* name;
        QStringList chosen;
        int filesAfter;
        int leftOut; // 0: no message
    } steps[] = {
        {"up to one below the cap", paths(0, cap - 1), cap - 1, 0},
        {"one listed, two new: the last is left out", paths(cap - 2, 3), cap, 1},
        {"a full list takes none", paths(cap + 5, 4), cap, 4},
        {"files already listed are no more", paths(0, 10), cap, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        told.clear();
        e.chooseFiles = [&] { return step.chosen; };
        e.button("musicAdd")->click();
        EXPECT_EQ(e.files().size(), step.filesAfter);
        EXPECT_EQ(e.fileList()->count(), step.filesAfter);
        if (step.leftOut == 0) {
            EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_EQ(told.size(), 1);
            QString rest = told.first();
            EXPECT_EQ(rest.remove(QString::number(cap)).size(), told.first().size() - 4) << "names the cap";
            EXPECT_TRUE(rest.contains(QString::number(step.leftOut))) << told.first().toStdString();
        }
    }
    EXPECT_EQ(e.files().last(), QStringLiteral("/show/%1.mp3").arg(cap - 1));
}

TEST(MusicRhythmPanel, PlaySwitchesTheSourceToThePlaylist)
{
    AudioEngine* engine = AudioEngine::instance();
    engine->setSource(AudioEngine::SourceNone);
    MusicRhythmEffect e;
    e.button("musicPlay")->click();
    EXPECT_EQ(engine->sourceMode(), int(AudioEngine::SourcePlaylist));
    EXPECT_EQ(e.sourceBox()->currentIndex(), 3);
    EXPECT_EQ(e.source(), 3);
    engine->setSource(AudioEngine::SourceNone);
}

TEST(MusicRhythmPanel, CaptureFromAFileWaitsForTheUser)
{
    AudioEngine* engine = AudioEngine::instance();
    engine->setSource(AudioEngine::SourceNone);
    ASSERT_FALSE(engine->captureChosenInThisRun());
    MusicRhythmEffect stored;
    stored.sourceBox()->blockSignals(true);
    stored.sourceBox()->setCurrentIndex(2);
    stored.sourceBox()->blockSignals(false);
    QByteArray xml = music_test::written(stored);
    xml.replace("<Source>0</Source>", "<Source>2</Source>");

    MusicRhythmEffect read;
    music_test::ItemReader r(xml);
    ASSERT_EQ(read.ReadSettingIn(&r.reader), &read);
    EXPECT_EQ(read.source(), 2);
    EXPECT_EQ(read.sourceBox()->currentIndex(), 2);
    EXPECT_EQ(engine->sourceMode(), 0) << "no capture device opens from a file";
    EXPECT_FALSE(read.captureOffer()->isHidden());

    // A clone does the same.
    std::unique_ptr<IEffect> clone(read.cloneNewObj());
    EXPECT_EQ(engine->sourceMode(), 0);
    auto* pending = static_cast<MusicRhythmEffect*>(clone.get());
    EXPECT_FALSE(pending->captureOffer()->isHidden());

    // The user's click starts it.
    read.captureOffer()->findChild<QPushButton*>(QStringLiteral("musicStartCapture"))->click();
    EXPECT_EQ(engine->sourceMode(), 2);
    EXPECT_TRUE(engine->captureChosenInThisRun());
    EXPECT_TRUE(read.captureOffer()->isHidden());

    // Once chosen in this run, a file's capture source applies directly.
    engine->setSource(AudioEngine::SourceNone);
    MusicRhythmEffect again;
    music_test::ItemReader r2(xml);
    again.ReadSettingIn(&r2.reader);
    EXPECT_EQ(engine->sourceMode(), 2);
    EXPECT_TRUE(again.captureOffer()->isHidden());

    // An effect still offering that source (its box already shows it) applies
    // it when read again now.
    engine->setSource(AudioEngine::SourceNone);
    ASSERT_EQ(pending->sourceBox()->currentIndex(), 2);
    music_test::ItemReader r3(xml);
    pending->ReadSettingIn(&r3.reader);
    EXPECT_EQ(engine->sourceMode(), 2);
    EXPECT_TRUE(pending->captureOffer()->isHidden());
    engine->setSource(AudioEngine::SourceNone);
}

TEST(MusicRhythmPanel, AnUnknownSourceInAFileLeavesTheEngineAlone)
{
    AudioEngine* engine = AudioEngine::instance();
    engine->setSource(AudioEngine::SourcePlaylist);
    MusicRhythmEffect stored;
    QByteArray xml = music_test::written(stored);
    xml.replace("<Source>0</Source>", "<Source>9</Source>");
    MusicRhythmEffect read;
    music_test::ItemReader r(xml);
    ASSERT_EQ(read.ReadSettingIn(&r.reader), &read);
    EXPECT_EQ(read.source(), 9) << "kept as read";
    EXPECT_EQ(read.sourceBox()->currentIndex(), 0);
    EXPECT_EQ(engine->sourceMode(), int(AudioEngine::SourcePlaylist));
    engine->setSource(AudioEngine::SourceNone);
}

TEST(MusicRhythmPanel, ReadingAnItemSelectsItsSourceBeforeItsVolume)
{
    // The engine hears the item's settings in file order: the source where
    // it is met, then the volume, then the playlist at the end.
    AudioEngine* engine = AudioEngine::instance();
    engine->setSource(AudioEngine::SourceNone);
    engine->setOutputVolume(80);
    MusicRhythmEffect stored;
    QByteArray xml = music_test::written(stored);
    xml.replace("<Source>0</Source>", "<Source>3</Source>");
    xml.replace("<Volume>80</Volume>", "<Volume>35</Volume>");

    QVector<QPair<int, int>> seen; // (source mode, output volume) per state change
    MusicRhythmEffect read;
    const QMetaObject::Connection c = QObject::connect(
        engine, &AudioEngine::stateChanged, [&] { seen.append({engine->sourceMode(), engine->outputVolume()}); });
    music_test::ItemReader r(xml);
    ASSERT_EQ(read.ReadSettingIn(&r.reader), &read);
    QObject::disconnect(c);
    auto firstWithVolume = std::find_if(seen.begin(), seen.end(), [](const QPair<int, int>& s) { return s.second == 35; });
    ASSERT_NE(firstWithVolume, seen.end());
    EXPECT_EQ(firstWithVolume->first, int(AudioEngine::SourcePlaylist)) << "the source was selected before the volume";
    EXPECT_EQ(seen.last(), qMakePair(int(AudioEngine::SourcePlaylist), 35));
    engine->setSource(AudioEngine::SourceNone);
    engine->setOutputVolume(80);
}

TEST(MusicRhythmPanel, TextsFollowTheLanguage)
{
    lumensdk::LanguageNotifier::instance()->setLanguage(2);
    MusicRhythmEffect e;
    e.modeBox()->setCurrentIndex(3);
    EXPECT_EQ(e.effectTitle(), QStringLiteral("Music Rhythm"));
    EXPECT_EQ(e.rowLabels().size(), 9);
    EXPECT_EQ(e.rowLabels()[0]->text(), QStringLiteral("Source:"));
    EXPECT_EQ(e.nowPlayingLabel()->text(), QStringLiteral("No track"));
    lumensdk::LanguageNotifier::instance()->setLanguage(1);
    EXPECT_EQ(e.rowLabels()[5]->text(), QStringLiteral("灵敏度:"));
    EXPECT_EQ(e.modeBox()->itemText(11), QStringLiteral("隧道景深"));
    EXPECT_EQ(e.sourceBox()->itemText(2), QStringLiteral("系统声音"));
    EXPECT_EQ(e.button("musicAdd")->text(), QStringLiteral("添加"));
    EXPECT_EQ(e.button("musicPlay")->text(), QStringLiteral("\u25B6"));
    EXPECT_EQ(e.nowPlayingLabel()->text(), QStringLiteral("未选择音乐"));
    EXPECT_EQ(e.modeBox()->currentIndex(), 3) << "the selection stays";
    EXPECT_EQ(e.effectTitle(), QStringLiteral("音乐律动"));
    lumensdk::LanguageNotifier::instance()->setLanguage(2);
    EXPECT_EQ(e.button("musicLoop")->text(), QStringLiteral("Loop"));
}

TEST(MusicRhythmPanel, CoverPicture)
{
    MusicRhythmEffect e;
    const QImage cover = e.coverPixmap().toImage();
    EXPECT_EQ(cover.size(), QSize(100, 67));
    EXPECT_EQ(cover.pixelColor(0, 0), QColor(6, 12, 26));
    // Bar 8 is 50 pixels high, bar 0 12.
    EXPECT_NE(cover.pixelColor(2 + 8 * 11 + 1, 67 - 4 - 49), QColor(6, 12, 26));
    EXPECT_EQ(cover.pixelColor(3, 67 - 4 - 13), QColor(6, 12, 26));
}

} // namespace
