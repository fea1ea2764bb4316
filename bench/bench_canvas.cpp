// A full repaint of the layout view over a full pixel map (1024 universes of
// 170 RGB fixtures, 174,080 fixtures) at each zoom level, 1280 x 800 viewport
// centred on the map. The argument is the zoom level (3 widest .. 11).

#include "BenchMain.h"
#include "GraphicsView.h"
#include "LayoutFlags.h"
#include "LibraryData.h"
#include "MapLayout.h"
#include "XmlData.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include <cmath>
#include <memory>

namespace {

struct FullCanvas
{
    std::unique_ptr<MapLayout> layout;
    GraphicsView* view = nullptr;
};

FullCanvas& canvas()
{
    static FullCanvas c;
    if (c.layout)
        return c;
    c.layout = std::make_unique<MapLayout>();
    c.view = new GraphicsView(c.layout.get());
    c.layout->setCentralWidget(c.view);
    installLayoutCanvas(c.layout.get(), c.view);
    c.layout->ResizeMatrix(170, 1024, 1);
    const XmlData entry = XmlData::singlePixel();
    LibraryData block;
    block.QuantityX = 170;
    block.QuantityY = 1024;
    c.layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, entry, LampPlain, 0);
    QCoreApplication::processEvents();
    c.layout->resize(1280 + 40, 800 + 40);
    c.layout->show();
    c.view->resize(1280, 800);
    QCoreApplication::processEvents();
    return c;
}

void BM_CanvasRepaint(benchmark::State& state)
{
    FullCanvas& c = canvas();
    const int level = int(state.range(0));
    c.layout->zoomLevel = level;
    const double scale = std::pow(2.0, level - 5);
    c.view->setTransform(QTransform::fromScale(scale, scale));
    c.view->centerOn(QPointF(850, 5120));
    c.view->finishZoomInteraction();
    QPixmap target(c.view->viewport()->size());
    for (auto _ : state) {
        c.view->viewport()->render(&target);
        benchmark::DoNotOptimize(target.cacheKey());
    }
    state.counters["fixtures"] = c.layout->fixtureCount();
    state.counters["scale"] = scale;
}

} // namespace

BENCHMARK(BM_CanvasRepaint)->DenseRange(3, 11)->Unit(benchmark::kMillisecond)->MinTime(0.5);

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv, [] { canvas().layout.reset(); });
}
