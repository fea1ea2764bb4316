// The main window from construction to shown, with the seeded shader list
// (the first iteration also seeds the library), in this process; and the
// program itself started until its main window is shown, with every effect
// plug-in, on the offscreen platform, with a warm and with a fresh data root
// (what hyperfine times). The in-process case on an X server:
//   LP_NUM_THREADS=2 QT_QPA_PLATFORM=xcb xvfb-run -a bin/bench_program_start
// The process case, on two cores (REVUDAZEDE_BENCH_PROGRAM=<path> times
// another build of the program instead):
//   taskset -c 0,1 bin/bench_program_start --benchmark_filter=Process
// And how long a small whole-file write (settings, recovery state) holds the
// window thread while another process writes and syncs 300 MB in a loop,
// waiting for the sync (commit) or handing it over (commitLater):
//   taskset -c 0,1 bin/bench_program_start --benchmark_filter=Hold

#include "AtomicFileWriter.h"
#include "BenchMain.h"
#include "MainWindow.h"
#include "ShaderLibrary.h"
#include "TopLevel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

void BM_MainWindowShown(benchmark::State& state)
{
    QTemporaryDir root;
    qputenv("REVUDAZEDE_DATA_ROOT", (root.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/share")).toLocal8Bit());
    qputenv("REVUDAZEDE_AUTOMATION_SIMULATOR", "1");
    if (!topLevel())
        topLevel() = new TopLevel(qApp);
    MainWindow::Options options;
    options.startUpdateCheck = false;
    options.armSelfTests = false;
    for (auto _ : state) {
        auto* window = new MainWindow(options);
        window->askSaveChanges = [] { return MainWindow::SaveAnswer::Discard; };
        window->showMessage = [](const QString&, const QString&) {};
        window->openInitialProject(QString());
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            state.SkipWithError("window not shown");
        state.PauseTiming();
        window->close();
        delete window;
        effectsAppClosing() = false;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MainWindowShown)->Unit(benchmark::kMillisecond)->Iterations(3);

// One start of the program, ended by the program itself once its window is
// shown; false when it did not end cleanly.
bool startProgramUntilShown(const QString& root)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("REVUDAZEDE_DATA_ROOT"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/share"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("REVUDAZEDE_EXIT_AFTER_SHOWN_MS"), QStringLiteral("0"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // REVUDAZEDE_BENCH_PROGRAM times another build (a before/after pair).
    const QString path = qEnvironmentVariableIsEmpty("REVUDAZEDE_BENCH_PROGRAM")
                             ? QStringLiteral(PROGRAM_PATH)
                             : qEnvironmentVariable("REVUDAZEDE_BENCH_PROGRAM");
    program.start(path, QStringList());
    return program.waitForFinished(60000) && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
}

// Argument 0: warm data root (filled by a start before timing); 1: a fresh
// one for every start.
void BM_ProgramProcessShown(benchmark::State& state)
{
    const bool fresh = state.range(0) == 1;
    QTemporaryDir root;
    if (!fresh && !startProgramUntilShown(root.path())) {
        state.SkipWithError("the program did not start");
        return;
    }
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            QDir(root.path()).removeRecursively();
            QDir().mkpath(root.path());
            state.ResumeTiming();
        }
        if (!startProgramUntilShown(root.path())) {
            state.SkipWithError("the program did not start");
            break;
        }
    }
}
BENCHMARK(BM_ProgramProcessShown)
    ->ArgName("fresh")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();

// A 4 KB write as the window thread makes it (the recovery state, a
// settings file) beside a process that writes 300 MB and syncs, in a loop,
// on the same file system. Argument 0: commit() waits for the sync; 1:
// commitLater() hands the sync and the rename to the writers' thread. The
// counters give the hold's median, 90th percentile and worst in ms; each
// write has landed before the next starts.
void BM_WindowThreadHoldBesideASyncingWriter(benchmark::State& state)
{
    const bool later = state.range(0) == 1;
    // Beside the build, on the disk the data root would be on (not a tmpfs).
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../hold-XXXXXX"));
    if (!dir.isValid()) {
        state.SkipWithError("no folder beside the build");
        return;
    }
    // dd, started again each time it ends, so that stopping it leaves nothing running.
    QProcess writer;
    writer.setProgram(QStringLiteral("dd"));
    writer.setArguments({QStringLiteral("if=/dev/zero"), QStringLiteral("of=%1/big").arg(dir.path()),
                         QStringLiteral("bs=1M"), QStringLiteral("count=300"), QStringLiteral("conv=fsync"),
                         QStringLiteral("status=none")});
    bool writing = true;
    QObject::connect(&writer, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &writer, [&] {
        if (writing)
            writer.start();
    });
    writer.start();
    if (!writer.waitForStarted()) {
        state.SkipWithError("the syncing writer did not start");
        return;
    }
    QTest::qWait(500); // the writer under way
    const QString path = dir.path() + QStringLiteral("/recovery.ini");
    const QByteArray bytes(4096, 's');
    QObject context;
    std::vector<double> holds;
    int failures = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        lumensdk::AtomicFileWriter file(path);
        bool ok = file.open() && file.write(bytes);
        if (later)
            file.commitLater(&context, [&failures](bool done, const QString&) { failures += done ? 0 : 1; });
        else
            ok = file.commit() && ok;
        holds.push_back(double(clock.nsecsElapsed()) / 1e6);
        failures += ok ? 0 : 1;
        state.PauseTiming();
        lumensdk::waitForLaterCommits();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    writing = false;
    writer.kill();
    writer.waitForFinished();
    std::sort(holds.begin(), holds.end());
    if (!holds.empty()) {
        state.counters["median_ms"] = holds[holds.size() / 2];
        state.counters["p90_ms"] = holds[holds.size() * 9 / 10];
        state.counters["worst_ms"] = holds.back();
    }
    if (failures > 0)
        state.SkipWithError("a write failed");
}
BENCHMARK(BM_WindowThreadHoldBesideASyncingWriter)
    ->ArgName("later")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
