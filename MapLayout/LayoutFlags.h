#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>

// Process-wide flags and seams of the layout that other subsystems set or
// read. Flags are atomics: the render and output threads read some of them.

// Set while the layout is grown or rebuilt by program (benchmarks,
// automation): new cells are passive, no undo is recorded and no size change
// is announced.
std::atomic<bool>& g_layoutQuietRebuild();
// Set while the layout deletes items or clears itself; the layer engine
// ignores matrix size changes meanwhile.
std::atomic<bool>& g_layoutClearing();
// Set by the canvas while a drag moves fixture items.
std::atomic<bool>& g_layoutItemsMoved();

// Layout benchmark: while the scenario runs outside a timed batch add, the
// layout announces no size changes.
std::atomic<bool>& layoutBenchmarkRunning();
std::atomic<bool>& batchAddTimingActive();

// The phase timings (ms) of the last measured batch add.
struct BatchAddTimings
{
    qint64 collision = 0;   // the overlap test of the new block
    qint64 drawLoop = 0;    // the loop time minus sqlInsert and sceneAdd, not below 0
    qint64 sqlInsert = 0;   // no placement code adds here today
    qint64 sceneAdd = 0;    // no placement code adds here today
    qint64 chennelSort = 0; // the addressing pass after the placement
    qint64 total = 0;       // the whole DrawLightLibrary call
};
// Clears the record, stores the requested point count and the matrix text
// ("XxYxZ") and sets batchAddTimingActive().
void beginBatchAddTiming(int pointCount, const QString& matrix);
BatchAddTimings batchAddTimings();
int batchAddPointCount();
QString batchAddMatrix();
void addCollisionTime(qint64 ms);
void addChannelSortTime(qint64 ms);
void addSqlInsertTime(qint64 ms);
void addSceneAddTime(qint64 ms);
// Clears the active flag and stores the total and the draw-loop time (loopMs
// minus the SQL-insert and scene-add times, not below 0).
void endBatchAddTiming(qint64 totalMs, qint64 loopMs);

// Rendering suspension around deletes and clears. The effects panel installs
// its suspend and resume operations here when it exists; without them the
// calls do nothing.
void setLayoutRenderingHooks(std::function<void()> suspend, std::function<void()> resume);
void suspendLayoutRendering();
void resumeLayoutRendering();

// Bytes of memory a new allocation may still use. Reads MemAvailable of
// /proc/meminfo (0 when unknown); tests install a probe of their own
// (an empty function restores the default).
quint64 availableMemoryBytes();
void setAvailableMemoryProbe(std::function<quint64()> probe);
