// The effects-panel self-test run: device connection, the fixture matrix,
// pressure playback, list sweeps, toolbox pages, brutal rounds and layout
// stress, one JSON report at the end.

#include "Effectsform.h"

#include "BuiltinEffectPlugins.h"
#include "DeviceManager.h"
#include "EffectCatalogue.h"
#include "EffectRegistry.h"
#include "EffectSendManager.h"
#include "EffectsAutomationContext.h"
#include "CListWidget.h"
#include "EffectsAutomationSupport.h"
#include "IEffect.h"
#include "MainWindowAutomation.h"
#include "MapLayout.h"
#include "MapRender.h"
#include "OutputRouting.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>
#include <QToolBox>
#include <QVector3D>

namespace effects_automation {

QJsonObject connectDevices(EffectsAutomationContext& ctx)
{
    const bool simulator = automationSwitchOn("REVUDAZEDE_AUTOMATION_SIMULATOR");
    const bool requested = simulator || automationSwitchOn("REVUDAZEDE_AUTOMATION_EFFECTS_CONNECT_DEVICES");
    QJsonObject record{{QStringLiteral("requested"), requested}, {QStringLiteral("simulator"), simulator}};
    if (!requested)
        return record;
    const QString scope = QStringLiteral("device_connect");
    DeviceManager* devices = deviceManager();
    if (!devices) {
        ctx.fail(scope, QStringLiteral("DMRef() is null"));
        record.insert(QStringLiteral("ok"), false);
        return record;
    }
    ctx.checkpoint(QStringLiteral("device connect begin"));
    devices->show();
    devices->applyThemeStyle();
    QCoreApplication::processEvents();
    automationClearDeviceList(devices);
    automationInvokeSlot(devices, "on_Seek_clicked");
    const int wait = ctx.realExternal ? 10000 : simulator ? 8000 : 1500;
    // Connecting is asked for: a made-up test device would let the step pass
    // with no controller on the network.
    const bool found = devices->automationWaitForDevice(wait, false);
    record.insert(QStringLiteral("searchWaitMs"), wait);
    record.insert(QStringLiteral("rows"), devices->deviceRowCount());
    record.insert(QStringLiteral("devicesFound"), found);
    // A stop inside the step's waits ends it there: the stop is the one
    // failure, not the devices it kept from being enabled.
    auto stoppedHere = [&] {
        record.insert(QStringLiteral("stopped"), true);
        record.insert(QStringLiteral("ok"), false);
        devices->close();
        QCoreApplication::processEvents();
        ctx.checkpoint(QStringLiteral("device connect stopped"));
        return record;
    };
    bool selected = false;
    if (found) {
        if (!ctx.holdFor(1000, scope))
            return stoppedHere();
        selected = devices->selectAllDevices();
    } else {
        ctx.fail(scope, QStringLiteral("no virtual devices found rows=%1").arg(devices->deviceRowCount()));
    }
    record.insert(QStringLiteral("selected"), selected);
    int enabledCount = 0;
    if (selected) {
        automationStartSelectedOutputs(devices);
        enabledCount = devices->outputDeviceCount();
    }
    record.insert(QStringLiteral("enabled"), enabledCount > 0);
    record.insert(QStringLiteral("enabledCount"), enabledCount);
    bool routeReady = false;
    int spaces = 0;
    int routes = 0;
    if (enabledCount <= 0) {
        if (found)
            ctx.fail(scope, QStringLiteral("failed to enable virtual devices"));
    } else {
        if (!ctx.holdFor(1000, scope))
            return stoppedHere();
        const OutputRoutingTable table = outputRouting().snapshot();
        spaces = table.universes.size();
        routes = table.universeTargets.size();
        routeReady = spaces > 0 && routes > 0;
        if (!routeReady)
            ctx.fail(scope, QStringLiteral("udp send route is empty after enabling devices"));
    }
    record.insert(QStringLiteral("udpRouteReady"), routeReady);
    record.insert(QStringLiteral("udpSpaces"), spaces);
    record.insert(QStringLiteral("udpRoutes"), routes);
    devices->close();
    QCoreApplication::processEvents();
    record.insert(QStringLiteral("ok"), found && enabledCount > 0 && routeReady);
    ctx.checkpoint(QStringLiteral("device connect end rows=%1 enabled=%2 route=%3")
                       .arg(devices->deviceRowCount())
                       .arg(enabledCount)
                       .arg(routeReady ? 1 : 0));
    return record;
}

QJsonObject runLayoutStress(EffectsAutomationContext& ctx)
{
    const bool enabled = automationSwitchOn("REVUDAZEDE_AUTOMATION_LAYOUT_STRESS");
    QJsonObject record{{QStringLiteral("enabled"), enabled}};
    if (!enabled)
        return record;
    const QString scope = QStringLiteral("layout_stress");
    MapRender* stack = ctx.panel->MAP_REND;
    if (!stack || !g_mapLayout()) {
        ctx.fail(scope, QStringLiteral("MAP_REND or mapLayoutRef() is null"));
        return record;
    }
    const QList<IEffect*> prototypes = automationCollectPrototypes(ctx.panel->listWidget, 1);
    if (prototypes.isEmpty()) {
        ctx.fail(scope, QStringLiteral("no effect prototype available"));
        return record;
    }
    QJsonArray preclean;
    removeAllLayers(ctx, QStringLiteral("layout_stress_preclean"), &preclean);
    record.insert(QStringLiteral("preclean"), preclean);
    IEffect* clone = prototypes.first()->cloneNewObj();
    const bool added = clone && stack->AddRender(clone);
    if (clone && !added)
        disposeEffect(clone);
    record.insert(QStringLiteral("effectAdded"), added);
    record.insert(QStringLiteral("effectTitle"), prototypes.first()->effectTitle());
    if (!added) {
        ctx.fail(scope, QStringLiteral("AddRender failed"));
        return record;
    }
    stack->StartMapRender(0);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    stack->renderFrameSynchronously();
    const QJsonArray steps = disruptLayoutDuringPlayback(&ctx.failures, ctx.checkpointFn(), scope, true);
    ctx.checkpoint(QStringLiteral("layout_stress playback settle"));
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() <= 499) {
        if (!ctx.pollControl(QStringLiteral("layout_stress_playback")))
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    QJsonArray cleanup;
    removeAllLayers(ctx, QStringLiteral("layout_stress_cleanup"), &cleanup, true);
    record.insert(QStringLiteral("steps"), steps);
    record.insert(QStringLiteral("cleanup"), cleanup);
    record.insert(QStringLiteral("finalLayerCount"), stack->layerCount());
    record.insert(QStringLiteral("finalRightTabCount"), stack->count());
    return record;
}

// The effect libraries the program ships and that did not load, or that
// load but offer no effect: each one is named, since either only makes the
// lists shorter.
QJsonObject checkShippedLibraries(EffectsAutomationContext& ctx)
{
    QStringList notLoaded = shippedEffectLibrariesNotLoaded();
    for (const QString& name : qAsConst(notLoaded))
        ctx.fail(QStringLiteral("effect_libraries"),
                 QStringLiteral("shipped effect library did not load: %1").arg(name));
    QStringList offering = shippedEffectLibraries();
    for (const QString& name : qAsConst(shippedEffectLibrariesWithoutEffects()))
        offering.removeAll(name);
    for (const QString& name : effect_catalogue::librariesOfferingNoEffect(effectRegistry(), offering)) {
        ctx.fail(QStringLiteral("effect_libraries"),
                 QStringLiteral("shipped effect library did not load: %1 (it loads but offers no effect)").arg(name));
        notLoaded << name;
    }
    return QJsonObject{{QStringLiteral("shipped"), shippedEffectLibraries().size()},
                       {QStringLiteral("notLoaded"), QJsonArray::fromStringList(notLoaded)}};
}

// A selection tested what it asked for only when every token matched an
// effect of a swept list and at least one selected effect was played
// (skipped items play nothing).
void checkSelection(EffectsAutomationContext& ctx)
{
    for (const QString& failure : selectionFailures(ctx.selectionTokens, ctx.matchedTokens, ctx.lists,
                                                    automationEnvText("REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION")))
        ctx.fail(QStringLiteral("effects_selection"), failure);
}

} // namespace effects_automation

bool Effectsform::runGuiSystemAutomation(const QString& reportPath, bool realExternal)
{
    const EditReportHold selfTest(this, true); // nothing the run changes is the user's
    using namespace effects_automation;
    EffectsAutomationContext ctx;
    ctx.panel = this;
    ctx.reportPath = reportPath;
    ctx.realExternal = realExternal;
    const QString folder = QFileInfo(reportPath.isEmpty() ? QStringLiteral("./x") : reportPath).absolutePath();
    QDir().mkpath(folder);
    ctx.checkpointPath = folder + QStringLiteral("/effects-checkpoint.txt");
    ctx.readEnvironment();
    ctx.checkpoint(QStringLiteral("begin"));
    ctx.writeFeatureRow(QStringLiteral("effects_full"), QStringLiteral("running"), QStringLiteral("特效完整测试开始"));
    // A pause asked for inside a long step (the matrix set-up) is shown as
    // pending until the next poll takes it, also between checkpoints.
    QTimer pendingPause;
    pendingPause.setInterval(1000);
    QObject::connect(&pendingPause, &QTimer::timeout, [&ctx] { ctx.notePendingPause(); });
    pendingPause.start();

    QJsonObject report;
    report.insert(QStringLiteral("realExternal"), realExternal);
    report.insert(QStringLiteral("effectLibraries"), checkShippedLibraries(ctx));
    // The set-up takes a pause between its steps and inside its waits; a
    // stop skips what is left of it.
    const QString setupStage = QStringLiteral("effects_setup");
    const QJsonObject skipped{{QStringLiteral("stopped"), true}};
    report.insert(QStringLiteral("deviceConnect"), ctx.pollControl(setupStage) ? connectDevices(ctx) : skipped);

    ensureDefaultRender();
    report.insert(QStringLiteral("realMatrixSetup"),
                  ctx.pollControl(setupStage) ? setupMatrixAndLampLibrary(&ctx.failures, ctx.checkpointFn()) : skipped);
    ctx.pollControl(setupStage);
    if (MapLayout* layout = g_mapLayout()) {
        X = std::max(1, layout->LengthX);
        Y = std::max(1, layout->WidthY);
        Z = std::max(1, layout->HeightZ);
    } else {
        X = std::max(1, X);
        Y = std::max(1, Y);
        Z = std::max(1, Z);
    }
    if (EffectSendManager* manager = g_effectSendManager()) {
        manager->CurMat = QVector3D(X, Y, Z);
        if (MAP_REND)
            MAP_REND->setEffectManager(manager);
    }
    if (MAP_REND && g_mapLayout())
        MAP_REND->setMapLayout(g_mapLayout());
    report.insert(QStringLiteral("matrixX"), X);
    report.insert(QStringLiteral("matrixY"), Y);
    report.insert(QStringLiteral("matrixZ"), Z);

    ctx.sampleCount = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_EFFECTS_SAMPLE_COUNT", 0, 0, INT_MAX);
    ctx.selectionTokens = selectionTokens(automationEnvText("REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION"));
    qint64 seed = 0;
    if (!automationEnvInt("REVUDAZEDE_AUTOMATION_EFFECTS_RANDOM_SEED", &seed))
        seed = QDateTime::currentMSecsSinceEpoch();
    ctx.random.seed(quint32(seed));

    report.insert(QStringLiteral("pressurePlayback"), runPressurePlayback(ctx));

    if (automationSwitchOn("REVUDAZEDE_AUTOMATION_EFFECTS_SKIP_LISTS")) {
        ctx.lists.append(QJsonObject{{QStringLiteral("skipped"), true},
                                     {QStringLiteral("reason"),
                                      QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SKIP_LISTS=1")}});
    } else {
        const struct
        {
            QListWidget* list;
            const char* name;
            int cap;
        } sweeps[] = {{listWidget, "commonEffects", 0},
                      {VideoWidget, "videoEffects", 0},
                      {AiWidget, "aiEffects", 0},
                      {VodovaVoziroWidget, "vodovaVoziros", 2}};
        for (const auto& sweep : sweeps)
            if (!ctx.halted())
                sweepEffectList(ctx, sweep.list, QLatin1String(sweep.name), sweep.cap);
        if (!ctx.halted())
            checkSelection(ctx);
    }
    if (!ctx.halted() && toolBox) {
        ctx.checkpoint(QStringLiteral("toolbox pages begin"));
        for (int i = 0; i < toolBox->count(); ++i) {
            toolBox->setCurrentIndex(i);
            QCoreApplication::processEvents();
        }
        ctx.checkpoint(QStringLiteral("toolbox pages end"));
    }
    report.insert(QStringLiteral("lists"), ctx.lists);

    if (automationSwitchOn("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL") && !ctx.halted())
        report.insert(QStringLiteral("brutal"), runBrutalRounds(ctx));
    else
        report.insert(QStringLiteral("brutal"), QJsonObject{{QStringLiteral("enabled"), false}});

    if (ctx.halted())
        report.insert(QStringLiteral("layoutStress"), QJsonObject{{QStringLiteral("enabled"), false}});
    else
        report.insert(QStringLiteral("layoutStress"), runLayoutStress(ctx));

    const bool success = ctx.failures.isEmpty() && !ctx.stopped;
    // A fault that halted the run (a FIFO at a path it writes) fails it; only
    // the control file and the stop signals stop it.
    const bool stopped = ctx.stopped && automationHaltKind() != AutomationHaltKind::Fault;
    report.insert(QStringLiteral("failures"), ctx.failures);
    report.insert(QStringLiteral("stopped"), stopped);
    report.insert(QStringLiteral("success"), success);
    // The last row tells the run's final verdict, so it follows the report:
    // a run whose report is lost has failed, whatever its phases found.
    bool written = true;
    if (!reportPath.isEmpty()) {
        QDir().mkpath(QFileInfo(reportPath).absolutePath());
        written = automationWriteReport(reportPath, report, QStringLiteral("effects automation"));
    }
    const bool passed = success && written;
    const QString status = stopped ? QStringLiteral("stopped")
        : passed                       ? QStringLiteral("passed")
                                       : QStringLiteral("failed");
    ctx.writeFeatureRow(QStringLiteral("effects_full"), status,
                        passed ? QStringLiteral("特效完整测试通过") : QStringLiteral("特效完整测试未通过"));
    return passed;
}
