// The program as a process: a second start shows its notice and exits, a
// self-test start runs beside a normal one, a start that cannot make its
// instance lock says why and runs.
#include "SingleInstance.h"
#include "TestEnv.h"
#include "UpgradeJournal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Program
{
    explicit Program(const QString& dataRoot)
        : root(dataRoot)
    {
    }

    std::unique_ptr<QProcess> start(const QStringList& extraEnv, int exitAfterShownMs,
                                    const QStringList& programArgs = {}) const
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("REVUDAZEDE_DATA_ROOT"), root);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("REVUDAZEDE_EXIT_AFTER_SHOWN_MS"), QString::number(exitAfterShownMs));
        for (const QString& entry : extraEnv) {
            const int eq = entry.indexOf(QLatin1Char('='));
            env.insert(entry.left(eq), entry.mid(eq + 1));
        }
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // In a network namespace of its own: nothing the program sends can
        // leave this machine's loopback.
        QStringList args;
        if (::getuid() != 0)
            args << QStringLiteral("-r");
        args << QStringLiteral("-n") << QStringLiteral(PROGRAM_PATH) << programArgs;
        p->start(QStringLiteral("unshare"), args);
        return p;
    }

    QString log() const
    {
        QFile file(root + QStringLiteral("/Log/log.txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Waits until the log holds text; false on timeout.
    bool waitForLog(const QString& text, int ms) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            if (log().contains(text))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    QString root;
};

} // namespace

TEST(ProgramProcess, SecondStartShowsTheNoticeAndExitsWhileASelfTestStartRuns)
{
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")}) != 0
        && QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no network namespaces here";
    const QString root = testing_env::tempRoot() + QStringLiteral("/program");
    QDir().mkpath(root);
    Program program(root);
    auto first = program.start({}, 20000);
    ASSERT_TRUE(first->waitForStarted());
    ASSERT_TRUE(program.waitForLog(QStringLiteral("[plugins] initialized"), 30000)) << program.log().toStdString();

    QElapsedTimer clock;
    clock.start();
    auto second = program.start({}, 20000);
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_LT(clock.elapsed(), 15000); // it did not run its own window
    EXPECT_TRUE(program.log().contains(QStringLiteral("[shell] another instance is running")));

    // A self-test run is isolated and starts beside the normal one.
    auto isolated = program.start({QStringLiteral("REVUDAZEDE_AUTOMATION=1")}, 100);
    ASSERT_TRUE(isolated->waitForFinished(30000));
    EXPECT_EQ(isolated->exitCode(), 0);
    EXPECT_EQ(program.log().count(QStringLiteral("[plugins] initialized")), 2);
    EXPECT_EQ(first->state(), QProcess::Running);

    first->kill();
    first->waitForFinished();
}

// A project of random bytes on the command line: the load fails and the
// default layout is placed, both letting events run; the close the probe
// asks for at once lands inside them. The program waits for the step, then
// ends by itself, and its instance lock goes with it: the next start runs.
TEST(ProgramProcess, CloseDuringTheFirstLoadEndsTheProgramAndFreesTheLock)
{
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")}) != 0
        && QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no network namespaces here";
    const QString root = testing_env::tempRoot() + QStringLiteral("/program-close");
    QDir().mkpath(root);
    const QString garbage = root + QStringLiteral("/random.LW");
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes(256 * 1024, '\0');
        quint32 x = 12345;
        for (char& c : bytes) {
            x = x * 1664525u + 1013904223u;
            c = char(x >> 24);
        }
        file.write(bytes);
    }
    Program program(root);
    auto first = program.start({}, 0, {garbage});
    ASSERT_TRUE(first->waitForFinished(60000)) << "the program did not end after its window closed";
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(QFileInfo(garbage).size(), 256 * 1024) << "the file given on the command line was written";

    auto second = program.start({}, 0);
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_FALSE(program.log().contains(QStringLiteral("[shell] another instance is running")));
    EXPECT_EQ(program.log().count(QStringLiteral("[plugins] initialized")), 2);
}

// Files the program opens from the data root at start, each a FIFO (opening
// one would wait for good): the start goes on, the log moves the pipe aside
// and a fresh log says so, the recovery state counts as none. A project on
// the command line that is a loop of links opens nothing and says why.
TEST(ProgramProcess, FifosInTheDataFolderDoNotStopTheStart)
{
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")}) != 0
        && QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no network namespaces here";
    const QString root = testing_env::tempRoot() + QStringLiteral("/program-fifos");
    QDir(root).removeRecursively();
    const struct
    {
        const char* path;
        const char* movedBy; // the log line that tells; null: left in place, not opened
    } fifos[] = {
        {"Log/log.txt", "[log] "},
        {"autosave/recovery.ini", "[project] "},
        {"autosave/recovery.ini.lock", "[project] "},
        {"demoList.elist", nullptr},
        {"ShaderLibrary/ShaderLibrary.json", nullptr},
    };
    for (const auto& f : fifos) {
        const QString path = root + QLatin1Char('/') + QLatin1String(f.path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << f.path;
    }
    const QString loop = root + QStringLiteral("/loop.LW");
    ASSERT_EQ(::symlink("loop.LW", QFile::encodeName(loop).constData()), 0);

    Program program(root);
    auto p = program.start({}, 0, {loop});
    const bool ended = p->waitForFinished(60000);
    if (!ended) {
        p->kill();
        p->waitForFinished();
    }
    ASSERT_TRUE(ended) << "the start stopped on a FIFO";
    EXPECT_EQ(p->exitCode(), 0);
    const QString log = program.log();
    for (const auto& f : fifos) {
        SCOPED_TRACE(f.path);
        const QString path = root + QLatin1Char('/') + QLatin1String(f.path);
        if (f.movedBy) {
            EXPECT_TRUE(log.contains(QLatin1String(f.movedBy) + path + QStringLiteral(" is a FIFO; moved to ") + path
                                     + QStringLiteral(".not-a-file")))
                << log.toStdString();
            EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".not-a-file")));
        }
    }
    EXPECT_TRUE(log.contains(QStringLiteral("[project] %1 not opened: is a loop of symbolic links").arg(loop)))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[plugins] initialized")));
}

// A FIFO at the settings file: every reader at start (the save notes'
// folder, the takes to name, the settings themselves) goes on without
// opening it, with a project opened as well.
TEST(ProgramProcess, AFifoAtTheSettingsFileDoesNotStopTheStart)
{
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")}) != 0
        && QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no network namespaces here";
    const QString here = testing_env::tempRoot() + QStringLiteral("/program-settings-fifo");
    QDir(here).removeRecursively();
    const QString root = here + QStringLiteral("/data");
    const QString config = here + QStringLiteral("/config");
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/Revudazede")));
    const QString settings = config + QStringLiteral("/Revudazede/Revudazede.conf");
    ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
    const QString project = here + QStringLiteral("/show.LW");
    ASSERT_TRUE(QFile::copy(QFileInfo(QStringLiteral(PROGRAM_PATH)).absolutePath() + QStringLiteral("/Config/LW001.LW"),
                            project));

    Program program(root);
    auto p = program.start({QStringLiteral("XDG_CONFIG_HOME=") + config}, 500, {project});
    const bool ended = p->waitForFinished(60000);
    if (!ended) {
        p->kill();
        p->waitForFinished();
    }
    ASSERT_TRUE(ended) << "the start stopped on the FIFO at the settings file";
    EXPECT_EQ(p->exitCode(), 0);
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(settings).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the settings file is the user's to mend; it is left as it is";
}

// A runtime folder that is read-only or full is no other instance: the
// program says what failed, in the system's words, and starts.
TEST(ProgramProcess, AnInstanceLockThatCannotBeMadeIsToldAndTheProgramStarts)
{
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("-n"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no mount and network namespaces here";
    struct Case
    {
        const char* name;
        const char* mount;   // tmpfs options
        const char* prepare; // shell run on the mounted folder before the start
        const char* reason;  // what the log says failed
    };
    const Case cases[] = {
        {"read-only", "ro,size=64k", "true", "Read-only file system"},
        {"full", "size=4k", "head -c 8192 /dev/zero > \"$RT/fill\" 2>/dev/null; true", "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = testing_env::tempRoot() + QStringLiteral("/program-lock-") + QLatin1String(c.name);
        const QString runtime = root + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        Program program(root);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("REVUDAZEDE_DATA_ROOT"), root);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("REVUDAZEDE_EXIT_AFTER_SHOWN_MS"), QStringLiteral("500"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("RT"), runtime);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString script = QStringLiteral("mount -t tmpfs -o %1 tmpfs \"$RT\" && { %2; } && exec \"$0\"")
                                   .arg(QLatin1String(c.mount), QLatin1String(c.prepare));
        p.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("-n"), QStringLiteral("sh"),
                                            QStringLiteral("-c"), script, QStringLiteral(PROGRAM_PATH)});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const QString log = program.log();
        EXPECT_TRUE(log.contains(QStringLiteral("[plugins] initialized"))) << "the program did not start";
        EXPECT_FALSE(log.contains(QStringLiteral("another instance is running")));
        EXPECT_TRUE(log.contains(QStringLiteral("[shell] the instance lock"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QLatin1String(c.reason))) << log.toStdString();
    }
}

// A copy of the program in a folder of its own with a journal left there:
// FIFOs at the upgrade log, at the Upgrade program's lock and at the
// instance lock (each would be opened and waited on). The program moves
// them aside, says so, tells the user the journal was not used, and shows
// its window.
TEST(ProgramProcess, FifosAtTheLockFilesAndTheUpgradeLogDoNotStopTheStart)
{
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")}) != 0
        && QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no network namespaces here";
    const QString base = testing_env::tempRoot() + QStringLiteral("/program-lock-fifos");
    QDir(base).removeRecursively();
    const QString install = base + QStringLiteral("/install");
    const QString root = base + QStringLiteral("/data");
    const QString runtime = base + QStringLiteral("/runtime");
    for (const QString& folder : {install + QStringLiteral("/Upgrade"), install + QStringLiteral("/Log"), root, runtime})
        ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = install + QStringLiteral("/Revudazede");
    ASSERT_TRUE(QFile::copy(QStringLiteral(PROGRAM_PATH), program));
    {
        QFile journal(upgradeJournalPath(install));
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        journal.write("revudazede upgrade switch 1\nstaging \nfile 0 1 2 3 a\n");
    }
    const QString fifos[] = {
        install + QStringLiteral("/Log/upgrade.log"), install + QStringLiteral("/Upgrade/.upgrade-lock"),
        runtime + QLatin1Char('/') + singleinstance::instanceKey(QStringLiteral("Revudazede"), root, false, 0)
            + QStringLiteral(".lock")};
    for (const QString& fifo : fifos)
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << fifo.toStdString();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("REVUDAZEDE_DATA_ROOT"), root);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("REVUDAZEDE_EXIT_AFTER_SHOWN_MS"), QStringLiteral("500"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args;
    if (::getuid() != 0)
        args << QStringLiteral("-r");
    args << QStringLiteral("-n") << program;
    p.start(QStringLiteral("unshare"), args);
    const bool ended = p.waitForFinished(60000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the start stopped on a FIFO";
    EXPECT_EQ(p.exitCode(), 0);
    QFile logFile(root + QStringLiteral("/Log/log.txt"));
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(logFile.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("[plugins] initialized"))) << "the window was not built";
    EXPECT_TRUE(log.contains(QStringLiteral("[update] the Upgrade lock %1 is a FIFO; moved to %1.not-a-file").arg(fifos[1])))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[shell] the instance lock %1 is a FIFO; moved to %1.not-a-file").arg(fifos[2])))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[update] interrupted upgrade left a journal that cannot be used (damaged)")))
        << log.toStdString();
    for (const QString& fifo : fifos)
        EXPECT_TRUE(QFileInfo::exists(fifo + QStringLiteral(".not-a-file"))) << fifo.toStdString();
    EXPECT_TRUE(QFileInfo(fifos[0]).isFile());
    QDir(base).removeRecursively();
}

// SIGTERM (a logout, a service stop), SIGINT and SIGHUP end the program
// without a question, as a kill ends it, once its takes are kept (the keeping
// itself: the recording tests); a start names the files an earlier one kept.
TEST(ProgramProcess, StopSignalsEndTheProgramAfterKeepingItsTakes)
{
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")}) != 0
        && QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no network namespaces here";
    const QString root = testing_env::tempRoot() + QStringLiteral("/program-signals");
    QDir().mkpath(root);
    const QString keptFile = root + QStringLiteral("/Recordings/Unsaved take 2026-01-02 03-04-05.lwrec");
    {
        QSettings settings(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Revudazede/Revudazede.conf"),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("recording/keptTakesToTell"), QStringList{keptFile});
    }
    Program program(root);
    int starts = 0;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        auto p = program.start({}, -1);
        ++starts;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return program.log().count(QStringLiteral("end the program keeping its takes")) == starts;
            },
            60000));
        ::kill(pid_t(p->processId()), signal);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(p->waitForFinished(10000)) << "the program did not end on the signal";
        EXPECT_LT(clock.elapsed(), 6000);
        EXPECT_EQ(p->exitStatus(), QProcess::CrashExit); // ended by the signal, as a kill ends it
        EXPECT_EQ(program.log().count(QStringLiteral("without questions; takes kept: 0")), starts);
    }
    // Until the user has closed the notice, each start names the kept file.
    EXPECT_EQ(program.log().count(QStringLiteral("kept takes named to the user: %1").arg(keptFile)), starts);
}

// The display connection breaks (the X server ends): the platform exits the
// process, and the exit hook keeps the takes and says so in the log; a quit
// of the program's own leaves the hook idle.
TEST(ProgramProcess, ALostDisplayEndsTheProgramThroughTheTakeKeepingExitHook)
{
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")}) != 0
        && QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no network namespaces here";
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "no Xvfb here";
    const QString root = testing_env::tempRoot() + QStringLiteral("/program-lost-display");
    QDir().mkpath(root);
    Program program(root);
    // A private display: Xvfb picks a free number and writes it.
    QProcess xserver;
    xserver.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(xserver.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return xserver.canReadLine(); }, 10000)) << "Xvfb gave no display";
    const QString display = QStringLiteral(":") + QString::fromLatin1(xserver.readLine()).trimmed();
    const QStringList onX = {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + display};

    // A quit of its own: the hook stays idle.
    auto quit = program.start(onX, 500);
    ASSERT_TRUE(quit->waitForFinished(60000));
    EXPECT_EQ(quit->exitCode(), 0);
    EXPECT_EQ(program.log().count(QStringLiteral("an exit without a quit keeps the takes")), 1);
    EXPECT_FALSE(program.log().contains(QStringLiteral("exiting without a quit of its own")));

    auto p = program.start(onX, -1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return program.log().count(QStringLiteral("an exit without a quit keeps the takes")) == 2; }, 60000));
    xserver.kill();
    xserver.waitForFinished(5000);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(p->waitForFinished(10000)) << "the program did not end with its display";
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_TRUE(program.log().contains(QStringLiteral("exited without a quit; takes kept: 0, not kept: 0")));
}
