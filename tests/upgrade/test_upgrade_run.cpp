// The Upgrade run in-process: arguments, the log, the digest list, the parent
// wait, and every file step made to fail through the file-operations seam.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <functional>
#include <memory>
#include <thread>
#include <limits>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include "ChildAnswer.h"
#include "ParentProcessWait.h"
#include "UpdateUnderway.h"
#include "UpgradeFailureNote.h"
#include "UpgradeFileOps.h"
#include "UpgradeJournal.h"
#include "UpgradeLock.h"
#include "UpgradeRun.h"
#include "UpgradeStaging.h"
#include "UpgradeTestSupport.h"

namespace {

using namespace upgrade_test;

// ---- arguments --------------------------------------------------------------

TEST(UpgradeArguments, ParsesAndChecksTheCommandLine)
{
    struct Case
    {
        const char* name;
        QStringList args;
        bool valid;
    };
    const QStringList good{"upgrade", "3", "/opt/r/", "Revudazede", "/data/staging", "/opt/r/", "2"};
    auto with = [&](int at, const QString& value) {
        QStringList l = good;
        l[at] = value;
        return l;
    };
    const Case cases[] = {
        {"seven arguments", good, true},
        {"six arguments", good.mid(0, 6), false},
        {"capital U", with(0, "Upgrade"), false},
        {"empty program name", with(3, ""), false},
        {"staging only slashes", with(4, "///"), false},
        {"target only slashes", with(5, "//"), false},
        // On Linux a backslash is part of a name.
        {"target a folder named with backslashes", with(5, "\\\\"), true},
        {"extra arguments", good + QStringList{"4242", "more"}, true},
        {"count not a number", with(1, "many"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseUpgradeArguments(c.args).valid, c.valid);
    }

    const UpgradeArguments a =
        parseUpgradeArguments({"upgrade", "x", "/home/u/Rev\\bin/", "R.bin", "/data/st\\aging\\//", "/opt/r//", "2", "4242"});
    EXPECT_EQ(a.fileCount, 0);
    EXPECT_EQ(a.path, "/home/u/Rev\\bin");
    EXPECT_EQ(a.exeName, "R.bin");
    EXPECT_EQ(a.rawDir, "/data/st\\aging\\");
    EXPECT_EQ(a.targetDir, "/opt/r");
    EXPECT_EQ(a.language, 2);
    EXPECT_EQ(a.parentPid, 4242);
    EXPECT_EQ(parseUpgradeArguments(good).parentPid, 0);
    EXPECT_EQ(parseUpgradeArguments(good + QStringList{"-5"}).parentPid, 0);
}

TEST(UpgradeArguments, ParentToWaitOn)
{
    struct Case { qint64 passed, ownParent, expected; };
    const Case cases[] = {
        {4242, 77, 4242}, // the pid the main program passed
        {0, 77, 77},      // else the own parent
        {0, 1, 0},        // adopted by init: the main program is gone
        {1, 77, 77},      // init is never waited on
        {0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseParentPid(c.passed, c.ownParent), c.expected) << c.passed << " " << c.ownParent;
}

// ---- the log -------------------------------------------------------------------

TEST(UpgradeLog, StampedLinesEndingInCrLfBelowTheNormalisedFolder)
{
    QTemporaryDir tmp;
    const QString target = tmp.path() + "/program";
    appendUpgradeLog(target + "//", QString::fromUtf8("first line ✓"));
    appendUpgradeLog(target, "second");
    const QByteArray text = readFile(target + "/Log/upgrade.log");
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].isEmpty());
    const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} $");
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(stamp.match(QString::fromLatin1(lines[i].left(24))).hasMatch()) << lines[i].constData();
        EXPECT_TRUE(lines[i].endsWith('\r'));
    }
    EXPECT_EQ(QString::fromUtf8(lines[0].mid(24)), QString::fromUtf8("first line ✓\r"));
    EXPECT_FALSE(text.startsWith("\xEF\xBB\xBF"));
}

// ---- removing folders -----------------------------------------------------------

TEST(UpgradeRemoveTree, RemovesHiddenEntriesAndLinksWithoutFollowingThem)
{
    QTemporaryDir tmp;
    const QString outside = tmp.path() + "/outside";
    writeFile(outside + "/keep.txt", "keep");
    const QString tree = tmp.path() + "/tree";
    writeFile(tree + "/.hidden", "x");
    writeFile(tree + "/sub/.cache/y", "y");
    writeFile(tree + "/sub/z", "z");
    ASSERT_TRUE(QFile::link(outside, tree + "/link-to-folder"));
    ASSERT_TRUE(QFile::link(tree + "/missing", tree + "/broken-link"));
    EXPECT_TRUE(removeTreeRecursively(tree));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(readFile(outside + "/keep.txt"), "keep");
    EXPECT_TRUE(removeTreeRecursively(tmp.path() + "/never-there"));
}

// ---- the digest list ----------------------------------------------------------

TEST(UpgradeDigestList, LinesRoundTripInTheSha256sumForm)
{
    const QByteArray digest(64, 'a');
    for (const QString& name : {QString("plain/file.so"), QString("back\\slash"), QString("new\nline"), QString("sp ace")}) {
        QByteArray d;
        QString n;
        const QByteArray line = stagedDigestLine(digest, name);
        ASSERT_TRUE(parseStagedDigestLine(line, &d, &n)) << line.constData();
        EXPECT_EQ(n, name);
        EXPECT_EQ(d, digest);
    }
    QByteArray d;
    QString n;
    EXPECT_TRUE(parseStagedDigestLine(QByteArray(64, 'B') + " *bin/x\n", &d, &n)); // binary-mode marker
    EXPECT_EQ(n, "bin/x");
    EXPECT_FALSE(parseStagedDigestLine(QByteArray(63, 'a') + "  x\n", &d, &n));
    EXPECT_FALSE(parseStagedDigestLine(QByteArray(64, 'g') + "  x\n", &d, &n));
}

TEST(UpgradeDigestList, SystemSha256sumAcceptsTheWrittenList)
{
    const QString sha256sum = QStandardPaths::findExecutable("sha256sum");
    if (sha256sum.isEmpty())
        GTEST_SKIP() << "sha256sum is not installed";
    QTemporaryDir tmp;
    writeFile(tmp.path() + "/a.so", "a");
    writeFile(tmp.path() + "/.hidden/b", "b");
    writeFile(tmp.path() + "/odd\\name", "c");
    QString error;
    ASSERT_TRUE(writeStagedDigestList(tmp.path(), &error)) << qPrintable(error);
    QProcess p;
    p.setWorkingDirectory(tmp.path());
    p.start(sha256sum, {"-c", "--quiet", kStagedDigestListPath});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().constData() << p.readAllStandardError().constData();
}

// ---- the run through the seam -------------------------------------------------------

// The real operations, with one chosen step made to fail.
class FaultyOps : public UpgradeFileOps
{
public:
    enum Op { MakePath, WriteCopy, BackUp, Replace, Restore, MoveFolder, Flush, Start, WriteDurably, OpCount };

    void failAt(Op op, int call) { m_failAt[op] = call; }
    QStringList started;
    QString unmakeableFolder; // makePath always fails for this folder

    bool makePath(const QString& f) override
    {
        if (f == unmakeableFolder)
            return fail(QStringLiteral("injected"));
        return tick(MakePath) && UpgradeFileOps::makePath(f);
    }
    // Runs once, before the first copy: after the staged files were checked.
    std::function<void()> beforeFirstCopy;
    bool writeCopy(const QString& s, const QString& t) override
    {
        if (beforeFirstCopy) {
            beforeFirstCopy();
            beforeFirstCopy = nullptr;
        }
        return tick(WriteCopy) && UpgradeFileOps::writeCopy(s, t);
    }
    bool backUp(const QString& t, const QString& b) override { return tick(BackUp) && UpgradeFileOps::backUp(t, b); }
    bool replace(const QString& t, const QString& d) override { return tick(Replace) && UpgradeFileOps::replace(t, d); }
    bool restore(const QString& b, const QString& t) override { return tick(Restore) && UpgradeFileOps::restore(b, t); }
    bool moveFolder(const QString& f, const QString& t) override { return tick(MoveFolder) && UpgradeFileOps::moveFolder(f, t); }
    bool flush(const QString& f) override { return tick(Flush) && UpgradeFileOps::flush(f); }
    bool writeDurably(const QString& p, const QByteArray& d) override
    {
        return tick(WriteDurably) && UpgradeFileOps::writeDurably(p, d);
    }
    bool startDetached(const QString& program, const QString& dir) override
    {
        started << program + "@" + dir;
        return tick(Start);
    }

private:
    bool tick(Op op)
    {
        const bool ok = ++m_calls[op] != m_failAt[op];
        if (!ok)
            fail(QStringLiteral("injected"));
        return ok;
    }
    int m_calls[OpCount] = {};
    int m_failAt[OpCount] = {};
};

class UpgradeRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        target = tmp.path() + "/program";
        staging = tmp.path() + "/staging";
        options.files = &ops;
        options.lockPath = tmp.path() + "/upgrade.lock";
        options.ownParentPid = 0;
        options.backupStamp = [] { return QStringLiteral("20260102-030405"); };
    }

    QStringList args() const
    {
        return {"upgrade", "3", target + "/", "Revudazede", staging, target + "/", "2", "0"};
    }
    int run() { return runUpgrade(args(), options); }

    // a.txt and b.txt exist in the program folder, c.txt is new.
    void threeFiles()
    {
        writeFile(target + "/a.txt", "old a");
        writeFile(target + "/b.txt", "old b", true);
        writeFile(target + "/keep.txt", "untouched");
        writeFile(staging + "/a.txt", "new a");
        writeFile(staging + "/b.txt", "new b");
        writeFile(staging + "/c.txt", "new c");
    }

public: // the case tables build their expectations from these
    QTemporaryDir tmp;
    QString target, staging;
    FaultyOps ops;
    UpgradeOptions options;
};

TEST_F(UpgradeRunTest, AppliesEveryStagedFileAndRestarts)
{
    writeFile(target + "/Revudazede", "old program", true);
    writeFile(target + "/effects/flame.so", "old flame");
    writeFile(target + "/Upgrade/Upgrade", "running upgrade program", true);
    writeFile(staging + "/Revudazede", "new program", true);
    writeFile(staging + "/effects/flame.so", "new flame");
    writeFile(staging + "/.config/defaults", "dot-file");
    writeFile(staging + "/nested/deep/tool", "new tool", true);
    writeFile(staging + "/UpgradeTool/a.so", "copied");
    writeFile(staging + "/Upgrade/Upgrade", "never copied");
    writeFile(staging + "/upgrade/x.so", "never copied");

    EXPECT_EQ(run(), UpgradeApplied);
    EXPECT_EQ(readFile(target + "/Revudazede"), "new program");
    EXPECT_TRUE(QFileInfo(target + "/Revudazede").isExecutable());
    EXPECT_EQ(readFile(target + "/effects/flame.so"), "new flame");
    EXPECT_EQ(readFile(target + "/.config/defaults"), "dot-file");
    EXPECT_EQ(readFile(target + "/nested/deep/tool"), "new tool");
    EXPECT_TRUE(QFileInfo(target + "/nested/deep/tool").isExecutable());
    EXPECT_FALSE(QFileInfo(target + "/effects/flame.so").isExecutable());
    EXPECT_EQ(readFile(target + "/UpgradeTool/a.so"), "copied");
    EXPECT_EQ(readFile(target + "/Upgrade/Upgrade"), "running upgrade program");
    EXPECT_FALSE(QFileInfo::exists(target + "/upgrade"));
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_FALSE(QFileInfo::exists(target + "/Upgrade/.backup"));
    EXPECT_EQ(ops.started, QStringList{target + "/Revudazede@" + target});

    const QStringList lines = messages(target);
    ASSERT_EQ(lines.size(), 5) << qPrintable(lines.join('\n'));
    EXPECT_EQ(lines[0], QString("upgrade start fileCount=3 rawDir=%1 targetDir=%2").arg(staging, target));
    EXPECT_EQ(lines[1], "waiting for parent process 0 to exit (at most 120000 ms)");
    EXPECT_EQ(lines[2], "no digest list in the staging folder; the staged files are not checked");
    EXPECT_EQ(lines[3], "upgrade applied: 2 files replaced, 3 files created");
    EXPECT_EQ(lines[4], "upgrade finished and application restarted");
}



TEST_F(UpgradeRunTest, RestartFailureKeepsTheAppliedFiles)
{
    threeFiles();
    ops.failAt(FaultyOps::Start, 1);
    EXPECT_EQ(run(), UpgradeRestartFailed);
    EXPECT_EQ(readFile(target + "/a.txt"), "new a");
    EXPECT_EQ(messages(target).last(), "upgrade applied but restart failed");
}

TEST_F(UpgradeRunTest, AFailedFileStepRollsBack)
{
    struct Case
    {
        const char* name;
        std::function<void(FaultyOps&)> inject;
        std::function<QString(const UpgradeRunTest&)> lastLine;
    };
    const Case cases[] = {
        {"backup of file 2 of 3", [](FaultyOps& o) { o.failAt(FaultyOps::BackUp, 2); },
         [](const UpgradeRunTest& t) { return "upgrade failed: cannot backup file: " + t.target + "/b.txt: injected"; }},
        {"copy of file 2 of 3", [](FaultyOps& o) { o.failAt(FaultyOps::WriteCopy, 2); },
         [](const UpgradeRunTest& t) {
             return QString("upgrade failed: cannot copy file: %1/b.txt -> %2/b.txt: injected").arg(t.staging, t.target);
         }},
        {"rename of the new file 3 of 3", [](FaultyOps& o) { o.failAt(FaultyOps::Replace, 3); },
         [](const UpgradeRunTest& t) {
             return QString("upgrade failed: cannot copy file: %1/c.txt -> %2/c.txt: injected").arg(t.staging, t.target);
         }},
        {"journal of the switch", [](FaultyOps& o) { o.failAt(FaultyOps::WriteDurably, 1); },
         [](const UpgradeRunTest&) { return QString("upgrade failed: cannot write the upgrade journal: injected"); }},
        {"flush of the written files", [](FaultyOps& o) { o.failAt(FaultyOps::Flush, 1); },
         [](const UpgradeRunTest&) { return QString("upgrade failed: cannot write the new files to disk: injected"); }},
        {"flush of the switched names", [](FaultyOps& o) { o.failAt(FaultyOps::Flush, 2); },
         [](const UpgradeRunTest&) { return QString("upgrade failed: cannot write the new files to disk: injected"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        QDir(tmp.path()).removeRecursively();
        QDir().mkpath(tmp.path());
        ops = FaultyOps();
        threeFiles();
        const auto before = snapshot(target);
        c.inject(ops);
        EXPECT_EQ(run(), UpgradeFailed);
        // Nothing remains of the run, its empty backup folder neither; the
        // program is started again as it was.
        auto after = snapshot(target);
        after.remove("Upgrade");
        EXPECT_EQ(after, before);
        EXPECT_EQ(messages(target).last(), c.lastLine(*this));
        EXPECT_EQ(ops.started, QStringList{target + "/Revudazede@" + target});
        EXPECT_FALSE(QFileInfo::exists(upgradeJournalPath(target)));
        EXPECT_EQ(readFile(staging + "/c.txt"), "new c"); // the staging folder stays
    }
}

// A run that fails before or during its copies leaves the program folder as
// it was, starts the program again (once it has ended) and leaves it the
// reason, which the program tells once. Nothing staged is a failure too.
TEST_F(UpgradeRunTest, AFailedUpdateStartsTheOldProgramAgainWithItsReason)
{
    struct Case
    {
        const char* name;
        std::function<void(UpgradeRunTest&)> prepare;
        std::function<QString(const UpgradeRunTest&)> reason;
        bool restarted = true;
    };
    const Case cases[] = {
        {"a staged file changed after the digest list was written",
         [](UpgradeRunTest& t) {
             QString error;
             ASSERT_TRUE(writeStagedDigestList(t.staging, &error));
             writeFile(t.staging + "/b.txt", "tampered");
         },
         [](const UpgradeRunTest&) { return QString("staged file does not match the digest list: b.txt"); }},
        {"no staging folder", [](UpgradeRunTest& t) { QDir(t.staging).removeRecursively(); },
         [](const UpgradeRunTest& t) {
             return "nothing is staged: the staging folder " + t.staging
                 + " is missing (No such file or directory); nothing was changed";
         }},
        {"an empty staging folder",
         [](UpgradeRunTest& t) {
             QDir(t.staging).removeRecursively();
             QDir().mkpath(t.staging + "/empty/folders");
         },
         [](const UpgradeRunTest& t) {
             return "nothing is staged: the staging folder " + t.staging + " holds no file to copy; nothing was changed";
         }},
        {"a staging folder that holds only the never-copied Upgrade folder",
         [](UpgradeRunTest& t) {
             QDir(t.staging).removeRecursively();
             writeFile(t.staging + "/Upgrade/Upgrade", "never copied");
         },
         [](const UpgradeRunTest& t) {
             return "nothing is staged: the staging folder " + t.staging + " holds no file to copy; nothing was changed";
         }},
        {"a folder of the program folder linked out",
         [](UpgradeRunTest& t) {
             const QString outside = t.tmp.path() + "/shared";
             QDir().mkpath(outside);
             ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                                 QFile::encodeName(t.target + "/plugins").constData()),
                       0);
             writeFile(t.staging + "/plugins/notes.txt", "new notes");
         },
         [](const UpgradeRunTest& t) {
             return QString("cannot copy file: %1/plugins/notes.txt -> %2/plugins/notes.txt: its folder leads out of the "
                            "program folder or onto another file system")
                 .arg(t.staging, t.target);
         }},
        {"the main program did not end",
         [](UpgradeRunTest& t) {
             t.options.waitForParent = [](qint64, int) {
                 ParentWaitResult r;
                 r.error = QStringLiteral("timed out");
                 return r;
             };
         },
         [](const UpgradeRunTest&) { return QString("failed while waiting for the parent application to exit"); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(tmp.path()).removeRecursively();
        QDir().mkpath(tmp.path());
        ops = FaultyOps();
        options.waitForParent = nullptr;
        threeFiles();
        c.prepare(*this);
        const auto before = snapshot(target);
        QStringList a = args();
        a[7] = "4242";
        options.ownParentPid = 0;
        EXPECT_EQ(runUpgrade(a, options), UpgradeFailed);
        auto after = snapshot(target);
        after.remove("Upgrade");
        EXPECT_EQ(after, before);
        const QString reason = c.reason(*this);
        EXPECT_EQ(messages(target).last(), "upgrade failed: " + reason);
        if (c.restarted) {
            EXPECT_EQ(ops.started, QStringList{target + "/Revudazede@" + target});
            EXPECT_TRUE(messages(target).contains("the program is started again as it was"));
        } else {
            EXPECT_TRUE(ops.started.isEmpty()) << "the program still runs";
        }
        const UpgradeFailureNote note = readUpgradeFailureNote(target + "/");
        ASSERT_TRUE(note.found);
        EXPECT_EQ(note.reason, reason);
        // The note carries why as a code: the English sentence is the log's,
        // the Chinese one names the same values.
        EXPECT_EQ(upgradeFailureReasonText(note, 2), reason);
        QString chinese = upgradeFailureReasonText(note, 1);
        for (const QString& value : note.why.args)
            chinese.remove(value);
        EXPECT_FALSE(chinese.contains(QRegularExpression("[A-Za-z]"))) << qPrintable(upgradeFailureReasonText(note, 1));
        // Told once: the note goes with the telling, and only that note.
        removeUpgradeFailureNote(target, note);
        EXPECT_FALSE(readUpgradeFailureNote(target).found);
    }
}

// Every reason an Upgrade run gives has its sentence in both languages: the
// English one is what the log says, the Chinese one names the same values
// and nothing else in Latin letters. A note of an earlier Upgrade program
// (no code) or with a code this program does not know is told by its text.
TEST(UpgradeFailureNoteFile, EveryReasonIsToldInTheInterfacesLanguage)
{
    const QStringList values{"/opt/A", "/opt/B", "/opt/C"};
    for (const QString& code : upgradeReasonCodes()) {
        SCOPED_TRACE(qPrintable(code));
        UpgradeReason why;
        why.code = code;
        why.args = values;
        const QString english = why.text(2);
        QString chinese = why.text(1);
        ASSERT_FALSE(english.isEmpty());
        EXPECT_NE(chinese, english);
        for (const QString& value : values) {
            EXPECT_EQ(english.contains(value), chinese.contains(value)) << qPrintable(value);
            chinese.remove(value);
        }
        chinese.remove("Upgrade"); // the folder's name in a path
        EXPECT_FALSE(chinese.contains(QRegularExpression("[A-Za-z]"))) << qPrintable(why.text(1));
    }
    // A value holding a place marker stays as it is.
    EXPECT_EQ(upgradeReason("copy-failed", {"a%2", "b", "c"}).text(2), "cannot copy file: a%2 -> b: c");

    QTemporaryDir tmp;
    const QString folder = tmp.path();
    const struct
    {
        const char* name;
        QByteArray text;
        QString english, chinese;
    } notes[] = {
        {"an earlier Upgrade program's note", "revudazede upgrade failure 1\ntime 2026-01-02 03:04:05\nreason old%20words\n",
         "old words", "old words"},
        {"an unknown code", "revudazede upgrade failure 1\nreason some%20text\ncode no-such-code\narg x\n", "some text",
         "some text"},
        {"a known code", "revudazede upgrade failure 1\nreason cannot%20create%20directory%3A%20%2Fp\ncode create-folder-failed\narg %2Fp\n",
         "cannot create directory: /p", QString::fromUtf8("无法创建文件夹：/p")},
    };
    for (const auto& n : notes) {
        SCOPED_TRACE(n.name);
        writeFile(upgradeFailureNotePath(folder), n.text);
        const UpgradeFailureNote note = readUpgradeFailureNote(folder);
        ASSERT_TRUE(note.found);
        EXPECT_EQ(upgradeFailureReasonText(note, 2), n.english);
        EXPECT_EQ(upgradeFailureReasonText(note, 1), n.chinese);
    }
}

// Where the running program's file is when an update switched it while the
// program started: its name swapped with the new copy's (and removed), or
// moved into a backup folder; the installation and the program's name are
// found again, and it is told apart from the installation's own file.
TEST(UpdateUnderway, TheRunningProgramsFileIsFoundWhereverTheSwitchPutIt)
{
    const struct
    {
        const char* exe;
        const char* folder;
        const char* name;
        bool replaced;
    } cases[] = {
        {"/opt/r/Revudazede", "/opt/r", "Revudazede", false},
        {"/opt/r/Revudazede (deleted)", "/opt/r", "Revudazede", false}, // told by its identity
        {"/opt/r/.Revudazede.0123456789abcdef.upgrade-part (deleted)", "/opt/r", "Revudazede", true},
        {"/opt/r/.Revudazede.0123456789abcdef.upgrade-part", "/opt/r", "Revudazede", true},
        {"/opt/r/.Revudazede.upgrade-part (deleted)", "/opt/r", "Revudazede", true},
        {"/opt/r/Upgrade/.backup/Revudazede", "/opt/r", "Revudazede", true},
        {"/opt/r/Upgrade/.backup-applied/Revudazede (deleted)", "/opt/r", "Revudazede", true},
        {"/opt/r/Upgrade/.backup-20260102-030405/Revudazede", "/opt/r", "Revudazede", true},
        {"/opt/r/Other/.backup/Revudazede", "/opt/r/Other/.backup", "Revudazede", false},
        {"/opt/r/.hidden", "/opt/r", ".hidden", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        const RunningProgramFile file = programFileAt(QString::fromUtf8(c.exe));
        EXPECT_EQ(file.folder, QString::fromUtf8(c.folder));
        EXPECT_EQ(file.name, QString::fromUtf8(c.name));
        EXPECT_EQ(file.replaced, c.replaced);
    }
    // This test program's own file is where it runs from.
    const RunningProgramFile self = runningProgramFile();
    EXPECT_EQ(self.folder + "/" + self.name, QCoreApplication::applicationFilePath());
    EXPECT_FALSE(self.replaced);
}

// What a start finds: the lock held by a live process (the program closing
// for the update, or the Upgrade program) is an update underway, marker or
// not; a marker without a holder is an update cut short, which leaves the
// note the next start tells unless the switch was finished from its journal
// or the run left a note of its own; the marker goes either way.
// The marker is written at a scratch name made new and renamed in: a user's
// file at that scratch name, or anything in the marker's place that the
// rename cannot replace, refuses the begin with a reason, and whatever was
// there stays; no scratch file is left behind.
TEST(UpdateUnderway, AMarkerThatCannotBeWrittenLeavesWhatWasThere)
{
    const struct
    {
        const char* name;
        bool userScratch; // a user's file at the scratch name
        bool folderAtMarker; // a folder with a file in the marker's place
    } cases[] = {{"a user's file at the scratch name", true, false},
                 {"a folder in the marker's place", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString folder = tmp.path();
        QDir().mkpath(folder + "/Upgrade");
        const QString marker = updateUnderwayMarkerPath(folder);
        const QString scratch = marker + QStringLiteral(".%1.upgrade-part").arg(::getpid());
        if (c.userScratch)
            writeFile(scratch, "a user's file");
        if (c.folderAtMarker) {
            QDir().mkpath(marker);
            writeFile(marker + "/inside", "kept");
        }
        UpdateUnderway underway(folder);
        QString error;
        EXPECT_FALSE(underway.begin("1.0", &error));
        EXPECT_TRUE(error.contains(QStringLiteral("cannot write"))) << qPrintable(error);
        if (c.userScratch) {
            EXPECT_EQ(readFile(scratch), QByteArray("a user's file"));
        } else {
            EXPECT_FALSE(QFileInfo::exists(scratch)) << "the scratch file made here is left";
        }
        if (c.folderAtMarker) {
            EXPECT_EQ(readFile(marker + "/inside"), QByteArray("kept"));
        }
    }
}

TEST(UpdateUnderway, AStartFindsAnUpdateUnderwayOrCutShort)
{
    const struct
    {
        const char* name;
        bool held, marker, runsNote;
        int recovered;
        StartDuringUpdate::Kind kind;
        QString told; // the note left for the user, empty: none
    } cases[] = {
        {"nothing", false, false, false, UpgradeRecovery::NoJournal, StartDuringUpdate::None, QString()},
        {"the lock held", true, false, false, UpgradeRecovery::NoJournal, StartDuringUpdate::Underway, QString()},
        {"the lock held and the marker", true, true, false, UpgradeRecovery::NoJournal, StartDuringUpdate::Underway,
         QString()},
        {"cut short before the switch", false, true, false, UpgradeRecovery::NoJournal, StartDuringUpdate::CutShort,
         upgradeReason("cut-short").text()},
        {"cut short, rolled back", false, true, false, UpgradeRecovery::RolledBack, StartDuringUpdate::CutShort,
         upgradeReason("cut-short").text()},
        {"cut short, finished from the journal", false, true, false, UpgradeRecovery::Finished,
         StartDuringUpdate::CutShort, QString()},
        {"cut short after its own note", false, true, true, UpgradeRecovery::NoJournal, StartDuringUpdate::CutShort,
         "the run's own reason"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString folder = tmp.path();
        QDir().mkpath(folder + "/Upgrade");
        std::unique_ptr<UpgradeLock> lock;
        std::unique_ptr<UpdateUnderway> underway;
        if (c.marker) {
            underway.reset(new UpdateUnderway(folder));
            QString error;
            ASSERT_TRUE(underway->begin("1.0", &error)) << qPrintable(error);
            if (!c.held)
                underway->handedOver(); // and no one took it
        } else if (c.held) {
            lock.reset(new UpgradeLock(UpgradeOptions::lockPathFor(folder)));
            ASSERT_EQ(lock->tryTake(), UpgradeLock::State::Taken);
        }
        if (c.runsNote) {
            ASSERT_TRUE(writeUpgradeFailureNote(folder, "the run's own reason"));
        }
        const StartDuringUpdate found = checkStartDuringUpdate(folder);
        EXPECT_EQ(found.kind, c.kind);
        if (found.kind == StartDuringUpdate::CutShort) {
            EXPECT_FALSE(found.since.isEmpty());
            settleCutShortUpdate(folder, c.recovered);
            EXPECT_FALSE(QFileInfo::exists(updateUnderwayMarkerPath(folder)));
            EXPECT_EQ(checkStartDuringUpdate(folder).kind, StartDuringUpdate::None);
        }
        const UpgradeFailureNote note = readUpgradeFailureNote(folder);
        EXPECT_EQ(note.found ? note.reason : QString(), c.told);
    }
}

// The note is read only as a regular file and removed only as the file that
// was read.
TEST(UpgradeFailureNoteFile, ReadAsAFileAndRemovedOnlyAsTheOneRead)
{
    QTemporaryDir tmp;
    const QString program = tmp.path();
    const QString path = upgradeFailureNotePath(program);
    ASSERT_TRUE(writeUpgradeFailureNote(program, "a reason with\nline breaks, 100% and \xc3\xa4"));
    UpgradeFailureNote note = readUpgradeFailureNote(program);
    ASSERT_TRUE(note.found);
    EXPECT_EQ(note.reason, QString::fromUtf8("a reason with\nline breaks, 100% and \xc3\xa4"));
    // Written anew meanwhile: the newer note stays.
    ASSERT_TRUE(writeUpgradeFailureNote(program, "newer"));
    removeUpgradeFailureNote(program, note);
    note = readUpgradeFailureNote(program);
    ASSERT_TRUE(note.found);
    EXPECT_EQ(note.reason, "newer");
    // A FIFO, a link or a stranger's text at the name is not a note.
    QFile::remove(path);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_FALSE(readUpgradeFailureNote(program).found);
    QFile::remove(path);
    writeFile(tmp.path() + "/elsewhere", "revudazede upgrade failure 1\nreason x\n");
    ASSERT_EQ(::symlink(QFile::encodeName(tmp.path() + "/elsewhere").constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_FALSE(readUpgradeFailureNote(program).found);
    QFile::remove(path);
    writeFile(path, "just some text\n");
    EXPECT_FALSE(readUpgradeFailureNote(program).found);
}

// A staged folder swapped for a link to other files once the staged files
// were checked: those files are never installed, with or without a digest
// list.
TEST_F(UpgradeRunTest, AStagedFolderSwappedForALinkAfterTheCheckIsRefused)
{
    for (const bool listed : {true, false}) {
        SCOPED_TRACE(listed ? "with a digest list" : "without a digest list");
        QDir(tmp.path()).removeRecursively();
        QDir().mkpath(tmp.path());
        ops = FaultyOps();
        threeFiles();
        writeFile(target + "/plugins/p.so", "old p");
        writeFile(staging + "/plugins/p.so", "new p");
        const QString foreign = tmp.path() + "/foreign";
        writeFile(foreign + "/p.so", "not the update");
        if (listed) {
            QString error;
            ASSERT_TRUE(writeStagedDigestList(staging, &error)) << qPrintable(error);
        }
        ops.beforeFirstCopy = [&] {
            ASSERT_EQ(::rename(QFile::encodeName(staging + "/plugins").constData(),
                               QFile::encodeName(tmp.path() + "/checked-plugins").constData()),
                      0);
            ASSERT_EQ(::symlink(QFile::encodeName(foreign).constData(), QFile::encodeName(staging + "/plugins").constData()),
                      0);
        };
        const auto before = snapshot(target);
        EXPECT_EQ(run(), UpgradeFailed);
        auto after = snapshot(target);
        after.remove("Upgrade");
        EXPECT_EQ(after, before);
        EXPECT_EQ(readFile(target + "/plugins/p.so"), "old p");
        const QString last = messages(target).last();
        EXPECT_TRUE(last.startsWith("upgrade failed: ")) << qPrintable(last);
        EXPECT_TRUE(last.contains("plugins/p.so")) << qPrintable(last);
        EXPECT_EQ(readFile(foreign + "/p.so"), "not the update");
    }
}

// The staging folder itself a link or a mount point (a user's folder put
// there): the Upgrade program neither reads nor empties it, and the removal
// walk never walks a folder that is itself a mount point.
TEST(UpgradeStagingFolder, ALinkOrAMountPointIsNeitherReadNorEmptied)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        QByteArray out;
        auto say = [&](const QByteArray& text) {
            (void)!::write(pipeFds[1], text.constData(), size_t(text.size()));
            ::_exit(0);
        };
        const bool mounts = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        struct Kind
        {
            const char* name;
            bool mount;
        };
        for (const Kind& k : {Kind{"link", false}, Kind{"bind mount", true}}) {
            if (k.mount && !mounts) {
                out += QByteArray(k.name) + ": skip\n";
                continue;
            }
            const QString base = tmp.path() + "/" + k.name;
            const QString target = base + "/program";
            const QString staging = base + "/staging";
            const QString user = base + "/user";
            writeFile(target + "/a.txt", "old a");
            writeFile(user + "/a.txt", "the user's a");
            writeFile(user + "/photos/1.jpg", "photo");
            if (k.mount) {
                QDir().mkpath(staging);
                if (::mount(QFile::encodeName(user).constData(), QFile::encodeName(staging).constData(), nullptr, MS_BIND,
                            nullptr)
                    != 0)
                    say("bind mount failed");
            } else if (::symlink(QFile::encodeName(user).constData(), QFile::encodeName(staging).constData()) != 0) {
                say("symlink failed");
            }
            FaultyOps ops;
            UpgradeOptions options;
            options.files = &ops;
            options.lockPath = base + "/upgrade.lock";
            options.ownParentPid = 0;
            const int code =
                runUpgrade({"upgrade", "1", target + "/", "Revudazede", staging, target + "/", "2", "0"}, options);
            const QString last = messages(target).last();
            const bool walked = k.mount && removeTreeRecursively(staging);
            out += QByteArray(k.name) + ": " + QByteArray::number(code) + " " + readFile(target + "/a.txt") + " | "
                + readFile(user + "/a.txt") + " " + readFile(user + "/photos/1.jpg") + " | " + last.toUtf8()
                + " | removal walk " + QByteArray::number(walked) + " " + readFile(user + "/a.txt") + "\n";
        }
        say(out);
    }
    const QByteArray answer = childAnswer(pipeFds, child);
    const QStringList lines = QString::fromUtf8(answer).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << answer.constData();
    const QString link = tmp.path() + "/link/staging";
    EXPECT_EQ(lines[0], QString("link: 2 old a | the user's a photo | upgrade failed: the staging folder %1 is a symbolic "
                                "link; it is neither read nor emptied, and nothing was changed | removal walk 0 the "
                                "user's a")
                            .arg(link));
    if (lines[1].endsWith("skip"))
        GTEST_SKIP() << "no mount namespace here";
    const QString bound = tmp.path() + "/bind mount/staging";
    EXPECT_EQ(lines[1], QString("bind mount: 2 old a | the user's a photo | upgrade failed: the staging folder %1 is a "
                                "mount point (another file system or a bind mount); it is neither read nor emptied, "
                                "and nothing was changed | removal walk 0 the user's a")
                            .arg(bound));
}

// The Upgrade lock as another user finds it (the tests run it as user 65534
// against files of root's): a lock whose holder is gone is taken over
// whoever owns its file; a live holder is named; one that can be neither
// locked nor replaced says whose it is and in which folder.
TEST(UpgradeLockTakeOver, AStaleLockIsTakenWhoeverOwnsItAndALiveOneIsNamed)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    const uid_t user = 65534;
    struct Case
    {
        const char* name;
        mode_t fileMode;     // the lock file, root's; 0: none there
        bool usersFolder;    // else root's shared folder with the sticky bit
        bool liveHolder;     // a process of root's holds the lock
        bool rmlockLeft;     // QLockFile's removal lock left beside it
        UpgradeLock::State expected;
        const char* text;    // part of holder() or failure()
    };
    const Case cases[] = {
        {"root's stale lock, readable, in the user's folder", 0644, true, false, false, UpgradeLock::State::Taken, ""},
        {"root's stale lock, readable, in a shared sticky folder", 0644, false, false, false,
         UpgradeLock::State::Taken, ""},
        {"root's stale lock, unreadable, in the user's folder", 0600, true, false, false, UpgradeLock::State::Taken, ""},
        {"root's stale lock, unreadable, in a shared sticky folder", 0600, false, false, false,
         UpgradeLock::State::NotTakenOver, "was left by user root"},
        {"root's lock held by a live process", 0600, true, true, false, UpgradeLock::State::HeldByAnother,
         "of user root"},
        {"a removal lock left beside a stale lock", 0644, true, false, true, UpgradeLock::State::Taken, ""},
        {"no lock yet", 0, true, false, false, UpgradeLock::State::Taken, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = tmp.path() + QStringLiteral("/case%1").arg(++n);
        ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0755), 0);
        if (c.usersFolder)
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), user, user), 0);
        else
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
        const QString lock = folder + "/.upgrade-lock";
        int holder = -1;
        if (c.fileMode) {
            writeFile(lock, "999999\nUpgrade\nsomewhere\n");
            ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), c.fileMode), 0);
            if (c.liveHolder) {
                holder = ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_CLOEXEC);
                ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
            }
        }
        if (c.rmlockLeft) {
            writeFile(lock + ".rmlock", "999999\nUpgrade\nsomewhere\n");
            ASSERT_EQ(::chown(QFile::encodeName(lock + ".rmlock").constData(), user, user), 0);
        }
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            QByteArray out = "setuid failed";
            if (::setgroups(0, nullptr) == 0 && ::setresgid(user, user, user) == 0 && ::setresuid(user, user, user) == 0) {
                UpgradeLock taker(lock);
                const UpgradeLock::State state = taker.tryTake();
                struct stat st;
                const bool present = ::lstat(QFile::encodeName(lock).constData(), &st) == 0;
                // A second taker meanwhile finds it held by this process.
                UpgradeLock second(lock);
                const bool secondHeld = state != UpgradeLock::State::Taken
                    || second.tryTake() == UpgradeLock::State::HeldByAnother;
                out = QByteArray::number(int(state)) + '|' + taker.holder().toUtf8() + '|' + taker.failure().toUtf8()
                    + '|' + QByteArray::number(present) + '|' + QByteArray::number(secondHeld) + '|'
                    + QByteArray::number(QFileInfo::exists(lock + ".rmlock"));
                taker.release();
            }
            (void)!::write(pipeFds[1], out.constData(), size_t(out.size()));
            ::_exit(0);
        }
        const QByteArray answer = childAnswer(pipeFds, child);
        if (holder >= 0)
            ::close(holder);
        const QList<QByteArray> parts = answer.split('|');
        ASSERT_EQ(parts.size(), 6) << answer.constData();
        EXPECT_EQ(parts[0].toInt(), int(c.expected)) << answer.constData();
        const QString said = QString::fromUtf8(parts[1] + parts[2]);
        EXPECT_TRUE(said.contains(QLatin1String(c.text))) << qPrintable(said);
        if (c.expected == UpgradeLock::State::Taken) {
            EXPECT_EQ(parts[3], "1");
            EXPECT_EQ(parts[4], "1") << "a second taker must find the lock held";
        }
        if (c.expected == UpgradeLock::State::NotTakenOver) {
            EXPECT_TRUE(said.contains(folder)) << qPrintable(said);
        }
        if (c.liveHolder) {
            EXPECT_TRUE(said.contains(QStringLiteral("process %1 ").arg(::getpid()))) << qPrintable(said);
        }
        if (c.rmlockLeft) {
            EXPECT_EQ(parts[5], "0") << "the stale removal lock stays";
        }
    }
}

TEST_F(UpgradeRunTest, AFailedRestoreKeepsTheJournalAndTheNextRunPutsTheOldFileBack)
{
    threeFiles();
    ops.failAt(FaultyOps::Replace, 3);
    ops.failAt(FaultyOps::Restore, 1); // b.txt, restored first
    EXPECT_EQ(run(), UpgradeFailed);
    EXPECT_EQ(readFile(target + "/a.txt"), "old a");
    EXPECT_EQ(readFile(target + "/b.txt"), "new b");
    EXPECT_EQ(readFile(target + "/Upgrade/.backup/b.txt"), "old b");
    EXPECT_TRUE(QFileInfo::exists(upgradeJournalPath(target)));
    const QStringList lines = messages(target);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[lines.size() - 3], "failed to restore backup: " + target + "/b.txt");
    EXPECT_EQ(lines[lines.size() - 2], "the program is started again as it was");
    EXPECT_EQ(lines.last(), QString("upgrade failed: cannot copy file: %1/c.txt -> %2/c.txt: injected").arg(staging, target));

    // The next run first puts the old b.txt back from the journal (c.txt's
    // new copy is gone, so the switch cannot be finished), then applies all.
    ops = FaultyOps();
    const int before = messages(target).size();
    EXPECT_EQ(run(), UpgradeApplied);
    const QStringList next = messages(target).mid(before);
    EXPECT_TRUE(next.contains("interrupted upgrade found: 1 of 3 files switched")) << qPrintable(next.join('\n'));
    EXPECT_TRUE(next.contains("interrupted upgrade rolled back from the backup: 1 files put back"));
    EXPECT_TRUE(next.contains("upgrade applied: 2 files replaced, 1 files created"));
    EXPECT_EQ(readFile(target + "/b.txt"), "new b");
    EXPECT_EQ(readFile(target + "/c.txt"), "new c");
    EXPECT_FALSE(QFileInfo::exists(upgradeJournalPath(target)));
    EXPECT_TRUE(QDir(target + "/Upgrade").entryList({".backup-*"}, QDir::Dirs | QDir::Hidden).isEmpty());

    // A backup folder with files but no journal (its run's undo is unknown)
    // is moved aside, never deleted, and a later one does not overwrite it.
    const QString kept = target + "/Upgrade/.backup-20260102-030405";
    for (const char* leftover : {"x", "y"}) {
        writeFile(target + "/Upgrade/.backup/" + leftover, leftover);
        writeFile(staging + "/c.txt", "newer c");
        EXPECT_EQ(run(), UpgradeApplied);
        EXPECT_TRUE(messages(target).contains("kept the backup of an earlier run as " + kept));
    }
    EXPECT_EQ(readFile(kept + "/x"), "x");
    EXPECT_EQ(readFile(kept + "-2/y"), "y");
}

TEST_F(UpgradeRunTest, ABackupThatCannotBeKeptStopsBeforeAnyFileIsTouched)
{
    threeFiles();
    writeFile(target + "/Upgrade/.backup/b.txt", "only copy");
    const auto before = snapshot(target);
    ops.failAt(FaultyOps::MoveFolder, 1);
    EXPECT_EQ(run(), UpgradeFailed);
    EXPECT_EQ(snapshot(target), before);
    EXPECT_EQ(messages(target).last(),
              "upgrade failed: cannot keep the backup of an earlier run: " + target + "/Upgrade/.backup");
}

TEST_F(UpgradeRunTest, ABackupFolderThatCannotBeMadeFailsTheRunOnlyAtAFileToBackUp)
{
    ops.unmakeableFolder = target + "/Upgrade/.backup";
    // New files need no backup: they are applied.
    writeFile(staging + "/c.txt", "new c");
    EXPECT_EQ(run(), UpgradeApplied);
    EXPECT_EQ(readFile(target + "/c.txt"), "new c");

    // A file to replace cannot be backed up: rolled back at that file.
    threeFiles();
    const auto before = snapshot(target);
    EXPECT_EQ(run(), UpgradeFailed);
    EXPECT_EQ(snapshot(target), before);
    EXPECT_EQ(messages(target).last(), "upgrade failed: cannot backup file: " + target + "/a.txt: No such file or directory");
}

// A folder of the program folder that is a link to a folder outside: the
// run writes nothing there and switches nothing.
TEST_F(UpgradeRunTest, AFolderLinkedOutOfTheProgramFolderStopsTheRunBeforeAnySwitch)
{
    threeFiles();
    const QString outside = tmp.path() + "/shared";
    writeFile(outside + "/notes.txt", "outside");
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(target + "/plugins").constData()), 0);
    writeFile(staging + "/plugins/notes.txt", "new notes");
    const auto before = snapshot(target);
    const auto outsideBefore = snapshot(outside);
    EXPECT_EQ(run(), UpgradeFailed);
    auto after = snapshot(target);
    after.remove("Upgrade");
    after.remove("Upgrade/.backup");
    EXPECT_EQ(after, before);
    EXPECT_EQ(snapshot(outside), outsideBefore);
    EXPECT_EQ(messages(target).last(), QString("upgrade failed: cannot copy file: %1/plugins/notes.txt -> "
                                               "%2/plugins/notes.txt: its folder leads out of the program folder or onto another file system")
                                           .arg(staging, target));
}

TEST_F(UpgradeRunTest, AnEmptyBackupFolderIsSimplyReplaced)
{
    threeFiles();
    QDir().mkpath(target + "/Upgrade/.backup/empty/folders");
    EXPECT_EQ(run(), UpgradeApplied);
    EXPECT_FALSE(QDir(target + "/Upgrade").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(",").contains(".backup"));
}

TEST_F(UpgradeRunTest, StagedFilesAreCheckedAgainstTheDigestList)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString& staging)> change;
        const char* path; // named in the failure line; null: the run succeeds
        const char* reason = "staged file does not match the digest list";
    };
    const Case cases[] = {
        {"unchanged", [](const QString&) {}, nullptr},
        {"changed file", [](const QString& s) { writeFile(s + "/b.txt", "tampered"); }, "b.txt"},
        {"missing file", [](const QString& s) { QFile::remove(s + "/a.txt"); }, "a.txt",
         "file in the digest list is not staged"},
        {"extra file", [](const QString& s) { writeFile(s + "/evil.so", "x"); }, "evil.so",
         "staged file is not in the digest list"},
        {"extra dot-file", [](const QString& s) { writeFile(s + "/.profile", "x"); }, ".profile",
         "staged file is not in the digest list"},
        {"unreadable list", [](const QString& s) { writeFile(s + "/Upgrade/staged-files.sha256", "not a list\n"); },
         "Upgrade/staged-files.sha256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(tmp.path()).removeRecursively();
        QDir().mkpath(tmp.path());
        threeFiles();
        QString error;
        ASSERT_TRUE(writeStagedDigestList(staging, &error)) << qPrintable(error);
        c.change(staging);
        const auto before = snapshot(target);
        if (!c.path) {
            EXPECT_EQ(run(), UpgradeApplied);
            EXPECT_FALSE(messages(target).join("\n").contains("digest"));
            EXPECT_EQ(readFile(target + "/b.txt"), "new b");
            continue;
        }
        EXPECT_EQ(run(), UpgradeFailed);
        EXPECT_EQ(snapshot(target), before);
        EXPECT_EQ(messages(target).last(),
                  QString("upgrade failed: %1: %2").arg(QLatin1String(c.reason), QLatin1String(c.path)));
    }
}

TEST_F(UpgradeRunTest, AFailedParentWaitChangesNothing)
{
    threeFiles();
    const auto before = snapshot(target);
    QList<qint64> waitedOn;
    options.waitForParent = [&](qint64 pid, int ms) {
        waitedOn << pid << ms;
        ParentWaitResult r;
        r.error = QStringLiteral("timed out after %1 ms").arg(ms);
        return r;
    };
    options.parentWaitMs = 250;
    QStringList a = args();
    a[7] = "4242";
    EXPECT_EQ(runUpgrade(a, options), UpgradeFailed);
    EXPECT_EQ(waitedOn, (QList<qint64>{4242, 250}));
    EXPECT_EQ(snapshot(target), before);
    EXPECT_EQ(messages(target).mid(1), (QStringList{
        "waiting for parent process 4242 to exit (at most 250 ms)",
        "waiting for parent process 4242 failed: timed out after 250 ms",
        "upgrade failed: failed while waiting for the parent application to exit"}));
}

TEST_F(UpgradeRunTest, InvalidArgumentsTouchNothing)
{
    threeFiles();
    QStringList a = args();
    a[0] = "Upgrade";
    EXPECT_EQ(runUpgrade(a, options), UpgradeInvalidArguments);
    EXPECT_FALSE(QFileInfo::exists(target + "/Log"));
    EXPECT_FALSE(QFileInfo::exists(options.lockPath));
}

// ---- the parent wait ----------------------------------------------------------------

TEST(ParentWait, BoundedOnALiveProcessAndEndedOnAGoneOne)
{
    for (ParentWaitMethod method : {ParentWaitMethod::Automatic, ParentWaitMethod::ProcOnly}) {
        SCOPED_TRACE(method == ParentWaitMethod::Automatic ? "pidfd" : "/proc");
        // The test's own parent started before it, like the main program
        // before the Upgrade program, and outlives this test.
        QElapsedTimer clock;
        clock.start();
        const ParentWaitResult live = waitForProcessExit(::getppid(), 150, method);
        EXPECT_FALSE(live.ended);
        EXPECT_EQ(live.error, "timed out after 150 ms");
        EXPECT_GE(clock.elapsed(), 140);
        EXPECT_LT(clock.elapsed(), 5000);

        // A child that ends during the wait (never reaped here: a zombie).
        QProcess child;
        child.start("sleep", {"0.3"});
        ASSERT_TRUE(child.waitForStarted());
        clock.restart();
        const ParentWaitResult ends =
            waitForProcessExit(child.processId(), 10000, method, std::numeric_limits<quint64>::max());
        EXPECT_TRUE(ends.ended) << qPrintable(ends.error);
        EXPECT_GE(clock.elapsed(), 200);
        EXPECT_LT(clock.elapsed(), 8000);
        child.waitForFinished();

        // A process that started after this one holds a reused pid.
        QProcess later;
        later.start("sleep", {"10"});
        ASSERT_TRUE(later.waitForStarted());
        clock.restart();
        EXPECT_TRUE(waitForProcessExit(later.processId(), 5000, method).ended);
        EXPECT_LT(clock.elapsed(), 1000);
        const qint64 gonePid = later.processId();
        later.kill();
        later.waitForFinished();
        EXPECT_TRUE(waitForProcessExit(gonePid, 5000, method).ended);
        EXPECT_TRUE(waitForProcessExit(0, 5000, method).ended);
    }
}

TEST(ParentWait, ReadsTheStartTimeOfAProcess)
{
    quint64 own = 0, parent = 0;
    char state = 0;
    ASSERT_TRUE(readProcessStart(::getpid(), &own, &state));
    EXPECT_EQ(state, 'R');
    ASSERT_TRUE(readProcessStart(::getppid(), &parent, nullptr));
    EXPECT_LE(parent, own);
    EXPECT_FALSE(readProcessStart(0, &own, nullptr));
}

// ---- hand-made journals ----------------------------------------------------------

// Journals a start may find that no Upgrade run wrote, and things planted at
// the names an Upgrade run writes, against a copy of an installation with
// the user's folders beside it: nothing outside the installation changes,
// the start (of the main program, or an Upgrade run) ends in a moment (a
// FIFO is never opened, a huge file never read, a deep name costs a few
// calls), and the log says what was done.
TEST(UpgradeJournalInput, HandMadeJournalsTouchNothingOutsideTheInstallation)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QString install = tmp.path() + "/install";          // (a row may place it elsewhere)
    const QString user = tmp.path() + "/user";          // a user's folder
    const QString outside = tmp.path() + "/shared";     // a folder a link in the installation names
    const QString own = tmp.path() + "/data/Update/staging"; // the update flow's own staging folder
    QString journal = upgradeJournalPath(install);
    const QString lock = tmp.path() + "/run/RevudazedeUpgradeMutex.lock";
    QDir().mkpath(tmp.path() + "/run");

    auto identity = [](const QString& path) {
        struct stat st;
        ::lstat(QFile::encodeName(path).constData(), &st);
        return QByteArray::number(quint64(st.st_dev)) + ' ' + QByteArray::number(quint64(st.st_ino)) + ' '
            + QByteArray::number(qint64(st.st_size));
    };
    auto lay = [&] {
        QDir(tmp.path()).removeRecursively();
        QDir().mkpath(tmp.path() + "/run");
        writeFile(install + "/Revudazede", "program", true);
        writeFile(install + "/effects/flame.so", "flame");
        writeFile(user + "/thesis.txt", "a user's work");
        writeFile(user + "/Upgrade/notes.txt", "a user's notes");
        writeFile(outside + "/notes.txt", "outside notes");
        ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(install + "/plugins").constData());
        QDir().mkpath(install + "/Upgrade");
        writeFile(own + "/effects/flame.so", "new flame");
    };
    auto link = [](const QString& to, const QString& at) {
        ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()), 0) << qPrintable(at);
    };
    auto hardLink = [](const QString& to, const QString& at) {
        ASSERT_EQ(::link(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()), 0) << qPrintable(at);
    };
    auto fifo = [](const QString& at) {
        QDir().mkpath(QFileInfo(at).path());
        ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0) << qPrintable(at);
    };
    // The Upgrade folder a link to the user's folder, which holds a journal
    // and a backup folder of its own.
    auto linkUpgradeFolder = [&] {
        QDir(install + "/Upgrade").removeRecursively();
        writeFile(user + "/.backup/effects/flame.so", "a user's backup");
        link(user, install + "/Upgrade");
    };
    // As many names as a journal may hold, each as deep as a name may go or
    // deeper, every one in a folder of its own that is not there.
    auto deepJournal = [&](int depth, int partLength) {
        QByteArray text = "revudazede upgrade switch 1\nstaging \n";
        const QByteArray below = ('/' + QByteArray(partLength, 'd')).repeated(depth - 1);
        text.reserve(kUpgradeJournalMaxEntries * (below.size() + 24));
        for (int i = 0; i < kUpgradeJournalMaxEntries; ++i)
            text += "file 1 1 " + QByteArray::number(i + 1) + " 1 n" + QByteArray::number(i) + below + "\n";
        writeFile(journal, text + "end " + QByteArray::number(kUpgradeJournalMaxEntries) + "\n");
    };
    auto journalText = [](const QByteArray& staging, const QList<QByteArray>& files) {
        QByteArray text = "revudazede upgrade switch 1\nstaging " + staging + "\n";
        for (const QByteArray& f : files)
            text += f + "\n";
        return text + "end " + QByteArray::number(files.size()) + "\n";
    };

    struct Case
    {
        const char* name;
        std::function<void()> plant;
        QString said; // what the upgrade log says (a part of the line)
        int runCode = -1; // an Upgrade run of the own staging folder and its exit code; -1: the main program's start
        std::function<void()> check = {}; // more to check afterwards
        QString installName = "install";  // the installation's folder in the temporary folder
        bool installationLock = false;    // the installation's own lock, not the test's
        QList<QPair<QString, QString>> binds = {}; // bind mounts (folder, at) while the start runs
        std::function<bool()> act = {};   // in place of the one run (runCode: what is expected of the installation)
        bool stagingStays = false;        // a run that applies leaves the staging folder (a mount in it)
    };
    const QByteArray userEnc = QUrl::toPercentEncoding(user);
    const QString notPlain = "(names a staging folder that is not an absolute path of plain names: ";
    const QString applied = "upgrade applied: 1 files replaced, 0 files created";
    const QString upgradeLinked = "the folder " + install + "/Upgrade is a link or leads out of the program folder";
    std::vector<Case> cases = {
        {"staging is the own staging folder by text alone: '<own>/x/..' with x a link out",
         [&] {
             link(user + "/Upgrade", own + "/x");
             writeFile(journal, journalText(QUrl::toPercentEncoding(own + "/x/.."), {}));
         },
         notPlain + own + "/x/..)"},
        {"the same journal, found by an Upgrade run",
         [&] {
             link(user + "/Upgrade", own + "/x");
             writeFile(journal, journalText(QUrl::toPercentEncoding(own + "/x/.."), {}));
         },
         notPlain + own + "/x/..)", 2},
        {"the own staging folder a link out, named with a trailing '/'",
         [&] {
             QDir(own).removeRecursively();
             link(user, own);
             writeFile(journal, journalText(QUrl::toPercentEncoding(own + "/"), {}));
         },
         notPlain + own + "/)"},
        {"the own staging folder a link out, named as it is",
         [&] {
             QDir(own).removeRecursively();
             link(user, own);
             writeFile(journal, journalText(QUrl::toPercentEncoding(own), {}));
         },
         "left the staging folder " + own + " in place: it is not the update's own"},
        {"a link at the journal's new file", [&] { link(user + "/thesis.txt", journal + ".part"); }, applied, 3},
        {"a hard link at the journal's new file", [&] { hardLink(user + "/thesis.txt", journal + ".part"); }, applied, 3},
        {"a FIFO at the journal's new file", [&] { fifo(journal + ".part"); }, applied, 3},
        {"a link at the record of new copies", [&] { link(user + "/thesis.txt", upgradePartsPath(install)); }, applied, 3},
        {"a hard link at the record of new copies",
         [&] { hardLink(user + "/thesis.txt", upgradePartsPath(install)); }, applied, 3},
        {"a FIFO at the record of new copies", [&] { fifo(upgradePartsPath(install)); }, applied, 3},
        {"a link at the staging marker",
         [&] {
             QDir().mkpath(own + "/Upgrade");
             link(user + "/thesis.txt", upgradeStagingMarkerPath(own));
         },
         applied, 3},
        {"a hard link at the staging marker",
         [&] {
             QDir().mkpath(own + "/Upgrade");
             hardLink(user + "/thesis.txt", upgradeStagingMarkerPath(own));
         },
         applied, 3},
        {"a FIFO at the staging marker", [&] { fifo(upgradeStagingMarkerPath(own)); }, applied, 3},
        {"a link at the upgrade log",
         [&] {
             QDir().mkpath(install + "/Log");
             link(user + "/thesis.txt", install + "/Log/upgrade.log");
         },
         applied, 3},
        {"a hard link at the upgrade log",
         [&] {
             QDir().mkpath(install + "/Log");
             hardLink(user + "/thesis.txt", install + "/Log/upgrade.log");
         },
         applied, 3},
        {"the Upgrade folder a link out, a journal without a backup line",
         [&] {
             linkUpgradeFolder();
             writeFile(journal, journalText("", {}));
         },
         upgradeLinked},
        {"the Upgrade folder a link out, a journal naming the backup folder there",
         [&] {
             linkUpgradeFolder();
             QByteArray text = journalText("", {});
             const QList<QByteArray> id = identity(user + "/.backup").split(' ');
             text.replace("\nend", "\nbackup " + id[0] + ' ' + id[1] + "\nend");
             writeFile(journal, text);
         },
         upgradeLinked},
        {"the Upgrade folder a link out, a record of new copies only",
         [&] {
             linkUpgradeFolder();
             writeFile(user + "/.x.upgrade-part", "a user's file that looks like a copy");
             const QList<QByteArray> id = identity(user + "/.x.upgrade-part").split(' ');
             writeFile(upgradePartsPath(install),
                       "revudazede upgrade parts 1\npart " + id[0] + ' ' + id[1] + " Upgrade/.x.upgrade-part\n");
         },
         upgradeLinked},
        {"the Upgrade folder a link out, found by an Upgrade run", [&] { linkUpgradeFolder(); }, upgradeLinked, 2},
        {"names nearly 2,000 folders deep, as long as a line may be",
         [&] { deepJournal((kUpgradeJournalMaxLineBytes - 40) / 2, 1); },
         "(names a path that is not a plain name below the program folder: n0/d/d/d"},
        {"every name as deep and as long as a journal holds, each in a folder of its own",
         [&] { deepJournal(kUpgradeJournalMaxDepth, (kUpgradeJournalMaxNameLength - 8) / (kUpgradeJournalMaxDepth - 1) - 1); },
         "interrupted upgrade rolled back from the backup: 0 files put back"},
        {"staging is a user's folder",
         [&] { writeFile(journal, journalText(userEnc, {})); },
         "left the staging folder " + user + " in place: it is not the update's own"},
        {"staging is a user's folder, with a marker line naming one of its files",
         [&] {
             QByteArray text = journalText(userEnc, {});
             const QList<QByteArray> id = identity(user + "/Upgrade/notes.txt").split(' ');
             text.replace("\nend", "\nmarker " + id[0] + ' ' + id[1] + "\nend");
             writeFile(journal, text);
         },
         "left the staging folder " + user + " in place: it is not the update's own"},
        {"an entry through a linked folder, matching the file outside",
         [&] { writeFile(journal, journalText("", {"file 0 " + identity(outside + "/notes.txt") + " plugins/notes.txt"})); },
         "names a path that leads out of the program folder: plugins/notes.txt"},
        {"an entry through a linked folder with a planted backup",
         [&] {
             writeFile(install + "/Upgrade/.backup/plugins/notes.txt", "planted");
             writeFile(journal, journalText("", {"file 1 " + identity(outside + "/notes.txt") + " plugins/notes.txt"}));
         },
         "names a path that leads out of the program folder: plugins/notes.txt"},
        {"a linked backup folder",
         [&] {
             ::symlink(QFile::encodeName(user).constData(), QFile::encodeName(install + "/Upgrade/.backup").constData());
             writeFile(journal, journalText("", {"file 1 " + identity(install + "/effects/flame.so") + " Upgrade/notes.txt"}));
         },
         "names a path that leads out of the program folder: Upgrade/notes.txt"},
        {"'..' after a percent-encoded NUL",
         [&] {
             writeFile(journal, journalText("", {"file 0 " + identity(user + "/thesis.txt") + " effects%00/../../user/thesis.txt"}));
         },
         "names a path that is not a plain name below the program folder: effects%00/../../user/thesis.txt"},
        {"a name ending in '..' after a NUL",
         [&] { writeFile(journal, journalText("", {"file 0 1 2 3 x%00/.."})); },
         "names a path that is not a plain name below the program folder: x%00/.."},
        {"a staging folder with a NUL",
         [&] { writeFile(journal, journalText(userEnc + "%00/..", {})); },
         "(a name holds a NUL)"},
        {"larger than any journal",
         [&] {
             writeFile(journal, "revudazede upgrade switch 1\n");
             ASSERT_EQ(::truncate(QFile::encodeName(journal).constData(), kUpgradeJournalMaxBytes + 1), 0);
         },
         QString("(is larger than %1 bytes)").arg(kUpgradeJournalMaxBytes)},
        {"a link to an endless device",
         [&] { ::symlink("/dev/zero", QFile::encodeName(journal).constData()); },
         "(is a device; moved to " + journal + ".not-a-file)"},
        {"line breaks only", [&] { writeFile(journal, QByteArray(1 << 20, '\n')); }, "(damaged)"},
        {"garbage",
         [&] {
             QByteArray bytes(64 * 1024, '\0');
             quint32 x = 7;
             for (char& c : bytes) {
                 x = x * 1664525u + 1013904223u;
                 c = char(x >> 24);
             }
             writeFile(journal, bytes);
         },
         "(damaged)"},
        {"a FIFO", [&] { ::mkfifo(QFile::encodeName(journal).constData(), 0600); },
         "(is a FIFO; moved to " + journal + ".not-a-file)"},
        {"a FIFO at the upgrade log and at the lock",
         [&] {
             writeFile(journal, QByteArray(100, 'x'));
             QDir().mkpath(install + "/Log");
             ::mkfifo(QFile::encodeName(install + "/Log/upgrade.log").constData(), 0600);
             ::mkfifo(QFile::encodeName(lock).constData(), 0600);
         },
         "(damaged)", -1,
         [&] {
             // The log and the lock that were FIFOs are files again; the
             // pipes were moved aside, not opened.
             EXPECT_TRUE(QFileInfo(install + "/Log/upgrade.log").isFile());
             EXPECT_TRUE(QFileInfo::exists(install + "/Log/upgrade.log.not-a-file"));
             EXPECT_TRUE(QFileInfo::exists(lock + ".not-a-file"));
         }},
    };
    // What a run cut short may leave, file systems mounted inside the
    // folders a run removes or writes, a '\' in the installation's path and
    // two runs at once: the next run or start goes on, and nothing beyond
    // what runs made is touched.
    const QString token = "0123456789abcdef";
    const QString finishedEmpty = "interrupted upgrade finished from the journal: 0 files replaced, 0 files created";
    // A record of copies as a run writes it: its token, its staging folder,
    // when it began (seconds and nanoseconds), then a line for each copy.
    auto partsRecord = [&](const QByteArray& since, const QList<QByteArray>& copies) {
        QByteArray text = "revudazede upgrade parts 1\nrun " + token.toLatin1() + "\nstaging "
            + QUrl::toPercentEncoding(upgradeRealFolder(own)) + "\nsince " + since + "\n";
        for (const QByteArray& line : copies)
            text += line + "\n";
        writeFile(upgradePartsPath(install), text);
    };
    const QByteArray t = token.toLatin1();
    const QString copyName = install + "/effects/.flame.so." + token + ".upgrade-part";
    // What is at a run-copy name is removed only when it is provably the
    // copy: a part of its staged file made after the run began, or the very
    // file recorded once written whole.
    const struct
    {
        const char* name;
        QByteArray content;     // at the flame copy's name
        QByteArray since;       // the record's start ("" : now, after the file was made)
        const char* line;       // the record's line for it: intent, part (its identity) or copied (its identity, size, times)
        bool removed;
    } copyRows[] = {
        {"a part of its staged file, named by an intent line", "new f", "1 0", "intent", true},
        {"empty, named by an intent line and its identity", "", "1 0", "part", true},
        {"a user's file, named by an intent line", "a user's file", "1 0", "intent", false},
        {"a user's file, named by its identity", "a user's file", "1 0", "part", false},
        {"a part of its staged file, made before the run began", "new f", "", "intent", false},
        {"a user's file, named with its identity and size but other times", "a user's file", "1 0", "copied", false},
    };
    for (const auto& row : copyRows) {
        Case c{"", {}, row.removed ? "removed 1 new copies left by an upgrade cut short before its journal"
                                   : "left " + copyName + " in place: it is not provably the new copy", 3};
        c.name = row.name;
        c.plant = [&, row] {
            writeFile(copyName, row.content);
            QByteArray since = row.since;
            if (since.isEmpty()) {
                // (Later than the file's change time, whatever the clock's grain.)
                const qint64 later = QDateTime::currentMSecsSinceEpoch() / 1000 + 2;
                since = QByteArray::number(later) + " 0";
            }
            const QByteArray rel = "effects/.flame.so." + t + ".upgrade-part";
            const QList<QByteArray> id = identity(copyName).split(' ');
            QList<QByteArray> lines{"intent " + rel};
            if (qstrcmp(row.line, "part") == 0)
                lines << "part " + id[0] + ' ' + id[1] + ' ' + rel;
            if (qstrcmp(row.line, "copied") == 0)
                lines << "copied " + id[0] + ' ' + id[1] + ' ' + id[2] + " 1 2 3 4 " + rel;
            partsRecord(since, lines);
        };
        c.check = [&, row] {
            EXPECT_EQ(QFileInfo::exists(copyName), !row.removed);
            if (!row.removed) {
                EXPECT_EQ(readFile(copyName), row.content);
            }
        };
        cases.push_back(c);
    }
    {
        Case c{"a copy left unrecorded by a run killed as it made it, beside look-alikes, then a normal update",
               [&] {
                   // As runs before run tokens left it: in the way of no later run.
                   writeFile(install + "/effects/.flame.so.upgrade-part", "");
                   // The killed run's copy: its name on record, its identity not.
                   writeFile(copyName, "");
                   // On record as well, but a hard link to a user's file; and a
                   // user's file with the token that no record names.
                   hardLink(user + "/thesis.txt", install + "/effects/.glow.so." + token + ".upgrade-part");
                   writeFile(install + "/effects/.user.so." + token + ".upgrade-part", "a user's file");
                   writeFile(own + "/effects/glow.so", "new glow");
                   partsRecord("1 0", {"intent effects/.flame.so." + t + ".upgrade-part",
                                       "intent effects/.glow.so." + t + ".upgrade-part"});
               },
               "removed 1 new copies left by an upgrade cut short before its journal", 3};
        c.check = [&] {
            EXPECT_FALSE(QFileInfo::exists(copyName));
            EXPECT_TRUE(QFileInfo::exists(install + "/effects/.flame.so.upgrade-part"));
            EXPECT_EQ(readFile(install + "/effects/.glow.so." + token + ".upgrade-part"), "a user's work");
            EXPECT_EQ(readFile(install + "/effects/.user.so." + token + ".upgrade-part"), "a user's file");
        };
        cases.push_back(c);
    }
    {
        // Killed after the journal's or the record's new file was made and
        // before it was put in place: both hold the whole of what the run
        // wrote. Look-alikes of their names do not.
        const QString journalPart = install + "/Upgrade/.switch-journal." + token + ".upgrade-part";
        const QString partsPart = install + "/Upgrade/.switch-parts." + token + ".upgrade-part";
        const QStringList lookAlikes{
            install + "/Upgrade/.switch-journal.fedcba9876543210.upgrade-part", // a user's text
            install + "/Upgrade/.switch-parts.00000000000000aa.upgrade-part",   // a hard link to a user's file
            install + "/Upgrade/.switch-parts.00000000000000bb.upgrade-part",   // empty: nothing tells whose
            install + "/Upgrade/.switch-journal.0123456789abcdef0.upgrade-part", // another run's journal in it
            install + "/Upgrade/.switch-journal.Ab12Cd.upgrade-part",           // named as earlier runs did, a user's text
        };
        // Named as earlier runs named it, holding a whole journal of a run.
        const QString olderJournalPart = install + "/Upgrade/.switch-journal.x1Y2z3.upgrade-part";
        Case c{"the journal's and the record's new files left by a run killed before it put them in place, then a "
               "normal update",
               [&, journalPart, partsPart, lookAlikes, olderJournalPart] {
                   QByteArray text = journalText("", {});
                   text.replace("\nend", "\nrun " + t + "\nend");
                   writeFile(journalPart, text);
                   writeFile(olderJournalPart, text);
                   writeFile(partsPart, "revudazede upgrade parts 1\nrun " + t + "\n");
                   writeFile(lookAlikes[0], "a user's file");
                   hardLink(user + "/thesis.txt", lookAlikes[1]);
                   writeFile(lookAlikes[2], "");
                   writeFile(lookAlikes[3], text);
                   writeFile(lookAlikes[4], "a user's file");
               },
               "removed 3 files an upgrade cut short left before it put them in place", 3};
        c.check = [&, journalPart, partsPart, lookAlikes, olderJournalPart] {
            EXPECT_FALSE(QFileInfo::exists(journalPart));
            EXPECT_FALSE(QFileInfo::exists(olderJournalPart));
            EXPECT_FALSE(QFileInfo::exists(partsPart));
            for (const QString& path : lookAlikes)
                EXPECT_TRUE(QFileInfo::exists(path)) << qPrintable(path);
            EXPECT_EQ(readFile(lookAlikes[0]), "a user's file");
            EXPECT_EQ(messages(install).filter("it is not provably a file an upgrade made").size(), 5);
        };
        cases.push_back(c);
    }
    cases.push_back({"a FIFO at the digest list", [&] { fifo(own + "/Upgrade/staged-files.sha256"); },
                     "the digest list Upgrade/staged-files.sha256 is a FIFO; nothing was changed", 2});
    cases.push_back({"a digest list of 2 GB",
                     [&] {
                         const QString list = own + "/Upgrade/staged-files.sha256";
                         writeFile(list, "");
                         ASSERT_EQ(::truncate(QFile::encodeName(list).constData(), qint64(2) << 30), 0);
                     },
                     QString("the digest list Upgrade/staged-files.sha256 is larger than %1 bytes")
                         .arg(kStagedDigestListMaxBytes),
                     2});
    {
        // Its files would be copied into the installation: the update is
        // refused whole.
        Case c{"a user's folder bound inside the staging folder",
               [&] { QDir().mkpath(own + "/x"); },
               "the staging folder " + own + " holds another file system or a bind mount at x; it is not read and "
               "nothing was changed", 2};
        c.binds = {{user, own + "/x"}};
        c.check = [&] {
            EXPECT_FALSE(QFileInfo::exists(install + "/x"));
            EXPECT_TRUE(QFileInfo::exists(own + "/effects/flame.so"));
        };
        cases.push_back(c);
    }
    for (const bool empty : {true, false}) {
        // A backup folder left by an earlier run with a mount inside is kept
        // aside whole, never taken for this run's own (which could then not
        // be removed at the end).
        Case c{empty ? "a user's empty folder bound inside a leftover backup folder, then a normal update"
                     : "a user's folder bound inside a leftover backup folder, then a normal update",
               [&] {
                   QDir().mkpath(install + "/Upgrade/.backup/mnt");
                   QDir().mkpath(user + "/empty");
               },
               "kept the backup of an earlier run as " + install + "/Upgrade/.backup-", 3};
        c.binds = {{empty ? user + "/empty" : user, install + "/Upgrade/.backup/mnt"}};
        c.check = [&] {
            EXPECT_FALSE(QFileInfo::exists(upgradeAppliedBackupFolder(install)));
            EXPECT_FALSE(QFileInfo::exists(upgradeBackupFolder(install)));
            EXPECT_EQ(QDir(install + "/Upgrade").entryList({".backup-2*"}, QDir::Dirs | QDir::Hidden).size(), 1);
        };
        cases.push_back(c);
    }
    {
        // Each control character in a path is written escaped: the log stays
        // one line per message.
        Case c{"a newline and a tab in the installation's path", [] {}, applied, 3};
        c.installName = "ins\ntall\tation";
        c.check = [&] {
            const QStringList lines = logLines(install);
            for (const QString& line : lines)
                EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:").match(line).hasMatch()) << qPrintable(line);
            EXPECT_EQ(lines.filter("targetDir=" + tmp.path() + "/ins\\ntall\\tation").size(), 1);
        };
        cases.push_back(c);
    }
    {
        Case c{"a user's folder bound inside the update's own staging folder, the switch finished by a start",
               [&] {
                   QDir().mkpath(own + "/x");
                   writeFile(journal, journalText(QUrl::toPercentEncoding(own), {}));
               },
               finishedEmpty};
        c.binds = {{user, own + "/x"}};
        cases.push_back(c);
    }
    {
        Case c{"a user's folder bound inside the installation, named by a journal",
               [&] {
                   QDir().mkpath(install + "/mnt");
                   writeFile(journal, journalText("", {"file 0 " + identity(user + "/thesis.txt") + " mnt/thesis.txt"}));
               },
               "names a path that leads out of the program folder: mnt/thesis.txt"};
        c.binds = {{user, install + "/mnt"}};
        cases.push_back(c);
    }
    {
        Case c{"a user's folder bound inside the backup folder a journal names",
               [&] {
                   QDir().mkpath(install + "/Upgrade/.backup/mnt");
                   QByteArray text = journalText("", {});
                   const QList<QByteArray> id = identity(install + "/Upgrade/.backup").split(' ');
                   text.replace("\nend", "\nbackup " + id[0] + ' ' + id[1] + "\nend");
                   writeFile(journal, text);
               },
               finishedEmpty};
        c.binds = {{user, install + "/Upgrade/.backup/mnt"}};
        cases.push_back(c);
    }
    {
        // The old file would be put back from the backup through the mount.
        Case c{"a user's folder bound inside the backup folder, named by a journal's entry",
               [&] {
                   QDir().mkpath(install + "/Upgrade/.backup/mnt");
                   writeFile(journal, journalText("", {"file 1 " + identity(user + "/thesis.txt") + " mnt/thesis.txt"}));
               },
               "names a path that leads out of the program folder: mnt/thesis.txt"};
        c.binds = {{user, install + "/Upgrade/.backup/mnt"}};
        cases.push_back(c);
    }
    {
        Case c{"a user's folder bound inside the installation where the update writes",
               [&] {
                   QDir().mkpath(install + "/mnt");
                   writeFile(own + "/mnt/new.so", "new");
               },
               "its folder leads out of the program folder or onto another file system", 2};
        c.binds = {{user, install + "/mnt"}};
        cases.push_back(c);
    }
    {
        // Read with '\' turned into '/', the installation would be the
        // user's folder "user/install".
        Case c{"a '\\' in the installation's path, a user's folder at the path with '/'",
               [&] {
                   writeFile(user + "/install/effects/flame.so", "a user's flame");
                   writeFile(user + "/install/Revudazede", "a user's program");
               },
               applied, 3};
        c.installName = "user\\install";
        cases.push_back(c);
    }
    {
        Case c{"a journal in an installation with a '\\' in its path, a user's look-alike at the path with '/'",
               [&] {
                   writeFile(journal, journalText("", {}));
                   writeFile(user + "/install/Upgrade/.switch-journal", journalText("", {}));
               },
               finishedEmpty};
        c.installName = "user\\install";
        c.check = [&] { EXPECT_FALSE(QFileInfo::exists(journal)); };
        cases.push_back(c);
    }
    {
        Case c{"the Upgrade folder a link out, found by an Upgrade run with the installation's lock",
               [&] { linkUpgradeFolder(); }, upgradeLinked, 2};
        c.installationLock = true;
        cases.push_back(c);
    }
    {
        Case c{"the Upgrade folder a link out, found by a start with the installation's lock",
               [&] {
                   linkUpgradeFolder();
                   writeFile(journal, journalText("", {}));
               },
               upgradeLinked};
        c.installationLock = true;
        cases.push_back(c);
    }
    {
        // The first run holds the installation's lock while it waits for
        // its parent; a second one started with another runtime folder
        // finds it held. Then the first applies the update.
        Case c{"two Upgrade runs with different runtime folders", [] {},
               "another Upgrade.exe is already running; exiting", 3};
        c.installationLock = true;
        c.act = [&] {
            const QString hold = tmp.path() + "/run/hold";
            QFile holdFile(hold);
            holdFile.open(QIODevice::WriteOnly);
            holdFile.close();
            const QStringList args{"upgrade", "1", install + "/", "NoSuchProgram", own, install + "/", "2", "4242"};
            const pid_t first = ::fork();
            if (first == 0) {
                qputenv("XDG_RUNTIME_DIR", QFile::encodeName(tmp.path() + "/run/a"));
                UpgradeOptions o;
                o.ownParentPid = 0;
                o.waitForParent = [&](qint64, int) {
                    while (QFileInfo::exists(hold))
                        QThread::msleep(5);
                    ParentWaitResult r;
                    r.ended = true;
                    return r;
                };
                ::_exit(runUpgrade(args, o));
            }
            QElapsedTimer clock;
            clock.start();
            while (messages(install).filter("waiting for parent process 4242").isEmpty() && clock.elapsed() < 20000)
                QThread::msleep(5);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(tmp.path() + "/run/b"));
            UpgradeOptions o;
            o.ownParentPid = 0;
            o.waitForParent = [](qint64, int) {
                ParentWaitResult r;
                r.ended = true;
                return r;
            };
            const int second = runUpgrade(args, o);
            QFile::remove(hold);
            int status = 0;
            ::waitpid(first, &status, 0);
            return second == UpgradeAlreadyRunning && WIFEXITED(status) && WEXITSTATUS(status) == UpgradeRestartFailed;
        };
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install = tmp.path() + "/" + c.installName;
        journal = upgradeJournalPath(install);
        lay();
        c.plant();
        // The folders beside the installation (the installation itself
        // holds the pipes, which a snapshot would open).
        auto outsideNow = [&] {
            QMap<QString, QString> all;
            for (const QString& folder : {user, outside}) {
                const auto one = snapshot(folder);
                for (auto it = one.constBegin(); it != one.constEnd(); ++it)
                    all.insert(folder + "/" + it.key(), it.value());
            }
            all.insert("beside", QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(','));
            return all;
        };
        const auto before = outsideNow();
        const QStringList partsPlanted =
            QDir(install + "/Upgrade").entryList({"*.upgrade-part"}, QDir::Files | QDir::Hidden);
        // (The huge one is compared by its size: it is never read.)
        const QFileInfo journalInfo(journal);
        const bool plainJournal = journalInfo.isFile() && !journalInfo.isSymLink();
        const qint64 journalSize = plainJournal ? journalInfo.size() : -1;
        const QByteArray journalBefore = plainJournal && journalSize < (1 << 24) ? readFile(journal) : QByteArray();

        // In a child process: a start that waits for good fails the case
        // instead of the whole test program. The bound is generous: a start
        // that is merely slow on a busy machine still passes.
        QElapsedTimer clock;
        clock.start();
        const pid_t child = ::fork();
        if (child == 0) {
            // Bind mounts in a mount namespace of the child's own.
            if (!c.binds.isEmpty()
                && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
                ::_exit(77);
            for (const auto& bind : c.binds) {
                if (::mount(QFile::encodeName(bind.first).constData(), QFile::encodeName(bind.second).constData(), nullptr,
                            MS_BIND, nullptr) != 0)
                    ::_exit(77);
            }
            if (c.act)
                ::_exit(c.act() ? 0 : 1);
            if (c.runCode >= 0) {
                UpgradeOptions options;
                options.lockPath = c.installationLock ? QString() : lock;
                options.ownParentPid = 0;
                const int code = runUpgrade({"upgrade", "1", install + "/", "NoSuchProgram", own, install + "/", "2", "0"},
                                            options);
                ::_exit(code == c.runCode ? 0 : 1);
            }
            const UpgradeRecovery r = recoverInterruptedUpgrade(install, c.installationLock ? QString() : lock, own);
            ::_exit(r.outcome == UpgradeRecovery::Failed || r.outcome == UpgradeRecovery::Finished
                            || r.outcome == UpgradeRecovery::RolledBack
                        ? 0
                        : 1);
        }
        int status = 0;
        const int bound = 120000;
        bool ended = false;
        while (!(ended = ::waitpid(child, &status, WNOHANG) == child) && clock.elapsed() < bound)
            QThread::msleep(5);
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        ASSERT_TRUE(ended) << "the start waited for good";
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
            std::printf("[ skipped ] %s: no mount namespace or bind mount allowed here\n", c.name);
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        EXPECT_EQ(outsideNow(), before);
        EXPECT_EQ(readFile(user + "/thesis.txt"), "a user's work");
        EXPECT_EQ(readFile(outside + "/notes.txt"), "outside notes");
        const QStringList log = messages(install);
        // (A run repeats the reason in its own last line.)
        if (c.runCode < 0) {
            EXPECT_EQ(log.filter(c.said).size(), 1) << qPrintable(log.join('\n'));
        } else {
            EXPECT_GE(log.filter(c.said).size(), 1) << qPrintable(log.join('\n'));
        }
        if (plainJournal && c.said.startsWith('(')) {
            // A journal refused stays as it was for a look by hand.
            EXPECT_EQ(QFileInfo(journal).size(), journalSize);
            if (!journalBefore.isEmpty()) {
                EXPECT_EQ(readFile(journal), journalBefore);
            }
        }
        EXPECT_FALSE(QFileInfo(journal).isSymLink() && QFileInfo(journal).symLinkTarget() == "/dev/zero");
        EXPECT_EQ(readFile(install + "/effects/flame.so"), c.runCode == 3 ? "new flame" : "flame");
        if (c.runCode == 3) {
            // Applied, and nothing of the run left behind (a look-alike a
            // case planted stays).
            EXPECT_FALSE(QFileInfo::exists(journal));
            EXPECT_EQ(QFileInfo::exists(own), c.stagingStays);
            const QStringList partsAfter =
                QDir(install + "/Upgrade").entryList({"*.upgrade-part"}, QDir::Files | QDir::Hidden);
            for (const QString& part : partsAfter)
                EXPECT_TRUE(partsPlanted.contains(part)) << qPrintable(part);
        }
        if (c.check)
            c.check();
    }
}

// A start that finds a journal while a live Upgrade program holds the lock
// waits a little for it: one at its last steps (as earlier Upgrade programs
// were when they started the program again) leaves nothing to recover and
// nothing to warn about; one that stays is left its switch.
TEST(UpgradeJournalInput, AStartWaitsBrieflyForTheLocksHolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString install = tmp.path() + "/install";
    QDir().mkpath(install + "/Upgrade");
    const QString lock = UpgradeOptions::lockPathFor(install);
    EXPECT_EQ(lock, install + "/Upgrade/.upgrade-lock");
    for (const bool finishes : {true, false}) {
        SCOPED_TRACE(finishes ? "the holder finishes" : "the holder stays");
        writeFile(upgradeJournalPath(install), "revudazede upgrade switch 1\nstaging \nend 0\n");
        writeFile(lock, "");
        const int holder = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        std::thread lastSteps([&] {
            QThread::msleep(finishes ? 300 : 1500);
            if (finishes)
                QFile::remove(upgradeJournalPath(install));
            ::close(holder);
        });
        QElapsedTimer clock;
        clock.start();
        const UpgradeRecovery r = recoverInterruptedUpgrade(install, QString(), QString(), 1000);
        const qint64 waited = clock.elapsed();
        lastSteps.join();
        EXPECT_EQ(r.outcome, finishes ? UpgradeRecovery::NoJournal : UpgradeRecovery::UpgradeRunning);
        EXPECT_GE(waited, finishes ? 250 : 1000);
        EXPECT_EQ(QFileInfo::exists(upgradeJournalPath(install)), !finishes);
        QFile::remove(lock);
    }
}

// A journal refused is told as such: which file, and why; nothing was
// changed. A journal kept because the folder cannot be written is no
// refusal (the installation may be mixed).
TEST(UpgradeJournalInput, ARefusedJournalSaysWhatWasRefused)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString install = tmp.path() + "/install";
    writeFile(install + "/a.txt", "a");
    writeFile(upgradeJournalPath(install), "revudazede upgrade switch 1\nstaging \nfile 0 1 2 3 ../a.txt\nend 1\n");
    const UpgradeRecovery r = recoverInterruptedUpgrade(install, tmp.path() + "/lock");
    EXPECT_EQ(r.outcome, UpgradeRecovery::Failed);
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(r.why, upgradeJournalPath(install)
                         + ": names a path that is not a plain name below the program folder: ../a.txt");
    EXPECT_EQ(readFile(install + "/a.txt"), "a");
    EXPECT_TRUE(QFileInfo::exists(upgradeJournalPath(install)));
    EXPECT_FALSE(r.toldBefore);
}

// A journal refused for what it holds is refused once: later starts do not
// read it again nor tell of it again, until it changes. The note of it is
// the program's own: a look-alike is not believed, and the note goes with
// the journal.
TEST(UpgradeJournalInput, AJournalRefusedForWhatItHoldsIsToldOnce)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString install = tmp.path() + "/install";
    const QString journal = upgradeJournalPath(install);
    const QString note = upgradeRefusedNotePath(install);
    const QString bad = journal + ": names a path that is not a plain name below the program folder: ";
    writeFile(install + "/a.txt", "a");
    auto badJournal = [&](const QByteArray& name) {
        writeFile(journal, "revudazede upgrade switch 1\nstaging \nfile 0 1 2 3 " + name + "\nend 1\n");
    };
    const struct
    {
        const char* name;
        std::function<void()> change;
        bool toldBefore;
        QString why;
        bool byRun = false; // found by an Upgrade run, which tells no one but its log
    } steps[] = {
        {"found by an Upgrade run", [&] { badJournal("../a.txt"); }, false, bad + "../a.txt", true},
        {"first start", [] {}, false, bad + "../a.txt"},
        {"next start, unchanged", [] {}, true, bad + "../a.txt"},
        {"the journal changed", [&] { badJournal("../b.txt"); }, false, bad + "../b.txt"},
        {"the journal touched only", [&] {
             QThread::msleep(20);
             ::utimes(QFile::encodeName(journal).constData(), nullptr);
         }, false, bad + "../b.txt"},
        {"a look-alike note naming the journal as it is", [&] {
             QByteArray text = readFile(note);
             QFile::remove(note);
             writeFile(tmp.path() + "/user-note", text.replace("..%2Fb.txt", "x"));
             ::link(QFile::encodeName(tmp.path() + "/user-note").constData(), QFile::encodeName(note).constData());
         }, false, bad + "../b.txt"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        UpgradeFileOps runFiles;
        const UpgradeRecovery r = step.byRun ? recoverUpgradeSwitch(install, runFiles)
                                             : recoverInterruptedUpgrade(install, tmp.path() + "/lock");
        EXPECT_EQ(r.outcome, UpgradeRecovery::Failed);
        EXPECT_TRUE(r.refused);
        EXPECT_EQ(r.toldBefore, step.toldBefore);
        // Noted only once the user was told: a start killed before that
        // finds no note and tells again.
        if (!step.byRun && !step.toldBefore) {
            EXPECT_NE(readFile(note), r.refusalNote);
            EXPECT_TRUE(noteToldUpgradeRefusal(install, r));
        }
        EXPECT_EQ(QFileInfo::exists(note), !step.byRun);
        EXPECT_EQ(r.why, step.why);
        EXPECT_EQ(readFile(install + "/a.txt"), "a");
    }
    // (The look-alike, a hard link, only lost the name.)
    EXPECT_TRUE(readFile(tmp.path() + "/user-note").endsWith("%20x\n"));
    EXPECT_TRUE(readFile(note).endsWith("..%2Fb.txt\n"));
    // Gone with its journal, at the next run's look at the Upgrade folder;
    // a look-alike stays.
    UpgradeFileOps files;
    QFile::remove(journal);
    removeLeftUpgradeTemporaries(install, files);
    EXPECT_FALSE(QFileInfo::exists(note));
    // ... and at the main program's start, when the user removed the journal.
    badJournal("../c.txt");
    UpgradeRecovery told = recoverInterruptedUpgrade(install, tmp.path() + "/lock");
    ASSERT_TRUE(noteToldUpgradeRefusal(install, told));
    QFile::remove(journal);
    EXPECT_EQ(recoverInterruptedUpgrade(install, tmp.path() + "/lock").outcome, UpgradeRecovery::NoJournal);
    EXPECT_FALSE(QFileInfo::exists(note));
    // A note is not written for a journal changed since it was refused.
    badJournal("../d.txt");
    told = recoverInterruptedUpgrade(install, tmp.path() + "/lock");
    QThread::msleep(20);
    badJournal("../e.txt");
    EXPECT_FALSE(noteToldUpgradeRefusal(install, told));
    EXPECT_FALSE(QFileInfo::exists(note));
    QFile::remove(journal);
    ::link(QFile::encodeName(tmp.path() + "/user-note").constData(), QFile::encodeName(note).constData());
    removeLeftUpgradeTemporaries(install, files);
    EXPECT_TRUE(QFileInfo::exists(note));
}


// A journal the run wrote names its staging folder and marks it: that
// folder goes once the switch is finished, and only that one.
TEST(UpgradeJournalInput, TheRunsOwnStagingFolderGoesOnlyWithItsMarker)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString install = tmp.path() + "/install";
    const QString staging = tmp.path() + "/staging";
    writeFile(install + "/a.txt", "a");
    writeFile(staging + "/b.txt", "b");
    QDir().mkpath(install + "/Upgrade");
    UpgradeSwitchJournal journal;
    journal.stagingFolder = staging;
    QByteArray text;
    // Without a marker, and not the caller's own: kept.
    ASSERT_TRUE(encodeUpgradeJournal(journal, &text));
    writeFile(upgradeJournalPath(install), text);
    EXPECT_EQ(recoverInterruptedUpgrade(install, tmp.path() + "/lock").outcome, UpgradeRecovery::Finished);
    EXPECT_TRUE(QFileInfo::exists(staging + "/b.txt"));
    // The caller's own staging folder.
    writeFile(upgradeJournalPath(install), text);
    EXPECT_EQ(recoverInterruptedUpgrade(install, tmp.path() + "/lock", staging).outcome, UpgradeRecovery::Finished);
    EXPECT_FALSE(QFileInfo::exists(staging));
    // With the marker the run wrote, by identity.
    writeFile(staging + "/b.txt", "b");
    writeFile(upgradeStagingMarkerPath(staging), "");
    quint64 device = 0, inode = 0;
    qint64 size = 0;
    ASSERT_TRUE(upgradeFileIdentity(upgradeStagingMarkerPath(staging), &device, &inode, &size));
    journal.markerDevice = device;
    journal.markerInode = inode;
    ASSERT_TRUE(encodeUpgradeJournal(journal, &text));
    writeFile(upgradeJournalPath(install), text);
    EXPECT_EQ(recoverInterruptedUpgrade(install, tmp.path() + "/lock").outcome, UpgradeRecovery::Finished);
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_TRUE(messages(install).contains("removed the staging folder " + staging));
    EXPECT_EQ(readFile(install + "/a.txt"), "a");
}

// Too many files or too long a name for the bounds: the run stops before
// any name switches, and nothing is left of it.
TEST(UpgradeJournalInput, AJournalPastItsBoundsIsNeverWritten)
{
    UpgradeSwitchJournal journal;
    journal.stagingFolder = "/s";
    UpgradeSwitchEntry e;
    e.relative = QString(kUpgradeJournalMaxLineBytes, 'a');
    journal.entries.append(e);
    QByteArray text;
    EXPECT_FALSE(encodeUpgradeJournal(journal, &text));
    journal.entries.fill(UpgradeSwitchEntry{"a", false, 1, 2, 3}, kUpgradeJournalMaxEntries + 1);
    EXPECT_FALSE(encodeUpgradeJournal(journal, &text));
    journal.entries.resize(kUpgradeJournalMaxEntries);
    ASSERT_TRUE(encodeUpgradeJournal(journal, &text));
    EXPECT_LE(text.size(), kUpgradeJournalMaxBytes);
    UpgradeSwitchJournal back;
    ASSERT_TRUE(decodeUpgradeJournal(text, &back));
    EXPECT_EQ(back.entries.size(), kUpgradeJournalMaxEntries);
}

// A journal in an installation that cannot be written: nothing is tried (a
// half-done finish would leave it more mixed), the journal stays, and the
// outcome says why, for the notice the program shows.
TEST(UpgradeJournalInput, AReadOnlyInstallationKeepsTheJournalAndSaysWhy)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString install = tmp.path() + "/install";
    QDir().mkpath(install);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        auto say = [&](const QByteArray& text) {
            (void)!::write(pipeFds[1], text.constData(), size_t(text.size()));
            ::_exit(0);
        };
        // A private mount namespace; the installation a tmpfs made read-only
        // once the journal is in it.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", QFile::encodeName(install).constData(), "tmpfs", 0, "size=1m") != 0)
            say("skip");
        QDir().mkpath(install + "/Upgrade");
        writeFile(install + "/a.txt", "old a");
        writeFile(upgradeTemporaryFor(install + "/a.txt"), "new a");
        UpgradeSwitchJournal journal;
        UpgradeSwitchEntry e;
        e.relative = "a.txt";
        e.existed = true;
        upgradeFileIdentity(upgradeTemporaryFor(install + "/a.txt"), &e.device, &e.inode, &e.size);
        journal.entries.append(e);
        QByteArray text;
        encodeUpgradeJournal(journal, &text);
        writeFile(upgradeJournalPath(install), text);
        if (::mount(nullptr, QFile::encodeName(install).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            say("skip");
        const UpgradeRecovery r = recoverInterruptedUpgrade(install, tmp.path() + "/lock");
        say(QByteArray::number(int(r.outcome)) + ' ' + readFile(install + "/a.txt") + ' '
            + QByteArray::number(QFileInfo::exists(upgradeJournalPath(install))) + ' ' + r.message.toUtf8());
    }
    const QByteArray answer = childAnswer(pipeFds, child);
    if (answer == "skip")
        GTEST_SKIP() << "no mount namespace here";
    const QString expected = QString("%1 old a 1 interrupted upgrade cannot be finished or rolled back: the program "
                                     "folder %2 cannot be written (Read-only file system); the journal is kept")
                                 .arg(int(UpgradeRecovery::Failed))
                                 .arg(install);
    EXPECT_EQ(QString::fromUtf8(answer), expected);
}

} // namespace
