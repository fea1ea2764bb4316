#include "LogMessageHandler.h"

#include "DataRoot.h"
#include "FileRescue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace applog {

namespace {

const char kLogFile[] = "/log.txt";
const char kTimeFormat[] = "yyyy-MM-dd hh:mm:ss";

QMutex& logMutex()
{
    static QMutex mutex;
    return mutex;
}

// Guarded by logMutex().
Clock& clockSlot()
{
    static Clock clock;
    return clock;
}

std::atomic<bool> g_fileStopped{false};
std::atomic<FatalHook> g_fatalHook{nullptr};

// Guarded by logMutex().
FileGuard& guardSlot()
{
    static FileGuard guard;
    return guard;
}

// Guarded by logMutex().
FileOpener& openerSlot()
{
    static FileOpener opener;
    return opener;
}

// Writes the whole line to fd; false with the system's reason.
bool writeAll(int fd, const QByteArray& bytes, QString* failure)
{
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *failure = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
            return false;
        }
        done += n;
    }
    return true;
}

// Set while this thread is inside the handler: a message raised by the file
// code itself must not wait for the mutex this thread already holds.
thread_local bool t_inHandler = false;

QString kindText(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("DebugMsg:");
    case QtWarningMsg:
        return QStringLiteral("WarningMsg:");
    case QtCriticalMsg:
        return QStringLiteral("CriticalMsg:");
    case QtFatalMsg:
        return QStringLiteral("FatalMsg:");
    case QtInfoMsg:
        return QStringLiteral("InfoMsg:");
    }
    return QStringLiteral("DebugMsg:");
}

} // namespace

bool appendWithRotation(const QString& path, const QByteArray& bytes, qint64 capBytes, int keep, QString* movedAside,
                        QString* failure)
{
    auto fail = [failure](const QString& why) {
        if (failure)
            *failure = why;
        return false;
    };
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Opening a FIFO for writing waits for a reader for good, and a link
    // would take the lines into the file it names: whatever is not a
    // regular file is moved out of the way and a new file started.
    QString what;
    QString moveError;
    const QString aside = filerescue::moveAsideIfNotRegular(path, &what, &moveError, true);
    if (!moveError.isEmpty())
        return fail(moveError);
    if (!aside.isEmpty() && movedAside)
        *movedAside = QStringLiteral("%1 %2; moved to %3").arg(path, what, aside);
    // Unbuffered: a write the disk refuses fails here, where it can be told,
    // not later in a close nobody checks.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return fail(file.errorString());
    if (capBytes > 0 && file.size() > 0 && file.size() + bytes.size() > capBytes) {
        // path.N goes, path.N-1 becomes path.N, ..., path becomes path.1.
        file.close();
        const QString last = path + QLatin1Char('.') + QString::number(qMax(1, keep));
        QFile::remove(last);
        for (int i = qMax(1, keep) - 1; i >= 1; --i)
            QFile::rename(path + QLatin1Char('.') + QString::number(i), path + QLatin1Char('.') + QString::number(i + 1));
        if (keep >= 1)
            QFile::rename(path, path + QStringLiteral(".1"));
        else
            QFile::remove(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return fail(file.errorString());
    }
    if (file.write(bytes) != bytes.size())
        return fail(file.errorString());
    return true;
}

void setFatalHook(FatalHook hook)
{
    g_fatalHook.store(hook);
}

void stopFileWrites(const QString& why)
{
    if (g_fileStopped.exchange(true))
        return;
    std::fprintf(stderr, "[log] no longer written to \"%s\": %s\n", qPrintable(logFilePath()), qPrintable(why));
}

void setFileGuard(FileGuard guard)
{
    QMutexLocker lock(&logMutex());
    guardSlot() = std::move(guard);
}

void setFileOpener(FileOpener opener)
{
    QMutexLocker lock(&logMutex());
    openerSlot() = std::move(opener);
}

void setClock(Clock clock)
{
    QMutexLocker lock(&logMutex());
    clockSlot() = std::move(clock);
}

QString logFilePath()
{
    return lumensdk::logFolder() + QLatin1String(kLogFile);
}

QString formatLine(QtMsgType type, const QMessageLogContext& context, const QString& message,
                   const QDateTime& time)
{
    QString line = kindText(type);
    line += QLatin1Char(' ');
    line += filerescue::escapedLogText(message); // one message, one line
    if (type == QtDebugMsg || type == QtWarningMsg) {
        line += QLatin1Char(' ');
        line += QStringLiteral("File:(%1) Line:(%2)")
                    .arg(QString::fromUtf8(context.file ? context.file : ""))
                    .arg(context.line);
        // Where the message names its function, it follows the location.
        if (context.function && *context.function)
            line += QStringLiteral(" Function:(%1)").arg(QString::fromUtf8(context.function));
    }
    line += QStringLiteral(" (%1)\r\n").arg(time.toLocalTime().toString(QLatin1String(kTimeFormat)));
    return line;
}

} // namespace applog

void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    using namespace applog;
    if (t_inHandler) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    t_inHandler = true;
    // Messages of the hook itself go to stderr (t_inHandler).
    if (type == QtFatalMsg)
        if (const FatalHook hook = g_fatalHook.load())
            hook(message);
    {
        QMutexLocker lock(&logMutex());
        const QDateTime now = clockSlot() ? clockSlot()() : QDateTime::currentDateTime();
        const QByteArray bytes = formatLine(type, context, message, now).toUtf8();
        // The log folder never changes while the program runs; it is looked
        // up once.
        static const QString path = logFilePath();
        QString moved;
        QString failure;
        // The reason the log cannot be written, said once per spell of
        // failures; empty while writing works.
        static QString failing;
        QString unsafe;
        if (!g_fileStopped.load() && guardSlot() && !guardSlot()(&unsafe))
            stopFileWrites(unsafe);
        bool written = false;
        if (!g_fileStopped.load() && openerSlot()) {
            const int fd = openerSlot()(bytes.size(), &failure, &unsafe);
            if (fd < 0 && !unsafe.isEmpty())
                stopFileWrites(unsafe);
            written = fd >= 0 && writeAll(fd, bytes, &failure);
            if (fd >= 0)
                ::close(fd);
        } else if (!g_fileStopped.load()) {
            written = appendWithRotation(path, bytes, kLogCapBytes, kLogKeptFiles, &moved, &failure);
        }
        if (g_fileStopped.load()) {
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        } else if (!written) {
            if (failure != failing) {
                failing = failure;
                std::fprintf(stderr, "[log] cannot write \"%s\": %s\n", qPrintable(path), qPrintable(failure));
            }
            // The line itself still reaches someone.
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        } else {
            failing.clear();
        }
        if (!moved.isEmpty()) {
            // Said in the new log, after the message that found it.
            const QByteArray note = formatLine(QtWarningMsg, QMessageLogContext(),
                QStringLiteral("[log] %1").arg(moved), now).toUtf8();
            appendWithRotation(path, note, kLogCapBytes, kLogKeptFiles);
        }
    }
    t_inHandler = false;
}
