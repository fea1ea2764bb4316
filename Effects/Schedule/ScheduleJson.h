#pragma once

#include "XmlTokenBounds.h"

#include <QLatin1String>

// Names of the schedule document: the text of the project file's schedule
// section and the export file.
namespace ScheduleJson {

// Project file.
constexpr QLatin1String Section("EffectSchedules");
constexpr QLatin1String Rows("Rows");
constexpr QLatin1String RootElement("Effect");

constexpr QLatin1String ExportFileName("effect-schedule-list.json");

// Document.
constexpr QLatin1String Version("version");
constexpr QLatin1String Schedules("schedules");

// Row.
constexpr QLatin1String Description("description");
constexpr QLatin1String Date("date");
constexpr QLatin1String Duration("duration");
constexpr QLatin1String Position("position");
constexpr QLatin1String Fade("fade");
constexpr QLatin1String FadeTime("fadeTime");

// Date rule.
constexpr QLatin1String Mode("mode");
constexpr QLatin1String StartDate("startDate");
constexpr QLatin1String EndDate("endDate");
constexpr QLatin1String DayOfMonth("dayOfMonth");
constexpr QLatin1String StartTime("startTime");

constexpr QLatin1String ModeManual("manual");
constexpr QLatin1String ModeDaily("daily");
constexpr QLatin1String ModeDayOfMonth("dayOfMonth");
constexpr QLatin1String ModeDateRange("dateRange");
constexpr QLatin1String ModeExactDate("exactDate");

constexpr QLatin1String DateFormat("yyyy-MM-dd");
constexpr QLatin1String TimeFormat("HH:mm:ss.zzz");

// Every reader of a project file but the schedule's own passes over the
// schedule's list: it is as long as the program writes it (tens of
// megabytes), which only its own reader bounds.
inline QVector<xmltokens::OwnedText> projectPassOvers()
{
    return {xmltokens::passedOver(QByteArray(Section.data(), Section.size()), QByteArray(Rows.data(), Rows.size()))};
}

} // namespace ScheduleJson
