#pragma once

// The local correction of a generated AI effect description: the user's prompt is
// read again for the number of objects, the real object meant, an explicit
// colour family and a local object preset, and the description is set to match.
// The AI effect dialog runs it on every description parsed from a reply.

#include "AiEffectSpec.h"

#include <QChar>
#include <QColor>
#include <QString>

struct AiColorFamily
{
    bool found = false;
    QColor colorA;
    QColor colorB;
};

// Corrects the description in place from the prompt; null does nothing.
void aiPostProcessSpec(AiEffectSpec* spec, const QString& prompt);

// The object count the prompt asks for, 1..64 (1 when it names none).
int aiObjectCountFromPrompt(const QString& prompt);
// The silhouette word of the real object the prompt names, or (with none)
// the plant or portrait default of the given mode, or empty.
QString aiObjectMaskFromPrompt(const QString& prompt, int mode);
int modeFromPrompt(const QString& prompt, const QString& maskId, int fallbackMode);
AiColorFamily colorFamilyFromPrompt(const QString& prompt);
// 1..9 for the Chinese digits (两 is 2), else 0.
int chineseDigitValue(QChar c);
