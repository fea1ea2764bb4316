// Every painter stage of the Vududo Zev catalogue, one frame as the Aurora
// effect makes it for a 544 × 320 map (canvas 918 × 540: advance, render,
// sampling), at density 1 and 3, beside the bare frame of a stage that only
// fills its backdrop; and each stage's cover (two 160-pixel frames, scaled
// and written as a PNG).
#include "BenchMain.h"
#include "LampSampler.h"
#include "PainterCatalogue.h"
#include "PresetRegistry.h"
#include "PresetThumbnail.h"
#include "StageWidget.h"
#include "VududoZevBenchLayer.h"

#include <QBuffer>
#include <QPixmap>

#include <memory>

namespace {

using vududozev_bench::FullLayer;

void stageFrame(benchmark::State& state, const Preset& row, double density)
{
    std::unique_ptr<StageWidget> stage(row.factory(nullptr));
    stage->setCornerRadius(0);
    stage->setDensity(density);
    stage->setCanvasSize(vududozev_bench::kPicture);
    FullLayer layer;
    QImage frame;
    const LampSampler sampler(vududozev_bench::kPicture, vududozev_bench::kW, vududozev_bench::kH, 1, 255, 1.0, 1.0, 1.0);
    for (auto _ : state) {
        stage->advance(1.0 / 60.0);
        stage->renderInto(frame);
        sampler.fill(frame, layer.planes.data(), 0, 0, 0, nullptr);
        benchmark::DoNotOptimize(layer.cells.data());
    }
}

void stageCover(benchmark::State& state, const Preset& row)
{
    for (auto _ : state) {
        std::unique_ptr<StageWidget> stage(row.factory(nullptr));
        const QPixmap cover = renderStageCover(*stage, QSize(100, 67));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        cover.save(&buffer, "PNG");
        benchmark::DoNotOptimize(png.data());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The bare frame of the backdrop-only placeholder, then every painter row
    // with a stage of its own.
    static PresetTable rows;
    buildPresetTable(rows, false);
    static const Preset bareRow = presetRow<PlaceholderStage>("bare", "", "", "");
    benchmark::RegisterBenchmark("BM_StageFrame/bare/density1", stageFrame, bareRow, 1.0)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_StageFrame/bare/density3", stageFrame, bareRow, 3.0)->Unit(benchmark::kMillisecond);
    for (const Preset& row : rows) {
        std::unique_ptr<StageWidget> probe(row.factory(nullptr));
        if (probe->inherits("PlaceholderStage"))
            continue;
        const std::string name = row.id.toStdString();
        benchmark::RegisterBenchmark(("BM_StageFrame/" + name + "/density1").c_str(), stageFrame, row, 1.0)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_StageFrame/" + name + "/density3").c_str(), stageFrame, row, 3.0)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_StageCover/" + name).c_str(), stageCover, row)->Unit(benchmark::kMillisecond);
    }
    return benchmain::run(argc, argv);
}
