#pragma once

// Small fixtures of the layer engine tests: fake effects and their plug-ins
// (registered in this test program's own registry), a pixel map with a few
// fixtures, and pixel helpers.

#include "EffectRegistry.h"
#include "EffectSendManager.h"
#include "IEffect.h"
#include "LayoutFlags.h"
#include "MapLayout.h"
#include "MapRender.h"
#include "PluginInterfaces.h"
#include "RenderOutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QReadLocker>
#include <QThread>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace engine_test {

inline quint32 argb(quint32 a, quint32 r, quint32 g, quint32 b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Fake effects alive in the process: a leak or a double delete shows here.
inline std::atomic<int>& liveFakes()
{
    static std::atomic<int> n{0};
    return n;
}

// A gate a render can be held at, to keep a frame in flight.
class Gate
{
public:
    void close()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_open = false;
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }
    // Called by the render: blocks while closed; counts the renders waiting.
    void pass()
    {
        std::unique_lock<std::mutex> l(m_mutex);
        ++m_waiting;
        m_cv.notify_all();
        m_cv.wait(l, [this] { return m_open; });
        --m_waiting;
    }
    // A render is held at the gate.
    bool held()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_waiting > 0;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = true;
    int m_waiting = 0;
};

// A pixel effect that fills every cell with one colour and keeps count.
class FakeEffect : public IRender
{
public:
    explicit FakeEffect(int type = 3, quint32 colour = 0xFFFFFFFFu)
        : m_colour(colour)
    {
        setRType(type);
        ++liveFakes();
    }
    ~FakeEffect() override { --liveFakes(); }

    void setColour(quint32 c) { m_colour.store(c); }
    quint32 colour() const { return m_colour.load(); }
    void setGate(Gate* gate) { m_gate.store(gate); }
    int renders() const { return m_renders.load(); }
    // Renders since the last call (the compose hook reads it per frame).
    int takeRenders() { return m_sinceTaken.exchange(0); }
    int starts() const { return m_starts.load(); }
    int resets() const { return m_resets.load(); }
    int pauses() const { return m_pauses.load(); }

    // True while a render task is inside RenderFrame.
    bool inRender() const { return m_inRender.load(); }

    bool RenderFrame() override
    {
        struct Inside
        {
            std::atomic<bool>& flag;
            explicit Inside(std::atomic<bool>& f) : flag(f) { flag = true; }
            ~Inside() { flag = false; }
        } inside(m_inRender);
        ++m_renders;
        ++m_sinceTaken;
        if (Gate* gate = m_gate.load())
            gate->pass();
        int*** buffer = nullptr;
        int x = 0, y = 0, z = 0;
        {
            auto lock = lockSettings();
            buffer = layerBuffer;
            x = sizeX;
            y = sizeY;
            z = sizeZ;
        }
        if (!buffer)
            return false;
        const int c = int(m_colour.load());
        for (int pz = 0; pz < z; ++pz)
            for (int py = 0; py < y; ++py)
                for (int px = 0; px < x; ++px)
                    buffer[pz][py][px] = c;
        return true;
    }
    void StartContinue(int) override
    {
        ++m_starts;
        m_active = true;
    }
    void StopPause(int mode) override
    {
        if (mode == 1)
            ++m_pauses;
        m_active = false;
    }
    bool isActive() override { return m_active.load(); }
    void AnimateReset() override { ++m_resets; }
    // Matrix sizes the stack bound this effect to, in order (GUI thread).
    QVector<QVector3D> boundSizes;
    void setTmpShape(int*** buffer, int x, int y, int z) override
    {
        IRender::setTmpShape(buffer, x, y, z);
        boundSizes << QVector3D(float(x), float(y), float(z));
    }
    QString effectTitle() override { return QStringLiteral("Fake %1").arg(getRType()); }
    IEffect* cloneNewObj() override { return new FakeEffect(getRType(), m_colour.load()); }
    QString* WriteSettingOut(QXmlStreamWriter* w) override
    {
        delete IRender::WriteSettingOut(w);
        w->writeTextElement(QStringLiteral("Colour"), QString::number(m_colour.load(), 16));
        w->writeEndElement();
        return nullptr;
    }
    IEffect* ReadSettingIn(QXmlStreamReader* r) override
    {
        IRender::ReadSettingIn(r);
        while (!r->atEnd()) {
            if (r->isStartElement() && r->name() == QLatin1String("Colour"))
                m_colour.store(r->readElementText().toUInt(nullptr, 16));
            r->readNext();
        }
        return this;
    }

private:
    std::atomic<quint32> m_colour;
    std::atomic<Gate*> m_gate{nullptr};
    std::atomic<int> m_renders{0};
    std::atomic<int> m_sinceTaken{0};
    std::atomic<int> m_starts{0};
    std::atomic<int> m_resets{0};
    std::atomic<int> m_pauses{0};
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_inRender{false};
};

// A plug-in that makes FakeEffects of one legacy type.
class FakePlugin : public IEffectPlugin
{
public:
    explicit FakePlugin(int type)
        : m_type(type)
    {
    }
    QString id() const override { return QStringLiteral("test.fake.%1").arg(m_type); }
    QString displayName() const override { return id(); }
    QString category() const override { return QStringLiteral("test"); }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override { return new FakeEffect(m_type); }
    int legacyRType() const override { return m_type; }

private:
    int m_type;
};

// Registers fake plug-ins for types 3, 5 and 99 once per test program.
inline void registerFakePlugins()
{
    static FakePlugin three(3), five(5), video(99);
    static bool done = false;
    if (done)
        return;
    done = true;
    effectRegistry().registerPlugin(&three);
    effectRegistry().registerPlugin(&five);
    effectRegistry().registerPlugin(&video);
}

// A fixture as a test places it (1-based cell).
struct Fx
{
    int x, y, z, universe, channel, type;
};

// A pixel map, a manager and the process-wide pointers set to them; new
// stacks bind to both. Restores the pointers when it goes.
class Rig
{
public:
    Rig(int x, int y, int z, const QVector<Fx>& fixtures)
    {
        g_layoutQuietRebuild() = false;
        g_layoutClearing() = false;
        layout = std::make_unique<MapLayout>();
        layout->LengthX = x;
        layout->WidthY = y;
        layout->HeightZ = z;
        layout->overlapAllowed = true;
        int id = 1;
        for (const Fx& f : fixtures)
            layout->createLampItem(f.x, f.y, f.z, f.universe, f.channel, f.type, id++, LampPlain, nullptr, 0, false);
        layout->rebuildPatchTable(false);
        manager = std::make_unique<EffectSendManager>();
        manager->CurMat = QVector3D(float(x), float(y), float(z));
        g_mapLayout() = layout.get();
        g_effectSendManager() = manager.get();
    }
    ~Rig()
    {
        setActiveMapRender(nullptr);
        g_effectSendManager() = nullptr;
        manager.reset();
        g_mapLayout() = nullptr;
        layout.reset();
    }

    // The patch slot of the fixture in the cell (1-based), null when none.
    int* slotAt(int x, int y, int z) const
    {
        QReadLocker lock(&layout->patchLock);
        for (int u = 1; u < kPatchRows; ++u) {
            int** row = layout->patchTable[u];
            const int n = patchRowCount(row, layout->patchByUniverse.at(u).patchedFixtures.size());
            for (int j = 0; j < n; ++j) {
                if (row[j][PatchX] == x && row[j][PatchY] == y && row[j][PatchZ] == z)
                    return row[j];
            }
        }
        return nullptr;
    }
    QVector<int> slotInts(int x, int y, int z) const
    {
        int* s = slotAt(x, y, z);
        QReadLocker lock(&layout->patchLock);
        return s ? QVector<int>(s, s + kPatchInts) : QVector<int>();
    }

    std::unique_ptr<MapLayout> layout;
    std::unique_ptr<EffectSendManager> manager;
};

// Processes events until pred holds or ms pass.
inline bool pumpUntil(const std::function<bool()>& pred, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

} // namespace engine_test
