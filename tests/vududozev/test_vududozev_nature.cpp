// The Nature stages: the kit's table over the landed stages, the aurora's
// seeded sky stars against the reference generator, its curtain buffer's
// size clamps and its blur on a small fixture.
#include "NatureStages.h"
#include "PainterCatalogue.h"

#include <QPainterPath>

#include "StageTestKit.h"

#include <memory>

namespace naturetests {

// The Nature rows whose stages have landed (the rest still draw the
// placeholder).
PresetTable landedNatureRows()
{
    PresetTable all;
    appendNaturePresets(all);
    PresetTable landed;
    for (const Preset& row : all) {
        std::unique_ptr<StageWidget> stage(row.factory(nullptr));
        if (QByteArray(stage->metaObject()->className()) != "PlaceholderStage")
            landed.append(row);
    }
    return landed;
}

} // namespace naturetests

TEST(NatureKit, AtStart)
{
    const PresetTable rows = naturetests::landedNatureRows();
    ASSERT_GE(rows.size(), 4);
    EXPECT_EQ(rows.first().id, "aurora");
    stagetestkit::KitOptions o;
    o.times = {0.0};
    stagetestkit::runStageKit(rows, o);
}

TEST(NatureKit, AtTwoAndAHalfSeconds)
{
    stagetestkit::KitOptions o;
    o.times = {2.5};
    stagetestkit::runStageKit(naturetests::landedNatureRows(), o);
}

TEST(NatureKit, AtLongUptime)
{
    stagetestkit::KitOptions o;
    o.times = {1e7};
    stagetestkit::runStageKit(naturetests::landedNatureRows(), o);
}

TEST(SeededLayouts, AuroraStarsKeepTheirLeadingStarsAndSparklesFollowThem)
{
    AuroraStage aurora;
    auto reference = [](int stars, int sparkles, QVector<QPointF>& pos, QVector<double>& bright, QVector<double>& seeds) {
        stagetestkit::ReferenceRandom ref(41120);
        for (int i = 0; i < stars; ++i) {
            const double y = ref.bounded(10000) / 10000.0;
            const double x = ref.bounded(10000) / 10000.0;
            pos.append(QPointF(x, y));
            bright.append(0.25 + 0.75 * ref.bounded(1000) / 1000.0);
        }
        for (int i = 0; i < sparkles; ++i)
            seeds.append(ref.bounded(10000) / 10000.0);
    };
    const struct
    {
        double density;
        int stars, sparkles, layers;
    } cases[] = {{1.0, 170, 26, 4}, {2.0, 340, 52, 8}, {0.25, 43, 7, 1}, {3.0, 510, 78, 8}};
    for (const auto& c : cases) {
        aurora.setDensity(c.density);
        aurora.ensureTables();
        QVector<QPointF> pos;
        QVector<double> bright, seeds;
        reference(c.stars, c.sparkles, pos, bright, seeds);
        EXPECT_EQ(aurora.starPositions, pos) << c.density;
        EXPECT_EQ(aurora.starBrightness, bright) << c.density;
        EXPECT_EQ(aurora.sparkleSeeds, seeds) << c.density;
        EXPECT_EQ(aurora.layers.size(), c.layers) << c.density;
        // A rebuilt table invalidates the sky.
        EXPECT_EQ(aurora.skySize, QSize(-1, -1)) << c.density;
    }
}

TEST(AuroraCurtains, BufferSizeIsClampedToItsRange)
{
    const struct
    {
        QSize canvas;
        QSize buffer;
    } cases[] = {
        {QSize(320, 180), QSize(200, 120)}, {QSize(918, 540), QSize(417, 245)},
        {QSize(1920, 1080), QSize(560, 320)}, {QSize(32, 540), QSize(200, 245)}, {QSize(1, 1), QSize(200, 120)},
    };
    for (const auto& c : cases) {
        AuroraStage aurora;
        aurora.setCanvasSize(c.canvas);
        QImage img;
        aurora.renderInto(img);
        EXPECT_EQ(aurora.curtainImage.size(), c.buffer) << c.canvas.width() << "x" << c.canvas.height();
        EXPECT_EQ(aurora.skyImage.size(), c.canvas);
    }
}

TEST(AuroraCurtains, BlurIsOneTwoOneAcrossThenDownWithClampedEdges)
{
    // One bright pixel in the middle of a 3 × 3 buffer spreads as the outer
    // product of [1 2 1] / 4 with itself; the corners see it once.
    QImage img(3, 3, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    img.setPixel(1, 1, qRgba(160, 80, 0, 160));
    AuroraStage::blurCurtains(img);
    const int weight[3] = {1, 2, 1};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Integer shifts after each pass: (v·w1 >> 2)·w2 >> 2.
            const int wx = weight[x];
            const int wy = weight[y];
            const QRgb px = img.pixel(x, y);
            EXPECT_EQ(qAlpha(px), ((160 * wx) >> 2) * wy >> 2) << x << "," << y;
            EXPECT_EQ(qRed(px), ((160 * wx) >> 2) * wy >> 2) << x << "," << y;
            EXPECT_EQ(qGreen(px), ((80 * wx) >> 2) * wy >> 2) << x << "," << y;
        }
    }
    // An edge pixel counts its clamped neighbour twice: a full row stays.
    QImage row(3, 3, QImage::Format_ARGB32_Premultiplied);
    row.fill(qRgba(100, 100, 100, 100));
    AuroraStage::blurCurtains(row);
    EXPECT_EQ(row.pixel(0, 0), qRgba(100, 100, 100, 100));
    // Buffers of two pixels or fewer across are left as they are.
    QImage narrow(2, 3, QImage::Format_ARGB32_Premultiplied);
    narrow.fill(Qt::transparent);
    narrow.setPixel(0, 1, qRgba(255, 255, 255, 255));
    const QImage before = narrow;
    AuroraStage::blurCurtains(narrow);
    EXPECT_EQ(narrow, before);
}

TEST(AuroraCurtains, PixelsArePremultipliedAndTheEdgeIsLit)
{
    AuroraStage aurora;
    aurora.setCanvasSize(QSize(440, 264));
    QImage buffer(200, 120, QImage::Format_ARGB32_Premultiplied);
    buffer.fill(Qt::transparent);
    aurora.fillCurtains(buffer, 1.0);
    int lit = 0;
    for (int y = 0; y < buffer.height(); ++y) {
        for (int x = 0; x < buffer.width(); ++x) {
            const QRgb px = buffer.pixel(x, y);
            if (qAlpha(px) == 0)
                continue;
            ++lit;
            ASSERT_LE(qRed(px), qAlpha(px));
            ASSERT_LE(qGreen(px), qAlpha(px));
            ASSERT_LE(qBlue(px), qAlpha(px));
        }
    }
    EXPECT_GT(lit, 1000);
    // Just above the first curtain's lower edge the field is lit; far below
    // all edges it is empty.
    const double X = 100.5 / 200;
    double lowest = 0;
    for (const AuroraLayer& L : aurora.layers)
        lowest = std::max(lowest, curtainEdge(X, L, 1.0) * 120);
    const int edge = int(curtainEdge(X, aurora.layers[0], 1.0) * 120);
    EXPECT_GT(qAlpha(buffer.pixel(100, edge - 1)), 0);
    if (lowest + 4 < 120) {
        EXPECT_EQ(qAlpha(buffer.pixel(100, int(lowest) + 4)), 0);
    }
}
