// Runs the preview benchmark in the program's main window once and prints
// its log rows and summary (run it under xvfb-run to measure a machine's 3-D
// preview). The user's layout is put back at the end.
#include "CL_ShowWindow.h"
#include "MainWindow.h"
#include "PreviewBenchmarkRunner.h"
#include "TopLevel.h"

#include <QApplication>
#include <QEventLoop>
#include <QSurfaceFormat>

#include <cstdio>

int main(int argc, char** argv)
{
    QSurfaceFormat::setDefaultFormat(CL_ShowWindow::surfaceFormat());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Revudazede"));
    QCoreApplication::setApplicationName(QStringLiteral("Revudazede"));
    topLevel() = new TopLevel(&app);
    topLevel()->language = 2;
    MainWindow::Options options;
    options.startUpdateCheck = false;
    options.armSelfTests = false;
    MainWindow window(options);
    window.askSaveChanges = [] { return MainWindow::SaveAnswer::Discard; };
    window.show();
    PreviewBenchmarkRunner* runner = window.previewBenchmarkRunner();
    QEventLoop loop;
    QObject::connect(runner, &PreviewBenchmarkRunner::logRowAdded, [](const PreviewBenchmarkLogRow& row) {
        std::printf("%s\n", qPrintable(row.text));
        std::fflush(stdout);
    });
    int code = 1;
    QObject::connect(runner, &PreviewBenchmarkRunner::finished, [&](const PreviewBenchmarkResult& result) {
        std::printf("%s\n", qPrintable(result.summary));
        code = result.success ? 0 : 1;
        loop.quit();
    });
    QTimer::singleShot(500, runner, [runner] { runner->start(qEnvironmentVariableIntValue("PROBE_UDP") != 0); });
    loop.exec();
    runner->confirmAndRestore();
    return code;
}
