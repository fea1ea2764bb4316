#pragma once

#include "TopLevel.h"

#include <QString>

// Texts chosen in code by the language in force: Chinese when there is no
// language state or its language is 1, English otherwise.
inline bool uiChinese()
{
    return !topLevel() || topLevel()->language == 1;
}

inline QString uiText(const char* chinese, const char* english)
{
    return uiChinese() ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}
