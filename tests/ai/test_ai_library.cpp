// The AI effect library file, its entries as layers, the effects panel's AI
// list, and AI layers saved in a project and read back through the plug-in.
#include "EffectLibraryTable.h"
#include "EffectFamilyTestSupport.h"
#include "FormTestSupport.h"

#include "AiDynamicEffect.h"
#include "AiEffectLibrary.h"
#include "BuiltinEffectPlugins.h"
#include "CListWidget.h"
#include "DataRoot.h"
#include "EffectRegistry.h"
#include "Effectsform.h"
#include "ImageEffect.h"
#include "LanguageNotifier.h"
#include "MapRender.h"
#include "ReadBound.h"
#include "ReadableFile.h"
#include "ShaderEffect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

AiEffectLibraryEntry sampleEntry()
{
    AiEffectSpec s = AiEffectSpec::defaultSpec();
    s.title = QStringLiteral("Star rain");
    s.mode = 9;
    s.blendMode = QStringLiteral("multiply");
    return AiEffectLibrary::makeEntry(s, u8("星星雨"), QStringLiteral("deepseek-chat"), nullptr);
}

class Library : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = AiEffectLibrary::filePath();
        QDir dir(QFileInfo(path).absolutePath());
        for (const QString& f : dir.entryList(QDir::Files))
            dir.remove(f);
    }
    QString path;
};

} // namespace

TEST_F(Library, PathLivesBelowTheDataRoot)
{
    EXPECT_EQ(path, QDir(lumensdk::dataRoot()).absoluteFilePath(QStringLiteral("AiEffectLibrary/AiEffectLibrary.json")));
    EXPECT_TRUE(QFileInfo(QFileInfo(path).absolutePath()).isDir());
    EXPECT_TRUE(AiEffectLibrary::load().isEmpty());
}

TEST_F(Library, ItemsDocumentIsNormalisedByOneAppend)
{
    writeFile(path, readAll(QStringLiteral(GOLDEN_DIR "/library_items.json")));
    const QVector<AiEffectLibraryEntry> before = AiEffectLibrary::load();
    ASSERT_EQ(before.size(), 3);
    EXPECT_EQ(before[0].title, QStringLiteral("  Blue crabs  "));
    EXPECT_EQ(before[0].opacity, 255);
    EXPECT_EQ(before[0].layerBlendMode, 9);
    EXPECT_EQ(before[1].kind, QStringLiteral("effect"));
    EXPECT_EQ(before[1].opacity, 255);
    EXPECT_EQ(before[1].layerBlendMode, 6) << "a blend mode outside 0..16 reads as missing";
    EXPECT_EQ(before[1].spec.title, u8("AI 波纹"));
    EXPECT_TRUE(before[1].spec.description.isEmpty());
    EXPECT_EQ(before[1].spec.parameters.size(), 16);
    EXPECT_EQ(before[2].kind, QStringLiteral("shader"));

    QString error, notice;
    ASSERT_TRUE(AiEffectLibrary::append(sampleEntry(), &error, &notice)) << error.toStdString();
    EXPECT_TRUE(notice.isEmpty());
    const QJsonDocument got = QJsonDocument::fromJson(readAll(path));
    const QJsonDocument want = QJsonDocument::fromJson(readAll(QStringLiteral(GOLDEN_DIR "/library_items.after.json")));
    ASSERT_TRUE(got.isArray());
    EXPECT_EQ(got, want) << readAll(path).toStdString();
    EXPECT_EQ(AiEffectLibrary::load().size(), 4);
}

// A library its reader refuses (damaged, past its bound) is told when the
// list is filled, once for each state of the file and logged, and a new
// entry never rewrites or moves it: the save fails saying why, the file
// stays byte for byte, as the shader library does.
TEST_F(Library, ALibraryItsReaderRefusesIsToldAndNeverRewritten)
{
    form_test::LayoutRig rig(8, 4, 1, {{1, 1, 1, 1, 1, 2}});
    ensureBuiltinEffectsRegistered();
    const int language = lumensdk::appLanguage();
    lumensdk::appLanguage() = 2;
    QStringList told;
    ailist::setNoticeHook([&](const QString& text, QWidget*) { told << text; });
    const QByteArray pastBound = "[" + QByteArray(int(lumensdk::kMaxLibraryFileBytes), ' ') + "]";
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* why;
    } cases[] = {
        {"damaged", QByteArray("[{\"kind\":\"effect\",\"title\":\"keep me\"},\x01"), "it is not valid JSON"},
        {"no list", QByteArray("{\"other\":1}"), "it holds no list of effects"},
        {"past the bound", pastBound, "past the"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.bytes);
        told.clear();
        Effectsform panel;
        g_effectSendManager()->setRunStata(0);
        ASSERT_EQ(panel.AiWidget->count(), 1); // the built-in entry alone
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told.first().startsWith(QStringLiteral("The AI effect library %1 cannot be read (").arg(path)))
            << told.first().toStdString();
        EXPECT_TRUE(told.first().contains(QLatin1String(c.why))) << told.first().toStdString();
        // Filled again with the file as it was: not told again.
        panel.RefreshAiEffectList();
        EXPECT_EQ(told.size(), 1);

        QString error, notice;
        EXPECT_FALSE(AiEffectLibrary::append(sampleEntry(), &error, &notice));
        EXPECT_TRUE(error.startsWith(QStringLiteral("The AI effect library cannot be read ("))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("and was not overwritten: %1").arg(path))) << error.toStdString();
        EXPECT_TRUE(notice.isEmpty());
        EXPECT_EQ(readAll(path), c.bytes);
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    }
    ailist::setNoticeHook({});
    lumensdk::appLanguage() = language;
}

// Texts and paths of an entry come back as written, blanks included.
TEST_F(Library, TextsAndPathsComeBackAsWritten)
{
    for (const QString& v : {QStringLiteral("Show  2024/clip 1.png"), QStringLiteral(" lead"), QStringLiteral("trail "),
                             QStringLiteral("tab\there  and\t\ttwo")}) {
        SCOPED_TRACE(v.toStdString());
        QFile::remove(path);
        AiEffectLibraryEntry e = sampleEntry();
        e.title = v;
        e.prompt = v;
        e.imagePath = v;
        e.modelPath = v;
        e.spec.imageAsset.imagePath = v;
        e.spec.imageAsset.maskPath = v;
        ASSERT_TRUE(AiEffectLibrary::append(e, nullptr));
        const QVector<AiEffectLibraryEntry> back = AiEffectLibrary::load();
        ASSERT_EQ(back.size(), 1);
        EXPECT_EQ(back[0].title, v);
        EXPECT_EQ(back[0].prompt, v);
        EXPECT_EQ(back[0].imagePath, v);
        EXPECT_EQ(back[0].modelPath, v);
        EXPECT_EQ(back[0].spec.imageAsset.imagePath, v);
        EXPECT_EQ(back[0].spec.imageAsset.maskPath, v);
    }
}

TEST_F(Library, UnwritableLibraryFailsAndKeepsTheOldFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes read-only files";
    ASSERT_TRUE(AiEffectLibrary::append(sampleEntry(), nullptr));
    const QByteArray before = readAll(path);
    QFile::setPermissions(path, QFile::ReadOwner);
    QString error;
    EXPECT_FALSE(AiEffectLibrary::append(sampleEntry(), &error));
    EXPECT_TRUE(error.startsWith(u8("无法写入 AI 特效库："))) << error.toStdString();
    EXPECT_TRUE(error.contains(path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(readAll(path), before);
}

TEST_F(Library, EntriesBecomeLayers)
{
    AiEffectLibraryEntry e = sampleEntry();
    EXPECT_EQ(e.layerBlendMode, 2);
    EXPECT_EQ(e.opacity, 255);
    ImageEffect probe;
    probe.setOpacity(100);
    {
        auto lock = probe.lockSettings();
        probe.CommonKaleidoscope = 8;
        probe.LayerBlendMode = 9;
    }
    const AiEffectLibraryEntry fromLayer = AiEffectLibrary::makeEntry(e.spec, QString(), QString(), &probe);
    EXPECT_EQ(fromLayer.opacity, 100);
    EXPECT_EQ(fromLayer.kaleidoscopeRepeat, 8);
    EXPECT_EQ(fromLayer.layerBlendMode, 9);

    e.kind = QStringLiteral("Shader"); // kinds are exact: an AI layer
    e.opacity = 77;
    e.mirrorMode = 3;
    e.layerBlendMode = 40;
    std::unique_ptr<IEffect> ai(AiEffectLibrary::createEffect(e));
    ASSERT_NE(dynamic_cast<AiDynamicEffect*>(ai.get()), nullptr);
    EXPECT_EQ(ai->Opacity(), 77);
    EXPECT_EQ(ai->CommonMirror, 3);
    EXPECT_EQ(ai->LayerBlendMode, 6);

    AiEffectLibraryEntry shader;
    shader.kind = QStringLiteral("shader");
    std::unique_ptr<IEffect> s(AiEffectLibrary::createEffect(shader));
    EXPECT_NE(dynamic_cast<ShaderEffect*>(s.get()), nullptr);

    AiEffectLibraryEntry image;
    image.kind = QStringLiteral("image");
    image.imagePath = QStringLiteral("/no/such/picture.png");
    EXPECT_EQ(AiEffectLibrary::createEffect(image), nullptr);
    AiEffectLibraryEntry model;
    model.kind = QStringLiteral("model");
    model.modelPath = QStringLiteral("/no/such/model.obj");
    EXPECT_EQ(AiEffectLibrary::createEffect(model), nullptr);
}

TEST_F(Library, PanelListsTheDefaultLayerThenOnePerEntry)
{
    form_test::LayoutRig rig(8, 4, 1, {{1, 1, 1, 1, 1, 2}});
    ensureBuiltinEffectsRegistered();
    ASSERT_TRUE(AiEffectLibrary::append(sampleEntry(), nullptr));
    AiEffectLibraryEntry broken;
    broken.kind = QStringLiteral("image");
    broken.imagePath = QStringLiteral("/no/such.png");
    ASSERT_TRUE(AiEffectLibrary::append(broken, nullptr));
    AiEffectLibraryEntry second = sampleEntry();
    second.spec.title = QStringLiteral("Second");
    ASSERT_TRUE(AiEffectLibrary::append(second, nullptr));

    Effectsform panel;
    g_effectSendManager()->setRunStata(0);
    ASSERT_EQ(panel.AiWidget->count(), 3);
    EXPECT_EQ(panel.AiWidget->item(0)->text(), QStringLiteral("AI Ripple"));
    EXPECT_EQ(panel.AiWidget->item(1)->text(), QStringLiteral("Star rain"));
    EXPECT_EQ(panel.AiWidget->item(2)->text(), QStringLiteral("Second"));

    MapRender* stack = panel.ensureDefaultRender();
    ASSERT_TRUE(panel.setRender(stack));
    emit panel.AiWidget->itemDoubleClicked(panel.AiWidget->item(1));
    ASSERT_EQ(stack->layerCount(), 1);
    auto* layer = dynamic_cast<AiDynamicEffect*>(stack->layerAt(0));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->spec().mode, 9);
    EXPECT_EQ(layer->LayerBlendMode, 2);

    ASSERT_TRUE(AiEffectLibrary::append(second, nullptr));
    panel.RefreshAiEffectList();
    EXPECT_EQ(panel.AiWidget->count(), 4);
}

namespace {

QString elementText(const QString& xml, const QString& name)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == name)
            return r.readElementText();
    }
    return QStringLiteral("<missing>");
}

QString saveStack(IEffect* layer)
{
    QString saved;
    MapRender stack;
    stack.StartMapRender(0);
    stack.exitAndWait(1000);
    EXPECT_TRUE(stack.AddRender(layer));
    QXmlStreamWriter w(&saved);
    w.writeStartElement(QStringLiteral("MRender"));
    stack.WriteOutProp(&w);
    w.writeEndElement();
    return saved;
}

bool readStack(MapRender* stack, const QString& saved)
{
    stack->StartMapRender(0);
    stack->exitAndWait(1000);
    QXmlStreamReader r(saved);
    while (!r.atEnd() && !(r.isStartElement() && r.name() == QLatin1String("MRender")))
        r.readNext();
    return stack->ReadInProp(&r);
}

AiDynamicEffect* savedLayer()
{
    AiEffectSpec s = AiEffectSpec::defaultSpec();
    s.mode = 7;
    s.title = QStringLiteral("Blossoms");
    s.setParamValue(QStringLiteral("twist"), 1.75);
    auto* e = new AiDynamicEffect(s, u8("花朵"), QStringLiteral("deepseek-chat"));
    e->setPhase(3.14159265);
    return e;
}

} // namespace

// Runs before the plug-in is scanned: without it the layer is kept as read.
TEST(AiProject, WithoutThePluginTheLayerIsKeptVerbatim)
{
    if (effectRegistry().pluginByLegacyRType(35))
        GTEST_SKIP() << "the plug-in is already registered in this process";
    engine_test::Rig rig(16, 8, 1, {{1, 1, 1, 1, 1, 2}});
    const QString saved = saveStack(savedLayer());
    MapRender again;
    readStack(&again, saved);
    ASSERT_EQ(again.layerCount(), 1);
    EXPECT_EQ(dynamic_cast<AiDynamicEffect*>(again.layerAt(0)), nullptr);
    QString rewritten;
    QXmlStreamWriter w(&rewritten);
    w.writeStartElement(QStringLiteral("MRender"));
    again.WriteOutProp(&w);
    w.writeEndElement();
    const int from = saved.indexOf(QStringLiteral("<AiPrompt>"));
    const int to = saved.indexOf(QStringLiteral("</AiPhase>"));
    ASSERT_GT(to, from);
    EXPECT_TRUE(rewritten.contains(saved.mid(from, to - from))) << rewritten.toStdString();
}

TEST(AiProject, SavedLayerComesBackThroughThePlugin)
{
    QStringList problems;
    effectRegistry().scanDirectory(QStringLiteral(EFFECTS_DIR), &problems);
    const effectlibraries::LibraryRow& row = effectlibraries::library("aidynamic");
    IEffectPlugin* plugin = effectRegistry().pluginByLegacyRType(row.rtype);
    ASSERT_NE(plugin, nullptr) << "the aidynamic library was not found in " << EFFECTS_DIR;
    EXPECT_EQ(plugin->id(), row.id());
    EXPECT_EQ(plugin->category(), QLatin1String(row.category));
    EXPECT_EQ(plugin->displayName(), QString::fromUtf8(row.displayName));
    std::unique_ptr<IEffectBase> fresh(plugin->create());
    auto* freshLayer = dynamic_cast<IEffect*>(fresh.get());
    ASSERT_NE(freshLayer, nullptr);
    EXPECT_EQ(freshLayer->getRType(), row.rtype);

    engine_test::Rig rig(16, 8, 1, {{1, 1, 1, 1, 1, 2}});
    AiDynamicEffect* original = savedLayer();
    const AiEffectSpec spec = original->spec();
    const QString saved = saveStack(original);
    EXPECT_TRUE(saved.contains(QStringLiteral("<AiPhase>3.1416</AiPhase>")));
    MapRender again;
    ASSERT_TRUE(readStack(&again, saved));
    ASSERT_EQ(again.layerCount(), 1);
    IEffect* back = again.layerAt(0);
    EXPECT_EQ(back->getRType(), row.rtype);
    // The plug-in's own copy of the class: compare what it writes.
    const QString rewritten = effecttest::writeXml(back);
    EXPECT_TRUE(rewritten.contains(QStringLiteral("<AiPhase>3.1416</AiPhase>")));
    EXPECT_TRUE(rewritten.contains(QStringLiteral("<AiPrompt>%1</AiPrompt>").arg(u8("花朵"))));
    EXPECT_TRUE(rewritten.contains(QStringLiteral("<AiModel>deepseek-chat</AiModel>")));
    EXPECT_EQ(elementText(rewritten, QStringLiteral("AiJson")), spec.toJsonText(QJsonDocument::Compact));
    EXPECT_EQ(elementText(rewritten, QStringLiteral("AiParamValues")), spec.paramValuesJson());
    EXPECT_TRUE(again.renderFrameSynchronously());
}

// A save that would take the library past what its reader reads is refused
// in the interface's language and leaves the file as it was: the next save
// would otherwise find it unreadable and move every entry aside.
TEST_F(Library, NeverWritesALibraryItsReaderRefuses)
{
    const int language = lumensdk::appLanguage();
    lumensdk::appLanguage() = 2;
    const qint64 bound = lumensdk::kMaxLibraryFileBytes;
    AiEffectLibraryEntry e = sampleEntry();
    e.prompt.clear();
    ASSERT_TRUE(AiEffectLibrary::append(e, nullptr));
    const qint64 one = QFileInfo(path).size();
    ASSERT_TRUE(QFile::remove(path));
    // A library of one entry whose prompt fills it to the bound.
    e.prompt = QString(int(bound - one), QLatin1Char('p'));
    QString error;
    ASSERT_TRUE(AiEffectLibrary::append(e, &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(path).size(), bound);
    ASSERT_EQ(AiEffectLibrary::load().size(), 1);
    const QByteArray atBound = readAll(path);
    EXPECT_FALSE(AiEffectLibrary::append(sampleEntry(), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("The AI effect library cannot be written:"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("past the %1 bytes it is read up to").arg(bound))) << error.toStdString();
    EXPECT_EQ(readAll(path), atBound);
    EXPECT_EQ(AiEffectLibrary::load().size(), 1);
    lumensdk::appLanguage() = language;
}
