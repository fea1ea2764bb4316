#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

// The headless video-layer benchmark: a number of layers fetch square frames
// from the shared video frame source at the target frame rate, optionally
// switching videos at a fixed period; the timings and the frame source's
// counters go to a JSON report. Runs on the calling thread and blocks.
// True only when the report was written to reportPath.
bool RunVideoLayerBenchmark(const QString& reportPath);

namespace video_layer_benchmark {

// The settings, each read once from the environment.
struct Settings
{
    int layers = 10;
    int seconds = 45;
    int matrixSide = 32;
    int warmupSeconds = 5;
    int targetFps = 50;
    int switchEveryMs = 0;
    QString videoDir; // absolute
    int frameIntervalMs() const { return qMax(1, 1000 / qMax(1, targetFps)); }
    // Room for the per-frame times of the measured phase, in 64 bits and
    // capped, so a large target rate neither overflows nor over-allocates.
    qint64 frameReserve() const;
};
Settings readSettings();

// The videos of a folder: plain files matching the video patterns, by name.
QStringList videoFiles(const QString& folder);

// Percentile p of the values: the element at ceil(n·p) − 1 (at most n − 1)
// of a sorted copy; 0 for none.
qint64 percentile(const QVector<qint64>& values, double p);

// Waits ms milliseconds: sleeps while 3 ms or more remain, then yields.
void preciseWaitMs(qint64 ms);
void preciseWaitNs(qint64 ns);

// Milliseconds since this process started (from /proc); -1 when unknown.
qint64 processAgeMs();

// Frame pacing on a fixed schedule: frame k starts at k intervals after the
// first, so a late wake-up is made up by the next wait instead of stretching
// every interval.
class FramePacer
{
public:
    explicit FramePacer(qint64 intervalNs);
    // Called as a frame starts: sets the start time of the next frame.
    void frameBegins();
    // Waits until the next frame's start time.
    void waitForNextFrame();

private:
    QElapsedTimer m_clock;
    qint64 m_intervalNs;
    qint64 m_nextNs = 0;
    bool m_started = false;
};

} // namespace video_layer_benchmark
