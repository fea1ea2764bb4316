// The program started as a new user would, with self-test switches, inside
// this test's own network namespace: a controller simulator answers polls
// on 127.0.0.1:6454 and counts the ArtDmx frames it hears; a receiver on a
// dummy interface of the namespace must hear nothing.

#include "SelfTestProcessSupport.h"
#include "SmallDisk.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace selftest_process;

// The effects run against the simulated controller with two brutal layers:
// exit 0, a report with sorted keys, and checkpoints and progress rows that
// read line by line. The data root and settings it started from stay as
// they were, and a receiver on a dummy interface hears nothing.
TEST_F(SelfTestProcess, EffectsRunWithTheSimulatorPassesAndTouchesNothingOutside)
{
    Listener controller("127.0.0.1", true);
    ASSERT_TRUE(controller.ok());
    // An interface of the namespace that is not loopback: a veth pair (the
    // dummy link type needs a kernel module that may be missing).
    auto ip = [](const QString& args) { return QProcess::execute(QStringLiteral("ip"), args.split(QLatin1Char(' '))) == 0; };
    const bool dummy = ip(QStringLiteral("link add st0 type veth peer name st1"))
        && ip(QStringLiteral("addr add 10.77.0.1/24 dev st0")) && ip(QStringLiteral("link set st0 up"))
        && ip(QStringLiteral("link set st1 up"));
    std::unique_ptr<Listener> outside;
    std::unique_ptr<Listener> outsideBroadcast;
    if (dummy) {
        outside = std::make_unique<Listener>("10.77.0.1", false);
        outsideBroadcast = std::make_unique<Listener>("10.77.0.255", false);
    }

    const QString dataRoot = qEnvironmentVariable("REVUDAZEDE_DATA_ROOT");
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    QDir().mkpath(configHome + QStringLiteral("/Revudazede"));
    {
        QFile settings(configHome + QStringLiteral("/Revudazede/Revudazede.conf"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nlanguage=2\n");
    }
    QDir().mkpath(dataRoot + QStringLiteral("/Config"));
    const auto dataBefore = fingerprint(dataRoot);
    const auto configBefore = fingerprint(configHome);

    const QString report = folder + QStringLiteral("/effects.json");
    const QString progress = folder + QStringLiteral("/progress.jsonl");
    QElapsedTimer clock;
    clock.start();
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_SIMULATOR=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_REPORT=") + report,
                           QStringLiteral("REVUDAZEDE_AUTOMATION_PROGRESS=") + progress,
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION=commonEffects:1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL_LAYERS=2"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL_PLAYBACK_MS=300")},
                          240000);
    std::printf("effects run: %lld ms\n", static_cast<long long>(clock.elapsed()));
    ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
    const QJsonObject r = readJson(report);
    EXPECT_EQ(run.exitCode, 0) << QJsonDocument(r.value(QStringLiteral("failures")).toArray()).toJson().toStdString()
                               << run.log().right(4000).toStdString();
    EXPECT_TRUE(r.value(QStringLiteral("success")).toBool());
    const QStringList keys = keysInFileOrder(report);
    ASSERT_FALSE(keys.isEmpty());
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted);
    const QJsonObject device = r.value(QStringLiteral("deviceConnect")).toObject();
    EXPECT_TRUE(device.value(QStringLiteral("ok")).toBool());
    EXPECT_GT(controller.polls(), 0);
    const QJsonObject brutal = r.value(QStringLiteral("brutal")).toObject();
    EXPECT_TRUE(brutal.value(QStringLiteral("enabled")).toBool());
    EXPECT_EQ(brutal.value(QStringLiteral("finalLayerCount")).toInt(-1), 0);
    // The run's own map: the start-up project's 100 fixtures gave way to the
    // 3 x 2 block (the placement draws a cell per channel entry of the
    // fixture, so six fixtures may show as more cells).
    const QJsonObject setup = r.value(QStringLiteral("realMatrixSetup")).toObject();
    EXPECT_TRUE(setup.value(QStringLiteral("ok")).toBool());
    EXPECT_GE(setup.value(QStringLiteral("lampItems")).toInt(), 6);
    EXPECT_LT(setup.value(QStringLiteral("lampItems")).toInt(), 100);

    const QStringList rows = readLines(progress);
    ASSERT_GE(rows.size(), 3);
    for (const QString& row : rows)
        EXPECT_FALSE(QJsonDocument::fromJson(row.toUtf8()).object().isEmpty()) << row.toStdString();
    const QJsonObject last = QJsonDocument::fromJson(rows.last().toUtf8()).object();
    EXPECT_EQ(last.value(QStringLiteral("status")).toString(), QStringLiteral("passed"));
    const QStringList checkpoints = readLines(folder + QStringLiteral("/effects-checkpoint.txt"));
    ASSERT_FALSE(checkpoints.isEmpty());
    EXPECT_TRUE(checkpoints.first().endsWith(QStringLiteral(" begin")));

    EXPECT_EQ(fingerprint(dataRoot), dataBefore);
    EXPECT_EQ(fingerprint(configHome), configBefore);
    EXPECT_FALSE(run.workingCopy.isEmpty());
    EXPECT_TRUE(run.workingCopy.startsWith(qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/Revudazede/selftest/")));
    EXPECT_TRUE(run.log().contains(QStringLiteral("self-test working copy")));
    if (dummy) {
        EXPECT_EQ(outside->datagrams(), 0);
        EXPECT_EQ(outsideBroadcast->datagrams(), 0);
    }
    if (dummy)
        ip(QStringLiteral("link del st0"));
}

// Simulator mode with no controller answering: device_connect fails, exit 1.
TEST_F(SelfTestProcess, SimulatorModeWithoutAControllerFails)
{
    const QString report = folder + QStringLiteral("/effects.json");
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_SIMULATOR=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_REPORT=") + report,
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SKIP_LISTS=1")},
                          120000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    const QJsonObject r = readJson(report);
    EXPECT_FALSE(r.value(QStringLiteral("success")).toBool());
    bool deviceFailure = false;
    for (const QJsonValue& f : r.value(QStringLiteral("failures")).toArray())
        deviceFailure = deviceFailure || f.toObject().value(QStringLiteral("scope")).toString() == QStringLiteral("device_connect");
    EXPECT_TRUE(deviceFailure);
}

// The device-connect step asked for outside simulator mode, with only
// loopback in this namespace: with no controller it fails with its own
// message (no made-up device lets it pass); with a controller answering
// polls on 127.0.0.1 it connects.
TEST_F(SelfTestProcess, DeviceConnectStepNeedsAControllerThatAnswers)
{
    for (const bool withController : {false, true}) {
        SCOPED_TRACE(withController ? "controller" : "no controller");
        std::unique_ptr<Listener> controller;
        if (withController) {
            controller = std::make_unique<Listener>("127.0.0.1", true);
            ASSERT_TRUE(controller->ok());
        }
        const QString report = folder + (withController ? QStringLiteral("/with.json") : QStringLiteral("/without.json"));
        const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS=1"),
                               QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_CONNECT_DEVICES=1"),
                               QStringLiteral("REVUDAZEDE_AUTOMATION_REPORT=") + report,
                               QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SKIP_LISTS=1")},
                              120000);
        ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
        const QJsonObject r = readJson(report);
        const QJsonObject device = r.value(QStringLiteral("deviceConnect")).toObject();
        EXPECT_TRUE(device.value(QStringLiteral("requested")).toBool());
        EXPECT_FALSE(device.value(QStringLiteral("simulator")).toBool(true));
        QStringList deviceFailures;
        for (const QJsonValue& f : r.value(QStringLiteral("failures")).toArray())
            if (f.toObject().value(QStringLiteral("scope")).toString() == QStringLiteral("device_connect"))
                deviceFailures << f.toObject().value(QStringLiteral("message")).toString();
        if (withController) {
            EXPECT_TRUE(device.value(QStringLiteral("ok")).toBool()) << QJsonDocument(device).toJson().toStdString();
            EXPECT_GE(device.value(QStringLiteral("rows")).toInt(), 1);
            EXPECT_TRUE(deviceFailures.isEmpty()) << deviceFailures.join(QLatin1Char('\n')).toStdString();
            EXPECT_GT(controller->polls(), 0);
            EXPECT_EQ(run.exitCode, 0) << QJsonDocument(r.value(QStringLiteral("failures")).toArray()).toJson().toStdString();
        } else {
            EXPECT_FALSE(device.value(QStringLiteral("ok")).toBool(true));
            EXPECT_EQ(device.value(QStringLiteral("rows")).toInt(-1), 0);
            EXPECT_EQ(device.value(QStringLiteral("udpRoutes")).toInt(-1), 0);
            EXPECT_EQ(deviceFailures, QStringList{QStringLiteral("no virtual devices found rows=0")});
            EXPECT_FALSE(r.value(QStringLiteral("success")).toBool(true));
            EXPECT_EQ(run.exitCode, 1);
        }
    }
}

// A control file paused, then stopped: "paused" rows every 300 ms (the
// millisecond timestamps show the cadence), one row for the stop request,
// then the run's last row and exit 1 with "stopped".
TEST_F(SelfTestProcess, APausedThenStoppedRunEndsStopped)
{
    const QString report = folder + QStringLiteral("/effects.json");
    const QString progress = folder + QStringLiteral("/progress.jsonl");
    const QString control = folder + QStringLiteral("/control.json");
    {
        QFile f(control);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"paused\": true}");
    }
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_REPORT=") + report,
                           QStringLiteral("REVUDAZEDE_AUTOMATION_PROGRESS=") + progress,
                           QStringLiteral("REVUDAZEDE_AUTOMATION_CONTROL=") + control,
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION=commonEffects:1")},
                          120000, [&](QProcess&) {
                              // Wait for the first pause row, let it pause a while, then stop.
                              QElapsedTimer t;
                              t.start();
                              while (t.elapsed() < 90000 && readLines(progress).filter(QStringLiteral("\"paused\"")).isEmpty())
                                  QThread::msleep(100);
                              QThread::msleep(3000);
                              QFile f(control);
                              if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                                  f.write("{\"paused\": true, \"stopRequested\": true}");
                          });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    const QJsonObject r = readJson(report);
    EXPECT_TRUE(r.value(QStringLiteral("stopped")).toBool());
    const QStringList rows = readLines(progress);
    QList<QDateTime> pauses;
    QList<QJsonObject> stopRows;
    for (const QString& row : rows) {
        const QJsonObject o = QJsonDocument::fromJson(row.toUtf8()).object();
        const QString status = o.value(QStringLiteral("status")).toString();
        if (status == QStringLiteral("paused")) {
            const QString stamp = o.value(QStringLiteral("timestamp")).toString();
            EXPECT_EQ(stamp.size(), 23) << "yyyy-MM-ddTHH:mm:ss.zzz: " << stamp.toStdString();
            pauses << QDateTime::fromString(stamp, Qt::ISODateWithMs);
        }
        if (status == QStringLiteral("stopped")
            && o.value(QStringLiteral("message")).toString() == QStringLiteral("用户请求停止特效测试"))
            stopRows << o;
    }
    // About 3 s of pause at one row every 300 ms: about 10 rows, none closer
    // together than the cadence allows.
    ASSERT_GE(pauses.size(), 5);
    EXPECT_LE(pauses.size(), 12);
    for (int i = 1; i < pauses.size(); ++i) {
        ASSERT_TRUE(pauses.at(i).isValid());
        EXPECT_GE(pauses.at(i - 1).msecsTo(pauses.at(i)), 280) << "pause rows " << i - 1 << " and " << i;
    }
    EXPECT_EQ(stopRows.size(), 1);
    int failuresByUser = 0;
    for (const QJsonValue& f : r.value(QStringLiteral("failures")).toArray())
        failuresByUser += f.toObject().value(QStringLiteral("message")).toString() == QStringLiteral("stopped by user");
    EXPECT_EQ(failuresByUser, 1);
    const QJsonObject last = QJsonDocument::fromJson(rows.last().toUtf8()).object();
    EXPECT_EQ(last.value(QStringLiteral("status")).toString(), QStringLiteral("stopped"));
    EXPECT_EQ(last.value(QStringLiteral("message")).toString(), QStringLiteral("特效完整测试未通过"));
}

// The device effects run in stress mode: frames reach the simulated
// controller while the effects play.
TEST_F(SelfTestProcess, DeviceEffectsStressDeliversArtDmx)
{
    Listener controller("127.0.0.1", true);
    ASSERT_TRUE(controller.ok());
    const QString report = folder + QStringLiteral("/device.json");
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_SIMULATOR=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_STRESS=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_REPORT=") + report,
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL_LAYERS=2"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL_PLAYBACK_MS=400"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_BATCH_START=0")},
                          300000);
    ASSERT_TRUE(run.finished);
    const QJsonObject r = readJson(report);
    EXPECT_EQ(r.value(QStringLiteral("featureId")).toString(), QStringLiteral("device.effects.full_stress"));
    QStringList actions;
    for (const QJsonValue& s : r.value(QStringLiteral("steps")).toArray())
        if (s.toObject().value(QStringLiteral("ok")).toBool())
            actions << s.toObject().value(QStringLiteral("action")).toString();
    EXPECT_TRUE(actions.contains(QStringLiteral("device_enable"))) << run.log().right(3000).toStdString();
    EXPECT_TRUE(actions.contains(QStringLiteral("udp_send_route_ready")));
    EXPECT_GT(controller.dmx(), 0);
    EXPECT_EQ(run.exitCode, r.value(QStringLiteral("success")).toBool() ? 0 : 1);
}

// Two switches under QUIT: both reports, the second run after the first,
// one exit code for both. The first fails (simulator mode, no controller
// answers), the second passes: the last progress row is the whole
// process's verdict, not the second run's.
TEST_F(SelfTestProcess, TwoSwitchesRunOneAfterTheOther)
{
    const QString effects = folder + QStringLiteral("/effects.json");
    const QString batch = folder + QStringLiteral("/batch.json");
    const QString progress = folder + QStringLiteral("/progress.jsonl");
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_REPORT=") + effects,
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SKIP_LISTS=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_SIMULATOR=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_PROGRESS=") + progress,
                           QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK=4"),
                           QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK_REPORT=") + batch},
                          120000);
    ASSERT_TRUE(run.finished);
    const QString log = run.log();
    const int effectsDone = log.indexOf(QStringLiteral("effects automation completed"));
    const int batchDone = log.indexOf(QStringLiteral("batch add benchmark"));
    ASSERT_GE(effectsDone, 0) << log.right(3000).toStdString();
    ASSERT_GE(batchDone, 0);
    EXPECT_LT(effectsDone, batchDone) << "the second run started inside the first";
    const bool effectsOk = readJson(effects).value(QStringLiteral("success")).toBool();
    const bool batchOk = QFile::exists(batch) && log.contains(QStringLiteral("batch add benchmark completed"));
    EXPECT_TRUE(QFile::exists(effects));
    EXPECT_EQ(run.exitCode, effectsOk && batchOk ? 0 : 1);
    EXPECT_EQ(log.count(QStringLiteral("self-test runs finished")), 1);
    EXPECT_FALSE(effectsOk);
    EXPECT_TRUE(batchOk);
    const QList<QJsonObject> rows = readRows(progress);
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(rows.at(rows.size() - 2).value(QStringLiteral("status")).toString(), QStringLiteral("passed"));
    EXPECT_EQ(rows.last().value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(rows.last().value(QStringLiteral("stage")).toString(), QStringLiteral("process_end"));
}

// Each run with its report path an existing folder: the report cannot be
// written, so the run says why and the process exits 1 instead of passing
// a run nobody can read.
TEST_F(SelfTestProcess, EveryRunWhoseReportCannotBeWrittenExitsOne)
{
    const struct
    {
        const char* name;
        const char* switchVariable;
        const char* reportVariable;
        const char* completionLine;
    } runs[] = {
        {"modules", "REVUDAZEDE_AUTOMATION_MODULES", "REVUDAZEDE_AUTOMATION_MODULE_REPORT",
         "module automation completed"},
        {"recording", "REVUDAZEDE_AUTOMATION_RECORDING", "REVUDAZEDE_AUTOMATION_RECORDING_REPORT",
         "recording automation completed"},
        {"device preview benchmark", "REVUDAZEDE_AUTOMATION_DEVICE_PREVIEW_BENCHMARK",
         "REVUDAZEDE_AUTOMATION_DEVICE_PREVIEW_BENCHMARK_REPORT", "device preview benchmark automation completed"},
        {"device effects", "REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS", "REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_REPORT",
         "device effects crash automation completed"},
        {"device effects queue", "REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE",
         "REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE_REPORT", "device effects queue automation completed"},
        {"effects", "REVUDAZEDE_AUTOMATION_EFFECTS", "REVUDAZEDE_AUTOMATION_REPORT", "effects automation completed"},
        {"guided", "REVUDAZEDE_AUTOMATION_GUIDED", "REVUDAZEDE_AUTOMATION_GUIDED_REPORT",
         "guided flow automation completed"},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        const QString report = folder + QStringLiteral("/") + QString::fromLatin1(r.name).replace(' ', '-')
            + QStringLiteral(".json");
        ASSERT_TRUE(QDir().mkpath(report));
        QElapsedTimer clock;
        clock.start();
        const ProgramRun run = start({QLatin1String(r.switchVariable) + QStringLiteral("=1"),
                                      QLatin1String(r.reportVariable) + QStringLiteral("=") + report},
                                     120000);
        std::printf("%s: %lld ms\n", r.name, static_cast<long long>(clock.elapsed()));
        ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
        EXPECT_EQ(run.exitCode, 1);
        const QString log = run.log();
        EXPECT_TRUE(log.contains(QStringLiteral("report cannot be written: \"%1\" (a folder stands there)").arg(report)))
            << log.right(3000).toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("%1 false").arg(QLatin1String(r.completionLine))));
        EXPECT_TRUE(QFileInfo(report).isDir());
        EXPECT_TRUE(QDir(report).isEmpty());
    }
}

// Each short run with its report on a full disk: the run itself passes, but
// a report nobody can read passes nothing. It exits 1, the log says why,
// and the report an earlier run left there stays as it was. (The longer
// runs share these writers and are covered in process.)
TEST_F(SelfTestProcess, EveryRunWhoseReportIsLostOnAFullDiskExitsOne)
{
    testing_env::SmallDisk disk(folder + QStringLiteral("/small-disk"), 256 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const struct
    {
        const char* name;
        QStringList vars;
        const char* reportVariable;
        const char* logged; // %1 the report path, %2 the reason
    } runs[] = {
        {"guided", {"REVUDAZEDE_AUTOMATION_GUIDED=1"}, "REVUDAZEDE_AUTOMATION_GUIDED_REPORT",
         "guided flow automation: report cannot be written: \"%1\" (%2)"},
        {"recording", {"REVUDAZEDE_AUTOMATION_RECORDING=1"}, "REVUDAZEDE_AUTOMATION_RECORDING_REPORT",
         "recording automation: report cannot be written: \"%1\" (%2)"},
        {"layout-preview", {"REVUDAZEDE_AUTOMATION_LAYOUT_PREVIEW=1"}, "REVUDAZEDE_AUTOMATION_LAYOUT_PREVIEW_REPORT",
         "layout preview regression: report cannot be written: \"%1\" (%2)"},
        {"effects",
         {"REVUDAZEDE_AUTOMATION_EFFECTS=1", "REVUDAZEDE_AUTOMATION_EFFECTS_SKIP_LISTS=1"},
         "REVUDAZEDE_AUTOMATION_REPORT",
         "effects automation: report cannot be written: \"%1\" (%2)"},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        disk.unfill();
        const QString report = disk.path() + QLatin1Char('/') + QLatin1String(r.name) + QStringLiteral(".json");
        {
            QFile earlier(report);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("{\"earlier\": true}\n");
        }
        ASSERT_TRUE(disk.fill());
        QStringList vars = r.vars;
        vars << QLatin1String(r.reportVariable) + QLatin1Char('=') + report
             << QStringLiteral("REVUDAZEDE_AUTOMATION_STARTUP_SETTLE_MS=500");
        QElapsedTimer clock;
        clock.start();
        const ProgramRun run = start(vars, 120000);
        std::printf("%s: %lld ms\n", r.name, static_cast<long long>(clock.elapsed()));
        ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
        EXPECT_EQ(run.exitCode, 1);
        const QString log = run.log();
        EXPECT_TRUE(log.contains(QString::fromLatin1(r.logged).arg(report, noSpace)))
            << log.right(3000).toStdString();
        QFile earlier(report);
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        EXPECT_EQ(earlier.readAll(), QByteArray("{\"earlier\": true}\n"));
        // stderr names no report this run did not write: the earlier run's
        // is not this one's.
        EXPECT_FALSE(run.stderrText.contains(QStringLiteral("self-test report: ") + report)) << run.stderrText.toStdString();
        EXPECT_TRUE(run.stderrText.contains(QStringLiteral("self-test report not written: ") + report));
        // No temporary or empty copy of the report beside it.
        EXPECT_EQ(QDir(disk.path()).entryList({QLatin1String(r.name) + QStringLiteral(".json*")},
                                              QDir::Files | QDir::Hidden),
                  QStringList{QLatin1String(r.name) + QStringLiteral(".json")});
    }
}

// A selection that selects no effect in any list tested nothing: the run
// fails and names the selection.
TEST_F(SelfTestProcess, ASelectionThatMatchesNothingFails)
{
    const QString report = folder + QStringLiteral("/effects.json");
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS=1"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_REPORT=") + report,
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION=noSuchEffect")},
                                 120000);
    ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
    EXPECT_EQ(run.exitCode, 1);
    const QJsonObject r = readJson(report);
    EXPECT_FALSE(r.value(QStringLiteral("success")).toBool(true));
    QStringList selectionFailures;
    for (const QJsonValue& f : r.value(QStringLiteral("failures")).toArray())
        if (f.toObject().value(QStringLiteral("scope")).toString() == QStringLiteral("effects_selection"))
            selectionFailures << f.toObject().value(QStringLiteral("message")).toString();
    ASSERT_EQ(selectionFailures.size(), 1) << QJsonDocument(r).toJson().toStdString();
    EXPECT_TRUE(selectionFailures.first().contains(QStringLiteral("\"noSuchEffect\"")))
        << selectionFailures.first().toStdString();
    for (const QJsonValue& list : r.value(QStringLiteral("lists")).toArray())
        EXPECT_TRUE(list.toObject().value(QStringLiteral("items")).toArray().isEmpty());
}

// The program in a folder of its own whose effects folder lacks one of the
// shipped libraries: a full run (one sampled item per list) names that
// library and fails; before, the missing library only made its list one
// item shorter.
TEST_F(SelfTestProcess, AFullRunNamesAShippedLibraryThatDidNotLoad)
{
    const QFileInfo program(QStringLiteral(PROGRAM_PATH));
    const QString programFolder = folder + QStringLiteral("/program");
    ASSERT_TRUE(QDir().mkpath(programFolder + QStringLiteral("/effects")));
    const QString copy = programFolder + QLatin1Char('/') + program.fileName();
    // The program finds its plug-ins beside its own file (symlinks resolve
    // to the original): a hard link where the file system allows, else a copy.
    if (::link(QFile::encodeName(program.absoluteFilePath()).constData(), QFile::encodeName(copy).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(program.absoluteFilePath(), copy));
    }
    const QString removed = QStringLiteral("revudazede_effect_rainbow.so");
    const QDir effects(program.absolutePath() + QStringLiteral("/effects"));
    ASSERT_TRUE(effects.exists(removed));
    for (const QString& name : effects.entryList({QStringLiteral("*.so")}, QDir::Files)) {
        if (name != removed) {
            ASSERT_TRUE(QFile::link(effects.filePath(name), programFolder + QStringLiteral("/effects/") + name));
        }
    }

    const QString report = folder + QStringLiteral("/effects.json");
    const ProgramRun run = startProgram(copy,
                                        {QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS=1"),
                                         QStringLiteral("REVUDAZEDE_AUTOMATION_REPORT=") + report,
                                         QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SAMPLE_COUNT=1"),
                                         QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_RANDOM_SEED=1")},
                                        180000);
    ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
    EXPECT_EQ(run.exitCode, 1);
    const QJsonObject r = readJson(report);
    const QJsonObject libraries = r.value(QStringLiteral("effectLibraries")).toObject();
    EXPECT_GT(libraries.value(QStringLiteral("shipped")).toInt(), 10);
    EXPECT_EQ(libraries.value(QStringLiteral("notLoaded")).toArray(), QJsonArray{removed});
    QStringList libraryFailures;
    for (const QJsonValue& f : r.value(QStringLiteral("failures")).toArray())
        if (f.toObject().value(QStringLiteral("scope")).toString() == QStringLiteral("effect_libraries"))
            libraryFailures << f.toObject().value(QStringLiteral("message")).toString();
    EXPECT_EQ(libraryFailures, QStringList{QStringLiteral("shipped effect library did not load: ") + removed});
    // Every list was swept: a full run has no selection.
    EXPECT_EQ(r.value(QStringLiteral("lists")).toArray().size(), 4);
}

// Three runs of the batch-add benchmark on a fresh data root, one after the
// other: each passes (it makes the fixture it places), names its report on
// stderr, and removes its working copy when it ends; each run folder keeps
// only its Log, and a folder beside them that looks like a copy, and the
// data root the runs started from, stay as they were.
TEST_F(SelfTestProcess, RunsOnAFreshDataRootPassAndLeaveNoWorkingCopy)
{
    const QString cache = folder + QStringLiteral("/cache");
    const QString runs = cache + QStringLiteral("/Revudazede/selftest");
    const QString decoy = runs + QStringLiteral("/20200101-000000-000-1/data/Config/LW001.LW");
    QDir().mkpath(QFileInfo(decoy).absolutePath());
    {
        QFile f(decoy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a run's own");
    }
    const QString fresh = folder + QStringLiteral("/fresh-root");
    ASSERT_TRUE(QDir().mkpath(fresh));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ProgramRun run = start({QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK=1"),
                                      QStringLiteral("REVUDAZEDE_DATA_ROOT=") + fresh,
                                      QStringLiteral("XDG_CACHE_HOME=") + cache},
                                     120000);
        ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
        ASSERT_FALSE(run.workingCopy.isEmpty()) << run.stderrText.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.log().right(3000).toStdString() << run.stderrText.toStdString();
        EXPECT_TRUE(run.log().contains(QStringLiteral("batch add benchmark completed")));
        const QString report = run.workingCopy + QStringLiteral("/Log/batch-add-benchmark.json");
        EXPECT_EQ(readJson(report).value(QStringLiteral("pointCount")).toInt(), 1);
        EXPECT_TRUE(run.stderrText.contains(QStringLiteral("self-test report: ") + report)) << run.stderrText.toStdString();
        EXPECT_EQ(QDir(run.workingCopy).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("Log")});
    }
    QStringList copies;
    for (const QString& name : QDir(runs).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFileInfo::exists(runs + QLatin1Char('/') + name + QStringLiteral("/data")))
            copies << name;
    EXPECT_EQ(copies, QStringList{QStringLiteral("20200101-000000-000-1")});
    EXPECT_EQ(readLines(decoy), QStringList{QStringLiteral("not a run's own")});
    EXPECT_TRUE(QDir(fresh).isEmpty());
}

// A run whose working copy lies on a full disk says why on stderr, with the
// system's reason, whether the copy itself or then its log cannot be
// written, and exits 1.
TEST_F(SelfTestProcess, ARunWhoseWorkingCopyIsOnAFullDiskSaysWhyOnStderr)
{
    testing_env::SmallDisk disk(folder + QStringLiteral("/small-cache"), 256 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const QString config = folder + QStringLiteral("/empty-config");
    ASSERT_TRUE(QDir().mkpath(config));
    const struct
    {
        const char* name;
        int dataBytes; // a file of this size in the data root; 0: none
    } cases[] = {{"copy", 64 * 1024}, {"log", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        disk.unfill();
        QDir(disk.path() + QStringLiteral("/Revudazede")).removeRecursively();
        const QString root = folder + QStringLiteral("/root-") + QLatin1String(c.name);
        ASSERT_TRUE(QDir().mkpath(root));
        if (c.dataBytes > 0) {
            QFile take(root + QStringLiteral("/take.rec"));
            ASSERT_TRUE(take.open(QIODevice::WriteOnly));
            take.write(QByteArray(c.dataBytes, 'r'));
        }
        // An earlier run's row: the last row must be this run's verdict.
        const QString progress = root + QStringLiteral("-progress.jsonl");
        {
            QFile f(progress);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("{\"status\":\"passed\"}\n");
        }
        ASSERT_TRUE(disk.fill());
        const ProgramRun run = start({QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK=1"),
                                      QStringLiteral("REVUDAZEDE_DATA_ROOT=") + root,
                                      QStringLiteral("XDG_CONFIG_HOME=") + config,
                                      QStringLiteral("XDG_CACHE_HOME=") + disk.path(),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_PROGRESS=") + progress},
                                     120000);
        ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.stderrText.contains(noSpace)) << run.stderrText.right(3000).toStdString();
        const QList<QJsonObject> rows = readRows(progress);
        ASSERT_GE(rows.size(), 2);
        EXPECT_EQ(rows.last().value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
        if (c.dataBytes > 0) {
            EXPECT_TRUE(rows.last().value(QStringLiteral("message")).toString().contains(noSpace))
                << QJsonDocument(rows.last()).toJson().toStdString();
        }
    }
}

// A stop written while the device-connect step waits for the controller:
// the step ends there and says it was stopped; the one failure is the stop,
// not the devices it kept from being enabled.
TEST_F(SelfTestProcess, AStopDuringTheDeviceConnectStepEndsItAsStopped)
{
    Listener controller("127.0.0.1", true);
    ASSERT_TRUE(controller.ok());
    const QString report = folder + QStringLiteral("/effects.json");
    const QString control = folder + QStringLiteral("/control.json");
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS=1"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_CONNECT_DEVICES=1"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SKIP_LISTS=1"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_CONTROL=") + control,
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_REPORT=") + report},
                                 120000, [&](QProcess&) {
                                     // The stop as soon as the step has begun.
                                     const QString checkpoints = folder + QStringLiteral("/effects-checkpoint.txt");
                                     QElapsedTimer t;
                                     t.start();
                                     while (t.elapsed() < 90000
                                            && readLines(checkpoints).filter(QStringLiteral("device connect begin")).isEmpty())
                                         QThread::msleep(20);
                                     QFile f(control);
                                     if (f.open(QIODevice::WriteOnly))
                                         f.write("{\"stopRequested\": true}");
                                 });
    ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
    EXPECT_EQ(run.exitCode, 1);
    const QJsonObject r = readJson(report);
    EXPECT_TRUE(r.value(QStringLiteral("stopped")).toBool());
    const QJsonObject device = r.value(QStringLiteral("deviceConnect")).toObject();
    EXPECT_TRUE(device.value(QStringLiteral("stopped")).toBool()) << QJsonDocument(device).toJson().toStdString();
    QStringList failures;
    for (const QJsonValue& f : r.value(QStringLiteral("failures")).toArray())
        failures << f.toObject().value(QStringLiteral("scope")).toString() + QStringLiteral(": ")
                + f.toObject().value(QStringLiteral("message")).toString();
    EXPECT_EQ(failures, QStringList{QStringLiteral("device_connect: stopped by user")});
}

namespace {

// The run folder's entries (hidden ones too).
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// The working copy the program names on stderr, read as it comes (the
// line comes before any run starts; empty when it never does).
QString copyOnStderr(QProcess& p, QString* seen)
{
    const QRegularExpression line(QStringLiteral("self-test working copy: (\\S+)\n"));
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        *seen += QString::fromLocal8Bit(p.readAllStandardError());
        const QRegularExpressionMatch m = line.match(*seen);
        if (m.hasMatch())
            return m.captured(1);
        if (clock.elapsed() > 10000 || p.state() == QProcess::NotRunning)
            return QString();
        p.waitForReadyRead(100);
    }
}

QStringList effectsRunVariables(const QString& folder)
{
    // Long enough to be in progress whenever the test acts on it.
    return {QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS=1"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SKIP_LISTS=1"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL=1"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL_LAYERS=2"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL_PLAYBACK_MS=30000"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_REPORT=") + folder + QStringLiteral("/report.json"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_PROGRESS=") + folder + QStringLiteral("/progress.jsonl")};
}

} // namespace

// SIGTERM (timeout, CI, systemd), SIGINT (Ctrl+C) and SIGHUP (the terminal
// closed) during a run end it as a stop, whatever kind of run it is: the report says stopped and why, the
// last progress row says stopped, the working copy goes (its Log stays),
// and the process ends by that signal. Each run kind waits in its own way
// (the effects run between its steps, the modules run inside a module, the
// queue run in a device search that would go on for minutes). A SIGHUP its
// starter ignored (nohup) stays ignored: only the SIGTERM after it stops.
TEST_F(SelfTestProcess, StopSignalsEndEveryRunKindAsAStopAndRemoveItsCopy)
{
    Listener silent("127.0.0.1", false); // hears the queue run's polls, answers none
    ASSERT_TRUE(silent.ok());
    int pollsAtStart = 0;
    const struct
    {
        const char* name;
        int signal;
        std::function<QStringList(const QString&)> vars;
        const char* report;
        // The run is in progress: its rows or its polls say so.
        std::function<bool(const QString&)> inProgress;
        // Started with SIGHUP ignored, which is sent first.
        bool hangupIgnored = false;
    } cases[] = {
        {"effects, SIGTERM", SIGTERM, effectsRunVariables, "report.json",
         [](const QString& f) { return !readLines(f + QStringLiteral("/effects-checkpoint.txt")).isEmpty(); }},
        {"effects, SIGINT", SIGINT, effectsRunVariables, "report.json",
         [](const QString& f) { return !readLines(f + QStringLiteral("/effects-checkpoint.txt")).isEmpty(); }},
        {"effects, SIGHUP", SIGHUP, effectsRunVariables, "report.json",
         [](const QString& f) { return !readLines(f + QStringLiteral("/effects-checkpoint.txt")).isEmpty(); }},
        {"effects under nohup, SIGHUP then SIGTERM", SIGTERM, effectsRunVariables, "report.json",
         [](const QString& f) { return !readLines(f + QStringLiteral("/effects-checkpoint.txt")).isEmpty(); }, true},
        {"modules, SIGTERM", SIGTERM,
         [](const QString& f) {
             return QStringList{QStringLiteral("REVUDAZEDE_AUTOMATION_MODULES=1"),
                                QStringLiteral("REVUDAZEDE_AUTOMATION_MODULE_REPORT=") + f + QStringLiteral("/modules.json"),
                                QStringLiteral("REVUDAZEDE_AUTOMATION_PROGRESS=") + f + QStringLiteral("/progress.jsonl")};
         },
         // Past the run's own row that it has begun.
         "modules.json", [](const QString& f) { return readLines(f + QStringLiteral("/progress.jsonl")).size() > 1; }},
        {"device effects queue, SIGTERM", SIGTERM,
         [](const QString& f) {
             return QStringList{
                 QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE=1"),
                 QStringLiteral("REVUDAZEDE_AUTOMATION_SIMULATOR=1"),
                 QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE_REPORT=") + f + QStringLiteral("/queue.json"),
                 QStringLiteral("REVUDAZEDE_AUTOMATION_PROGRESS=") + f + QStringLiteral("/progress.jsonl"),
                 QStringLiteral("REVUDAZEDE_AUTOMATION_STARTUP_SETTLE_MS=0"),
                 QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_MIN_COUNT=2"),
                 QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_INTERVAL_MS=1000"),
                 QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_MAX_MS=600000")};
         },
         // Polls a second apart: the run's repeated search.
         "queue.json", [&](const QString&) { return silent.polls() > pollsAtStart + 1; }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString here = folder + QStringLiteral("/case-") + QString::number(++n);
        ASSERT_TRUE(QDir().mkpath(here));
        pollsAtStart = silent.polls();
        QElapsedTimer sinceSignal;
        bool sent = false;
        bool outlivedHangup = false;
        // The child inherits an ignored signal as ignored, as under nohup.
        struct sigaction ignore = {}, before = {};
        ignore.sa_handler = SIG_IGN;
        if (c.hangupIgnored) {
            ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
        }
        const ProgramRun run = start(c.vars(here), 90000, [&](QProcess& p) {
            if (!waitFor([&] { return c.inProgress(here); }, 60000))
                return;
            if (c.hangupIgnored) {
                ::kill(pid_t(p.processId()), SIGHUP);
                outlivedHangup = !p.waitForFinished(1500);
            }
            sent = ::kill(pid_t(p.processId()), c.signal) == 0;
            sinceSignal.start();
        });
        if (c.hangupIgnored) {
            ::sigaction(SIGHUP, &before, nullptr);
            EXPECT_TRUE(outlivedHangup);
        }
        ASSERT_TRUE(sent) << run.stderrText.toStdString();
        ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
        // A stop, not a run carried on to its end (30 s of playback).
        EXPECT_LT(sinceSignal.elapsed(), 15000);
        EXPECT_EQ(run.exitStatus, QProcess::CrashExit);
        EXPECT_EQ(run.exitCode, c.signal);
        const QString reason = QStringLiteral("stopped by %1")
                                   .arg(c.signal == SIGTERM ? "SIGTERM" : c.signal == SIGINT ? "SIGINT" : "SIGHUP");
        const QJsonObject r = readJson(here + QLatin1Char('/') + QLatin1String(c.report));
        EXPECT_TRUE(r.value(QStringLiteral("stopped")).toBool()) << QJsonDocument(r).toJson().toStdString();
        EXPECT_FALSE(r.value(QStringLiteral("success")).toBool(true));
        EXPECT_EQ(r.value(QStringLiteral("haltReason")).toString(), reason);
        const QList<QJsonObject> rows = readRows(here + QStringLiteral("/progress.jsonl"));
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.last().value(QStringLiteral("status")).toString(), QStringLiteral("stopped"));
        ASSERT_FALSE(run.workingCopy.isEmpty()) << run.stderrText.toStdString();
        EXPECT_TRUE(run.stderrText.contains(QStringLiteral("self-test working copy removed: ") + run.workingCopy))
            << run.stderrText.toStdString();
        EXPECT_EQ(entries(run.workingCopy), QStringList{QStringLiteral("Log")});
        EXPECT_TRUE(run.log().contains(reason));
    }
}

// A run killed with SIGKILL leaves its copy; the next run removes it, proven
// by the owner file the run folder itself holds. A folder of the same shape
// (the killed run's folder copied whole, owner file and all) and one
// without an owner file are kept.
TEST_F(SelfTestProcess, TheNextRunRemovesAKilledRunsCopyAndKeepsALookalike)
{
    const QString cache = folder + QStringLiteral("/cache");
    const QString root = folder + QStringLiteral("/root");
    ASSERT_TRUE(QDir().mkpath(root));
    QStringList vars = effectsRunVariables(folder);
    vars << QStringLiteral("XDG_CACHE_HOME=") + cache << QStringLiteral("REVUDAZEDE_DATA_ROOT=") + root;
    QString killed;
    const ProgramRun run = start(vars, 90000, [&](QProcess& p) {
        QString seen;
        if (!waitFor([&] { return !readLines(folder + QStringLiteral("/effects-checkpoint.txt")).isEmpty(); }, 60000))
            return;
        killed = copyOnStderr(p, &seen);
        p.kill();
    });
    ASSERT_TRUE(run.finished);
    ASSERT_FALSE(killed.isEmpty()) << run.stderrText.toStdString();
    ASSERT_TRUE(QFileInfo(killed + QStringLiteral("/data")).isDir());
    const QString runs = QFileInfo(killed).absolutePath();
    const QString lookalike = runs + QStringLiteral("/20200101-000000-000-1");
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), killed, lookalike}), 0);
    const QString unowned = runs + QStringLiteral("/20200101-000000-000-2");
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), killed, unowned}), 0);
    ASSERT_TRUE(QFile::remove(unowned + QStringLiteral("/.run-owner")));
    const auto lookalikeBefore = fingerprint(lookalike);
    const auto unownedBefore = fingerprint(unowned);

    const ProgramRun next = start({QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK=1"),
                                   QStringLiteral("REVUDAZEDE_DATA_ROOT=") + root,
                                   QStringLiteral("XDG_CACHE_HOME=") + cache},
                                  60000);
    ASSERT_TRUE(next.finished) << next.stderrText.toStdString();
    EXPECT_EQ(next.exitCode, 0) << next.stderrText.toStdString();
    EXPECT_TRUE(next.stderrText.contains(QStringLiteral("self-test working copy of an ended run removed: ") + killed))
        << next.stderrText.toStdString();
    EXPECT_EQ(entries(killed), QStringList{QStringLiteral("Log")});
    EXPECT_EQ(fingerprint(lookalike), lookalikeBefore);
    EXPECT_EQ(fingerprint(unowned), unownedBefore);
    EXPECT_TRUE(QFileInfo(lookalike + QStringLiteral("/data")).isDir());
    EXPECT_EQ(entries(next.workingCopy), QStringList{QStringLiteral("Log")});
}

// A FIFO (nobody reading) at a path a run writes or reads, for each run
// kind that uses it: the run ends within seconds and fails, saying which
// path and why; the FIFO stays as it was.
TEST_F(SelfTestProcess, AFifoAtAPathTheRunUsesEndsItWithAReason)
{
    const QStringList effects = {QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS=1"),
                                 QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SKIP_LISTS=1")};
    const struct
    {
        const char* name;
        QStringList vars;
        const char* reportVariable;
        const char* fifo; // below the case's folder
        const char* what;
        // The batch-add run writes no halt into its report (it has its own
        // form): what it logs instead, when not the usual reason.
        bool batch = false;
        const char* logged = nullptr;
    } cases[] = {
        {"effects, progress", effects, "REVUDAZEDE_AUTOMATION_REPORT", "progress.jsonl", "progress file"},
        {"effects, checkpoint", effects, "REVUDAZEDE_AUTOMATION_REPORT", "effects-checkpoint.txt", "checkpoint file"},
        {"effects, control", effects, "REVUDAZEDE_AUTOMATION_REPORT", "control.json", "control file"},
        {"modules, progress",
         {QStringLiteral("REVUDAZEDE_AUTOMATION_MODULES=1"), QStringLiteral("REVUDAZEDE_AUTOMATION_MODULE_SCOPE=files")},
         "REVUDAZEDE_AUTOMATION_MODULE_REPORT", "progress.jsonl", "progress file"},
        {"device effects, progress", {QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS=1")},
         "REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_REPORT", "progress.jsonl", "progress file"},
        {"batch add, progress", {QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK=1")},
         "REVUDAZEDE_BATCH_ADD_BENCHMARK_REPORT", "progress.jsonl", "progress file", true},
        {"batch add, report", {QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK=1")},
         "REVUDAZEDE_BATCH_ADD_BENCHMARK_REPORT", "report.json", "report", true,
         "(a FIFO stands there, not a regular file)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString here = folder + QStringLiteral("/case-") + QString::number(++n);
        ASSERT_TRUE(QDir().mkpath(here));
        const QString fifo = here + QLatin1Char('/') + QLatin1String(c.fifo);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString report = here + QStringLiteral("/report.json");
        QStringList vars = c.vars;
        vars << QLatin1String(c.reportVariable) + QLatin1Char('=') + report
             << QStringLiteral("REVUDAZEDE_AUTOMATION_PROGRESS=") + here + QStringLiteral("/progress.jsonl")
             << QStringLiteral("REVUDAZEDE_AUTOMATION_CONTROL=") + here + QStringLiteral("/control.json");
        const ProgramRun run = start(vars, 60000);
        ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
        EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, 1);
        const QString reason = c.logged ? fifo + QStringLiteral(" ") + QLatin1String(c.logged)
                                        : QStringLiteral("%1 \"%2\" is a FIFO, not a regular file").arg(QLatin1String(c.what), fifo);
        EXPECT_TRUE(run.log().contains(reason)) << run.log().right(3000).toStdString();
        if (c.batch) {
            // The FIFO is never replaced by a file, nor taken for a report.
            EXPECT_EQ(run.stderrText.contains(QStringLiteral("self-test report: ") + report), fifo != report);
            struct stat st;
            ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            continue;
        }
        const QJsonObject r = readJson(report);
        EXPECT_FALSE(r.value(QStringLiteral("success")).toBool(true));
        EXPECT_FALSE(r.value(QStringLiteral("stopped")).toBool(false));
        EXPECT_TRUE(r.value(QStringLiteral("haltReason")).toString().startsWith(reason))
            << QJsonDocument(r).toJson().toStdString();
        struct stat st;
        ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

// The last progress row is the whole run's verdict, also where an inner run
// wrote the row before it: the device effects run whose own report is lost
// after its effects run passed, and the queue run whose device search found
// nothing (its rows were the queue's "running" heartbeats). Its stderr names
// no report this run did not write.
TEST_F(SelfTestProcess, DeviceRunsEndOnTheirOwnVerdictRow)
{
    Listener silent("127.0.0.1", false);
    ASSERT_TRUE(silent.ok());
    {
        SCOPED_TRACE("device effects, report lost");
        const QString here = folder + QStringLiteral("/device-effects");
        ASSERT_TRUE(QDir().mkpath(here));
        const QString report = here + QStringLiteral("/device-effects-crash-report.json");
        const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS=1"),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_REPORT=") + report,
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL_PLAYBACK_MS=300"),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL_LAYERS=1"),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_PROGRESS=") + folder
                                          + QStringLiteral("/device-effects-progress.jsonl")},
                                     90000, [&](QProcess&) {
                                         // Once the run has started, a folder takes the report's place.
                                         if (waitFor([&] { return !readLines(here + QStringLiteral("/effects-checkpoint.txt")).isEmpty(); },
                                                     60000))
                                             QDir().mkpath(report);
                                     });
        ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
        EXPECT_EQ(run.exitCode, 1);
        const QList<QJsonObject> rows = readRows(folder + QStringLiteral("/device-effects-progress.jsonl"));
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.last().value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
        EXPECT_EQ(rows.last().value(QStringLiteral("featureId")).toString(),
                  QStringLiteral("device.effects.play_delete_crash"));
        EXPECT_FALSE(run.stderrText.contains(QStringLiteral("self-test report: ") + report)) << run.stderrText.toStdString();
        EXPECT_TRUE(run.stderrText.contains(QStringLiteral("self-test report not written: ") + report));
    }
    {
        SCOPED_TRACE("device effects queue, no device found");
        const QString here = folder + QStringLiteral("/queue");
        ASSERT_TRUE(QDir().mkpath(here));
        const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE=1"),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_SIMULATOR=1"),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE_REPORT=") + here
                                          + QStringLiteral("/queue.json"),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_PROGRESS=") + here
                                          + QStringLiteral("/progress.jsonl"),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_STARTUP_SETTLE_MS=0"),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_MIN_COUNT=1"),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_INTERVAL_MS=1000"),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_MAX_MS=5000"),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_X=8"),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Y=8"),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_X=4"),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_Y=4"),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_QUEUE_ITEMS_PER_CELL=1"),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_QUEUE_SWITCH_MS=100"),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_QUEUE_CYCLES=1"),
                                      // The video list of a fresh data root is empty: the queue
                                      // says so at once, after its "running" rows, instead of
                                      // switching every effect for half a minute.
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_QUEUE_PHASES=video")},
                                     60000);
        ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_GT(silent.polls(), 0);
        QStringList failed;
        for (const QJsonValue& f : readJson(here + QStringLiteral("/queue.json")).value(QStringLiteral("failures")).toArray())
            failed << f.toObject().value(QStringLiteral("action")).toString();
        EXPECT_TRUE(failed.contains(QStringLiteral("device_search"))) << failed.join(' ').toStdString();
        const QList<QJsonObject> rows = readRows(here + QStringLiteral("/progress.jsonl"));
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.last().value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
        EXPECT_EQ(rows.last().value(QStringLiteral("stage")).toString(), QStringLiteral("device_effects_queue"));
    }
}

// The run folder, or its data, config or Log folder, swapped for a link
// early in the run:
// the run finds out within seconds, ends failed with the reason, and neither
// writes into the link's target nor removes anything there; the folder the
// link replaced is left to whoever moved it.
TEST_F(SelfTestProcess, AWorkingCopySwappedForALinkEndsTheRunAndIsNotWrittenThrough)
{
    const struct
    {
        const char* name;
        const char* swapped; // below the run folder; empty: the run folder itself
        // True: `swapped` is a file below the case's folder, swapped for a
        // link to the user's file (not a folder of the copy for a link to a folder).
        bool file = false;
        const char* reason = "is no longer the folder this run made";
        // stderr names the run's log (it still leads to the file the run wrote).
        bool logNamed = true;
    } cases[] = {{"data folder", "/data"},
                 {"config folder", "/config"},
                 {"Log folder", "/Log", false, "is no longer the folder this run made", false},
                 {"run folder", "", false, "is no longer the folder this run made", false},
                 {"progress file", "/progress.jsonl", true, "now leads to another file than the one this run wrote"},
                 // A fixed name beside the report: a link there is never followed.
                 {"checkpoint file", "/effects-checkpoint.txt", true, "is a link, not a regular file"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString here = folder + QStringLiteral("/case-") + QString::number(++n);
        const QString elsewhere = here + QStringLiteral("/elsewhere");
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        {
            QFile mine(elsewhere + QStringLiteral("/mine.txt"));
            ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
            mine.write("the user's");
        }
        QString copy;
        QString moved;
        const ProgramRun run = start(effectsRunVariables(here), 90000, [&](QProcess& p) {
            QString seen;
            if (!waitFor([&] { return !readLines(here + QStringLiteral("/effects-checkpoint.txt")).isEmpty(); }, 60000))
                return;
            copy = copyOnStderr(p, &seen);
            const QString target = (c.file ? here : copy) + QLatin1String(c.swapped);
            moved = target + QStringLiteral(".moved");
            if (QDir().rename(target, moved))
                QFile::link(c.file ? elsewhere + QStringLiteral("/mine.txt") : elsewhere, target);
        });
        ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
        ASSERT_FALSE(copy.isEmpty());
        EXPECT_EQ(run.exitCode, 1);
        const QJsonObject r = readJson(here + QStringLiteral("/report.json"));
        EXPECT_FALSE(r.value(QStringLiteral("success")).toBool(true));
        EXPECT_TRUE(r.value(QStringLiteral("haltReason")).toString().contains(QLatin1String(c.reason)))
            << QJsonDocument(r).toJson().toStdString();
        EXPECT_TRUE(QFileInfo((c.file ? here : copy) + QLatin1String(c.swapped)).isSymLink() || !*c.swapped);
        EXPECT_TRUE(c.file ? QFileInfo(moved).isFile() : QFileInfo(moved).isDir()) << run.stderrText.toStdString();
        QFile mine(elsewhere + QStringLiteral("/mine.txt"));
        ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
        EXPECT_EQ(mine.readAll(), QByteArray("the user's"));
        EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/Revudazede.conf")));
        EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/config")));
        EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/.run-owner")));
        // Not one log line, setting or file of the run went there.
        EXPECT_EQ(entries(elsewhere), QStringList{QStringLiteral("mine.txt")}) << entries(elsewhere).join(QLatin1Char(' ')).toStdString();
        // The log is named only while its path leads to the file the run wrote.
        const QString logLine = QStringLiteral("self-test log: ") + copy + QStringLiteral("/Log/log.txt\n");
        EXPECT_EQ(run.stderrText.contains(logLine), c.logNamed) << run.stderrText.toStdString();
        EXPECT_EQ(run.stderrText.contains(QStringLiteral("self-test log cannot be named: ")), !c.logNamed)
            << run.stderrText.toStdString();
    }
}

// A progress row the process cannot write (a read-only file system, a file
// where its folder should be) may be the run's verdict: stderr says which
// file and why, once, and the process exits 1 where it would have passed,
// so last night's "passed" row that stays last there is not taken for it.
TEST_F(SelfTestProcess, AProgressRowThatCannotBeWrittenFailsTheProcessAndSaysWhy)
{
    const QByteArray lastNight("{\"featureId\":\"selftest.batch_add_benchmark\",\"status\":\"passed\"}\n");
    const struct
    {
        const char* name;
        const char* progress; // below the case's folder
        bool readOnly;        // its folder bind-mounted read-only in a mount namespace of the run's own
        const char* why;      // on stderr; empty: the run passes
    } cases[] = {
        {"writable", "/rows/progress.jsonl", false, ""},
        {"read-only file system", "/rows/progress.jsonl", true, "Read-only file system"},
        {"a file where its folder should be", "/plain/progress.jsonl", false, "Not a directory"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString here = folder + QStringLiteral("/case-") + QString::number(++n);
        ASSERT_TRUE(QDir().mkpath(here + QStringLiteral("/rows")));
        ASSERT_TRUE(QDir().mkpath(here + QStringLiteral("/root")));
        ASSERT_TRUE(QDir().mkpath(here + QStringLiteral("/config")));
        const QString progress = here + QLatin1String(c.progress);
        for (const QString& file : {here + QStringLiteral("/plain"), here + QStringLiteral("/rows/progress.jsonl")}) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(lastNight);
        }
        const QString rows = here + QStringLiteral("/rows");
        QString program = QStringLiteral(PROGRAM_PATH);
        if (c.readOnly) {
            const QString mount = QStringLiteral("mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\" \"$0\"");
            if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                             mount, rows}) != 0) {
                std::printf("skipped: no read-only bind mount here\n");
                continue;
            }
            program = here + QStringLiteral("/ro.sh");
            QFile script(program);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(QStringLiteral("#!/bin/sh\nexec unshare -m sh -c '%1 && exec \"$1\"' '%2' '%3'\n")
                             .arg(mount, rows, QStringLiteral(PROGRAM_PATH))
                             .toUtf8());
            script.close();
            ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
        const ProgramRun run = startProgram(
            program,
            {QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK=1"), QStringLiteral("REVUDAZEDE_DATA_ROOT=") + here + QStringLiteral("/root"),
             QStringLiteral("XDG_CONFIG_HOME=") + here + QStringLiteral("/config"),
             QStringLiteral("XDG_CACHE_HOME=") + here + QStringLiteral("/cache"),
             QStringLiteral("REVUDAZEDE_AUTOMATION_PROGRESS=") + progress,
             QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK_REPORT=") + here + QStringLiteral("/report.json")},
            90000);
        ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
        EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
        const QString told = QStringLiteral("self-test progress file not written: %1 (%2)\n").arg(progress, QLatin1String(c.why));
        if (!*c.why) {
            EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
            EXPECT_EQ(readRows(progress).last().value(QStringLiteral("status")).toString(), QStringLiteral("passed"));
            EXPECT_FALSE(run.stderrText.contains(QStringLiteral("not written"))) << run.stderrText.toStdString();
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << run.stderrText.toStdString();
        EXPECT_EQ(run.stderrText.count(told), 1) << run.stderrText.toStdString();
        // Last night's row is all there is (at the file in the folder's place too).
        QFile f(c.readOnly ? progress : here + QStringLiteral("/plain"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), lastNight);
    }
}

// Every way a self-test process ends before, during or instead of its run
// leaves the whole process's verdict as the last progress row: never
// "passed", never the "passed" row an earlier run left there, and stderr
// names no report the process did not write (an earlier run's stands at the
// path). A stop taken inside the copy of a large file (sparse, far larger
// than the seconds the case may take) ends within seconds and leaves no
// part of it; a run that does not come back after the stop is ended 5 s
// later, its report written as stopped; one stuck in a long call that never
// turns the event loop (so the forced stop cannot reach it) is ended by the
// watchdog 8 s after the signal. Time the process spends stopped (SIGSTOP
// after the stop signal) does not count: it gets its 5 s after the continue.
TEST_F(SelfTestProcess, EveryWayAProcessEndsLeavesItsVerdictLast)
{
    // The working copy named on stderr, where a case reads it as it comes.
    QString copySeen;
    // SIGTERM once the run has begun (its report path is taken) and holds.
    const auto stopWhenHeld = [&](QProcess& p, const QString&, QElapsedTimer& sinceStop) {
        QString seen;
        copySeen = copyOnStderr(p, &seen);
        const QString log = copySeen + QStringLiteral("/Log/log.txt");
        waitFor([&] { return !readLines(log).filter(QStringLiteral("held for a test")).isEmpty(); }, 60000);
        ::kill(pid_t(p.processId()), SIGTERM);
        sinceStop.start();
    };
    const struct
    {
        const char* name;
        QStringList vars;
        // Acts on the running process (empty: nothing); here is the case's folder.
        std::function<void(QProcess&, const QString& here, QElapsedTimer& sinceStop)> during;
        int signal; // what ends it (0: a normal exit with code 1)
        const char* status;
        const char* reason; // in the last row's message
        bool reportWritten = false;
        qint64 minMs = 0; // after the stop, at least (the forced stop)
        bool largeFile = false; // in the data root
    } cases[] = {
        // Before any library is set up (noted, handed on once the pipes
        // exist), and at the start of main, before the application exists
        // or any update was looked for.
        {"SIGTERM before any library is set up", {QStringLiteral("REVUDAZEDE_SELFTEST_TEST_STOP_AT=preinit")}, {},
         SIGTERM, "stopped", "stopped by SIGTERM"},
        {"SIGTERM at the very start of main", {QStringLiteral("REVUDAZEDE_SELFTEST_TEST_STOP_AT=start")}, {},
         SIGTERM, "stopped", "stopped by SIGTERM"},
        {"SIGTERM during the removal of ended runs' copies", {QStringLiteral("REVUDAZEDE_SELFTEST_TEST_STOP_AT=removal")},
         {}, SIGTERM, "stopped", "stopped by SIGTERM"},
        {"SIGTERM during the copy of a large file", {},
         [](QProcess& p, const QString& here, QElapsedTimer& sinceStop) {
             // The part of the large file appears in the copy: the stop then.
             const QString runs = here + QStringLiteral("/cache/Revudazede/selftest");
             waitFor([&] {
                 for (const QString& run : QDir(runs).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                     if (QFileInfo(runs + QLatin1Char('/') + run + QStringLiteral("/data/big.rec")).size() > 0)
                         return true;
                 return false;
             }, 30000);
             ::kill(pid_t(p.processId()), SIGTERM);
             sinceStop.start();
         },
         SIGTERM, "stopped", "stopped by SIGTERM", false, 0, true},
        {"SIGTERM after the copy, before the first row", {QStringLiteral("REVUDAZEDE_SELFTEST_TEST_STOP_AT=copied")}, {},
         SIGTERM, "stopped", "stopped by SIGTERM"},
        // The run waits a little first (turning the event loop), so the
        // window's close comes before a quick run could end on a busy machine.
        {"the window closed before the run ended",
         {QStringLiteral("REVUDAZEDE_EXIT_AFTER_SHOWN_MS=0"), QStringLiteral("REVUDAZEDE_SELFTEST_TEST_HOLD_MS=1500")},
         {}, 0, "failed", "the program ended before its self-test runs did"},
        {"the video benchmark armed beside it",
         {QStringLiteral("REVUDAZEDE_VIDEO_BENCHMARK=1"), QStringLiteral("REVUDAZEDE_VIDEO_BENCHMARK_SECONDS=1"),
          QStringLiteral("REVUDAZEDE_VIDEO_BENCHMARK_LAYERS=1")},
         {}, 0, "failed", "the video benchmark ran instead of the self-test runs"},
        {"a run that does not come back after SIGTERM", {QStringLiteral("REVUDAZEDE_SELFTEST_TEST_HOLD_MS=120000")},
         stopWhenHeld, SIGTERM, "stopped", "stopped by SIGTERM", true, 4000},
        // Not even the forced stop reaches it: the watchdog ends it.
        {"a run in one long call that never turns the event loop",
         {QStringLiteral("REVUDAZEDE_SELFTEST_TEST_HOLD_MS=120000"), QStringLiteral("REVUDAZEDE_SELFTEST_TEST_HOLD_DEAF=1")},
         stopWhenHeld, SIGTERM, "stopped", "stopped by SIGTERM", false, 7000},
        // Stopped for longer than the watchdog waits, timed from the continue.
        {"a run stopped after SIGTERM and continued later", {QStringLiteral("REVUDAZEDE_SELFTEST_TEST_HOLD_MS=120000")},
         [&](QProcess& p, const QString& here, QElapsedTimer& sinceStop) {
             stopWhenHeld(p, here, sinceStop);
             // Taken in before the process is stopped.
             waitFor([&] {
                 return !readLines(copySeen + QStringLiteral("/Log/log.txt"))
                             .filter(QStringLiteral("SIGTERM received"))
                             .isEmpty();
             }, 10000);
             ::kill(pid_t(p.processId()), SIGSTOP);
             QThread::msleep(9000);
             ::kill(pid_t(p.processId()), SIGCONT);
             sinceStop.start();
         },
         SIGTERM, "stopped", "stopped by SIGTERM", true, 4000},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString here = folder + QStringLiteral("/case-") + QString::number(++n);
        const QString root = here + QStringLiteral("/root");
        const QString cache = here + QStringLiteral("/cache");
        const QString runs = cache + QStringLiteral("/Revudazede/selftest");
        const QString lookalike = runs + QStringLiteral("/20200101-000000-000-1");
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(QDir().mkpath(here + QStringLiteral("/config")));
        ASSERT_TRUE(QDir().mkpath(lookalike + QStringLiteral("/data")));
        if (c.largeFile) {
            // Sparse: it takes no room on the disk, its copy would take minutes.
            QFile big(root + QStringLiteral("/big.rec"));
            ASSERT_TRUE(big.open(QIODevice::WriteOnly));
            ASSERT_TRUE(big.resize(qint64(1) << 40) || big.resize(qint64(1) << 36));
        }
        const QString progress = here + QStringLiteral("/progress.jsonl");
        const QString report = here + QStringLiteral("/report.json");
        // What an earlier run left.
        for (const auto& file : {std::make_pair(progress, QByteArray("{\"featureId\":\"selftest.batch_add_benchmark\","
                                                                     "\"status\":\"passed\"}\n")),
                                 std::make_pair(report, QByteArray("{\"earlier\": true}\n"))}) {
            QFile f(file.first);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(file.second);
        }
        QStringList vars = c.vars;
        vars << QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK=1") << QStringLiteral("REVUDAZEDE_DATA_ROOT=") + root
             << QStringLiteral("XDG_CONFIG_HOME=") + here + QStringLiteral("/config")
             << QStringLiteral("XDG_CACHE_HOME=") + cache << QStringLiteral("REVUDAZEDE_AUTOMATION_PROGRESS=") + progress
             << QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK_REPORT=") + report;
        QElapsedTimer sinceStop;
        const ProgramRun run = start(vars, 90000, [&](QProcess& p) {
            if (c.during)
                c.during(p, here, sinceStop);
        });
        ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
        if (c.signal) {
            EXPECT_EQ(run.exitStatus, QProcess::CrashExit) << run.stderrText.toStdString();
            EXPECT_EQ(run.exitCode, c.signal);
        } else {
            EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
            EXPECT_EQ(run.exitCode, 1) << run.stderrText.toStdString();
        }
        if (sinceStop.isValid()) {
            // Generous for a loaded machine; the large file alone would take minutes.
            EXPECT_LT(sinceStop.elapsed(), 30000);
            EXPECT_GE(sinceStop.elapsed(), c.minMs);
        }
        const QList<QJsonObject> rows = readRows(progress);
        ASSERT_GE(rows.size(), 2) << run.stderrText.toStdString();
        EXPECT_EQ(rows.last().value(QStringLiteral("status")).toString(), QLatin1String(c.status))
            << QJsonDocument(rows.last()).toJson().toStdString() << run.stderrText.toStdString();
        EXPECT_TRUE(rows.last().value(QStringLiteral("message")).toString().contains(QLatin1String(c.reason)))
            << QJsonDocument(rows.last()).toJson().toStdString();
        // Named on stderr only when this process wrote it.
        const QJsonObject r = readJson(report);
        const bool written = !r.value(QStringLiteral("earlier")).toBool();
        EXPECT_EQ(run.stderrText.contains(QStringLiteral("self-test report: ") + report), written)
            << run.stderrText.toStdString();
        if (c.reportWritten) {
            EXPECT_TRUE(r.value(QStringLiteral("stopped")).toBool()) << QJsonDocument(r).toJson().toStdString();
            EXPECT_TRUE(readLines(copySeen + QStringLiteral("/Log/log.txt")).join('\n').contains(
                QStringLiteral("did not end within 5000 ms of the stop")));
        }
        // No copy stays, nor any part of the large file; the look-alike does.
        for (const QString& name : QDir(runs).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString run = runs + QLatin1Char('/') + name;
            if (run == lookalike)
                continue;
            EXPECT_FALSE(QFileInfo::exists(run + QStringLiteral("/data"))) << run.toStdString();
        }
        EXPECT_TRUE(QFileInfo(lookalike + QStringLiteral("/data")).isDir());
    }
}

namespace {

// A batch-add run held in its step (turning the event loop, deaf to the
// stop), in a folder of its own: data root, settings, cache, a progress
// file whose last row is an earlier run's "passed", and a report path.
QStringList heldRunVariables(const QString& here, int holdMs)
{
    for (const QString& sub : {QStringLiteral("/root"), QStringLiteral("/config")})
        QDir().mkpath(here + sub);
    QFile progress(here + QStringLiteral("/progress.jsonl"));
    if (progress.open(QIODevice::WriteOnly))
        progress.write("{\"featureId\":\"selftest.batch_add_benchmark\",\"status\":\"passed\"}\n");
    return {QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK=1"),
            QStringLiteral("REVUDAZEDE_SELFTEST_TEST_HOLD_MS=") + QString::number(holdMs),
            QStringLiteral("REVUDAZEDE_DATA_ROOT=") + here + QStringLiteral("/root"),
            QStringLiteral("XDG_CONFIG_HOME=") + here + QStringLiteral("/config"),
            QStringLiteral("XDG_CACHE_HOME=") + here + QStringLiteral("/cache"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_PROGRESS=") + here + QStringLiteral("/progress.jsonl"),
            QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK_REPORT=") + here + QStringLiteral("/report.json")};
}

// The working copy a run named in its stderr file ("" before it does).
QString copyNamedIn(const QString& stderrFile)
{
    QFile f(stderrFile);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("self-test working copy: (\\S+)\n")).match(QString::fromLocal8Bit(f.readAll()));
    return m.hasMatch() ? m.captured(1) : QString();
}

// Whether the run whose copy is named there holds in its step.
bool runHeld(const QString& stderrFile)
{
    const QString copy = copyNamedIn(stderrFile);
    return !copy.isEmpty()
        && !readLines(copy + QStringLiteral("/Log/log.txt")).filter(QStringLiteral("held for a test")).isEmpty();
}

QString readAllText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

} // namespace

// Every signal whose default action would end the process and that can be
// caught, sent mid-run, ends the run as a stop: the process ends by that
// very signal, the last progress row says "stopped by" it (never the
// "passed" an earlier run left last), the report says stopped, and the
// working copy goes. (SIGTERM, SIGINT and SIGHUP are tried on every run
// kind above.) A few runs go side by side to keep the test short.
TEST_F(SelfTestProcess, EveryStopSignalMidRunEndsTheRunAsAStop)
{
    // The defaults of SIGQUIT, SIGXCPU and SIGXFSZ would leave core files.
    const struct rlimit noCore = {0, 0};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
    const struct
    {
        const char* name;
        int signal;
    } cases[] = {
        {"SIGQUIT", SIGQUIT},     {"SIGUSR1", SIGUSR1},   {"SIGUSR2", SIGUSR2},   {"SIGALRM", SIGALRM},
        {"SIGPIPE", SIGPIPE},     {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF}, {"SIGXCPU", SIGXCPU},
        {"SIGXFSZ", SIGXFSZ},     {"SIGIO", SIGIO},       {"SIGPWR", SIGPWR},     {"SIGSTKFLT", SIGSTKFLT},
        {"SIGRTMIN", SIGRTMIN}, {"SIGRTMIN+1", SIGRTMIN + 1}, {"SIGRTMAX", SIGRTMAX},
    };
    constexpr int kSideBySide = 5;
    const int count = int(sizeof cases / sizeof cases[0]);
    for (int first = 0; first < count; first += kSideBySide) {
        struct Running
        {
            int index;
            QString here;
            std::unique_ptr<QProcess> process;
            bool sent = false;
        };
        std::vector<Running> batch;
        for (int i = first; i < std::min(count, first + kSideBySide); ++i) {
            Running r{i, folder + QStringLiteral("/case-") + QString::number(i), std::make_unique<QProcess>()};
            ASSERT_TRUE(QDir().mkpath(r.here));
            r.process->setProcessEnvironment(programEnvironment(heldRunVariables(r.here, 120000)));
            r.process->setStandardErrorFile(r.here + QStringLiteral("/stderr.txt"));
            r.process->setStandardOutputFile(QProcess::nullDevice());
            r.process->start(QStringLiteral(PROGRAM_PATH), QStringList());
            ASSERT_TRUE(r.process->waitForStarted(10000));
            batch.push_back(std::move(r));
        }
        // Each is sent its signal once its run holds in its step.
        waitFor([&] {
            bool all = true;
            for (Running& r : batch) {
                if (!r.sent && runHeld(r.here + QStringLiteral("/stderr.txt")))
                    r.sent = ::kill(pid_t(r.process->processId()), cases[r.index].signal) == 0;
                all = all && r.sent;
            }
            return all;
        }, 90000);
        for (Running& r : batch) {
            const auto& c = cases[r.index];
            SCOPED_TRACE(c.name);
            const bool finished = r.process->waitForFinished(60000);
            if (!finished)
                r.process->kill();
            r.process->waitForFinished(5000);
            const QString stderrText = readAllText(r.here + QStringLiteral("/stderr.txt"));
            EXPECT_TRUE(r.sent) << stderrText.toStdString();
            ASSERT_TRUE(finished) << stderrText.toStdString();
            EXPECT_EQ(r.process->exitStatus(), QProcess::CrashExit) << stderrText.toStdString();
            EXPECT_EQ(r.process->exitCode(), c.signal);
            const QString reason = QStringLiteral("stopped by ") + QLatin1String(c.name);
            const QList<QJsonObject> rows = readRows(r.here + QStringLiteral("/progress.jsonl"));
            ASSERT_GE(rows.size(), 2) << stderrText.toStdString();
            EXPECT_EQ(rows.last().value(QStringLiteral("status")).toString(), QStringLiteral("stopped"))
                << QJsonDocument(rows.last()).toJson().toStdString();
            EXPECT_TRUE(rows.last().value(QStringLiteral("message")).toString().contains(reason))
                << QJsonDocument(rows.last()).toJson().toStdString();
            EXPECT_TRUE(readJson(r.here + QStringLiteral("/report.json")).value(QStringLiteral("stopped")).toBool());
            const QString copy = copyNamedIn(r.here + QStringLiteral("/stderr.txt"));
            ASSERT_FALSE(copy.isEmpty());
            EXPECT_TRUE(stderrText.contains(QStringLiteral("self-test working copy removed: ") + copy))
                << stderrText.toStdString();
            EXPECT_EQ(entries(copy), QStringList{QStringLiteral("Log")});
            EXPECT_TRUE(readAllText(copy + QStringLiteral("/Log/log.txt")).contains(reason));
        }
    }
}

// A stop that comes during a run's last step, which does not turn the event
// loop: while the batch add places its fixtures (the placement ending within
// the run's grace: every fixture is placed and the report written), or while
// a run's report is written (the batch add's, the guided run's). The stop is
// never lost to the quit that follows: the process ends by that very signal
// (never exit 0 or 1), the log says it came, the report says the run was
// stopped and why (it is no finished run's report), and so does the last
// progress row.
TEST_F(SelfTestProcess, AStopDuringARunsLastStepEndsTheProcessByItsSignal)
{
    // The default of SIGQUIT would leave core files.
    const struct rlimit noCore = {0, 0};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
    const struct
    {
        const char* name;
        bool guided;
        const char* point;
        int signal;
        const char* signalName;
    } cases[] = {
        {"batch add mid-placement, SIGTERM", false, "placement", SIGTERM, "SIGTERM"},
        {"batch add mid-placement, SIGINT", false, "placement", SIGINT, "SIGINT"},
        {"batch add mid-placement, SIGHUP", false, "placement", SIGHUP, "SIGHUP"},
        {"batch add mid-placement, SIGQUIT", false, "placement", SIGQUIT, "SIGQUIT"},
        {"batch add writing its report, SIGTERM", false, "report", SIGTERM, "SIGTERM"},
        {"batch add writing its report, SIGINT", false, "report", SIGINT, "SIGINT"},
        {"batch add writing its report, SIGHUP", false, "report", SIGHUP, "SIGHUP"},
        {"batch add writing its report, SIGQUIT", false, "report", SIGQUIT, "SIGQUIT"},
        {"guided run writing its report, SIGTERM", true, "report", SIGTERM, "SIGTERM"},
        {"guided run writing its report, SIGINT", true, "report", SIGINT, "SIGINT"},
        {"guided run writing its report, SIGHUP", true, "report", SIGHUP, "SIGHUP"},
        {"guided run writing its report, SIGQUIT", true, "report", SIGQUIT, "SIGQUIT"},
    };
    // A few side by side keep the test short.
    constexpr int kSideBySide = 4;
    const int count = int(sizeof cases / sizeof cases[0]);
    for (int first = 0; first < count; first += kSideBySide) {
        struct Running
        {
            int index;
            QString here;
            std::unique_ptr<QProcess> process;
        };
        std::vector<Running> batch;
        for (int i = first; i < std::min(count, first + kSideBySide); ++i) {
            const auto& c = cases[i];
            Running r{i, folder + QStringLiteral("/case-") + QString::number(i), std::make_unique<QProcess>()};
            ASSERT_TRUE(QDir().mkpath(r.here));
            QStringList vars = heldRunVariables(r.here, 0);
            if (c.guided)
                vars << QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK") << QStringLiteral("REVUDAZEDE_AUTOMATION_GUIDED=1")
                     << QStringLiteral("REVUDAZEDE_AUTOMATION_GUIDED_REPORT=") + r.here + QStringLiteral("/report.json");
            else
                vars << QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK=2000");
            vars << QStringLiteral("REVUDAZEDE_SELFTEST_TEST_STOP_AT=") + QLatin1String(c.point)
                 << QStringLiteral("REVUDAZEDE_SELFTEST_TEST_STOP_SIGNAL=") + QString::number(c.signal);
            r.process->setProcessEnvironment(programEnvironment(vars));
            r.process->setStandardErrorFile(r.here + QStringLiteral("/stderr.txt"));
            r.process->setStandardOutputFile(QProcess::nullDevice());
            r.process->start(QStringLiteral(PROGRAM_PATH), QStringList());
            ASSERT_TRUE(r.process->waitForStarted(10000));
            batch.push_back(std::move(r));
        }
        for (Running& r : batch) {
            const auto& c = cases[r.index];
            SCOPED_TRACE(c.name);
            const bool finished = r.process->waitForFinished(120000);
            if (!finished)
                r.process->kill();
            r.process->waitForFinished(5000);
            const QString stderrText = readAllText(r.here + QStringLiteral("/stderr.txt"));
            ASSERT_TRUE(finished) << stderrText.toStdString();
            EXPECT_EQ(r.process->exitStatus(), QProcess::CrashExit) << stderrText.toStdString();
            EXPECT_EQ(r.process->exitCode(), c.signal) << stderrText.toStdString();
            const QString reason = QStringLiteral("stopped by ") + QLatin1String(c.signalName);
            const QString report = r.here + QStringLiteral("/report.json");
            const QJsonObject rep = readJson(report);
            if (!c.guided) {
                EXPECT_EQ(rep.value(QStringLiteral("pointCount")).toInt(), 2000)
                    << QJsonDocument(rep).toJson().toStdString();
                EXPECT_EQ(rep.value(QStringLiteral("matrix")).toString(), QStringLiteral("14x15x10"));
            } else {
                EXPECT_FALSE(rep.value(QStringLiteral("steps")).toArray().isEmpty())
                    << QJsonDocument(rep).toJson().toStdString();
            }
            EXPECT_TRUE(rep.value(QStringLiteral("stopped")).toBool()) << QJsonDocument(rep).toJson().toStdString();
            EXPECT_EQ(rep.value(QStringLiteral("haltReason")).toString(), reason);
            EXPECT_FALSE(rep.value(QStringLiteral("success")).toBool(true));
            EXPECT_TRUE(stderrText.contains(QStringLiteral("self-test report: ") + report)) << stderrText.toStdString();
            const QList<QJsonObject> rows = readRows(r.here + QStringLiteral("/progress.jsonl"));
            ASSERT_GE(rows.size(), 2) << stderrText.toStdString();
            EXPECT_EQ(rows.last().value(QStringLiteral("status")).toString(), QStringLiteral("stopped"))
                << QJsonDocument(rows.last()).toJson().toStdString();
            EXPECT_TRUE(rows.last().value(QStringLiteral("message")).toString().contains(reason))
                << QJsonDocument(rows.last()).toJson().toStdString();
            const QString copy = copyNamedIn(r.here + QStringLiteral("/stderr.txt"));
            ASSERT_FALSE(copy.isEmpty());
            EXPECT_TRUE(readAllText(copy + QStringLiteral("/Log/log.txt"))
                            .contains(QLatin1String(c.signalName) + QStringLiteral(" received")));
        }
    }
}

// A run that never reaches its verdict (killed with SIGKILL in start-up or
// mid-run, ended by Qt on a fatal message, its display gone) can write
// nothing as it ends; the row it left when it began, and the "did not
// finish" row that follows it as soon as the process is gone, say so: the
// next read shows "did not finish" last, with the run's start time and what
// it ran, never the "passed" an earlier run left last.
TEST_F(SelfTestProcess, ARunThatDiesBeforeItsVerdictLeavesADidNotFinishRowLast)
{
    // The default of SIGABRT would leave core files.
    const struct rlimit noCore = {0, 0};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
    const auto held = [](QProcess& p) {
        QString seen;
        const QString copy = copyOnStderr(p, &seen);
        return !copy.isEmpty()
            && waitFor([&] {
                   return !readLines(copy + QStringLiteral("/Log/log.txt")).filter(QStringLiteral("held for a test")).isEmpty()
                       || p.state() == QProcess::NotRunning;
               }, 60000);
    };
    std::unique_ptr<QProcess> display;
    const struct
    {
        const char* name;
        QStringList vars;
        std::function<void(QProcess&)> during;
        // The run had begun (its own "running" row stands before).
        bool runBegun;
        bool needsDisplay = false;
    } cases[] = {
        {"SIGKILL in start-up", {},
         [](QProcess& p) {
             QString seen;
             copyOnStderr(p, &seen);
             ::kill(pid_t(p.processId()), SIGKILL);
         },
         false},
        {"SIGKILL mid-run", {QStringLiteral("REVUDAZEDE_SELFTEST_TEST_HOLD_MS=120000")},
         [&](QProcess& p) {
             held(p);
             ::kill(pid_t(p.processId()), SIGKILL);
         },
         true},
        {"Qt's fatal message mid-run",
         {QStringLiteral("REVUDAZEDE_SELFTEST_TEST_HOLD_MS=120000"), QStringLiteral("REVUDAZEDE_SELFTEST_TEST_FATAL=1")},
         {}, true},
        {"the display gone mid-run", {QStringLiteral("REVUDAZEDE_SELFTEST_TEST_HOLD_MS=120000")},
         [&](QProcess& p) {
             held(p);
             display->kill();
             display->waitForFinished(5000);
         },
         true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString here = folder + QStringLiteral("/case-") + QString::number(++n);
        QStringList vars = heldRunVariables(here, 0);
        vars << c.vars;
        if (c.needsDisplay) {
            // A display of its own, on a number it picks itself.
            display = std::make_unique<QProcess>();
            display->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                   QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                                   QStringLiteral("-screen"), QStringLiteral("0"),
                                                   QStringLiteral("1280x1024x24")});
            if (!display->waitForStarted(5000)) {
                std::cout << "skipped (no Xvfb): " << c.name << std::endl;
                continue;
            }
            ASSERT_TRUE(waitFor([&] {
                display->waitForReadyRead(100);
                return display->canReadLine();
            }, 20000));
            const QString number = QString::fromLatin1(display->readLine()).trimmed();
            vars << QStringLiteral("QT_QPA_PLATFORM=xcb") << QStringLiteral("DISPLAY=:") + number;
        }
        const ProgramRun run = start(vars, 90000, c.during);
        ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
        EXPECT_FALSE(run.exitStatus == QProcess::NormalExit && run.exitCode == 0) << run.stderrText.toStdString();
        const QString progress = here + QStringLiteral("/progress.jsonl");
        // Written as soon as the process is gone.
        waitFor([&] {
            const QList<QJsonObject> rows = readRows(progress);
            return !rows.isEmpty()
                && rows.last().value(QStringLiteral("status")).toString() == QStringLiteral("did not finish");
        }, 10000);
        const QList<QJsonObject> rows = readRows(progress);
        ASSERT_GE(rows.size(), 2) << run.stderrText.toStdString();
        const QJsonObject& last = rows.last();
        EXPECT_EQ(last.value(QStringLiteral("status")).toString(), QStringLiteral("did not finish"))
            << QJsonDocument(last).toJson().toStdString() << run.stderrText.toStdString();
        const QString message = last.value(QStringLiteral("message")).toString();
        EXPECT_TRUE(message.contains(QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("did not finish: started "))) << message.toStdString();
        EXPECT_EQ(rows.count(last), 1);
        if (c.runBegun) {
            EXPECT_EQ(last.value(QStringLiteral("featureId")).toString(), QStringLiteral("selftest.batch_add_benchmark"));
            // The run's own row from when it began, with the same start.
            const QJsonObject& begun = rows.at(rows.size() - 2);
            EXPECT_EQ(begun.value(QStringLiteral("status")).toString(), QStringLiteral("running"));
            const QRegularExpressionMatch started =
                QRegularExpression(QStringLiteral("started (\\S+),")).match(begun.value(QStringLiteral("message")).toString());
            ASSERT_TRUE(started.hasMatch()) << QJsonDocument(begun).toJson().toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("started ") + started.captured(1))) << message.toStdString();
        }
        if (display) {
            display->kill();
            display->waitForFinished(5000);
            display.reset();
        }
    }
}

namespace {

// An X display on a loopback port of this namespace (6000 + display) that
// refuses every client at the connection set-up, as a server does to a
// client without its authorisation.
class RefusingDisplay
{
public:
    explicit RefusingDisplay(int display)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(6000 + display));
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 4) != 0) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_thread = std::thread([this] { serve(); });
    }
    ~RefusingDisplay()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    int refused() const { return m_refused; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            timeval tv{2, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            // The client's set-up request (its first byte says its byte
            // order), answered "Failed" with a reason.
            unsigned char request[512];
            if (::recv(client, request, sizeof request, 0) > 0) {
                const bool msbFirst = request[0] == 'B';
                const auto card16 = [msbFirst](QByteArray& out, int at, int v) {
                    out[at] = char(msbFirst ? v >> 8 : v & 0xff);
                    out[at + 1] = char(msbFirst ? v & 0xff : v >> 8);
                };
                QByteArray reason("No protocol specified (refused by the test)");
                while (reason.size() % 4)
                    reason.append(' ');
                QByteArray reply(8, '\0');
                reply[0] = 0; // Failed
                reply[1] = char(reason.size());
                card16(reply, 2, 11);
                card16(reply, 4, 0);
                card16(reply, 6, reason.size() / 4);
                reply += reason;
                if (::send(client, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL) == reply.size())
                    ++m_refused;
            }
            ::close(client);
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_refused{0};
    std::thread m_thread;
};

} // namespace

// A self-test run started where no window can open (a CI job, an ssh
// session without X): Qt ends the process while the application object is
// made, before any run wrote a row. The progress file's last row is then
// the process's own "failed" naming the cause, never the "passed" an
// earlier run left last, and the exit stays non-zero: Qt's abort, or as
// pid 1 of a pid namespace (where the abort is ignored) SIGSEGV.
TEST_F(SelfTestProcess, ARunWhoseWindowSystemCannotStartFailsNamingTheCause)
{
    // The aborts would leave core files.
    const struct rlimit noCore = {0, 0};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
    RefusingDisplay refusing(42);
    ASSERT_TRUE(refusing.ok());
    const bool pidNamespace =
        QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-pf"), QStringLiteral("true")}) == 0;
    const QString asPid1 = folder + QStringLiteral("/as-pid-1.sh");
    {
        QFile f(asPid1);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexec unshare -pf '" PROGRAM_PATH "'\n");
    }
    ASSERT_TRUE(QFile::setPermissions(asPid1, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const struct
    {
        const char* name;
        QStringList vars; // "NAME" alone: unset
        const char* cause; // in the row's message
        int signal;
        bool pid1 = false;
    } cases[] = {
        {"nothing set, as a CI job starts it",
         {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")},
         "could not connect to display", SIGABRT},
        {"DISPLAY naming no display", {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=:97")},
         "could not connect to display :97", SIGABRT},
        {"a display that refuses the connection",
         {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=127.0.0.1:42")},
         "could not connect to display 127.0.0.1:42", SIGABRT},
        {"no such platform plugin", {QStringLiteral("QT_QPA_PLATFORM=nowindow")},
         "Could not find the Qt platform plugin \"nowindow\"", SIGABRT},
        // Where the Wayland plugin is not installed, as here, this is the
        // plugin missing.
        {"Wayland without a compositor",
         {QStringLiteral("QT_QPA_PLATFORM=wayland"), QStringLiteral("WAYLAND_DISPLAY=wayland-97"),
          QStringLiteral("DISPLAY")},
         "platform plugin \"wayland\"", SIGABRT},
        {"as pid 1 of a pid namespace", {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=:97")},
         "could not connect to display :97", SIGSEGV, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.pid1 && !pidNamespace) {
            std::cout << "skipped (no pid namespace can be made here): " << c.name << std::endl;
            continue;
        }
        const QString here = folder + QStringLiteral("/case-") + QString::number(++n);
        QStringList vars = heldRunVariables(here, 0);
        vars << QStringLiteral("XDG_RUNTIME_DIR=") + here << c.vars;
        const ProgramRun run = startProgram(c.pid1 ? asPid1 : QStringLiteral(PROGRAM_PATH), vars, 60000);
        ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
        EXPECT_EQ(run.exitStatus, QProcess::CrashExit) << run.stderrText.toStdString();
        EXPECT_EQ(run.exitCode, c.signal) << run.stderrText.toStdString();
        const QList<QJsonObject> rows = readRows(here + QStringLiteral("/progress.jsonl"));
        ASSERT_EQ(rows.size(), 2) << run.stderrText.toStdString();
        const QJsonObject& last = rows.last();
        EXPECT_EQ(last.value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
        EXPECT_EQ(last.value(QStringLiteral("featureId")).toString(), QStringLiteral("selftest.process"));
        const QString message = last.value(QStringLiteral("message")).toString();
        EXPECT_TRUE(message.startsWith(QStringLiteral("the window system could not start"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.cause))) << message.toStdString();
        // No run began: no report, no working copy.
        EXPECT_FALSE(QFileInfo::exists(here + QStringLiteral("/report.json")));
        EXPECT_FALSE(run.stderrText.contains(QStringLiteral("self-test working copy:"))) << run.stderrText.toStdString();
    }
    EXPECT_GE(refusing.refused(), 1);
}

// A passing run whose stdout, stderr or both lead into a pipe nobody reads
// any longer (piped into "head -c1", which has ended) passes: exit 0 and a
// last row "passed". Its first lines to stderr come while it removes the
// copy an ended run left, which goes all the same.
TEST_F(SelfTestProcess, AClosedOutputIsNoFailureOfAPassingRun)
{
    const struct
    {
        const char* name;
        bool stdoutClosed;
        bool stderrClosed;
        // Not open at all (a shell's >&-), rather than a pipe nobody reads:
        // the next file the program opens would take the number.
        bool notOpen = false;
        bool stdinNotOpen = false;
    } cases[] = {
        {"stdout and stderr closed", true, true},
        {"stdout closed", true, false},
        {"stderr closed", false, true},
        {"stdout and stderr not open", true, true, true},
        {"stdin and stderr not open", false, true, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString here = folder + QStringLiteral("/closed-") + QString::number(++n);
        const QStringList vars = heldRunVariables(here, 0);
        // What a killed run left: its lock went with it.
        const QString ended = here + QStringLiteral("/cache/Revudazede/selftest/20200101-000000-000-9");
        for (const QString& sub : {QStringLiteral("/data/Config"), QStringLiteral("/config"), QStringLiteral("/Log")})
            ASSERT_TRUE(QDir().mkpath(ended + sub));
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(ended).constData(), &st), 0);
        {
            QFile owner(ended + QStringLiteral("/.run-owner"));
            ASSERT_TRUE(owner.open(QIODevice::WriteOnly));
            owner.write("pid 1\nstart 1\nboot x\ndevice " + QByteArray::number(quint64(st.st_dev)) + "\ninode "
                        + QByteArray::number(quint64(st.st_ino)) + "\nlock flock\n");
        }
        int closedPipe[2];
        ASSERT_EQ(::pipe2(closedPipe, O_CLOEXEC), 0);
        const QByteArray open = QFile::encodeName(here + QStringLiteral("/open-output.txt"));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (const auto& stream : {std::make_pair(1, c.stdoutClosed), std::make_pair(2, c.stderrClosed)}) {
            if (stream.second && c.notOpen)
                posix_spawn_file_actions_addclose(&actions, stream.first);
            else if (stream.second)
                posix_spawn_file_actions_adddup2(&actions, closedPipe[1], stream.first);
            else
                posix_spawn_file_actions_addopen(&actions, stream.first, open.constData(), O_WRONLY | O_CREAT | O_APPEND,
                                                 0644);
        }
        if (c.stdinNotOpen)
            posix_spawn_file_actions_addclose(&actions, 0);
        std::vector<QByteArray> environment;
        for (const QString& v : programEnvironment(vars).toStringList())
            environment.push_back(v.toLocal8Bit());
        std::vector<char*> envp;
        for (QByteArray& v : environment)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        QByteArray program(PROGRAM_PATH);
        char* argv[] = {program.data(), nullptr};
        pid_t pid = 0;
        // Nobody reads the pipe from here on: every write to it fails.
        ::close(closedPipe[0]);
        const int spawned = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(closedPipe[1]);
        ASSERT_EQ(spawned, 0);
        int status = 0;
        const bool done = waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 90000);
        if (!done) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        const QString output = readAllText(QFile::decodeName(open));
        ASSERT_TRUE(done) << output.toStdString();
        EXPECT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? WTERMSIG(status) : -1) << output.toStdString();
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << output.toStdString();
        const QList<QJsonObject> rows = readRows(here + QStringLiteral("/progress.jsonl"));
        ASSERT_GE(rows.size(), 2);
        EXPECT_EQ(rows.last().value(QStringLiteral("status")).toString(), QStringLiteral("passed"))
            << QJsonDocument(rows.last()).toJson().toStdString();
        EXPECT_FALSE(QFileInfo::exists(ended + QStringLiteral("/data")));
        // The run's own copy went too.
        const QString runs = QFileInfo(ended).absolutePath();
        for (const QString& name : QDir(runs).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            EXPECT_FALSE(QFileInfo::exists(runs + QLatin1Char('/') + name + QStringLiteral("/data"))) << name.toStdString();
    }
}

// A run started in another time namespace (unshare -T, its boot-time and
// monotonic clocks shifted by a day, so every process start time it reads
// is shifted too) keeps the copy of a run that is still going: the live
// run holds the lock on its owner file. The live run then ends as the stop
// it is sent, not as a failure for a copy gone under it.
TEST_F(SelfTestProcess, ARunInAnotherTimeNamespaceKeepsALiveRunsCopy)
{
    const QStringList shift = {QStringLiteral("-T"), QStringLiteral("--boottime"), QStringLiteral("86400"),
                               QStringLiteral("--monotonic"), QStringLiteral("86400")};
    if (QProcess::execute(QStringLiteral("unshare"), shift + QStringList{QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no time namespace can be made here (unshare -T needs CAP_SYS_ADMIN)";
    const QString live = folder + QStringLiteral("/live");
    const QStringList liveVars = heldRunVariables(live, 60000);
    QProcess liveRun;
    liveRun.setProcessEnvironment(programEnvironment(liveVars));
    liveRun.setStandardErrorFile(live + QStringLiteral("/stderr.txt"));
    liveRun.setStandardOutputFile(QProcess::nullDevice());
    liveRun.start(QStringLiteral(PROGRAM_PATH), QStringList());
    ASSERT_TRUE(liveRun.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return runHeld(live + QStringLiteral("/stderr.txt")); }, 60000))
        << readAllText(live + QStringLiteral("/stderr.txt")).toStdString();
    const QString liveCopy = copyNamedIn(live + QStringLiteral("/stderr.txt"));

    // The same cache and data root, from the shifted clocks.
    const QString shifted = folder + QStringLiteral("/shifted");
    QStringList vars = heldRunVariables(shifted, 0);
    vars << QStringLiteral("XDG_CACHE_HOME=") + live + QStringLiteral("/cache")
         << QStringLiteral("REVUDAZEDE_DATA_ROOT=") + live + QStringLiteral("/root");
    const QString script = folder + QStringLiteral("/in-time-namespace.sh");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexec unshare " + shift.join(QLatin1Char(' ')).toLocal8Bit() + " '" PROGRAM_PATH "'\n");
    }
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const ProgramRun other = startProgram(script, vars, 90000);
    ASSERT_TRUE(other.finished) << other.stderrText.toStdString();
    EXPECT_EQ(other.exitCode, 0) << other.stderrText.toStdString();
    EXPECT_FALSE(other.stderrText.contains(liveCopy)) << other.stderrText.toStdString();
    EXPECT_TRUE(QFileInfo(liveCopy + QStringLiteral("/data")).isDir());
    EXPECT_TRUE(QFileInfo(liveCopy + QStringLiteral("/config")).isDir());

    ASSERT_EQ(::kill(pid_t(liveRun.processId()), SIGTERM), 0);
    ASSERT_TRUE(liveRun.waitForFinished(60000));
    EXPECT_EQ(liveRun.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(liveRun.exitCode(), SIGTERM);
    const QList<QJsonObject> rows = readRows(live + QStringLiteral("/progress.jsonl"));
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.last().value(QStringLiteral("status")).toString(), QStringLiteral("stopped"))
        << QJsonDocument(rows.last()).toJson().toStdString();
    const QString liveStderr = readAllText(live + QStringLiteral("/stderr.txt"));
    EXPECT_TRUE(liveStderr.contains(QStringLiteral("self-test working copy removed: ") + liveCopy))
        << liveStderr.toStdString();
}
