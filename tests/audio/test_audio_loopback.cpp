// Loopback capture from a PulseAudio null sink that the test starts itself.
#include "AudioSampleRing.h"
#include "LoopbackCapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

struct PulseServer
{
    PulseServer()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
            why = "pulseaudio is not installed";
            return;
        }
        runtime = std::make_unique<QTemporaryDir>();
        const QString dir = runtime->path();
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", dir.toLocal8Bit());
        qputenv("PULSE_RUNTIME_PATH", (dir + QStringLiteral("/pulse")).toLocal8Bit());
        qputenv("PULSE_SERVER", ("unix:" + dir + QStringLiteral("/pulse/native")).toLocal8Bit());
        const QString config = dir + QStringLiteral("/default.pa");
        QFile pa(config);
        pa.open(QIODevice::WriteOnly);
        // The socket comes last: once it exists, the null sink is there and
        // is the default, so no client can connect before it.
        pa.write("load-module module-null-sink sink_name=revudazede_null\n"
                 "set-default-sink revudazede_null\n"
                 "load-module module-native-protocol-unix\n");
        pa.close();
        server.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                      QStringLiteral("--system=false"), QStringLiteral("--disallow-exit"),
                      QStringLiteral("-F"), config});
        for (int i = 0; i < 50; ++i) {
            if (QFile::exists(dir + QStringLiteral("/pulse/native")))
                return;
            if (server.state() == QProcess::NotRunning)
                break;
            QThread::msleep(100);
        }
        why = "pulseaudio did not start here: " + server.readAllStandardError().left(200).toStdString();
    }
    ~PulseServer()
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(3000))
                server.kill();
            server.waitForFinished(1000);
        }
    }
    bool up() const { return why.empty(); }
    std::string why;
    std::unique_ptr<QTemporaryDir> runtime;
    QProcess server;
};

TEST(LoopbackCapture, NullSinkMonitorFeedsTheRingWithProcessedBlocks)
{
    PulseServer pulse;
    if (!pulse.up())
        GTEST_SKIP() << pulse.why;
    AudioSampleRing ring;
    std::atomic<int> blocks{0};
    LoopbackCapture capture(&ring, [&](QVector<qint16>&) { ++blocks; });
    capture.startCapture();
    // Half a second of sound. The capture first asks Qt for the audio devices,
    // which walks every audio plug-in (ALSA's device list included): seconds
    // on a loaded machine under a sanitizer (over 30 s seen with eight
    // sanitizer tests side by side). So the wait is long, and ends as soon as
    // the samples are there.
    QElapsedTimer waited;
    waited.start();
    while (ring.count() < 22050 && waited.elapsed() < 90000 && !capture.isFinished())
        QThread::msleep(20);
    const qint64 waitedMs = waited.elapsed();
    EXPECT_TRUE(capture.stopAndWait(10000));
    EXPECT_GE(ring.count(), 22050) << "after " << waitedMs << " ms, backend '" << capture.backend().toStdString()
                                   << "', error '" << capture.lastError().toStdString() << "'";
    EXPECT_GT(blocks.load(), 0);
    EXPECT_FALSE(capture.backend().isEmpty());
    // The null sink plays nothing: the monitor delivers silence.
    QVector<qint16> tail(1024);
    ring.copyNewest(tail.data(), tail.size());
    for (qint16 s : tail)
        EXPECT_EQ(s, 0);
}

TEST(LoopbackCapture, WithoutAServerTheRunEndsWithAnError)
{
    QTemporaryDir empty;
    qputenv("PULSE_SERVER", ("unix:" + empty.path() + QStringLiteral("/none")).toLocal8Bit());
    AudioSampleRing ring;
    LoopbackCapture capture(&ring, {});
    capture.startCapture();
    // The device walk before the failing connect takes seconds under load.
    EXPECT_TRUE(capture.wait(30000));
    EXPECT_FALSE(capture.lastError().isEmpty());
    EXPECT_EQ(ring.count(), 0);
}

} // namespace
