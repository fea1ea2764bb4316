// The preview's drawing of a 544 × 320 × 1 map (174,080 cells): the 3-D
// paint against a bare instanced draw of the same cubes, the colour refresh
// with its upload, and the 2-D image paint. Needs an OpenGL context: run
// under xvfb-run (Mesa llvmpipe), e.g.
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" bench_preview
#include "BenchMain.h"
#include "CL_ShowWindow.h"
#include "LampRecord.h"
#include "MapLayout.h"
#include "PatchLock.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QSurfaceFormat>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>

namespace {

constexpr int kX = 544;
constexpr int kY = 320;

struct FullMap
{
    FullMap()
    {
        layout = std::make_unique<MapLayout>();
        PatchWriteLocker lock(&layout->patchLock);
        int n = 0;
        for (int y = 1; y <= kY; ++y)
            for (int x = 1; x <= kX; ++x, ++n) {
                const int u = 1 + n / 170;
                int** row = layout->patchTable[u];
                const int j = row[kPatchCountSlot][0]++;
                layout->patchByUniverse[u].patchedFixtures.append(LampRecord());
                row[j][PatchX] = x;
                row[j][PatchY] = y;
                row[j][PatchZ] = 1;
            }
    }
    std::unique_ptr<MapLayout> layout;
};

struct Shown
{
    Shown()
    {
        preview.resize(800, 600);
        preview.show();
        QElapsedTimer wait;
        wait.start();
        while (!preview.isValid() && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        preview.rebuildColorBuffers(QVector3D(kX, kY, 1), map.layout->patchTable, 1024, map.layout.get());
        frame(0.5f);
    }
    void frame(float v)
    {
        float*** back = preview.backColorBuffer();
        for (int y = 0; y < kY; ++y)
            for (int i = 0; i < 3 * kX; ++i)
                back[0][y][i] = v;
        preview.swapColorBuffers();
    }
    bool haveGl() { return preview.isValid() && preview.context(); }
    FullMap map;
    CL_ShowWindow preview;
};

Shown* g_shown = nullptr;
Shown& shown()
{
    if (!g_shown)
        g_shown = new Shown;
    return *g_shown;
}

// The shown preview, or null after marking the benchmark skipped.
Shown* shownWithGl(benchmark::State& state)
{
    Shown& s = shown();
    if (s.haveGl())
        return &s;
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return nullptr;
}

void BM_Preview3DPaint(benchmark::State& state)
{
    Shown* s = shownWithGl(state);
    if (!s)
        return;
    s->preview.switchTo3DView();
    s->preview.paintNow(); // builds the cube list once
    for (auto _ : state)
        s->preview.paintNow();
    state.counters["cubes"] = s->preview.instanceCount();
}
BENCHMARK(BM_Preview3DPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewColourRefreshAndUpload(benchmark::State& state)
{
    Shown* s = shownWithGl(state);
    if (!s)
        return;
    s->preview.switchTo3DView();
    s->preview.paintNow();
    for (auto _ : state)
        s->preview.refreshColoursAndUpload();
}
BENCHMARK(BM_PreviewColourRefreshAndUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Preview2DImagePaint(benchmark::State& state)
{
    Shown* s = shownWithGl(state);
    if (!s)
        return;
    s->preview.switchTo2DView();
    float v = 0.0f;
    for (auto _ : state) {
        v = v > 0.9f ? 0.1f : v + 0.1f;
        state.PauseTiming();
        s->frame(v); // every frame dirties the colours
        state.ResumeTiming();
        s->preview.paintNow();
    }
    state.counters["image"] = s->preview.last2DPaintUsedImage() ? 1 : 0;
    s->preview.switchTo3DView();
}
BENCHMARK(BM_Preview2DImagePaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same cubes drawn by the least code that can draw them: one instanced
// draw of prebuilt data into a framebuffer of the same size.
void BM_BareInstancedDraw(benchmark::State& state)
{
    QOffscreenSurface surface;
    surface.setFormat(CL_ShowWindow::surfaceFormat());
    surface.create();
    QOpenGLContext context;
    context.setFormat(CL_ShowWindow::surfaceFormat());
    if (!context.create() || !context.makeCurrent(&surface)) {
        state.SkipWithError("no OpenGL context (run under xvfb-run)");
        return;
    }
    QOpenGLExtraFunctions* gl = context.extraFunctions();
    QOpenGLFramebufferObject fbo(800, 600, QOpenGLFramebufferObject::Depth);
    fbo.bind();
    QOpenGLShaderProgram program;
    program.addShaderFromSourceCode(QOpenGLShader::Vertex, CL_ShowWindow::vertexShaderSource());
    program.addShaderFromSourceCode(QOpenGLShader::Fragment, CL_ShowWindow::fragmentShaderSource());
    program.bindAttributeLocation("vertex", 0);
    program.link();
    program.bind();
    QOpenGLVertexArrayObject vao;
    vao.create();
    vao.bind();
    const float h = 0.032f;
    const float face[6][4][3] = {
        {{h, h, h}, {h, -h, h}, {h, -h, -h}, {h, h, -h}},     {{-h, h, -h}, {-h, -h, -h}, {-h, -h, h}, {-h, h, h}},
        {{-h, h, -h}, {-h, h, h}, {h, h, h}, {h, h, -h}},     {{h, -h, -h}, {h, -h, h}, {-h, -h, h}, {-h, -h, -h}},
        {{-h, h, h}, {-h, -h, h}, {h, -h, h}, {h, h, h}},     {{h, h, -h}, {h, -h, -h}, {-h, -h, -h}, {-h, h, -h}}};
    GLuint buffers[3];
    gl->glGenBuffers(3, buffers);
    gl->glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    gl->glBufferData(GL_ARRAY_BUFFER, sizeof face, face, GL_STATIC_DRAW);
    gl->glEnableVertexAttribArray(0);
    gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    std::vector<float> inst;
    inst.reserve(size_t(kX * kY * 6));
    for (int y = 0; y < kY; ++y)
        for (int x = 0; x < kX; ++x)
            inst.insert(inst.end(), {float(x - kX / 2) * 0.15f, float(y - kY / 2) * 0.15f, 0.0f, 0.5f, 0.5f, 0.5f});
    gl->glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(inst.size() * 4), inst.data(), GL_DYNAMIC_DRAW);
    gl->glEnableVertexAttribArray(1);
    gl->glEnableVertexAttribArray(2);
    gl->glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    gl->glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
    gl->glVertexAttribDivisor(1, 1);
    gl->glVertexAttribDivisor(2, 1);
    const bool quads = context.format().profile() == QSurfaceFormat::CompatibilityProfile;
    GLushort indices[36];
    for (int f = 0; f < 6; ++f) {
        const GLushort b = GLushort(4 * f);
        const GLushort t[6] = {b, GLushort(b + 1), GLushort(b + 2), b, GLushort(b + 2), GLushort(b + 3)};
        std::copy(t, t + 6, indices + 6 * f);
    }
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
    gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    QMatrix4x4 proj, view;
    proj.perspective(45.0f, 800.0f / 600.0f, 0.01f, 1000.0f);
    view.translate(0, 0, -(544 * 0.15f * 2.5f + 8.0f));
    view.rotate(180.0f, 1, 0, 0);
    program.setUniformValue("projMatrix", proj);
    program.setUniformValue("viewWorldMatrix", view);
    gl->glViewport(0, 0, 800, 600);
    gl->glEnable(GL_DEPTH_TEST);
    gl->glEnable(GL_CULL_FACE);
    for (auto _ : state) {
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (quads)
            gl->glDrawArraysInstanced(0x0007, 0, 24, kX * kY);
        else
            gl->glDrawElementsInstanced(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr, kX * kY);
        gl->glFinish();
    }
    gl->glDeleteBuffers(3, buffers);
    vao.destroy();
    fbo.release();
    context.doneCurrent();
}
BENCHMARK(BM_BareInstancedDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QSurfaceFormat::setDefaultFormat(CL_ShowWindow::surfaceFormat());
    return benchmain::run(argc, argv, [] {
        delete g_shown;
        g_shown = nullptr;
    });
}
