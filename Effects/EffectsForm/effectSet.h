#pragma once

// The layer inspector: the current layer of the live layer stack with its
// toolbar (blend mode, Common FX, Map FX, map options, frame frequency) over
// a scroll area that shows the stack's tab widget (one settings page per
// layer). What each menu item does to the layer is in InspectorActions.h.
//
// The Map FX button is a plain button opening the layer's map-settings
// dialog; axis order, channel order and channel mask are on their own menu
// button, so clicking Map FX never waits in a modal menu.
//
// GUI thread only.

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

class CSliderSpinbox;
class IEffect;
class MapRender;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

class effectSet : public QWidget
{
    Q_OBJECT
public:
    explicit effectSet(QWidget* parent = nullptr);
    // Leaves the shown stack to its owner (takes it out of the scroll area).
    ~effectSet() override;

    // ------------------------------------------------------------------
    // Binding
    // ------------------------------------------------------------------
    // Shows the stack in the scroll area and follows its current layer; null
    // shows the fallback panel. Registers the scroll area as the send
    // manager's inspector area.
    void setRender(MapRender* render);
    MapRender* render() const { return m_render; }
    // The owner is about to delete the stack: forget it without moving any
    // widget (the owner may be inside a window being torn down); the
    // fallback panel shows on the next event-loop pass.
    void releaseRender(MapRender* render);
    // Pins the effect the toolbar acts on; a change of the stack's current
    // tab, or the effect leaving the stack, moves the pin to the stack's
    // current layer again.
    void setCurrentEffect(IEffect* effect);
    IEffect* currentEffect() const { return m_current; }

    // Updates the toolbar for the current effect: blend-mode text, Common FX
    // text and tooltip, map options text, enabled states.
    void refreshInspector();
    // Puts the current-effect brightness strip ahead of the inspector body.
    void insertBrightnessStrip(QWidget* strip);
    // Re-applies the inspector's colours, the AI dialog's theme and the map
    // dialogs' style of the shown stack's layers.
    void applyThemeStyles();
    // The parts of applyThemeStyles: the area's own style, and the panel of
    // the stack's layer at index (nothing where there is none), for a theme
    // switch made in steps.
    void applyOwnThemeStyle();
    void applyLayerThemeStyle(int index);

    // ------------------------------------------------------------------
    // Actions (the menus call these)
    // ------------------------------------------------------------------
    void chooseBlendMode(int mode);
    void chooseCommonFx(int group, int value); // group: index into commonFxGroups()
    void clearCommonFx();
    void chooseAxisOrder(int order);           // 0 off, 1..6
    void chooseChannelOrder(const QString& order);
    void chooseChannelMask(const QString& mask);
    // Opens the current layer's map-settings dialog: hands it the stack as
    // preview host, then clicks its map button.
    void openMapSettings();

    // ------------------------------------------------------------------
    // The AI effect dialog (built by the AI subsystem through these hooks)
    // ------------------------------------------------------------------
    struct AiDialogHooks
    {
        // A new dialog for the stack, parent the inspector.
        std::function<QDialog*(MapRender* stack, QWidget* parent)> create;
        // Points an existing dialog at another stack.
        std::function<void(QDialog* dialog, MapRender* stack)> retarget;
        std::function<void(QDialog* dialog)> applyTheme;
    };
    static void setAiDialogHooks(const AiDialogHooks& hooks);
    // Makes sure a stack is live, then builds the dialog once (modeless,
    // object name "AiEffectDialog", finished -> refreshInspector) or points
    // it at the live stack, shows, raises and activates it and refreshes.
    void openAiEffectDialog();
    QDialog* aiEffectDialog() const { return m_aiDialog; }

    // ------------------------------------------------------------------
    // Widgets
    // ------------------------------------------------------------------
    QPushButton* blendModeButton() const { return m_blendButton; }
    QPushButton* commonFxButton() const { return m_commonFxButton; }
    QPushButton* mapFxButton() const { return m_mapFxButton; }
    QPushButton* mapOptionsButton() const { return m_mapOptionsButton; }
    QPushButton* aiButton() const { return m_aiButton; }
    QMenu* blendModeMenu() const { return m_blendMenu; }
    QMenu* commonFxMenu() const { return m_commonFxMenu; }
    QMenu* mapOptionsMenu() const { return m_mapOptionsMenu; }
    CSliderSpinbox* frequencyControl() const { return m_frequency; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* fallbackPanel() const { return m_fallback; }

    // ------------------------------------------------------------------
    // Self-test drivers (idle outside a self-test run)
    // ------------------------------------------------------------------
    // Sets every parameter control inside panel (slider-spinboxes, sliders,
    // spin boxes, choice boxes, buttons) the way a user would, recording one
    // "parameter/" text per action into steps. 0 for a null panel, -1 when
    // the control file asked to stop or a window could not be brought to the
    // front, else the number of parameter steps.
    static int runAutomationParameterActionsOn(QWidget* panel, QStringList* steps, bool clickKeywordButtons);
    // The same on the current layer's settings widget (the scroll area's
    // widget when the layer has none).
    int runAutomationParameterActions(QStringList* steps, bool clickKeywordButtons);
    // Every blend-mode and Common FX action, the Map FX window once per
    // process, the AI dialog when asked, then the parameter pass; the number
    // of steps, or -1 when it had to give up.
    int runAutomationActions(QStringList* steps, bool openAiDialog);

signals:
    // The user changed the current layer's settings through the toolbar.
    void layerSettingsChanged();
    void currentEffectChanged(IEffect* effect);

public slots:
    void retranslateUi();

protected:
    // Notes the reason of each focus change (see followFocus).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUi();
    void buildMenus();
    // An edit lands only on the field the user chose. A field goes out of
    // sight under the focus when the stack or layer shown changes by itself
    // (a timeline item ending, a queue cell switched by the schedule or a
    // run): Qt then hands the focus on to the next field in the chain, or
    // to the new layer's, and the next key, wheel step or typed digit would
    // change that one. Such focus goes to the inspector's area instead.
    void followFocus(QWidget* old, QWidget* now);
    bool isShownField(QWidget* w) const;
    // The user's field still shows what it showed when they chose it: the
    // same stack and layer.
    bool showsChosenObject(QWidget* w) const;
    void chooseField(QWidget* w);
    // Focus that comes back with the window's activation (another window
    // or a dialog closed or left) goes to the window's remembered focus
    // widget, or, when that went out of sight, to the next one in the
    // chain: a field of whatever the inspector shows now. While the keyboard
    // is elsewhere and the shown object changes under the remembered field,
    // the area is remembered instead. remembered: the window's focus widget
    // before the change when it was in the area, else null.
    void parkRememberedFocus(QWidget* remembered);
    static void dropSelection(QWidget* field);
    QWidget* rememberedFocus() const;
    void followStack();
    void showFallback();
    void afterAction();
    // A menu opened acts on the layer current when it opened, also when
    // answered after the inspector moved on (a timeline item ended meanwhile):
    // it is recorded as that layer's window, so the layer stays while it is
    // open. Outside an opened menu the actions act on the current layer.
    void aimMenu(QMenu* menu);
    void menuClosed();
    IEffect* actionTarget() const;

    QPointer<MapRender> m_render;
    IEffect* m_current = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_toolbar = nullptr;
    QPushButton* m_blendButton = nullptr;
    QPushButton* m_commonFxButton = nullptr;
    QPushButton* m_mapFxButton = nullptr;
    QPushButton* m_mapOptionsButton = nullptr;
    QPushButton* m_aiButton = nullptr;
    QMenu* m_blendMenu = nullptr;
    QMenu* m_commonFxMenu = nullptr;
    QMenu* m_mapOptionsMenu = nullptr;
    CSliderSpinbox* m_frequency = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_fallback = nullptr;
    QLabel* m_fallbackText = nullptr;
    QPointer<QDialog> m_aiDialog;
    IEffect* m_menuTarget = nullptr;
    QPointer<QObject> m_menuTargetAlive; // the target's lifetime guard
    bool m_menuAimed = false;
    quint64 m_menuAim = 0;
    QPointer<QWidget> m_editing; // the inspector field the user chose last
    QPointer<MapRender> m_editingStack; // and the stack and layer it showed
    QPointer<QObject> m_editingLayer;   // (the layer's lifetime guard)
    QPointer<QWidget> m_focusInWidget;
    Qt::FocusReason m_focusInReason = Qt::OtherFocusReason;
    bool m_movingFocus = false;
    QMetaObject::Connection m_tabConnection;
    QMetaObject::Connection m_stackConnection;
    QMetaObject::Connection m_destroyedConnection;
};

// The inspector drivers' control-file poll: false on a stop request
// ("control-stop/" + label recorded); a pause records "control-paused/" +
// label about every 300 ms until the file changes. Inside an
// AutomationControlScope each pause and the stop are also handed to it.
bool automationControlGate(QStringList* steps, const QString& label);

// While a run that writes its own pause and stop rows drives the inspector,
// the drivers' control poll records through it too, so a pause or stop seen
// inside a driver leaves the same rows as one seen between items. Scopes
// nest; GUI thread.
class AutomationControlScope
{
public:
    AutomationControlScope(std::function<void()> onPause, std::function<void()> onStop);
    ~AutomationControlScope();
    AutomationControlScope(const AutomationControlScope&) = delete;
    AutomationControlScope& operator=(const AutomationControlScope&) = delete;

    // The innermost scope, or null.
    static AutomationControlScope* current();

    const std::function<void()> onPause;
    const std::function<void()> onStop;

private:
    AutomationControlScope* m_outer;
};
// The value a slider-spinbox driver sets: the middle of the range, or the
// minimum when the control already stands in the middle (unless that is the
// minimum too), so the value changes whenever the range allows.
double automationSliderSpinboxTarget(double current, double minimum, double maximum);
// Buttons whose text or name points at a dialog, and among them those that
// open a colour or map window.
bool automationIsKeywordButtonText(const QString& text);
bool automationIsPopupWindowText(const QString& text);

// The process-wide inspector; null until the main window creates it.
effectSet*& g_effectSet();
