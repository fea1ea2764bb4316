#include "ScheduleDate.h"

#include "ScheduleJson.h"

#include <QJsonValue>

#include <cmath>

bool ScheduleDate::isDueOn(const QDate& day) const
{
    switch (mode) {
    case Daily:
        return true;
    case DayOfMonth:
        return day.day() == dayOfMonth;
    case DateRange:
        return startDate <= day && day <= endDate;
    case ExactDate:
        return day == startDate;
    default:
        return false;
    }
}

int ScheduleDate::startMsecs() const
{
    return startTime.isValid() ? startTime.msecsSinceStartOfDay() : 0;
}

bool ScheduleDate::isDueAt(const QDateTime& now) const
{
    if (mode == Manual)
        return false;
    const int t = now.time().msecsSinceStartOfDay();
    const int s = startMsecs();
    if (t < s || t > s + kDueWindowMs - 1)
        return false;
    return isDueOn(now.date());
}

QString ScheduleDate::displayText(bool chinese) const
{
    const QString t = (startTime.isValid() ? startTime : QTime(0, 0)).toString(ScheduleJson::TimeFormat);
    const QString start = startDate.toString(ScheduleJson::DateFormat);
    QString datePart;
    switch (mode) {
    case Daily:
        datePart = chinese ? QStringLiteral("每天") : QStringLiteral("Daily");
        break;
    case DayOfMonth:
        datePart = (chinese ? QStringLiteral("每月%1号") : QStringLiteral("Day %1 each month")).arg(dayOfMonth);
        break;
    case DateRange:
        datePart = (chinese ? QStringLiteral("%1 到 %2") : QStringLiteral("%1 to %2"))
                       .arg(start, endDate.toString(ScheduleJson::DateFormat));
        break;
    case ExactDate:
        datePart = start;
        break;
    default:
        return chinese ? QStringLiteral("手动") : QStringLiteral("Manual");
    }
    return QStringLiteral("%1 %2").arg(datePart, t);
}

namespace {

QLatin1String modeName(int mode)
{
    switch (mode) {
    case Daily:
        return ScheduleJson::ModeDaily;
    case DayOfMonth:
        return ScheduleJson::ModeDayOfMonth;
    case DateRange:
        return ScheduleJson::ModeDateRange;
    case ExactDate:
        return ScheduleJson::ModeExactDate;
    default:
        return ScheduleJson::ModeManual;
    }
}

int modeOf(const QString& name)
{
    if (name == ScheduleJson::ModeDaily)
        return Daily;
    if (name == ScheduleJson::ModeDayOfMonth)
        return DayOfMonth;
    if (name == ScheduleJson::ModeDateRange)
        return DateRange;
    if (name == ScheduleJson::ModeExactDate)
        return ExactDate;
    return Manual;
}

} // namespace

QJsonObject ScheduleDate::toJson() const
{
    QJsonObject o;
    o.insert(ScheduleJson::Mode, modeName(mode));
    o.insert(ScheduleJson::StartDate, startDate.toString(ScheduleJson::DateFormat));
    o.insert(ScheduleJson::EndDate, endDate.toString(ScheduleJson::DateFormat));
    o.insert(ScheduleJson::DayOfMonth, dayOfMonth);
    o.insert(ScheduleJson::StartTime, (startTime.isValid() ? startTime : QTime(0, 0)).toString(ScheduleJson::TimeFormat));
    return o;
}

ScheduleDate ScheduleDate::fromJson(const QJsonObject& o, const QDate& today)
{
    ScheduleDate d(today);
    d.mode = modeOf(o.value(ScheduleJson::Mode).toString());

    const QDate start = QDate::fromString(o.value(ScheduleJson::StartDate).toString(), Qt::ISODate);
    d.startDate = start.isValid() ? start : today;
    const QDate end = QDate::fromString(o.value(ScheduleJson::EndDate).toString(), Qt::ISODate);
    d.endDate = end.isValid() ? end : d.startDate;

    const QJsonValue day = o.value(ScheduleJson::DayOfMonth);
    // Only a whole number counts; anything else is as if missing.
    const double v = day.toDouble();
    if (day.isDouble() && std::isfinite(v) && std::floor(v) == v)
        d.dayOfMonth = v < 1 ? 1 : v > 31 ? 31 : int(v);

    const QString time = o.value(ScheduleJson::StartTime).toString();
    QTime t;
    for (const char* format : {"HH:mm:ss.zzz", "HH:mm:ss", "HH:mm"}) {
        t = QTime::fromString(time, QLatin1String(format));
        if (t.isValid())
            break;
    }
    d.startTime = t.isValid() ? t : QTime(0, 0);
    return d;
}
