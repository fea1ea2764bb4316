#include "AuroraGlRenderer.h"

#include "OpenGlAvailability.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QSet>
#include <QSurfaceFormat>

#include <chrono>

namespace vududozev_gl {

std::atomic<int> g_shutdownWaitMs{5000};
std::atomic<GlslAvailabilityHook> g_availabilityHook{nullptr};

QSurfaceFormat workerFormat()
{
    QSurfaceFormat f;
    f.setDepthBufferSize(0);
    f.setStencilBufferSize(0);
    f.setSamples(0);
    return f;
}

// Sources that failed to build: logged once, never compiled again.
QSet<QString>& failedSources()
{
    static QSet<QString> set;
    return set;
}

} // namespace vududozev_gl

AuroraGlRenderer::Worker::Worker(QOffscreenSurface* s)
    : surface(s)
{
}

AuroraGlRenderer::Worker::~Worker()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopRequested = true;
        wake.notify_all();
    }
    wait();
}

void AuroraGlRenderer::Worker::run()
{
    bool ok = false;
    context = new QOpenGLContext;
    context->setFormat(vududozev_gl::workerFormat());
    if (!context->create()) {
        qWarning() << "[aurora-gl] QOpenGLContext::create failed";
    } else if (!surface || !surface->isValid()) {
        qWarning() << "[aurora-gl] offscreen surface invalid";
    } else if (!context->makeCurrent(surface)) {
        qWarning() << "[aurora-gl] makeCurrent failed";
    } else {
        functions = context->functions();
        context->doneCurrent();
        ok = functions != nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        glOk = ok;
        started = true;
        wake.notify_all();
    }
    if (!ok) {
        releaseGl();
        return;
    }

    for (;;) {
        QString src;
        QSize sz;
        double t = 0.0;
        QColor acc, b0, b1;
        bool lightTheme = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return requestPending || stopRequested; });
            if (stopRequested)
                break;
            src = source;
            sz = size;
            t = time;
            acc = accent;
            b0 = bg0;
            b1 = bg1;
            lightTheme = light;
            requestPending = false;
        }
        const QImage result = renderFrame(src, sz, t, acc, b0, b1, lightTheme);
        std::lock_guard<std::mutex> lock(mutex);
        resultValid = !result.isNull();
        image = result;
        resultReady = true;
        wake.notify_all();
    }
    releaseGl();
}

void AuroraGlRenderer::Worker::releaseGl()
{
    if (context && surface && QOpenGLContext::currentContext() != context && functions)
        context->makeCurrent(surface);  // programs and buffers are freed with their context current
    qDeleteAll(programs);
    programs.clear();
    delete fbo;
    fbo = nullptr;
    if (quad) {
        quad->destroy();
        delete quad;
        quad = nullptr;
    }
    if (context && QOpenGLContext::currentContext() == context)
        context->doneCurrent();
    delete context;
    context = nullptr;
    functions = nullptr;
}

QOpenGLShaderProgram* AuroraGlRenderer::Worker::programFor(const QString& src)
{
    const auto it = programs.constFind(src);
    if (it != programs.constEnd())
        return it.value();
    if (vududozev_gl::failedSources().contains(src))
        return nullptr;
    const QString prefix = versionPrefix(context->isOpenGLES());
    auto* program = new QOpenGLShaderProgram;
    bool ok = program->addShaderFromSourceCode(QOpenGLShader::Vertex, prefix + vertexBody());
    ok = ok && program->addShaderFromSourceCode(QOpenGLShader::Fragment, prefix + src);
    ok = ok && program->link();
    if (!ok) {
        qWarning().noquote() << "[aurora-gl] shader failed:" << program->log();
        vududozev_gl::failedSources().insert(src);
        delete program;
        return nullptr;
    }
    programs.insert(src, program);
    programsCompiled.fetch_add(1);
    return program;
}

QImage AuroraGlRenderer::Worker::renderFrame(const QString& src, const QSize& sz, double t, const QColor& acc,
                                             const QColor& b0, const QColor& b1, bool lightTheme)
{
    if (!context || !surface || !functions || sz.width() < 1 || sz.height() < 1)
        return QImage();
    if (!context->makeCurrent(surface))
        return QImage();
    if (!fbo || fbo->size() != sz) {
        delete fbo;
        fbo = new QOpenGLFramebufferObject(sz, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D);
        framebuffersMade.fetch_add(1);
    }
    if (!fbo->isValid()) {
        context->doneCurrent();
        return QImage();
    }
    QOpenGLShaderProgram* program = programFor(src);
    if (!program) {
        context->doneCurrent();
        return QImage();
    }
    if (!quad) {
        static const float corners[8] = {-1.f, -1.f, 1.f, -1.f, -1.f, 1.f, 1.f, 1.f};
        quad = new QOpenGLBuffer(QOpenGLBuffer::VertexBuffer);
        quad->create();
        quad->bind();
        quad->allocate(corners, int(sizeof(corners)));
        quad->release();
    }
    QOpenGLFunctions* f = functions;
    fbo->bind();
    f->glViewport(0, 0, sz.width(), sz.height());
    f->glDisable(GL_BLEND);
    f->glClearColor(0.f, 0.f, 0.f, 1.f);
    f->glClear(GL_COLOR_BUFFER_BIT);
    program->bind();
    program->setUniformValue("uTime", float(t));
    program->setUniformValue("uRes", float(sz.width()), float(sz.height()));
    program->setUniformValue("uAccent", float(acc.redF()), float(acc.greenF()), float(acc.blueF()));
    program->setUniformValue("uBg0", float(b0.redF()), float(b0.greenF()), float(b0.blueF()));
    program->setUniformValue("uBg1", float(b1.redF()), float(b1.greenF()), float(b1.blueF()));
    program->setUniformValue("uLight", lightTheme ? 1.f : 0.f);
    quad->bind();
    const int loc = program->attributeLocation("aPos");
    if (loc >= 0) {
        program->enableAttributeArray(loc);
        program->setAttributeBuffer(loc, GL_FLOAT, 0, 2, 0);
    }
    f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    if (loc >= 0)
        program->disableAttributeArray(loc);
    quad->release();
    program->release();
    QImage rgba(sz, QImage::Format_RGBA8888);
    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    f->glReadPixels(0, 0, sz.width(), sz.height(), GL_RGBA, GL_UNSIGNED_BYTE, rgba.bits());
    fbo->release();
    context->doneCurrent();
    return fromGlReadback(rgba);
}

QImage AuroraGlRenderer::fromGlReadback(const QImage& rgba)
{
    // By hand rather than mirrored() and convertToFormat(), which hand large
    // pictures to Qt's thread pool: one pass on the calling thread.
    QImage out(rgba.size(), QImage::Format_ARGB32_Premultiplied);
    const int w = rgba.width();
    const int h = rgba.height();
    for (int y = 0; y < h; ++y) {
        const uchar* src = rgba.constScanLine(h - 1 - y);
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x, src += 4)
            dst[x] = qPremultiply(qRgba(src[0], src[1], src[2], src[3]));
    }
    return out;
}

AuroraGlRenderer* AuroraGlRenderer::instance()
{
    static AuroraGlRenderer renderer;
    return &renderer;
}

QString AuroraGlRenderer::versionPrefix(bool es)
{
    return es ? QStringLiteral("#version 100\nprecision highp float;\n") : QStringLiteral("#version 120\n");
}

QString AuroraGlRenderer::vertexBody()
{
    return QStringLiteral("attribute vec2 aPos;\n"
                          "varying vec2 vUv;\n"
                          "void main() {\n"
                          "    vUv = aPos * 0.5 + 0.5;\n"
                          "    gl_Position = vec4(aPos, 0.0, 1.0);\n"
                          "}\n");
}

bool AuroraGlRenderer::isAvailable()
{
    std::lock_guard<std::mutex> lock(requestMutex);
    if (worker || shutDown)
        return available;
    // The program has said once that OpenGL is missing; no worker is tried.
    if (!lumensdk::openGlAvailable()) {
        available = false;
        return false;
    }
    // The surface belongs to the thread that creates it; the registry's first
    // build, which lands here, runs on the GUI thread.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        qDebug() << "[aurora-gl] renderer started off the GUI thread";
    if (QCoreApplication::instance()) {
        surface = new QOffscreenSurface;
        surface->setFormat(vududozev_gl::workerFormat());
        surface->create();
    }
    worker = new Worker(surface);
    worker->start(QThread::InheritPriority);
    bool ok = false;
    {
        std::unique_lock<std::mutex> wl(worker->mutex);
        while (!worker->started && !worker->stopRequested && !worker->isFinished())
            worker->wake.wait_for(wl, std::chrono::milliseconds(100));
        ok = worker->glOk;
    }
    available = ok;
    if (ok) {
        static std::atomic<bool> registered{false};
        if (!registered.exchange(true))
            qAddPostRoutine(shutdownAuroraGl);
        return true;
    }
    qWarning() << "[aurora-gl] OpenGL unavailable, GLSL effects fall back to gradient.";
    return false;
}

QImage AuroraGlRenderer::render(const QString& src, const QSize& sz, double t, const QColor& acc, const QColor& b0,
                                const QColor& b1, bool lightTheme)
{
    if (!isAvailable())
        return QImage();
    std::lock_guard<std::mutex> lock(requestMutex);
    if (shutDown || !worker || worker->isFinished())
        return QImage();
    Worker* w = worker;
    std::unique_lock<std::mutex> wl(w->mutex);
    w->source = src;
    w->size = sz;
    w->time = t;
    w->accent = acc;
    w->bg0 = b0;
    w->bg1 = b1;
    w->light = lightTheme;
    w->requestPending = true;
    w->resultReady = false;
    w->resultValid = false;
    w->wake.notify_all();
    while (!w->resultReady) {
        if (w->stopRequested || w->isFinished())
            break;
        w->wake.wait_for(wl, std::chrono::milliseconds(100));
    }
    if (w->resultReady && w->resultValid)
        return w->image;
    return QImage();
}

void AuroraGlRenderer::shutdown()
{
    // Under requestMutex: a caller waiting for a picture finishes first, and
    // no later call can start a new worker.
    std::lock_guard<std::mutex> lock(requestMutex);
    shutDown = true;
    available = false;
    if (!worker)
        return;
    Worker* w = worker;
    worker = nullptr;
    {
        std::lock_guard<std::mutex> wl(w->mutex);
        w->stopRequested = true;
        w->wake.notify_all();
    }
    if (!w->wait(unsigned(vududozev_gl::g_shutdownWaitMs.load()))) {
        qWarning() << "[aurora-gl] worker did not stop in time; left running";
        surface = nullptr;  // still in use by the worker
        return;
    }
    delete w;
    delete surface;
    surface = nullptr;
}

int AuroraGlRenderer::framebuffersMade() const
{
    return worker ? worker->framebuffersMade.load() : 0;
}

int AuroraGlRenderer::programsCompiled() const
{
    return worker ? worker->programsCompiled.load() : 0;
}

void AuroraGlRenderer::setShutdownWaitMs(int ms)
{
    vududozev_gl::g_shutdownWaitMs.store(ms);
}

void shutdownAuroraGl()
{
    AuroraGlRenderer::instance()->shutdown();
}

void setGlslAvailabilityHook(GlslAvailabilityHook hook)
{
    vududozev_gl::g_availabilityHook.store(hook);
}

bool glslPresetsAvailable()
{
    if (GlslAvailabilityHook hook = vududozev_gl::g_availabilityHook.load()) {
        const int answer = hook();
        if (answer >= 0)
            return answer == 1;
    }
    return AuroraGlRenderer::instance()->isAvailable();
}
