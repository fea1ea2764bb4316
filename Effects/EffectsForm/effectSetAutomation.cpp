// The layer inspector's self-test drivers: every parameter control of an
// effect's settings panel, and the inspector's own menus and windows.

#include "effectSet.h"

#include "CSliderSpinbox.h"
#include "EffectsAutomationSupport.h"
#include "IEffect.h"
#include "MainWindowAutomation.h"
#include "MapRender.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSlider>
#include <QSpinBox>

#include <cmath>

namespace {

AutomationControlScope*& innermostControlScope()
{
    static AutomationControlScope* scope = nullptr;
    return scope;
}

} // namespace

AutomationControlScope::AutomationControlScope(std::function<void()> pause, std::function<void()> stop)
    : onPause(std::move(pause))
    , onStop(std::move(stop))
    , m_outer(innermostControlScope())
{
    innermostControlScope() = this;
}

AutomationControlScope::~AutomationControlScope()
{
    innermostControlScope() = m_outer;
}

AutomationControlScope* AutomationControlScope::current()
{
    return innermostControlScope();
}

bool automationControlGate(QStringList* steps, const QString& label)
{
    return automationPollControlFile(
        automationEnvText("REVUDAZEDE_AUTOMATION_CONTROL"),
        [&] {
            if (steps)
                steps->append(QStringLiteral("control-stop/") + label);
            if (AutomationControlScope* scope = AutomationControlScope::current(); scope && scope->onStop)
                scope->onStop();
        },
        [&] {
            if (steps)
                steps->append(QStringLiteral("control-paused/") + label);
            if (AutomationControlScope* scope = AutomationControlScope::current(); scope && scope->onPause)
                scope->onPause();
        });
}

namespace effect_set_automation {

bool nearlyEqual(double a, double b)
{
    const double x = 1.0 + a;
    const double y = 1.0 + b;
    return std::abs(x - y) * 1e12 <= std::min(std::abs(x), std::abs(y));
}

bool widgetEnabled(QWidget* w)
{
    return w && w->isEnabled(); // isEnabled is false when an ancestor is disabled
}

QString numberText(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// One driver call's state.
struct ParameterRun
{
    QStringList* steps = nullptr;
    bool verbose = false;
    int count = 0;

    void record(const QString& text)
    {
        if (steps)
            steps->append(QStringLiteral("parameter/") + text);
        if (verbose)
            qDebug() << "effect parameter automation" << text;
        ++count;
        QCoreApplication::processEvents();
    }
};

// The control type a walk handles, in the driver's order.
template <typename T>
struct ControlTag
{
    using type = T;
};

template <typename T>
QList<QPointer<T>> descendants(QWidget* panel)
{
    QList<QPointer<T>> out;
    for (T* w : panel->findChildren<T*>())
        out.append(w);
    return out;
}

} // namespace effect_set_automation

double automationSliderSpinboxTarget(double current, double minimum, double maximum)
{
    using effect_set_automation::nearlyEqual;
    const double mid = (minimum + maximum) * 0.5;
    if (nearlyEqual(current, mid) && !nearlyEqual(current, minimum))
        return minimum;
    return mid;
}

bool automationIsKeywordButtonText(const QString& text)
{
    static const char* const keywords[] = {"file", "open", "save", "font", "color", "image", "video", "map",
                                           "ai", "dialog", "setting", "settings"};
    for (const char* k : keywords)
        if (text.contains(QLatin1String(k)))
            return true;
    static const QStringList chinese = {QStringLiteral("选择"), QStringLiteral("打开"), QStringLiteral("保存"),
                                        QStringLiteral("字体"), QStringLiteral("颜色"), QStringLiteral("地图"),
                                        QStringLiteral("设置"), QStringLiteral("窗口"), QStringLiteral("导"),
                                        QStringLiteral("存"),   QStringLiteral("文件")};
    for (const QString& k : chinese)
        if (text.contains(k))
            return true;
    return false;
}

bool automationIsPopupWindowText(const QString& text)
{
    return text.contains(QLatin1String("color")) || text.contains(QLatin1String("map"))
        || text.contains(QStringLiteral("颜色")) || text.contains(QStringLiteral("地图"))
        || text.contains(QStringLiteral("色"));
}

int effectSet::runAutomationParameterActionsOn(QWidget* panel, QStringList* steps, bool clickKeywordButtons)
{
    using namespace effect_set_automation;
    if (!panel)
        return 0;
    if (!automationControlGate(steps, QStringLiteral("parameters/") + panel->objectName()))
        return -1;
    if (!automationBringToForeground(panel, QStringLiteral("parameters/") + automationObjectLabel(panel), steps))
        return -1;

    qint64 limitValue = automationSwitchOn("REVUDAZEDE_AUTOMATION_EFFECTS") ? 8 : 1000000;
    automationEnvInt("REVUDAZEDE_AUTOMATION_MAX_CONTROLS_PER_TYPE", &limitValue);
    const int limit = int(qBound<qint64>(1, limitValue, INT_MAX));
    ParameterRun run;
    run.steps = steps;
    run.verbose = qEnvironmentVariableIsSet("REVUDAZEDE_AUTOMATION_VERBOSE_PARAMETERS");
    QSet<QObject*> covered;

    // Set when a stop came inside a control; the walk then ends with -1.
    bool stoppedInside = false;

    // Steps 1 and 2 of every control; false ends the call with -1.
    auto gate = [&](QWidget* w, const QString& label) {
        if (!automationControlGate(steps, QStringLiteral("control/") + label))
            return false;
        return automationBringToForeground(w, QStringLiteral("control/") + label, steps);
    };

    // One control type in depth-first order: poll, bring to front, covered
    // check, per-type limit, then act. False when the call must end with -1.
    auto walk = [&](auto tag, bool coverable, auto act) -> bool {
        using T = typename decltype(tag)::type;
        int handled = 0;
        for (const QPointer<T>& c : descendants<T>(panel)) {
            if (!widgetEnabled(c))
                continue;
            const QString label = automationObjectLabel(c);
            if (!gate(c, label))
                return false;
            if (!c)
                continue;
            if (coverable && covered.contains(c.data())) {
                if (steps)
                    steps->append(QStringLiteral("parameter/") + label + QStringLiteral(" covered-by-CSliderSpinbox"));
                continue;
            }
            if (handled >= limit)
                break;
            ++handled;
            act(c.data(), label);
            if (stoppedInside)
                return false;
        }
        return true;
    };

    auto setSliderSpinbox = [&](CSliderSpinbox* c, const QString& label) {
        double minimum = 0;
        double maximum = 0;
        if (c->spinType() == CSliderSpinbox::DoubleSpin) {
            if (auto* d = c->findChild<QDoubleSpinBox*>()) {
                minimum = d->minimum();
                maximum = d->maximum();
            }
        } else if (auto* i = c->findChild<QSpinBox*>()) {
            minimum = i->minimum();
            maximum = i->maximum();
        }
        const double target = automationSliderSpinboxTarget(c->val(), minimum, maximum);
        QPointer<CSliderSpinbox> guard(c);
        c->setVal(target);
        run.record(label + QStringLiteral("=%1").arg(numberText(target)));
        automationCloseStrayWindows();
        if (guard)
            for (QObject* inner : guard->findChildren<QObject*>())
                covered.insert(inner);
    };
    auto setIntMiddle = [&](auto* c, const QString& label) {
        const int v = int((qint64(c->minimum()) + c->maximum()) / 2);
        c->setValue(v);
        run.record(label + QStringLiteral("=%1").arg(v));
    };
    auto setDoubleMiddle = [&](QDoubleSpinBox* c, const QString& label) {
        const double v = (c->minimum() + c->maximum()) * 0.5;
        c->setValue(v);
        run.record(label + QStringLiteral("=%1").arg(numberText(v)));
    };
    // Steps inside one control (each index of a choice box, the restoring
    // click) take a pause too: a control may rebuild the effect each time.
    auto innerGate = [&](const QString& label) {
        if (!automationControlGate(steps, QStringLiteral("control/") + label)) {
            stoppedInside = true;
            return false;
        }
        return true;
    };
    auto chooseIndexes = [&](QComboBox* c, const QString& label) {
        QPointer<QComboBox> guard(c);
        const int n = std::min(c->count(), 5);
        for (int i = 0; i < n && guard; ++i) {
            if (i > 0 && !innerGate(label + QStringLiteral("[%1]").arg(i)))
                return;
            if (!guard)
                return;
            guard->setCurrentIndex(i);
            run.record(label + QStringLiteral("[%1]").arg(i));
        }
    };
    auto pressButton = [&](QAbstractButton* button, const QString& label) {
        QPointer<QAbstractButton> b(button);
        auto* push = qobject_cast<QPushButton*>(button);
        if (push && push->menu()) {
            run.record(label + QStringLiteral(" skipped-menu-popup-risk"));
            return;
        }
        const QString text = b->text().toLower() + QLatin1Char(' ') + b->objectName().toLower();
        if (!automationIsKeywordButtonText(text) || clickKeywordButtons) {
            const bool wasChecked = b->isCheckable() && b->isChecked();
            b->click();
            run.record(label + QStringLiteral(" clicked"));
            if (b && b->isCheckable() && b->isChecked() != wasChecked) {
                if (!innerGate(label + QStringLiteral(" restore")) || !b)
                    return;
                b->click();
                run.record(label + QStringLiteral(" restored"));
            }
        } else if (automationIsPopupWindowText(text)) {
            run.record(label + QStringLiteral(" skipped-popup-window-risk"));
        } else {
            run.record(label + QStringLiteral(" skipped-button-dialog-risk"));
        }
        automationCloseStrayWindows();
    };

    if (!walk(ControlTag<CSliderSpinbox>{}, false, setSliderSpinbox) || !walk(ControlTag<QSlider>{}, true, setIntMiddle)
        || !walk(ControlTag<QSpinBox>{}, true, setIntMiddle) || !walk(ControlTag<QDoubleSpinBox>{}, true, setDoubleMiddle)
        || !walk(ControlTag<QComboBox>{}, false, chooseIndexes) || !walk(ControlTag<QAbstractButton>{}, false, pressButton))
        return -1;

    automationCloseStrayWindows();
    return run.count;
}

int effectSet::runAutomationParameterActions(QStringList* steps, bool clickKeywordButtons)
{
    QWidget* panel = nullptr;
    if (m_current)
        panel = m_current->TabWidgetUI();
    if (!panel)
        panel = m_scroll ? m_scroll->widget() : nullptr;
    return runAutomationParameterActionsOn(panel, steps, clickKeywordButtons);
}

namespace effect_set_automation {

QList<QPointer<QWidget>> descendantsOfApp()
{
    QList<QPointer<QWidget>> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        out.append(w);
    return out;
}

bool& mapWindowTested()
{
    static bool tested = false;
    return tested;
}

} // namespace effect_set_automation

int effectSet::runAutomationActions(QStringList* steps, bool openAiDialog)
{
    const bool effectsRun = automationSwitchOn("REVUDAZEDE_AUTOMATION_EFFECTS");
    auto checkpoint = [effectsRun](const char* text) {
        if (effectsRun)
            qDebug() << "effectSet automation checkpoint:" << text;
    };
    int count = 0;
    auto record = [&](const QString& text) {
        if (steps)
            steps->append(text);
        ++count;
        QCoreApplication::processEvents();
    };

    // Every step of the driver takes a pause of the control file before it
    // acts, so a pause holds within one step, not only at the parameter
    // pass; a stop ends the call with -1.
    auto gate = [steps](const QString& label) { return automationControlGate(steps, label); };

    if (!gate(QStringLiteral("effectSet/actions")))
        return -1;
    if (!automationBringToForeground(this, QStringLiteral("effectSet/actions"), steps))
        return -1;
    refreshInspector();

    checkpoint("before blend menu");
    if (m_blendButton && m_blendButton->isEnabled()
        && !automationTriggerMenuActions(steps, &count, m_blendMenu, QStringLiteral("blend"), gate))
        return -1;
    checkpoint("before commonFx menu");
    if (m_commonFxButton && m_commonFxButton->isEnabled()
        && !automationTriggerMenuActions(steps, &count, m_commonFxMenu, QStringLiteral("commonFx"), gate))
        return -1;

    checkpoint("before map fx");
    if (m_mapFxButton && m_mapFxButton->isEnabled() && !effect_set_automation::mapWindowTested()) {
        if (!gate(QStringLiteral("effectSet/map-button")))
            return -1;
        if (!automationBringToForeground(this, QStringLiteral("effectSet/map-button"), steps))
            return -1;
        QSet<QWidget*> before;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                before.insert(w);
        m_mapFxButton->click();
        record(QStringLiteral("button/btnMapFx opened"));
        QCoreApplication::processEvents();
        for (const QPointer<QWidget>& w : effect_set_automation::descendantsOfApp()) {
            if (!w || before.contains(w) || w->objectName() != QLatin1String("MapForm"))
                continue;
            if (!automationBringToForeground(w, QStringLiteral("MapForm"), steps))
                return -1;
            const int tested = runAutomationParameterActionsOn(w, steps, false);
            if (tested < 0)
                return -1;
            record(QStringLiteral("window/MapForm tested=%1").arg(tested));
            if (w) {
                w->close();
                if (w->isVisible())
                    w->hide();
            }
            automationBringToForeground(this, QStringLiteral("effectSet/after-MapForm"), steps);
        }
        effect_set_automation::mapWindowTested() = true;
    }

    checkpoint("before ai fx");
    if (openAiDialog) {
        if (!gate(QStringLiteral("effectSet/ai-dialog")))
            return -1;
        openAiEffectDialog();
        record(QStringLiteral("button/openAiEffectDialog"));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("AiEffectDialog"))
                w->close();
    }

    checkpoint("before parameter actions");
    const int parameters = runAutomationParameterActions(steps, false);
    checkpoint("after parameter actions");
    automationCloseStrayWindows();
    // A stopped or lost parameter pass gives up the whole call, as the map
    // window's pass does.
    if (parameters < 0)
        return -1;
    return count + parameters;
}
