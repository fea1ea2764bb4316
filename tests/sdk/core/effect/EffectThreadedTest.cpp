// Frames render on worker threads while the GUI thread edits the layers'
// settings the way the inspector, the map dialog, the panels, the project
// reader and the effect queue do. Run under ThreadSanitizer in CI.
#include "EffectTestSupport.h"
#include "IEffect.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using effect_test::LayerBuffer;

namespace {

// A pixel effect that keeps its own settings the documented way: a scalar as
// an atomic, a text copied under the settings lock once per frame.
class GradientEffect : public IRender
{
public:
    void setStep(int s) { m_step.store(s); }
    void setLabel(const QString& text)
    {
        auto lock = lockSettings();
        m_label = text;
    }

    void AnimateReset() override { m_frames.store(0); }

    bool RenderFrame() override
    {
        if (!IRender::RenderFrame())
            return false;
        int*** buf = nullptr;
        int x = 0, y = 0, z = 0;
        QString label;
        {
            auto lock = lockSettings();
            buf = layerBuffer;
            x = sizeX;
            y = sizeY;
            z = sizeZ;
            label = unsharedCopy(m_label);
        }
        const int step = m_step.load();
        const int phase = m_frames++ + label.size();
        for (int pz = 0; pz < z; ++pz)
            for (int py = 0; py < y; ++py)
                for (int px = 0; px < x; ++px)
                    buf[pz][py][px] = int(0xFF000000u | unsigned((px * step + phase) & 0xFF) << 16
                                          | unsigned((py * 37) & 0xFF) << 8 | unsigned(pz * 90));
        return true;
    }

private:
    std::atomic<int> m_step{3};
    QString m_label;
    std::atomic<int> m_frames{0};
};

qint64 fixedClock()
{
    return 1234567;
}

const char* const kLayerXml =
    "<L><RItem RType=\"2\" MapPos=\"1,-1,0\"><Alpha>200</Alpha><OutputBrightness>180</OutputBrightness>"
    "<CommonBlur>4</CommonBlur><CommonColorSwap> gbr </CommonColorSwap><CommonColorMask>RGW</CommonColorMask>"
    "<MapSize>80,90,100</MapSize><MapRotation>0,0,45</MapRotation><MapRotationMode>0,0,1</MapRotationMode>"
    "<MapTileCount>2</MapTileCount><MapTileMode>3</MapTileMode></RItem></L>";

void readLayer(IEffect& e)
{
    QXmlStreamReader r(QString::fromLatin1(kLayerXml));
    while (!r.atEnd() && !(r.isStartElement() && r.name() == QLatin1String("RItem")))
        r.readNext();
    e.ReadSettingIn(&r);
}

// One GUI-thread edit of the kinds that race with render tasks.
void edit(std::vector<std::unique_ptr<GradientEffect>>& effects, int i)
{
    GradientEffect& e = *effects[size_t(i) % effects.size()];
    GradientEffect& other = *effects[size_t(i + 1) % effects.size()];
    static const char* const swaps[] = {"BGR", "WBGR", "", "rg", "GRB"};
    static const char* const masks[] = {"R", "", "GBW", "RGB"};
    switch (i % 9) {
    case 0: {
        auto lock = e.lockSettings();  // the inspector's Common FX menu
        e.CommonColorSwap = QString::fromLatin1(swaps[i % 5]);
        e.CommonColorMask = QString::fromLatin1(masks[i % 4]);
        e.CommonBlur = i % 7;
        e.CommonKaleidoscope = (i % 3) * 6;
        e.AnimateReset();
        break;
    }
    case 1: {
        auto lock = e.lockSettings();  // a map-dialog handler
        e.MapSize[0] = 20 + i % 80;
        e.MapRotation[2] = i % 360;
        e.MapRotationMode[2] = i % 2;
        e.MapTileCount = 1 + i % 3;
        e.MapTileMode = i % 9;
        e.clearPending = true;
        break;
    }
    case 2:
        e.setPosition(i % 5 - 2, i % 3 - 1, 0);
        e.requestBufferClear();
        break;
    case 3:
        e.setOpacity(i % 256);
        e.setOutputBrightness(i % 300);
        break;
    case 4:
        readLayer(e);
        break;
    case 5:
        e.copyCommonSettingsTo(&other);
        break;
    case 6:
        e.resetCommonFx();
        break;
    case 7:
        e.setStep(1 + i % 5);
        e.setLabel(QString(i % 11, QLatin1Char('x')));
        break;
    case 8: {
        lumensdk::CommonFxSettings s = other.commonFxSettings();
        s.CommonStyle = i % 5;
        s.CommonQuantize = i % 4;
        e.setCommonFxSettings(s);
        break;
    }
    }
}

} // namespace

TEST(EffectThreads, SettingsChangeWhileFramesRender)
{
    IEffect::setEpochClock(&fixedClock);
    constexpr int kLayers = 3;
    std::vector<std::unique_ptr<GradientEffect>> effects;
    std::vector<std::unique_ptr<LayerBuffer>> buffers;
    for (int i = 0; i < kLayers; ++i) {
        effects.push_back(std::make_unique<GradientEffect>());
        buffers.push_back(std::make_unique<LayerBuffer>(8, 6, 2));
        buffers.back()->markAll();
        buffers.back()->bindTo(*effects.back());
    }

    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kLayers; ++i) {
        workers.emplace_back([&, i] {
            GradientEffect& e = *effects[size_t(i)];
            while (!stop.load()) {
                if (e.RenderFrame())
                    e.applyCommonPostProcess();
                ++frames;
            }
        });
    }
    // What the layer stack reads while it blends.
    workers.emplace_back([&] {
        int sink = 0;
        while (!stop.load()) {
            for (auto& e : effects) {
                sink += e->outputBrightness() + e->Opacity() + int(e->mapPosition().x()) + e->getRType();
                sink += e->hasCommonFx() ? 1 : 0;
            }
        }
        EXPECT_GE(sink, 0);
    });

    for (int i = 0; i < 3000; ++i)
        edit(effects, i);
    // Keep editing until every layer has rendered a few frames alongside.
    for (int i = 3000; frames.load() < 30 * kLayers; ++i)
        edit(effects, i);
    stop = true;
    for (std::thread& t : workers)
        t.join();

    // With the edits over, a frame on a worker thread sees the final settings:
    // it equals the same frame rendered here.
    GradientEffect& e = *effects[0];
    readLayer(e);
    e.setStep(2);
    e.setLabel(QStringLiteral("done"));
    GradientEffect twin;
    e.copyCommonSettingsTo(&twin);
    twin.setStep(2);
    twin.setLabel(QStringLiteral("done"));
    LayerBuffer twinBuffer(8, 6, 2);
    twinBuffer.markAll();
    twinBuffer.bindTo(twin);

    e.AnimateReset();

    std::thread([&] {
        e.RenderFrame();
        e.applyCommonPostProcess();
    }).join();
    twin.RenderFrame();
    twin.applyCommonPostProcess();
    EXPECT_EQ(buffers[0]->words(), twinBuffer.words());

    IEffect::setEpochClock(nullptr);
}
