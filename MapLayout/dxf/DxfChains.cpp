// The port-chain analysis: from each port label along its green
// identification line to the first lamp, then wire by wire from lamp to lamp.
// Every selection reads typed columns, first row by Serial.

#include "Dxf.h"
#include "UiLanguageText.h"

#include "DxfCanvas.h"
#include "DxfImportData.h"
#include "datacentre.h"

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFont>
#include <QGraphicsItemGroup>
#include <QGraphicsTextItem>
#include <QPen>
#include <QProgressDialog>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dxfchains {

const char kConnection[] = "QSQLITEThread";
constexpr int kMaxWires = 1024;
constexpr int kClosestRows = 50;

double bound(double v)
{
    return std::floor(v * 10000.0 + 0.5) / 10000.0;
}

QColor letterColour(const QString& letter)
{
    if (letter == QLatin1String("G"))
        return QColor(Qt::green);
    if (letter == QLatin1String("R"))
        return QColor(Qt::red);
    return QColor(Qt::white);
}

struct Wire
{
    bool found = false;
    qint64 serial = 0;
    double x = 0, y = 0, x2 = 0, y2 = 0;
    QString colour;
};

struct Lamp
{
    bool found = false;
    double x = 0, y = 0, radius = 0;
    QString colour;
};

// The prepared selections of one run.
class Queries
{
public:
    explicit Queries(const QSqlDatabase& db)
        : idByStart(db)
        , idByEnd(db)
        , startLamp(db)
        , whiteByStart(db)
        , whiteByEnd(db)
        , lampAt(db)
        , nextByStart(db)
        , nextByEnd(db)
    {
        const QString wire = QStringLiteral("SELECT Serial, LineX, LineY, LineX2, LineY2, LineColour FROM LineData ");
        const QString lamp = QStringLiteral("SELECT CircleX, CircleY, CircleRadius, CircleColour FROM CircleData ");
        // "+Serial" keeps the planner on the cell indexes; the few matches
        // are then sorted by Serial.
        ok = idByStart.prepare(wire + QStringLiteral("WHERE LineColour = 'G' AND ") + wide("LineX", "LineY")
                 + QStringLiteral(" ORDER BY +Serial LIMIT 50"))
            && idByEnd.prepare(wire + QStringLiteral("WHERE LineColour = 'G' AND ") + wide("LineX2", "LineY2")
                + QStringLiteral(" ORDER BY +Serial LIMIT 50"))
            && startLamp.prepare(lamp + QStringLiteral("WHERE CircleColour = 'G' AND ") + near("CircleX", "CircleY")
                + QStringLiteral(" ORDER BY +Serial LIMIT 1"))
            && whiteByStart.prepare(wire + QStringLiteral("WHERE LineColour = 'W' AND ") + near("LineX", "LineY")
                + QStringLiteral(" ORDER BY +Serial LIMIT 1"))
            && whiteByEnd.prepare(wire + QStringLiteral("WHERE LineColour = 'W' AND ") + near("LineX2", "LineY2")
                + QStringLiteral(" ORDER BY +Serial LIMIT 1"))
            && lampAt.prepare(lamp + QStringLiteral("WHERE ") + near("CircleX", "CircleY")
                + QStringLiteral(" ORDER BY +Serial LIMIT 1"))
            && nextByStart.prepare(wire + QStringLiteral("WHERE ") + near("LineX", "LineY")
                + QStringLiteral(" AND Serial <> ? ORDER BY +Serial LIMIT 1"))
            && nextByEnd.prepare(wire + QStringLiteral("WHERE ") + near("LineX2", "LineY2")
                + QStringLiteral(" AND Serial <> ? ORDER BY +Serial LIMIT 1"));
    }

    // The closest-row rule: of the first 50 green lines in the window, the
    // one whose coordinate sum is closest to the label's; ties keep the
    // earlier row.
    Wire identification(double tx, double ty, bool byEnd)
    {
        QSqlQuery& q = byEnd ? idByEnd : idByStart;
        bindWindow(q, tx, ty, 20.0);
        Wire best;
        if (!q.exec())
            return best;
        double bestDistance = 0;
        for (int row = 0; row < kClosestRows && q.next(); ++row) {
            const Wire w = wireOf(q);
            const double sum = byEnd ? w.x2 + w.y2 : w.x + w.y;
            const double distance = std::fabs(sum - (tx + ty));
            if (!best.found || distance < bestDistance) {
                best = w;
                bestDistance = distance;
            }
        }
        q.finish();
        return best;
    }

    Lamp firstLamp(double x, double y, bool greenOnly)
    {
        QSqlQuery& q = greenOnly ? startLamp : lampAt;
        bindWindow(q, x, y, 0.05);
        Lamp lamp;
        if (q.exec() && q.next()) {
            lamp.found = true;
            lamp.x = q.value(0).toDouble();
            lamp.y = q.value(1).toDouble();
            lamp.radius = q.value(2).toDouble();
            lamp.colour = q.value(3).toString();
        }
        q.finish();
        return lamp;
    }

    Wire white(double x, double y, bool byEnd)
    {
        QSqlQuery& q = byEnd ? whiteByEnd : whiteByStart;
        bindWindow(q, x, y, 0.05);
        return firstWire(q);
    }

    Wire next(double x, double y, qint64 exclude, bool byEnd)
    {
        QSqlQuery& q = byEnd ? nextByEnd : nextByStart;
        bindWindow(q, x, y, 0.05);
        q.addBindValue(exclude);
        return firstWire(q);
    }

    bool ok = false;

private:
    // The cell of a coordinate as the indexes compute it (truncated tenths).
    // SQLite saturates a cast beyond 64 bits; so does this.
    static qint64 cell(double v)
    {
        const double t = v * 10;
        if (!(t == t))
            return 0;
        if (t >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (t <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return qint64(t);
    }

    // A window of at most 0.1 spans at most three cells on each axis: the
    // first axis is looked up by cell, the second by a cell range.
    static QString near(const char* x, const char* y)
    {
        return QStringLiteral("CAST(%1 * 10 AS INTEGER) IN (?, ?, ?) AND CAST(%2 * 10 AS INTEGER) BETWEEN ? AND ? "
                              "AND %1 BETWEEN ? AND ? AND %2 BETWEEN ? AND ?")
            .arg(QLatin1String(x), QLatin1String(y));
    }
    static QString wide(const char* x, const char* y)
    {
        return QStringLiteral("CAST(%1 * 10 AS INTEGER) BETWEEN ? AND ? AND CAST(%2 * 10 AS INTEGER) BETWEEN ? AND ? "
                              "AND %1 BETWEEN ? AND ? AND %2 BETWEEN ? AND ?")
            .arg(QLatin1String(x), QLatin1String(y));
    }

    static void bindWindow(QSqlQuery& q, double x, double y, double half)
    {
        const double x0 = bound(x - half), x1 = bound(x + half);
        const double y0 = bound(y - half), y1 = bound(y + half);
        if (half < 0.1) {
            q.addBindValue(cell(x0));
            q.addBindValue(cell(x0) + 1);
            q.addBindValue(cell(x1));
        } else {
            q.addBindValue(cell(x0));
            q.addBindValue(cell(x1));
        }
        q.addBindValue(cell(y0));
        q.addBindValue(cell(y1));
        q.addBindValue(x0);
        q.addBindValue(x1);
        q.addBindValue(y0);
        q.addBindValue(y1);
    }

    static Wire wireOf(const QSqlQuery& q)
    {
        Wire w;
        w.found = true;
        w.serial = q.value(0).toLongLong();
        w.x = q.value(1).toDouble();
        w.y = q.value(2).toDouble();
        w.x2 = q.value(3).toDouble();
        w.y2 = q.value(4).toDouble();
        w.colour = q.value(5).toString();
        return w;
    }

    static Wire firstWire(QSqlQuery& q)
    {
        Wire w;
        if (q.exec() && q.next())
            w = wireOf(q);
        q.finish();
        return w;
    }

    QSqlQuery idByStart, idByEnd, startLamp, whiteByStart, whiteByEnd, lampAt, nextByStart, nextByEnd;
};

void drawWire(const Wire& w, QGraphicsItemGroup* group)
{
    auto* item = new CustomQGraphicsLineItem();
    item->setLine(w.x + 1, 1 - w.y, w.x2 + 1, 1 - w.y2);
    item->setPen(QPen(letterColour(w.colour), 1, Qt::SolidLine));
    group->addToGroup(item);
}

void drawLamp(const Lamp& lamp, QGraphicsItemGroup* group)
{
    auto* item = new CustomQGraphicsEllipseItem();
    item->setRect(lamp.x, -lamp.y, 2, 2);
    item->setPen(QPen(letterColour(lamp.colour), 1, Qt::SolidLine));
    group->addToGroup(item);
}

// Adds the time of its scope to a running sum.
class DrawClock
{
public:
    explicit DrawClock(qint64* sum)
        : m_sum(sum)
    {
        m_clock.start();
    }
    ~DrawClock() { *m_sum += m_clock.nsecsElapsed(); }

private:
    qint64* m_sum;
    QElapsedTimer m_clock;
};

// The port of a label key: the digits between its first "s" and the next
// "s" (or the end). False when the key has no "s" or the text is not digits.
bool portOfKey(const QString& key, QString* digits)
{
    const int s = key.indexOf(QLatin1Char('s'));
    if (s < 0)
        return false;
    const int next = key.indexOf(QLatin1Char('s'), s + 1);
    *digits = key.mid(s + 1, next < 0 ? -1 : next - s - 1);
    return DXF::isAllDigits(*digits);
}

} // namespace dxfchains

void DXF::DxfDataDispose()
{
    using namespace dxfchains;
    DxfImportData& data = dxfImportData();
    SqlData* store = sqlDataInstance();

    // 1. Reset. The lamp table (8 MB) is made by the first analysis, not
    // with the window.
    data.allocateLampTable();
    chainSummary.clear();
    importNotes.clear();
    data.chains.clear();
    data.currentChain.clear();
    if (store->dxfLineGroup) {
        store->dxfLineGroup->setPos(0, 0);
        store->dxfCircleGroup->setPos(0, 0);
        store->dxfLabelGroup->setPos(0, 0);
    }
    if (g_dxfView())
        g_dxfView()->resetTransform();
    computeLampExtent();
    int chainIndex = 0;
    int lampIndex = 0;
    int completed = 0;

    // 2. Connection of its own on the store's file.
    const QString connection = QLatin1String(kConnection);
    if (QSqlDatabase::contains(connection))
        QSqlDatabase::removeDatabase(connection);
    const QString path = store->databasePath();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        qDebug() << "currentPath" << path;
        if (!db.open()) {
            qDebug() << "database open db failed!";
            return;
        }
    }
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // One read transaction for the whole walk: the file is locked and its
    // pages checked once, not again for each of the many small queries. The
    // page cache holds a large drawing's tables and indexes.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA cache_size = -65536"));
    const bool reading = db.transaction();

    // 3. Label count.
    int labels = 0;
    {
        QSqlQuery count(db);
        if (!count.exec(QStringLiteral("SELECT count(*) FROM TextData")) || !count.next()) {
            qDebug() << "数据库查询失败";
            count.finish();
            if (reading)
                db.rollback();
            return;
        }
        labels = count.value(0).toInt();
    }
    qDebug() << "index=" << labels;
    showProgressDialog();

    const bool drawing = store->dxfLabelGroup != nullptr;
    // Where the time goes: the scene items against everything else.
    QElapsedTimer total;
    total.start();
    qint64 drawNs = 0;
    {
        Queries queries(db);
        QSqlQuery label(db);
        const bool prepared = queries.ok
            && label.prepare(QStringLiteral("SELECT TextX, TextY, TextValue FROM TextData WHERE Serial = ?"));
        if (!prepared)
            qWarning().noquote() << "[dxf] cannot prepare the chain queries:" << db.lastError().text();
        double progress = 0;
        for (int k = 1; prepared && k <= labels; ++k) {
            progress += 100.0 / labels;
            if (progressDialog)
                progressDialog->setValue(int(progress));

            label.addBindValue(k);
            if (!label.exec() || !label.next()) {
                qDebug() << "获取端口标识错误";
                label.finish();
                continue;
            }
            const double tx = label.value(0).toDouble();
            const double ty = label.value(1).toDouble();
            const QString value = label.value(2).toString();
            label.finish();
            const QString key = value.trimmed().toLower();
            QString digits;
            if (!portOfKey(key, &digits)) {
                qDebug() << "端口号不符合标准";
                continue;
            }
            bool portOk = false;
            const int port = digits.toInt(&portOk);
            const bool storable = portOk && port >= 1 && port <= kMaxPort;

            if (drawing) {
                const DrawClock clock(&drawNs);
                auto* text = new QGraphicsTextItem();
                text->setPlainText(value);
                text->setDefaultTextColor(Qt::white);
                QFont font(QStringLiteral("Courier New"));
                font.setPointSize(1);
                font.setWeight(1);
                font.setItalic(false);
                text->setFont(font);
                text->setPos(tx - 3, -ty - 5);
                store->dxfLabelGroup->addToGroup(text);
            }

            // 5. Identification line.
            Wire id = queries.identification(tx, ty, false);
            if (!id.found)
                id = queries.identification(tx, ty, true);
            if (!id.found) {
                qDebug() << "查找符合端口标识的线错误";
                continue;
            }
            if (drawing) {
                const DrawClock clock(&drawNs);
                drawWire(id, store->dxfLineGroup);
            }

            auto storeLamp = [&](const Lamp& lamp) {
                if (drawing) {
                    const DrawClock clock(&drawNs);
                    drawLamp(lamp, store->dxfCircleGroup);
                }
                if (chainIndex > 1024 || lampIndex >= DxfImportData::kLampsPerChain)
                    return;
                if (DxfLampEntry* entry = data.lamp(chainIndex, lampIndex)) {
                    entry->cellX = int(std::floor((lamp.x - minX) / ratioX + 0.5));
                    entry->cellY = (cellsY - 1) - int(std::floor((lamp.y - minY) / ratioY + 0.5));
                    entry->port = port;
                }
                DxfLampRecord record;
                record.x = lamp.x;
                record.y = lamp.y;
                record.cellX = int((lamp.x - minX) / ratioX);
                record.cellY = int((lamp.y - minY) / ratioY);
                record.radius = lamp.radius;
                record.colour = lamp.colour;
                data.currentChain.insert(lampIndex, record);
                ++lampIndex;
            };

            // 6. Start lamp at either end of the identification line.
            Lamp start = queries.firstLamp(id.x, id.y, true);
            bool atEnd = false;
            if (!start.found) {
                start = queries.firstLamp(id.x2, id.y2, true);
                atEnd = true;
            }
            if (!start.found) {
                qDebug() << "查找开始的灯二次查找错误";
                continue;
            }
            storeLamp(start);
            qDebug() << (atEnd ? "Port22=" : "Port11=") << port;
            int lamps = 1;

            // 7. First white wire around the identification line's ends.
            Wire wire = queries.white(id.x, id.y, false);
            bool farIsEnd = true;
            if (!wire.found)
                wire = queries.white(id.x2, id.y2, false);
            if (!wire.found) {
                wire = queries.white(id.x, id.y, true);
                farIsEnd = false;
            }
            if (!wire.found)
                wire = queries.white(id.x2, id.y2, true);
            if (!wire.found) {
                qDebug() << "查找绿色标识线错误";
                lampIndex = 0;
                data.currentChain.clear();
                continue;
            }
            if (drawing) {
                const DrawClock clock(&drawNs);
                drawWire(wire, store->dxfLineGroup);
            }
            double cx = farIsEnd ? wire.x2 : wire.x;
            double cy = farIsEnd ? wire.y2 : wire.y;
            QElapsedTimer timer;
            timer.start();
            int wires = 2;
            // Wires this chain has followed: coming back to one means the
            // wiring runs in a loop, which would repeat until the wire limit,
            // drawing and storing the same lamps again and again.
            QSet<qint64> followed{id.serial, wire.serial};

            // 8. Following.
            for (;;) {
                const Lamp here = queries.firstLamp(cx, cy, false);
                if (here.found) {
                    ++lamps;
                    storeLamp(here);
                }
                Wire next = queries.next(cx, cy, wire.serial, false);
                if (next.found) {
                    cx = next.x2;
                    cy = next.y2;
                } else {
                    next = queries.next(cx, cy, wire.serial, true);
                    if (!next.found)
                        break;
                    cx = next.x;
                    cy = next.y;
                }
                if (followed.contains(next.serial)) {
                    const QString label = value.trimmed().toUpper();
                    qWarning().noquote() << QStringLiteral("[dxf] port label %1: after wire %2 the wiring returns "
                                                           "to a wire already followed; the chain stops there")
                                                .arg(value.trimmed())
                                                .arg(wires);
                    importNotes.append(uiText("%1：接线成环，第 %2 根线后停止", "%1: the wiring loops; stopped after wire %2").arg(label).arg(wires));
                    break;
                }
                followed.insert(next.serial);
                if (drawing) {
                    const DrawClock clock(&drawNs);
                    drawWire(next, store->dxfLineGroup);
                }
                wire = next;
                if (++wires >= kMaxWires)
                    break;
            }

            // 10. Closing the chain.
            qDebug() << "查询一条数据时间：" << timer.elapsed() << "ms";
            qDebug() << "ControllerPort=" << key << "CircleNum=" << lamps << "LineNum=" << wires;
            if (!storable) {
                // Only ports 1..1024 address universes: the chain stays drawn
                // but is not handed to the pixel map.
                const QString note = uiText("%1：端口号须在 1..1024 内，未导入", "%1: the port number must be within 1..1024; not imported").arg(value.trimmed().toUpper());
                qWarning().noquote() << "[dxf] port label" << value.trimmed() << "is outside 1..1024; its chain of"
                                     << lamps << "lamps is not imported";
                importNotes.append(note);
                data.currentChain.clear();
                lampIndex = 0;
                continue;
            }
            ++completed;
            qDebug() << "CircleNum111" << lamps << "第" << completed << "条";
            const int dash = key.indexOf(QLatin1Char('-'));
            const QString summaryKey = dash < 0 ? key : key.left(dash);
            chainSummary.insert(summaryKey, key + QLatin1Char(':') + QString::number(lamps));
            qDebug() << "Tmp=" << summaryKey;
            if (chainIndex <= 1024) {
                qDebug() << "LedGrouNum=" << chainIndex << data.currentChain.size();
                data.chains.insert(chainIndex, data.currentChain);
                data.currentChain.clear();
            }
            lampIndex = 0;
            ++chainIndex;
        }
    }

    // 11. Finish.
    qDebug() << "+++++++++++++++=============";
    qInfo().noquote() << QStringLiteral("[dxf] chains of %1 labels: %2 ms, of which drawing %3 ms")
                             .arg(labels)
                             .arg(total.elapsed())
                             .arg(drawNs / 1000000);
    if (reading)
        db.rollback(); // nothing was written
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection);
    delete progressDialog;
    progressDialog = nullptr;
    if (store->dxfScene) {
        for (QGraphicsItemGroup* group : {store->dxfLineGroup, store->dxfCircleGroup, store->dxfLabelGroup})
            if (group->scene() != store->dxfScene)
                store->dxfScene->addItem(group);
    }
    warnAboutSharedUniverses();
    if (textEdit) {
        textEdit->clear();
        const QStringList keys = chainSummary.uniqueKeys();
        for (const QString& k : keys) {
            QStringList values = chainSummary.values(k);
            std::reverse(values.begin(), values.end()); // values() lists the latest first
            for (const QString& v : qAsConst(values))
                textEdit->append(v.toUpper());
        }
        for (const QString& note : qAsConst(importNotes))
            textEdit->append(note);
    }
}
