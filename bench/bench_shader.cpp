// One shader frame over a 544 × 320 map (render, read-back, copy), for the
// default source and the Mandelbrot preset, against a bare draw plus
// glReadPixels in the same thread. Needs an X server with OpenGL 3.2:
//   LP_NUM_THREADS=2 QT_QPA_PLATFORM=xcb xvfb-run -a bin/bench_shader

#include "EffectBenchSupport.h"
#include "ShaderEffect.h"
#include "ShaderLibrary.h"
#include "ShaderToyGl.h"
#include "CListWidget.h"

#include <QTemporaryDir>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>

namespace {

void BM_ShaderFrameDefault(benchmark::State& state)
{
    effectbench::measureFrames<ShaderEffect>(state, new ShaderEffect(QString(), QString()), 3);
}
BENCHMARK(BM_ShaderFrameDefault)->Unit(benchmark::kMillisecond);

void BM_ShaderFrameMandelbrot(benchmark::State& state)
{
    effectbench::measureFrames<ShaderEffect>(state, createShaderEffect(builtinShaderPresets()[3]), 3);
}
BENCHMARK(BM_ShaderFrameMandelbrot)->Unit(benchmark::kMillisecond);

// The floor: the same default program drawn and read back in this thread,
// with no hand-off, conversion or copy.
void BM_BareDrawAndReadPixels(benchmark::State& state)
{
    QSurfaceFormat format;
    format.setVersion(3, 2);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create() || !context.makeCurrent(&surface)) {
        state.SkipWithError("no OpenGL 3.2 context");
        return;
    }
    const int w = effectbench::Map::X, h = effectbench::Map::Y;
    QOpenGLFramebufferObject fbo(w, h);
    QOpenGLShaderProgram program;
    program.addShaderFromSourceCode(QOpenGLShader::Vertex, shaderVertexSource());
    program.addShaderFromSourceCode(QOpenGLShader::Fragment,
                                    shaderFragmentPrologue() + shaderDefaultSource() + shaderFragmentEpilogue());
    program.link();
    float time = 0.0f;
    QOpenGLVertexArrayObject vao;
    vao.create();
    QByteArray pixels(w * h * 4, 0);
    QOpenGLFunctions* gl = context.functions();
    for (auto _ : state) {
        fbo.bind();
        program.bind();
        program.setUniformValue("iResolution", float(w), float(h), 1.0f);
        program.setUniformValue("iTime", time += 0.021f);
        program.setUniformValue("uTone", 0.5f);
        vao.bind();
        gl->glViewport(0, 0, w, h);
        gl->glDrawArrays(GL_TRIANGLES, 0, 3);
        gl->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    context.doneCurrent();
}
BENCHMARK(BM_BareDrawAndReadPixels)->Unit(benchmark::kMillisecond);

// What the seeded shader list adds to start-up (covers follow later), and
// the thirty covers rendered afterwards (a worker, a context and a program
// apiece).
void BM_ShaderListFill(benchmark::State& state)
{
    QTemporaryDir root;
    qputenv("REVUDAZEDE_DATA_ROOT", root.path().toLocal8Bit());
    seedShaderLibrary();
    for (auto _ : state) {
        CListWidget list;
        shaderlist::fillList(nullptr, &list);
        state.PauseTiming();
        if (state.range(0) == 1) {
            state.ResumeTiming();
            while (list.item(list.count() - 1)->data(Qt::UserRole + 1).value<QPixmap>().width() != 96)
                QCoreApplication::processEvents();
            state.PauseTiming();
        }
        for (int i = 0; i < list.count(); ++i)
            delete list.item(i)->data(Qt::UserRole).value<IEffect*>();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShaderListFill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
