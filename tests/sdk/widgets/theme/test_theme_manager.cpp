// Theme ids, switching, the saved choice, accessors and brushes.
#include "ThemeTestSupport.h"
#include "ContrastRatio.h"

#include <QEvent>
#include <QLinearGradient>
#include <QRegularExpression>
#include <QRadialGradient>
#include <QWidget>

#include <memory>

void unregisterThemeResources()
{
    Q_CLEANUP_RESOURCE(qss);
}

void registerThemeResources()
{
    Q_INIT_RESOURCE(qss);
}

namespace {

using theme_test::ThemeStateTest;
using theme_test::userSettings;

// A top-level window that counts the style-change notices it receives and
// what the theme manager reported while it handled them.
class StyleProbe : public QWidget
{
public:
    int styleChanges = 0;
    bool applyingDuringChange = false;
    bool transitionDuringChange = false;
    QString themeDuringChange;
    QString sheetDuringChange;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::StyleChange) {
            ++styleChanges;
            applyingDuringChange = ThemeManager::isApplyingTheme();
            transitionDuringChange = ThemeManager::isUiTransitionActive();
            themeDuringChange = ThemeManager::currentThemeId();
            sheetDuringChange = ThemeManager::currentStyleSheet();
        }
        return QWidget::event(e);
    }
};

QString savedSetting()
{
    return userSettings().value(QStringLiteral("ui/theme")).toString();
}

// ---- ids and names -------------------------------------------------------------

TEST(ThemeIds, KnownIdsCompareExactly)
{
    EXPECT_EQ(ThemeManager::themeIds(), (QStringList{"dark", "light", "indigo"}));
    EXPECT_EQ(ThemeManager::defaultThemeId(), "indigo");
    const struct { const char* id; bool known; } cases[] = {
        {"dark", true}, {"light", true}, {"indigo", true},
        {"Dark", false}, {" dark", false}, {"dark ", false}, {"", false}, {"neon", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThemeManager::isKnownTheme(QString::fromUtf8(c.id)), c.known) << c.id;
}

TEST(ThemeIds, TemplatePathMapsOnlyLightAndIndigo)
{
    const struct { const char* id; const char* path; } cases[] = {
        {"light", ":/qss/theme_light.qss"},
        {"indigo", ":/qss/theme_indigo.qss"},
        {"dark", ":/qss/theme_dark.qss"},
        {"unknown", ":/qss/theme_dark.qss"}, // no mapping to the default here
        {"Light", ":/qss/theme_dark.qss"},
        {"", ":/qss/theme_dark.qss"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThemeManager::qssPathForTheme(QString::fromUtf8(c.id)), QString::fromUtf8(c.path)) << c.id;
}

TEST_F(ThemeStateTest, NamesFollowTheUiLanguageAndUnknownIdsNameTheDefault)
{
    const struct { const char* id; const char* zh; const char* en; } cases[] = {
        {"dark", "深色模式", "Dark"},
        {"light", "浅色模式", "Light"},
        {"indigo", "靛蓝深色", "Indigo"},
        {"", "靛蓝深色", "Indigo"},
        {"Dark", "靛蓝深色", "Indigo"},
    };
    for (const auto& c : cases) {
        lumensdk::LanguageNotifier::instance()->setLanguage(1);
        EXPECT_EQ(ThemeManager::themeName(QString::fromUtf8(c.id)), QString::fromUtf8(c.zh)) << c.id;
        lumensdk::LanguageNotifier::instance()->setLanguage(2);
        EXPECT_EQ(ThemeManager::themeName(QString::fromUtf8(c.id)), QString::fromUtf8(c.en)) << c.id;
    }
}

TEST(ThemePalettes, UnknownIdsGetTheIndigoRowAndOnlyIndigoHasGradientsAndGlow)
{
    EXPECT_EQ(ThemeManager::paletteFor("neon").id, "indigo");
    EXPECT_EQ(ThemeManager::paletteFor("LIGHT").id, "indigo");
    EXPECT_TRUE(ThemeManager::isLightTheme("light"));
    EXPECT_FALSE(ThemeManager::isLightTheme("dark"));
    EXPECT_FALSE(ThemeManager::isLightTheme("light "));

    for (const QString& id : {QStringLiteral("dark"), QStringLiteral("light")}) {
        const ThemePalette p = ThemeManager::paletteFor(id);
        EXPECT_EQ(p.id, id);
        EXPECT_TRUE(p.accentGradientStart.isEmpty()) << qPrintable(id);
        EXPECT_TRUE(p.backdropGradientStart.isEmpty()) << qPrintable(id);
        EXPECT_TRUE(p.glowColor.isNull()) << qPrintable(id);
        EXPECT_EQ(p.glowAlpha, 0);
    }
    const ThemePalette indigo = ThemeManager::paletteFor("indigo");
    EXPECT_EQ(indigo.accentGradientStart, "#6063f0");
    EXPECT_EQ(indigo.accentGradientEnd, "#9c48ee");
    EXPECT_EQ(indigo.glowColor, "#6366f1");
    EXPECT_EQ(indigo.glowAlpha, 38);
}

// ---- the applied theme ------------------------------------------------------------

TEST_F(ThemeStateTest, BeforeAnyApplyTheIndigoThemeIsCurrentAndItsSheetIsGeneratedOnDemand)
{
    EXPECT_EQ(ThemeManager::currentThemeId(), "indigo");
    EXPECT_EQ(ThemeManager::accentColor(), "#6063f0");
    EXPECT_EQ(ThemeManager::windowBackgroundColor(), "#0a0e1a");
    EXPECT_FALSE(ThemeManager::isLightTheme());
    const QString sheet = ThemeManager::currentStyleSheet();
    EXPECT_FALSE(sheet.isEmpty());
    EXPECT_EQ(sheet, ThemeManager::styleSheetForTheme("indigo"));
    EXPECT_FALSE(qApp->property("RevudazedeThemeStyleSheet").isValid());
}

TEST_F(ThemeStateTest, AnUnknownPropertyValueReadsAsTheDefault)
{
    qApp->setProperty("RevudazedeTheme", QStringLiteral("sepia"));
    EXPECT_EQ(ThemeManager::currentThemeId(), "indigo");
    EXPECT_EQ(ThemeManager::accentColor(), "#6063f0");
}

TEST_F(ThemeStateTest, ApplyStoresThemeAndSheetAndNotifiesEachTopLevelWindowOnce)
{
    auto first = std::make_unique<StyleProbe>();
    auto second = std::make_unique<StyleProbe>();
    auto embedded = new StyleProbe; // a child: reached through its window only
    embedded->setParent(second.get());

    ASSERT_TRUE(ThemeManager::applyTheme("light", false));

    EXPECT_EQ(qApp->property("RevudazedeTheme").toString(), "light");
    EXPECT_EQ(qApp->property("RevudazedeThemeStyleSheet").toString(), ThemeManager::styleSheetForTheme("light"));
    EXPECT_EQ(first->styleChanges, 1);
    EXPECT_EQ(second->styleChanges, 1);
    // While the windows re-style, the new theme is already in force and the
    // manager says it is applying a theme.
    EXPECT_TRUE(first->applyingDuringChange);
    EXPECT_TRUE(first->transitionDuringChange);
    EXPECT_EQ(first->themeDuringChange, "light");
    EXPECT_EQ(first->sheetDuringChange, ThemeManager::styleSheetForTheme("light"));
    EXPECT_FALSE(ThemeManager::isApplyingTheme());
    EXPECT_FALSE(ThemeManager::isUiTransitionActive());
    // No application-wide sheet: each window applies the theme itself.
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_TRUE(savedSetting().isEmpty());
    EXPECT_EQ(ThemeManager::accentColor(), "#ff8a33");
    EXPECT_EQ(ThemeManager::panelBackgroundColor(), "#ffffff");
    EXPECT_TRUE(ThemeManager::isLightTheme());
}

TEST_F(ThemeStateTest, ApplyingTheCurrentThemeAgainSendsNothingButStillSaves)
{
    StyleProbe probe;
    ASSERT_TRUE(ThemeManager::applyTheme("dark", false));
    ASSERT_EQ(probe.styleChanges, 1);

    EXPECT_TRUE(ThemeManager::applyTheme("dark", false));
    EXPECT_EQ(probe.styleChanges, 1);
    EXPECT_TRUE(savedSetting().isEmpty());

    EXPECT_TRUE(ThemeManager::applyTheme("dark", true));
    EXPECT_EQ(probe.styleChanges, 1);
    EXPECT_EQ(savedSetting(), "dark");
}

TEST_F(ThemeStateTest, AnUnknownIdAppliesAndSavesTheDefault)
{
    ASSERT_TRUE(ThemeManager::applyTheme("dark", false));
    EXPECT_TRUE(ThemeManager::applyTheme("Dark", true));
    EXPECT_EQ(ThemeManager::currentThemeId(), "indigo");
    EXPECT_EQ(savedSetting(), "indigo");
}

TEST_F(ThemeStateTest, SavedThemeIsRestoredWithoutWritingTheSettingBack)
{
    const struct { const char* stored; const char* applied; } cases[] = {
        {"light", "light"}, {"dark", "dark"}, {"indigo", "indigo"}, {"neon", "indigo"}, {"LIGHT", "indigo"},
    };
    for (const auto& c : cases) {
        theme_test::resetThemeState();
        userSettings().setValue(QStringLiteral("ui/theme"), QString::fromUtf8(c.stored));
        lumensdk::reloadUserSettings(); // as another program changed the file
        EXPECT_EQ(ThemeManager::savedThemeId(), QString::fromUtf8(c.applied)) << c.stored;
        ASSERT_TRUE(ThemeManager::applySavedTheme()) << c.stored;
        EXPECT_EQ(ThemeManager::currentThemeId(), QString::fromUtf8(c.applied)) << c.stored;
        EXPECT_EQ(savedSetting(), QString::fromUtf8(c.stored)) << c.stored;
    }
    theme_test::resetThemeState();
    EXPECT_EQ(ThemeManager::savedThemeId(), "indigo");
}

TEST_F(ThemeStateTest, ASavedChoiceSurvivesIntoTheNextStart)
{
    ASSERT_TRUE(ThemeManager::applyTheme("light", true));
    // A new start: nothing applied yet, only the setting remains.
    qApp->setProperty("RevudazedeTheme", QVariant());
    qApp->setProperty("RevudazedeThemeStyleSheet", QVariant());
    ASSERT_TRUE(ThemeManager::applySavedTheme());
    EXPECT_EQ(ThemeManager::currentThemeId(), "light");
}

// Resources of the templates taken away for the duration of a test.
class MissingTemplates
{
public:
    MissingTemplates() { unregisterThemeResources(); }
    ~MissingTemplates() { registerThemeResources(); }
};

TEST_F(ThemeStateTest, AnUnreadableTemplateKeepsThePreviousThemeInForce)
{
    StyleProbe probe;
    ASSERT_TRUE(ThemeManager::applyTheme("dark", true));
    const QString darkSheet = qApp->property("RevudazedeThemeStyleSheet").toString();
    ASSERT_EQ(probe.styleChanges, 1);
    {
        MissingTemplates missing;
        EXPECT_TRUE(ThemeManager::styleSheetForTheme("light").isNull());
        EXPECT_FALSE(ThemeManager::applyTheme("light", true));
    }
    EXPECT_EQ(ThemeManager::currentThemeId(), "dark");
    EXPECT_EQ(qApp->property("RevudazedeThemeStyleSheet").toString(), darkSheet);
    EXPECT_EQ(savedSetting(), "dark");
    EXPECT_EQ(probe.styleChanges, 1);
    EXPECT_FALSE(ThemeManager::isApplyingTheme());
    EXPECT_FALSE(ThemeManager::isUiTransitionActive());
}

TEST_F(ThemeStateTest, WithoutTemplatesAndNothingAppliedTheCurrentSheetIsEmpty)
{
    MissingTemplates missing;
    EXPECT_TRUE(ThemeManager::currentStyleSheet().isEmpty());
    EXPECT_FALSE(ThemeManager::applySavedTheme());
    EXPECT_FALSE(qApp->property("RevudazedeTheme").isValid());
}

TEST(ThemeTransitions, DepthNestsAndNeverGoesBelowZero)
{
    EXPECT_FALSE(ThemeManager::isUiTransitionActive());
    ThemeManager::beginUiTransition();
    ThemeManager::beginUiTransition();
    ThemeManager::endUiTransition();
    EXPECT_TRUE(ThemeManager::isUiTransitionActive());
    ThemeManager::endUiTransition();
    EXPECT_FALSE(ThemeManager::isUiTransitionActive());

    // Extra ends at depth 0 are ignored: one begin afterwards opens a
    // transition again.
    ThemeManager::endUiTransition();
    ThemeManager::endUiTransition();
    ThemeManager::beginUiTransition();
    EXPECT_TRUE(ThemeManager::isUiTransitionActive());
    ThemeManager::endUiTransition();
    EXPECT_FALSE(ThemeManager::isUiTransitionActive());
    EXPECT_FALSE(ThemeManager::isApplyingTheme());
}

// ---- gradients and brushes -----------------------------------------------------------

TEST_F(ThemeStateTest, GradientTextsFallBackToPlainColoursWithoutGradients)
{
    const QString diag = QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2)");
    const QString vert = QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)");
    struct Case {
        QString id;
        bool accentGradient;
        QString accent, accentHover, backdrop, panel, comboArrow;
    };
    const Case cases[] = {
        {"dark", false, "#ff8a33", "#ff8a33", "#141414", "#181818", ":/qss/spinbox_down_dark.svg"},
        {"light", false, "#ff8a33", "#ff8a33", "#eef3f9", "#ffffff", ":/qss/spinbox_down_light.svg"},
        {"indigo", true, diag.arg("#6063f0", "#9c48ee"), diag.arg("#818cf8", "#c084fc"),
         vert.arg("#0a0e1a", "#0d1424"), diag.arg("#151c31", "#191b31"), ":/qss/spinbox_down_dark.svg"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ThemeManager::applyTheme(c.id, false));
        EXPECT_EQ(ThemeManager::hasAccentGradient(), c.accentGradient) << qPrintable(c.id);
        EXPECT_EQ(ThemeManager::hasWindowBackdropGradient(), c.accentGradient) << qPrintable(c.id);
        EXPECT_EQ(ThemeManager::accentGradientQss(), c.accent) << qPrintable(c.id);
        EXPECT_EQ(ThemeManager::accentGradientHoverQss(), c.accentHover) << qPrintable(c.id);
        EXPECT_EQ(ThemeManager::windowBackdropQss(), c.backdrop) << qPrintable(c.id);
        EXPECT_EQ(ThemeManager::panelGradientQss(), c.panel) << qPrintable(c.id);
        EXPECT_TRUE(ThemeManager::comboBoxArrowStyleSheet().contains("image:url(" + c.comboArrow + ");"))
            << qPrintable(c.id);
    }
}

TEST_F(ThemeStateTest, AccentBrushIsSolidWithoutGradientOrArea)
{
    const struct { const char* id; QRectF rect; const char* colour; } cases[] = {
        {"dark", QRectF(0, 0, 100, 50), "#ff8a33"},
        {"dark", QRectF(), "#ff8a33"},
        {"light", QRectF(10, 10, 300, 20), "#ff8a33"},
        {"indigo", QRectF(), "#6063f0"},
        {"indigo", QRectF(0, 0, 0, 50), "#6063f0"},
        {"indigo", QRectF(0, 0, 100, -1), "#6063f0"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ThemeManager::applyTheme(c.id, false));
        const QBrush brush = ThemeManager::accentBrush(c.rect);
        EXPECT_EQ(brush.style(), Qt::SolidPattern) << c.id;
        EXPECT_EQ(brush.color(), QColor(c.colour)) << c.id;
    }
}

TEST_F(ThemeStateTest, IndigoBrushesSpanTheirRectangles)
{
    ASSERT_TRUE(ThemeManager::applyTheme("indigo", false));

    const QBrush accent = ThemeManager::accentBrush(QRectF(0, 0, 100, 50));
    ASSERT_EQ(accent.style(), Qt::LinearGradientPattern);
    const auto* lin = static_cast<const QLinearGradient*>(accent.gradient());
    EXPECT_EQ(lin->start(), QPointF(0, 0));
    EXPECT_EQ(lin->finalStop(), QPointF(100, 50));
    ASSERT_EQ(lin->stops().size(), 2);
    EXPECT_EQ(lin->stops().at(0).second, QColor("#6063f0"));
    EXPECT_EQ(lin->stops().at(1).second, QColor("#9c48ee"));

    const QBrush backdrop = ThemeManager::windowBackdropBrush(QRectF(5, 10, 40, 30));
    ASSERT_EQ(backdrop.style(), Qt::LinearGradientPattern);
    const auto* vert = static_cast<const QLinearGradient*>(backdrop.gradient());
    EXPECT_EQ(vert->start(), QPointF(5, 10));
    EXPECT_EQ(vert->finalStop(), QPointF(5, 40));

    const QBrush glow = ThemeManager::windowGlowBrush(QRectF(0, 0, 200, 100), QPointF(0, 0));
    ASSERT_EQ(glow.style(), Qt::RadialGradientPattern);
    const auto* rad = static_cast<const QRadialGradient*>(glow.gradient());
    EXPECT_EQ(rad->center(), QPointF(100, 50));
    EXPECT_DOUBLE_EQ(rad->radius(), 70.0);
    ASSERT_EQ(rad->stops().size(), 2);
    EXPECT_EQ(rad->stops().at(0).second.alpha(), 38);
    EXPECT_EQ(rad->stops().at(1).second.alpha(), 0);
    EXPECT_EQ(rad->stops().at(0).second.rgb(), QColor("#6366f1").rgb());

    const QBrush placed = ThemeManager::windowGlowBrush(QRectF(0, 0, 200, 100), QPointF(30, 40));
    EXPECT_EQ(static_cast<const QRadialGradient*>(placed.gradient())->center(), QPointF(30, 40));
    EXPECT_EQ(ThemeManager::windowGlowBrush(QRectF(0, 0, 0, 100)).style(), Qt::NoBrush);
}

// The accent as a text colour reads at 4.5 : 1 on every background of every
// theme (the light theme's orange read at 2.1 : 1 on its window, the
// indigo's at 4.16 : 1), keeps the accent's hue, and stays the accent itself
// where that already reads (the dark theme). The style sheets' token for
// it is the same colour.
TEST_F(ThemeStateTest, TheAccentAsTextReadsOnEveryBackground)
{
    for (const QString& id : ThemeManager::themeIds()) {
        SCOPED_TRACE(id.toStdString());
        ASSERT_TRUE(ThemeManager::applyTheme(id, false));
        const ThemePalette p = ThemeManager::paletteFor(id);
        const QColor text(ThemeManager::accentTextColor());
        EXPECT_EQ(text.name(), ThemeManager::accentTextColorFor(p));
        bool accentReads = true;
        for (const QString& back : {p.windowBackground, p.panelBackground, p.elevatedPanel, p.hover,
                                    p.childWindowBackground, p.panelGradientStart, p.panelGradientEnd}) {
            if (back.isEmpty())
                continue;
            EXPECT_GE(testing_env::contrastRatio(text.rgb(), QColor(back).rgb()), 4.5) << back.toStdString();
            accentReads = accentReads && testing_env::contrastRatio(QColor(p.accent).rgb(), QColor(back).rgb()) >= 4.5;
            EXPECT_NEAR(ThemeManager::contrastRatio(text, QColor(back)),
                        testing_env::contrastRatio(text.rgb(), QColor(back).rgb()), 1e-9);
        }
        if (accentReads)
            EXPECT_EQ(text.name(), QColor(p.accent).name());
        else
            EXPECT_NEAR(text.hslHue(), QColor(p.accent).hslHue(), 3) << text.name().toStdString();
        EXPECT_TRUE(ThemeManager::styleSheetForTheme(id).contains(QStringLiteral("color: ") + text.name()));
        EXPECT_FALSE(ThemeManager::styleSheetForTheme(id).contains(QStringLiteral("@THEME_ACCENT_TEXT@")));
        EXPECT_EQ(ThemeManager::fillStyleTemplate("a { color: @ACCENT_TEXT@; }"),
                  QStringLiteral("a { color: %1; }").arg(text.name()));
    }
    EXPECT_EQ(ThemeManager::accentTextColorFor(ThemeManager::paletteFor(QStringLiteral("dark"))), QStringLiteral("#ff8a33"));
}

// Text on the accent reads at 4.5 : 1 or more in every theme, at rest,
// under the mouse and pressed: on the accent and its shades, and on every
// colour of a gradient the theme's sheet puts under the accent's text.
TEST_F(ThemeStateTest, TextOnTheAccentReadsAtRestUnderTheMouseAndPressed)
{
    static const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^{}]*)\\}"));
    static const QRegularExpression stop(QStringLiteral("stop:\\s*[0-9.]+\\s+(#[0-9a-fA-F]{6})"));
    for (const QString& id : ThemeManager::themeIds()) {
        SCOPED_TRACE(id.toStdString());
        ASSERT_TRUE(ThemeManager::applyTheme(id, false));
        const QRgb text = QColor(ThemeManager::accentForegroundColor()).rgb();
        const QString accent = ThemeManager::accentColor();
        for (const QString& shade : {accent, ThemeManager::accentHoverColor(), ThemeManager::accentPressedColor()})
            EXPECT_GE(testing_env::contrastRatio(text, QColor(shade).rgb()), 4.5) << shade.toStdString();
        const QString sheet = ThemeManager::styleSheetForTheme(id);
        const QString textRule = QStringLiteral("color: ") + ThemeManager::accentForegroundColor();
        int gradients = 0;
        auto rules = rule.globalMatch(sheet);
        while (rules.hasNext()) {
            const QRegularExpressionMatch r = rules.next();
            const QString body = r.captured(2);
            if (!body.contains(textRule, Qt::CaseInsensitive) || !body.contains(QStringLiteral("qlineargradient")))
                continue;
            auto stops = stop.globalMatch(body);
            while (stops.hasNext()) {
                const QString colour = stops.next().captured(1);
                ++gradients;
                EXPECT_GE(testing_env::contrastRatio(text, QColor(colour).rgb()), 4.5)
                    << r.captured(1).trimmed().toStdString() << ": " << colour.toStdString();
            }
        }
        if (id == QLatin1String("indigo")) {
            EXPECT_GT(gradients, 0) << "no gradient under the accent's text was looked at";
        }
    }
}

TEST_F(ThemeStateTest, ThemesWithoutGlowGiveNoGlowAndASolidBackdrop)
{
    for (const char* id : {"dark", "light"}) {
        ASSERT_TRUE(ThemeManager::applyTheme(id, false));
        EXPECT_EQ(ThemeManager::windowGlowBrush(QRectF(0, 0, 200, 100)).style(), Qt::NoBrush) << id;
        const QBrush backdrop = ThemeManager::windowBackdropBrush(QRectF(0, 0, 200, 100));
        EXPECT_EQ(backdrop.style(), Qt::SolidPattern) << id;
        EXPECT_EQ(backdrop.color(), QColor(ThemeManager::windowBackgroundColor())) << id;
    }
}

} // namespace
