#include "AppContext.h"
#include "AtomicFileWriter.h"
#include "BuildVersion.h"
#include "CL_ShowWindow.h"
#include "DataRoot.h"
#include "FileAssociation.h"
#include "KeptTakes.h"
#include "LogMessageHandler.h"
#include "MainWindow.h"
#include "MainWindowAutomation.h"
#include "OutputFlags.h"
#include "SelfTestCopy.h"
#include "SelfTestPlatform.h"
#include "SelfTestSignals.h"
#include "SettingsAtQuit.h"
#include "SingleInstance.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "UpdateSettings.h"
#include "UpgradeFailureNote.h"
#include "UpgradeHandOver.h"
#include "UpgradeJournal.h"
#include "UpdateUnderway.h"
#ifdef REVUDAZEDE_HAVE_VIDEO_BENCHMARK
#include "VideoLayerBenchmark.h"
#endif

#include <QApplication>
#include <QSurfaceFormat>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <thread>

#include <unistd.h>

namespace {

// SIGTERM (a logout, a service stop), SIGINT and SIGHUP end the program as a
// quit that asks nothing: every take kept nowhere is written to a file of
// its own, then the process ends as a kill would end it (the project's
// autosave stays on offer). The work is bounded: a write that hangs, or a
// second signal, ends the process at once.
// The window whose takes an exit without a quit keeps; null once the
// program quits by its own way (the main loop ended or a stop signal).
std::atomic<MainWindow*> g_unplannedExitWindow{nullptr};

// A quit that asks nothing also lets the settings writer finish (a setting
// changed a moment before), within what is left of the same bound as the
// takes (fitted to what they wrote) less a margin for the process's own end.
void storeSettingsBeforeSignalEnd(const QElapsedTimer& quitting)
{
    const qint64 bound = qMax<qint64>(1000, kept_takes::quitBoundMs() - 500);
    settings_at_quit::storeWithinBound(quitting.msecsSinceReference(), int(bound));
}

// Qt's X11 platform (and Xlib) end the process with exit(1) from the window
// thread when the display connection breaks: no close is asked, yet the
// exit handlers run while main's objects still live. Every take kept nowhere
// is kept as a stop signal keeps it, with no event loop run and no window
// needed; bounded like the signal quit.
void keepTakesAtUnplannedExit()
{
    MainWindow* window = g_unplannedExitWindow.exchange(nullptr);
    if (!window)
        return;
    QElapsedTimer quitting;
    quitting.start();
    qWarning().noquote() << QStringLiteral("[shell] the program is exiting without a quit of its own (the display "
                                           "connection broke?); keeping the takes kept nowhere");
    // Off the window thread no window may be touched: only the recording
    // document's take is kept then.
    const bool windowThread = QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread();
    const kept_takes::Outcome kept = kept_takes::quitKeepingTakes(
        windowThread ? window->effectRecordingDialog() : nullptr, kept_takes::Events::None, [] { std::_Exit(1); });
    qWarning().noquote() << QStringLiteral("[shell] exited without a quit; takes kept: %1, not kept: %2; the "
                                           "project's autosave stays on offer")
                                .arg(kept.files.size())
                                .arg(kept.failures.size());
    storeSettingsBeforeSignalEnd(quitting);
}

[[noreturn]] void quitKeepingTakes(MainWindow& window, int signal)
{
    g_unplannedExitWindow = nullptr;
    QElapsedTimer quitting;
    quitting.start();
    selftest::beginEnding();
    // Bounded by what it writes; a second signal still ends it at once.
    const kept_takes::Outcome kept = kept_takes::quitKeepingTakes(
        window.effectRecordingDialog(), kept_takes::Events::Pumped, [signal] { selftest::endBySignal(signal); });
    storeSettingsBeforeSignalEnd(quitting);
    qWarning().noquote() << QStringLiteral("[shell] ended by %1 without questions; takes kept: %2; the project's "
                                           "autosave stays on offer")
                                .arg(selftest::signalName(signal))
                                .arg(kept.files.size());
    selftest::endBySignal(signal);
}

int runVideoBenchmark()
{
    QString report = qEnvironmentVariable("REVUDAZEDE_VIDEO_BENCHMARK_REPORT");
    if (!qEnvironmentVariableIsSet("REVUDAZEDE_VIDEO_BENCHMARK_REPORT"))
        report = lumensdk::logFolder() + QStringLiteral("/video-layer-benchmark-report.json");
    VideoLayerBenchmarkRunner runner = videoLayerBenchmarkRunner();
    if (!runner) {
        std::fprintf(stderr, "video layer benchmark is not available in this build\n");
        return 1;
    }
    return runner(report) ? 0 : 1;
}

// Run before any library's initialisers: a self-test process notes a stop
// signal from its very start.
void noteStopSignalsEarly(int, char**, char** environment)
{
    selftest::installEarlyStopHandlers(environment);
}

} // namespace

__attribute__((section(".preinit_array"), used)) static void (*g_noteStopSignalsEarly)(int, char**, char**) =
    &noteStopSignalsEarly;

int main(int argc, char* argv[])
{
    // A self-test process notes a stop signal from its first moment on (the
    // default would end it before it can write a verdict row); it acts on it
    // once it knows where its rows go, below.
    QString stopHandlersError;
    if (selftest::isSelfTestProcess()) {
        if (!selftest::installStopHandlers(&stopHandlersError))
            std::fprintf(stderr, "self-test stop signals not handled: %s\n", qPrintable(stopHandlersError));
        selftest::testStopPoint("start");
    }
    // Before anything is loaded from the program folder: while an update is
    // underway this start ends (told below); an update whose switch of files
    // was cut short is finished or undone; a program file an update replaced
    // meanwhile gives way to the installation's new one.
    const UpdateStartDecision updateStart = decideStartDuringUpdate(runningProgramFile(), [](const QString& folder) {
        return updateStagingFolderIn(lumensdk::dataRootFor(folder));
    });
    const QString programFolder = updateStart.file.folder;
    const QByteArray unusableProgramPath = updateStart.file.unusable;
    UpgradeRecovery upgradeRecovery = updateStart.recovery;
    upgradeRecovery.notes << updateStart.notes;
    if (updateStart.action == UpdateStartDecision::RunInstalledProgram)
        upgradeRecovery.notes << QStringLiteral("%1 cannot be started: %2")
                                     .arg(updateStart.program, execInstalledProgram(updateStart.program, argv));

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    // The preview draws quads: a compatibility profile, set before the
    // application exists.
    QSurfaceFormat::setDefaultFormat(CL_ShowWindow::surfaceFormat());
    // A window system that cannot start ends the process here (Qt aborts):
    // a self-test process gives its failed verdict first.
    selftest::watchPlatformStart();
    QApplication app(argc, argv);
    selftest::platformStarted();
    QCoreApplication::setOrganizationName(QStringLiteral("Revudazede"));
    QCoreApplication::setApplicationName(QStringLiteral("Revudazede"));
    // About, the update check and the hand-over all read this one version.
    applyBuildVersion();

    // A self-test process works on a copy of the data root and the settings,
    // made before anything reads them, and keeps controller traffic on
    // loopback unless it opted in to real controllers.
    const bool selfTest = selftest::isSelfTestProcess();
    QString selfTestFolder;
    if (selfTest) {
        // A stop signal from here on ends the runs as a stop and removes the
        // copy; one that arrives while the copy is made cuts the copy short.
        QString signalError;
        if (!selftest::installStopSignals(&signalError) && stopHandlersError.isEmpty())
            std::fprintf(stderr, "self-test stop signals not handled: %s\n", qPrintable(signalError));
        // Stopped before the copy began (during start-up or the recovery of
        // an update): the verdict row says so, and no copy is started.
        if (const int signal = selftest::pendingStopSignal())
            selftest::endByStopSignal(signal);
        // From here on a process that ends before its verdict (killed, its
        // display gone) leaves a row saying it did not finish.
        automationWatchUnfinishedProcess();
        const selftest::WorkingCopy copy = selftest::enterWorkingCopy();
        if (!copy.ok) {
            std::fprintf(stderr, "self-test working copy failed: %s\n", qPrintable(copy.error));
            if (const int signal = selftest::pendingStopSignal())
                selftest::endByStopSignal(signal);
            automationGiveProcessVerdict(QStringLiteral("failed"),
                                         QStringLiteral("self-test working copy failed: %1").arg(copy.error));
            return 1;
        }
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, copy.configHome);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, copy.configHome);
        selfTestFolder = copy.folder;
        std::fprintf(stderr, "self-test working copy: %s\n", qPrintable(selfTestFolder));
        std::fprintf(stderr, "self-test log and default reports: %s\n", qPrintable(copy.logFolder));
        g_selfTestLoopbackOnly() = qgetenv("REVUDAZEDE_AUTOMATION_REAL_EXTERNAL") != "1";
        selftest::testStopPoint("copied");
    }
    // Whichever way main returns, after the window is gone, the working copy
    // goes; its Log folder stays. (A run that quits ends through
    // quitProcess, which does the same.)
    struct LeaveWorkingCopy
    {
        ~LeaveWorkingCopy()
        {
            // The watchdog may be ending the process after a stop already.
            if (selftest::isSelfTestProcess() && !selftest::claimProcessEnd())
                selftest::waitForTheEnd();
            selftest::leaveWorkingCopy();
        }
    } workingCopyGoesAtTheEnd;
    appContext();
#ifdef REVUDAZEDE_HAVE_VIDEO_BENCHMARK
    videoLayerBenchmarkRunner() = &RunVideoLayerBenchmark;
#endif

    // A video benchmark run builds no window and installs no handler.
    if (qEnvironmentVariableIsSet("REVUDAZEDE_VIDEO_BENCHMARK")) {
        const int code = runVideoBenchmark();
        // Self-test runs armed beside it never ran: they did not pass.
        if (selfTest
            && automationGiveProcessVerdict(QStringLiteral("failed"),
                                            QStringLiteral("the video benchmark ran instead of the self-test runs")))
            return 1;
        return code;
    }

    fileassociation::Result association;
    association.ok = true;
    if (!selfTest)
        association = fileassociation::registerProjectType(QCoreApplication::applicationFilePath(),
                                                           fileassociation::userDataHome(), true);

    qInstallMessageHandler(logMessageHandler);
    for (const QString& note : upgradeRecovery.notes)
        qWarning().noquote() << QStringLiteral("[update] %1").arg(note);
    if (upgradeRecovery.outcome == UpgradeRecovery::Failed || upgradeRecovery.outcome == UpgradeRecovery::UpgradeRunning)
        qWarning().noquote() << QStringLiteral("[update] %1").arg(upgradeRecovery.message);
    else if (upgradeRecovery.outcome != UpgradeRecovery::NoJournal)
        qInfo().noquote() << QStringLiteral("[update] %1").arg(upgradeRecovery.message);
    if (!association.ok)
        qWarning().noquote() << QStringLiteral("[shell] file association not registered: %1").arg(association.error);
    if (selfTest)
        qInfo().noquote() << QStringLiteral("[automation] self-test working copy: %1 (controller traffic %2)")
                                 .arg(selfTestFolder,
                                      g_selfTestLoopbackOnly() ? QStringLiteral("on loopback only")
                                                               : QStringLiteral("may reach real controllers"));

    // The language is in place before any window is built, so no window ever
    // sees the state "no language yet".
    topLevel() = new TopLevel(&app);
    topLevel()->switchLanguage(topLevel()->savedLanguage());

    if (updateStart.action == UpdateStartDecision::EndUnderway) {
        showStartEndsNotice(updateUnderwayNoticeText(topLevel()->language));
        return selfTest ? 1 : 0;
    }

    const bool isolated = singleinstance::isIsolatedRun(QProcess::systemEnvironment());
    SingleInstanceGuard guard(singleinstance::instanceKey(QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                                                          lumensdk::dataRoot(), isolated,
                                                          QCoreApplication::applicationPid()),
                              isolated ? QString() : singleinstance::dataFolderLockPath(lumensdk::dataRoot()));
    const SingleInstanceGuard::Outcome locked = guard.lock();
    if (locked != SingleInstanceGuard::Outcome::Failed && !guard.note().isEmpty())
        qWarning().noquote() << QStringLiteral("[shell] the instance lock %1").arg(guard.note());
    if (locked == SingleInstanceGuard::Outcome::HeldByAnother) {
        qInfo().noquote() << QStringLiteral("[shell] another instance is running (%1)").arg(guard.lockPath());
        // The instance that holds it may be closing for an update.
        if (checkStartDuringUpdate(programFolder).kind == StartDuringUpdate::Underway)
            showStartEndsNotice(updateUnderwayNoticeText(topLevel()->language));
        else
            showSecondInstanceNotice(topLevel()->language);
        // A self-test process that ran none of its runs did not pass.
        return selfTest ? 1 : 0;
    }
    if (locked == SingleInstanceGuard::Outcome::Failed)
        qWarning().noquote() << QStringLiteral("[shell] the instance lock %1 could not be made: %2; starting without it")
                                    .arg(guard.lockPath(), guard.failure());

    // The theme templates are compiled into the program's resources; the
    // saved theme is applied before the first window.
    ThemeManager::applySavedTheme();

    MainWindow::Options options;
    // A self-test run asks no update server.
    options.startUpdateCheck = !selfTest;
    MainWindow window(options);
    // Queued: a close from inside a nested loop ends the main loop once
    // control is back in it, and the instance lock goes with the guard.
    QObject::connect(&window, &MainWindow::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // Until the start-up's open runs, the title names the project coming and
    // the project commands wait or are refused (a Save now would offer Save
    // As onto the file about to be read).
    window.expectInitialProject(QCoreApplication::arguments().value(1));
    window.show();
    if (!selfTest) {
        QString signalError;
        if (selftest::installStopSignals(&signalError, false)) {
            selftest::setStopSignalHandler([&window](int signal) { quitKeepingTakes(window, signal); });
            qInfo().noquote() << QStringLiteral("[shell] SIGTERM, SIGINT, SIGHUP and the other stop signals end the "
                                                "program keeping its takes");
        } else
            qWarning().noquote() << QStringLiteral("[shell] stop signals not handled: %1").arg(signalError);
        // What the hook uses is made before it is registered, so it is
        // still there when the hook runs (exit handlers run in reverse).
        QThreadPool::globalInstance();
        RecordingManager::instance();
        kept_takes::toTell();
        g_unplannedExitWindow = &window;
        if (std::atexit(keepTakesAtUnplannedExit) == 0)
            qInfo().noquote() << QStringLiteral("[shell] an exit without a quit keeps the takes");
        else
            g_unplannedExitWindow = nullptr;
    }

    // A settings file that ends at no regular file is said on screen: what
    // is changed in this run is lost at exit.
    const QString refusedSettings = settings_at_quit::refusedFileNoticeText();
    if (!refusedSettings.isEmpty()) {
        auto* notice = new QMessageBox(QMessageBox::Warning, QStringLiteral("Revudazede"), refusedSettings,
                                       QMessageBox::Ok, &window);
        notice->setObjectName(QStringLiteral("settingsFileNotice"));
        notice->setAttribute(Qt::WA_DeleteOnClose);
        notice->setModal(false);
        QTimer::singleShot(0, notice, &QWidget::show);
    }

    // Takes an earlier run kept when a signal ended it are named once.
    // Takes it could not keep anywhere are named too.
    const QStringList keptTakes = kept_takes::toTell();
    const QStringList lostTakes = kept_takes::lostToTell();
    if (!keptTakes.isEmpty() || !lostTakes.isEmpty()) {
        qInfo().noquote() << QStringLiteral("[recording] kept takes named to the user: %1")
                                 .arg(keptTakes.join(QStringLiteral("; ")));
        if (!lostTakes.isEmpty())
            qInfo().noquote() << QStringLiteral("[recording] takes not kept named to the user: %1")
                                     .arg(lostTakes.join(QStringLiteral("; ")));
        auto* notice = new QMessageBox(lostTakes.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                                       QStringLiteral("Revudazede"), kept_takes::noticeText(keptTakes, lostTakes),
                                       QMessageBox::Ok, &window);
        notice->setObjectName(QStringLiteral("keptTakesNotice"));
        notice->setAttribute(Qt::WA_DeleteOnClose);
        notice->setModal(false);
        QObject::connect(notice, &QMessageBox::finished,
                         [keptTakes, lostTakes] { kept_takes::markTold(keptTakes, lostTakes); });
        QTimer::singleShot(0, notice, &QWidget::show);
    }

    if (locked == SingleInstanceGuard::Outcome::Failed) {
        auto* notice = new QMessageBox(QMessageBox::Warning, QStringLiteral("Revudazede"),
                                       instanceLockFailureText(topLevel()->language, guard.lockPath(), guard.failure()),
                                       QMessageBox::Ok, &window);
        notice->setObjectName(QStringLiteral("instanceLockNotice"));
        notice->setAttribute(Qt::WA_DeleteOnClose);
        notice->setModal(false);
        QTimer::singleShot(0, notice, &QWidget::show);
    }

    // A journal refused at an earlier start and unchanged since was told of then.
    if ((upgradeRecovery.outcome == UpgradeRecovery::Failed && !upgradeRecovery.toldBefore)
        || upgradeRecovery.outcome == UpgradeRecovery::UpgradeRunning) {
        const QString text = upgradeRecovery.outcome != UpgradeRecovery::Failed
            ? upgradeStillRunningNoticeText(topLevel()->language, programFolder, upgradeRecovery.lockHolder)
            : upgradeRecovery.refused
            ? refusedUpgradeJournalNoticeText(topLevel()->language, programFolder, upgradeRecovery.why)
            : interruptedUpgradeNoticeText(topLevel()->language, programFolder, upgradeRecovery.message);
        auto* notice = new QMessageBox(QMessageBox::Warning, QStringLiteral("Revudazede"), text, QMessageBox::Ok,
                                       &window);
        notice->setObjectName(QStringLiteral("interruptedUpgradeNotice"));
        notice->setAttribute(Qt::WA_DeleteOnClose);
        notice->setModal(false);
        // Remembered as told only once the user has closed the box: a start
        // cut short before that tells again at the next one.
        if (!upgradeRecovery.refusalNote.isEmpty())
            QObject::connect(notice, &QMessageBox::finished, [programFolder, upgradeRecovery] {
                noteToldUpgradeRefusal(programFolder, upgradeRecovery);
            });
        QTimer::singleShot(0, notice, &QWidget::show);
    }

    // An update that failed started this program again (or the user did):
    // what failed and why is told once, and the note goes when the box is
    // closed.
    const UpgradeFailureNote failedUpgrade =
        unusableProgramPath.isEmpty() ? readUpgradeFailureNote(programFolder) : UpgradeFailureNote();
    if (failedUpgrade.found) {
        qWarning().noquote() << QStringLiteral("[update] the update tried at %1 was not installed: %2; version %3 runs")
                                    .arg(failedUpgrade.when, failedUpgrade.reason, QCoreApplication::applicationVersion());
        auto* notice = new QMessageBox(QMessageBox::Warning, QStringLiteral("Revudazede"),
                                       upgradeFailedNoticeText(topLevel()->language, programFolder,
                                                               upgradeFailureReasonText(failedUpgrade,
                                                                                        topLevel()->language),
                                                               QCoreApplication::applicationVersion()),
                                       QMessageBox::Ok, &window);
        notice->setObjectName(QStringLiteral("failedUpgradeNotice"));
        notice->setAttribute(Qt::WA_DeleteOnClose);
        notice->setModal(false);
        QObject::connect(notice, &QMessageBox::finished,
                         [programFolder, failedUpgrade] { removeUpgradeFailureNote(programFolder, failedUpgrade); });
        QTimer::singleShot(0, notice, &QWidget::show);
    }

    const QStringList args = QCoreApplication::arguments();
    const QString projectArg = args.size() > 1 ? args.at(1) : QString();
    QTimer::singleShot(0, &window, [&window, projectArg] { window.openInitialProject(projectArg); });

    // Developer probe: the start-up time is measured by starting the program
    // with this variable and timing the whole process.
    bool ok = false;
    const int exitAfterShown = qEnvironmentVariableIntValue("REVUDAZEDE_EXIT_AFTER_SHOWN_MS", &ok);
    if (ok && exitAfterShown >= 0)
        QTimer::singleShot(exitAfterShown, &window, [&window] {
            window.askSaveChanges = [] { return MainWindow::SaveAnswer::Discard; };
            window.close();
        });

    const int code = app.exec();
    // The quit was the program's own: the exit hook has nothing to keep.
    g_unplannedExitWindow = nullptr;
    // A settings write that failed (a full disk) is tried once more; a
    // change that still cannot be stored is told (the refusal of a settings
    // file that is no regular file was told at the start). The wait allows
    // a write's two syncs on a slow disk.
    {
        QStringList unsaved;
        QString why;
        if (!settings_at_quit::storeBeforeQuit(10000, &unsaved, &why) && !selfTest
            && refusedSettings.isEmpty() && qEnvironmentVariableIsEmpty("REVUDAZEDE_EXIT_AFTER_SHOWN_MS")) {
            QMessageBox told(QMessageBox::Warning, QStringLiteral("Revudazede"),
                             settings_at_quit::notStoredText(unsaved, why), QMessageBox::Ok);
            told.setObjectName(QStringLiteral("settingsNotStoredNotice"));
            told.exec();
        }
    }
    // Writes handed to the writers' thread land before the program ends.
    lumensdk::waitForLaterCommits();
    // A self-test process whose window closed before its runs ended did not
    // pass, whatever the event loop returned.
    if (selfTest
        && automationGiveProcessVerdict(QStringLiteral("failed"),
                                        QStringLiteral("the program ended before its self-test runs did")))
        return code != 0 ? code : 1;
    return code;
}
