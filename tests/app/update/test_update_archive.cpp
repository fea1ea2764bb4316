// Archive extraction with the real 7z program, staging of an update and the
// hand-over to the Upgrade program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ChildAnswer.h"
#include "ArchiveExtractor.h"
#include "UpgradeHandOver.h"
#include "../../upgrade/UpgradeTestSupport.h"

namespace {

using upgrade_test::readFile;
using upgrade_test::writeFile;

// Every path below folder, relative, sorted; links are listed, not followed.
QStringList tree(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

class ArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("7z").isEmpty())
            GTEST_SKIP() << "the 7z program is not installed";
        ASSERT_TRUE(tmp.isValid());
        src = tmp.path() + "/src";
        target = tmp.path() + "/out/target";
        writeFile(src + "/Revudazede", "program");
        writeFile(src + "/effects/revudazede_effect_flame.so", QByteArray(3000, 'f'));
        writeFile(src + "/Config/LW001.LW", "<project/>");
    }

    // Runs "7z a" in workDir; the archive is created in the temporary folder.
    QString make7z(const QString& name, const QStringList& switches, const QStringList& files,
                   const QString& workDir)
    {
        const QString archive = tmp.path() + "/" + name;
        QFile::remove(archive);
        QProcess p;
        p.setWorkingDirectory(workDir);
        p.start("7z", QStringList{"a"} + switches + QStringList{archive} + files);
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().constData() << p.readAllStandardError().constData();
        return archive;
    }

    QTemporaryDir tmp;
    QString src;
    QString target;
};

TEST_F(ArchiveTest, ExtractsEveryFormatIntoAnEmptyTarget)
{
    const QStringList files{"Revudazede", "effects", "Config"};
    const QStringList expected{"Config", "Config/LW001.LW", "Revudazede", "effects",
                               "effects/revudazede_effect_flame.so"};
    struct Case { const char* name; QStringList switches; };
    const Case cases[] = {
        {"update.7z", {}},
        {"update.zip", {"-tzip"}},
        {"update.tar", {"-ttar"}},
    };
    ArchiveExtractor extractor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(target).removeRecursively();
        const QString archive = make7z(c.name, c.switches, files, src);

        QVector<ArchiveEntry> entries;
        QString error;
        ASSERT_TRUE(extractor.listEntries(archive, &entries, &error)) << qPrintable(error);
        EXPECT_EQ(entries.size(), 5);
        for (const ArchiveEntry& e : qAsConst(entries)) {
            EXPECT_EQ(e.isDirectory, e.path == "effects" || e.path == "Config") << qPrintable(e.path);
            EXPECT_FALSE(e.isLink);
        }

        int count = -1;
        ASSERT_TRUE(extractor.extract(archive, target, &count, &error)) << qPrintable(error);
        EXPECT_EQ(count, 3);
        // Nothing but the archive's entries: the staging folder is gone.
        EXPECT_EQ(tree(target), expected);
        EXPECT_EQ(readFile(target + "/effects/revudazede_effect_flame.so"), QByteArray(3000, 'f'));
        EXPECT_EQ(readFile(target + "/Config/LW001.LW"), QByteArray("<project/>"));
    }
}

TEST_F(ArchiveTest, EntriesThatLeaveTheTargetAreRefusedBeforeAnythingIsWritten)
{
    // Files outside the target that a hostile archive would write.
    const QString outsideDir = tmp.path() + "/outside";
    writeFile(outsideDir + "/evil.txt", "evil");
    const QString absoluteFile = outsideDir + "/evil.txt";
    ASSERT_TRUE(QFile::link("/etc/hostname", src + "/hostlink"));
    ASSERT_TRUE(QFile::link(tmp.path() + "/outside", src + "/dirlink"));
    ASSERT_EQ(::link(QFile::encodeName(src + "/Revudazede").constData(),
                     QFile::encodeName(src + "/hardcopy").constData()), 0);

    // A name with a line break: listed by some archivers with the break
    // replaced, written with it.
    writeFile(src + "/a\nPath = b", "evil");

    struct Case { const char* name; QStringList switches; QStringList files; const char* reason; };
    const Case cases[] = {
        {"newline.7z", {}, {"a\nPath = b"}, "control character"},
        {"newline.zip", {"-tzip"}, {"a\nPath = b"}, "control character"},
        {"absolute.7z", {"-spf"}, {absoluteFile}, "absolute path"},
        {"absolute.tar", {"-ttar", "-spf"}, {absoluteFile}, "absolute path"},
        {"parent.zip", {"-tzip", "-spf"}, {"../outside/evil.txt"}, "parent folder"},
        {"parent.7z", {"-spf"}, {"../outside/evil.txt"}, "parent folder"},
        {"symlink.7z", {"-snl"}, {"Revudazede", "hostlink"}, "link"},
        {"dirlink.tar", {"-ttar", "-snl"}, {"dirlink"}, "link"},
        {"hardlink.tar", {"-ttar", "-snh"}, {"Revudazede", "hardcopy"}, "link"},
    };
    ArchiveExtractor extractor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = make7z(c.name, c.switches, c.files, src);
        // Extraction would recreate the outside file: remove it first.
        QFile::remove(absoluteFile);
        QDir(target).removeRecursively();

        int count = -1;
        QString error;
        EXPECT_FALSE(extractor.extract(archive, target, &count, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << qPrintable(error);
        EXPECT_EQ(count, 0);
        EXPECT_TRUE(tree(target).isEmpty()) << qPrintable(tree(target).join(','));
        EXPECT_FALSE(QFile::exists(absoluteFile));
        EXPECT_TRUE(tree(outsideDir).isEmpty());
        EXPECT_EQ(QDir(tmp.path() + "/out").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"target"});
        writeFile(absoluteFile, "evil");
    }
}

TEST_F(ArchiveTest, WhatTheArchiverWritesIsCheckedAgain)
{
    // An archiver that lists one harmless file but writes a link to a file
    // outside the target on extraction.
    const QString fake = tmp.path() + "/fake7z";
    writeFile(fake,
              "#!/bin/sh\n"
              "case \"$1\" in\n"
              "l) if [ \"$2\" = -slt ]; then\n"
              "   printf -- '----------\\nPath = a.txt\\nFolder = -\\nAttributes = A -rw-r--r--\\n\\n'\n"
              "   else printf -- '1 files\\n'; fi;;\n"
              "x) for a; do case \"$a\" in -o*) out=\"${a#-o}\";; esac; done\n"
              "   ln -s /etc/hostname \"$out/a.txt\";;\n"
              "esac\n");
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString archive = make7z("plain.7z", {}, {"Revudazede"}, src);

    QString error;
    EXPECT_FALSE(ArchiveExtractor(fake).extract(archive, target, nullptr, &error));
    EXPECT_TRUE(error.contains("link")) << qPrintable(error);
    EXPECT_TRUE(tree(target).isEmpty()) << qPrintable(tree(target).join(','));
}

// Listings that a name with a line break has split, from an archiver that
// prints names as they are: the split must never pass for two names.
TEST_F(ArchiveTest, ListingsSplitByALineBreakAreRefused)
{
    struct Case { const char* name; const char* listing; const char* totals; const char* reason; };
    const Case cases[] = {
        {"a break that starts a new entry", "Path = a.txt\\nPath = ../b\\nFolder = -\\n", "1 files",
         "holds 1"},
        {"a break that starts no field", "Path = a\\nb.txt\\nFolder = -\\n", "1 files", "line break"},
        {"a break that repeats a field", "Path = a\\nFolder = +\\nFolder = -\\n", "1 files", "line break"},
        {"no totals line", "Path = a.txt\\nFolder = -\\n", "", "no count"},
    };
    const QString archive = make7z("plain.7z", {}, {"Revudazede"}, src);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fake = tmp.path() + "/fake7z";
        writeFile(fake, QByteArray("#!/bin/sh\n"
                                   "case \"$1\" in\n"
                                   "l) if [ \"$2\" = -slt ]; then printf -- '----------\\n")
                            + c.listing + "\\n'; else printf -- '------\\n" + c.totals + "\\n'; fi;;\n"
                            + "x) for a; do case \"$a\" in -o*) out=\"${a#-o}\";; esac; done; echo x > \"$out/a.txt\";;\n"
                              "esac\n");
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(target).removeRecursively();
        QString error;
        EXPECT_FALSE(ArchiveExtractor(fake).extract(archive, target, nullptr, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << qPrintable(error);
        EXPECT_TRUE(tree(target).isEmpty()) << qPrintable(tree(target).join(','));
    }
}

TEST_F(ArchiveTest, ArchiverFailuresAndBusyTargetsAreReported)
{
    const QString good = make7z("good.7z", {}, {"Revudazede"}, src);
    const QString corrupt = tmp.path() + "/corrupt.7z";
    writeFile(corrupt, "7z\xBC\xAF\x27\x1C this is not an archive");
    const QString truncated = tmp.path() + "/truncated.7z";
    writeFile(truncated, readFile(make7z("big.7z", {"-mx0"}, {"effects"}, src)).left(100));

    struct Case { const char* name; QString program; QString archive; bool busyTarget; const char* errorPart; };
    const Case cases[] = {
        {"corrupt archive", QString(), corrupt, false, "exit code"},
        {"truncated archive", QString(), truncated, false, "exit code"},
        {"missing archive", QString(), tmp.path() + "/none.7z", false, "not found"},
        {"missing archiver", tmp.path() + "/no-such-7z", good, false, "cannot start"},
        {"target not empty", QString(), good, true, "not empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(target).removeRecursively();
        if (c.busyTarget)
            writeFile(target + "/old.txt", "old");
        QString error;
        EXPECT_FALSE(ArchiveExtractor(c.program).extract(c.archive, target, nullptr, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.errorPart))) << qPrintable(error);
        EXPECT_EQ(tree(target), c.busyTarget ? QStringList{"old.txt"} : QStringList());
    }
}

TEST(ArchiveEntryCheck, NamesThatCouldLeaveTheTarget)
{
    struct Case { const char* path; bool isLink; bool ok; };
    const Case cases[] = {
        {"a/b/c.txt", false, true},
        {"a/..b/c", false, true},        // ".." only as a whole component
        {"./a", false, true},
        {"", false, false},
        {"/etc/passwd", false, false},
        {"C:\\Windows\\x.dll", false, false},
        {"a/../../x", false, false},
        {"..\\x", false, false},
        {"a\nPath = b", false, false},
        {"a/link", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ArchiveEntry e;
        e.path = QString::fromUtf8(c.path);
        e.isLink = c.isLink;
        EXPECT_EQ(ArchiveExtractor::entryProblem(e, "/tmp/target").isEmpty(), c.ok);
    }
}

// ---- staging and hand-over -------------------------------------------------

TEST_F(ArchiveTest, StagingVerifiesTheChecksumAndReplacesAnOldStagingFolder)
{
    const QString archive = make7z("update.7z", {}, {"Revudazede", "effects"}, src);
    const QByteArray digest = QCryptographicHash::hash(readFile(archive), QCryptographicHash::Sha256).toHex();
    const QString staging = tmp.path() + "/staging";
    ArchiveExtractor extractor;

    writeFile(staging + "/leftover.so", "from an earlier attempt");
    int files = -1;
    QString error;
    EXPECT_FALSE(stageUpdateArchive(archive, QByteArray(64, '0'), staging, extractor, &files, &error));
    EXPECT_TRUE(error.contains("checksum")) << qPrintable(error);
    EXPECT_EQ(tree(staging), QStringList{"leftover.so"});

    ASSERT_TRUE(stageUpdateArchive(archive, digest.toUpper(), staging, extractor, &files, &error)) << qPrintable(error);
    EXPECT_EQ(files, 2);
    EXPECT_EQ(tree(staging), (QStringList{"Revudazede", "effects", "effects/revudazede_effect_flame.so"}));

    ASSERT_TRUE(stageUpdateArchive(archive, QByteArray(), staging, extractor, &files, &error)) << qPrintable(error);
    EXPECT_EQ(files, 2);
}

TEST(UpgradeHandOver, ArgumentList)
{
    EXPECT_EQ(upgradeArguments(12, "/opt/rvz", "Revudazede", "/data/Update/staging", 2, 4242),
              (QStringList{"upgrade", "12", "/opt/rvz/", "Revudazede", "/data/Update/staging", "/opt/rvz/", "2", "4242"}));

    struct Case { const char* folder; int language; const char* folderArg; const char* languageArg; };
    const Case cases[] = {
        {"/opt/rvz/", 1, "/opt/rvz/", "1"},
        {"/opt/rvz//", 2, "/opt/rvz/", "2"},
        {"/opt/rvz", 0, "/opt/rvz/", "1"},
        {"/opt/rvz", 3, "/opt/rvz/", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const QStringList args = upgradeArguments(1, c.folder, "R", "/s", c.language, 7);
        ASSERT_EQ(args.size(), 8);
        EXPECT_EQ(args[2], c.folderArg);
        EXPECT_EQ(args[5], c.folderArg);
        EXPECT_EQ(args[6], c.languageArg);
    }
    EXPECT_EQ(upgradeProgramPath("/opt/rvz/"), "/opt/rvz/Upgrade/Upgrade");
}

TEST(UpgradeHandOver, CountsWhatTheUpgradeProgramWillCopy)
{
    QTemporaryDir tmp;
    const QString s = tmp.path();
    for (const char* f : {"a.so", "sub/b", "UpgradeTool/a.so", "Upgrade/Upgrade", "upgrade/x.so", ".hidden",
                          "sub/.hidden", ".cache/c"})
        writeFile(s + "/" + f, "x");
    // Dot-files are update files like the rest; only the top-level Upgrade
    // folder is left out.
    EXPECT_EQ(countStagedFiles(s), 6);
    // A file named like the folder is copied.
    QTemporaryDir other;
    writeFile(other.path() + "/Upgrade", "x");
    writeFile(other.path() + "/b.so", "x");
    EXPECT_EQ(countStagedFiles(other.path()), 2);
}

class HandOverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        program = tmp.path() + "/program";
        staging = tmp.path() + "/staging";
        upgrade = program + "/Upgrade/Upgrade";
        writeFile(upgrade, "#!/bin/sh\n");
        QFile::setPermissions(upgrade, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(staging + "/Revudazede", "new");
        writeFile(staging + "/effects/x.so", "new");
        exe = "Revudazede";
    }

    UpgradeLauncher recorder(bool result)
    {
        return [this, result](const UpgradeLaunch& l, QString* error) {
            launches << l;
            if (!result)
                *error = "refused by the system";
            return result;
        };
    }

public: // the failure table prepares its cases through these
    QTemporaryDir tmp;
    QString program, staging, upgrade, exe;
    QList<UpgradeLaunch> launches;
};

TEST_F(HandOverTest, StartsTheUpgradeProgramWithTheExactArguments)
{
    QString error;
    ASSERT_TRUE(handOverToUpgrade(program, "Revudazede", staging, 2, &error, recorder(true))) << qPrintable(error);
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches[0].program, upgrade);
    EXPECT_EQ(launches[0].workingDirectory, program);
    EXPECT_EQ(launches[0].arguments,
              (QStringList{"upgrade", "2", program + "/", "Revudazede", staging, program + "/", "2",
                           QString::number(QCoreApplication::applicationPid())}));
}

TEST_F(HandOverTest, NothingStartsWhenTheHandOverCannotWork)
{
    struct Case { const char* name; std::function<void(HandOverTest*)> prepare; QString folder; bool launcherResult; int launches; const char* errorPart; };
    const Case cases[] = {
        {"no Upgrade program", [](HandOverTest* t) { QFile::remove(t->upgrade); }, QString(), true, 0, "Upgrade program"},
        {"Upgrade program not executable", [](HandOverTest* t) { QFile::setPermissions(t->upgrade, QFile::ReadOwner); }, QString(), true, 0, "Upgrade program"},
        {"program folder missing", [](HandOverTest*) {}, "/nonexistent/revudazede", true, 0, "cannot be written"},
        {"nothing staged", [](HandOverTest* t) { QDir(t->staging).removeRecursively(); }, QString(), true, 0, "no update files"},
        {"only Upgrade files staged", [](HandOverTest* t) {
             QDir(t->staging).removeRecursively();
             writeFile(t->staging + "/Upgrade/Upgrade", "x");
         }, QString(), true, 0, "no update files"},
        {"start refused", [](HandOverTest*) {}, QString(), false, 1, "refused by the system"},
        // Bytes that are not UTF-8 ("M\xfcller") arrive as U+FFFD: a folder of
        // that spelling is another one, here one that would otherwise do.
        {"program folder name not valid", [](HandOverTest* t) {
             t->program = t->tmp.path() + QString::fromUtf8("/M\xef\xbf\xbdller");
             writeFile(t->program + "/Upgrade/Upgrade", "#!/bin/sh\n");
             QFile::setPermissions(t->program + "/Upgrade/Upgrade", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
         }, QString(), true, 0, "not valid in this system's encoding"},
        {"staging folder name not valid", [](HandOverTest* t) {
             t->staging = t->tmp.path() + QString::fromUtf8("/st\xef\xbf\xbdging");
             writeFile(t->staging + "/Revudazede", "new");
         }, QString(), true, 0, "not valid in this system's encoding"},
        // The Upgrade program would start a look-alike file by this name.
        {"program file name not valid", [](HandOverTest* t) {
             t->exe = QString::fromUtf8("Revudazede\xef\xbf\xbd");
         }, QString(), true, 0, "the program file"},
        // Told before the program closes: the Upgrade program would refuse
        // to write through it, and the program would be gone.
        {"a folder of the installation linked out", [](HandOverTest* t) {
             QDir().mkpath(t->tmp.path() + "/elsewhere");
             ASSERT_EQ(::symlink(QFile::encodeName(t->tmp.path() + "/elsewhere").constData(),
                                 QFile::encodeName(t->program + "/effects").constData()), 0);
         }, QString(), true, 0, "leads out of the program folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        launches.clear();
        c.prepare(this);
        QString error;
        EXPECT_FALSE(handOverToUpgrade(c.folder.isEmpty() ? program : c.folder, exe, staging, 1, &error,
                                       recorder(c.launcherResult)));
        EXPECT_EQ(launches.size(), c.launches);
        EXPECT_TRUE(error.contains(QLatin1String(c.errorPart))) << qPrintable(error);
    }
}

} // namespace

// The start's notices name what they are about. A refused journal changed
// nothing: its notice says what was refused and that nothing was changed,
// and nothing about mixed files or making the folder writable.
TEST(UpgradeHandOver, NoticesOfAnInterruptedUpdateSayWhatHappened)
{
    const QString what = "/opt/rev/Upgrade/.switch-journal: damaged";
    for (const int language : {1, 2}) {
        SCOPED_TRACE(language);
        const QString refused = refusedUpgradeJournalNoticeText(language, "/opt/rev", what);
        EXPECT_TRUE(refused.contains(what));
        EXPECT_TRUE(refused.contains("/opt/rev"));
        const QString mixed = interruptedUpgradeNoticeText(language, "/opt/rev", "reason");
        EXPECT_NE(refused, mixed);
        if (language == 2) {
            EXPECT_TRUE(refused.contains("Nothing in the program folder /opt/rev was changed"));
            EXPECT_FALSE(refused.contains("mixed"));
            EXPECT_FALSE(refused.contains("writable"));
        } else {
            EXPECT_TRUE(refused.contains(QString::fromUtf8("没有任何改动")));
            EXPECT_FALSE(refused.contains(QString::fromUtf8("混用")));
        }
    }
}

// The notice after a failed update says what failed, that the program is as
// it was and which version runs; the one of a running Upgrade program names
// it.
TEST(UpgradeHandOver, NoticesOfAFailedOrRunningUpdateSayWhatAndWho)
{
    const QString reason = "staged file does not match the digest list: effects/x.so";
    for (const int language : {1, 2}) {
        SCOPED_TRACE(language);
        const QString failed = upgradeFailedNoticeText(language, "/opt/rev", reason, "1.4.2");
        for (const QString& part : {reason, QString("/opt/rev"), QString("1.4.2")})
            EXPECT_TRUE(failed.contains(part)) << qPrintable(part);
        const QString running = upgradeStillRunningNoticeText(language, "/opt/rev", "process 4242 of user alice");
        EXPECT_TRUE(running.contains("process 4242 of user alice"));
        EXPECT_TRUE(upgradeStillRunningNoticeText(language, "/opt/rev").contains("/opt/rev"));
    }
}

// The download step clears the staging folder before it unpacks: a user's
// folder bind-mounted there is not walked (its files stay) and the window
// says why; a link there goes as a link, never followed.
TEST(UpdateStaging, AFolderMountedOrLinkedAtTheStagingFolderIsNeverEmptied)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString user = tmp.path() + "/user";
    writeFile(user + "/photos/1.jpg", "photo");
    const QString linked = tmp.path() + "/linked-staging";
    ASSERT_EQ(::symlink(QFile::encodeName(user).constData(), QFile::encodeName(linked).constData()), 0);
    QString error;
    int files = 0;
    stageUpdateArchive(tmp.path() + "/none.7z", QByteArray(), linked, ArchiveExtractor(), &files, &error);
    EXPECT_EQ(readFile(user + "/photos/1.jpg"), "photo");

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const QString bound = tmp.path() + "/staging";
    QDir().mkpath(bound);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        QByteArray out = "skip";
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount(QFile::encodeName(user).constData(), QFile::encodeName(bound).constData(), nullptr, MS_BIND,
                       nullptr)
                == 0) {
            QString why;
            const bool ok = stageUpdateArchive(tmp.path() + "/none.7z", QByteArray(), bound, ArchiveExtractor(), &files,
                                               &why);
            out = QByteArray::number(ok) + " " + readFile(bound + "/photos/1.jpg") + " " + why.toUtf8();
        }
        (void)!::write(pipeFds[1], out.constData(), size_t(out.size()));
        ::_exit(0);
    }
    const QByteArray answer = childAnswer(pipeFds, child);
    if (answer == "skip")
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(QString::fromUtf8(answer), "0 photo the staging folder " + bound
                                             + " is a mount point (another file system or a bind mount); it is not "
                                               "emptied");
    EXPECT_EQ(readFile(user + "/photos/1.jpg"), "photo");
}
