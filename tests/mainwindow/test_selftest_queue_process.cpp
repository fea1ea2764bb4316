// The device effects queue run of the program itself, in this test's own
// network namespace, against two simulated controllers (127.0.0.1 and
// 127.0.0.2): the search needs exactly the two, the queue switches its cells
// while frames reach both, and a wrong-case phase name fails the run.

#include "SelfTestProcessSupport.h"

using namespace selftest_process;

namespace {

QStringList queueVariables(const QString& folder, const QString& phases)
{
    return {QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE=1"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_SIMULATOR=1"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE_REPORT=") + folder
                + QStringLiteral("/device-effects-queue-report.json"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_PROGRESS=") + folder + QStringLiteral("/progress.jsonl"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_MIN_COUNT=2"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_INTERVAL_MS=1000"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_MAX_MS=5000"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_STARTUP_SETTLE_MS=0"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_X=8"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Y=8"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_X=4"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_Y=4"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_QUEUE_ITEMS_PER_CELL=1"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_QUEUE_SWITCH_MS=100"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_QUEUE_CYCLES=1"),
            QStringLiteral("REVUDAZEDE_AUTOMATION_QUEUE_PHASES=") + phases};
}

QJsonObject stepNamed(const QJsonObject& report, const QString& action)
{
    for (const QJsonValue& s : report.value(QStringLiteral("steps")).toArray())
        if (s.toObject().value(QStringLiteral("action")).toString() == action)
            return s.toObject();
    return {};
}

} // namespace

// Exactly two controllers pass a minimum of two (the search asked for more
// than the minimum before); every switched cell sends at least one frame,
// so both controllers hear DMX even at 100 ms per cell.
TEST_F(SelfTestProcess, DeviceEffectsQueueWithTwoControllersPasses)
{
    Listener second("127.0.0.2", false);
    Listener first("127.0.0.1", true, {&second});
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    QElapsedTimer clock;
    clock.start();
    const ProgramRun run = start(queueVariables(folder, QStringLiteral("common")), 300000);
    std::printf("device effects queue run: %lld ms\n", static_cast<long long>(clock.elapsed()));
    ASSERT_TRUE(run.finished) << run.stderrText.toStdString();

    const QString reportPath = folder + QStringLiteral("/device-effects-queue-report.json");
    const QJsonObject report = readJson(reportPath);
    const QJsonObject queue = readJson(folder + QStringLiteral("/effects-queue-report.json"));
    EXPECT_EQ(run.exitCode, 0) << QJsonDocument(report).toJson().toStdString()
                               << QJsonDocument(queue.value(QStringLiteral("failures")).toArray()).toJson().toStdString()
                               << run.log().right(3000).toStdString();
    EXPECT_TRUE(report.value(QStringLiteral("success")).toBool());
    EXPECT_TRUE(queue.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(report.value(QStringLiteral("effectsReportPath")).toString(),
              folder + QStringLiteral("/effects-queue-report.json"));
    QStringList keys = keysInFileOrder(reportPath);
    ASSERT_FALSE(keys.isEmpty());
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted);

    const QJsonObject search = stepNamed(report, QStringLiteral("device_search"));
    EXPECT_TRUE(search.value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(search.value(QStringLiteral("message")).toString().startsWith(QStringLiteral("rows=2 min=2 ")))
        << search.value(QStringLiteral("message")).toString().toStdString();
    EXPECT_TRUE(stepNamed(report, QStringLiteral("udp_send_route_ready")).value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(stepNamed(report, QStringLiteral("matrix_setup")).value(QStringLiteral("message")).toString(),
              QStringLiteral("matrix=8x8x1"));
    const QJsonObject setup = queue.value(QStringLiteral("setup")).toObject();
    EXPECT_TRUE(setup.value(QStringLiteral("matrixPreset")).toBool());
    EXPECT_EQ(setup.value(QStringLiteral("lampItems")).toInt(), 16);
    const QJsonObject common = queue.value(QStringLiteral("phaseCommon")).toObject();
    EXPECT_TRUE(common.value(QStringLiteral("fillOk")).toBool());
    EXPECT_TRUE(common.value(QStringLiteral("switchOk")).toBool());

    EXPECT_GT(first.dmx(), 0);
    EXPECT_GT(second.dmx(), 0);

    const QStringList heartbeat = readLines(folder + QStringLiteral("/effects-queue-heartbeat.txt"));
    ASSERT_EQ(heartbeat.size(), 1);
    EXPECT_TRUE(heartbeat.first().endsWith(QStringLiteral("queue automation end success=1")));
    const QStringList rows = readLines(folder + QStringLiteral("/progress.jsonl"));
    ASSERT_GE(rows.size(), 4);
    for (const QString& row : rows)
        EXPECT_EQ(QJsonDocument::fromJson(row.toUtf8()).object().value(QStringLiteral("stage")).toString(),
                  QStringLiteral("device_effects_queue"));
    // The heartbeats said "running"; the last row is the run's verdict.
    EXPECT_EQ(QJsonDocument::fromJson(rows.last().toUtf8()).object().value(QStringLiteral("status")).toString(),
              QStringLiteral("passed"));
    EXPECT_TRUE(run.log().contains(QStringLiteral("device effects queue automation completed")));
}

TEST_F(SelfTestProcess, DeviceEffectsQueueFailsAWrongCasePhase)
{
    Listener second("127.0.0.2", false);
    Listener first("127.0.0.1", true, {&second});
    ASSERT_TRUE(first.ok());
    const ProgramRun run = start(queueVariables(folder, QStringLiteral("Video,common")), 300000);
    ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
    EXPECT_EQ(run.exitCode, 1);
    const QJsonObject queue = readJson(folder + QStringLiteral("/effects-queue-report.json"));
    EXPECT_FALSE(queue.value(QStringLiteral("success")).toBool());
    const QJsonArray failures = queue.value(QStringLiteral("failures")).toArray();
    ASSERT_FALSE(failures.isEmpty());
    EXPECT_EQ(failures.first().toObject().value(QStringLiteral("message")).toString(),
              QStringLiteral("unknown phase: Video"));
    EXPECT_FALSE(queue.contains(QStringLiteral("phaseVideo")));
    EXPECT_TRUE(queue.contains(QStringLiteral("phaseCommon")));
}
