// Effect registry: directory scan through the real plug-in loader, in-process
// registration and lookups.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "EffectRegistry.h"
#include "FeatureRegistry.h"
#include "LanguageNotifier.h"
#include "RegistryTestSupport.h"

using namespace registry_test;

namespace {

const QString kValidId = QStringLiteral("com.revudazede.effects.testvalid.dll");

// The scan line of a file the loader itself refused: the file name, ": ",
// and the loader's own (non-empty) explanation.
bool isLoaderLine(const QString& line, const QString& fileName)
{
    const QString prefix = fileName + QLatin1String(": ");
    return line.startsWith(prefix) && line.size() > prefix.size() && !line.contains(QLatin1String("sdkAbi"))
        && !line.contains(QLatin1String("not an I"));
}

} // namespace

TEST(EffectScan, EachCaseFolderGivesItsCountAndLine)
{
    const struct
    {
        const char* folder;
        int accepted;
        const char* exactLine; // null: a loader line for loaderFile
        const char* loaderFile;
    } cases[] = {
        {"valid", 1, nullptr, nullptr},
        {"wrong_iid", 0, "wrong_iid_effect.so: not an IEffectPlugin", nullptr},
        {"abi2", 0, "abi2_effect.so: sdkAbi 2 != host 1", nullptr},
        {"no_abi", 0, "no_abi_effect.so: sdkAbi 0 != host 1", nullptr},
        {"not_qt", 0, nullptr, "plain_library.so"},
        {"junk", 0, nullptr, "junk.so"},
        {"does_not_exist", 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EffectRegistry registry;
        QStringList problems;
        EXPECT_EQ(registry.scanDirectory(casePath(QLatin1String(c.folder)), &problems), c.accepted);
        EXPECT_EQ(registry.entries().size(), c.accepted);
        if (c.exactLine) {
            EXPECT_EQ(problems, QStringList{QString::fromUtf8(c.exactLine)});
        } else if (c.loaderFile) {
            ASSERT_EQ(problems.size(), 1);
            EXPECT_TRUE(isLoaderLine(problems.first(), QLatin1String(c.loaderFile))) << qPrintable(problems.first());
        } else {
            EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join('\n'));
        }
    }
}

TEST(EffectScan, EntryCopiesThePluginAtScanTime)
{
    lumensdk::LanguageNotifier::instance()->setLanguage(1);
    EffectRegistry registry;
    ASSERT_EQ(registry.scanDirectory(casePath(QStringLiteral("valid"))), 1);
    const EffectRegistry::Entry entry = registry.entries().first();
    EXPECT_EQ(entry.id, kValidId);
    EXPECT_EQ(entry.displayName, QStringLiteral("测试特效 (DLL)"));
    EXPECT_EQ(entry.category, QStringLiteral("stage"));
    EXPECT_EQ(entry.path, QFileInfo(caseFile(QStringLiteral("valid"), QStringLiteral("valid_effect.so"))).absoluteFilePath());
    EXPECT_TRUE(entry.loaded);
    EXPECT_EQ(entry.legacyRType, 97);
    ASSERT_NE(entry.plugin, nullptr);

    // The library reads the one language value of the process; the entry
    // keeps what it was told at registration.
    lumensdk::LanguageNotifier::instance()->setLanguage(2);
    EXPECT_EQ(entry.plugin->displayName(), QStringLiteral("Test Effect (DLL)"));
    EXPECT_EQ(registry.entries().first().displayName, QStringLiteral("测试特效 (DLL)"));
    lumensdk::LanguageNotifier::instance()->setLanguage(1);
}

TEST(EffectScan, PresetInterfaceIsFoundThroughTheQObject)
{
    EffectRegistry registry;
    ASSERT_EQ(registry.scanDirectory(casePath(QStringLiteral("valid"))), 1);
    QObject* object = dynamic_cast<QObject*>(registry.entries().first().plugin);
    ASSERT_NE(object, nullptr);
    IEffectPresetPlugin* presets = qobject_cast<IEffectPresetPlugin*>(object);
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(presets->presetCount(), 2);
    EXPECT_EQ(presets->presetId(1), QStringLiteral("preset.1"));
    EXPECT_TRUE(presets->presetId(2).isEmpty());

    // An in-process plug-in that is no QObject offers no presets.
    FakeEffectPlugin plain(QStringLiteral("plain"), QStringLiteral("common"));
    EXPECT_EQ(dynamic_cast<QObject*>(static_cast<IEffectPlugin*>(&plain)), nullptr);
}

TEST(EffectScan, MixedFolderGoesOnInNameOrderAndFiltersNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Upper case sorts before lower case; suffixes match in any case.
    ASSERT_TRUE(copyAs(caseFile(QStringLiteral("abi2"), QStringLiteral("abi2_effect.so")), dir, QStringLiteral("C_ABI.DYLIB")));
    ASSERT_TRUE(copyAs(caseFile(QStringLiteral("junk"), QStringLiteral("junk.so")), dir, QStringLiteral("Zeta.Dll")));
    ASSERT_TRUE(copyAs(caseFile(QStringLiteral("valid"), QStringLiteral("valid_effect.so")), dir, QStringLiteral("b_valid.so")));
    ASSERT_TRUE(copyAs(caseFile(QStringLiteral("no_abi"), QStringLiteral("no_abi_effect.so")), dir, QStringLiteral("d_noabi.so")));
    ASSERT_TRUE(copyAs(caseFile(QStringLiteral("wrong_iid"), QStringLiteral("wrong_iid_effect.so")), dir, QStringLiteral("e_wrong.so")));
    // Not looked at: other suffixes, hidden files, folders.
    ASSERT_TRUE(copyAs(caseFile(QStringLiteral("junk"), QStringLiteral("junk.so")), dir, QStringLiteral("notes.txt")));
    ASSERT_TRUE(copyAs(caseFile(QStringLiteral("junk"), QStringLiteral("junk.so")), dir, QStringLiteral(".hidden.so")));
    ASSERT_TRUE(copyAs(caseFile(QStringLiteral("junk"), QStringLiteral("junk.so")), dir, QStringLiteral("a.so.txt")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.so")));

    EffectRegistry registry;
    QStringList problems;
    EXPECT_EQ(registry.scanDirectory(dir.path(), &problems), 1);
    ASSERT_EQ(problems.size(), 4) << qPrintable(problems.join('\n'));
    EXPECT_EQ(problems.at(0), QStringLiteral("C_ABI.DYLIB: sdkAbi 2 != host 1"));
    EXPECT_TRUE(isLoaderLine(problems.at(1), QStringLiteral("Zeta.Dll"))) << qPrintable(problems.at(1));
    EXPECT_EQ(problems.at(2), QStringLiteral("d_noabi.so: sdkAbi 0 != host 1"));
    EXPECT_EQ(problems.at(3), QStringLiteral("e_wrong.so: not an IEffectPlugin"));
    ASSERT_EQ(registry.entries().size(), 1);
    EXPECT_EQ(registry.entries().first().path, QDir(dir.path()).absoluteFilePath(QStringLiteral("b_valid.so")));

    // Without a problem list the same scan is silent and counts the same.
    EffectRegistry silent;
    EXPECT_EQ(silent.scanDirectory(dir.path(), nullptr), 1);
}

TEST(EffectScan, LibraryOfAnotherAbiOrInterfaceRunsNoCode)
{
    EffectRegistry registry;
    registry.scanDirectory(casePath(QStringLiteral("abi2")));
    registry.scanDirectory(casePath(QStringLiteral("no_abi")));
    registry.scanDirectory(casePath(QStringLiteral("wrong_iid")));
    registry.scanDirectory(casePath(QStringLiteral("valid")));
    const QStringList built = constructedLibraries();
    EXPECT_TRUE(built.contains(kValidId));
    EXPECT_FALSE(built.contains(QStringLiteral("com.revudazede.effects.testabi2.dll")));
    EXPECT_FALSE(built.contains(QStringLiteral("com.revudazede.effects.testnoabi.dll")));
    EXPECT_FALSE(built.contains(QStringLiteral("com.revudazede.effects.unrelated.dll")));
}

TEST(EffectScan, PluginOutlivesTheRegistryThatLoadedIt)
{
    IEffectPlugin* plugin = nullptr;
    {
        EffectRegistry registry;
        ASSERT_EQ(registry.scanDirectory(casePath(QStringLiteral("valid"))), 1);
        plugin = registry.entries().first().plugin;
    }
    // Destroying the registry must not unload the library.
    EXPECT_EQ(plugin->id(), kValidId);
}

TEST(EffectRegistration, InProcessAndScannedEntriesWithSharedIdsAndTypes)
{
    // Registered first, as the program does with its built-in plug-in.
    FakeEffectPlugin builtin(QStringLiteral("com.revudazede.internal.model3d"), QStringLiteral("ai"), 97);
    FakeEffectPlugin sameIdAsLibrary(kValidId, QStringLiteral("common"), 5);
    EffectRegistry registry;
    registry.registerPlugin(&builtin);
    registry.registerPlugin(&sameIdAsLibrary);
    registry.registerPlugin(nullptr);
    EXPECT_EQ(registry.entries().size(), 2);
    EXPECT_EQ(registry.entries().at(0).path, QStringLiteral("(in-process)"));
    EXPECT_TRUE(registry.entries().at(0).loaded);

    // The scan records the library although its id is known; lookups keep
    // answering with the earlier entries.
    ASSERT_EQ(registry.scanDirectory(casePath(QStringLiteral("valid"))), 1);
    ASSERT_EQ(registry.entries().size(), 3);
    IEffectPlugin* library = registry.entries().at(2).plugin;
    EXPECT_NE(library, &sameIdAsLibrary);
    EXPECT_EQ(registry.pluginById(kValidId), &sameIdAsLibrary);
    EXPECT_EQ(registry.pluginByLegacyRType(97), &builtin);

    // An in-process plug-in never adds an id the scan already brought in.
    EffectRegistry scannedFirst;
    ASSERT_EQ(scannedFirst.scanDirectory(casePath(QStringLiteral("valid"))), 1);
    scannedFirst.registerPlugin(&sameIdAsLibrary);
    EXPECT_EQ(scannedFirst.entries().size(), 1);
    // Scanning the same folder again records it again (same root object).
    EXPECT_EQ(scannedFirst.scanDirectory(casePath(QStringLiteral("valid"))), 1);
    ASSERT_EQ(scannedFirst.entries().size(), 2);
    EXPECT_EQ(scannedFirst.entries().at(0).plugin, scannedFirst.entries().at(1).plugin);
}

TEST(EffectRegistration, DuplicateIdKeepsTheFirstPluginUnchanged)
{
    FakeEffectPlugin first(QStringLiteral("fx"), QStringLiteral("common"), 3, QStringLiteral("First"));
    FakeEffectPlugin second(QStringLiteral("fx"), QStringLiteral("stage"), 4, QStringLiteral("Second"));
    EffectRegistry registry;
    registry.registerPlugin(&first);
    registry.registerPlugin(&second);
    ASSERT_EQ(registry.entries().size(), 1);
    EXPECT_EQ(registry.entries().first().displayName, QStringLiteral("First"));
    EXPECT_EQ(registry.pluginByLegacyRType(4), nullptr);
    EXPECT_EQ(registry.pluginsInCategory(QStringLiteral("stage")), QList<IEffectPlugin*>());
}

TEST(EffectLookups, ByIdTypeAndCategory)
{
    FakeEffectPlugin example(QStringLiteral("com.revudazede.effects.example"), QStringLiteral("common"), 0);
    FakeEffectPlugin flame(QStringLiteral("com.revudazede.effects.flame.dll"), QStringLiteral("particle"), 8);
    FakeEffectPlugin laser(QStringLiteral("com.revudazede.effects.laserfan.dll"), QStringLiteral("stage"), 30);
    FakeEffectPlugin rain(QStringLiteral("com.revudazede.effects.raindrop.dll"), QStringLiteral("particle"), 23);
    EffectRegistry registry;
    for (IEffectPlugin* p : QList<IEffectPlugin*>{&example, &flame, &laser, &rain})
        registry.registerPlugin(p);

    const struct
    {
        const char* id;
        IEffectPlugin* expected;
    } byId[] = {
        {"com.revudazede.effects.flame.dll", &flame},
        {"com.revudazede.effects.FLAME.dll", nullptr},
        {"com.revudazede.effects.flame", nullptr},
        {"", nullptr},
    };
    for (const auto& c : byId) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(registry.pluginById(QString::fromLatin1(c.id)), c.expected);
    }

    const struct
    {
        int rtype;
        IEffectPlugin* expected;
    } byType[] = {{8, &flame}, {30, &laser}, {23, &rain}, {0, nullptr}, {7, nullptr}, {-1, nullptr}};
    for (const auto& c : byType) {
        SCOPED_TRACE(c.rtype);
        EXPECT_EQ(registry.pluginByLegacyRType(c.rtype), c.expected);
    }

    EXPECT_EQ(registry.pluginsInCategory(QStringLiteral("particle")), (QList<IEffectPlugin*>{&flame, &rain}));
    EXPECT_TRUE(registry.pluginsInCategory(QStringLiteral("Particle")).isEmpty());
    EXPECT_TRUE(registry.pluginsInCategory(QString()).isEmpty());
}

TEST(EffectLookups, CategoriesAreDistinctAndInCodeUnitOrder)
{
    const struct
    {
        QStringList categories;
        QStringList expected;
    } cases[] = {
        {{"stage", "common", "common", "ai"}, {"ai", "common", "stage"}},
        {{"video", "Zeta", "ai", "Aurora", "ai"}, {"Aurora", "Zeta", "ai", "video"}},
        {{"Common", "common"}, {"Common", "common"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.categories.join(',')));
        QList<FakeEffectPlugin*> plugins;
        EffectRegistry registry;
        for (int i = 0; i < c.categories.size(); ++i) {
            plugins.append(new FakeEffectPlugin(QStringLiteral("p%1").arg(i), c.categories.at(i)));
            registry.registerPlugin(plugins.last());
        }
        EXPECT_EQ(registry.categories(), c.expected);
        qDeleteAll(plugins);
    }
}

TEST(ProcessRegistries, AccessorsGiveOneObjectEach)
{
    EXPECT_EQ(&effectRegistry(), &effectRegistry());
    EXPECT_EQ(&featureRegistry(), &featureRegistry());
}
