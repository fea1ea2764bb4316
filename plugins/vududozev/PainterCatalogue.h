#pragma once

// The painter block of the preset registry, one source per category: each
// category source appends its rows in catalogue order. A category whose
// stages have not landed yet lists its rows with their ids and texts and the
// backdrop-only placeholder, so that no saved id falls back to "aurora".

#include "PresetRegistry.h"
#include "StageWidget.h"

void appendSpacePresets(PresetTable& registry);
void appendLightPresets(PresetTable& registry);
void appendNaturePresets(PresetTable& registry);
void appendGeometryPresets(PresetTable& registry);
void appendParticlePresets(PresetTable& registry);
void appendAbstractPresets(PresetTable& registry);
void appendNeonPresets(PresetTable& registry);
void appendScadaPresets(PresetTable& registry);

// One row whose factory constructs S with the parent argument.
template <class S>
Preset presetRow(const char* id, const char* nameZh, const char* nameEn, const char* descZh)
{
    return Preset{QString::fromUtf8(id), QString::fromUtf8(nameZh), QString::fromUtf8(nameEn), QString::fromUtf8(descZh),
                  [](QObject* parent) -> StageWidget* { return new S(parent); }};
}

// Stands in for a stage that has not landed: the backdrop and nothing else.
class PlaceholderStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PlaceholderStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

// The stand-in for "aurora", the default and fallback preset: curtains of
// light over the backdrop, so that a new Aurora layer shows something.
class AuroraPlaceholderStage : public PlaceholderStage
{
    Q_OBJECT
public:
    explicit AuroraPlaceholderStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};
