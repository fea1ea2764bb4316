#include "SelfTestPlatform.h"

#include "LogMessageHandler.h"
#include "MainWindowAutomation.h"
#include "SelfTestCopy.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

#include <atomic>
#include <cstring>

namespace selftest {

namespace {

QtMessageHandler g_previous = nullptr;
std::atomic<bool> g_watching{false};

// What the window system said while it started; the cause is in these
// (Qt's fatal message names only the plugin that could not be loaded).
constexpr int kKeptSaid = 8;

QMutex& saidMutex()
{
    static QMutex mutex;
    return mutex;
}

QStringList& said()
{
    static QStringList lines;
    return lines;
}

void onStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && g_watching.load()) {
        QStringList before;
        {
            QMutexLocker lock(&saidMutex());
            before = said();
        }
        // Given before the message goes on: Qt aborts once the handler returns.
        automationGiveProcessVerdict(QStringLiteral("failed"), platformFailureReason(before, message));
    } else if (type != QtDebugMsg) {
        // (Qt says which plugin it could not load as an information.)
        const bool named = context.category && std::strcmp(context.category, "default") != 0;
        const QString line = (named ? QString::fromLatin1(context.category) + QStringLiteral(": ") : QString())
            + message.simplified();
        QMutexLocker lock(&saidMutex());
        said().append(line);
        while (said().size() > kKeptSaid)
            said().removeFirst();
    }
    g_previous(type, context, message);
}

QString shownVariable(const char* name)
{
    return qEnvironmentVariableIsSet(name)
        ? QStringLiteral("%1=\"%2\"").arg(QLatin1String(name), QString::fromLocal8Bit(qgetenv(name)))
        : QStringLiteral("%1 unset").arg(QLatin1String(name));
}

// A fatal message once the program runs (the program's log handler takes
// the messages then) ends it the same way, by an abort.
void onFatalMessage(const QString& message)
{
    automationGiveUnfinishedVerdict(QStringLiteral("Qt ended the program: %1").arg(message.simplified()));
}

} // namespace

QString platformFailureReason(const QStringList& said, const QString& fatal)
{
    QStringList parts = said;
    parts << fatal.simplified();
    return QStringLiteral("the window system could not start (%1, %2, %3): %4")
        .arg(shownVariable("QT_QPA_PLATFORM"), shownVariable("DISPLAY"), shownVariable("WAYLAND_DISPLAY"),
             parts.join(QStringLiteral("; ")));
}

void watchPlatformStart()
{
    if (!isSelfTestProcess() || g_watching.load())
        return;
    // Made now, not inside the handler of a fatal message.
    saidMutex();
    said();
    // Qt answers its own default handler when none was installed.
    g_previous = qInstallMessageHandler(onStartMessage);
    g_watching = true;
}

void platformStarted()
{
    if (!g_watching.exchange(false))
        return;
    qInstallMessageHandler(g_previous);
    applog::setFatalHook(onFatalMessage);
}

} // namespace selftest
