// A Save on a disk whose every sync is slow (a USB stick, a busy network
// share): how long the window thread stands in the Save, and how many syncs
// it waits for there. The program's syncs are delayed by this program's own
// fsync and fdatasync, which the libraries' calls reach (the executable
// exports them); syncs of other threads are delayed too but not counted.
//
// Counters: window_syncs (syncs on the window thread per Save), save_ms (the
// window thread's wait per Save), sync_ms (the delay of one sync). The aim:
// save_ms below two syncs' delay, window_syncs at most 1. The same for a
// close and an Open that ask to save first (answered Save).

#include "BenchMain.h"
#include "MainWindow.h"
#include "MainWindowTestSupport.h"
#include "MapLayout.h"
#include "AtomicFileWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <chrono>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

namespace {

std::atomic<int> g_delayMs{0};
std::atomic<int> g_windowSyncs{0};

void slowSync()
{
    const int delay = g_delayMs.load();
    if (delay <= 0)
        return;
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        ++g_windowSyncs;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
}

template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd)
{
    static const auto next = real<int (*)(int)>("fsync");
    slowSync();
    return next(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto next = real<int (*)(int)>("fdatasync");
    slowSync();
    return next(fd);
}

namespace {

using namespace mainwindow_test;

void BM_SaveWithSlowSyncs(benchmark::State& state)
{
    QTemporaryDir dir;
    MainWindow::Options options = quietOptions();
    options.recoveryFolder = dir.path() + QStringLiteral("/autosave");
    QDir().mkpath(options.recoveryFolder);
    MainWindow window(options);
    silence(window);
    placePlainBlock(g_mapLayout(), 40, 20);
    const QString project = dir.path() + QStringLiteral("/show.LW");
    window.saveProject(project);
    lumensdk::waitForLaterCommits();

    g_delayMs = int(state.range(0));
    qint64 longest = 0;
    int syncs = 0;
    int saves = 0;
    for (auto _ : state) {
        // An edit autosaved, as before a Save in a show: the recovery state
        // then learns of the Save too.
        state.PauseTiming();
        window.markDirty(QStringLiteral("layout"));
        window.writeAutosave();
        lumensdk::waitForLaterCommits();
        g_windowSyncs = 0;
        state.ResumeTiming();

        QElapsedTimer took;
        took.start();
        window.saveProject(project);
        longest = qMax(longest, took.elapsed());

        state.PauseTiming();
        syncs = qMax(syncs, g_windowSyncs.load());
        ++saves;
        lumensdk::waitForLaterCommits();
        state.ResumeTiming();
    }
    g_delayMs = 0;
    state.counters["sync_ms"] = double(state.range(0));
    state.counters["save_ms"] = double(longest);
    state.counters["window_syncs"] = double(syncs);
}
BENCHMARK(BM_SaveWithSlowSyncs)->Arg(200)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A window with a saved project, edited and autosaved, whose close or Open
// asks to save first and is answered Save.
struct EditedShow
{
    explicit EditedShow(const QString& folder)
        : project(folder + QStringLiteral("/show.LW"))
        , other(folder + QStringLiteral("/other.LW"))
    {
        MainWindow::Options options = quietOptions();
        options.recoveryFolder = folder + QStringLiteral("/autosave");
        QDir().mkpath(options.recoveryFolder);
        window = std::make_unique<MainWindow>(options);
        silence(*window);
        window->askSaveChanges = [] { return MainWindow::SaveAnswer::Save; };
        window->askProjectPath = [this](bool) { return other; };
        placePlainBlock(g_mapLayout(), 40, 20);
        window->saveProject(other);
        window->saveProject(project);
        lumensdk::waitForLaterCommits();
    }
    void editAndAutosave()
    {
        window->markDirty(QStringLiteral("layout"));
        window->writeAutosave();
        lumensdk::waitForLaterCommits();
    }
    QString project;
    QString other;
    std::unique_ptr<MainWindow> window;
};

// Counters as above; action_ms is the window thread's wait in the close or
// the Open (the project's read included), window_syncs the syncs it made.
void BM_CloseWithQuestionWithSlowSyncs(benchmark::State& state)
{
    qint64 longest = 0;
    int syncs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        EditedShow show(dir.path());
        show.editAndAutosave();
        g_delayMs = int(state.range(0));
        g_windowSyncs = 0;
        state.ResumeTiming();

        QElapsedTimer took;
        took.start();
        show.window->close();
        longest = qMax(longest, took.elapsed());

        state.PauseTiming();
        syncs = qMax(syncs, g_windowSyncs.load());
        lumensdk::waitForLaterCommits();
        g_delayMs = 0;
        show.window.reset();
        state.ResumeTiming();
    }
    state.counters["sync_ms"] = double(state.range(0));
    state.counters["action_ms"] = double(longest);
    state.counters["window_syncs"] = double(syncs);
}
BENCHMARK(BM_CloseWithQuestionWithSlowSyncs)->Arg(200)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenWithQuestionWithSlowSyncs(benchmark::State& state)
{
    QTemporaryDir dir;
    EditedShow show(dir.path());
    qint64 longest = 0;
    int syncs = 0;
    bool atOther = false;
    for (auto _ : state) {
        state.PauseTiming();
        show.editAndAutosave();
        // Back and forth between the two projects.
        show.other = atOther ? show.project : dir.path() + QStringLiteral("/other.LW");
        atOther = !atOther;
        g_delayMs = int(state.range(0));
        g_windowSyncs = 0;
        state.ResumeTiming();

        QElapsedTimer took;
        took.start();
        show.window->on_action_Open_triggered();
        longest = qMax(longest, took.elapsed());

        state.PauseTiming();
        syncs = qMax(syncs, g_windowSyncs.load());
        lumensdk::waitForLaterCommits();
        g_delayMs = 0;
        state.ResumeTiming();
    }
    state.counters["sync_ms"] = double(state.range(0));
    state.counters["action_ms"] = double(longest);
    state.counters["window_syncs"] = double(syncs);
}
BENCHMARK(BM_OpenWithQuestionWithSlowSyncs)->Arg(200)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    qputenv("REVUDAZEDE_DATA_ROOT", (root.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/share")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (root.path() + QStringLiteral("/runtime")).toLocal8Bit());
    QDir().mkpath(root.path() + QStringLiteral("/runtime"));
    return benchmain::run(argc, argv);
}
