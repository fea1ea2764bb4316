#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <functional>

// The program's message log: "/Log/log.txt" below the data root, one line per
// message, appended under a mutex from any thread.
//
// Line form (CR LF at the end of every line):
//   <kind> <message> (<yyyy-MM-dd hh:mm:ss>)
// Debug and warning lines carry the source location between message and time:
//   <kind> <message> File:(<file>) Line:(<line>)[ Function:(<function>)] (<time>)
// The function part appears only when the message carries it. Kinds:
// "DebugMsg:", "WarningMsg:", "CriticalMsg:", "FatalMsg:", "InfoMsg:".

// The process-wide Qt message handler (qInstallMessageHandler(logMessageHandler)).
void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

namespace applog {

using Clock = std::function<QDateTime()>;

// The time source of the log lines; an empty clock restores the system clock.
// The time is written in local time whatever time spec the clock returns.
void setClock(Clock clock);

// The log file the handler appends to: logFolder() + "/log.txt" (below the
// data root unless a self-test run keeps its log apart).
QString logFilePath();

// The log rotates at 10 MB and keeps three old files ("log.txt.1" the
// newest): weeks of an ordinary run, while a flood of replies can no longer
// fill the disk.
constexpr qint64 kLogCapBytes = qint64(10) << 20;
constexpr int kLogKeptFiles = 3;

// Appends bytes to path. When the file would grow past capBytes it first
// becomes path.1 (path.1 becomes path.2, ... up to path.keep, the oldest
// dropped) and a new file is started. capBytes 0: no bound. Something at
// path that is no regular file (a FIFO, a folder) is first moved aside, never
// opened; movedAside (may be null) then says what and where; when it cannot
// be moved nothing is written and the result is false. Every write is
// checked (the file is unbuffered); on failure `failure` (may be null) gets
// the system's reason, for example "No space left on device".
bool appendWithRotation(const QString& path, const QByteArray& bytes, qint64 capBytes, int keep,
                        QString* movedAside = nullptr, QString* failure = nullptr);

// From now on the handler writes its lines to stderr only, with a reason
// said once (a self-test whose Log folder was swapped for a link must not
// write into the link's target). Never undone.
void stopFileWrites(const QString& why);

// Asked before each line goes to the file (under the log's lock, from any
// thread): false, with the reason, stops file writes as stopFileWrites does.
// A self-test process sets it to check that its Log folder is still the one
// it made, so not one line goes through a link put in its place. Empty: no
// check.
using FileGuard = std::function<bool(QString* why)>;
void setFileGuard(FileGuard guard);

// Opens the log file for one line of `bytes` bytes (under the log's lock):
// a descriptor the handler writes the line to and closes, or -1. On -1,
// `unsafe` set stops file writes as stopFileWrites does (what stands there
// is not the run's log); `failure` alone is a failed open (a full disk),
// said on stderr as a failed write is. A self-test process opens its log
// below the Log folder it holds open and checks the opened file itself, so
// the check and the write are on the same file; it rotates the log there as
// appendWithRotation does. Empty: appendWithRotation at logFilePath().
using FileOpener = std::function<int(qint64 bytes, QString* failure, QString* unsafe)>;
void setFileOpener(FileOpener opener);

// Called with a fatal message before the handler logs it (Qt aborts once the
// handler returns), on the thread that raised it: a self-test process gives
// its verdict there. Null: none.
using FatalHook = void (*)(const QString& message);
void setFatalHook(FatalHook hook);

// One complete line (with its CR LF) as the handler writes it.
QString formatLine(QtMsgType type, const QMessageLogContext& context, const QString& message,
                   const QDateTime& time);

} // namespace applog
