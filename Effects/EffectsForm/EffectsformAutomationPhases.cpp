// The effects self-test's layer phases: remove-all, pressure playback, the
// list sweeps and the brutal layer rounds, all on the panel's default stack.

#include "EffectsAutomationContext.h"

#include "EffectSendManager.h"
#include "CListWidget.h"
#include "EffectsAutomationSupport.h"
#include "Effectsform.h"
#include "IEffect.h"
#include "MainWindowAutomation.h"
#include "MapLayout.h"
#include "MapRender.h"
#include "effectSet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QThread>

#include <cmath>

namespace effects_automation {

void disposeEffect(IEffect* effect)
{
    if (!effect)
        return;
    effect->detachMapPreviewUi();
    effect->freeMyObject();
    delete effect;
}

QJsonArray stringArray(const QStringList& texts)
{
    QJsonArray out;
    for (const QString& t : texts)
        out.append(t);
    return out;
}

bool anyForegroundTimeout(const QStringList& steps)
{
    for (const QString& s : steps)
        if (s.contains(QLatin1String("foreground-timeout")))
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Remove-all

bool removeAllLayers(EffectsAutomationContext& ctx, const QString& label, QJsonArray* steps, bool cleanup)
{
    MapRender* stack = ctx.panel ? ctx.panel->MAP_REND : nullptr;
    if (!stack)
        return false;
    bool result = true;
    EffectSendManager* manager = g_effectSendManager();
    const int runState = manager ? manager->runStata() : 0;
    if (manager)
        manager->setRunStata(0);
    if (stack->layerCount() > 0) {
        ctx.checkpoint(QStringLiteral("%1 pause before remove layerCount=%2").arg(label).arg(stack->layerCount()));
        const bool stoppedOk = stack->stopAndWait(3000);
        ctx.checkpoint(QStringLiteral("%1 stop render loop before remove done ok=%2 layerCount=%3")
                           .arg(label)
                           .arg(stoppedOk ? 1 : 0)
                           .arg(stack->layerCount()));
        const bool idle = stack->waitUntilIdle(3000);
        ctx.checkpoint(QStringLiteral("%1 wait render idle before remove done ok=%2 layerCount=%3")
                           .arg(label)
                           .arg(idle ? 1 : 0)
                           .arg(stack->layerCount()));
        if (!(stoppedOk && idle)) {
            ctx.fail(label, QStringLiteral("render loop did not stop before remove"));
            result = false;
        }
    }
    if (stack->layerCount() > 0) {
        QJsonObject record{{QStringLiteral("action"), QStringLiteral("remove_all")},
                           {QStringLiteral("beforeLayerCount"), stack->layerCount()},
                           {QStringLiteral("beforeRightTabCount"), stack->count()}};
        ctx.checkpoint(QStringLiteral("%1 remove all synchronously begin").arg(label));
        // A clean-up removal always runs, also after a stop, so a stopped
        // run leaves no layers behind; a pre-clean honours the stop.
        const int removed =
            cleanup || ctx.pollControl(label) ? stack->removeAllLayersSynchronously(true) : -1;
        ctx.checkpoint(QStringLiteral("%1 remove all synchronously end removed=%2").arg(label).arg(removed));
        record.insert(QStringLiteral("removed"), removed);
        record.insert(QStringLiteral("ok"), removed >= 0);
        record.insert(QStringLiteral("afterLayerCount"), stack->layerCount());
        record.insert(QStringLiteral("afterRightTabCount"), stack->count());
        if (steps)
            steps->append(record);
        if (removed < 0) {
            ctx.fail(label, QStringLiteral("removeAllLayersSynchronously failed"));
            result = false;
        }
    }
    if (stack->layerCount() != 0) {
        ctx.fail(label, QStringLiteral("layerCount is %1 after remove all").arg(stack->layerCount()));
        result = false;
    }
    if (stack->count() != 0) {
        ctx.fail(label, QStringLiteral("right tab count is %1 after remove all").arg(stack->count()));
        result = false;
    }
    if (manager && runState != 0)
        manager->setRunStata(runState);
    return result;
}

// ---------------------------------------------------------------------------
// Pressure playback

QJsonObject runPressurePlayback(EffectsAutomationContext& ctx)
{
    QJsonObject result;
    qint64 lamps = 0;
    automationEnvInt("REVUDAZEDE_AUTOMATION_EFFECTS_PRESSURE_LAMPS", &lamps);
    const int seconds = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_EFFECTS_PRESSURE_SECONDS", 1, 1, 86400);
    const bool enabled = lamps > 0;
    result.insert(QStringLiteral("enabled"), enabled);
    result.insert(QStringLiteral("requestedLamps"), qint64(std::max<qint64>(0, lamps)));
    result.insert(QStringLiteral("playbackSeconds"), seconds);
    if (!enabled)
        return result;
    const QString scope = QStringLiteral("maplayout_pressure");
    MapRender* stack = ctx.panel ? ctx.panel->MAP_REND : nullptr;
    if (!stack) {
        ctx.fail(scope, QStringLiteral("MAP_REND is null"));
        return result;
    }
    const QList<IEffect*> prototypes = automationCollectPrototypes(ctx.panel->listWidget, 1);
    result.insert(QStringLiteral("prototypeCount"), prototypes.size());
    if (prototypes.isEmpty()) {
        ctx.fail(scope, QStringLiteral("no common effect prototype available"));
        return result;
    }
    IEffect* prototype = prototypes.first();
    ctx.checkpoint(QStringLiteral("pressure playback begin lamps=%1 seconds=%2").arg(lamps).arg(seconds));
    QJsonArray preclean;
    removeAllLayers(ctx, QStringLiteral("maplayout_pressure_preclean"), &preclean);
    result.insert(QStringLiteral("preclean"), preclean);
    ctx.panel->attachRenderView(stack);
    ctx.panel->curRender = stack;

    IEffect* clone = prototype->cloneNewObj();
    const bool added = clone && stack->AddRender(clone);
    if (clone && !added)
        disposeEffect(clone);
    MapLayout* layout = g_mapLayout();
    result.insert(QStringLiteral("effectAdded"), added);
    result.insert(QStringLiteral("effectTitle"), prototype->effectTitle());
    result.insert(QStringLiteral("lampItems"), layout ? layout->itemsById.size() : 0);
    result.insert(QStringLiteral("storageAttributes"), layout ? layout->fixturesByUniverse.size() : 0);
    if (!added) {
        ctx.fail(scope, QStringLiteral("AddRender failed for pressure playback"));
        return result;
    }
    stack->StartMapRender(0);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < qint64(seconds) * 1000) {
        if (ctx.stopped || !ctx.pollControl(scope))
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    if (ctx.stopped)
        ctx.fail(scope, QStringLiteral("stopped during pressure playback"));
    stack->PauseMapRender(0);
    QJsonArray cleanup;
    removeAllLayers(ctx, QStringLiteral("maplayout_pressure_cleanup"), &cleanup, true);
    result.insert(QStringLiteral("finalCleanup"), cleanup);
    result.insert(QStringLiteral("elapsedMs"), timer.elapsed());
    result.insert(QStringLiteral("finalLayerCount"), stack->layerCount());
    result.insert(QStringLiteral("finalRightTabCount"), stack->count());
    ctx.checkpoint(QStringLiteral("pressure playback end elapsedMs=%1").arg(timer.elapsed()));
    return result;
}

// ---------------------------------------------------------------------------
// List sweep

void sweepEffectList(EffectsAutomationContext& ctx, QListWidget* list, const QString& name, int cap)
{
    ctx.checkpoint(QStringLiteral("list %1 begin").arg(name));
    QJsonObject record{{QStringLiteral("name"), name}, {QStringLiteral("count"), list ? list->count() : 0}};
    QJsonArray items;
    if (!list) {
        ctx.fail(name, QStringLiteral("list widget is null"));
        record.insert(QStringLiteral("items"), items);
        ctx.lists.append(record);
        return;
    }
    // Without a selection every list is to be swept: an empty one tested
    // nothing (a plug-in missing from the effects folder shortens a list).
    if (list->count() == 0 && ctx.selectionTokens.isEmpty())
        ctx.fail(name, QStringLiteral("list %1 is empty").arg(name));
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << (list->item(i) ? list->item(i)->text() : QString());
    for (const QString& token : qAsConst(ctx.selectionTokens))
        for (int i = 0; i < texts.size() && !ctx.matchedTokens.contains(token); ++i)
            if (tokenMatches(token, name, i, texts.at(i)))
                ctx.matchedTokens.insert(token);
    const QList<int> rows = selectRows(texts, name, ctx.selectionTokens, cap, ctx.sampleCount, &ctx.random);
    QJsonArray selected;
    for (int r : rows)
        selected.append(r);
    record.insert(QStringLiteral("selectedIndexes"), selected);
    record.insert(QStringLiteral("sampleCount"), ctx.sampleCount);
    record.insert(QStringLiteral("selectionTokens"), stringArray(ctx.selectionTokens));

    MapRender* stack = ctx.panel->MAP_REND;
    for (int r : rows) {
        if (ctx.halted())
            break;
        if (!ctx.pollControl(QStringLiteral("effects_list_") + name))
            break;
        ctx.checkpoint(QStringLiteral("list %1 item %2 begin").arg(name).arg(r));
        if (!ctx.waitForeground(QStringLiteral("list_%1_item_%2_begin").arg(name).arg(r)))
            break;
        QListWidgetItem* item = list->item(r);
        QJsonObject entry{{QStringLiteral("index"), r},
                          {QStringLiteral("title"), item ? item->text() : QString()},
                          {QStringLiteral("stacked"), false},
                          {QStringLiteral("replaced"), false}};
        if (!item) {
            ctx.fail(name, QStringLiteral("null item at %1").arg(r));
            items.append(entry);
            continue;
        }
        list->setCurrentItem(item);
        QCoreApplication::processEvents();
        IEffect* prototype = item->data(Qt::UserRole).value<IEffect*>();
        if (!prototype) {
            entry.insert(QStringLiteral("skipped"), QStringLiteral("no IEffect data"));
            items.append(entry);
            continue;
        }
        const QString text = item->text();
        if (automationIsMusicRhythmText(text)) {
            entry.insert(QStringLiteral("skipped"), QStringLiteral("music-rhythm-memory-risk"));
            items.append(entry);
            ctx.checkpoint(QStringLiteral("list %1 item %2 skipped unsafe").arg(name).arg(r));
            continue;
        }
        if (stack) {
            ctx.panel->attachRenderView(stack);
            ctx.panel->curRender = stack;
        }
        // A pause is taken before each step of the item too, so it holds
        // within one step; a stop keeps the item as far as it got.
        const QString itemStage = QStringLiteral("effects_list_") + name;
        auto stopAt = [&] {
            if (ctx.pollControl(itemStage))
                return false;
            items.append(entry);
            return true;
        };
        if (stopAt())
            break;
        ctx.checkpoint(QStringLiteral("list %1 item %2 clone stack").arg(name).arg(r));
        if (IEffect* clone = prototype->cloneNewObj()) {
            ctx.checkpoint(QStringLiteral("list %1 item %2 add render").arg(name).arg(r));
            const bool added = stack && stack->AddRender(clone);
            entry.insert(QStringLiteral("stacked"), added);
            if (!added) {
                disposeEffect(clone);
                ctx.fail(name, QStringLiteral("AddRender failed for %1").arg(text));
            }
        } else {
            ctx.fail(name, QStringLiteral("cloneNewObj failed for %1").arg(text));
        }
        if (stack)
            stack->renderFrameSynchronously();
        QCoreApplication::processEvents();

        if (stopAt())
            break;
        ctx.checkpoint(QStringLiteral("list %1 item %2 clone replace").arg(name).arg(r));
        if (IEffect* clone = prototype->cloneNewObj()) {
            if (!stack) {
                disposeEffect(clone);
                ctx.fail(name, QStringLiteral("MAP_REND is null for replace %1").arg(text));
            } else {
                ctx.checkpoint(QStringLiteral("list %1 item %2 replace render").arg(name).arg(r));
                if (stack->replaceAllLayers(clone)) {
                    stack->renderFrameSynchronously();
                    entry.insert(QStringLiteral("replaced"), true);
                } else {
                    // The stack kept its layers and the copy stays ours.
                    disposeEffect(clone);
                    ctx.fail(name, QStringLiteral("replaceAllLayers failed for %1").arg(text));
                }
            }
        } else {
            ctx.fail(name, QStringLiteral("replace clone failed for %1").arg(text));
        }
        QCoreApplication::processEvents();

        if (stopAt())
            break;
        if (effectSet* inspector = g_effectSet()) {
            ctx.checkpoint(QStringLiteral("list %1 item %2 effectSet actions").arg(name).arg(r));
            if (!ctx.waitForeground(QStringLiteral("list_%1_item_%2_effectSet").arg(name).arg(r)))
                break;
            if (stack)
                ctx.panel->attachRenderView(stack);
            inspector->setRender(stack);
            inspector->setCurrentEffect(stack ? stack->currentEffect() : nullptr);
            const QString stage = QStringLiteral("effects_list_") + name;
            QStringList actions;
            int count = 0;
            {
                // Pauses and a stop seen inside the driver leave the run's
                // rows as if seen between items.
                AutomationControlScope control([&] { ctx.recordPause(stage); }, [&] { ctx.recordStop(stage); });
                count = inspector->runAutomationActions(&actions, ctx.realExternal);
            }
            entry.insert(QStringLiteral("effectSetActionCount"), count);
            entry.insert(QStringLiteral("effectSetActions"), stringArray(actions));
            if (count < 0 || anyForegroundTimeout(actions)) {
                // A stop seen inside the driver is the user's stop, not a
                // lost window.
                if (!actions.isEmpty() && actions.last().startsWith(QLatin1String("control-stop/"))) {
                    ctx.recordStop(stage);
                } else {
                    ctx.fail(name, QStringLiteral("foreground timeout during effectSet actions at item %1").arg(r));
                    ctx.foregroundLost = true;
                }
            }
        }
        entry.insert(QStringLiteral("layerCount"), stack ? stack->layerCount() : 0);
        items.append(entry);
        ctx.checkpoint(QStringLiteral("list %1 item %2 end").arg(name).arg(r));
    }
    record.insert(QStringLiteral("items"), items);
    ctx.lists.append(record);
}

// ---------------------------------------------------------------------------
// Brutal rounds

QJsonObject runBrutalRounds(EffectsAutomationContext& ctx)
{
    QJsonObject brutal{{QStringLiteral("enabled"), true}};
    const int rounds = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL_ROUNDS", 1, 1, INT_MAX);
    const int target = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL_LAYERS", 1, 1, 10);
    const bool allBatches = automationSwitchOn("REVUDAZEDE_AUTOMATION_EFFECTS_ALL_BATCHES");
    const int batchStart = allBatches
        ? automationEnvIntBounded("REVUDAZEDE_AUTOMATION_EFFECTS_BATCH_START", 0, 0, INT_MAX)
        : 0;
    const int playbackMs =
        automationEnvIntBounded("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL_PLAYBACK_MS", 1000, 100, INT_MAX);
    const bool layoutStress = automationSwitchOn("REVUDAZEDE_AUTOMATION_LAYOUT_STRESS");

    QList<IEffect*> prototypes;
    if (allBatches) {
        automationCollectUniquePrototypes(&prototypes, ctx.panel->listWidget);
        automationCollectUniquePrototypes(&prototypes, ctx.panel->AiWidget);
        automationCollectUniquePrototypes(&prototypes, ctx.panel->VideoWidget);
    } else {
        prototypes = automationCollectPrototypes(ctx.panel->listWidget, target);
    }
    QJsonArray titles;
    for (IEffect* p : prototypes)
        titles.append(p ? p->effectTitle() : QString());
    brutal.insert(QStringLiteral("rounds"), rounds);
    brutal.insert(QStringLiteral("targetLayers"), target);
    brutal.insert(QStringLiteral("allBatches"), allBatches);
    brutal.insert(QStringLiteral("prototypeStartOffset"), batchStart);
    brutal.insert(QStringLiteral("prototypeCount"), prototypes.size());
    brutal.insert(QStringLiteral("prototypeTitles"), titles);

    MapRender* stack = ctx.panel->MAP_REND;
    QJsonArray roundsReport;
    if (!stack) {
        ctx.fail(QStringLiteral("brutal"), QStringLiteral("MAP_REND is null"));
        brutal.insert(QStringLiteral("roundsReport"), roundsReport);
        return brutal;
    }
    const int count = prototypes.size();
    if (!allBatches && count < target)
        ctx.fail(QStringLiteral("brutal"), QStringLiteral("only %1 prototypes for %2 target layers").arg(count).arg(target));
    if (allBatches && count == 0)
        ctx.fail(QStringLiteral("brutal_all_batches"), QStringLiteral("no effect prototypes found"));

    ctx.checkpoint(QStringLiteral("brutal preclean clear effects"));
    stack->releaseAllLayers();
    QCoreApplication::processEvents();
    QJsonArray preclean;
    if (stack->layerCount() > 0) {
        removeAllLayers(ctx, QStringLiteral("brutal_preclean"), &preclean);
        if (stack->layerCount() > 0)
            ctx.fail(QStringLiteral("brutal_preclean"),
                     QStringLiteral("layerCount is %1 after ClearEffects").arg(stack->layerCount()));
    }
    brutal.insert(QStringLiteral("preclean"), preclean);

    const int batches =
        allBatches ? std::max(1, int(std::ceil(double(std::max(0, count - batchStart)) / target))) : 1;
    effectSet* inspector = g_effectSet();
    for (int round = 1; round <= rounds && !ctx.halted(); ++round) {
        if (!ctx.pollControl(QStringLiteral("effects_brutal")))
            break;
        int offset = batchStart;
        for (int batch = 1; batch <= batches && !ctx.halted(); ++batch, offset += target) {
            if (!ctx.pollControl(QStringLiteral("effects_brutal_batch")))
                break;
            const int start = allBatches ? offset : 0;
            const int end = allBatches ? std::min(count, offset + target) : std::min(count, target);
            const QString label = allBatches ? QStringLiteral("brutal_round_%1_batch_%2").arg(round).arg(batch)
                                             : QStringLiteral("brutal_round_%1").arg(round);
            const int expected = std::max(0, end - start);
            QJsonObject report{{QStringLiteral("round"), round},
                               {QStringLiteral("batch"), batch},
                               {QStringLiteral("batchStart"), allBatches ? start : 0},
                               {QStringLiteral("expectedLayers"), expected}};
            ctx.checkpoint(QStringLiteral("%1 begin").arg(label));
            if (expected == 0 || !ctx.waitForeground(label + QStringLiteral("_begin")))
                break; // on to the next round
            QJsonArray addSteps, parameterSteps, removeSteps;

            for (int i = 0; i < end - start && !ctx.halted(); ++i) {
                const int p = start + i;
                if (!ctx.pollControl(label + QStringLiteral("_add")))
                    break;
                ctx.checkpoint(QStringLiteral("%1 add %2").arg(label).arg(i));
                if (!ctx.waitForeground(label + QStringLiteral("_add_") + QString::number(p)))
                    break;
                IEffect* prototype = prototypes.value(p);
                ctx.checkpoint(QStringLiteral("%1 add %2 foreground ok title=%3")
                                   .arg(label)
                                   .arg(i)
                                   .arg(prototype ? prototype->effectTitle() : QStringLiteral("<null>")));
                ctx.checkpoint(QStringLiteral("%1 add %2 before json").arg(label).arg(i));
                QJsonObject add{{QStringLiteral("action"), QStringLiteral("add")},
                                {QStringLiteral("index"), i},
                                {QStringLiteral("prototypeIndex"), p}};
                ctx.checkpoint(QStringLiteral("%1 add %2 before counts").arg(label).arg(i));
                add.insert(QStringLiteral("beforeLayerCount"), stack->layerCount());
                add.insert(QStringLiteral("beforeRightTabCount"), stack->count());
                ctx.checkpoint(QStringLiteral("%1 add %2 before title insert").arg(label).arg(i));
                add.insert(QStringLiteral("effectTitle"), prototype ? prototype->effectTitle() : QString());
                ctx.checkpoint(QStringLiteral("%1 add %2 before clone").arg(label).arg(i));
                IEffect* clone = prototype ? prototype->cloneNewObj() : nullptr;
                ctx.checkpoint(
                    QStringLiteral("%1 add %2 clone done instance=%3").arg(label).arg(i).arg(clone ? 1 : 0));
                bool added = false;
                if (clone) {
                    added = stack->AddRender(clone);
                    ctx.checkpoint(
                        QStringLiteral("%1 add %2 AddRender done ok=%3").arg(label).arg(i).arg(added ? 1 : 0));
                    if (!added)
                        disposeEffect(clone);
                }
                QCoreApplication::processEvents();
                add.insert(QStringLiteral("ok"), added);
                add.insert(QStringLiteral("afterLayerCount"), stack->layerCount());
                add.insert(QStringLiteral("afterRightTabCount"), stack->count());
                addSteps.append(add);
                if (!added)
                    ctx.fail(label, QStringLiteral("AddRender failed at index %1").arg(p));
            }
            report.insert(QStringLiteral("afterAddLayerCount"), stack->layerCount());
            report.insert(QStringLiteral("afterAddRightTabCount"), stack->count());
            if (stack->layerCount() != expected)
                ctx.fail(label, QStringLiteral("expected %1 layers after add, got %2").arg(expected).arg(stack->layerCount()));
            if (stack->count() != expected)
                ctx.fail(label, QStringLiteral("expected %1 right tabs after add, got %2").arg(expected).arg(stack->count()));

            for (int i = 0; i < stack->layerCount() && !ctx.halted(); ++i) {
                if (!ctx.pollControl(label + QStringLiteral("_parameters")))
                    break;
                ctx.checkpoint(QStringLiteral("%1 right tab param %2").arg(label).arg(i));
                if (!ctx.waitForeground(label + QStringLiteral("_param_") + QString::number(i)))
                    break;
                QJsonObject step{{QStringLiteral("action"), QStringLiteral("right_tab_parameters")},
                                 {QStringLiteral("index"), i}};
                stack->setCurrentIndex(i);
                step.insert(QStringLiteral("currentRightTabIndex"), stack->currentIndex());
                step.insert(QStringLiteral("rightTabCount"), stack->count());
                IEffect* layer = stack->layerAt(i);
                step.insert(QStringLiteral("effectTitle"), layer ? layer->effectTitle() : QString());
                if (inspector) {
                    ctx.panel->attachRenderView(stack);
                    inspector->setRender(stack);
                    inspector->setCurrentEffect(layer);
                    QWidget* panel = layer ? layer->TabWidgetUI() : nullptr;
                    step.insert(QStringLiteral("effectPanelObjectName"), panel ? panel->objectName() : QString());
                    const QString stage = label + QStringLiteral("_parameters");
                    QStringList actions;
                    int n = 0;
                    {
                        AutomationControlScope control([&] { ctx.recordPause(stage); },
                                                       [&] { ctx.recordStop(stage); });
                        n = effectSet::runAutomationParameterActionsOn(panel, &actions, false);
                    }
                    const bool stopSeen =
                        !actions.isEmpty() && actions.last().startsWith(QLatin1String("control-stop/"));
                    const bool timeout = n < 0 || anyForegroundTimeout(actions);
                    const bool ok = !timeout && layer && n > 0;
                    step.insert(QStringLiteral("ok"), ok);
                    step.insert(QStringLiteral("effectSetActionCount"), n);
                    step.insert(QStringLiteral("effectSetActions"), stringArray(actions));
                    if (stopSeen) {
                        // A stop inside the driver is the user's stop.
                        ctx.recordStop(stage);
                    } else if (timeout) {
                        ctx.fail(label, QStringLiteral("foreground timeout during parameter automation at layer %1").arg(i));
                    } else if (!ok) {
                        ctx.fail(label, QStringLiteral("parameter automation failed at layer %1").arg(i));
                    }
                } else {
                    step.insert(QStringLiteral("ok"), false);
                    ctx.fail(label, QStringLiteral("m_effectSetRef() is null at layer %1").arg(i));
                }
                parameterSteps.append(step);
                QCoreApplication::processEvents();
            }

            QElapsedTimer playback;
            playback.start();
            if (stack->layerCount() > 0) {
                ctx.checkpoint(QStringLiteral("%1 playback begin").arg(label));
                const bool rebuild = round == rounds && batch == batches;
                bool disrupted = false;
                while (playback.elapsed() < playbackMs && !ctx.halted()) {
                    if (!ctx.pollControl(label + QStringLiteral("_playback")))
                        break;
                    stack->renderFrameSynchronously();
                    if (layoutStress && !disrupted) {
                        report.insert(QStringLiteral("layoutMutate"),
                                      disruptLayoutDuringPlayback(&ctx.failures, ctx.checkpointFn(), label, rebuild));
                        disrupted = true;
                    }
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                    QThread::msleep(50);
                }
                ctx.checkpoint(QStringLiteral("%1 playback end elapsed=%2").arg(label).arg(playback.elapsed()));
            }
            report.insert(QStringLiteral("playbackMs"), playback.elapsed());
            report.insert(QStringLiteral("playbackLayerCount"), stack->layerCount());

            ctx.checkpoint(QStringLiteral("%1 remove all").arg(label));
            removeAllLayers(ctx, label, &removeSteps, true);
            report.insert(QStringLiteral("addSteps"), addSteps);
            report.insert(QStringLiteral("parameterSteps"), parameterSteps);
            report.insert(QStringLiteral("removeSteps"), removeSteps);
            report.insert(QStringLiteral("afterRemoveLayerCount"), stack->layerCount());
            report.insert(QStringLiteral("afterRemoveRightTabCount"), stack->count());
            roundsReport.append(report);
            ctx.checkpoint(QStringLiteral("%1 end").arg(label));
        }
    }

    QJsonArray finalCleanup;
    removeAllLayers(ctx, QStringLiteral("brutal_final_cleanup"), &finalCleanup, true);
    brutal.insert(QStringLiteral("finalCleanup"), finalCleanup);
    brutal.insert(QStringLiteral("roundsReport"), roundsReport);
    brutal.insert(QStringLiteral("finalLayerCount"), stack->layerCount());
    brutal.insert(QStringLiteral("finalRightTabCount"), stack->count());
    return brutal;
}

} // namespace effects_automation
