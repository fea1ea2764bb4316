#pragma once

// What tells a running process from a later one that got the same pid:
// its start time after boot and the boot itself. Notes that name their
// maker (save notes, the recovery state, a self-test run's owner file) are
// judged by these.

#include "lumenkit_global.h"

#include <QByteArray>
#include <QtGlobal>

namespace lumensdk {

// This boot's id (/proc/sys/kernel/random/boot_id); empty when unknown.
LUMENKIT_EXPORT QByteArray bootId();
// A process's start in clock ticks after boot (field 22 of /proc/PID/stat);
// 0 when there is no such process.
LUMENKIT_EXPORT quint64 processStartTicks(qint64 pid);

} // namespace lumensdk
