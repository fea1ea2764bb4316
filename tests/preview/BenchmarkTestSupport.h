#pragma once

// The preview benchmark's rig: a pixel map with a few of the user's lamps,
// the effects panel with its inspector, the real preview and the frame
// sender aimed at a loopback receiver of the test's own, a fake plug-in for
// the breath layer's legacy type, and the runner.

#include "ArtNetDevice.h"
#include "CL_ShowWindow.h"
#include "LoopbackSenderRig.h"
#include "EffectSendManager.h"
#include "Effectsform.h"
#include "FormTestSupport.h"
#include "NetworkTestSupport.h"
#include "OutputFlags.h"
#include "PreviewBenchmarkRunner.h"
#include "SdkFlags.h"
#include "TestEnv.h"
#include "TopLevel.h"
#include "UdpSendThread.h"
#include "effectSet.h"

#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>

#include <memory>

namespace benchmark_test {

// The breath layer's legacy type, made by a fake plug-in in the tests.
inline void registerBreathStandIn()
{
    static engine_test::FakePlugin breath(15);
    static bool done = false;
    if (done)
        return;
    done = true;
    engine_test::registerFakePlugins();
    effectRegistry().registerPlugin(&breath);
}

inline void setUiLanguage(int language)
{
    if (!topLevel())
        topLevel() = new TopLevel(testing_env::tempRoot() + QStringLiteral("/Config.list"), qApp);
    topLevel()->language = language;
    form_test::setLanguage(language);
}

// Sets an environment variable for the life of the object.
struct EnvScope
{
    EnvScope(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvScope()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

class Rig
{
public:
    // The user's layout: three RGB lamps in universe 1 on a 6 × 4 × 1 map.
    explicit Rig(bool withSender = true)
    {
        registerBreathStandIn();
        setUiLanguage(2);
        g_outputSuspendDepth() = 0;
        outputDeviceRoot()->pauseFlag() = false;
        layout = std::make_unique<form_test::LayoutRig>(6, 4, 1,
            QVector<engine_test::Fx>{{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 4, LampRGB}, {3, 2, 1, 1, 7, LampRGB}});
        map()->overlapAllowed = false;
        map()->readerSettleMs = 0;
        if (withSender) {
            receiver = std::make_unique<net_test::LoopbackReceiver>("127.0.0.1", 0);
            ArtNetDevice controller;
            controller.ip = QStringLiteral("127.0.0.1");
            controller.universes = QStringLiteral("1");
            senderRig = std::make_unique<LoopbackSenderRig>(map(), QList<ArtNetDevice>{controller}, 1, receiver->port());
            senderRig->deps.sequencer = &sequencer;
            sender = std::make_unique<UdpSendThread>(senderRig->deps);
        }
        host = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(host.get());
        panel = new Effectsform(host.get());
        g_effectsform() = panel;
        inspector = new effectSet(host.get());
        g_effectSet() = inspector;
        row->addWidget(panel);
        row->addWidget(inspector);
        panel->setInspector(inspector);
        panel->setMapLayout(map());
        if (sender)
            panel->setFrameSender(sender.get());
        preview = new CL_ShowWindow(host.get());
        row->addWidget(preview);
        panel->setCL_SW(preview);
        runner = std::make_unique<PreviewBenchmarkRunner>(map(), panel, g_effectSendManager(), preview, sender.get());
        // 2.5 s of sampling pass in a quarter of the time; the frame rate
        // counted against that clock is a quarter of the real one.
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        runner->clockMs = [start] { return start + (QDateTime::currentMSecsSinceEpoch() - start) * 4; };
        runner->memoryProbe = [](PreviewBenchmarkMemory* m) {
            m->availableVirtual = qint64(64) << 30;
            m->availablePhysical = qint64(16) << 30;
            return true;
        };
    }
    ~Rig()
    {
        if (g_effectSendManager())
            g_effectSendManager()->setRunStata(0);
        runner.reset();
        if (sender)
            sender->stopSendThread();
        // The panel and its stacks go while the host window is whole: their
        // bounded waits let posted events reach the host's widgets.
        if (panel && panel->MAP_REND)
            panel->MAP_REND->stopAndWait(3000);
        QCoreApplication::processEvents();
        g_effectsform() = nullptr;
        delete panel;
        QCoreApplication::processEvents();
        g_effectSet() = nullptr;
        host.reset();
        sender.reset();
        senderRig.reset();
        layout.reset();
        g_previewBenchmarkActive() = false;
        g_previewBenchmarkUdpOutput() = true;
        g_outputSuspendDepth() = 0;
        outputDeviceRoot()->pauseFlag() = false;
    }

    MapLayout* map() const { return layout->layout.get(); }
    MapRender* defaultStack() const { return panel->MAP_REND; }

    // Adds FakeEffects of type 3 with the colours to a stack.
    static bool addLayers(MapRender* stack, const QVector<quint32>& colours)
    {
        for (quint32 c : colours) {
            // A running stack takes one add at a time, between frames.
            if (!stack->AddRender(new engine_test::FakeEffect(3, c))
                || !engine_test::pumpUntil([stack] { return stack->operatingStatus() != MapRender::OpAdd; }))
                return false;
        }
        return true;
    }
    // The colours of a stack's layers, bottom first.
    static QVector<quint32> layerColours(MapRender* stack)
    {
        QVector<quint32> out;
        for (int i = 0; i < stack->layerCount(); ++i)
            out << static_cast<engine_test::FakeEffect*>(stack->layerAt(i))->colour();
        return out;
    }

    std::unique_ptr<form_test::LayoutRig> layout;
    std::unique_ptr<net_test::LoopbackReceiver> receiver;
    std::unique_ptr<LoopbackSenderRig> senderRig;
    ArtDmxSequencer sequencer;
    std::unique_ptr<UdpSendThread> sender;
    std::unique_ptr<QWidget> host;
    Effectsform* panel = nullptr;
    effectSet* inspector = nullptr;
    CL_ShowWindow* preview = nullptr;
    std::unique_ptr<PreviewBenchmarkRunner> runner;
};

} // namespace benchmark_test
