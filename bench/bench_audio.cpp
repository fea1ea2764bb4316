// The audio analysis path: one FFT, one analyser pass, converting 10 ms of
// device audio.
#include "AudioAnalyzer.h"
#include "AudioFeatureStore.h"
#include "BenchMain.h"
#include "MonoResampler.h"
#include "SpectrumFft.h"

#include <cmath>
#include <random>
#include <vector>

#ifdef REVUDAZEDE_BENCH_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

std::vector<float> noise(int n)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v)
        x = d(rng);
    return v;
}

void BM_SpectrumFft(benchmark::State& state)
{
    SpectrumFft fft;
    const std::vector<float> in = noise(4096);
    std::vector<float> out(4096);
    for (auto _ : state) {
        fft.transform(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SpectrumFft)->Unit(benchmark::kMicrosecond);

#ifdef REVUDAZEDE_BENCH_HAVE_FFTW
void BM_FftwPlanned(benchmark::State& state)
{
    std::vector<float> in = noise(4096);
    fftwf_complex* out = fftwf_alloc_complex(2049);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(4096, in.data(), out, FFTW_MEASURE);
    const std::vector<float> src = noise(4096);
    std::copy(src.begin(), src.end(), in.begin());
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(out);
}
BENCHMARK(BM_FftwPlanned)->Unit(benchmark::kMicrosecond);
#endif

void BM_AnalyzeBlock(benchmark::State& state)
{
    AudioFeatureStore store;
    AudioAnalyzer analyzer(nullptr, &store);
    std::vector<qint16> block(4096);
    for (int i = 0; i < 4096; ++i)
        block[size_t(i)] = qint16(20000 * std::sin(2 * 3.14159265 * 440 * i / 44100.0));
    for (auto _ : state)
        analyzer.analyzeBlock(block.data());
}
BENCHMARK(BM_AnalyzeBlock)->Unit(benchmark::kMicrosecond);

void BM_Convert10msStereo48k(benchmark::State& state)
{
    PcmFormat format;
    format.channels = 2;
    format.sampleRate = 48000;
    format.bytesPerSample = 2;
    QByteArray data(480 * 4, '\0');
    for (int i = 0; i < 960; ++i)
        reinterpret_cast<qint16*>(data.data())[i] = qint16(i * 31);
    MonoResampler resampler;
    QVector<qint16> out;
    out.reserve(1024);
    for (auto _ : state) {
        out.clear();
        resampler.push(data.constData(), data.size(), format, &out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Convert10msStereo48k)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
