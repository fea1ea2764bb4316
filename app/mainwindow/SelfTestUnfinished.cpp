#include "SelfTestUnfinished.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace selftest {

namespace {

// Frames on the pipe: one kind byte, a 4-byte length, the payload.
constexpr char kPath = 'P';  // device (8), inode (8), path
constexpr char kRow = 'R';   // UTC offset in seconds (8), the row up to its timestamp
constexpr char kDone = 'D';  // no payload

constexpr size_t kMaxPayload = 16 * 1024;

QMutex& watchMutex()
{
    static QMutex mutex;
    return mutex;
}

int g_writeEnd = -1;
bool g_done = false;

// ---- the watcher (only async-signal-safe calls: forked from a process
// with threads; no allocation) ----

bool readFull(int fd, char* to, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, to + done, n - done);
        if (r == 0)
            return false;
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(r);
    }
    return true;
}

bool writeFull(int fd, const char* from, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, from + done, n - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(w);
    }
    return true;
}

struct WatchState
{
    char path[kMaxPayload + 1];
    quint64 device;
    quint64 inode;
    char row[kMaxPayload + 64];
    size_t rowLength;
    long long offset;
};

WatchState g_state;

void appendRow(const WatchState& st)
{
    if (!st.path[0] || !st.rowLength)
        return;
    // Appended as the process appends its rows: following a link the user
    // named, never made anew, never waiting on a FIFO, and only into the
    // very file the process wrote.
    // Before the process wrote a row (no device and inode yet) the file is
    // made when missing, as the process's first row would make it.
    const bool known = st.device || st.inode;
    const int fd = ::open(st.path, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | (known ? 0 : O_CREAT), 0644);
    if (fd < 0)
        return;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)
        || (known && (quint64(info.st_dev) != st.device || quint64(info.st_ino) != st.inode))) {
        ::close(fd);
        return;
    }
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    char line[sizeof st.row + 32];
    std::memcpy(line, st.row, st.rowLength);
    size_t at = st.rowLength;
    formatRowTime(now.tv_sec, int(now.tv_nsec / 1000000), long(st.offset), line + at);
    at += 23;
    line[at++] = '"';
    line[at++] = '}';
    line[at++] = '\n';
    writeFull(fd, line, at);
    ::close(fd);
}

[[noreturn]] void watch(int readEnd)
{
    // Ended by nothing but SIGKILL: a stop sent to the whole process group
    // (Ctrl+C) is the process's to answer; its verdict then ends this too.
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP)
            ::sigaction(s, &ignore, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    // Holds nothing of the process's open: not its pipes to a reader (whose
    // end the reader waits for), not its owner lock, not its sockets.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        for (int fd = 0; fd <= 2; ++fd)
            if (fd != readEnd)
                ::dup2(null, fd);
    }
    int keep = readEnd;
    if (keep != 3) {
        keep = ::dup2(readEnd, 3);
        if (keep < 0)
            ::_exit(0);
    }
    if (::close_range(4, ~0U, 0) != 0) {
        struct rlimit limit;
        const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
            ? qMin<rlim_t>(limit.rlim_cur, 65536)
            : 4096;
        for (rlim_t fd = 4; fd < top; ++fd)
            ::close(int(fd));
    }
    g_state.path[0] = '\0';
    g_state.rowLength = 0;
    for (;;) {
        char header[5];
        if (!readFull(keep, header, sizeof header))
            break;
        quint32 length = 0;
        std::memcpy(&length, header + 1, 4);
        if (header[0] == kDone)
            ::_exit(0);
        static char payload[kMaxPayload + 32];
        if (length > sizeof payload || !readFull(keep, payload, length))
            break;
        if (header[0] == kPath && length > 16 && length - 16 <= kMaxPayload) {
            std::memcpy(&g_state.device, payload, 8);
            std::memcpy(&g_state.inode, payload + 8, 8);
            std::memcpy(g_state.path, payload + 16, length - 16);
            g_state.path[length - 16] = '\0';
        } else if (header[0] == kRow && length > 8 && length - 8 <= kMaxPayload) {
            std::memcpy(&g_state.offset, payload, 8);
            std::memcpy(g_state.row, payload + 8, length - 8);
            g_state.rowLength = length - 8;
        }
    }
    // The process is gone without the word: its verdict never came.
    appendRow(g_state);
    ::_exit(0);
}

// ---- the process's side ----

void send(char kind, const QByteArray& payload)
{
    if (g_writeEnd < 0)
        return;
    QByteArray frame(1, kind);
    const quint32 length = quint32(payload.size());
    frame.append(reinterpret_cast<const char*>(&length), 4);
    frame.append(payload);
    // Never blocks (a frame is far below the pipe's size); a watcher gone
    // (EPIPE) is only a row less.
    writeFull(g_writeEnd, frame.constData(), size_t(frame.size()));
}

bool startWatcher()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    // No signal handler of the process runs in the watcher before it has
    // set its own (the handlers write to the process's stop pipes).
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[1]);
        watch(ends[0]);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    ::close(ends[0]);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    g_writeEnd = ends[1];
    return true;
}

} // namespace

void formatRowTime(long long secondsSinceEpoch, int milliseconds, long utcOffsetSeconds, char out[23])
{
    long long t = secondsSinceEpoch + utcOffsetSeconds;
    long long days = t / 86400;
    long long rest = t % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const auto digits = [](char* at, long long v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            at[i] = char('0' + (v % 10));
            v /= 10;
        }
    };
    digits(out, year, 4);
    out[4] = '-';
    digits(out + 5, month, 2);
    out[7] = '-';
    digits(out + 8, day, 2);
    out[10] = 'T';
    digits(out + 11, rest / 3600, 2);
    out[13] = ':';
    digits(out + 14, (rest / 60) % 60, 2);
    out[16] = ':';
    digits(out + 17, rest % 60, 2);
    out[19] = '.';
    digits(out + 20, milliseconds, 3);
}

bool watchUnfinished(const QString& path, quint64 device, quint64 inode, const QJsonObject& row)
{
    QMutexLocker lock(&watchMutex());
    if (g_done)
        return false;
    static QString watchedPath;
    static quint64 watchedDevice = 0;
    static quint64 watchedInode = 0;
    if (g_writeEnd < 0 && !startWatcher())
        return false;
    if (path != watchedPath || device != watchedDevice || inode != watchedInode) {
        QByteArray payload;
        payload.append(reinterpret_cast<const char*>(&device), 8);
        payload.append(reinterpret_cast<const char*>(&inode), 8);
        payload.append(QFile::encodeName(path));
        if (size_t(payload.size()) - 16 > kMaxPayload)
            return false;
        send(kPath, payload);
        watchedPath = path;
        watchedDevice = device;
        watchedInode = inode;
    }
    // The row as the process writes its rows, up to the timestamp, which
    // sorts last among its keys.
    QJsonObject rest = row;
    rest.remove(QStringLiteral("timestamp"));
    QByteArray text = QJsonDocument(rest).toJson(QJsonDocument::Compact);
    if (!text.endsWith('}'))
        return false;
    text.chop(1);
    text.append(rest.isEmpty() ? "\"timestamp\":\"" : ",\"timestamp\":\"");
    if (size_t(text.size()) > kMaxPayload)
        return false;
    const qint64 offset = QDateTime::currentDateTime().offsetFromUtc();
    QByteArray payload(reinterpret_cast<const char*>(&offset), 8);
    payload.append(text);
    send(kRow, payload);
    return true;
}

void unfinishedWatchDone()
{
    QMutexLocker lock(&watchMutex());
    if (g_done)
        return;
    g_done = true;
    if (g_writeEnd < 0)
        return;
    send(kDone, QByteArray());
    ::close(g_writeEnd);
    g_writeEnd = -1;
}

} // namespace selftest
