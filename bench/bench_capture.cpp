// The screen capture layer: one frame over a 544 × 320 map from a stored
// 960 × 540 picture (stretch and a rotated, mirrored cover), and the colour
// adjustment a grab makes on the GUI thread.

#include "PictureMapping.h"
#include "EffectBenchSupport.h"
#include "ScreenCaptureEffect.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

QImage benchPicture()
{
    QImage image(960, 540, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 960, 540);
    g.setColorAt(0, QColor(0, 210, 255));
    g.setColorAt(1, QColor(180, 255, 0));
    p.fillRect(image.rect(), g);
    return image;
}

void BM_CaptureFrame(benchmark::State& state)
{
    auto* effect = new ScreenCaptureEffect;
    effect->StopPause(0); // no grabs: the stored picture is drawn
    effect->storeCapturedImage(benchPicture());
    if (state.range(0) == 1) {
        picturemap::Mapping p;
        p.fitMode = 2;
        p.tileMode = 2;
        p.rotation = 30;
        p.scale = 80;
        effect->setProjection(p);
    }
    effectbench::measureFrames<ScreenCaptureEffect>(state, effect, 2);
}
BENCHMARK(BM_CaptureFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CaptureColourAdjust(benchmark::State& state)
{
    const QImage picture = benchPicture();
    picturemap::Colour a;
    a.brightness = 120;
    a.contrast = 90;
    a.saturation = 150;
    for (auto _ : state)
        benchmark::DoNotOptimize(picturemap::adjusted(picture, a));
}
BENCHMARK(BM_CaptureColourAdjust)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
