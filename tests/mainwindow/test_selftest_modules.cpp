// The modules self-test inside a main window as the tests build it, offline,
// in a network namespace of its own (the device module searches): module
// selection, the control file, the pixel map module's early end, checks that
// must be able to fail, and the main module's windows that come with other
// parts of the program.

#include "DataRoot.h"
#include "MainWindowAutomation.h"
#include "MainWindowTestSupport.h"
#include "SelfTestModules.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace mainwindow_test;

namespace {

// The effect recording window as the main module drives it.
class FakeBatchDialog : public QDialog
{
    Q_OBJECT
public:
    QList<int> slotsPressed;
    int searches = 0;
    int finishes = 0;
    int themed = 0;

public slots:
    void onSlotButtonClicked(int slot) { slotsPressed << slot; }
    void startDeviceSearch() { ++searches; }
    void finishDeviceSearch() { ++finishes; }
};

struct ScopeCase
{
    const char* scope;
    const char* key;
    QStringList actions;
};

class SelfTestModules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ensureTopLevel();
        // A halt is the process's: one test's never reaches the next.
        automationClearHalt();
        for (const char* name : {"REVUDAZEDE_AUTOMATION_MODULE_SCOPE", "REVUDAZEDE_AUTOMATION_CONTROL",
                                 "REVUDAZEDE_AUTOMATION_MAPLAYOUT_LEVEL", "REVUDAZEDE_AUTOMATION_SIMULATOR",
                                 "REVUDAZEDE_AUTOMATION_REAL_EXTERNAL"})
            qunsetenv(name);
        qputenv("REVUDAZEDE_AUTOMATION_PROGRESS", progressPath().toUtf8());
        MainWindow::Options options = quietOptions();
        options.recoveryFolder = m_dir.path() + QStringLiteral("/autosave");
        m_window = std::make_unique<MainWindow>(options);
        silence(*m_window);
        ASSERT_TRUE(QTest::qWaitFor([] { return automationLampLibraryReady(); }, 20000));
    }

    void TearDown() override
    {
        selfTestModuleWindows() = SelfTestModuleWindows();
        m_window.reset();
        automationClearHalt();
        qunsetenv("REVUDAZEDE_AUTOMATION_PROGRESS");
    }

    QString reportPath() const { return m_dir.path() + QStringLiteral("/report/modules.json"); }
    QString progressPath() const { return m_dir.path() + QStringLiteral("/progress.jsonl"); }

    bool runScope(const QByteArray& scope)
    {
        qputenv("REVUDAZEDE_AUTOMATION_MODULE_SCOPE", scope);
        return m_window->RunGuiSystemRealModuleAutomation(reportPath(), false);
    }

    QJsonObject report() const
    {
        QFile f(reportPath());
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }

    QList<QJsonObject> rows() const
    {
        QList<QJsonObject> out;
        QFile f(progressPath());
        if (f.open(QIODevice::ReadOnly | QIODevice::Text))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.trimmed().isEmpty())
                    out << QJsonDocument::fromJson(line).object();
        return out;
    }

    // featureTitle -> status of the module_end rows.
    QMap<QString, QString> endRows() const
    {
        QMap<QString, QString> out;
        for (const QJsonObject& row : rows())
            if (row.value(QStringLiteral("stage")).toString() == QStringLiteral("module_end"))
                out.insert(row.value(QStringLiteral("featureTitle")).toString(),
                           row.value(QStringLiteral("status")).toString());
        return out;
    }

    QJsonObject step(const QString& action) const
    {
        for (const QJsonValue& m : report().value(QStringLiteral("modules")).toArray())
            for (const QJsonValue& s : m.toObject().value(QStringLiteral("steps")).toArray())
                if (s.toObject().value(QStringLiteral("action")).toString() == action)
                    return s.toObject();
        return {};
    }

    QString failures() const
    {
        return QString::fromUtf8(QJsonDocument(report().value(QStringLiteral("failures")).toArray()).toJson());
    }

    QTemporaryDir m_dir;
    std::unique_ptr<MainWindow> m_window;
};

} // namespace

// Each scope value alone runs exactly its module, with its steps in order,
// and passes offline.
TEST_F(SelfTestModules, EachScopeRunsOnlyItsModuleWithItsSteps)
{
    const QList<ScopeCase> cases = {
        {"maplayout", "maplayout_addbulb",
         {"open", "matrix", "draw", "lamp_library", "layout_mode_exclusive", "toolbar_slots",
          "groups_fixture_delete_all", "persistence"}},
        {"maplayout_menu", "maplayout_menu",
         {"trigger", "matrix", "draw_fixture", "addbulb_confirm", "z_layer_switch", "layout_mode_exclusive",
          "toolbar_menu", "persistence_roundtrip"}},
        {"dxf", "dxf", {"menu_hidden", "missing_file", "empty_file", "bad_file", "generated_valid_file", "open_configure"}},
        {"device", "device_network_dmx",
         {"device_search", "device_select_all", "device_enable", "device_manager", "network_config", "dmx_viewer"}},
        {"rdm", "rdm_upgrade", {"rdm_no_device", "upgrade_window"}},
        {"music", "music", {"menu_hidden", "music_window"}},
        {"files", "files_config", {"read_config"}},
        {"main", "main_window",
         {"hidden_menus", "about_dialog", "controller_file_manager", "app_settings", "preview_benchmark_dialog",
          "controller_record", "rgb_upload_sd", "udp_recording_batch", "group_control_panel"}},
    };
    for (const ScopeCase& c : cases) {
        SCOPED_TRACE(c.scope);
        QFile::remove(progressPath());
        automationForgetHeldFiles(); // a new run's progress file, as in a new process
        EXPECT_TRUE(runScope(c.scope)) << failures().toStdString();
        const QJsonObject r = report();
        EXPECT_EQ(r.value(QStringLiteral("scope")).toString(), QLatin1String(c.scope));
        const QJsonArray modules = r.value(QStringLiteral("modules")).toArray();
        ASSERT_EQ(modules.size(), 1);
        EXPECT_EQ(modules.first().toObject().value(QStringLiteral("module")).toString(), QLatin1String(c.key));
        QStringList actions;
        for (const QJsonValue& s : modules.first().toObject().value(QStringLiteral("steps")).toArray())
            actions << s.toObject().value(QStringLiteral("action")).toString();
        EXPECT_EQ(actions, c.actions);
        const QList<QJsonObject> progress = rows();
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.first().value(QStringLiteral("stage")).toString(), QStringLiteral("module_begin"));
        EXPECT_EQ(progress.last().value(QStringLiteral("stage")).toString(), QStringLiteral("module_end"));
        EXPECT_EQ(progress.last().value(QStringLiteral("status")).toString(), QStringLiteral("passed"));
    }
}

// A scope that is not one of the values, compared exactly: one module under
// that name with one failing "unknown_scope" step; nothing else runs.
TEST_F(SelfTestModules, UnknownScopesFailWithoutRunningAModule)
{
    for (const QByteArray& scope : {QByteArray("ALL"), QByteArray(" all"), QByteArray(""), QByteArray("Files")}) {
        SCOPED_TRACE(scope.constData());
        EXPECT_FALSE(runScope(scope));
        const QJsonObject r = report();
        EXPECT_EQ(r.value(QStringLiteral("scope")).toString(), QString::fromUtf8(scope));
        EXPECT_FALSE(r.value(QStringLiteral("success")).toBool(true));
        const QJsonArray modules = r.value(QStringLiteral("modules")).toArray();
        ASSERT_EQ(modules.size(), 1);
        const QJsonObject module = modules.first().toObject();
        EXPECT_EQ(module.value(QStringLiteral("module")).toString(), QString::fromUtf8(scope));
        const QJsonArray steps = module.value(QStringLiteral("steps")).toArray();
        ASSERT_EQ(steps.size(), 1);
        EXPECT_EQ(steps.first().toObject().value(QStringLiteral("action")).toString(), QStringLiteral("unknown_scope"));
        EXPECT_EQ(steps.first().toObject().value(QStringLiteral("message")).toString(),
                  QStringLiteral("unsupported module scope"));
        EXPECT_EQ(r.value(QStringLiteral("failures")).toArray().size(), 1);
    }
}

// A paused control file holds the run at the module's begin, one "paused"
// row about every 300 ms; withdrawing it lets the module run.
TEST_F(SelfTestModules, PauseHoldsAtTheModuleBeginUntilWithdrawn)
{
    const QString control = m_dir.path() + QStringLiteral("/control.json");
    auto writeControl = [control](const QByteArray& text) {
        QFile f(control);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text);
    };
    writeControl("{\"paused\": true}");
    qputenv("REVUDAZEDE_AUTOMATION_CONTROL", control.toUtf8());
    QTimer::singleShot(1500, [&] { writeControl("{}"); });
    EXPECT_TRUE(runScope("files")) << failures().toStdString();
    int paused = 0;
    for (const QJsonObject& row : rows())
        paused += row.value(QStringLiteral("status")).toString() == QStringLiteral("paused");
    EXPECT_GE(paused, 3);
    EXPECT_LE(paused, 10);
    EXPECT_TRUE(step(QStringLiteral("read_config")).value(QStringLiteral("ok")).toBool());
}

// Level 3 ends the whole run after "draw": one module, three steps, a report
// without "stopped", no end rows; level 4 still writes the library row.
TEST_F(SelfTestModules, MapLayoutLevelEndsTheRunEarly)
{
    qputenv("REVUDAZEDE_AUTOMATION_MAPLAYOUT_LEVEL", "3");
    EXPECT_TRUE(runScope("all")) << failures().toStdString();
    QJsonObject r = report();
    EXPECT_FALSE(r.contains(QStringLiteral("stopped")));
    EXPECT_TRUE(r.value(QStringLiteral("success")).toBool());
    QJsonArray modules = r.value(QStringLiteral("modules")).toArray();
    ASSERT_EQ(modules.size(), 1);
    QStringList actions;
    for (const QJsonValue& s : modules.first().toObject().value(QStringLiteral("steps")).toArray())
        actions << s.toObject().value(QStringLiteral("action")).toString();
    EXPECT_EQ(actions, (QStringList{"open", "matrix", "draw"}));
    EXPECT_TRUE(endRows().isEmpty());
    EXPECT_TRUE(g_mapLayout()->isVisible());

    QFile::remove(progressPath());
    automationForgetHeldFiles();
    qputenv("REVUDAZEDE_AUTOMATION_MAPLAYOUT_LEVEL", "4");
    EXPECT_TRUE(runScope("all"));
    bool libraryRow = false;
    for (const QJsonObject& row : rows())
        libraryRow = libraryRow
            || (row.value(QStringLiteral("featureId")).toString() == QStringLiteral("addbulb.forms.library")
                && row.value(QStringLiteral("stage")).toString() == QStringLiteral("lamp_library"));
    EXPECT_TRUE(libraryRow);
    EXPECT_TRUE(endRows().isEmpty());
    qunsetenv("REVUDAZEDE_AUTOMATION_MAPLAYOUT_LEVEL");
}

// Without a pixel map there is no item map: the placement steps fail and
// say so, in both modules, instead of counting an empty map.
TEST_F(SelfTestModules, PlacementStepsWithoutAMapSayNoItemMap)
{
    MapLayout* const layout = g_mapLayout();
    g_mapLayout() = nullptr;
    const struct
    {
        const char* scope;
        QStringList actions;
    } cases[] = {{"maplayout", {"draw"}}, {"maplayout_menu", {"draw_fixture", "addbulb_confirm"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope);
        EXPECT_FALSE(runScope(c.scope));
        for (const QString& action : c.actions) {
            const QJsonObject s = step(action);
            ASSERT_FALSE(s.isEmpty()) << action.toStdString();
            EXPECT_FALSE(s.value(QStringLiteral("ok")).toBool(true)) << action.toStdString();
            EXPECT_EQ(s.value(QStringLiteral("message")).toString(), QStringLiteral("no item map"))
                << action.toStdString();
        }
    }
    g_mapLayout() = layout;
}

// A fixture already where the placement dialog's block goes: the confirm is
// refused, the count does not grow, "addbulb_confirm" fails and the module's
// own end row says "failed".
TEST_F(SelfTestModules, RefusedConfirmFailsTheConfirmStep)
{
    MapLayout* layout = g_mapLayout();
    layout->removeAllFixtures();
    ASSERT_TRUE(layout->ResizeMatrix(8, 8, 3));
    LibraryData block;
    block.StartX = 4;
    layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, XmlData::singlePixel(3), LampPlain, 0);
    (void)QTest::qWaitFor([&] { return layout->itemsById.size() == 1; }, 5000);
    ASSERT_EQ(layout->itemsById.size(), 1);

    EXPECT_FALSE(runScope("maplayout_menu"));
    const QJsonObject confirm = step(QStringLiteral("addbulb_confirm"));
    EXPECT_FALSE(confirm.value(QStringLiteral("ok")).toBool(true)) << failures().toStdString();
    EXPECT_EQ(report().value(QStringLiteral("failures")).toArray().size(), 1) << failures().toStdString();
    EXPECT_EQ(endRows().value(QStringLiteral("地图布局菜单、工具栏、Z 层和撤销恢复")), QStringLiteral("failed"));
}

// A map whose every cell is already held: the block lands on occupied
// cells, adds nothing, and the placement step fails with the count it found
// (it passed before on "count > 0"). With the start-up project's fixtures
// at the block's first corner the block goes to free cells and passes.
TEST_F(SelfTestModules, APlacementThatAddsNothingFailsTheDrawStep)
{
    const struct
    {
        const char* scope;
        const char* action;
        int x, y, z;
    } cases[] = {{"maplayout", "draw", 12, 12, 2}, {"maplayout_menu", "draw_fixture", 8, 8, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope);
        MapLayout* layout = g_mapLayout();
        layout->overlapAllowed = false; // the toolbar step toggles it
        layout->removeAllFixtures();
        ASSERT_TRUE(layout->ResizeMatrix(c.x, c.y, c.z));
        LibraryData block;
        block.QuantityX = c.x;
        block.QuantityY = c.y;
        block.QuantityZ = c.z;
        layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, XmlData::singlePixel(3), LampPlain, 0);
        (void)QTest::qWaitFor([&] { return layout->itemsById.size() == c.x * c.y * c.z; }, 5000);
        const int full = layout->itemsById.size();
        ASSERT_EQ(full, c.x * c.y * c.z);

        EXPECT_FALSE(runScope(c.scope));
        const QJsonObject draw = step(QLatin1String(c.action));
        EXPECT_FALSE(draw.value(QStringLiteral("ok")).toBool(true)) << failures().toStdString();
        EXPECT_EQ(draw.value(QStringLiteral("message")).toString(), QStringLiteral("items=%1").arg(full));

        // The start-up project's 10 x 10 block at the first corner.
        layout->overlapAllowed = false;
        ASSERT_TRUE(placePlainBlock(layout, 10, 10));
        runScope(c.scope);
        EXPECT_TRUE(step(QLatin1String(c.action)).value(QStringLiteral("ok")).toBool()) << failures().toStdString();
    }
}

// A default project that exists but cannot be opened fails "read_config"
// (a missing one passes with its "missing default config handled" text).
TEST_F(SelfTestModules, DefaultProjectThatCannotBeOpenedFailsReadConfig)
{
    const QString project = lumensdk::dataRoot() + QStringLiteral("/Config/LW001.LW");
    ASSERT_FALSE(QFileInfo::exists(project));
    const QString shipped = lumensdk::findShippedFile(QStringLiteral("/Config/LW001.LW"));
    EXPECT_TRUE(runScope("files"));
    EXPECT_EQ(step(QStringLiteral("read_config")).value(QStringLiteral("message")).toString(),
              QFileInfo::exists(shipped) ? shipped : QStringLiteral("missing default config handled: ") + shipped);

    ASSERT_TRUE(QDir().mkpath(project)); // a folder where the project goes
    EXPECT_FALSE(runScope("files"));
    QDir(project).removeRecursively();
    const QJsonObject read = step(QStringLiteral("read_config"));
    EXPECT_FALSE(read.value(QStringLiteral("ok")).toBool(true));
    EXPECT_EQ(read.value(QStringLiteral("message")).toString(), QStringLiteral("loadProject failed: ") + project);
}

// A DXF test file the run cannot write (a FIFO in its place, or a link to a
// user's file) tested nothing: its step fails and names the file, the run
// fails, what stood there stays as it was (and the user's file too).
TEST_F(SelfTestModules, ADxfTestFileThatCannotBeWrittenFailsItsStep)
{
    const struct
    {
        const char* file;
        const char* action;
        bool link = false;
    } cases[] = {
        {"/empty.dxf", "empty_file"},
        {"/bad.dxf", "bad_file"},
        {"/generated-valid.dxf", "generated_valid_file"},
        {"/bad.dxf", "bad_file", true},
        {"/generated-valid.dxf", "generated_valid_file", true},
    };
    const QString users = m_dir.path() + QStringLiteral("/notes.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = m_dir.path() + QStringLiteral("/report") + QLatin1String(c.file);
        ASSERT_TRUE(QDir().mkpath(m_dir.path() + QStringLiteral("/report")));
        QFile::remove(path); // the run before wrote it
        QFile::remove(users);
        {
            QFile user(users);
            ASSERT_TRUE(user.open(QIODevice::WriteOnly));
            user.write("my set list\n");
        }
        if (c.link) {
            ASSERT_TRUE(QFile::link(users, path));
        } else {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        }
        EXPECT_FALSE(runScope("dxf"));
        const QJsonObject failed = step(QLatin1String(c.action));
        EXPECT_FALSE(failed.value(QStringLiteral("ok")).toBool(true)) << failures().toStdString();
        EXPECT_EQ(failed.value(QStringLiteral("message")).toString(), path + QStringLiteral(": test file not written"));
        struct stat st;
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(S_ISFIFO(st.st_mode), !c.link);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.link);
        QFile user(users);
        ASSERT_TRUE(user.open(QIODevice::ReadOnly));
        EXPECT_EQ(user.readAll(), QByteArray("my set list\n"));
        ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
        automationClearHalt();
    }
}

// Failures of one module leave the other modules' end rows "passed".
TEST_F(SelfTestModules, EndRowsComeFromEachModulesOwnRecords)
{
    ASSERT_TRUE(QDir().mkpath(m_dir.path() + QStringLiteral("/report/automation-layout.xml")));
    EXPECT_FALSE(runScope("all"));
    const QJsonArray failed = report().value(QStringLiteral("failures")).toArray();
    ASSERT_EQ(failed.size(), 1) << failures().toStdString();
    EXPECT_EQ(failed.first().toObject().value(QStringLiteral("action")).toString(), QStringLiteral("persistence"));
    // What stood at the layout's path is left as it was.
    EXPECT_TRUE(QFileInfo(m_dir.path() + QStringLiteral("/report/automation-layout.xml")).isDir());
    const QMap<QString, QString> ends = endRows();
    EXPECT_EQ(ends.size(), 9);
    for (auto it = ends.cbegin(); it != ends.cend(); ++it)
        EXPECT_EQ(it.value(), it.key() == QStringLiteral("地图布局打开、矩阵、图层、编辑和保存") ? QStringLiteral("failed")
                                                                                               : QStringLiteral("passed"))
            << it.key().toStdString();
}

// The About window and the effect recording window through their seams: a
// modal About box (no window kept) is dismissed and the step fails; a kept
// About window with both labels passes; the recording window gets slots 1
// and 32, a search of at least 400 ms, its theme, and is closed.
TEST_F(SelfTestModules, MainModuleDrivesTheAboutAndEffectRecordingWindows)
{
    m_window->showMessage = nullptr; // the About action opens its modal box
    selfTestModuleWindows().aboutDialog = [](MainWindow&) -> QWidget* { return nullptr; };
    EXPECT_FALSE(runScope("main"));
    const QJsonObject missing = step(QStringLiteral("about_dialog"));
    EXPECT_FALSE(missing.value(QStringLiteral("ok")).toBool(true));
    EXPECT_EQ(missing.value(QStringLiteral("message")).toString(), QStringLiteral("about dialog missing"));

    silence(*m_window);
    QDialog about;
    auto* name = new QLabel(QStringLiteral("Revudazede"), &about);
    name->setObjectName(QStringLiteral("aboutNameLabel"));
    auto* version = new QLabel(QStringLiteral("1.2.3"), &about);
    version->setObjectName(QStringLiteral("aboutVersionLabel"));
    FakeBatchDialog batch;
    selfTestModuleWindows().aboutDialog = [&about](MainWindow&) -> QWidget* {
        about.show();
        return &about;
    };
    selfTestModuleWindows().batchRecordingDialog = [&batch](MainWindow&) -> QWidget* { return &batch; };
    selfTestModuleWindows().themeBatchRecording = [&batch](QWidget* w) { batch.themed += w == &batch; };
    batch.show();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(runScope("main")) << failures().toStdString();
    EXPECT_GE(clock.elapsed(), 1200); // three searches of 400 ms
    EXPECT_EQ(step(QStringLiteral("about_dialog")).value(QStringLiteral("message")).toString(), QStringLiteral("1.2.3"));
    EXPECT_FALSE(about.isVisible());
    EXPECT_TRUE(step(QStringLiteral("udp_recording_batch")).value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(batch.slotsPressed, (QList<int>{1, 32}));
    EXPECT_EQ(batch.searches, 1);
    EXPECT_EQ(batch.finishes, 1);
    EXPECT_EQ(batch.themed, 1);
    EXPECT_FALSE(batch.isVisible());
}

#include "test_selftest_modules.moc"
