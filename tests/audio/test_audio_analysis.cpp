// The FFT, the analyser pass and the feature store.
#include "AudioAnalyzer.h"
#include "AudioFeatureStore.h"
#include "AudioSampleRing.h"
#include "SpectrumFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#ifdef REVUDAZEDE_TEST_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

constexpr int N = SpectrumFft::kLength;
const double kPi = 3.14159265358979323846;

std::vector<float> transformed(const std::vector<float>& in)
{
    SpectrumFft fft;
    std::vector<float> out(N);
    fft.transform(in.data(), out.data());
    return out;
}

TEST(SpectrumFft, KnownSignals)
{
    struct Case
    {
        const char* name;
        std::function<float(int)> signal;
        std::vector<std::pair<int, float>> peaks; // every other index ~0
    };
    const Case cases[] = {
        {"impulse", [](int n) { return n == 0 ? 1.0f : 0.0f; }, {}},
        {"constant", [](int) { return 0.25f; }, {{0, 1024.0f}}},
        {"cosine at bin 100", [](int n) { return float(std::cos(2 * kPi * 100 * n / N)); }, {{100, 2048.0f}}},
        {"sine at bin 100", [](int n) { return float(std::sin(2 * kPi * 100 * n / N)); }, {{2148, 2048.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> in(N);
        for (int n = 0; n < N; ++n)
            in[size_t(n)] = c.signal(n);
        const std::vector<float> out = transformed(in);
        for (int k = 0; k < N; ++k) {
            float expected = 0.0f;
            if (c.peaks.empty())
                expected = k <= N / 2 ? 1.0f : 0.0f; // the impulse: flat real part
            for (const auto& p : c.peaks)
                if (p.first == k)
                    expected = p.second;
            ASSERT_NEAR(out[size_t(k)], expected, 2e-2) << "index " << k;
        }
    }
}

#ifdef REVUDAZEDE_TEST_HAVE_FFTW
TEST(SpectrumFft, MatchesFftwOnNoise)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> in(N);
    for (float& v : in)
        v = dist(rng);
    const std::vector<float> ours = transformed(in);
    std::vector<float> work(in);
    std::vector<fftwf_complex> ref(N / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(N, work.data(), ref.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    EXPECT_NEAR(ours[0], ref[0][0], 1e-2);
    EXPECT_NEAR(ours[N / 2], ref[N / 2][0], 1e-2);
    for (int k = 1; k < N / 2; ++k) {
        ASSERT_NEAR(ours[size_t(k)], ref[size_t(k)][0], 1e-2) << k;
        ASSERT_NEAR(ours[size_t(N / 2 + k)], -ref[size_t(k)][1], 1e-2) << k;
    }
}
#endif

// An analyser on its own store with a clock the test moves.
struct Rig
{
    Rig()
        : analyzer(&ring, &store)
    {
        store.setClock([this] { return now; });
        analyzer.setClock([this] { return now; });
    }
    void pass(const std::vector<qint16>& block)
    {
        analyzer.analyzeBlock(block.data());
    }
    struct Snapshot
    {
        float bands[26];
        float bass, level, beat;
        float wave[96];
        qint64 age;
        bool published;
    };
    Snapshot read()
    {
        Snapshot s{};
        s.published = store.readSnapshot(s.bands, 26, &s.bass, &s.level, &s.beat, s.wave, 96, nullptr, nullptr,
                                         nullptr, &s.age);
        return s;
    }
    AudioSampleRing ring;
    AudioFeatureStore store;
    AudioAnalyzer analyzer;
    qint64 now = 1'000'000;
};

std::vector<qint16> tone(double hz, double amplitude, int offset = 0)
{
    std::vector<qint16> b(AudioAnalyzer::kBlock);
    for (int i = 0; i < AudioAnalyzer::kBlock; ++i)
        b[size_t(i)] = qint16(std::lround(amplitude * std::sin(2 * kPi * hz * i / 44100.0)) + offset);
    return b;
}

TEST(AudioAnalyzer, FullScaleKilohertzTone)
{
    Rig rig;
    rig.pass(tone(1000, 32767));
    const Rig::Snapshot s = rig.read();
    ASSERT_TRUE(s.published);
    EXPECT_EQ(s.age, 0);
    // rms 0.707: 20·log10(0.707) = -3.0 dBFS, as sox stats reports it.
    EXPECT_NEAR(s.level, (45.0 - 3.01) / 45.0, 0.005);
    EXPECT_FLOAT_EQ(s.bands[12], 1.0f);
    EXPECT_FLOAT_EQ(s.bands[13], 1.0f);
    EXPECT_LT(s.bands[0], 0.2f);
    EXPECT_LT(s.bands[25], 0.2f);
    // The waveform follows the sine: peaks near ±1, crossing both signs.
    float lo = 1, hi = -1;
    for (float w : s.wave) {
        lo = std::min(lo, w);
        hi = std::max(hi, w);
    }
    EXPECT_GT(hi, 0.9f);
    EXPECT_LT(lo, -0.9f);
}

TEST(AudioAnalyzer, SilenceAndDcGiveNothing)
{
    for (int offset : {0, 5000}) {
        SCOPED_TRACE(offset);
        Rig rig;
        rig.pass(std::vector<qint16>(AudioAnalyzer::kBlock, qint16(offset)));
        const Rig::Snapshot s = rig.read();
        EXPECT_FLOAT_EQ(s.level, 0.0f);
        for (float b : s.bands)
            EXPECT_FLOAT_EQ(b, 0.0f);
        for (float w : s.wave)
            EXPECT_FLOAT_EQ(w, 0.0f) << "flat after the mean is removed";
        EXPECT_FLOAT_EQ(s.bass, 0.0f);
    }
}

TEST(AudioAnalyzer, BeatsAreAtLeast281MsApartAndFadeOver500Ms)
{
    Rig rig;
    const std::vector<qint16> quiet = tone(60, 300);
    const std::vector<qint16> loud = tone(60, 30000);
    for (int i = 0; i < 30; ++i) {
        rig.now += 33;
        rig.pass(quiet);
    }
    rig.now += 33;
    rig.pass(loud);
    EXPECT_FLOAT_EQ(rig.read().beat, 1.0f);
    const qint64 beatAt = rig.now;
    // Another loud block 250 ms later is too close: the pulse falls instead.
    rig.now = beatAt + 250;
    rig.pass(quiet);
    EXPECT_NEAR(rig.read().beat, 0.5f, 1e-4);
    rig.now = beatAt + 280;
    rig.pass(loud);
    EXPECT_NEAR(rig.read().beat, 1.0f - 280.0f / 500.0f, 1e-4);
    rig.now = beatAt + 501;
    rig.pass(quiet);
    EXPECT_FLOAT_EQ(rig.read().beat, 0.0f);
}

TEST(AudioFeatureStore, CountsAndAges)
{
    AudioFeatureStore store;
    qint64 now = 5000;
    store.setClock([&] { return now; });
    float bands[30];
    qint64 age = 0;
    EXPECT_FALSE(store.readSnapshot(bands, 30, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, &age));
    EXPECT_EQ(age, qint64(1099511627776));

    float ten[10];
    std::fill(ten, ten + 10, 0.5f);
    store.publishFeatures(ten, 10, 0.1f, 0.2f, 0.3f, nullptr, 96);
    now += 120;
    std::fill(bands, bands + 30, -7.0f);
    float wave[96];
    EXPECT_TRUE(store.readSnapshot(bands, 30, nullptr, nullptr, nullptr, wave, 96, nullptr, nullptr, nullptr, &age));
    EXPECT_EQ(age, 120);
    EXPECT_FLOAT_EQ(bands[9], 0.5f);
    EXPECT_FLOAT_EQ(bands[10], 0.0f);
    EXPECT_FLOAT_EQ(bands[25], 0.0f);
    EXPECT_FLOAT_EQ(bands[26], -7.0f) << "only 26 are copied";
    EXPECT_FLOAT_EQ(wave[50], 0.0f) << "a null waveform counts as zeros";
}

TEST(AudioAnalyzer, NothingIsPublishedBelowAFullBlock)
{
    AudioSampleRing ring;
    AudioFeatureStore store;
    AudioAnalyzer analyzer(&ring, &store);
    std::vector<qint16> some(4095, 1000);
    ring.append(some.data(), int(some.size()));
    analyzer.start();
    QThread::msleep(120);
    analyzer.requestStop();
    ASSERT_TRUE(analyzer.wait(2000));
    EXPECT_FALSE(store.readSnapshot(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                    nullptr));
}

TEST(AudioSampleRing, KeepsTheNewestTwoSeconds)
{
    AudioSampleRing ring;
    std::vector<qint16> second(44100);
    for (int s = 0; s < 3; ++s) {
        std::fill(second.begin(), second.end(), qint16(s + 1));
        ring.append(second.data(), int(second.size()));
    }
    EXPECT_EQ(ring.count(), AudioSampleRing::kCapacity);
    std::vector<qint16> out(AudioSampleRing::kCapacity);
    ASSERT_EQ(ring.copyNewest(out.data(), int(out.size())), AudioSampleRing::kCapacity);
    EXPECT_EQ(out.front(), 2);
    EXPECT_EQ(out.back(), 3);
    ring.clear();
    EXPECT_EQ(ring.count(), 0);
}

} // namespace
