// The program started with the guided flow, device preview benchmark and
// preview regression switches, in this test's own network namespace; a
// controller simulator on 127.0.0.1:6454 answers polls and counts ArtDmx.

#include "SelfTestProcessSupport.h"

#include <algorithm>

namespace {

using namespace selftest_process;

class RegressionProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!inOwnNamespace())
            GTEST_SKIP() << "not in a network namespace of its own";
        folder = testing_env::tempRoot() + QStringLiteral("/regressions-") + QString::number(++s_counter);
        QDir().mkpath(folder);
    }

    ProgramRun start(const QStringList& vars, int timeoutMs)
    {
        QStringList all{QStringLiteral("REVUDAZEDE_AUTOMATION_STARTUP_SETTLE_MS=500")};
        all << vars;
        return startProgram(QStringLiteral(PROGRAM_PATH), all, timeoutMs);
    }

    static void expectSortedKeys(const QString& report)
    {
        const QStringList keys = keysInFileOrder(report);
        QStringList sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_FALSE(keys.isEmpty()) << report.toStdString();
        EXPECT_EQ(keys, sorted);
    }

    QString folder;
    static int s_counter;
};

int RegressionProcess::s_counter = 0;

QString failuresText(const QJsonObject& report)
{
    return QString::fromUtf8(QJsonDocument(report.value(QStringLiteral("failures")).toArray()).toJson());
}

} // namespace

TEST_F(RegressionProcess, GuidedFlowsPassAllSixChecks)
{
    const QString report = folder + QStringLiteral("/guided.json");
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_GUIDED=1"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_GUIDED_REPORT=") + report},
                                 120000);
    ASSERT_TRUE(run.finished);
    const QJsonObject r = readJson(report);
    EXPECT_EQ(run.exitCode, 0) << QJsonDocument(r).toJson().toStdString() << run.log().right(3000).toStdString();
    QStringList names;
    for (const QJsonValue& v : r.value(QStringLiteral("steps")).toArray()) {
        names << v.toObject().value(QStringLiteral("name")).toString();
        EXPECT_EQ(v.toObject().value(QStringLiteral("status")).toString(), QStringLiteral("passed"))
            << QJsonDocument(v.toObject()).toJson().toStdString();
    }
    EXPECT_EQ(names, (QStringList{"startup_visible", "focus_traversal", "effects_panel", "map_layout_shortcut",
                                  "language_switch", "window_state"}));
    EXPECT_TRUE(r.value(QStringLiteral("success")).toBool());
    expectSortedKeys(report);
    EXPECT_TRUE(run.log().contains(QStringLiteral("guided flow automation completed true")));
}

// The caller's cube limit of 20 is replaced by 8: a short benchmark with
// network output to the simulated controller.
TEST_F(RegressionProcess, DevicePreviewBenchmarkCompletesWithTheSimulatedController)
{
    Listener controller("127.0.0.1", true);
    ASSERT_TRUE(controller.ok());
    const QString report = folder + QStringLiteral("/device-preview.json");
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_PREVIEW_BENCHMARK=1"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_SIMULATOR=1"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_MAX_SIDE=20"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_PREVIEW_BENCHMARK_REPORT=") + report},
                                 240000);
    ASSERT_TRUE(run.finished);
    const QJsonObject r = readJson(report);
    EXPECT_EQ(run.exitCode, 0) << failuresText(r).toStdString() << run.log().right(3000).toStdString();
    EXPECT_TRUE(r.value(QStringLiteral("success")).toBool());
    EXPECT_TRUE(r.value(QStringLiteral("benchmarkCompleted")).toBool());
    EXPECT_TRUE(r.value(QStringLiteral("benchmarkSuccess")).toBool());
    QStringList actions;
    QString benchmarkMessage;
    for (const QJsonValue& v : r.value(QStringLiteral("steps")).toArray()) {
        const QJsonObject s = v.toObject();
        actions << s.value(QStringLiteral("action")).toString();
        if (actions.last() == QStringLiteral("preview_benchmark"))
            benchmarkMessage = s.value(QStringLiteral("message")).toString();
    }
    EXPECT_EQ(actions, (QStringList{"device_search", "device_search_settle", "device_select_all", "device_enable",
                                    "udp_send_route_ready", "device_close", "preview_benchmark"}));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^completed=1 cancelled=0 success=1 maxPixels=(\\d+)$")).match(benchmarkMessage);
    ASSERT_TRUE(m.hasMatch()) << benchmarkMessage.toStdString();
    EXPECT_LE(m.captured(1).toInt(), 8 * 8 * 8);
    EXPECT_GT(controller.dmx(), 0);
    expectSortedKeys(report);
}

TEST_F(RegressionProcess, LayoutPreviewThen2DPreviewPass)
{
    const QString layoutReport = folder + QStringLiteral("/layout-preview.json");
    const QString report2D = folder + QStringLiteral("/preview-2d.json");
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_LAYOUT_PREVIEW=1"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_LAYOUT_PREVIEW_REPORT=") + layoutReport,
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_PREVIEW_2D=1"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_PREVIEW_2D_POINTS=2000"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_PREVIEW_2D_REPORT=") + report2D},
                                 240000);
    ASSERT_TRUE(run.finished);
    const QJsonObject layout = readJson(layoutReport);
    const QJsonObject preview = readJson(report2D);
    EXPECT_EQ(run.exitCode, 0) << failuresText(layout).toStdString() << failuresText(preview).toStdString()
                               << run.log().right(3000).toStdString();
    EXPECT_TRUE(layout.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(layout.value(QStringLiteral("lampsInitial")).toInt(), 16);
    EXPECT_EQ(layout.value(QStringLiteral("lampsAfterAdd")).toInt(), 16);
    EXPECT_EQ(layout.value(QStringLiteral("previewAfter")).toString(), QStringLiteral("12,12,1"));
    EXPECT_TRUE(preview.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(preview.value(QStringLiteral("pointCount")).toInt(), 2000);
    EXPECT_GE(preview.value(QStringLiteral("lampCount")).toInt(), 2000);
    EXPECT_EQ(preview.value(QStringLiteral("matrixOnlyPreview")).toString(), QStringLiteral("100,100,10"));
    EXPECT_TRUE(preview.value(QStringLiteral("preview2DMode")).toBool());
    EXPECT_TRUE(preview.value(QStringLiteral("preview3DRestored")).toBool());
    // The set-up's report is named after the run's own, beside it.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/preview-2d.layout-setup.json")));
    expectSortedKeys(layoutReport);
    expectSortedKeys(report2D);
}

// On a fresh working copy the 2-D regression writes the fixture its layout
// set-up reads itself.
TEST_F(RegressionProcess, The2DPreviewRegressionPassesAlone)
{
    const QString report = folder + QStringLiteral("/preview-2d.json");
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_PREVIEW_2D=1"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_PREVIEW_2D_POINTS=2000"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_PREVIEW_2D_REPORT=") + report},
                                 240000);
    ASSERT_TRUE(run.finished);
    const QJsonObject r = readJson(report);
    EXPECT_EQ(run.exitCode, 0) << failuresText(r).toStdString() << run.log().right(3000).toStdString();
    EXPECT_TRUE(r.value(QStringLiteral("success")).toBool());
    EXPECT_TRUE(run.log().contains(QStringLiteral("preview 2D regression timings: points=2000")));
}
