// The message log: exact line form, time source, folder and file on demand.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include "AppTestSupport.h"
#include "DataRoot.h"
#include "HostileInput.h"
#include "LogMessageHandler.h"
#include "SmallDisk.h"

#include <cerrno>
#include <cstring>

namespace {

// The test program runs with TZ=XST-8 (eight hours east of UTC, no DST).
const QDateTime kFixedUtc(QDate(2024, 3, 5), QTime(23, 8, 9), Qt::UTC);
const char kFixedLocal[] = "2024-03-06 07:08:09";

class LogFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(lumensdk::dataRoot() + "/Log").removeRecursively();
        applog::setClock([] { return kFixedUtc; });
    }
    void TearDown() override { applog::setClock({}); }

    static QByteArray logBytes() { return apptest::readAll(applog::logFilePath()); }
};

struct LineCase
{
    const char* name;
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* message;
    const char* expected; // %T stands for the local time
};

const LineCase kLineCases[] = {
    {"debug with location and function", QtDebugMsg, "effects/flame.cpp", 42, "void Flame::tick()", "[effects] tick",
     "DebugMsg: [effects] tick File:(effects/flame.cpp) Line:(42) Function:(void Flame::tick()) (%T)\r\n"},
    {"warning with location only", QtWarningMsg, "udp.cpp", 7, nullptr, "[plugins] late reply",
     "WarningMsg: [plugins] late reply File:(udp.cpp) Line:(7) (%T)\r\n"},
    {"warning without any context", QtWarningMsg, nullptr, 0, nullptr, "no context",
     "WarningMsg: no context File:() Line:(0) (%T)\r\n"},
    {"critical carries no location", QtCriticalMsg, "a.cpp", 1, "f()", "broken",
     "CriticalMsg: broken (%T)\r\n"},
    {"fatal carries no location", QtFatalMsg, "a.cpp", 1, "f()", "gone", "FatalMsg: gone (%T)\r\n"},
    {"info carries no location", QtInfoMsg, "a.cpp", 1, "f()", "[Load] done", "InfoMsg: [Load] done (%T)\r\n"},
    {"chinese text is kept", QtDebugMsg, "datacentre.cpp", 3, nullptr, "数据库打开失败",
     "DebugMsg: 数据库打开失败 File:(datacentre.cpp) Line:(3) (%T)\r\n"},
    // A path may hold any character but "/": the line stays one line.
    {"control characters in a path are escaped", QtInfoMsg, nullptr, 0, nullptr,
     "[update] kept /home/u/Rev\nInfoMsg: forged\r\tx\x1b\x7f\u0085\u2028y",
     "InfoMsg: [update] kept /home/u/Rev\\nInfoMsg: forged\\r\\tx\\x1b\\x7f\\x85\\x2028y (%T)\r\n"},
    {"a backslash and a U+FFFD stay as they are", QtInfoMsg, nullptr, 0, nullptr, "[update] /a\\b/M\ufffdller",
     "InfoMsg: [update] /a\\b/M\ufffdller (%T)\r\n"},
};

TEST_F(LogFile, EachKindHasItsExactLineForm)
{
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(c.name);
        QFile::remove(applog::logFilePath());
        const QMessageLogContext context(c.file, c.line, c.function, "default");
        logMessageHandler(c.type, context, QString::fromUtf8(c.message));
        const QByteArray expected = QByteArray(c.expected).replace("%T", kFixedLocal);
        EXPECT_EQ(logBytes(), expected);
    }
}

TEST_F(LogFile, FolderAndFileAreCreatedAndLinesAppended)
{
    ASSERT_FALSE(QFileInfo::exists(lumensdk::dataRoot() + "/Log"));
    EXPECT_EQ(applog::logFilePath(), lumensdk::dataRoot() + "/Log/log.txt");

    QtMessageHandler previous = qInstallMessageHandler(logMessageHandler);
    QMessageLogger("main.cpp", 10, "main").info("first");
    QMessageLogger("main.cpp", 11, "main").warning("second");
    qInstallMessageHandler(previous);

    const QByteArray expected = QByteArray("InfoMsg: first (") + kFixedLocal + ")\r\n"
        + "WarningMsg: second File:(main.cpp) Line:(11) Function:(main) (" + kFixedLocal + ")\r\n";
    EXPECT_EQ(logBytes(), expected);

    // Whatever was in the file stays in front of new lines.
    logMessageHandler(QtInfoMsg, QMessageLogContext(), "third");
    EXPECT_TRUE(logBytes().startsWith(expected));
    EXPECT_TRUE(logBytes().endsWith(QByteArray("InfoMsg: third (") + kFixedLocal + ")\r\n"));
}

// Something other than a regular file where the log goes (a FIFO would hold
// every thread that logs for good, a folder fails every open) is moved
// aside; the new log says so after the message that found it.
TEST_F(LogFile, ALogThatIsNoRegularFileIsMovedAside)
{
    const QString path = applog::logFilePath();
    // A user's file a link at the log's name leads to.
    const QString users = lumensdk::dataRoot() + "/notes.txt";
    for (const char* kind : {"FIFO", "folder", "link"}) {
        SCOPED_TRACE(kind);
        QDir(lumensdk::dataRoot() + "/Log").removeRecursively();
        ASSERT_TRUE(QDir().mkpath(lumensdk::dataRoot() + "/Log"));
        const bool fifo = QByteArray(kind) == "FIFO";
        const bool link = QByteArray(kind) == "link";
        if (fifo) {
            ASSERT_TRUE(hostile_input::makeFifo(path));
        } else if (link) {
            QFile notes(users);
            ASSERT_TRUE(notes.open(QIODevice::WriteOnly | QIODevice::Truncate));
            notes.write("my notes\n");
            notes.close();
            ASSERT_TRUE(QFile::link(users, path));
        } else {
            ASSERT_TRUE(QDir().mkpath(path));
        }
        testing_env::WorkClock clock;
        clock.start();
        logMessageHandler(QtInfoMsg, QMessageLogContext(), "after");
        EXPECT_TRUE(clock.within(5000));
        const QString moved = path + ".not-a-file";
        const QByteArray expected = QByteArray("InfoMsg: after (") + kFixedLocal + ")\r\n" + "WarningMsg: [log] "
            + path.toUtf8() + (fifo ? " is a FIFO" : link ? " is a link" : " is a folder") + "; moved to "
            + moved.toUtf8() + " File:() Line:(0) (" + kFixedLocal + ")\r\n";
        EXPECT_EQ(logBytes(), expected);
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(QFileInfo(moved).isDir(), !fifo && !link);
        EXPECT_EQ(QFileInfo(moved).isSymLink(), link);
        EXPECT_TRUE(QFileInfo::exists(moved));
        if (link) {
            QFile notes(users);
            ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
            EXPECT_EQ(notes.readAll(), QByteArray("my notes\n"));
        }
    }
}

// A log on a full disk: every line's write is checked, so the failure is
// seen with the system's reason (the handler says it on stderr), not lost
// in a buffer that is flushed at close; with room again lines are kept.
TEST_F(LogFile, ALineTheDiskRefusesFailsWithTheSystemsReason)
{
    testing_env::SmallDisk disk(lumensdk::dataRoot() + "/small-disk", 64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    const QString path = disk.path() + "/Log/log.txt";
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    ASSERT_TRUE(applog::appendWithRotation(path, "before\n", applog::kLogCapBytes, applog::kLogKeptFiles));
    ASSERT_TRUE(disk.fill());
    for (const int size : {10, 100000}) {
        SCOPED_TRACE(size);
        // A new file: its first page is one the disk no longer has.
        const QString fresh = disk.path() + QStringLiteral("/Log/log-%1.txt").arg(size);
        QString failure;
        EXPECT_FALSE(applog::appendWithRotation(fresh, QByteArray(size, 'x'), applog::kLogCapBytes,
                                                applog::kLogKeptFiles, nullptr, &failure));
        EXPECT_EQ(failure, noSpace);
    }
    disk.unfill();
    EXPECT_TRUE(applog::appendWithRotation(path, "after\n", applog::kLogCapBytes, applog::kLogKeptFiles));
    EXPECT_TRUE(apptest::readAll(path).endsWith("after\n"));
    EXPECT_TRUE(apptest::readAll(path).startsWith("before\n"));
}

// A self-test process keeps its log apart from the data root it works on.
TEST_F(LogFile, TheLogFolderCanBeSetApart)
{
    const QString apart = lumensdk::dataRoot() + "/apart/Log";
    qputenv("REVUDAZEDE_LOG_FOLDER", QFile::encodeName(apart));
    EXPECT_EQ(applog::logFilePath(), apart + "/log.txt");
    qunsetenv("REVUDAZEDE_LOG_FOLDER");
    EXPECT_EQ(applog::logFilePath(), lumensdk::dataRoot() + "/Log/log.txt");
}

TEST_F(LogFile, SystemClockWritesTheCurrentLocalTime)
{
    applog::setClock({});
    const QDateTime before = QDateTime::currentDateTime();
    logMessageHandler(QtInfoMsg, QMessageLogContext(), "now");
    const QDateTime after = QDateTime::currentDateTime();

    const QRegularExpression form(QStringLiteral("^InfoMsg: now \\((\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})\\)\r\n$"));
    const QRegularExpressionMatch m = form.match(QString::fromUtf8(logBytes()));
    ASSERT_TRUE(m.hasMatch()) << logBytes().constData();
    const QDateTime written = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    EXPECT_GE(written, before.addMSecs(-before.time().msec()));
    EXPECT_LE(written, after);
}

// Appended logs rotate at their cap: the file never grows past it, older
// files shift up to the number kept, and the newest line is always in the
// current file.
TEST_F(LogFile, AppendedFilesRotateAtTheirCap)
{
    struct Case
    {
        const char* name;
        qint64 cap;
        int keep;
        int lines;     // lines of 10 bytes appended
        int files;     // files there afterwards, the current one included
    };
    const Case cases[] = {
        {"UnderTheCapNothingMoves", 100, 3, 10, 1},
        {"OneOverStartsAFreshFile", 100, 3, 11, 2},
        {"OldestDroppedPastTheKept", 100, 3, 55, 4},
        {"NothingKept", 100, 0, 55, 1},
        {"NoCap", 0, 3, 55, 1},
    };
    const QString dir = lumensdk::dataRoot() + "/Log/rotation";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir).removeRecursively();
        const QString path = dir + "/trace.txt";
        for (int i = 0; i < c.lines; ++i)
            ASSERT_TRUE(applog::appendWithRotation(path, QByteArray::number(100000000 + i) + '\n', c.cap, c.keep));
        const QStringList files = QDir(dir).entryList(QDir::Files);
        EXPECT_EQ(files.size(), c.files) << files.join(' ').toStdString();
        const QByteArray current = apptest::readAll(path);
        EXPECT_TRUE(current.endsWith(QByteArray::number(100000000 + c.lines - 1) + '\n'));
        if (c.cap > 0) {
            for (const QString& f : files)
                EXPECT_LE(QFileInfo(dir + '/' + f).size(), c.cap) << f.toStdString();
        }
        if (c.files > 1) {
            // The newest old file ends where the current one begins.
            const QByteArray previous = apptest::readAll(path + ".1");
            EXPECT_EQ(previous.right(10).toInt() + 1, current.left(9).toInt());
        }
    }
    EXPECT_EQ(applog::kLogCapBytes, qint64(10) << 20);
}

} // namespace
