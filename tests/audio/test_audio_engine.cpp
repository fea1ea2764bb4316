// The engine's source selection and input processing, and the conversion
// of device blocks to mono 44100 Hz.
#include "AudioEngine.h"
#include "AudioFeatureStore.h"
#include "AudioSampleRing.h"
#include "LoopbackCapture.h"
#include "MicCaptureDevice.h"

#include <QAudioFormat>
#include <QSignalSpy>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

struct EngineRig
{
    AudioFeatureStore store;
    AudioEngine engine{&store, false};
};

QVector<qint16> processed(AudioEngine& engine, QVector<qint16> block)
{
    engine.processInputBlock(block);
    return block;
}

TEST(AudioEngine, StartsWithNoSourceAndNoDeviceOpen)
{
    EngineRig rig;
    EXPECT_EQ(rig.engine.sourceMode(), 0);
    EXPECT_FALSE(rig.engine.microphoneOpen());
    EXPECT_FALSE(rig.engine.loopback()->isRunning());
    EXPECT_FALSE(rig.engine.captureChosenInThisRun());
    EXPECT_EQ(rig.engine.outputVolume(), 80);
    EXPECT_EQ(rig.engine.inputGain(), 100);
}

TEST(AudioEngine, SourceModesAreClampedAndEmptyTheRing)
{
    EngineRig rig;
    QSignalSpy changed(&rig.engine, &AudioEngine::stateChanged);
    const qint16 some[3] = {1, 2, 3};
    rig.engine.ring()->append(some, 3);
    rig.engine.setSource(7);
    EXPECT_EQ(rig.engine.sourceMode(), 3);
    EXPECT_EQ(rig.engine.ring()->count(), 0);
    EXPECT_GE(changed.count(), 1);
    changed.clear();
    rig.engine.setSource(3);
    EXPECT_EQ(changed.count(), 0) << "the same mode again emits nothing";
    rig.engine.setSource(-2);
    EXPECT_EQ(rig.engine.sourceMode(), 0);
    int mode = -1;
    bool active = true;
    rig.store.readSnapshot(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, &active, &mode, nullptr, nullptr);
    EXPECT_EQ(mode, 0);
    EXPECT_FALSE(active);
    EXPECT_FALSE(rig.engine.captureChosenInThisRun());
}

TEST(AudioEngine, PlayerChangesRepublishAndSignal)
{
    EngineRig rig;
    QSignalSpy changed(&rig.engine, &AudioEngine::stateChanged);
    rig.engine.setOutputVolume(140);
    EXPECT_EQ(rig.engine.outputVolume(), 100);
    EXPECT_EQ(changed.count(), 2) << "once through the player, once itself";
    EXPECT_TRUE(rig.engine.ensureInputActive() || rig.engine.sourceMode() == 1)
        << "with no source an input is asked for";
    EXPECT_EQ(rig.engine.sourceMode(), 1);
    EXPECT_TRUE(rig.engine.captureChosenInThisRun());
    rig.engine.setSource(3);
    EXPECT_TRUE(rig.engine.ensureInputActive()) << "the playlist counts as active input";
}

TEST(AudioEngine, GainMuteAndRounding)
{
    EngineRig rig;
    const QVector<qint16> in = {-3, 3, 100, -32768, 32767};
    EXPECT_EQ(processed(rig.engine, in), in) << "gain 100, AGC off: unchanged";
    rig.engine.setInputGain(50);
    EXPECT_EQ(processed(rig.engine, in), (QVector<qint16>{-1, 2, 50, -16384, 16384}));
    rig.engine.setInputGain(0);
    EXPECT_EQ(processed(rig.engine, in), QVector<qint16>(5, 0));
    rig.engine.setInputGain(250);
    EXPECT_EQ(rig.engine.inputGain(), 100);
    rig.engine.setInputMuted(true);
    EXPECT_EQ(processed(rig.engine, in), QVector<qint16>(5, 0)) << "muted: zeros of the same length";
    EXPECT_TRUE(processed(rig.engine, {}).isEmpty());
}

TEST(AudioEngine, AutomaticGainFollowsThePeak)
{
    EngineRig rig;
    rig.engine.setAgcEnabled(true);
    const QVector<qint16> loud(64, 20000);
    double envelope = 0;
    for (int i = 0; i < 3; ++i) {
        const QVector<qint16> out = processed(rig.engine, loud);
        envelope += (20000 - envelope) * 0.12;
        EXPECT_NEAR(rig.engine.agcEnvelope(), envelope, 1e-6);
        const double factor = qBound(0.5, 10000.0 / envelope, 2.5);
        EXPECT_EQ(out[0], qint16(qBound(-32768.0, std::floor(20000 * factor + 0.5), 32767.0))) << i;
    }
    // Release is slow: a quiet block moves the envelope 2 % of the gap.
    const double before = rig.engine.agcEnvelope();
    processed(rig.engine, QVector<qint16>(64, 10));
    EXPECT_NEAR(rig.engine.agcEnvelope(), before + (10 - before) * 0.02, 1e-6);
    rig.engine.setAgcEnabled(false);
    EXPECT_EQ(rig.engine.agcEnvelope(), 0.0);
}

// Interleaved frames of a sine at 1 kHz in the given device format.
QByteArray deviceBlock(int rate, int channels, int bytes, bool isFloat, int frames)
{
    QByteArray data(frames * channels * bytes, '\0');
    auto* p = reinterpret_cast<uchar*>(data.data());
    for (int f = 0; f < frames; ++f) {
        const double v = 0.5 * std::sin(2 * 3.14159265358979 * 1000 * f / rate);
        for (int c = 0; c < channels; ++c) {
            uchar* s = p + (f * channels + c) * bytes;
            if (bytes == 1) {
                s[0] = uchar(128 + std::lround(v * 127));
            } else if (bytes == 2) {
                qToLittleEndian<qint16>(qint16(std::lround(v * 32767)), s);
            } else if (bytes == 3) {
                const qint32 i = qint32(std::lround(v * 8388607));
                s[0] = uchar(i & 0xFF);
                s[1] = uchar((i >> 8) & 0xFF);
                s[2] = uchar((i >> 16) & 0xFF);
            } else if (isFloat) {
                const float x = float(v);
                quint32 bits;
                std::memcpy(&bits, &x, 4);
                qToLittleEndian<quint32>(bits, s);
            } else {
                qToLittleEndian<qint32>(qint32(std::lround(v * 2147483647.0)), s);
            }
        }
    }
    return data;
}

TEST(MicCaptureDevice, DeviceFormatsAreReadAsTheirSampleSizeSays)
{
    struct Case
    {
        int bits;
        QAudioFormat::SampleType type;
        int channels;
        int rate;
        PcmFormat expected; // channels, rate, bytes, float
    };
    const Case cases[] = {
        {8, QAudioFormat::UnSignedInt, 2, 48000, {2, 48000, 1, false}},
        {16, QAudioFormat::SignedInt, 1, 44100, {1, 44100, 2, false}},
        {24, QAudioFormat::SignedInt, 2, 96000, {2, 96000, 3, false}},
        {32, QAudioFormat::SignedInt, 2, 48000, {2, 48000, 4, false}},
        {32, QAudioFormat::Float, 2, 48000, {2, 48000, 4, true}},
        {16, QAudioFormat::Float, 1, 48000, {1, 48000, 4, true}}, // a float sample is at least 4 bytes
        {4, QAudioFormat::SignedInt, 0, 0, {1, 1, 1, false}},     // below 16 bits: one byte; counts at least 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, type " << int(c.type));
        QAudioFormat f = pcm16Request(c.rate, c.channels);
        EXPECT_EQ(f.sampleSize(), 16);
        f.setSampleSize(c.bits);
        f.setSampleType(c.type);
        const PcmFormat p = pcmFormatOf(f);
        EXPECT_EQ(p.channels, c.expected.channels);
        EXPECT_EQ(p.sampleRate, c.expected.sampleRate);
        EXPECT_EQ(p.bytesPerSample, c.expected.bytesPerSample);
        EXPECT_EQ(p.isFloat, c.expected.isFloat);
    }
}

TEST(MicCaptureDevice, EveryFormatGivesAbout44100MonoSamplesASecond)
{
    struct Case
    {
        const char* name;
        int rate, channels, bytes;
        bool declaredFloat, dataFloat;
    };
    const Case cases[] = {
        {"48 kHz stereo s16", 48000, 2, 2, false, false},
        {"44.1 kHz mono 24-bit", 44100, 1, 3, false, false},
        {"22.05 kHz mono u8", 22050, 1, 1, false, false},
        {"48 kHz stereo float", 48000, 2, 4, true, true},
        {"48 kHz stereo float in int32", 48000, 2, 4, false, true},
        {"48 kHz stereo int32", 48000, 2, 4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioSampleRing ring;
        int processedBlocks = 0;
        MicCaptureDevice sink(&ring, [&](QVector<qint16>&) { ++processedBlocks; });
        sink.setFormat(c.channels, c.rate, c.bytes, c.declaredFloat);
        sink.resetResampler();
        ASSERT_TRUE(sink.open(QIODevice::WriteOnly));
        const QByteArray second = deviceBlock(c.rate, c.channels, c.bytes, c.dataFloat, c.rate);
        // Ten 100 ms writes, plus a trailing partial frame that is dropped.
        const int chunk = second.size() / 10;
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(sink.write(second.constData() + i * chunk, chunk), chunk);
        if (c.channels * c.bytes > 1) {
            EXPECT_EQ(sink.write(second.constData(), 1), 0);
        }
        EXPECT_NEAR(ring.count(), 44100, 3);
        EXPECT_EQ(processedBlocks, 10);
        EXPECT_TRUE(sink.formatSettled());
        EXPECT_EQ(sink.formatIsFloat(), c.dataFloat);
        // Amplitude 0.5 of full scale, the channels averaged.
        QVector<qint16> out(4096);
        ring.copyNewest(out.data(), out.size());
        int peak = 0;
        for (qint16 s : out)
            peak = std::max(peak, std::abs(int(s)));
        EXPECT_NEAR(peak, 16383, 300);
    }
}

} // namespace
