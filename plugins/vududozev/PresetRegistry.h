#pragma once

// The ordered catalogue of Vududo Zev presets: the painter stages, then the
// GPU programs when OpenGL works. Built once per process, then read-only.

#include <QString>
#include <QVector>

#include <functional>

class QObject;
class StageWidget;

struct Preset
{
    QString id;
    QString nameZh;
    QString nameEn;
    QString descZh;
    std::function<StageWidget*(QObject*)> factory;
};

using PresetTable = QVector<Preset>;

// The process-wide registry; the first call builds it (thread-safe).
const PresetTable& presetRegistry();

// Appends every row to an empty table: the painter block, then the GPU rows
// when withGpu is set (presetRegistry passes glslPresetsAvailable()).
void buildPresetTable(PresetTable& registry, bool withGpu);
// The same with the answer of glslPresetsAvailable().
void buildPresetTable(PresetTable& registry);

// The painter block. By default the catalogue of this library; a test or a
// later catalogue may install another one before the registry is first built.
using PainterBlock = std::function<void(PresetTable&)>;
void installPainterBlock(PainterBlock block);
void appendPainterPresets(PresetTable& registry);

// The 19 GPU rows.
void appendGpuPresets(PresetTable& registry);

// Index of the row carrying id (exact, case-sensitive), or -1.
int presetIndexOf(const PresetTable& registry, const QString& id);
int presetIndexOf(const QString& id);
// id itself when a row carries it, else "aurora".
QString resolvePresetId(const QString& id);

// One category of the preset list: rows first..end-1.
struct PresetCategory
{
    int first = 0;
    int end = 0;
    QString nameZh;
    QString nameEn;
};

// The category list for a registry of n rows, built from the fixed table.
QVector<PresetCategory> presetCategories(int n);
// Index into presetCategories(n) of the category holding row i (the last
// entry when none does); -1 for an empty list.
int presetCategoryIndex(int i, int n);

// The texts and program body of a GPU preset by id, whether or not the
// registry lists the GPU rows; false for any other id.
bool gpuPresetTexts(const QString& id, QString* nameZh, QString* nameEn);
QString gpuProgramBody(const QString& id);
