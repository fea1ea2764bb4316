// The program started as a new user would, with self-test switches, inside
// this test's own network namespace: a controller simulator answers polls
// on 127.0.0.1:6454 and counts the ArtDmx frames it hears; a receiver on a
// dummy interface of the namespace must hear nothing.

#include "SelfTestProcessSupport.h"
#include "SmallDisk.h"

#include <cerrno>
#include <cstring>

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
// one exit code for both.
TEST_F(SelfTestProcess, TwoSwitchesRunOneAfterTheOther)
{
    const QString effects = folder + QStringLiteral("/effects.json");
    const QString batch = folder + QStringLiteral("/batch.json");
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_REPORT=") + effects,
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SKIP_LISTS=1"),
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
        ASSERT_TRUE(disk.fill());
        const ProgramRun run = start({QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK=1"),
                                      QStringLiteral("REVUDAZEDE_DATA_ROOT=") + root,
                                      QStringLiteral("XDG_CONFIG_HOME=") + config,
                                      QStringLiteral("XDG_CACHE_HOME=") + disk.path()},
                                     120000);
        ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.stderrText.contains(noSpace)) << run.stderrText.right(3000).toStdString();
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
