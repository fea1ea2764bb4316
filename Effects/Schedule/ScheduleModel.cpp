#include "ScheduleModel.h"

#include "AtomicFileWriter.h"

#include "LanguageNotifier.h"
#include "ReadCuts.h"
#include "SkippedElements.h"
#include "ReadableFile.h"
#include "ScheduleJson.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// A whole number, held to ±1e15 so that it converts safely; anything else
// (fractions, other types, missing keys) gives false.
bool wholeNumber(const QJsonValue& value, qint64* out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d)
        return false;
    *out = d < -1e15 ? qint64(-1e15) : d > 1e15 ? qint64(1e15) : qint64(d);
    return true;
}

int held(qint64 v, int low, int high)
{
    return v < low ? low : v > high ? high : int(v);
}

// The row array of a document: the document itself when it is an array,
// its "schedules" when it is an object (empty when that is no array).
QJsonArray rowArrayOf(const QJsonDocument& doc)
{
    if (doc.isArray())
        return doc.array();
    if (doc.isObject())
        return doc.object().value(ScheduleJson::Schedules).toArray();
    return QJsonArray();
}

// Members the schedule does not know, in the document, in a row or in a
// row's date rule: they are not read and not written again, so each is
// counted (the read is then one in part) and told once for the list. The
// rows are those the bounded scan kept, so this costs no more than their
// read.
void countUnknownMembers(const QJsonDocument& doc, lumensdk::SkippedElements* unknown)
{
    const auto check = [unknown](const QJsonObject& o, std::initializer_list<QLatin1String> known) {
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            if (std::find(known.begin(), known.end(), it.key()) == known.end())
                unknown->add(it.key());
        }
    };
    if (doc.isObject())
        check(doc.object(), {ScheduleJson::Version, ScheduleJson::Schedules});
    for (const QJsonValue& row : rowArrayOf(doc)) {
        if (!row.isObject())
            continue; // told as an entry that is no row
        const QJsonObject o = row.toObject();
        check(o, {ScheduleJson::Description, ScheduleJson::Date, ScheduleJson::Duration, ScheduleJson::Position,
                  ScheduleJson::Fade, ScheduleJson::FadeTime});
        const QJsonValue date = o.value(ScheduleJson::Date);
        if (date.isObject())
            check(date.toObject(), {ScheduleJson::Mode, ScheduleJson::StartDate, ScheduleJson::EndDate,
                                    ScheduleJson::DayOfMonth, ScheduleJson::StartTime});
    }
}

const char* const kUnknownMembersZh = "排程列表中有 %1 个未知字段（第一个是“%2”），已跳过。";
const char* const kUnknownMembersEn = "%1 unknown members in the schedule list (the first: \"%2\") were skipped.";
const char* const kUnknownMemberEn = "%1 unknown member in the schedule list (\"%2\") was skipped.";


// A schedule document held to what the program writes, before it is
// parsed: the row list to ScheduleModel::kMaxRows, every text to one
// character past a note's kMaxDisplayTextChars (so the row's reader still
// sees the cut), every other list and object to a few dozen entries, the
// nesting to a few levels. What lies past a bound is passed over by a scan
// that builds nothing, so a file of millions of rows or a note of
// megabytes costs its bytes once, not a parsed tree of them.
//
// Marked: what is passed over leaves a mark just past its bound (an empty
// row for each row past the cap, one more entry in a list or object, a
// number one digit past its bound, a list one level too deep), so that a
// second scan of the result finds and counts every cut the first one made,
// at the cost of three bytes a row.
class BoundedScheduleJson
{
public:
    static constexpr int kMaxTextUnits = lumensdk::kMaxDisplayTextChars + 1;
    static constexpr int kMaxKeyUnits = 256;
    static constexpr int kMaxMembers = 64;
    static constexpr int kMaxDepth = 8;
    static constexpr int kMaxScalarBytes = 64;

    enum Marks { Unmarked, Marked };

    explicit BoundedScheduleJson(const QByteArray& text, Marks marks = Unmarked)
        : m_p(text.constData())
        , m_end(text.constData() + text.size())
        , m_marked(marks == Marked)
    {
        space();
        m_ok = value(0, true) && (space(), m_p == m_end);
    }
    bool ok() const { return m_ok; }
    // Something other than rows past the cap and texts was cut (a list, a
    // value, a level).
    bool cut() const { return m_cut; }
    // Rows past ScheduleModel::kMaxRows, passed over unread.
    int rowsPassedOver() const { return m_rowsPassedOver; }
    const QByteArray& text() const { return m_out; }

private:
    void space()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    bool value(int depth, bool top)
    {
        if (m_p >= m_end)
            return false;
        const char c = *m_p;
        if (c == '"')
            return string(kMaxTextUnits);
        if (c == '[' || c == '{') {
            if (depth >= kMaxDepth) {
                m_cut = true;
                m_out += m_marked ? "[]" : "null";
                return skipValue();
            }
            return list(depth, top && c == '[');
        }
        return scalar();
    }
    // A list or an object: its entries up to the bound (kMaxRows for the
    // row list), the rest passed over. The top object's "schedules" list
    // is the row list.
    bool list(int depth, bool rows)
    {
        const bool object = *m_p == '{';
        const char close = object ? '}' : ']';
        const int limit = rows ? ScheduleModel::kMaxRows : kMaxMembers;
        ++m_p;
        m_out += object ? '{' : '[';
        space();
        if (m_p < m_end && *m_p == close) {
            ++m_p;
            m_out += close;
            return true;
        }
        for (int n = 0;; ++n) {
            space();
            const bool keep = n < limit;
            if (keep && n > 0)
                m_out += ',';
            bool rowList = false;
            if (object) {
                if (m_p >= m_end || *m_p != '"')
                    return false;
                const char* keyStart = m_p;
                if (keep ? !string(kMaxKeyUnits) : !skipString())
                    return false;
                rowList = depth == 0 && QByteArray::fromRawData(keyStart, int(m_p - keyStart)) == "\"schedules\"";
                space();
                if (m_p >= m_end || *m_p != ':')
                    return false;
                ++m_p;
                space();
                if (keep)
                    m_out += ':';
            }
            if (keep) {
                rowList = rowList && m_p < m_end && *m_p == '[';
                if (rowList ? !list(depth + 1, true) : !value(depth + 1, false))
                    return false;
            } else {
                passedOver(rows, object, n == limit);
                if (!skipValue())
                    return false;
            }
            space();
            if (m_p >= m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p != close)
                return false;
            ++m_p;
            m_out += close;
            return true;
        }
    }
    // An entry past a list's bound.
    void passedOver(bool rows, bool object, bool first)
    {
        if (rows) {
            ++m_rowsPassedOver;
            if (m_marked)
                m_out += ",{}";
            return;
        }
        m_cut = true;
        if (m_marked && first)
            m_out += object ? ",\"\":null" : ",null";
    }
    // Copies a string of at most maxUnits UTF-16 units. A longer one is
    // cut after maxUnits, where a character or an escape begins (never
    // between the two halves of a surrogate pair), and the rest passed over.
    // The copy stays longer than the cap of the value that holds it, so its
    // reader sees (and tells) the cut.
    bool string(int maxUnits)
    {
        const char* start = ++m_p;
        const char* keepEnd = nullptr;
        const char* lastEscape = nullptr;
        int units = 0;
        while (m_p < m_end && *m_p != '"') {
            const char* here = m_p;
            int width = 1;
            if (*m_p == '\\') {
                if (m_end - m_p < 2)
                    return false;
                m_p += m_p[1] == 'u' ? 6 : 2;
                if (m_p > m_end)
                    return false;
            } else {
                width = (uchar(*m_p) & 0xF8) == 0xF0 ? 2 : 1; // four bytes: a pair
                ++m_p;
                while (m_p < m_end && (uchar(*m_p) & 0xC0) == 0x80)
                    ++m_p;
            }
            if (units + width > maxUnits) {
                keepEnd = here;
                // The rest is passed over as a skipped string is.
                while (m_p < m_end && *m_p != '"')
                    m_p += *m_p == '\\' ? 2 : 1;
                break;
            }
            units += width;
            lastEscape = *here == '\\' ? here : nullptr;
        }
        if (m_p >= m_end)
            return false;
        const char* end = keepEnd ? keepEnd : m_p;
        if (keepEnd && lastEscape && end - lastEscape == 6 && lastEscape[1] == 'u'
            && (lastEscape[2] == 'd' || lastEscape[2] == 'D') && QByteArray("89abAB").contains(lastEscape[3]))
            end = lastEscape; // a high surrogate without its pair
        m_out += '"';
        m_out.append(start, int(end - start));
        m_out += '"';
        ++m_p;
        return true;
    }
    bool skipString()
    {
        ++m_p;
        while (m_p < m_end && *m_p != '"')
            m_p += *m_p == '\\' ? 2 : 1;
        if (m_p >= m_end)
            return false;
        ++m_p;
        return true;
    }
    bool scalar()
    {
        const char* start = m_p;
        while (m_p < m_end && (std::isalnum(uchar(*m_p)) || *m_p == '-' || *m_p == '+' || *m_p == '.'))
            ++m_p;
        if (m_p == start)
            return false;
        if (m_p - start > kMaxScalarBytes) {
            m_cut = true;
            if (m_marked)
                m_out.append(start, kMaxScalarBytes + 1);
            else
                m_out += "null";
            return true;
        }
        m_out.append(start, int(m_p - start));
        return true;
    }
    // Passes over one value of any size and depth without building it.
    bool skipValue()
    {
        if (m_p >= m_end)
            return false;
        if (*m_p == '"')
            return skipString();
        if (*m_p != '[' && *m_p != '{') {
            const QByteArray::size_type before = m_out.size();
            const bool ok = scalar();
            m_out.truncate(int(before));
            return ok;
        }
        qint64 depth = 0;
        while (m_p < m_end) {
            const char c = *m_p;
            if (c == '"') {
                if (!skipString())
                    return false;
                continue;
            }
            ++m_p;
            if (c == '[' || c == '{')
                ++depth;
            else if ((c == ']' || c == '}') && --depth == 0)
                return true;
        }
        return false;
    }

    const char* m_p;
    const char* m_end;
    const bool m_marked;
    QByteArray m_out;
    bool m_ok = false;
    bool m_cut = false;
    int m_rowsPassedOver = 0;
};

} // namespace

ScheduleModel::ScheduleModel(Clock clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    m_playbackTimer.setSingleShot(true);
    connect(&m_playbackTimer, &QTimer::timeout, this, &ScheduleModel::handlePlaybackTimeout);
    m_scheduleTimer.setInterval(kTickMs);
    connect(&m_scheduleTimer, &QTimer::timeout, this, &ScheduleModel::checkTimedSchedules);
}

ScheduleModel::~ScheduleModel() = default;

void ScheduleModel::setLanguage(std::function<bool()> chinese)
{
    m_chinese = std::move(chinese);
}

QString ScheduleModel::uiText(const char* zh, const char* en) const
{
    const bool chinese = m_chinese ? m_chinese() : lumensdk::isChineseLanguage();
    return QString::fromUtf8(chinese ? zh : en);
}

const QStringList& ScheduleModel::fadeNames()
{
    static const QStringList names = {
        QStringLiteral("XF"),         QStringLiteral("WF"),         QStringLiteral("BF"),
        QStringLiteral("X 擦除"),     QStringLiteral("Y 擦除"),     QStringLiteral("X 交叉擦除"),
        QStringLiteral("Y 交叉擦除"), QStringLiteral("X 滑动"),     QStringLiteral("Y 滑动"),
        QStringLiteral("X 交叉滑动"), QStringLiteral("Y 交叉滑动"), QStringLiteral("Z 擦除"),
        QStringLiteral("Z 滑动"),     QStringLiteral("Z 交叉擦除"), QStringLiteral("Z 交叉滑动"),
    };
    return names;
}

void ScheduleModel::setQueue(IScheduleQueue* queue)
{
    m_queue = queue;
}

int ScheduleModel::queueCellCount() const
{
    return m_queue ? qMax(1, m_queue->cellCount()) : kDefaultCellCount;
}

void ScheduleModel::setRecorder(std::function<bool()> start, std::function<void()> stop)
{
    m_startRecording = std::move(start);
    m_stopRecording = std::move(stop);
}

void ScheduleModel::recordingEnded(std::function<QString()> reason)
{
    if (!m_recording)
        return;
    m_recording = false;
    setStatus(std::move(reason));
    emit stateChanged();
}

void ScheduleModel::startClock()
{
    m_scheduleTimer.start();
}

void ScheduleModel::setStatus(std::function<QString()> text)
{
    m_status = std::move(text);
    emit statusChanged(statusText());
}

void ScheduleModel::changed()
{
    if (!m_loading)
        emit scheduleChanged();
}

void ScheduleModel::forgetPendingStarts()
{
    // Row numbers are about to change; a start still waiting would hit
    // another row.
    m_pendingStarts.clear();
}

// ---------------------------------------------------------------------------
// Rows

void ScheduleModel::setRow(int index, const ScheduleRow& row)
{
    if (index < 0 || index >= m_rows.size())
        return;
    m_rows[index] = row;
    m_rows[index].description = lumensdk::cappedDisplayText(row.description);
    emit rowChanged(index);
    changed();
}

void ScheduleModel::addRow()
{
    ScheduleRow row;
    // A new row's note in the language of the window that shows the list; a
    // row read from a file gets the note the file carries.
    if (!m_loading && m_chinese && m_chinese())
        row.description = QStringLiteral("颜色");
    row.date = ScheduleDate(m_clock().date());
    row.position = qMin(queueCellCount(), m_rows.size() + 1);
    m_rows.append(row);
    forgetPendingStarts();
    m_selectedRow = m_rows.size() - 1;
    if (!m_loading) {
        emit rowsReset();
        emit rowSelected(m_selectedRow);
    }
    changed();
}

bool ScheduleModel::removeRow(int index)
{
    if (index < 0 || index >= m_rows.size())
        return false;
    if (index == m_currentRow)
        stopPlayback();
    m_rows.remove(index);
    forgetPendingStarts();
    emit rowsReset();
    changed();
    return true;
}

void ScheduleModel::clearRows()
{
    if (m_rows.isEmpty())
        return;
    // Nothing is left to play: the take ends as at the list's end, so the
    // switch and the recording panel are free again.
    endTakeAndStop();
    m_rows.clear();
    forgetPendingStarts();
    m_selectedRow = -1;
    emit rowsReset();
    changed();
}

// ---------------------------------------------------------------------------
// Document

QJsonObject ScheduleModel::rowToJson(int index) const
{
    QJsonObject o;
    if (index < 0 || index >= m_rows.size())
        return o;
    const ScheduleRow& r = m_rows.at(index);
    o.insert(ScheduleJson::Description, r.description);
    o.insert(ScheduleJson::Date, r.date.toJson());
    o.insert(ScheduleJson::Duration, r.duration);
    o.insert(ScheduleJson::Position, r.position);
    o.insert(ScheduleJson::Fade, r.fade);
    o.insert(ScheduleJson::FadeTime, r.fadeTime);
    return o;
}

QJsonArray ScheduleModel::rowsToJson() const
{
    QJsonArray rows;
    for (int i = 0; i < m_rows.size(); ++i)
        rows.append(rowToJson(i));
    return rows;
}

QJsonObject ScheduleModel::document() const
{
    QJsonObject doc;
    doc.insert(ScheduleJson::Version, 1);
    doc.insert(ScheduleJson::Schedules, rowsToJson());
    return doc;
}

void ScheduleModel::appendRowFromJson(const QJsonObject& o)
{
    addRow();
    ScheduleRow& r = m_rows.last();
    const QJsonValue description = o.value(ScheduleJson::Description);
    if (description.isString()) {
        const QString text = description.toString();
        if (text.size() > lumensdk::kMaxDisplayTextChars)
            ++m_notesCut;
        r.description = lumensdk::cappedDisplayText(text);
    } else {
        r.description = QStringLiteral("Color");
    }
    r.date = ScheduleDate::fromJson(o.value(ScheduleJson::Date).toObject(), m_clock().date());

    qint64 v = 0;
    r.duration = wholeNumber(o.value(ScheduleJson::Duration), &v) ? held(v, 1, kMaxSeconds) : 5;
    qint64 position = m_rows.size();
    wholeNumber(o.value(ScheduleJson::Position), &position);
    r.position = int(qMax<qint64>(1, qMin<qint64>(position, queueCellCount())));
    const QString fade = o.value(ScheduleJson::Fade).toString();
    r.fade = fadeNames().contains(fade) ? fade : fadeNames().first();
    r.fadeTime = wholeNumber(o.value(ScheduleJson::FadeTime), &v) ? held(v, 0, kMaxSeconds) : 1;
    if (!m_loading)
        emit rowChanged(m_rows.size() - 1);
    changed();
}

void ScheduleModel::loadRows(const QJsonArray& rows)
{
    loadRows(rows, 0);
}

void ScheduleModel::loadRows(const QJsonArray& rows, int passedOver)
{
    m_loading = true;
    // The rows the take played are replaced: it ends with them.
    endTakeAndStop();
    m_rows.clear();
    forgetPendingStarts();
    m_notesCut = 0;
    int skipped = passedOver;
    lumensdk::SkippedElements notObjects("[schedule]", "list entry that is no row object:");
    for (const QJsonValue& value : rows) {
        if (!value.isObject()) {
            notObjects.add(QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)));
            continue;
        }
        if (m_rows.size() >= kMaxRows) {
            ++skipped;
            continue;
        }
        appendRowFromJson(value.toObject());
    }
    if (m_rows.isEmpty())
        addRow();
    m_selectedRow = qMin(m_selectedRow, m_rows.size() - 1);
    m_loading = false;
    emit rowsReset();
    // One notice per kind of loss, however many rows it touched.
    if (skipped > 0) {
        qWarning() << "[schedule] the list holds more than" << kMaxRows << "rows;" << skipped << "were left out";
        lumensdk::noteReadCut();
        emit notice(uiText("列表超过 %1 行，其余 %2 行未读取。", "The list holds more than %1 rows; the other %2 were not read.")
                        .arg(kMaxRows)
                        .arg(skipped));
    }
    if (notObjects.count() > 0) {
        notObjects.logTotal();
        emit notice(uiText("列表中有 %1 项不是行，已跳过。", notObjects.count() == 1 ? "%1 entry of the list is no row and was skipped."
                                                                     : "%1 entries of the list are no rows and were skipped.")
                        .arg(notObjects.count()));
    }
    if (m_notesCut > 0) {
        qWarning() << "[schedule]" << m_notesCut << "notes longer than" << lumensdk::kMaxDisplayTextChars
                   << "characters were cut";
        lumensdk::noteReadCut();
        emit notice(uiText("%1 行的备注超过 %2 个字符，已截断。", m_notesCut == 1 ? "The note of %1 row was longer than %2 characters and was cut."
                                           : "The notes of %1 rows were longer than %2 characters and were cut.")
                        .arg(m_notesCut)
                        .arg(lumensdk::kMaxDisplayTextChars));
    }
    m_notesCut = 0;
    emit scheduleChanged();
}

void ScheduleModel::writeSection(QXmlStreamWriter* w) const
{
    if (!w)
        return;
    w->writeStartElement(ScheduleJson::Section);
    w->writeTextElement(ScheduleJson::Rows,
                        QString::fromUtf8(QJsonDocument(document()).toJson(QJsonDocument::Compact)));
    w->writeEndElement();
}

void ScheduleModel::readSection(QXmlStreamReader* r)
{
    if (!r)
        return;
    bool inSection = false;
    while (!r->atEnd()) {
        if (r->isStartElement() && r->name() == ScheduleJson::Section) {
            inSection = true;
            break;
        }
        if (r->isEndElement() && r->name() == ScheduleJson::RootElement)
            return;
        r->readNext();
    }
    if (!inSection)
        return;
    lumensdk::SkippedElements unknown("[schedule]", "unknown element in the schedule section:");
    while (!r->atEnd()) {
        r->readNext();
        if (r->isEndElement() && r->name() == ScheduleJson::Section)
            break;
        if (!r->isStartElement())
            continue;
        if (r->name() != ScheduleJson::Rows) {
            unknown.add(r->name().toString());
            r->skipCurrentElement();
            continue;
        }
        const qint64 line = r->lineNumber();
        QJsonParseError error{};
        QJsonDocument doc;
        int passedOver = 0;
        bool cut = false;
        {
            // The text is held to what the program writes before it is
            // parsed; the decoded text goes before the bounded copy is
            // made, the bytes right after.
            QByteArray text = r->readElementText(QXmlStreamReader::SkipChildElements).toUtf8();
            const BoundedScheduleJson bounded(text);
            text = QByteArray();
            if (bounded.ok()) {
                doc = QJsonDocument::fromJson(bounded.text(), &error);
                passedOver = bounded.rowsPassedOver();
                cut = bounded.cut();
            } else {
                error.error = QJsonParseError::IllegalValue;
            }
        }
        const bool rowsNoList = doc.isObject() && doc.object().contains(ScheduleJson::Schedules)
                                && !doc.object().value(ScheduleJson::Schedules).isArray();
        if (error.error != QJsonParseError::NoError || rowsNoList || (!doc.isArray() && !doc.isObject())) {
            // The rows there are not read: the ones open stay, and the file
            // is not saved over unasked.
            qWarning() << "[schedule] the schedule at line" << line << "of the project cannot be read:"
                       << (error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("no row list"));
            lumensdk::noteReadCut();
            emit notice(uiText("工程中的排程列表（第 %1 行）无法读取，其中的行未载入。",
                               "The schedule list of the project (line %1) cannot be read; its rows were not loaded.")
                            .arg(line));
            continue;
        }
        if (cut)
            tellValuesCut();
        lumensdk::SkippedElements members("[schedule]", "unknown member in the schedule list:");
        countUnknownMembers(doc, &members);
        if (members.count() > 0) {
            members.logTotal();
            emit notice(uiText(kUnknownMembersZh, members.count() == 1 ? kUnknownMemberEn : kUnknownMembersEn)
                            .arg(members.count())
                            .arg(members.first()));
        }
        const QJsonArray rows = rowArrayOf(doc);
        if (!rows.isEmpty() || passedOver > 0)
            loadRows(rows, passedOver);
    }
    if (unknown.count() > 0) {
        unknown.logTotal();
        emit notice(uiText("排程部分中有 %1 个未知元素（第一个是“%2”），已跳过。",
                        unknown.count() == 1 ? "%1 unknown element in the schedule section (\"%2\") was skipped."
                                 : "%1 unknown elements in the schedule section (the first: \"%2\") were skipped.")
                        .arg(unknown.count())
                        .arg(unknown.first()));
    }
}

QByteArray ScheduleModel::boundRowsText(const QByteArray& text)
{
    const BoundedScheduleJson bounded(text, BoundedScheduleJson::Marked);
    if (!bounded.ok())
        return QByteArrayLiteral("["); // the reader tells it as a list that cannot be read
    return bounded.text();
}

void ScheduleModel::tellValuesCut()
{
    qWarning() << "[schedule] lists or values of the schedule past what a row holds were cut";
    lumensdk::noteReadCut();
    emit notice(uiText("排程列表中有超出上限的列表或数值，已截断。",
                       "Lists or values in the schedule list were larger than a row holds and were cut."));
}

bool ScheduleModel::exportToFile(const QString& path, QString* error) const
{
    const QByteArray bytes = QJsonDocument(document()).toJson(QJsonDocument::Indented);
    QString why;
    if (!lumensdk::writeFileAtomically(path, bytes, &why)) {
        if (error)
            *error = why;
        qWarning().noquote() << "[schedule] export to" << path << "failed:" << why;
        return false;
    }
    return true;
}

ScheduleModel::ImportResult ScheduleModel::importFromFile(const QString& path, QString* error)
{
    QFile file(path);
    // Only a regular file is opened: a FIFO would hold the panel for good.
    QString notRegular;
    if (QFileInfo::exists(path) && !lumensdk::isReadableRegularFile(path, -1, &notRegular)) {
        qWarning().noquote() << "[schedule] import file" << path << "not opened:" << notRegular;
        if (error)
            *error = QStringLiteral("%1 %2").arg(path, notRegular);
        return ImportResult::CannotOpen;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return ImportResult::CannotOpen;
    }
    if (file.size() > kMaxImportBytes) {
        qWarning().noquote() << "[schedule] import file" << path << "is larger than" << kMaxImportBytes << "bytes";
        if (error)
            *error = uiText("列表文件有 %1 字节，超过本程序写出的任何列表，未读取。",
                            "The list file holds %1 bytes, more than any list this program writes; it was not read.")
                         .arg(file.size());
        return ImportResult::BadFormat;
    }
    // The scan reads the bytes where they lie: a list of the largest kind
    // costs no copy of itself.
    const qint64 size = file.size();
    uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    const BoundedScheduleJson bounded(mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), int(size))
                                             : file.read(kMaxImportBytes));
    if (mapped)
        file.unmap(mapped);
    if (bounded.ok() && bounded.cut())
        tellValuesCut();
    QJsonParseError parseError{};
    const QJsonDocument doc = bounded.ok() ? QJsonDocument::fromJson(bounded.text(), &parseError) : QJsonDocument();
    const QJsonArray rows = rowArrayOf(doc);
    if (rows.isEmpty() && !doc.isArray()) {
        if (error)
            *error = uiText("列表文件格式不正确", "The list file's format is not right");
        return ImportResult::BadFormat;
    }
    lumensdk::SkippedElements members("[schedule]", "unknown member in the schedule list:");
    countUnknownMembers(doc, &members);
    if (members.count() > 0) {
        members.logTotal();
        emit notice(uiText(kUnknownMembersZh, members.count() == 1 ? kUnknownMemberEn : kUnknownMembersEn)
                        .arg(members.count())
                        .arg(members.first()));
    }
    loadRows(rows, bounded.rowsPassedOver());
    return ImportResult::Loaded;
}

// ---------------------------------------------------------------------------
// Playback

bool ScheduleModel::playRow(int row)
{
    if (!m_queue || row < 0 || row >= m_rows.size()) {
        setStatus([] { return QCoreApplication::translate("Revudazede", "没有可播放的列表项"); });
        return false;
    }
    const int position = m_rows.at(row).position;
    const int duration = m_rows.at(row).duration;
    if (!m_queue->playPosition(position, duration, false)) {
        setStatus([position] { return QCoreApplication::translate("Revudazede", "位置 %1 没有可播放特效").arg(position); });
        return false;
    }
    m_selectedRow = row;
    m_stepRow = -1;
    emit rowSelected(row);
    m_playing = true;
    m_paused = false;
    m_currentRow = row;
    m_playbackTimer.start(qMax(duration, 1) * 1000);
    setStatus([row, position] {
        return QCoreApplication::translate("Revudazede", "播放 #%1 位置 %2").arg(row + 1).arg(position);
    });
    emit stateChanged();
    return true;
}

void ScheduleModel::stopPlayback()
{
    m_playbackTimer.stop();
    if (m_queue)
        m_queue->stopPlayback();
    m_currentRow = -1;
    m_playing = false;
    m_paused = false;
    setStatus([] { return QCoreApplication::translate("Revudazede", "已停止"); });
    emit stateChanged();
}

bool ScheduleModel::toldEmpty()
{
    if (!m_rows.isEmpty())
        return false;
    // A button that does nothing says why.
    setStatus([this] { return uiText("列表是空的：先用 + 添加一行。", "The list is empty: add a row with + first."); });
    return true;
}

void ScheduleModel::playOrPause()
{
    if (toldEmpty())
        return;
    if (!m_playing) {
        playRow(m_selectedRow >= 0 ? m_selectedRow : 0);
    } else if (!m_paused) {
        m_playbackTimer.stop();
        if (m_queue)
            m_queue->stopPlayback();
        m_paused = true;
        // The status says so: "Playing" stayed over a paused row.
        const int row = m_currentRow;
        const int position = row >= 0 && row < m_rows.size() ? m_rows.at(row).position : 0;
        setStatus([this, row, position] {
            return uiText("已暂停 #%1 位置 %2", "Paused #%1, position %2").arg(row + 1).arg(position);
        });
        emit stateChanged();
    } else {
        playRow(m_currentRow >= 0 ? m_currentRow : 0);
    }
}

void ScheduleModel::playPrevious()
{
    const int n = m_rows.size();
    if (toldEmpty())
        return;
    const int r = m_stepRow >= 0 && m_stepRow < n ? m_stepRow
                  : m_currentRow >= 0              ? m_currentRow
                                                   : (m_selectedRow >= 0 ? m_selectedRow : 0);
    stepTo((r + n - 1) % n);
}

void ScheduleModel::playNext()
{
    const int n = m_rows.size();
    if (toldEmpty())
        return;
    const int r = m_stepRow >= 0 && m_stepRow < n ? m_stepRow : m_currentRow >= 0 ? m_currentRow : m_selectedRow;
    stepTo((r + 1) % n);
}

void ScheduleModel::stepTo(int row)
{
    if (playRow(row))
        return;
    // The status says why the row does not play; the selection shows which
    // one, and the next step goes on past it (what plays keeps playing).
    m_selectedRow = row;
    emit rowSelected(row);
    m_stepRow = row;
}

void ScheduleModel::jumpToRow(int value)
{
    const int n = m_rows.size();
    if (toldEmpty())
        return;
    playRow(qMax(0, value > n ? n - 1 : value - 1));
}

void ScheduleModel::toggleRecord()
{
    if (!m_recording) {
        // Nothing would play: no take of nothing is begun (stopping it
        // stopped the queue and took the working layers out of view).
        if (toldEmpty())
            return;
        if (m_startRecording && !m_startRecording())
            return;
        m_recording = true;
        emit stateChanged();
        playRow(m_recordScope == RecordList ? 0 : (m_selectedRow >= 0 ? m_selectedRow : 0));
    } else {
        endTakeAndStop();
    }
}

void ScheduleModel::endTakeAndStop()
{
    if (m_recording) {
        if (m_stopRecording)
            m_stopRecording();
        m_recording = false;
    }
    stopPlayback();
}

void ScheduleModel::handlePlaybackTimeout()
{
    if (!m_playing || m_paused)
        return;
    if (!m_recording || m_recordScope == RecordList) {
        if (m_currentRow + 1 < m_rows.size()) {
            playRow(m_currentRow + 1);
            return;
        }
        if (m_playbackMode == Loop) {
            playRow(0);
            return;
        }
        if (!m_recording) {
            stopPlayback();
            return;
        }
    }
    endTakeAndStop();
}

void ScheduleModel::checkTimedSchedules()
{
    const QDateTime now = m_clock();
    const QDate today = now.date();
    const int t = now.time().msecsSinceStartOfDay();

    // The moments this tick answers for: those since the previous tick, so
    // a moment that passed while the GUI thread was busy is not lost. The
    // first tick covers only the ordinary 50 ms window; after midnight the
    // new day starts at its first millisecond.
    int from = t - ScheduleDate::kDueWindowMs;
    if (m_lastTick.isValid()) {
        if (m_lastTick.date() != today) {
            m_firedToday.clear();
            m_pendingStarts.clear();
            from = m_lastTick.date() < today ? -1 : t - ScheduleDate::kDueWindowMs;
        } else {
            const int last = m_lastTick.time().msecsSinceStartOfDay();
            from = last <= t ? last : t - ScheduleDate::kDueWindowMs; // a clock set back
        }
    }
    m_lastTick = now;

    for (int i = 0; i < m_rows.size(); ++i) {
        const ScheduleDate& date = m_rows.at(i).date;
        if (!date.isDueOn(today))
            continue;
        const int s = date.startMsecs();
        if (s <= from || s > t)
            continue;
        const QString key = QStringLiteral("%1:%2:%3")
                                .arg(today.toString(QStringLiteral("yyyyMMdd")))
                                .arg(QTime::fromMSecsSinceStartOfDay(s).toString(QStringLiteral("HHmmsszzz")))
                                .arg(i);
        if (m_firedToday.contains(key))
            continue;
        bool waiting = false;
        for (const DueStart& d : m_pendingStarts)
            waiting = waiting || d.key == key;
        if (!waiting)
            m_pendingStarts.append({i, key, s});
    }

    // At most one row starts per tick, in the order their moments came.
    if (m_pendingStarts.isEmpty())
        return;
    const DueStart start = m_pendingStarts.takeFirst();
    m_firedToday.insert(start.key);
    const int late = t - start.startMs;
    if (late >= ScheduleDate::kDueWindowMs) {
        qInfo().noquote() << QStringLiteral("[schedule] row %1 due at %2 starts %3 ms late")
                                 .arg(start.row + 1)
                                 .arg(QTime::fromMSecsSinceStartOfDay(start.startMs).toString(ScheduleJson::TimeFormat))
                                 .arg(late);
    }
    playRow(start.row);
}
