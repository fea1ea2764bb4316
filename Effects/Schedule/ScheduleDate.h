#pragma once

// The date rule of one schedule row: on which days the row is due, and at
// which moment of such a day.

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QTime>

enum ScheduleMode : int {
    Manual = 0,
    Daily = 1,
    DayOfMonth = 2,
    DateRange = 3,
    ExactDate = 4,
};

struct ScheduleDate
{
    // Milliseconds of the due window that starts at startTime.
    static constexpr int kDueWindowMs = 50;

    int mode = Manual;
    QDate startDate = QDate::currentDate();
    QDate endDate = QDate::currentDate();
    int dayOfMonth = 1;
    QTime startTime = QTime(0, 0);

    ScheduleDate() = default;
    // Both dates today.
    explicit ScheduleDate(const QDate& today)
        : startDate(today)
        , endDate(today)
    {
    }

    // The row's date rule holds on the given day (Manual never does).
    bool isDueOn(const QDate& day) const;
    // Due on now's day, with now inside the window [startTime, startTime + 49 ms].
    bool isDueAt(const QDateTime& now) const;
    // startTime in milliseconds since midnight; 0 when invalid.
    int startMsecs() const;

    // The Date cell's text in Chinese or English.
    QString displayText(bool chinese) const;

    QJsonObject toJson() const;
    // Missing or invalid values fall back as the document format says;
    // today stands for "today".
    static ScheduleDate fromJson(const QJsonObject& object, const QDate& today = QDate::currentDate());

    bool operator==(const ScheduleDate& other) const
    {
        return mode == other.mode && startDate == other.startDate && endDate == other.endDate
               && dayOfMonth == other.dayOfMonth && startTime == other.startTime;
    }
    bool operator!=(const ScheduleDate& other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(ScheduleDate)
