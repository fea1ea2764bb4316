// Random user actions during queue switching: each call rebuilds the table
// of what the interface offers (queue cells, tool box pages, effect lists,
// the map's Z view and undo/redo/overlap, blend modes, Common FX, effect
// parameters, the frame frequency, the preview) and draws from it.

#include "EffectsRandomActions.h"

#include "CSliderSpinbox.h"
#include "CListWidget.h"
#include "CTabWidget.h"
#include "Effectsform.h"
#include "IEffect.h"
#include "MainWindowAutomation.h"
#include "MapLayout.h"
#include "MapRender.h"
#include "QueueStack.h"
#include "RenderOutput.h"
#include "effectSet.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QToolBox>

namespace queue_random {

namespace {

constexpr int kSwitchWaitMs = 5000;

void pump(int ms)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
}

int below(QRandomGenerator& random, int n)
{
    return n > 0 ? int(random.bounded(quint32(n))) : 0;
}

bool pickRow(QRandomGenerator& random, QListWidget* list)
{
    const int row = below(random, list->count());
    list->setCurrentRow(row);
    list->scrollToItem(list->item(row));
    pump(20);
    return list->currentRow() == row;
}

// The map's child button clicked unless missing or disabled.
bool clickMapButton(const char* name, int waitMs)
{
    MapLayout* layout = g_mapLayout();
    auto* button = layout ? layout->findChild<QAbstractButton*>(QLatin1String(name)) : nullptr;
    if (!button || !button->isEnabled())
        return false;
    button->click();
    pump(waitMs);
    return true;
}

bool triggerMenuEntry(QRandomGenerator& random, QMenu* menu)
{
    QList<QAction*> usable;
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && action->isEnabled() && !action->menu())
            usable << action;
    if (usable.isEmpty())
        return false;
    usable.at(below(random, usable.size()))->trigger();
    pump(30);
    return true;
}

bool switchToRandomCell(Effectsform* panel, QRandomGenerator& random)
{
    CTabWidget* grid = g_effectQueueTable();
    QList<int> cells;
    for (int i = 0; i < grid->cellCount(); ++i) {
        IQueueStack* stack = grid->model()->stackAt(i);
        if (stack && stack->mapRender())
            cells << i;
    }
    if (cells.isEmpty())
        return false;
    const int index = cells.at(below(random, cells.size()));
    const int row = index / grid->columnCount();
    const int column = index % grid->columnCount();
    panel->waitRenderSwitch(kSwitchWaitMs);
    grid->setCurrentCell(row, column);
    pump(20);
    IQueueStack* stack = grid->model()->stackAt(index);
    MapRender* render = stack ? stack->mapRender() : nullptr;
    if (!render)
        return false;
    panel->setRender(render);
    render->renderFrameSynchronously();
    panel->automationQueueHeartbeat(QStringLiteral("random queue_cell row=%1 col=%2").arg(row).arg(column));
    return panel->curRender.data() == render;
}

bool nudgeEffectParameter(Effectsform* panel, QRandomGenerator& random)
{
    effectSet* inspector = g_effectSet();
    IEffect* effect = panel->curRender ? panel->curRender->currentEffect() : nullptr;
    QWidget* controls = effect ? effect->TabWidgetUI() : nullptr;
    if (!controls && inspector && inspector->scrollArea())
        controls = inspector->scrollArea()->widget();
    if (!controls)
        return false;
    const QList<QSlider*> sliders = controls->findChildren<QSlider*>();
    const QList<QSpinBox*> spins = controls->findChildren<QSpinBox*>();
    const QList<QDoubleSpinBox*> decimals = controls->findChildren<QDoubleSpinBox*>();
    const quint32 r = random.generate();
    if (r <= 1431655765u && !sliders.isEmpty())
        return nudgeSlider(sliders.at(below(random, sliders.size())));
    if (((quint64(r) * 3) >> 32) == 1 && !spins.isEmpty())
        return nudgeSpinBox(spins.at(below(random, spins.size())));
    if (decimals.isEmpty())
        return false;
    return nudgeDoubleSpinBox(decimals.at(below(random, decimals.size())));
}

} // namespace

QRandomGenerator& processGenerator()
{
    static QRandomGenerator* generator = [] {
        qint64 seed = 0;
        if (!automationEnvInt("REVUDAZEDE_AUTOMATION_QUEUE_RANDOM_SEED", &seed))
            seed = QDateTime::currentMSecsSinceEpoch();
        return new QRandomGenerator(quint32(quint64(seed) & 0xFFFFFFFFu));
    }();
    return *generator;
}

bool nudgeSlider(QAbstractSlider* slider)
{
    if (!slider || !slider->isEnabled())
        return false;
    const int range = slider->maximum() - slider->minimum();
    const int step = range <= 19 ? 1 : range / 10;
    slider->setValue(qBound(slider->minimum(), slider->value() + step, slider->maximum()));
    pump(20);
    return true;
}

bool nudgeSpinBox(QSpinBox* box)
{
    if (!box || !box->isEnabled())
        return false;
    box->setValue(qBound(box->minimum(), box->value() + 1, box->maximum()));
    pump(20);
    return true;
}

bool nudgeDoubleSpinBox(QDoubleSpinBox* box)
{
    if (!box || !box->isEnabled())
        return false;
    box->setValue(qBound(box->minimum(), box->value() + box->singleStep(), box->maximum()));
    pump(20);
    return true;
}

QList<AutomationRandomAction> actionTable(Effectsform* panel, QRandomGenerator& random)
{
    QList<AutomationRandomAction> table;
    QRandomGenerator* r = &random;
    CTabWidget* grid = g_effectQueueTable();
    if (grid && grid->rowCount() > 0 && grid->columnCount() > 0)
        table.append({QStringLiteral("queue_cell"), [panel, r] { return switchToRandomCell(panel, *r); }});
    if (QToolBox* box = panel->toolBox; box && box->count() > 1)
        table.append({QStringLiteral("toolbox_page"), [box, r] {
                          const int page = below(*r, box->count());
                          box->setCurrentIndex(page);
                          pump(20);
                          return box->currentIndex() == page;
                      }});
    const struct
    {
        const char* name;
        QListWidget* list;
    } lists[] = {{"common_list", panel->listWidget},
                 {"video_list", panel->VideoWidget},
                 {"ai_list", panel->AiWidget},
                 {"magic_list", panel->MagicWidget},
                 {"layer_stack", panel->layerStackList}};
    for (const auto& entry : lists) {
        QListWidget* list = entry.list;
        if (list && list->count() > 0)
            table.append({QLatin1String(entry.name), [list, r] { return pickRow(*r, list); }});
    }
    if (g_mapLayout()) {
        table.append({QStringLiteral("maplayout_z"), [r] {
                          MapLayout* layout = g_mapLayout();
                          auto* z = layout ? layout->findChild<QComboBox*>(QStringLiteral("comboBox_Z")) : nullptr;
                          if (!z || z->count() == 0)
                              return false;
                          const int index = below(*r, z->count());
                          z->setCurrentIndex(index);
                          pump(30);
                          return z->currentIndex() == index;
                      }});
        table.append({QStringLiteral("maplayout_undo"), [] { return clickMapButton("pushButton_Revocation", 50); }});
        table.append({QStringLiteral("maplayout_redo"), [] { return clickMapButton("pushButton_Recover", 50); }});
        table.append({QStringLiteral("maplayout_overlap"), [] { return clickMapButton("pushButton_Overlap", 30); }});
    }
    effectSet* inspector = g_effectSet();
    if (inspector && inspector->blendModeButton() && inspector->blendModeMenu()) {
        QMenu* menu = inspector->blendModeMenu();
        table.append({QStringLiteral("blend_menu"), [menu, r] { return triggerMenuEntry(*r, menu); }});
    }
    if (inspector && inspector->commonFxButton() && inspector->commonFxMenu()) {
        QMenu* menu = inspector->commonFxMenu();
        table.append({QStringLiteral("commonfx_menu"), [menu, r] { return triggerMenuEntry(*r, menu); }});
    }
    if (inspector && panel->curRender)
        table.append({QStringLiteral("effect_param"), [panel, r] { return nudgeEffectParameter(panel, *r); }});
    if (CSliderSpinbox* frequency = inspector ? inspector->frequencyControl() : nullptr)
        table.append({QStringLiteral("send_delay"), [frequency, r] {
                          frequency->setVal(qMin(frequency->val() + below(*r, 5), 1000.0));
                          pump(20);
                          return true;
                      }});
    if (MapRenderPreview* preview = panel->CL_SW)
        table.append({QStringLiteral("preview_refresh"), [preview] {
                          preview->requestRepaint();
                          pump(20);
                          return true;
                      }});
    return table;
}

int runActions(Effectsform* panel, QRandomGenerator& random, int count, QJsonArray* steps)
{
    if (!panel || count < 1)
        return 0;
    panel->waitRenderSwitch(kSwitchWaitMs);
    const QList<AutomationRandomAction> table = actionTable(panel, random);
    if (table.isEmpty())
        return 0;
    int succeeded = 0;
    for (int i = 0; i < count; ++i) {
        const AutomationRandomAction& action = table.at(below(random, table.size()));
        const bool ok = action.run();
        if (ok)
            ++succeeded;
        if (steps)
            steps->append(QJsonObject{{QStringLiteral("action"), QStringLiteral("random_user")},
                                      {QStringLiteral("kind"), action.name},
                                      {QStringLiteral("ok"), ok}});
        panel->automationQueueHeartbeat(QStringLiteral("random_user %1 ok=%2").arg(action.name).arg(ok ? 1 : 0));
        QThread::msleep(80 + below(random, 140));
    }
    return succeeded;
}

} // namespace queue_random

int Effectsform::automationRunRandomQueueActions(int count, QJsonArray* report)
{
    if (count < 1)
        return 0;
    if (randomQueueActions)
        return randomQueueActions(count, report);
    return queue_random::runActions(this, queue_random::processGenerator(), count, report);
}
