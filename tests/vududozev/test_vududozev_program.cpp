// The Vududo Zev library as the program meets it: loaded from the effects
// folder, found by RType 76, playing on a layer of a map with gaps, and kept
// whole through save, open and a queue copy; its presets listed by category
// in the effects panel, and Space and Light presets playing on a full-size
// map.
#include "EffectLibraryTable.h"
#include "../effects/EngineTestSupport.h"
#include "../effects_form/FormTestSupport.h"
#include "CListWidget.h"
#include "CSliderSpinbox.h"
#include "Effectsform.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QPluginLoader>

using namespace engine_test;

namespace {

QStringList g_glLines;
QtMessageHandler g_previous = nullptr;
void collectGlLines(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.startsWith(QLatin1String("[aurora-gl]")) || text.startsWith(QLatin1String("[gl]")))
        g_glLines << text;
    if (g_previous)
        g_previous(type, context, text);
}

IEffectPlugin* vududozevPlugin()
{
    static IEffectPlugin* plugin = [] {
        QPluginLoader loader(QDir(QStringLiteral(EFFECTS_DIR)).absoluteFilePath("revudazede_effect_vududozev.so"));
        QObject* object = loader.instance();
        auto* p = qobject_cast<IEffectPlugin*>(object);
        if (p)
            effectRegistry().registerPlugin(p);
        return p;
    }();
    return plugin;
}

// A 16 x 16 map with a fixture in every other cell of every third row.
QVector<Fx> gappyMap()
{
    QVector<Fx> out;
    int channel = 1;
    for (int y = 1; y <= 16; y += 3)
        for (int x = 1; x <= 16; x += 2) {
            out.append({x, y, 1, 1, channel, LampRGB});
            channel += 3;
        }
    return out;
}

QByteArray saveStack(MapRender& stack)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    w.writeStartElement(QStringLiteral("MRender"));
    stack.WriteOutProp(&w);
    w.writeEndElement();
    return out;
}

bool openStack(MapRender& stack, const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd() && !(r.isStartElement() && r.name() == QLatin1String("MRender")))
        r.readNext();
    return stack.ReadInProp(&r);
}

// A 544 x 320 map with a lamp in every eighth cell of every eighth row.
QVector<Fx> fullSizeLamps()
{
    QVector<Fx> lamps;
    int channel = 1;
    for (int y = 1; y <= 320; y += 8)
        for (int x = 1; x <= 544; x += 8) {
            lamps.append({x, y, 1, 1 + (channel - 1) / 510, 1 + (channel - 1) % 510, LampRGB});
            channel += 3;
        }
    return lamps;
}

// A layer of the Vududo Zev effect read from its settings element.
IEffect* auroraLayer(IEffectPlugin* plugin, const QString& preset)
{
    auto* effect = dynamic_cast<IEffect*>(plugin->create());
    if (!effect)
        return nullptr;
    const QByteArray xml = QStringLiteral(
        "<RItem RType=\"76\" MapPos=\"0,0,0\"><Alpha>255</Alpha><OutputBrightness>255</OutputBrightness>"
        "<AuroraAnimation>%1</AuroraAnimation><AuroraAccent>#4fd1ff</AuroraAccent>"
        "<AuroraBackground>1</AuroraBackground></RItem>").arg(preset).toUtf8();
    QXmlStreamReader r(xml);
    r.readNextStartElement();
    effect->ReadSettingIn(&r);
    return effect;
}

// Occupied cells lit, free cells untouched (0).
void expectOnlyOccupiedCellsWritten(IEffect* e)
{
    ASSERT_TRUE(e->layerBuffer);
    int lit = 0;
    for (int y = 0; y < e->sizeY; ++y) {
        const int* row = e->layerBuffer[0][y];
        for (int x = 0; x < e->sizeX; ++x) {
            if (row[e->sizeX + x] != 0) {
                EXPECT_NE(row[x], 0) << x << "," << y;
                ++lit;
            } else {
                EXPECT_EQ(row[x], 0) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(lit, 6 * 8);
}

} // namespace

TEST(VududoZevInProgram, LayerOnAMapWithGaps)
{
    g_previous = qInstallMessageHandler(collectGlLines);
    IEffectPlugin* plugin = vududozevPlugin();
    ASSERT_TRUE(plugin);
    QObject* object = dynamic_cast<QObject*>(plugin);
    auto* presets = qobject_cast<IEffectPresetPlugin*>(object);
    ASSERT_TRUE(presets);
    // No display: no GPU rows, and the program said so once, naming the
    // gradient the GLSL presets fall back to; the renderer adds nothing.
    EXPECT_EQ(presets->presetCount(), 197);
    EXPECT_EQ(presets->presetCount(), 197);
    ASSERT_EQ(g_glLines.size(), 1) << g_glLines.join('\n').toStdString();
    EXPECT_TRUE(g_glLines.last().startsWith("[gl] OpenGL is unavailable"));
    EXPECT_TRUE(g_glLines.last().contains("GLSL presets draw a plain gradient"));
    EXPECT_EQ(effectRegistry().pluginByLegacyRType(effectlibraries::library("vududozev").rtype), plugin);

    effectsAppClosing() = false;
    Rig rig(16, 16, 1, gappyMap());
    MapRender stack;
    stack.StartMapRender(0);
    stack.exitAndWait(1000);
    auto* effect = dynamic_cast<IEffect*>(plugin->create());
    ASSERT_TRUE(effect);
    // A bright accent on a light background: every lamp comes out lit.
    QByteArray xml = QByteArrayLiteral(
        "<RItem RType=\"76\" MapPos=\"0,0,0\"><Alpha>255</Alpha><OutputBrightness>255</OutputBrightness>"
        "<AuroraAnimation>aurora</AuroraAnimation><AuroraAccent>#ffffff</AuroraAccent>"
        "<AuroraBackground>20</AuroraBackground><AuroraCount>140</AuroraCount></RItem>");
    {
        QXmlStreamReader r(xml);
        r.readNextStartElement();
        ASSERT_EQ(effect->ReadSettingIn(&r), effect);
    }
    ASSERT_TRUE(stack.AddRender(effect));
    ASSERT_TRUE(stack.renderFrameSynchronously());
    expectOnlyOccupiedCellsWritten(effect);

    // Save and open: the layer comes back through the plug-in, settings whole.
    const QByteArray saved = saveStack(stack);
    EXPECT_TRUE(saved.contains("<AuroraCount>140</AuroraCount>"));
    EXPECT_TRUE(saved.contains("<AuroraBackground>20</AuroraBackground>"));
    MapRender reopened;
    reopened.StartMapRender(0);
    reopened.exitAndWait(1000);
    ASSERT_TRUE(openStack(reopened, saved));
    ASSERT_EQ(reopened.layerCount(), 1);
    EXPECT_EQ(saveStack(reopened), saved);
    ASSERT_TRUE(reopened.renderFrameSynchronously());
    expectOnlyOccupiedCellsWritten(reopened.layerAt(0));

    // A queue copy.
    IEffect* copy = effect->cloneNewObj();
    ASSERT_TRUE(copy);
    effect->copyCommonSettingsTo(copy);
    MapRender queued;
    queued.StartMapRender(0);
    queued.exitAndWait(1000);
    ASSERT_TRUE(queued.AddRender(copy));
    EXPECT_EQ(saveStack(queued), saved);
    ASSERT_TRUE(queued.renderFrameSynchronously());
    expectOnlyOccupiedCellsWritten(copy);
    qInstallMessageHandler(g_previous);
}

TEST(VududoZevInProgram, LibraryMetadataAndInterfaces)
{
    QPluginLoader loader(QDir(QStringLiteral(EFFECTS_DIR)).absoluteFilePath("revudazede_effect_vududozev.so"));
    const QJsonObject meta = loader.metaData();
    EXPECT_EQ(meta.value("IID").toString(), "com.revudazede.IEffectPlugin/1.0");
    EXPECT_EQ(meta.value("className").toString(), "VududoZevPlugin");
    const QJsonObject own = meta.value("MetaData").toObject();
    EXPECT_EQ(own.size(), 3);
    EXPECT_EQ(own.value("id").toString(), "com.revudazede.effects.vududozev.dll");
    EXPECT_EQ(own.value("kind").toString(), "effect");
    EXPECT_EQ(own.value("sdkAbi").toInt(), 1);

    QObject* object = loader.instance();
    ASSERT_TRUE(object);
    EXPECT_EQ(loader.instance(), object);  // one plug-in object per process
    auto* effects = static_cast<IEffectPlugin*>(object->qt_metacast("com.revudazede.IEffectPlugin/1.0"));
    auto* presets = static_cast<IEffectPresetPlugin*>(object->qt_metacast("com.revudazede.IEffectPresetPlugin/1.0"));
    ASSERT_TRUE(effects && presets);
    EXPECT_EQ(object->qt_metacast("IEffectPlugin"), static_cast<void*>(effects));
    EXPECT_EQ(object->qt_metacast("IEffectPresetPlugin"), static_cast<void*>(presets));
    EXPECT_EQ(object->qt_metacast("VududoZevPlugin"), static_cast<void*>(object));
    EXPECT_EQ(object->qt_metacast("com.revudazede.IFeaturePlugin/1.0"), nullptr);
    EXPECT_EQ(object->parent(), nullptr);

    std::unique_ptr<IEffectBase> a(effects->create());
    std::unique_ptr<IEffectBase> b(effects->create());
    EXPECT_NE(a.get(), b.get());
    ASSERT_TRUE(dynamic_cast<IEffect*>(a.get()));
    EXPECT_EQ(dynamic_cast<IEffect*>(a.get())->getRType(), 76);
    std::unique_ptr<IEffectBase> entry(presets->createPreset(0));
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->RenderFrame());
    EXPECT_EQ(presets->createPreset(presets->presetCount()), nullptr);
}

TEST(VududoZevInProgram, PanelListsEveryPresetWithItsCategory)
{
    IEffectPlugin* plugin = vududozevPlugin();
    ASSERT_TRUE(plugin);
    auto* presets = qobject_cast<IEffectPresetPlugin*>(dynamic_cast<QObject*>(plugin));
    ASSERT_TRUE(presets);
    form_test::LayoutRig rig(8, 8, 1, {});
    Effectsform panel;
    ASSERT_EQ(panel.VodovaVoziroWidget->count(), 197);
    // Eight categories, changing exactly at the blocks' first rows.
    const int firsts[8] = {0, 33, 62, 80, 109, 125, 156, 167};
    QStringList seen;
    for (int i = 0; i < 197; ++i) {
        const QListWidgetItem* item = panel.VodovaVoziroWidget->item(i);
        EXPECT_EQ(item->data(Qt::UserRole + 2).toString(), presets->presetId(i)) << i;
        const QString category = item->data(Qt::UserRole + 3).toString();
        EXPECT_EQ(category, presets->presetCategory(i)) << i;
        EXPECT_FALSE(category.isEmpty()) << i;
        if (seen.isEmpty() || seen.last() != category) {
            ASSERT_LT(seen.size(), 8) << i;
            EXPECT_EQ(i, firsts[seen.size()]) << category.toStdString();
            seen << category;
        }
    }
    EXPECT_EQ(seen.size(), 8);
    EXPECT_EQ(panel.VodovaVoziroWidget->item(0)->data(Qt::UserRole + 2).toString(), "nebula");
    EXPECT_EQ(panel.VodovaVoziroWidget->item(33)->data(Qt::UserRole + 2).toString(), "fireworks");
}

TEST(VududoZevInProgram, SpaceAndLightPresetsPlayOnAFullSizeMap)
{
    IEffectPlugin* plugin = vududozevPlugin();
    ASSERT_TRUE(plugin);
    effectsAppClosing() = false;
    const QVector<Fx> lamps = fullSizeLamps();
    Rig rig(544, 320, 1, lamps);
    for (const QString& preset : {QStringLiteral("galaxy"), QStringLiteral("fireworks")}) {
        MapRender stack;
        stack.StartMapRender(0);
        stack.exitAndWait(1000);
        IEffect* effect = auroraLayer(plugin, preset);
        ASSERT_TRUE(effect);
        ASSERT_TRUE(stack.AddRender(effect));
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(stack.renderFrameSynchronously());
        // Free cells stay 0; the picture reaches the lamps.
        ASSERT_TRUE(effect->layerBuffer);
        ASSERT_EQ(effect->sizeX, 544);
        ASSERT_EQ(effect->sizeY, 320);
        int occupied = 0, lit = 0;
        for (int y = 0; y < effect->sizeY; ++y) {
            const int* row = effect->layerBuffer[0][y];
            for (int x = 0; x < effect->sizeX; ++x) {
                if (row[effect->sizeX + x] == 0) {
                    ASSERT_EQ(row[x], 0) << x << "," << y;
                    continue;
                }
                ++occupied;
                lit += row[x] != 0;
            }
        }
        EXPECT_EQ(occupied, lamps.size());
        EXPECT_GT(lit, occupied / 2) << preset.toStdString();
        const QByteArray saved = saveStack(stack);
        EXPECT_TRUE(saved.contains(QStringLiteral("<AuroraAnimation>%1</AuroraAnimation>").arg(preset).toUtf8()))
            << preset.toStdString();
    }
}

namespace {

// A SCADA preset at a value (0..100 on the effect's value slider), as a
// project stores it.
IEffect* scadaEffect(IEffectPlugin* plugin, const QString& preset, int value)
{
    auto* effect = dynamic_cast<IEffect*>(plugin->create());
    if (!effect)
        return nullptr;
    const QByteArray xml = QStringLiteral(
        "<RItem RType=\"76\" MapPos=\"0,0,0\"><Alpha>255</Alpha><OutputBrightness>255</OutputBrightness>"
        "<AuroraAnimation>%1</AuroraAnimation><AuroraAccent>#4fd1ff</AuroraAccent>"
        "<AuroraBackground>1</AuroraBackground><AuroraValue>%2</AuroraValue></RItem>").arg(preset).arg(value).toUtf8();
    QXmlStreamReader r(xml);
    r.readNextStartElement();
    effect->ReadSettingIn(&r);
    return effect;
}

// The lamps of the layer after three more frames; free cells must stay 0.
QVector<int> lampsAfterThreeFrames(MapRender& stack, IEffect* effect)
{
    for (int frame = 0; frame < 3; ++frame)
        if (!stack.renderFrameSynchronously())
            return {};
    QVector<int> out;
    for (int y = 0; y < effect->sizeY; ++y) {
        const int* row = effect->layerBuffer[0][y];
        for (int x = 0; x < effect->sizeX; ++x) {
            if (row[effect->sizeX + x] != 0)
                out.append(row[x]);
            else if (row[x] != 0)
                return {};
        }
    }
    return out;
}

// The lamps of a 544 x 320 map after three frames of a preset at a value.
QVector<int> scadaLampColours(IEffectPlugin* plugin, const QString& preset, int value)
{
    const QVector<Fx> lamps = fullSizeLamps();
    Rig rig(544, 320, 1, lamps);
    MapRender stack;
    stack.StartMapRender(0);
    stack.exitAndWait(1000);
    IEffect* effect = scadaEffect(plugin, preset, value);
    if (!effect || !stack.AddRender(effect))
        return {};
    return lampsAfterThreeFrames(stack, effect);
}

} // namespace

// The gauge on a full-size map, moved as the user moves it: the value
// slider of the effect's own panel.
TEST(VududoZevInProgram, ThePanelsValueSliderMovesTheGauge)
{
    IEffectPlugin* plugin = vududozevPlugin();
    ASSERT_TRUE(plugin);
    effectsAppClosing() = false;
    const QVector<Fx> lamps = fullSizeLamps();
    Rig rig(544, 320, 1, lamps);
    MapRender stack;
    stack.StartMapRender(0);
    stack.exitAndWait(1000);
    IEffect* effect = scadaEffect(plugin, QStringLiteral("gauge"), 0);
    ASSERT_NE(effect, nullptr);
    QWidget* panel = effect->TabWidgetUI();
    ASSERT_NE(panel, nullptr);
    CSliderSpinbox* valueSlider = nullptr;
    for (CSliderSpinbox* slider : panel->findChildren<CSliderSpinbox*>()) {
        const QString label = slider->TextLabel() ? slider->TextLabel()->text() : QString();
        if (label == QLatin1String("Value") || label == QString::fromUtf8("数值"))
            valueSlider = slider;
    }
    ASSERT_NE(valueSlider, nullptr) << "the gauge's panel has no value slider";
    ASSERT_TRUE(stack.AddRender(effect));
    const QVector<int> low = lampsAfterThreeFrames(stack, effect);
    valueSlider->setVal(100);
    const QVector<int> high = lampsAfterThreeFrames(stack, effect);
    ASSERT_EQ(low.size(), 68 * 40);
    ASSERT_EQ(high.size(), 68 * 40);
    int changed = 0;
    for (int i = 0; i < low.size(); ++i)
        changed += low[i] != high[i];
    EXPECT_GT(changed, 20);
}

TEST(VududoZevInProgram, ScadaGaugeAndGlobePlayOnAFullSizeMap)
{
    IEffectPlugin* plugin = vududozevPlugin();
    ASSERT_TRUE(plugin);
    effectsAppClosing() = false;
    const QVector<int> globe = scadaLampColours(plugin, QStringLiteral("globe"), 50);
    ASSERT_EQ(globe.size(), 68 * 40);
    EXPECT_GT(std::count_if(globe.begin(), globe.end(), [](int c) { return c != 0; }), globe.size() / 2);
    // The value slider moves the gauge's readings: its arcs and dots move.
    const QVector<int> low = scadaLampColours(plugin, QStringLiteral("gauge"), 0);
    const QVector<int> high = scadaLampColours(plugin, QStringLiteral("gauge"), 100);
    ASSERT_EQ(low.size(), 68 * 40);
    ASSERT_EQ(high.size(), 68 * 40);
    int changed = 0;
    for (int i = 0; i < low.size(); ++i)
        changed += low[i] != high[i];
    EXPECT_GT(changed, 20);
}
