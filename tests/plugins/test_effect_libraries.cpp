// The effect plug-in libraries of the effects folder, against the one table
// of what ships: the files, what each file declares, what it exports, what
// the real scan makes of it and what the catalogue lists.
#include "EffectCatalogue.h"
#include "EffectLibraryTable.h"
#include "EffectRegistry.h"
#include "ElfImage.h"
#include "IEffect.h"
#include "LanguageNotifier.h"
#include "PluginInterfaces.h"
#include "PluginManifest.h"

#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

using effectlibraries::kLibraries;
using effectlibraries::LibraryKind;
using effectlibraries::LibraryRow;

namespace {

const QString kEffectsDir = QStringLiteral(REVUDAZEDE_TEST_EFFECTS_DIR);

bool isBuilt(const LibraryRow& row)
{
    return QFileInfo::exists(QDir(kEffectsDir).filePath(row.fileName()));
}

// The whole folder, scanned once as the program does it.
struct FolderScan
{
    EffectRegistry registry;
    QStringList problems;
    int accepted = 0;

    static FolderScan& get()
    {
        static FolderScan* scan = [] {
            lumensdk::LanguageNotifier::instance()->setLanguage(0);
            auto* s = new FolderScan;
            s->accepted = s->registry.scanDirectory(kEffectsDir, &s->problems);
            return s;
        }();
        return *scan;
    }

    const EffectRegistry::Entry* entry(const QString& id) const
    {
        for (const EffectRegistry::Entry& e : registry.entries()) {
            if (e.id == id)
                return &e;
        }
        return nullptr;
    }
};

// The plug-in metadata block as the file carries it, undecoded by Qt's loader.
struct MetadataBlock
{
    QByteArray header;  // the 16 bytes before the CBOR map
    QCborValue value;
    QCborParserError error;
};

MetadataBlock metadataBlock(const QString& path)
{
    MetadataBlock block;
    const QByteArray section = elfimage::ElfImage(path).section(".qtmetadata");
    block.header = section.left(16);
    block.value = QCborValue::fromCbor(section.mid(16), &block.error);
    return block;
}

} // namespace

// ---------------------------------------------------------------------------
// The list

TEST(EffectLibraryList, MarkedLibrariesAreAbsentAndUnmarkedOnesBuilt)
{
    QSet<QString> listed;
    for (const LibraryRow& row : kLibraries) {
        SCOPED_TRACE(row.word);
        listed.insert(row.fileName());
        if (row.comingWith) {
            EXPECT_FALSE(isBuilt(row)) << "built: clear the mark of " << row.comingWith;
        } else {
            EXPECT_TRUE(isBuilt(row)) << "missing from " << kEffectsDir.toStdString();
        }
    }
    // Nothing ships that the table does not list.
    const QStringList files = QDir(kEffectsDir).entryList({QStringLiteral("revudazede_effect_*")}, QDir::Files);
    for (const QString& file : files)
        EXPECT_TRUE(listed.contains(file)) << file.toStdString();
}

TEST(EffectLibraryList, TypesAreOneToThirtySevenWithoutSevenAndTheTwoApart)
{
    QList<int> types;
    for (const LibraryRow& row : kLibraries) {
        if (row.kind == LibraryKind::Single)
            types.append(row.rtype);
    }
    std::sort(types.begin(), types.end());
    QList<int> expected;
    for (int t = 1; t <= 37; ++t) {
        if (t != 7)
            expected.append(t);
    }
    expected.append(99);
    EXPECT_EQ(types, expected);
}

// ---------------------------------------------------------------------------
// Each library

class EffectLibrary : public ::testing::TestWithParam<LibraryRow>
{
protected:
    void SetUp() override
    {
        if (GetParam().comingWith)
            GTEST_SKIP() << "comes with " << GetParam().comingWith;
    }
    QString path() const { return QDir(kEffectsDir).absoluteFilePath(GetParam().fileName()); }
};

TEST_P(EffectLibrary, FileDeclaresTheInterfaceClassAndMetadata)
{
    const LibraryRow& row = GetParam();
    const MetadataBlock block = metadataBlock(path());
    ASSERT_EQ(block.header.size(), 16);
    EXPECT_EQ(block.header.left(12), QByteArray("QTMETADATA !"));
    EXPECT_EQ(int(block.header.at(12)), 0); // format
    EXPECT_EQ(int(block.header.at(13)), 5);
    EXPECT_EQ(int(block.header.at(14)), 15);
    ASSERT_EQ(block.error.error, QCborError::NoError) << block.error.errorString().toStdString();
    ASSERT_TRUE(block.value.isMap());

    const QCborMap map = block.value.toMap();
    QList<qint64> keys;
    for (const QCborValue& key : map.keys())
        keys.append(key.toInteger());
    EXPECT_EQ(keys, (QList<qint64>{2, 3, 4}));
    EXPECT_EQ(map.value(2).toString(), QStringLiteral("com.revudazede.IEffectPlugin/1.0"));
    EXPECT_EQ(map.value(3).toString(), QLatin1String(row.pluginClass));

    const QJsonObject meta = map.value(4).toMap().toJsonObject();
    if (row.kind == LibraryKind::Example) {
        EXPECT_EQ(meta.size(), 8);
        bool ok = false;
        QString error;
        const PluginManifest manifest = PluginManifest::fromJson(meta, &ok, &error);
        EXPECT_TRUE(ok) << error.toStdString();
        EXPECT_TRUE(manifest.isValid());
        EXPECT_EQ(manifest.manifestVersion, 1);
        EXPECT_EQ(manifest.kind, QStringLiteral("effect"));
        EXPECT_EQ(manifest.id, row.id());
        EXPECT_EQ(manifest.version, QStringLiteral("0.1.0"));
        EXPECT_EQ(manifest.displayName, (QJsonObject{{QStringLiteral("en"), QStringLiteral("Example Effect")},
                                                     {QStringLiteral("zh"), QStringLiteral("示例特效")}}));
        EXPECT_EQ(manifest.category, QStringLiteral("common"));
        EXPECT_EQ(manifest.sdkAbi, 1);
        EXPECT_EQ(manifest.legacyRType, 0);
    } else {
        EXPECT_EQ(meta, (QJsonObject{{QStringLiteral("id"), row.id()},
                                     {QStringLiteral("kind"), QStringLiteral("effect")},
                                     {QStringLiteral("sdkAbi"), 1}}));
    }
}

TEST_P(EffectLibrary, ExportsOnlyTheTwoQtEntryPoints)
{
    const elfimage::ElfImage image(path());
    ASSERT_TRUE(image.isValid());
    QStringList exported;
    for (const elfimage::DynamicSymbol& symbol : image.dynamicSymbols()) {
        EXPECT_NE(symbol.binding, STB_GNU_UNIQUE) << symbol.name.toStdString();
        // The linker's own markers of the data segment's end are no code.
        static const QStringList linkerMarkers{QStringLiteral("__bss_start"), QStringLiteral("_edata"),
                                               QStringLiteral("_end")};
        if (symbol.defined && (symbol.binding == STB_GLOBAL || symbol.binding == STB_WEAK)
            && !linkerMarkers.contains(symbol.name))
            exported.append(symbol.name);
    }
    exported.sort();
    EXPECT_EQ(exported, (QStringList{QStringLiteral("qt_plugin_instance"), QStringLiteral("qt_plugin_query_metadata")}));

    if (GetParam().kind == LibraryKind::Example) {
        const QStringList needed = image.neededLibraries();
        EXPECT_FALSE(needed.isEmpty());
        for (const QString& library : needed)
            EXPECT_FALSE(library.contains(QLatin1String("Lumenkit"), Qt::CaseInsensitive)) << library.toStdString();
    }
}

TEST_P(EffectLibrary, ScanRecordsItAndItCreatesItsEffect)
{
    const LibraryRow& row = GetParam();
    const FolderScan& scan = FolderScan::get();
    const EffectRegistry::Entry* entry = scan.entry(row.id());
    ASSERT_NE(entry, nullptr) << scan.problems.join('\n').toStdString();
    EXPECT_EQ(entry->path, path());
    EXPECT_TRUE(entry->loaded);
    EXPECT_EQ(entry->displayName, QString::fromUtf8(row.displayName));
    EXPECT_EQ(entry->category, QLatin1String(row.category));
    EXPECT_EQ(entry->legacyRType, row.rtype);

    IEffectPlugin* plugin = entry->plugin;
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->id(), row.id());
    EXPECT_TRUE(plugin->icon().isNull());
    if (row.rtype > 0) {
        EXPECT_EQ(scan.registry.pluginByLegacyRType(row.rtype), plugin);
    }

    auto* object = dynamic_cast<QObject*>(plugin);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->qt_metacast("com.revudazede.IEffectPlugin/1.0"), static_cast<void*>(plugin));
    EXPECT_EQ(object->qt_metacast("IEffectPlugin"), static_cast<void*>(plugin));
    EXPECT_EQ(object->qt_metacast(row.pluginClass), static_cast<void*>(object));
    EXPECT_EQ(object->parent(), nullptr);
    if (row.kind == LibraryKind::Presets) {
        EXPECT_NE(object->qt_metacast("com.revudazede.IEffectPresetPlugin/1.0"), nullptr);
    } else {
        EXPECT_EQ(object->qt_metacast("com.revudazede.IEffectPresetPlugin/1.0"), nullptr);
    }

    std::unique_ptr<IEffectBase> first(plugin->create());
    std::unique_ptr<IEffectBase> second(plugin->create());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    // The mangled name of a class outside any namespace: length, then name.
    const std::string effectClass = std::to_string(std::strlen(row.effectClass)) + row.effectClass;
    EXPECT_EQ(typeid(*first).name(), effectClass);
    auto* effect = dynamic_cast<IEffect*>(first.get());
    if (row.kind == LibraryKind::Example) {
        EXPECT_EQ(effect, nullptr);
    } else {
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->getRType(), row.rtype);
        EXPECT_EQ(dynamic_cast<QObject*>(first.get())->parent(), nullptr);
    }
    // Deleting one effect leaves the other and the plug-in as they were.
    first.reset();
    EXPECT_EQ(typeid(*second).name(), effectClass);
    EXPECT_EQ(plugin->id(), row.id());
}

INSTANTIATE_TEST_SUITE_P(Shipped, EffectLibrary, ::testing::ValuesIn(kLibraries),
                         [](const ::testing::TestParamInfo<LibraryRow>& info) { return std::string(info.param.word); });

// ---------------------------------------------------------------------------
// The folder as a whole

TEST(EffectsFolder, ScanAcceptsEveryLibraryWithoutAnErrorLine)
{
    const FolderScan& scan = FolderScan::get();
    int built = 0;
    for (const LibraryRow& row : kLibraries)
        built += row.comingWith ? 0 : 1;
    EXPECT_TRUE(scan.problems.isEmpty()) << scan.problems.join('\n').toStdString();
    EXPECT_EQ(scan.accepted, built);
}

// A library that loads but puts no effect into the list is named: the
// example (root interface only) among the built libraries, and a copy of
// it under a shipped library's name; a library that did not load is not
// named here (its own check names it).
TEST(EffectsFolder, ALibraryThatLoadsButOffersNoEffectIsNamed)
{
    const FolderScan& scan = FolderScan::get();
    const QStringList built = QDir(kEffectsDir).entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name);
    ASSERT_TRUE(built.contains(QStringLiteral("revudazede_effect_example.so")));
    EXPECT_EQ(effect_catalogue::librariesOfferingNoEffect(scan.registry, built),
              QStringList{QStringLiteral("revudazede_effect_example.so")});

    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(kEffectsDir + QStringLiteral("/revudazede_effect_example.so"),
                            dir.path() + QStringLiteral("/revudazede_effect_rainbow.so")));
    ASSERT_TRUE(QFile::copy(kEffectsDir + QStringLiteral("/revudazede_effect_pulse.so"),
                            dir.path() + QStringLiteral("/revudazede_effect_pulse.so")));
    EffectRegistry copies;
    QStringList problems;
    ASSERT_EQ(copies.scanDirectory(dir.path(), &problems), 2) << problems.join('\n').toStdString();
    EXPECT_EQ(effect_catalogue::librariesOfferingNoEffect(
                  copies, {QStringLiteral("revudazede_effect_rainbow.so"), QStringLiteral("revudazede_effect_pulse.so"),
                           QStringLiteral("revudazede_effect_flame.so")}),
              QStringList{QStringLiteral("revudazede_effect_rainbow.so")});
}

// A library of each kind that loads but offers nothing is named, whichever
// list its category feeds: the AI, video and Vududo Zev kinds too, which
// once counted as offering without being asked. A Vududo Zev library is
// asked for its presets, the others for what create() makes and then their
// presets.
TEST(EffectsFolder, ALibraryOfEveryKindThatOffersNothingIsNamed)
{
    const struct
    {
        const char* folder;
        const char* category;
    } cases[] = {
        {"ai", "ai"},         {"video", "video"},   {"aurora", "aurora"},
        {"shader", "shader"}, {"common", "common"}, {"aurora_presets", "aurora"},
        {"common_presets", "common"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EffectRegistry registry;
        QStringList problems;
        ASSERT_EQ(registry.scanDirectory(QStringLiteral(OFFERING_PLUGIN_DIR "/") + QLatin1String(c.folder), &problems),
                  1)
            << problems.join('\n').toStdString();
        ASSERT_EQ(registry.entries().size(), 1);
        EXPECT_EQ(registry.entries().first().category, QLatin1String(c.category));
        const QString name = QStringLiteral("revudazede_effect_%1.so").arg(QLatin1String(c.folder));
        EXPECT_EQ(effect_catalogue::librariesOfferingNoEffect(registry, {name, QStringLiteral("revudazede_effect_flame.so")}),
                  QStringList{name});
    }
}

TEST(EffectsFolder, CatalogueListsTypeOrderWithoutSkippedCategoriesOrTheExample)
{
    const FolderScan& scan = FolderScan::get();
    QList<int> expected;
    for (const LibraryRow& row : kLibraries) {
        if (!row.comingWith && row.kind == LibraryKind::Single && !effect_catalogue::isExcludedCategory(QLatin1String(row.category)))
            expected.append(row.rtype);
    }
    std::sort(expected.begin(), expected.end());

    const QList<IEffect*> prototypes = effect_catalogue::createPrototypes(scan.registry);
    QList<int> listed;
    for (IEffect* effect : prototypes) {
        listed.append(effect->getRType());
        delete effect;
    }
    EXPECT_EQ(listed, expected);
    EXPECT_FALSE(listed.contains(35));
    EXPECT_FALSE(listed.contains(99));
}
