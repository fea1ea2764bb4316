// The program's one whole-file writer: the target holds either its old bytes
// or every new byte, and a refusal names the system's reason.

#include "AtomicFileWriter.h"
#include "SmallDisk.h"
#include "TestEnv.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using lumensdk::AtomicFileWriter;

namespace {

QString folder(const QString& name)
{
    const QString dir = testing_env::tempRoot() + QStringLiteral("/atomic/") + name;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

void writePlain(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList entries(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeAll(QStringLiteral(".filler"));
    return names;
}

QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7) % 26);
    return bytes;
}

QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// How a case hands its bytes to the writer.
enum class Way { Write, Device, Function, SingleSync };

bool writeThrough(Way way, const QString& path, const QByteArray& bytes, QString* why)
{
    if (way == Way::Function)
        return lumensdk::writeFileAtomically(path, bytes, why);
    AtomicFileWriter w(path);
    w.setSingleSync(way == Way::SingleSync);
    bool ok = w.open();
    if (ok && (way == Way::Write || way == Way::SingleSync)) {
        ok = w.write(bytes);
    } else if (ok) {
        // A stream writer's many small writes.
        for (int at = 0; at < bytes.size(); at += 100)
            w.device()->write(bytes.constData() + at, qMin(100, bytes.size() - at));
    }
    ok = w.commit() && ok;
    *why = w.errorString();
    return ok;
}

} // namespace

TEST(AtomicFileWriter, SmallAndLargeDocumentsArriveWhole)
{
    const QString dir = folder(QStringLiteral("whole"));
    struct Case
    {
        const char* name;
        Way way;
        int size;
    };
    // Below, at and past the device's block of 256 KiB.
    const Case cases[] = {{"empty", Way::Write, 0},           {"small write", Way::Write, 1000},
                          {"large write", Way::Write, 3 << 20}, {"small through the device", Way::Device, 1000},
                          {"one block", Way::Device, 256 * 1024}, {"large through the device", Way::Device, 3 << 20},
                          {"the function", Way::Function, 100000}, {"small state file, one sync", Way::SingleSync, 200},
                          {"empty state file, one sync", Way::SingleSync, 0}, {"large, one sync", Way::SingleSync, 3 << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QStringLiteral("/doc.bin");
        writePlain(path, "old");
        const QByteArray bytes = pattern(c.size);
        QString why;
        EXPECT_TRUE(writeThrough(c.way, path, bytes, &why)) << why.toStdString();
        EXPECT_TRUE(why.isEmpty());
        EXPECT_EQ(readFile(path), bytes);
        EXPECT_EQ(entries(dir), QStringList{QStringLiteral("doc.bin")}) << "no temporary stays";
    }

    // Stream writers on the device, and blocks written out of order.
    const QString path = dir + QStringLiteral("/stream.txt");
    {
        AtomicFileWriter w(path);
        ASSERT_TRUE(w.open());
        QTextStream text(w.device());
        for (int i = 0; i < 50000; ++i)
            text << "line " << i << '\n';
        text.flush();
        ASSERT_TRUE(w.flush()) << w.errorString().toStdString();
        ASSERT_TRUE(w.commit()) << w.errorString().toStdString();
    }
    const QByteArray lines = readFile(path);
    EXPECT_TRUE(lines.startsWith("line 0\nline 1\n"));
    EXPECT_TRUE(lines.endsWith("line 49999\n"));
    {
        AtomicFileWriter w(path);
        ASSERT_TRUE(w.open());
        ASSERT_TRUE(w.writeAt(4, QByteArray("efgh")));
        ASSERT_TRUE(w.writeAt(0, QByteArray("abcd")));
        ASSERT_TRUE(w.writeAt(8, QByteArray("ij")));
        ASSERT_TRUE(w.commit());
    }
    EXPECT_EQ(readFile(path), QByteArray("abcdefghij"));
}

// Cancelled, dropped or never opened: the target keeps its bytes and the
// folder holds nothing new.
TEST(AtomicFileWriter, CancelAndDropLeaveTheOldFile)
{
    const QString dir = folder(QStringLiteral("cancel"));
    const QString path = dir + QStringLiteral("/show.LW");
    writePlain(path, "old project");
    {
        AtomicFileWriter w(path);
        ASSERT_TRUE(w.open());
        EXPECT_NE(w.temporaryInode(), 0u);
        if (!w.temporaryPath().isEmpty()) {
            // A named temporary is reported with its identity.
            struct stat st;
            ASSERT_EQ(::lstat(QFile::encodeName(w.temporaryPath()).constData(), &st), 0);
            EXPECT_EQ(quint64(st.st_ino), w.temporaryInode());
            EXPECT_EQ(quint64(st.st_dev), w.temporaryDevice());
        }
        ASSERT_TRUE(w.write(pattern(5000)));
        w.cancel();
        EXPECT_FALSE(w.commit()) << "nothing open after a cancel";
    }
    EXPECT_EQ(readFile(path), QByteArray("old project"));
    {
        AtomicFileWriter w(path);
        ASSERT_TRUE(w.open());
        w.device()->write("new bytes");
        // Destroyed uncommitted.
    }
    EXPECT_EQ(readFile(path), QByteArray("old project"));
    AtomicFileWriter never(path);
    EXPECT_FALSE(never.write(QByteArray("x")));
    EXPECT_FALSE(never.commit());
    EXPECT_FALSE(never.errorString().isEmpty());
    EXPECT_EQ(readFile(path), QByteArray("old project"));
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("show.LW")});

    QString why;
    EXPECT_FALSE(lumensdk::writeFileAtomically(dir + QStringLiteral("/no/such/folder/x"), "x", &why));
    EXPECT_TRUE(why.contains(reasonOf(ENOENT))) << why.toStdString();
}

// A small state file written with one sync replaces only its own name: a
// link there is replaced, not followed; the user's files beside it, named
// like its temporaries, stay; dropped uncommitted, it leaves nothing.
TEST(AtomicFileWriter, AOneSyncStateFileReplacesOnlyItsOwnName)
{
    const QString dir = folder(QStringLiteral("one-sync"));
    const QString path = dir + QStringLiteral("/recovery.ini");
    const QString users = dir + QStringLiteral("/users.ini");
    const QStringList lookAlikes = {QStringLiteral("recovery.ini.abc123"), QStringLiteral("recovery.ini.0"),
                                    QStringLiteral("recovery.ini.lock")};
    for (const QString& name : lookAlikes)
        writePlain(dir + QLatin1Char('/') + name, "user's file");
    writePlain(users, "user's file");
    ASSERT_EQ(::symlink("users.ini", QFile::encodeName(path).constData()), 0);
    for (int round = 0; round < 3; ++round) {
        AtomicFileWriter w(path);
        w.setSingleSync(true);
        ASSERT_TRUE(w.open()) << w.errorString().toStdString();
        ASSERT_TRUE(w.write(QByteArray("[Recovery]\nRevision=") + QByteArray::number(round) + '\n'));
        ASSERT_TRUE(w.commit()) << w.errorString().toStdString();
    }
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is replaced";
    EXPECT_EQ(readFile(path), QByteArray("[Recovery]\nRevision=2\n"));
    EXPECT_EQ(readFile(users), QByteArray("user's file"));
    for (const QString& name : lookAlikes)
        EXPECT_EQ(readFile(dir + QLatin1Char('/') + name), QByteArray("user's file")) << name.toStdString();
    QStringList expected = lookAlikes;
    expected << QStringLiteral("recovery.ini") << QStringLiteral("users.ini");
    expected.sort();
    EXPECT_EQ(entries(dir), expected) << "no temporary stays";
    {
        AtomicFileWriter w(path);
        w.setSingleSync(true);
        ASSERT_TRUE(w.open());
        ASSERT_TRUE(w.write(QByteArray("half")));
        // Dropped uncommitted.
    }
    EXPECT_EQ(readFile(path), QByteArray("[Recovery]\nRevision=2\n"));
    EXPECT_EQ(entries(dir), expected);
}

// A scratch copy is made new at its path (never over a file there, nor
// through a link), written in place and never renamed; a failed or dropped
// one takes away only what it made. Where no birth time is kept, the
// written size and digest describe what is in the file.
TEST(AtomicFileWriter, AScratchCopyIsMadeNewAndTakesAwayOnlyItself)
{
    const QString dir = folder(QStringLiteral("scratch"));
    const QString path = dir + QStringLiteral("/copy.LW");
    const QByteArray bytes = pattern(300 * 1024);
    {
        AtomicFileWriter w(path);
        w.setScratch(true);
        ASSERT_TRUE(w.open());
        EXPECT_EQ(w.temporaryPath(), path);
        struct stat st;
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(quint64(st.st_ino), w.temporaryInode());
        ASSERT_TRUE(w.write(bytes));
        EXPECT_EQ(w.writtenSize(), bytes.size());
        if (w.temporaryBirthNs() == 0)
            EXPECT_EQ(w.contentDigest(), QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        else
            EXPECT_TRUE(w.contentDigest().isEmpty()) << "a birth time proves the file; no digest is kept";
        ASSERT_TRUE(w.commit());
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(quint64(st.st_ino), w.temporaryInode()) << "written in place";
    }
    EXPECT_EQ(readFile(path), bytes);

    struct Case
    {
        const char* name;
        QString at; // what is at the path before
        bool link;
    };
    const Case cases[] = {{"a file already there", QStringLiteral("user's file"), false},
                          {"a link to the user's file", QString(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString taken = dir + QStringLiteral("/taken.LW");
        const QString users = dir + QStringLiteral("/users.LW");
        QFile::remove(taken);
        writePlain(users, "user's file");
        if (c.link)
            ASSERT_TRUE(QFile::link(users, taken));
        else
            writePlain(taken, c.at.toUtf8());
        AtomicFileWriter w(taken);
        w.setScratch(true);
        EXPECT_FALSE(w.open());
        EXPECT_TRUE(w.errorString().contains(reasonOf(EEXIST))) << w.errorString().toStdString();
        EXPECT_EQ(readFile(taken), QByteArray("user's file"));
        EXPECT_EQ(readFile(users), QByteArray("user's file"));
    }

    // Dropped: the copy goes; a file put at its name meanwhile stays.
    const QString dropped = dir + QStringLiteral("/dropped.LW");
    {
        AtomicFileWriter w(dropped);
        w.setScratch(true);
        ASSERT_TRUE(w.open());
        ASSERT_TRUE(w.write(bytes));
    }
    EXPECT_FALSE(QFileInfo::exists(dropped));
    {
        AtomicFileWriter w(dropped);
        w.setScratch(true);
        ASSERT_TRUE(w.open());
        ASSERT_TRUE(QFile::remove(dropped));
        writePlain(dropped, "put there meanwhile");
        w.cancel();
    }
    EXPECT_EQ(readFile(dropped), QByteArray("put there meanwhile"));
}

// A full disk: whatever the size and whichever way the bytes come, the
// writer fails, names the system's reason and leaves the old file as it was
// (a buffered QSaveFile reports success for a small document and leaves an
// empty file).
TEST(AtomicFileWriter, AFullDiskKeepsTheOldFileAndSaysWhy)
{
    testing_env::SmallDisk disk(folder(QStringLiteral("full")), 64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    const QString path = disk.path() + QStringLiteral("/doc.bin");
    const QByteArray old = pattern(3000);
    writePlain(path, old);
    struct Case
    {
        const char* name;
        Way way;
        int size;
        bool fillFirst; // nothing free; else the document is larger than the disk
    };
    const Case cases[] = {{"1,000 bytes", Way::Write, 1000, true},
                          {"1,000 bytes through the device", Way::Device, 1000, true},
                          {"1,000 bytes through the function", Way::Function, 1000, true},
                          {"100,000 bytes", Way::Write, 100000, false},
                          {"100,000 bytes through the device", Way::Device, 100000, false},
                          {"1 MiB through the device", Way::Device, 1 << 20, false},
                          {"1,000 bytes, one sync", Way::SingleSync, 1000, true},
                          {"100,000 bytes, one sync", Way::SingleSync, 100000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fillFirst) {
            ASSERT_TRUE(disk.fill());
        }
        QString why;
        EXPECT_FALSE(writeThrough(c.way, path, pattern(c.size), &why));
        EXPECT_TRUE(why.contains(reasonOf(ENOSPC))) << why.toStdString();
        disk.unfill();
        EXPECT_EQ(readFile(path), old);
        EXPECT_EQ(entries(disk.path()), QStringList{QStringLiteral("doc.bin")});
    }
}

// A folder the writer may not write into: open fails with the reason and
// the file there stays.
TEST(AtomicFileWriter, AReadOnlyFolderIsRefusedWithItsReason)
{
    testing_env::SmallDisk disk(folder(QStringLiteral("readonly")), 64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    const QString path = disk.path() + QStringLiteral("/doc.bin");
    writePlain(path, "old");
    // A read-only mount: refused to the superuser as well as to anyone.
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(disk.path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    AtomicFileWriter w(path);
    EXPECT_FALSE(w.open());
    EXPECT_TRUE(w.errorString().contains(reasonOf(EROFS))) << w.errorString().toStdString();
    EXPECT_FALSE(w.write(QByteArray("new")));
    EXPECT_FALSE(w.commit());
    QString why;
    EXPECT_FALSE(lumensdk::writeFileAtomically(path, "new", &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(readFile(path), QByteArray("old"));
}

namespace {

// What one commitLater told, and where.
struct Told
{
    int calls = 0;
    bool ok = false;
    QString why;
    bool onCallersThread = false;
};

AtomicFileWriter::Outcome recordInto(const std::shared_ptr<Told>& told)
{
    return [told](bool ok, const QString& why) {
        ++told->calls;
        told->ok = ok;
        told->why = why;
        told->onCallersThread = QThread::currentThread() == qApp->thread();
    };
}

} // namespace

// A commit handed to the writers' thread: the caller goes on at once, the
// target is old or whole new, and the outcome comes back on the caller's
// thread, for every way a caller hands its bytes over (a document through
// the device, a whole buffer, blocks at offsets).
TEST(AtomicFileWriter, ALaterCommitLandsWholeAndTellsOnTheCallersThread)
{
    const QString dir = folder(QStringLiteral("later"));
    struct Case
    {
        const char* name;
        Way way;
        int size;
        bool blocks; // written at offsets, the last block first
    };
    const Case cases[] = {{"a settings file", Way::Write, 4096, false},
                          {"a project document through the device", Way::Device, 300000, false},
                          {"an empty file", Way::Write, 0, false},
                          {"blocks at offsets", Way::Write, 100000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QStringLiteral("/doc.bin");
        writePlain(path, "old");
        const QByteArray bytes = pattern(c.size);
        AtomicFileWriter w(path);
        ASSERT_TRUE(w.open());
        if (c.blocks) {
            const int half = c.size / 2;
            ASSERT_TRUE(w.writeAt(half, bytes.mid(half)));
            ASSERT_TRUE(w.writeAt(0, bytes.left(half)));
        } else if (c.way == Way::Write) {
            ASSERT_TRUE(w.write(bytes));
        } else {
            for (int at = 0; at < bytes.size(); at += 100)
                w.device()->write(bytes.constData() + at, qMin(100, bytes.size() - at));
        }
        auto told = std::make_shared<Told>();
        std::atomic<bool> afterRanOnWriters{false};
        QObject context;
        w.commitLater(&context, recordInto(told), [&](bool ok, const QString&) {
            afterRanOnWriters = ok && QThread::currentThread() != qApp->thread();
        });
        EXPECT_EQ(told->calls, 0) << "the outcome comes through the event loop";
        EXPECT_FALSE(w.commit()) << "the writer is closed once handed over";
        ASSERT_TRUE(QTest::qWaitFor([&] { return told->calls > 0; }, 10000));
        EXPECT_TRUE(told->ok) << told->why.toStdString();
        EXPECT_TRUE(told->why.isEmpty());
        EXPECT_TRUE(told->onCallersThread);
        EXPECT_TRUE(afterRanOnWriters);
        EXPECT_EQ(readFile(path), bytes);
        EXPECT_EQ(entries(dir), QStringList{QStringLiteral("doc.bin")}) << "no temporary stays";
        QCoreApplication::processEvents();
        EXPECT_EQ(told->calls, 1);
    }
}

// A later commit, whether it lands or is dropped, touches only its own
// temporary and the target: the user's files named like either of them and
// a folder beside them keep every byte.
TEST(AtomicFileWriter, ALaterCommitSparesTheUsersFilesBesideIt)
{
    const QStringList lookAlikes = {QStringLiteral("doc.bin.AbC123"), QStringLiteral("doc.bin~"),
                                    QStringLiteral(".doc.bin.swp"), QStringLiteral("doc.bin.tmp"),
                                    QStringLiteral("outside/doc.bin")};
    for (const bool lands : {true, false}) {
        SCOPED_TRACE(lands ? "landed" : "cancelled before the hand-over");
        const QString dir = folder(QStringLiteral("beside"));
        const QString path = dir + QStringLiteral("/doc.bin");
        QDir(dir).mkpath(QStringLiteral("outside"));
        writePlain(path, "old");
        for (const QString& name : lookAlikes)
            writePlain(dir + QLatin1Char('/') + name, name.toUtf8() + " is the user's");
        AtomicFileWriter w(path);
        ASSERT_TRUE(w.open());
        ASSERT_TRUE(w.write(pattern(5000)));
        if (!lands)
            w.cancel();
        auto told = std::make_shared<Told>();
        QObject context;
        w.commitLater(&context, recordInto(told));
        ASSERT_TRUE(QTest::qWaitFor([&] { return told->calls > 0; }, 10000));
        EXPECT_EQ(told->ok, lands) << told->why.toStdString();
        EXPECT_EQ(readFile(path), lands ? pattern(5000) : QByteArray("old"));
        for (const QString& name : lookAlikes)
            EXPECT_EQ(readFile(dir + QLatin1Char('/') + name), name.toUtf8() + " is the user's") << name.toStdString();
        QStringList expected = {QStringLiteral("doc.bin")};
        for (const QString& name : lookAlikes)
            if (!name.contains(QLatin1Char('/')))
                expected << name;
        expected.sort();
        QStringList found = entries(dir);
        found.sort();
        EXPECT_EQ(found, expected) << "no temporary stays, no file of the user's goes";
    }
}

// Later commits and synchronous ones to one file land in the order they
// were made: a waiting commit never lands under an earlier later one, and a
// reader that waits sees the newest.
TEST(AtomicFileWriter, LaterCommitsLandInTheOrderTheyWereMade)
{
    const QString dir = folder(QStringLiteral("order"));
    const QString path = dir + QStringLiteral("/recovery.ini");
    QObject context;
    std::vector<std::shared_ptr<Told>> told;
    std::mutex orderMutex;
    QStringList order;
    for (int i = 0; i < 5; ++i) {
        AtomicFileWriter w(path);
        ASSERT_TRUE(w.open());
        ASSERT_TRUE(w.write(QByteArray("later ") + QByteArray::number(i) + QByteArray(20000, 'x')));
        told.push_back(std::make_shared<Told>());
        w.commitLater(&context, recordInto(told.back()), [&, i](bool, const QString&) {
            std::lock_guard<std::mutex> lock(orderMutex);
            order << QString::number(i);
        });
        lumensdk::runAfterLaterCommits([&, i] {
            std::lock_guard<std::mutex> lock(orderMutex);
            order << QStringLiteral("work %1").arg(i);
        });
    }
    lumensdk::waitForLaterCommits();
    EXPECT_FALSE(lumensdk::laterCommitsPending());
    EXPECT_TRUE(readFile(path).startsWith("later 4"));
    {
        std::lock_guard<std::mutex> lock(orderMutex);
        EXPECT_EQ(order, QStringList({"0", "work 0", "1", "work 1", "2", "work 2", "3", "work 3", "4", "work 4"}));
    }

    // One more later, then a waiting write: the waiting one is the last.
    AtomicFileWriter later(path);
    ASSERT_TRUE(later.open());
    ASSERT_TRUE(later.write(pattern(2 << 20)));
    auto last = std::make_shared<Told>();
    later.commitLater(&context, recordInto(last));
    QString why;
    ASSERT_TRUE(lumensdk::writeFileAtomically(path, "waited", &why)) << why.toStdString();
    EXPECT_EQ(readFile(path), QByteArray("waited"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return last->calls > 0; }, 10000));
    EXPECT_TRUE(last->ok);
    for (const auto& t : told) {
        EXPECT_EQ(t->calls, 1);
        EXPECT_TRUE(t->ok);
    }
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("recovery.ini")});
}

// What goes wrong is told, on the caller's thread, and the target stays;
// a caller gone by then is not called, yet the file lands.
TEST(AtomicFileWriter, ALaterCommitTellsItsFailureAndSparesACallerThatIsGone)
{
    struct Case
    {
        const char* name;
        enum { NeverOpened, Cancelled, FolderGone, CallerGone } what;
    };
    const Case cases[] = {{"never opened", Case::NeverOpened},
                          {"cancelled first", Case::Cancelled},
                          {"the folder removed before the rename", Case::FolderGone},
                          {"the caller gone before the outcome", Case::CallerGone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = folder(QStringLiteral("laterfail"));
        const QString path = dir + QStringLiteral("/autosave.LW");
        if (c.what != Case::FolderGone)
            writePlain(path, "old");
        AtomicFileWriter w(path);
        if (c.what != Case::NeverOpened) {
            ASSERT_TRUE(w.open());
            ASSERT_TRUE(w.write(pattern(5000)));
        }
        if (c.what == Case::Cancelled)
            w.cancel();
        if (c.what == Case::FolderGone) {
            if (!w.temporaryPath().isEmpty())
                continue; // a named temporary keeps its folder; nothing to remove
            ASSERT_TRUE(QDir(dir).rmdir(dir));
        }
        auto told = std::make_shared<Told>();
        std::atomic<int> after{-1};
        auto context = std::make_unique<QObject>();
        w.commitLater(context.get(), recordInto(told), [&](bool ok, const QString&) { after = ok ? 1 : 0; });
        if (c.what == Case::CallerGone) {
            context.reset();
            lumensdk::waitForLaterCommits();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(told->calls, 0);
            EXPECT_EQ(after, 1);
            EXPECT_EQ(readFile(path), pattern(5000));
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return told->calls > 0; }, 10000));
        EXPECT_FALSE(told->ok);
        EXPECT_FALSE(told->why.isEmpty());
        EXPECT_TRUE(told->onCallersThread);
        EXPECT_EQ(after, 0);
        if (c.what == Case::FolderGone) {
            EXPECT_TRUE(told->why.contains(reasonOf(ENOENT))) << told->why.toStdString();
            EXPECT_FALSE(QFileInfo::exists(path));
        } else {
            EXPECT_EQ(readFile(path), QByteArray("old"));
            EXPECT_EQ(entries(dir), QStringList{QStringLiteral("autosave.LW")});
        }
    }
}

// A save that notes its temporary for the clean-up after a crash is told
// the temporary's name before that name exists, and then, with the name
// made and the last byte synced, the numbers that prove the file there is
// still its own (device, inode, size, change time): a kill at any moment
// leaves nothing but what the notes name. The name is the writer's own
// (never Qt's random one), beside the file a linked target points to; the
// target keeps its link and its permissions.
TEST(AtomicFileWriter, ANotedTemporaryIsNamedOnlyAfterItsNoteAndProvenByItsChangeTime)
{
    struct Case
    {
        const char* name;
        bool later;
        bool linkedTarget;
    };
    const Case cases[] = {{"commit", false, false}, {"later commit", true, false}, {"commit through a link", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = folder(QStringLiteral("noted"));
        const QString real = dir + QStringLiteral("/show.LW");
        const QString path = c.linkedTarget ? dir + QStringLiteral("/link.LW") : real;
        writePlain(real, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
        if (c.linkedTarget) {
            ASSERT_TRUE(QFile::link(QStringLiteral("show.LW"), path));
        }
        struct Call
        {
            QString name;
            bool existed = false;
            bool matches = false;
            qint64 changedNs = 0;
        };
        std::mutex mutex;
        QList<Call> calls;
        AtomicFileWriter w(path);
        w.setNoteBeforeRename([&](const QString& name, quint64 device, quint64 inode, qint64 size, qint64 changedNs) {
            Call call;
            call.name = name;
            call.changedNs = changedNs;
            struct stat st;
            call.existed = ::lstat(QFile::encodeName(name).constData(), &st) == 0;
            call.matches = call.existed && S_ISREG(st.st_mode) && st.st_nlink == 1 && quint64(st.st_dev) == device
                && quint64(st.st_ino) == inode && qint64(st.st_size) == size
                && qint64(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec == changedNs;
            std::lock_guard<std::mutex> lock(mutex);
            calls << call;
        });
        ASSERT_TRUE(w.open());
        ASSERT_TRUE(w.write(pattern(70000)));
        if (c.later) {
            auto told = std::make_shared<Told>();
            QObject context;
            w.commitLater(&context, recordInto(told));
            ASSERT_TRUE(QTest::qWaitFor([&] { return told->calls > 0; }, 10000));
            ASSERT_TRUE(told->ok) << told->why.toStdString();
        } else {
            ASSERT_TRUE(w.commit()) << w.errorString().toStdString();
        }
        EXPECT_EQ(readFile(real), pattern(70000));
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode_t(0640)) << "the target keeps its permissions";
        if (c.linkedTarget) {
            EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link stays a link";
        }
        QStringList expected = {QStringLiteral("show.LW")};
        if (c.linkedTarget)
            expected << QStringLiteral("link.LW");
        expected.sort();
        QStringList found = entries(dir);
        found.sort();
        EXPECT_EQ(found, expected) << "nothing of the save stays";
        std::lock_guard<std::mutex> lock(mutex);
        if (calls.size() == 1) {
            // Qt's own named temporary (a file system without unnamed
            // files): noted once, whole, before Qt renames it.
            EXPECT_TRUE(calls.at(0).matches);
            continue;
        }
        ASSERT_EQ(calls.size(), 2);
        EXPECT_TRUE(calls.at(0).name.startsWith(real + QStringLiteral(".saving-"))) << calls.at(0).name.toStdString();
        EXPECT_FALSE(calls.at(0).existed) << "noted before the name is made";
        EXPECT_EQ(calls.at(0).changedNs, 0);
        EXPECT_EQ(calls.at(1).name, calls.at(0).name);
        EXPECT_TRUE(calls.at(1).matches) << "the numbers noted are the named file's, change time included";
        EXPECT_NE(calls.at(1).changedNs, 0);
    }
}

// A fixed path the program names itself: whatever stands there (a link to
// a user's file, a link to a link, a dangling link, a FIFO) is replaced by
// the rename and never written through or opened, however the file is
// handed over; a folder there refuses the write with its reason. The
// user's file stays byte for byte. (After the small-disk tests: their
// mount namespace is the window thread's, not the writers'.)
TEST(AtomicFileWriter, AProgramsOwnFileReplacesWhatStandsAtItsPathNeverFollowsIt)
{
    enum class Hand { Commit, Later, LaterNoted, Function };
    enum class Standing { LinkToUsers, LinkToLink, DanglingLink, Fifo };
    const QByteArray usersBytes = pattern(5000);
    int row = 0;
    for (Standing standing : {Standing::LinkToUsers, Standing::LinkToLink, Standing::DanglingLink, Standing::Fifo}) {
        for (Hand hand : {Hand::Commit, Hand::Later, Hand::LaterNoted, Hand::Function}) {
            SCOPED_TRACE("row " + std::to_string(row));
            const QString dir = folder(QStringLiteral("own-%1").arg(row++));
            const QString users = dir + QStringLiteral("/show.LW");
            const QString path = dir + QStringLiteral("/project-autosave.LW");
            writePlain(users, usersBytes);
            const QByteArray at = QFile::encodeName(path);
            switch (standing) {
            case Standing::LinkToUsers:
                ASSERT_EQ(::symlink(QFile::encodeName(users).constData(), at.constData()), 0);
                break;
            case Standing::LinkToLink:
                ASSERT_EQ(::symlink("show.LW", QFile::encodeName(dir + QStringLiteral("/middle")).constData()), 0);
                ASSERT_EQ(::symlink("middle", at.constData()), 0);
                break;
            case Standing::DanglingLink:
                ASSERT_EQ(::symlink("not-yet.LW", at.constData()), 0);
                break;
            case Standing::Fifo:
                ASSERT_EQ(::mkfifo(at.constData(), 0600), 0);
                break;
            }
            const QByteArray bytes = pattern(300000);
            QString why;
            bool ok = false;
            if (hand == Hand::Function) {
                ok = lumensdk::writeOwnFileAtomically(path, bytes, &why);
            } else {
                AtomicFileWriter w(path);
                w.setProgramsOwnFile(true);
                QStringList noted;
                if (hand == Hand::LaterNoted)
                    w.setNoteBeforeRename([&noted](const QString& name, quint64, quint64, qint64, qint64) { noted << name; });
                ASSERT_TRUE(w.open()) << w.errorString().toStdString();
                for (int i = 0; i < bytes.size(); i += 1000)
                    w.device()->write(bytes.constData() + i, qMin(1000, bytes.size() - i));
                if (hand == Hand::Commit) {
                    ok = w.commit();
                    why = w.errorString();
                } else {
                    auto told = std::make_shared<std::pair<bool, QString>>(false, QStringLiteral("never told"));
                    w.commitLater(nullptr, {}, [told](bool fine, const QString& reason) { *told = {fine, reason}; });
                    lumensdk::waitForLaterCommits();
                    ok = told->first;
                    why = told->second;
                }
                if (hand == Hand::LaterNoted) {
                    ASSERT_FALSE(noted.isEmpty());
                    EXPECT_TRUE(QFileInfo(noted.last()).fileName().startsWith(QStringLiteral("project-autosave.LW.saving-")))
                        << noted.last().toStdString() << ": named beside the path, not beside a link's target";
                }
            }
            ASSERT_TRUE(ok) << why.toStdString();
            struct stat st;
            ASSERT_EQ(::lstat(at.constData(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << "what stood there is replaced";
            EXPECT_EQ(readFile(path), bytes);
            EXPECT_EQ(readFile(users), usersBytes) << "the user's file stays as it was";
            EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/not-yet.LW")));
            QStringList expected{QStringLiteral("project-autosave.LW"), QStringLiteral("show.LW")};
            if (standing == Standing::LinkToLink)
                expected << QStringLiteral("middle");
            expected.sort();
            EXPECT_EQ(entries(dir), expected) << "no temporary stays";
        }
    }
    // A folder at the path: refused with the system's reason, left alone.
    const QString dir = folder(QStringLiteral("own-folder"));
    const QString path = dir + QStringLiteral("/recovery.ini");
    ASSERT_TRUE(QDir().mkpath(path));
    writePlain(path + QStringLiteral("/inside"), "user's file");
    QString why;
    EXPECT_FALSE(lumensdk::writeOwnFileAtomically(path, "state", &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(readFile(path + QStringLiteral("/inside")), QByteArray("user's file"));
    EXPECT_EQ(entries(dir), QStringList()) << "no temporary stays";
}
