#include "effectSet.h"

#include "CSliderSpinbox.h"
#include "EffectSendManager.h"
#include "Effectsform.h"
#include "IEffect.h"
#include "InspectorActions.h"
#include "LanguageNotifier.h"
#include "MapRender.h"
#include "RenderOutput.h"
#include "ThemeManager.h"
#include "WindowOwner.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLineEdit>
#include <QDebug>
#include <QDialog>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

effectSet::AiDialogHooks& aiDialogHooks()
{
    static effectSet::AiDialogHooks hooks;
    return hooks;
}

QString tr2(const char* chinese, const char* english)
{
    return lumensdk::isChineseLanguage() ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

bool isLayerOf(MapRender* stack, IEffect* effect)
{
    if (!stack || !effect)
        return false;
    for (int i = 0; i < stack->layerCount(); ++i) {
        if (stack->layerAt(i) == effect)
            return true;
    }
    return false;
}

} // namespace

effectSet*& g_effectSet()
{
    static effectSet* inspector = nullptr;
    return inspector;
}

void effectSet::setAiDialogHooks(const AiDialogHooks& hooks)
{
    aiDialogHooks() = hooks;
}

effectSet::effectSet(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("effectInspector"));
    buildUi();
    buildMenus();
    connect(lumensdk::LanguageNotifier::instance(), &lumensdk::LanguageNotifier::languageChanged, this,
            &effectSet::retranslateUi);
    if (qApp) {
        qApp->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, &effectSet::followFocus);
    }
    setRender(nullptr);
    retranslateUi();
    applyThemeStyles();
}

effectSet::~effectSet()
{
    // Its children go before QObject drops the connection, and a child
    // with the focus (the brightness popup's slider) hands it on as it goes:
    // followFocus must not run on the half-destroyed inspector.
    if (qApp) {
        qApp->removeEventFilter(this);
        disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    }
    disconnect(m_tabConnection);
    disconnect(m_stackConnection);
    disconnect(m_destroyedConnection);
    // The stack belongs to the effects panel or the queue, not to the area.
    if (m_scroll->widget() && m_scroll->widget() != m_fallback)
        m_scroll->takeWidget();
    if (EffectSendManager* manager = g_effectSendManager()) {
        if (manager->inspectorArea == m_scroll)
            manager->inspectorArea = nullptr;
    }
    if (g_effectSet() == this)
        g_effectSet() = nullptr;
}

// ---------------------------------------------------------------------------
// Building

void effectSet::buildUi()
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);

    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("inspectorToolbar"));
    // The buttons in one row, the frequency in a row of its own: behind the
    // buttons it was squeezed out of sight at any usual width.
    auto* rows = new QVBoxLayout(m_toolbar);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(0, 0, 0, 0);

    m_blendButton = new QPushButton(m_toolbar);
    m_blendButton->setObjectName(QStringLiteral("btnBlendMode"));
    m_commonFxButton = new QPushButton(m_toolbar);
    m_commonFxButton->setObjectName(QStringLiteral("btnCommonFx"));
    m_mapFxButton = new QPushButton(m_toolbar);
    m_mapFxButton->setObjectName(QStringLiteral("btnMapFx"));
    m_mapOptionsButton = new QPushButton(m_toolbar);
    m_mapOptionsButton->setObjectName(QStringLiteral("btnMapOptions"));
    connect(m_mapFxButton, &QPushButton::clicked, this, &effectSet::openMapSettings);
    // The AI effect dialog needs no current layer: it only fills the library.
    m_aiButton = new QPushButton(QStringLiteral("AI"), m_toolbar);
    m_aiButton->setObjectName(QStringLiteral("btnAiEffect"));
    connect(m_aiButton, &QPushButton::clicked, this, &effectSet::openAiEffectDialog);

    // The frame frequency: the send manager's frame delay in ms. The initial
    // 25 is only shown; it reaches the manager when the user moves it, so a
    // delay set from the environment stays until then.
    m_frequency = new CSliderSpinbox(CSliderSpinbox::IntSpin, m_toolbar);
    m_frequency->setObjectName(QStringLiteral("frequencyControl"));
    m_frequency->setMinVal(0);
    m_frequency->setMaxVal(125);
    m_frequency->setVal(25);
    connect(m_frequency, &CSliderSpinbox::CSliderSpinboxChanged, this, [](double v) {
        if (EffectSendManager* manager = g_effectSendManager())
            manager->setDelay(int(v));
    });

    bar->addWidget(m_blendButton);
    bar->addWidget(m_commonFxButton);
    bar->addWidget(m_mapFxButton);
    bar->addWidget(m_mapOptionsButton);
    bar->addWidget(m_aiButton);
    bar->addStretch();
    rows->addLayout(bar);
    rows->addWidget(m_frequency);
    m_layout->addWidget(m_toolbar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("inspectorScrollArea"));
    m_scroll->setWidgetResizable(true);
    m_layout->addWidget(m_scroll, 1);

    m_fallback = new QWidget(this);
    m_fallback->setObjectName(QStringLiteral("inspectorFallbackPanel"));
    auto* fallbackLayout = new QVBoxLayout(m_fallback);
    m_fallbackText = new QLabel(m_fallback);
    m_fallbackText->setAlignment(Qt::AlignCenter);
    fallbackLayout->addWidget(m_fallbackText);
    m_fallback->hide();
}

void effectSet::buildMenus()
{
    using namespace inspector_actions;

    m_blendMenu = new QMenu(this);
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
        QAction* a = m_blendMenu->addAction(blendModeName(mode));
        a->setData(mode);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, mode] { chooseBlendMode(mode); });
    }
    m_blendButton->setMenu(m_blendMenu);

    m_commonFxMenu = new QMenu(this);
    const QVector<CommonFxGroup>& groups = commonFxGroups();
    for (int g = 0; g < groups.size(); ++g) {
        QMenu* sub = m_commonFxMenu->addMenu(QString());
        sub->setProperty("commonFxGroup", g);
        QAction* none = sub->addAction(noneText());
        none->setData(0);
        none->setCheckable(true);
        connect(none, &QAction::triggered, this, [this, g] { chooseCommonFx(g, 0); });
        for (const CommonFxItem& item : groups[g].items) {
            QAction* a = sub->addAction(item.text);
            a->setData(item.value);
            a->setCheckable(true);
            const int value = item.value;
            connect(a, &QAction::triggered, this, [this, g, value] { chooseCommonFx(g, value); });
        }
    }
    m_commonFxMenu->addSeparator();
    QAction* reset = m_commonFxMenu->addAction(QString());
    reset->setObjectName(QStringLiteral("actionResetCommonFx"));
    connect(reset, &QAction::triggered, this, &effectSet::clearCommonFx);
    m_commonFxButton->setMenu(m_commonFxMenu);

    m_mapOptionsMenu = new QMenu(this);
    QMenu* axis = m_mapOptionsMenu->addMenu(QString());
    axis->setObjectName(QStringLiteral("menuAxisOrder"));
    QAction* axisOff = axis->addAction(noneText());
    connect(axisOff, &QAction::triggered, this, [this] { chooseAxisOrder(0); });
    const QStringList orders = axisOrders();
    for (int i = 0; i < orders.size(); ++i) {
        QAction* a = axis->addAction(orders[i]);
        connect(a, &QAction::triggered, this, [this, i] { chooseAxisOrder(i + 1); });
    }
    QMenu* swap = m_mapOptionsMenu->addMenu(QString());
    swap->setObjectName(QStringLiteral("menuChannelOrder"));
    connect(swap->addAction(noneText()), &QAction::triggered, this, [this] { chooseChannelOrder(QString()); });
    for (const QString& order : channelOrders())
        connect(swap->addAction(order), &QAction::triggered, this, [this, order] { chooseChannelOrder(order); });
    QMenu* mask = m_mapOptionsMenu->addMenu(QString());
    mask->setObjectName(QStringLiteral("menuChannelMask"));
    connect(mask->addAction(noneText()), &QAction::triggered, this, [this] { chooseChannelMask(QString()); });
    for (const QString& m : channelMasks())
        connect(mask->addAction(m), &QAction::triggered, this, [this, m] { chooseChannelMask(m); });
    m_mapOptionsButton->setMenu(m_mapOptionsMenu);

    for (QMenu* menu : {m_blendMenu, m_commonFxMenu, m_mapOptionsMenu}) {
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { aimMenu(menu); });
        connect(menu, &QMenu::aboutToHide, this, &effectSet::menuClosed);
    }
}

void effectSet::aimMenu(QMenu* menu)
{
    ++m_menuAim;
    m_menuAimed = true;
    m_menuTarget = m_current;
    m_menuTargetAlive = m_current ? m_current->lifetimeGuard() : nullptr;
    // Its submenus are its children: they belong to the same layer.
    lumensdk::setWindowOwner(menu, m_menuTargetAlive.data());
}

void effectSet::menuClosed()
{
    // The chosen action fires right after the menu hides: the aim holds
    // until then.
    const quint64 aim = m_menuAim;
    QTimer::singleShot(0, this, [this, aim] {
        if (m_menuAim != aim)
            return;
        m_menuAimed = false;
        m_menuTarget = nullptr;
        m_menuTargetAlive = nullptr;
        for (QMenu* menu : {m_blendMenu, m_commonFxMenu, m_mapOptionsMenu})
            lumensdk::setWindowOwner(menu, nullptr);
    });
}

IEffect* effectSet::actionTarget() const
{
    if (!m_menuAimed)
        return m_current;
    // The layer it opened for is gone: the answer goes nowhere else.
    return m_menuTargetAlive ? m_menuTarget : nullptr;
}

void effectSet::retranslateUi()
{
    using namespace inspector_actions;
    const QVector<CommonFxGroup>& groups = commonFxGroups();
    const bool chinese = lumensdk::isChineseLanguage();
    for (QAction* a : m_blendMenu->actions())
        a->setText(blendModeName(a->data().toInt()));
    for (QAction* a : m_commonFxMenu->actions()) {
        if (QMenu* sub = a->menu()) {
            const int g = sub->property("commonFxGroup").toInt();
            if (g >= 0 && g < groups.size())
                sub->setTitle(chinese ? groups[g].titleChinese : groups[g].titleEnglish);
        } else if (a->objectName() == QLatin1String("actionResetCommonFx")) {
            a->setText(tr2("清除全部", "Clear All"));
        }
    }
    for (QAction* a : m_mapOptionsMenu->actions()) {
        QMenu* sub = a->menu();
        if (!sub)
            continue;
        if (sub->objectName() == QLatin1String("menuAxisOrder"))
            sub->setTitle(tr2("轴向顺序", "Axis Order"));
        else if (sub->objectName() == QLatin1String("menuChannelOrder"))
            sub->setTitle(tr2("通道顺序", "Channel Order"));
        else if (sub->objectName() == QLatin1String("menuChannelMask"))
            sub->setTitle(tr2("通道遮罩", "Channel Mask"));
    }
    m_mapFxButton->setText(tr2("地图设置", "Map FX"));
    m_frequency->setTextLabel(tr2("频率", "Frequency"), 0);
    m_fallbackText->setText(tr2("当前没有图层", "No layer"));
    refreshInspector();
}

// ---------------------------------------------------------------------------
// Binding

void effectSet::setRender(MapRender* render)
{
    QWidget* remembered = rememberedFocus();
    disconnect(m_tabConnection);
    disconnect(m_stackConnection);
    disconnect(m_destroyedConnection);
    if (EffectSendManager* manager = g_effectSendManager())
        manager->inspectorArea = m_scroll;

    // setWidget deletes the widget it replaces: take out whatever is shown
    // (a stack belongs to its owner, the fallback panel to the inspector).
    if (QWidget* shown = m_scroll->widget()) {
        if (shown != render) {
            m_scroll->takeWidget();
            if (shown == m_fallback) {
                m_fallback->setParent(this);
                m_fallback->hide();
            }
        }
    }
    m_render = render;
    if (render) {
        if (m_scroll->widget() != render)
            m_scroll->setWidget(render);
        render->show();
        m_tabConnection = connect(render, &QTabWidget::currentChanged, this, [this](int) {
            if (m_render)
                setCurrentEffect(m_render->currentEffect());
        });
        m_stackConnection = connect(render, &MapRender::layerStackChanged, this, &effectSet::followStack);
        m_destroyedConnection = connect(render, &QObject::destroyed, this, [this] {
            m_current = nullptr;
            refreshInspector();
            QTimer::singleShot(0, this, [this] {
                if (!m_render)
                    showFallback();
            });
        });
        setCurrentEffect(render->currentEffect());
    } else {
        showFallback();
        setCurrentEffect(nullptr);
    }
    parkRememberedFocus(remembered);
}

void effectSet::releaseRender(MapRender* render)
{
    if (!render || m_render != render)
        return;
    disconnect(m_tabConnection);
    disconnect(m_stackConnection);
    disconnect(m_destroyedConnection);
    m_render = nullptr;
    m_current = nullptr;
    refreshInspector();
    QTimer::singleShot(0, this, [this] {
        if (!m_render)
            showFallback();
    });
}

void effectSet::showFallback()
{
    if (m_scroll->widget() == m_fallback)
        return;
    if (m_scroll->widget())
        m_scroll->takeWidget();
    m_scroll->setWidget(m_fallback);
    m_fallback->show();
}

void effectSet::followStack()
{
    MapRender* stack = m_render;
    if (!stack)
        return;
    if (!isLayerOf(stack, m_current))
        setCurrentEffect(stack->currentEffect());
    else
        refreshInspector();
}

void effectSet::setCurrentEffect(IEffect* effect)
{
    const bool changed = effect != m_current;
    QWidget* remembered = changed ? rememberedFocus() : nullptr;
    m_current = effect;
    refreshInspector();
    if (changed) {
        // A page switched while the keyboard was elsewhere: the old page is
        // hidden, its field still the window's remembered one.
        parkRememberedFocus(remembered);
        emit currentEffectChanged(effect);
    }
}

// ---------------------------------------------------------------------------
// Keyboard focus

bool effectSet::eventFilter(QObject* watched, QEvent* event)
{
    // Only the reason is noted here; focusChanged follows once the widget
    // has the focus.
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        m_focusInWidget = static_cast<QWidget*>(watched);
        m_focusInReason = static_cast<QFocusEvent*>(event)->reason();
    } else if (event->type() == QEvent::ParentAboutToChange && watched->isWidgetType()
               && static_cast<QWidget*>(watched)->parentWidget() == m_scroll->viewport()) {
        // The shown stack is being taken out of the area (here, or by its
        // owner as it pauses or frees it). Taking it out clears the window's
        // remembered field inside it, and activation would then give the
        // first field in the window; remember the area while it still can be.
        auto* taken = static_cast<QWidget*>(watched);
        QWidget* top = window();
        QWidget* remembered = top ? top->focusWidget() : nullptr;
        if (remembered && taken->isAncestorOf(remembered))
            parkRememberedFocus(remembered);
    }
    return QWidget::eventFilter(watched, event);
}

bool effectSet::isShownField(QWidget* w) const
{
    QWidget* shown = m_scroll ? m_scroll->widget() : nullptr;
    return w && shown && shown != m_fallback && (w == shown || shown->isAncestorOf(w));
}

bool effectSet::showsChosenObject(QWidget* w) const
{
    if (!w || w != m_editing || !isShownField(w) || m_render != m_editingStack)
        return false;
    QObject* layer = m_current ? m_current->lifetimeGuard() : nullptr;
    return layer == m_editingLayer;
}

void effectSet::chooseField(QWidget* w)
{
    m_editing = w;
    m_editingStack = m_render;
    m_editingLayer = m_current ? m_current->lifetimeGuard() : nullptr;
}

QWidget* effectSet::rememberedFocus() const
{
    QWidget* top = window();
    QWidget* w = top ? top->focusWidget() : nullptr;
    return w && (w == m_scroll || m_scroll->isAncestorOf(w)) ? w : nullptr;
}

void effectSet::parkRememberedFocus(QWidget* remembered)
{
    // With the keyboard in this window, hiding the field hands the focus on
    // at once and followFocus sees it.
    QWidget* top = window();
    QWidget* focus = QApplication::focusWidget();
    if (m_movingFocus || !top || (focus && focus->window() == top))
        return;
    if (!remembered)
        return;
    QWidget* now = top->focusWidget();
    if (showsChosenObject(now))
        return;
    dropSelection(remembered);
    dropSelection(m_editing);
    if (now == m_scroll || !m_scroll->isVisibleTo(top))
        return;
    // Not active, so setFocus only makes the area the window's remembered
    // focus widget: activation gives the keyboard there.
    m_movingFocus = true;
    m_scroll->setFocus(Qt::OtherFocusReason);
    m_movingFocus = false;
}

void effectSet::dropSelection(QWidget* field)
{
    // A field loses the keys with its window and keeps its text selected;
    // when they do not come back to it, it must not look as if it had them.
    if (!field)
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->deselect();
    for (QLineEdit* edit : field->findChildren<QLineEdit*>())
        edit->deselect();
}

void effectSet::followFocus(QWidget* old, QWidget* now)
{
    if (m_movingFocus)
        return;
    const Qt::FocusReason reason = now && now == m_focusInWidget ? m_focusInReason : Qt::OtherFocusReason;
    // A field hidden while it had the focus: its stack or layer page went
    // out of sight, and Qt passes the focus on as if Tab had been pressed.
    // Or the layer page is switching under it: the tab widget gives the
    // focus to a field of the new page before it tells anyone, so the
    // inspector still has the old layer.
    const bool pageSwitching = m_render && m_render->currentEffect() != m_current && isShownField(now);
    const bool handedOn = (old && !old->isVisible()) || pageSwitching;
    // Back with the window's activation (another window, a dialog or a box
    // closed or left) or after a popup: Qt gives the window's remembered
    // field, or the next one in the chain when that went out of sight.
    const bool cameBack = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
    bool chosen = false;
    switch (reason) {
    case Qt::MouseFocusReason:
    case Qt::ShortcutFocusReason:
        chosen = true;
        break;
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
        chosen = !handedOn;
        break;
    default:
        // The field the user had is theirs again while it shows what they
        // chose; code moving it elsewhere is not the user.
        chosen = showsChosenObject(now);
        break;
    }
    if (isShownField(now)) {
        if (chosen) {
            chooseField(now);
            return;
        }
        // Given by code while the field that had it is still in sight:
        // nothing was handed on under the user.
        if (!handedOn && !cameBack)
            return;
    } else if (chosen || !old || old != m_editing || !handedOn) {
        return;
    }
    // Neither the field handed on to nor a field of the layer shown now:
    // the area itself, where keys scroll and digits do nothing.
    if (m_editing != now)
        dropSelection(m_editing);
    if (old != now)
        dropSelection(old);
    m_movingFocus = true;
    if (m_scroll->isVisible())
        m_scroll->setFocus(Qt::OtherFocusReason);
    else if (now)
        now->clearFocus();
    m_movingFocus = false;
}

void effectSet::insertBrightnessStrip(QWidget* strip)
{
    if (!strip)
        return;
    m_layout->insertWidget(0, strip);
}

// ---------------------------------------------------------------------------
// Display

void effectSet::refreshInspector()
{
    using namespace inspector_actions;
    IEffect* e = m_current;
    const bool chinese = lumensdk::isChineseLanguage();

    int blend = 0;
    QString swap, mask;
    int axis = 0;
    if (e) {
        IEffect::SettingsLock lock = e->lockSettings();
        blend = e->LayerBlendMode;
        axis = e->CommonBrightnessMap;
        swap = e->CommonColorSwap;
        mask = e->CommonColorMask;
    }
    m_blendButton->setText((chinese ? QStringLiteral("混合: ") : QStringLiteral("Blend: "))
                           + (e ? blendModeName(blend) : QStringLiteral("-")));
    for (QAction* a : m_blendMenu->actions())
        a->setChecked(e && a->data().toInt() == blend);

    const QString summary = e ? e->commonFxSummary(chinese) : (chinese ? QStringLiteral("无效果") : QStringLiteral("None"));
    m_commonFxButton->setText(summary);
    m_commonFxButton->setToolTip((chinese ? QStringLiteral("公共效果: ") : QStringLiteral("Common FX: ")) + summary);
    m_commonFxButton->setProperty("commonFxActive", e && e->hasCommonFx());
    for (QAction* a : m_commonFxMenu->actions()) {
        QMenu* sub = a->menu();
        if (!sub)
            continue;
        const int g = sub->property("commonFxGroup").toInt();
        const int value = e ? commonFxValue(e, commonFxGroups().value(g).member) : 0;
        for (QAction* item : sub->actions())
            item->setChecked(e && item->data().toInt() == value);
    }

    const QStringList orders = axisOrders();
    QStringList parts;
    if (axis >= 1 && axis <= orders.size())
        parts << orders[axis - 1];
    if (!swap.isEmpty())
        parts << swap;
    if (!mask.isEmpty())
        parts << mask;
    m_mapOptionsButton->setText(parts.isEmpty() ? (chinese ? QStringLiteral("映射选项") : QStringLiteral("Map Options"))
                                                : parts.join(QStringLiteral(" / ")));

    for (QPushButton* b : {m_blendButton, m_commonFxButton, m_mapFxButton, m_mapOptionsButton})
        b->setEnabled(e != nullptr);
}

void effectSet::applyThemeStyles()
{
    applyOwnThemeStyle();
    if (MapRender* stack = m_render) {
        for (int i = 0; i < stack->layerCount(); ++i)
            applyLayerThemeStyle(i);
    }
}

void effectSet::applyLayerThemeStyle(int index)
{
    if (MapRender* stack = m_render) {
        if (index >= 0 && index < stack->layerCount()) {
            if (IEffect* e = stack->layerAt(index))
                e->ApplyMapFormThemeStyles();
        }
    }
}

void effectSet::applyOwnThemeStyle()
{
    // Buttons with a menu keep room for its arrow beside the text.
    setStyleSheet(QStringLiteral("#inspectorToolbar { background: %1; border-bottom: 1px solid %2; }"
                                 "#inspectorToolbar QPushButton { color: %3; }"
                                 "#inspectorToolbar QPushButton#btnBlendMode, #inspectorToolbar QPushButton#btnCommonFx,"
                                 " #inspectorToolbar QPushButton#btnMapOptions { padding-right: 26px; }")
                      .arg(ThemeManager::elevatedPanelColor(), ThemeManager::borderColor(),
                           ThemeManager::textColor()));
    if (m_aiDialog && aiDialogHooks().applyTheme)
        aiDialogHooks().applyTheme(m_aiDialog);
}

// ---------------------------------------------------------------------------
// Actions

void effectSet::afterAction()
{
    refreshInspector();
    emit layerSettingsChanged();
}

void effectSet::chooseBlendMode(int mode)
{
    IEffect* target = actionTarget();
    if (!target)
        return;
    inspector_actions::applyBlendMode(target, mode);
    afterAction();
}

void effectSet::chooseCommonFx(int group, int value)
{
    IEffect* target = actionTarget();
    const QVector<inspector_actions::CommonFxGroup>& groups = inspector_actions::commonFxGroups();
    if (!target || group < 0 || group >= groups.size())
        return;
    inspector_actions::applyCommonFx(target, groups[group].member, value);
    afterAction();
}

void effectSet::clearCommonFx()
{
    IEffect* target = actionTarget();
    if (!target)
        return;
    inspector_actions::clearCommonFx(target);
    afterAction();
}

void effectSet::chooseAxisOrder(int order)
{
    IEffect* target = actionTarget();
    if (!target)
        return;
    inspector_actions::applyBrightnessMap(target, order);
    afterAction();
}

void effectSet::chooseChannelOrder(const QString& order)
{
    IEffect* target = actionTarget();
    if (!target)
        return;
    inspector_actions::applyColorSwap(target, order);
    afterAction();
}

void effectSet::chooseChannelMask(const QString& mask)
{
    IEffect* target = actionTarget();
    if (!target)
        return;
    inspector_actions::applyColorMask(target, mask);
    afterAction();
}

void effectSet::openMapSettings()
{
    IEffect* e = m_current;
    if (!e)
        return;
    e->setMapPreviewRender(m_render.data());
    if (QPushButton* button = e->MapButton())
        button->click();
    else if (IEffect::MapDialogOpener open = IEffect::mapDialogOpener())
        open(e);
}

void effectSet::openAiEffectDialog()
{
    MapRender* stack = activeMapRender.load();
    if (!stack) {
        if (Effectsform* panel = g_effectsform()) {
            stack = panel->defaultRender();
            panel->setRender(stack);
        }
    }
    const AiDialogHooks& hooks = aiDialogHooks();
    if (!m_aiDialog) {
        if (!hooks.create) {
            qWarning() << "[effects] the AI effect dialog is not available";
            return;
        }
        m_aiDialog = hooks.create(stack, this);
        if (!m_aiDialog)
            return;
        m_aiDialog->setObjectName(QStringLiteral("AiEffectDialog"));
        m_aiDialog->setModal(false);
        connect(m_aiDialog.data(), &QDialog::finished, this, &effectSet::refreshInspector);
    } else if (hooks.retarget) {
        hooks.retarget(m_aiDialog, stack);
    }
    m_aiDialog->show();
    m_aiDialog->raise();
    m_aiDialog->activateWindow();
    refreshInspector();
}
