// The effect catalogue of the effects panel: which registered plug-ins are
// listed and in which order, and what the list items carry.

#include "CListWidget.h"
#include "EffectCatalogue.h"
#include "Effectsform.h"
#include "FormTestSupport.h"

#include <QToolBox>

#include <QTest>

#include <gtest/gtest.h>

using namespace form_test;

namespace {

std::atomic<int> g_otherObjects{0};

// Something a plug-in may make that is no IEffect.
class NotAnEffect : public IEffectBase
{
public:
    NotAnEffect() { ++g_otherObjects; }
    ~NotAnEffect() override { --g_otherObjects; }
    QString effectId() override { return {}; }
    QString title() override { return {}; }
    bool RenderFrame() override { return false; }
    void StopPause(int) override {}
    void StartContinue(int) override {}
    bool isActive() override { return false; }
    IEffect* cloneNewObj() override { return nullptr; }
    IEffect* ReadSettingIn(QXmlStreamReader*) override { return nullptr; }
    QString* WriteSettingOut(QXmlStreamWriter*) override { return nullptr; }
};

enum class Makes { Effect, Nothing, Other };

class CataloguePlugin : public IEffectPlugin
{
public:
    CataloguePlugin(const char* id, int type, const char* category, Makes makes = Makes::Effect)
        : m_id(QString::fromLatin1(id))
        , m_type(type)
        , m_category(QString::fromLatin1(category))
        , m_makes(makes)
    {
    }
    QString id() const override { return m_id; }
    QString displayName() const override { return m_id + QStringLiteral(" (DLL)"); }
    QString category() const override { return m_category; }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override
    {
        switch (m_makes) {
        case Makes::Effect: return new TitledEffect(m_type, m_id);
        case Makes::Nothing: return nullptr;
        case Makes::Other: return new NotAnEffect;
        }
        return nullptr;
    }
    int legacyRType() const override { return m_type; }

private:
    QString m_id;
    int m_type;
    QString m_category;
    Makes m_makes;
};

// Registered out of order; the expected catalogue is in the test below.
void registerCataloguePlugins()
{
    static CataloguePlugin plugins[] = {
        {"t.zero", 0, "dynamics"},
        {"t.b", 17, "particle"},
        {"t.ai", 1, "ai"},
        {"t.neg", -4, "particle"},
        {"t.video", 99, "video"},
        {"t.a", 17, "dynamics"},
        {"t.shader", 2, "shader"},
        {"t.other", 4, "dynamics", Makes::Other},
        {"t.aurora", 3, "aurora"},
        {"t.c", 3, "particle"},
        {"t.null", 5, "particle", Makes::Nothing},
    };
    static bool done = false;
    if (done)
        return;
    done = true;
    for (CataloguePlugin& p : plugins)
        effectRegistry().registerPlugin(&p);
}

QStringList itemTexts(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

class Catalogue : public ::testing::Test
{
protected:
    void SetUp() override { registerCataloguePlugins(); }
};

} // namespace

TEST_F(Catalogue, EntriesAreSortedByTypeWithUntypedLastAndTiesById)
{
    QStringList ids;
    for (const EffectRegistry::Entry& e : effect_catalogue::listedEntries(effectRegistry().entries()))
        ids << e.id;
    // 3 before 17; equal 17s by id; 0 and -4 after every typed entry, by id;
    // ai, video, shader and aurora left out.
    EXPECT_EQ(ids, (QStringList{"t.c", "t.other", "t.null", "t.a", "t.b", "t.neg", "t.zero"}));
}

TEST_F(Catalogue, PanelListsOnlyEffectsInCatalogueOrderWithTheirTitles)
{
    LayoutRig rig(4, 2, 1, {});
    const int othersBefore = g_otherObjects.load();
    Effectsform panel;
    // The plug-in that makes no IEffect and the one that makes nothing are
    // not listed; the object that was no effect is gone again.
    EXPECT_EQ(itemTexts(panel.listWidget), (QStringList{"t.c", "t.a", "t.b", "t.neg", "t.zero"}));
    EXPECT_EQ(g_otherObjects.load(), othersBefore);

    // Each item carries its prototype (owned by the list) and its cover.
    const QList<IEffect*> prototypes = Effectsform::effectPrototypesFromList(panel.listWidget);
    ASSERT_EQ(prototypes.size(), 5);
    EXPECT_EQ(prototypes[0]->getRType(), 3);
    EXPECT_EQ(prototypes[1]->effectTitle(), QStringLiteral("t.a"));
    EXPECT_EQ(panel.listWidget->objectName(), QStringLiteral("listWidget"));
    EXPECT_EQ(panel.toolBox->objectName(), QStringLiteral("toolBox"));
    EXPECT_EQ(panel.objectName(), QStringLiteral("EftsForm"));
}

TEST_F(Catalogue, PrototypesAreFreedWithThePanel)
{
    LayoutRig rig(4, 2, 1, {});
    const int before = engine_test::liveFakes().load();
    {
        Effectsform panel;
        EXPECT_EQ(engine_test::liveFakes().load(), before + 5);
        panel.AddIRender(nullptr); // only logged
        EXPECT_EQ(panel.listWidget->count(), 5);
        panel.AddIRender(new TitledEffect(7, QStringLiteral("extra")), panel.AiWidget);
        EXPECT_EQ(itemTexts(panel.AiWidget).last(), QStringLiteral("extra"));
        // Refilled by the program's AI list filler: the old items' effects freed.
        panel.RefreshAiEffectList();
        EXPECT_FALSE(itemTexts(panel.AiWidget).contains(QStringLiteral("extra")));
    }
    EXPECT_EQ(engine_test::liveFakes().load(), before);
}

TEST_F(Catalogue, FilledListsRunTheirInstalledFiller)
{
    LayoutRig rig(4, 2, 1, {});
    Effectsform::setListFiller(Effectsform::FilledList::Shader, [](Effectsform* panel, CListWidget* list) {
        panel->AddIRender(new TitledEffect(50, QStringLiteral("shader one")), list);
    });
    Effectsform panel; // the constructor fills it once
    EXPECT_EQ(itemTexts(panel.ShaderWidget), QStringList{"shader one"});
    panel.RefreshShaderList(); // old items' effects freed, filled again
    EXPECT_EQ(itemTexts(panel.ShaderWidget), QStringList{"shader one"});
    Effectsform::setListFiller(Effectsform::FilledList::Shader, nullptr);
}

TEST_F(Catalogue, DoubleClickAddsACopyToTheLiveStack)
{
    LayoutRig rig(4, 2, 1, {{1, 1, 1, 1, 1, 2}});
    Effectsform panel;
    g_effectSendManager()->setRunStata(0); // no frame loop in this test
    MapRender* stack = panel.ensureDefaultRender();
    ASSERT_TRUE(panel.setRender(stack));
    IEffect* prototype = Effectsform::effectPrototypesFromList(panel.listWidget).at(1);
    {
        auto lock = prototype->lockSettings();
        prototype->CommonBlur = 4;
    }
    ASSERT_TRUE(panel.addEffectToLiveStack(prototype));
    ASSERT_EQ(stack->layerCount(), 1);
    IEffect* layer = stack->layerAt(0);
    EXPECT_NE(layer, prototype) << "the list keeps its prototype";
    EXPECT_EQ(layer->effectTitle(), QStringLiteral("t.a"));
    EXPECT_EQ(layer->commonFxSettings().CommonBlur, 4) << "common settings come with the copy";
    EXPECT_EQ(panel.layerStackList->count(), 1);
    EXPECT_EQ(panel.layerStackList->item(0)->text(), stack->layerTitleAt(0));
}

namespace {

// An effect whose title is in the language set now, like the program's.
class BilingualEffect : public FakeEffect
{
public:
    explicit BilingualEffect(const QString& name)
        : FakeEffect(60)
        , m_name(name)
    {
    }
    QString effectTitle() override
    {
        return (lumensdk::isChineseLanguage() ? QStringLiteral("效果-") : QStringLiteral("effect-")) + m_name;
    }
    IEffect* cloneNewObj() override { return new BilingualEffect(m_name); }

private:
    QString m_name;
};

QString titleIn(int language, const QString& name)
{
    return (language == 1 ? QStringLiteral("效果-") : QStringLiteral("effect-")) + name;
}

} // namespace

// Tiles of every list, the layer tabs and the layer list rows take the
// language switched to at run time, as they do when the panel is built in it.
TEST_F(Catalogue, LanguageSwitchRetitlesTilesLayerTabsAndLayerRows)
{
    LayoutRig rig(4, 2, 1, {{1, 1, 1, 1, 1, 2}});
    setLanguage(2);
    Effectsform panel;
    g_effectSendManager()->setRunStata(0);
    QList<CListWidget*> lists = {panel.listWidget, panel.VideoWidget, panel.AiWidget, panel.Model3DWidget,
        panel.ShaderWidget, panel.VodovaVoziroWidget};
    for (int i = 0; i < lists.size(); ++i)
        panel.AddIRender(new BilingualEffect(QString::number(i)), lists[i]);
    MapRender* stack = panel.ensureDefaultRender();
    ASSERT_TRUE(panel.setRender(stack));
    BilingualEffect a(QStringLiteral("a")), b(QStringLiteral("b"));
    ASSERT_TRUE(panel.addEffectToLiveStack(&a));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->layerCount() == 1; }));
    ASSERT_TRUE(panel.addEffectToLiveStack(&b));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->layerCount() == 2; }));
    for (int language : {2, 1, 2}) {
        SCOPED_TRACE(language);
        setLanguage(language);
        for (int i = 0; i < lists.size(); ++i) {
            const QStringList texts = itemTexts(lists[i]);
            EXPECT_TRUE(texts.contains(titleIn(language, QString::number(i)))) << texts.join(',').toStdString();
        }
        ASSERT_EQ(panel.layerStackList->count(), stack->layerCount());
        for (int layer = 0; layer < stack->layerCount(); ++layer) {
            const QString title = stack->layerAt(layer)->effectTitle();
            EXPECT_EQ(stack->tabText(layer), QStringLiteral(" ") + title);
            EXPECT_EQ(stack->tabToolTip(layer), title);
            EXPECT_EQ(panel.layerStackList->item(layer)->text(), title);
        }
        EXPECT_EQ(stack->tabText(0), QStringLiteral(" ") + titleIn(language, QStringLiteral("a")));
    }
    setLanguage(1);
}
