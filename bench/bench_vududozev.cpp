// Sampling a stage picture at 174,080 lamps, and a one-line GLSL program at
// 918 × 540 through the renderer and directly.
#include "AuroraGlRenderer.h"
#include "BenchMain.h"
#include "LampSampler.h"
#include "VududoZevBenchLayer.h"

#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

#include <memory>
#include <vector>

namespace {

using vududozev_bench::FullLayer;
using vududozev_bench::kH;
using vududozev_bench::kPicture;
using vududozev_bench::kW;

QImage stagePicture()
{
    QImage img(kPicture, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgba(x % 256, y % 256, (x + y) % 256, 255));
    return img;
}

void BM_SamplerNeutral(benchmark::State& state)
{
    const QImage picture = stagePicture();
    FullLayer layer;
    for (auto _ : state) {
        const LampSampler s(picture.size(), kW, kH, 1, 255, 1.0, 1.0, 1.0);
        s.fill(picture, layer.planes.data(), 0, 0, 0, nullptr);
        benchmark::DoNotOptimize(layer.cells.data());
    }
}
BENCHMARK(BM_SamplerNeutral)->Unit(benchmark::kMillisecond);

void BM_SamplerAllFactors(benchmark::State& state)
{
    const QImage picture = stagePicture();
    FullLayer layer;
    for (auto _ : state) {
        const LampSampler s(picture.size(), kW, kH, 1, 200, 1.3, 0.8, 1.7);
        s.fill(picture, layer.planes.data(), 0, 0, 0, nullptr);
        benchmark::DoNotOptimize(layer.cells.data());
    }
}
BENCHMARK(BM_SamplerAllFactors)->Unit(benchmark::kMillisecond);

// The floor: a nearest-pixel copy into the same cells.
void BM_BareNearestCopy(benchmark::State& state)
{
    const QImage picture = stagePicture();
    FullLayer layer;
    std::vector<int> xs(kW), ys(kH);
    for (int x = 0; x < kW; ++x)
        xs[static_cast<size_t>(x)] = int((x + 0.5) / kW * (kPicture.width() - 1));
    for (int y = 0; y < kH; ++y)
        ys[static_cast<size_t>(y)] = int((y + 0.5) / kH * (kPicture.height() - 1));
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(picture.constScanLine(ys[static_cast<size_t>(y)]));
            int* row = layer.rows[static_cast<size_t>(y)];
            for (int x = 0; x < kW; ++x) {
                if (row[kW + x] != 0)
                    row[x] = int(line[xs[static_cast<size_t>(x)]]);
            }
        }
        benchmark::DoNotOptimize(layer.cells.data());
    }
}
BENCHMARK(BM_BareNearestCopy)->Unit(benchmark::kMillisecond);

const char* const kOneLine = "varying vec2 vUv;\nvoid main() { gl_FragColor = vec4(vUv, 0.5, 1.0); }\n";

void BM_GlslThroughRenderer(benchmark::State& state)
{
    AuroraGlRenderer* r = AuroraGlRenderer::instance();
    if (!r->isAvailable()) {
        state.SkipWithError("no OpenGL");
        return;
    }
    const QString src = QString::fromLatin1(kOneLine);
    double t = 0;
    for (auto _ : state) {
        QImage img = r->render(src, kPicture, t += 0.016, Qt::red, Qt::black, Qt::black, false);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_GlslThroughRenderer)->Unit(benchmark::kMillisecond);

// The same draw and read-back on the calling thread, with no hand-over.
void BM_GlslDirect(benchmark::State& state)
{
    QSurfaceFormat format;
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface)) {
        state.SkipWithError("no OpenGL");
        return;
    }
    QOpenGLFunctions* f = context.functions();
    const QString prefix = AuroraGlRenderer::versionPrefix(context.isOpenGLES());
    QOpenGLShaderProgram program;
    program.addShaderFromSourceCode(QOpenGLShader::Vertex, prefix + AuroraGlRenderer::vertexBody());
    program.addShaderFromSourceCode(QOpenGLShader::Fragment, prefix + QString::fromLatin1(kOneLine));
    program.link();
    QOpenGLFramebufferObject fbo(kPicture, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D);
    static const float corners[8] = {-1.f, -1.f, 1.f, -1.f, -1.f, 1.f, 1.f, 1.f};
    QOpenGLBuffer quad(QOpenGLBuffer::VertexBuffer);
    quad.create();
    quad.bind();
    quad.allocate(corners, int(sizeof(corners)));
    quad.release();
    for (auto _ : state) {
        fbo.bind();
        f->glViewport(0, 0, kPicture.width(), kPicture.height());
        f->glClear(GL_COLOR_BUFFER_BIT);
        program.bind();
        quad.bind();
        const int loc = program.attributeLocation("aPos");
        program.enableAttributeArray(loc);
        program.setAttributeBuffer(loc, GL_FLOAT, 0, 2, 0);
        f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        program.disableAttributeArray(loc);
        quad.release();
        program.release();
        QImage rgba(kPicture, QImage::Format_RGBA8888);
        f->glReadPixels(0, 0, kPicture.width(), kPicture.height(), GL_RGBA, GL_UNSIGNED_BYTE, rgba.bits());
        fbo.release();
        QImage out = AuroraGlRenderer::fromGlReadback(rgba);
        benchmark::DoNotOptimize(out.constBits());
    }
    quad.destroy();
    context.doneCurrent();
}
BENCHMARK(BM_GlslDirect)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv, [] { AuroraGlRenderer::instance()->shutdown(); });
}
