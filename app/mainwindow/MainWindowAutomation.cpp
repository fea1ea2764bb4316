#include "MainWindow.h"
#include "MainWindowAutomation.h"

#include "AddBulb.h"
#include "AtomicFileWriter.h"
#include "BatchAddBenchmark.h"
#include "DataRoot.h"
#include "DeviceManager.h"
#include "Effectsform.h"
#include "LayoutFlags.h"
#include "LogMessageHandler.h"
#include "MapLayout.h"
#include "PreviewBenchmarkRunner.h"
#include "RecordPanel.h"
#include "SelfTestCopy.h"
#include "SelfTestSignals.h"
#include "SelfTestUnfinished.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSet>
#include <QThread>
#include <QTabWidget>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mainwindow_automation {

// A control file holds two flags; anything far larger is no control file.
constexpr qint64 kMaxControlFileBytes = 64 * 1024;

QElapsedTimer& launchClock()
{
    static QElapsedTimer clock;
    return clock;
}

void pump(int sliceMs)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, sliceMs);
}

// The halt of the process's runs: its kind, read anywhere without a lock,
// and its reason under the mutex.
std::atomic<int> g_haltKind{int(AutomationHaltKind::None)};

QMutex& haltMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& haltReasonSlot()
{
    static QString reason;
    return reason;
}

} // namespace mainwindow_automation

// ---------------------------------------------------------------------------
// Halting every run of the process

void automationRequestHalt(AutomationHaltKind kind, const QString& reason)
{
    using namespace mainwindow_automation;
    if (kind == AutomationHaltKind::None)
        return;
    {
        QMutexLocker lock(&haltMutex());
        if (g_haltKind.load() != int(AutomationHaltKind::None)) {
            // The same fault found again by the next writer is said once.
            if (haltReasonSlot() == reason)
                return;
            lock.unlock();
            qWarning().noquote() << QStringLiteral("[automation] also: %1").arg(reason);
            return;
        }
        haltReasonSlot() = reason;
        g_haltKind.store(int(kind));
    }
    qWarning().noquote() << QStringLiteral("[automation] self-test runs halted: %1").arg(reason);
}

bool automationHalted()
{
    return mainwindow_automation::g_haltKind.load() != int(AutomationHaltKind::None);
}

AutomationHaltKind automationHaltKind()
{
    return AutomationHaltKind(mainwindow_automation::g_haltKind.load());
}

QString automationHaltReason()
{
    QMutexLocker lock(&mainwindow_automation::haltMutex());
    return mainwindow_automation::haltReasonSlot();
}

QString automationStopMessage()
{
    return automationHalted() ? automationHaltReason() : QStringLiteral("stopped by user");
}

void automationClearHalt()
{
    QMutexLocker lock(&mainwindow_automation::haltMutex());
    mainwindow_automation::g_haltKind.store(int(AutomationHaltKind::None));
    mainwindow_automation::haltReasonSlot().clear();
}

void automationMarkLaunchTime()
{
    if (!mainwindow_automation::launchClock().isValid())
        mainwindow_automation::launchClock().start();
}

qint64 automationMsSinceLaunch()
{
    return mainwindow_automation::launchClock().isValid() ? mainwindow_automation::launchClock().elapsed() : -1;
}

// ---------------------------------------------------------------------------
// Environment

bool automationSwitchOn(const char* name)
{
    return qgetenv(name) == "1";
}

bool automationEnvInt(const char* name, qint64* value)
{
    if (!qEnvironmentVariableIsSet(name))
        return false;
    bool ok = false;
    // Base 0: "0x" reads hexadecimal, a leading 0 octal, as strtol does.
    const qint64 v = qgetenv(name).trimmed().toLongLong(&ok, 0);
    if (!ok)
        return false;
    if (value)
        *value = v;
    return true;
}

int automationEnvIntBounded(const char* name, int fallback, int low, int high)
{
    qint64 v = fallback;
    automationEnvInt(name, &v);
    return int(qBound<qint64>(low, v, high));
}

QString automationEnvText(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

void automationSetEnvDefault(const char* name, const QByteArray& value)
{
    if (!qEnvironmentVariableIsSet(name))
        qputenv(name, value);
}

// ---------------------------------------------------------------------------
// Waits and utilities

int automationStartupSettleMs()
{
    qint64 v = 8000;
    automationEnvInt("REVUDAZEDE_AUTOMATION_STARTUP_SETTLE_MS", &v);
    return int(qBound<qint64>(0, v, INT_MAX));
}

int automationDeviceSearchSettleMs()
{
    qint64 v = 5000;
    automationEnvInt("REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_SETTLE_MS", &v);
    return int(qBound<qint64>(0, v, INT_MAX));
}

void automationKeepResponsive(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && !automationHalted()) {
        mainwindow_automation::pump(50);
        QThread::msleep(50);
    }
}

void automationWaitStartupSettle()
{
    const int target = automationStartupSettleMs();
    if (target <= 0)
        return;
    automationMarkLaunchTime();
    QElapsedTimer wait;
    wait.start();
    while (automationMsSinceLaunch() < target && !automationHalted()) {
        mainwindow_automation::pump(50);
        QThread::msleep(50);
    }
    qDebug() << "automation startup settle finished"
             << "targetMs=" << target << "elapsedSinceLaunchMs=" << automationMsSinceLaunch()
             << "waitLoopMs=" << wait.elapsed();
}

void automationWaitDeviceSearchSettle()
{
    const int ms = automationDeviceSearchSettleMs();
    if (ms <= 0)
        return;
    automationKeepResponsive(ms);
}

bool automationInvokeSlot(QObject* target, const char* slot)
{
    if (!target || !slot)
        return false;
    const QMetaObject* meta = target->metaObject();
    const int index = meta->indexOfMethod(QMetaObject::normalizedSignature((QByteArray(slot) + "()").constData()));
    if (index < 0)
        return false;
    return meta->method(index).invoke(target, Qt::DirectConnection);
}

bool automationScopeSelected(const QString& scope, const QString& name)
{
    return scope == QLatin1String("all") || scope == name;
}

void automationStartSelectedOutputs(DeviceManager* devices)
{
    if (!devices)
        return;
    if (devices->startButtonState() != QLatin1String("EnabledDevice")) {
        qDebug() << "automation: the selected devices already send output";
        return;
    }
    automationInvokeSlot(devices, "on_pushButton_Start_clicked");
}

void automationClearDeviceList(DeviceManager* devices)
{
    if (!devices || devices->deviceRowCount() == 0)
        return;
    if (QTabWidget* tabs = devices->tabWidget())
        tabs->setCurrentIndex(0);
    if (devices->selectAllDevices())
        automationInvokeSlot(devices, "on_pushButton_Delete_clicked");
    QCoreApplication::processEvents();
    qDebug() << "automation: device list emptied before the search, rows left" << devices->deviceRowCount();
}

bool automationLampLibraryReady()
{
    MapLayout* layout = g_mapLayout();
    return layout && layout->addBulbDialog && layout->addBulbDialog->libraryLoaded;
}

void appendStep(QJsonArray* steps, QJsonArray* failures, const QString& action, const QString& target, bool ok,
                const QString& message)
{
    if (steps)
        steps->append(QJsonObject{{QStringLiteral("action"), action},
                                  {QStringLiteral("message"), message},
                                  {QStringLiteral("ok"), ok},
                                  {QStringLiteral("target"), target}});
    if (!ok && failures)
        failures->append(QJsonObject{{QStringLiteral("action"), action},
                                     {QStringLiteral("message"), message},
                                     {QStringLiteral("target"), target}});
}

void appendCheck(QJsonArray* steps, bool* success, const QString& name, bool ok, const QString& message)
{
    QJsonObject check{{QStringLiteral("name"), name},
                      {QStringLiteral("status"), ok ? QStringLiteral("passed") : QStringLiteral("failed")}};
    if (!message.isEmpty())
        check.insert(QStringLiteral("message"), message);
    if (steps)
        steps->append(check);
    if (!ok && success)
        *success = false;
}

// ---------------------------------------------------------------------------
// Progress rows, checkpoints, control file

QString automationTimestamp()
{
    // Milliseconds, so the cadence of rows written within one second (a
    // pause every 300 ms) can be read back.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

namespace mainwindow_automation {

using selftest::fileKind;

// The status of the last row this process wrote to each progress file.
QHash<QString, QString>& lastRows()
{
    static QHash<QString, QString> rows;
    return rows;
}

void refusePath(const char* what, const QString& path, const QString& kind)
{
    automationRequestHalt(AutomationHaltKind::Fault,
                          QStringLiteral("%1 \"%2\" is %3, not a regular file; the run cannot go on")
                              .arg(QLatin1String(what), path, kind));
}

// The file each path written by appending led to when this process first
// wrote it (device + inode): a path that leads elsewhere later (swapped for
// a link to a user's file, replaced, removed) is no longer written.
struct HeldFile
{
    dev_t device;
    ino_t inode;
};

QHash<QString, HeldFile>& heldFiles()
{
    static QHash<QString, HeldFile> held;
    return held;
}

std::atomic<bool> g_rowsLost{false};

// Told on stderr once per path: the process's verdict may be missing there.
void tellRowsLost(const char* what, const QString& path, const QString& why)
{
    g_rowsLost.store(true);
    static QSet<QString> told;
    if (told.contains(path))
        return;
    told.insert(path);
    std::fprintf(stderr, "self-test %s not written: %s (%s)\n", what, qPrintable(path), qPrintable(why));
    std::fflush(stderr);
    qWarning().noquote() << QStringLiteral("[automation] %1 \"%2\" not written: %3").arg(QLatin1String(what), path, why);
}

} // namespace mainwindow_automation

bool automationRowsLost()
{
    return mainwindow_automation::g_rowsLost.load();
}

void automationForgetHeldFiles()
{
    mainwindow_automation::heldFiles().clear();
}

bool automationAppendToFile(const QString& path, const QByteArray& bytes, const char* what, bool followLinks)
{
    using namespace mainwindow_automation;
    if (path.isEmpty())
        return false;
    // The watchdog thread may give the verdict row while the GUI thread is stuck.
    static QRecursiveMutex lock;
    const QMutexLocker locked(&lock);
    const QByteArray name = QFile::encodeName(path);
    const auto held = heldFiles().constFind(path);
    const bool isHeld = held != heldFiles().constEnd();
    // Without waiting: opening a FIFO for writing would wait for a reader
    // for good (with none it fails at once with ENXIO). Once held, the file
    // is never made anew: a missing one was taken away, and through a
    // dangling link it would be made at the link's target.
    const int fd = ::open(name.constData(),
                          O_WRONLY | O_APPEND | (isHeld ? 0 : O_CREAT) | O_NONBLOCK | O_CLOEXEC
                              | (followLinks ? 0 : O_NOFOLLOW),
                          0644);
    if (fd < 0) {
        const int e = errno;
        struct stat st;
        const int found = followLinks ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st);
        if (found == 0 && !S_ISREG(st.st_mode))
            refusePath(what, path, fileKind(st.st_mode));
        else if (e == ELOOP || e == ENXIO || e == EISDIR)
            refusePath(what, path, e == ELOOP ? QStringLiteral("a link") : QStringLiteral("no regular file"));
        else if (isHeld && e == ENOENT)
            automationRequestHalt(AutomationHaltKind::Fault,
                                  QStringLiteral("%1 \"%2\" was taken away during the run; the run cannot go on")
                                      .arg(QLatin1String(what), path));
        // Read-only folder or file system, no permission, no room for the
        // name: the row is lost, and the process cannot pass.
        tellRowsLost(what, path, QString::fromLocal8Bit(std::strerror(e)));
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const mode_t mode = st.st_mode;
        ::close(fd);
        refusePath(what, path, fileKind(mode));
        tellRowsLost(what, path, QStringLiteral("%1 stands there").arg(fileKind(mode)));
        return false;
    }
    if (!isHeld) {
        heldFiles().insert(path, HeldFile{st.st_dev, st.st_ino});
    } else if (held->device != st.st_dev || held->inode != st.st_ino) {
        // Swapped during the run (for a link to a user's file, say): that
        // file stays as it is, and the run ends.
        ::close(fd);
        const QString why = QStringLiteral("%1 \"%2\" now leads to another file than the one this run wrote; "
                                           "the run cannot go on")
                                .arg(QLatin1String(what), path);
        automationRequestHalt(AutomationHaltKind::Fault, why);
        tellRowsLost(what, path, QStringLiteral("it now leads to another file"));
        return false;
    }
    qint64 done = 0;
    int failed = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed = errno;
            break;
        }
        done += n;
    }
    ::close(fd);
    if (failed) {
        tellRowsLost(what, path, QString::fromLocal8Bit(std::strerror(failed)));
        return false;
    }
    return true;
}

bool automationWriteRunFile(const QString& path, const QByteArray& bytes, const char* what)
{
    using namespace mainwindow_automation;
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // The step that writes it fails; the run goes on with its other
        // steps, which do not need this file (the progress and checkpoint
        // files, which every step needs, halt the runs instead).
        qWarning().noquote() << QStringLiteral("[automation] %1 \"%2\" is %3, not a regular file; not written")
                                    .arg(QLatin1String(what), path, fileKind(st.st_mode));
        return false;
    }
    // Replaced whole by a rename: never opened over what stands there, never
    // written through a link (the test files lie beside the user's report).
    QString why;
    if (selftest::writeReportFile(path, bytes, &why))
        return true;
    qWarning().noquote() << QStringLiteral("[automation] %1 \"%2\" not written: %3").arg(QLatin1String(what), path, why);
    return false;
}

void automationWriteFeatureRow(const QString& path, const QString& featureId, const QString& featureTitle,
                               const QString& stage, const QString& status, const QString& message)
{
    if (path.isEmpty())
        return;
    const QJsonObject row{{QStringLiteral("featureId"), featureId}, {QStringLiteral("featureTitle"), featureTitle},
                          {QStringLiteral("message"), message},     {QStringLiteral("stage"), stage},
                          {QStringLiteral("status"), status},       {QStringLiteral("timestamp"), automationTimestamp()}};
    automationAppendProgressRow(path, row);
}

bool automationAppendProgressRow(const QString& path, const QJsonObject& row)
{
    if (path.isEmpty())
        return false;
    // A user may name any file as the progress file, a link to one too.
    if (!automationAppendToFile(path, QJsonDocument(row).toJson(QJsonDocument::Compact) + '\n', "progress file",
                                true))
        return false;
    mainwindow_automation::lastRows().insert(path, row.value(QStringLiteral("status")).toString());
    return true;
}

QString automationLastRowStatus(const QString& path)
{
    return mainwindow_automation::lastRows().value(path);
}

namespace mainwindow_automation {

std::atomic<bool> g_processVerdictGiven{false};
std::atomic<bool> g_windowClosing{false};

} // namespace mainwindow_automation

void automationNoteWindowClosing()
{
    mainwindow_automation::g_windowClosing.store(true);
}

void automationNoteProcessVerdictGiven()
{
    mainwindow_automation::g_processVerdictGiven.store(true);
    selftest::unfinishedWatchDone();
}

bool automationGiveProcessVerdict(const QString& status, const QString& reason)
{
    if (!selftest::isSelfTestProcess() || mainwindow_automation::g_processVerdictGiven.exchange(true))
        return false;
    qWarning().noquote() << QStringLiteral("[automation] self-test process %1: %2").arg(status, reason);
    automationWriteFeatureRow(automationEnvText("REVUDAZEDE_AUTOMATION_PROGRESS"), QStringLiteral("selftest.process"),
                              QStringLiteral("self-test process"), QStringLiteral("process_end"), status, reason);
    selftest::unfinishedWatchDone();
    return true;
}

namespace mainwindow_automation {

// The run in progress, for the row of a process that ends before its
// verdict (read on whichever thread Qt's fatal message comes).
struct RunInProgress
{
    QString featureId;
    QString title;
    QString stage;
    QString variable;
    QString started;
};

QMutex& runInProgressMutex()
{
    static QMutex mutex;
    return mutex;
}

RunInProgress& runInProgressSlot()
{
    static RunInProgress run;
    return run;
}

QString unfinishedMessage(const RunInProgress& run, const QString& reason)
{
    return QStringLiteral("%1 did not finish: started %2, running %3; %4")
        .arg(run.title, run.started, run.variable, reason);
}

} // namespace mainwindow_automation

namespace mainwindow_automation {

// The process itself as what is in progress (before its first run, between
// runs).
RunInProgress& processInProgressSlot()
{
    static RunInProgress process;
    return process;
}

// What is in progress now, and the row the watcher appends should the
// process end before its verdict, with the reason that row gives.
void setInProgress(const RunInProgress& now, const QString& reason)
{
    {
        QMutexLocker lock(&runInProgressMutex());
        runInProgressSlot() = now;
    }
    const QString progress = automationEnvText("REVUDAZEDE_AUTOMATION_PROGRESS");
    if (progress.isEmpty() || !selftest::isSelfTestProcess())
        return;
    const QJsonObject unfinished{{QStringLiteral("featureId"), now.featureId},
                                 {QStringLiteral("featureTitle"), now.title},
                                 {QStringLiteral("message"), unfinishedMessage(now, reason)},
                                 {QStringLiteral("stage"), now.stage},
                                 {QStringLiteral("status"), QStringLiteral("did not finish")}};
    // Before the first row the file is whatever regular file stands there.
    const auto held = heldFiles().constFind(progress);
    const bool known = held != heldFiles().constEnd();
    if (!selftest::watchUnfinished(progress, known ? quint64(held->device) : 0, known ? quint64(held->inode) : 0,
                                   unfinished))
        qWarning().noquote() << "[automation] no watcher for a process that ends before its verdict";
}

} // namespace mainwindow_automation

void automationWatchUnfinishedProcess()
{
    using namespace mainwindow_automation;
    if (!selftest::isSelfTestProcess())
        return;
    QStringList switches;
    for (const char* name : selftest::kSwitches)
        if (qEnvironmentVariableIsSet(name))
            switches << QLatin1String(name);
    processInProgressSlot() = {QStringLiteral("selftest.process"), QStringLiteral("self-test process"),
                               QStringLiteral("process_end"), switches.join(QLatin1Char(' ')), automationTimestamp()};
    setInProgress(processInProgressSlot(),
                  QStringLiteral("the process ended before its first run began (killed, crashed, or its window "
                                 "system went away)"));
}

bool automationGiveUnfinishedVerdict(const QString& reason)
{
    using namespace mainwindow_automation;
    RunInProgress run;
    {
        QMutexLocker lock(&runInProgressMutex());
        run = runInProgressSlot();
    }
    if (run.started.isEmpty())
        return automationGiveProcessVerdict(QStringLiteral("failed"), reason);
    if (!selftest::isSelfTestProcess() || g_processVerdictGiven.exchange(true))
        return false;
    const QString message = unfinishedMessage(run, reason);
    qWarning().noquote() << QStringLiteral("[automation] self-test process: %1").arg(message);
    automationWriteFeatureRow(automationEnvText("REVUDAZEDE_AUTOMATION_PROGRESS"), run.featureId, run.title, run.stage,
                              QStringLiteral("did not finish"), message);
    selftest::unfinishedWatchDone();
    return true;
}

void automationAppendCheckpointLine(const QString& path, const QString& text)
{
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A fixed name beside the report: a link there is not followed.
    automationAppendToFile(path, (automationTimestamp() + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8(),
                           "checkpoint file", false);
}

AutomationControl automationReadControl(const QString& path)
{
    AutomationControl control;
    if (automationHalted()) {
        control.stopRequested = true;
        return control;
    }
    if (path.isEmpty())
        return control;
    // Opened without waiting: a FIFO or device put at the path would hold
    // the run in open() for good. Only a regular file of sane size is read;
    // anything else there ends the run with the reason.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return control;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const mode_t mode = st.st_mode;
        ::close(fd);
        mainwindow_automation::refusePath("control file", path, mainwindow_automation::fileKind(mode));
        control.stopRequested = true;
        return control;
    }
    if (st.st_size > mainwindow_automation::kMaxControlFileBytes) {
        ::close(fd);
        return control;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return control;
    }
    const QJsonObject root = QJsonDocument::fromJson(file.read(mainwindow_automation::kMaxControlFileBytes)).object();
    control.paused = root.value(QStringLiteral("paused")).toBool(false);
    control.stopRequested = root.value(QStringLiteral("stopRequested")).toBool(false);
    return control;
}

bool automationPollControlFile(const QString& path, const std::function<void()>& onStop,
                               const std::function<void()>& onPause)
{
    if (path.isEmpty() && !automationHalted())
        return true;
    for (;;) {
        const AutomationControl control = automationReadControl(path);
        if (control.stopRequested) {
            if (onStop)
                onStop();
            return false;
        }
        if (!control.paused)
            return true;
        if (onPause)
            onPause();
        // A full 100 ms of event handling, then 200 ms of sleep: one pause
        // record per 300 ms even when no events are waiting (a single
        // processEvents call returns at once then).
        QElapsedTimer slice;
        slice.start();
        for (qint64 left = 100; left > 0; left = 100 - slice.elapsed()) {
            mainwindow_automation::pump(int(left));
            const qint64 rest = 100 - slice.elapsed();
            if (rest > 0)
                QThread::msleep(quint64(qMin<qint64>(rest, 10)));
        }
        QThread::msleep(200);
    }
}

// ---------------------------------------------------------------------------
// Reports

QString automationReportProblem(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("no report path");
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("a folder stands there");
    struct stat st;
    // A link is never written through, whatever it points to.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return QStringLiteral("%1 stands there, not a regular file").arg(mainwindow_automation::fileKind(st.st_mode));
    const QFileInfo folder(info.absolutePath());
    // The file is replaced through a temporary file beside it.
    if (folder.isDir() && !folder.isWritable())
        return QStringLiteral("the folder %1 is not writable").arg(folder.absoluteFilePath());
    if (folder.exists() && !folder.isDir())
        return QStringLiteral("%1 is not a folder").arg(folder.absoluteFilePath());
    return QString();
}

void automationLogReportNotWritten(const QString& run, const QString& path, const QString& why)
{
    qWarning().noquote() << QStringLiteral("%1: report cannot be written: \"%2\" (%3)").arg(run, path, why);
}

void automationTakeInPendingStop()
{
    if (automationHalted() || !selftest::isSelfTestProcess())
        return;
    if (const int signal = selftest::pendingStopSignal())
        automationRequestHalt(AutomationHaltKind::Signal,
                              QStringLiteral("stopped by %1").arg(selftest::signalName(signal)));
}

QJsonObject automationMarkHalt(const QJsonObject& report)
{
    automationTakeInPendingStop();
    // For tests of a stop that comes while the report is written, after
    // this look at the stop.
    selftest::testStopPoint("report");
    if (!automationHalted())
        return report;
    QJsonObject marked = report;
    marked.insert(QStringLiteral("haltReason"), automationHaltReason());
    if (automationHaltKind() == AutomationHaltKind::Signal)
        marked.insert(QStringLiteral("stopped"), true);
    marked.insert(QStringLiteral("success"), false);
    return marked;
}

bool automationWriteReport(const QString& path, const QJsonObject& report, const QString& run)
{
    const QString problem = automationReportProblem(path);
    if (!problem.isEmpty()) {
        automationLogReportNotWritten(run, path, problem);
        return false;
    }
    QJsonObject document = automationMarkHalt(report);
    QString why;
    // Below a working copy that was swapped for a link nothing is written.
    if (!selftest::workingCopyAllowsWrite(path, &why)) {
        automationLogReportNotWritten(run, path, why);
        return false;
    }
    const QStringList& skipped = selftest::workingCopySkipped();
    if (!skipped.isEmpty())
        document.insert(QStringLiteral("workingCopySkipped"), QJsonArray::fromStringList(skipped));
    // Whole or not at all: a report cut short by a full disk must not
    // stand in for the run, nor replace the report of an earlier run.
    if (!selftest::writeReportFile(path, QJsonDocument(document).toJson(QJsonDocument::Indented), &why)) {
        automationLogReportNotWritten(run, path, why);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Hooks

VideoLayerBenchmarkRunner& videoLayerBenchmarkRunner()
{
    static VideoLayerBenchmarkRunner runner = nullptr;
    return runner;
}

int automationExitCode(const QList<bool>& results)
{
    if (results.isEmpty())
        return 1;
    for (bool ok : results)
        if (!ok)
            return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Arming: the switch table, run one at a time in table order

namespace mainwindow_automation {

struct SwitchRun
{
    const char* variable;
    // Effects, modules, device effects: the wait line's prefix; empty: none.
    const char* waitLine;
    bool libraryWait;
    std::function<bool()> run;
};

// The report path of the run in progress (for a stop that cannot wait for
// it); cleared before each run.
QString& currentRunReport()
{
    static QString path;
    return path;
}

QString reportPath(const char* overrideVariable, const char* defaultName)
{
    QString path = automationEnvText(overrideVariable);
    if (path.isEmpty())
        path = lumensdk::logFolder() + QLatin1Char('/') + QLatin1String(defaultName);
    // Named on stderr when the run ends (the working copy goes then), when
    // this run wrote it.
    selftest::noteReportPath(path);
    currentRunReport() = path;
    // For tests of the forced stop: the run starts by keeping the window
    // responsive for this long without looking at a stop, as a step that
    // does not come back would.
    qint64 holdMs = 0;
    if (automationEnvInt("REVUDAZEDE_SELFTEST_TEST_HOLD_MS", &holdMs) && holdMs > 0) {
        qDebug().noquote() << QStringLiteral("[automation] run held for a test: %1 ms").arg(holdMs);
        QElapsedTimer held;
        held.start();
        // Deaf: one long call that does not turn the event loop either.
        const bool deaf = automationSwitchOn("REVUDAZEDE_SELFTEST_TEST_HOLD_DEAF");
        while (held.elapsed() < holdMs) {
            if (!deaf)
                pump(50);
            QThread::msleep(20);
            // For tests of Qt's own end of the program mid-run.
            if (automationSwitchOn("REVUDAZEDE_SELFTEST_TEST_FATAL") && held.elapsed() > 200)
                qFatal("fatal message for a test");
        }
    }
    return path;
}

// Ends the process from the handler: the log is flushed, then _exit, so no
// window closes and no shut-down bookkeeping runs.
[[noreturn]] void quitProcess(int code)
{
    if (!selftest::claimProcessEnd())
        selftest::waitForTheEnd();
    // A stop signal that came after the verdict, before this end: the
    // process ends by it all the same, and its last row says so.
    selftest::takeStopSignals();
    if (const int signal = selftest::pendingStopSignal()) {
        const QString reason = QStringLiteral("stopped by %1").arg(selftest::signalName(signal));
        qDebug() << "self-test runs finished, exit code" << code << "but" << reason;
        automationWriteFeatureRow(automationEnvText("REVUDAZEDE_AUTOMATION_PROGRESS"),
                                  QStringLiteral("selftest.process"), QStringLiteral("self-test process"),
                                  QStringLiteral("process_end"), QStringLiteral("stopped"), reason);
        automationNoteProcessVerdictGiven();
        selftest::leaveWorkingCopy();
        selftest::endBySignal(signal);
    }
    // A row that could not be written may have been the verdict: the
    // process did not give it, so it does not pass.
    if (code == 0 && automationRowsLost())
        code = 1;
    qDebug() << "self-test runs finished, exit code" << code;
    selftest::leaveWorkingCopy();
    std::fflush(nullptr);
    ::_exit(code);
}

// A report written whole just before a stop that came during the run's last
// step says the run ended well: it says it was stopped, as the run's row
// does. Only a report this run wrote is read and replaced.
void markReportStopped(const QString& report)
{
    if (report.isEmpty() || !selftest::reportWrittenSinceNoted(report))
        return;
    const int fd = ::open(QFile::encodeName(report).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    QFile file;
    struct stat st;
    // As large as any report a run writes, and then some.
    constexpr qint64 kMaxReportBytes = 256 * 1024 * 1024;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxReportBytes
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    if (written.isEmpty() || written.value(QStringLiteral("stopped")).toBool())
        return;
    automationWriteReport(report, written, QStringLiteral("self-test"));
}

// The feature id and title of a run's verdict row in the progress file.
struct RunFeature
{
    QString id;
    QString title;
    QString stage;
};

RunFeature runFeature(const char* variable)
{
    const QByteArray v(variable);
    if (v == "REVUDAZEDE_AUTOMATION_EFFECTS")
        return {qEnvironmentVariableIsSet("REVUDAZEDE_AUTOMATION_EFFECTS_FEATURE_ID")
                    ? automationEnvText("REVUDAZEDE_AUTOMATION_EFFECTS_FEATURE_ID")
                    : QStringLiteral("effects.full.library.layers"),
                QStringLiteral("effects automation"), QStringLiteral("effects_full")};
    if (v == "REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS")
        return {automationSwitchOn("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_STRESS")
                    ? QStringLiteral("device.effects.full_stress")
                    : QStringLiteral("device.effects.play_delete_crash"),
                QStringLiteral("device effects crash automation"), QStringLiteral("device_effects")};
    if (v == "REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE")
        return {QStringLiteral("device.effects.queue_fill_switch"), QStringLiteral("device effects queue automation"),
                QStringLiteral("device_effects_queue")};
    QString name = QString::fromLatin1(v).toLower();
    name.remove(QStringLiteral("revudazede_automation_"));
    name.remove(QStringLiteral("revudazede_"));
    const QString stage = name;
    return {QStringLiteral("selftest.") + name, name.replace(QLatin1Char('_'), QLatin1Char(' ')), stage};
}

// When the last row of the progress file does not say the verdict (a run
// that writes no rows, an inner run's row, a "running" heartbeat), one more
// row does.
void writeVerdictRow(const RunFeature& feature, const QString& status, const QString& message)
{
    const QString progress = automationEnvText("REVUDAZEDE_AUTOMATION_PROGRESS");
    if (progress.isEmpty() || automationLastRowStatus(progress) == status)
        return;
    automationWriteFeatureRow(progress, feature.id, feature.title, feature.stage, status, message);
}

// The progress file's last row as this run left it: forgotten before each
// run, so a run that writes no row of its own is not judged by the row of
// the run before it.
void forgetLastRow()
{
    const QString progress = automationEnvText("REVUDAZEDE_AUTOMATION_PROGRESS");
    if (!progress.isEmpty())
        lastRows().remove(progress);
}

// A run's verdict: a stop signal stops it, a fault fails it; without a halt
// a failed run whose own last row says "stopped" was stopped through the
// control file.
QString verdictStatus(bool ok)
{
    if (ok)
        return QStringLiteral("passed");
    switch (automationHaltKind()) {
    case AutomationHaltKind::Signal:
        return QStringLiteral("stopped");
    case AutomationHaltKind::Fault:
        return QStringLiteral("failed");
    case AutomationHaltKind::None:
        break;
    }
    const QString progress = automationEnvText("REVUDAZEDE_AUTOMATION_PROGRESS");
    return !progress.isEmpty() && automationLastRowStatus(progress) == QStringLiteral("stopped")
        ? QStringLiteral("stopped")
        : QStringLiteral("failed");
}

// The whole process's verdict from its runs': failed when any failed,
// stopped when any was stopped, passed otherwise.
QString processVerdict(const QStringList& statuses)
{
    if (statuses.isEmpty() || statuses.contains(QStringLiteral("failed")))
        return QStringLiteral("failed");
    return statuses.contains(QStringLiteral("stopped")) ? QStringLiteral("stopped") : QStringLiteral("passed");
}

// Walks the armed runs: each waits for its tick (and the fixture library)
// only once the one before it has ended, so no run starts inside another's
// event processing. A stop signal ends the run in progress as a stop (its
// control polls answer "stop"), skips the runs after it and ends the
// process; a run that has not come back a few seconds after the signal is
// ended there, its report written as stopped.
class SwitchSequence : public QObject
{
public:
    // How long a run has to come back after a stop signal.
    static constexpr int kStopGraceMs = 5000;

    SwitchSequence(QList<SwitchRun> runs, QObject* parent)
        : QObject(parent)
        , m_runs(std::move(runs))
    {
        selftest::setStopSignalHandler([this](int signal) { onStopSignal(signal); });
        // A working copy swapped under the runs (for a link) is no longer
        // written to: the runs end as failed.
        m_copyWatch.setInterval(500);
        connect(&m_copyWatch, &QTimer::timeout, this, [] { checkWorkingCopy(); });
        m_copyWatch.start();
    }
    ~SwitchSequence() override { selftest::setStopSignalHandler({}); }

    void startNext()
    {
        if (m_index >= m_runs.size() || automationHalted() || mainwindow_automation::g_windowClosing.load()) {
            skipTheRest();
            finish();
            return;
        }
        const SwitchRun& current = m_runs.at(m_index);
        if (!current.libraryWait) {
            QTimer::singleShot(500, this, [this] { runCurrent(); });
            return;
        }
        auto* timer = new QTimer(this);
        timer->setInterval(500);
        auto attempts = std::make_shared<int>(0);
        connect(timer, &QTimer::timeout, this, [this, timer, attempts] {
            ++*attempts;
            const bool ready = automationLampLibraryReady();
            if (!ready && *attempts <= 119 && !automationHalted())
                return;
            timer->stop();
            timer->deleteLater();
            if (automationHalted()) {
                startNext();
                return;
            }
            const SwitchRun& run = m_runs.at(m_index);
            if (run.waitLine && *run.waitLine) {
                MapLayout* layout = g_mapLayout();
                const int count = ready && layout && layout->addBulbDialog ? layout->addBulbDialog->LibraryCount() : -1;
                qDebug() << run.waitLine << "ready=" << ready << "count=" << count << "attempts=" << *attempts;
            }
            runCurrent();
        });
        timer->start();
    }

private:
    // Every run says it has begun, and hands the row of a run that never
    // reaches its verdict (killed, crashed, its display gone) to the
    // watcher: no earlier run's verdict stays last.
    void writeStartRow()
    {
        const SwitchRun& run = m_runs.at(m_index);
        const RunFeature feature = runFeature(run.variable);
        const RunInProgress now{feature.id, feature.title, feature.stage, QLatin1String(run.variable),
                                automationTimestamp()};
        automationWriteFeatureRow(automationEnvText("REVUDAZEDE_AUTOMATION_PROGRESS"), feature.id, feature.title,
                                  feature.stage, QStringLiteral("running"),
                                  QStringLiteral("%1 running: started %2, runs %3 (pid %4)")
                                      .arg(feature.title, now.started, now.variable)
                                      .arg(QCoreApplication::applicationPid()));
        setInProgress(now, QStringLiteral("the process ended without its verdict (killed, crashed, or its window "
                                          "system went away)"));
    }

    // The run gave its verdict: a process that ends before the next one
    // begins did not finish its runs, not this one.
    static void runEnded()
    {
        if (processInProgressSlot().started.isEmpty())
            return;
        setInProgress(processInProgressSlot(),
                      QStringLiteral("the process ended between its runs (killed, crashed, or its window system "
                                     "went away)"));
    }

    static void checkWorkingCopy()
    {
        static bool told = false;
        QString why;
        if (told || selftest::workingCopyIntact(&why))
            return;
        told = true;
        applog::stopFileWrites(why);
        automationRequestHalt(AutomationHaltKind::Fault, why + QStringLiteral("; the run cannot go on"));
    }

    void runCurrent()
    {
        checkWorkingCopy();
        const SwitchRun& run = m_runs.at(m_index);
        currentRunReport().clear();
        // Halted before it began: it does not run. One that halted the runs
        // on its way (its progress file turned out a FIFO, at its own first
        // row) did not run to its end, whatever it returned.
        const bool haltedBefore = automationHalted();
        writeStartRow();
        forgetLastRow();
        m_running = true;
        m_started = true;
        bool ok = !haltedBefore && run.run();
        m_running = false;
        // A stop that came during the run's last step (a placement or a
        // report write that does not turn the event loop) is this run's.
        takeInStopSignals();
        ok = ok && !automationHalted();
        if (!haltedBefore && automationHaltKind() == AutomationHaltKind::Signal)
            markReportStopped(currentRunReport());
        m_results.append(ok);
        const QString status = verdictStatus(ok);
        m_statuses.append(status);
        const RunFeature feature = runFeature(run.variable);
        writeVerdictRow(feature, status,
                        automationHalted() ? QStringLiteral("%1 %2: %3").arg(feature.title, status, automationHaltReason())
                                           : QStringLiteral("%1 %2").arg(feature.title, status));
        if (ok && automationHalted()) {
            // Its verdict row could not be written (the progress file is a
            // FIFO): nobody can tell it passed, so the process fails.
            m_results.last() = false;
            m_statuses.last() = verdictStatus(false);
        }
        runEnded();
        ++m_index;
        // Continue from the event loop, not from inside the finished run.
        QTimer::singleShot(0, this, [this] { startNext(); });
    }

    // The stop signals whose notifier has not fired yet, noted as though it
    // had (the run is not running at this point).
    void takeInStopSignals()
    {
        for (const int signal : selftest::takeStopSignals())
            noteStopSignal(signal);
        // Taken in from the signal itself by the report's writer, with the
        // pipe read already: the process still ends by it.
        if (!m_signal && automationHaltKind() == AutomationHaltKind::Signal)
            noteStopSignal(selftest::pendingStopSignal());
    }

    // False when a signal was noted before.
    bool noteStopSignal(int signal)
    {
        if (m_signal || !signal)
            return false;
        m_signal = signal;
        automationRequestHalt(AutomationHaltKind::Signal,
                              QStringLiteral("stopped by %1").arg(selftest::signalName(signal)));
        return true;
    }

    void onStopSignal(int signal)
    {
        if (!noteStopSignal(signal)) {
            // A second signal does not wait for the run any longer.
            if (m_running)
                hardStop();
            return;
        }
        if (m_running) {
            // Counted as the process runs: a process stopped (SIGSTOP) after
            // the signal and continued later still gives the run its time.
            auto* grace = new QTimer(this);
            grace->setInterval(100);
            auto waited = std::make_shared<QElapsedTimer>();
            waited->start();
            connect(grace, &QTimer::timeout, this, [this, grace, waited] {
                const qint64 ran = selftest::ranSinceStopSignal();
                if (m_running && (ran >= 0 ? ran : waited->elapsed()) < kStopGraceMs)
                    return;
                grace->stop();
                grace->deleteLater();
                if (m_running)
                    hardStop();
            });
            grace->start();
            return;
        }
        // Between runs, or waiting for the library: nothing to wait for.
        startNext();
    }

    // The run in progress did not come back: its report, unless it wrote one,
    // says it was stopped; then the process ends.
    void hardStop()
    {
        const SwitchRun& run = m_runs.at(m_index);
        const QString report = currentRunReport();
        qWarning().noquote() << QStringLiteral("[automation] %1 did not end within %2 ms of the stop")
                                    .arg(QLatin1String(run.variable))
                                    .arg(kStopGraceMs);
        if (!report.isEmpty() && !selftest::reportWrittenSinceNoted(report)) {
            const QJsonObject stopped{
                {QStringLiteral("failures"),
                 QJsonArray{QJsonObject{{QStringLiteral("message"), automationHaltReason()},
                                        {QStringLiteral("scope"), QStringLiteral("selftest")}}}},
                {QStringLiteral("success"), false}};
            automationWriteReport(report, stopped, runFeature(run.variable).title);
        }
        const RunFeature feature = runFeature(run.variable);
        const QString status = verdictStatus(false);
        m_results.append(false);
        m_statuses.append(status);
        writeVerdictRow(feature, status, QStringLiteral("%1 %2: %3").arg(feature.title, status, automationHaltReason()));
        m_running = false;
        ++m_index;
        skipTheRest();
        writeProcessVerdict();
        selftest::endByStopSignal(m_signal ? m_signal : SIGTERM);
    }

    // What a halt kept from running failed (or was stopped).
    void skipTheRest()
    {
        for (int i = m_index; i < m_runs.size(); ++i) {
            qDebug().noquote() << QStringLiteral("[automation] not run: %1 (%2)")
                                      .arg(QLatin1String(m_runs.at(i).variable), automationHaltReason());
            m_results.append(false);
            m_statuses.append(verdictStatus(false));
        }
        m_index = m_runs.size();
    }

    // The last row says the whole process's verdict: its one run's own row,
    // or one row over several runs. A run that never started (a stop signal
    // before it) wrote none: its verdict row says why.
    void writeProcessVerdict()
    {
        if (m_results.size() > 1) {
            const int failed = int(m_results.count(false));
            writeVerdictRow({QStringLiteral("selftest.process"), QStringLiteral("self-test process"),
                             QStringLiteral("process_end")},
                            processVerdict(m_statuses),
                            QStringLiteral("runs=%1 failed=%2").arg(m_results.size()).arg(failed));
        } else if (!m_started && !m_runs.isEmpty()) {
            const RunFeature feature = runFeature(m_runs.first().variable);
            const QString status = m_statuses.value(0, QStringLiteral("failed"));
            writeVerdictRow(feature, status,
                            QStringLiteral("%1 %2: not run (%3)").arg(feature.title, status, automationHaltReason()));
        }
        automationNoteProcessVerdictGiven();
    }

    void finish()
    {
        m_copyWatch.stop();
        takeInStopSignals();
        // The window's close came first (a close that waited for the run's
        // long step lands only now): the verdict is the close's, given as
        // the program ends, whichever of the two the event loop takes first.
        if (mainwindow_automation::g_windowClosing.load() && !m_signal) {
            selftest::setStopSignalHandler({});
            if (qgetenv("REVUDAZEDE_AUTOMATION_QUIT") == "1")
                quitProcess(1);
            return;
        }
        writeProcessVerdict();
        if (m_signal) {
            qDebug() << "self-test runs finished, exit code" << automationExitCode(m_results);
            selftest::endByStopSignal(m_signal);
        }
        const QByteArray quit = qgetenv("REVUDAZEDE_AUTOMATION_QUIT");
        qDebug() << "self-test quit env" << QString::fromLocal8Bit(quit);
        if (quit != "1") {
            // Still running afterwards: a stop signal now just ends it.
            selftest::setStopSignalHandler({});
            return;
        }
        for (const SwitchRun& run : m_runs) {
            if (qstrcmp(run.variable, "REVUDAZEDE_AUTOMATION_EFFECTS") == 0)
                qDebug() << "effects automation exiting application";
            else if (qstrcmp(run.variable, "REVUDAZEDE_AUTOMATION_MODULES") == 0)
                qDebug() << "module automation exiting application";
        }
        quitProcess(automationExitCode(m_results));
    }

    QList<SwitchRun> m_runs;
    QList<bool> m_results;
    // Each run's verdict row status, in order.
    QStringList m_statuses;
    int m_index = 0;
    bool m_running = false;
    // Whether any run started (and so wrote its own verdict row).
    bool m_started = false;
    int m_signal = 0;
    QTimer m_copyWatch;
};

const char* boolText(bool b)
{
    return b ? "true" : "false";
}

// A run whose report cannot be written is not started: nobody could read
// its outcome. It says why, logs its completion line with false and counts
// as failed.
bool reportRefused(const char* run, const char* completionLine, const QString& report)
{
    const QString problem = automationReportProblem(report);
    if (problem.isEmpty())
        return false;
    automationLogReportNotWritten(QLatin1String(run), report, problem);
    qDebug() << completionLine << false << report;
    return true;
}

} // namespace mainwindow_automation

void MainWindow::armSelfTests()
{
    using namespace mainwindow_automation;
    QList<SwitchRun> runs;
    auto armed = [](const char* variable) { return automationSwitchOn(variable); };

    if (armed("REVUDAZEDE_AUTOMATION_EFFECTS"))
        runs.append({"REVUDAZEDE_AUTOMATION_EFFECTS", "effects automation lamp library wait finished", true, [] {
                         const QString report =
                             reportPath("REVUDAZEDE_AUTOMATION_REPORT", "effects-automation-report.json");
                         if (reportRefused("effects automation", "effects automation completed", report))
                             return false;
                         const bool realExternal = automationSwitchOn("REVUDAZEDE_AUTOMATION_REAL_EXTERNAL");
                         MapLayout* layout = g_mapLayout();
                         qDebug() << "effects automation starting after lamp library ready"
                                  << (layout && layout->addBulbDialog ? layout->addBulbDialog->LibraryCount() : -1);
                         Effectsform* panel = g_effectsform();
                         const bool ok = panel && panel->runGuiSystemAutomation(report, realExternal);
                         qDebug() << "effects automation completed" << ok << report;
                         qDebug() << "effects automation quit env" << automationEnvText("REVUDAZEDE_AUTOMATION_QUIT");
                         return ok;
                     }});
    if (armed("REVUDAZEDE_AUTOMATION_DEVICE_PREVIEW_BENCHMARK"))
        runs.append({"REVUDAZEDE_AUTOMATION_DEVICE_PREVIEW_BENCHMARK", "", true, [this] {
                         const QString report = reportPath("REVUDAZEDE_AUTOMATION_DEVICE_PREVIEW_BENCHMARK_REPORT",
                                                           "device-preview-benchmark-report.json");
                         if (reportRefused("device preview benchmark automation",
                                           "device preview benchmark automation completed", report))
                             return false;
                         const bool ok = runDevicePreviewBenchmarkAutomation(
                             report, automationSwitchOn("REVUDAZEDE_AUTOMATION_REAL_EXTERNAL"));
                         qDebug() << "device preview benchmark automation completed" << ok << report;
                         return ok;
                     }});
    if (armed("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS"))
        runs.append({"REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS", "device effects automation lamp library wait finished",
                     true, [this] {
                         const QString report = reportPath("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_REPORT",
                                                           "device-effects-crash-report.json");
                         if (reportRefused("device effects automation",
                                           "device effects crash automation completed", report))
                             return false;
                         const bool ok = runDeviceEffectsAutomation(
                             report, automationSwitchOn("REVUDAZEDE_AUTOMATION_REAL_EXTERNAL"));
                         qDebug() << "device effects crash automation completed" << ok << report;
                         return ok;
                     }});
    if (armed("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE"))
        runs.append({"REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE", "", true, [this] {
                         const QString report = reportPath("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE_REPORT",
                                                           "device-effects-queue-report.json");
                         if (reportRefused("device effects queue automation",
                                           "device effects queue automation completed", report))
                             return false;
                         const bool ok = runDeviceEffectsQueueAutomation(
                             report, automationSwitchOn("REVUDAZEDE_AUTOMATION_REAL_EXTERNAL"));
                         qDebug() << "device effects queue automation completed" << ok << report;
                         return ok;
                     }});
    if (armed("REVUDAZEDE_AUTOMATION_MODULES"))
        runs.append({"REVUDAZEDE_AUTOMATION_MODULES", "module automation lamp library wait finished", true, [this] {
                         const QString report =
                             reportPath("REVUDAZEDE_AUTOMATION_MODULE_REPORT", "modules-automation-report.json");
                         if (reportRefused("module automation", "module automation completed", report))
                             return false;
                         const bool ok = RunGuiSystemRealModuleAutomation(
                             report, automationSwitchOn("REVUDAZEDE_AUTOMATION_REAL_EXTERNAL"));
                         qDebug() << "module automation completed" << ok << report;
                         return ok;
                     }});
    if (armed("REVUDAZEDE_AUTOMATION_GUIDED"))
        runs.append({"REVUDAZEDE_AUTOMATION_GUIDED", "", true, [this] {
                         const QString report =
                             reportPath("REVUDAZEDE_AUTOMATION_GUIDED_REPORT", "guided-flows-report.json");
                         if (reportRefused("guided flow automation", "guided flow automation completed", report))
                             return false;
                         const bool ok = runGuidedFlowAutomation(report);
                         qDebug() << "guided flow automation completed" << ok << report;
                         return ok;
                     }});
    if (armed("REVUDAZEDE_AUTOMATION_RECORDING"))
        runs.append({"REVUDAZEDE_AUTOMATION_RECORDING", "", false, [this] {
                         const QString report =
                             reportPath("REVUDAZEDE_AUTOMATION_RECORDING_REPORT", "recording-automation-report.json");
                         if (reportRefused("recording automation", "recording automation completed", report))
                             return false;
                         QDir().mkpath(QFileInfo(report).absolutePath());
                         const bool ok = m_recordPanel && m_recordPanel->runAutomationSelfTest(report);
                         qDebug() << "recording automation completed" << ok << report;
                         return ok;
                     }});
    if (armed("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_LAYOUT"))
        runs.append({"REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_LAYOUT", "", true, [this] {
                         QString error;
                         const bool ok = m_benchmarkRunner && m_benchmarkRunner->runLayoutGrowthSelfTest(&error);
                         qDebug() << "preview benchmark layout self-test" << (ok ? "passed" : "failed") << error;
                         return ok;
                     }});
    if (qEnvironmentVariableIsSet("REVUDAZEDE_BATCH_ADD_BENCHMARK"))
        runs.append({"REVUDAZEDE_BATCH_ADD_BENCHMARK", "", true, [] {
                         qint64 points = 0;
                         automationEnvInt("REVUDAZEDE_BATCH_ADD_BENCHMARK", &points);
                         points = qBound<qint64>(1, points, INT_MAX);
                         const QString report =
                             reportPath("REVUDAZEDE_BATCH_ADD_BENCHMARK_REPORT", "batch-add-benchmark.json");
                         const bool after = automationSwitchOn("REVUDAZEDE_BATCH_ADD_BENCHMARK_AFTER");
                         QString error;
                         const bool ok = g_mapLayout()
                             && runLayoutPreviewBenchmark(g_mapLayout(), int(points), report, &error, !after);
                         if (!g_mapLayout())
                             error = QStringLiteral("mapLayout is null");
                         // A placement cut short by a stop is no completed one, whatever its
                         // report could still be written.
                         const bool stopped = automationHalted();
                         qDebug() << "batch add benchmark" << (stopped ? "stopped" : ok ? "completed" : "failed")
                                  << "points=" << points << "report=" << report << error
                                  << (stopped ? automationHaltReason() : QString());
                         if (ok && !stopped) {
                             const BatchAddTimings t = batchAddTimings();
                             qDebug() << "batch add timings(ms): total=" << t.total << "collision=" << t.collision
                                      << "drawLoop=" << t.drawLoop << "sqlInsert=" << t.sqlInsert
                                      << "sceneAdd=" << t.sceneAdd << "chennelSort=" << t.chennelSort;
                         }
                         return ok;
                     }});
    if (armed("REVUDAZEDE_AUTOMATION_LAYOUT_PREVIEW"))
        runs.append({"REVUDAZEDE_AUTOMATION_LAYOUT_PREVIEW", "", true, [] {
                         const QString report = reportPath("REVUDAZEDE_AUTOMATION_LAYOUT_PREVIEW_REPORT",
                                                           "layout-preview-regression.json");
                         if (reportRefused("layout preview regression", "layout preview regression completed",
                                           report))
                             return false;
                         Effectsform* panel = g_effectsform();
                         const bool ok = panel && panel->runLayoutPreviewRegression(report);
                         qDebug() << "layout preview regression completed" << ok << report;
                         return ok;
                     }});
    if (armed("REVUDAZEDE_AUTOMATION_PREVIEW_2D"))
        runs.append({"REVUDAZEDE_AUTOMATION_PREVIEW_2D", "", true, [] {
                         const QString report =
                             reportPath("REVUDAZEDE_AUTOMATION_PREVIEW_2D_REPORT", "preview-2d-regression.json");
                         if (reportRefused("preview 2D regression", "preview 2D regression completed", report))
                             return false;
                         Effectsform* panel = g_effectsform();
                         const bool ok = panel && panel->runPreview2DRegression(report);
                         qDebug() << "preview 2D regression completed" << ok << report;
                         return ok;
                     }});
    if (armed("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_FULL"))
        runs.append({"REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_FULL", "", true, [this] {
                         const bool ok =
                             automationRunPreviewBenchmarkFull(previewBenchmarkHooks, automationPreviewBenchmarkTimeoutMs());
                         qDebug() << "preview benchmark full run passed" << boolText(ok);
                         return ok;
                     }});

    if (runs.isEmpty())
        return;
    QStringList names;
    for (const SwitchRun& run : runs)
        names << QLatin1String(run.variable);
    qDebug().noquote() << QStringLiteral("[automation] armed: %1").arg(names.join(QLatin1Char(' ')));
    auto* sequence = new SwitchSequence(std::move(runs), this);
    sequence->startNext();
}
