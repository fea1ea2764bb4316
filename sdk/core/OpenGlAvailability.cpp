#include "OpenGlAvailability.h"

#include <QCoreApplication>
#include <QDebug>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>

#include <chrono>
#include <mutex>

namespace {

enum State { Unknown = -1, Missing = 0, Present = 1 };

std::mutex& stateMutex()
{
    static std::mutex mutex;
    return mutex;
}

int& state()
{
    static int value = Unknown;
    return value;
}

// A new layer may ask again, but not more often than this: a list of
// shader entries makes many layers at once, and a platform may log each
// failed attempt itself.
constexpr std::chrono::seconds kRecheckInterval(5);

std::chrono::steady_clock::time_point& lastProbe()
{
    static std::chrono::steady_clock::time_point at;
    return at;
}

// Whether the missing state was already told in the log.
bool& told()
{
    static bool value = false;
    return value;
}

bool probe()
{
    QOpenGLContext context;
    if (!context.create())
        return false;
    QCoreApplication* app = QCoreApplication::instance();
    // Surfaces belong to the GUI thread; elsewhere a context is the answer.
    if (!app || QThread::currentThread() != app->thread())
        return true;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return false;
    context.doneCurrent();
    return true;
}

// Under stateMutex.
void settle(bool present)
{
    lastProbe() = std::chrono::steady_clock::now();
    int& s = state();
    const int was = s;
    s = present ? Present : Missing;
    if (!present && !told()) {
        told() = true;
        qWarning().noquote() << QStringLiteral("[gl] ") + lumensdk::openGlFallbackNotice();
    } else if (present && was == Missing) {
        told() = false;
        qInfo().noquote() << QStringLiteral("[gl] OpenGL is available again");
    }
}

} // namespace

namespace lumensdk {

QString openGlFallbackNotice()
{
    return QStringLiteral("OpenGL is unavailable: the 3-D preview is not shown, shader layers stay dark and GLSL "
                          "presets draw a plain gradient; effects, output and recording run as usual");
}

bool openGlAvailable()
{
    std::lock_guard<std::mutex> lock(stateMutex());
    if (state() == Unknown)
        settle(probe());
    return state() == Present;
}

bool recheckOpenGl()
{
    std::lock_guard<std::mutex> lock(stateMutex());
    if (state() == Unknown
        || (state() == Missing && std::chrono::steady_clock::now() - lastProbe() >= kRecheckInterval))
        settle(probe());
    return state() == Present;
}

void setOpenGlAvailabilityForTesting(int value)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    if (value < 0) {
        state() = Unknown;
        told() = false;
        return;
    }
    state() = value ? Present : Missing;
    told() = !value;
}

} // namespace lumensdk
