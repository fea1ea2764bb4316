// The batch-add switch of a large show with QUIT, as a user starts it on a
// desktop (under xvfb-run when the test runs there) with the shipped default
// project in place: the program places 100,000 fixtures, writes the report,
// opens the default project over them and then ends on its own. Opening a
// project after a large layout once cost time quadratic in the fixture
// count, and the program never got to exit.

#include "BatchAddBenchmark.h"
#include "SelfTestProcessSupport.h"

using namespace selftest_process;

TEST_F(SelfTestProcess, BatchAddOf100000FixturesEndsOnItsOwn)
{
    // The fixture the scenario places comes from the data root the working
    // copy is made from.
    const LayoutPreviewFixtureFile fixture = writeLayoutPreviewFixture();
    ASSERT_TRUE(fixture.written && fixture.read) << layoutPreviewFixturePath().toStdString();
    const QString dataRoot = qEnvironmentVariable("REVUDAZEDE_DATA_ROOT");
    QDir().mkpath(dataRoot + QStringLiteral("/Config"));
    QFile::remove(dataRoot + QStringLiteral("/Config/LW001.LW"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(SHIPPED_PROJECT), dataRoot + QStringLiteral("/Config/LW001.LW")));

    const QString report = folder + QStringLiteral("/batch.json");
    QElapsedTimer clock;
    clock.start();
    // Bounded only against a hang: the run itself takes seconds.
    const ProgramRun run = start({QStringLiteral("QT_QPA_PLATFORM=") + qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")),
                                  QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK=100000"),
                                  QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK_REPORT=") + report},
        600000);
    ASSERT_TRUE(run.finished) << "still running after " << clock.elapsed() << " ms";
    const QString log = run.log();
    EXPECT_EQ(run.exitCode, 0) << log.right(3000).toStdString() << run.stderrText.right(2000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("batch add benchmark completed"))) << log.right(3000).toStdString();
    const QJsonObject r = readJson(report);
    EXPECT_EQ(r.value(QStringLiteral("pointCount")).toInt(), 100000);
    EXPECT_EQ(r.value(QStringLiteral("matrix")).toString(), QStringLiteral("100x100x10"));
    EXPECT_EQ(log.count(QStringLiteral("self-test runs finished")), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("no default project"))) << "the default project was not opened";
    std::cout << "batch add of 100,000 fixtures and quit: " << clock.elapsed() << " ms; timings "
              << QJsonDocument(r.value(QStringLiteral("timingsMs")).toObject()).toJson(QJsonDocument::Compact).toStdString()
              << std::endl;
}
