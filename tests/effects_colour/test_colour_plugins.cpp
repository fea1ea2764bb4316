// The plug-in libraries of the colour effects, loaded the way the program
// loads them: a scan of the effects folder.

#include "EffectRegistry.h"
#include "IEffect.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QObject>

#include <memory>

namespace {

struct PluginRow
{
    const char* file;
    const char* id;
    const char* displayName;
    const char* category;
    int rtype;
};

const PluginRow kPlugins[] = {
    {"revudazede_effect_gradualchange.so", "com.revudazede.effects.gradualchange.dll", "Gradual Change (DLL)",
     "dynamics", 1},
    {"revudazede_effect_singlecolor.so", "com.revudazede.effects.singlecolor.dll", "Single Color (DLL)", "common", 2},
    {"revudazede_effect_snowdrop.so", "com.revudazede.effects.snowdrop.dll", "Snow Drop (DLL)", "particle", 3},
    {"revudazede_effect_magicellipsoid.so", "com.revudazede.effects.magicellipsoid.dll", "Magic Ellipsoid (DLL)",
     "dynamics", 5},
    {"revudazede_effect_textfileds.so", "com.revudazede.effects.textfileds.dll", "Text Fields (DLL)", "common", 4},
    {"revudazede_effect_rainbow.so", "com.revudazede.effects.rainbow.dll", "Rainbow (DLL)", "common", 6},
};

class ColourPlugins : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        registry = new EffectRegistry;
        registry->scanDirectory(QStringLiteral(REVUDAZEDE_TEST_EFFECTS_DIR), &problems);
    }
    static void TearDownTestSuite()
    {
        delete registry;
        registry = nullptr;
    }
    static EffectRegistry* registry;
    static QStringList problems;
};
EffectRegistry* ColourPlugins::registry = nullptr;
QStringList ColourPlugins::problems;

TEST_F(ColourPlugins, EachLibraryAnswersItsIdentity)
{
    for (const PluginRow& row : kPlugins) {
        SCOPED_TRACE(row.file);
        for (const QString& p : problems)
            EXPECT_FALSE(p.contains(QLatin1String(row.file))) << p.toStdString();
        const EffectRegistry::Entry* found = nullptr;
        for (const EffectRegistry::Entry& e : registry->entries())
            if (QFileInfo(e.path).fileName() == QLatin1String(row.file))
                found = &e;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->id, QLatin1String(row.id));
        EXPECT_EQ(found->displayName, QLatin1String(row.displayName));
        EXPECT_EQ(found->category, QLatin1String(row.category));
        EXPECT_EQ(found->legacyRType, row.rtype);
        EXPECT_TRUE(found->plugin->icon().isNull());
        EXPECT_EQ(registry->pluginByLegacyRType(row.rtype), found->plugin);
    }
}

TEST_F(ColourPlugins, CreateGivesAnEffectOfTheLibrarysType)
{
    for (const PluginRow& row : kPlugins) {
        SCOPED_TRACE(row.file);
        IEffectPlugin* plugin = registry->pluginById(QLatin1String(row.id));
        ASSERT_NE(plugin, nullptr);
        IEffectBase* base = plugin->create();
        auto* effect = dynamic_cast<IEffect*>(base);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->getRType(), row.rtype);
        auto* object = dynamic_cast<QObject*>(base);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->parent(), nullptr);
        delete object;
    }
}

} // namespace
