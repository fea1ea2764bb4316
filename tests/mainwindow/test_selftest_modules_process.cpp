// The modules self-test of the program itself, started as a new user would,
// in this test's own network namespace: offline, against the controller
// simulator program, stopped by its control file, and with a layout file
// that cannot be written.

#include "SelfTestProcessSupport.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace selftest_process;

namespace {

const char* const kModuleKeys[] = {"maplayout_addbulb", "maplayout_menu", "device_network_dmx", "dxf",
                                   "files_config",      "main_window",    "music",              "rdm_upgrade"};

// The drawing the DXF module generates, as the file must hold it.
const char kGeneratedDxf[] = "0\nSECTION\n2\nENTITIES\n"
                             "0\nCIRCLE\n  8\n0\n 62\n3\n 10\n0\n 20\n0\n 30\n0\n 40\n1\n"
                             "0\nCIRCLE\n  8\n0\n 62\n3\n 10\n10\n 20\n0\n 30\n0\n 40\n1\n"
                             "0\nLINE\n  8\n0\n 62\n3\n 10\n0\n 20\n0\n 30\n0\n 11\n10\n 21\n0\n 31\n0\n"
                             "0\nTEXT\n  8\n0\n 62\n3\n 10\n0\n 20\n0\n 30\n0\n 40\n1\n  1\nS1\n"
                             "0\nENDSEC\n0\nEOF\n";

class ModulesProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!inOwnNamespace())
            GTEST_SKIP() << "not in a network namespace of its own";
        folder = testing_env::tempRoot() + QStringLiteral("/modules-") + QString::number(++s_counter);
        QDir().mkpath(folder);
        report = folder + QStringLiteral("/modules.json");
        progress = folder + QStringLiteral("/progress.jsonl");
    }

    ProgramRun run(QStringList vars, int timeoutMs = 240000)
    {
        vars << QStringLiteral("REVUDAZEDE_AUTOMATION_MODULES=1")
             << QStringLiteral("REVUDAZEDE_AUTOMATION_MODULE_REPORT=") + report
             << QStringLiteral("REVUDAZEDE_AUTOMATION_PROGRESS=") + progress;
        return startProgram(QStringLiteral(PROGRAM_PATH), vars, timeoutMs);
    }

    // module key -> action -> step
    QMap<QString, QMap<QString, QJsonObject>> steps() const
    {
        QMap<QString, QMap<QString, QJsonObject>> out;
        for (const QJsonValue& m : readJson(report).value(QStringLiteral("modules")).toArray()) {
            const QString key = m.toObject().value(QStringLiteral("module")).toString();
            out[key];
            for (const QJsonValue& s : m.toObject().value(QStringLiteral("steps")).toArray())
                out[key].insert(s.toObject().value(QStringLiteral("action")).toString(), s.toObject());
        }
        return out;
    }

    // The status of each module's end row.
    QMap<QString, QString> endRows() const
    {
        QMap<QString, QString> out;
        for (const QString& line : readLines(progress)) {
            const QJsonObject row = QJsonDocument::fromJson(line.toUtf8()).object();
            if (row.value(QStringLiteral("stage")).toString() == QStringLiteral("module_end"))
                out.insert(row.value(QStringLiteral("featureTitle")).toString(),
                           row.value(QStringLiteral("status")).toString());
        }
        return out;
    }

    static QString failuresText(const QJsonObject& r)
    {
        return QString::fromUtf8(QJsonDocument(r.value(QStringLiteral("failures")).toArray()).toJson());
    }

    QString folder;
    QString report;
    QString progress;
    static int s_counter;
};

int ModulesProcess::s_counter = 0;

} // namespace

// Offline, every module: exit 0, a report with sorted keys and the eight
// modules in run order, every end row "passed", the generated drawing byte
// for byte, the music document with its root, four DXF checkpoint lines.
TEST_F(ModulesProcess, OfflineRunOfEveryModulePasses)
{
    const ProgramRun p = run({});
    ASSERT_TRUE(p.finished) << p.stderrText.toStdString();
    const QJsonObject r = readJson(report);
    EXPECT_EQ(p.exitCode, 0) << failuresText(r).toStdString() << p.log().right(3000).toStdString();
    EXPECT_TRUE(r.value(QStringLiteral("success")).toBool());
    EXPECT_FALSE(r.value(QStringLiteral("stopped")).toBool(true));
    EXPECT_EQ(r.value(QStringLiteral("scope")).toString(), QStringLiteral("all"));
    const QStringList keys = keysInFileOrder(report);
    EXPECT_EQ(keys, (QStringList{"failures", "modules", "realExternal", "scope", "stopped", "success"}));

    QStringList order;
    for (const QJsonValue& m : r.value(QStringLiteral("modules")).toArray())
        order << m.toObject().value(QStringLiteral("module")).toString();
    EXPECT_EQ(order, (QStringList{"maplayout_addbulb", "maplayout_menu", "dxf", "device_network_dmx", "rdm_upgrade",
                                  "music", "files_config", "main_window"}));
    const auto s = steps();
    EXPECT_EQ(s["device_network_dmx"]["device_search"].value(QStringLiteral("message")).toString(),
              QStringLiteral("rows=1 simulator=0"));
    EXPECT_FALSE(s["rdm_upgrade"].contains(QStringLiteral("upgrade_simulator_transfer")));
    EXPECT_TRUE(s["maplayout_addbulb"]["persistence"].value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(s["maplayout_menu"]["addbulb_confirm"].value(QStringLiteral("ok")).toBool());

    const QMap<QString, QString> ends = endRows();
    EXPECT_EQ(ends.size(), 9);
    for (auto it = ends.cbegin(); it != ends.cend(); ++it)
        EXPECT_EQ(it.value(), QStringLiteral("passed")) << it.key().toStdString();

    QFile dxf(folder + QStringLiteral("/generated-valid.dxf"));
    ASSERT_TRUE(dxf.open(QIODevice::ReadOnly));
    EXPECT_EQ(dxf.readAll(), QByteArray(kGeneratedDxf));

    QFile music(folder + QStringLiteral("/automation-music.xml"));
    ASSERT_TRUE(music.open(QIODevice::ReadOnly));
    QDomDocument doc;
    QString error;
    ASSERT_TRUE(doc.setContent(&music, &error)) << error.toStdString();
    EXPECT_EQ(doc.documentElement().tagName(), QStringLiteral("MusicRoot"));
    EXPECT_EQ(doc.documentElement().firstChildElement().tagName(), QStringLiteral("Music_Effect"));

    const QStringList checkpoints = readLines(folder + QStringLiteral("/automation-checkpoint.txt"));
    ASSERT_EQ(checkpoints.size(), 4);
    EXPECT_TRUE(checkpoints.first().endsWith(QStringLiteral(" dxf begin")));
    EXPECT_TRUE(checkpoints.last().endsWith(QStringLiteral(" dxf end")));
}

// Against the controller simulator program: the search finds it, the
// firmware transfer, the controller self-tests (SD upload included) and the
// About and effect recording windows pass.
TEST_F(ModulesProcess, SimulatorRunDrivesTheControllerSelfTests)
{
    SimulatorProgram simulator(QStringLiteral(SIMULATOR_PATH), {});
    ASSERT_TRUE(simulator.ready());
    const ProgramRun p = run({QStringLiteral("REVUDAZEDE_AUTOMATION_SIMULATOR=1")}, 400000);
    ASSERT_TRUE(p.finished) << p.stderrText.toStdString();
    const QJsonObject r = readJson(report);
    EXPECT_EQ(p.exitCode, 0) << failuresText(r).toStdString();
    EXPECT_TRUE(r.value(QStringLiteral("failures")).toArray().isEmpty()) << failuresText(r).toStdString();
    const auto s = steps();
    EXPECT_TRUE(s["device_network_dmx"]["device_search"].value(QStringLiteral("message")).toString().endsWith(
        QStringLiteral("simulator=1")));
    for (const auto& check : QList<QPair<const char*, const char*>>{{"device_network_dmx", "device_enable"},
                                                                    {"rdm_upgrade", "upgrade_simulator_transfer"},
                                                                    {"main_window", "controller_file_manager"},
                                                                    {"main_window", "controller_record"},
                                                                    {"main_window", "rgb_upload_sd"},
                                                                    {"main_window", "about_dialog"},
                                                                    {"main_window", "udp_recording_batch"}}) {
        const QJsonObject step = s[QLatin1String(check.first)][QLatin1String(check.second)];
        EXPECT_TRUE(step.value(QStringLiteral("ok")).toBool())
            << check.second << ": " << step.value(QStringLiteral("message")).toString().toStdString();
        EXPECT_FALSE(step.value(QStringLiteral("message")).toString().startsWith(QStringLiteral("skipped")))
            << check.second;
    }
    EXPECT_TRUE(QDir(folder + QStringLiteral("/controller-files")).exists());
    EXPECT_TRUE(QDir(folder + QStringLiteral("/rgb-sd-upload")).exists());
}

// A control file that asks to stop before the run: each module begins,
// stops with "stopped by user" and has no steps; exit 1.
TEST_F(ModulesProcess, StopFileStopsEveryModule)
{
    const QString control = folder + QStringLiteral("/control.json");
    {
        QFile f(control);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"stopRequested\": true}");
    }
    const ProgramRun p = run({QStringLiteral("REVUDAZEDE_AUTOMATION_CONTROL=") + control});
    ASSERT_TRUE(p.finished);
    EXPECT_EQ(p.exitCode, 1);
    const QJsonObject r = readJson(report);
    EXPECT_TRUE(r.value(QStringLiteral("stopped")).toBool());
    EXPECT_FALSE(r.value(QStringLiteral("success")).toBool(true));
    const QJsonArray failures = r.value(QStringLiteral("failures")).toArray();
    ASSERT_EQ(failures.size(), 8);
    for (const QJsonValue& f : failures) {
        EXPECT_EQ(f.toObject().value(QStringLiteral("message")).toString(), QStringLiteral("stopped by user"));
        EXPECT_EQ(f.toObject().value(QStringLiteral("action")).toString(), QStringLiteral("module_begin"));
    }
    const auto s = steps();
    EXPECT_EQ(s.size(), 8);
    for (const char* key : kModuleKeys)
        EXPECT_TRUE(s.contains(QLatin1String(key)) && s[QLatin1String(key)].isEmpty()) << key;
    int stoppedRows = 0;
    for (const QString& line : readLines(progress))
        stoppedRows += QJsonDocument::fromJson(line.toUtf8()).object().value(QStringLiteral("status")).toString()
            == QStringLiteral("stopped");
    EXPECT_EQ(stoppedRows, 8);
    EXPECT_TRUE(endRows().isEmpty());
}

// A folder where the layout file goes: the layout cannot be written, so
// "persistence" fails, naming only the write it tried, and the run exits 1.
TEST_F(ModulesProcess, UnwritableLayoutFileFailsPersistence)
{
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/automation-layout.xml")));
    const ProgramRun p = run({QStringLiteral("REVUDAZEDE_AUTOMATION_MODULE_SCOPE=maplayout")});
    ASSERT_TRUE(p.finished);
    EXPECT_EQ(p.exitCode, 1);
    const QJsonObject r = readJson(report);
    const QJsonArray failures = r.value(QStringLiteral("failures")).toArray();
    ASSERT_EQ(failures.size(), 1) << failuresText(r).toStdString();
    EXPECT_EQ(failures.first().toObject().value(QStringLiteral("action")).toString(), QStringLiteral("persistence"));
    // The layout write failed first; the patch file was never tried.
    const QString message = failures.first().toObject().value(QStringLiteral("message")).toString();
    EXPECT_TRUE(message.startsWith(QStringLiteral("write failed: layout=0 "))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("mpx"))) << message.toStdString();
    EXPECT_EQ(endRows().value(QStringLiteral("地图布局打开、矩阵、图层、编辑和保存")), QStringLiteral("failed"));
}
