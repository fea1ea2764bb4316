#include "WindowChrome.h"

#include "GradientLabel.h"
#include "LanguageNotifier.h"
#include "ThemeManager.h"

#include <QApplication>
#include <QBitmap>
#include <QBoxLayout>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// ---- Property and object names ------------------------------------------------
const char kInstalledProperty[] = "RevudazedeWindowChromeInstalled";
const char kChromeWindowProperty[] = "RevudazedeChromeWindow";
const char kChildChromeWindowProperty[] = "RevudazedeChildChromeWindow";
const char kChromeTitleBarProperty[] = "RevudazedeChromeTitleBar";
const char kResizableProperty[] = "RevudazedeWindowChromeResizable";
const char kRoundedMaskProperty[] = "RevudazedeWindowChromeRoundedMask";
const char kOverlayProperty[] = "RevudazedeWindowChromeOverlay";
const char kDetachingProperty[] = "RevudazedeDetachingZOrder";

const char kCustomTitleBarName[] = "customTitleBar";
const char kChildTitleBarName[] = "childTitleBar";

const QString kGlyphMinimize = QStringLiteral("-");
const QString kGlyphMaximize = QString(QChar(0x25A1));
const QString kGlyphRestore = QString(QChar(0x2750));
const QString kGlyphClose = QString(QChar(0x00D7));

const int kChildTitleBarHeight = 28;
const int kMaskRadius = 12;

bool propertyIsTrue(const QObject* o, const char* name)
{
    const QVariant v = o->property(name);
    return v.isValid() && v.toBool();
}

bool isMaximizedOrFullScreen(const QWidget* w)
{
    return w->isMaximized() || w->isFullScreen();
}

// ---- Shared pieces of both title bars -----------------------------------------

void applyButtonTexts(QToolButton* minimize, QToolButton* maximize, QToolButton* close, bool hostMaximized)
{
    const bool zh = lumensdk::isChineseLanguage();
    minimize->setToolTip(zh ? QStringLiteral("最小化") : QStringLiteral("Minimize"));
    if (hostMaximized)
        maximize->setToolTip(zh ? QStringLiteral("还原") : QStringLiteral("Restore"));
    else
        maximize->setToolTip(zh ? QStringLiteral("最大化") : QStringLiteral("Maximize"));
    close->setToolTip(zh ? QStringLiteral("关闭") : QStringLiteral("Close"));
}

void toggleMaximized(QWidget* host)
{
    if (host->isMaximized())
        host->showNormal();
    else
        host->showMaximized();
}

void repolishStyled(QWidget* widget)
{
    auto polishOne = [](QWidget* w) {
        w->setAttribute(Qt::WA_StyledBackground, true);
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    };
    polishOne(widget);
    const QList<QWidget*> descendants = widget->findChildren<QWidget*>();
    for (QWidget* w : descendants)
        polishOne(w);
}

void applyTitleBarStyle(QWidget* bar)
{
    if (!bar)
        return;
    static const QString kTemplate = QStringLiteral(
        "QWidget#customTitleBar, QWidget#titleDragSpace, QLabel#titleIconLabel, QLabel#titleAppNameLabel, "
        "QLabel#titleTextLabel{background:%1;color:%3;border:none;border-radius:0px;}"
        "QWidget#childTitleBar, QWidget#childTitleDragSpace, QLabel#childTitleIconLabel, "
        "QLabel#childTitleTextLabel{background-color:%2;color:%3;border:none;border-radius:0px;}"
        "QWidget#titleBarBottomLine{background-color:%4;border:none;min-height:1px;max-height:1px;}"
        "QWidget#childTitleBarBottomLine{background-color:%5;border:none;min-height:2px;max-height:2px;}"
        "QToolButton#titleButtonMinimize, QToolButton#titleButtonMaximize, QToolButton#titleButtonClose, "
        "QToolButton#childTitleButtonMinimize, QToolButton#childTitleButtonMaximize, "
        "QToolButton#childTitleButtonClose{background-color:transparent;color:%3;border:none;"
        "border-radius:4px;padding:0px;}"
        "QToolButton#titleButtonMinimize:hover, QToolButton#titleButtonMaximize:hover, "
        "QToolButton#childTitleButtonMinimize:hover, QToolButton#childTitleButtonMaximize:hover"
        "{background-color:%6;color:%3;}"
        "QToolButton#titleButtonClose:hover, QToolButton#childTitleButtonClose:hover"
        "{background-color:#e81123;color:#ffffff;}"
        "QToolButton#titleButtonMinimize:pressed, QToolButton#titleButtonMaximize:pressed, "
        "QToolButton#titleButtonClose:pressed, QToolButton#childTitleButtonMinimize:pressed, "
        "QToolButton#childTitleButtonMaximize:pressed, QToolButton#childTitleButtonClose:pressed"
        "{background-color:%6;color:%3;}");
    const QString sheet = kTemplate.arg(ThemeManager::panelGradientQss(), ThemeManager::elevatedPanelColor(),
                                        ThemeManager::textColor(), ThemeManager::borderColor(),
                                        ThemeManager::childDividerColor(), ThemeManager::hoverColor());
    if (bar->styleSheet() == sheet)
        return;
    bar->setStyleSheet(sheet);
    repolishStyled(bar);
}

void applyRoundedMask(QWidget* window)
{
    if (!window || !(window->windowFlags() & Qt::Window))
        return;
    const QVariant wanted = window->property(kRoundedMaskProperty);
    if ((wanted.isValid() && !wanted.toBool()) || isMaximizedOrFullScreen(window)) {
        window->clearMask();
        return;
    }
    const QSize size = window->size();
    if (size.isEmpty()) {
        window->clearMask();
        return;
    }
    // The rounded outline as rows of rectangles: painting it into a bitmap
    // the size of the window cost more than building the window, and title
    // and size changes ask for it again and again.
    const int w = size.width();
    const int h = size.height();
    const int r = qMin(kMaskRadius, qMin(w, h) / 2);
    QRegion region(0, r, w, h - 2 * r);
    for (int y = 0; y < r; ++y) {
        const double dy = r - y - 0.5;
        const int inset = int(std::lround(r - std::sqrt(double(r) * r - dy * dy)));
        region += QRect(inset, y, w - 2 * inset, 1);
        region += QRect(inset, h - 1 - y, w - 2 * inset, 1);
    }
    if (window->mask() != region)
        window->setMask(region);
}

void applyChildWindowPalette(QWidget* window)
{
    QPalette pal = window->palette();
    const QBrush brush{QColor(ThemeManager::childWindowBackgroundColor())};
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setBrush(group, QPalette::Window, brush);
    window->setPalette(pal);
    window->setAutoFillBackground(true);
}

// Lets a window stand on its own in the window manager's stacking (no
// transient owner), unless it is modal. Re-entrancy is guarded by a property.
void detachFromOwner(QWidget* window)
{
    if (!window || window->isModal() || propertyIsTrue(window, kDetachingProperty))
        return;
    window->setProperty(kDetachingProperty, true);
    if (window->isWindow()) {
        if (QWindow* handle = window->windowHandle())
            handle->setTransientParent(nullptr);
    }
    window->setProperty(kDetachingProperty, false);
}

// Window flags change hides a visible widget; a window that was on screen
// stays on screen.
void setWindowFlagsKeepingVisibility(QWidget* window, Qt::WindowFlags flags)
{
    if (window->windowFlags() == flags)
        return;
    const bool wasVisible = window->isVisible();
    window->setWindowFlags(flags);
    if (wasVisible && !window->isVisible())
        window->show();
}

// Title-bar moving and maximising from its drag area. The window manager
// moves the window when it can; otherwise the bar moves it.
bool handleDragSpaceEvent(QWidget* host, QToolButton* maximizeButton, bool& dragging, bool& systemMoveTried,
                          QPoint& dragOffset, QEvent* event, const std::function<void()>& sync)
{
    if (!host)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        dragging = true;
        systemMoveTried = false;
        dragOffset = me->globalPos() - host->frameGeometry().topLeft();
        return true;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (!dragging || !(me->buttons() & Qt::LeftButton))
            return false;
        if (host->isMaximized())
            return false;
        // Handing over on the first move (not on the press) keeps
        // double-clicks on the bar working.
        if (!systemMoveTried) {
            systemMoveTried = true;
            QWindow* handle = host->isWindow() ? host->windowHandle() : nullptr;
            if (handle && handle->startSystemMove()) {
                dragging = false;
                return true;
            }
        }
        host->move(me->globalPos() - dragOffset);
        return true;
    }
    case QEvent::MouseButtonRelease:
        dragging = false;
        return true;
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton || !maximizeButton || maximizeButton->isHidden())
            return false;
        toggleMaximized(host);
        sync();
        return true;
    }
    default:
        return false;
    }
}

QToolButton* makeTitleButton(QWidget* parent, const char* objectName, const QString& glyph, const QSize& size)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setText(glyph);
    button->setAutoRaise(true);
    button->setFixedSize(size);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void setButtonFonts(QToolButton* minimize, QToolButton* maximize, QToolButton* close, int pointSize)
{
    QFont f = close->font();
    f.setPointSize(pointSize);
    f.setWeight(75);
    minimize->setFont(f);
    maximize->setFont(f);
    close->setFont(f);
}

// The free stretch of a title bar that moves and maximises the window.
QWidget* makeDragSpace(QWidget* bar, const char* objectName)
{
    auto* space = new QWidget(bar);
    space->setObjectName(QLatin1String(objectName));
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    space->installEventFilter(bar);
    return space;
}

// Makes the minimise, maximise and close buttons (names in that order) and
// appends them to the bar's layout.
void addTitleButtons(QWidget* bar, QHBoxLayout* layout, const char* const (&names)[3], const QSize& size,
                     int pointSize, QToolButton** minimize, QToolButton** maximize, QToolButton** close)
{
    *minimize = makeTitleButton(bar, names[0], kGlyphMinimize, size);
    *maximize = makeTitleButton(bar, names[1], kGlyphMaximize, size);
    *close = makeTitleButton(bar, names[2], kGlyphClose, size);
    setButtonFonts(*minimize, *maximize, *close, pointSize);
    layout->addWidget(*minimize, 0, Qt::AlignVCenter);
    layout->addWidget(*maximize, 0, Qt::AlignVCenter);
    layout->addWidget(*close, 0, Qt::AlignVCenter);
}

// What the three buttons and language changes do for the bar of hostWidget;
// sync refreshes the bar after a maximise, applyTexts renews its tool tips.
void wireTitleButtons(QWidget* bar, QWidget* hostWidget, QToolButton* minimize, QToolButton* maximize,
                      QToolButton* close, const std::function<void()>& sync,
                      const std::function<void()>& applyTexts)
{
    const QPointer<QWidget> host(hostWidget);
    QObject::connect(minimize, &QToolButton::clicked, bar, [host] {
        if (host)
            host->showMinimized();
    });
    QObject::connect(maximize, &QToolButton::clicked, bar, [host, sync] {
        if (!host)
            return;
        toggleMaximized(host);
        sync();
    });
    QObject::connect(close, &QToolButton::clicked, bar, [host] {
        if (host)
            host->close();
    });
    QObject::connect(lumensdk::LanguageNotifier::instance(), &lumensdk::LanguageNotifier::languageChanged, bar,
                     [applyTexts](int) { applyTexts(); });
}

// Host events after which a title bar syncs with its host.
bool resyncsTitleBar(QEvent::Type type)
{
    return type == QEvent::Resize || type == QEvent::Show || type == QEvent::ParentChange
           || type == QEvent::WindowTitleChange || type == QEvent::WindowStateChange;
}

// Brings a title bar in line with its host: style, visibility, mask, width,
// title, maximise glyph and tool tips.
void syncTitleBar(QWidget* bar, QWidget* host, QLabel* titleLabel, QToolButton* minimize, QToolButton* maximize,
                  QToolButton* close, QWidget* bottomLine)
{
    applyTitleBarStyle(bar);
    bar->setVisible(bool(host->windowFlags() & Qt::Window));
    applyRoundedMask(host);
    if (bar->parentWidget() == host && !qobject_cast<QMainWindow*>(host)) {
        bar->setGeometry(0, 0, host->width(), bar->height());
        bar->raise();
    }
    titleLabel->setText(host->windowTitle());
    maximize->setText(host->isMaximized() ? kGlyphRestore : kGlyphMaximize);
    applyButtonTexts(minimize, maximize, close, host->isMaximized());
    minimize->raise();
    maximize->raise();
    close->raise();
    bottomLine->raise();
}

// ---- The small title bar of secondary windows -----------------------------------

class ChildTitleBar : public QWidget
{
public:
    explicit ChildTitleBar(QWidget* hostWidget)
        : QWidget(hostWidget)
        , host(hostWidget)
    {
        setObjectName(QLatin1String(kChildTitleBarName));
        setFixedHeight(kChildTitleBarHeight);
        setMouseTracking(true);
        layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 0, 6, 0);
        layout->setSpacing(4);

        iconLabel = new QLabel(this);
        iconLabel->setObjectName(QStringLiteral("childTitleIconLabel"));
        iconLabel->setFixedSize(18, 18);
        iconLabel->setAlignment(Qt::AlignCenter);
        titleLabel = new QLabel(this);
        titleLabel->setObjectName(QStringLiteral("childTitleTextLabel"));
        titleLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        dragSpace = makeDragSpace(this, "childTitleDragSpace");

        layout->addWidget(iconLabel, 0, Qt::AlignVCenter);
        layout->addWidget(titleLabel);
        layout->addWidget(dragSpace);
        addTitleButtons(this, layout,
                        {"childTitleButtonMinimize", "childTitleButtonMaximize", "childTitleButtonClose"},
                        QSize(28, 22), 10, &minimizeButton, &maximizeButton, &closeButton);

        bottomLine = new QWidget(this);
        bottomLine->setObjectName(QStringLiteral("childTitleBarBottomLine"));
        bottomLine->setFixedHeight(2);
        bottomLine->raise();

        wireTitleButtons(this, host, minimizeButton, maximizeButton, closeButton, [this] { sync(); },
                         [this] { applyTexts(); });
        applyTexts();

        if (host)
            host->installEventFilter(this);
        sync();
    }

    void setIcon(const QIcon& icon)
    {
        if (icon.isNull()) {
            iconLabel->hide();
            iconLabel->setFixedWidth(0);
            layout->setContentsMargins(6, 0, 6, 0);
            layout->setSpacing(4);
            return;
        }
        iconLabel->setFixedSize(18, 18);
        iconLabel->show();
        layout->setContentsMargins(8, 0, 6, 0);
        layout->setSpacing(4);
        iconLabel->setPixmap(icon.pixmap(18, 18));
    }

    void setTitle(const QString& text) { titleLabel->setText(text); }

    void setControlsVisible(bool minimize, bool maximize, bool close)
    {
        minimizeButton->setVisible(minimize);
        maximizeButton->setVisible(maximize);
        closeButton->setVisible(close);
    }

    void sync()
    {
        if (host)
            syncTitleBar(this, host, titleLabel, minimizeButton, maximizeButton, closeButton, bottomLine);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == dragSpace)
            return handleDragSpaceEvent(host, maximizeButton, dragging, systemMoveTried, dragOffset, event,
                                        [this] { sync(); });
        if (host && watched == host) {
            const QEvent::Type type = event->type();
            if ((type == QEvent::WinIdChange || type == QEvent::Show)
                && !(host->windowFlags() & Qt::WindowStaysOnTopHint))
                detachFromOwner(host);
            if (resyncsTitleBar(type))
                sync();
            else if (type == QEvent::StyleChange)
                applyTitleBarStyle(this);
        }
        return QWidget::eventFilter(watched, event);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        bottomLine->setGeometry(0, height() - 2, width(), 2);
        bottomLine->raise();
    }

private:
    void applyTexts()
    {
        applyButtonTexts(minimizeButton, maximizeButton, closeButton, host && host->isMaximized());
    }

    QPointer<QWidget> host;
    QHBoxLayout* layout = nullptr;
    QLabel* iconLabel = nullptr;
    QLabel* titleLabel = nullptr;
    QWidget* dragSpace = nullptr;
    QWidget* bottomLine = nullptr;
    QToolButton* minimizeButton = nullptr;
    QToolButton* maximizeButton = nullptr;
    QToolButton* closeButton = nullptr;
    bool dragging = false;
    bool systemMoveTried = false;
    QPoint dragOffset;
};

QWidget* findChromeTitleBar(QWidget* window)
{
    if (!window)
        return nullptr;
    if (auto* bar = window->findChild<CustomTitleBar*>(QLatin1String(kCustomTitleBarName)))
        return bar;
    return window->findChild<QWidget*>(QLatin1String(kChildTitleBarName));
}

void syncChromeTitleBar(QWidget* window)
{
    QWidget* bar = findChromeTitleBar(window);
    if (auto* custom = qobject_cast<CustomTitleBar*>(bar))
        custom->syncWithHost();
    else if (auto* child = dynamic_cast<ChildTitleBar*>(bar))
        child->sync();
}

QString chromeTitleText(QWidget* widget, const WindowChrome::Options& options)
{
    return options.title.isEmpty() ? widget->windowTitle() : options.title;
}

void placeTitleBar(QWidget* window, QWidget* bar)
{
    if (auto* mainWindow = qobject_cast<QMainWindow*>(window)) {
        mainWindow->setMenuWidget(bar);
        return;
    }
    QLayout* layout = window->layout();
    if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
        box->insertWidget(0, bar);
        return;
    }
    if (layout) {
        // Any other layout: the bar lies over the top; the room for it is
        // added once.
        if (!propertyIsTrue(window, kOverlayProperty)) {
            const int h = bar->height();
            QMargins m = layout->contentsMargins();
            m.setTop(m.top() + h);
            layout->setContentsMargins(m);
            if (window->minimumHeight() > 0)
                window->setMinimumHeight(window->minimumHeight() + h);
            if (window->maximumHeight() < QWIDGETSIZE_MAX)
                window->setMaximumHeight(window->maximumHeight() + h);
            if (window->height() > 0)
                window->resize(window->width(), window->height() + h);
            window->setProperty(kOverlayProperty, true);
        }
        bar->setGeometry(0, 0, window->width(), bar->height());
        bar->raise();
        return;
    }
    // Children placed by hand: the bar takes the top, the rest stays free.
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    column->addStretch(1);
}

// Keeps the rounded mask of a window without a title bar of ours as large as
// the window: a window masked before its first show (at the 100 x 30 a
// child-owned window starts with) would otherwise show only that strip.
class RoundedMaskFollower : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched->isWidgetType()
            && (type == QEvent::Resize || type == QEvent::Show || type == QEvent::WindowStateChange))
            applyRoundedMask(static_cast<QWidget*>(watched));
        return false;
    }
};

void followWithRoundedMask(QWidget* window)
{
    const char* const following = "revudazedeRoundedMaskFollows";
    if (window->property(following).toBool())
        return;
    window->setProperty(following, true);
    window->installEventFilter(new RoundedMaskFollower(window));
}

void applyTopLevelFlags(QWidget* window, bool stayOnTop)
{
    if (!window)
        return;
    QWidget* bar = findChromeTitleBar(window);
    Qt::WindowFlags flags = window->windowFlags();
    flags &= ~Qt::WindowContextHelpButtonHint;
    flags |= Qt::Window | Qt::WindowSystemMenuHint;
    if (bar)
        flags |= Qt::FramelessWindowHint;
    else
        flags &= ~Qt::FramelessWindowHint;
    if (stayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    else
        flags &= ~Qt::WindowStaysOnTopHint;
    setWindowFlagsKeepingVisibility(window, flags);
    if (!stayOnTop)
        detachFromOwner(window);
    if (!bar) {
        followWithRoundedMask(window);
        applyRoundedMask(window);
        return;
    }
    if (!qobject_cast<QMainWindow*>(window))
        applyChildWindowPalette(window);
    applyRoundedMask(window);
    bar->show();
    syncChromeTitleBar(window);
}

// ---- Resize borders and display changes of chrome windows ------------------------

// One per application: watches the native windows of registered chrome
// windows for presses and hovers in their border bands, and for moves to
// another screen.
class ChromeEdgeFilter : public QObject
{
public:
    explicit ChromeEdgeFilter(QObject* parent)
        : QObject(parent)
    {
    }

    void registerWindow(QWidget* window)
    {
        if (!isRegistered(window)) {
            windows.append(window);
            connect(window, &QObject::destroyed, this, [this](QObject* gone) {
                // A window that goes while it shows a resize cursor takes the
                // cursor with it.
                if (gone == cursorOwner)
                    restoreCursor();
                // The list lets go of it at once. Widgets send destroyed()
                // at the start of their teardown, so from here on the filter
                // neither touches the window nor keeps a guard on it.
                windows.erase(std::remove_if(windows.begin(), windows.end(),
                                             [gone](const QPointer<QWidget>& w) {
                                                 return w.isNull() || static_cast<QObject*>(w.data()) == gone;
                                             }),
                              windows.end());
            });
        }
        if (qApp && !installed) {
            qApp->installEventFilter(this);
            installed = true;
        }
    }

    bool isRegistered(const QWidget* window) const
    {
        for (const QPointer<QWidget>& w : windows) {
            if (w && w == window)
                return true;
        }
        return false;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only window handles matter. Asked first, so the events other
        // threads post to other objects (sender frames, render ends) pass
        // without this filter reading them.
        if (!watched->isWindowType())
            return false;
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease
            && type != QEvent::Leave && type != QEvent::ScreenChangeInternal)
            return false;
        auto* handle = static_cast<QWindow*>(watched);
        QWidget* window = windowFor(handle);
        if (!window)
            return false;

        switch (type) {
        case QEvent::ScreenChangeInternal:
            WindowChrome::refreshChrome(window);
            return false;
        case QEvent::Leave:
            if (!manualWindow)
                restoreCursor();
            return false;
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() != Qt::LeftButton || !WindowChrome::acceptsResizeBorders(window))
                return false;
            const WindowChrome::ResizeZone zone = WindowChrome::resizeZoneAt(
                window->frameGeometry(), me->globalPos(), WindowChrome::resizeBorder());
            if (zone == WindowChrome::ResizeZone::None)
                return false;
            if (!handle->startSystemResize(WindowChrome::edgesForZone(zone))) {
                manualWindow = window;
                manualZone = zone;
                manualStart = window->geometry();
                manualOrigin = me->globalPos();
            }
            return true;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (manualWindow && manualWindow == window && (me->buttons() & Qt::LeftButton)) {
                const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
                window->setGeometry(WindowChrome::resizedGeometry(manualStart, manualZone,
                                                                  me->globalPos() - manualOrigin, minimum,
                                                                  window->maximumSize()));
                return true;
            }
            if (me->buttons() != Qt::NoButton)
                return false;
            const WindowChrome::ResizeZone zone = WindowChrome::acceptsResizeBorders(window)
                ? WindowChrome::resizeZoneAt(window->frameGeometry(), me->globalPos(), WindowChrome::resizeBorder())
                : WindowChrome::ResizeZone::None;
            showCursorFor(window, zone);
            return false;
        }
        case QEvent::MouseButtonRelease:
            if (manualWindow) {
                manualWindow = nullptr;
                restoreCursor();
                return true;
            }
            return false;
        default:
            return false;
        }
    }

    // Registration order; a window leaves the list when it is destroyed.
    QList<QPointer<QWidget>> windows;
    bool installed = false;

private:
    QWidget* windowFor(const QWindow* handle) const
    {
        for (const QPointer<QWidget>& w : windows) {
            if (w && w->windowHandle() == handle)
                return w;
        }
        return nullptr;
    }

    void showCursorFor(const QWidget* window, WindowChrome::ResizeZone zone)
    {
        Qt::CursorShape shape = Qt::ArrowCursor;
        switch (zone) {
        case WindowChrome::ResizeZone::None:
            restoreCursor();
            return;
        case WindowChrome::ResizeZone::TopLeft:
        case WindowChrome::ResizeZone::BottomRight:
            shape = Qt::SizeFDiagCursor;
            break;
        case WindowChrome::ResizeZone::TopRight:
        case WindowChrome::ResizeZone::BottomLeft:
            shape = Qt::SizeBDiagCursor;
            break;
        case WindowChrome::ResizeZone::Left:
        case WindowChrome::ResizeZone::Right:
            shape = Qt::SizeHorCursor;
            break;
        case WindowChrome::ResizeZone::Top:
        case WindowChrome::ResizeZone::Bottom:
            shape = Qt::SizeVerCursor;
            break;
        }
        if (cursorOverridden) {
            QGuiApplication::changeOverrideCursor(QCursor(shape));
        } else {
            QGuiApplication::setOverrideCursor(QCursor(shape));
            cursorOverridden = true;
        }
        cursorOwner = window;
    }

    void restoreCursor()
    {
        if (!cursorOverridden)
            return;
        QGuiApplication::restoreOverrideCursor();
        cursorOverridden = false;
        cursorOwner = nullptr;
    }

    bool cursorOverridden = false;
    const QObject* cursorOwner = nullptr; // compared only, never used
    QPointer<QWidget> manualWindow;
    WindowChrome::ResizeZone manualZone = WindowChrome::ResizeZone::None;
    QRect manualStart;
    QPoint manualOrigin;
};

// Lives as a child of the application object, so it goes with it.
QPointer<ChromeEdgeFilter> g_edgeFilter;

ChromeEdgeFilter* resizeFilterInstance()
{
    if (!g_edgeFilter && qApp)
        g_edgeFilter = new ChromeEdgeFilter(qApp);
    return g_edgeFilter;
}

void registerWithResizeFilter(QWidget* window)
{
    if (ChromeEdgeFilter* filter = resizeFilterInstance())
        filter->registerWindow(window);
}

} // namespace

// ---- WindowChrome ----------------------------------------------------------------

CustomTitleBar* WindowChrome::install(QWidget* widget, const Options& options)
{
    if (!widget)
        return nullptr;

    const bool childChrome = options.menuBar == nullptr;
    if (propertyIsTrue(widget, kInstalledProperty)) {
        widget->setProperty(kChromeWindowProperty, true);
        widget->setProperty(kChildChromeWindowProperty, childChrome);
        if (QWidget* bar = findChromeTitleBar(widget))
            bar->setProperty(kChromeTitleBarProperty, true);
        return widget->findChild<CustomTitleBar*>(QLatin1String(kCustomTitleBarName));
    }

    if (widget->objectName().isEmpty())
        widget->setObjectName(QStringLiteral("chromeWindow"));
    widget->setProperty(kInstalledProperty, true);
    widget->setProperty(kChromeWindowProperty, true);
    widget->setProperty(kChildChromeWindowProperty, childChrome);
    // The title label follows the window title, so a title given only in the
    // options becomes the window title.
    if (!options.title.isEmpty() && widget->windowTitle().isEmpty())
        widget->setWindowTitle(options.title);

    Qt::WindowFlags flags = widget->windowFlags();
    flags &= ~Qt::WindowContextHelpButtonHint;
    flags |= Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint;
    flags.setFlag(Qt::WindowMinimizeButtonHint, options.showMinimize);
    flags.setFlag(Qt::WindowMaximizeButtonHint, options.showMaximize);
    setWindowFlagsKeepingVisibility(widget, flags);

    widget->setProperty(kResizableProperty, options.resizable && options.nativeResize);
    const bool hadNoSystemBackground = widget->testAttribute(Qt::WA_NoSystemBackground);
    widget->setAttribute(Qt::WA_TranslucentBackground, true);

    if (!childChrome) {
        auto* bar = new CustomTitleBar(widget, options.titleBarHeight, widget);
        bar->setProperty(kChromeTitleBarProperty, true);
        bar->setTitle(chromeTitleText(widget, options));
        bar->setIcon(options.useIcon ? options.icon : QIcon());
        bar->setControlsVisible(options.showMinimize, options.showMaximize, options.showClose);
        bar->setMenuBar(options.menuBar);
        placeTitleBar(widget, bar);
        registerWithResizeFilter(widget);
        bar->syncWithHost();
        return bar;
    }

    if (!propertyIsTrue(widget, kRoundedMaskProperty)) {
        widget->setProperty(kRoundedMaskProperty, false);
        widget->setAttribute(Qt::WA_TranslucentBackground, false);
        // Translucency also turned off the background painting; an opaque
        // child window paints its background again.
        widget->setAttribute(Qt::WA_NoSystemBackground, hadNoSystemBackground);
    }
    applyChildWindowPalette(widget);

    auto* bar = new ChildTitleBar(widget);
    bar->setProperty(kChromeTitleBarProperty, true);
    bar->setTitle(chromeTitleText(widget, options));
    bar->setIcon(options.useIcon ? options.icon : QIcon());
    bar->setControlsVisible(options.showMinimize, options.showMaximize, options.showClose);
    placeTitleBar(widget, bar);
    registerWithResizeFilter(widget);
    bar->sync();
    return nullptr;
}

void WindowChrome::prepareTopLevel(QWidget* widget, bool stayOnTop)
{
    if (!widget)
        return;
    applyTopLevelFlags(widget, stayOnTop);
}

void WindowChrome::refreshChrome(QWidget* widget)
{
    if (!widget || !propertyIsTrue(widget, kInstalledProperty))
        return;
    applyTopLevelFlags(widget, false);
    QPointer<QWidget> guarded(widget);
    QTimer::singleShot(0, widget, [guarded] {
        if (!guarded)
            return;
        applyRoundedMask(guarded);
        syncChromeTitleBar(guarded);
        guarded->update();
    });
}

void WindowChrome::refreshAllChrome()
{
    if (!qApp)
        return;
    QList<QPointer<QWidget>> windows;
    const QWidgetList all = QApplication::topLevelWidgets();
    for (QWidget* w : all)
        windows.append(w);
    for (const QPointer<QWidget>& w : windows) {
        if (w && w->isWindow() && propertyIsTrue(w, kInstalledProperty))
            refreshChrome(w);
    }
}

void WindowChrome::updateTitle(QWidget* widget)
{
    if (!widget)
        return;
    syncChromeTitleBar(widget);
}

void WindowChrome::activateForeground(QWidget* widget)
{
    if (!widget)
        return;
    QWidget* w = widget->window();
    if (!w)
        return;
    if (w->isMinimized())
        w->showNormal();
    w->show();
    w->raise();
    w->activateWindow();
}

WindowChrome::StayOnTopScope::StayOnTopScope(QWidget* exempt)
{
    if (!qApp)
        return;
    const QWidgetList all = QApplication::topLevelWidgets();
    for (QWidget* w : all) {
        if (!w || w == exempt || !w->isVisible() || !(w->windowFlags() & Qt::WindowStaysOnTopHint))
            continue;
        lowered.append(w);
    }
    for (const QPointer<QWidget>& w : qAsConst(lowered)) {
        if (!w)
            continue;
        applyTopLevelFlags(w, false);
        w->show();
    }
}

WindowChrome::StayOnTopScope::~StayOnTopScope()
{
    for (const QPointer<QWidget>& w : qAsConst(lowered)) {
        if (!w)
            continue;
        applyTopLevelFlags(w, true);
        w->show();
    }
}

int WindowChrome::resizeBorder(int frameMetric)
{
    return qMax(10, frameMetric);
}

WindowChrome::ResizeZone WindowChrome::resizeZoneAt(const QRect& window, const QPoint& globalPos, int border)
{
    const int left = window.x();
    const int top = window.y();
    const int right = window.x() + window.width();
    const int bottom = window.y() + window.height();
    const int x = globalPos.x();
    const int y = globalPos.y();
    const bool inLeft = left <= x && x < left + border;
    const bool inRight = right - border <= x && x < right;
    const bool inTop = top <= y && y < top + border;
    const bool inBottom = bottom - border <= y && y < bottom;
    // Bands reach only along the window's own extent.
    const bool insideX = left <= x && x < right;
    const bool insideY = top <= y && y < bottom;
    if (!insideX || !insideY)
        return ResizeZone::None;
    if (inTop && inLeft)
        return ResizeZone::TopLeft;
    if (inTop && inRight)
        return ResizeZone::TopRight;
    if (inLeft && inBottom)
        return ResizeZone::BottomLeft;
    if (inRight && inBottom)
        return ResizeZone::BottomRight;
    if (inLeft)
        return ResizeZone::Left;
    if (inRight)
        return ResizeZone::Right;
    if (inTop)
        return ResizeZone::Top;
    if (inBottom)
        return ResizeZone::Bottom;
    return ResizeZone::None;
}

Qt::Edges WindowChrome::edgesForZone(ResizeZone zone)
{
    switch (zone) {
    case ResizeZone::TopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case ResizeZone::TopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case ResizeZone::BottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case ResizeZone::BottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    case ResizeZone::Left:
        return Qt::LeftEdge;
    case ResizeZone::Right:
        return Qt::RightEdge;
    case ResizeZone::Top:
        return Qt::TopEdge;
    case ResizeZone::Bottom:
        return Qt::BottomEdge;
    case ResizeZone::None:
        break;
    }
    return Qt::Edges();
}

QRect WindowChrome::resizedGeometry(const QRect& start, ResizeZone zone, const QPoint& delta,
                                   const QSize& minimum, const QSize& maximum)
{
    const Qt::Edges edges = edgesForZone(zone);
    int left = start.x();
    int top = start.y();
    int width = start.width();
    int height = start.height();
    const int right = left + width;
    const int bottom = top + height;
    const int minW = qMax(0, minimum.width());
    const int minH = qMax(0, minimum.height());
    const int maxW = qMax(minW, maximum.width());
    const int maxH = qMax(minH, maximum.height());

    if (edges & Qt::LeftEdge) {
        width = qBound(minW, width - delta.x(), maxW);
        left = right - width;
    } else if (edges & Qt::RightEdge) {
        width = qBound(minW, width + delta.x(), maxW);
    }
    if (edges & Qt::TopEdge) {
        height = qBound(minH, height - delta.y(), maxH);
        top = bottom - height;
    } else if (edges & Qt::BottomEdge) {
        height = qBound(minH, height + delta.y(), maxH);
    }
    return QRect(left, top, width, height);
}

bool WindowChrome::acceptsResizeBorders(QWidget* window)
{
    if (!window || !g_edgeFilter || !g_edgeFilter->isRegistered(window))
        return false;
    if (!(window->windowFlags() & Qt::Window) || isMaximizedOrFullScreen(window))
        return false;
    return propertyIsTrue(window, kResizableProperty);
}

// ---- CustomTitleBar --------------------------------------------------------------

CustomTitleBar::CustomTitleBar(QWidget* hostWidget, int height, QWidget* parent)
    : QWidget(parent)
    , host(hostWidget)
{
    const int h = height >= 1 ? height : 32;
    setObjectName(QLatin1String(kCustomTitleBarName));
    setFixedHeight(h);
    setMouseTracking(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(6);

    const int side = qMin(28, qMax(0, h - 6));
    iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("titleIconLabel"));
    iconLabel->setFixedSize(side, side);
    iconLabel->setAlignment(Qt::AlignCenter);

    appNameLabel = new GradientLabel(QStringLiteral("Revudazede"), this);
    appNameLabel->setObjectName(QStringLiteral("titleAppNameLabel"));
    appNameLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    QFont nameFont = appNameLabel->font();
    nameFont.setPointSize(10);
    nameFont.setWeight(75);
    appNameLabel->setFont(nameFont);

    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleTextLabel"));
    titleLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);

    dragSpace = makeDragSpace(this, "titleDragSpace");

    layout->addWidget(iconLabel, 0, Qt::AlignVCenter);
    layout->addWidget(appNameLabel);
    layout->addWidget(titleLabel);
    layout->addWidget(dragSpace);
    addTitleButtons(this, layout, {"titleButtonMinimize", "titleButtonMaximize", "titleButtonClose"},
                    QSize(30, qMax(0, qMin(24, h - 8))), 12, &minimizeButton, &maximizeButton, &closeButton);

    bottomLine = new QWidget(this);
    bottomLine->setObjectName(QStringLiteral("titleBarBottomLine"));
    bottomLine->setFixedHeight(1);
    bottomLine->raise();

    wireTitleButtons(this, host, minimizeButton, maximizeButton, closeButton, [this] { syncWithHost(); },
                     [this] { applyTexts(); });
    applyTexts();

    if (host) {
        host->installEventFilter(this);
        syncWithHost();
    }
}

void CustomTitleBar::setTitle(const QString& text)
{
    titleLabel->setText(text);
}

void CustomTitleBar::setMenuBar(QMenuBar* menuBar)
{
    auto* box = qobject_cast<QBoxLayout*>(layout());
    if (!menuBar || !box)
        return;
    menuBar->setParent(this);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    menuBar->setNativeMenuBar(false);
    menuBar->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    box->removeWidget(titleLabel);
    titleLabel->hide();
    box->insertWidget(2, menuBar, 0, Qt::AlignVCenter);
    menuBar->show();
}

void CustomTitleBar::setControlsVisible(bool minimize, bool maximize, bool close)
{
    minimizeButton->setVisible(minimize);
    maximizeButton->setVisible(maximize);
    closeButton->setVisible(close);
}

void CustomTitleBar::setIcon(const QIcon& icon)
{
    auto* box = qobject_cast<QBoxLayout*>(layout());
    if (icon.isNull()) {
        iconLabel->hide();
        iconLabel->setFixedWidth(0);
        if (box) {
            box->setContentsMargins(0, 0, 8, 0);
            box->setSpacing(4);
        }
        return;
    }
    const int side = qMin(28, qMax(0, height() - 6));
    iconLabel->setFixedSize(side, side);
    iconLabel->show();
    if (box) {
        box->setContentsMargins(8, 0, 8, 0);
        box->setSpacing(6);
    }
    iconLabel->setPixmap(icon.pixmap(side, side));
}

void CustomTitleBar::refreshTheme()
{
    applyTitleBarStyle(this);
}

void CustomTitleBar::syncWithHost()
{
    if (host)
        syncTitleBar(this, host, titleLabel, minimizeButton, maximizeButton, closeButton, bottomLine);
}

bool CustomTitleBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == dragSpace)
        return handleDragSpaceEvent(host, maximizeButton, dragging, systemMoveTried, dragOffset, event,
                                    [this] { syncWithHost(); });
    if (host && watched == host) {
        if (resyncsTitleBar(event->type()))
            syncWithHost();
        else if (event->type() == QEvent::StyleChange)
            applyTitleBarStyle(this);
    }
    return QWidget::eventFilter(watched, event);
}

void CustomTitleBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    bottomLine->setGeometry(0, height() - 1, width(), 1);
    bottomLine->raise();
}

void CustomTitleBar::applyTexts()
{
    applyButtonTexts(minimizeButton, maximizeButton, closeButton, host && host->isMaximized());
}

// ---- ScreenChangeWatcher -----------------------------------------------------------

ScreenChangeWatcher::ScreenChangeWatcher(QObject* parent)
    : QObject(parent)
{
    timer.setSingleShot(true);
    timer.setInterval(intervalMs);
    connect(&timer, &QTimer::timeout, this, &ScreenChangeWatcher::displayTransition);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
            attachToScreen(screen);
            scheduleTransition();
        });
        connect(app, &QGuiApplication::screenRemoved, this, [this](QScreen*) { scheduleTransition(); });
        const QList<QScreen*> existing = QGuiApplication::screens();
        for (QScreen* screen : existing)
            attachToScreen(screen);
    }
}

void ScreenChangeWatcher::attachToScreen(QScreen* screen)
{
    if (!screen)
        return;
    for (const QPointer<QScreen>& s : qAsConst(screens)) {
        if (s == screen)
            return;
    }
    screens.append(screen);
    connect(screen, &QScreen::geometryChanged, this, &ScreenChangeWatcher::scheduleTransition);
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenChangeWatcher::scheduleTransition);
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, &ScreenChangeWatcher::scheduleTransition);
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, &ScreenChangeWatcher::scheduleTransition);
}

void ScreenChangeWatcher::scheduleTransition()
{
    timer.start(intervalMs);
}

void ScreenChangeWatcher::setDebounceInterval(int ms)
{
    intervalMs = qMax(0, ms);
    timer.setInterval(intervalMs);
}

int ScreenChangeWatcher::debounceInterval() const
{
    return intervalMs;
}
