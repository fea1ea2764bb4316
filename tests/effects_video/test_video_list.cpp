// The program's video list from "demoList.elist", its menu actions and the
// seam that stops and releases video layers.

#include "BuiltinEffectPlugins.h"
#include "EffectRegistry.h"
#include "CListWidget.h"
#include "Effectsform.h"
#include "FormTestSupport.h"
#include "GeneralVideoCP.h"
#include "GpuVideoFrameSource.h"
#include "LanguageNotifier.h"
#include "MapRender.h"
#include "PluginInterfaces.h"
#include "RenderOutput.h"
#include "VideoList.h"
#include "VideoTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>
#include <QTest>
#include <QToolBox>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using videotest::clips;

namespace {

// Stands in for the generalvideo library in the program's registry.
class TestVideoPlugin : public IEffectPlugin
{
public:
    QString id() const override { return QStringLiteral("com.revudazede.effects.generalvideo.dll"); }
    QString displayName() const override { return QStringLiteral("General Video (DLL)"); }
    QString category() const override { return QStringLiteral("video"); }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override { return new GeneralVideoCP; }
    int legacyRType() const override { return 99; }
};

class VideoList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!clips().ok)
            GTEST_SKIP() << "the ffmpeg program is needed to make the test clips";
        static TestVideoPlugin plugin;
        static bool registered = false;
        if (!registered) {
            effectRegistry().registerPlugin(&plugin);
            registered = true;
        }
        ensureBuiltinEffectsRegistered();
        QFile::remove(videolist::demoListPath());
    }
};

TEST_F(VideoList, FileKeepsItsEntries)
{
    const QString file = videolist::demoListPath();
    ASSERT_TRUE(videolist::writeDemoList(file, {clips().h264, QStringLiteral("/a b/ü.mp4")}));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("\n# a note\n   \n");
    f.close();
    EXPECT_EQ(videolist::readDemoList(file), (QStringList{clips().h264, QStringLiteral("/a b/ü.mp4")}));
    EXPECT_TRUE(videolist::readDemoList(QDir(clips().dir.path()).filePath(QStringLiteral("none"))).isEmpty());
}

TEST_F(VideoList, PanelListsOneVideoPerEntryAndTheMenuEditsIt)
{
    form_test::LayoutRig rig(8, 4, 1, {});
    ASSERT_TRUE(videolist::writeDemoList(videolist::demoListPath(), {clips().h264}));
    Effectsform panel;
    ASSERT_EQ(panel.VideoWidget->count(), 1);
    ASSERT_TRUE(videolist::addVideos(&panel, panel.VideoWidget, {clips().mpeg2, clips().h264}));
    EXPECT_EQ(panel.VideoWidget->count(), 2);
    EXPECT_EQ(videolist::readDemoList(videolist::demoListPath()), (QStringList{clips().h264, clips().mpeg2}));
    ASSERT_TRUE(videolist::removeVideo(&panel, panel.VideoWidget, 0));
    EXPECT_EQ(videolist::readDemoList(videolist::demoListPath()), QStringList{clips().mpeg2});
    EXPECT_EQ(panel.VideoWidget->count(), 1);
    EXPECT_FALSE(videolist::removeVideo(&panel, panel.VideoWidget, 5));
}

// The list the menu lets grow (kMaxListEntries paths of the longest kind)
// reads back whole. One that holds more, or that cannot be read, is never
// written over: "Add video" and "Remove video" leave the file as it is and
// say why, instead of writing back the part that was read.
TEST_F(VideoList, AListReadOnlyInPartIsNeverWrittenOver)
{
    const QString longest = QLatin1Char('/') + QString(videolist::kMaxPathBytes - 1, QLatin1Char('v'));
    const auto listOf = [&](int entries, const QString& last) {
        QByteArray bytes;
        for (int i = 0; i < entries; ++i)
            bytes += (i + 1 == entries ? last : longest.left(longest.size() - 6) + QString::number(100000 + i)).toUtf8() + '\n';
        return bytes;
    };
    const struct {
        const char* name;
        QByteArray bytes;
        int entries;
        bool whole;
    } cases[] = {
        {"the most the menu makes", listOf(videolist::kMaxListEntries, longest), videolist::kMaxListEntries, true},
        {"one entry past", listOf(videolist::kMaxListEntries + 1, longest), videolist::kMaxListEntries, false},
        {"past the bytes", listOf(videolist::kMaxListEntries, longest + QString(5000, QLatin1Char('x'))),
         videolist::kMaxListEntries - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = videolist::demoListPath();
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
        }
        bool whole = false;
        EXPECT_EQ(videolist::readDemoList(file, &whole).size(), c.entries);
        EXPECT_EQ(whole, c.whole);
        if (c.whole)
            continue;
        QStringList told;
        videolist::setRefusalNotice([&told](const QString& text) { told << text; });
        EXPECT_FALSE(videolist::addVideos(nullptr, nullptr, {clips().mpeg2}));
        EXPECT_FALSE(videolist::removeVideo(nullptr, nullptr, 0));
        videolist::setRefusalNotice(nullptr);
        EXPECT_EQ(told.size(), 2);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.bytes);
    }
    QFile::remove(videolist::demoListPath());
}

// A list the panel reads only in part at its start (a folder or a FIFO where
// the file should be, a list past its bound) is told then, once, not first
// at the next "Add video"; the panel's refills do not tell it again. A list
// read whole says nothing.
TEST_F(VideoList, APanelStartedOnAListReadInPartSaysSoOnce)
{
    form_test::LayoutRig rig(8, 4, 1, {});
    const QString file = videolist::demoListPath();
    const struct
    {
        const char* name;
        std::function<bool()> make;
        int shown;
        int told;
    } cases[] = {
        {"a list read whole", [&] { return videolist::writeDemoList(file, {clips().h264}); }, 1, 0},
        {"a folder at the list's path", [&] { return QDir().mkpath(file); }, 0, 1},
        {"a FIFO at the list's path", [&] { return ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0; }, 0, 1},
        {"one line past the bytes", [&] {
             QFile f(file);
             return f.open(QIODevice::WriteOnly)
                    && f.write(clips().h264.toUtf8() + '\n' + QByteArray(videolist::kMaxListBytes, 'v')) > 0;
         }, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        QDir(file).removeRecursively();
        ASSERT_TRUE(c.make());
        QStringList told;
        videolist::setRefusalNotice([&told](const QString& text) { told << text; });
        {
            Effectsform panel;
            EXPECT_EQ(panel.VideoWidget->count(), c.shown);
            panel.RefreshVideoList();
            EXPECT_EQ(panel.VideoWidget->count(), c.shown);
        }
        videolist::setRefusalNotice(nullptr);
        ASSERT_EQ(told.size(), c.told);
        if (c.told) {
            EXPECT_TRUE(told.first().contains(QDir::toNativeSeparators(file))) << told.first().toStdString();
        }
    }
    QFile::remove(file);
    QDir(file).removeRecursively();
}

// A long list opens without opening its videos: the first tiles get their
// covers as the panel fills, the others when they come into view; a tile
// that never had its cover still becomes a layer that plays its own file.
TEST_F(VideoList, ALongListOpensItsVideosOnlyWhenTheyAreShownOrUsed)
{
    form_test::LayoutRig rig(8, 4, 1, {{1, 1, 1, 1, 1, 2}});
    QStringList entries;
    for (int i = 0; i < 200; ++i) {
        const QString link = QDir(clips().dir.path()).filePath(QStringLiteral("entry%1.mp4").arg(i));
        QFile::link(clips().h264, link);
        entries << link;
    }
    ASSERT_TRUE(videolist::writeDemoList(videolist::demoListPath(), entries));
    Effectsform panel;
    CListWidget* list = panel.VideoWidget;
    ASSERT_EQ(list->count(), entries.size());
    const auto hasCover = [list](int row) {
        return !list->item(row)->data(Qt::UserRole + 1).value<QPixmap>().isNull();
    };
    int covered = 0;
    for (int row = 0; row < list->count(); ++row)
        covered += hasCover(row) ? 1 : 0;
    EXPECT_TRUE(hasCover(0));
    EXPECT_LT(covered, 100);
    EXPECT_EQ(list->item(199)->text(), QStringLiteral("entry199.mp4"));
    ASSERT_FALSE(hasCover(199));

    panel.resize(300, 600);
    panel.toolBox->setCurrentWidget(list);
    panel.show();
    list->scrollToItem(list->item(199));
    EXPECT_TRUE(QTest::qWaitFor([&] { return hasCover(199); }, 5000));
    EXPECT_FALSE(hasCover(100)); // far from the view

    MapRender* stack = panel.ensureDefaultRender();
    ASSERT_TRUE(panel.setRender(stack));
    stack->removeAllLayersSynchronously(true);
    emit list->itemDoubleClicked(list->item(150));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->layerCount() == 1; }, 5000));
    auto* video = dynamic_cast<GeneralVideoCP*>(stack->layerAt(0));
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->filePath(), entries.at(150));
    stack->removeAllLayersSynchronously(true);
    panel.hide();
    QFile::remove(videolist::demoListPath());
}

// Tiles whose cover comes when they are scrolled into view, and entries
// that give no cover at all (a file gone, a file that is no video), lie in
// the same grid as the first tiles, which get theirs as the list is filled:
// one tile size, the same columns, no tile over another, in the plain style
// and in one with padded items like the program's themes. A double-click on
// an entry that cannot be opened adds no layer and says which file.
TEST_F(VideoList, TileCoversPastTheFirstFortyEightKeepTheGridOfTheFirst)
{
    form_test::LayoutRig rig(8, 4, 1, {{1, 1, 1, 1, 1, 2}});
    QStringList entries;
    for (int i = 0; i < 100; ++i) {
        const QString link = QDir(clips().dir.path()).filePath(QStringLiteral("grid%1.mp4").arg(i));
        QFile::link(clips().h264, link);
        entries << link;
    }
    const QString gone = QDir(clips().dir.path()).filePath(QStringLiteral("gone.mp4"));
    const QString text = QDir(clips().dir.path()).filePath(QStringLiteral("notes.mp4"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no video here\n");
    }
    entries.insert(20, gone); // among the first tiles
    entries << text;          // the last tile
    ASSERT_TRUE(videolist::writeDemoList(videolist::demoListPath(), entries));
    QStringList told;
    videolist::setRefusalNotice([&](const QString& t) { told << t; });

    for (const QString& style :
         {QString(), QStringLiteral("QListWidget::item { min-height: 24px; padding: 2px 8px; "
                                    "border: 1px solid transparent; border-radius: 5px; }")}) {
        SCOPED_TRACE(style.isEmpty() ? "plain style" : "padded items");
        Effectsform panel;
        panel.setStyleSheet(style);
        CListWidget* list = panel.VideoWidget;
        ASSERT_EQ(list->count(), entries.size());
        panel.resize(300, 600);
        panel.toolBox->setCurrentWidget(list);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        for (int row : {50, 75, list->count() - 1}) {
            list->scrollToItem(list->item(row));
            QTest::qWait(50);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return !list->item(qMin(row, entries.size() - 2))->data(Qt::UserRole + 1).isNull(); }, 5000));
        }
        QTest::qWait(50);
        if (!style.isEmpty() && QGuiApplication::platformName() == QLatin1String("xcb")) {
            QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
            list->scrollToItem(list->item(60));
            EXPECT_TRUE(QTest::qWaitFor([&] { return !list->item(60)->data(Qt::UserRole + 1).isNull(); }, 5000));
            QTest::qWait(100);
            list->grab().save(QStringLiteral(SCREENSHOT_DIR "/video_tiles_middle.png"));
            list->scrollToBottom();
            QTest::qWait(100);
            list->grab().save(QStringLiteral(SCREENSHOT_DIR "/video_tiles_end.png"));
        }

        // The pattern of the first tiles (given their covers at once) ...
        const QSize tile = list->visualItemRect(list->item(0)).size();
        ASSERT_FALSE(tile.isEmpty());
        QSet<int> columns;
        for (int row = 0; row < 24; ++row)
            columns << list->visualItemRect(list->item(row)).x();
        ASSERT_GE(columns.size(), 2);
        int rowStep = 0;
        for (int row = 1; row < 24 && rowStep == 0; ++row)
            rowStep = list->visualItemRect(list->item(row)).y() - list->visualItemRect(list->item(0)).y();
        ASSERT_GT(rowStep, 0);
        // ... holds for every tile, covered later or never.
        const int y0 = list->visualItemRect(list->item(0)).y();
        for (int row = 0; row < list->count(); ++row) {
            const QRect r = list->visualItemRect(list->item(row));
            EXPECT_EQ(r.size(), tile) << "tile " << row;
            EXPECT_TRUE(columns.contains(r.x())) << "tile " << row << " at x " << r.x();
            EXPECT_EQ((r.y() - y0) % rowStep, 0)
                << "tile " << row << " off the rows";
            if (row > 0) {
                const QRect before = list->visualItemRect(list->item(row - 1));
                EXPECT_FALSE(r.intersects(before)) << "tile " << row << " over tile " << row - 1;
            }
        }
        panel.hide();
    }

    // Entries that cannot be opened: no layer, the file named.
    Effectsform panel;
    MapRender* stack = panel.ensureDefaultRender();
    ASSERT_TRUE(panel.setRender(stack));
    stack->removeAllLayersSynchronously(true);
    for (int row : {20, entries.size() - 1}) {
        told.clear();
        emit panel.VideoWidget->itemDoubleClicked(panel.VideoWidget->item(row));
        QTest::qWait(20);
        EXPECT_EQ(stack->layerCount(), 0);
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told.first().contains(QFileInfo(entries.at(row)).fileName())) << told.first().toStdString();
    }
    videolist::setRefusalNotice({});
    QFile::remove(videolist::demoListPath());
}

// Files with sound only (a cover picture in a song is no video) are refused
// when added, with a message in the UI language; the list keeps what it had.
TEST_F(VideoList, SoundOnlyFilesAreRefusedWhenAdded)
{
    ASSERT_TRUE(videotest::playbackClips().ok);
    struct Case
    {
        const char* name;
        QString file;
        int language;
        QString words;
    };
    const QString song = videotest::playbackClips().songWithCover;
    const Case cases[] = {
        {"m4a, Chinese", clips().audioOnly, 1, QStringLiteral("只有声音")},
        {"m4a, English", clips().audioOnly, 0, QStringLiteral("has sound only")},
        {"mp3 with a cover picture", song, 0, QStringLiteral("has sound only")},
    };
    const int language = lumensdk::appLanguage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lumensdk::appLanguage() = c.language;
        ASSERT_TRUE(videolist::writeDemoList(videolist::demoListPath(), {clips().h264}));
        QStringList told;
        videolist::setRefusalNotice([&told](const QString& text) { told << text; });
        EXPECT_TRUE(videolist::addVideos(nullptr, nullptr, {c.file, clips().mpeg2}));
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told.first().contains(c.words)) << told.first().toStdString();
        EXPECT_TRUE(told.first().contains(QFileInfo(c.file).fileName()));
        EXPECT_EQ(videolist::readDemoList(videolist::demoListPath()), (QStringList{clips().h264, clips().mpeg2}));
        QString why;
        EXPECT_FALSE(videolist::isPlayableVideo(c.file, &why));
        EXPECT_EQ(why, told.first());
    }
    lumensdk::appLanguage() = language;
    videolist::setRefusalNotice(nullptr);
    EXPECT_TRUE(videolist::isPlayableVideo(videotest::playbackClips().rawH264));
}

// The tile of a clip stored sideways, with a display matrix that turns it
// upright: its cover shows red above blue. The list is saved as a picture
// (on Xvfb, a real X server, when run there).
TEST_F(VideoList, TileCoverOfATurnedClipIsUpright)
{
    ASSERT_TRUE(videotest::playbackClips().ok);
    form_test::LayoutRig rig(8, 4, 1, {});
    ASSERT_TRUE(videolist::writeDemoList(videolist::demoListPath(), {videotest::playbackClips().portrait}));
    Effectsform panel;
    ASSERT_EQ(panel.VideoWidget->count(), 1);
    const QPixmap cover = panel.VideoWidget->item(0)->data(Qt::UserRole + 1).value<QPixmap>();
    ASSERT_FALSE(cover.isNull());
    const QImage img = cover.toImage();
    auto isRed = [](QRgb c) { return qRed(c) > 180 && qBlue(c) < 80; };
    auto isBlue = [](QRgb c) { return qBlue(c) > 180 && qRed(c) < 80; };
    for (int x : {img.width() / 4, img.width() / 2, img.width() * 3 / 4}) {
        EXPECT_TRUE(isRed(img.pixel(x, img.height() / 5))) << "top at x=" << x;
        EXPECT_TRUE(isBlue(img.pixel(x, img.height() * 4 / 5))) << "bottom at x=" << x;
    }
    panel.VideoWidget->resize(240, 160);
    panel.VideoWidget->show();
    QCoreApplication::processEvents();
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    EXPECT_TRUE(panel.VideoWidget->grab().save(QStringLiteral(SCREENSHOT_DIR "/video_tile_turned.png")));
}

// A double-click on a video tile adds a layer that plays at once, as every
// other layer kind does: its clip's frames (red for a second, then blue)
// reach the layer without the panel's play button, whether the running stack
// was empty or already held a layer.
TEST_F(VideoList, DoubleClickedTilePlaysWithoutThePlayButton)
{
    ASSERT_TRUE(videotest::playbackClips().ok);
    form_test::LayoutRig rig(8, 4, 1, {{1, 1, 1, 1, 1, 2}});
    ASSERT_TRUE(videolist::writeDemoList(videolist::demoListPath(), {videotest::playbackClips().twoSlides}));
    auto isRed = [](const QImage& f) {
        const QRgb c = f.isNull() ? 0 : f.pixel(f.width() / 2, f.height() / 2);
        return !f.isNull() && qRed(c) > 180 && qBlue(c) < 80;
    };
    auto isBlue = [](const QImage& f) {
        const QRgb c = f.isNull() ? 0 : f.pixel(f.width() / 2, f.height() / 2);
        return !f.isNull() && qBlue(c) > 180 && qRed(c) < 80;
    };
    for (bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "the only layer" : "beside another layer");
        Effectsform panel;
        g_effectSendManager()->setRunStata(1); // frames follow one another
        MapRender* stack = panel.ensureDefaultRender();
        ASSERT_TRUE(panel.setRender(stack));
        stack->removeAllLayersSynchronously(true);
        stack->StartMapRender(0);
        if (!alone) {
            form_test::TitledEffect other(3, QStringLiteral("other"));
            ASSERT_TRUE(panel.addEffectToLiveStack(&other));
            ASSERT_TRUE(QTest::qWaitFor([&] { return stack->layerCount() == 1; }, 5000));
        }
        const int before = stack->layerCount();
        ASSERT_EQ(panel.VideoWidget->count(), 1);
        emit panel.VideoWidget->itemDoubleClicked(panel.VideoWidget->item(0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return stack->layerCount() == before + 1; }, 5000));
        GeneralVideoCP* video = nullptr;
        for (int i = 0; i < stack->layerCount(); ++i)
            if (auto* v = dynamic_cast<GeneralVideoCP*>(stack->layerAt(i)))
                video = v;
        ASSERT_NE(video, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return isRed(video->lastFrame()); }, 1000))
            << "no frame of the clip within a second";
        EXPECT_TRUE(video->isActive());
        EXPECT_TRUE(QTest::qWaitFor([&] { return isBlue(video->lastFrame()); }, 5000)) << "the clip does not play on";
        EXPECT_GT(video->durationMs(), 0) << "the panel knows the clip's length";
        g_effectSendManager()->setRunStata(0);
        stack->stopAndWait(3000);
        stack->removeAllLayersSynchronously(true);
    }
}

TEST_F(VideoList, ReleaseSeamReachesTheVideoEffect)
{
    IEffect* e = videolist::createVideoEffect(clips().h264);
    ASSERT_NE(e, nullptr);
    auto* video = dynamic_cast<GeneralVideoCP*>(e);
    ASSERT_NE(video, nullptr);
    e->StartContinue(0);
    ASSERT_NE(video->source(), nullptr);
    releaseVideoLayer(e);
    EXPECT_EQ(video->source(), nullptr);
    EXPECT_FALSE(e->isActive());
    delete e;
}

} // namespace
