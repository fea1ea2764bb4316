// The guided flow checks on windows made for them, the device preview
// benchmark run of a main window with preview benchmark doubles in place of
// its runner, the layout-preview regression on the main window's panel, and
// the About window.

#include "MainWindowTestSupport.h"

#include "AboutDialog.h"
#include "BatchAddBenchmark.h"
#include "CListWidget.h"
#include "EngineTestSupport.h"
#include "Effectsform.h"
#include "LibraryData.h"
#include "LogCapture.h"
#include "LogMessageHandler.h"
#include "MainWindowAutomation.h"
#include "MapLayout.h"
#include "PreviewRegressions.h"
#include "SelfTestCopy.h"
#include "SelfTestGuided.h"
#include "SelfTestUnfinished.h"
#include "SmallDisk.h"
#include "TestEnv.h"
#include "TopLevel.h"
#include "Xml.h"
#include "XmlData.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

using namespace mainwindow_test;

namespace {

QJsonObject readJson(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

// The guided checks by name.
QMap<QString, QJsonObject> checksByName(const QJsonObject& report)
{
    QMap<QString, QJsonObject> out;
    for (const QJsonValue& v : report.value(QStringLiteral("steps")).toArray())
        out.insert(v.toObject().value(QStringLiteral("name")).toString(), v.toObject());
    return out;
}

bool passed(const QJsonObject& check)
{
    return check.value(QStringLiteral("status")).toString() == QStringLiteral("passed");
}

// Puts the window back to normal whenever it is maximised, as a window
// manager that will not maximise it would.
class RefuseMaximise : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && event->type() == QEvent::WindowStateChange && w->isMaximized())
            QTimer::singleShot(0, w, [w] { w->setWindowState(Qt::WindowNoState); });
        return false;
    }
};

class GuidedChecks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("REVUDAZEDE_AUTOMATION_STARTUP_SETTLE_MS", "0");
        ensureTopLevel();
    }
};

} // namespace

// A plain window (no pixel map, no effects panel, no language slots) shows
// what each check of the window itself decides.
TEST_F(GuidedChecks, TitleFocusAndWindowStateOfPlainWindows)
{
    struct Case
    {
        const char* name;
        const char* title;
        int focusableWidgets;
        bool refuseMaximise;
        bool startupVisible;
        bool focusTraversal;
        bool windowState;
    } cases[] = {
        {"titled, two fields", "Window", 2, false, true, true, true},
        {"untitled", "", 2, false, false, true, true},
        {"nothing to focus", "Window", 0, false, true, false, true},
        {"refuses to maximise", "Window", 2, true, true, true, false},
    };
    for (const Case& c : cases) {
        QMainWindow window;
        window.setWindowTitle(QString::fromUtf8(c.title));
        auto* central = new QWidget;
        central->setFocusPolicy(Qt::NoFocus);
        auto* column = new QVBoxLayout(central);
        if (c.focusableWidgets == 0)
            column->addWidget(new QLabel(QStringLiteral("text only")));
        for (int i = 0; i < c.focusableWidgets; ++i)
            column->addWidget(new QLineEdit);
        window.setCentralWidget(central);
        RefuseMaximise refuse;
        if (c.refuseMaximise)
            window.installEventFilter(&refuse);
        window.show();
        QCoreApplication::processEvents();

        const QJsonObject report = runGuidedFlowChecks(&window);
        const QMap<QString, QJsonObject> checks = checksByName(report);
        EXPECT_EQ(checks.keys(),
                  (QStringList{"effects_panel", "focus_traversal", "language_switch", "map_layout_shortcut",
                               "startup_visible", "window_state"}))
            << c.name;
        EXPECT_EQ(passed(checks.value("startup_visible")), c.startupVisible) << c.name;
        // A failed check without a message has no message key at all.
        EXPECT_EQ(checks.value("startup_visible").contains(QStringLiteral("message")), c.startupVisible) << c.name;
        EXPECT_EQ(passed(checks.value("focus_traversal")), c.focusTraversal) << c.name;
        EXPECT_EQ(passed(checks.value("window_state")), c.windowState) << c.name;
        // No effects panel and no map here; the language slots are missing.
        EXPECT_EQ(checks.value("effects_panel").value(QStringLiteral("message")).toString(),
                  QStringLiteral("EftsForm missing"));
        EXPECT_FALSE(passed(checks.value("language_switch")));
        EXPECT_FALSE(report.value(QStringLiteral("success")).toBool());
        EXPECT_FALSE(window.isMaximized()) << c.name;
    }
}

TEST_F(GuidedChecks, TheReportGoesOnlyIntoAnExistingFolder)
{
    QTemporaryDir dir;
    const QJsonObject report{{QStringLiteral("steps"), QJsonArray()}, {QStringLiteral("success"), true}};
    const QString missing = dir.path() + QStringLiteral("/no-such-folder/guided.json");
    EXPECT_FALSE(writeGuidedFlowReport(missing, report));
    EXPECT_FALSE(QFile::exists(missing));
    const QString path = dir.path() + QStringLiteral("/guided.json");
    ASSERT_TRUE(writeGuidedFlowReport(path, report));
    EXPECT_EQ(readJson(path), report);
}

namespace {

// The main window of the program, built once for the runs below.
class ProgramWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        qputenv("REVUDAZEDE_AUTOMATION_STARTUP_SETTLE_MS", "0");
        qputenv("REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_SETTLE_MS", "0");
        ensureTopLevel();
        topLevel()->setLanguage(1);
        s_dir = new QTemporaryDir;
        MainWindow::Options options = quietOptions();
        options.recoveryFolder = s_dir->path() + QStringLiteral("/autosave");
        s_window = new MainWindow(options);
        silence(*s_window);
        s_window->show();
        QCoreApplication::processEvents();
    }
    static void TearDownTestSuite()
    {
        delete s_window;
        s_window = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }
    QString path(const char* name) const { return s_dir->path() + QLatin1Char('/') + QLatin1String(name); }

    static MainWindow* s_window;
    static QTemporaryDir* s_dir;
};

MainWindow* ProgramWindow::s_window = nullptr;
QTemporaryDir* ProgramWindow::s_dir = nullptr;

// A preview benchmark double: reports after finishAfterMs (0: inside start,
// -1: never) unless cancelled first; its cancel reports a cancelled run.
struct BenchmarkDouble
{
    int finishAfterMs = 0;
    bool success = true;
    bool cancelled = false;
    int starts = 0;
    int cancels = 0;
    int restores = 0;
    bool pending = false;
    bool includeUdp = false;
    QByteArray maxSideAtStart;

    PreviewBenchmarkHooks hooks()
    {
        PreviewBenchmarkHooks h;
        h.start = [this](bool udp, const std::function<void(const PreviewBenchmarkOutcome&)>& done) {
            ++starts;
            includeUdp = udp;
            pending = true;
            maxSideAtStart = qgetenv("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_MAX_SIDE");
            PreviewBenchmarkOutcome o;
            o.success = success;
            o.cancelled = cancelled;
            o.maxPixels = success ? 512 : 0;
            if (finishAfterMs == 0)
                done(o);
            else if (finishAfterMs > 0)
                QTimer::singleShot(finishAfterMs, [done, o] { done(o); });
            cancelDone = [done] {
                PreviewBenchmarkOutcome c;
                c.cancelled = true;
                done(c);
            };
        };
        h.cancel = [this] {
            ++cancels;
            if (cancelDone)
                cancelDone();
        };
        h.snapshotPending = [this] { return pending; };
        h.restore = [this] {
            ++restores;
            pending = false;
        };
        return h;
    }
    std::function<void()> cancelDone;
};

QJsonObject stepOf(const QJsonObject& report, const QString& action)
{
    for (const QJsonValue& v : report.value(QStringLiteral("steps")).toArray())
        if (v.toObject().value(QStringLiteral("action")).toString() == action)
            return v.toObject();
    return {};
}

} // namespace

// Only a completed, successful, not cancelled benchmark passes its step; one
// that never ends is cancelled at the bound, and the user's layout is put
// back in every case.
TEST_F(ProgramWindow, DevicePreviewBenchmarkPassesOnlyACompletedSuccessfulRun)
{
    qputenv("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_TIMEOUT_MS", "400");
    struct Case
    {
        const char* name;
        int finishAfterMs;
        bool success;
        bool cancelled;
        bool stepOk;
    } cases[] = {
        {"success at once", 0, true, false, true},   {"success later", 100, true, false, true},
        {"unsuccessful", 0, false, false, false},    {"cancelled at once", 0, true, true, false},
        {"cancelled later", 100, true, true, false}, {"never", -1, true, false, false},
    };
    const PreviewBenchmarkHooks real = s_window->previewBenchmarkHooks;
    ASSERT_TRUE(real.start) << "the window's runner drives the run";
    for (const Case& c : cases) {
        qputenv("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_MAX_SIDE", "20");
        BenchmarkDouble runner;
        runner.finishAfterMs = c.finishAfterMs;
        runner.success = c.success;
        runner.cancelled = c.cancelled;
        s_window->previewBenchmarkHooks = runner.hooks();
        const QString report = path("device-preview.json");
        QFile::remove(report);
        QElapsedTimer clock;
        clock.start();
        const bool result = s_window->runDevicePreviewBenchmarkAutomation(report, false);
        EXPECT_LT(clock.elapsed(), 10000) << c.name;
        const QJsonObject r = readJson(report);
        const QJsonObject step = stepOf(r, QStringLiteral("preview_benchmark"));
        EXPECT_EQ(step.value(QStringLiteral("ok")).toBool(), c.stepOk) << c.name;
        EXPECT_EQ(step.value(QStringLiteral("target")).toString(), QStringLiteral("PreviewBenchmarkRunner"));
        const bool never = c.finishAfterMs < 0;
        const QString message = step.value(QStringLiteral("message")).toString();
        EXPECT_EQ(message.endsWith(QStringLiteral(" timeoutMs=400")), never) << c.name << " " << message.toStdString();
        EXPECT_EQ(r.value(QStringLiteral("benchmarkCompleted")).toBool(), !never) << c.name;
        EXPECT_EQ(r.value(QStringLiteral("benchmarkSuccess")).toBool(), !never && c.success) << c.name;
        EXPECT_EQ(r.value(QStringLiteral("featureId")).toString(), QStringLiteral("device.preview_benchmark"));
        if (!c.stepOk) {
            EXPECT_FALSE(result) << c.name;
        }
        EXPECT_EQ(result, r.value(QStringLiteral("success")).toBool()) << c.name;
        EXPECT_EQ(runner.starts, 1) << c.name;
        EXPECT_TRUE(runner.includeUdp) << c.name;
        EXPECT_EQ(runner.maxSideAtStart, QByteArray("8")) << c.name;
        EXPECT_EQ(runner.cancels, never ? 1 : 0) << c.name;
        EXPECT_EQ(runner.restores, 1) << c.name;
        // A late report of the double (its timer) finds the run over.
        QTest::qWait(c.finishAfterMs > 0 ? c.finishAfterMs + 50 : 0);
    }
    // Without a runner the step says so and the run fails.
    s_window->previewBenchmarkHooks = PreviewBenchmarkHooks();
    EXPECT_FALSE(s_window->runDevicePreviewBenchmarkAutomation(path("no-runner.json"), false));
    const QJsonObject none = readJson(path("no-runner.json"));
    EXPECT_EQ(stepOf(none, QStringLiteral("preview_benchmark")).value(QStringLiteral("message")).toString(),
              QStringLiteral("runner is null"));
    EXPECT_FALSE(none.value(QStringLiteral("benchmarkCompleted")).toBool());
    s_window->previewBenchmarkHooks = real;
}

// The full benchmark switch on the same wait: passes only a completed,
// successful, not cancelled run; no result within the bound cancels it.
TEST(AutomationPreviewBenchmarkFull, ASynchronousLateMissingOrCancelledResult)
{
    struct Outcome
    {
        const char* name;
        int finishAfterMs; // -1: never, 0: inside start
        bool success;
        bool cancelled;
        bool passes;
    } cases[] = {{"inside start", 0, true, false, true},
                 {"later", 50, true, false, true},
                 {"failed", 0, false, false, false},
                 {"cancelled", 50, true, true, false},
                 {"never", -1, true, false, false}};
    for (const Outcome& c : cases) {
        BenchmarkDouble runner;
        runner.finishAfterMs = c.finishAfterMs;
        runner.success = c.success;
        runner.cancelled = c.cancelled;
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(automationRunPreviewBenchmarkFull(runner.hooks(), 300), c.passes) << c.name;
        EXPECT_LT(clock.elapsed(), 2000) << c.name;
        EXPECT_EQ(runner.cancels, c.finishAfterMs < 0 ? 1 : 0) << c.name;
        EXPECT_EQ(runner.restores, 1) << c.name;
        QTest::qWait(c.finishAfterMs > 0 ? c.finishAfterMs + 30 : 0);
    }
    EXPECT_FALSE(automationRunPreviewBenchmarkFull(PreviewBenchmarkHooks(), 300));
}

// The regression places its block on a map the start-up project (here: a
// block where the regression's block goes) had filled: the map is emptied
// first, so the block is not refused as an overlap.
TEST_F(ProgramWindow, LayoutPreviewRegressionEmptiesTheMapAndWritesItsOwnRgbFixture)
{
    Effectsform* panel = g_effectsform();
    ASSERT_NE(panel, nullptr);
    MapLayout* layout = g_mapLayout();
    ASSERT_TRUE(placePlainBlock(layout, 10, 10));
    ASSERT_EQ(layout->fixtureCount(), 100);

    // An empty catalogue: the fixture part runs, the effect part is refused.
    const QList<QListWidgetItem*> kept = [&] {
        QList<QListWidgetItem*> items;
        while (panel->listWidget->count() > 0)
            items << panel->listWidget->takeItem(0);
        return items;
    }();
    const QString report = path("layout-preview.json");
    EXPECT_FALSE(panel->runLayoutPreviewRegression(report));
    QJsonObject r = readJson(report);
    EXPECT_EQ(r.value(QStringLiteral("lampsInitial")).toInt(), 16);
    EXPECT_TRUE(r.value(QStringLiteral("fixtureWritten")).toBool());
    EXPECT_TRUE(r.value(QStringLiteral("fixtureRead")).toBool());
    EXPECT_FALSE(r.contains(QStringLiteral("lampsBefore")));
    const QJsonArray failures = r.value(QStringLiteral("failures")).toArray();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.at(0).toObject(),
              (QJsonObject{{"scope", "effect"}, {"message", "no effect prototype in list"}}));

    // The fixture file: one RGB pixel, depth 3, so a placement that takes
    // the colour type from the record gives three channels per fixture.
    XmlData fixture;
    ASSERT_TRUE(Xml().readXmlData(layoutPreviewFixturePath(), fixture));
    EXPECT_EQ(fixture.color_depth, 3);
    EXPECT_EQ(fixture.sheetValues[XmlData::SheetModel], QStringLiteral("LW-LAYOUT-PREVIEW"));
    ASSERT_EQ(fixture.channels.size(), 3);

    // With a layer to play: the relayout agrees with the preview and layer.
    panel->AddIRender(new engine_test::FakeEffect(3, 0xFF00FF00u));
    EXPECT_TRUE(panel->runLayoutPreviewRegression(report)) << QJsonDocument(readJson(report)).toJson().toStdString();
    r = readJson(report);
    EXPECT_EQ(r.value(QStringLiteral("lampsAfterDelete")).toInt(-1), 0);
    EXPECT_EQ(r.value(QStringLiteral("lampsAfterAdd")).toInt(), 16);
    EXPECT_EQ(r.value(QStringLiteral("previewAfter")).toString(), QStringLiteral("12,12,1"));
    EXPECT_GE(r.value(QStringLiteral("layerCount")).toInt(), 1);
    EXPECT_EQ(layout->fixtureCount(), 16);

    panel->listWidget->clear();
    for (QListWidgetItem* item : kept)
        panel->listWidget->addItem(item);
}

// A layout-preview run that passes everything but the writing of its
// report fails: on a full disk (the earlier report stays as it was) and in
// a folder it cannot make under a read-only one; each time the log says why.
TEST_F(ProgramWindow, ALayoutPreviewRegressionWhoseReportIsLostFails)
{
    Effectsform* panel = g_effectsform();
    ASSERT_NE(panel, nullptr);
    testing_env::SmallDisk full(path("full-disk"), 64 * 1024);
    if (!full.ok())
        GTEST_SKIP() << full.why().toStdString();
    testing_env::SmallDisk readOnly(path("read-only-disk"), 64 * 1024);
    ASSERT_TRUE(readOnly.ok()) << readOnly.why().toStdString();
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(readOnly.path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    panel->AddIRender(new engine_test::FakeEffect(3, 0xFF00FF00u));
    const int added = panel->listWidget->count() - 1;

    const QString earlier = full.path() + QStringLiteral("/layout-preview.json");
    {
        QFile f(earlier);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"earlier\": true}\n");
    }
    ASSERT_TRUE(full.fill());
    const QString missing = readOnly.path() + QStringLiteral("/missing/layout-preview.json");
    const struct
    {
        const char* name;
        QString report;
        QString why;
    } cases[] = {
        {"full disk", earlier, QString::fromLocal8Bit(std::strerror(ENOSPC))},
        {"missing folder under a read-only one", missing,
         QStringLiteral("the folder %1/missing cannot be made: %2")
             .arg(readOnly.path(), QString::fromLocal8Bit(std::strerror(EROFS)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_env::LogCapture log;
        EXPECT_FALSE(panel->runLayoutPreviewRegression(c.report));
        EXPECT_TRUE(log.contains(QStringLiteral("layout preview regression: report cannot be written: \"%1\" (%2)")
                                     .arg(c.report, c.why)))
            << log.lines.join(QLatin1Char('\n')).toStdString();
        // Nothing else failed: the report is the only reason.
        EXPECT_FALSE(log.contains(QStringLiteral("layout preview regression failure:")))
            << log.lines.join(QLatin1Char('\n')).toStdString();
    }
    QFile f(earlier);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("{\"earlier\": true}\n"));
    EXPECT_EQ(QDir(full.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral(".filler"), QStringLiteral("layout-preview.json")}));
    EXPECT_FALSE(QFileInfo::exists(readOnly.path() + QStringLiteral("/missing")));
    QListWidgetItem* item = panel->listWidget->takeItem(added);
    delete item->data(Qt::UserRole).value<IEffect*>();
    delete item;
}

TEST(PreviewRegression, GridTextAndLampCount)
{
    EXPECT_EQ(preview_regression::gridText(QVector3D(12, 12, 1)), QStringLiteral("12,12,1"));
    EXPECT_EQ(preview_regression::gridText(QVector3D(0.5f, 100, 10)), QStringLiteral("0.5,100,10"));
    EXPECT_TRUE(preview_regression::gridIs(QVector3D(12.7f, 12, 1), 12, 12, 1));
    EXPECT_FALSE(preview_regression::gridIs(QVector3D(12, 12, 2), 12, 12, 1));
    EXPECT_EQ(preview_regression::lampCount(nullptr), 0);
}

// Help > About: one non-modal window, kept and shown again, its two labels
// filled in both languages.
TEST_F(ProgramWindow, AboutWindowIsKeptNonModalWithNameAndVersion)
{
    EXPECT_EQ(s_window->aboutDialog(), nullptr);
    s_window->on_action_versions_triggered();
    AboutDialog* about = s_window->aboutDialog();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(about->isModal());
    auto* name = about->findChild<QLabel*>(QStringLiteral("aboutNameLabel"));
    auto* version = about->findChild<QLabel*>(QStringLiteral("aboutVersionLabel"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Revudazede"));
    const QString chinese = version->text();
    EXPECT_FALSE(chinese.isEmpty());
    s_window->LanguageEnglish();
    QCoreApplication::processEvents();
    EXPECT_TRUE(version->text().startsWith(QStringLiteral("Version"))) << version->text().toStdString();
    EXPECT_NE(version->text(), chinese);
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About"));
    about->close();
    s_window->on_action_versions_triggered();
    EXPECT_EQ(s_window->aboutDialog(), about);
    EXPECT_TRUE(about->isVisible());
    s_window->LanguageChinese();
    about->close();
}

// The working copy of a self-test process copies the user's regular files
// whatever their mode (a fixture file from a FAT stick carries the execute
// bit), leaves out the log and program code, and skips and lists only what
// is not a regular file.
TEST(SelfTestWorkingCopy, RegularFilesAreCopiedWhateverTheirModeAndTheRestIsListed)
{
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/source");
    const QString config = dir.path() + QStringLiteral("/config");
    auto write = [](const QString& path, QFile::Permissions mode) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        ASSERT_TRUE(f.setPermissions(mode));
    };
    const QFile::Permissions plain = QFile::ReadOwner | QFile::WriteOwner;
    write(source + QStringLiteral("/LibraryGenerator/stick.qnl"), plain | QFile::ExeOwner | QFile::ExeGroup);
    write(source + QStringLiteral("/Config/notes.txt"), plain);
    write(source + QStringLiteral("/effects/plugin.so"), plain | QFile::ExeOwner);
    write(source + QStringLiteral("/Log/log.txt"), plain);
    ASSERT_TRUE(QFile::link(source + QStringLiteral("/Config/notes.txt"), source + QStringLiteral("/Config/link.txt")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(source + QStringLiteral("/pipe")).constData(), 0600), 0);

    const selftest::WorkingCopy copy = selftest::makeWorkingCopy(source, config, dir.path() + QStringLiteral("/cache"));
    ASSERT_TRUE(copy.ok) << copy.error.toStdString();
    EXPECT_TRUE(QFileInfo(copy.dataRoot + QStringLiteral("/LibraryGenerator/stick.qnl")).isFile());
    EXPECT_TRUE(QFileInfo(copy.dataRoot + QStringLiteral("/Config/notes.txt")).isFile());
    EXPECT_FALSE(QFileInfo::exists(copy.dataRoot + QStringLiteral("/effects/plugin.so")));
    EXPECT_FALSE(QFileInfo::exists(copy.dataRoot + QStringLiteral("/Log/log.txt")));
    EXPECT_FALSE(QFileInfo::exists(copy.dataRoot + QStringLiteral("/Config/link.txt")));
    EXPECT_FALSE(QFileInfo::exists(copy.dataRoot + QStringLiteral("/pipe")));
    QStringList skipped = copy.skipped;
    skipped.sort();
    EXPECT_EQ(skipped, (QStringList{source + QStringLiteral("/Config/link.txt"), source + QStringLiteral("/pipe")}));
}

namespace {

void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QByteArray readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

} // namespace

// Three runs one after the other, each removing its copy when it ends: no
// copy is left, each run's Log stays, and what the runs did not make (a
// folder beside them that looks like a copy, a file a link in the copy
// points at) stays as it was. What a run adds to its copy (a read-only
// folder, a link) goes with it.
TEST(SelfTestWorkingCopy, EachRunRemovesOnlyItsOwnCopyAndKeepsItsLog)
{
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/source");
    const QString config = dir.path() + QStringLiteral("/config");
    const QString cache = dir.path() + QStringLiteral("/cache");
    const QString runs = cache + QStringLiteral("/Revudazede/selftest");
    writeText(source + QStringLiteral("/Config/LW001.LW"), "project");
    writeText(config + QStringLiteral("/Revudazede/Revudazede.conf"), "[General]\n");
    const QString decoy = runs + QStringLiteral("/20200101-000000-000-1");
    writeText(decoy + QStringLiteral("/data/Config/LW001.LW"), "not this run's");
    const QString outside = dir.path() + QStringLiteral("/outside.txt");
    writeText(outside, "pointed at");

    QStringList made;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const selftest::WorkingCopy copy = selftest::makeWorkingCopy(source, config, cache);
        ASSERT_TRUE(copy.ok) << copy.error.toStdString();
        ASSERT_FALSE(made.contains(copy.folder));
        made << copy.folder;
        EXPECT_EQ(readText(copy.dataRoot + QStringLiteral("/Config/LW001.LW")), QByteArray("project"));
        writeText(copy.logFolder + QStringLiteral("/log.txt"), "the run's log");
        writeText(copy.dataRoot + QStringLiteral("/locked/inside.txt"), "x");
        ASSERT_TRUE(QFile::setPermissions(copy.dataRoot + QStringLiteral("/locked"), QFile::ReadOwner | QFile::ExeOwner));
        ASSERT_TRUE(QFile::link(outside, copy.dataRoot + QStringLiteral("/link.txt")));
        ASSERT_TRUE(QFile::link(dir.path(), copy.configHome + QStringLiteral("/folder-link")));

        QString error;
        EXPECT_TRUE(selftest::removeWorkingCopy(copy, &error)) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(copy.dataRoot));
        EXPECT_FALSE(QFileInfo::exists(copy.configHome));
        EXPECT_EQ(readText(copy.logFolder + QStringLiteral("/log.txt")), QByteArray("the run's log"));
    }
    for (const QString& folder : made)
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"Log"});
    EXPECT_EQ(readText(decoy + QStringLiteral("/data/Config/LW001.LW")), QByteArray("not this run's"));
    EXPECT_EQ(readText(outside), QByteArray("pointed at"));
    EXPECT_EQ(readText(source + QStringLiteral("/Config/LW001.LW")), QByteArray("project"));
    EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/source")).isDir());
    // Without a Log, nothing of the run is left at all.
    const selftest::WorkingCopy quiet = selftest::makeWorkingCopy(source, config, cache);
    ASSERT_TRUE(quiet.ok);
    EXPECT_TRUE(selftest::removeWorkingCopy(quiet));
    EXPECT_FALSE(QFileInfo::exists(quiet.folder));
}

// The run folder is removed only while it is the one the run made: a
// folder put in its place, or a link to another folder, is left as it is.
TEST(SelfTestWorkingCopy, AFolderThatIsNoLongerTheRunsOwnIsLeftAsItIs)
{
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/source");
    writeText(source + QStringLiteral("/Config/LW001.LW"), "project");
    const QString elsewhere = dir.path() + QStringLiteral("/elsewhere");
    for (const char* swap : {"another folder", "a link"}) {
        SCOPED_TRACE(swap);
        const selftest::WorkingCopy copy =
            selftest::makeWorkingCopy(source, dir.path() + QStringLiteral("/config"), dir.path() + QStringLiteral("/cache"));
        ASSERT_TRUE(copy.ok) << copy.error.toStdString();
        QDir(elsewhere).removeRecursively();
        ASSERT_TRUE(QDir().rename(copy.folder, elsewhere));
        if (QByteArray(swap) == "a link") {
            ASSERT_TRUE(QFile::link(elsewhere, copy.folder));
        } else {
            writeText(copy.folder + QStringLiteral("/data/keep.txt"), "someone else's");
        }
        QString error;
        EXPECT_FALSE(selftest::removeWorkingCopy(copy, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(QFileInfo(elsewhere + QStringLiteral("/data/Config/LW001.LW")).isFile());
        if (QByteArray(swap) == "a link") {
            EXPECT_TRUE(QFileInfo(copy.folder).isSymLink());
            QFile::remove(copy.folder);
        } else {
            EXPECT_EQ(readText(copy.folder + QStringLiteral("/data/keep.txt")), QByteArray("someone else's"));
        }
    }
    // Its data folder swapped the same two ways: what stands at data now is
    // left, and so is the folder it replaced; config, the run's own, goes.
    for (const char* swap : {"another folder", "a link"}) {
        SCOPED_TRACE(std::string("data: ") + swap);
        const selftest::WorkingCopy copy =
            selftest::makeWorkingCopy(source, dir.path() + QStringLiteral("/config"), dir.path() + QStringLiteral("/cache"));
        ASSERT_TRUE(copy.ok) << copy.error.toStdString();
        QDir(elsewhere).removeRecursively();
        writeText(elsewhere + QStringLiteral("/keep.txt"), "someone else's");
        const QString moved = copy.dataRoot + QStringLiteral(".moved");
        ASSERT_TRUE(QDir().rename(copy.dataRoot, moved));
        if (QByteArray(swap) == "a link")
            ASSERT_TRUE(QFile::link(elsewhere, copy.dataRoot));
        else
            ASSERT_TRUE(QDir().rename(elsewhere, copy.dataRoot));
        QString error;
        EXPECT_FALSE(selftest::removeWorkingCopy(copy, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("%1 is no longer the folder this run made").arg(copy.dataRoot)))
            << error.toStdString();
        EXPECT_EQ(readText(copy.dataRoot + QStringLiteral("/keep.txt")), QByteArray("someone else's"));
        EXPECT_EQ(QFileInfo(copy.dataRoot).isSymLink(), QByteArray(swap) == "a link");
        EXPECT_TRUE(QFileInfo(moved + QStringLiteral("/Config/LW001.LW")).isFile());
        EXPECT_FALSE(QFileInfo::exists(copy.configHome));
        QFile::remove(copy.dataRoot);
    }
}

// A copy onto a full disk fails with the system's reason and leaves no
// half copy behind.
TEST(SelfTestWorkingCopy, ACopyOntoAFullDiskSaysWhyAndLeavesNothing)
{
    QTemporaryDir dir;
    testing_env::SmallDisk disk(dir.path() + QStringLiteral("/cache"), 64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    const QString source = dir.path() + QStringLiteral("/source");
    writeText(source + QStringLiteral("/Config/small.txt"), "small");
    writeText(source + QStringLiteral("/Recording/take.rec"), QByteArray(256 * 1024, 'r'));
    const selftest::WorkingCopy copy =
        selftest::makeWorkingCopy(source, dir.path() + QStringLiteral("/config"), disk.path());
    EXPECT_FALSE(copy.ok);
    EXPECT_TRUE(copy.error.endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << copy.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(copy.folder));
    EXPECT_TRUE(QDir(disk.path() + QStringLiteral("/Revudazede/selftest")).isEmpty());
}

namespace {

// How a run's owner file is locked: not at all (written by an older run,
// judged by pid and start time), by a maker that still runs, or by one
// whose lock went with it.
enum class OwnerLock
{
    None,
    Held,
    Free,
};

// An owner file as a run writes it into its run folder, naming pid with the
// start time, boot id and pid namespace given ("" writes no pidns line), and
// the folder's own device and inode. A held lock stays held as long as the
// returned descriptor is open (-1 otherwise).
int writeOwner(const QString& folder, qint64 pid, quint64 start, const QByteArray& boot, const QByteArray& pidns,
               OwnerLock lock = OwnerLock::None)
{
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0) {
        ADD_FAILURE() << folder.toStdString();
        return -1;
    }
    const QString file = folder + QLatin1Char('/') + QLatin1String(selftest::kRunOwnerFile);
    writeText(file, "pid " + QByteArray::number(pid) + "\nstart " + QByteArray::number(start) + "\nboot " + boot
                        + "\ndevice " + QByteArray::number(quint64(st.st_dev)) + "\ninode "
                        + QByteArray::number(quint64(st.st_ino)) + "\n"
                        + (pidns.isEmpty() ? QByteArray() : "pidns " + pidns + "\n")
                        + (lock == OwnerLock::None ? QByteArray() : QByteArray("lock flock\n")));
    if (lock != OwnerLock::Held)
        return -1;
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
}

} // namespace

// Copies of runs that are gone (killed, or from before a reboot) are
// removed by a later run, proven by the owner file inside each run folder;
// their Log stays. A run that locked its owner file is alive exactly while
// the lock is held, whatever its pid and start time say (a run in another
// time namespace reads every start time shifted; a pid namespace reuses
// pids). A folder whose maker still runs, one without an owner file, and
// one that carries another folder's owner file (a copy of a run folder) are
// left as they are.
TEST(SelfTestWorkingCopy, CopiesOfEndedRunsGoAndEverythingElseStays)
{
    QTemporaryDir dir;
    const QString cache = dir.path() + QStringLiteral("/cache");
    const QString runs = cache + QStringLiteral("/Revudazede/selftest");
    const qint64 self = QCoreApplication::applicationPid();
    const quint64 selfStart = selftest::processStartTime(self);
    ASSERT_GT(selfStart, 0u);
    const QByteArray boot = selftest::bootId();
    ASSERT_FALSE(boot.isEmpty());
    const QByteArray ns = selftest::pidNamespace();
    ASSERT_FALSE(ns.isEmpty());
    const QByteArray otherBoot("00000000-0000-0000-0000-000000000000");
    const QByteArray otherNs("1:4026531836");
    ASSERT_NE(ns, otherNs);

    // A run made by this process, then left as a killed run leaves it.
    const selftest::WorkingCopy made =
        selftest::makeWorkingCopy(dir.path() + QStringLiteral("/source"), dir.path() + QStringLiteral("/config"), cache);
    ASSERT_TRUE(made.ok) << made.error.toStdString();
    ASSERT_GE(made.ownerLockFd, 0);
    writeText(made.dataRoot + QStringLiteral("/Config/LW001.LW"), "copy");
    writeText(made.logFolder + QStringLiteral("/log.txt"), "its log");
    // A live run of this process: its copy is no ended run's.
    {
        QStringList notes;
        EXPECT_EQ(selftest::removeCopiesOfEndedRuns(cache, &notes), QStringList());
        EXPECT_EQ(notes, QStringList());
        EXPECT_TRUE(QFileInfo::exists(made.dataRoot));
    }

    const struct
    {
        const char* name;
        // pid, start time, boot id, pid namespace of the owner file; no
        // pid: no file.
        qint64 pid;
        quint64 start;
        QByteArray boot;
        QByteArray pidns;
        bool removed;
        OwnerLock lock = OwnerLock::None;
    } cases[] = {
        {"maker still runs", self, selfStart, boot, ns, false},
        // A maker that holds its lock runs, whatever the rest says.
        {"locked, start time shifted by a time namespace", self, selfStart + 1, boot, ns, false, OwnerLock::Held},
        {"locked, no such pid here", 999999999, 1, boot, ns, false, OwnerLock::Held},
        {"locked, another pid namespace", self, selfStart + 1, boot, otherNs, false, OwnerLock::Held},
        // One whose lock is free is gone, whoever holds its pid now.
        {"lock free, pid and start time of a live process", self, selfStart, boot, ns, true, OwnerLock::Free},
        {"lock free, another pid namespace", self, selfStart, boot, otherNs, true, OwnerLock::Free},
        {"pid taken by a later process", self, selfStart + 1, boot, ns, true},
        {"another boot", self, selfStart, otherBoot, ns, true},
        {"no owner file", 0, 0, QByteArray(), QByteArray(), false},
        // A run in a container: its pid and start time name nothing here,
        // whatever process holds that pid in this namespace.
        {"another pid namespace, no such pid here", 999999999, 1, boot, otherNs, false},
        {"another pid namespace, pid taken here", self, selfStart + 1, boot, otherNs, false},
        {"no pid namespace named", self, selfStart + 1, boot, QByteArray(), false},
        {"another pid namespace, another boot", self, selfStart, otherBoot, otherNs, true},
    };
    std::vector<int> heldLocks;
    for (const auto& c : cases) {
        const QString folder = runs + QLatin1Char('/') + QString::fromLatin1(c.name).replace(' ', '-');
        writeText(folder + QStringLiteral("/data/Config/LW001.LW"), c.name);
        writeText(folder + QStringLiteral("/config/Revudazede/Revudazede.conf"), "[General]\n");
        writeText(folder + QStringLiteral("/Log/log.txt"), "log");
        if (c.pid)
            heldLocks.push_back(writeOwner(folder, c.pid, c.start, c.boot, c.pidns, c.lock));
    }
    // A folder of the same shape: the whole run folder copied, owner file
    // and all, to another inode.
    const QString lookalike = runs + QStringLiteral("/lookalike");
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), made.folder, lookalike}), 0);
    // The made run is killed: its lock goes with it (its pid, this
    // process, still runs with the start time the file names).
    ::close(made.ownerLockFd);

    QStringList notes;
    QStringList removed = selftest::removeCopiesOfEndedRuns(cache, &notes);
    removed.sort();
    // Each folder kept for its pid namespace is named, with why.
    QStringList expectedNotes;
    for (const auto& c : cases)
        if (c.pid && c.lock == OwnerLock::None && c.boot == boot && c.pidns != ns)
            expectedNotes << runs + QLatin1Char('/') + QString::fromLatin1(c.name).replace(' ', '-');
    EXPECT_EQ(notes.size(), expectedNotes.size()) << notes.join('\n').toStdString();
    for (const QString& folder : qAsConst(expectedNotes)) {
        const QStringList about = notes.filter(folder + QStringLiteral(" ("));
        ASSERT_EQ(about.size(), 1) << folder.toStdString();
        EXPECT_TRUE(about.first().endsWith(QStringLiteral("so it may still run)"))) << about.first().toStdString();
    }
    QStringList expected{made.folder};
    for (const auto& c : cases)
        if (c.removed)
            expected << runs + QLatin1Char('/') + QString::fromLatin1(c.name).replace(' ', '-');
    expected.sort();
    EXPECT_EQ(removed, expected);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = runs + QLatin1Char('/') + QString::fromLatin1(c.name).replace(' ', '-');
        EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral("/data")), !c.removed);
        EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral("/config")), !c.removed);
        EXPECT_EQ(readText(folder + QStringLiteral("/Log/log.txt")), QByteArray("log"));
    }
    EXPECT_EQ(QDir(made.folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"Log"});
    EXPECT_EQ(readText(made.logFolder + QStringLiteral("/log.txt")), QByteArray("its log"));
    EXPECT_EQ(readText(lookalike + QStringLiteral("/data/Config/LW001.LW")), QByteArray("copy"));
    for (const int fd : heldLocks)
        if (fd >= 0)
            ::close(fd);
}

// A thread of the process that still writes into the copy while it is
// removed (a busy window thread when the watchdog ends the process after a
// stop): what it adds meanwhile goes too, and the removal succeeds.
TEST(SelfTestWorkingCopy, ACopyAThreadStillFillsIsRemovedWhole)
{
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/source");
    writeText(source + QStringLiteral("/Config/LW001.LW"), "project");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const selftest::WorkingCopy copy =
            selftest::makeWorkingCopy(source, dir.path() + QStringLiteral("/config"), dir.path() + QStringLiteral("/cache"));
        ASSERT_TRUE(copy.ok) << copy.error.toStdString();
        const QByteArray busy = QFile::encodeName(copy.dataRoot + QStringLiteral("/Config"));
        std::atomic<int> written{0};
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            for (int i = 0; !stop; ++i) {
                const QByteArray name = busy + "/autosave-" + QByteArray::number(i);
                const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd < 0)
                    break; // the folder is gone
                ::close(fd);
                ++written;
                // A thread with other work between its files, not one that
                // does nothing else: on a loaded machine such a loop could
                // outrun any removal.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        QElapsedTimer clock;
        clock.start();
        while (written < 200 && clock.elapsed() < 5000)
            QThread::yieldCurrentThread();
        QString error;
        const bool removed = selftest::removeWorkingCopy(copy, &error);
        stop = true;
        writer.join();
        EXPECT_TRUE(removed) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(copy.dataRoot));
        EXPECT_FALSE(QFileInfo::exists(copy.folder)); // nothing was logged: no Log stays
        ::close(copy.ownerLockFd);
    }
}

// stderr names a report as this run's only when a regular file this run
// wrote stands at the path: never a link (to a user's file that changed
// meanwhile), never an earlier run's report left as it was.
TEST(SelfTestWorkingCopy, OnlyAReportThisRunWroteIsNamedAsItsOwn)
{
    QTemporaryDir dir;
    const QString users = dir.path() + QStringLiteral("/notes.txt");
    const struct
    {
        const char* name;
        bool before;                               // an earlier report stands there when noted
        std::function<void(const QString&)> during; // what happens at the path during the run
        bool named;
    } cases[] = {
        {"written new", false, [](const QString& p) { EXPECT_TRUE(selftest::writeReportFile(p, "{}\n")); }, true},
        {"written over an earlier one", true, [](const QString& p) { EXPECT_TRUE(selftest::writeReportFile(p, "{}\n")); },
         true},
        {"earlier one left as it was", true, [](const QString&) {}, false},
        {"nothing written", false, [](const QString&) {}, false},
        {"link to a user's file swapped in, the file changed",
         false,
         [&](const QString& p) {
             ASSERT_TRUE(QFile::link(users, p));
             writeText(users, "changed by the user");
         },
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString report = dir.path() + QStringLiteral("/report-%1.json").arg(++n);
        if (c.before)
            writeText(report, "{\"earlier\": true}\n");
        selftest::noteReportPath(report);
        c.during(report);
        EXPECT_EQ(selftest::reportWrittenSinceNoted(report), c.named);
    }
}

// The log guard looks at the log FILE too: a link, a FIFO, a hard link to a
// user's file or another file put at Log/log.txt stops the file writes; the
// run's own file, and the new one its rotation starts, go on.
TEST(SelfTestWorkingCopy, TheLogFileSwappedForAnythingElseIsNoLongerWritten)
{
    QTemporaryDir dir;
    const QString users = dir.path() + QStringLiteral("/notes.txt");
    const struct
    {
        const char* name;
        std::function<void(const QString&)> swap;
        bool stillTheRuns;
    } cases[] = {
        {"left as it is", [](const QString&) {}, true},
        {"rotated", [](const QString& p) {
             ASSERT_TRUE(QFile::rename(p, p + QStringLiteral(".1")));
             writeText(p, "new");
         }, true},
        {"removed", [](const QString& p) { ASSERT_TRUE(QFile::remove(p)); }, true},
        {"link to a user's file", [&](const QString& p) {
             ASSERT_TRUE(QFile::remove(p));
             ASSERT_TRUE(QFile::link(users, p));
         }, false},
        {"hard link to a user's file", [&](const QString& p) {
             ASSERT_TRUE(QFile::remove(p));
             ASSERT_EQ(::link(QFile::encodeName(users).constData(), QFile::encodeName(p).constData()), 0);
         }, false},
        {"another regular file", [](const QString& p) {
             // Made while the run's still stands, so it has another inode.
             writeText(p + QStringLiteral(".other"), "someone else's");
             ASSERT_EQ(::rename(QFile::encodeName(p + QStringLiteral(".other")).constData(), QFile::encodeName(p).constData()), 0);
         }, false},
        {"FIFO", [](const QString& p) {
             ASSERT_TRUE(QFile::remove(p));
             ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0);
         }, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(users, "my set list");
        const QString log = dir.path() + QStringLiteral("/Log%1/log.txt").arg(++n);
        selftest::LogFileIdentity known;
        QString why;
        EXPECT_TRUE(selftest::logFileStillTheRuns(QFile::encodeName(log), &known, &why)); // not made yet
        writeText(log, "first line");
        EXPECT_TRUE(selftest::logFileStillTheRuns(QFile::encodeName(log), &known, &why)) << why.toStdString();
        c.swap(log);
        EXPECT_EQ(selftest::logFileStillTheRuns(QFile::encodeName(log), &known, &why), c.stillTheRuns);
        if (!c.stillTheRuns) {
            EXPECT_TRUE(why.contains(log)) << why.toStdString();
        }
    }
}

// The log file is opened below the Log folder the run holds open and judged
// by the opened descriptor, the one then written: what stands at log.txt
// when it is opened (a link, a FIFO nobody reads, a hard link to a user's
// file, another file) is refused and left unwritten; the run's file, a
// rotation's new one and a log grown to the cap (rotated there) are written;
// a Log folder moved away and replaced by a link after it was opened takes
// the line in the folder held, never in the link's target.
TEST(SelfTestWorkingCopy, TheLogIsJudgedByTheFileOpenedBelowTheHeldFolder)
{
    QTemporaryDir dir;
    const QString users = dir.path() + QStringLiteral("/notes.txt");
    const QString elsewhere = dir.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const struct
    {
        const char* name;
        std::function<void(const QString& log)> swap;
        bool written;
        const char* lineIn; // below the case's folder, where the line must land
    } cases[] = {
        {"left as it is", [](const QString&) {}, true, "Log/log.txt"},
        {"rotated", [](const QString& p) {
             ASSERT_TRUE(QFile::rename(p, p + QStringLiteral(".1")));
             writeText(p, "new");
         }, true, "Log/log.txt"},
        {"grown to the cap", [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.resize(applog::kLogCapBytes));
         }, true, "Log/log.txt"},
        {"link to a user's file", [&](const QString& p) {
             ASSERT_TRUE(QFile::remove(p));
             ASSERT_TRUE(QFile::link(users, p));
         }, false, nullptr},
        {"hard link to a user's file", [&](const QString& p) {
             ASSERT_TRUE(QFile::remove(p));
             ASSERT_EQ(::link(QFile::encodeName(users).constData(), QFile::encodeName(p).constData()), 0);
         }, false, nullptr},
        {"another regular file", [](const QString& p) {
             writeText(p + QStringLiteral(".other"), "someone else's");
             ASSERT_EQ(::rename(QFile::encodeName(p + QStringLiteral(".other")).constData(), QFile::encodeName(p).constData()), 0);
         }, false, nullptr},
        {"FIFO", [](const QString& p) {
             ASSERT_TRUE(QFile::remove(p));
             ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0);
         }, false, nullptr},
        {"Log folder moved and a link put there", [&](const QString& p) {
             const QString folder = QFileInfo(p).absolutePath();
             ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".moved")));
             ASSERT_TRUE(QFile::link(elsewhere, folder));
         }, true, "Log.moved/log.txt"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(users, "my set list");
        const QString here = dir.path() + QStringLiteral("/case-%1").arg(++n);
        const QString log = here + QStringLiteral("/Log/log.txt");
        ASSERT_TRUE(QDir().mkpath(here + QStringLiteral("/Log")));
        const int logDir = ::open(QFile::encodeName(here + QStringLiteral("/Log")).constData(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(logDir, 0);
        selftest::LogFileIdentity known;
        QString failure, unsafe;
        int fd = selftest::openRunLogFile(logDir, log, 11, &known, &failure, &unsafe);
        ASSERT_GE(fd, 0) << failure.toStdString() << unsafe.toStdString();
        ASSERT_EQ(::write(fd, "first line\n", 11), 11);
        ::close(fd);
        c.swap(log);
        fd = selftest::openRunLogFile(logDir, log, 5, &known, &failure, &unsafe);
        EXPECT_EQ(fd >= 0, c.written) << failure.toStdString() << unsafe.toStdString();
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, "line\n", 5), 5);
            ::close(fd);
            EXPECT_TRUE(readText(here + QLatin1Char('/') + QLatin1String(c.lineIn)).endsWith("line\n"));
        } else {
            EXPECT_TRUE(unsafe.contains(log)) << unsafe.toStdString();
        }
        ::close(logDir);
        EXPECT_EQ(readText(users), QByteArray("my set list"));
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
    // The log that reached the cap went to log.txt.1, the line to a new log.
    EXPECT_EQ(QFileInfo(dir.path() + QStringLiteral("/case-3/Log/log.txt.1")).size(), applog::kLogCapBytes);
    EXPECT_EQ(readText(dir.path() + QStringLiteral("/case-3/Log/log.txt")), QByteArray("line\n"));
}

// The log is named on stderr at the end only while its path still leads,
// without following a link, to the file the run wrote: a Log folder swapped
// for a link (even one to the folder that holds the very same file), a link
// or FIFO or another file at log.txt, or a log never written is not named.
TEST(SelfTestWorkingCopy, TheLogIsNamedOnlyWhileItsPathLeadsToTheFileTheRunWrote)
{
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/source");
    writeText(source + QStringLiteral("/Config/LW001.LW"), "project");
    const QString users = dir.path() + QStringLiteral("/notes.txt");
    writeText(users, "my set list");
    const struct
    {
        const char* name;
        std::function<void(const selftest::WorkingCopy&)> swap;
        bool named;
        const char* why; // in the reason
    } cases[] = {
        {"left as it is", [](const selftest::WorkingCopy&) {}, true, ""},
        {"Log swapped for a link to the moved folder", [](const selftest::WorkingCopy& copy) {
             ASSERT_TRUE(QDir().rename(copy.logFolder, copy.logFolder + QStringLiteral(".moved")));
             ASSERT_TRUE(QFile::link(copy.logFolder + QStringLiteral(".moved"), copy.logFolder));
         }, false, "is no longer the folder this run made"},
        {"run folder swapped for a link to the moved folder", [](const selftest::WorkingCopy& copy) {
             ASSERT_TRUE(QDir().rename(copy.folder, copy.folder + QStringLiteral(".moved")));
             ASSERT_TRUE(QFile::link(copy.folder + QStringLiteral(".moved"), copy.folder));
         }, false, "is no longer the folder this run made"},
        {"log.txt swapped for a link to a user's file", [&](const selftest::WorkingCopy& copy) {
             const QString log = copy.logFolder + QStringLiteral("/log.txt");
             ASSERT_TRUE(QFile::remove(log));
             ASSERT_TRUE(QFile::link(users, log));
         }, false, "is a link, not the log this run wrote"},
        {"log.txt swapped for a FIFO", [](const selftest::WorkingCopy& copy) {
             const QString log = copy.logFolder + QStringLiteral("/log.txt");
             ASSERT_TRUE(QFile::remove(log));
             ASSERT_EQ(::mkfifo(QFile::encodeName(log).constData(), 0644), 0);
         }, false, "not the log this run wrote"},
        {"log.txt replaced by another file", [](const selftest::WorkingCopy& copy) {
             const QString log = copy.logFolder + QStringLiteral("/log.txt");
             writeText(log + QStringLiteral(".other"), "someone else's");
             ASSERT_TRUE(QFile::remove(log));
             ASSERT_TRUE(QFile::rename(log + QStringLiteral(".other"), log));
         }, false, "is another file, not the log this run wrote"},
        {"log.txt removed", [](const selftest::WorkingCopy& copy) {
             ASSERT_TRUE(QFile::remove(copy.logFolder + QStringLiteral("/log.txt")));
         }, false, "No such file"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const selftest::WorkingCopy copy = selftest::makeWorkingCopy(
            source, dir.path() + QStringLiteral("/config"), dir.path() + QStringLiteral("/cache-%1").arg(++n));
        ASSERT_TRUE(copy.ok) << copy.error.toStdString();
        QString why;
        selftest::LogFileIdentity known;
        EXPECT_FALSE(selftest::runLogStillNamed(copy, known, &why)); // nothing written yet
        EXPECT_EQ(why, QStringLiteral("no line was written to it"));
        const int logDir = ::open(QFile::encodeName(copy.logFolder).constData(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(logDir, 0);
        QString failure, unsafe;
        const int fd = selftest::openRunLogFile(logDir, copy.logFolder + QStringLiteral("/log.txt"), 5, &known, &failure,
                                                &unsafe);
        ::close(logDir);
        ASSERT_GE(fd, 0) << failure.toStdString() << unsafe.toStdString();
        ASSERT_EQ(::write(fd, "line\n", 5), 5);
        ::close(fd);
        c.swap(copy);
        why.clear();
        EXPECT_EQ(selftest::runLogStillNamed(copy, known, &why), c.named) << why.toStdString();
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
        EXPECT_EQ(readText(users), QByteArray("my set list"));
    }
}

// A cache inside the data root, reached through a link (or the data root
// itself reached through one): the copy leaves the self-test folder out by
// what it is, so it never copies itself into itself.
TEST(SelfTestWorkingCopy, ACacheInsideTheDataRootIsLeftOutHoweverItIsReached)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/root");
    writeText(root + QStringLiteral("/Config/LW001.LW"), "project");
    writeText(root + QStringLiteral("/cache/Revudazede/other.txt"), "the cache's own");
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/cache"), dir.path() + QStringLiteral("/cache-link")));
    ASSERT_TRUE(QFile::link(root, dir.path() + QStringLiteral("/root-link")));
    const struct
    {
        const char* name;
        QString source;
        QString cache;
    } cases[] = {
        {"cache through a link", root, dir.path() + QStringLiteral("/cache-link")},
        {"data root through a link", dir.path() + QStringLiteral("/root-link"), root + QStringLiteral("/cache")},
        {"both as they are", root, root + QStringLiteral("/cache")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two copies one after the other: the second finds the first.
        for (int i = 0; i < 2; ++i) {
            const selftest::WorkingCopy copy =
                selftest::makeWorkingCopy(c.source, dir.path() + QStringLiteral("/config"), c.cache);
            ASSERT_TRUE(copy.ok) << copy.error.toStdString();
            EXPECT_EQ(readText(copy.dataRoot + QStringLiteral("/Config/LW001.LW")), QByteArray("project"));
            EXPECT_EQ(readText(copy.dataRoot + QStringLiteral("/cache/Revudazede/other.txt")),
                      QByteArray("the cache's own"));
            EXPECT_FALSE(QFileInfo::exists(copy.dataRoot + QStringLiteral("/cache/Revudazede/selftest")));
            if (i == 1) {
                EXPECT_TRUE(selftest::removeWorkingCopy(copy));
            }
        }
    }
}

// Every path a run writes or reads is opened without waiting and used only
// when it is a regular file (or absent, then made): a FIFO (nobody reading),
// a folder, or at the checkpoint's fixed name a link halts the runs with a
// reason naming the path, at once; the thing found there stays as it was.
TEST(SelfTestPaths, WhatIsNoRegularFileHaltsTheRunWithAReason)
{
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/target.txt");
    writeText(target, "pointed at\n");
    enum Kind
    {
        Fifo,
        Folder,
        Link,
        Absent,
        Regular
    };
    const struct
    {
        const char* writer;
        std::function<void(const QString&)> use;
    } writers[] = {
        {"progress file",
         [](const QString& p) {
             automationWriteFeatureRow(p, QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("stage"),
                                       QStringLiteral("running"), QStringLiteral("m"));
         }},
        {"checkpoint file", [](const QString& p) { automationAppendCheckpointLine(p, QStringLiteral("begin")); }},
        {"control file", [](const QString& p) { automationReadControl(p); }},
    };
    const struct
    {
        const char* name;
        Kind kind;
    } kinds[] = {{"FIFO", Fifo}, {"folder", Folder}, {"link", Link}, {"absent", Absent}, {"regular", Regular}};
    for (const auto& w : writers) {
        for (const auto& k : kinds) {
            SCOPED_TRACE(std::string(w.writer) + " / " + k.name);
            automationClearHalt();
            const QString path = dir.path() + QLatin1Char('/') + QString::fromLatin1(w.writer).replace(' ', '-')
                + QLatin1Char('-') + QLatin1String(k.name);
            if (k.kind == Fifo)
                ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            else if (k.kind == Folder)
                ASSERT_TRUE(QDir().mkpath(path));
            else if (k.kind == Link)
                ASSERT_TRUE(QFile::link(target, path));
            else if (k.kind == Regular)
                writeText(path, "{}\n");
            QElapsedTimer clock;
            clock.start();
            w.use(path);
            EXPECT_LT(clock.elapsed(), 5000); // a blocking open never returns at all
            // Only the checkpoint, at its fixed name, refuses a link; the
            // reader of the control file takes an absent file as no file.
            const bool refused = k.kind == Fifo || k.kind == Folder
                || (k.kind == Link && QByteArray(w.writer) == "checkpoint file");
            EXPECT_EQ(automationHalted(), refused) << automationHaltReason().toStdString();
            if (refused) {
                EXPECT_EQ(automationHaltKind(), AutomationHaltKind::Fault);
                EXPECT_TRUE(automationHaltReason().contains(QStringLiteral("\"%1\"").arg(path)))
                    << automationHaltReason().toStdString();
                EXPECT_TRUE(automationHaltReason().startsWith(QLatin1String(w.writer)));
                // Halted runs poll as stopped, with the reason as the message.
                EXPECT_FALSE(automationPollControlFile(QString(), {}, {}));
                EXPECT_EQ(automationStopMessage(), automationHaltReason());
            }
            struct stat st;
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), k.kind == Absent && QByteArray(w.writer) == "control file" ? -1 : 0);
            if (k.kind == Fifo) {
                EXPECT_TRUE(S_ISFIFO(st.st_mode));
            }
            if (k.kind == Link) {
                EXPECT_TRUE(S_ISLNK(st.st_mode));
            }
        }
    }
    automationClearHalt();
    EXPECT_EQ(readText(target).left(10), QByteArray("pointed at"));
    EXPECT_TRUE(automationPollControlFile(QString(), {}, {}));
    EXPECT_EQ(automationStopMessage(), QStringLiteral("stopped by user"));
}

// The watcher of a self-test process writes its row's timestamp without the
// time zone library (it may not take a lock); it reads as the process's own
// rows do, at the turns of days, months, leap years and centuries, on
// either side of UTC and before 1970.
TEST(SelfTestPaths, TheWatchersRowTimeReadsAsTheProcesssOwn)
{
    const struct
    {
        qint64 msSinceEpoch;
        int offsetSeconds;
    } cases[] = {
        {0, 0},
        {-1, 0},
        {951782400000, 0},           // 2000-02-29
        {946684799999, 3600},        // 1999-12-31T23:59:59.999 UTC, an hour east
        {1709164800000 + 86399999LL, -18000}, // 2024-02-29 late, five hours west
        {4107542400000, 19800},      // 2100-03-01, half-hour offset
        {-2208988800000, 28800},     // 1900-01-01
        {1798761599000, -36000},     // 2026-12-31T23:59:59 UTC, ten hours west
    };
    for (const auto& c : cases) {
        const qint64 seconds = c.msSinceEpoch >= 0 ? c.msSinceEpoch / 1000 : -((-c.msSinceEpoch + 999) / 1000);
        const int ms = int(c.msSinceEpoch - seconds * 1000);
        char text[23];
        selftest::formatRowTime(seconds, ms, c.offsetSeconds, text);
        const QString expected = QDateTime::fromMSecsSinceEpoch(c.msSinceEpoch, Qt::OffsetFromUTC, c.offsetSeconds)
                                     .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
        EXPECT_EQ(QString::fromLatin1(text, 23), expected) << c.msSinceEpoch << " " << c.offsetSeconds;
    }
}
