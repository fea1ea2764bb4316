#pragma once

#include "lumenkit_global.h"

#include <QBrush>
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QWidget;

// One row of the theme table. Colours are "#rrggbb" texts handed on exactly as
// written; an empty text means "not set" (a gradient is present only when
// both of its stops are set).
struct LUMENKIT_EXPORT ThemePalette
{
    QString id;
    bool isLight = false;
    QString accent;
    QString accentGradientStart;
    QString accentGradientEnd;
    QString accentHoverGradientStart;
    QString accentHoverGradientEnd;
    QString accentForeground;
    QString accentSoft;
    QString accentSubtleBorder;
    QString windowBackground;
    QString backdropGradientStart;
    QString backdropGradientEnd;
    QString glowColor;
    int glowAlpha = 0;
    QString panelBackground;
    QString panelGradientStart;
    QString panelGradientEnd;
    QString elevatedPanel;
    QString border;
    QString inputBorder;
    QString text;
    QString mutedText;
    QString hover;
    QString canvas;
    QString childWindowBackground;
    QString childDivider;
    QString comboDownArrowUrl;
};

// The single source of colours and style sheets of every window. Static
// functions only; the applied theme lives in the application properties
// "RevudazedeTheme" and "RevudazedeThemeStyleSheet", the user's choice in the
// setting "ui/theme". No application-wide style sheet is ever set: each window
// applies currentStyleSheet() (or its own sheet built from the colours below)
// to itself when it receives QEvent::StyleChange.
class LUMENKIT_EXPORT ThemeManager
{
public:
    ThemeManager() = delete;

    // Theme ids and names. Ids compare exactly; unknown ids mean the default.
    static QString defaultThemeId();
    static QStringList themeIds();
    static bool isKnownTheme(const QString& id);
    static QString themeName(const QString& id);
    static ThemePalette paletteFor(const QString& id);
    static bool isLightTheme(const QString& id);
    // Template resource of a theme; anything but "light" and "indigo" gives
    // the dark template (no mapping to the default here).
    static QString qssPathForTheme(const QString& id);

    // The applied theme.
    static QString currentThemeId();
    static bool isLightTheme();
    static QString currentStyleSheet();
    static QString savedThemeId();

    // Colours of the applied theme.
    static QString accentColor();
    static QString accentSoftColor();
    static QString accentSubtleBorderColor();
    static QString accentForegroundColor();
    // The accent under the mouse and pressed, as the theme's text on it
    // keeps its contrast: lighter (and a little deeper pressed) where that
    // text is dark, deeper where it is light.
    static QString accentHoverColor(const QString& accent = accentColor());
    static QString accentPressedColor(const QString& accent = accentColor());
    // The accent as a text colour: the accent itself where it reads at
    // 4.5 : 1 on every background of the theme (window, panels, hover,
    // child windows), else the nearest shade of it that does (deeper on a
    // light theme, lighter on a dark one).
    static QString accentTextColor();
    static QString accentTextColorFor(const ThemePalette& palette);

    // Contrast of two colours as the common accessibility rule reckons it
    // (4.5 : 1 for text).
    static double contrastRatio(const QColor& a, const QColor& b);
    // colour with its lightness moved away from against's just as far as it
    // takes to read at ratio or more against it (and against every colour of
    // others); hue and saturation stay.
    static QColor withContrast(const QColor& colour, const QColor& against, double ratio = 4.5,
                               const QList<QColor>& others = {});
    // A text colour for fill: preferred where it reads at 4.5 : 1 there,
    // else whichever of the theme's text, the accent's foreground, white and
    // near black reads best.
    static QColor readableTextOn(const QColor& fill, const QColor& preferred = QColor());
    static QString inputBorderColor();
    static QString canvasColor();
    static QString childWindowBackgroundColor();
    static QString childDividerColor();
    static QString windowBackgroundColor();
    static QString panelBackgroundColor();
    static QString elevatedPanelColor();
    static QString borderColor();
    static QString textColor();
    static QString mutedTextColor();
    static QString hoverColor();
    static QString comboDownArrowUrl();

    // Gradients of the applied theme as style-sheet values.
    static bool hasAccentGradient();
    static bool hasWindowBackdropGradient();
    static QString accentGradientQss();
    static QString accentGradientHoverQss();
    static QString windowBackdropQss();
    static QString panelGradientQss();
    static QString comboBoxArrowStyleSheet();

    // Brushes of the applied theme for painted widgets. A centre of exactly
    // (0, 0) means the centre of rect.
    static QBrush accentBrush(const QRectF& rect);
    static QBrush windowBackdropBrush(const QRectF& rect);
    static QBrush windowGlowBrush(const QRectF& rect, const QPointF& centre = QPointF());

    // Gives a panel-like widget the applied theme: window, text and button
    // colours of the theme with baseColour as its base, and the sheet made of
    // styleTemplate, whose %1..%8 take the panel, elevated panel, border,
    // text, muted text, hover, accent and accent foreground colours (set only
    // when it differs from the widget's sheet).
    static void applyPanelStyle(QWidget* widget, const QString& baseColour, const char* styleTemplate);

    // The sheet of a window's template with the current theme's common
    // tokens filled in (@WINDOW_BG@, @PANEL_BG@, @ELEVATED_BG@, @BORDER@,
    // @TEXT@, @MUTED_TEXT@, @HOVER_BG@, @ACCENT@, @ACCENT_FG@, @ACCENT_TEXT@, @SPIN_UP@,
    // @SPIN_DOWN@), after the window's own tokens in `extra`.
    using StyleTokens = QList<QPair<const char*, QString>>;
    static QString fillStyleTemplate(const char* styleTemplate, const StyleTokens& extra = {});

    // Finished sheet of a theme; a null text when its template cannot be read.
    static QString styleSheetForTheme(const QString& id);
    // Switches the application to a theme and, with save, remembers it.
    // False only when the theme's sheet came out empty (nothing changes then).
    static bool applyTheme(const QString& id, bool save);
    // The standard dialogs the program opens (file dialogs, message boxes,
    // input dialogs) take the whole theme when they are shown, whatever
    // window opened them, so their labels stay readable on their background;
    // a file dialog also takes its labels in the program's language.
    // applyTheme installs the filter that calls this; tests call it directly.
    static void styleStandardDialog(QWidget* dialog);
    static bool applySavedTheme();

    // True while applyTheme notifies the windows, or while a caller brackets
    // a long UI rebuild with begin/endUiTransition.
    static bool isApplyingTheme();
    static bool isUiTransitionActive();
    static void beginUiTransition();
    static void endUiTransition();

private:
    static ThemePalette currentPalette();
    static QString diagonalGradientQss(const QString& a, const QString& b);
    static QString verticalGradientQss(const QString& a, const QString& b);
    // The gradient from start to end when both are set, colour otherwise.
    static QString gradientOrColourQss(const QString& start, const QString& end, const QString& colour,
                                       bool vertical);
};
