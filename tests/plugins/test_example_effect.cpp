// The SDK example's effect, compiled from the example's own source: its one
// saved setting, its frame count, its running flag and its clone.
#include "ExampleEffect.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Reads the settings of <layer .../> with the given attribute text, or of a
// layer without the attribute when text is null.
ExampleEffect* readLayer(ExampleEffect& effect, const char* text)
{
    const QString xml = text ? QStringLiteral("<layer brightness=\"%1\" other=\"9\"/>").arg(QString::fromUtf8(text))
                             : QStringLiteral("<layer other=\"9\"/>");
    QXmlStreamReader reader(xml);
    reader.readNextStartElement();
    ExampleEffect* result = effect.ReadSettingIn(&reader);
    // The reader stays on the element it was given.
    EXPECT_TRUE(reader.isStartElement());
    EXPECT_EQ(reader.name(), QLatin1String("layer"));
    return result;
}

QString writtenLayer(ExampleEffect& effect)
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartElement(QStringLiteral("layer"));
    EXPECT_EQ(effect.WriteSettingOut(&writer), nullptr);
    writer.writeEndElement();
    return xml;
}

} // namespace

TEST(ExampleEffect, FreshEffectCountsFramesAndWritesItsBrightness)
{
    ExampleEffect effect;
    EXPECT_EQ(effect.effectId(), QStringLiteral("com.revudazede.effects.example"));
    EXPECT_EQ(effect.title(), QStringLiteral("Example Effect"));
    EXPECT_FALSE(effect.isActive());
    EXPECT_EQ(effect.frameCount, 0);
    EXPECT_TRUE(effect.RenderFrame());
    EXPECT_EQ(effect.frameCount, 1);
    EXPECT_EQ(writtenLayer(effect), QStringLiteral("<layer brightness=\"100\"/>"));
}

TEST(ExampleEffect, BrightnessAttributeReadsAsDecimalOrZeroOrLeavesTheValue)
{
    const struct
    {
        const char* text; // null: no attribute
        int start;
        int expected;
    } cases[] = {
        {"42", 100, 42},
        {"-7", 100, -7},
        {"abc", 100, 0},
        {"2147483648", 100, 0}, // beyond 32 bits
        {"12.5", 100, 0},
        {"", 55, 55},
        {nullptr, 55, 55},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        ExampleEffect effect;
        effect.brightness = c.start;
        EXPECT_EQ(readLayer(effect, c.text), &effect);
        EXPECT_EQ(effect.brightness, c.expected);
    }
    // A written value reads back.
    ExampleEffect source;
    source.brightness = -7;
    QXmlStreamReader reader(writtenLayer(source));
    reader.readNextStartElement();
    ExampleEffect copy;
    copy.ReadSettingIn(&reader);
    EXPECT_EQ(copy.brightness, -7);
}

TEST(ExampleEffect, CloneAfterThreeActiveFramesKeepsCountFlagAndBrightness)
{
    ExampleEffect effect;
    effect.StartContinue(3);
    effect.brightness = 42;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(effect.RenderFrame());
    std::unique_ptr<ExampleEffect> clone(effect.cloneNewObj());
    ASSERT_NE(clone.get(), &effect);
    EXPECT_EQ(clone->frameCount, 3);
    EXPECT_TRUE(clone->isActive());
    EXPECT_EQ(clone->brightness, 42);
    // The copy is its own: the original goes on apart.
    effect.RenderFrame();
    effect.StopPause(0);
    EXPECT_EQ(clone->frameCount, 3);
    EXPECT_TRUE(clone->isActive());
}

TEST(ExampleEffect, RunningFlagIgnoresTheArgumentAndLeavesTheRest)
{
    for (int argument : {5, 0, -1}) {
        SCOPED_TRACE(argument);
        ExampleEffect effect;
        effect.RenderFrame();
        effect.StartContinue(argument);
        EXPECT_TRUE(effect.isActive());
        effect.StopPause(argument);
        EXPECT_FALSE(effect.isActive());
        EXPECT_EQ(effect.frameCount, 1);
        EXPECT_EQ(effect.brightness, 100);
        // Frames count whether running or not.
        EXPECT_TRUE(effect.RenderFrame());
        EXPECT_EQ(effect.frameCount, 2);
    }
}
