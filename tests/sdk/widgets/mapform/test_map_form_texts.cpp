// Texts and theme of the map-settings dialog: the Chinese catalogue supplies
// the built texts, a language switch changes every text of the open dialog
// at once; the style sheet follows the theme.
#include "MapFormTestSupport.h"

#include "MapForm.h"
#include "ThemeManager.h"

#include <QTranslator>

#include <functional>

namespace {

using namespace mapform_test;

class MapFormTextTest : public MapFormTest
{
protected:
    void TearDown() override
    {
        if (translator) {
            QCoreApplication::removeTranslator(translator.get());
            translator.reset();
        }
        MapFormTest::TearDown();
    }

    void installChinese()
    {
        translator = std::make_unique<QTranslator>();
        ASSERT_TRUE(translator->load(QStringLiteral(MAPFORM_CATALOGUE)));
        QCoreApplication::installTranslator(translator.get());
        lumensdk::LanguageNotifier::instance()->setLanguage(1);
    }

    std::unique_ptr<QTranslator> translator;
};

struct ShownText
{
    const char* where;
    std::function<QString(QDialog*)> read;
    const char* chinese;
    const char* english;
};

bool isChinese()
{
    return lumensdk::isChineseLanguage();
}

QComboBox* box(QDialog* d, const char* group, int index)
{
    return boxesOf(groupTitled(d, QString::fromUtf8(group))).at(index);
}

QString toolTipOf(QDialog* d, const char* text)
{
    QPushButton* b = buttonWithText(d, QString::fromLatin1(text));
    return b ? b->toolTip() : QString();
}

QString labelOf(QDialog* d, const char* name)
{
    return slider(d, name)->TextLabel()->text();
}

QString hasGroup(QDialog* d, const char* title)
{
    return groupTitled(d, QString::fromUtf8(title)) ? QString::fromUtf8(title) : QString();
}

QString hasButton(QDialog* d, const char* text)
{
    return buttonWithText(d, QString::fromUtf8(text)) ? QString::fromUtf8(text) : QString();
}

// Each built text in both languages (the group titles double as the way the
// other rows find their boxes).
const ShownText kTexts[] = {
    {"title", [](QDialog* d) { return d->windowTitle(); }, "地图设置", "Map Settings"},
    {"mapping group", [](QDialog* d) { return hasGroup(d, isChinese() ? "映射" : "Mapping"); }, "映射", "Mapping"},
    {"rotation group", [](QDialog* d) { return hasGroup(d, isChinese() ? "旋转(度)" : "Rotation"); }, "旋转(度)", "Rotation"},
    {"flat group", [](QDialog* d) { return hasGroup(d, isChinese() ? "平铺" : "Flat"); }, "平铺", "Flat"},
    {"defaults", [](QDialog* d) { return hasButton(d, isChinese() ? "默认" : "Defaults"); }, "默认", "Defaults"},
    {"close", [](QDialog* d) { return hasButton(d, isChinese() ? "关闭" : "Close"); }, "关闭", "Close"},
    {"pixel", [](QDialog* d) { return d->findChild<QPushButton*>(QStringLiteral("mapPixelUnitButton"))->text(); }, "像素", "Pixel"},
    {"reset", [](QDialog* d) { return slider(d, "mapSizeZSlider")->findChild<QPushButton*>()->text(); }, "复位", "Reset"},
    {"full size tip", [](QDialog* d) { return toolTipOf(d, "[]"); }, "恢复全尺寸", "Full Size"},
    {"centre tip", [](QDialog* d) { return toolTipOf(d, "C"); }, "位置归中", "Center"},
    {"placement items", [](QDialog* d) {
         QComboBox* b = box(d, isChinese() ? "映射" : "Mapping", 0);
         QStringList items;
         for (int i = 0; i < b->count(); ++i)
             items << b->itemText(i);
         return items.join(QLatin1Char('|'));
     },
     "恢复全尺寸|左侧|右侧|上方|下方|位置归中", "Full Size|Left|Right|Top|Bottom|Center"},
    {"mirror none", [](QDialog* d) { return box(d, isChinese() ? "映射" : "Mapping", 1)->itemText(0); }, "镜像模式：无", "Mirror Mode: None"},
    {"mirror literal", [](QDialog* d) { return box(d, isChinese() ? "映射" : "Mapping", 1)->itemText(7); }, "Mirror HVD", "Mirror HVD"},
    {"rotation modes", [](QDialog* d) {
         QComboBox* b = box(d, isChinese() ? "旋转(度)" : "Rotation", 2);
         return b->itemText(0) + QLatin1Char('|') + b->itemText(1);
     },
     "Z: 固定|Z: 循环", "Z: Fixed|Z: Loop"},
    {"anti-aliasing", [](QDialog* d) { return box(d, isChinese() ? "旋转(度)" : "Rotation", 3)->itemText(0); }, "抗锯齿：无", "Anti-Aliasing: None"},
    {"tile mode none", [](QDialog* d) { return box(d, isChinese() ? "平铺" : "Flat", 1)->itemText(0); }, "无", "None"},
    {"region items", [](QDialog* d) { return box(d, isChinese() ? "平铺" : "Flat", 0)->itemText(3); }, "上方", "Top"},
    {"tile count label", [](QDialog* d) { return labelOf(d, "mapTileCountSlider"); }, "平铺数量:", "Tile Count:"},
    {"axis label", [](QDialog* d) {
         return slidersOf(groupTitled(d, isChinese() ? QStringLiteral("旋转(度)") : QStringLiteral("Rotation"))).at(1)->TextLabel()->text();
     },
     "Y 轴:", "Y Axis:"},
    {"unit label pos", [](QDialog* d) { return labelOf(d, "mapOffsetXSlider"); }, "位置 X(%):", "Pos X(%):"},
    {"unit label tile size", [](QDialog* d) { return labelOf(d, "mapTileSizeYSlider"); }, "大小 Y(%):", "Size Y(%):"},
    {"unit label offset", [](QDialog* d) { return labelOf(d, "mapTileOffsetZSlider"); }, "偏移 Z(%):", "Offset Z(%):"},
};

TEST_F(MapFormTextTest, ChineseCatalogueSuppliesTheBuiltTexts)
{
    installChinese();
    QDialog* dialog = open();
    for (const ShownText& t : kTexts)
        EXPECT_EQ(t.read(dialog), QString::fromUtf8(t.chinese)) << t.where;
}

TEST_F(MapFormTextTest, WithoutCatalogueTheTextsAreAsWritten)
{
    QDialog* dialog = open();
    for (const ShownText& t : kTexts)
        EXPECT_EQ(t.read(dialog), QString::fromUtf8(t.english)) << t.where;
}

// A language switch with the dialog open changes every text at once, both
// ways, as the program switches: catalogue first, then the language.
TEST_F(MapFormTextTest, LanguageSwitchChangesEveryTextAtOnce)
{
    installChinese();
    QDialog* dialog = open();
    QPushButton* mapButton = effect->MapButton();
    EXPECT_EQ(mapButton->text(), QStringLiteral("Map")) << "built in English; follows switches only from now on";

    QCoreApplication::removeTranslator(translator.get());
    lumensdk::LanguageNotifier::instance()->setLanguage(2);
    EXPECT_EQ(mapButton->text(), QStringLiteral("Map"));
    for (const ShownText& t : kTexts)
        EXPECT_EQ(t.read(dialog), QString::fromUtf8(t.english)) << "to English: " << t.where;

    clickButton(dialog, QStringLiteral("Pixel"));
    EXPECT_EQ(labelOf(dialog, "mapOffsetXSlider"), QStringLiteral("Pos X(px):"));
    EXPECT_EQ(labelOf(dialog, "mapSizeZSlider"), QStringLiteral("Size Z(px):"));

    QCoreApplication::installTranslator(translator.get());
    lumensdk::LanguageNotifier::instance()->setLanguage(1);
    EXPECT_EQ(mapButton->text(), QStringLiteral("地图"));
    EXPECT_EQ(labelOf(dialog, "mapTilePosYSlider"), QStringLiteral("位置 Y(像素):")) << "the unit stays";
    clickButton(dialog, QStringLiteral("%"));
    for (const ShownText& t : kTexts)
        EXPECT_EQ(t.read(dialog), QString::fromUtf8(t.chinese)) << "to Chinese: " << t.where;
}

// ---------------------------------------------------------------------------
// Theme

class MapFormThemeTest : public MapFormTest
{
protected:
    void SetUp() override
    {
        resetTheme();
        MapFormTest::SetUp();
    }
    void TearDown() override
    {
        MapFormTest::TearDown();
        resetTheme();
    }
    static void resetTheme()
    {
        qApp->setProperty("RevudazedeTheme", QVariant());
        qApp->setProperty("RevudazedeThemeStyleSheet", QVariant());
    }
};

TEST_F(MapFormThemeTest, StyleSheetIsFilledFromTheCurrentTheme)
{
    for (const QString& id : {QStringLiteral("dark"), QStringLiteral("light"), QStringLiteral("indigo")}) {
        ASSERT_TRUE(ThemeManager::applyTheme(id, false));
        const QString sheet = lumensdk::mapFormStyleSheet();
        EXPECT_FALSE(sheet.contains(QLatin1Char('@'))) << id.toStdString();
        EXPECT_TRUE(sheet.startsWith(QStringLiteral("QDialog#MapForm{background-color:") +
                                     ThemeManager::panelBackgroundColor()))
            << id.toStdString();
        EXPECT_TRUE(sheet.contains(QStringLiteral("QPushButton:checked{background-color:") +
                                   ThemeManager::accentColor() + QStringLiteral("; color:") +
                                   ThemeManager::accentForegroundColor()))
            << id.toStdString();
        EXPECT_TRUE(sheet.contains(QStringLiteral("QFrame#MapPreviewFrame{background-color:#080808;")));
    }
}

TEST_F(MapFormThemeTest, DialogFollowsThemeSwitches)
{
    effect->ApplyMapFormThemeStyles();
    EXPECT_EQ(effect->mapDialog, nullptr) << "nothing to style before the first opening";

    ASSERT_TRUE(ThemeManager::applyTheme(QStringLiteral("dark"), false));
    QDialog* dialog = open();
    EXPECT_EQ(dialog->styleSheet(), lumensdk::mapFormStyleSheet());

    ASSERT_TRUE(ThemeManager::applyTheme(QStringLiteral("light"), false));
    EXPECT_EQ(dialog->styleSheet(), lumensdk::mapFormStyleSheet());
    EXPECT_TRUE(dialog->styleSheet().contains(ThemeManager::panelBackgroundColor()));

    dialog->setStyleSheet(QString());
    effect->ApplyMapFormThemeStyles();
    EXPECT_EQ(dialog->styleSheet(), lumensdk::mapFormStyleSheet());
}

} // namespace
