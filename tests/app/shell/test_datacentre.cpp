// The SQLite store: scratch tables, bound values, the joined and list
// queries, and damaged or unusable database files.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "HostileInput.h"
#include "datacentre.h"

namespace {

class Store : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString dbPath() const { return dir.path() + "/lw.db"; }
    std::unique_ptr<SqlData> openStore(const QString& path = QString())
    {
        return std::make_unique<SqlData>(path.isEmpty() ? dbPath() : path,
                                         QStringLiteral("test-store-%1").arg(++connections));
    }
    static QVariantList column(SqlData& store, const QString& statement)
    {
        QVariantList out;
        QSqlQuery q(store.database());
        EXPECT_TRUE(q.exec(statement)) << statement.toStdString();
        while (q.next())
            out << q.value(0);
        return out;
    }
    static bool insertLine(SqlData& store, const QVariantList& xyzxyz)
    {
        QVariantList binds = xyzxyz;
        binds << "W" << 1;
        return store.Exec("INSERT INTO LineData (LineX, LineY, LineZ, LineX2, LineY2, LineZ2, LineColour, LineFlag) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                          binds);
    }

    QTemporaryDir dir;
    int connections = 0;
};

TEST_F(Store, ScratchTablesHaveTheImportColumnsInOrder)
{
    auto store = openStore();
    ASSERT_TRUE(store->isOpen());
    const struct
    {
        const char* table;
        QStringList columns;
    } tables[] = {
        {"CircleData", {"Serial", "CircleX", "CircleY", "CircleZ", "CircleRadius", "CircleColour", "CircleFlag"}},
        {"LineData", {"Serial", "LineX", "LineY", "LineZ", "LineX2", "LineY2", "LineZ2", "LineColour", "LineFlag"}},
        {"TextData", {"Serial", "TextX", "TextY", "TextZ", "TextHeight", "TextValue", "TextColour", "TextFlag"}},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.table);
        QStringList names;
        for (const QVariant& v : column(*store, QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(t.table)))
            names << v.toString();
        EXPECT_EQ(names, t.columns);
    }
}

TEST_F(Store, SerialRestartsAtOneAfterAClear)
{
    auto store = openStore();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(store->ExecStatement("DELETE FROM CircleData"));
        for (const char* x : {"10", "20", "30"})
            ASSERT_TRUE(store->Exec("INSERT INTO CircleData (CircleX, CircleY, CircleZ, CircleRadius, CircleColour, "
                                    "CircleFlag) VALUES (?, '0', '0', '1', 'G', '1')",
                                    {QString(x)}));
        EXPECT_EQ(column(*store, "SELECT Serial FROM CircleData ORDER BY Serial"), QVariantList({1, 2, 3}));
    }
}

TEST_F(Store, CoordinatesBoundAsTextCompareAsNumbers)
{
    auto store = openStore();
    // Text comparison would put "9.5" above "10" and "100.2" below it.
    for (const char* x : {"9.5", "100.2", "10"})
        ASSERT_TRUE(insertLine(*store, {QString(x), "0", "0", "0", "0", "0"}));
    EXPECT_EQ(column(*store, "SELECT LineX FROM LineData WHERE LineX > 9.9 ORDER BY Serial"),
              QVariantList({100.2, 10.0}));
    EXPECT_EQ(column(*store, "SELECT min(CAST(LineX as double)) FROM LineData"), QVariantList({9.5}));
}

TEST_F(Store, DrawingTextIsStoredVerbatim)
{
    auto store = openStore();
    const QStringList values = {
        "O'Brien \"port\"",
        "s1'); DROP TABLE TextData; --",
        "s2' OR '1'='1",
        "SELECT * FROM CircleData",
        "?",
        ":name @x $y",
        "端口 s3",
        "line\nbreak",
    };
    for (const QString& v : values)
        ASSERT_TRUE(store->Exec("INSERT INTO TextData (TextX, TextY, TextZ, TextHeight, TextValue, TextColour, "
                                "TextFlag) VALUES (?, ?, ?, ?, ?, ?, ?)",
                                {"1", "2", "0", "2.5", v, "W", "1"}))
            << v.toStdString();
    QStringList stored;
    for (const QVariant& v : column(*store, "SELECT TextValue FROM TextData ORDER BY Serial"))
        stored << v.toString();
    EXPECT_EQ(stored, values);
    EXPECT_EQ(column(*store, "SELECT count(*) FROM CircleData"), QVariantList({0}));

    // Bound values in queries match the same text exactly.
    QString out;
    ASSERT_TRUE(SqlData::QueryJoined(store->database(), "SELECT Serial FROM TextData WHERE TextValue = ?",
                                     {values.at(2)}, out, 1));
    EXPECT_EQ(out, "##3");
}

TEST_F(Store, ExecReportsWhetherTheStatementRan)
{
    auto store = openStore();
    EXPECT_TRUE(store->Exec("DELETE FROM LineData"));
    EXPECT_TRUE(store->ExecStatement("DELETE FROM TextData"));
    EXPECT_FALSE(store->Exec("DELETE FROM NoSuchTable"));
    EXPECT_FALSE(store->ExecStatement("this is not SQL"));
    EXPECT_FALSE(store->Exec("INSERT INTO LineData (LineX) VALUES (?)", {1, 2})); // too many values
}

TEST_F(Store, QueryJoinedJoinsTheFirstRowsAndColumns)
{
    auto store = openStore();
    ASSERT_TRUE(store->Exec("CREATE TABLE T (a, b, c)"));
    const QVariantList rows[] = {{1, "x", 9},   {2, "", 9},  {3, QVariant(), 9},
                                 {4.5, "y", 9}, {5, "z", 9}, {6, "beyond", 9}};
    for (const QVariantList& r : rows)
        ASSERT_TRUE(store->Exec("INSERT INTO T VALUES (?, ?, ?)", r));

    const struct
    {
        const char* name;
        const char* statement;
        int columns;
        bool ran;
        const char* out;
    } cases[] = {
        {"five rows, two columns, empty texts left out", "SELECT a, b, c FROM T ORDER BY a", 2, true,
         "##1##x##2##3##4.5##y##5##z"},
        {"more columns asked than selected", "SELECT a FROM T WHERE a < 3 ORDER BY a", 4, true, "##1##2"},
        {"no rows gives an empty text", "SELECT a FROM T WHERE a > 100", 1, true, ""},
        {"an aggregate over nothing gives an empty text", "SELECT min(a) FROM T WHERE a > 100", 1, true, ""},
        {"a failing statement leaves the text alone", "SELECT nope FROM T", 1, false, "unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString out = "unchanged";
        EXPECT_EQ(SqlData::QueryJoined(store->database(), c.statement, out, c.columns), c.ran);
        EXPECT_EQ(out, QString::fromUtf8(c.out));
    }
}

TEST_F(Store, QueryListChoosesTheNearestRow)
{
    auto store = openStore();
    // Lines given as X, Y, Z, X2, Y2, Z2; the query adds Serial in front, so
    // items 2 and 3 are X and Y, items 5 and 6 are X2 and Y2.
    const QVariantList lines[] = {
        {10, 10, 0, 0, 0, 0},   // 1: X+Y 20, X2+Y2 0
        {20, 15, 0, 14, 14, 0}, // 2: X+Y 35, X2+Y2 28
        {14, 14, 0, 20, 12, 0}, // 3: X+Y 28, X2+Y2 32
        {0, 32, 0, 15, 15, 0},  // 4: X+Y 32, X2+Y2 30
    };
    for (const QVariantList& l : lines)
        ASSERT_TRUE(insertLine(*store, l));
    const QString all = "SELECT Serial, LineX, LineY, LineZ, LineX2, LineY2 FROM LineData ORDER BY Serial";
    const QString ref = "##7##10##20"; // reference items 2 and 3 sum to 30

    const struct
    {
        const char* name;
        QString statement;
        int type;
        const char* out;
    } cases[] = {
        {"type 1 compares items 2 and 3; 28 and 32 tie, the earlier wins", all, 1, "##3##14##14##0##20##12"},
        {"type 2 compares items 5 and 6", all, 2, "##4##0##32##0##15##15"},
        {"any other type takes the first row", all, 0, "##1##10##10##0##0##0"},
        {"type 3 too", all, 3, "##1##10##10##0##0##0"},
        {"no rows leave the output alone", "SELECT * FROM LineData WHERE Serial > 99", 1, "unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString out = "unchanged";
        EXPECT_TRUE(SqlData::QueryList(store->database(), c.statement, ref, out, 6, c.type));
        EXPECT_EQ(out, QString::fromUtf8(c.out));
    }
    QString out = "unchanged";
    EXPECT_FALSE(SqlData::QueryList(store->database(), "SELECT nope FROM LineData", ref, out, 6, 1));
    EXPECT_EQ(out, "unchanged");
}

TEST_F(Store, QueryListLooksAtFiftyRowsAtMost)
{
    auto store = openStore();
    ASSERT_TRUE(store->database().transaction());
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(insertLine(*store, {i, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(store->database().commit());
    QString out;
    ASSERT_TRUE(SqlData::QueryList(store->database(), "SELECT Serial, LineX, LineY FROM LineData WHERE Serial > ?",
                                   {0}, "##0##55##0", out, 3, 1));
    EXPECT_EQ(out, "##50##49##0"); // row 56 would be exact but lies beyond the first 50
}

TEST_F(Store, DamagedDatabaseIsKeptAsideAndReplaced)
{
    QByteArray pageDamaged;
    {
        // A real database whose pages after the header are overwritten.
        auto healthy = openStore(dir.path() + "/healthy.db");
        ASSERT_TRUE(healthy->database().transaction());
        for (int i = 0; i < 400; ++i)
            ASSERT_TRUE(insertLine(*healthy, {i, i, i, i, i, i}));
        ASSERT_TRUE(healthy->database().commit());
        healthy.reset();
        pageDamaged = apptest::readAll(dir.path() + "/healthy.db");
        ASSERT_GT(pageDamaged.size(), 8192);
        for (int i = 4096; i < pageDamaged.size(); ++i)
            pageDamaged[i] = char(0xA5 ^ (i & 0x3F));
    }
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"a text file", QByteArray("this is not a database, but the user's notes\n").repeated(20)},
        {"damaged pages", pageDamaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dbPath());
        QFile::remove(dbPath() + ".corrupt");
        ASSERT_TRUE(apptest::writeAll(dbPath(), c.bytes));

        apptest::MessageCapture capture;
        auto store = openStore();
        EXPECT_EQ(capture.matching(QtWarningMsg, "[database]").size(), 1);
        EXPECT_EQ(apptest::readAll(dbPath() + ".corrupt"), c.bytes);
        ASSERT_TRUE(store->isOpen());
        EXPECT_TRUE(insertLine(*store, {1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(column(*store, "SELECT Serial FROM LineData"), QVariantList({1}));
    }
}

// A FIFO or a folder where the database goes (SQLite would wait on a FIFO
// for good at its first read) is moved aside, told, and replaced.
TEST_F(Store, DatabaseThatIsNoRegularFileIsMovedAsideAndReplaced)
{
    for (const char* kind : {"FIFO", "folder"}) {
        SCOPED_TRACE(kind);
        QDir(dbPath() + ".not-a-file").removeRecursively();
        QFile::remove(dbPath() + ".not-a-file");
        const bool fifo = QByteArray(kind) == "FIFO";
        if (fifo)
            ASSERT_TRUE(hostile_input::makeFifo(dbPath()));
        else
            ASSERT_TRUE(QDir().mkpath(dbPath()));
        apptest::MessageCapture capture;
        testing_env::WorkClock clock;
        clock.start();
        auto store = openStore();
        EXPECT_TRUE(clock.within(5000));
        EXPECT_EQ(capture.matching(QtWarningMsg, "[database]").size(), 1);
        EXPECT_EQ(QFileInfo(dbPath() + ".not-a-file").isDir(), !fifo);
        ASSERT_TRUE(store->isOpen());
        EXPECT_TRUE(insertLine(*store, {1, 2, 3, 4, 5, 6}));
        store.reset();
        QFile::remove(dbPath());
    }
}

TEST_F(Store, ExistingDatabaseKeepsItsTablesAndRows)
{
    {
        auto first = openStore();
        ASSERT_TRUE(first->Exec("CREATE TABLE Notes (t TEXT)"));
        ASSERT_TRUE(first->Exec("INSERT INTO Notes VALUES ('keep me')"));
        ASSERT_TRUE(first->Exec("DROP TABLE TextData"));
        ASSERT_TRUE(insertLine(*first, {1, 2, 3, 4, 5, 6}));
    }
    auto again = openStore();
    EXPECT_EQ(column(*again, "SELECT t FROM Notes"), QVariantList({"keep me"}));
    EXPECT_EQ(column(*again, "SELECT count(*) FROM LineData"), QVariantList({1}));
    EXPECT_EQ(column(*again, "SELECT count(*) FROM TextData"), QVariantList({0}));
    EXPECT_FALSE(QFileInfo::exists(dbPath() + ".corrupt"));
}

TEST_F(Store, UnopenableDatabaseIsReportedAndHarmless)
{
    ASSERT_TRUE(apptest::writeAll(dir.path() + "/file", "x"));
    apptest::MessageCapture capture;
    auto store = openStore(dir.path() + "/file/lw.db");
    EXPECT_FALSE(store->isOpen());
    EXPECT_EQ(capture.matching(QtDebugMsg, QStringLiteral("数据库打开失败")).size(), 1);
    EXPECT_FALSE(store->Exec("DELETE FROM LineData"));
    QString out = "unchanged";
    EXPECT_FALSE(SqlData::QueryJoined(store->database(), "SELECT 1", out, 1));
    EXPECT_EQ(out, "unchanged");
}

} // namespace
