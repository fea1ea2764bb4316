#include "VideoLayerBenchmark.h"

#include "AtomicFileWriter.h"
#include "DataRoot.h"
#include "GpuVideoFrameSource.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <limits>

#include <time.h>
#include <unistd.h>

namespace video_layer_benchmark {

// An integer setting; `fallback` when missing or not a number.
int envInt(const char* name, int fallback, bool* set)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    *set = ok;
    return ok ? value : fallback;
}

qint64 Settings::frameReserve() const
{
    const qint64 wanted = qint64(qMax(1, targetFps)) * qint64(qMax(0, seconds));
    return qMin<qint64>(wanted, 1 << 20);
}

Settings readSettings()
{
    Settings s;
    bool set = false;
    s.layers = envInt("REVUDAZEDE_VIDEO_BENCHMARK_LAYERS", 10, &set);
    if (set)
        s.layers = qMax(1, s.layers);
    s.seconds = envInt("REVUDAZEDE_VIDEO_BENCHMARK_SECONDS", 45, &set);
    if (set)
        s.seconds = qMax(5, s.seconds);
    s.matrixSide = qMax(4, envInt("REVUDAZEDE_VIDEO_BENCHMARK_MATRIX", 32, &set));
    s.warmupSeconds = envInt("REVUDAZEDE_VIDEO_BENCHMARK_WARMUP", 5, &set);
    if (set)
        s.warmupSeconds = qMax(0, s.warmupSeconds);
    const int fps = envInt("REVUDAZEDE_TARGET_FPS", 50, &set);
    s.targetFps = fps >= 1 ? fps : 50;
    const int period = envInt("REVUDAZEDE_VIDEO_BENCHMARK_SWITCH_MS", 0, &set);
    s.switchEveryMs = period >= 0 ? period : 0;
    const QString dir = qEnvironmentVariable("REVUDAZEDE_VIDEO_BENCHMARK_VIDEO_DIR");
    // The demo videos are shipped content: data root first, then the
    // program's folders.
    s.videoDir = QFileInfo(dir.isEmpty() ? lumensdk::findShippedFile(QStringLiteral("/Effects/videoDemo")) : dir)
                     .absoluteFilePath();
    return s;
}

QStringList videoFiles(const QString& folder)
{
    const QStringList patterns{QStringLiteral("*.mp4"), QStringLiteral("*.mov"), QStringLiteral("*.mpeg"),
        QStringLiteral("*.mpg"), QStringLiteral("*.avi"), QStringLiteral("*.mkv"), QStringLiteral("*.wmv")};
    QStringList names = QDir(folder).entryList(patterns, QDir::Files, QDir::Name);
    std::sort(names.begin(), names.end());
    return names;
}

qint64 percentile(const QVector<qint64>& values, double p)
{
    if (values.isEmpty())
        return 0;
    QVector<qint64> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const qint64 n = sorted.size();
    qint64 index = qint64(std::ceil(double(n) * p)) - 1;
    index = qBound<qint64>(0, index, n - 1);
    return sorted.at(int(index));
}

void preciseWaitMs(qint64 ms)
{
    preciseWaitNs(ms * 1000000);
}

void preciseWaitNs(qint64 ns)
{
    if (ns <= 0)
        return;
    QElapsedTimer timer;
    timer.start();
    while (timer.nsecsElapsed() < ns) {
        const qint64 remainingMs = (ns - timer.nsecsElapsed()) / 1000000;
        if (remainingMs >= 3)
            QThread::msleep(quint64(remainingMs - 1));
        else
            QThread::yieldCurrentThread();
    }
}

qint64 processAgeMs()
{
    // Field 22 of /proc/self/stat: the start time in clock ticks since boot,
    // on the clock CLOCK_BOOTTIME reads. The command name (field 2) may hold
    // spaces and parentheses: the fields after it start at its last ')'.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // fields[0] is field 3 (state), so field 22 is fields[19].
    if (fields.size() < 20)
        return -1;
    bool ok = false;
    const qint64 startTicks = fields.at(19).toLongLong(&ok);
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    timespec now{};
    if (!ok || ticksPerSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    const qint64 nowMs = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return qMax<qint64>(0, nowMs - startTicks * 1000 / ticksPerSecond);
}

FramePacer::FramePacer(qint64 intervalNs)
    : m_intervalNs(qMax<qint64>(1, intervalNs))
{
    m_clock.start();
}

void FramePacer::frameBegins()
{
    const qint64 now = m_clock.nsecsElapsed();
    // The schedule is kept: a frame that woke late shortens the next wait,
    // so wake-up delays under load do not add up into a lower frame rate.
    // A frame later than a whole interval starts a new schedule rather than
    // a burst of catch-up frames.
    if (!m_started || now - m_nextNs > m_intervalNs)
        m_nextNs = now;
    m_started = true;
    m_nextNs += m_intervalNs;
}

void FramePacer::waitForNextFrame()
{
    preciseWaitNs(m_nextNs - m_clock.nsecsElapsed());
}

// One layer: its current video and the counted reference to its source.
struct SourceSlot
{
    QString path;
    GpuVideoFrameSource* source = nullptr;
    int fileIndex = 0;
};

} // namespace video_layer_benchmark

bool RunVideoLayerBenchmark(const QString& reportPath)
{
    using namespace video_layer_benchmark;
    // The run's wall time counts from the process start when it can be read
    // (the run is the process: its start-up is part of what the user
    // waits for), else from here.
    QElapsedTimer runClock;
    runClock.start();
    const qint64 ageAtEntryMs = processAgeMs();
    // The 1 ms timer resolution the frame pacing relies on is the default
    // on Linux; nothing to request.
    const Settings s = readSettings();
    const QStringList names = videoFiles(s.videoDir);
    if (names.isEmpty()) {
        qWarning() << "VideoLayerBenchmark: no videos in" << s.videoDir;
        return false;
    }
    QStringList paths;
    for (const QString& name : names)
        paths << QDir(s.videoDir).absoluteFilePath(name);

    QVector<SourceSlot> slotList;
    auto releaseAll = [&slotList] {
        for (SourceSlot& slot : slotList) {
            GpuVideoFrameSource::releaseShared(slot.path, slot.source);
            slot.source = nullptr;
        }
    };
    for (int j = 0; j < s.layers; ++j) {
        const int index = j % paths.size();
        const QString& path = paths.at(index);
        GpuVideoFrameSource* source = GpuVideoFrameSource::acquireShared(path);
        if (!source || !source->isOpen()) {
            qWarning() << "VideoLayerBenchmark: failed to open" << path;
            GpuVideoFrameSource::releaseShared(path, source);
            releaseAll();
            return false;
        }
        slotList.append(SourceSlot{path, source, index});
    }

    QThreadPool* pool = QThreadPool::globalInstance();
    const int previousThreads = pool->maxThreadCount();
    pool->setMaxThreadCount(qMax(previousThreads, s.layers));

    // The wait is measured from the frame's start to the nanosecond: whole
    // milliseconds would add the fraction of every frame's work to its
    // interval and lose a frame in forty at 50 fps.
    const qint64 intervalNs = qint64(s.frameIntervalMs()) * 1000000;
    const qint64 warmupLimit = qint64(s.warmupSeconds) * 1000;
    const qint64 measureLimit = qint64(s.seconds) * 1000;
    QElapsedTimer clock;
    clock.start();
    qint64 nextSwitch = s.switchEveryMs > 0 ? s.switchEveryMs : std::numeric_limits<qint64>::max();
    int switchCount = 0;
    qint64 frameCount = 0;
    QVector<qint64> frameTimes;
    frameTimes.reserve(int(s.frameReserve()));
    QString switchFailure;

    auto switchStep = [&](qint64 now) -> bool {
        if (s.switchEveryMs == 0 || paths.size() <= 1 || now < nextSwitch)
            return true;
        // Periods missed during a slow frame are all counted.
        while (nextSwitch <= now) {
            ++switchCount;
            nextSwitch += s.switchEveryMs;
        }
        for (SourceSlot& slot : slotList) {
            const int index = int((qint64(slot.fileIndex) + switchCount) % paths.size());
            if (index == slot.fileIndex)
                continue;
            const QString& path = paths.at(index);
            GpuVideoFrameSource* source = GpuVideoFrameSource::acquireShared(path);
            if (!source || !source->isOpen()) {
                GpuVideoFrameSource::releaseShared(path, source);
                switchFailure = path;
                return false;
            }
            GpuVideoFrameSource::releaseShared(slot.path, slot.source);
            slot = SourceSlot{path, source, index};
        }
        return true;
    };
    const int side = s.matrixSide;
    auto frameStep = [&](qint64 now) {
        QtConcurrent::blockingMap(slotList, [now, side](SourceSlot& slot) {
            QImage image;
            slot.source->setPrefetchTarget(now, side, side, true, 0, -1);
            slot.source->frameAt(now, side, side, true, &image);
        });
    };
    auto failSwitch = [&] {
        qWarning() << "VideoLayerBenchmark: failed to switch source to" << switchFailure;
        pool->setMaxThreadCount(previousThreads);
        releaseAll();
        return false;
    };

    FramePacer pacer(intervalNs);
    QElapsedTimer warmup;
    warmup.start();
    QElapsedTimer frameTimer;
    while (warmup.elapsed() < warmupLimit) {
        frameTimer.start();
        pacer.frameBegins();
        const qint64 now = clock.elapsed();
        if (!switchStep(now))
            return failSwitch();
        frameStep(now);
        pacer.waitForNextFrame();
    }

    GpuVideoFrameSource::resetProfileStats();
    QElapsedTimer measure;
    measure.start();
    while (measure.elapsed() < measureLimit) {
        frameTimer.start();
        pacer.frameBegins();
        const qint64 now = clock.elapsed();
        if (!switchStep(now))
            return failSwitch();
        frameStep(now);
        frameTimes.append(frameTimer.elapsed());
        ++frameCount;
        pacer.waitForNextFrame();
    }

    pool->setMaxThreadCount(previousThreads);
    const GpuVideoFrameSource::ProfileStats stats = GpuVideoFrameSource::profileStats();
    releaseAll();

    QJsonArray files;
    for (int i = 0; i < qMin(s.layers, names.size()); ++i)
        files.append(names.at(i));
    const qint64 measureMs = measure.elapsed();
    const qint64 elapsedAgain = measure.elapsed();
    const double effectiveFps = frameCount > 0 && elapsedAgain > 0 ? double(frameCount) * 1000.0 / double(elapsedAgain) : 0.0;
    // Measured, never derived from the settings: a slow start-up, open or
    // warm-up shows here.
    const qint64 wallMs = runClock.elapsed() + qMax<qint64>(0, ageAtEntryMs);
    const qint64 p99 = percentile(frameTimes, 0.99);
    QJsonObject report;
    report.insert(QStringLiteral("success"), true);
    report.insert(QStringLiteral("videoDir"), s.videoDir);
    report.insert(QStringLiteral("videoFiles"), files);
    report.insert(QStringLiteral("layers"), s.layers);
    report.insert(QStringLiteral("matrixSide"), s.matrixSide);
    report.insert(QStringLiteral("frameCount"), double(frameCount));
    report.insert(QStringLiteral("warmupSeconds"), s.warmupSeconds);
    report.insert(QStringLiteral("targetFps"), s.targetFps);
    report.insert(QStringLiteral("switchEveryMs"), s.switchEveryMs);
    report.insert(QStringLiteral("switchRounds"), switchCount);
    report.insert(QStringLiteral("measureMs"), double(measureMs));
    report.insert(QStringLiteral("effectiveFps"), effectiveFps);
    report.insert(QStringLiteral("wallMs"), double(wallMs));
    report.insert(QStringLiteral("compositeP50Ms"), double(percentile(frameTimes, 0.5)));
    report.insert(QStringLiteral("compositeP99Ms"), double(p99));
    report.insert(QStringLiteral("compositeMaxMs"),
        double(frameTimes.isEmpty() ? 0 : *std::max_element(frameTimes.cbegin(), frameTimes.cend())));
    report.insert(QStringLiteral("frameAtP50Ms"), double(stats.frameAtP50 / 1000));
    report.insert(QStringLiteral("frameAtP99Ms"), double(stats.frameAtP99 / 1000));
    report.insert(QStringLiteral("frameAtMaxMs"), double(stats.frameAtMax / 1000));
    report.insert(QStringLiteral("cacheHits"), double(stats.cacheHits));
    report.insert(QStringLiteral("ringHits"), double(stats.ringHits));
    report.insert(QStringLiteral("skippedConverts"), double(stats.skippedConverts));
    report.insert(QStringLiteral("syncFallbacks"), double(stats.syncFallbacks));
    report.insert(QStringLiteral("frameAtCalls"), double(stats.frameAtCalls));

    QDir().mkpath(QFileInfo(reportPath).absolutePath());
    // A run without its report measured nothing anyone can read: it fails
    // and says why, and an earlier report stays as it was.
    QString why;
    if (!lumensdk::writeFileAtomically(reportPath, QJsonDocument(report).toJson(QJsonDocument::Indented), &why)) {
        qWarning().noquote() << QStringLiteral("VideoLayerBenchmark: report cannot be written: \"%1\" (%2)")
                                    .arg(reportPath, why);
        return false;
    }
    qDebug() << "VideoLayerBenchmark completed" << "frames=" << frameCount << "compositeP99=" << p99 << "ms"
             << "frameAtP99=" << stats.frameAtP99 / 1000 << "ms";
    return true;
}
