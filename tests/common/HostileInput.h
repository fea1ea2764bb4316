#pragma once

// Support for tests that feed a reader hostile input: a FIFO in place of a
// file, and the process's peak memory around one read.

#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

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

} // namespace hostile_input
