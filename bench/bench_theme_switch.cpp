// The output while the theme is switched during a show: the main window with
// the default project, eight effect layers playing in the live stack, the
// theme button clicked again and again. Frames are asked for on the window's
// thread, so whatever holds that thread holds the output. The counters give
// the longest gap between two frame requests (the render loop's end-of-frame
// signal that asks the sender for a frame) and between two frames the sender
// thread finished with (its own counter, read by a watcher thread), both
// across the switches and, for comparison, over the same time without one.
// On two cores, on the offscreen platform:
//   taskset -c 0,1 bin/bench_theme_switch

#include "BenchMain.h"
#include "EffectRegistry.h"
#include "Effectsform.h"
#include "IEffect.h"
#include "MainWindow.h"
#include "MapRender.h"
#include "PluginInterfaces.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "UdpSendThread.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The layers of the show, by plug-in file name.
const char* const kLayers[] = {"rainbow", "plasmafield", "ripple",  "flame",
                               "starfield", "pulse",     "snowdrop", "gradualchange"};

// Timestamps (ns of one steady clock) of the sender's handled requests, as
// a thread polling its counter sees them change.
class SenderWatch
{
public:
    explicit SenderWatch(UdpSendThread* sender)
        : m_sender(sender)
        , m_thread([this] { run(); })
    {
    }
    ~SenderWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    std::vector<qint64> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<qint64> out;
        out.swap(m_times);
        return out;
    }

private:
    void run()
    {
        int last = m_sender->requestsHandled();
        while (!m_stop) {
            const int now = m_sender->requestsHandled();
            if (now != last) {
                last = now;
                std::lock_guard<std::mutex> lock(m_mutex);
                m_times.push_back(nowNs());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
    }

public:
    static qint64 nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    UdpSendThread* m_sender;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<qint64> m_times;
    std::thread m_thread;
};

double longestGapMs(const std::vector<qint64>& times, qint64 from, qint64 to)
{
    qint64 previous = from;
    qint64 longest = 0;
    for (qint64 t : times) {
        if (t < from)
            continue;
        if (t > to)
            break;
        longest = std::max(longest, t - previous);
        previous = t;
    }
    longest = std::max(longest, to - previous);
    return double(longest) / 1e6;
}

// Argument: the number of theme switches.
void BM_ThemeSwitchDuringShow(benchmark::State& state)
{
    QTemporaryDir root;
    qputenv("REVUDAZEDE_DATA_ROOT", (root.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/share")).toLocal8Bit());
    qputenv("REVUDAZEDE_AUTOMATION_SIMULATOR", "1");
    if (!topLevel())
        topLevel() = new TopLevel(qApp);
    effectRegistry().scanDirectory(qEnvironmentVariableIsEmpty("REVUDAZEDE_BENCH_EFFECTS_DIR")
                                       ? QStringLiteral(EFFECTS_DIR)
                                       : qEnvironmentVariable("REVUDAZEDE_BENCH_EFFECTS_DIR"));

    MainWindow::Options options;
    options.startUpdateCheck = false;
    options.armSelfTests = false;
    auto window = std::make_unique<MainWindow>(options);
    window->askSaveChanges = [] { return MainWindow::SaveAnswer::Discard; };
    window->askSaveRecordings = [](const QString&) { return MainWindow::SaveAnswer::Discard; };
    window->showMessage = [](const QString&, const QString&) {};
    window->openInitialProject(QString());
    window->resize(1400, 860);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        state.SkipWithError("window not shown");
        return;
    }
    auto* button = window->findChild<QAbstractButton*>(QStringLiteral("themeToggleButton"));
    Effectsform* panel = g_effectsform();
    if (!button || !panel) {
        state.SkipWithError("no theme button or effect panel");
        return;
    }
    MapRender* stack = panel->defaultRender();
    for (const char* word : kLayers) {
        for (const EffectRegistry::Entry& entry : effectRegistry().entries()) {
            if (!entry.loaded
                || QFileInfo(entry.path).completeBaseName() != QStringLiteral("revudazede_effect_") + QLatin1String(word))
                continue;
            std::unique_ptr<IEffectBase> prototype(entry.plugin->create());
            auto* effect = dynamic_cast<IEffect*>(prototype.get());
            bool added = false;
            // A layer is refused while the engine still adds the one before.
            for (int tries = 0; effect && tries < 40 && !added; ++tries) {
                added = panel->addEffectToLiveStack(effect);
                if (!added)
                    QTest::qWait(50);
            }
            QTest::qWait(50);
        }
    }
    state.counters["layers"] = stack->layerCount();
    if (stack->layerCount() < 1) {
        state.SkipWithError("no layer plays");
        return;
    }

    std::vector<qint64> requests;
    QMetaObject::Connection frames = QObject::connect(g_effectSendManager(), &EffectSendManager::FinishedRend,
                                                      [&requests] { requests.push_back(SenderWatch::nowNs()); });
    SenderWatch sender(udpSendThreadInstance());
    QTest::qWait(1000); // the show under way

    // The same time with no switch, for comparison.
    const int switches = int(state.range(0));
    const int settleMs = 1500;
    sender.take();
    requests.clear();
    qint64 from = SenderWatch::nowNs();
    QTest::qWait(settleMs);
    qint64 to = SenderWatch::nowNs();
    state.counters["quiet_request_gap_ms"] = longestGapMs(requests, from, to);
    state.counters["quiet_sender_gap_ms"] = longestGapMs(sender.take(), from, to);

    double requestGap = 0;
    double senderGap = 0;
    double switchMs = 0;
    int switched = 0;
    for (auto _ : state) {
        for (int i = 0; i < switches; ++i) {
            requests.clear();
            sender.take();
            const QString before = ThemeManager::currentThemeId();
            from = SenderWatch::nowNs();
            button->click();
            // Until the theme is in and the window has settled.
            QElapsedTimer clock;
            clock.start();
            while (ThemeManager::currentThemeId() == before && clock.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            switchMs = std::max(switchMs, double(clock.nsecsElapsed()) / 1e6);
            switched += ThemeManager::currentThemeId() != before;
            QTest::qWait(settleMs);
            to = SenderWatch::nowNs();
            requestGap = std::max(requestGap, longestGapMs(requests, from, to));
            senderGap = std::max(senderGap, longestGapMs(sender.take(), from, to));
        }
    }
    QObject::disconnect(frames);
    state.counters["switches"] = switched;
    state.counters["request_gap_ms"] = requestGap;
    state.counters["sender_gap_ms"] = senderGap;
    state.counters["theme_in_ms"] = switchMs;
    ThemeManager::applyTheme(ThemeManager::defaultThemeId(), false);
    window->close();
    window.reset();
    effectsAppClosing() = false;
    QCoreApplication::processEvents();
}
BENCHMARK(BM_ThemeSwitchDuringShow)->ArgName("switches")->Arg(6)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
