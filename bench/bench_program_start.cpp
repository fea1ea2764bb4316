// The main window from construction to shown, with the seeded shader list
// (the first iteration also seeds the library). Needs an X server:
//   LP_NUM_THREADS=2 QT_QPA_PLATFORM=xcb xvfb-run -a bin/bench_program_start

#include "BenchMain.h"
#include "MainWindow.h"
#include "ShaderLibrary.h"
#include "TopLevel.h"

#include <QTemporaryDir>
#include <QTest>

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

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
