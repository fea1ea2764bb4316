#pragma once

// A self-test process that ends before it gives its verdict (SIGKILL, a
// crash, the display gone and Qt's own exit) can write nothing at that
// moment, so the last row of its progress file would be whatever came last
// before: its run's "running" row, or an earlier run's "passed". A small
// watcher process, forked when the first run starts, waits on a pipe that
// only this process holds open: when the pipe closes without the word that
// the verdict was given, the watcher appends the row it was last handed
// ("did not finish", with the run's start time and what it ran) to the same
// progress file, so every read from then on shows it last. The watcher
// writes only to the file this process wrote (same device and inode), only
// by appending, and ends at once either way.

#include <QJsonObject>
#include <QString>

namespace selftest {

// From now on the row to append, should the process end before its verdict,
// is `row` (its timestamp is set when it is written) into the progress file
// at path, which this process already wrote as device/inode (both 0: not
// written yet; whatever regular file stands there, made if missing). The first call
// starts the watcher; false when it cannot (the process goes on without).
bool watchUnfinished(const QString& path, quint64 device, quint64 inode, const QJsonObject& row);
// The verdict was given: the watcher ends without a row.
void unfinishedWatchDone();

// The row's timestamp as the watcher writes it ("yyyy-MM-ddTHH:mm:ss.zzz"
// local time, given the offset from UTC in seconds): async-signal-safe
// (no locale, no time zone file), for the watcher forked from a process
// with threads. Writes 23 characters and no terminator.
void formatRowTime(long long secondsSinceEpoch, int milliseconds, long utcOffsetSeconds, char out[23]);

} // namespace selftest
