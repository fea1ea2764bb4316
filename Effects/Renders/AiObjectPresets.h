#pragma once

// The local table of real objects an AI effect may draw as a silhouette
// (crab, cat, car, tree, ...): for each, the description settings that suit it. The
// post-processing of a generated description writes a matching row over it.

#include "AiEffectSpec.h"

#include <QColor>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

struct AiObjectPreset
{
    QString key;
    QString maskId;
    QString label;
    int mode = 0;
    QColor colorA;
    QColor colorB;
    QString blendMode = QStringLiteral("screen");
    QString commonFxPreset;
    QStringList keywords;
    QVector<QPair<QString, double>> paramValues;
};

QVector<AiObjectPreset> aiObjectPresets();
bool findAiObjectPreset(const QString& id, AiObjectPreset* out = nullptr);
bool matchAiObjectPreset(const QString& prompt, AiObjectPreset* out = nullptr);
void applyAiObjectPreset(AiEffectSpec* spec, const AiObjectPreset& preset);
