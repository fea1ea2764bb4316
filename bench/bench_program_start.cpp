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
// And how many syncs (fsync, fdatasync) and renames a warm start to a shown
// window and out again makes, and a Save of a changed project with an
// autosaved copy pending (counted by strace; skipped without it):
//   bin/bench_program_start --benchmark_filter=Writes

#include "AtomicFileWriter.h"
#include "BenchMain.h"
#include "MainWindow.h"
#include "ShaderLibrary.h"
#include "TopLevel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

#include <signal.h>
#include <unistd.h>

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
bool startProgramUntilShown(const QString& root, const QStringList& wrapper = QStringList())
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
    if (wrapper.isEmpty())
        program.start(path, QStringList());
    else
        program.start(wrapper.first(), wrapper.mid(1) + QStringList{path});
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

// The syscalls strace counts, and their summary file.
const QString kCounted = QStringLiteral("trace=fsync,fdatasync,rename,renameat,renameat2");

struct WriteCounts
{
    int syncs = 0;
    int renames = 0;
};

WriteCounts readStraceSummary(const QString& file)
{
    WriteCounts counts;
    QFile summary(file);
    if (!summary.open(QIODevice::ReadOnly))
        return counts;
    for (const QByteArray& line : summary.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5)
            continue;
        const QByteArray name = fields.last();
        const int calls = fields.at(3).toInt();
        if (name == "fsync" || name == "fdatasync")
            counts.syncs += calls;
        else if (name.startsWith("rename"))
            counts.renames += calls;
    }
    return counts;
}

bool haveStrace()
{
    return QProcess::execute(QStringLiteral("strace"), {QStringLiteral("-V")}) == 0;
}

// A warm start (a data root filled by an earlier start, no project given)
// to a shown window and out again, under strace.
void BM_ProgramStartWrites(benchmark::State& state)
{
    if (!haveStrace()) {
        state.SkipWithError("strace is not installed");
        return;
    }
    QTemporaryDir root;
    if (!startProgramUntilShown(root.path())) {
        state.SkipWithError("the program did not start");
        return;
    }
    const QString summary = root.path() + QStringLiteral("/strace.txt");
    WriteCounts counts;
    for (auto _ : state) {
        if (!startProgramUntilShown(root.path(), {QStringLiteral("strace"), QStringLiteral("-f"), QStringLiteral("-c"),
                                                  QStringLiteral("-o"), summary, QStringLiteral("-e"), kCounted})) {
            state.SkipWithError("the program did not start");
            return;
        }
        counts = readStraceSummary(summary);
    }
    state.counters["syncs"] = counts.syncs;
    state.counters["renames"] = counts.renames;
}
BENCHMARK(BM_ProgramStartWrites)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A Save (Ctrl+S) of a changed project whose autosaved copy is pending, in
// this process, with strace attached to it for the Save alone.
void BM_SaveWrites(benchmark::State& state)
{
    if (!haveStrace()) {
        state.SkipWithError("strace is not installed");
        return;
    }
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
    auto* window = new MainWindow(options);
    window->askSaveChanges = [] { return MainWindow::SaveAnswer::Discard; };
    window->showMessage = [](const QString&, const QString&) {};
    window->openInitialProject(QString());
    const QString project = root.path() + QStringLiteral("/show.LW");
    if (!window->saveProject(project)) {
        state.SkipWithError("the first save failed");
        return;
    }
    const QString summary = root.path() + QStringLiteral("/strace.txt");
    WriteCounts counts;
    for (auto _ : state) {
        state.PauseTiming();
        window->markDirty(QStringLiteral("layout"));
        window->autosaver()->flush(); // a copy pending, as after a while of work
        lumensdk::waitForLaterCommits();
        QProcess strace;
        strace.setProcessChannelMode(QProcess::ForwardedChannels);
        strace.start(QStringLiteral("strace"), {QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("-o"), summary,
                                                QStringLiteral("-e"), kCounted, QStringLiteral("-p"),
                                                QString::number(::getpid())});
        strace.waitForStarted();
        QTest::qWait(500); // attached
        state.ResumeTiming();
        const bool saved = window->on_action_Save_triggered();
        lumensdk::waitForLaterCommits();
        state.PauseTiming();
        // strace may have ended already (it cannot attach under another
        // tracer): never a signal to pid 0, the whole process group.
        if (strace.state() == QProcess::Running && strace.processId() > 0)
            ::kill(pid_t(strace.processId()), SIGINT);
        strace.waitForFinished();
        counts = readStraceSummary(summary);
        state.ResumeTiming();
        if (!saved) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    state.counters["syncs"] = counts.syncs;
    state.counters["renames"] = counts.renames;
    window->close();
    delete window;
    effectsAppClosing() = false;
}
BENCHMARK(BM_SaveWrites)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
