// The plug-in libraries of the colour effects, loaded the way the program
// loads them: a scan of the effects folder.

#include "EffectLibraryTable.h"
#include "EffectRegistry.h"
#include "IEffect.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QObject>

#include <memory>

namespace {

// The colour family's libraries; what each should answer comes from the
// table of libraries.
const char* const kWords[] = {"gradualchange", "singlecolor", "snowdrop", "magicellipsoid", "textfileds", "rainbow"};

const effectlibraries::LibraryRow& rowOf(const char* word)
{
    if (!effectlibraries::findLibrary(word))
        ADD_FAILURE() << word << " is not in the table of libraries";
    return effectlibraries::library(word);
}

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
    for (const char* word : kWords) {
        SCOPED_TRACE(word);
        const effectlibraries::LibraryRow& row = rowOf(word);
        for (const QString& p : problems)
            EXPECT_FALSE(p.contains(row.fileName())) << p.toStdString();
        const EffectRegistry::Entry* found = nullptr;
        for (const EffectRegistry::Entry& e : registry->entries())
            if (QFileInfo(e.path).fileName() == row.fileName())
                found = &e;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->id, row.id());
        EXPECT_EQ(found->displayName, QLatin1String(row.displayName));
        EXPECT_EQ(found->category, QLatin1String(row.category));
        EXPECT_EQ(found->legacyRType, row.rtype);
        EXPECT_TRUE(found->plugin->icon().isNull());
        EXPECT_EQ(registry->pluginByLegacyRType(row.rtype), found->plugin);
    }
}

TEST_F(ColourPlugins, CreateGivesAnEffectOfTheLibrarysType)
{
    for (const char* word : kWords) {
        SCOPED_TRACE(word);
        const effectlibraries::LibraryRow& row = rowOf(word);
        IEffectPlugin* plugin = registry->pluginById(row.id());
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
