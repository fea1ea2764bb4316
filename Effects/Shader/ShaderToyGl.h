#pragma once

// Offscreen rendering of Shadertoy-style GLSL "mainImage" sources: the render
// front ShaderToyGl, owned by one shader effect and called synchronously from
// whatever thread needs a picture, and its worker thread, which owns one
// OpenGL 3.2 core context and does all OpenGL work.

#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;
class QOpenGLVertexArrayObject;

// Tone, then the six user uniforms uA..uF.
struct ShaderToyParams
{
    float tone = 0.5f;
    float u[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
};

// Sources longer than this (UTF-8 bytes) are refused unrun: GLSL from
// projects and AI results is outside input.
constexpr int kShaderSourceMaxBytes = 64 * 1024;

// The fragment text around a user source, and the full-screen vertex shader.
QString shaderFragmentPrologue();
QString shaderFragmentEpilogue();
QString shaderVertexSource();

class ShaderToyGlWorker : public QThread
{
public:
    // surface: made on the GUI thread beforehand (null makes initGl fail);
    // not owned.
    explicit ShaderToyGlWorker(QOffscreenSurface* surface);
    // Stops and joins the thread, then frees the OpenGL objects. Only for a
    // worker whose thread is idle or has ended.
    ~ShaderToyGlWorker() override;

    // Posts one request and waits at most timeoutMs for it. True only for a
    // successful picture of exactly width × height words, which then lands
    // in pixels (bottom row first). timedOut tells an overrun apart.
    bool request(const QString& source, double time, int width, int height, const ShaderToyParams& params,
                 QVector<unsigned int>& pixels, int timeoutMs, bool* timedOut);

    // Waits at most timeoutMs for the request in progress to finish.
    bool waitIdle(int timeoutMs);

    // Statistics for tests: program links, framebuffer creations, draws.
    int programBuilds() const { return m_programBuilds.load(); }
    int framebufferBuilds() const { return m_framebufferBuilds.load(); }
    bool initFailed() const { return m_initFailed.load(); }

protected:
    void run() override;

private:
    bool initGl();
    bool renderGl(const QString& source, double time, int width, int height, const ShaderToyParams& params,
                  QVector<unsigned int>& out);
    void releaseGl();

    // std::mutex rather than QMutex: ThreadSanitizer sees its ordering.
    std::mutex m_mutex;
    std::condition_variable m_condition;
    quint64 m_requestSeq = 0; // last request posted
    quint64 m_takenSeq = 0;   // last request taken by the thread
    quint64 m_doneSeq = 0;    // last request finished
    bool m_stop = false;
    QString m_reqSource;
    double m_reqTime = 0;
    int m_reqWidth = 0;
    int m_reqHeight = 0;
    ShaderToyParams m_reqParams;
    QVector<unsigned int> m_result;
    bool m_resultOk = false;

    // Worker-thread only.
    QOffscreenSurface* m_surface;
    QOpenGLContext* m_context = nullptr;
    QOpenGLShaderProgram* m_program = nullptr;
    QOpenGLFramebufferObject* m_fbo = nullptr;
    QOpenGLVertexArrayObject* m_vao = nullptr;
    QString m_compiledSource;
    QString m_failedSource; // built and logged once per text
    bool m_hasFailedSource = false;
    QByteArray m_readBack;
    QVector<unsigned int> m_work;

    std::atomic<int> m_programBuilds{0};
    std::atomic<int> m_framebufferBuilds{0};
    std::atomic<bool> m_initFailed{false};
    // Set last by run(). QThread::wait() joins inside Qt, where
    // ThreadSanitizer cannot see it; reading this after the join orders
    // everything the thread did before the destructor frees its members.
    std::atomic<bool> m_runEnded{false};
};

// A surface the GUI thread makes for a front whose worker was abandoned
// on a render thread; shared, so it outlives a front deleted meanwhile.
struct ShaderSurfaceSlot
{
    std::mutex mutex;
    QOffscreenSurface* surface = nullptr;
    bool alive = true;
};

class ShaderToyGl
{
public:
    // Made on the GUI thread: the offscreen surface is created here, since
    // QOffscreenSurface::create belongs on that thread.
    ShaderToyGl();
    ~ShaderToyGl();
    ShaderToyGl(const ShaderToyGl&) = delete;
    ShaderToyGl& operator=(const ShaderToyGl&) = delete;

    // One synchronous render; callers on different threads take turns. True
    // only when pixels now hold a width × height picture of this request
    // (bottom row first); pixels are left alone otherwise. A source seen for
    // the first time is first tried at 16 × 16 under the probe time limit;
    // a source that fails that, overruns, or is too long never runs again.
    bool render(const QString& source, double time, int width, int height, const ShaderToyParams& params,
                QVector<unsigned int>& pixels);

    // The reason the last source was refused ("" when it runs).
    QString lastError() const;

    // Time limits (ms) of a frame and of the first run of a new source.
    static void setTimeLimits(int frameMs, int probeMs);
    static int frameTimeLimitMs();
    static int probeTimeLimitMs();

    // True when source is on the process-wide list of sources that
    // overran or failed their first run.
    static bool isSourceBanned(const QString& source);

    ShaderToyGlWorker* worker() const { return m_worker; }

    // Workers left running after an overrun: frees those that finished
    // within timeoutMs (GUI thread; at shutdown), keeps the others. Returns
    // the number still running.
    static int settleAbandonedWorkers(int timeoutMs);

private:
    bool ensureWorker();
    void abandonWorker(const QString& source);

    mutable std::mutex m_frontMutex;
    std::shared_ptr<ShaderSurfaceSlot> m_surfaceSlot;
    QOffscreenSurface* m_surface = nullptr;
    ShaderToyGlWorker* m_worker = nullptr;
    QString m_checkedSource; // the source that last passed its first run
    bool m_hasChecked = false;
    QString m_lastError;
};
