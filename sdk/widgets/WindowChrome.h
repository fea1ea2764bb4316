#pragma once

#include "lumenkit_global.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

class QEvent;
class QLabel;
class QMenuBar;
class QResizeEvent;
class QScreen;
class QToolButton;
class CustomTitleBar;

// Frameless windows with their own title bar in the theme's colours.
//
// Every chrome window carries the property "RevudazedeChromeWindow" (and
// "RevudazedeChildChromeWindow" when it has the small title bar of secondary
// windows); its title bar carries "RevudazedeChromeTitleBar". The theme's
// style sheets select on these and on the title bars' object names.
//
// The window manager moves and resizes the windows (QWindow::startSystemMove
// and startSystemResize); where it cannot, the title bar and the resize
// borders move and resize the window themselves.
class LUMENKIT_EXPORT WindowChrome
{
public:
    WindowChrome() = delete;

    struct Options
    {
        QString title;              // initial title text; empty: the window title
        QIcon icon;                 // shown when useIcon is set
        QMenuBar* menuBar = nullptr; // set: a CustomTitleBar carrying it; null: a child title bar
        bool useIcon = false;
        bool showMinimize = true;
        bool showMaximize = true;
        bool showClose = true;
        bool resizable = true;      // with nativeResize: resize borders
        bool nativeResize = true;   // with resizable: resize borders
        int titleBarHeight = 32;    // of a CustomTitleBar; below 1 means 32

        // A dialog of fixed size with only a close button.
        static Options fixedDialog()
        {
            Options o;
            o.showMinimize = false;
            o.showMaximize = false;
            o.resizable = false;
            return o;
        }
    };

    // Makes widget a chrome window. Returns the CustomTitleBar when the
    // options carry a menu bar, null for a child chrome window or a null
    // widget. A second call only refreshes the marker properties.
    static CustomTitleBar* install(QWidget* widget, const Options& options);
    // Re-applies the chrome window flags, with or without stay-on-top.
    static void prepareTopLevel(QWidget* widget, bool stayOnTop);
    // Repairs an installed chrome window after display changes: flags now,
    // mask and title bar on the next turn of the event loop.
    static void refreshChrome(QWidget* widget);
    static void refreshAllChrome();
    // Re-syncs title text, maximise glyph, geometry and style of the bar.
    static void updateTitle(QWidget* widget);
    // Shows, raises and activates the window of widget.
    static void activateForeground(QWidget* widget);

    // While it lives, the other visible stay-on-top windows are lowered (the
    // exempt one keeps its flags); the destructor puts back exactly those
    // that still exist.
    class LUMENKIT_EXPORT StayOnTopScope
    {
    public:
        explicit StayOnTopScope(QWidget* exempt);
        ~StayOnTopScope();
        StayOnTopScope(const StayOnTopScope&) = delete;
        StayOnTopScope& operator=(const StayOnTopScope&) = delete;

    private:
        // Guarded: a lowered window may close and be deleted inside the scope.
        QList<QPointer<QWidget>> lowered;
    };

    // ---- Resize borders ------------------------------------------------------
    // Which border band of a window a point lies in. The window rectangle is
    // taken as left <= x < left + width, top <= y < top + height; each band is
    // `border` pixels wide inside it. Corners win over edges, top over bottom,
    // left over right.
    enum class ResizeZone { None, TopLeft, TopRight, BottomLeft, BottomRight, Left, Right, Top, Bottom };

    // Width of the resize band for a frame metric of the desktop: at least 10.
    static int resizeBorder(int frameMetric = 0);
    static ResizeZone resizeZoneAt(const QRect& window, const QPoint& globalPos, int border);
    static Qt::Edges edgesForZone(ResizeZone zone);
    // Geometry after dragging the band `zone` of `start` by `delta`, limited
    // to minimum..maximum with the opposite edges kept in place.
    static QRect resizedGeometry(const QRect& start, ResizeZone zone, const QPoint& delta,
                                 const QSize& minimum, const QSize& maximum);
    // True when window takes resize borders now: a registered chrome window,
    // a real window, neither maximised nor full screen, and resizable.
    static bool acceptsResizeBorders(QWidget* window);
};

// Title bar of main windows: icon, product name, menu bar, title and the
// three window buttons.
class LUMENKIT_EXPORT CustomTitleBar : public QWidget
{
    Q_OBJECT
public:
    CustomTitleBar(QWidget* host, int height, QWidget* parent);

    void setTitle(const QString& text);
    void setMenuBar(QMenuBar* menuBar);
    void setControlsVisible(bool minimize, bool maximize, bool close);
    void setIcon(const QIcon& icon);
    void refreshTheme();
    void syncWithHost();

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyTexts();

    QPointer<QWidget> host;
    QLabel* iconLabel = nullptr;
    QLabel* appNameLabel = nullptr; // a GradientLabel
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

// Folds bursts of screen, geometry and DPI changes into one
// displayTransition(), sent a short while (200 ms) after the last change.
class LUMENKIT_EXPORT ScreenChangeWatcher : public QObject
{
    Q_OBJECT
public:
    explicit ScreenChangeWatcher(QObject* parent = nullptr);

    void attachToScreen(QScreen* screen);
    // (Re)starts the quiet period.
    void scheduleTransition();

    // The quiet period; 200 ms unless changed (tests shorten it).
    void setDebounceInterval(int ms);
    int debounceInterval() const;

signals:
    void displayTransition();

private:
    QTimer timer;
    int intervalMs = 200;
    QList<QPointer<QScreen>> screens;
};
