#include "ThemeManager.h"
#include "ThemeSteps.h"

#include "LanguageNotifier.h"
#include "UserSettings.h"
#include "WheelGuard.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QFile>
#include <QLinearGradient>
#include <QPalette>
#include <QPointer>
#include <QRadialGradient>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

const char kThemeProperty[] = "RevudazedeTheme";
const char kSheetProperty[] = "RevudazedeThemeStyleSheet";
const char kThemeSettingKey[] = "ui/theme";

// GUI thread only, like every caller.
bool g_applyingTheme = false;
int g_uiTransitionDepth = 0;

// Rows in the order of themeIds().
const QVector<ThemePalette>& paletteTable()
{
    static const QVector<ThemePalette> table = [] {
        QVector<ThemePalette> rows;

        ThemePalette dark;
        dark.id = QStringLiteral("dark");
        dark.isLight = false;
        dark.accent = QStringLiteral("#ff8a33");
        dark.accentGradientStart = QStringLiteral("");
        dark.accentGradientEnd = QStringLiteral("");
        dark.accentHoverGradientStart = QStringLiteral("");
        dark.accentHoverGradientEnd = QStringLiteral("");
        dark.accentForeground = QStringLiteral("#141414");
        dark.accentSoft = QStringLiteral("#fff2eb");
        dark.accentSubtleBorder = QStringLiteral("#3a261f");
        dark.windowBackground = QStringLiteral("#141414");
        dark.backdropGradientStart = QStringLiteral("");
        dark.backdropGradientEnd = QStringLiteral("");
        dark.glowColor = QString(); // no glow at all
        dark.glowAlpha = 0;
        dark.panelBackground = QStringLiteral("#181818");
        dark.panelGradientStart = QStringLiteral("");
        dark.panelGradientEnd = QStringLiteral("");
        dark.elevatedPanel = QStringLiteral("#202020");
        dark.border = QStringLiteral("#2a2a2a");
        dark.inputBorder = QStringLiteral("#3d4654");
        dark.text = QStringLiteral("#edf5ff");
        dark.mutedText = QStringLiteral("#aebdcc");
        dark.hover = QStringLiteral("#242424");
        dark.canvas = QStringLiteral("#000000");
        dark.childWindowBackground = QStringLiteral("#181818");
        dark.childDivider = QStringLiteral("#3a3a3a");
        dark.comboDownArrowUrl = QStringLiteral(":/qss/spinbox_down_dark.svg");
        rows.append(dark);

        ThemePalette light;
        light.id = QStringLiteral("light");
        light.isLight = true;
        light.accent = QStringLiteral("#ff8a33");
        light.accentGradientStart = QStringLiteral("");
        light.accentGradientEnd = QStringLiteral("");
        light.accentHoverGradientStart = QStringLiteral("");
        light.accentHoverGradientEnd = QStringLiteral("");
        light.accentForeground = QStringLiteral("#141414");
        light.accentSoft = QStringLiteral("#fff2eb");
        light.accentSubtleBorder = QStringLiteral("#3a261f");
        light.windowBackground = QStringLiteral("#eef3f9");
        light.backdropGradientStart = QStringLiteral("");
        light.backdropGradientEnd = QStringLiteral("");
        light.glowColor = QString();
        light.glowAlpha = 0;
        light.panelBackground = QStringLiteral("#ffffff");
        light.panelGradientStart = QStringLiteral("");
        light.panelGradientEnd = QStringLiteral("");
        light.elevatedPanel = QStringLiteral("#f8fafc");
        light.border = QStringLiteral("#d8e0ea");
        light.inputBorder = QStringLiteral("#cfd8e6");
        light.text = QStringLiteral("#15202b");
        // Muted, yet 4.5 : 1 on every light surface (panel, child window, hover).
        light.mutedText = QStringLiteral("#556274");
        light.hover = QStringLiteral("#eef3f9");
        light.canvas = QStringLiteral("#ffffff");
        light.childWindowBackground = QStringLiteral("#f3f6fb");
        light.childDivider = QStringLiteral("#c6d2df");
        light.comboDownArrowUrl = QStringLiteral(":/qss/spinbox_down_light.svg");
        rows.append(light);

        ThemePalette indigo;
        indigo.id = QStringLiteral("indigo");
        indigo.isLight = false;
        // A shade deeper than indigo-500 and violet-500: white text on the
        // accent reads at 4.5 : 1 or more across the gradient.
        indigo.accent = QStringLiteral("#6063f0");
        indigo.accentGradientStart = QStringLiteral("#6063f0");
        indigo.accentGradientEnd = QStringLiteral("#9c48ee");
        indigo.accentHoverGradientStart = QStringLiteral("#818cf8");
        indigo.accentHoverGradientEnd = QStringLiteral("#c084fc");
        indigo.accentForeground = QStringLiteral("#ffffff");
        indigo.accentSoft = QStringLiteral("#1b2038");
        indigo.accentSubtleBorder = QStringLiteral("#312e81");
        indigo.windowBackground = QStringLiteral("#0a0e1a");
        indigo.backdropGradientStart = QStringLiteral("#0a0e1a");
        indigo.backdropGradientEnd = QStringLiteral("#0d1424");
        indigo.glowColor = QStringLiteral("#6366f1");
        indigo.glowAlpha = 38;
        indigo.panelBackground = QStringLiteral("#111827");
        indigo.panelGradientStart = QStringLiteral("#151c31");
        indigo.panelGradientEnd = QStringLiteral("#191b31");
        indigo.elevatedPanel = QStringLiteral("#1e293b");
        indigo.border = QStringLiteral("#1e293b");
        indigo.inputBorder = QStringLiteral("#334155");
        indigo.text = QStringLiteral("#e2e8f0");
        // Muted, yet 4.5 : 1 on the elevated panels and the hover colour too.
        indigo.mutedText = QStringLiteral("#a3b1c4");
        indigo.hover = QStringLiteral("#27334a");
        indigo.canvas = QStringLiteral("#0a0e1a");
        indigo.childWindowBackground = QStringLiteral("#111827");
        indigo.childDivider = QStringLiteral("#334155");
        indigo.comboDownArrowUrl = QStringLiteral(":/qss/spinbox_down_dark.svg");
        rows.append(indigo);

        return rows;
    }();
    return table;
}

bool bothSet(const QString& a, const QString& b)
{
    return !a.isEmpty() && !b.isEmpty();
}

QString resolvedId(const QString& id)
{
    return ThemeManager::isKnownTheme(id) ? id : ThemeManager::defaultThemeId();
}

// The theme is saved as the window thread saves settings: in memory at
// once, in the file on the writers' thread.
void saveThemeId(const QString& id)
{
    lumensdk::setUserSetting(QLatin1String(kThemeSettingKey), id);
}

} // namespace

// ---- Theme ids and names ---------------------------------------------------

QString ThemeManager::defaultThemeId()
{
    return QStringLiteral("indigo");
}

QStringList ThemeManager::themeIds()
{
    return {QStringLiteral("dark"), QStringLiteral("light"), QStringLiteral("indigo")};
}

bool ThemeManager::isKnownTheme(const QString& id)
{
    return themeIds().contains(id, Qt::CaseSensitive);
}

QString ThemeManager::themeName(const QString& id)
{
    const QString target = resolvedId(id);
    const bool zh = lumensdk::isChineseLanguage();
    if (target == QLatin1String("dark"))
        return zh ? QStringLiteral("深色模式") : QStringLiteral("Dark");
    if (target == QLatin1String("light"))
        return zh ? QStringLiteral("浅色模式") : QStringLiteral("Light");
    return zh ? QStringLiteral("靛蓝深色") : QStringLiteral("Indigo");
}

ThemePalette ThemeManager::paletteFor(const QString& id)
{
    const QString target = resolvedId(id);
    const QVector<ThemePalette>& table = paletteTable();
    for (const ThemePalette& row : table) {
        if (row.id == target)
            return row;
    }
    return table.first();
}

bool ThemeManager::isLightTheme(const QString& id)
{
    return paletteFor(id).isLight;
}

QString ThemeManager::qssPathForTheme(const QString& id)
{
    if (id == QLatin1String("light"))
        return QStringLiteral(":/qss/theme_light.qss");
    if (id == QLatin1String("indigo"))
        return QStringLiteral(":/qss/theme_indigo.qss");
    return QStringLiteral(":/qss/theme_dark.qss");
}

// ---- The applied theme -----------------------------------------------------

QString ThemeManager::currentThemeId()
{
    if (!qApp)
        return defaultThemeId();
    const QString id = qApp->property(kThemeProperty).toString();
    return isKnownTheme(id) ? id : defaultThemeId();
}

bool ThemeManager::isLightTheme()
{
    return isLightTheme(currentThemeId());
}

QString ThemeManager::currentStyleSheet()
{
    if (qApp) {
        const QString sheet = qApp->property(kSheetProperty).toString();
        if (!sheet.isEmpty())
            return sheet;
    }
    return styleSheetForTheme(currentThemeId());
}

QString ThemeManager::savedThemeId()
{
    const QString id = lumensdk::userSetting(QLatin1String(kThemeSettingKey), defaultThemeId()).toString();
    return isKnownTheme(id) ? id : defaultThemeId();
}

ThemePalette ThemeManager::currentPalette()
{
    return paletteFor(currentThemeId());
}

QString ThemeManager::accentColor() { return currentPalette().accent; }
QString ThemeManager::accentSoftColor() { return currentPalette().accentSoft; }
QString ThemeManager::accentSubtleBorderColor() { return currentPalette().accentSubtleBorder; }
QString ThemeManager::accentForegroundColor() { return currentPalette().accentForeground; }

QString ThemeManager::accentHoverColor(const QString& accent)
{
    const bool lightText = QColor(accentForegroundColor()).lightnessF() > 0.5;
    return lightText ? QColor(accent).darker(112).name() : QColor(accent).lighter(120).name();
}

QString ThemeManager::accentPressedColor(const QString& accent)
{
    const bool lightText = QColor(accentForegroundColor()).lightnessF() > 0.5;
    return lightText ? QColor(accent).darker(125).name() : QColor(accent).darker(115).name();
}

namespace {

double relativeLuminance(const QColor& c)
{
    auto channel = [](double s) { return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

double ThemeManager::contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ThemeManager::withContrast(const QColor& colour, const QColor& against, double ratio,
                                  const QList<QColor>& others)
{
    QList<QColor> backs = others;
    backs.prepend(against);
    auto worst = [&backs](const QColor& c) {
        double w = 21.0;
        for (const QColor& b : backs)
            w = std::min(w, contrastRatio(c, b));
        return w;
    };
    if (worst(colour) >= ratio)
        return colour;
    // Away from the first background: deeper on a light one, lighter on a
    // dark one; a step of lightness at a time keeps the hue.
    const bool deeper = relativeLuminance(against) > 0.18;
    const QColor hsl = colour.toHsl();
    const double hue = hsl.hslHueF();
    const double saturation = hsl.hslSaturationF();
    double lightness = hsl.lightnessF();
    QColor c = colour;
    for (int step = 0; step < 200 && worst(c) < ratio; ++step) {
        lightness = std::clamp(lightness + (deeper ? -0.005 : 0.005), 0.0, 1.0);
        c = QColor::fromHslF(hue < 0 ? 0 : hue, saturation, lightness).toRgb();
    }
    return QColor(c.name());
}

QColor ThemeManager::readableTextOn(const QColor& fill, const QColor& preferred)
{
    if (preferred.isValid() && contrastRatio(preferred, fill) >= 4.5)
        return preferred;
    QColor best = preferred;
    double bestRatio = preferred.isValid() ? contrastRatio(preferred, fill) : 0.0;
    for (const QColor& c : {QColor(textColor()), QColor(accentForegroundColor()), QColor(Qt::white), QColor(20, 20, 20)}) {
        const double r = contrastRatio(c, fill);
        if (r > bestRatio) {
            bestRatio = r;
            best = c;
        }
    }
    return best;
}

QString ThemeManager::accentTextColorFor(const ThemePalette& p)
{
    QList<QColor> backs;
    for (const QString& b : {p.panelBackground, p.elevatedPanel, p.hover, p.childWindowBackground,
                             p.panelGradientStart, p.panelGradientEnd, p.backdropGradientStart,
                             p.backdropGradientEnd})
        if (!b.isEmpty())
            backs << QColor(b);
    return withContrast(QColor(p.accent), QColor(p.windowBackground), 4.5, backs).name();
}

QString ThemeManager::accentTextColor() { return accentTextColorFor(currentPalette()); }

QString ThemeManager::inputBorderColor() { return currentPalette().inputBorder; }
QString ThemeManager::canvasColor() { return currentPalette().canvas; }
QString ThemeManager::childWindowBackgroundColor() { return currentPalette().childWindowBackground; }
QString ThemeManager::childDividerColor() { return currentPalette().childDivider; }
QString ThemeManager::windowBackgroundColor() { return currentPalette().windowBackground; }
QString ThemeManager::panelBackgroundColor() { return currentPalette().panelBackground; }
QString ThemeManager::elevatedPanelColor() { return currentPalette().elevatedPanel; }
QString ThemeManager::borderColor() { return currentPalette().border; }
QString ThemeManager::textColor() { return currentPalette().text; }
QString ThemeManager::mutedTextColor() { return currentPalette().mutedText; }
QString ThemeManager::hoverColor() { return currentPalette().hover; }
QString ThemeManager::comboDownArrowUrl() { return currentPalette().comboDownArrowUrl; }

// ---- Gradients -------------------------------------------------------------

QString ThemeManager::diagonalGradientQss(const QString& a, const QString& b)
{
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2)").arg(a, b);
}

QString ThemeManager::verticalGradientQss(const QString& a, const QString& b)
{
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)").arg(a, b);
}

bool ThemeManager::hasAccentGradient()
{
    const ThemePalette p = currentPalette();
    return bothSet(p.accentGradientStart, p.accentGradientEnd);
}

bool ThemeManager::hasWindowBackdropGradient()
{
    const ThemePalette p = currentPalette();
    return bothSet(p.backdropGradientStart, p.backdropGradientEnd);
}

QString ThemeManager::gradientOrColourQss(const QString& start, const QString& end, const QString& colour,
                                          bool vertical)
{
    if (!bothSet(start, end))
        return colour;
    return vertical ? verticalGradientQss(start, end) : diagonalGradientQss(start, end);
}

QString ThemeManager::accentGradientQss()
{
    const ThemePalette p = currentPalette();
    return gradientOrColourQss(p.accentGradientStart, p.accentGradientEnd, p.accent, false);
}

QString ThemeManager::accentGradientHoverQss()
{
    const ThemePalette p = currentPalette();
    return gradientOrColourQss(p.accentHoverGradientStart, p.accentHoverGradientEnd, p.accent, false);
}

QString ThemeManager::windowBackdropQss()
{
    const ThemePalette p = currentPalette();
    return gradientOrColourQss(p.backdropGradientStart, p.backdropGradientEnd, p.windowBackground, true);
}

QString ThemeManager::panelGradientQss()
{
    const ThemePalette p = currentPalette();
    return gradientOrColourQss(p.panelGradientStart, p.panelGradientEnd, p.panelBackground, false);
}

QString ThemeManager::comboBoxArrowStyleSheet()
{
    return QStringLiteral("QComboBox::drop-down{subcontrol-origin:padding;subcontrol-position:top right;"
                          "width:20px;border:none;}QComboBox::down-arrow{image:url(%1);width:9px;height:6px;}")
        .arg(comboDownArrowUrl());
}

// ---- Brushes ---------------------------------------------------------------

namespace {

// A linear gradient over rect from its top left corner (to the bottom right
// corner, or straight down when vertical) when both stops are set and rect
// is not empty; the plain colour otherwise.
QBrush gradientOrColourBrush(const QString& start, const QString& end, const QString& colour,
                             const QRectF& rect, bool vertical)
{
    if (bothSet(start, end) && rect.width() > 0 && rect.height() > 0) {
        const qreal endX = vertical ? rect.x() : rect.x() + rect.width();
        QLinearGradient g(rect.topLeft(), QPointF(endX, rect.y() + rect.height()));
        g.setColorAt(0, QColor(start));
        g.setColorAt(1, QColor(end));
        return QBrush(g);
    }
    return QBrush(QColor(colour));
}

} // namespace

QBrush ThemeManager::accentBrush(const QRectF& rect)
{
    const ThemePalette p = currentPalette();
    return gradientOrColourBrush(p.accentGradientStart, p.accentGradientEnd, p.accent, rect, false);
}

QBrush ThemeManager::windowBackdropBrush(const QRectF& rect)
{
    const ThemePalette p = currentPalette();
    return gradientOrColourBrush(p.backdropGradientStart, p.backdropGradientEnd, p.windowBackground, rect, true);
}

QBrush ThemeManager::windowGlowBrush(const QRectF& rect, const QPointF& centre)
{
    const ThemePalette p = currentPalette();
    if (p.glowColor.isEmpty() || p.glowAlpha <= 0 || rect.width() <= 0 || rect.height() <= 0)
        return QBrush();
    const QPointF c = (centre.x() == 0 && centre.y() == 0) ? rect.center() : centre;
    QRadialGradient g(c, 0.35 * std::max(rect.width(), rect.height()));
    QColor inner(p.glowColor);
    inner.setAlpha(p.glowAlpha);
    QColor outer(p.glowColor);
    outer.setAlpha(0);
    g.setColorAt(0, inner);
    g.setColorAt(1, outer);
    return QBrush(g);
}

// ---- Style sheets and switching --------------------------------------------

void ThemeManager::applyPanelStyle(QWidget* widget, const QString& baseColour, const char* styleTemplate)
{
    const QColor text(textColor());
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, QColor(panelBackgroundColor()));
    pal.setColor(QPalette::Base, QColor(baseColour));
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Button, QColor(elevatedPanelColor()));
    pal.setColor(QPalette::ButtonText, text);
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);

    const QString sheet = QString::fromLatin1(styleTemplate)
                              .arg(panelBackgroundColor(), elevatedPanelColor(), borderColor(), textColor(),
                                   mutedTextColor(), hoverColor(), accentColor(), accentForegroundColor());
    if (sheet != widget->styleSheet())
        widget->setStyleSheet(sheet);
}

QString ThemeManager::fillStyleTemplate(const char* styleTemplate, const StyleTokens& extra)
{
    const bool light = isLightTheme();
    const StyleTokens common = {
        {"@WINDOW_BG@", windowBackgroundColor()},
        {"@PANEL_BG@", panelBackgroundColor()},
        {"@ELEVATED_BG@", elevatedPanelColor()},
        {"@BORDER@", borderColor()},
        {"@TEXT@", textColor()},
        {"@MUTED_TEXT@", mutedTextColor()},
        {"@HOVER_BG@", hoverColor()},
        {"@ACCENT_FG@", accentForegroundColor()},
        {"@ACCENT_TEXT@", accentTextColor()},
        {"@ACCENT@", accentColor()},
        {"@SPIN_UP@", light ? QStringLiteral(":/qss/spinbox_up_light.svg") : QStringLiteral(":/qss/spinbox_up_dark.svg")},
        {"@SPIN_DOWN@",
            light ? QStringLiteral(":/qss/spinbox_down_light.svg") : QStringLiteral(":/qss/spinbox_down_dark.svg")},
    };
    QString sheet = QString::fromUtf8(styleTemplate);
    for (const auto& t : extra)
        sheet.replace(QLatin1String(t.first), t.second);
    for (const auto& t : common)
        sheet.replace(QLatin1String(t.first), t.second);
    return sheet;
}

QString ThemeManager::styleSheetForTheme(const QString& id)
{
    const QString target = resolvedId(id);
    QFile file(qssPathForTheme(target));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QByteArray bytes = file.readAll();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    QString sheet = QString::fromUtf8(bytes);

    const ThemePalette p = paletteFor(target);

    // Longer tokens that start like shorter ones come first, so
    // @THEME_ACCENT@ never eats into @THEME_ACCENT_BG@.
    const struct { const char* token; QString value; } replacements[] = {
        {"@THEME_ACCENT_BORDER_SUBTLE@", p.accentSubtleBorder},
        {"@THEME_ACCENT_BG_HOVER@",
         gradientOrColourQss(p.accentHoverGradientStart, p.accentHoverGradientEnd, p.accent, false)},
        {"@THEME_ACCENT_BG@", gradientOrColourQss(p.accentGradientStart, p.accentGradientEnd, p.accent, false)},
        {"@THEME_ACCENT_FG@", p.accentForeground},
        {"@THEME_ACCENT_TEXT@", accentTextColorFor(p)},
        {"@THEME_ACCENT_SOFT@", p.accentSoft},
        {"@THEME_ACCENT@", p.accent},
        {"@THEME_WINDOW_BG@", p.windowBackground},
        {"@THEME_BACKDROP@",
         gradientOrColourQss(p.backdropGradientStart, p.backdropGradientEnd, p.windowBackground, true)},
        {"@THEME_PANEL_BG_GRADIENT@",
         gradientOrColourQss(p.panelGradientStart, p.panelGradientEnd, p.panelBackground, false)},
        {"@THEME_PANEL_BG@", p.panelBackground},
        {"@THEME_PANEL_ELEVATED@", p.elevatedPanel},
        {"@THEME_BORDER@", p.border},
        {"@THEME_INPUT_BORDER@", p.inputBorder},
        {"@THEME_TEXT@", p.text},
        {"@THEME_TEXT_MUTED@", p.mutedText},
        {"@THEME_HOVER@", p.hover},
        {"@THEME_CANVAS_BG@", p.canvas},
        {"@THEME_CHILD_WINDOW_BG@", p.childWindowBackground},
        {"@THEME_CHILD_DIVIDER@", p.childDivider},
        {"@THEME_COMBO_DOWN_ARROW@", p.comboDownArrowUrl},
    };
    for (const auto& r : replacements)
        sheet.replace(QLatin1String(r.token), r.value, Qt::CaseSensitive);
    return sheet;
}

namespace lumensdk_theme {

// Sees every event of the application: only Show is looked at, and only for
// windows, so the cost is one comparison per event.
class StandardDialogStyler : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow())
                ThemeManager::styleStandardDialog(widget);
        }
        return false;
    }
};

void installStandardDialogStyler()
{
    static QPointer<StandardDialogStyler> styler;
    if (!qApp || styler)
        return;
    styler = new StandardDialogStyler(qApp);
    qApp->installEventFilter(styler);
}

} // namespace lumensdk_theme

void ThemeManager::styleStandardDialog(QWidget* dialog)
{
    auto* files = qobject_cast<QFileDialog*>(dialog);
    if (!files && !qobject_cast<QMessageBox*>(dialog) && !qobject_cast<QInputDialog*>(dialog))
        return;
    // The opening window's own sheet may style only its own parts; the
    // dialog's sheet wins over it, so the labels get the theme's text colour
    // on the theme's dialog background.
    const QString sheet = currentStyleSheet();
    if (!sheet.isEmpty() && dialog->styleSheet() != sheet)
        dialog->setStyleSheet(sheet);
    if (files) {
        const bool zh = lumensdk::isChineseLanguage();
        auto text = [zh](const char* chinese, const char* english) {
            return QString::fromUtf8(zh ? chinese : english);
        };
        files->setLabelText(QFileDialog::LookIn, text("查找范围：", "Look in:"));
        files->setLabelText(QFileDialog::FileName, text("文件名：", "File name:"));
        files->setLabelText(QFileDialog::FileType, text("文件类型：", "Files of type:"));
        files->setLabelText(QFileDialog::Accept, files->acceptMode() == QFileDialog::AcceptSave
                                                      ? text("保存", "Save")
                                                      : text("打开", "Open"));
        files->setLabelText(QFileDialog::Reject, text("取消", "Cancel"));
    }
}

namespace {

// The first half of a switch: the theme's properties set (and remembered
// with save). False when the sheet came out empty.
bool putThemeIn(const QString& target, bool save)
{
    const QString sheet = ThemeManager::styleSheetForTheme(target);
    if (sheet.isEmpty())
        return false;
    if (qApp) {
        qApp->setProperty(kThemeProperty, target);
        qApp->setProperty(kSheetProperty, sheet);
    }
    if (save)
        saveThemeId(target);
    return true;
}

// Every top-level window, guarded: a window's handler may close and delete
// another window.
QList<QPointer<QWidget>> windowsToTell()
{
    QList<QPointer<QWidget>> windows;
    if (!qApp)
        return windows;
    const QWidgetList all = QApplication::topLevelWidgets();
    for (QWidget* w : all)
        windows.append(w);
    return windows;
}

} // namespace

bool ThemeManager::applyTheme(const QString& id, bool save)
{
    lumensdk_theme::installStandardDialogStyler();
    lumensdk::installWheelGuard();
    const QString target = resolvedId(id);

    if (qApp && currentThemeId() == target && !qApp->property(kSheetProperty).toString().isEmpty()) {
        if (save)
            saveThemeId(target);
        return true;
    }
    if (!putThemeIn(target, save))
        return false;
    // Windows re-style themselves in their StyleChange handlers; the events
    // are sent, not posted, so all are done when this returns.
    for (const QPointer<QWidget>& w : windowsToTell())
        lumensdk::announceTheme(w);
    return true;
}

namespace lumensdk {

bool startThemeSwitch(const QString& id, bool save, QList<QPointer<QWidget>>* windows)
{
    lumensdk_theme::installStandardDialogStyler();
    installWheelGuard();
    if (!putThemeIn(resolvedId(id), save))
        return false;
    if (windows)
        *windows = windowsToTell();
    return true;
}

void announceTheme(QWidget* window)
{
    if (!window)
        return;
    const bool applying = g_applyingTheme;
    g_applyingTheme = true;
    ++g_uiTransitionDepth;
    QEvent styleChange(QEvent::StyleChange);
    QCoreApplication::sendEvent(window, &styleChange);
    if (g_uiTransitionDepth > 0)
        --g_uiTransitionDepth;
    g_applyingTheme = applying;
}

} // namespace lumensdk

bool ThemeManager::applySavedTheme()
{
    return applyTheme(savedThemeId(), false);
}

bool ThemeManager::isApplyingTheme()
{
    return g_applyingTheme;
}

bool ThemeManager::isUiTransitionActive()
{
    return g_applyingTheme || g_uiTransitionDepth > 0;
}

void ThemeManager::beginUiTransition()
{
    ++g_uiTransitionDepth;
}

void ThemeManager::endUiTransition()
{
    if (g_uiTransitionDepth > 0)
        --g_uiTransitionDepth;
}
