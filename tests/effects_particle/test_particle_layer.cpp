// Each particle effect, made by its plug-in library, plays as a layer of a
// layer stack on a 64 × 32 map of RGB fixtures: the composed colours reach
// the fixtures, and a strip of frames as the fixtures show them is saved.
#include "ParticleTestSupport.h"

#include "EffectRegistry.h"
#include "EffectSendManager.h"
#include "LampRecord.h"
#include "LayoutFlags.h"
#include "MapLayout.h"
#include "MapRender.h"
#include "PluginInterfaces.h"
#include "RenderOutput.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QReadLocker>

#include <gtest/gtest.h>

#include <memory>

using namespace particletest;

namespace {

constexpr int kX = 64;
constexpr int kY = 32;

// A 64 × 32 × 1 map with an RGB fixture in every cell but one column
// (x = 10), 170 fixtures to a universe; the process-wide pointers point at it.
class Map
{
public:
    Map()
    {
        g_layoutQuietRebuild() = false;
        g_layoutClearing() = false;
        layout = std::make_unique<MapLayout>();
        layout->LengthX = kX;
        layout->WidthY = kY;
        layout->HeightZ = 1;
        int n = 0;
        for (int y = 1; y <= kY; ++y)
            for (int x = 1; x <= kX; ++x) {
                if (x == kEmptyColumn + 1)
                    continue;
                layout->createLampItem(x, y, 1, 1 + n / 170, (n % 170) * 3 + 1, LampRGB, n + 1, LampPlain, nullptr, 0,
                                       false);
                ++n;
            }
        layout->rebuildPatchTable(false);
        manager = std::make_unique<EffectSendManager>();
        manager->CurMat = QVector3D(kX, kY, 1);
        g_mapLayout() = layout.get();
        g_effectSendManager() = manager.get();
    }
    ~Map()
    {
        setActiveMapRender(nullptr);
        g_effectSendManager() = nullptr;
        manager.reset();
        g_mapLayout() = nullptr;
        layout.reset();
    }

    // The fixtures' colours as the output reads them, one RGB per cell
    // (black where no fixture is).
    QImage picture() const
    {
        QImage image(kX, kY, QImage::Format_RGB32);
        image.fill(Qt::black);
        QReadLocker lock(&layout->patchLock);
        for (int u = 1; u < kPatchRows; ++u) {
            int** row = layout->patchTable[u];
            const int count = patchRowCount(row, layout->patchByUniverse.at(u).patchedFixtures.size());
            for (int j = 0; j < count; ++j) {
                const int* slot = row[j];
                image.setPixel(slot[PatchX] - 1, slot[PatchY] - 1,
                               qRgb(slot[PatchRed], slot[PatchGreen], slot[PatchBlue]));
            }
        }
        return image;
    }

    static constexpr int kEmptyColumn = 10;
    std::unique_ptr<MapLayout> layout;
    std::unique_ptr<EffectSendManager> manager;
};

class ParticleLayers : public ::testing::TestWithParam<Kind>
{
};

std::string kindName(const ::testing::TestParamInfo<Kind>& info)
{
    return info.param.name;
}

EffectRegistry& scannedRegistry()
{
    static EffectRegistry* registry = [] {
        auto* r = new EffectRegistry;
        r->scanDirectory(QStringLiteral(EFFECTS_DIR), nullptr);
        return r;
    }();
    return *registry;
}

TEST_P(ParticleLayers, PlaysAsALayerOfTheStack)
{
    const Kind& k = GetParam();
    IEffectPlugin* plugin = scannedRegistry().pluginByLegacyRType(k.rtype);
    ASSERT_NE(plugin, nullptr);
    Map map;
    effectsAppClosing() = false;
    MapRender stack;
    stack.StartMapRender(0);
    stack.exitAndWait(1000);
    auto* effect = dynamic_cast<IEffect*>(plugin->create());
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(stack.AddRender(effect));
    EXPECT_EQ(effect->layoutMatrix(), QVector3D(kX, kY, 1));

    const int scale = 4;
    const int shots = 6;
    QImage strip(kX * scale * shots + (shots - 1) * 4, kY * scale, QImage::Format_RGB32);
    strip.fill(Qt::darkGray);
    QPainter painter(&strip);
    int litFrames = 0;
    // The Firework is shown from its first burst, the others once running.
    const int warmUp = k.variant == particleburst::Firework ? 0 : 60;
    for (int f = 0; f < warmUp; ++f)
        ASSERT_TRUE(stack.renderFrameSynchronously());
    for (int shot = 0; shot < shots; ++shot) {
        for (int f = 0; f < 5; ++f)
            ASSERT_TRUE(stack.renderFrameSynchronously());
        const QImage frame = map.picture();
        bool lit = false;
        for (int y = 0; y < kY; ++y) {
            // no fixture, no colour
            ASSERT_EQ(frame.pixel(Map::kEmptyColumn, y), qRgb(0, 0, 0));
            for (int x = 0; x < kX; ++x)
                lit = lit || (frame.pixel(x, y) & 0xFFFFFFu) != 0;
        }
        litFrames += lit ? 1 : 0;
        painter.drawImage(QRect(shot * (kX * scale + 4), 0, kX * scale, kY * scale), frame);
    }
    painter.end();
    EXPECT_GE(litFrames, shots - 1);

    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    const QString path = QStringLiteral(SCREENSHOT_DIR "/particle_layer_%1.png").arg(QLatin1String(k.name));
    EXPECT_TRUE(strip.save(path)) << path.toStdString();
    EXPECT_EQ(stack.removeAllLayersSynchronously(true), 1);
}

INSTANTIATE_TEST_SUITE_P(All, ParticleLayers, ::testing::ValuesIn(kinds()), kindName);

} // namespace
