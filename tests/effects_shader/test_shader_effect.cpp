// The shader effect without OpenGL: how parameters reach the uniforms, the
// slider positions, the rate rule, the settings round trip, clones and the
// hidden plug-in that brings saved shader layers back. The offscreen
// platform has no OpenGL, so every render fails here: layers stay dark and
// covers stay the default.

#include "BuiltinEffectPlugins.h"
#include "CSliderSpinbox.h"
#include "EffectFamilyTestSupport.h"
#include "EffectRegistry.h"
#include "LanguageNotifier.h"
#include "ShaderEffect.h"
#include "ShaderToyGl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using effecttest::LayerBuffer;
using effecttest::Owned;

namespace {

ShaderParamDef def(const char* uniform, double min = 0.0, double max = 1.0, double d = 0.5, const char* name = "",
                   const char* nameEn = "")
{
    return ShaderParamDef{QString::fromUtf8(uniform), QString::fromUtf8(name), QString::fromUtf8(nameEn), min, max, d};
}

QString writeXml(IEffect* effect)
{
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Stack"));
    effect->WriteSettingOut(&w);
    w.writeStartElement(QStringLiteral("After"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return QString::fromUtf8(bytes);
}

void readXml(IEffect* effect, const QString& xml)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd() && !(r.isStartElement() && r.name() == QLatin1String("RItem")))
        r.readNext();
    ASSERT_FALSE(r.atEnd());
    effect->ReadSettingIn(&r);
}

} // namespace

TEST(ShaderUniforms, DefinitionsReachTheirUniforms)
{
    EXPECT_EQ(shaderUniformIndex(QStringLiteral("uA")), 0);
    EXPECT_EQ(shaderUniformIndex(QStringLiteral("uF")), 5);
    EXPECT_EQ(shaderUniformIndex(QStringLiteral("ua")), -1);
    EXPECT_EQ(shaderUniformIndex(QStringLiteral("uG")), -1);

    struct Case
    {
        const char* name;
        QList<ShaderParamDef> defs;
        QVector<float> values;
        float expected[6];
    };
    const Case cases[] = {
        {"none", {}, {}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {"in order", {def("uA"), def("uC")}, {0.1f, 0.3f}, {0.1f, 0.5f, 0.3f, 0.5f, 0.5f, 0.5f}},
        {"later duplicate wins", {def("uB"), def("uA"), def("uB")}, {0.1f, 0.2f, 0.9f},
         {0.2f, 0.9f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {"seventh never reaches",
         {def("uF"), def("uE"), def("uD"), def("uC"), def("uB"), def("x"), def("uA")},
         {0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0.0f},
         {0.5f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}},
        {"unknown uniform drives nothing", {def("uZ"), def("")}, {0.9f, 0.9f}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShaderToyParams p = shaderParamsFor(0.25, c.defs, c.values);
        EXPECT_FLOAT_EQ(p.tone, 0.25f);
        for (int k = 0; k < 6; ++k)
            EXPECT_FLOAT_EQ(p.u[k], c.expected[k]) << "uniform " << k;
    }
}

TEST(ShaderUniforms, SlidersStartAtTheDefaultAndMapBack)
{
    struct Case
    {
        ShaderParamDef d;
        int position;
        float atZero, atFull;
    };
    const Case cases[] = {
        {def("uA", 0, 1, 0.5), 500, 0.0f, 1.0f},
        {def("uA", 0, 2, 0.5), 250, 0.0f, 2.0f},
        {def("uA", -1, 1, 2.0), 1000, -1.0f, 1.0f},  // clamped
        {def("uA", 0, 1, -3.0), 0, 0.0f, 1.0f},      // clamped
        {def("uA", 0.3, 0.3, 0.3), 0, 0.3f, 0.3f},   // equal: always min
        {def("uA", 1.0, 0.0, 0.5), 0, 1.0f, 0.0f},   // reversed: from min down to max
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1..%2 def %3").arg(c.d.min).arg(c.d.max).arg(c.d.def).toStdString());
        EXPECT_EQ(shaderParamInitialPosition(c.d), c.position);
        EXPECT_FLOAT_EQ(shaderParamValueAt(c.d, 0), c.atZero);
        EXPECT_FLOAT_EQ(shaderParamValueAt(c.d, 1000), c.atFull);
    }
}

TEST(ShaderUniforms, RateRule)
{
    struct Case
    {
        double rate, clamped, speed;
    };
    const Case cases[] = {
        {600, 600, 0.05}, {0, 0, 0.0}, {-5, 0, 0.0}, {1200, 1200, 0.1},
        {3600, 3600, 0.3}, {9999, 9999, 0.3}, {20000, 9999, 0.3}, {std::nan(""), 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        double clamped = -1;
        EXPECT_NEAR(shaderSpeedForRate(c.rate, 0.05, &clamped), c.speed, 1e-12);
        EXPECT_DOUBLE_EQ(clamped, c.clamped);
    }
}

TEST(ShaderUniforms, ParameterJsonTakesDefaultsForMissingOrWrongValues)
{
    const QJsonArray array = QJsonDocument::fromJson(R"([{"uniform": "uB"}, 5,
        {"uniform": "uA", "name": "速", "nameEn": "Speed", "min": "x", "max": 4, "def": 1}])")
                                 .array();
    const QList<ShaderParamDef> defs = shaderParamsFromJson(array);
    ASSERT_EQ(defs.size(), 2);
    EXPECT_EQ(defs[0].uniform, QStringLiteral("uB"));
    EXPECT_TRUE(defs[0].name.isEmpty());
    EXPECT_DOUBLE_EQ(defs[0].min, 0.0);
    EXPECT_DOUBLE_EQ(defs[0].max, 1.0);
    EXPECT_DOUBLE_EQ(defs[0].def, 0.5);
    EXPECT_EQ(defs[1].nameEn, QStringLiteral("Speed"));
    EXPECT_DOUBLE_EQ(defs[1].min, 0.0);
    EXPECT_DOUBLE_EQ(defs[1].max, 4.0);
    EXPECT_EQ(shaderParamsFromJson(shaderParamsToJson(defs)).size(), 2);
}

class ShaderEffectTest : public ::testing::Test
{
protected:
    void SetUp() override { lumensdk::LanguageNotifier::instance()->setLanguage(0); }
};

TEST_F(ShaderEffectTest, StartsWithItsPanelAndDefaults)
{
    Owned<ShaderEffect> e(new ShaderEffect(QString(), QString()));
    EXPECT_EQ(e->getRType(), 75);
    EXPECT_EQ(e->effectTitle(), QStringLiteral("Shader"));
    ASSERT_NE(e->speedControl(), nullptr);
    ASSERT_NE(e->toneControl(), nullptr);
    EXPECT_DOUBLE_EQ(e->speedControl()->val(), 600);
    EXPECT_DOUBLE_EQ(e->toneControl()->val(), 500);
    EXPECT_DOUBLE_EQ(e->cSpeed(), 0.05);
    EXPECT_EQ(e->coverPixmap().size(), QSize(100, 67)); // no OpenGL here: the default cover
}

TEST_F(ShaderEffectTest, ParameterControlsFollowTheDefinitions)
{
    Owned<ShaderEffect> e(new ShaderEffect(QStringLiteral("t"), QString()));
    e->setParamDefs({def("uA", 0, 2, 0.5, "流速", "Flow"), def("uB", 0, 1, 0.25, "对比", ""), def("uC")});
    ASSERT_EQ(e->paramControls().size(), 3);
    EXPECT_DOUBLE_EQ(e->paramControls()[0]->val(), 250);
    EXPECT_DOUBLE_EQ(e->paramControls()[1]->val(), 250);
    const QVector<float> values = e->paramValues();
    EXPECT_FLOAT_EQ(values[0], 0.5f);
    EXPECT_FLOAT_EQ(values[1], 0.25f);
    // Moving a slider changes the value a frame reads.
    e->paramControls()[0]->setVal(1000);
    EXPECT_FLOAT_EQ(e->paramValues()[0], 2.0f);
    auto labels = [&](int i) {
        QStringList texts;
        for (QLabel* l : e->paramControls()[i]->findChildren<QLabel*>())
            texts << l->text();
        return texts.join(QLatin1Char('|'));
    };
    EXPECT_TRUE(labels(0).contains(QStringLiteral("Flow")));
    EXPECT_TRUE(labels(1).contains(QStringLiteral("对比"))); // no English label: the Chinese one
    EXPECT_TRUE(labels(2).contains(QStringLiteral("参数3")));
}

TEST_F(ShaderEffectTest, SettingsRoundTripAndBadNumbersKeepTheirValue)
{
    Owned<ShaderEffect> first(new ShaderEffect(QStringLiteral("Rings"), QStringLiteral("void mainImage(out vec4 o, in vec2 f) { o = vec4(1.0); }")));
    first->setParamDefs({def("uA", 0, 2, 0.5, "流速", "Flow"), def("uB", -1, 1, 0)});
    first->speedControl()->setVal(1200);
    first->toneControl()->setVal(100);
    LayerBuffer layer(4, 3, 1);
    layer.bind(first.get());
    for (int i = 0; i < 3; ++i)
        first->RenderFrame();
    EXPECT_NEAR(first->phase(), 0.3, 1e-9);

    const QString xml = writeXml(first.get());
    EXPECT_TRUE(xml.contains(QStringLiteral("<ShaderPhase>0.3000</ShaderPhase>"))) << qPrintable(xml);
    // One compact JSON line.
    EXPECT_TRUE(xml.contains(QStringLiteral("<ShaderParams>[{&quot;def&quot;:0.5,&quot;max&quot;:2,&quot;min&quot;:0,"
                                            "&quot;name&quot;:&quot;流速&quot;,&quot;nameEn&quot;:&quot;Flow&quot;")))
        << qPrintable(xml);

    Owned<ShaderEffect> second(new ShaderEffect(QString(), QString()));
    readXml(second.get(), xml);
    EXPECT_EQ(second->effectTitle(), QStringLiteral("Rings"));
    EXPECT_EQ(second->source(), first->source());
    ASSERT_EQ(second->paramDefs().size(), 2);
    EXPECT_EQ(second->paramDefs()[0].nameEn, QStringLiteral("Flow"));
    EXPECT_DOUBLE_EQ(second->paramDefs()[1].min, -1);
    EXPECT_NEAR(second->phase(), 0.3, 1e-9);
    // The panel's speed and tone come back too.
    EXPECT_DOUBLE_EQ(second->speedControl()->val(), 1200);
    EXPECT_DOUBLE_EQ(second->toneControl()->val(), 100);

    for (const char* phase : {"nan", "inf", "-4", "20000", "abc"}) {
        SCOPED_TRACE(phase);
        QString bad = xml;
        bad.replace(QStringLiteral("<ShaderPhase>0.3000</ShaderPhase>"),
                    QStringLiteral("<ShaderPhase>%1</ShaderPhase>").arg(QLatin1String(phase)));
        readXml(second.get(), bad);
        EXPECT_NEAR(second->phase(), 0.3, 1e-9);
    }
    QString bare = xml;
    bare.replace(QRegularExpression(QStringLiteral("<ShaderParams>.*</ShaderParams>")), QStringLiteral("<ShaderParams>{}</ShaderParams>"));
    bare.replace(QStringLiteral("<ShaderTitle>Rings</ShaderTitle>"), QString());
    readXml(second.get(), bare);
    EXPECT_TRUE(second->paramDefs().isEmpty());
    EXPECT_EQ(second->effectTitle(), QStringLiteral("Shader"));
}

// What the panel shows (speed, tone, every parameter slider) is what a
// reopened project shows and plays; files without it keep the defaults.
TEST_F(ShaderEffectTest, PanelSettingsSurviveReopening)
{
    struct Case
    {
        double speed;
        int tone;
        int positions[2];
    };
    const Case cases[] = {
        {0, 0, {0, 1000}},
        {250, 1000, {333, 667}},
        {9999, 19, {1, 999}},
        {1200, 501, {290, 500}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.speed);
        Owned<ShaderEffect> a(new ShaderEffect(QStringLiteral("p"), QString()));
        a->setParamDefs({def("uA", 0, 2, 0.5), def("uB", -1, 1, 0)});
        a->speedControl()->setVal(k.speed);
        a->toneControl()->setVal(k.tone);
        for (int i = 0; i < 2; ++i)
            a->paramControls()[i]->setVal(k.positions[i]);
        Owned<ShaderEffect> b(new ShaderEffect(QString(), QString()));
        readXml(b.get(), writeXml(a.get()));
        EXPECT_DOUBLE_EQ(b->speedControl()->val(), k.speed);
        EXPECT_DOUBLE_EQ(b->cSpeed(), a->cSpeed());
        EXPECT_DOUBLE_EQ(b->toneControl()->val(), k.tone);
        EXPECT_DOUBLE_EQ(b->tone(), a->tone());
        ASSERT_EQ(b->paramControls().size(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_DOUBLE_EQ(b->paramControls()[i]->val(), k.positions[i]) << i;
            EXPECT_FLOAT_EQ(b->paramValues()[i], a->paramValues()[i]) << i;
        }
    }

    Owned<ShaderEffect> a(new ShaderEffect(QStringLiteral("p"), QString()));
    a->setParamDefs({def("uA", 0, 2, 0.5), def("uB", -1, 1, 0)});
    a->speedControl()->setVal(1800);
    a->toneControl()->setVal(250);
    a->paramControls()[0]->setVal(900);
    a->paramControls()[1]->setVal(100);
    const QString xml = writeXml(a.get());
    const QRegularExpression added(QStringLiteral("<Shader(Speed|Tone|Values)>[^<]*</Shader\\1>"));
    ASSERT_EQ(xml.count(added), 3) << qPrintable(xml);
    struct Older
    {
        const char* name;
        QString xml;
        double speed, tone;
        float values[2];
    };
    QString broken = xml;
    broken.replace(QRegularExpression(QStringLiteral("<ShaderSpeed>[^<]*</ShaderSpeed>")),
                   QStringLiteral("<ShaderSpeed>fast</ShaderSpeed>"));
    broken.replace(QRegularExpression(QStringLiteral("<ShaderTone>[^<]*</ShaderTone>")),
                   QStringLiteral("<ShaderTone>inf</ShaderTone>"));
    broken.replace(QRegularExpression(QStringLiteral("<ShaderValues>[^<]*</ShaderValues>")),
                   QStringLiteral("<ShaderValues>[\"x\"]</ShaderValues>"));
    QString shorter = xml;
    shorter.replace(QRegularExpression(QStringLiteral("<ShaderValues>[^<]*</ShaderValues>")),
                    QStringLiteral("<ShaderValues>[1.5]</ShaderValues>"));
    const Older olders[] = {
        {"a file from before", QString(xml).remove(added), 600, 500, {0.5f, 0.0f}},
        {"broken texts", broken, 600, 500, {0.5f, 0.0f}},
        {"fewer values than sliders", shorter, 1800, 250, {1.5f, 0.0f}},
    };
    for (const Older& o : olders) {
        SCOPED_TRACE(o.name);
        Owned<ShaderEffect> b(new ShaderEffect(QString(), QString()));
        readXml(b.get(), o.xml);
        EXPECT_DOUBLE_EQ(b->speedControl()->val(), o.speed);
        EXPECT_DOUBLE_EQ(b->toneControl()->val(), o.tone);
        for (int i = 0; i < 2; ++i)
            EXPECT_FLOAT_EQ(b->paramValues()[i], o.values[i]) << i;
    }
}

TEST_F(ShaderEffectTest, ClonesKeepWhatWasMoved)
{
    Owned<ShaderEffect> e(new ShaderEffect(QStringLiteral("c"), QString()));
    e->setParamDefs({def("uA", 0, 2, 0.5), def("uB")});
    e->speedControl()->setVal(2400);
    e->toneControl()->setVal(730);
    e->paramControls()[0]->setVal(800);
    e->setOpacity(90);
    e->setPosition(2, 1, 0);
    Owned<ShaderEffect> clone(static_cast<ShaderEffect*>(e->cloneNewObj()));
    EXPECT_DOUBLE_EQ(clone->speedControl()->val(), 2400);
    EXPECT_DOUBLE_EQ(clone->toneControl()->val(), 730);
    EXPECT_DOUBLE_EQ(clone->paramControls()[0]->val(), 800);
    EXPECT_DOUBLE_EQ(clone->tone(), 0.73);
    EXPECT_FLOAT_EQ(clone->paramValues()[0], 1.6f);
    EXPECT_DOUBLE_EQ(clone->cSpeed(), e->cSpeed());
    EXPECT_EQ(clone->Opacity(), 90);
    EXPECT_EQ(clone->mapPosition(), QVector3D(2, 1, 0));
}

TEST_F(ShaderEffectTest, WithoutOpenGLTheLayerIsDarkAndThePhaseMoves)
{
    Owned<ShaderEffect> e(new ShaderEffect(QString(), QString()));
    LayerBuffer layer(5, 4, 2, 0x11223344);
    layer.lamp(2, 2, 1) = 0;
    layer.bind(e.get());
    EXPECT_TRUE(e->RenderFrame());
    EXPECT_EQ(layer.countLampCells([](int w) { return w != 0; }), 0);
    EXPECT_EQ(layer.colour(2, 2, 1), 0x11223344); // no lamp: never written
    EXPECT_NEAR(e->phase(), 0.05, 1e-12);
    // Z = 0 copies nothing but the phase still advances; no buffer or an
    // empty size returns false.
    int** noPlanes[1] = {nullptr};
    e->setTmpShape(noPlanes, 5, 4, 0);
    EXPECT_TRUE(e->RenderFrame());
    EXPECT_NEAR(e->phase(), 0.1, 1e-12);
    e->setTmpShape(nullptr, 0, 0, 0);
    EXPECT_FALSE(e->RenderFrame());
}

TEST_F(ShaderEffectTest, AnOverlongSourceFromAFileKeepsItsTextAndTheUserIsTold)
{
    const QString huge = QStringLiteral("void mainImage(out vec4 o, in vec2 f) { o = vec4(1.0); }\n") +
                         QString(kShaderSourceMaxBytes, QLatin1Char(' '));
    Owned<ShaderEffect> first(new ShaderEffect(QStringLiteral("big"), huge));
    Owned<ShaderEffect> e(new ShaderEffect(QString(), QString()));
    readXml(e.get(), writeXml(first.get()));
    EXPECT_EQ(e->source(), huge);
    LayerBuffer layer(3, 3, 1, 0x10101010);
    layer.bind(e.get());
    e->RenderFrame();
    QCoreApplication::processEvents();
    ASSERT_NE(e->statusLabel(), nullptr);
    EXPECT_TRUE(e->statusLabel()->text().contains(QStringLiteral("64 KiB"))) << e->statusLabel()->text().toStdString();
    EXPECT_EQ(layer.countLampCells([](int w) { return w != 0; }), 0);
}

TEST_F(ShaderEffectTest, OverlongSourcesNeverRun)
{
    const QString huge = QStringLiteral("void mainImage(out vec4 o, in vec2 f) { o = vec4(1.0); }\n") +
                         QString(kShaderSourceMaxBytes, QLatin1Char(' '));
    ShaderToyGl front;
    QVector<unsigned int> pixels{1, 2, 3};
    EXPECT_FALSE(front.render(huge, 0, 4, 4, ShaderToyParams(), pixels));
    EXPECT_TRUE(front.lastError().contains(QStringLiteral("64 KiB")));
    EXPECT_EQ(pixels.size(), 3); // left alone
    EXPECT_EQ(front.worker(), nullptr);
}

// The panel changes parameters on the GUI thread while frames read them on
// a pool thread (run under ThreadSanitizer).
TEST_F(ShaderEffectTest, PanelChangesWhileFramesRun)
{
    Owned<ShaderEffect> e(new ShaderEffect(QStringLiteral("t"), QString()));
    e->setParamDefs({def("uA"), def("uB")});
    LayerBuffer layer(8, 4, 1);
    layer.bind(e.get());
    std::atomic<bool> stop{false};
    std::thread frames([&] {
        while (!stop.load())
            e->RenderFrame();
    });
    for (int i = 0; i < 50; ++i) {
        e->speedControl()->setVal(100 * i);
        e->toneControl()->setVal(20 * i);
        if (!e->paramControls().isEmpty())
            e->paramControls()[0]->setVal(i * 20);
        if (i % 10 == 0)
            e->setParamDefs({def("uA"), def("uC", 0, 2, 1)});
        e->setPosition(i % 3, 0, 0);
        e->setOpacity(100 + i);
        QCoreApplication::processEvents();
    }
    stop = true;
    frames.join();
    EXPECT_EQ(e->paramDefs().size(), 2);
}

TEST_F(ShaderEffectTest, SavedShaderLayersComeBackThroughTheHiddenPlugin)
{
    ensureBuiltinEffectsRegistered();
    IEffectPlugin* plugin = effectRegistry().pluginByLegacyRType(75);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->category(), QStringLiteral("shader"));
    Owned<ShaderEffect> first(new ShaderEffect(QStringLiteral("Saved"), QStringLiteral("// text")));
    first->setParamDefs({def("uC")});
    Owned<IEffect> restored(dynamic_cast<IEffect*>(plugin->create()));
    ASSERT_NE(restored, nullptr);
    readXml(restored.get(), writeXml(first.get()));
    auto* shader = dynamic_cast<ShaderEffect*>(restored.get());
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->effectTitle(), QStringLiteral("Saved"));
    EXPECT_EQ(shader->source(), QStringLiteral("// text"));
    EXPECT_EQ(shader->paramDefs().size(), 1);
}
