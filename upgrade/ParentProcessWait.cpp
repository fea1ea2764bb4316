#include "ParentProcessWait.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace parent_wait {

bool readStat(const QByteArray& path, quint64* startTicks, char* state)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    // The command name in parentheses may hold blanks and parentheses; the
    // fields after the last ")" start with the state (field 3).
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 20 || fields.at(0).isEmpty())
        return false;
    bool ok = false;
    const quint64 start = fields.at(19).toULongLong(&ok);
    if (!ok)
        return false;
    if (startTicks)
        *startTicks = start;
    if (state)
        *state = fields.at(0).at(0);
    return true;
}

void sleepMs(int ms)
{
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = long(ms % 1000) * 1000000L;
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Whether the pinned process still runs: same pid, same start, not a zombie.
bool stillRuns(qint64 pid, quint64 pinnedStart)
{
    quint64 start = 0;
    char state = 0;
    if (!readProcessStart(pid, &start, &state))
        return false;
    return start == pinnedStart && state != 'Z' && state != 'X';
}

} // namespace parent_wait

qint64 chooseParentPid(qint64 passedPid, qint64 ownParentPid)
{
    if (passedPid > 1)
        return passedPid;
    return ownParentPid > 1 ? ownParentPid : 0;
}

bool readProcessStart(qint64 pid, quint64* startTicks, char* state)
{
    if (pid <= 0)
        return false;
    return parent_wait::readStat("/proc/" + QByteArray::number(pid) + "/stat", startTicks, state);
}

ParentWaitResult waitForProcessExit(qint64 pid, int timeoutMs, ParentWaitMethod method, quint64 startedNoLaterThan)
{
    ParentWaitResult result;
    if (pid <= 0 || pid == qint64(::getpid())) {
        result.ended = true;
        return result;
    }
    QElapsedTimer clock;
    clock.start();

    int pidfd = -1;
#ifdef SYS_pidfd_open
    if (method == ParentWaitMethod::Automatic) {
        pidfd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
        if (pidfd < 0 && errno == ESRCH) {
            result.ended = true;
            return result;
        }
        // Any other error (an older kernel, a sandbox): /proc instead.
    }
#endif

    // The main program started this one, so it started no later; a process
    // under that pid that started after this one is somebody else.
    quint64 ownStart = 0;
    quint64 pinnedStart = 0;
    char state = 0;
    const bool haveOwn = startedNoLaterThan != 0 || parent_wait::readStat("/proc/self/stat", &ownStart, nullptr);
    if (startedNoLaterThan != 0)
        ownStart = startedNoLaterThan;
    if (!readProcessStart(pid, &pinnedStart, &state)) {
        if (pidfd < 0) {
            // No stat and no pidfd: the process is gone (or never was).
            result.ended = !QFile::exists(QStringLiteral("/proc/%1").arg(pid));
            if (!result.ended)
                result.error = QStringLiteral("cannot read /proc/%1/stat").arg(pid);
            return result;
        }
    } else if ((haveOwn && pinnedStart > ownStart) || state == 'Z' || state == 'X') {
        if (pidfd >= 0)
            ::close(pidfd);
        result.ended = true;
        return result;
    }

    if (pidfd >= 0) {
        struct pollfd p;
        p.fd = pidfd;
        p.events = POLLIN;
        for (;;) {
            const qint64 left = qMax<qint64>(0, timeoutMs - clock.elapsed());
            p.revents = 0;
            const int n = ::poll(&p, 1, int(left));
            if (n > 0) {
                result.ended = true;
                break;
            }
            if (n == 0) {
                result.error = QStringLiteral("timed out after %1 ms").arg(timeoutMs);
                break;
            }
            if (errno != EINTR) {
                result.error = QStringLiteral("poll: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
                break;
            }
        }
        ::close(pidfd);
        return result;
    }

    for (;;) {
        if (!parent_wait::stillRuns(pid, pinnedStart)) {
            result.ended = true;
            return result;
        }
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            result.error = QStringLiteral("timed out after %1 ms").arg(timeoutMs);
            return result;
        }
        parent_wait::sleepMs(int(qMin<qint64>(left, 20)));
    }
}
