#pragma once

// One process-wide OpenGL worker that renders GLSL fragment programs into
// images for the GPU presets. Requests are served one at a time; the caller
// waits for its picture.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

class QOffscreenSurface;
class QOpenGLBuffer;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLFunctions;
class QOpenGLShaderProgram;

class AuroraGlRenderer
{
public:
    class Worker : public QThread
    {
    public:
        explicit Worker(QOffscreenSurface* surface);
        ~Worker() override;

        std::mutex mutex;
        std::condition_variable wake;
        bool started = false;
        bool glOk = false;
        bool stopRequested = false;
        bool requestPending = false;
        bool resultReady = false;
        bool resultValid = false;
        QString source;
        QSize size{-1, -1};
        double time = 0.0;
        QColor accent;
        QColor bg0;
        QColor bg1;
        bool light = false;
        QImage image;

        // Worker-thread objects; the surface is made and freed on the GUI
        // thread by the renderer.
        QOpenGLContext* context = nullptr;
        QOffscreenSurface* surface = nullptr;
        QOpenGLFramebufferObject* fbo = nullptr;
        QOpenGLBuffer* quad = nullptr;
        QOpenGLFunctions* functions = nullptr;
        QHash<QString, QOpenGLShaderProgram*> programs;

        // Framebuffers made so far (for the reuse check).
        std::atomic<int> framebuffersMade{0};
        // Programs compiled so far.
        std::atomic<int> programsCompiled{0};

    protected:
        void run() override;

    private:
        QImage renderFrame(const QString& src, const QSize& sz, double t, const QColor& acc, const QColor& b0,
                           const QColor& b1, bool lightTheme);
        QOpenGLShaderProgram* programFor(const QString& src);
        void releaseGl();
    };

    static AuroraGlRenderer* instance();

    bool isAvailable();
    QImage render(const QString& source, const QSize& size, double time, const QColor& accent, const QColor& bg0,
                  const QColor& bg1, bool light);
    // Stops the worker for good: later calls answer "unavailable".
    void shutdown();

    // The version prefix of the programs for a desktop (false) or ES context.
    static QString versionPrefix(bool es);
    // The fixed vertex text that follows the prefix.
    static QString vertexBody();
    // The picture of an RGBA read-back (rows bottom-up), top row first.
    static QImage fromGlReadback(const QImage& rgba);

    // Counters of the live worker (0 without one).
    int framebuffersMade() const;
    int programsCompiled() const;

    // How long shutdown waits for the worker before leaking it.
    static void setShutdownWaitMs(int ms);

private:
    AuroraGlRenderer() = default;

    Worker* worker = nullptr;
    bool available = false;
    bool shutDown = false;
    std::mutex requestMutex;
    QOffscreenSurface* surface = nullptr;
};

// Called when the application object is destroyed.
void shutdownAuroraGl();

// Whether the GPU presets can run. Tests may answer it themselves (the hook
// returns 0 or 1; -1 asks the renderer).
bool glslPresetsAvailable();
using GlslAvailabilityHook = int (*)();
void setGlslAvailabilityHook(GlslAvailabilityHook hook);
