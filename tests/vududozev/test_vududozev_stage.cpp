// The stage base and the shared drawing helpers.
#include "StageWidget.h"
#include "VududoZevFixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <thread>

namespace {

// The noise hash written again from its definition, apart from the code.
double referenceHash(quint32 seed, int x, int y)
{
    uint32_t h = static_cast<uint32_t>(x) * 374761393u;
    h += static_cast<uint32_t>(y) * 668265263u;
    h += seed * 144665u;
    h ^= h >> 13;
    h *= 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFu) / 65535.0;
}

FixtureStage* newStage()
{
    return new FixtureStage(true, false, nullptr);
}

} // namespace

TEST(StageBase, DefaultsAndSetters)
{
    std::unique_ptr<FixtureStage> s(newStage());
    EXPECT_EQ(s->parent(), nullptr);
    EXPECT_EQ(s->glow, QColor(0x4F, 0xD1, 0xFF));
    EXPECT_FALSE(s->lightTheme);
    EXPECT_EQ(s->canvasSize, QSize(320, 180));

    s->setCanvasSize(QSize(0, -5));
    EXPECT_EQ(s->canvasSize, QSize(1, 1));
    EXPECT_EQ(s->resizes, 1);
    EXPECT_EQ(s->lastResize, QSizeF(1, 1));
    s->pixelRatio = 2.0;
    s->setCanvasSize(QSize(1, 1));
    EXPECT_EQ(s->resizes, 1);
    EXPECT_EQ(s->pixelRatio, 2.0);

    s->advance(0);
    s->advance(-0.1);
    EXPECT_EQ(s->steps, 0);
    s->setSpeed(2);
    s->advance(0.5);
    EXPECT_DOUBLE_EQ(s->time, 1.0);
    EXPECT_DOUBLE_EQ(s->lastStep, 1.0);
    s->resetTime();
    EXPECT_EQ(s->time, 0.0);
    EXPECT_EQ(s->steps, 1);

    // Not-a-number and infinity are rejected, ranges clamp.
    const double nan = std::nan("");
    s->setSpeed(nan);
    s->setDensity(std::numeric_limits<double>::infinity());
    s->setValue(nan);
    EXPECT_EQ(s->speed, 2.0);
    EXPECT_EQ(s->density, 1.0);
    EXPECT_EQ(s->value, 0.5);
    s->advance(nan);
    EXPECT_EQ(s->time, 0.0);
    s->setSpeed(100);
    s->setQuality(0.1);
    s->setDensity(0.1);
    s->setValue(3);
    s->setCornerRadius(-4);
    EXPECT_EQ(s->speed, 8.0);
    EXPECT_EQ(s->quality, 0.3);
    EXPECT_EQ(s->density, 0.25);
    EXPECT_EQ(s->value, 1.0);
    EXPECT_EQ(s->cornerRadius, 0.0);
}

TEST(StageBase, ColoursThemeAndSignals)
{
    std::unique_ptr<FixtureStage> s(newStage());
    QSignalSpy accentSpy(s.get(), &StageWidget::accentColorChanged);
    QSignalSpy bgSpy(s.get(), &StageWidget::backgroundColorChanged);
    s->setAccent(QColor());
    EXPECT_EQ(accentSpy.count(), 0);
    s->setAccent(Qt::red);
    s->setAccent(Qt::red);
    EXPECT_EQ(accentSpy.count(), 1);

    const QColor c(10, 20, 30);
    s->setBackground(c, QColor());
    EXPECT_EQ(s->bg0, c);
    EXPECT_EQ(s->bg1, c);
    EXPECT_EQ(bgSpy.count(), 1);
    s->setBackground(QColor(), Qt::white);
    EXPECT_EQ(s->bg0, c);

    // Exactly 0.55 mean lightness is dark.
    const QColor l55 = QColor::fromHslF(0.0, 0.0, 0.55);
    s->setBackground(l55, l55);
    EXPECT_NEAR((s->bg0.lightnessF() + s->bg1.lightnessF()) / 2, 0.55, 0.003);
    EXPECT_EQ(s->lightTheme, (s->bg0.lightnessF() + s->bg1.lightnessF()) / 2 > 0.55);

    s->setBackground(Qt::white, Qt::white);
    EXPECT_TRUE(s->lightTheme);
    s->setAccent(QColor::fromHsvF(200.0 / 360.0, 0.5, 1.0));
    EXPECT_NEAR(s->glow.hsvHueF() * 360, 200, 0.5);
    EXPECT_NEAR(s->glow.hsvSaturationF(), 0.625, 0.005);
    EXPECT_NEAR(s->glow.valueF(), 0.52, 0.005);
    s->setAccent(QColor::fromHsvF(0.5, 0.5, 0.2));
    EXPECT_NEAR(s->glow.valueF(), 0.18, 0.005);
    EXPECT_EQ(s->inkColor(), QColor(0x1A, 0x20, 0x2A));
    EXPECT_EQ(s->blendMode(), QPainter::CompositionMode_SourceOver);
}

TEST(StageBase, RenderPipeline)
{
    std::unique_ptr<FixtureStage> s(newStage());
    s->setCornerRadius(0);
    QImage img(10, 10, QImage::Format_RGB32);
    s->renderInto(img);
    EXPECT_EQ(img.size(), QSize(320, 180));
    EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
    const uchar* bits = img.constBits();
    s->renderInto(img);
    EXPECT_EQ(img.constBits(), bits);  // reused
    EXPECT_EQ(img.pixel(0, 0), s->glow.rgba());

    // Corners stay transparent outside a rounded clip.
    s->setCornerRadius(22);
    s->renderInto(img);
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_EQ(img.pixel(160, 90), s->glow.rgba());

    // Quality: reduced-size painting only above 80 × 60.
    struct Case { QSize canvas; double quality; bool reduced; };
    const Case cases[] = {{{320, 180}, 0.5, true}, {{150, 100}, 0.5, false}, {{320, 180}, 0.999, false}};
    for (const Case& c : cases) {
        std::unique_ptr<FixtureStage> q(newStage());
        q->setCanvasSize(c.canvas);
        q->setQuality(c.quality);
        QImage out;
        q->renderInto(out);
        EXPECT_EQ(out.size(), c.canvas);
        EXPECT_EQ(q->paints, 1);
    }
}

TEST(StageHelpers, GradientShadeCount)
{
    std::unique_ptr<FixtureStage> s(newStage());
    const QRectF r(0, 0, 100, 50);
    QLinearGradient g = s->backgroundGradient(r, QColor(), 0.5);
    ASSERT_EQ(g.stops().size(), 3);
    EXPECT_EQ(g.stops().at(0).second, s->bg0);
    EXPECT_EQ(g.stops().at(2).second, s->bg1);
    EXPECT_EQ(g.start(), r.topLeft());
    EXPECT_EQ(g.finalStop(), r.bottomRight());
    g = s->backgroundGradient(r, Qt::red, 2);
    EXPECT_EQ(g.stops().at(0).second.rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(g.stops().at(2).second.rgb(), QColor(Qt::red).rgb());

    EXPECT_EQ(s->backgroundShade(-3), QColor(0, 0, 0));
    const QColor half = s->backgroundShade(0.5);
    EXPECT_NEAR(half.redF(), (s->bg0.redF() + 1) / 2, 1e-3);

    struct C { int n; double density; int expected; };
    for (const C& c : {C{120, 0.25, 30}, C{3, 0.25, 1}, C{5, 0.25, 1}, C{0, 1, 1}, C{10, 3, 30}, C{7, 0.5, 4}}) {
        s->setDensity(c.density);
        EXPECT_EQ(s->scaledCount(c.n), c.expected) << c.n << " at " << c.density;
    }
}

TEST(StageHelpers, NoiseMatchesItsDefinition)
{
    EXPECT_EQ(latticeHash(0, 0, 0), 0.0);
    for (quint32 seed : {0u, 7u, 0xDEADBEEFu})
        for (int x : {-3, 0, 5, 100000})
            for (int y : {-7, 0, 11})
                EXPECT_EQ(latticeHash(seed, x, y), referenceHash(seed, x, y));
    EXPECT_EQ(valueNoise(9, 3, -2), latticeHash(9, 3, -2));
    EXPECT_EQ(fbmNoise(9, 1.3, 2.7, 0), 0.0);
    EXPECT_DOUBLE_EQ(fbmNoise(9, 1.3, 2.7, 1), valueNoise(9, 1.3, 2.7));
    const double mid = valueNoise(4, 0.5, 0.0);
    EXPECT_DOUBLE_EQ(mid, (latticeHash(4, 0, 0) + latticeHash(4, 1, 0)) / 2);
    const double v = fbmNoise(4, 12.25, 3.5, 5);
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
}

TEST(StageHelpers, TrailBuffers)
{
    QImage b;
    ensureTrailBuffer(b, QSizeF(0, 100), 1.0);
    EXPECT_TRUE(b.isNull());
    ensureTrailBuffer(b, QSizeF(10, 5), 1.0);
    ASSERT_EQ(b.size(), QSize(10, 5));
    b.fill(0xFF204080u);
    ensureTrailBuffer(b, QSizeF(10, 5), 1.0);
    EXPECT_EQ(b.pixel(3, 3), 0xFF204080u);
    ensureTrailBuffer(b, QSizeF(10, 5), 2.0);
    EXPECT_EQ(b.size(), QSize(20, 10));
    EXPECT_EQ(b.pixel(3, 3), 0u);

    b.fill(0xFF204080u);
    fadeTrailBuffer(b, 0);
    EXPECT_EQ(b.pixel(1, 1), 0xFF204080u);
    fadeTrailBuffer(b, 255);
    EXPECT_EQ(qAlpha(b.pixel(1, 1)), 0);
    b.fill(0xFF204080u);
    clearTrailBuffer(b);
    EXPECT_EQ(b.pixel(1, 1), 0u);
    QImage none;
    fadeTrailBuffer(none, 100);
    clearTrailBuffer(none);
    EXPECT_TRUE(none.isNull());
}

TEST(StageHelpers, GlowSpriteCache)
{
    EXPECT_TRUE(glowSprite(0, Qt::red).isNull());
    const QImage a = glowSprite(64, QColor(255, 0, 0, 100));
    const QImage b = glowSprite(64, QColor(255, 0, 0, 100));
    EXPECT_EQ(a.constBits(), b.constBits());
    EXPECT_EQ(a.size(), QSize(64, 64));
    // Next to the centre: between the stops 0 (alpha 100) and 0.28 (alpha 55).
    EXPECT_NEAR(qAlpha(a.pixel(32, 32)), 100 - 45 * 0.022 / 0.28, 2);
    EXPECT_EQ(qAlpha(a.pixel(0, 0)), 0);

    // Fill up to 513 entries; the next new key empties the cache first.
    for (int i = 0; glowSpriteCacheSize() < 513; ++i)
        glowSprite(2, QColor::fromRgba(0xFF000000u + static_cast<unsigned>(i)));
    EXPECT_EQ(glowSpriteCacheSize(), 513);
    glowSprite(3, Qt::green);
    EXPECT_EQ(glowSpriteCacheSize(), 1);
}

TEST(StageHelpers, TwoThreadsStampSprites)
{
    auto stamp = [](int offset) {
        for (int i = 0; i < 400; ++i) {
            const QImage img = glowSprite(4 + (i + offset) % 9, QColor::fromRgb(i % 256, 40, 90));
            EXPECT_FALSE(img.isNull());
        }
    };
    std::thread t1(stamp, 0);
    std::thread t2(stamp, 3);
    t1.join();
    t2.join();
}
