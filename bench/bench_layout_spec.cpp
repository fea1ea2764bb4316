// Layout descriptions read from JSON. Target: a description with 1,000,000
// lamp points (the limit is 174,080) is refused within 50 ms. Beside it, the
// read of the largest list that is accepted.

#include "BenchMain.h"
#include "AiLayoutSpec.h"

#include <benchmark/benchmark.h>

namespace {

QString pointsJson(int n)
{
    QString list;
    list.reserve(n * 16);
    for (int i = 0; i < n; ++i) {
        if (i)
            list += QLatin1Char(',');
        list += QStringLiteral("[%1,%2,1]").arg(i % 2000 - 1000).arg(i / 2000 % 2000 - 1000);
    }
    return QStringLiteral("{\"shape\":{\"type\":\"points\",\"lampPoints\":[%1]}}").arg(list);
}

void BM_RefuseMillionLampPoints(benchmark::State& state)
{
    const QString json = pointsJson(1000000);
    bool refused = true;
    for (auto _ : state) {
        AiLayoutSpec spec;
        QString error;
        refused = !spec.fromJson(json, &error) && refused;
    }
    if (!refused)
        state.SkipWithError("accepted");
    state.counters["MB"] = double(json.size()) / (1 << 20);
}
BENCHMARK(BM_RefuseMillionLampPoints)->Unit(benchmark::kMillisecond);

void BM_ReadLargestLampPointList(benchmark::State& state)
{
    const QString json = pointsJson(174080);
    for (auto _ : state) {
        AiLayoutSpec spec;
        QString error;
        if (!spec.fromJson(json, &error))
            state.SkipWithError(error.toUtf8().constData());
    }
}
BENCHMARK(BM_ReadLargestLampPointList)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
