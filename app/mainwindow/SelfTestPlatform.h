#pragma once

// A self-test process whose window system cannot start (DISPLAY unset or
// naming no display, a display that refuses the connection, a platform
// plugin that is missing or fails to load, Wayland without a compositor)
// is ended by Qt with a fatal message and an abort while the application
// object is made: before any run writes a row, so the progress file's last
// row would still be an earlier run's "passed". (As pid 1 of a pid
// namespace the abort is ignored and the process ends by SIGSEGV instead.)
// While the application object is made, a fatal message first gives the
// process's failed verdict naming the cause; the abort that follows keeps
// the exit non-zero.

#include <QString>
#include <QStringList>

namespace selftest {

// Before the application object is made; nothing outside a self-test
// process.
void watchPlatformStart();
// The application object exists: messages go their usual way again; a
// fatal message later (the program's log handler) gives the verdict naming
// it, too: the run in progress "did not finish".
void platformStarted();
// The verdict's reason: the platform and display variables as they were,
// what the window system said (warnings) and Qt's fatal message.
QString platformFailureReason(const QStringList& said, const QString& fatal);

} // namespace selftest
