#include "FileAssociation.h"
#include "HostileInput.h"
#include "ProjectRecovery.h"
#include "SingleInstance.h"
#include "TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// --- single instance ---------------------------------------------------------

TEST(SingleInstance, IsolatedRunsFollowTheSwitchTable)
{
    struct Case
    {
        QStringList env;
        bool isolated;
    };
    const Case cases[] = {
        {{}, false},
        {{QStringLiteral("PATH=/usr/bin")}, false},
        {{QStringLiteral("REVUDAZEDE_AUTOMATION=1")}, true},
        {{QStringLiteral("REVUDAZEDE_AUTOMATION=")}, true}, // presence counts, not the value
        {{QStringLiteral("REVUDAZEDE_AUTOMATION_SIMULATOR=1")}, true},
        {{QStringLiteral("REVUDAZEDE_VIDEO_BENCHMARK=")}, true},
        {{QStringLiteral("REVUDAZEDE_AUTOMATION_GUIDED=1")}, true},
        {{QStringLiteral("REVUDAZEDE_AUTOMATION_PREVIEW_2D=1")}, true},
        // The batch-add benchmark measures a normal instance.
        {{QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK=1")}, false},
        // Report paths and the quit flag alone start no run.
        {{QStringLiteral("REVUDAZEDE_AUTOMATION_QUIT=1"), QStringLiteral("REVUDAZEDE_AUTOMATION_REPORT=/x")}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(singleinstance::isIsolatedRun(c.env), c.isolated) << c.env.join(QLatin1Char(' ')).toStdString();
}

TEST(SingleInstance, KeyDependsOnDataRootAndIsolation)
{
    const QString a = singleinstance::instanceKey(QStringLiteral("Revudazede"), QStringLiteral("/data/a"), false, 42);
    EXPECT_TRUE(a.startsWith(QStringLiteral("Revudazede-")));
    EXPECT_EQ(a, singleinstance::instanceKey(QStringLiteral("Revudazede"), QStringLiteral("/data/a/"), false, 7));
    EXPECT_NE(a, singleinstance::instanceKey(QStringLiteral("Revudazede"), QStringLiteral("/data/b"), false, 42));
    EXPECT_EQ(singleinstance::instanceKey(QStringLiteral("Revudazede"), QStringLiteral("/data/a"), true, 42),
              a + QStringLiteral("-isolated-42"));
}

TEST(SingleInstance, SecondGuardOfAKeyIsRefusedUntilTheFirstGoes)
{
    const QString key = QStringLiteral("guard-test-%1").arg(QCoreApplication::applicationPid());
    auto first = std::make_unique<SingleInstanceGuard>(key);
    ASSERT_TRUE(first->acquire());
    EXPECT_TRUE(first->lockPath().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    SingleInstanceGuard second(key);
    EXPECT_FALSE(second.acquire());
    SingleInstanceGuard other(key + QStringLiteral("-isolated-1"));
    EXPECT_TRUE(other.acquire());
    first.reset();
    EXPECT_TRUE(second.acquire());
}

TEST(SingleInstance, StaleLockOfADeadProcessIsTakenOver)
{
    const QString key = QStringLiteral("stale-test-%1").arg(QCoreApplication::applicationPid());
    const QString path = singleinstance::lockFilePath(key);
    // A lock file as a crashed holder leaves it: a pid that does not run.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("999999\nRevudazede\nlocalhost\n");
    file.close();
    SingleInstanceGuard guard(key);
    EXPECT_TRUE(guard.acquire());
}

// One program per data folder however it is started: a start with another
// runtime folder (another XDG_RUNTIME_DIR) finds the data folder's own lock
// held and is told which; another data folder, or an isolated run's key
// without the data folder's lock, starts. Once the first goes, and for a
// data folder lock a crashed holder left, the start goes on.
TEST(SingleInstance, OneProgramPerDataFolderWhateverItsRuntimeFolder)
{
    QTemporaryDir runtimeA, runtimeB, dataD, dataE;
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    const QString key = QStringLiteral("data-test-%1").arg(QCoreApplication::applicationPid());
    const QString lockD = singleinstance::dataFolderLockPath(dataD.path());
    const auto guardIn = [&](const QTemporaryDir& runtime, const QString& guardKey, const QString& dataLock) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        return std::make_unique<SingleInstanceGuard>(guardKey, dataLock);
    };
    auto first = guardIn(runtimeA, key, lockD);
    ASSERT_EQ(first->lock(), SingleInstanceGuard::Outcome::Acquired) << first->failure().toStdString();
    struct Case
    {
        const char* name;
        const QTemporaryDir& runtime;
        QString key;
        QString dataLock;
        SingleInstanceGuard::Outcome expected;
        QString heldAt;
    };
    const Case cases[] = {
        {"same data folder, another runtime folder", runtimeB, key, lockD,
         SingleInstanceGuard::Outcome::HeldByAnother, lockD},
        {"same data folder, same runtime folder", runtimeA, key, lockD, SingleInstanceGuard::Outcome::HeldByAnother,
         QString()},
        {"another data folder", runtimeB, key + QStringLiteral("-e"), singleinstance::dataFolderLockPath(dataE.path()),
         SingleInstanceGuard::Outcome::Acquired, QString()},
        {"an isolated run keeps its own key", runtimeB, key + QStringLiteral("-isolated-1"), QString(),
         SingleInstanceGuard::Outcome::Acquired, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto second = guardIn(c.runtime, c.key, c.dataLock);
        EXPECT_EQ(second->lock(), c.expected) << second->failure().toStdString();
        if (!c.heldAt.isEmpty()) {
            EXPECT_EQ(second->lockPath(), c.heldAt);
            // Refused, it holds nothing: its runtime lock went back.
            EXPECT_EQ(guardIn(c.runtime, c.key, QString())->lock(), SingleInstanceGuard::Outcome::Acquired);
        }
    }
    auto waiting = guardIn(runtimeB, key, lockD);
    EXPECT_EQ(waiting->lock(), SingleInstanceGuard::Outcome::HeldByAnother);
    first.reset();
    EXPECT_EQ(waiting->lock(), SingleInstanceGuard::Outcome::Acquired);
    waiting.reset();

    // A data folder lock a crashed holder left (a pid that does not run).
    {
        QFile file(lockD);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("999999\nRevudazede\nlocalhost\n");
    }
    EXPECT_EQ(guardIn(runtimeB, key, lockD)->lock(), SingleInstanceGuard::Outcome::Acquired);
    qputenv("XDG_RUNTIME_DIR", runtimeBefore);
}

// --- file association ------------------------------------------------------

TEST(FileAssociation, WritesMimeTypeAndDesktopEntryOnce)
{
    QTemporaryDir home;
    const QString program = QStringLiteral("/opt/my apps/Revudazede");
    auto result = fileassociation::registerProjectType(program, home.path(), false);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.changed);

    QFile mime(home.path() + QStringLiteral("/mime/packages/revudazede-project.xml"));
    ASSERT_TRUE(mime.open(QIODevice::ReadOnly));
    const QString mimeText = QString::fromUtf8(mime.readAll());
    EXPECT_TRUE(mimeText.contains(QStringLiteral("type=\"application/x-revudazede-project\"")));
    EXPECT_TRUE(mimeText.contains(QStringLiteral("pattern=\"*.LW\"")));

    QFile desktop(home.path() + QStringLiteral("/applications/revudazede.desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(desktop.readAll());
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nMimeType=application/x-revudazede-project;\n")));

    // Unchanged content is not rewritten (no database refresh on every start).
    result = fileassociation::registerProjectType(program, home.path(), false);
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.changed);
    // A moved program is written again.
    result = fileassociation::registerProjectType(QStringLiteral("/usr/bin/Revudazede"), home.path(), false);
    EXPECT_TRUE(result.changed);
}

TEST(FileAssociation, ExecLineQuotesThePath)
{
    struct Case
    {
        const char* path;
        const char* exec;
    };
    // Desktop entry quoting: the path in double quotes, with " ` $ \ escaped
    // by a backslash (itself escaped once more in the file) and % doubled.
    const Case cases[] = {
        {"/usr/bin/Revudazede", "Exec=\"/usr/bin/Revudazede\" %f"},
        {"/opt/my apps/R", "Exec=\"/opt/my apps/R\" %f"},
        {"/opt/a\"b$c%d/R", "Exec=\"/opt/a\\\\\"b\\\\$c%%d/R\" %f"},
    };
    for (const Case& c : cases) {
        const QString entry = fileassociation::desktopEntry(QString::fromUtf8(c.path));
        EXPECT_TRUE(entry.contains(QString::fromUtf8(c.exec))) << entry.toStdString();
    }
}

TEST(FileAssociation, UnwritableFolderIsReported)
{
    QTemporaryDir home;
    // A file where the folder should be.
    QFile blocker(home.path() + QStringLiteral("/mime"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto result = fileassociation::registerProjectType(QStringLiteral("/usr/bin/R"), home.path(), false);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
}

// --- recovery state ----------------------------------------------------------

// A state file that is no regular file (a FIFO would hold the start for good)
// is moved aside and read as no state; the next mark writes a fresh one.
TEST(ProjectRecovery, AStateFileThatIsNoRegularFileIsMovedAside)
{
    for (const char* kind : {"FIFO path", "folder"}) {
        SCOPED_TRACE(kind);
        QTemporaryDir dir;
        ProjectRecovery recovery(dir.path());
        if (QByteArray(kind) == "folder")
            ASSERT_TRUE(QDir().mkpath(recovery.iniPath()));
        else
            ASSERT_TRUE(hostile_input::makeFifo(recovery.iniPath()));
        const hostile_input::SweepRow row = hostile_input::runSweepCase(
            QStringLiteral("recovery state"), QString::fromLatin1(kind), recovery.iniPath(), [&](const QString&) {
                const bool offered = recovery.shouldOfferRecovery();
                const bool marked = recovery.markRunning(QStringLiteral("/p/a.LW"));
                return QStringLiteral("offered %1, marked %2").arg(offered).arg(marked);
            });
        EXPECT_FALSE(row.blocked);
        EXPECT_LT(row.ms, 5000);
        EXPECT_EQ(row.outcome, QStringLiteral("offered 0, marked 1"));
        EXPECT_EQ(recovery.read().projectPath, QStringLiteral("/p/a.LW"));
        EXPECT_TRUE(QFileInfo::exists(recovery.iniPath() + QStringLiteral(".not-a-file")));
    }
}

TEST(ProjectRecovery, OfferOnlyAfterAnUncleanRunWithANewerCopy)
{
    QTemporaryDir dir;
    ProjectRecovery recovery(dir.path());
    auto writeCopy = [&] {
        QFile copy(recovery.autosavePath());
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write("<Effect/>");
    };
    EXPECT_FALSE(recovery.shouldOfferRecovery()); // first run ever

    // Run, edit, autosave, then crash: offered.
    ASSERT_TRUE(recovery.markRunning(QStringLiteral("/p/a.LW")));
    writeCopy();
    ASSERT_TRUE(recovery.markAutosaved(QStringLiteral("/p/a.LW"), 3));
    EXPECT_TRUE(recovery.shouldOfferRecovery());
    EXPECT_EQ(recovery.read().projectPath, QStringLiteral("/p/a.LW"));
    EXPECT_EQ(recovery.read().revision, 3);
    EXPECT_FALSE(recovery.read().projectFile.known);

    // The project file as the run knew it goes with the copy, through the
    // next run's start; a copy made without it records none.
    const ProjectRecovery::FileIdentity file{true, 1234, 1765790000123456789LL, 18446744073709551557ULL};
    ASSERT_TRUE(recovery.markAutosaved(QStringLiteral("/p/a.LW"), 3, file));
    ASSERT_TRUE(recovery.markRunning(QStringLiteral("/p/a.LW")));
    const ProjectRecovery::FileIdentity kept = recovery.read().projectFile;
    EXPECT_TRUE(kept.known);
    EXPECT_EQ(kept.size, file.size);
    EXPECT_EQ(kept.modifiedNs, file.modifiedNs);
    EXPECT_EQ(kept.inode, file.inode);
    ASSERT_TRUE(recovery.markAutosaved(QStringLiteral("/p/a.LW"), 3));
    EXPECT_FALSE(recovery.read().projectFile.known);

    // Saved after the autosave, then crash: nothing newer to offer.
    recovery.markSaved(QStringLiteral("/p/a.LW"));
    EXPECT_FALSE(recovery.shouldOfferRecovery());

    // Autosaved, then a clean exit: not offered.
    recovery.markAutosaved(QStringLiteral("/p/a.LW"), 4);
    recovery.markCleanExit();
    EXPECT_FALSE(recovery.shouldOfferRecovery());

    // Crash with the copy gone: not offered.
    recovery.markRunning(QString());
    recovery.markAutosaved(QString(), 5);
    QFile::remove(recovery.autosavePath());
    EXPECT_FALSE(recovery.shouldOfferRecovery());

    // A new run keeps the copy pending until it is answered (a crash before
    // the offer offers it again); markSaved answers it.
    writeCopy();
    EXPECT_TRUE(recovery.shouldOfferRecovery());
    recovery.markRunning(QString());
    EXPECT_TRUE(recovery.shouldOfferRecovery());
    recovery.markSaved(QString());
    EXPECT_FALSE(recovery.shouldOfferRecovery());
}

// The state file is written whole by the program's own writer in the
// settings' INI form: every path and time reads back as written, through
// the settings reader (and so through an older release's), and nothing but
// the file is left in the folder (no lock file, no temporary).
TEST(ProjectRecovery, TheStateFileReadsBackWhatWasWritten)
{
    const QString paths[] = {
        QStringLiteral("/shows/a, b; c=d.LW"),
        QStringLiteral("/shows/\"quoted\" \\back\\slash.LW"),
        QStringLiteral("@Variant(/shows/at.LW"),
        QStringLiteral(" /shows/spaces around.LW "),
        QStringLiteral("/演出/灯光1a.LW"),
        QStringLiteral("/shows/é0f.LW"),
        QStringLiteral("/shows/tab\there\nnewline.LW"),
        QStringLiteral("/shows/\U0001F3A8 emoji.LW"),
        QString(),
    };
    QTemporaryDir dir;
    ProjectRecovery recovery(dir.path());
    qint64 revision = 0;
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const ProjectRecovery::FileIdentity file{true, 77, 1765790000123456789LL, 18446744073709551557ULL};
        ASSERT_TRUE(recovery.markAutosaved(path, ++revision, file, true));
        ProjectRecovery::State state = recovery.read();
        EXPECT_EQ(state.projectPath, path);
        EXPECT_EQ(state.revision, revision);
        EXPECT_TRUE(state.autosavePending);
        EXPECT_FALSE(state.cleanExit);
        EXPECT_TRUE(state.readInPart);
        EXPECT_EQ(state.projectFile.inode, file.inode);
        EXPECT_EQ(state.projectFile.modifiedNs, file.modifiedNs);
        const QString stamp = QSettings(recovery.iniPath(), QSettings::IniFormat).value("Recovery/AutosavedAt").toString();
        EXPECT_TRUE(QDateTime::fromString(stamp, Qt::ISODate).isValid()) << stamp.toStdString();
        ASSERT_TRUE(recovery.markRunning(QStringLiteral("/elsewhere.LW")));
        EXPECT_EQ(recovery.read().projectPath, path) << "a pending copy keeps its project";
        EXPECT_EQ(QSettings(recovery.iniPath(), QSettings::IniFormat).value("Recovery/AutosavedAt").toString(), stamp)
            << "kept by later marks";
        ASSERT_TRUE(recovery.markCleanExit());
        EXPECT_TRUE(recovery.read().cleanExit);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("recovery.ini")});

    // A state an older release wrote through the settings reads the same,
    // each at once after the one before (the reader never keeps an earlier
    // read of the file).
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        {
            QSettings old(recovery.iniPath(), QSettings::IniFormat);
            old.setValue(QStringLiteral("Recovery/CleanExit"), false);
            old.setValue(QStringLiteral("Recovery/AutosavePending"), true);
            old.setValue(QStringLiteral("Recovery/ProjectPath"), path);
            old.setValue(QStringLiteral("Recovery/Revision"), ++revision);
            old.sync();
            ASSERT_EQ(old.status(), QSettings::NoError);
        }
        const ProjectRecovery::State state = recovery.read();
        EXPECT_EQ(state.projectPath, path);
        EXPECT_EQ(state.revision, revision);
        EXPECT_FALSE(state.cleanExit);
        EXPECT_TRUE(state.autosavePending);
    }

    // A state saved again by an editor that marks UTF-8 (a byte order mark,
    // CRLF line ends) reads as the same state, not as none.
    {
        QFile edited(recovery.iniPath());
        ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
        edited.write("\xEF\xBB\xBF[Recovery]\r\nCleanExit=false\r\nAutosavePending=true\r\n"
                     "ProjectPath=/shows/edited.LW\r\nRevision=42\r\n");
    }
    const ProjectRecovery::State edited = recovery.read();
    EXPECT_EQ(edited.projectPath, QStringLiteral("/shows/edited.LW"));
    EXPECT_EQ(edited.revision, 42);
    EXPECT_FALSE(edited.cleanExit);
    EXPECT_TRUE(edited.autosavePending);
}

// A copy kept when its question was closed unanswered waits while a later
// run's own copy is on offer, comes back once nothing else is, and moves
// back only while it is the file that was kept.
TEST(ProjectRecovery, AKeptCopyComesBackWhenNothingElseIsOnOffer)
{
    QTemporaryDir dir;
    ProjectRecovery recovery(dir.path());
    const auto writeCopy = [&](const QByteArray& bytes) {
        QFile copy(recovery.autosavePath());
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
        copy.write(bytes);
    };
    const auto readCopy = [&] {
        QFile copy(recovery.autosavePath());
        return copy.open(QIODevice::ReadOnly) ? copy.readAll() : QByteArray();
    };
    const auto crashedWith = [&](const QByteArray& bytes, const QString& project) {
        ASSERT_TRUE(recovery.markRunning(project));
        writeCopy(bytes);
        ASSERT_TRUE(recovery.markAutosaved(project, 7));
    };
    struct Case
    {
        const char* name;
        bool laterCrash;   // the run that kept it crashed with a copy of its own
        bool replaced;     // the kept copy was replaced by another file meanwhile
        bool offeredAgain; // the kept copy is offered at last
    };
    const Case cases[] = {{"the next run ends cleanly", false, false, true},
                          {"the next run crashes too", true, false, true},
                          {"the kept copy was replaced", false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(name));
        crashedWith("crashed run's work", QStringLiteral("/p/a.LW"));
        ASSERT_TRUE(recovery.shouldOfferRecovery());
        // The question is closed unanswered; this run goes on.
        ASSERT_TRUE(recovery.keepOffer());
        EXPECT_FALSE(QFileInfo::exists(recovery.autosavePath()));
        ASSERT_TRUE(recovery.markSaved(QStringLiteral("/p/b.LW")));
        if (c.replaced) {
            const QString kept = dir.filePath(QStringLiteral("project-autosave.kept-1.LW"));
            ASSERT_TRUE(QFile::remove(kept));
            QFile other(kept);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write("someone else's file");
        }
        if (c.laterCrash) {
            crashedWith("later run's work", QStringLiteral("/p/b.LW"));
            recovery.restoreKeptOffer();
            ASSERT_TRUE(recovery.shouldOfferRecovery());
            EXPECT_EQ(readCopy(), QByteArray("later run's work")) << "the last run's own copy first";
            EXPECT_EQ(recovery.read().projectPath, QStringLiteral("/p/b.LW"));
            ASSERT_TRUE(recovery.markSaved(QStringLiteral("/p/b.LW"))); // answered No
        } else {
            ASSERT_TRUE(recovery.markCleanExit());
        }
        recovery.restoreKeptOffer();
        EXPECT_EQ(recovery.shouldOfferRecovery(), c.offeredAgain);
        if (c.offeredAgain) {
            EXPECT_EQ(readCopy(), QByteArray("crashed run's work"));
            EXPECT_EQ(recovery.read().projectPath, QStringLiteral("/p/a.LW"));
            EXPECT_EQ(recovery.read().revision, 7);
            EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*kept*")}, QDir::Files).isEmpty());
        } else {
            EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*kept*")}, QDir::Files),
                      QStringList{QStringLiteral("project-autosave.kept-1.LW")})
                << "a file that is not the kept copy stays where it is";
        }
    }
}

namespace {

// A process's start in clock ticks after boot, as /proc tells it.
quint64 startOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = file.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

} // namespace

// Kept copies come back newest first; a kept state whose copy never left
// its place (a kill between the two steps of keeping, the copy then offered
// in place and declined) brings nothing back; and the copy of another
// program that runs on the same data folder is neither offered nor
// replaced.
TEST(ProjectRecovery, KeptCopiesComeBackNewestFirstAndNeverALiveProgramsCopy)
{
    QTemporaryDir dir;
    ProjectRecovery recovery(dir.path());
    const auto writeCopy = [&](const QByteArray& bytes) {
        QFile copy(recovery.autosavePath());
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
        copy.write(bytes);
    };
    const auto readCopy = [&] {
        QFile copy(recovery.autosavePath());
        return copy.open(QIODevice::ReadOnly) ? copy.readAll() : QByteArray();
    };
    const auto crashedWith = [&](const QByteArray& bytes, const QString& project) {
        ASSERT_TRUE(recovery.markRunning(project));
        writeCopy(bytes);
        ASSERT_TRUE(recovery.markAutosaved(project, 7));
    };
    const auto kept = [&] { return QDir(dir.path()).entryList({QStringLiteral("*kept*")}, QDir::Files); };
    enum class Step { KeepTwo, KilledBeforeTheMove, LiveOwner };
    struct Case
    {
        const char* name;
        Step step;
    };
    const Case cases[] = {{"two kept copies", Step::KeepTwo},
                          {"killed between the kept state and the move", Step::KilledBeforeTheMove},
                          {"another program runs on the folder", Step::LiveOwner}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(name));
        switch (c.step) {
        case Step::KeepTwo:
            crashedWith("older work", QStringLiteral("/p/a.LW"));
            ASSERT_TRUE(recovery.keepOffer());
            ASSERT_TRUE(recovery.markCleanExit());
            crashedWith("newer work", QStringLiteral("/p/b.LW"));
            ASSERT_TRUE(recovery.keepOffer());
            ASSERT_TRUE(recovery.markCleanExit());
            ASSERT_EQ(kept().size(), 4);
            recovery.restoreKeptOffer();
            ASSERT_TRUE(recovery.shouldOfferRecovery());
            EXPECT_EQ(readCopy(), QByteArray("newer work"));
            EXPECT_EQ(recovery.read().projectPath, QStringLiteral("/p/b.LW"));
            ASSERT_TRUE(recovery.markSaved(QStringLiteral("/p/b.LW"))); // answered No
            recovery.restoreKeptOffer();
            ASSERT_TRUE(recovery.shouldOfferRecovery());
            EXPECT_EQ(readCopy(), QByteArray("older work"));
            EXPECT_TRUE(kept().isEmpty());
            break;
        case Step::KilledBeforeTheMove: {
            crashedWith("declined work", QStringLiteral("/p/a.LW"));
            ASSERT_TRUE(recovery.keepOffer());
            // As if the run ended after the kept state and before the move.
            ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("project-autosave.kept-1.LW")), recovery.autosavePath()));
            ASSERT_TRUE(recovery.shouldOfferRecovery()) << "offered in place";
            ASSERT_TRUE(recovery.markSaved(QStringLiteral("/p/a.LW"))); // answered No
            ASSERT_TRUE(recovery.markCleanExit());
            recovery.restoreKeptOffer();
            EXPECT_FALSE(recovery.shouldOfferRecovery()) << "a declined copy never comes back";
            EXPECT_TRUE(kept().isEmpty());
            break;
        }
        case Step::LiveOwner: {
            crashedWith("kept work", QStringLiteral("/p/a.LW"));
            ASSERT_TRUE(recovery.keepOffer());
            ASSERT_TRUE(recovery.markCleanExit());
            crashedWith("live work", QStringLiteral("/p/b.LW"));
            QProcess other;
            other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
            ASSERT_TRUE(other.waitForStarted());
            const quint64 started = startOf(other.processId());
            ASSERT_NE(started, 0u);
            QFile ini(recovery.iniPath());
            ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
            QString text = QString::fromUtf8(ini.readAll());
            ini.close();
            text.replace(QRegularExpression(QStringLiteral("OwnerPid=\\d+")),
                         QStringLiteral("OwnerPid=%1").arg(other.processId()));
            text.replace(QRegularExpression(QStringLiteral("OwnerStarted=\\d+")),
                         QStringLiteral("OwnerStarted=%1").arg(started));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(text.toUtf8());
            ini.close();
            EXPECT_FALSE(recovery.shouldOfferRecovery()) << "the running program's own work";
            recovery.restoreKeptOffer();
            EXPECT_EQ(readCopy(), QByteArray("live work")) << "never replaced by a kept copy";
            EXPECT_EQ(kept().size(), 2);
            // A start whose lock did not keep it out writes nothing over it.
            EXPECT_FALSE(recovery.markRunning(QStringLiteral("/p/c.LW")));
            ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromUtf8(ini.readAll()), text) << "the running program's state stays byte for byte";
            ini.close();
            other.kill();
            other.waitForFinished();
            EXPECT_TRUE(recovery.shouldOfferRecovery()) << "once that program is gone, its copy is a crash's";
            break;
        }
        }
    }
}

TEST(AutosaveScheduler, OneWritePerDelayWhateverTheEdits)
{
    int writes = 0;
    AutosaveScheduler scheduler([&] {
        ++writes;
        return true;
    });
    scheduler.setDelayMs(30);
    QSignalSpy done(&scheduler, &AutosaveScheduler::autosaved);
    for (int i = 0; i < 5; ++i)
        scheduler.schedule();
    EXPECT_TRUE(scheduler.isPending());
    ASSERT_TRUE(done.wait(2000));
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(scheduler.isPending());

    // flush writes a pending copy at once; without one it writes nothing.
    scheduler.schedule();
    EXPECT_TRUE(scheduler.flush());
    EXPECT_EQ(writes, 2);
    EXPECT_TRUE(scheduler.flush());
    EXPECT_EQ(writes, 2);
    scheduler.schedule();
    scheduler.cancel();
    QTest::qWait(60);
    EXPECT_EQ(writes, 2);
}

TEST(AutosaveScheduler, DelayComesFromTheSettingsWithAFloor)
{
    QSettings().remove(QStringLiteral("autosave/delayMs"));
    EXPECT_EQ(AutosaveScheduler::configuredDelayMs(), 10000);
    QSettings().setValue(QStringLiteral("autosave/delayMs"), 5);
    EXPECT_EQ(AutosaveScheduler::configuredDelayMs(), 200);
    QSettings().setValue(QStringLiteral("autosave/delayMs"), 1500);
    EXPECT_EQ(AutosaveScheduler::configuredDelayMs(), 1500);
    QSettings().remove(QStringLiteral("autosave/delayMs"));
}
