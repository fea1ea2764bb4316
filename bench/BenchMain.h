#pragma once

// The main() of the benchmark programs: a Qt application on the offscreen
// platform (unless the environment names one), then every benchmark.

#include <QApplication>
#include <QByteArray>

#include <benchmark/benchmark.h>

#include <functional>

namespace benchmain {

// atEnd (when given) runs after the benchmarks while the application still
// exists, e.g. to free what they shared.
inline int run(int& argc, char** argv, const std::function<void()>& atEnd = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (atEnd)
        atEnd();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchmain
