// The real Upgrade program on temporary program and staging folders, with a
// stub main program of the tests' own as the parent it waits for and the
// program it starts again.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "UpdateUnderway.h"
#include "UpgradeFailureNote.h"
#include "UpgradeFileOps.h"
#include "UpgradeJournal.h"
#include "UpgradeRun.h"
#include "UpgradeStaging.h"
#include "UpgradeTestSupport.h"

namespace {

using namespace upgrade_test;


class UpgradeProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        target = tmp.path() + "/program";
        staging = tmp.path() + "/staging";
        scratch = tmp.path() + "/scratch";
        QDir().mkpath(scratch);
        upgrade = target + "/Upgrade/Upgrade";
        writeFile(upgrade, readFile(UPGRADE_PROGRAM), true);
        stub = readFile(UPGRADE_STUB_PROGRAM);
        ASSERT_FALSE(stub.isEmpty());
        // An ELF program runs with bytes appended, so the new one differs.
        writeFile(target + "/Revudazede", stub, true);
        writeFile(target + "/effects/flame.so", "old flame");
        writeFile(target + "/Config/LW001.LW", "old project");
        writeFile(staging + "/Revudazede", stub + "\nnew version", true);
        writeFile(staging + "/effects/flame.so", "new flame");
        writeFile(staging + "/effects/more/spark.so", "new spark", true);
        writeFile(staging + "/.config/defaults", "dot-file");
        writeFile(staging + "/Upgrade/Upgrade", "never copied");
    }

    // A stub main program that stays until release() is called.
    qint64 startLiveParent()
    {
        writeFile(scratch + "/hold", "x");
        parent.setWorkingDirectory(scratch);
        parent.start(UPGRADE_STUB_PROGRAM, {"--wait-while", scratch + "/hold"});
        EXPECT_TRUE(parent.waitForStarted());
        return parent.processId();
    }
    void releaseParent()
    {
        QFile::remove(scratch + "/hold");
        parent.waitForFinished(10000);
    }
    // The pid of a stub that has already ended.
    qint64 goneParent()
    {
        QProcess p;
        p.setWorkingDirectory(scratch);
        p.start(UPGRADE_STUB_PROGRAM, QStringList());
        EXPECT_TRUE(p.waitForStarted());
        const qint64 pid = p.processId();
        p.waitForFinished();
        return pid;
    }

    QStringList args(qint64 pid, const QString& exe = "Revudazede") const
    {
        return {"upgrade", "4", target + "/", exe, staging, target + "/", "2", QString::number(pid)};
    }

    void start(QProcess& p, const QStringList& arguments, int waitMs = 30000)
    {
        QProcessEnvironment env = upgradeEnvironment(scratch);
        env.insert("REVUDAZEDE_UPGRADE_PARENT_WAIT_MS", QString::number(waitMs));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(scratch);
        p.start(upgrade, arguments);
        ASSERT_TRUE(p.waitForStarted());
    }
    int run(const QStringList& arguments, int waitMs = 30000)
    {
        QProcess p;
        start(p, arguments, waitMs);
        EXPECT_TRUE(p.waitForFinished(60000));
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    void expectWellFormedLog()
    {
        const QByteArray text = readFile(target + "/Log/upgrade.log");
        ASSERT_FALSE(text.isEmpty());
        ASSERT_TRUE(text.endsWith("\r\n"));
        const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} [^ ]");
        const QList<QByteArray> lines = text.split('\n');
        for (int i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_TRUE(lines[i].endsWith('\r')) << lines[i].constData();
            EXPECT_TRUE(stamp.match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].constData();
        }
    }

public: // the case tables prepare their cases through these
    QTemporaryDir tmp;
    QString target, staging, scratch, upgrade;
    QByteArray stub;
    QProcess parent;
};

TEST_F(UpgradeProgramTest, InvalidArgumentsExitWithOneAndWriteNoLog)
{
    const QStringList good = args(goneParent());
    auto with = [&](int at, const QString& v) {
        QStringList l = good;
        l[at] = v;
        return l;
    };
    const QList<QStringList> cases{good.mid(0, 6), with(0, "Upgrade"), with(3, ""), with(4, "///"), with(5, "//")};
    for (const QStringList& c : cases) {
        SCOPED_TRACE(qPrintable(c.join(' ')));
        EXPECT_EQ(run(c), 1);
        EXPECT_FALSE(QFileInfo::exists(target + "/Log"));
    }
}

TEST_F(UpgradeProgramTest, WaitsForTheMainProgramAppliesAndStartsItAgain)
{
    const auto before = snapshot(target);
    const qint64 pid = startLiveParent();
    QProcess first;
    start(first, args(pid));
    const QString waiting = QString("waiting for parent process %1 to exit (at most 30000 ms)").arg(pid);
    ASSERT_TRUE(spinUntil([&] { return messages(target).contains(waiting); }, 10000));

    // A second Upgrade program while the first one waits, started with the
    // same runtime folder or another: one line, exit 4.
    const int linesBefore = messages(target).size();
    EXPECT_EQ(run(args(pid)), 4);
    QStringList lines = messages(target);
    EXPECT_EQ(lines.size(), linesBefore + 1);
    EXPECT_EQ(lines.last(), "another Upgrade.exe is already running; exiting");
    {
        QProcess other;
        QProcessEnvironment env = upgradeEnvironment(scratch + "/other-runtime");
        other.setProcessEnvironment(env);
        other.setWorkingDirectory(scratch);
        other.start(upgrade, args(pid));
        ASSERT_TRUE(other.waitForFinished(30000));
        EXPECT_EQ(other.exitCode(), 4);
    }
    lines = messages(target);
    EXPECT_EQ(lines.size(), linesBefore + 2);
    EXPECT_EQ(lines.last(), "another Upgrade.exe is already running; exiting");

    // Nothing changes while the main program runs (besides the run's lock,
    // which the installation holds while the run lasts).
    QThread::msleep(200);
    EXPECT_EQ(first.state(), QProcess::Running);
    auto meanwhile = snapshot(target);
    EXPECT_FALSE(meanwhile.take("Upgrade/.upgrade-lock").isEmpty());
    EXPECT_EQ(meanwhile, before);

    releaseParent();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(readFile(target + "/Revudazede"), stub + "\nnew version");
    EXPECT_TRUE(QFileInfo(target + "/Revudazede").isExecutable());
    EXPECT_EQ(readFile(target + "/effects/flame.so"), "new flame");
    EXPECT_EQ(readFile(target + "/effects/more/spark.so"), "new spark");
    EXPECT_TRUE(QFileInfo(target + "/effects/more/spark.so").isExecutable());
    EXPECT_EQ(readFile(target + "/.config/defaults"), "dot-file");
    EXPECT_EQ(readFile(target + "/Config/LW001.LW"), "old project");
    EXPECT_EQ(readFile(target + "/Upgrade/Upgrade"), readFile(UPGRADE_PROGRAM));
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_FALSE(QFileInfo::exists(target + "/Upgrade/.backup"));

    // The new main program was started in the program folder, without
    // arguments.
    const QString record = target + "/stub-record.txt";
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(record) && readFile(record).endsWith('\n'); }, 10000));
    const QString line = QString::fromLocal8Bit(readFile(record)).trimmed();
    EXPECT_TRUE(line.endsWith(QString("cwd=%1 args=").arg(target))) << qPrintable(line);
    EXPECT_FALSE(line.startsWith(QString("pid=%1 ").arg(pid)));

    EXPECT_EQ(messages(target).mid(linesBefore + 2), (QStringList{
        "no digest list in the staging folder; the staged files are not checked",
        "upgrade applied: 2 files replaced, 2 files created",
        "upgrade finished and application restarted"}));
    expectWellFormedLog();
}

// A finished update starts the program again only after its last step:
// the program's start finds no journal, no backup and no Upgrade program
// holding the lock, so it has nothing to warn about; for a large update as
// for the program's own few files.
TEST_F(UpgradeProgramTest, AFinishedUpdateRestartsTheProgramWithNothingToWarnAbout)
{
    qputenv("UPGRADE_STUB_START_CHECK", "1");
    for (const int files : {0, 600}) {
        SCOPED_TRACE(files);
        for (int i = 0; i < files; ++i) {
            writeFile(target + QString("/effects/many/e%1.so").arg(i), "old");
            writeFile(staging + QString("/effects/many/e%1.so").arg(i), "new");
        }
        writeFile(staging + "/Revudazede", stub + "\nnewer version " + QByteArray::number(files), true);
        const QString record = target + "/stub-start-check.txt";
        QFile::remove(record);
        EXPECT_EQ(run(args(goneParent())), 0);
        ASSERT_TRUE(spinUntil([&] { return readFile(record).endsWith('\n'); }, 20000));
        EXPECT_EQ(readFile(record), QByteArray("journal=0 backup=0 outcome=") + QByteArray::number(UpgradeRecovery::NoJournal) + "\n");
    }
    qunsetenv("UPGRADE_STUB_START_CHECK");
}

TEST_F(UpgradeProgramTest, ATooShortWaitFailsWithNothingTouched)
{
    const auto before = snapshot(target);
    const auto stagedBefore = snapshot(staging);
    const qint64 pid = startLiveParent();
    EXPECT_EQ(run(args(pid), 300), 2);
    releaseParent();
    EXPECT_EQ(snapshot(target), before);
    EXPECT_EQ(snapshot(staging), stagedBefore);
    const QStringList lines = messages(target);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.mid(lines.size() - 3), (QStringList{
        QString("waiting for parent process %1 to exit (at most 300 ms)").arg(pid),
        QString("waiting for parent process %1 failed: timed out after 300 ms").arg(pid),
        "upgrade failed: failed while waiting for the parent application to exit"}));
    expectWellFormedLog();
}

TEST_F(UpgradeProgramTest, AWrongProgramNameAppliesButCannotRestart)
{
    EXPECT_EQ(run(args(goneParent(), "NoSuchProgram")), 3);
    EXPECT_EQ(readFile(target + "/effects/flame.so"), "new flame");
    EXPECT_EQ(messages(target).last(), "upgrade applied but restart failed");
}

TEST_F(UpgradeProgramTest, AFileWhereAFolderMustBeRollsBack)
{
    // "effects/more" must become a folder, but a file of that name is there;
    // the files before it have been replaced by then.
    writeFile(target + "/effects/more", "a file in the way");
    const auto before = snapshot(target);
    EXPECT_EQ(run(args(goneParent())), 2);
    // The folders made on the way stay, as do the emptied backup folders.
    auto after = snapshot(target);
    after.remove(".config");
    after.remove("Upgrade/.backup");
    after.remove("Upgrade/.backup/effects");
    EXPECT_EQ(after, before);
    EXPECT_EQ(messages(target).last(), "upgrade failed: cannot create directory: " + target + "/effects/more");
    EXPECT_TRUE(QFileInfo::exists(staging + "/Revudazede"));
}

TEST_F(UpgradeProgramTest, AChangedStagedFileStopsTheRunBeforeAnythingIsTouched)
{
    QString error;
    ASSERT_TRUE(writeStagedDigestList(staging, &error)) << qPrintable(error);
    writeFile(staging + "/effects/flame.so", "changed after staging");
    const auto before = snapshot(target);
    EXPECT_EQ(run(args(goneParent())), 2);
    EXPECT_EQ(snapshot(target), before);
    EXPECT_EQ(messages(target).last(), "upgrade failed: staged file does not match the digest list: effects/flame.so");
}

// An update that fails leaves the program as it was, starts it again, and
// that start tells what failed and why, once (the stub tells as the program
// does). Nothing staged is such a failure, and so is a lock another user's
// Upgrade program left that this user can neither lock nor replace.
TEST_F(UpgradeProgramTest, AFailedUpdateStartsTheOldProgramWhichTellsWhyOnce)
{
    struct Case
    {
        const char* name;
        std::function<void(UpgradeProgramTest&)> prepare;
        std::function<QString(const UpgradeProgramTest&)> reason;
        bool asAnotherUser = false;
    };
    const Case cases[] = {
        {"a staged file changed after its digest was listed",
         [](UpgradeProgramTest& t) {
             QString error;
             ASSERT_TRUE(writeStagedDigestList(t.staging, &error)) << qPrintable(error);
             writeFile(t.staging + "/effects/flame.so", "changed after staging");
         },
         [](const UpgradeProgramTest&) { return QString("staged file does not match the digest list: effects/flame.so"); }},
        {"no staging folder", [](UpgradeProgramTest& t) { QDir(t.staging).removeRecursively(); },
         [](const UpgradeProgramTest& t) {
             return "nothing is staged: the staging folder " + t.staging
                 + " is missing (No such file or directory); nothing was changed";
         }},
        {"an empty staging folder",
         [](UpgradeProgramTest& t) {
             QDir(t.staging).removeRecursively();
             QDir().mkpath(t.staging);
         },
         [](const UpgradeProgramTest& t) {
             return "nothing is staged: the staging folder " + t.staging + " holds no file to copy; nothing was changed";
         }},
        {"a folder of the installation linked out",
         [](UpgradeProgramTest& t) {
             const QString outside = t.tmp.path() + "/shared-effects";
             ASSERT_TRUE(QDir().rename(t.target + "/effects", outside));
             ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(t.target + "/effects").constData()),
                       0);
         },
         [](const UpgradeProgramTest& t) {
             return QString("cannot copy file: %1/effects/flame.so -> %2/effects/flame.so: its folder leads out of the "
                            "program folder or onto another file system")
                 .arg(t.staging, t.target);
         }},
        {"root's stale lock that this user can neither read nor replace",
         [](UpgradeProgramTest& t) {
             // The user owns the installation; the Upgrade folder is a shared
             // one with the sticky bit, where root's file stays root's.
             ::chmod(QFile::encodeName(t.tmp.path()).constData(), 0755);
             ASSERT_EQ(QProcess::execute("chown", {"-R", "65534:65534", t.target, t.staging, t.scratch}), 0);
             ASSERT_EQ(::chown(QFile::encodeName(t.target + "/Upgrade").constData(), 0, 0), 0);
             ASSERT_EQ(::chmod(QFile::encodeName(t.target + "/Upgrade").constData(), 01777), 0);
             writeFile(t.target + "/Upgrade/.upgrade-lock", "999999\nUpgrade\nelsewhere\n");
             ASSERT_EQ(::chmod(QFile::encodeName(t.target + "/Upgrade/.upgrade-lock").constData(), 0600), 0);
         },
         [](const UpgradeProgramTest& t) {
             return QString("the Upgrade lock %1/Upgrade/.upgrade-lock in the folder %1/Upgrade was left by user root and "
                            "no running program holds it, but it cannot be read (Permission denied) nor replaced "
                            "(Operation not permitted)")
                 .arg(t.target);
         },
         true},
    };
    const bool root = ::getuid() == 0 && !QStandardPaths::findExecutable("setpriv").isEmpty();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asAnotherUser && !root)
            continue; // files of another user need root to make
        QDir(tmp.path()).removeRecursively();
        QDir().mkpath(scratch);
        SetUp();
        c.prepare(*this);
        const auto before = snapshot(target);
        const QStringList arguments = args(goneParent());
        QProcess p;
        QProcessEnvironment env = upgradeEnvironment(scratch);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(scratch);
        if (c.asAnotherUser)
            p.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", upgrade} + arguments);
        else
            p.start(upgrade, arguments);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 2);
        const QString reason = c.reason(*this);
        EXPECT_EQ(messages(target).last(), "upgrade failed: " + reason);
        // The old program runs again and has told why.
        ASSERT_TRUE(spinUntil([&] { return readFile(target + "/stub-record.txt").endsWith('\n'); }, 10000));
        EXPECT_TRUE(QString::fromLocal8Bit(readFile(target + "/stub-record.txt")).contains("cwd=" + target + " args="));
        EXPECT_EQ(QString::fromUtf8(readFile(target + "/stub-told.txt")), reason + "\n");
        EXPECT_EQ(readFile(target + "/Revudazede"), stub);
        EXPECT_EQ(readFile(target + "/effects/flame.so"), "old flame");
        auto after = snapshot(target);
        after.remove("Upgrade/.upgrade-lock");
        after.remove(".config"); // a folder made on the way stays, empty
        auto expected = before;
        expected.remove("Upgrade/.upgrade-lock");
        EXPECT_EQ(after, expected);
        // Once: the next start has nothing to tell.
        QProcess again;
        again.setWorkingDirectory(target);
        again.start(target + "/Revudazede", QStringList());
        ASSERT_TRUE(again.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(readFile(target + "/stub-told.txt")), reason + "\n");
    }
}

// A path argument whose bytes are not valid UTF-8 ("M\xfcller") would be
// decoded to another folder, "M\uFFFDller", that may be a user's: the run
// refuses it before anything is touched, for the installation as for the
// staging folder, and the user's folder of the decoded name stays as it was.
TEST_F(UpgradeProgramTest, APathThatIsNotValidInTheSystemsEncodingIsRefusedWithNothingTouched)
{
    const QByteArray base = QFile::encodeName(tmp.path());
    const QByteArray latin = "/M\xfcller";
    const QByteArray decoded = "/M\xef\xbf\xbdller";
    const struct
    {
        const char* name;
        bool installation;
    } cases[] = {{"installation", true}, {"staging", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString moved = c.installation ? target : staging;
        const QByteArray parent = base + "/bad-" + c.name;
        const QByteArray raw = parent + latin;
        const QByteArray decoy = parent + decoded;
        ASSERT_EQ(::mkdir(parent.constData(), 0755), 0);
        ASSERT_EQ(::rename(QFile::encodeName(moved).constData(), raw.constData()), 0);
        // The user's folder at the decoded name: an installation-like tree
        // with the user's own files at the names the update writes.
        const QString decoyPath = QFile::decodeName(decoy);
        writeFile(decoyPath + "/effects/flame.so", "user's own flame");
        writeFile(decoyPath + "/Revudazede", "user's own program", true);
        writeFile(decoyPath + "/notes.txt", "user's notes");
        const auto decoyBefore = snapshot(decoyPath);
        const QByteArray installation = c.installation ? raw : QFile::encodeName(target);
        const QByteArray stagingBytes = c.installation ? QFile::encodeName(staging) : raw;
        const QByteArray installationBefore = c.installation ? QByteArray() : readFile(target + "/effects/flame.so");

        // QProcess cannot pass bytes that are no QString: fork and exec.
        const QByteArray program = installation + "/Upgrade/Upgrade";
        const QByteArray pid = QByteArray::number(goneParent());
        QByteArray argv0 = program, a1 = "upgrade", a2 = "4", a3 = installation + "/", a4 = "Revudazede",
                   a5 = stagingBytes, a6 = installation + "/", a7 = "2";
        char* argv[] = {argv0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(), a7.data(),
                        const_cast<char*>(pid.constData()), nullptr};
        const QByteArray runtime = QFile::encodeName(scratch);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
            ::setenv("REVUDAZEDE_UPGRADE_PARENT_WAIT_MS", "3000", 1);
            ::execv(program.constData(), argv);
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(snapshot(decoyPath), decoyBefore);
        EXPECT_EQ(readFile(decoyPath + "/effects/flame.so"), "user's own flame");
        struct stat st;
        const QByteArray realFlame = installation + "/effects/flame.so";
        ASSERT_EQ(::stat(realFlame.constData(), &st), 0);
        EXPECT_EQ(st.st_size, qint64(std::strlen("old flame")));
        if (!c.installation) {
            EXPECT_EQ(readFile(target + "/effects/flame.so"), installationBefore);
            EXPECT_TRUE(messages(target).last().contains("nothing was changed")) << qPrintable(messages(target).last());
        }
        ASSERT_EQ(::rename(raw.constData(), QFile::encodeName(moved).constData()), 0);
    }
}

// A link inside the staging folder is never followed, listed in the digest
// list or not: it could carry any of the user's files into the installation.
TEST_F(UpgradeProgramTest, ALinkInsideTheStagingFolderIsRefusedWithNothingTouched)
{
    const QString users = tmp.path() + "/users";
    writeFile(users + "/secret.txt", "user's private file");
    const struct
    {
        const char* name;
        bool listed;
    } cases[] = {{"listed in the digest list", true}, {"not listed", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(staging + "/effects/secret.txt");
        QFile::remove(staging + "/Upgrade/staged-files.sha256");
        QString error;
        if (c.listed) {
            // Listed as the file it points to, as a tester's hand would.
            writeFile(staging + "/effects/secret.txt", "user's private file");
            ASSERT_TRUE(writeStagedDigestList(staging, &error)) << qPrintable(error);
            QFile::remove(staging + "/effects/secret.txt");
        } else {
            ASSERT_TRUE(writeStagedDigestList(staging, &error)) << qPrintable(error);
        }
        ASSERT_TRUE(QFile::link(users + "/secret.txt", staging + "/effects/secret.txt"));
        const auto before = snapshot(target);
        EXPECT_EQ(run(args(goneParent())), 2);
        EXPECT_EQ(snapshot(target), before);
        EXPECT_FALSE(QFileInfo::exists(target + "/effects/secret.txt"));
        EXPECT_EQ(readFile(users + "/secret.txt"), "user's private file");
        EXPECT_EQ(messages(target).last(), "upgrade failed: the staging folder " + staging
                                               + ": effects/secret.txt is a link; it is not read and nothing was changed");
    }
}

// Killed while the new files are written beside the old ones (nothing
// switched yet), or once backups are being made (names switching): every
// program file is whole, old or new, and the next run applies everything,
// finishing the killed run's switch from its journal when it had begun.
TEST_F(UpgradeProgramTest, KilledHalfWayLeavesEachFileWholeAndTheNextRunKeepsTheBackup)
{
    const int files = 40;
    const int size = 4 << 20;
    const struct
    {
        const char* name;
        const char* folder; // relative to the program folder
        QStringList pattern;
        bool switching;
    } cases[] = {
        {"writing", "data", {".*.upgrade-part"}, false},
        {"switching", "Upgrade/.backup/data", {"*"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(target + "/data").removeRecursively();
        for (const QString& b : QDir(target + "/Upgrade").entryList({".backup*"}, QDir::Dirs | QDir::Hidden))
            QDir(target + "/Upgrade/" + b).removeRecursively();
        QHash<QString, QByteArray> oldDigest, newDigest;
        for (int i = 0; i < files; ++i) {
            const QString name = QString("data/big_%1.bin").arg(i, 2, 10, QChar('0'));
            const QByteArray oldData(size, char('a' + i % 20));
            QByteArray newData(size, char('A' + i % 20));
            newData[i] = '!';
            writeFile(target + "/" + name, oldData);
            writeFile(staging + "/" + name, newData);
            oldDigest.insert(name, QCryptographicHash::hash(oldData, QCryptographicHash::Sha256));
            newDigest.insert(name, QCryptographicHash::hash(newData, QCryptographicHash::Sha256));
        }
        QProcess p;
        start(p, args(goneParent()));
        const QString watched = target + "/" + c.folder;
        const bool inTime = spinUntil([&] {
            return QDir(watched).entryList(c.pattern, QDir::Files | QDir::Hidden).size() >= 3
                || p.state() == QProcess::NotRunning;
        }, 30000);
        p.kill();
        p.waitForFinished();
        ASSERT_TRUE(inTime);
        if (p.exitStatus() == QProcess::NormalExit) {
            std::printf("%s: the run ended before it could be killed\n", c.name);
            continue;
        }

        int replaced = 0;
        for (auto it = oldDigest.constBegin(); it != oldDigest.constEnd(); ++it) {
            const QByteArray now = QCryptographicHash::hash(readFile(target + "/" + it.key()), QCryptographicHash::Sha256);
            EXPECT_TRUE(now == it.value() || now == newDigest.value(it.key())) << qPrintable(it.key());
            replaced += now == newDigest.value(it.key());
        }
        if (!c.switching) {
            EXPECT_EQ(replaced, 0) << "no name switches before every new file is written and flushed";
        }

        // The next run finishes the killed run's switch (and so has nothing
        // left to copy) or, when it had not begun, applies all itself.
        EXPECT_EQ(run(args(goneParent())), 0);
        const QStringList kept = QDir(target + "/Upgrade").entryList({".backup-*"}, QDir::Dirs | QDir::Hidden);
        EXPECT_TRUE(kept.isEmpty());
        const bool finished = messages(target).filter(QRegularExpression(
            "^interrupted upgrade finished from the journal: \\d+ files replaced, \\d+ files created$")).size() == 1;
        EXPECT_EQ(finished, c.switching) << qPrintable(messages(target).join('\n'));
        EXPECT_FALSE(QFileInfo::exists(upgradeJournalPath(target)));
        for (auto it = newDigest.constBegin(); it != newDigest.constEnd(); ++it)
            EXPECT_EQ(QCryptographicHash::hash(readFile(target + "/" + it.key()), QCryptographicHash::Sha256), it.value());
        EXPECT_TRUE(QDir(target + "/data").entryList({".*.upgrade-part"}, QDir::Files | QDir::Hidden).isEmpty());
    }
}

// The run's own file operations, with a kill -9 of the process at one swap
// of names: before it (its backup made), half way (the two names exchanged,
// the old copy's name not yet removed) or right after it; or earlier, once
// the swap-th new copy is written (no journal yet), or inside the journal's
// write (its new file made, not yet in place); or later, once the backup is
// moved aside, or at the last step but one, while the moved backup is
// removed before the restart; or between making the swap-th new copy and recording it.
class KilledAtSwap : public UpgradeFileOps
{
public:
    enum When { Before, HalfWay, After, Writing, InJournal, BackupAside, LastStep, Unrecorded };
    KilledAtSwap(int swap, When when)
        : m_swap(swap)
        , m_when(when)
    {
    }
    bool writeCopy(const QString& source, const QString& temporary) override
    {
        ++m_copies;
        if (m_when == Unrecorded && m_copies == m_swap)
            onCopyCreated = [](const QString&, quint64, quint64) { ::raise(SIGKILL); };
        const bool ok = UpgradeFileOps::writeCopy(source, temporary);
        if (m_when == Writing && m_copies == m_swap)
            ::raise(SIGKILL);
        return ok;
    }
    bool writeDurably(const QString& path, const QByteArray& data) override
    {
        if (m_when == InJournal) {
            const auto record = onCopyCreated;
            onCopyCreated = [record](const QString& made, quint64 device, quint64 inode) {
                if (record)
                    record(made, device, inode);
                ::raise(SIGKILL);
            };
        }
        return UpgradeFileOps::writeDurably(path, data);
    }
    bool moveFolder(const QString& from, const QString& to) override
    {
        const bool ok = UpgradeFileOps::moveFolder(from, to);
        if (m_when == BackupAside && to.endsWith("/.backup-applied"))
            ::raise(SIGKILL);
        return ok;
    }
    bool removeTree(const QString& folder) override
    {
        if (m_when == LastStep && folder.endsWith("/.backup-applied")) {
            // Half of it gone, then the kill.
            QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            if (it.hasNext())
                QFile::remove(it.next());
            ::raise(SIGKILL);
        }
        return UpgradeFileOps::removeTree(folder);
    }
    bool replace(const QString& temporary, const QString& target) override
    {
        if (m_when > After || ++m_calls != m_swap)
            return UpgradeFileOps::replace(temporary, target);
        if (m_when == Before)
            ::raise(SIGKILL);
        if (m_when == HalfWay
            && ::renameat2(AT_FDCWD, QFile::encodeName(temporary).constData(), AT_FDCWD,
                           QFile::encodeName(target).constData(), RENAME_EXCHANGE) == 0)
            ::raise(SIGKILL);
        UpgradeFileOps::replace(temporary, target);
        ::raise(SIGKILL);
        return false;
    }

private:
    int m_calls = 0;
    int m_copies = 0;
    const int m_swap;
    const When m_when;
};

// An Upgrade run killed at every swap of its five files, then the next start
// of the Upgrade program or of the main program: the program folder ends
// wholly old or wholly new, with nothing of the switch left over, and the
// log says which. When a new copy was lost meanwhile, the switch cannot be
// finished and is rolled back.
TEST_F(UpgradeProgramTest, KilledAtAnySwapTheNextStartFinishesOrRollsBack)
{
    const QString lock = UpgradeOptions::lockPathFor(target);
    // Old: a program, two plug-ins and a project; the update replaces the
    // three and adds two files, one in a new folder. Sorted, the swaps are:
    // .config/defaults (new), Revudazede, effects/flame.so, effects/glow.so,
    // effects/more/spark.so (new).
    auto lay = [&] {
        auto clear = [](const QString& folder, const QString& keep) {
            for (const QString& e : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
                if (e == keep)
                    continue;
                if (!QDir(folder + "/" + e).removeRecursively())
                    QFile::remove(folder + "/" + e);
            }
        };
        clear(target, "Upgrade");
        clear(target + "/Upgrade", "Upgrade");
        QDir(staging).removeRecursively();
        writeFile(target + "/Revudazede", stub, true);
        writeFile(target + "/effects/flame.so", "old flame");
        writeFile(target + "/effects/glow.so", "old glow");
        writeFile(target + "/Config/LW001.LW", "old project");
        writeFile(staging + "/Revudazede", stub + "\nnew version", true);
        writeFile(staging + "/effects/flame.so", "new flame");
        writeFile(staging + "/effects/glow.so", "new glow", true);
        writeFile(staging + "/effects/more/spark.so", "new spark");
        writeFile(staging + "/.config/defaults", "dot-file");
    };
    const QStringList swapped{".config/defaults", "Revudazede", "effects/flame.so", "effects/glow.so",
                              "effects/more/spark.so"};
    // The files of the program folder, the Upgrade folder and the log left
    // out; folders the run made stay after a rollback, as after a failure.
    auto files = [&] {
        QMap<QString, QString> out;
        const auto all = snapshot(target);
        for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
            if (it.value() != "dir" && !it.key().startsWith("Upgrade/"))
                out.insert(it.key(), it.value());
        }
        return out;
    };
    auto switchLeftovers = [&] {
        QStringList out;
        QDirIterator it(target, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString rel = QDir(target).relativeFilePath(it.next());
            if (rel.endsWith(".upgrade-part") || rel.startsWith("Upgrade/.backup") || rel.startsWith("Upgrade/.switch"))
                out << rel;
        }
        return out;
    };
    // No program to start again: the runs end with 3 after applying.
    const QStringList upgradeArgs = args(goneParent(), "NoSuchProgram");
    auto runAndKill = [&](int swap, KilledAtSwap::When when) {
        const pid_t child = ::fork();
        if (child == 0) {
            KilledAtSwap killing(swap, when);
            UpgradeOptions options;
            options.files = &killing;
            options.lockPath = lock;
            options.ownParentPid = 0;
            runUpgrade(upgradeArgs, options);
            ::_exit(99); // not killed
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    };

    lay();
    const auto oldFiles = files();
    ASSERT_EQ(run(upgradeArgs), 3); // applied, no program to start
    const auto newFiles = files();
    ASSERT_NE(oldFiles, newFiles);
    EXPECT_TRUE(switchLeftovers().isEmpty());

    const char* whenName[] = {"before", "half way", "after"};
    for (int swap = 1; swap <= 5; ++swap) {
        for (KilledAtSwap::When when : {KilledAtSwap::Before, KilledAtSwap::HalfWay, KilledAtSwap::After}) {
            for (bool lostCopy : {false, true}) {
                // The copy lost is that of the file whose swap was cut.
                if (lostCopy && when != KilledAtSwap::Before)
                    continue;
                const bool byUpgrade = (swap + int(when) + int(lostCopy)) % 2 == 0;
                SCOPED_TRACE(QString("killed %1 swap %2%3, next start: %4")
                                 .arg(whenName[when])
                                 .arg(swap)
                                 .arg(lostCopy ? ", its new copy lost" : "")
                                 .arg(byUpgrade ? "Upgrade" : "main program")
                                 .toStdString());
                lay();
                QFile::remove(target + "/Log/upgrade.log");
                ASSERT_TRUE(runAndKill(swap, when));
                ASSERT_TRUE(QFileInfo::exists(upgradeJournalPath(target)));
                if (lostCopy) {
                    UpgradeSwitchJournal journal;
                    ASSERT_TRUE(decodeUpgradeJournal(readFile(upgradeJournalPath(target)), &journal));
                    ASSERT_FALSE(journal.runToken.isEmpty());
                    ASSERT_TRUE(QFile::remove(upgradeTemporaryFor(target + "/" + swapped[swap - 1], journal.runToken)));
                }

                if (byUpgrade) {
                    // The Upgrade program with the same staging folder: after a
                    // rollback it applies the update itself.
                    EXPECT_EQ(run(upgradeArgs), 3);
                    EXPECT_EQ(files(), newFiles);
                } else {
                    const UpgradeRecovery r = recoverInterruptedUpgrade(target + "/", lock);
                    EXPECT_EQ(r.outcome, lostCopy ? UpgradeRecovery::RolledBack : UpgradeRecovery::Finished);
                    EXPECT_EQ(files(), lostCopy ? oldFiles : newFiles);
                    EXPECT_EQ(QFileInfo::exists(staging), lostCopy);
                }
                const QStringList log = messages(target);
                const QString said = lostCopy
                    ? QString("interrupted upgrade rolled back from the backup: %1 files put back").arg(swap - 1)
                    : "interrupted upgrade finished from the journal: 3 files replaced, 2 files created";
                EXPECT_EQ(log.filter(QRegularExpression("^interrupted upgrade (finished|rolled back)")).size(), 1)
                    << qPrintable(log.join('\n'));
                EXPECT_EQ(log.filter(said).size(), 1) << qPrintable(log.join('\n'));
                EXPECT_TRUE(switchLeftovers().isEmpty()) << qPrintable(switchLeftovers().join(' '));
            }
        }
    }

    // Killed before the journal, with new copies written: the next start
    // removes the copies the run recorded, nothing else, and the folder is
    // old. Killed once the backup was moved aside or while it is removed at
    // the very end: the next start finds every file switched and leaves no
    // backup behind. An Upgrade program started again for the same update
    // only restarts: it does not claim to have applied nothing.
    const struct
    {
        const char* name;
        KilledAtSwap::When when;
        int copy;
    } later[] = {
        {"after the first new copy", KilledAtSwap::Writing, 1},
        {"after the fourth new copy", KilledAtSwap::Writing, 4},
        // The second copy made, not yet recorded by its identity.
        {"between making the second new copy and recording it", KilledAtSwap::Unrecorded, 2},
        // Every new copy and the journal's own new file.
        {"inside the journal's write", KilledAtSwap::InJournal, 6},
        {"once the backup is moved aside", KilledAtSwap::BackupAside, 0},
        {"while the backup is removed", KilledAtSwap::LastStep, 0},
    };
    for (const auto& c : later) {
        for (bool byUpgrade : {false, true}) {
            SCOPED_TRACE(QString("killed %1, next start: %2").arg(c.name, byUpgrade ? "Upgrade" : "main program").toStdString());
            lay();
            writeFile(target + "/effects/.user.so.upgrade-part", "a user's file that looks like a copy");
            QFile::remove(target + "/Log/upgrade.log");
            ASSERT_TRUE(runAndKill(c.copy, c.when));
            const bool writing = c.when == KilledAtSwap::Writing || c.when == KilledAtSwap::InJournal
                || c.when == KilledAtSwap::Unrecorded;
            ASSERT_EQ(QFileInfo::exists(upgradeJournalPath(target)), !writing);
            if (writing) {
                ASSERT_TRUE(QFileInfo::exists(upgradePartsPath(target)));
                ASSERT_GE(switchLeftovers().filter(".upgrade-part").size(), 2);
            }
            if (byUpgrade) {
                EXPECT_EQ(run(upgradeArgs), 3);
                EXPECT_EQ(files().size(), newFiles.size() + 1);
            } else {
                const UpgradeRecovery r = recoverInterruptedUpgrade(target + "/", lock);
                EXPECT_EQ(r.outcome, writing ? UpgradeRecovery::NoJournal : UpgradeRecovery::Finished);
                // The main program's own log hears of the copies removed.
                if (writing) {
                    EXPECT_EQ(r.notes, QStringList(QString("removed %1 new copies left by an upgrade cut short before "
                                                           "its journal").arg(c.copy)));
                }
                auto expected = writing ? oldFiles : newFiles;
                expected.insert("effects/.user.so.upgrade-part", files().value("effects/.user.so.upgrade-part"));
                EXPECT_EQ(files(), expected);
                EXPECT_EQ(QFileInfo::exists(staging), writing);
            }
            EXPECT_EQ(readFile(target + "/effects/.user.so.upgrade-part"), "a user's file that looks like a copy");
            QFile::remove(target + "/effects/.user.so.upgrade-part");
            EXPECT_TRUE(switchLeftovers().isEmpty()) << qPrintable(switchLeftovers().join(' '));
            const QStringList log = messages(target);
            if (writing) {
                EXPECT_EQ(log.filter(QString("removed %1 new copies left by an upgrade cut short before its journal")
                                         .arg(c.copy)).size(), 1)
                    << qPrintable(log.join('\n'));
            } else {
                const int finished = log.indexOf("interrupted upgrade finished from the journal: 3 files replaced, 2 files created");
                EXPECT_GE(finished, 0) << qPrintable(log.join('\n'));
                EXPECT_TRUE(log.mid(finished).filter("upgrade applied:").isEmpty()) << qPrintable(log.join('\n'));
            }
        }
    }
}

// The lock another user's Upgrade program left when it was cut short (here
// root's) is no one's: the owner of the installation updates it, and the
// main program's start finishes a switch left behind instead of saying an
// Upgrade program is still at work.
TEST_F(UpgradeProgramTest, AnotherUsersStaleLockStopsNeitherTheUpdateNorTheStart)
{
    if (::getuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "needs root and setpriv to act as another user";
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    ASSERT_EQ(QProcess::execute("chown", {"-R", "65534:65534", target, staging, scratch}), 0);
    const QString lock = target + "/Upgrade/.upgrade-lock";
    auto rootsLock = [&] {
        writeFile(lock, "999999\nUpgrade\nelsewhere\n");
        ASSERT_EQ(::chown(QFile::encodeName(lock).constData(), 0, 0), 0);
    };
    const QStringList asUser{"--reuid=65534", "--regid=65534", "--clear-groups"};
    rootsLock();
    QProcess p;
    p.setProcessEnvironment(upgradeEnvironment(scratch));
    p.setWorkingDirectory(scratch);
    p.start("setpriv", asUser + QStringList{upgrade} + args(goneParent()));
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << qPrintable(messages(target).join('\n'));
    EXPECT_EQ(readFile(target + "/effects/flame.so"), "new flame");
    EXPECT_FALSE(messages(target).contains("another Upgrade.exe is already running; exiting"));

    rootsLock();
    writeFile(upgradeJournalPath(target), "revudazede upgrade switch 1\nstaging \nend 0\n");
    ASSERT_EQ(::chown(QFile::encodeName(upgradeJournalPath(target)).constData(), 65534, 65534), 0);
    QProcess start;
    QProcessEnvironment env = upgradeEnvironment(scratch);
    env.insert("UPGRADE_STUB_START_CHECK", "1");
    start.setProcessEnvironment(env);
    start.setWorkingDirectory(target);
    start.start("setpriv", asUser + QStringList{target + "/Revudazede"});
    ASSERT_TRUE(start.waitForFinished(30000));
    const QString found = QString::fromUtf8(readFile(target + "/stub-start-check.txt"));
    EXPECT_TRUE(found.endsWith(QString("outcome=%1\n").arg(int(UpgradeRecovery::Finished)))) << qPrintable(found);
    EXPECT_FALSE(QFileInfo::exists(upgradeJournalPath(target)));
}

// A lock file as an Upgrade program killed between making it and writing
// its owner leaves it (empty), as one whose owner died leaves it, and as a
// live holder keeps it (locked, even before its owner is written): only a
// live holder keeps the next Upgrade program, and the main program's start,
// from going on.
TEST_F(UpgradeProgramTest, ALockNoLiveProcessHoldsIsTakenOver)
{
    // The installation's lock, whatever the runtime folder.
    const QString lock = target + "/Upgrade/.upgrade-lock";
    const struct
    {
        const char* name;
        QByteArray content;
        bool held;
    } cases[] = {
        {"empty, no one holds it", "", false},
        {"its owner gone", "999999\nUpgrade\n\n", false},
        {"empty, held by a live process", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(staging + "/effects/flame.so", QByteArray("new flame, ") + c.name);
        writeFile(lock, c.content);
        int holder = -1;
        if (c.held) {
            holder = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CLOEXEC);
            ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        const QByteArray before = readFile(target + "/effects/flame.so");
        EXPECT_EQ(run(args(goneParent())), c.held ? 4 : 0);
        EXPECT_EQ(readFile(target + "/effects/flame.so"), c.held ? before : QByteArray("new flame, ") + c.name);
        if (!c.held) {
            EXPECT_FALSE(QFileInfo::exists(lock)) << "the run's lock goes with it";
        }

        // The main program's start with a journal to recover.
        writeFile(lock, c.content);
        writeFile(upgradeJournalPath(target), "revudazede upgrade switch 1\nstaging \nend 0\n");
        const UpgradeRecovery r = recoverInterruptedUpgrade(target, QString(), QString(), 200);
        EXPECT_EQ(r.outcome, c.held ? UpgradeRecovery::UpgradeRunning : UpgradeRecovery::Finished);
        EXPECT_EQ(QFileInfo::exists(upgradeJournalPath(target)), c.held);
        if (holder >= 0)
            ::close(holder);
        QFile::remove(upgradeJournalPath(target));
    }
}

// An in-process run's file operations with a start of the program at one
// phase of the update: while the new files are written (at the second), or
// while the names switch (at the second); and, once the run has let go of
// its lock, before it starts the program again.
class StartAtPhase : public UpgradeFileOps
{
public:
    enum Phase { Waiting, Copying, Switching, Restarting, None };
    StartAtPhase(Phase phase, std::function<void()> start)
        : m_phase(phase)
        , m_start(std::move(start))
    {
    }
    bool writeCopy(const QString& source, const QString& temporary) override
    {
        if (m_phase == Copying && ++m_copies == 2)
            m_start();
        return UpgradeFileOps::writeCopy(source, temporary);
    }
    bool replace(const QString& temporary, const QString& target) override
    {
        if (m_phase == Switching && ++m_swaps == 2)
            m_start();
        return UpgradeFileOps::replace(temporary, target);
    }
    bool startDetached(const QString& program, const QString& workingDirectory) override
    {
        if (m_phase == Restarting)
            m_start();
        return UpgradeFileOps::startDetached(program, workingDirectory);
    }

private:
    const Phase m_phase;
    const std::function<void()> m_start;
    int m_copies = 0;
    int m_swaps = 0;
};

// From "close and update" until the Upgrade program has ended, a start of
// the program ends without running (the old program is not run from a file
// being replaced); the program the update starts again is the new one, with
// every plug-in, and is the one program running. A start that looked
// before the lock was taken and ran once the update had ended (its file
// switched away meanwhile) gives way to the installation's new program. The
// program hands the lock over to the run, which takes it.
TEST_F(UpgradeProgramTest, AStartAtAnyPhaseOfTheUpdateEndsWithTheNewProgramAndEveryPlugIn)
{
    qputenv("UPGRADE_STUB_AS_PROGRAM", "1");
    struct Unset
    {
        ~Unset()
        {
            qunsetenv("UPGRADE_STUB_AS_PROGRAM");
            qunsetenv(kUpgradeLockFdVariable);
        }
    } unsetAtTheEnd;
    const struct
    {
        const char* name;
        StartAtPhase::Phase phase;
        bool heldBeforeTheUpdate; // started before, looks after the update
        QByteArrayList starts;    // "<installation>/stub-starts.txt", one line per start
    } cases[] = {
        {"waiting for the old program", StartAtPhase::Waiting, false, {"ended underway", "running new plugins=3"}},
        {"copying", StartAtPhase::Copying, false, {"ended underway", "running new plugins=3"}},
        {"switching", StartAtPhase::Switching, false, {"ended underway", "running new plugins=3"}},
        {"restarting", StartAtPhase::Restarting, false, {"running new plugins=3", "already running"}},
        {"started before the switch, looking after the update", StartAtPhase::None, true,
         {"running new plugins=3", "replaced", "already running"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(tmp.path()).removeRecursively();
        QDir().mkpath(scratch);
        SetUp();
        writeFile(target + "/effects/glow.so", "old glow");
        writeFile(staging + "/effects/glow.so", "new glow");
        writeFile(staging + "/effects/spark.so", "new spark");
        writeFile(target + "/stub-stay", "x");
        const QString starts = target + "/stub-starts.txt";
        auto startLines = [&] { return readFile(starts).split('\n').mid(0, readFile(starts).count('\n')); };

        // The user's start, from another folder: the installation is where
        // the program's file lies.
        QProcess user;
        user.setWorkingDirectory(scratch);
        const QString hold = scratch + "/hold-start";
        if (c.heldBeforeTheUpdate) {
            writeFile(hold, "x");
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("UPGRADE_STUB_HOLD_BEFORE_CHECK", hold);
            user.setProcessEnvironment(env);
            user.start(target + "/Revudazede", QStringList());
            ASSERT_TRUE(user.waitForStarted());
        }
        auto startNow = [&] {
            const int before = startLines().size();
            user.start(target + "/Revudazede", QStringList());
            ASSERT_TRUE(user.waitForStarted());
            ASSERT_TRUE(spinUntil([&] { return startLines().size() > before; }, 10000));
        };

        // The program's hand-over: the lock taken, the marker written, the
        // lock passed on to the run.
        UpdateUnderway underway(target);
        QString error;
        ASSERT_TRUE(underway.begin("1.0", &error)) << qPrintable(error);
        const QString variable = underway.inheritedLockVariable();
        ASSERT_FALSE(variable.isEmpty());
        // In this process the run takes a copy of its own (the program's go
        // with the hand-over), as a started Upgrade program inherits one.
        const int handed = ::fcntl(variable.mid(variable.indexOf('=') + 1).toInt(), F_DUPFD_CLOEXEC, 3);
        ASSERT_GE(handed, 3);
        qputenv(kUpgradeLockFdVariable, QByteArray::number(handed));
        underway.handedOver();
        EXPECT_TRUE(upgradeLockHeld(UpgradeOptions::lockPathFor(target)));

        StartAtPhase files(c.phase, startNow);
        UpgradeOptions options;
        options.files = &files;
        options.waitForParent = [&](qint64, int) {
            if (c.phase == StartAtPhase::Waiting)
                startNow();
            ParentWaitResult ended;
            ended.ended = true;
            return ended;
        };
        EXPECT_EQ(runUpgrade(args(4242), options), 0) << qPrintable(messages(target).join('\n'));
        EXPECT_TRUE(qgetenv(kUpgradeLockFdVariable).isEmpty()) << "not passed on to the program started";
        EXPECT_FALSE(messages(target).contains("another Upgrade.exe is already running; exiting"));
        EXPECT_FALSE(QFileInfo::exists(updateUnderwayMarkerPath(target)));
        if (c.heldBeforeTheUpdate)
            QFile::remove(hold);

        ASSERT_TRUE(spinUntil([&] { return startLines().size() >= c.starts.size(); }, 20000))
            << readFile(starts).constData();
        QThread::msleep(100);
        // In whichever order the starts got there.
        QByteArrayList found = startLines(), expected = c.starts;
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
        EXPECT_EQ(readFile(target + "/Revudazede"), stub + "\nnew version");

        // The one program running ends; none is left behind.
        QFile::remove(target + "/stub-stay");
        const QByteArray instance = QFile::encodeName(target + "/stub-instance.lock");
        EXPECT_TRUE(spinUntil([&] {
            const int fd = ::open(instance.constData(), O_RDWR | O_CLOEXEC);
            const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (fd >= 0)
                ::close(fd);
            return free;
        }, 10000));
        user.waitForFinished(10000);
    }
}

// The real Upgrade program takes over the lock the program hands it, so a
// start while it waits for the program to end ends too. Killed (its files
// left as they were), nothing holds the lock any more: the next start runs
// the program as it was and tells, once and in its language, that the
// update was not installed.
TEST_F(UpgradeProgramTest, AKilledUpgradeIsToldAtTheNextStart)
{
    QProcessEnvironment userEnv = QProcessEnvironment::systemEnvironment();
    userEnv.insert("UPGRADE_STUB_AS_PROGRAM", "1");
    auto userStart = [&] {
        QProcess p;
        p.setProcessEnvironment(userEnv);
        p.setWorkingDirectory(scratch);
        p.start(target + "/Revudazede", QStringList());
        EXPECT_TRUE(p.waitForFinished(20000));
        const QByteArrayList lines = readFile(target + "/stub-starts.txt").trimmed().split('\n');
        return lines.last();
    };
    const auto before = snapshot(target);
    const qint64 pid = startLiveParent();
    UpdateUnderway underway(target);
    QString error;
    ASSERT_TRUE(underway.begin("1.0", &error)) << qPrintable(error);
    QProcess upgradeRun;
    QProcessEnvironment env = upgradeEnvironment(scratch);
    const QString variable = underway.inheritedLockVariable();
    env.insert(kUpgradeLockFdVariable, variable.mid(variable.indexOf('=') + 1));
    upgradeRun.setProcessEnvironment(env);
    upgradeRun.setWorkingDirectory(scratch);
    upgradeRun.start(upgrade, args(pid));
    ASSERT_TRUE(upgradeRun.waitForStarted());
    underway.handedOver();
    ASSERT_TRUE(spinUntil([&] { return messages(target).filter("waiting for parent process").size() == 1; }, 10000));
    EXPECT_FALSE(messages(target).contains("another Upgrade.exe is already running; exiting"));
    EXPECT_TRUE(upgradeLockHeld(UpgradeOptions::lockPathFor(target)));
    EXPECT_EQ(userStart(), "ended underway");

    upgradeRun.kill();
    upgradeRun.waitForFinished();
    releaseParent();
    EXPECT_FALSE(upgradeLockHeld(UpgradeOptions::lockPathFor(target)));
    EXPECT_EQ(userStart(), "running old plugins=1");
    EXPECT_EQ(readFile(target + "/stub-told.txt"), upgradeReason("cut-short").text(2).toUtf8() + "\n");
    EXPECT_EQ(QString::fromUtf8(readFile(target + "/stub-told-zh.txt")), upgradeReason("cut-short").text(1) + "\n");
    EXPECT_FALSE(QFileInfo::exists(updateUnderwayMarkerPath(target)));
    auto after = snapshot(target);
    after.remove("Upgrade/.upgrade-lock"); // left by the run killed
    EXPECT_EQ(after, before);
    // Told once.
    EXPECT_EQ(userStart(), "running old plugins=1");
    EXPECT_EQ(readFile(target + "/stub-told.txt").count('\n'), 1);
}

} // namespace
