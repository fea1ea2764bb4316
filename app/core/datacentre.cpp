#include "datacentre.h"

#include "DataRoot.h"
#include "DxfCanvas.h"
#include "FileRescue.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QFileInfo>
#include <QGraphicsItemGroup>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <cmath>

namespace {

const char kDatabaseFile[] = "/lw.db";
const int kJoinedRows = 5;
const int kListRows = 50;
const QLatin1String kItemMark("##");

// SQLite result codes that mean the file is not a usable database.
const char kSqliteCorrupt[] = "11";
const char kSqliteNotADatabase[] = "26";

// The scratch tables of the DXF import. The column order is read by position;
// coordinates are REAL so that window selections compare them as numbers; the
// row key is the plain rowid alias (no AUTOINCREMENT), so numbering starts at
// 1 again once a table has been emptied.
const char* const kScratchTables[] = {
    "CREATE TABLE IF NOT EXISTS CircleData (Serial INTEGER PRIMARY KEY, CircleX REAL, CircleY REAL, "
    "CircleZ REAL, CircleRadius REAL, CircleColour TEXT, CircleFlag TEXT)",
    "CREATE TABLE IF NOT EXISTS LineData (Serial INTEGER PRIMARY KEY, LineX REAL, LineY REAL, LineZ REAL, "
    "LineX2 REAL, LineY2 REAL, LineZ2 REAL, LineColour TEXT, LineFlag INTEGER)",
    "CREATE TABLE IF NOT EXISTS TextData (Serial INTEGER PRIMARY KEY, TextX REAL, TextY REAL, TextZ REAL, "
    "TextHeight REAL, TextValue TEXT, TextColour TEXT, TextFlag TEXT)",
    // The port-chain analysis selects points within small windows. A plain
    // index narrows only the first coordinate, which in a grid of lamps
    // leaves a whole column; cells of a tenth of a unit on both axes let it
    // look up a window directly.
    "CREATE INDEX IF NOT EXISTS CircleDataCell ON CircleData "
    "(CAST(CircleX * 10 AS INTEGER), CAST(CircleY * 10 AS INTEGER))",
    "CREATE INDEX IF NOT EXISTS LineDataStartCell ON LineData "
    "(CAST(LineX * 10 AS INTEGER), CAST(LineY * 10 AS INTEGER))",
    "CREATE INDEX IF NOT EXISTS LineDataEndCell ON LineData "
    "(CAST(LineX2 * 10 AS INTEGER), CAST(LineY2 * 10 AS INTEGER))",
};

bool run(QSqlQuery& query, const QString& statement, const QVariantList& binds)
{
    if (binds.isEmpty())
        return query.exec(statement);
    if (!query.prepare(statement))
        return false;
    for (const QVariant& v : binds)
        query.addBindValue(v);
    return query.exec();
}

QString joinedRow(const QSqlQuery& query, int columns)
{
    QString row;
    const int n = qMin(columns, query.record().count());
    for (int i = 0; i < n; ++i) {
        const QVariant v = query.value(i);
        if (v.isNull())
            continue;
        const QString text = v.toString();
        if (text.isEmpty())
            continue;
        row += kItemMark;
        row += text;
    }
    return row;
}

// Item k (from 1) of a joined row as a number; 0 when missing or not a number.
double item(const QStringList& items, int k)
{
    return k < items.size() ? items.at(k).toDouble() : 0.0;
}

} // namespace

SqlData::SqlData(const QString& path, const QString& connectionName)
    : m_path(path)
    , m_connection(connectionName.isEmpty() ? QString::fromLatin1(QSqlDatabase::defaultConnection)
                                            : connectionName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (open())
        ensureScratchTables();
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        dxfScene = new CustomScene();
        dxfLineGroup = new QGraphicsItemGroup();
        dxfCircleGroup = new QGraphicsItemGroup();
        dxfLabelGroup = new QGraphicsItemGroup();
    }
}

SqlData::~SqlData()
{
    // Groups outside the scene are not the scene's to delete.
    for (QGraphicsItemGroup* group : {dxfLineGroup, dxfCircleGroup, dxfLabelGroup})
        if (group && !group->scene())
            delete group;
    delete dxfScene;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool SqlData::open()
{
    // SQLite would wait on a FIFO for good at its first read: whatever is no
    // regular file goes aside and a new database is made in its place.
    QString what;
    QString moveError;
    const QString notAFile = filerescue::moveAsideIfNotRegular(m_path, &what, &moveError);
    if (!moveError.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[database] %1 %2 and could not be moved aside (%3); not opened")
                                    .arg(m_path, what, moveError);
        return false;
    }
    if (!notAFile.isEmpty())
        qWarning().noquote() << QStringLiteral("[database] %1 %2; moved to %3, a new database was created")
                                    .arg(m_path, what, notAFile);
    QSqlDatabase db = database();
    if (!db.open()) {
        qDebug() << "数据库打开失败";
        return false;
    }
    QString reason;
    if (!isDamaged(&reason))
        return true;

    db.close();
    QString error;
    const QString aside = filerescue::moveAside(m_path, &error);
    if (aside.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[database] %1 is damaged (%2) and could not be moved aside (%3); "
                                               "it is left untouched")
                                    .arg(m_path, reason, error);
        return false;
    }
    // The journal files belong to the damaged file; a fresh database must not
    // pick them up.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const QString side = m_path + QLatin1String(suffix);
        if (QFileInfo::exists(side))
            QFile::rename(side, aside + QLatin1String(suffix));
    }
    qWarning().noquote() << QStringLiteral("[database] %1 is damaged (%2); kept as %3, a new database was created")
                                .arg(m_path, reason, aside);
    if (!db.open()) {
        qDebug() << "数据库打开失败";
        return false;
    }
    return true;
}

bool SqlData::isDamaged(QString* reason)
{
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("PRAGMA quick_check"))) {
        const QString code = query.lastError().nativeErrorCode();
        *reason = query.lastError().text();
        // Anything else (a lock held by another process, say) is no sign of damage.
        return code == QLatin1String(kSqliteCorrupt) || code == QLatin1String(kSqliteNotADatabase);
    }
    if (!query.next())
        return false;
    const QString result = query.value(0).toString();
    *reason = result;
    return result != QLatin1String("ok");
}

bool SqlData::ensureScratchTables()
{
    bool ok = true;
    for (const char* statement : kScratchTables) {
        QSqlQuery query(database());
        if (!query.exec(QLatin1String(statement))) {
            qWarning().noquote() << QStringLiteral("[database] cannot create a scratch table in %1: %2")
                                        .arg(m_path, query.lastError().text());
            ok = false;
        }
    }
    return ok;
}

bool SqlData::isOpen() const
{
    return database().isOpen();
}

QSqlDatabase SqlData::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

QString SqlData::databasePath() const
{
    return m_path;
}

bool SqlData::Exec(const QString& statement)
{
    return Exec(statement, QVariantList());
}

bool SqlData::Exec(const QString& statement, const QVariantList& binds)
{
    QSqlQuery query(database());
    return run(query, statement, binds);
}

bool SqlData::ExecStatement(const QString& statement)
{
    return Exec(statement);
}

bool SqlData::ExecStatement(const QString& statement, const QVariantList& binds)
{
    return Exec(statement, binds);
}

bool SqlData::QueryJoined(const QSqlDatabase& db, const QString& statement, QString& out, int columns)
{
    return QueryJoined(db, statement, QVariantList(), out, columns);
}

bool SqlData::QueryJoined(const QSqlDatabase& db, const QString& statement, const QVariantList& binds,
                          QString& out, int columns)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!run(query, statement, binds))
        return false;
    QString joined;
    for (int row = 0; row < kJoinedRows && query.next(); ++row)
        joined += joinedRow(query, columns);
    out = joined;
    return true;
}

bool SqlData::QueryList(const QSqlDatabase& db, const QString& statement, const QString& ref, QString& out,
                        int columns, int type)
{
    return QueryList(db, statement, QVariantList(), ref, out, columns, type);
}

bool SqlData::QueryList(const QSqlDatabase& db, const QString& statement, const QVariantList& binds,
                        const QString& ref, QString& out, int columns, int type)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!run(query, statement, binds))
        return false;
    QStringList rows;
    for (int row = 0; row < kListRows && query.next(); ++row)
        rows.append(joinedRow(query, columns));
    if (rows.isEmpty())
        return true;

    const QStringList refItems = ref.split(kItemMark);
    const double refSum = item(refItems, 2) + item(refItems, 3);
    int chosen = 0;
    if (type == 1 || type == 2) {
        const int first = type == 1 ? 2 : 5;
        double best = 0.0;
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList items = rows.at(i).split(kItemMark);
            const double distance = std::fabs(item(items, first) + item(items, first + 1) - refSum);
            if (i == 0 || distance < best) {
                best = distance;
                chosen = i;
            }
        }
    }
    out = rows.at(chosen);
    return true;
}

SqlData* sqlDataInstance()
{
    // Kept until the process ends, so its connection outlives every window
    // that queries it.
    static SqlData* instance = new SqlData(lumensdk::dataRoot() + QLatin1String(kDatabaseFile));
    return instance;
}
