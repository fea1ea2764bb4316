// The headless video-layer benchmark as the program runs it: three 640 × 360
// H.264 clips made by the ffmpeg program, 10 layers of 32 × 32 at 50 fps,
// software decoding. Targets: "effectiveFps" at least 49.5 and
// "compositeP99Ms" at most 15 (the report's figures are the counters).

#include "BenchMain.h"
#include "VideoLayerBenchmark.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

bool makeClip(const QString& path, int seed)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
        {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
            QStringLiteral("testsrc=size=640x360:rate=30:decimals=%1").arg(seed), "-t", "10", "-c:v", "libx264",
            "-pix_fmt", "yuv420p", path});
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

void BM_VideoLayerBenchmark(benchmark::State& state)
{
    QTemporaryDir dir;
    for (int i = 0; i < 3; ++i) {
        if (!makeClip(dir.path() + QStringLiteral("/clip%1.mp4").arg(i), i)) {
            state.SkipWithError("ffmpeg could not make the clips");
            return;
        }
    }
    qputenv("REVUDAZEDE_VIDEO_BENCHMARK_VIDEO_DIR", dir.path().toLocal8Bit());
    qputenv("REVUDAZEDE_VIDEO_BENCHMARK_LAYERS", "10");
    qputenv("REVUDAZEDE_VIDEO_BENCHMARK_MATRIX", "32");
    qputenv("REVUDAZEDE_TARGET_FPS", "50");
    if (!qEnvironmentVariableIsSet("REVUDAZEDE_VIDEO_BENCHMARK_SECONDS"))
        qputenv("REVUDAZEDE_VIDEO_BENCHMARK_SECONDS", "10");
    if (!qEnvironmentVariableIsSet("REVUDAZEDE_VIDEO_BENCHMARK_WARMUP"))
        qputenv("REVUDAZEDE_VIDEO_BENCHMARK_WARMUP", "2");
    const QString report = dir.path() + QStringLiteral("/report.json");
    QJsonObject figures;
    for (auto _ : state) {
        if (!RunVideoLayerBenchmark(report)) {
            state.SkipWithError("benchmark failed");
            return;
        }
        QFile f(report);
        f.open(QIODevice::ReadOnly);
        figures = QJsonDocument::fromJson(f.readAll()).object();
    }
    for (const char* key : {"effectiveFps", "compositeP50Ms", "compositeP99Ms", "compositeMaxMs", "frameAtP99Ms",
             "syncFallbacks", "frameAtCalls"})
        state.counters[key] = figures.value(QLatin1String(key)).toDouble();
}
BENCHMARK(BM_VideoLayerBenchmark)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
