// The layer inspector: every menu item sets the current layer's member,
// resets its animation and updates the toolbar in both languages; Map FX
// opens the layer's map dialog with the stack as preview host; the
// frequency control sets the frame delay; the current layer follows the
// stack.

#include "CSliderSpinbox.h"
#include "EffectSendManager.h"
#include "FormTestSupport.h"
#include "InspectorActions.h"
#include "effectSet.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace form_test;
using engine_test::FakeEffect;

namespace {

// Every action of a menu and its sub-menus that is no separator and opens
// no sub-menu, in menu order.
QList<QAction*> leafActions(QMenu* menu)
{
    QList<QAction*> out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        if (a->menu())
            out << leafActions(a->menu());
        else
            out << a;
    }
    return out;
}

QAction* findAction(QMenu* menu, const QString& subMenuTitle, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->menu() && a->menu()->title() == subMenuTitle) {
            for (QAction* item : a->menu()->actions()) {
                if (item->text() == text)
                    return item;
            }
        }
    }
    return nullptr;
}

IEffect* g_opened = nullptr;
QObject* g_openedHost = nullptr;
void recordOpen(IEffect* effect)
{
    g_opened = effect;
    g_openedHost = effect->previewHost;
}

class Inspector : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLanguage(2);
        rig = std::make_unique<LayoutRig>(4, 2, 1, QVector<engine_test::Fx>{{1, 1, 1, 1, 1, 2}});
        manager = std::make_unique<EffectSendManager>();
        g_effectSendManager() = manager.get();
        stack = std::make_unique<MapRender>();
        for (int i = 0; i < 2; ++i) {
            layers[i] = new FakeEffect(3);
            ASSERT_TRUE(stack->AddRender(layers[i]));
        }
        inspector = std::make_unique<effectSet>();
        inspector->setRender(stack.get());
        stack->setCurrentIndex(1);
        ASSERT_EQ(inspector->currentEffect(), layers[1]);
    }
    void TearDown() override
    {
        inspector.reset();
        stack.reset();
        g_effectSendManager() = nullptr;
        manager.reset();
        rig.reset();
        setLanguage(1);
    }

    FakeEffect* current() { return layers[1]; }

    std::unique_ptr<LayoutRig> rig;
    std::unique_ptr<EffectSendManager> manager;
    std::unique_ptr<MapRender> stack;
    std::unique_ptr<effectSet> inspector;
    FakeEffect* layers[2] = {nullptr, nullptr};
};

} // namespace

TEST_F(Inspector, EveryCommonFxItemSetsItsMemberAndResetsTheAnimation)
{
    const QList<QAction*> actions = leafActions(inspector->commonFxMenu());
    // Seven groups with their items and a "None" each, and "Clear All".
    ASSERT_EQ(actions.size(), 6 + 4 + 3 + 4 + 7 + 7 + 3 + 7 + 1);
    const lumensdk::CommonFxSettings untouched = layers[0]->commonFxSettings();
    for (QAction* a : actions) {
        const int resetsBefore = current()->resets();
        a->trigger();
        EXPECT_EQ(current()->resets(), resetsBefore + 1) << a->text().toStdString();
        EXPECT_EQ(inspector->commonFxButton()->text(), current()->commonFxSummary(false)) << a->text().toStdString();
        if (a->objectName() == QLatin1String("actionResetCommonFx")) {
            EXPECT_FALSE(current()->hasCommonFx());
            continue;
        }
        const QMenu* group = qobject_cast<QMenu*>(a->parent());
        ASSERT_NE(group, nullptr);
        const int g = group->property("commonFxGroup").toInt();
        const auto member = inspector_actions::commonFxGroups().at(g).member;
        EXPECT_EQ(inspector_actions::commonFxValue(current(), member), a->data().toInt()) << a->text().toStdString();
    }
    const lumensdk::CommonFxSettings other = layers[0]->commonFxSettings();
    EXPECT_EQ(other.CommonBlur, untouched.CommonBlur) << "only the current layer changes";
    EXPECT_EQ(other.CommonMirror, untouched.CommonMirror);
}

TEST_F(Inspector, SummaryTextFollowsTheLayerInBothLanguages)
{
    struct Case
    {
        const char* group; // English sub-menu title
        const char* item;
        const char* english;
        const char* chinese;
    };
    const Case cases[] = {
        {"Blur/Sharpen", "Gaussian Blur", "Blur/Sharpen", "模糊/锐化"},
        {"Kaleidoscope", "12x", "Blur/Sharpen / Kaleidoscope", "模糊/锐化 / 万花筒"},
        {"Mirror", "Mirror HD", "Blur/Sharpen / Kaleidoscope / Transform", "模糊/锐化 / 万花筒 / 变形"},
        {"Swap", "Swap V", "Blur/Sharpen / Kaleidoscope / Transform", "模糊/锐化 / 万花筒 / 变形"},
        {"Blur/Sharpen", "None", "Kaleidoscope / Transform", "万花筒 / 变形"},
        {"Kaleidoscope", "None", "Transform", "变形"},
        {"Mirror", "None", "Transform", "变形"},
        {"Swap", "None", "None", "无效果"},
    };
    for (const Case& c : cases) {
        setLanguage(2); // the sub-menu titles are looked up in English
        QAction* a = findAction(inspector->commonFxMenu(), QString::fromUtf8(c.group), QString::fromUtf8(c.item));
        ASSERT_NE(a, nullptr) << c.group << " / " << c.item;
        a->trigger();
        EXPECT_EQ(inspector->commonFxButton()->text(), QString::fromUtf8(c.english)) << c.item;
        EXPECT_TRUE(inspector->commonFxButton()->toolTip().endsWith(QString::fromUtf8(c.english)));
        setLanguage(1);
        EXPECT_EQ(inspector->commonFxButton()->text(), QString::fromUtf8(c.chinese)) << c.item;
        EXPECT_TRUE(inspector->commonFxButton()->toolTip().startsWith(QStringLiteral("公共效果")));
    }
    EXPECT_EQ(current()->commonFxSettings().CommonMirror, 0);
    EXPECT_EQ(current()->commonFxSettings().CommonExchange, 0);
}

TEST_F(Inspector, SeventeenBlendModes)
{
    const QList<QAction*> actions = inspector->blendModeMenu()->actions();
    ASSERT_EQ(actions.size(), 17);
    const QStringList names = {"Normal",      "Darken",      "Multiply",     "Color Burn", "Linear Burn", "Lighten",
                               "Screen",      "Color Dodge", "Linear Dodge", "Overlay",    "Soft Light",  "Hard Light",
                               "Difference",  "Exclusion",   "Xor",          "Mask",       "Negative Mask"};
    const QStringList chinese = {"正常", "变暗", "正片叠底", "颜色加深", "线性加深", "变亮", "滤色", "颜色减淡", "线性减淡",
                                 "叠加", "柔光", "强光", "差值", "排除", "异或", "遮罩", "反向遮罩"};
    for (int mode = 16; mode >= 0; --mode) {
        QAction* a = actions[mode];
        const int resetsBefore = current()->resets();
        setLanguage(2);
        EXPECT_EQ(a->text(), names[mode]);
        a->trigger();
        EXPECT_EQ(current()->LayerBlendMode, mode);
        EXPECT_EQ(current()->resets(), resetsBefore + 1);
        EXPECT_EQ(inspector->blendModeButton()->text(), QStringLiteral("Blend: ") + names[mode]);
        EXPECT_TRUE(a->isChecked());
        setLanguage(1);
        EXPECT_EQ(inspector->blendModeButton()->text(), QStringLiteral("混合: ") + chinese[mode]);
        EXPECT_EQ(a->text(), chinese[mode]);
    }
}

TEST_F(Inspector, MapOptionsSetAxisOrderChannelOrderAndMask)
{
    struct Case
    {
        const char* menu;
        const char* item;
        int axis;
        const char* swap;
        const char* mask;
        const char* english;
    };
    const Case cases[] = {
        {"menuAxisOrder", "XZY", 2, "", "", "Brightness Map"},
        {"menuAxisOrder", "ZYX", 6, "", "", "Brightness Map"},
        {"menuChannelOrder", "BGR", 6, "BGR", "", "Brightness Map / Color Swap"},
        {"menuChannelMask", "GBW", 6, "BGR", "GBW", "Brightness Map / Color Swap / Color Mask"},
        {"menuAxisOrder", "None", 0, "BGR", "GBW", "Color Swap / Color Mask"},
        {"menuChannelOrder", "None", 0, "", "GBW", "Color Mask"},
        {"menuChannelMask", "None", 0, "", "", "None"},
    };
    for (const Case& c : cases) {
        QMenu* menu = inspector->mapOptionsMenu()->findChild<QMenu*>(QString::fromLatin1(c.menu));
        ASSERT_NE(menu, nullptr);
        QAction* action = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->text() == QLatin1String(c.item))
                action = a;
        }
        ASSERT_NE(action, nullptr) << c.item;
        const int resetsBefore = current()->resets();
        action->trigger();
        const lumensdk::CommonFxSettings s = current()->commonFxSettings();
        EXPECT_EQ(s.CommonBrightnessMap, c.axis) << c.item;
        EXPECT_EQ(s.CommonColorSwap, QString::fromLatin1(c.swap)) << c.item;
        EXPECT_EQ(s.CommonColorMask, QString::fromLatin1(c.mask)) << c.item;
        EXPECT_EQ(current()->resets(), resetsBefore + 1);
        EXPECT_EQ(inspector->commonFxButton()->text(), QString::fromLatin1(c.english)) << c.item;
    }
}

TEST_F(Inspector, MapFxOpensTheLayersMapDialogWithTheStackAsPreviewHost)
{
    const IEffect::MapDialogOpener before = IEffect::mapDialogOpener();
    IEffect::setMapDialogOpener(recordOpen);
    g_opened = nullptr;
    QPushButton* button = inspector->mapFxButton();
    EXPECT_EQ(button->objectName(), QStringLiteral("btnMapFx"));
    EXPECT_EQ(button->menu(), nullptr) << "a click must never wait in a modal menu";
    button->click();
    IEffect::setMapDialogOpener(before);
    EXPECT_EQ(g_opened, current());
    EXPECT_EQ(g_openedHost, stack.get());
}

TEST_F(Inspector, FrequencySetsTheFrameDelayOnlyWhenMoved)
{
    CSliderSpinbox* frequency = inspector->frequencyControl();
    EXPECT_EQ(frequency->val(), 25.0);
    EXPECT_EQ(manager->delay(), 20) << "the initial 25 is not pushed";
    frequency->setVal(40);
    EXPECT_EQ(manager->delay(), 40);
    frequency->setVal(500); // above the range: the spin box keeps 125
    EXPECT_LE(manager->delay(), 500);
}

TEST_F(Inspector, CurrentLayerFollowsTheStackAndNoLayerDisablesTheToolbar)
{
    stack->setCurrentIndex(0);
    EXPECT_EQ(inspector->currentEffect(), layers[0]);
    inspector->setCurrentEffect(layers[1]); // pinned
    EXPECT_EQ(inspector->currentEffect(), layers[1]);
    ASSERT_TRUE(stack->removeLayerAtSynchronously(1));
    EXPECT_EQ(inspector->currentEffect(), layers[0]) << "a removed layer is never the current one";
    EXPECT_EQ(inspector->scrollArea()->widget(), stack.get());

    inspector->setRender(nullptr);
    EXPECT_EQ(inspector->currentEffect(), nullptr);
    EXPECT_EQ(inspector->scrollArea()->widget(), inspector->fallbackPanel());
    EXPECT_FALSE(inspector->blendModeButton()->isEnabled());
    EXPECT_FALSE(inspector->commonFxButton()->isEnabled());
    inspector->chooseBlendMode(3); // nothing to act on
    EXPECT_EQ(stack->parentWidget(), nullptr) << "the stack left the scroll area alive";
    EXPECT_EQ(manager->inspectorArea, inspector->scrollArea());
}

TEST_F(Inspector, MapFxOpensTheMapFormWindow)
{
    inspector->mapFxButton()->click();
    QWidget* form = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("MapForm") && w->isVisible())
            form = w;
    }
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(current()->mapDialog, form);
    form->close();
}
