// The DXF entity reader: a line scanner that stores every CIRCLE, LINE and
// TEXT with its coordinates and a colour letter in the scratch tables, and
// the drawing extent that sizes the pixel matrix.

#include "Dxf.h"

#include "datacentre.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace dxfreader {

// The lines of the file without their line ends, each cut at its first NUL.
QVector<QByteArray> splitLines(const QByteArray& bytes)
{
    QVector<QByteArray> lines;
    lines.reserve(bytes.size() / 8);
    int start = 0;
    const int n = bytes.size();
    const char* data = bytes.constData();
    while (start < n) {
        const char* nl = static_cast<const char*>(memchr(data + start, '\n', size_t(n - start)));
        int end = nl ? int(nl - data) : n;
        int len = end - start;
        if (len > 0 && data[start + len - 1] == '\r')
            --len;
        const char* nul = static_cast<const char*>(memchr(data + start, '\0', size_t(len)));
        if (nul)
            len = int(nul - (data + start));
        lines.append(QByteArray(data + start, len));
        start = end + 1;
    }
    return lines;
}

// The first line after from equal to mark; -1 when there is none.
int findLine(const QVector<QByteArray>& lines, int from, const char* mark)
{
    for (int i = from + 1; i < lines.size(); ++i)
        if (lines.at(i) == mark)
            return i;
    return -1;
}

QString colourLetter(const QVector<QByteArray>& lines, int layer)
{
    if (layer + 3 >= lines.size() || lines.at(layer + 2) != " 62")
        return QStringLiteral("W");
    bool ok = false;
    const int colour = lines.at(layer + 3).trimmed().toInt(&ok);
    if (ok && colour == 1)
        return QStringLiteral("R");
    if (ok && colour == 3)
        return QStringLiteral("G");
    return QStringLiteral("W");
}

} // namespace dxfreader

bool DXF::isAllDigits(const QString& text)
{
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

void DXF::clearScratchTables()
{
    SqlData* store = sqlDataInstance();
    for (const char* statement : {"DELETE FROM CircleData", "DELETE FROM LineData", "DELETE FROM TextData"})
        if (!store->ExecStatement(QLatin1String(statement)))
            qWarning().noquote() << "[dxf] cannot empty a scratch table:" << statement;
}

bool DXF::ReadDxfFiel(const QString& path)
{
    using namespace dxfreader;
    lastReadError.clear();
    const QFileInfo info(path);
    if (info.exists() && info.size() > kMaxFileBytes) {
        lastReadError = QStringLiteral("文件超过 256 MiB：%1").arg(path);
        qWarning().noquote() << "[dxf] file above 256 MiB refused before reading:" << path;
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "打开DXF文件失败";
        lastReadError = QStringLiteral("打开DXF文件失败：%1").arg(path);
        return false;
    }
    circleCount = lineCount = textCount = 0;
    lineList.clear();
    cellsX = 0;
    cellsY = 0;

    const QVector<QByteArray> lines = splitLines(file.readAll());
    file.close();

    // The clear joins the inserts in one transaction: one commit for the
    // whole read, and a failed read leaves the previous drawing's rows.
    SqlData* store = sqlDataInstance();
    QSqlDatabase db = store->database();
    if (!db.transaction()) {
        lastReadError = QStringLiteral("数据库事务失败：%1").arg(db.lastError().text());
        qWarning().noquote() << "[dxf] cannot begin a transaction:" << db.lastError().text();
        return false;
    }
    clearScratchTables();
    QSqlQuery circle(db);
    QSqlQuery line(db);
    QSqlQuery text(db);
    bool ok = circle.prepare(QStringLiteral("INSERT INTO CircleData (CircleX, CircleY, CircleZ, CircleRadius, "
                                            "CircleColour, CircleFlag) VALUES (?, ?, ?, ?, ?, ?)"))
        && line.prepare(QStringLiteral("INSERT INTO LineData (LineX, LineY, LineZ, LineX2, LineY2, LineZ2, "
                                       "LineColour, LineFlag) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"))
        && text.prepare(QStringLiteral("INSERT INTO TextData (TextX, TextY, TextZ, TextHeight, TextValue, "
                                       "TextColour, TextFlag) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    QString failure;
    if (!ok)
        failure = circle.lastError().text() + line.lastError().text() + text.lastError().text();

    auto value = [&lines](int i) { return QString::fromUtf8(lines.at(i)); };
    const int n = lines.size();
    int i = 0;
    while (ok && i < n) {
        const QByteArray& keyword = lines.at(i);
        const bool isCircle = keyword == "CIRCLE";
        const bool isLine = !isCircle && keyword == "LINE";
        const bool isText = !isCircle && !isLine && keyword == "TEXT";
        if (!isCircle && !isLine && !isText) {
            ++i;
            continue;
        }
        // A missing layer anchor or marker, or values past the end, ends the
        // walk: nothing after it could be an entity read from its positions.
        const int layer = findLine(lines, i, "  8");
        if (layer < 0)
            break;
        const QString colour = colourLetter(lines, layer);
        const int marker = findLine(lines, layer, " 10");
        if (marker < 0)
            break;
        const int last = marker + (isLine ? 11 : isText ? 9 : 7);
        if (last >= n)
            break;
        QSqlQuery& q = isCircle ? circle : isLine ? line : text;
        q.addBindValue(value(marker + 1));
        q.addBindValue(value(marker + 3));
        q.addBindValue(value(marker + 5));
        q.addBindValue(value(marker + 7));
        if (isLine) {
            q.addBindValue(value(marker + 9));
            q.addBindValue(value(marker + 11));
            q.addBindValue(colour);
            q.addBindValue(1);
        } else if (isText) {
            q.addBindValue(value(marker + 9));
            q.addBindValue(colour);
            q.addBindValue(QStringLiteral("1"));
        } else {
            q.addBindValue(colour);
            q.addBindValue(QStringLiteral("1"));
        }
        if (!q.exec()) {
            ok = false;
            failure = q.lastError().text();
            break;
        }
        if (isCircle)
            ++circleCount;
        else if (isLine)
            ++lineCount;
        else
            ++textCount;
        i = marker + (isLine ? 12 : 8);
    }
    circle.finish();
    line.finish();
    text.finish();

    if (!ok || !db.commit()) {
        if (failure.isEmpty())
            failure = db.lastError().text();
        db.rollback();
        circleCount = lineCount = textCount = 0;
        lastReadError = QStringLiteral("写入数据库失败：%1").arg(failure);
        qWarning().noquote() << "[dxf] storing the drawing failed; the previous rows stay:" << failure;
        return false;
    }
    qDebug() << "圆一共有" << circleCount << "个";
    qDebug() << "线一共有" << lineCount << "条";
    qDebug() << "文字一共有" << textCount << "个";
    return true;
}

void DXF::computeLampExtent()
{
    // One origin per axis at the floor of the smallest centre; a lamp's cell
    // is the nearest step of the ratio from it, and the size is the largest
    // cell + 1.
    QSqlQuery query(sqlDataInstance()->database());
    if (!query.exec(QStringLiteral("SELECT min(CAST(CircleX AS double)), min(CAST(CircleY AS double)), "
                                   "max(CAST(CircleX AS double)), max(CAST(CircleY AS double)) FROM CircleData"))
        || !query.next())
        return;
    if (query.value(0).isNull())
        return;
    const double lowX = query.value(0).toDouble();
    const double lowY = query.value(1).toDouble();
    const double highX = query.value(2).toDouble();
    const double highY = query.value(3).toDouble();
    minX = int(std::floor(lowX));
    minY = int(std::floor(lowY));
    cellsX = int(std::floor((highX - minX) / ratioX + 0.5)) + 1;
    cellsY = int(std::floor((highY - minY) / ratioY + 0.5)) + 1;
}

void DXF::showProgressDialog()
{
    auto* dialog = new QProgressDialog();
    dialog->setRange(0, 100);
    dialog->setCancelButton(nullptr);
    dialog->setFixedSize(300, 100);
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(1);
    dialog->setWindowTitle(QStringLiteral("Please Wait"));
    dialog->setLabelText(QStringLiteral("正在读取数据……"));
    progressDialog = dialog;
    dialog->show();
}
