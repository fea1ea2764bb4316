#pragma once

#include <QString>

// What went wrong in an update, as the window tells it. The download, the
// unpacking and the hand-over describe a failure in English (the log keeps
// that text); the window shows it in the interface's language: every
// description of ours is matched and put into Chinese, with what it quotes
// (a path, a number, the system's own words) left as it is.
QString localizedUpdateDetail(const QString& detail, bool chinese);
