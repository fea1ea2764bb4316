#pragma once

// Support for tests that feed readers hostile input: a FIFO in place of a
// file, the process's peak memory around one read, and the sweep of one
// reader over the usual hostile cases with a row per case for the log.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTextStream>
#include <QVector>

#include "WorkClock.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace hostile_input {

// A named pipe at path (nothing writes to it: opening it for reading would
// wait for good).
inline bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// The process's peak resident memory in bytes (VmHWM), 0 when unknown.
inline qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// Sets the peak back to the current resident size, so that the next
// peakResidentBytes() tells the peak of what ran in between.
inline void resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The cases every reader is swept over. Those that depend on the format
// (a file cut short, counts far past what the file holds, NaN and infinite
// numbers) come from the reader's own sample; the others are the same for
// every reader.
struct SweepCases
{
    QByteArray truncated;  // a valid file cut inside
    QByteArray hugeCounts; // counts or sizes far past what the bytes hold
    QByteArray nanInf;     // NaN and infinite numbers where numbers go (empty: the format has none)
    // Makes the huge-counts file in place of hugeCounts (a sparse file of
    // gigabytes, say).
    std::function<void(const QString& path)> makeHugeCounts;
};

struct SweepRow
{
    QString reader;
    QString kase;
    QString outcome;
    qint64 ms = 0;     // the reader's own work (this thread's CPU time), whatever the machine's load
    qint64 wallMs = 0; // in all
    qint64 peakMb = 0;
    bool blocked = false;
};

// Runs read(path) on this thread and measures its work. A reader that holds
// the FIFO open, waiting on it, for more than three seconds is released by
// opening the pipe for writing (the read then sees an empty file) and the
// row says so. The row goes to the log, prefixed "SWEEP|", as a table row.
inline SweepRow runSweepCase(const QString& reader, const QString& kase, const QString& path,
    const std::function<QString(const QString& path)>& read)
{
    SweepRow row;
    row.reader = reader;
    row.kase = kase;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    bool released = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (wake.wait_for(lock, std::chrono::seconds(3), [&] { return done; }))
            return;
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISFIFO(st.st_mode))
            return; // slow, not blocked: the time tells
        // A writer's open without waiting succeeds only while some reader
        // holds the FIFO open (waiting in its open or its read): a reader
        // that refused the path and is busy with other work is slow, not
        // blocked.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            released = true;
            ::close(fd);
        }
    });
    resetPeakResident();
    const qint64 before = peakResidentBytes();
    testing_env::WorkClock clock;
    row.outcome = read(path);
    row.ms = clock.cpuMs();
    row.wallMs = clock.wallMs();
    row.peakMb = qMax<qint64>(0, peakResidentBytes() - before) >> 20;
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    wake.notify_all();
    watchdog.join();
    row.blocked = released;
    if (row.blocked)
        row.outcome = QStringLiteral("BLOCKED until released; then ") + row.outcome;
    QTextStream(stdout) << QStringLiteral("SWEEP| %1 | %2 | %3 | %4 ms (%5 ms in all) | +%6 MB |\n")
                               .arg(row.reader, row.kase, row.outcome.left(160).replace(QLatin1Char('\n'), QLatin1Char(' ')))
                               .arg(row.ms)
                               .arg(row.wallMs)
                               .arg(row.peakMb);
    return row;
}

// The whole sweep of one reader: truncated, huge counts, NaN/inf, FIFO
// path, 0 bytes, wrong type (a PNG where the reader expects its format, and
// a folder). Files go to `folder` under `name`.
inline QVector<SweepRow> sweepReader(const QString& reader, const QString& folder, const QString& name,
    const SweepCases& cases, const std::function<QString(const QString& path)>& read)
{
    QVector<SweepRow> rows;
    const QString path = QDir(folder).filePath(name);
    auto fresh = [&path] {
        QFile::remove(path);
        QDir(path).removeRecursively();
    };
    auto run = [&](const QString& kase, const QByteArray* bytes) {
        fresh();
        writeBytes(path, *bytes);
        rows.append(runSweepCase(reader, kase, path, read));
    };
    run(QStringLiteral("truncated"), &cases.truncated);
    if (cases.makeHugeCounts) {
        fresh();
        cases.makeHugeCounts(path);
        rows.append(runSweepCase(reader, QStringLiteral("huge counts"), path, read));
    } else {
        run(QStringLiteral("huge counts"), &cases.hugeCounts);
    }
    if (!cases.nanInf.isEmpty())
        run(QStringLiteral("NaN/inf"), &cases.nanInf);
    fresh();
    makeFifo(path);
    rows.append(runSweepCase(reader, QStringLiteral("FIFO path"), path, read));
    const QByteArray empty;
    run(QStringLiteral("0 bytes"), &empty);
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(64, '\x7f');
    run(QStringLiteral("wrong type (PNG bytes)"), &png);
    fresh();
    QDir().mkpath(path);
    rows.append(runSweepCase(reader, QStringLiteral("wrong type (a folder)"), path, read));
    fresh();
    return rows;
}

} // namespace hostile_input
