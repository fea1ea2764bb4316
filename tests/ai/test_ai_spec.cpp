// The AI effect description: records, mode words, the clamp rule, the JSON reader
// and writer, style words, object presets, silhouettes and the template
// patterns at points worked out by hand.
#include "AiDynamicEffect.h"
#include "AiEffectSpec.h"
#include "AiObjectPresets.h"
#include "AiSilhouettes.h"
#include "AiStyleWords.h"

#include <QFile>
#include <QJsonArray>

#include <cmath>

#include <gtest/gtest.h>

namespace {

AiEffectSpec parse(const QString& text)
{
    AiEffectSpec s;
    QString error = QStringLiteral("unset");
    EXPECT_TRUE(AiEffectSpec::fromJsonText(text, &s, &error)) << text.toStdString() << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    return s;
}

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

class RecordingLayer : public IRender
{
public:
    IEffect* cloneNewObj() override { return nullptr; }
};

} // namespace

TEST(AiSpecRecords, ParameterConstructorClampsTheDefaultIntoEitherOrder)
{
    struct Case { double min, max, def, want; } cases[] = {
        {1, 0, 5, 1}, {0, 1, -2, 0}, {2, 2, 7, 2}, {0, 1, 0.25, 0.25}, {5, 1, 0, 1}, {5, 1, 3, 3},
    };
    for (const Case& c : cases) {
        const AiEffectParam p(QStringLiteral("p"), QStringLiteral("l"), c.min, c.max, c.def);
        EXPECT_EQ(p.min, c.min);
        EXPECT_EQ(p.max, c.max);
        EXPECT_EQ(p.defaultValue, c.want) << c.min << " " << c.max << " " << c.def;
        EXPECT_EQ(p.value, c.want);
    }
}

TEST(AiSpecRecords, DefaultSpecAndLookups)
{
    const AiEffectSpec plain;
    EXPECT_EQ(plain.title, QStringLiteral("AI Dynamic"));
    EXPECT_TRUE(plain.parameters.isEmpty());
    AiEffectSpec none;
    EXPECT_EQ(none.setParamValue(QStringLiteral("speed"), 1), nullptr);

    AiEffectSpec s = AiEffectSpec::defaultSpec();
    EXPECT_EQ(s.title, u8("AI 波纹"));
    EXPECT_EQ(s.description, u8("由 AI JSON 驱动的可调动态特效"));
    const char* ids[] = {"speed", "brightness", "count", "radius", "thickness", "density", "twist", "scale",
                         "rotation", "motion_x", "motion_y", "pulse", "sparkle", "variant", "texture_flip_u",
                         "texture_flip_v"};
    ASSERT_EQ(s.parameters.size(), 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(s.parameters[i].id, QString::fromLatin1(ids[i]));
        EXPECT_EQ(s.parameters[i].value, s.parameters[i].defaultValue);
    }
    EXPECT_EQ(s.findParam(QStringLiteral("rotation"))->max, 3.1416);

    AiEffectParam* speed = s.setParamValue(QStringLiteral("speed"), 10);
    ASSERT_EQ(speed, s.findParam(QStringLiteral("speed")));
    EXPECT_EQ(speed->value, 3);
    EXPECT_EQ(speed->defaultValue, 1);
    EXPECT_EQ(s.setParamValue(QStringLiteral("nope"), 1), nullptr);
    EXPECT_EQ(s.paramValue(QStringLiteral("Speed"), 7), 7);

    s.parameters.append(AiEffectParam(QStringLiteral("count"), QStringLiteral("x"), 0, 100, 50));
    s.setParamValue(QStringLiteral("count"), 9);
    EXPECT_EQ(s.paramValue(QStringLiteral("count"), 0), 9);
    EXPECT_EQ(s.parameters.last().value, 50);
}

TEST(AiSpecRecords, ModeWordsAndNames)
{
    struct Case { const char* word; int mode; } cases[] = {
        {"  HEART ", 6}, {"Fireworks", 8}, {"cloud", 2}, {"hearts", 0}, {"", 0}, {"ripple", 0},
        {"扫描", 1}, {"旋涡", 4}, {"光束", 5}, {"blossom", 7}, {"多角星", 9}, {"vehicle", 10},
        {"器材", 10}, {"叶子", 11}, {"human", 12}, {"人形", 12}, {"脉冲", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AiEffectSpec::modeFromText(u8(c.word)), c.mode) << c.word;
    EXPECT_EQ(AiEffectSpec::modeName(0), QStringLiteral("ripple"));
    EXPECT_EQ(AiEffectSpec::modeName(-1), QStringLiteral("ripple"));
    EXPECT_EQ(AiEffectSpec::modeName(13), QStringLiteral("ripple"));
    EXPECT_EQ(AiEffectSpec::modeName(12), QStringLiteral("portrait"));
    for (int m = 0; m <= 12; ++m)
        EXPECT_EQ(AiEffectSpec::modeFromText(AiEffectSpec::modeName(m)), m);
}

TEST(AiSpecJson, RepliesAreCutToTheirObject)
{
    struct Case { const char* reply; bool ok; const char* title; } cases[] = {
        {"```json\n{\"title\":\"A\"}\n```", true, "A"},
        {"Here you go: {\"title\":\"B\"} enjoy", true, "B"},
        {"```{\"title\":\"C\"}```", true, "C"},
        {"[{\"title\":\"D\"}]", true, "D"},
        {"[{\"title\":\"E\"},{\"title\":\"F\"}]", false, ""},
        {"no braces at all", false, ""},
        {"[1, 2]", false, ""},
    };
    for (const Case& c : cases) {
        AiEffectSpec s;
        s.title = QStringLiteral("untouched");
        QString error;
        EXPECT_EQ(AiEffectSpec::fromJsonText(u8(c.reply), &s, &error), c.ok) << c.reply;
        if (c.ok) {
            EXPECT_EQ(s.title, u8(c.title));
        } else {
            EXPECT_EQ(s.title, QStringLiteral("untouched"));
            EXPECT_TRUE(error.startsWith(u8("AI 返回的 JSON 无法解析："))) << error.toStdString();
        }
    }
    EXPECT_FALSE(AiEffectSpec::fromJson(QJsonObject(), nullptr, nullptr));
}

TEST(AiSpecJson, TextsModeAndDuration)
{
    EXPECT_EQ(parse(QStringLiteral("{\"title\":\"   \"}")).title, QStringLiteral("AI Dynamic"));
    EXPECT_EQ(parse(QStringLiteral("{}")).title, u8("AI 波纹"));
    EXPECT_TRUE(parse(QStringLiteral("{}")).description.isEmpty());
    EXPECT_EQ(parse(QStringLiteral("{\"title\":\"%1\"}").arg(QString(40, QLatin1Char('x')))).title.size(), 32);
    const AiEffectSpec s = parse(QStringLiteral(
        "{\"templateId\":\"  CRAB \",\"blendMode\":\"Screen\",\"maskId\":\"Fish\",\"mode\":3,\"commonFxPreset\":\"%1\"}")
                                     .arg(QString(60, QLatin1Char('K'))));
    EXPECT_EQ(s.templateId, QStringLiteral("crab"));
    EXPECT_EQ(s.blendMode, QStringLiteral("screen"));
    EXPECT_EQ(s.maskId, QStringLiteral("fish"));
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.commonFxPreset, QString(48, QLatin1Char('k')));
    EXPECT_EQ(parse(QStringLiteral("{\"mode\":\"FireWorks\"}")).mode, 8);
    struct Case { const char* value; int want; } durations[] = {
        {"500", 1000}, {"90000", 60000}, {"1500.5", 6000}, {"\"2000\"", 6000}, {"2500", 2500}, {"1e12", 6000},
    };
    for (const Case& c : durations)
        EXPECT_EQ(parse(QStringLiteral("{\"durationMs\":%1}").arg(QLatin1String(c.value))).durationMs, c.want)
            << c.value;
}

TEST(AiSpecJson, Colours)
{
    struct Case { const char* value; QColor want; } cases[] = {
        {"[300, -5, 20]", QColor(255, 0, 20)},
        {"[1, 2]", AiEffectSpec::defaultColorA()},
        {"\"#ABCDEF\"", QColor(171, 205, 239)},
        {"\"red\"", QColor(255, 0, 0)},
        {"\"no colour\"", AiEffectSpec::defaultColorA()},
        {"[10.5, 20, 30, 99]", QColor(0, 20, 30)},
        {"\"#abc\"", QColor(0xaa, 0xbb, 0xcc)},
        {"17", AiEffectSpec::defaultColorA()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(QStringLiteral("{\"colorA\":%1}").arg(QLatin1String(c.value))).colorA.rgb(), c.want.rgb())
            << c.value;
    AiEffectSpec s;
    s.colorA = QColor(171, 205, 239, 10);
    EXPECT_EQ(s.toJson().value(QStringLiteral("colorA")).toString(), QStringLiteral("#abcdef"));
    EXPECT_EQ(aiColorToHex(QColor(1, 2, 3)), QStringLiteral("#010203"));
}

TEST(AiSpecJson, ParametersAndTheirCompletionOrder)
{
    // 25 valid elements: the first 20 stay, then the standard ids they lack.
    QStringList many;
    for (int i = 0; i < 25; ++i)
        many << QStringLiteral("{\"id\":\"p%1\"}").arg(i);
    const AiEffectSpec s = parse(QStringLiteral("{\"parameters\":[%1]}").arg(many.join(QLatin1Char(','))));
    ASSERT_EQ(s.parameters.size(), 36);
    EXPECT_EQ(s.parameters[19].id, QStringLiteral("p19"));
    const char* order[] = {"speed", "brightness", "radius", "count", "thickness", "density", "twist", "scale",
                           "rotation", "motion_x", "motion_y", "pulse", "sparkle", "variant", "texture_flip_u",
                           "texture_flip_v"};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(s.parameters[20 + i].id, QString::fromLatin1(order[i]));
    const AiEffectParam& glow = s.parameters[0];
    EXPECT_EQ(glow.label, QStringLiteral("p0"));
    EXPECT_EQ(glow.min, 0);
    EXPECT_EQ(glow.max, 1);
    EXPECT_EQ(glow.defaultValue, 0.5);
    EXPECT_EQ(glow.value, 0.5);

    const AiEffectSpec t = parse(QStringLiteral(
        "{\"parameters\":[{\"id\":\"speed\",\"min\":2,\"max\":2},{\"id\":\"back\",\"min\":5,\"max\":1,\"default\":0},"
        "{\"id\":\"%1\"},\"text\",7,{\"id\":\"  \"},{\"id\":\"zero\",\"min\":0,\"max\":0,\"value\":9}]}")
                                     .arg(QString(25, QLatin1Char('a'))));
    const AiEffectParam* speed = t.findParam(QStringLiteral("speed"));
    EXPECT_EQ(speed->max, 3);
    EXPECT_EQ(speed->defaultValue, 2.5);
    EXPECT_EQ(speed->value, 2.5);
    const AiEffectParam* back = t.findParam(QStringLiteral("back"));
    EXPECT_EQ(back->defaultValue, 1);
    EXPECT_EQ(back->value, 1);
    EXPECT_EQ(t.findParam(QStringLiteral("zero"))->value, 1);
    EXPECT_EQ(t.parameters.size(), 3 + 15);
    const QJsonArray written = t.toJson().value(QStringLiteral("parameters")).toArray();
    EXPECT_EQ(written.at(1).toObject().value(QStringLiteral("min")).toDouble(), 5);
    EXPECT_EQ(written.at(1).toObject().value(QStringLiteral("max")).toDouble(), 1);

    const AiEffectSpec only = parse(QStringLiteral("{\"parameters\":[{\"id\":\"speed\",\"value\":2}]}"));
    EXPECT_EQ(only.parameters[0].max, 1);
    EXPECT_EQ(only.parameters[0].value, 1);
    EXPECT_EQ(only.parameters[1].id, QStringLiteral("brightness"));
    EXPECT_EQ(only.parameters[2].id, QStringLiteral("radius"));
    for (const char* text : {"{\"parameters\":[]}", "{}", "{\"parameters\":{}}"})
        EXPECT_EQ(parse(QString::fromLatin1(text)).parameters, AiEffectSpec::defaultSpec().parameters) << text;
}

TEST(AiSpecJson, ParameterValuesObject)
{
    AiEffectSpec s = AiEffectSpec::defaultSpec();
    s.applyParamValuesJson(QStringLiteral("{\"speed\":99,\"scale\":\"big\",\"unknown\":1,\"twist\":1.5}"));
    EXPECT_EQ(s.paramValue(QStringLiteral("speed"), 0), 3);
    EXPECT_EQ(s.paramValue(QStringLiteral("scale"), 0), 1);
    EXPECT_EQ(s.paramValue(QStringLiteral("twist"), 0), 1.5);
    s.applyParamValuesJson(QStringLiteral("not json"));
    EXPECT_EQ(s.paramValue(QStringLiteral("speed"), 0), 3);
    s.parameters.append(AiEffectParam(QStringLiteral("speed"), QString(), 0, 10, 4));
    EXPECT_EQ(s.paramValuesJson().count(QStringLiteral("\"speed\"")), 1);
    EXPECT_TRUE(s.paramValuesJson().contains(QStringLiteral("\"speed\":4")));
}

TEST(AiSpecJson, ImageAssetKeys)
{
    const AiEffectSpec a = parse(QStringLiteral("{\"imageAsset\":{\"imagePath\":\"  a.png \"}}"));
    // A path comes back as written: blanks may belong to a file's name.
    EXPECT_EQ(a.imageAsset.imagePath, QStringLiteral("  a.png "));
    EXPECT_EQ(a.imageAsset.assetType, QStringLiteral("image"));
    const AiEffectSpec top = parse(QStringLiteral(
        "{\"imagePath\":\"b.png\",\"model\":\"m1\",\"prompt\":\"p\",\"provider\":\"x\",\"depthStrength\":9,"
        "\"alphaThreshold\":-1,\"seed\":4.5,\"projectionMode\":\"  \"}"));
    EXPECT_EQ(top.imageAsset.imagePath, QStringLiteral("b.png"));
    EXPECT_EQ(top.imageAsset.imageModel, QStringLiteral("m1"));
    EXPECT_EQ(top.imageAsset.sourcePrompt, QStringLiteral("p"));
    EXPECT_EQ(top.imageAsset.imageProvider, QStringLiteral("x"));
    EXPECT_EQ(top.imageAsset.depthStrength, 2);
    EXPECT_EQ(top.imageAsset.alphaThreshold, 0);
    EXPECT_EQ(top.imageAsset.seed, -1);
    EXPECT_TRUE(top.imageAsset.projectionMode.isEmpty());
    EXPECT_EQ(top.toJson().value(QStringLiteral("imageAsset")).toObject().value(QStringLiteral("projectionMode")),
              QStringLiteral("hybrid"));
    const AiEffectSpec fallback = parse(QStringLiteral(
        "{\"imageAsset\":{},\"asset\":{\"imagePath\":\"c.png\",\"assetType\":\"\",\"type\":\"photo\"}}"));
    EXPECT_EQ(fallback.imageAsset.imagePath, QStringLiteral("c.png"));
    EXPECT_EQ(fallback.imageAsset.assetType, QStringLiteral("image")); // "" is a string: the first key wins
    AiEffectSpec blank;
    blank.imageAsset.imagePath = QStringLiteral("   ");
    EXPECT_FALSE(blank.toJson().contains(QStringLiteral("imageAsset")));
}

TEST(AiSpecJson, WrittenAndReadBackIsTheSame)
{
    AiEffectSpec s = parse(QStringLiteral(
        "{\"title\":\"T\",\"mode\":\"star\",\"maskId\":\"crab\",\"colorA\":\"#102030\",\"durationMs\":7000,"
        "\"imageAsset\":{\"imagePath\":\"x.png\",\"maskPath\":\"m.png\",\"seed\":3},"
        "\"parameters\":[{\"id\":\"a\",\"min\":3,\"max\":-3,\"default\":1,\"value\":2}]}"));
    AiEffectSpec again;
    ASSERT_TRUE(AiEffectSpec::fromJson(s.toJson(), &again, nullptr));
    EXPECT_EQ(again, s);
    ASSERT_TRUE(AiEffectSpec::fromJsonText(s.toJsonText(QJsonDocument::Compact), &again, nullptr));
    EXPECT_EQ(again, s);
}

// A chat reply as the service sends it, cut, read and written compact.
TEST(AiSpecJson, ChatReplyGivesItsGoldenCompactJson)
{
    QFile reply(QStringLiteral(GOLDEN_DIR "/chat_reply.txt"));
    QFile golden(QStringLiteral(GOLDEN_DIR "/chat_reply.compact.json"));
    ASSERT_TRUE(reply.open(QIODevice::ReadOnly));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const AiEffectSpec s = parse(QString::fromUtf8(reply.readAll()));
    EXPECT_EQ(s.toJsonText(QJsonDocument::Compact), QString::fromUtf8(golden.readAll()).trimmed());
}

TEST(AiStyleWords, BlendWordsAndPresets)
{
    struct Blend { const char* word; int want; } blends[] = {
        {"  ScReEn ", 6}, {"ADD", 6}, {"Negative-Mask", 16}, {"negative mask", -1}, {"darken", -1},
        {"color dodge", -1}, {"", -1}, {"overlay", 9}, {"multiply", 2}, {"mask", 15}, {"inverse_mask", 16},
        {"normal", 0}, {"light", 6},
    };
    for (const Blend& b : blends)
        EXPECT_EQ(layerBlendModeFromName(QString::fromLatin1(b.word), -1), b.want) << b.word;

    struct Preset { const char* text; int k0, m0, s0; int k, m, s; } presets[] = {
        {"kaleidoscope6", 0, 0, 0, 6, 0, 0},        {"kaleidoscope16", 0, 0, 0, 6, 0, 0},
        {"kaleidoscope80", 0, 0, 0, 8, 0, 0},       {"mirror_v", 12, 0, 0, 12, 2, 0},
        {"mirror_hv", 0, 0, 0, 0, 1, 0},            {"mirror", 0, 0, 0, 0, 3, 0},
        {"EDGE Mirror_V KaleidoScope8", 0, 0, 0, 8, 2, 2}, {"none", 4, 4, 4, 4, 4, 4},
        {"none edge", 0, 0, 0, 0, 0, 2},            {"knowledge", 0, 0, 0, 0, 0, 2},
        {"   ", 5, 5, 5, 5, 5, 5},                  {"万花筒12", 0, 0, 0, 12, 0, 0},
    };
    for (const Preset& p : presets) {
        RecordingLayer layer;
        layer.CommonKaleidoscope = p.k0;
        layer.CommonMirror = p.m0;
        layer.CommonStyle = p.s0;
        applyCommonFxPreset(&layer, u8(p.text));
        EXPECT_EQ(layer.CommonKaleidoscope, p.k) << p.text;
        EXPECT_EQ(layer.CommonMirror, p.m) << p.text;
        EXPECT_EQ(layer.CommonStyle, p.s) << p.text;
    }
    applyCommonFxPreset(nullptr, QStringLiteral("edge"));
}

TEST(AiObjectPresets, TableLookupsAndWriting)
{
    const QVector<AiObjectPreset> table = aiObjectPresets();
    ASSERT_EQ(table.size(), 10);
    EXPECT_EQ(table[5].commonFxPreset, QStringLiteral("kaleidoscope6"));
    EXPECT_EQ(table[9].mode, 11);

    struct Match { const char* prompt; const char* key; } matches[] = {
        {"a dog and a cat", "cat"}, {"一只金毛", "dog"}, {"bike ride", "bicycle"}, {"树叶飘落", "tree"},
        {"scatter", "cat"}, {"category", "cat"}, {"Butterfly", "butterfly"}, {"", nullptr}, {"   ", nullptr},
        {"ocean", nullptr},
    };
    for (const Match& m : matches) {
        AiObjectPreset p;
        p.key = QStringLiteral("untouched");
        const bool found = matchAiObjectPreset(u8(m.prompt), &p);
        EXPECT_EQ(found, m.key != nullptr) << m.prompt;
        EXPECT_EQ(p.key, m.key ? QString::fromLatin1(m.key) : QStringLiteral("untouched")) << m.prompt;
    }
    EXPECT_TRUE(findAiObjectPreset(QStringLiteral("  Crab ")));
    EXPECT_FALSE(findAiObjectPreset(QStringLiteral("football")));
    EXPECT_FALSE(findAiObjectPreset(QString()));

    AiObjectPreset butterfly, basketball, crab;
    ASSERT_TRUE(findAiObjectPreset(QStringLiteral("butterfly"), &butterfly));
    ASSERT_TRUE(findAiObjectPreset(QStringLiteral("basketball"), &basketball));
    ASSERT_TRUE(findAiObjectPreset(QStringLiteral("crab"), &crab));
    AiEffectSpec s = AiEffectSpec::defaultSpec();
    applyAiObjectPreset(&s, butterfly);
    EXPECT_EQ(s.commonFxPreset, QStringLiteral("kaleidoscope6"));
    EXPECT_EQ(s.blendMode, QStringLiteral("screen"));
    EXPECT_EQ(s.colorA, butterfly.colorA);
    EXPECT_EQ(s.mode, 10);
    EXPECT_EQ(s.maskId, QStringLiteral("butterfly"));
    EXPECT_EQ(s.paramValue(QStringLiteral("density"), 0), 1.25);

    AiEffectSpec kept = AiEffectSpec::defaultSpec();
    kept.commonFxPreset = QStringLiteral("mirror_v");
    kept.blendMode = QStringLiteral("overlay");
    kept.colorB = QColor(1, 2, 3);
    kept.findParam(QStringLiteral("scale"))->min = 0.8;
    kept.findParam(QStringLiteral("scale"))->max = 1.5;
    applyAiObjectPreset(&kept, basketball);
    EXPECT_EQ(kept.commonFxPreset, QStringLiteral("mirror_v"));
    EXPECT_EQ(kept.blendMode, QStringLiteral("overlay"));
    EXPECT_EQ(kept.colorA, AiEffectSpec::defaultColorA());
    EXPECT_EQ(kept.colorB, QColor(1, 2, 3));
    EXPECT_EQ(kept.paramValue(QStringLiteral("scale"), 0), 0.8);

    AiEffectSpec bare;
    applyAiObjectPreset(&bare, crab);
    EXPECT_TRUE(bare.parameters.isEmpty());
    applyAiObjectPreset(nullptr, crab);
}

TEST(AiSilhouettes, NamesPrimitivesAndAnchors)
{
    struct Name { int mode; const char* mask; double variant; const char* want; } names[] = {
        {10, "  Fish ", 0, "fish"}, {10, "", 2, "bird"}, {10, "", 2.5, "butterfly"}, {10, "", -1, "butterfly"},
        {10, "", 4, "fish"}, {10, "", 9, "butterfly"}, {11, "", 1, "leaf"}, {11, "", 2, "tree"}, {11, "", 0, "tree"},
        {12, "", 3, "person_full"}, {12, "", 0, "portrait_head"}, {12, "", 2.4, "portrait_head"}, {3, "", 1, ""},
        {3, "crab", 1, "crab"},
    };
    for (const Name& n : names)
        EXPECT_EQ(aiSilhouetteName(n.mode, QString::fromLatin1(n.mask), n.variant), QString::fromLatin1(n.want))
            << n.mode << " " << n.mask << " " << n.variant;

    EXPECT_DOUBLE_EQ(aiEllipseMask(0.2, 0.3, 0.2, 0.3, 0.5, 0.4, 0.1), 1.0);
    EXPECT_NEAR(aiEllipseMask(0.5 * 1.05, 0, 0, 0, 0.5, 0.4, 0.1), 0.5, 1e-9);
    EXPECT_EQ(aiEllipseMask(0.5 * 1.2, 0, 0, 0, 0.5, 0.4, 0.1), 0.0);
    EXPECT_DOUBLE_EQ(aiSegmentGlow(0.25, 0.25, 0, 0, 1, 1, 3), 1.0);
    EXPECT_NEAR(aiSegmentGlow(0.1, 0, 0, 0, 0, 0, 0.5), std::exp(-50 * 0.1), 1e-12);
    EXPECT_NEAR(aiEllipseRing(0.5, 0, 0, 0, 0.5, 0.5, 0.2), 1.0, 1e-12);
    EXPECT_NEAR(aiBoxMask(0.35, 0, 0, 0, 0.3, 0.3, 0.1), 0.5, 1e-9);

    // Points inside each silhouette's main part, and one far outside.
    struct Anchor { const char* name; double x, y; } anchors[] = {
        {"butterfly", -0.32, 0.18}, {"fish", -0.05, 0}, {"fish", -0.85, 0.0}, {"bird", 0, -0.08}, {"cat", -0.04, -0.12},
        {"dog", -0.06, -0.12}, {"crab", 0, -0.04}, {"crab", 0.78, 0.38}, {"car", 0, -0.08}, {"bicycle", -0.25, -0.09},
        {"motorcycle", -0.02, -0.08}, {"airplane", 0, 0}, {"ball", 0, 0}, {"football", 0.3, 0},
        {"basketball", 0.2, 0.2}, {"racket", 0, 0.5}, {"dumbbell", 0, 0}, {"tree", 0, -0.6}, {"leaf", 0, 0},
        {"portrait_head", 0, 0.22}, {"person_full", 0, 0.62}, {"unknown thing", 0, -0.04},
    };
    for (const Anchor& a : anchors) {
        EXPECT_NEAR(aiSilhouetteMask(QString::fromLatin1(a.name), a.x, a.y, 0.16, 0.144), 1.0, 1e-9) << a.name;
        EXPECT_LT(aiSilhouetteMask(QString::fromLatin1(a.name), 3.0, 3.0, 0.16, 0.144), 1e-6) << a.name;
    }
    EXPECT_EQ(aiSilhouetteMask(QStringLiteral("dumbbell"), 0, 0.5, 0.16, 0.03), 0.0);
    EXPECT_EQ(aiSilhouetteMask(QStringLiteral("Fish "), 0.3, 0.3, 0.1, 0.09),
              aiSilhouetteMask(QStringLiteral("fish"), 0.3, 0.3, 0.1, 0.09));
    // Weighted overlaps never exceed 1; a lone weighted primitive gives its weight.
    for (double x = -1; x <= 1; x += 0.05)
        for (double y = -1; y <= 1; y += 0.05)
            EXPECT_LE(aiSilhouetteMask(QStringLiteral("crab"), x, y, 0.05, 0.045), 1.0);
    EXPECT_NEAR(aiSilhouetteMask(QStringLiteral("portrait_head"), -0.14, 0.26 + 0.0, 0.16, 0.144), 1.0, 1e-12);
    // Pruned evaluation equals the plain maximum of the weighted primitives.
    for (double x = -1; x <= 1; x += 0.1) {
        for (double y = -1; y <= 1; y += 0.1) {
            const double t = 0.16;
            double want = 0;
            auto S = [&](double x1, double y1, double x2, double y2, double k, double w) {
                want = std::max(want, w * aiSegmentGlow(x, y, x1, y1, x2, y2, k * t));
            };
            want = std::max(want, aiEllipseMask(x, y, 0, 0, 0.5, 0.5, 0.144));
            S(-0.48, 0, 0.48, 0, 0.5, 0.75);
            S(0, -0.48, 0, 0.48, 0.5, 0.75);
            S(-0.28, -0.42, 0.28, 0.42, 0.45, 0.65);
            S(0.28, -0.42, -0.28, 0.42, 0.45, 0.65);
            EXPECT_NEAR(aiSilhouetteMask(QStringLiteral("basketball"), x, y, t, 0.144), std::min(want, 1.0), 1e-12);
        }
    }
}

// Values worked by hand from the pattern formulas.
TEST(AiTemplate, IntensityAtChosenPoints)
{
    const AiEffectSpec base = AiEffectSpec::defaultSpec();
    auto with = [&](int mode) {
        AiEffectSpec s = base;
        s.mode = mode;
        return s;
    };
    // Ripple at the centre, t = 0: w = 0.5, ring = exp(−7.84 · 0.3025).
    EXPECT_NEAR(AiDynamicEffect::templateIntensity(with(0), 0, 0, 0, 0), 0.275 + std::exp(-7.84 * 0.3025), 1e-9);
    // Heart at the centre, t = 0: f = (0.35² − 1)³, G = 1.15625, pulse 0.75.
    const double f = std::pow(0.35 * 0.35 - 1, 3);
    EXPECT_NEAR(AiDynamicEffect::templateIntensity(with(6), 0, 0, 0, 0),
                1.15625 * (std::exp(-12.76 * std::abs(f)) + 0.45) * 0.75, 1e-9);
    // Scan at (0, 0.2, 0), t = 0: b = 0.2, ρ = 0.
    EXPECT_NEAR(AiDynamicEffect::templateIntensity(with(1), 0, 0.2, 0, 0),
                std::exp(-(30 * 0.16 + 8) * 0.2) * (1 + 0.55), 1e-9);
    // Beam at (0.5, −1, 0), t = 0: b = 0.5, the fade is 1.
    EXPECT_NEAR(AiDynamicEffect::templateIntensity(with(5), 0.5, -1, 0, 0), std::exp(-(36 * 0.16 + 8) * 0.5), 1e-9);
    // Crab at its body centre, t = 0: mask 1, G = 1.15625 at the origin
    // only, so the point is (0, −0.04): worked in full below.
    AiEffectSpec crab = with(10);
    crab.maskId = QStringLiteral("crab");
    const double x = 0, y = -0.04;
    const double g = ((0.5 * std::sin((13 * x + 17 * y) * 1.8) + 0.5) * 0.75 + 0.25) * 0.25 + 1;
    const double band = 0.3 * std::sin((y + 1) * 8) + 0.7;
    EXPECT_NEAR(AiDynamicEffect::templateIntensity(crab, x, y, 0, 0), std::min(1.0, g * band * 0.75), 1e-9);
    // Four hearts: a 2 × 2 grid of cell 0.71; at the top-left centre the
    // first instance is evaluated at its own origin.
    AiEffectSpec four = with(6);
    four.setParamValue(QStringLiteral("count"), 4);
    const double cx = -0.75 + 0.045 * std::sin(0.0), cy = 0.675 + 0.035;
    const double single = AiDynamicEffect::templateIntensity(with(6), 0, 0, 0, 0);
    EXPECT_NEAR(AiDynamicEffect::templateIntensity(four, cx, cy, 0, 0), std::min(1.0, 0.92 * single), 2.0 / 255);
    // Every value stays in [0, 1], for every mode, anywhere.
    for (int mode = 0; mode <= 13; ++mode)
        for (double p = -1; p <= 1; p += 0.25)
            for (double t : {0.0, 1.7, 55.5}) {
                const double v = AiDynamicEffect::templateIntensity(with(mode), p, -p * 0.5, p * 0.3, t);
                EXPECT_GE(v, 0.0);
                EXPECT_LE(v, 1.0);
            }
}

// The count-64 crab as a frame draws it, instances and their quiet parts
// left out, against the sum of every instance: within 1/255.
TEST(AiTemplate, InstancesLeftOutStayWithinOneStep)
{
    AiEffectSpec s = AiEffectSpec::defaultSpec();
    s.mode = 10;
    s.maskId = QStringLiteral("crab");
    s.setParamValue(QStringLiteral("count"), 64);
    s.setParamValue(QStringLiteral("sparkle"), 1.5);
    s.setParamValue(QStringLiteral("speed"), 0.05);
    AiDynamicEffect layer(s, QString(), QString());
    const double t = 2.3;
    layer.setPhase(t);
    const int X = 41, Y = 23;
    std::vector<int> words(size_t(2 * X * Y), 1);
    std::vector<int*> rows(Y);
    for (int y = 0; y < Y; ++y)
        rows[size_t(y)] = &words[size_t(y) * 2 * X];
    int** plane = rows.data();
    layer.setTmpShape(&plane, X, Y, 1);
    ASSERT_TRUE(layer.RenderFrame());

    AiEffectSpec one = s;
    one.setParamValue(QStringLiteral("count"), 1);
    auto full = [&](double x, double y) {
        const double cell = 0.22;
        double acc = 0;
        for (int i = 0; i < 64; ++i) {
            AiEffectSpec c = one;
            c.setParamValue(QStringLiteral("variant"), i);
            c.setParamValue(QStringLiteral("rotation"), ((i % 5) - 2) * 0.16);
            const double cx = (i % 8) * 1.5 / 7 - 0.75 + 0.045 * std::sin(1.37 * i + 0.35 * t);
            const double cy = 0.675 - (i / 8) * 1.35 / 7 + 0.035 * std::cos(1.91 * i + 0.31 * t);
            acc += 0.92 * AiDynamicEffect::templateIntensity(c, (x - cx) / cell, (y - cy) / cell, 0, t + 0.23 * i);
            if (acc > 1)
                return 1.0;
            if (acc >= 0.995)
                break;
        }
        return acc;
    };
    int worst = 0;
    for (int j = 0; j < Y; ++j) {
        for (int i = 0; i < X; ++i) {
            const double v = full(i * 2.0 / (X - 1) - 1, 1 - j * 2.0 / (Y - 1)); // row 0 is the top
            const int want = v <= 0.01 ? 0 : int(255 * v);
            const int got = int(quint32(rows[size_t(j)][i]) >> 24);
            worst = std::max(worst, std::abs(got - want));
        }
    }
    EXPECT_LE(worst, 1);
}
