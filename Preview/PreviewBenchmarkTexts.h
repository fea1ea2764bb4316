#pragma once

#include "TopLevel.h"

#include <QString>

// Texts of the preview benchmark, chosen in the current UI language when
// they are used.
namespace preview_benchmark {

// Chinese when the program's language state exists and is 1.
bool isChineseUi();
QString pick(const char* zh, const char* en);
// FPS with one decimal.
QString fpsText(double fps);
// "%1 MB", bytes ÷ 1048576 without decimals.
QString megabytes(qint64 bytes);

} // namespace preview_benchmark
