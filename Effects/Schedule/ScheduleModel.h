#pragma once

// The effect schedule without its window: the rows (queue position,
// duration, date rule, fade), their playback through the effect queue, the
// wall-clock start of due rows, the record switch, and the schedule's two
// file forms (the project file section and the export file).
//
// GUI thread only. The clock is injected, so the due rows are tested
// without waiting.

#include "ScheduleDate.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>

class QXmlStreamReader;
class QXmlStreamWriter;

// What the schedule drives: the effect queue.
class IScheduleQueue
{
public:
    virtual ~IScheduleQueue() = default;
    // False when the cell at that 1-based position cannot play.
    virtual bool playPosition(int position, int seconds, bool autoAdvance) = 0;
    virtual void stopPlayback() = 0;
    virtual int cellCount() const = 0;
};

struct ScheduleRow
{
    QString description = QStringLiteral("Color");
    ScheduleDate date;
    int duration = 5;  // seconds, 1..9999
    int position = 1;  // 1-based queue position
    QString fade = QStringLiteral("XF");
    int fadeTime = 1;  // seconds, 0..9999

    bool operator==(const ScheduleRow& o) const
    {
        return description == o.description && date == o.date && duration == o.duration && position == o.position
               && fade == o.fade && fadeTime == o.fadeTime;
    }
};

class ScheduleModel : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxSeconds = 9999;
    // Rows a document may add; the jump box cannot reach beyond it either.
    static constexpr int kMaxRows = 9999;
    // Export files larger than this are not read: the largest list the
    // program exports (kMaxRows rows, each note of 4,096 characters at six
    // bytes each when every one is escaped, the row's other members and
    // indentation within 1 KiB).
    static constexpr qint64 kMaxExportRowBytes = 6 * 4096 + 1024;
    static constexpr qint64 kMaxImportBytes = kMaxRows * kMaxExportRowBytes + 4096;
    static constexpr int kTickMs = 25;
    static constexpr int kDefaultCellCount = 120;

    using Clock = std::function<QDateTime()>;

    enum PlaybackMode { Once = 0, Loop = 1 };
    enum RecordScope { RecordOne = 0, RecordList = 1 };
    enum class ImportResult { Loaded, CannotOpen, BadFormat };

    // clock null: the local wall clock.
    explicit ScheduleModel(Clock clock = Clock(), QObject* parent = nullptr);
    ~ScheduleModel() override;

    static const QStringList& fadeNames();

    // ------------------------------------------------------------------
    // Bindings
    // ------------------------------------------------------------------
    void setQueue(IScheduleQueue* queue);
    IScheduleQueue* queue() const { return m_queue; }
    // rows × columns of the queue, at least 1; 120 without a queue.
    int queueCellCount() const;
    // start returns false when the take did not begin (the user kept the
    // one in the document): the record switch stays off.
    void setRecorder(std::function<bool()> start, std::function<void()> stop);
    // The take this schedule records ended without its switch (stopped in
    // another window, replaced, or at the recording's cap): the switch goes
    // off and the status says why. Playback goes on.
    // The reason is made again in the interface's language when it changes.
    void recordingEnded(std::function<QString()> reason);
    // Starts the repeating 25 ms clock tick.
    void startClock();
    // The UI language of the model's notices and errors (true: Chinese);
    // without one, the process's language.
    void setLanguage(std::function<bool()> chinese);
    QDateTime now() const { return m_clock(); }

    // ------------------------------------------------------------------
    // Rows
    // ------------------------------------------------------------------
    int rowCount() const { return m_rows.size(); }
    const ScheduleRow& row(int index) const { return m_rows.at(index); }
    const QVector<ScheduleRow>& rows() const { return m_rows; }
    // Ignored for a row that does not exist.
    void setRow(int index, const ScheduleRow& row);
    // A default row at the end (Position = min(cell count, its number)).
    void addRow();
    // Stops playback first when the row plays. False for no such row.
    bool removeRow(int index);
    // Stops playback and removes every row.
    void clearRows();
    // The table's current row (-1: none); the window keeps it in step.
    int selectedRow() const { return m_selectedRow; }
    void setSelectedRow(int row)
    {
        m_selectedRow = row;
        m_stepRow = -1;
    }

    // ------------------------------------------------------------------
    // Document
    // ------------------------------------------------------------------
    QJsonObject rowToJson(int index) const;
    QJsonArray rowsToJson() const;
    QJsonObject document() const;
    // Appends one row read from an object; values out of range are held,
    // invalid ones fall back; a row is never refused.
    void appendRowFromJson(const QJsonObject& object);
    // Replaces the rows (stopping playback); non-objects are skipped, at most
    // kMaxRows rows are taken; an array without rows leaves one default row.
    // Emits scheduleChanged once.
    void loadRows(const QJsonArray& rows);
    // The same for a list whose rows past the cap were passed over before
    // it was parsed (passedOver of them): told with the rest.
    void loadRows(const QJsonArray& rows, int passedOver);

    // Project file: EffectSchedules holding Rows with the compact document.
    void writeSection(QXmlStreamWriter* writer) const;
    // Reads the section when the stream holds one before the root's end;
    // a missing section, an empty array or unparsable text leave the rows.
    void readSection(QXmlStreamReader* reader);
    // The Rows text of a section (decoded) held to what the program writes,
    // for a document reader to put in its place before any XML reader
    // builds it: rows past kMaxRows, texts past a note's bound, lists,
    // values and levels past what a row holds are passed over by a scan,
    // each leaving a mark past its bound so that readSection still finds
    // and tells what was cut. A text that does not parse comes back as a
    // short one that does not either.
    static QByteArray boundRowsText(const QByteArray& text);

    // Export file: the indented document, written whole or not at all.
    bool exportToFile(const QString& path, QString* error) const;
    ImportResult importFromFile(const QString& path, QString* error);

    // ------------------------------------------------------------------
    // Playback
    // ------------------------------------------------------------------
    bool playRow(int row);
    void stopPlayback();
    void playOrPause();
    void playPrevious();
    void playNext();
    void jumpToRow(int value);
    void toggleRecord();
    void handlePlaybackTimeout();
    // One clock tick: starts at most one row whose moment has come.
    void checkTimedSchedules();

    void setPlaybackMode(int mode) { m_playbackMode = mode; }
    int playbackMode() const { return m_playbackMode; }
    void setRecordScope(int scope) { m_recordScope = scope; }
    int recordScope() const { return m_recordScope; }

    int currentRow() const { return m_currentRow; }
    bool isPlaying() const { return m_playing; }
    bool isPaused() const { return m_paused; }
    bool isRecording() const { return m_recording; }
    bool isLoading() const { return m_loading; }
    // The status in the interface's language as it is now.
    QString statusText() const { return m_status ? m_status() : QString(); }
    bool playbackTimerActive() const { return m_playbackTimer.isActive(); }
    int playbackTimerInterval() const { return m_playbackTimer.interval(); }

signals:
    // The rows changed (not while loading).
    void scheduleChanged();
    // The rows were replaced or their count changed.
    void rowsReset();
    void rowChanged(int row);
    void statusChanged(const QString& text);
    // playing, paused, recording or the current row changed.
    void stateChanged();
    // Playback asks the window to make this row current.
    void rowSelected(int row);
    // A text for the user about what a read left out.
    void notice(const QString& text);

private:
    // Plays the row a step of "<" or ">" reached, or selects it when it cannot play.
    void stepTo(int row);
    struct DueStart
    {
        int row;
        QString key;
        int startMs;
    };

    void setStatus(std::function<QString()> text);
    // Tells that the list is empty when it is (a play or record asked of it).
    bool toldEmpty();
    // Ends the schedule's take, if one is open, and stops playback.
    void endTakeAndStop();
    void changed();
    void forgetPendingStarts();

    Clock m_clock;
    int m_notesCut = 0; // notes cut while rows are loaded
    std::function<bool()> m_chinese;
    QString uiText(const char* zh, const char* en) const;
    void tellValuesCut();
    IScheduleQueue* m_queue = nullptr;
    std::function<bool()> m_startRecording;
    std::function<void()> m_stopRecording;
    QVector<ScheduleRow> m_rows;
    int m_selectedRow = -1;

    int m_currentRow = -1;
    // The row "<" or ">" last tried and could not play: the next step goes
    // on from there rather than trying it again.
    int m_stepRow = -1;
    bool m_playing = false;
    bool m_paused = false;
    bool m_recording = false;
    bool m_loading = false;
    int m_playbackMode = Once;
    int m_recordScope = RecordOne;
    std::function<QString()> m_status;

    // Clock tick: the previous tick, the starts already made today, and the
    // rows whose moment has passed and that wait for a tick of their own.
    QDateTime m_lastTick;
    QSet<QString> m_firedToday;
    QList<DueStart> m_pendingStarts;

    QTimer m_playbackTimer;
    QTimer m_scheduleTimer;
};
