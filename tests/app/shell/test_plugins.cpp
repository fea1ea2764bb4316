// The program's plug-in wiring: the built-in effect and feature plug-ins and
// the scan of an effects folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include "AppContext.h"
#include "AppTestSupport.h"
#include "BuiltinEffectPlugins.h"
#include "BuiltinFeaturePlugins.h"
#include "DataRoot.h"
#include "EffectRegistry.h"
#include "FeatureRegistry.h"
#include "PluginHost.h"

namespace {

const char kModel3DId[] = "com.revudazede.internal.model3d";

TEST(BuiltinEffects, HiddenModelPluginIsRegisteredOnce)
{
    ensureBuiltinEffectsRegistered();
    ensureBuiltinEffectsRegistered();

    int found = 0;
    for (const EffectRegistry::Entry& e : effectRegistry().entries()) {
        if (e.id != QLatin1String(kModel3DId))
            continue;
        ++found;
        EXPECT_EQ(e.displayName, "3D Model (internal)");
        EXPECT_EQ(e.category, "ai");
        EXPECT_EQ(e.path, "(in-process)");
        EXPECT_EQ(e.legacyRType, 97);
    }
    EXPECT_EQ(found, 1);
    IEffectPlugin* plugin = effectRegistry().pluginByLegacyRType(97);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->id(), kModel3DId);
    EXPECT_TRUE(plugin->icon().isNull());
}

class EffectScan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        for (const char* name : {"good_effect.so", "other_abi_effect.so", "feature_only.so"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(TEST_PLUGIN_DIR "/%1").arg(name), folder.filePath(name))) << name;
        ASSERT_TRUE(apptest::writeAll(folder.filePath("broken.so"), "not a library"));
        ASSERT_TRUE(apptest::writeAll(folder.filePath("readme.txt"), "ignored"));
    }

    QTemporaryDir folder;
};

TEST_F(EffectScan, GoodLibrariesAreRecordedAndEveryRejectionIsLogged)
{
    EffectRegistry registry;
    apptest::MessageCapture capture;
    EXPECT_EQ(scanEffectLibraries(registry, folder.path()), 1);

    ASSERT_EQ(registry.entries().size(), 1);
    EXPECT_EQ(registry.entries().first().id, "com.revudazede.effects.good_effect.dll");
    EXPECT_EQ(registry.entries().first().path, folder.filePath("good_effect.so"));

    const QStringList warnings = capture.matching(QtWarningMsg, "[effects] DLL scan: ");
    ASSERT_EQ(warnings.size(), 3) << warnings.join('\n').toStdString();
    // One line per rejected file, in file-name order.
    EXPECT_TRUE(warnings.at(0).startsWith("[effects] DLL scan: broken.so: "));
    EXPECT_EQ(warnings.at(1), "[effects] DLL scan: feature_only.so: not an IEffectPlugin");
    EXPECT_EQ(warnings.at(2), "[effects] DLL scan: other_abi_effect.so: sdkAbi 2 != host 1");
}

TEST_F(EffectScan, ProgramFolderIsScannedOnlyOnce)
{
    // The program scans "effects" beside its executable.
    const QString effects = lumensdk::programDir() + "/effects";
    QDir(effects).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(effects));
    ASSERT_TRUE(QFile::copy(folder.filePath("good_effect.so"), effects + "/good_effect.so"));

    const int before = effectRegistry().entries().size();
    apptest::MessageCapture capture;
    const int first = ensureEffectDllsScanned();
    ASSERT_TRUE(QFile::copy(folder.filePath("good_effect.so"), effects + "/good_effect_copy.so"));
    const int second = ensureEffectDllsScanned();
    QDir(effects).removeRecursively();

    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(effectRegistry().entries().size(), before + 1);
    EXPECT_NE(effectRegistry().pluginById("com.revudazede.effects.good_effect.dll"), nullptr);
}

TEST(BuiltinFeatures, SevenPluginsInTheirOrderWithoutWindowsYet)
{
    registerBuiltinFeaturePlugins();
    registerBuiltinFeaturePlugins();

    const QList<QPair<QString, QString>> expected = {
        {"core.dxfview", "DXF View"},     {"core.preview", "Preview HUD"}, {"core.maplayout", "Map Layout"},
        {"core.music", "Music"},          {"core.rdm", "RDM"},             {"core.devicemanager", "Device Manager"},
        {"core.recording", "Recording"},
    };
    const QList<FeatureRegistry::Entry> entries = featureRegistry().entries();
    ASSERT_EQ(entries.size(), expected.size());
    for (int i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected.at(i).first.toStdString());
        const FeatureRegistry::Entry& e = entries.at(i);
        EXPECT_EQ(e.id, expected.at(i).first);
        EXPECT_EQ(e.name, expected.at(i).second);
        EXPECT_EQ(e.path, "(in-process)");
        EXPECT_TRUE(e.dependencies.isEmpty());
        EXPECT_TRUE(e.plugin->icon().isNull());
        EXPECT_TRUE(e.plugin->auxiliaryList().isEmpty());
        EXPECT_EQ(e.plugin->createWidget(nullptr), nullptr);
    }
}

TEST(BuiltinFeatures, InstalledFactoryMakesNewParentlessWindows)
{
    registerBuiltinFeaturePlugins();
    IFeaturePlugin* layout = featureRegistry().pluginById("core.maplayout");
    IFeaturePlugin* music = featureRegistry().pluginById("core.music");
    ASSERT_TRUE(layout && music);

    setFeatureWidgetFactory("core.maplayout", [] { return new QWidget; });
    std::unique_ptr<QWidget> a(layout->createWidget(nullptr));
    std::unique_ptr<QWidget> b(layout->createWidget(nullptr));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(music->createWidget(nullptr), nullptr);

    setFeatureWidgetFactory("core.maplayout", {});
    EXPECT_EQ(layout->createWidget(nullptr), nullptr);
}

TEST(BuiltinFeatures, HostInitialisesThemInRegistrationOrder)
{
    registerBuiltinFeaturePlugins();
    PluginHost host(appContext());
    for (const FeatureRegistry::Entry& e : featureRegistry().entries())
        host.registerPlugin(e.plugin);
    QStringList problems;
    EXPECT_EQ(host.initializeRegistered(&problems), 7);
    EXPECT_TRUE(problems.isEmpty());
    QStringList order;
    for (IFeaturePlugin* p : host.initializedPlugins())
        order << p->id();
    EXPECT_EQ(order, QStringList({"core.dxfview", "core.preview", "core.maplayout", "core.music", "core.rdm",
                                  "core.devicemanager", "core.recording"}));
}

} // namespace
