// The effect schedule: due rows on an injected clock, playback through the
// queue, and the schedule document in the project file and the export file.

#include "ReadCuts.h"
#include "ReadableFile.h"
#include "ScheduleJson.h"
#include "ScheduleModel.h"
#include "XmlTokenBounds.h"
#include "ScheduleTableModel.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>

#include <gtest/gtest.h>

namespace {

class FakeQueue : public IScheduleQueue
{
public:
    QList<QPair<int, int>> played; // position, seconds
    QSet<int> refused;
    int stops = 0;
    int cells = 120;

    bool playPosition(int position, int seconds, bool autoAdvance) override
    {
        EXPECT_FALSE(autoAdvance);
        if (refused.contains(position) || position < 1 || position > cells)
            return false;
        played << qMakePair(position, seconds);
        return true;
    }
    void stopPlayback() override { ++stops; }
    int cellCount() const override { return cells; }
};

struct ScheduleFixture
{
    QDateTime clock = QDateTime(QDate(2024, 5, 1), QTime(8, 0));
    FakeQueue queue;
    int recordStarts = 0, recordStops = 0;
    ScheduleModel model{[this] { return clock; }};

    ScheduleFixture()
    {
        model.setQueue(&queue);
        model.setRecorder(
            [this] {
                ++recordStarts;
                return true;
            },
            [this] { ++recordStops; });
    }

    // Appends a Daily row at the time given, playing position.
    void addDaily(const QTime& at, int position)
    {
        model.addRow();
        ScheduleRow row = model.row(model.rowCount() - 1);
        row.date.mode = Daily;
        row.date.startTime = at;
        row.position = position;
        model.setRow(model.rowCount() - 1, row);
    }
    // Ticks at the given time of the clock's day (or another day).
    int tickAt(const QTime& at, const QDate& day = QDate())
    {
        clock = QDateTime(day.isValid() ? day : clock.date(), at);
        const int before = queue.played.size();
        model.checkTimedSchedules();
        return queue.played.size() > before ? queue.played.last().first : 0;
    }
    void addRows(int n)
    {
        for (int i = 0; i < n; ++i)
            model.addRow();
    }
};

QTime hms(int h, int m, int s, int ms = 0)
{
    return QTime(h, m, s, ms);
}

} // namespace

// ---------------------------------------------------------------------------
// Date rule

TEST(ScheduleDateRule, DueOnlyInsideTheWindowOnMatchingDays)
{
    struct Case
    {
        const char* what;
        int mode;
        QDate start, end;
        int day;
        QDateTime now;
        bool due;
    };
    const QDate may1(2024, 5, 1);
    const Case cases[] = {
        {"manual", Manual, may1, may1, 1, QDateTime(may1, hms(8, 30, 0)), false},
        {"daily at the start", Daily, may1, may1, 1, QDateTime(may1, hms(8, 30, 0)), true},
        {"daily at +49 ms", Daily, may1, may1, 1, QDateTime(may1, hms(8, 30, 0, 49)), true},
        {"daily at +50 ms", Daily, may1, may1, 1, QDateTime(may1, hms(8, 30, 0, 50)), false},
        {"daily 1 ms early", Daily, may1, may1, 1, QDateTime(may1, hms(8, 29, 59, 999)), false},
        {"range start day", DateRange, may1, QDate(2024, 5, 3), 1, QDateTime(may1, hms(8, 30, 0)), true},
        {"range end day", DateRange, may1, QDate(2024, 5, 3), 1, QDateTime(QDate(2024, 5, 3), hms(8, 30, 0)), true},
        {"after the range", DateRange, may1, QDate(2024, 5, 3), 1, QDateTime(QDate(2024, 5, 4), hms(8, 30, 0)), false},
        {"exact day", ExactDate, may1, may1, 1, QDateTime(may1, hms(8, 30, 0)), true},
        {"not the exact day", ExactDate, may1, may1, 1, QDateTime(QDate(2024, 5, 2), hms(8, 30, 0)), false},
        {"day of month", DayOfMonth, may1, may1, 15, QDateTime(QDate(2024, 5, 15), hms(8, 30, 0)), true},
        {"31st in a 30-day month", DayOfMonth, may1, may1, 31, QDateTime(QDate(2024, 4, 30), hms(8, 30, 0)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScheduleDate d(c.start);
        d.mode = c.mode;
        d.endDate = c.end;
        d.dayOfMonth = c.day;
        d.startTime = hms(8, 30, 0);
        EXPECT_EQ(d.isDueAt(c.now), c.due);
    }

    ScheduleDate lateNight(may1);
    lateNight.mode = Daily;
    lateNight.startTime = hms(23, 59, 59, 990);
    EXPECT_FALSE(lateNight.isDueAt(QDateTime(QDate(2024, 5, 2), hms(0, 0, 0, 5)))) << "no window past midnight";
}

TEST(ScheduleDateRule, DisplayTextInBothLanguages)
{
    ScheduleDate d(QDate(2024, 5, 1));
    d.startTime = hms(8, 30, 15, 5);
    EXPECT_EQ(d.displayText(true), QStringLiteral("手动"));
    d.mode = DayOfMonth;
    d.dayOfMonth = 9;
    EXPECT_EQ(d.displayText(true), QStringLiteral("每月9号 08:30:15.005"));
    EXPECT_EQ(d.displayText(false), QStringLiteral("Day 9 each month 08:30:15.005"));
    d.mode = DateRange;
    d.endDate = QDate(2024, 6, 2);
    EXPECT_EQ(d.displayText(false), QStringLiteral("2024-05-01 to 2024-06-02 08:30:15.005"));
}

// ---------------------------------------------------------------------------
// Clock ticks

TEST(ScheduleClock, DueRowStartsOncePerDayOnTheFirstTickInItsWindow)
{
    ScheduleFixture f;
    f.addDaily(hms(8, 30, 0), 7);
    EXPECT_EQ(f.tickAt(hms(8, 29, 59, 990)), 0);
    EXPECT_EQ(f.tickAt(hms(8, 30, 0, 15)), 7);
    EXPECT_EQ(f.model.currentRow(), 0);
    EXPECT_EQ(f.tickAt(hms(8, 30, 0, 40)), 0) << "second tick in the same window";
    EXPECT_EQ(f.tickAt(hms(12, 0, 0)), 0);
    EXPECT_EQ(f.tickAt(hms(8, 29, 59, 990), QDate(2024, 5, 2)), 0);
    EXPECT_EQ(f.tickAt(hms(8, 30, 0, 10)), 7) << "again the next day";
}

TEST(ScheduleClock, MomentPassedDuringAStallStartsOnTheNextTick)
{
    ScheduleFixture f;
    f.addDaily(hms(8, 30, 0), 3);
    EXPECT_EQ(f.tickAt(hms(8, 29, 59, 990)), 0);
    // The GUI thread was busy for two seconds across the row's moment.
    EXPECT_EQ(f.tickAt(hms(8, 30, 2)), 3);
    EXPECT_EQ(f.tickAt(hms(8, 30, 2, 25)), 0) << "it starts once";
    EXPECT_EQ(f.tickAt(hms(9, 0, 0)), 0);
}

TEST(ScheduleClock, MidnightBelongsToTheNewDay)
{
    ScheduleFixture f;
    f.addDaily(hms(23, 59, 59, 990), 4);
    f.addDaily(hms(0, 0, 0), 6);
    EXPECT_EQ(f.tickAt(hms(23, 59, 59, 980)), 0);
    // A stall across midnight: the late-evening moment of the old day is not
    // made up on the new day, the new day's midnight row starts.
    EXPECT_EQ(f.tickAt(hms(0, 0, 3), QDate(2024, 5, 2)), 6);
    EXPECT_EQ(f.tickAt(hms(0, 0, 3, 25)), 0);
}

TEST(ScheduleClock, RowsMissedTogetherStartInTableOrderOnePerTick)
{
    ScheduleFixture f;
    f.addDaily(hms(8, 30, 1), 11); // later moment, first in the table
    f.addDaily(hms(8, 30, 0), 12);
    f.addDaily(hms(8, 30, 0), 13);
    f.addDaily(hms(9, 0, 0), 14); // not yet due
    EXPECT_EQ(f.tickAt(hms(8, 29, 0)), 0);
    EXPECT_EQ(f.tickAt(hms(8, 30, 5)), 11);
    EXPECT_EQ(f.tickAt(hms(8, 30, 5, 25)), 12);
    EXPECT_EQ(f.tickAt(hms(8, 30, 5, 50)), 13);
    EXPECT_EQ(f.model.currentRow(), 2);
    EXPECT_EQ(f.tickAt(hms(8, 30, 5, 75)), 0);
}

TEST(ScheduleClock, RowsThatAreNotDueDoNotStart)
{
    {
        SCOPED_TRACE("a moment before the program watched");
        ScheduleFixture f;
        f.addDaily(hms(8, 30, 0), 5);
        EXPECT_EQ(f.tickAt(hms(9, 0, 0)), 0);
        EXPECT_EQ(f.tickAt(hms(9, 0, 0, 25)), 0);
    }
    {
        SCOPED_TRACE("a row given a moment that has already passed today");
        ScheduleFixture f;
        EXPECT_EQ(f.tickAt(hms(9, 0, 0)), 0);
        f.addDaily(hms(8, 30, 0), 5);
        EXPECT_EQ(f.tickAt(hms(9, 0, 0, 25)), 0);
    }
    {
        SCOPED_TRACE("manual row");
        ScheduleFixture f;
        f.model.addRow();
        f.tickAt(hms(0, 0, 0));
        for (int ms = 25; ms < 2000; ms += 25)
            EXPECT_EQ(f.tickAt(QTime(0, 0).addMSecs(ms)), 0);
    }
    {
        SCOPED_TRACE("the queue refuses: state unchanged");
        ScheduleFixture f;
        f.addDaily(hms(8, 30, 0), 9);
        f.queue.refused.insert(9);
        f.tickAt(hms(8, 29, 59, 990));
        f.tickAt(hms(8, 30, 0, 10));
        EXPECT_FALSE(f.model.isPlaying());
        EXPECT_EQ(f.model.statusText(), QStringLiteral("位置 9 没有可播放特效"));
    }
}

// ---------------------------------------------------------------------------
// Playback

TEST(SchedulePlayback, EndOfRowMovesOnStopsOrLoops)
{
    struct Case
    {
        const char* what;
        int mode;
        bool recording;
        int scope;
        bool playingAfter;
        int rowAfter;
        int recordStops;
    };
    const Case cases[] = {
        {"once", ScheduleModel::Once, false, ScheduleModel::RecordOne, false, -1, 0},
        {"loop", ScheduleModel::Loop, false, ScheduleModel::RecordOne, true, 0, 0},
        {"record one", ScheduleModel::Loop, true, ScheduleModel::RecordOne, false, -1, 1},
        {"record list, once", ScheduleModel::Once, true, ScheduleModel::RecordList, false, -1, 1},
        {"record list, loop", ScheduleModel::Loop, true, ScheduleModel::RecordList, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScheduleFixture f;
        f.addRows(2);
        f.model.setPlaybackMode(c.mode);
        f.model.setRecordScope(c.scope);
        f.model.setSelectedRow(1);
        if (c.recording)
            f.model.toggleRecord();
        if (!f.model.isPlaying() || f.model.currentRow() != 1) {
            ASSERT_TRUE(f.model.playRow(1));
        }
        EXPECT_TRUE(f.model.playbackTimerActive());
        EXPECT_EQ(f.model.playbackTimerInterval(), 5000);
        f.model.handlePlaybackTimeout();
        EXPECT_EQ(f.model.isPlaying(), c.playingAfter);
        EXPECT_EQ(f.model.currentRow(), c.rowAfter);
        EXPECT_EQ(f.recordStops, c.recordStops);
        if (!c.playingAfter) {
            EXPECT_EQ(f.model.statusText(), QStringLiteral("已停止"));
        }
    }
}

TEST(SchedulePlayback, PreviousNextJumpAndPause)
{
    ScheduleFixture f;
    f.addRows(4);
    f.model.setSelectedRow(-1);
    f.model.playPrevious();
    EXPECT_EQ(f.model.currentRow(), 3);
    f.model.stopPlayback();
    f.model.setSelectedRow(-1);
    f.model.playNext();
    EXPECT_EQ(f.model.currentRow(), 0);
    f.model.jumpToRow(50);
    EXPECT_EQ(f.model.currentRow(), 3);
    f.model.jumpToRow(0);
    EXPECT_EQ(f.model.currentRow(), 0);

    f.model.playOrPause();
    EXPECT_TRUE(f.model.isPaused());
    EXPECT_FALSE(f.model.playbackTimerActive());
    EXPECT_EQ(f.model.statusText(), QStringLiteral("已暂停 #1 位置 1"));
    f.model.handlePlaybackTimeout(); // a stale timeout changes nothing while paused
    EXPECT_TRUE(f.model.isPaused());
    f.model.playOrPause();
    EXPECT_FALSE(f.model.isPaused());
    EXPECT_EQ(f.model.currentRow(), 0);
    EXPECT_EQ(f.queue.played.last(), qMakePair(1, 5));
    EXPECT_EQ(f.model.statusText(), QStringLiteral("播放 #1 位置 1"));

    ScheduleModel unbound([] { return QDateTime(); });
    unbound.addRow();
    EXPECT_FALSE(unbound.playRow(0));
    EXPECT_EQ(unbound.statusText(), QStringLiteral("没有可播放的列表项"));
}

// "<" and ">" step a row each press even over rows whose position has no
// effect: such a row is selected and its status says why, and the next
// press goes on past it instead of trying it again. What plays keeps
// playing meanwhile.
TEST(SchedulePlayback, StepsGoOnPastRowsThatCannotPlay)
{
    struct Case
    {
        const char* what;
        bool playFirst;     // Play on the last row (row 4, position 4) first
        QSet<int> refused;  // positions with no effect
        const char* presses;
        QVector<int> selected; // the selected row after each press
        int playing;           // the row playing after the presses (-1: none)
    };
    const Case cases[] = {
        {"stopped, back over two empty rows", false, {2, 3}, "<<<", {2, 1, 0}, 0},
        {"playing, back over two empty rows", true, {2, 3}, "<<<", {2, 1, 0}, 0},
        {"playing, every other row empty", true, {1, 3}, "<<>", {2, 1, 2}, 1},
        {"stopped, on past the end", false, {1, 2}, ">>>", {0, 1, 2}, 2},
        {"playing, nothing else plays", true, {1, 2, 3}, "<<<<", {2, 1, 0, 3}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScheduleFixture f;
        f.addRows(4);
        f.model.setSelectedRow(3);
        if (c.playFirst) {
            ASSERT_TRUE(f.model.playRow(3));
        }
        f.queue.refused = c.refused;
        for (int i = 0; c.presses[i]; ++i) {
            SCOPED_TRACE(std::string("press ") + std::to_string(i + 1));
            c.presses[i] == '<' ? f.model.playPrevious() : f.model.playNext();
            EXPECT_EQ(f.model.selectedRow(), c.selected.at(i));
            const int position = c.selected.at(i) + 1;
            if (c.refused.contains(position)) {
                EXPECT_EQ(f.model.statusText(), QStringLiteral("位置 %1 没有可播放特效").arg(position));
            }
        }
        EXPECT_EQ(f.model.isPlaying(), c.playing >= 0);
        EXPECT_EQ(f.model.currentRow(), c.playing);
    }
}

// A play or record button of an empty list says why it does nothing, and
// Record begins no take of nothing.
TEST(SchedulePlayback, EveryPlayOrRecordOfAnEmptyListSaysTheListIsEmpty)
{
    const struct
    {
        const char* what;
        std::function<void(ScheduleModel&)> press;
    } buttons[] = {
        {"Play", [](ScheduleModel& m) { m.playOrPause(); }},
        {"<", [](ScheduleModel& m) { m.playPrevious(); }},
        {">", [](ScheduleModel& m) { m.playNext(); }},
        {"Jump", [](ScheduleModel& m) { m.jumpToRow(1); }},
        {"Record", [](ScheduleModel& m) { m.toggleRecord(); }},
    };
    for (const auto& button : buttons) {
        SCOPED_TRACE(button.what);
        ScheduleFixture f;
        int takes = 0;
        f.model.setRecorder([&takes] { return ++takes > 0; }, [] {});
        button.press(f.model);
        EXPECT_EQ(f.model.statusText(), QString::fromUtf8("列表是空的：先用 + 添加一行。"));
        EXPECT_FALSE(f.model.isPlaying());
        EXPECT_FALSE(f.model.isRecording());
        EXPECT_EQ(takes, 0);
        EXPECT_TRUE(f.queue.played.isEmpty());
    }
}

// What leaves nothing of the list the take was playing ends the take as
// the list's end does (the switch back off, the recorder told once); a stop
// or a removed row keeps it open for the next row played.
TEST(SchedulePlayback, EmptyingOrReplacingTheListEndsTheTake)
{
    const struct
    {
        const char* what;
        std::function<void(ScheduleModel&)> act;
        bool ends;
    } cases[] = {
        {"clear all", [](ScheduleModel& m) { m.clearRows(); }, true},
        {"a list loaded over it", [](ScheduleModel& m) { m.loadRows(QJsonArray{QJsonObject{{"duration", 3}}}); }, true},
        {"stop", [](ScheduleModel& m) { m.stopPlayback(); }, false},
        {"the playing row removed", [](ScheduleModel& m) { m.removeRow(m.currentRow()); }, false},
    };
    for (int scope : {int(ScheduleModel::RecordOne), int(ScheduleModel::RecordList)})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (scope == ScheduleModel::RecordOne ? ", record one" : ", record list"));
            ScheduleFixture f;
            f.addRows(3);
            f.model.setRecordScope(scope);
            int states = 0;
            QObject::connect(&f.model, &ScheduleModel::stateChanged, [&states] { ++states; });
            f.model.toggleRecord();
            ASSERT_TRUE(f.model.isRecording());
            ASSERT_TRUE(f.model.isPlaying());
            states = 0;
            c.act(f.model);
            EXPECT_FALSE(f.model.isPlaying());
            EXPECT_EQ(f.model.isRecording(), !c.ends);
            EXPECT_EQ(f.recordStops, c.ends ? 1 : 0);
            EXPECT_GE(states, 1) << "the buttons are not told";
            // Pressed again, the switch does the opposite of before.
            f.model.addRow();
            f.model.toggleRecord();
            EXPECT_EQ(f.model.isRecording(), c.ends);
            EXPECT_EQ(f.recordStarts, c.ends ? 2 : 1);
        }
}

TEST(SchedulePlayback, NewRowsTakeTheirNumberAsPositionUpToTheCellCount)
{
    ScheduleFixture f;
    f.addRows(130);
    EXPECT_EQ(f.model.row(0).position, 1);
    EXPECT_EQ(f.model.row(119).position, 120);
    EXPECT_EQ(f.model.row(129).position, 120);
}

// ---------------------------------------------------------------------------
// Document

namespace {

QJsonObject rowFromText(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

QByteArray writeSection(const ScheduleModel& model)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartElement(QStringLiteral("Effect"));
    model.writeSection(&w);
    w.writeEndElement();
    return out;
}

void readSection(ScheduleModel& model, const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    model.readSection(&r);
}

} // namespace

TEST(ScheduleDocument, RowValuesAreHeldOrFallBack)
{
    struct Case
    {
        const char* json;
        int duration, position, fadeTime;
        const char* fade;
        const char* description;
    };
    const Case cases[] = {
        {"{\"duration\":0,\"position\":500,\"fadeTime\":-1}", 1, 120, 0, "XF", "Color"},
        {"{\"duration\":12000,\"position\":-4,\"fadeTime\":12000}", 9999, 1, 9999, "XF", "Color"},
        {"{\"duration\":7.5,\"position\":\"3\",\"fade\":\"xf\"}", 5, 1, 1, "XF", "Color"},
        {"{\"duration\":1e300,\"fade\":\"Y 滑动\",\"description\":42}", 9999, 1, 1, "Y 滑动", "Color"},
        {"{\"duration\":true,\"position\":7,\"fade\":3,\"description\":\"Note\"}", 5, 7, 1, "XF", "Note"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        ScheduleFixture f;
        f.model.appendRowFromJson(rowFromText(c.json));
        const ScheduleRow& row = f.model.row(0);
        EXPECT_EQ(row.duration, c.duration);
        EXPECT_EQ(row.position, c.position);
        EXPECT_EQ(row.fadeTime, c.fadeTime);
        EXPECT_EQ(row.fade, QString::fromUtf8(c.fade));
        EXPECT_EQ(row.description, QString::fromUtf8(c.description));
    }
}

TEST(ScheduleDocument, DateValuesFallBack)
{
    const QDate today(2024, 5, 1);
    struct Case
    {
        const char* json;
        int mode;
        QDate start, end;
        int day;
        QTime time;
    };
    const Case cases[] = {
        {"{\"mode\":\"Daily\"}", Manual, today, today, 1, QTime(0, 0)},
        {"{\"mode\":\"dateRange\",\"startDate\":\"2024-06-10\"}", DateRange, QDate(2024, 6, 10), QDate(2024, 6, 10), 1,
         QTime(0, 0)},
        {"{\"mode\":\"dateRange\",\"startDate\":\"2024-06-10\",\"endDate\":\"2024-06-01\"}", DateRange,
         QDate(2024, 6, 10), QDate(2024, 6, 1), 1, QTime(0, 0)},
        {"{\"startDate\":\"10/06/2024\",\"startTime\":\"07:05\"}", Manual, today, today, 1, QTime(7, 5)},
        {"{\"startTime\":\"08:30:15\",\"dayOfMonth\":40}", Manual, today, today, 31, QTime(8, 30, 15)},
        {"{\"startTime\":\"25:00\",\"dayOfMonth\":0}", Manual, today, today, 1, QTime(0, 0)},
        {"{\"startTime\":12,\"dayOfMonth\":7.5,\"mode\":[]}", Manual, today, today, 1, QTime(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const ScheduleDate d = ScheduleDate::fromJson(rowFromText(c.json), today);
        EXPECT_EQ(d.mode, c.mode);
        EXPECT_EQ(d.startDate, c.start);
        EXPECT_EQ(d.endDate, c.end);
        EXPECT_EQ(d.dayOfMonth, c.day);
        EXPECT_EQ(d.startTime, c.time);
    }
    // A date that is not an object reads as an empty one.
    ScheduleFixture f;
    f.model.appendRowFromJson(rowFromText("{\"date\":5}"));
    EXPECT_EQ(f.model.row(0).date, ScheduleDate(QDate(2024, 5, 1)));
}

TEST(ScheduleDocument, ProjectSectionRoundTripsByteForByte)
{
    ScheduleFixture saved;
    saved.addRows(2);
    saved.addDaily(hms(8, 30, 15, 5), 44);
    ScheduleRow edited = saved.model.row(2);
    edited.description = QStringLiteral("<Rain> & \"Snow\"");
    edited.fade = QStringLiteral("Z 交叉滑动");
    saved.model.setRow(2, edited);

    const QByteArray first = writeSection(saved.model);
    QXmlStreamReader text(first);
    while (!text.atEnd() && !(text.isStartElement() && text.name() == ScheduleJson::Rows))
        text.readNext();
    const QString compact = text.readElementText();
    EXPECT_TRUE(compact.startsWith("{\"schedules\":[{\"date\":{\"dayOfMonth\":1,\"endDate\":\"2024-05-01\",\"mode\":"
                                   "\"manual\",\"startDate\":\"2024-05-01\",\"startTime\":\"00:00:00.000\"},"
                                   "\"description\":\"Color\",\"duration\":5,\"fade\":\"XF\",\"fadeTime\":1,"
                                   "\"position\":1}"))
        << compact.toStdString();
    EXPECT_TRUE(compact.endsWith("],\"version\":1}"));

    ScheduleFixture loaded;
    loaded.model.addRow();
    QSignalSpy changed(&loaded.model, &ScheduleModel::scheduleChanged);
    readSection(loaded.model, first);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(loaded.model.rows(), saved.model.rows());
    EXPECT_EQ(writeSection(loaded.model), first);
}

TEST(ScheduleDocument, ProjectSectionThatHoldsNoRowsLeavesTheRows)
{
    const char* sections[] = {
        "<Effect><CTableItems/></Effect><EffectSchedules><Rows>[]</Rows></EffectSchedules>",
        "<Effect><CTableItems/></Effect>",
        "<Effect><EffectSchedules><Rows>[]</Rows></EffectSchedules></Effect>",
        "<Effect><EffectSchedules><Rows>{\"schedules\":{}}</Rows></EffectSchedules></Effect>",
        "<Effect><EffectSchedules><Rows>not json</Rows></EffectSchedules></Effect>",
    };
    for (const char* xml : sections) {
        SCOPED_TRACE(xml);
        ScheduleFixture f;
        f.addRows(3);
        QSignalSpy changed(&f.model, &ScheduleModel::scheduleChanged);
        readSection(f.model, QByteArray(xml));
        EXPECT_EQ(f.model.rowCount(), 3);
        EXPECT_EQ(changed.count(), 0);
    }
}

TEST(ScheduleDocument, LoadingStopsPlaybackSkipsNonObjectsAndCapsTheRowCount)
{
    ScheduleFixture f;
    f.addRows(2);
    ASSERT_TRUE(f.model.playRow(1));
    QSignalSpy changed(&f.model, &ScheduleModel::scheduleChanged);
    f.model.loadRows(QJsonDocument::fromJson("[1, \"x\", {\"duration\": 9}, null, []]").array());
    EXPECT_FALSE(f.model.isPlaying());
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(f.model.rowCount(), 1);
    EXPECT_EQ(f.model.row(0).duration, 9);

    QJsonArray huge;
    for (int i = 0; i < ScheduleModel::kMaxRows + 25; ++i)
        huge.append(QJsonObject());
    QSignalSpy notices(&f.model, &ScheduleModel::notice);
    f.model.loadRows(huge);
    EXPECT_EQ(f.model.rowCount(), ScheduleModel::kMaxRows);
    EXPECT_EQ(notices.count(), 1);
}

// Every list and text of the section, as the program writes it at its
// largest, reads back whole; one past, or a section that cannot be read,
// is told once (in the UI language) and counts as a cut, so the project
// asks before it is saved over.
namespace {

QString tempFile(const QString& name, const QByteArray& content = QByteArray())
{
    const QString dir = testing_env::tempRoot() + QStringLiteral("/schedule");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name;
    if (!content.isNull()) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
    }
    return path;
}

} // namespace

TEST(ScheduleDocument, SectionAtItsBoundsReadsBackWholeAndWhatIsCutIsToldOnce)
{
    const int maxNote = lumensdk::kMaxDisplayTextChars;
    const auto rowsText = [](int n, const QString& note = QStringLiteral("n")) {
        QByteArray one = QJsonDocument(QJsonObject{{ScheduleJson::Description, note}, {ScheduleJson::Duration, 7}})
                             .toJson(QJsonDocument::Compact);
        QByteArray text = "{\"schedules\":[";
        text.reserve(n * (one.size() + 1) + 32);
        for (int i = 0; i < n; ++i) {
            if (i)
                text += ',';
            text += one;
        }
        return text + "],\"version\":1}";
    };
    const auto section = [](const QByteArray& rows, const QByteArray& extra = QByteArray()) {
        QString escaped = QString::fromUtf8(rows).toHtmlEscaped();
        return "<Effect><EffectSchedules>" + extra + "<Rows>" + escaped.toUtf8() + "</Rows>" + extra
               + "</EffectSchedules></Effect>";
    };
    // A control character takes six bytes in the written text, a character
    // outside the BMP two halves: a note at the bound in either stays whole.
    const QString controls(maxNote, QChar(0x01));
    QString pairs;
    for (int i = 0; i < maxNote / 2; ++i)
        pairs += QString::fromUcs4(U"\U0001F3B5");
    struct Case
    {
        const char* name;
        QByteArray xml;
        int rows;          // rows after the read
        int noteSize;      // characters of the first row's note (-1: not checked)
        const char* told;  // English notice, empty when nothing is told
        const char* alsoTold = ""; // a second notice of another kind
    };
    const Case cases[] = {
        {"the most rows", section(rowsText(ScheduleModel::kMaxRows)), ScheduleModel::kMaxRows, 1, ""},
        {"one row past", section(rowsText(ScheduleModel::kMaxRows + 1)), ScheduleModel::kMaxRows, 1,
         "more than 9999 rows; the other 1 were not read"},
        {"rows by the hundred thousand", section(rowsText(200000)), ScheduleModel::kMaxRows, 1,
         "the other 190001 were not read"},
        {"longest note", section(rowsText(2, QString(maxNote, QLatin1Char('x')))), 2, maxNote, ""},
        {"longest note of control characters", section(rowsText(1, controls)), 1, maxNote, ""},
        {"longest note of surrogate pairs", section(rowsText(1, pairs)), 1, maxNote, ""},
        {"notes one past", section(rowsText(3, QString(maxNote + 1, QLatin1Char('x')))), 3, maxNote,
         "The notes of 3 rows were longer than 4096 characters"},
        {"a note of megabytes", section(rowsText(1, QString(3 << 20, QChar(0x01)))), 1, maxNote,
         "The note of 1 row was longer"},
        {"text that is no JSON", section("{\"schedules\":[{\"duration\":"), 3, -1,
         "cannot be read; its rows were not loaded"},
        {"a row list that is no list", section("{\"schedules\":7}"), 3, -1, "cannot be read; its rows were not loaded"},
        {"rows that are no object", section("[1,{\"duration\":3},\"x\",null]"), 1, -1,
         "3 entries of the list are no rows"},
        {"unknown elements", section(rowsText(2), "<Future a=\"1\"><Rows>[]</Rows></Future><Other/>"), 2, 1,
         "4 unknown elements in the schedule section (the first: \"Future\")"},
        {"lists, values and levels past what a row holds",
         section("[{\"duration\":3,\"l\":[" + QByteArray("null,").repeated(70) + "1],\"m\":{"
                 + [] {
                       QByteArray m;
                       for (int i = 0; i < 70; ++i)
                           m += "\"k" + QByteArray::number(i) + "\":1,";
                       return m;
                   }()
                 + "\"z\":2},\"n\":" + QByteArray(100, '7') + ",\"d\":[[[[[[[[[[1]]]]]]]]]]}]"),
         1, -1, "Lists or values in the schedule list were larger than a row holds",
         "4 unknown members in the schedule list (the first: \"d\")"},
        // Members the list does not know, at any level, are told once for
        // the list and make the read one in part.
        {"an unknown member beside the version",
         section("{\"future\":[1,2],\"schedules\":[{\"duration\":3}],\"version\":1}"), 1, -1,
         "1 unknown member in the schedule list (\"future\") was skipped"},
        {"an unknown member in rows", section("[{\"duration\":3,\"futureField\":\"abc\"},{\"futureField\":1}]"), 2,
         -1, "2 unknown members in the schedule list (the first: \"futureField\")"},
        {"an unknown member in a date rule",
         section("[{\"duration\":3,\"date\":{\"mode\":\"daily\",\"future\":1}}]"), 1, -1,
         "1 unknown member in the schedule list (\"future\") was skipped"},
        {"unknown members at every level",
         section("{\"a\":1,\"schedules\":[{\"b\":2,\"date\":{\"c\":3}}],\"version\":1}"), 1, -1,
         "3 unknown members in the schedule list (the first: \"a\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScheduleFixture f;
        f.model.setLanguage([] { return false; });
        f.addRows(3);
        QSignalSpy notices(&f.model, &ScheduleModel::notice);
        const quint64 cutsBefore = lumensdk::readCutCount();
        readSection(f.model, c.xml);
        EXPECT_EQ(f.model.rowCount(), c.rows);
        if (c.noteSize >= 0) {
            EXPECT_EQ(f.model.row(0).description.size(), c.noteSize);
        }
        const bool told = *c.told != 0;
        EXPECT_EQ(lumensdk::readCutCount() != cutsBefore, told);
        ASSERT_EQ(notices.count(), (told ? 1 : 0) + (*c.alsoTold ? 1 : 0));
        for (const char* text : {c.told, c.alsoTold}) {
            if (!*text)
                continue;
            bool found = false;
            for (const QList<QVariant>& n : notices)
                found = found || n.at(0).toString().contains(QString::fromUtf8(text));
            EXPECT_TRUE(found) << text;
        }
        {
            // The project's read bounds the list before any XML reader
            // builds it: the same rows, and the same cuts told.
            ScheduleFixture bounded;
            bounded.model.setLanguage([] { return false; });
            bounded.addRows(3);
            QSignalSpy boundedNotices(&bounded.model, &ScheduleModel::notice);
            const QVector<xmltokens::OwnedText> owned{{"EffectSchedules", "Rows", &ScheduleModel::boundRowsText}};
            xmltokens::Result result;
            readSection(bounded.model, xmltokens::bound(c.xml, xmltokens::kMaxTokenChars, owned, &result));
            EXPECT_EQ(result.owned, 1);
            EXPECT_EQ(bounded.model.rows(), f.model.rows());
            ASSERT_EQ(boundedNotices.count(), notices.count());
            for (int i = 0; i < notices.count(); ++i) {
                EXPECT_EQ(boundedNotices.at(i).at(0).toString(), notices.at(i).at(0).toString());
            }
        }
        if (!told) {
            // What was read is what is written again.
            ScheduleFixture again;
            readSection(again.model, writeSection(f.model));
            EXPECT_EQ(again.model.rows(), f.model.rows());
        }
    }
    // The same notice in Chinese when that is the UI language.
    ScheduleFixture f;
    f.model.setLanguage([] { return true; });
    QSignalSpy notices(&f.model, &ScheduleModel::notice);
    readSection(f.model, section("not json"));
    ASSERT_EQ(notices.count(), 1);
    EXPECT_TRUE(notices.at(0).at(0).toString().contains(QStringLiteral("无法读取")));
    // The list's import tells its unknown members as the project's read does.
    notices.clear();
    const quint64 cutsBefore = lumensdk::readCutCount();
    QString error;
    EXPECT_EQ(f.model.importFromFile(tempFile(QStringLiteral("unknown-members.json"),
                                              "{\"future\":[1,2],\"schedules\":[{\"futureField\":\"abc\"}],\"version\":1}"),
                                     &error),
              ScheduleModel::ImportResult::Loaded);
    EXPECT_NE(lumensdk::readCutCount(), cutsBefore);
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), QStringLiteral("排程列表中有 2 个未知字段（第一个是“future”），已跳过。"));
}

// The note's editors stop at what a read keeps, so a typed note is saved
// and read back whole.
TEST(ScheduleDocument, TheNoteTakesNoMoreThanAReadKeeps)
{
    ScheduleFixture f;
    f.model.addRow();
    ScheduleTableModel table(&f.model, [] { return false; });
    ASSERT_TRUE(table.setData(table.index(0, ScheduleTableModel::NoteColumn), QString(5000, QLatin1Char('n'))));
    EXPECT_EQ(f.model.row(0).description.size(), lumensdk::kMaxDisplayTextChars);
    ScheduleRow row = f.model.row(0);
    row.description = QString(6000, QLatin1Char('m'));
    f.model.setRow(0, row);
    EXPECT_EQ(f.model.row(0).description.size(), lumensdk::kMaxDisplayTextChars);

    ScheduleFixture loaded;
    QSignalSpy notices(&loaded.model, &ScheduleModel::notice);
    readSection(loaded.model, writeSection(f.model));
    EXPECT_EQ(loaded.model.rows(), f.model.rows());
    EXPECT_EQ(notices.count(), 0);
}

// ---------------------------------------------------------------------------
// Export file

TEST(ScheduleExportFile, ExportedListImportsBackUnchanged)
{
    ScheduleFixture saved;
    saved.addRows(2);
    saved.addDaily(hms(23, 59, 59, 999), 120);
    const QString path = tempFile(ScheduleJson::ExportFileName);
    QString error;
    ASSERT_TRUE(saved.model.exportToFile(path, &error)) << error.toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("{\n    \"schedules\": [\n")) << bytes.left(40).toStdString();

    ScheduleFixture loaded;
    EXPECT_EQ(loaded.model.importFromFile(path, &error), ScheduleModel::ImportResult::Loaded);
    EXPECT_EQ(loaded.model.rows(), saved.model.rows());
    ASSERT_TRUE(loaded.model.exportToFile(path, &error));
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), bytes);
}

TEST(ScheduleExportFile, BadFilesAreRefusedAndLeaveTheRows)
{
    struct Case
    {
        const char* what;
        QByteArray content;
        ScheduleModel::ImportResult result;
        int rowsAfter;
    };
    const Case cases[] = {
        {"empty array: one default row", "[]", ScheduleModel::ImportResult::Loaded, 1},
        {"array of rows", "[{}, {}, 5]", ScheduleModel::ImportResult::Loaded, 2},
        {"object with empty schedules", "{\"schedules\": []}", ScheduleModel::ImportResult::BadFormat, 3},
        {"schedules not an array", "{\"schedules\": \"x\"}", ScheduleModel::ImportResult::BadFormat, 3},
        {"missing schedules", "{\"version\": 1}", ScheduleModel::ImportResult::BadFormat, 3},
        {"not JSON", "schedule", ScheduleModel::ImportResult::BadFormat, 3},
        {"empty file", "", ScheduleModel::ImportResult::BadFormat, 3},
        {"JSON cut off", "{\"schedules\": [{\"duration\": 5}", ScheduleModel::ImportResult::BadFormat, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScheduleFixture f;
        f.addRows(3);
        QString error;
        EXPECT_EQ(f.model.importFromFile(tempFile(QStringLiteral("in.json"), c.content), &error), c.result);
        EXPECT_EQ(f.model.rowCount(), c.rowsAfter);
        if (c.result == ScheduleModel::ImportResult::BadFormat) {
            EXPECT_EQ(error, QStringLiteral("列表文件格式不正确"));
        }
    }
    ScheduleFixture f;
    QString error;
    EXPECT_EQ(f.model.importFromFile(tempFile(QStringLiteral("missing.json")) + "x", &error),
              ScheduleModel::ImportResult::CannotOpen);
    EXPECT_FALSE(error.isEmpty());
}

// An export larger than the old 16 MB bound (every row of the list with a
// long note) imports back whole; a file larger than any export is refused
// unread and says so; values past what a row holds are told once.
TEST(ScheduleExportFile, WhatTheProgramExportsImportsBackAndWhatItCannotTakeIsTold)
{
    ScheduleFixture saved;
    saved.model.setLanguage([] { return false; });
    for (int i = 0; i < ScheduleModel::kMaxRows; ++i)
        saved.model.addRow();
    for (int i = 0; i < ScheduleModel::kMaxRows; ++i) {
        ScheduleRow row = saved.model.row(i);
        row.description = QString(2000, QLatin1Char('a' + i % 26));
        saved.model.setRow(i, row);
    }
    const QString big = tempFile(QStringLiteral("big.json"));
    QString error;
    ASSERT_TRUE(saved.model.exportToFile(big, &error)) << error.toStdString();
    EXPECT_GT(QFileInfo(big).size(), qint64(16) << 20);
    {
        ScheduleFixture loaded;
        QSignalSpy notices(&loaded.model, &ScheduleModel::notice);
        EXPECT_EQ(loaded.model.importFromFile(big, &error), ScheduleModel::ImportResult::Loaded) << error.toStdString();
        EXPECT_EQ(loaded.model.rows(), saved.model.rows());
        EXPECT_EQ(notices.count(), 0);
    }
    {
        // Larger than any export: refused before a byte is read.
        const QString huge = tempFile(QStringLiteral("huge.json"), "[");
        QFile f(huge);
        ASSERT_TRUE(f.resize(ScheduleModel::kMaxImportBytes + 1));
        ScheduleFixture f2;
        f2.model.setLanguage([] { return false; });
        f2.addRows(3);
        EXPECT_EQ(f2.model.importFromFile(huge, &error), ScheduleModel::ImportResult::BadFormat);
        EXPECT_TRUE(error.contains(QString::number(ScheduleModel::kMaxImportBytes + 1))) << error.toStdString();
        EXPECT_EQ(f2.model.rowCount(), 3);
        QFile::remove(huge);
    }
    {
        ScheduleFixture f3;
        f3.model.setLanguage([] { return false; });
        QSignalSpy notices(&f3.model, &ScheduleModel::notice);
        const quint64 cuts = lumensdk::readCutCount();
        const QString cut = tempFile(QStringLiteral("cut.json"),
            "[{\"duration\":3,\"l\":[" + QByteArray("null,").repeated(70) + "1],\"n\":" + QByteArray(100, '7') + "}]");
        EXPECT_EQ(f3.model.importFromFile(cut, &error), ScheduleModel::ImportResult::Loaded);
        EXPECT_EQ(f3.model.rowCount(), 1);
        EXPECT_EQ(f3.model.row(0).duration, 3);
        // The values are cut, and the members that hold them are unknown
        // ones: each kind told once.
        ASSERT_EQ(notices.count(), 2);
        EXPECT_TRUE(notices.at(0).at(0).toString().contains(QStringLiteral("Lists or values")));
        EXPECT_TRUE(notices.at(1).at(0).toString().contains(
            QStringLiteral("2 unknown members in the schedule list (the first: \"l\")")))
            << notices.at(1).at(0).toString().toStdString();
        EXPECT_NE(lumensdk::readCutCount(), cuts);
    }
    QFile::remove(big);
}

TEST(ScheduleExportFile, FailedExportIsReportedAndKeepsNoPartialFile)
{
    ScheduleFixture f;
    f.addRows(1);
    QString error;
    const QString path = tempFile(QStringLiteral("no-such-folder/") + ScheduleJson::ExportFileName);
    EXPECT_FALSE(f.model.exportToFile(path, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}
