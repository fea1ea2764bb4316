#include "ShaderToyGl.h"

#include "OpenGlAvailability.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QSet>
#include <QSurfaceFormat>

#include <chrono>
#include <limits>

namespace shadertoy_detail {

QSurfaceFormat glFormat()
{
    QSurfaceFormat format;
    format.setVersion(3, 2);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    return format;
}

std::atomic<int>& frameLimitMs()
{
    static std::atomic<int> value{2000};
    return value;
}

std::atomic<int>& probeLimitMs()
{
    static std::atomic<int> value{3000};
    return value;
}

std::mutex& bannedMutex()
{
    static std::mutex mutex;
    return mutex;
}

QSet<QString>& bannedSources()
{
    static QSet<QString> sources;
    return sources;
}

struct Abandoned
{
    ShaderToyGlWorker* worker;
    QOffscreenSurface* surface;
};

QList<Abandoned>& abandoned()
{
    static QList<Abandoned> list; // guarded by bannedMutex()
    return list;
}

} // namespace shadertoy_detail

QString shaderFragmentPrologue()
{
    return QStringLiteral("#version 150\n"
                          "uniform vec3 iResolution;\n"
                          "uniform float iTime;\n"
                          "uniform int iFrame;\n"
                          "uniform float uTone;\n"
                          "uniform float uA;\n"
                          "uniform float uB;\n"
                          "uniform float uC;\n"
                          "uniform float uD;\n"
                          "uniform float uE;\n"
                          "uniform float uF;\n"
                          "out vec4 fragColor;\n");
}

QString shaderFragmentEpilogue()
{
    return QStringLiteral("\n"
                          "vec3 shaderHue(vec3 c, float ang) {\n"
                          "    const vec3 k = vec3(0.577350, 0.577350, 0.577350);\n"
                          "    float cs = cos(ang), sn = sin(ang);\n"
                          "    return c * cs + cross(k, c) * sn + k * dot(k, c) * (1.0 - cs);\n"
                          "}\n"
                          "void main() {\n"
                          "    vec4 c;\n"
                          "    mainImage(c, gl_FragCoord.xy);\n"
                          "    c.rgb = shaderHue(c.rgb, uTone * 6.2831853);\n"
                          "    fragColor = c;\n"
                          "}\n");
}

QString shaderVertexSource()
{
    return QStringLiteral("#version 150\n"
                          "void main() {\n"
                          "    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
                          "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
                          "}\n");
}

// ---------------------------------------------------------------------------
// Worker

ShaderToyGlWorker::ShaderToyGlWorker(QOffscreenSurface* surface)
    : m_surface(surface)
{
}

ShaderToyGlWorker::~ShaderToyGlWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_condition.notify_all();
    wait();
    (void)m_runEnded.load(std::memory_order_acquire);
    releaseGl();
}

bool ShaderToyGlWorker::request(const QString& source, double time, int width, int height,
                                const ShaderToyParams& params, QVector<unsigned int>& pixels, int timeoutMs,
                                bool* timedOut)
{
    if (timedOut)
        *timedOut = false;
    if (!isRunning())
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_reqSource = source;
    m_reqTime = time;
    m_reqWidth = width;
    m_reqHeight = height;
    m_reqParams = params;
    const quint64 seq = ++m_requestSeq;
    m_condition.notify_all();
    while (m_doneSeq < seq) {
        if (!isRunning())
            return false;
        if (m_condition.wait_until(lock, deadline) == std::cv_status::timeout && m_doneSeq < seq) {
            if (timedOut)
                *timedOut = true;
            return false;
        }
    }
    if (!m_resultOk || m_result.size() != width * height)
        return false;
    // Buffers rotate between the caller, the result and the worker: no copy.
    pixels.swap(m_result);
    m_resultOk = false;
    return true;
}

bool ShaderToyGlWorker::waitIdle(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_doneSeq < m_requestSeq && isRunning()) {
        if (m_condition.wait_until(lock, deadline) == std::cv_status::timeout)
            return m_doneSeq >= m_requestSeq;
    }
    return true;
}

void ShaderToyGlWorker::run()
{
    initGl();
    for (;;) {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop && m_takenSeq == m_requestSeq)
            m_condition.wait(lock);
        if (m_stop)
            break;
        const quint64 seq = m_requestSeq;
        m_takenSeq = seq;
        const QString source = m_reqSource;
        const double time = m_reqTime;
        const int width = m_reqWidth;
        const int height = m_reqHeight;
        const ShaderToyParams params = m_reqParams;
        lock.unlock();

        const bool ok = renderGl(source, time, width, height, params, m_work);

        lock.lock();
        m_resultOk = ok;
        if (ok)
            m_result.swap(m_work);
        m_doneSeq = seq;
        lock.unlock();
        m_condition.notify_all();
    }
    releaseGl();
    m_runEnded.store(true, std::memory_order_release);
}

bool ShaderToyGlWorker::initGl()
{
    const QSurfaceFormat format = shadertoy_detail::glFormat();
    auto* context = new QOpenGLContext;
    context->setFormat(format);
    if (!context->create()) {
        qWarning().noquote() << "[shadertoy] QOpenGLContext::create failed";
        delete context;
        m_initFailed = true;
        return false;
    }
    if (!m_surface || !m_surface->isValid()) {
        qWarning().noquote() << "[shadertoy] offscreen surface invalid";
        delete context;
        m_initFailed = true;
        return false;
    }
    if (!context->makeCurrent(m_surface)) {
        qWarning().noquote() << "[shadertoy] makeCurrent failed";
        delete context;
        m_initFailed = true;
        return false;
    }
    m_context = context;
    m_program = new QOpenGLShaderProgram;
    m_vao = new QOpenGLVertexArrayObject;
    m_vao->create();
    m_context->doneCurrent();
    return true;
}

void ShaderToyGlWorker::releaseGl()
{
    if (!m_context)
        return;
    // Objects with OpenGL names are freed while their context is current.
    const bool current = m_surface && m_context->makeCurrent(m_surface);
    delete m_program;
    m_program = nullptr;
    delete m_fbo;
    m_fbo = nullptr;
    delete m_vao;
    m_vao = nullptr;
    if (current)
        m_context->doneCurrent();
    delete m_context;
    m_context = nullptr;
    m_compiledSource.clear();
}

bool ShaderToyGlWorker::renderGl(const QString& source, double time, int width, int height,
                                 const ShaderToyParams& params, QVector<unsigned int>& out)
{
    if (!m_context || !m_surface || !m_program || !m_vao || width <= 0 || height <= 0)
        return false;
    if (m_hasFailedSource && source == m_failedSource)
        return false; // already built, failed and logged
    if (!m_context->makeCurrent(m_surface))
        return false;
    // A layer larger than a texture can be, or than the read-back buffer can
    // hold, is refused before anything is allocated.
    GLint maxSize = 0;
    m_context->functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width > maxSize || height > maxSize || qint64(width) * height * 4 > qint64(std::numeric_limits<int>::max())) {
        m_context->doneCurrent();
        return false;
    }

    if (m_program->programId() == 0 || m_compiledSource != source || !m_program->isLinked()) {
        const QString fragment = shaderFragmentPrologue() + source + shaderFragmentEpilogue();
        m_program->removeAllShaders();
        const char* failure = nullptr;
        if (!m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, shaderVertexSource()))
            failure = "[shadertoy] vertex error:";
        else if (!m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment))
            failure = "[shadertoy] fragment error:";
        else if (!m_program->link())
            failure = "[shadertoy] link error:";
        if (failure) {
            qWarning().noquote() << failure << m_program->log();
            m_failedSource = source;
            m_hasFailedSource = true;
            m_compiledSource.clear();
            m_context->doneCurrent();
            return false;
        }
        m_compiledSource = source;
        m_hasFailedSource = false;
        ++m_programBuilds;
    }

    if (!m_fbo || m_fbo->size() != QSize(width, height)) {
        delete m_fbo;
        QOpenGLFramebufferObjectFormat fboFormat;
        fboFormat.setAttachment(QOpenGLFramebufferObject::NoAttachment);
        fboFormat.setTextureTarget(GL_TEXTURE_2D);
        fboFormat.setInternalTextureFormat(GL_RGBA8);
        m_fbo = new QOpenGLFramebufferObject(width, height, fboFormat);
        ++m_framebufferBuilds;
        if (!m_fbo->isValid()) {
            qWarning().noquote() << "[shadertoy] fbo invalid";
            delete m_fbo;
            m_fbo = nullptr;
            m_context->doneCurrent();
            return false;
        }
    }

    QOpenGLFunctions* gl = m_context->functions();
    m_fbo->bind();
    m_program->bind();
    m_program->setUniformValue("iResolution", float(width), float(height), 1.0f);
    m_program->setUniformValue("iTime", float(time));
    m_program->setUniformValue("iFrame", 0);
    m_program->setUniformValue("uTone", params.tone);
    const char* const names[6] = {"uA", "uB", "uC", "uD", "uE", "uF"};
    for (int i = 0; i < 6; ++i)
        m_program->setUniformValue(names[i], params.u[i]);
    if (!m_vao->isCreated())
        m_vao->create();
    m_vao->bind();
    gl->glViewport(0, 0, width, height);
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDrawArrays(GL_TRIANGLES, 0, 3);
    m_vao->release();
    m_program->release();
    m_readBack.resize(width * height * 4);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, m_readBack.data());
    m_fbo->release();

    const int count = width * height;
    out.resize(count);
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_readBack.constData());
    unsigned int* words = out.data();
    for (int i = 0; i < count; ++i) {
        const unsigned char* p = bytes + 4 * i;
        words[i] = 0xFF000000u | (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | unsigned(p[2]);
    }
    m_context->doneCurrent();
    return true;
}

// ---------------------------------------------------------------------------
// Front

ShaderToyGl::ShaderToyGl()
    : m_surfaceSlot(std::make_shared<ShaderSurfaceSlot>())
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without OpenGL no surface is made and no worker starts: the layer stays
    // dark, and the log has said so once for the whole program. A new layer
    // is the one moment to look again.
    if (app && QThread::currentThread() == app->thread() && lumensdk::recheckOpenGl()) {
        m_surface = new QOffscreenSurface;
        m_surface->setFormat(shadertoy_detail::glFormat());
        m_surface->create();
    }
}

ShaderToyGl::~ShaderToyGl()
{
    std::lock_guard<std::mutex> lock(m_frontMutex);
    delete m_worker; // stops and joins its thread
    m_worker = nullptr;
    delete m_surface;
    m_surface = nullptr;
    std::lock_guard<std::mutex> slotLock(m_surfaceSlot->mutex);
    m_surfaceSlot->alive = false;
    delete m_surfaceSlot->surface;
    m_surfaceSlot->surface = nullptr;
}

void ShaderToyGl::setTimeLimits(int frameMs, int probeMs)
{
    shadertoy_detail::frameLimitMs() = frameMs;
    shadertoy_detail::probeLimitMs() = probeMs;
}

int ShaderToyGl::frameTimeLimitMs()
{
    return shadertoy_detail::frameLimitMs().load();
}

int ShaderToyGl::probeTimeLimitMs()
{
    return shadertoy_detail::probeLimitMs().load();
}

int ShaderToyGl::settleAbandonedWorkers(int timeoutMs)
{
    QList<shadertoy_detail::Abandoned> list;
    {
        std::lock_guard<std::mutex> lock(shadertoy_detail::bannedMutex());
        list.swap(shadertoy_detail::abandoned());
    }
    QElapsedTimer spent;
    spent.start();
    QList<shadertoy_detail::Abandoned> still;
    for (const shadertoy_detail::Abandoned& a : qAsConst(list)) {
        if (a.worker->waitIdle(int(qMax<qint64>(0, timeoutMs - spent.elapsed())))) {
            delete a.worker;
            delete a.surface;
        } else {
            still << a;
        }
    }
    if (!still.isEmpty())
        qWarning().noquote() << QStringLiteral("[shadertoy] %1 overrunning render worker(s) left running").arg(still.size());
    std::lock_guard<std::mutex> lock(shadertoy_detail::bannedMutex());
    shadertoy_detail::abandoned() += still;
    return still.size();
}

bool ShaderToyGl::isSourceBanned(const QString& source)
{
    std::lock_guard<std::mutex> lock(shadertoy_detail::bannedMutex());
    return shadertoy_detail::bannedSources().contains(source);
}

QString ShaderToyGl::lastError() const
{
    std::lock_guard<std::mutex> lock(m_frontMutex);
    return m_lastError;
}

bool ShaderToyGl::ensureWorker()
{
    if (!m_worker && !lumensdk::openGlAvailable())
        return false;
    if (!m_worker && !m_surface) {
        std::lock_guard<std::mutex> slotLock(m_surfaceSlot->mutex);
        m_surface = m_surfaceSlot->surface;
        m_surfaceSlot->surface = nullptr;
        if (!m_surface)
            return false; // a new surface is on its way from the GUI thread
    }
    if (!m_worker) {
        m_worker = new ShaderToyGlWorker(m_surface);
        m_worker->start(QThread::InheritPriority);
    }
    return m_worker->isRunning() || !m_worker->isFinished();
}

void ShaderToyGl::abandonWorker(const QString& source)
{
    {
        std::lock_guard<std::mutex> lock(shadertoy_detail::bannedMutex());
        shadertoy_detail::bannedSources().insert(source);
    }
    // The thread is stuck inside OpenGL and cannot be joined: it stays alive
    // with its surface (never terminated; settleAbandonedWorkers frees it
    // once it has finished), and a fresh worker on a new surface serves the
    // effect's next source.
    qWarning().noquote() << "[shadertoy] render overran its time limit; the worker is left running and the "
                            "source is disabled";
    {
        std::lock_guard<std::mutex> lock(shadertoy_detail::bannedMutex());
        shadertoy_detail::abandoned().append({m_worker, m_surface});
    }
    m_worker = nullptr;
    m_surface = nullptr; // the stuck worker keeps using it
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        m_surface = new QOffscreenSurface;
        m_surface->setFormat(shadertoy_detail::glFormat());
        m_surface->create();
    } else if (app) {
        // Surfaces are made on the GUI thread; a request after that finds it
        // ready. Render tasks never wait for the GUI thread.
        std::shared_ptr<ShaderSurfaceSlot> slot = m_surfaceSlot;
        QMetaObject::invokeMethod(
            app,
            [slot] {
                auto* surface = new QOffscreenSurface;
                surface->setFormat(shadertoy_detail::glFormat());
                surface->create();
                std::lock_guard<std::mutex> slotLock(slot->mutex);
                if (slot->alive && !slot->surface)
                    slot->surface = surface;
                else
                    delete surface;
            },
            Qt::QueuedConnection);
    }
    m_hasChecked = false;
}

bool ShaderToyGl::render(const QString& source, double time, int width, int height, const ShaderToyParams& params,
                         QVector<unsigned int>& pixels)
{
    std::lock_guard<std::mutex> lock(m_frontMutex);
    if (width <= 0 || height <= 0)
        return false;
    if (source.toUtf8().size() > kShaderSourceMaxBytes) {
        m_lastError = QStringLiteral("source longer than 64 KiB");
        return false;
    }
    if (isSourceBanned(source)) {
        m_lastError = QStringLiteral("source disabled after it overran or failed");
        return false;
    }
    if (!ensureWorker())
        return false;

    bool timedOut = false;
    if (!m_hasChecked || m_checkedSource != source) {
        QVector<unsigned int> probe;
        const bool ok =
            m_worker->request(source, 0.0, 16, 16, params, probe, shadertoy_detail::probeLimitMs().load(), &timedOut);
        if (timedOut) {
            m_lastError = QStringLiteral("source overran its time limit");
            abandonWorker(source);
            return false;
        }
        if (!ok) {
            if (!m_worker->initFailed()) {
                std::lock_guard<std::mutex> banLock(shadertoy_detail::bannedMutex());
                shadertoy_detail::bannedSources().insert(source);
                m_lastError = QStringLiteral("source does not build");
            }
            return false;
        }
        m_checkedSource = source;
        m_hasChecked = true;
        m_lastError.clear();
    }
    const bool ok =
        m_worker->request(source, time, width, height, params, pixels, shadertoy_detail::frameLimitMs().load(), &timedOut);
    if (timedOut) {
        m_lastError = QStringLiteral("source overran its time limit");
        abandonWorker(source);
        return false;
    }
    return ok;
}
