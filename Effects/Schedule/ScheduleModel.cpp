#include "ScheduleModel.h"

#include "AtomicFileWriter.h"

#include "ReadCuts.h"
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

void ScheduleModel::recordingEnded(const QString& reason)
{
    if (!m_recording)
        return;
    m_recording = false;
    setStatus(reason);
    emit stateChanged();
}

void ScheduleModel::startClock()
{
    m_scheduleTimer.start();
}

void ScheduleModel::setStatus(const QString& text)
{
    m_status = text;
    emit statusChanged(text);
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
    emit rowChanged(index);
    changed();
}

void ScheduleModel::addRow()
{
    ScheduleRow row;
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
    stopPlayback();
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
    r.description = description.isString() ? lumensdk::cappedDisplayText(description.toString()) : QStringLiteral("Color");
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
    m_loading = true;
    stopPlayback();
    m_rows.clear();
    forgetPendingStarts();
    int skipped = 0;
    for (const QJsonValue& value : rows) {
        if (!value.isObject())
            continue;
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
    if (skipped > 0) {
        qWarning() << "[schedule] the list holds more than" << kMaxRows << "rows;" << skipped << "were left out";
        lumensdk::noteReadCut();
        emit notice(QStringLiteral("列表超过 %1 行，其余 %2 行未读取。").arg(kMaxRows).arg(skipped));
    }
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
    while (!r->atEnd()) {
        r->readNext();
        if (r->isEndElement() && r->name() == ScheduleJson::Section)
            break;
        if (!r->isStartElement())
            continue;
        if (r->name() != ScheduleJson::Rows) {
            r->skipCurrentElement();
            continue;
        }
        const QByteArray text = r->readElementText(QXmlStreamReader::SkipChildElements).toUtf8();
        const QJsonArray rows = rowArrayOf(QJsonDocument::fromJson(text));
        if (!rows.isEmpty())
            loadRows(rows);
    }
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
            *error = QStringLiteral("列表文件格式不正确");
        return ImportResult::BadFormat;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(kMaxImportBytes), &parseError);
    const QJsonArray rows = rowArrayOf(doc);
    if (rows.isEmpty() && !doc.isArray()) {
        if (error)
            *error = QStringLiteral("列表文件格式不正确");
        return ImportResult::BadFormat;
    }
    loadRows(rows);
    return ImportResult::Loaded;
}

// ---------------------------------------------------------------------------
// Playback

bool ScheduleModel::playRow(int row)
{
    if (!m_queue || row < 0 || row >= m_rows.size()) {
        setStatus(QCoreApplication::translate("Revudazede", "没有可播放的列表项"));
        return false;
    }
    const int position = m_rows.at(row).position;
    const int duration = m_rows.at(row).duration;
    if (!m_queue->playPosition(position, duration, false)) {
        setStatus(QCoreApplication::translate("Revudazede", "位置 %1 没有可播放特效").arg(position));
        return false;
    }
    m_selectedRow = row;
    emit rowSelected(row);
    m_playing = true;
    m_paused = false;
    m_currentRow = row;
    m_playbackTimer.start(qMax(duration, 1) * 1000);
    setStatus(QCoreApplication::translate("Revudazede", "播放 #%1 位置 %2").arg(row + 1).arg(position));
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
    setStatus(QCoreApplication::translate("Revudazede", "已停止"));
    emit stateChanged();
}

void ScheduleModel::playOrPause()
{
    if (m_rows.isEmpty())
        return;
    if (!m_playing) {
        playRow(m_selectedRow >= 0 ? m_selectedRow : 0);
    } else if (!m_paused) {
        m_playbackTimer.stop();
        if (m_queue)
            m_queue->stopPlayback();
        m_paused = true;
        emit stateChanged();
    } else {
        playRow(m_currentRow >= 0 ? m_currentRow : 0);
    }
}

void ScheduleModel::playPrevious()
{
    const int n = m_rows.size();
    if (n == 0)
        return;
    const int r = m_currentRow >= 0 ? m_currentRow : (m_selectedRow >= 0 ? m_selectedRow : 0);
    playRow((r + n - 1) % n);
}

void ScheduleModel::playNext()
{
    const int n = m_rows.size();
    if (n == 0)
        return;
    const int r = m_currentRow >= 0 ? m_currentRow : m_selectedRow;
    playRow((r + 1) % n);
}

void ScheduleModel::jumpToRow(int value)
{
    const int n = m_rows.size();
    if (n == 0)
        return;
    playRow(qMax(0, value > n ? n - 1 : value - 1));
}

void ScheduleModel::toggleRecord()
{
    if (!m_recording) {
        if (m_startRecording && !m_startRecording())
            return;
        m_recording = true;
        emit stateChanged();
        playRow(m_recordScope == RecordList ? 0 : (m_selectedRow >= 0 ? m_selectedRow : 0));
    } else {
        if (m_stopRecording)
            m_stopRecording();
        m_recording = false;
        stopPlayback();
    }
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
    if (m_stopRecording)
        m_stopRecording();
    m_recording = false;
    stopPlayback();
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
