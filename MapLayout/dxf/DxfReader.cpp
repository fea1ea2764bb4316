// The DXF entity reader: a line scanner that stores every CIRCLE, LINE and
// TEXT with its coordinates and a colour letter in the scratch tables, and
// the drawing extent that sizes the pixel matrix.

#include "Dxf.h"
#include "UiLanguageText.h"

#include "ReadableFile.h"
#include "datacentre.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <cstring>
#include <deque>

namespace dxfreader {

// The lines of the file without their line ends, each cut at its first NUL,
// found as the walk asks for them. The walk only moves forward (a TEXT
// resumes one line before the last it read), so lines behind it are dropped:
// a drawing of millions of short lines costs its bytes and a few entries,
// not an entry per line.
class Lines
{
public:
    explicit Lines(const QByteArray& bytes)
        : m_bytes(bytes)
    {
    }

    // Whether line i exists; it then stays available until released.
    bool has(int i)
    {
        while (m_first + int(m_lines.size()) <= i && m_next < m_bytes.size()) {
            const char* data = m_bytes.constData();
            const int n = m_bytes.size();
            const char* nl = static_cast<const char*>(memchr(data + m_next, '\n', size_t(n - m_next)));
            const int end = nl ? int(nl - data) : n;
            int len = end - m_next;
            if (len > 0 && data[m_next + len - 1] == '\r')
                --len;
            if (const char* nul = static_cast<const char*>(memchr(data + m_next, '\0', size_t(len))))
                len = int(nul - (data + m_next));
            m_lines.push_back({m_next, len});
            m_next = end + 1;
        }
        return i >= m_first && i < m_first + int(m_lines.size());
    }
    // Lines before i are not asked for again.
    void release(int i)
    {
        while (m_first < i && !m_lines.empty()) {
            m_lines.pop_front();
            ++m_first;
        }
    }
    // Line i, which has() confirmed.
    bool equals(int i, const char* mark, int markLength) const
    {
        const Line& l = m_lines[size_t(i - m_first)];
        return l.length == markLength && memcmp(m_bytes.constData() + l.start, mark, size_t(markLength)) == 0;
    }
    QByteArray at(int i) const
    {
        const Line& l = m_lines[size_t(i - m_first)];
        return QByteArray(m_bytes.constData() + l.start, l.length);
    }

    // The first line after from equal to mark; -1 when there is none. The
    // lines passed over are released.
    template <int N>
    int find(int from, const char (&mark)[N])
    {
        for (int i = from + 1; has(i); ++i) {
            if (equals(i, mark, N - 1))
                return i;
            release(i);
        }
        return -1;
    }

private:
    struct Line
    {
        int start;
        int length;
    };
    QByteArray m_bytes;
    std::deque<Line> m_lines; // lines m_first, m_first + 1, ...
    int m_first = 0;
    int m_next = 0; // where the next line not yet found starts
};

QString colourLetter(Lines& lines, int layer)
{
    if (!lines.has(layer + 3) || !lines.equals(layer + 2, " 62", 3))
        return QStringLiteral("W");
    bool ok = false;
    const int colour = lines.at(layer + 3).trimmed().toInt(&ok);
    if (ok && colour == 1)
        return QStringLiteral("R");
    if (ok && colour == 3)
        return QStringLiteral("G");
    return QStringLiteral("W");
}

// The number the database reads from the start of a value (its longest
// numeric prefix after blanks), as a coordinate column converts it. False
// when the value does not begin with a number: it is then stored as text.
bool leadingNumber(const QByteArray& raw, double* value)
{
    const int n = raw.size();
    auto digit = [&](int i) { return i < n && raw.at(i) >= '0' && raw.at(i) <= '9'; };
    int i = 0;
    while (i < n && (raw.at(i) == ' ' || raw.at(i) == '\t'))
        ++i;
    const int start = i;
    if (i < n && (raw.at(i) == '+' || raw.at(i) == '-'))
        ++i;
    int digits = 0;
    for (; digit(i); ++i)
        ++digits;
    if (i < n && raw.at(i) == '.')
        for (++i; digit(i); ++i)
            ++digits;
    if (digits == 0)
        return false;
    if (i < n && (raw.at(i) == 'e' || raw.at(i) == 'E')) {
        int j = i + 1;
        if (j < n && (raw.at(j) == '+' || raw.at(j) == '-'))
            ++j;
        if (digit(j)) {
            while (digit(j))
                ++j;
            i = j;
        }
    }
    // Overflow gives an infinity; underflow 0.
    *value = raw.mid(start, i - start).toDouble();
    return true;
}

} // namespace dxfreader

// Coordinates beyond the drawing view's scene (and beyond what the origin,
// an int, can hold) are refused, as are lamps further from the drawing's
// origin than the cells a layout description may use.
constexpr double kMaxCoordinate = 1073741823.0;
constexpr int kMaxLampCell = 2048;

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
        lastReadError = uiText("文件超过 256 MiB：%1", "The file is larger than 256 MiB: %1").arg(path);
        qWarning().noquote() << "[dxf] file above 256 MiB refused before reading:" << path;
        return false;
    }
    // Only a regular file: opening a FIFO would wait for a writer for good.
    QString why;
    if (info.exists() && !lumensdk::isReadableRegularFile(path, kMaxFileBytes, &why)) {
        qDebug() << "打开DXF文件失败";
        qWarning().noquote() << "[dxf] not read:" << path << why;
        lastReadError = uiText("打开DXF文件失败：%1", "The DXF file cannot be opened: %1").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "打开DXF文件失败";
        lastReadError = uiText("打开DXF文件失败：%1", "The DXF file cannot be opened: %1").arg(path);
        return false;
    }
    circleCount = lineCount = textCount = 0;
    lineList.clear();
    cellsX = 0;
    cellsY = 0;

    Lines lines(file.readAll());
    file.close();

    // The clear joins the inserts in one transaction: one commit for the
    // whole read, and a failed read leaves the previous drawing's rows.
    SqlData* store = sqlDataInstance();
    QSqlDatabase db = store->database();
    if (!db.transaction()) {
        lastReadError = uiText("数据库事务失败：%1", "The database transaction failed: %1").arg(db.lastError().text());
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
    // A coordinate that reads as a number must be finite and within range.
    QString refusal;
    auto coordinate = [&](int i) {
        const QByteArray raw = lines.at(i);
        double v = 0;
        if (refusal.isEmpty() && dxfreader::leadingNumber(raw, &v) && !(std::fabs(v) <= kMaxCoordinate))
            refusal = uiText("第 %1 行的坐标 %2 无效或超出 ±%3：%4", "The coordinate %2 on line %1 is invalid or beyond ±%3: %4")
                          .arg(i + 1)
                          .arg(QString::fromUtf8(raw.left(40)))
                          .arg(qint64(kMaxCoordinate))
                          .arg(path);
        return QString::fromUtf8(raw);
    };
    int i = 0;
    while (ok && lines.has(i)) {
        lines.release(i);
        const bool isCircle = lines.equals(i, "CIRCLE", 6);
        const bool isLine = !isCircle && lines.equals(i, "LINE", 4);
        const bool isText = !isCircle && !isLine && lines.equals(i, "TEXT", 4);
        if (!isCircle && !isLine && !isText) {
            ++i;
            continue;
        }
        // A missing layer anchor or marker, or values past the end, ends the
        // walk: nothing after it could be an entity read from its positions.
        const int layer = lines.find(i, "  8");
        if (layer < 0)
            break;
        const QString colour = colourLetter(lines, layer);
        const int marker = lines.find(layer, " 10");
        if (marker < 0)
            break;
        const int last = marker + (isLine ? 11 : isText ? 9 : 7);
        if (!lines.has(last))
            break;
        QSqlQuery& q = isCircle ? circle : isLine ? line : text;
        q.addBindValue(coordinate(marker + 1));
        q.addBindValue(coordinate(marker + 3));
        q.addBindValue(coordinate(marker + 5));
        q.addBindValue(isLine ? coordinate(marker + 7) : value(marker + 7));
        if (!refusal.isEmpty()) {
            ok = false;
            break;
        }
        if (isLine) {
            q.addBindValue(coordinate(marker + 9));
            q.addBindValue(coordinate(marker + 11));
            if (!refusal.isEmpty()) {
                ok = false;
                break;
            }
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

    // The lamps size the matrix: each lies within the cells a layout may use
    // from the drawing's origin, or nothing of the file is kept.
    if (ok && refusal.isEmpty()) {
        QSqlQuery extent(db);
        if (extent.exec(QStringLiteral("SELECT min(CAST(CircleX AS double)), min(CAST(CircleY AS double)), "
                                       "max(CAST(CircleX AS double)), max(CAST(CircleY AS double)) FROM CircleData"))
            && extent.next() && !extent.value(0).isNull()) {
            const double spanX = (extent.value(2).toDouble() - std::floor(extent.value(0).toDouble())) / ratioX;
            const double spanY = (extent.value(3).toDouble() - std::floor(extent.value(1).toDouble())) / ratioY;
            if (!(std::floor(spanX + 0.5) <= kMaxLampCell && std::floor(spanY + 0.5) <= kMaxLampCell))
                refusal = uiText("灯位超出原点 %1 格范围（%2 × %3 格）：%4",
                                 "Lamps lie beyond %1 cells from the origin (%2 × %3 cells): %4")
                              .arg(kMaxLampCell)
                              .arg(std::ceil(spanX), 0, 'f', 0)
                              .arg(std::ceil(spanY), 0, 'f', 0)
                              .arg(path);
        }
    }
    if (!refusal.isEmpty()) {
        db.rollback();
        circleCount = lineCount = textCount = 0;
        lastReadError = refusal;
        qWarning().noquote() << "[dxf] drawing refused, the previous rows stay:" << refusal;
        return false;
    }
    if (!ok || !db.commit()) {
        if (failure.isEmpty())
            failure = db.lastError().text();
        db.rollback();
        circleCount = lineCount = textCount = 0;
        lastReadError = uiText("写入数据库失败：%1", "Writing to the database failed: %1").arg(failure);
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
    // The reader refuses such drawings; rows that came another way must not
    // reach the conversions below either.
    for (const double v : {lowX, lowY, highX, highY})
        if (!(std::fabs(v) <= kMaxCoordinate)) {
            qWarning().noquote() << "[dxf] lamp coordinates out of range; the extent is not computed";
            return;
        }
    if (!(std::floor((highX - std::floor(lowX)) / ratioX + 0.5) <= kMaxLampCell
            && std::floor((highY - std::floor(lowY)) / ratioY + 0.5) <= kMaxLampCell)) {
        qWarning().noquote() << "[dxf] lamps spread beyond" << kMaxLampCell << "cells; the extent is not computed";
        return;
    }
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
    dialog->setWindowTitle(uiText("请稍候", "Please Wait"));
    dialog->setLabelText(uiText("正在读取数据……", "Reading the data…"));
    progressDialog = dialog;
    dialog->show();
}
