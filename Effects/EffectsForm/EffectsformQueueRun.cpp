// The queue self-test: a known fixture block on the pixel map, then the
// requested phases that fill the queue grid's cells with clones of the
// panel's effects and switch between them (some while the map is deleted and
// rebuilt), with a heartbeat file an outside watcher reads and a report.

#include "EffectsQueueAutomation.h"

#include "AddBulb.h"
#include "AtomicFileWriter.h"
#include "ArtNetDevice.h"
#include "CListWidget.h"
#include "CTabWidget.h"
#include "EffectsAutomationContext.h"
#include "EffectsAutomationSupport.h"
#include "Effectsform.h"
#include "FixtureLibrary.h"
#include "IEffect.h"
#include "LayoutFlags.h"
#include "LibraryData.h"
#include "MainWindowAutomation.h"
#include "MapLayout.h"
#include "MapRender.h"
#include "OutputFlags.h"
#include "SelfTestCopy.h"
#include "Xml.h"
#include "XmlData.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QListWidget>
#include <QThread>

namespace queue_run {

namespace {

void pump(int ms)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
}

// An integer variable as the queue reads it: unset or not a number gives
// fallback, then raised to at least low.
int envAtLeast(const char* name, int fallback, int low)
{
    return automationEnvIntBounded(name, fallback, low, INT_MAX);
}

} // namespace

LayoutSizes readLayoutSizes(const LayoutSizes* keptMatrix)
{
    LayoutSizes s;
    if (keptMatrix) {
        s.matrixX = keptMatrix->matrixX;
        s.matrixY = keptMatrix->matrixY;
        s.matrixZ = keptMatrix->matrixZ;
    } else {
        s.matrixX = envAtLeast("REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_X", 100, 1);
        s.matrixY = envAtLeast("REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Y", 100, 1);
        s.matrixZ = envAtLeast("REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Z", 1, 1);
    }
    s.lampsX = envAtLeast("REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_X", qMin(s.matrixX, 100), 1);
    s.lampsY = envAtLeast("REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_Y", qMin(s.matrixY, 100), 1);
    s.lampsZ = envAtLeast("REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_Z", s.matrixZ, 1);
    return s;
}

PhaseList parsePhases(const QString& value)
{
    static const QStringList known{
        QStringLiteral("manual"),
        QStringLiteral("manual_two_cell"),
        QStringLiteral("manual_full_grid"),
        QStringLiteral("switch_layout_rebuild"),
        QStringLiteral("manual_switch_layout_rebuild"),
        QStringLiteral("full_grid_switch_layout_rebuild"),
        QStringLiteral("video"),
        QStringLiteral("common"),
    };
    PhaseList list;
    for (const QString& part : value.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        list.names << name;
        if (!known.contains(name) && !list.unknown.contains(name))
            list.unknown << name;
    }
    if (list.names.isEmpty())
        list.names = QStringList{QStringLiteral("video"), QStringLiteral("common")};
    return list;
}

bool waitOutputPauseCleared(int boundMs, QString* message)
{
    OutputDeviceRoot* root = outputDeviceRoot();
    if (!root || g_outputSuspendDepth().load() > 0)
        return true;
    QElapsedTimer clock;
    clock.start();
    while (root->pauseFlag().load()) {
        if (clock.elapsed() >= boundMs) {
            if (message)
                *message = QStringLiteral("output pause flag still set after %1 ms").arg(boundMs);
            qWarning().noquote() << "queue automation:" << QStringLiteral("output pause flag still set after %1 ms")
                                                               .arg(boundMs);
            return false;
        }
        pump(50);
        QThread::msleep(10);
    }
    return true;
}

FixtureFile writeFixtureFile(MapLayout* layout, const QString& description, XmlData* placed)
{
    FixtureFile file;
    const QString folder = fixture_library::libraryFolder();
    file.path = folder + QStringLiteral("/automation_rgb_fixture.qnl");
    // Into the run's working copy, only while it is the one the run made.
    QString swapped;
    if (!selftest::workingCopyAllowsWrite(folder, &swapped)) {
        automationRequestHalt(AutomationHaltKind::Fault, swapped + QStringLiteral("; the run cannot go on"));
        return file; // neither written nor read
    }
    QDir().mkpath(folder);
    XmlData built = effects_automation::automationRgbFixture();
    built.sheetValues[XmlData::SheetDescription] = description;
    if (!QFile::exists(file.path)) {
        QFile empty(file.path);
        if (empty.open(QIODevice::WriteOnly))
            empty.close();
    }
    Xml xml;
    file.writeOk = xml.WriteXmlData(file.path, built);
    XmlData readBack;
    file.readOk = xml.readXmlData(file.path, readBack);
    if (placed)
        *placed = file.readOk ? readBack : built;
    if (layout && layout->addBulbDialog)
        layout->addBulbDialog->InitLampLibrary();
    return file;
}

void placeBlock(MapLayout* layout, const LayoutSizes& sizes, const XmlData& fixture)
{
    LibraryData block;
    block.QuantityX = sizes.lampsX;
    block.QuantityY = sizes.lampsY;
    block.QuantityZ = sizes.lampsZ;
    const OutputSuspendScope suspend;
    const bool wasQuiet = g_layoutQuietRebuild().exchange(true);
    // Kind 3: one fixture per matrix cell, three channels each.
    layout->DrawLightLibrary(block, false, 0, 0, 2, 170, fixture, 3, 0);
    g_layoutQuietRebuild() = wasQuiet;
}

} // namespace queue_run

using namespace queue_run;

namespace {

int storageEntries(const MapLayout* layout)
{
    return layout->fixturesByUniverse.size();
}

// Whole or not at all; false, with the reason logged (and given in why),
// when path keeps what it held.
bool writeIndented(const QString& path, const QJsonObject& report, QString* why = nullptr)
{
    const QString problem = automationReportProblem(path);
    if (!problem.isEmpty()) {
        if (why)
            *why = problem;
        automationLogReportNotWritten(QStringLiteral("queue automation"), path, problem);
        return false;
    }
    QString reason;
    if (lumensdk::writeFileAtomically(path, QJsonDocument(automationMarkHalt(report)).toJson(QJsonDocument::Indented),
                                      &reason))
        return true;
    automationLogReportNotWritten(QStringLiteral("queue automation"), path, reason);
    if (why)
        *why = reason;
    return false;
}

// The set-up record of the queue test; failures go under "effects_setup".
QJsonObject setupQueueLayout(Effectsform* panel, QJsonArray* failures)
{
    QJsonObject setup{{QStringLiteral("requested"), true}};
    const bool preset = automationSwitchOn("REVUDAZEDE_AUTOMATION_MATRIX_PRESET");
    setup.insert(QStringLiteral("matrixPreset"), preset);
    MapLayout* layout = g_mapLayout();
    if (!layout) {
        setup.insert(QStringLiteral("ok"), false);
        setup.insert(QStringLiteral("message"), QStringLiteral("mapLayout is null"));
        automationAppendFailure(failures, QStringLiteral("effects_setup"), QStringLiteral("mapLayout is null"));
        return setup;
    }
    XmlData fixture;
    const FixtureFile file =
        writeFixtureFile(layout, QStringLiteral("Generated by queue automation"), &fixture);
    auto emptyDefaultStack = [panel] {
        if (MapRender* stack = panel->MAP_REND)
            stack->removeAllLayersSynchronously(true);
    };
    if (panel->MAP_REND) {
        emptyDefaultStack();
        panel->setRender(nullptr);
        pump(200);
    }
    // The block is the run's own: the opened project's fixtures would refuse
    // it as an overlap.
    if (!layout->itemsById.isEmpty()) {
        automationInvokeSlot(layout, "on_pushButton_delete_clicked");
        if (!layout->itemsById.isEmpty())
            layout->removeAllFixtures();
        pump(50);
    }

    LayoutSizes sizes;
    if (preset) {
        const LayoutSizes kept{layout->LengthX, layout->WidthY, layout->HeightZ, 0, 0, 0};
        sizes = readLayoutSizes(&kept);
    } else {
        sizes = readLayoutSizes();
        layout->ResizeMatrix(sizes.matrixX, sizes.matrixY, sizes.matrixZ);
        pump(200);
    }
    qDebug() << "queue automation DrawLightLibrary begin"
             << "matrix=" << sizes.matrixX << sizes.matrixY << sizes.matrixZ << "lamps=" << sizes.lampsX
             << sizes.lampsY << sizes.lampsZ;
    placeBlock(layout, sizes, fixture);
    pump(500);
    emptyDefaultStack();
    layout->emitMatrixSizeChanged(sizes.matrixX, sizes.matrixY, sizes.matrixZ);
    pump(1000);
    QString pauseMessage;
    const bool pauseCleared = waitOutputPauseCleared(kPauseWaitMs, &pauseMessage);
    const int items = layout->itemsById.size();
    const int storage = storageEntries(layout);
    qDebug() << "queue automation DrawLightLibrary end"
             << "items=" << items;

    const bool ok = file.writeOk && file.readOk && items > 0 && storage > 0 && pauseCleared;
    setup.insert(QStringLiteral("ok"), ok);
    setup.insert(QStringLiteral("matrixX"), sizes.matrixX);
    setup.insert(QStringLiteral("matrixY"), sizes.matrixY);
    setup.insert(QStringLiteral("matrixZ"), sizes.matrixZ);
    setup.insert(QStringLiteral("lampItems"), items);
    setup.insert(QStringLiteral("storageAttributes"), storage);
    if (!pauseCleared)
        setup.insert(QStringLiteral("message"), pauseMessage);
    if (!ok)
        automationAppendFailure(
            failures, QStringLiteral("effects_setup"),
            QStringLiteral("failed to create matrix/lamps items=%1 storage=%2").arg(items).arg(storage));
    return setup;
}

// The grid phases of the table, in the order they run.
struct GridPhase
{
    const char* names[2];
    const char* key;
    const char* failure;
    enum Kind { TwoCell, FullGrid, SwitchLayout, FullGridLayout } kind;
};

const GridPhase kGridPhases[] = {
    {{"manual", "manual_two_cell"}, "phaseManualTwoCell", "automationTwoCellManualSwitch failed", GridPhase::TwoCell},
    {{"manual_full_grid", nullptr},
     "phaseManualFullGrid",
     "automationFillMixedAllCellsManualSwitch failed",
     GridPhase::FullGrid},
    {{"switch_layout_rebuild", "manual_switch_layout_rebuild"},
     "phaseSwitchLayoutRebuild",
     "automationSwitchDeleteRebuildLayout failed",
     GridPhase::SwitchLayout},
    {{"full_grid_switch_layout_rebuild", nullptr},
     "phaseFullGridSwitchLayoutRebuild",
     "automationFullGridSwitchDeleteRebuildLayout failed",
     GridPhase::FullGridLayout},
};

bool requested(const PhaseList& phases, const GridPhase& phase)
{
    for (const char* name : phase.names)
        if (name && phases.has(name))
            return true;
    return false;
}

// The phase's numbers as the grid phase record keeps them.
struct PhaseNumbers
{
    int items = 0;
    int switchMs = 0;
    int switchesBeforeLayoutOp = 0;
    int cycles = 0;
};

PhaseNumbers readPhaseNumbers(GridPhase::Kind kind)
{
    PhaseNumbers n;
    auto items = [](const char* name, int fallback) { return automationEnvIntBounded(name, fallback, 1, 10); };
    switch (kind) {
    case GridPhase::TwoCell:
        n.items = items("REVUDAZEDE_AUTOMATION_QUEUE_MANUAL_ITEMS_PER_CELL", 5);
        n.switchMs = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_QUEUE_MANUAL_SWITCH_MS", 100, 25, INT_MAX);
        n.cycles = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_QUEUE_MANUAL_CYCLES", 30, 1, INT_MAX);
        break;
    case GridPhase::FullGrid:
        n.items = items("REVUDAZEDE_AUTOMATION_QUEUE_FULL_GRID_ITEMS", 10);
        n.switchMs = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_QUEUE_FULL_GRID_SWITCH_MS", 50, 25, INT_MAX);
        n.cycles = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_QUEUE_FULL_GRID_CYCLES", 50, 1, INT_MAX);
        break;
    case GridPhase::SwitchLayout:
        n.items = items("REVUDAZEDE_AUTOMATION_QUEUE_SWITCH_LAYOUT_ITEMS", 10);
        n.switchMs = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_QUEUE_SWITCH_LAYOUT_SWITCH_MS", 50, 25, INT_MAX);
        n.switchesBeforeLayoutOp =
            automationEnvIntBounded("REVUDAZEDE_AUTOMATION_QUEUE_SWITCH_LAYOUT_SWITCHES_PER_CYCLE", 5, 1, INT_MAX);
        n.cycles = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_QUEUE_SWITCH_LAYOUT_CYCLES", 50, 1, INT_MAX);
        break;
    case GridPhase::FullGridLayout: {
        // Each falls back to its full-grid or switch-layout counterpart.
        auto withFallback = [](const char* name, const char* fallbackName, int fallback, int low, int high) {
            qint64 v = 0;
            if (automationEnvInt(name, &v))
                return int(qBound<qint64>(low, v, high));
            return automationEnvIntBounded(fallbackName, fallback, low, high);
        };
        n.items = withFallback("REVUDAZEDE_AUTOMATION_QUEUE_ULTIMATE_ITEMS", "REVUDAZEDE_AUTOMATION_QUEUE_FULL_GRID_ITEMS",
                               10, 1, 10);
        n.switchMs = withFallback("REVUDAZEDE_AUTOMATION_QUEUE_ULTIMATE_SWITCH_MS",
                                  "REVUDAZEDE_AUTOMATION_QUEUE_FULL_GRID_SWITCH_MS", 50, 25, INT_MAX);
        n.cycles = withFallback("REVUDAZEDE_AUTOMATION_QUEUE_ULTIMATE_CYCLES",
                                "REVUDAZEDE_AUTOMATION_QUEUE_SWITCH_LAYOUT_CYCLES", 50, 1, INT_MAX);
        break;
    }
    }
    return n;
}

QJsonObject runGridPhase(Effectsform* panel, const GridPhase& phase, QJsonArray* failures)
{
    QJsonObject record;
    CTabWidget* grid = g_effectQueueTable();
    const QString scope = QLatin1String(phase.key);
    if (!grid) {
        automationAppendFailure(failures, scope, QStringLiteral("CTable is null"));
        record.insert(QStringLiteral("ok"), false);
        return record;
    }
    const QList<IEffect*> common = Effectsform::effectPrototypesFromList(panel->listWidget);
    const QList<IEffect*> video = Effectsform::effectPrototypesFromList(panel->VideoWidget);
    record.insert(QStringLiteral("commonPrototypeCount"), common.size());
    record.insert(QStringLiteral("videoPrototypeCount"), video.size());
    if (common.isEmpty() || video.isEmpty()) {
        automationAppendFailure(failures, scope, QStringLiteral("missing common or video prototypes"));
        record.insert(QStringLiteral("ok"), false);
        return record;
    }
    const PhaseNumbers n = readPhaseNumbers(phase.kind);
    record.insert(QStringLiteral("itemsPerCell"), n.items);
    record.insert(QStringLiteral("switchMs"), n.switchMs);
    if (phase.kind == GridPhase::SwitchLayout)
        record.insert(QStringLiteral("switchesBeforeLayoutOp"), n.switchesBeforeLayoutOp);
    record.insert(QStringLiteral("cycles"), n.cycles);
    if (phase.kind == GridPhase::FullGrid || phase.kind == GridPhase::FullGridLayout)
        record.insert(QStringLiteral("totalCells"), grid->rowCount() * grid->columnCount());

    QJsonArray steps;
    QElapsedTimer clock;
    clock.start();
    bool ok = false;
    switch (phase.kind) {
    case GridPhase::TwoCell:
        ok = grid->automationManualSwitchPhase(common, video, n.items, n.switchMs, n.cycles, &steps);
        break;
    case GridPhase::FullGrid:
        ok = grid->automationFullGridPhase(common, video, n.items, n.switchMs, n.cycles, &steps);
        break;
    case GridPhase::SwitchLayout:
        ok = grid->automationLayoutRebuildPhase(common, video, n.items, n.switchMs, n.switchesBeforeLayoutOp,
                                                n.cycles, &steps);
        break;
    case GridPhase::FullGridLayout:
        panel->automationQueueHeartbeat(
            QStringLiteral("phaseFullGridSwitchLayoutRebuild begin cycles=%1").arg(n.cycles));
        ok = grid->automationFullGridLayoutRebuildPhase(common, video, n.items, n.switchMs, n.cycles, &steps);
        panel->automationQueueHeartbeat(QStringLiteral("phaseFullGridSwitchLayoutRebuild done ok=%1 elapsedMs=%2")
                                            .arg(ok ? 1 : 0)
                                            .arg(clock.elapsed()));
        break;
    }
    record.insert(QStringLiteral("elapsedMs"), qint64(clock.elapsed()));
    record.insert(QStringLiteral("steps"), steps);
    record.insert(QStringLiteral("ok"), ok);
    if (!ok)
        automationAppendFailure(failures, scope, QLatin1String(phase.failure));
    return record;
}

// Empties every cell of the grid and unsets the live stack; the array holds
// what the grid reported.
QJsonArray clearGrid(Effectsform* panel, CTabWidget* grid)
{
    QJsonArray report;
    grid->clearAllCells(&report);
    panel->setRender(nullptr);
    return report;
}

} // namespace

bool Effectsform::automationFillAndSwitchQueue(QJsonArray* failures, const QString& scope, QListWidget* list,
                                               QJsonObject* record)
{
    QJsonObject out;
    auto finish = [&](bool ok) {
        out.insert(QStringLiteral("ok"), ok);
        if (record)
            *record = out;
        return ok;
    };
    CTabWidget* grid = g_effectQueueTable();
    if (!grid) {
        automationAppendFailure(failures, scope, QStringLiteral("CTable is null"));
        return finish(false);
    }
    const QList<IEffect*> prototypes = effectPrototypesFromList(list);
    out.insert(QStringLiteral("prototypeCount"), prototypes.size());
    if (prototypes.isEmpty()) {
        automationAppendFailure(failures, scope, QStringLiteral("no effect prototypes in source list"));
        return finish(false);
    }
    const int items = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_QUEUE_ITEMS_PER_CELL", 1, 1, 10);
    const int switchMs = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_QUEUE_SWITCH_MS", 1000, 100, INT_MAX);
    const int cycles = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_QUEUE_CYCLES", 1, 1, INT_MAX);
    out.insert(QStringLiteral("itemsPerCell"), items);
    out.insert(QStringLiteral("switchMs"), switchMs);
    out.insert(QStringLiteral("cycles"), cycles);

    QElapsedTimer clock;
    clock.start();
    QJsonArray fillSteps;
    const bool fillOk = grid->automationFillAllCells(prototypes, items, &fillSteps);
    out.insert(QStringLiteral("fillElapsedMs"), qint64(clock.elapsed()));
    out.insert(QStringLiteral("fillSteps"), fillSteps);
    out.insert(QStringLiteral("fillOk"), fillOk);
    if (!fillOk)
        automationAppendFailure(failures, scope, QStringLiteral("automationFillAllCells failed"));
    automationQueueHeartbeat(QStringLiteral("%1 fill done ok=%2").arg(scope).arg(fillOk ? 1 : 0));

    clock.restart();
    QJsonArray switchSteps;
    const bool switchOk = grid->automationSwitchAllCells(switchMs, cycles, &switchSteps);
    out.insert(QStringLiteral("switchElapsedMs"), qint64(clock.elapsed()));
    out.insert(QStringLiteral("switchSteps"), switchSteps);
    out.insert(QStringLiteral("switchOk"), switchOk);
    if (!switchOk)
        automationAppendFailure(failures, scope, QStringLiteral("automationCycleActiveCells failed"));
    automationQueueHeartbeat(QStringLiteral("%1 switch done ok=%2").arg(scope).arg(switchOk ? 1 : 0));
    return finish(fillOk && switchOk);
}

bool Effectsform::runQueueTableAutomation(const QString& reportPath, bool realExternal)
{
    const EditReportHold selfTest(this, true); // nothing the run changes is the user's
    qputenv("REVUDAZEDE_AUTOMATION_QUEUE_LIGHTWEIGHT_CLONE", "1");
    const QString folder = QFileInfo(reportPath).absolutePath();
    QDir().mkpath(folder);
    qputenv("REVUDAZEDE_AUTOMATION_QUEUE_HEARTBEAT",
            (folder + QStringLiteral("/effects-queue-heartbeat.txt")).toLocal8Bit());
    automationQueueHeartbeat(QStringLiteral("queue automation begin"));

    QJsonObject report;
    QJsonArray failures;
    report.insert(QStringLiteral("featureId"), QStringLiteral("device.effects.queue_fill_switch"));
    report.insert(QStringLiteral("realExternal"), realExternal);

    const QJsonObject setup = setupQueueLayout(this, &failures);
    report.insert(QStringLiteral("setup"), setup);
    bool allOk = setup.value(QStringLiteral("ok")).toBool();

    const PhaseList phases = parsePhases(automationEnvText("REVUDAZEDE_AUTOMATION_QUEUE_PHASES"));
    report.insert(QStringLiteral("phases"), QJsonArray::fromStringList(phases.names));
    // A misspelt or wrong-case name would otherwise run nothing and pass.
    for (const QString& name : phases.unknown)
        automationAppendFailure(&failures, QStringLiteral("phases"), QStringLiteral("unknown phase: %1").arg(name));

    bool anyGridPhase = false;
    for (const GridPhase& phase : kGridPhases) {
        if (!requested(phases, phase) || automationHalted())
            continue;
        anyGridPhase = true;
        const QJsonObject record = runGridPhase(this, phase, &failures);
        report.insert(QLatin1String(phase.key), record);
        allOk = allOk && record.value(QStringLiteral("ok")).toBool();
    }

    CTabWidget* grid = g_effectQueueTable();
    if (phases.has("video") && !automationHalted()) {
        if (anyGridPhase && grid)
            report.insert(QStringLiteral("clearAfterManualPhase"), clearGrid(this, grid));
        QJsonObject record;
        allOk = automationFillAndSwitchQueue(&failures, QStringLiteral("phaseVideo"), VideoWidget, &record) && allOk;
        report.insert(QStringLiteral("phaseVideo"), record);
    }
    if (phases.has("common") && !automationHalted()) {
        if (phases.has("video") && grid)
            report.insert(QStringLiteral("clearBetweenPhases"), clearGrid(this, grid));
        QJsonObject record;
        allOk = automationFillAndSwitchQueue(&failures, QStringLiteral("phaseCommon"), listWidget, &record) && allOk;
        report.insert(QStringLiteral("phaseCommon"), record);
    }

    if (automationHalted())
        automationAppendFailure(&failures, QStringLiteral("queue_run"), automationStopMessage());
    bool success = failures.isEmpty() && allOk;
    report.insert(QStringLiteral("failures"), failures);
    report.insert(QStringLiteral("success"), success);
    const QString queueReportPath = folder + QStringLiteral("/effects-queue-report.json");
    // A detail report that is not on disk fails the run (nobody can read
    // what it tested), and the run's report says why.
    QString why;
    if (!writeIndented(queueReportPath, report, &why)) {
        success = false;
        automationAppendFailure(&failures, QStringLiteral("queue_report"),
                                QStringLiteral("report cannot be written: \"%1\" (%2)").arg(queueReportPath, why));
        report.insert(QStringLiteral("failures"), failures);
        report.insert(QStringLiteral("success"), success);
    }
    report.insert(QStringLiteral("queueReportPath"), queueReportPath);
    success = writeIndented(reportPath, report) && success;
    automationQueueHeartbeat(QStringLiteral("queue automation end success=%1").arg(success ? 1 : 0));
    qunsetenv("REVUDAZEDE_AUTOMATION_QUEUE_LIGHTWEIGHT_CLONE");
    return success;
}
