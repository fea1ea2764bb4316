// The queue self-test: fills cells with many layers (or deferred fills that
// share one scratch stack), switches the live stack from cell to cell and
// deletes and rebuilds the pixel map while it switches. Idle unless the
// automation harness runs it.

#include "QueueAutomation.h"

#include "CTabWidget.h"
#include "Effectsform.h"
#include "IEffect.h"
#include "LayoutFlags.h"
#include "MapLayout.h"
#include "MapRender.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

namespace queue_automation {

int clampItemsPerCell(int items)
{
    return qBound(1, items, 10);
}

int clampSwitchMs(int ms)
{
    return qMax(25, ms);
}

int clampIntervalMs(int ms)
{
    return qMax(100, ms);
}

int clampAtLeastOne(int n)
{
    return qMax(1, n);
}

namespace {

// The variable as a number; fallback when unset or not a number.
int envNumber(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariable(name).trimmed().toInt(&ok);
    return ok ? v : fallback;
}

} // namespace

int randomActionsPerCycle()
{
    return qBound(0, envNumber(RandomPerCycleVar, 2), 10);
}

int randomActionsEverySwitches()
{
    return qBound(0, envNumber(RandomEverySwitchesVar, 20), 120);
}

QString cellLabel(int index)
{
    return index % 2 != 0 ? QStringLiteral("video") : QStringLiteral("common");
}

} // namespace queue_automation

using namespace queue_automation;

void queueAutomationRandomActionHook(Effectsform* form, int switchIndex, const QString& label, QJsonArray* report)
{
    if (!form || !qEnvironmentVariableIsSet(RandomActionsVar))
        return;
    int count = 0;
    if (label == QLatin1String("cycle_end")) {
        count = randomActionsPerCycle();
    } else {
        const int every = randomActionsEverySwitches();
        if (every > 0 && switchIndex > 0 && switchIndex % every == 0)
            count = 1;
    }
    if (count <= 0)
        return;
    form->waitRenderSwitch(5000);
    form->automationRunRandomQueueActions(count, report);
}

namespace {

constexpr int kRenderSwitchWaitMs = 5000;
// How long past its interval a switched cell may wait for its first frame.
constexpr int kFrameWaitMs = 1000;

// Waits ms while the event loop turns (never more than 10 ms blocked).
void pumpFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (t.elapsed() < ms)
            QThread::msleep(5);
    }
}

int indexOfCell(const CTabWidgetItem* cell)
{
    return cell->row * EffectQueueModel::kColumns + cell->column;
}

MapRender* stackOf(const CTabWidgetItem* cell)
{
    if (!cell || !cell->owner)
        return nullptr;
    IQueueStack* stack = cell->owner->model()->stackAt(indexOfCell(cell));
    return stack ? stack->mapRender() : nullptr;
}

bool isLive(Effectsform* form, MapRender* stack)
{
    return form && stack && form->curRender.data() == stack;
}

// Item k of n is prototype k modulo the list; null prototypes are passed
// over. Returns the layers added.
int fillCell(CTabWidgetItem* cell, const QList<IEffect*>& prototypes, int n)
{
    if (!cell || prototypes.isEmpty())
        return 0;
    int added = 0;
    for (int k = 0; k < n; ++k) {
        IEffect* prototype = prototypes.at(k % prototypes.size());
        if (prototype && cell->addEffect(prototype, nullptr))
            ++added;
    }
    return added;
}

void append(QJsonArray* report, const QJsonObject& record)
{
    if (report)
        report->append(record);
}

// Selects the cell and hands its stack to the panel as the live one.
void makeLive(CTabWidget* grid, Effectsform* form, CTabWidgetItem* cell, MapRender* stack)
{
    grid->setCurrentCell(cell->row, cell->column);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (form) {
        form->waitRenderSwitch(kRenderSwitchWaitMs);
        form->setRender(stack);
    }
}

// makeLive, one frame at once, the heartbeat line, then switchMs of the
// event loop. Returns whether the stack is still live.
bool switchWithHeartbeat(CTabWidget* grid, CTabWidgetItem* cell, MapRender* stack, int switchMs,
                         const QString& heartbeat)
{
    Effectsform* form = grid->automationForm();
    makeLive(grid, form, cell, stack);
    stack->renderFrameSynchronously();
    if (form)
        form->automationQueueHeartbeat(heartbeat);
    pumpFor(clampSwitchMs(switchMs));
    return isLive(form, stack);
}

// The head of a "manual_switch_cell" record.
QJsonObject manualSwitchRecord(const QString& phase, int cycle, int switchIndex, const CTabWidgetItem* cell)
{
    QJsonObject record;
    record.insert(QStringLiteral("action"), QStringLiteral("manual_switch_cell"));
    record.insert(QStringLiteral("phase"), phase);
    record.insert(QStringLiteral("cycle"), cycle);
    record.insert(QStringLiteral("switchIndex"), switchIndex);
    record.insert(QStringLiteral("row"), cell->row);
    record.insert(QStringLiteral("col"), cell->column);
    return record;
}

// The outcome of a switch: "activeOk", "layerCount" and "ok".
void insertSwitchOutcome(QJsonObject* record, bool activeOk, const MapRender* stack)
{
    record->insert(QStringLiteral("activeOk"), activeOk);
    record->insert(QStringLiteral("layerCount"), stack->layerCount());
    record->insert(QStringLiteral("ok"), activeOk);
}

// Fills one named cell and reports it under action (with the stack's layer
// count when withLayerCount). Returns whether all n layers were added.
bool fillNamedCell(CTabWidgetItem* cell, const QList<IEffect*>& prototypes, const QString& label, int n,
                   const char* action, bool withLayerCount, QJsonArray* report)
{
    const int added = fillCell(cell, prototypes, n);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QJsonObject record;
    record.insert(QStringLiteral("action"), QString::fromLatin1(action));
    record.insert(QStringLiteral("label"), label);
    record.insert(QStringLiteral("row"), cell->row);
    record.insert(QStringLiteral("col"), cell->column);
    record.insert(QStringLiteral("added"), added);
    if (withLayerCount) {
        const MapRender* stack = stackOf(cell);
        record.insert(QStringLiteral("layerCount"), stack ? stack->layerCount() : 0);
    }
    record.insert(QStringLiteral("ok"), added == n);
    append(report, record);
    return added == n;
}

// The "fill_full_grid_summary" record without the per-kind counts.
QJsonObject fillSummaryRecord(int total, int filled, int itemsPerCell)
{
    QJsonObject summary;
    summary.insert(QStringLiteral("action"), QStringLiteral("fill_full_grid_summary"));
    summary.insert(QStringLiteral("totalCells"), total);
    summary.insert(QStringLiteral("filledCells"), filled);
    summary.insert(QStringLiteral("itemsPerCell"), itemsPerCell);
    summary.insert(QStringLiteral("ok"), filled == total);
    return summary;
}

// The grid's cells that have a stack, in cell order.
QList<CTabWidgetItem*> cellsWithStacks(CTabWidget* grid)
{
    QList<CTabWidgetItem*> listed;
    for (int i = 0; i < grid->cellCount(); ++i) {
        if (CTabWidgetItem* cell = grid->cellAtIndex(i); stackOf(cell))
            listed << cell;
    }
    return listed;
}

} // namespace

// ---------------------------------------------------------------------------
// Deferred fills and the scratch stack

bool CTabWidgetItem::setDeferredFill(const QList<IEffect*>& prototypes, int count)
{
    if (!owner || prototypes.isEmpty() || count <= 0)
        return false;
    IEffect* first = prototypes.first();
    const QPixmap cover = first ? first->coverPixmap() : QPixmap();
    const QString title = first ? first->effectTitle() : QStringLiteral("Effect");
    return owner->model()->setDeferredFill(index(), prototypes, count, title, cover);
}

bool CTabWidgetItem::hasDeferredFill() const
{
    return owner && owner->model()->hasDeferredFill(index());
}

QList<IEffect*> CTabWidgetItem::deferredPrototypes() const
{
    const QueueCell* cell = owner ? owner->model()->cellAt(index()) : nullptr;
    return cell ? cell->deferredPrototypes : QList<IEffect*>();
}

int CTabWidgetItem::deferredCount() const
{
    const QueueCell* cell = owner ? owner->model()->cellAt(index()) : nullptr;
    return cell ? cell->deferredCount : 0;
}

Effectsform* CTabWidget::automationForm() const
{
    return dynamic_cast<Effectsform*>(m_model.renderHost());
}

MapRender* CTabWidget::scratchStack() const
{
    return m_scratch ? m_scratch->mapRender() : nullptr;
}

bool CTabWidget::ensureScratchStack()
{
    if (!m_scratch) {
        // Made like a cell's first stack: bound to the pixel map and the run
        // state, sized like the effects panel's matrix.
        m_scratch = new MapRenderQueueStack();
        Effectsform* form = automationForm();
        if (form && form->X > 0 && form->Y > 0 && form->Z > 0)
            m_scratch->resizeMatrix(form->X, form->Y, form->Z);
    }
    return scratchStack() != nullptr;
}

bool CTabWidget::loadScratchStack(CTabWidgetItem* cell)
{
    MapRender* scratch = scratchStack();
    if (!scratch || !cell || !cell->hasDeferredFill())
        return false;
    const QList<IEffect*> prototypes = cell->deferredPrototypes();
    const int count = cell->deferredCount();
    scratch->stopAllLayers();
    scratch->releaseAllLayers();
    int added = 0;
    for (int i = 0; i < count; ++i) {
        IEffect* prototype = prototypes.at(i % prototypes.size());
        IEffect* copy = prototype ? prototype->cloneNewObj() : nullptr;
        if (!copy)
            continue;
        prototype->copyCommonSettingsTo(copy);
        if (scratch->AddRender(copy))
            ++added;
        else
            delete copy;
    }
    return added == count;
}

void CTabWidget::releaseScratchStack()
{
    if (!m_scratch)
        return;
    MapRender* scratch = m_scratch->mapRender();
    Effectsform* form = automationForm();
    if (isLive(form, scratch))
        form->setRender(nullptr);
    if (form)
        form->forgetRender(scratch);
    scratch->stopAllLayers();
    scratch->releaseAllLayers();
    IQueueStack* gone = m_scratch;
    m_scratch = nullptr;
    delete gone; // stops the stack; the object goes once pending switches are handled
}

// ---------------------------------------------------------------------------
// Fill and switch every cell

bool CTabWidget::automationFillAllCells(const QList<IEffect*>& prototypes, int itemsPerCell, QJsonArray* report)
{
    if (prototypes.isEmpty() || itemsPerCell < 1)
        return false;
    const int n = clampItemsPerCell(itemsPerCell);
    const bool deferred = qEnvironmentVariable(LightweightCloneVar) == QLatin1String("1");
    bool allOk = true;
    for (int i = 0; i < cellCount(); ++i) {
        CTabWidgetItem* cell = cellAtIndex(i);
        if (!cell) {
            allOk = false;
            continue;
        }
        int added = 0;
        if (deferred) {
            cell->setDeferredFill(prototypes, n);
            added = cell->deferredCount();
        } else {
            added = fillCell(cell, prototypes, n);
        }
        MapRender* stack = stackOf(cell);
        const bool ok = added == n;
        allOk = allOk && ok;
        QJsonObject record;
        record.insert(QStringLiteral("row"), cell->row);
        record.insert(QStringLiteral("col"), cell->column);
        record.insert(QStringLiteral("added"), added);
        record.insert(QStringLiteral("layerCount"), stack ? stack->layerCount() : added);
        record.insert(QStringLiteral("deferredFill"), deferred);
        record.insert(QStringLiteral("ok"), ok);
        append(report, record);
        if ((i + 1) % 10 == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QCoreApplication::processEvents();
    emit tableChanged();
    return allOk;
}

bool CTabWidget::automationSwitchAllCells(int intervalMs, int cycles, QJsonArray* report)
{
    intervalMs = clampIntervalMs(intervalMs);
    cycles = clampAtLeastOne(cycles);
    QList<CTabWidgetItem*> listed;
    for (int i = 0; i < cellCount(); ++i) {
        CTabWidgetItem* cell = cellAtIndex(i);
        const QueueCell* data = m_model.cellAt(i);
        if (cell && data && data->active && data->on && (data->stack || m_model.hasDeferredFill(i)))
            listed << cell;
    }
    if (listed.isEmpty())
        return false;
    QElapsedTimer total;
    total.start();
    if (!ensureScratchStack())
        return false;
    MapRender* scratch = scratchStack();
    Effectsform* form = automationForm();

    bool allOk = true;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        QJsonObject cycleRecord;
        cycleRecord.insert(QStringLiteral("cycle"), cycle);
        QJsonArray steps;
        for (CTabWidgetItem* cell : qAsConst(listed)) {
            if (!loadScratchStack(cell))
                continue;
            QElapsedTimer step;
            step.start();
            // The queue run sets the device variable: the selection itself
            // switches nothing.
            setCurrentCell(cell->row, cell->column);
            QCoreApplication::processEvents();
            if (form && !isLive(form, scratch))
                form->setRender(scratch);
            else if (form)
                scratch->StartMapRender(0);
            scratch->startInactiveLayers();
            // At least one frame per cell, even when switching used up the
            // interval or a frame of the stack's own loop was in flight:
            // otherwise fast switching sends nothing.
            bool rendered = false;
            do {
                rendered = scratch->renderFrameSynchronously() || rendered;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                QThread::msleep(50);
            } while (step.elapsed() < intervalMs || (!rendered && step.elapsed() < intervalMs + kFrameWaitMs));
            QJsonObject s;
            s.insert(QStringLiteral("row"), cell->row);
            s.insert(QStringLiteral("col"), cell->column);
            s.insert(QStringLiteral("layerCount"), scratch->layerCount());
            s.insert(QStringLiteral("elapsedMs"), qint64(step.elapsed()));
            steps.append(s);
        }
        scratch->stopAllLayers();
        MapLayout* layout = g_mapLayout();
        if (qEnvironmentVariableIsSet(DeviceEffectsQueueVar) && layout) {
            g_layoutQuietRebuild() = true;
            layout->emitMatrixSizeChanged(layout->LengthX, layout->WidthY, layout->HeightZ);
            g_layoutQuietRebuild() = false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        }
        const bool ok = steps.size() == listed.size();
        allOk = allOk && ok;
        cycleRecord.insert(QStringLiteral("switched"), steps.size());
        cycleRecord.insert(QStringLiteral("expected"), listed.size());
        cycleRecord.insert(QStringLiteral("ok"), ok);
        cycleRecord.insert(QStringLiteral("switchSteps"), steps);
        append(report, cycleRecord);
    }
    releaseScratchStack();
    QJsonObject summary;
    summary.insert(QStringLiteral("totalElapsedMs"), qint64(total.elapsed()));
    summary.insert(QStringLiteral("activeCellCount"), listed.size());
    summary.insert(QStringLiteral("cycles"), cycles);
    summary.insert(QStringLiteral("intervalMs"), intervalMs);
    summary.insert(QStringLiteral("ok"), allOk);
    append(report, summary);
    return allOk;
}

// ---------------------------------------------------------------------------
// Single switches and fills of the phases

bool CTabWidget::automationSwitchToCell(CTabWidgetItem* cell, int cycle, int switchIndex, const QString& phase,
                                        int switchMs, QJsonArray* report)
{
    if (!cell)
        return false;
    QJsonObject record = manualSwitchRecord(phase, cycle, switchIndex, cell);
    MapRender* stack = stackOf(cell);
    if (!stack) {
        record.insert(QStringLiteral("ok"), false);
        append(report, record);
        return false;
    }
    const bool activeOk = switchWithHeartbeat(
        this, cell, stack, switchMs,
        QStringLiteral("manual_switch cycle=%1 switch=%2 phase=%3 row=%4 col=%5")
            .arg(cycle)
            .arg(switchIndex)
            .arg(phase)
            .arg(cell->row)
            .arg(cell->column));
    insertSwitchOutcome(&record, activeOk, stack);
    append(report, record);
    return activeOk;
}

bool CTabWidget::automationSwitchToCellSampled(CTabWidgetItem* cell, int cycle, int switchIndex, int listed,
                                               const QString& phase, int switchMs, QJsonArray* report)
{
    MapRender* stack = stackOf(cell);
    if (!stack)
        return false;
    const bool activeOk = switchWithHeartbeat(
        this, cell, stack, switchMs,
        QStringLiteral("ultimate manual_switch cycle=%1 switch=%2/%3 phase=%4 row=%5 col=%6")
            .arg(cycle)
            .arg(switchIndex)
            .arg(listed)
            .arg(phase)
            .arg(cell->row)
            .arg(cell->column));
    const bool sampled = switchIndex <= 3 || switchIndex >= listed - 2 || switchIndex == listed / 2
                         || phase == QLatin1String("after_rebuild");
    if (sampled) {
        QJsonObject record = manualSwitchRecord(phase, cycle, switchIndex, cell);
        record.insert(QStringLiteral("label"), cellLabel(indexOfCell(cell)));
        insertSwitchOutcome(&record, activeOk, stack);
        append(report, record);
    }
    return activeOk;
}

bool CTabWidget::automationFillManualCell(CTabWidgetItem* cell, const QList<IEffect*>& prototypes,
                                          const QString& label, int itemsPerCell, QJsonArray* report)
{
    if (!cell)
        return false;
    return fillNamedCell(cell, prototypes, label, clampItemsPerCell(itemsPerCell), "fill_manual_switch_cell", true,
                         report);
}

bool CTabWidget::automationFillLayoutCell(CTabWidgetItem* cell, const QList<IEffect*>& prototypes,
                                          const QString& label, int itemsPerCell, QJsonArray* report)
{
    if (!cell)
        return false;
    return fillNamedCell(cell, prototypes, label, clampItemsPerCell(itemsPerCell), "fill_switch_layout_cell", false,
                         report);
}

// ---------------------------------------------------------------------------
// Phases

namespace {

void clearInto(CTabWidget* grid, const char* action, QJsonArray* report)
{
    QJsonArray steps;
    grid->clearAllCells(&steps);
    QJsonObject record;
    record.insert(QStringLiteral("action"), QString::fromLatin1(action));
    record.insert(QStringLiteral("steps"), steps);
    append(report, record);
}

using CellFill = bool (CTabWidget::*)(CTabWidgetItem*, const QList<IEffect*>&, const QString&, int, QJsonArray*);

// The start of the two-cell phases: the grid emptied (reported under
// clearAction), then cell (0, 0) filled with common and cell (0, 2) with
// video by fill. False when either fill fell short.
bool clearAndFillPair(CTabWidget* grid, const char* clearAction, CellFill fill, const QList<IEffect*>& common,
                      const QList<IEffect*>& video, int n, QJsonArray* report, CTabWidgetItem** first,
                      CTabWidgetItem** second)
{
    clearInto(grid, clearAction, report);
    *first = grid->cellAtIndex(EffectQueueModel::indexOf(0, 0));
    *second = grid->cellAtIndex(EffectQueueModel::indexOf(0, 2));
    const bool firstOk = (grid->*fill)(*first, common, QStringLiteral("common"), n, report);
    const bool secondOk = (grid->*fill)(*second, video, QStringLiteral("video"), n, report);
    return firstOk && secondOk;
}

// Makes the cell's stack live for switchMs and completes record with
// "activeOk", "layerCount", "elapsedMs" and "ok" ("ok" false without a
// stack). Returns "ok".
bool timedSwitch(CTabWidget* grid, CTabWidgetItem* cell, int switchMs, QJsonObject* record)
{
    MapRender* stack = stackOf(cell);
    if (!stack) {
        record->insert(QStringLiteral("ok"), false);
        return false;
    }
    Effectsform* form = grid->automationForm();
    QElapsedTimer t;
    t.start();
    makeLive(grid, form, cell, stack);
    pumpFor(clampSwitchMs(switchMs));
    const bool activeOk = isLive(form, stack);
    insertSwitchOutcome(record, activeOk, stack);
    record->insert(QStringLiteral("elapsedMs"), qint64(t.elapsed()));
    return activeOk;
}

// The end of every phase: nothing live, the grid announced as changed.
void finishPhase(CTabWidget* grid)
{
    if (Effectsform* form = grid->automationForm())
        form->setRender(nullptr);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    emit grid->tableChanged();
}

// Reports a phase's summary (its fields plus action, cycles and ok), ends
// the phase and returns ok.
bool closePhase(CTabWidget* grid, const char* action, int cycles, QJsonObject summary, bool ok, QJsonArray* report)
{
    summary.insert(QStringLiteral("action"), QString::fromLatin1(action));
    summary.insert(QStringLiteral("cycles"), cycles);
    summary.insert(QStringLiteral("ok"), ok);
    append(report, summary);
    finishPhase(grid);
    return ok;
}

// Deletes every fixture of the layout with rendering suspended. The
// suspension stays open for the rebuild; the caller ends it.
void deleteLayoutStep(Effectsform* form, MapLayout* layout, int cycle, QJsonArray* report, bool* invoked, bool* empty)
{
    QJsonObject record;
    record.insert(QStringLiteral("action"), QStringLiteral("delete_layout_during_switch"));
    record.insert(QStringLiteral("cycle"), cycle);
    form->suspendRendering();
    *invoked = QMetaObject::invokeMethod(layout, "on_pushButton_delete_clicked", Qt::DirectConnection);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
    *empty = layout->fixtureCount() == 0;
    record.insert(QStringLiteral("deleteInvoked"), *invoked);
    record.insert(QStringLiteral("layoutEmpty"), *empty);
    record.insert(QStringLiteral("ok"), *invoked && *empty);
    append(report, record);
}

bool rebuildLayoutStep(Effectsform* form, int cycle, QJsonArray* report)
{
    QJsonObject record;
    record.insert(QStringLiteral("action"), QStringLiteral("rebuild_layout_during_switch"));
    record.insert(QStringLiteral("cycle"), cycle);
    const bool ok = form->automationRebuildFixtureLayout(&record);
    if (!record.contains(QStringLiteral("ok")))
        record.insert(QStringLiteral("ok"), ok);
    append(report, record);
    return ok;
}

} // namespace

bool CTabWidget::automationManualSwitchPhase(const QList<IEffect*>& common, const QList<IEffect*>& video,
                                             int itemsPerCell, int switchMs, int cycles, QJsonArray* report)
{
    if (common.isEmpty() || video.isEmpty())
        return false;
    const int n = clampItemsPerCell(itemsPerCell);
    switchMs = clampSwitchMs(switchMs);
    cycles = clampAtLeastOne(cycles);

    CTabWidgetItem* first = nullptr;
    CTabWidgetItem* second = nullptr;
    if (!clearAndFillPair(this, "clear_before_manual_switch", &CTabWidget::automationFillManualCell, common, video, n,
                          report, &first, &second))
        return false;

    bool result = true;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        for (CTabWidgetItem* cell : {first, second}) {
            QJsonObject record;
            record.insert(QStringLiteral("action"), QStringLiteral("manual_switch_cell"));
            record.insert(QStringLiteral("cycle"), cycle);
            record.insert(QStringLiteral("row"), cell->row);
            record.insert(QStringLiteral("col"), cell->column);
            record.insert(QStringLiteral("hasRender"), stackOf(cell) != nullptr);
            result = timedSwitch(this, cell, switchMs, &record) && result;
            append(report, record);
        }
    }
    finishPhase(this);
    return result;
}

bool CTabWidget::automationFullGridPhase(const QList<IEffect*>& common, const QList<IEffect*>& video,
                                         int itemsPerCell, int switchMs, int cycles, QJsonArray* report)
{
    if (common.isEmpty() || video.isEmpty())
        return false;
    const int n = clampItemsPerCell(itemsPerCell);
    switchMs = clampSwitchMs(switchMs);
    cycles = clampAtLeastOne(cycles);

    clearInto(this, "clear_before_full_grid_switch", report);
    QJsonArray fillSteps;
    int filled = 0, commonCells = 0, videoCells = 0;
    for (int i = 0; i < cellCount(); ++i) {
        CTabWidgetItem* cell = cellAtIndex(i);
        const QString label = cellLabel(i);
        const bool isVideo = label == QLatin1String("video");
        const int added = fillCell(cell, isVideo ? video : common, n);
        MapRender* stack = stackOf(cell);
        const bool ok = added == n;
        if (ok) {
            ++filled;
            ++(isVideo ? videoCells : commonCells);
        }
        QJsonObject record;
        record.insert(QStringLiteral("action"), QStringLiteral("fill_full_grid_cell"));
        record.insert(QStringLiteral("row"), i / EffectQueueModel::kColumns);
        record.insert(QStringLiteral("col"), i % EffectQueueModel::kColumns);
        record.insert(QStringLiteral("cellIndex"), i);
        record.insert(QStringLiteral("label"), label);
        record.insert(QStringLiteral("added"), added);
        record.insert(QStringLiteral("layerCount"), stack ? stack->layerCount() : 0);
        record.insert(QStringLiteral("ok"), ok);
        fillSteps.append(record);
        if ((i + 1) % 10 == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const bool fillOk = filled == cellCount();
    QJsonObject fillSummary = fillSummaryRecord(cellCount(), filled, n);
    fillSummary.insert(QStringLiteral("commonCells"), commonCells);
    fillSummary.insert(QStringLiteral("videoCells"), videoCells);
    fillSummary.insert(QStringLiteral("steps"), fillSteps);
    append(report, fillSummary);
    if (!fillOk)
        return false;

    const QList<CTabWidgetItem*> listed = cellsWithStacks(this);
    if (listed.isEmpty())
        return false;
    bool result = true;
    int switched = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        for (CTabWidgetItem* cell : qAsConst(listed)) {
            QJsonObject record;
            record.insert(QStringLiteral("action"), QStringLiteral("manual_switch_full_grid_cell"));
            record.insert(QStringLiteral("cycle"), cycle);
            record.insert(QStringLiteral("row"), cell->row);
            record.insert(QStringLiteral("col"), cell->column);
            record.insert(QStringLiteral("label"), cellLabel(indexOfCell(cell)));
            if (timedSwitch(this, cell, switchMs, &record))
                ++switched;
            else
                result = false;
            append(report, record);
        }
    }
    return closePhase(this, "manual_switch_full_grid_summary", cycles,
                      {{QStringLiteral("cellsPerCycle"), listed.size()}, {QStringLiteral("switched"), switched}},
                      result, report);
}

bool CTabWidget::automationLayoutRebuildPhase(const QList<IEffect*>& common, const QList<IEffect*>& video,
                                              int itemsPerCell, int switchMs, int switchesBeforeLayoutOp,
                                              int cycles, QJsonArray* report)
{
    Effectsform* form = automationForm();
    MapLayout* layout = g_mapLayout();
    if (!form || !layout || common.isEmpty() || video.isEmpty())
        return false;
    const int n = clampItemsPerCell(itemsPerCell);
    switchMs = clampSwitchMs(switchMs);
    switchesBeforeLayoutOp = clampAtLeastOne(switchesBeforeLayoutOp);
    cycles = clampAtLeastOne(cycles);

    CTabWidgetItem* first = nullptr;
    CTabWidgetItem* second = nullptr;
    if (!clearAndFillPair(this, "clear_before_switch_layout_rebuild", &CTabWidget::automationFillLayoutCell, common,
                          video, n, report, &first, &second))
        return false;

    bool result = true;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        bool cycleOk = true;
        for (int s = 1; s <= switchesBeforeLayoutOp; ++s) {
            CTabWidgetItem* cell = s % 2 != 0 ? first : second;
            cycleOk = automationSwitchToCell(cell, cycle, s, QStringLiteral("before_delete"), switchMs, report)
                      && cycleOk;
            queueAutomationRandomActionHook(form, s, QStringLiteral("switch"), report);
        }
        bool invoked = false, empty = false;
        deleteLayoutStep(form, layout, cycle, report, &invoked, &empty);
        const bool rebuilt = rebuildLayoutStep(form, cycle, report);
        form->resumeRendering();
        cycleOk = cycleOk && invoked && empty && rebuilt;
        cycleOk = automationSwitchToCell(first, cycle, 0, QStringLiteral("after_rebuild"), switchMs, report)
                  && cycleOk;
        cycleOk = automationSwitchToCell(second, cycle, 1, QStringLiteral("after_rebuild"), switchMs, report)
                  && cycleOk;
        queueAutomationRandomActionHook(form, 0, QStringLiteral("cycle_end"), report);
        result = result && cycleOk;
    }
    return closePhase(this, "switch_layout_rebuild_summary", cycles,
                      {{QStringLiteral("switchesBeforeLayoutOp"), switchesBeforeLayoutOp}}, result, report);
}

bool CTabWidget::automationFullGridLayoutRebuildPhase(const QList<IEffect*>& common, const QList<IEffect*>& video,
                                                      int itemsPerCell, int switchMs, int cycles, QJsonArray* report)
{
    Effectsform* form = automationForm();
    MapLayout* layout = g_mapLayout();
    if (!form || !layout || common.isEmpty() || video.isEmpty())
        return false;
    const int n = clampItemsPerCell(itemsPerCell);
    switchMs = clampSwitchMs(switchMs);
    cycles = clampAtLeastOne(cycles);

    clearInto(this, "clear_before_full_grid_switch_layout", report);
    const int total = cellCount();
    int filled = 0;
    for (int i = 0; i < total; ++i) {
        CTabWidgetItem* cell = cellAtIndex(i);
        if (fillCell(cell, cellLabel(i) == QLatin1String("video") ? video : common, n) == n)
            ++filled;
        if ((i + 1) % 5 == 0 || i + 1 == total) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            form->automationQueueHeartbeat(QStringLiteral("ultimate fill progress %1/%2").arg(filled).arg(total));
        }
    }
    const bool fillOk = filled == total;
    append(report, fillSummaryRecord(total, filled, n));
    if (!fillOk)
        return false;

    const QList<CTabWidgetItem*> listed = cellsWithStacks(this);
    if (listed.isEmpty())
        return false;
    const int count = listed.size();
    const int half = count / 2;
    bool result = true;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        bool cycleOk = true;
        if (count > 1) {
            for (int i = 0; i < half; ++i) {
                cycleOk = automationSwitchToCellSampled(listed.at(i), cycle, i + 1, count,
                                                        QStringLiteral("before_delete"), switchMs, report)
                          && cycleOk;
                queueAutomationRandomActionHook(form, i + 1, QStringLiteral("switch"), report);
            }
        }
        bool invoked = false, empty = false;
        deleteLayoutStep(form, layout, cycle, report, &invoked, &empty);
        if (invoked && empty) {
            form->automationQueueHeartbeat(QStringLiteral("ultimate layout deleted cycle=%1").arg(cycle));
            cycleOk = rebuildLayoutStep(form, cycle, report) && cycleOk;
        } else {
            cycleOk = false;
        }
        form->resumeRendering();
        for (int i = half; i < count; ++i) {
            cycleOk = automationSwitchToCellSampled(listed.at(i), cycle, i + 1, count, QStringLiteral("after_rebuild"),
                                                    switchMs, report)
                      && cycleOk;
            queueAutomationRandomActionHook(form, i + 1, QStringLiteral("switch"), report);
        }
        form->automationQueueHeartbeat(
            QStringLiteral("ultimate cycle %1/%2 ok=%3").arg(cycle).arg(cycles).arg(cycleOk ? 1 : 0));
        queueAutomationRandomActionHook(form, 0, QStringLiteral("cycle_end"), report);
        if (cycle <= 3 || cycle == cycles || cycle % 10 == 0) {
            QJsonObject record;
            record.insert(QStringLiteral("action"), QStringLiteral("full_grid_switch_layout_cycle"));
            record.insert(QStringLiteral("cycle"), cycle);
            record.insert(QStringLiteral("ok"), cycleOk);
            append(report, record);
        }
        result = result && cycleOk;
    }
    return closePhase(this, "full_grid_switch_layout_rebuild_summary", cycles,
                      {{QStringLiteral("cellsPerCycle"), count}, {QStringLiteral("filledCells"), filled}}, result,
                      report);
}
