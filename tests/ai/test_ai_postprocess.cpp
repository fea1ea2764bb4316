// The local correction of a generated description from the user's prompt.
#include "AiObjectPresets.h"
#include "AiSpecPostProcess.h"

#include <gtest/gtest.h>

namespace {

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

AiEffectSpec corrected(const char* prompt, const std::function<void(AiEffectSpec&)>& before = {})
{
    AiEffectSpec s = AiEffectSpec::defaultSpec();
    if (before)
        before(s);
    aiPostProcessSpec(&s, u8(prompt));
    return s;
}

} // namespace

TEST(AiPostProcess, ObjectCounts)
{
    struct Case { const char* prompt; int count; } cases[] = {
        {"5辆蓝色汽车", 5}, {"10 个", 10}, {"255 stars", 25}, {"0 个", 1}, {"0 个 and 三只", 3}, {"99", 64},
        {"十个", 10}, {"二十只", 20}, {"十五朵", 15}, {"三十五个", 35}, {"两个", 2}, {"一二个", 1}, {"三", 1},
        {"", 1}, {"九十九个", 64}, {"七 朵", 7}, {"abc", 1}, {"x٣ y", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(aiObjectCountFromPrompt(u8(c.prompt)), c.count) << c.prompt;
    struct Digit { const char* ch; int value; } digits[] = {
        {"一", 1}, {"二", 2}, {"两", 2}, {"三", 3}, {"四", 4}, {"五", 5}, {"六", 6}, {"七", 7}, {"八", 8},
        {"九", 9}, {"十", 0}, {"a", 0},
    };
    for (const Digit& d : digits)
        EXPECT_EQ(chineseDigitValue(u8(d.ch).at(0)), d.value) << d.ch;
}

TEST(AiPostProcess, MasksModesAndColourFamilies)
{
    struct Mask { const char* prompt; int mode; const char* mask; } masks[] = {
        {"a football match", 0, "football"}, {"basketball", 0, "basketball"}, {"树叶", 0, "tree"},
        {"category", 0, "cat"}, {"planet", 0, "airplane"}, {"glowing sea", 11, "tree"}, {"glowing sea", 12, "portrait_head"},
        {"glowing sea", 3, ""}, {"a red BALL", 0, "ball"}, {"哑铃", 0, "dumbbell"}, {"人形", 0, "person_full"},
    };
    for (const Mask& m : masks)
        EXPECT_EQ(aiObjectMaskFromPrompt(u8(m.prompt), m.mode), QString::fromLatin1(m.mask)) << m.prompt;

    struct Mode { const char* prompt; const char* mask; int fallback; int mode; } modes[] = {
        {"", " Tree ", 0, 11}, {"", "leaf", 0, 11}, {"", "person_full", 0, 12}, {"", "airplane", 0, 10},
        {"start", "", 3, 9}, {"gray", "", 3, 5}, {"love it", "", 0, 6}, {"烟花", "", 0, 8}, {"螺旋", "", 0, 4},
        {"呼吸", "", 0, 3}, {"火焰", "", 0, 2}, {"nothing", "", 7, 7}, {"scan", "", 0, 1}, {"花瓣", "", 0, 7},
    };
    for (const Mode& m : modes)
        EXPECT_EQ(modeFromPrompt(u8(m.prompt), QString::fromLatin1(m.mask), m.fallback), m.mode) << m.prompt;

    struct Family { const char* prompt; bool found; QColor a; } families[] = {
        {"粉紫", true, QColor(255, 82, 176)}, {"青蓝", true, QColor(35, 138, 255)}, {"colored", true, QColor(255, 44, 54)},
        {"ORANGE", true, QColor(255, 126, 32)}, {"金毛", true, QColor(255, 204, 38)}, {"plain", false, QColor()},
        {"brown", true, QColor(150, 86, 42)}, {"black", true, QColor(48, 48, 72)},
    };
    for (const Family& f : families) {
        const AiColorFamily c = colorFamilyFromPrompt(u8(f.prompt));
        EXPECT_EQ(c.found, f.found) << f.prompt;
        if (f.found) {
            EXPECT_EQ(c.colorA, f.a) << f.prompt;
        }
    }
}

TEST(AiPostProcess, CorrectionStep)
{
    // 金毛: the dog preset, then the gold colours over the preset's.
    const AiEffectSpec dog = corrected("一只金毛狗");
    EXPECT_EQ(dog.templateId, QStringLiteral("dog"));
    EXPECT_EQ(dog.mode, 10);
    EXPECT_EQ(dog.colorA, QColor(255, 204, 38));
    EXPECT_EQ(dog.paramValue(QStringLiteral("count"), 0), 1);

    // The count parameter: limited to its range, or added.
    auto narrow = [](AiEffectSpec& s) {
        s.findParam(QStringLiteral("count"))->min = 2;
        s.findParam(QStringLiteral("count"))->max = 8;
    };
    EXPECT_EQ(corrected("20个星星", narrow).paramValue(QStringLiteral("count"), 0), 8);
    EXPECT_EQ(corrected("星星", narrow).paramValue(QStringLiteral("count"), 0), 2);
    const AiEffectSpec added = corrected("七朵花朵", [](AiEffectSpec& s) { s.parameters.clear(); });
    ASSERT_EQ(added.parameters.size(), 1);
    EXPECT_EQ(added.parameters[0].label, u8("数量"));
    EXPECT_EQ(added.parameters[0].max, 64);
    EXPECT_EQ(added.parameters[0].defaultValue, 7);
    EXPECT_EQ(added.parameters[0].value, 7);
    EXPECT_EQ(added.mode, 7);

    // Title and blend word.
    const AiEffectSpec titled = corrected("  a very long prompt about the sea and its waves ", [](AiEffectSpec& s) {
        s.title = QStringLiteral("  ");
        s.blendMode.clear();
    });
    EXPECT_EQ(titled.title, QStringLiteral("a very long prompt about"));
    EXPECT_EQ(titled.blendMode, QStringLiteral("screen"));
    EXPECT_EQ(corrected("", [](AiEffectSpec& s) { s.title.clear(); }).title, u8("AI 图片特效"));

    // The model's template still brings its preset; an object without a
    // preset only sets the mask and the mode.
    const AiEffectSpec cat = corrected("soft glow", [](AiEffectSpec& s) { s.templateId = QStringLiteral("cat"); });
    EXPECT_EQ(cat.maskId, QStringLiteral("cat"));
    EXPECT_EQ(cat.paramValue(QStringLiteral("scale"), 0), 0.96);
    const AiEffectSpec plane = corrected("an airplane");
    EXPECT_EQ(plane.maskId, QStringLiteral("airplane"));
    EXPECT_EQ(plane.mode, 10);
    EXPECT_TRUE(plane.templateId.isEmpty());
    const AiEffectSpec kept = corrected("an airplane", [](AiEffectSpec& s) {
        s.imageAsset.imagePath = QStringLiteral("x.png");
        s.maskId = QStringLiteral("mine");
    });
    EXPECT_EQ(kept.maskId, QStringLiteral("mine"));
    const AiEffectSpec plant = corrected("glowing", [](AiEffectSpec& s) { s.mode = 11; });
    EXPECT_EQ(plant.templateId, QStringLiteral("tree"));

    // Image strengths follow their parameters when the description has an image.
    const AiEffectSpec image = corrected("sea", [](AiEffectSpec& s) {
        s.imageAsset.imagePath = QStringLiteral("x.png");
        s.parameters.append(AiEffectParam(QStringLiteral("edge_glow"), QString(), 0, 2, 1.5));
    });
    EXPECT_EQ(image.imageAsset.edgeGlow, 1.5);
    EXPECT_EQ(image.imageAsset.alphaThreshold, 0.08);
    aiPostProcessSpec(nullptr, QStringLiteral("x"));
}
