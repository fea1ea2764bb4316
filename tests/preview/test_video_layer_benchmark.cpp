// The headless video-layer benchmark end to end: the program started with
// the benchmark variable on clips the ffmpeg program makes, its exit code
// and its JSON report read with jq; and the settings, percentile and wait
// helpers on their own.

#include "DataRoot.h"
#include "SmallDisk.h"
#include "TestEnv.h"
#include "VideoLayerBenchmark.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/types.h>

namespace {

struct EnvVar
{
    EnvVar(const char* n, const char* v)
        : name(n)
    {
        if (v)
            qputenv(n, v);
        else
            qunsetenv(n);
    }
    ~EnvVar() { qunsetenv(name); }
    const char* name;
};

TEST(VideoLayerBenchmarkSettings, DefaultsBoundsAndFallbacks)
{
    const struct
    {
        const char* layers;
        const char* seconds;
        const char* matrix;
        const char* warmup;
        const char* fps;
        const char* switchMs;
        video_layer_benchmark::Settings expected; // videoDir not compared
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {10, 45, 32, 5, 50, 0, {}}},
        {"0", "1", "2", "-3", "0", "-5", {1, 5, 4, 0, 50, 0, {}}},
        {"3", "7", "16", "0", "abc", "250", {3, 7, 16, 0, 50, 250, {}}},
        {"x", "y", "z", "w", "2000", "0x10", {10, 45, 32, 5, 2000, 16, {}}},
    };
    for (const auto& c : cases) {
        EnvVar a("REVUDAZEDE_VIDEO_BENCHMARK_LAYERS", c.layers);
        EnvVar b("REVUDAZEDE_VIDEO_BENCHMARK_SECONDS", c.seconds);
        EnvVar m("REVUDAZEDE_VIDEO_BENCHMARK_MATRIX", c.matrix);
        EnvVar w("REVUDAZEDE_VIDEO_BENCHMARK_WARMUP", c.warmup);
        EnvVar f("REVUDAZEDE_TARGET_FPS", c.fps);
        EnvVar s("REVUDAZEDE_VIDEO_BENCHMARK_SWITCH_MS", c.switchMs);
        const video_layer_benchmark::Settings got = video_layer_benchmark::readSettings();
        EXPECT_EQ(got.layers, c.expected.layers);
        EXPECT_EQ(got.seconds, c.expected.seconds);
        EXPECT_EQ(got.matrixSide, c.expected.matrixSide);
        EXPECT_EQ(got.warmupSeconds, c.expected.warmupSeconds);
        EXPECT_EQ(got.targetFps, c.expected.targetFps);
        EXPECT_EQ(got.switchEveryMs, c.expected.switchEveryMs);
    }
    video_layer_benchmark::Settings s;
    EXPECT_EQ(s.frameIntervalMs(), 20);
    s.targetFps = 2000;
    EXPECT_EQ(s.frameIntervalMs(), 1);
    // A target rate times seconds beyond int is reserved in 64 bits, capped.
    s.targetFps = 2000000000;
    s.seconds = 3600;
    EXPECT_EQ(s.frameReserve(), 1 << 20);
    s.targetFps = 50;
    s.seconds = 45;
    EXPECT_EQ(s.frameReserve(), 2250);

    // The default folder is looked up as shipped content below the data root.
    EnvVar dir("REVUDAZEDE_VIDEO_BENCHMARK_VIDEO_DIR", nullptr);
    EXPECT_EQ(video_layer_benchmark::readSettings().videoDir,
        QDir::cleanPath(lumensdk::dataRoot() + QStringLiteral("/Effects/videoDemo")));
}

TEST(VideoLayerBenchmarkSettings, PercentilesAndTheVideoList)
{
    using video_layer_benchmark::percentile;
    EXPECT_EQ(percentile({}, 0.5), 0);
    EXPECT_EQ(percentile({7}, 0.99), 7);
    EXPECT_EQ(percentile({5, 1, 3, 2, 4}, 0.5), 3);  // ceil(2.5) - 1 = 2
    EXPECT_EQ(percentile({4, 1, 3, 2}, 0.5), 2);     // ceil(2) - 1 = 1
    EXPECT_EQ(percentile({4, 1, 3, 2}, 0.99), 4);
    QVector<qint64> hundred;
    for (int i = 100; i >= 1; --i)
        hundred << i;
    EXPECT_EQ(percentile(hundred, 0.99), 99);

    const QString folder = testing_env::tempRoot() + QStringLiteral("/video-list");
    QDir().mkpath(folder + QStringLiteral("/sub.mp4"));
    for (const char* name : {"b.MKV", "c.wmv", "a.mp4", "notes.txt", "d.mov", "e.mpeg", "f.mpg", "g.avi"}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(video_layer_benchmark::videoFiles(folder),
        (QStringList{"a.mp4", "b.MKV", "c.wmv", "d.mov", "e.mpeg", "f.mpg", "g.avi"})) << "patterns match in any case";

    QElapsedTimer t;
    t.start();
    video_layer_benchmark::preciseWaitMs(0);
    video_layer_benchmark::preciseWaitMs(-5);
    EXPECT_LT(t.elapsed(), 5);
    video_layer_benchmark::preciseWaitMs(12);
    EXPECT_GE(t.elapsed(), 12);
}

bool runFfmpeg(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
        QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
            "testsrc=size=160x90:rate=25", "-t", "2"}
            + args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct BenchmarkRun
{
    std::unique_ptr<QProcess> process;
    QString report;
};

BenchmarkRun startBenchmark(const QString& name, const QString& videoDir, const QMap<QString, QString>& settings)
{
    BenchmarkRun run;
    run.report = testing_env::tempRoot() + QStringLiteral("/reports/") + name + QStringLiteral(".json");
    run.process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("REVUDAZEDE_VIDEO_BENCHMARK"), QString());
    env.insert(QStringLiteral("REVUDAZEDE_VIDEO_BENCHMARK_REPORT"), run.report);
    env.insert(QStringLiteral("REVUDAZEDE_VIDEO_BENCHMARK_VIDEO_DIR"), videoDir);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        env.insert(it.key(), it.value());
    run.process->setProcessEnvironment(env);
    run.process->start(QStringLiteral(PROGRAM_PATH), QStringList());
    return run;
}

// Runs jq's test expression on the report; true when it holds.
bool jqHolds(const QString& report, const QString& expression, QString* output)
{
    QProcess jq;
    jq.start(QStringLiteral("jq"), {QStringLiteral("-e"), expression, report});
    if (!jq.waitForFinished(20000))
        return false;
    *output = QString::fromUtf8(jq.readAllStandardOutput() + jq.readAllStandardError());
    return jq.exitStatus() == QProcess::NormalExit && jq.exitCode() == 0;
}

const char* const kReportKeys =
    R"(["cacheHits","compositeMaxMs","compositeP50Ms","compositeP99Ms","effectiveFps","frameAtCalls",)"
    R"("frameAtMaxMs","frameAtP50Ms","frameAtP99Ms","frameCount","layers","matrixSide","measureMs","ringHits",)"
    R"("skippedConverts","success","switchEveryMs","switchRounds","syncFallbacks","targetFps","videoDir",)"
    R"("videoFiles","wallMs","warmupSeconds"])";

TEST(VideoLayerBenchmarkProgram, ClipsOfThreeCodecsAndTheFailureCases)
{
    for (const char* tool : {"ffmpeg", "jq"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
    }
    const QString base = testing_env::tempRoot() + QStringLiteral("/videos");
    const QString three = base + QStringLiteral("/three");
    const QString one = base + QStringLiteral("/one");
    const QString empty = base + QStringLiteral("/empty");
    const QString broken = base + QStringLiteral("/broken");
    for (const QString& d : {three, one, empty, broken})
        ASSERT_TRUE(QDir().mkpath(d));
    ASSERT_TRUE(runFfmpeg({"-c:v", "mpeg2video", three + "/b.mpg"}));
    ASSERT_TRUE(runFfmpeg({"-c:v", "mjpeg", three + "/c.avi"}));
    ASSERT_TRUE(runFfmpeg({"-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "ultrafast", three + "/a.mp4"}));
    ASSERT_TRUE(QFile::copy(three + "/a.mp4", one + "/only.mp4"));
    {
        QFile bad(broken + "/bad.mp4");
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("not a video");
    }

    // The two measured runs go side by side; each measures 5 s.
    BenchmarkRun switching = startBenchmark(QStringLiteral("three"), three,
        {{"REVUDAZEDE_VIDEO_BENCHMARK_LAYERS", "4"}, {"REVUDAZEDE_VIDEO_BENCHMARK_SECONDS", "1"},
            {"REVUDAZEDE_VIDEO_BENCHMARK_MATRIX", "2"}, {"REVUDAZEDE_VIDEO_BENCHMARK_WARMUP", "1"},
            {"REVUDAZEDE_VIDEO_BENCHMARK_SWITCH_MS", "1000"}});
    BenchmarkRun single = startBenchmark(QStringLiteral("one"), one,
        {{"REVUDAZEDE_VIDEO_BENCHMARK_LAYERS", "2"}, {"REVUDAZEDE_VIDEO_BENCHMARK_SECONDS", "5"},
            {"REVUDAZEDE_VIDEO_BENCHMARK_WARMUP", "0"}, {"REVUDAZEDE_VIDEO_BENCHMARK_SWITCH_MS", "300"},
            {"REVUDAZEDE_TARGET_FPS", "25"}});
    BenchmarkRun none = startBenchmark(QStringLiteral("empty"), empty, {});
    BenchmarkRun unopenable = startBenchmark(QStringLiteral("broken"), broken, {});
    // Two measured runs whose report is lost: on a full disk, where an
    // earlier report stays as it was, and below a file that stands where
    // its folder should be. Each fails and says why.
    const QMap<QString, QString> shortRun{{"REVUDAZEDE_VIDEO_BENCHMARK_LAYERS", "1"},
        {"REVUDAZEDE_VIDEO_BENCHMARK_SECONDS", "5"}, {"REVUDAZEDE_VIDEO_BENCHMARK_WARMUP", "0"},
        {"REVUDAZEDE_VIDEO_BENCHMARK_MATRIX", "4"}};
    testing_env::SmallDisk disk(base + QStringLiteral("/small-disk"), 64 * 1024);
    const QString lostReport = disk.path() + QStringLiteral("/lost.json");
    BenchmarkRun lost;
    if (disk.ok()) {
        QFile earlier(lostReport);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("{\"earlier\": true}\n");
        earlier.close();
        ASSERT_TRUE(disk.fill());
        QMap<QString, QString> settings = shortRun;
        settings.insert(QStringLiteral("REVUDAZEDE_VIDEO_BENCHMARK_REPORT"), lostReport);
        lost = startBenchmark(QStringLiteral("lost"), one, settings);
    }
    const QString blocker = base + QStringLiteral("/blocker");
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString unwritableReport = blocker + QStringLiteral("/report.json");
    QMap<QString, QString> blocked = shortRun;
    blocked.insert(QStringLiteral("REVUDAZEDE_VIDEO_BENCHMARK_REPORT"), unwritableReport);
    BenchmarkRun unwritable = startBenchmark(QStringLiteral("unwritable"), one, blocked);

    for (BenchmarkRun* r : {&none, &unopenable}) {
        ASSERT_TRUE(r->process->waitForFinished(30000));
        EXPECT_EQ(r->process->exitCode(), 1);
        EXPECT_FALSE(QFile::exists(r->report));
    }
    EXPECT_TRUE(QString::fromUtf8(none.process->readAllStandardError())
                    .contains(QStringLiteral("VideoLayerBenchmark: no videos in \"%1\"").arg(empty)));
    EXPECT_TRUE(QString::fromUtf8(unopenable.process->readAllStandardError())
                    .contains(QStringLiteral("VideoLayerBenchmark: failed to open \"%1/bad.mp4\"").arg(broken)));

    ASSERT_TRUE(unwritable.process->waitForFinished(60000));
    EXPECT_EQ(unwritable.process->exitCode(), 1);
    const QString unwritableErr = QString::fromUtf8(unwritable.process->readAllStandardError());
    EXPECT_TRUE(unwritableErr.contains(
        QStringLiteral("VideoLayerBenchmark: report cannot be written: \"%1\" (").arg(unwritableReport)))
        << unwritableErr.toStdString();
    if (lost.process) {
        ASSERT_TRUE(lost.process->waitForFinished(60000));
        EXPECT_EQ(lost.process->exitCode(), 1);
        const QString lostErr = QString::fromUtf8(lost.process->readAllStandardError());
        EXPECT_TRUE(lostErr.contains(QStringLiteral("VideoLayerBenchmark: report cannot be written: \"%1\" (%2)")
                                         .arg(lostReport, QString::fromLocal8Bit(std::strerror(ENOSPC)))))
            << lostErr.toStdString();
        QFile earlier(lostReport);
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        EXPECT_EQ(earlier.readAll(), QByteArray("{\"earlier\": true}\n"));
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList{QStringLiteral(".filler"), QStringLiteral("lost.json")}));
    }

    for (BenchmarkRun* r : {&switching, &single}) {
        ASSERT_TRUE(r->process->waitForFinished(60000));
        EXPECT_EQ(r->process->exitCode(), 0) << r->process->readAllStandardError().constData();
        ASSERT_TRUE(QFile::exists(r->report));
    }
    const QString common = QStringLiteral(
        "(keys == %1) and .success == true and (.frameCount > 0) and (.measureMs >= 5000)"
        " and (.wallMs >= .measureMs + .warmupSeconds * 1000)"
        " and (.effectiveFps > 0) and (.effectiveFps <= .targetFps + 1)"
        " and (.compositeP50Ms <= .compositeP99Ms) and (.compositeP99Ms <= .compositeMaxMs)"
        " and (.frameAtP50Ms <= .frameAtP99Ms) and (.frameAtP99Ms <= .frameAtMaxMs)"
        " and (.frameAtCalls == .frameCount * .layers)"
        " and ([.cacheHits, .ringHits, .skippedConverts, .syncFallbacks] | all(. >= 0 and . == floor))")
                               .arg(QLatin1String(kReportKeys));
    QString out;
    EXPECT_TRUE(jqHolds(switching.report,
        common
            + QStringLiteral(" and .videoDir == \"%1\" and .videoFiles == [\"a.mp4\",\"b.mpg\",\"c.avi\"]"
                             " and .layers == 4 and .matrixSide == 4 and .warmupSeconds == 1 and .targetFps == 50"
                             " and .switchEveryMs == 1000 and .switchRounds >= 5 and .switchRounds <= 7")
                  .arg(three),
        &out))
        << out.toStdString();
    EXPECT_TRUE(jqHolds(single.report,
        common
            + QStringLiteral(" and .videoFiles == [\"only.mp4\"] and .layers == 2 and .matrixSide == 32"
                             " and .targetFps == 25 and .switchEveryMs == 300 and .switchRounds == 0"),
        &out))
        << out.toStdString();
}

// wallMs is the run's measured wall time, start-up included: a run held
// still at its start (SIGSTOP, as a loaded machine would) reports the hold,
// and no run reports more than the test saw from outside.
TEST(VideoLayerBenchmarkProgram, WallTimeIsMeasuredFromTheStartOfTheRun)
{
    for (const char* tool : {"ffmpeg", "jq"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
    }
    const QString dir = testing_env::tempRoot() + QStringLiteral("/videos-wall");
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(runFfmpeg({"-c:v", "mjpeg", dir + "/a.avi"}));
    const QMap<QString, QString> settings{{"REVUDAZEDE_VIDEO_BENCHMARK_LAYERS", "2"},
        {"REVUDAZEDE_VIDEO_BENCHMARK_SECONDS", "5"}, {"REVUDAZEDE_VIDEO_BENCHMARK_WARMUP", "1"},
        {"REVUDAZEDE_VIDEO_BENCHMARK_MATRIX", "8"}};
    constexpr qint64 kHoldMs = 1500;
    struct Outcome
    {
        double wallMs = -1;
        double measureMs = -1;
        qint64 seenMs = 0;
    };
    auto runOnce = [&](const QString& name, bool hold) {
        Outcome o;
        QElapsedTimer seen;
        seen.start();
        BenchmarkRun run = startBenchmark(name, dir, settings);
        if (!run.process->waitForStarted(10000))
            return o;
        if (hold) {
            ::kill(pid_t(run.process->processId()), SIGSTOP);
            QThread::msleep(kHoldMs);
            ::kill(pid_t(run.process->processId()), SIGCONT);
        }
        if (!run.process->waitForFinished(60000) || run.process->exitCode() != 0)
            return o;
        o.seenMs = seen.elapsed();
        QFile f(run.report);
        if (!f.open(QIODevice::ReadOnly))
            return o;
        const QJsonObject r = QJsonDocument::fromJson(f.readAll()).object();
        o.wallMs = r.value(QStringLiteral("wallMs")).toDouble(-1);
        o.measureMs = r.value(QStringLiteral("measureMs")).toDouble(-1);
        return o;
    };
    const Outcome plain = runOnce(QStringLiteral("wall-plain"), false);
    const Outcome held = runOnce(QStringLiteral("wall-held"), true);
    for (const Outcome* o : {&plain, &held}) {
        ASSERT_GE(o->measureMs, 5000.0);
        EXPECT_GE(o->wallMs, o->measureMs + 1000.0);
        EXPECT_LE(o->wallMs, double(o->seenMs));
    }
    EXPECT_GE(held.wallMs, held.measureMs + 1000.0 + double(kHoldMs)) << "the hold at the start is part of the run";
    EXPECT_GT(held.wallMs, plain.wallMs + double(kHoldMs) / 2);
}

} // namespace
