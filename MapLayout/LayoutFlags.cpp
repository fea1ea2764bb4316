#include "LayoutFlags.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <utility>

namespace {
std::atomic<bool> s_quietRebuild{false};
std::atomic<bool> s_clearing{false};
std::atomic<bool> s_itemsMoved{false};
std::atomic<bool> s_benchmarkRunning{false};
std::atomic<bool> s_timingActive{false};

QMutex s_timingLock;
BatchAddTiming s_timing;

QMutex s_hookLock;
std::function<void()> s_suspend;
std::function<void()> s_resume;
std::function<quint64()> s_memoryProbe;

quint64 readMemAvailable()
{
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        if (!line.startsWith("MemAvailable:"))
            continue;
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2) {
            bool ok = false;
            const quint64 kb = parts.at(1).toULongLong(&ok);
            return ok ? kb * 1024 : 0;
        }
    }
    return 0;
}
} // namespace

std::atomic<bool>& g_layoutQuietRebuild() { return s_quietRebuild; }
std::atomic<bool>& g_layoutClearing() { return s_clearing; }
std::atomic<bool>& g_layoutItemsMoved() { return s_itemsMoved; }
std::atomic<bool>& layoutBenchmarkRunning() { return s_benchmarkRunning; }
std::atomic<bool>& batchAddTimingActive() { return s_timingActive; }

void beginBatchAddTiming()
{
    QMutexLocker lock(&s_timingLock);
    s_timing = BatchAddTiming();
    s_timingActive = true;
}

BatchAddTiming batchAddTiming()
{
    QMutexLocker lock(&s_timingLock);
    return s_timing;
}

void addCollisionTime(qint64 ms)
{
    QMutexLocker lock(&s_timingLock);
    s_timing.collisionMs += ms;
}

void addChannelSortTime(qint64 ms)
{
    QMutexLocker lock(&s_timingLock);
    s_timing.channelSortMs += ms;
}

void addSqlInsertTime(qint64 ms)
{
    QMutexLocker lock(&s_timingLock);
    s_timing.sqlInsertMs += ms;
}

void addSceneAddTime(qint64 ms)
{
    QMutexLocker lock(&s_timingLock);
    s_timing.sceneAddMs += ms;
}

void endBatchAddTiming(qint64 totalMs, qint64 loopMs)
{
    QMutexLocker lock(&s_timingLock);
    s_timingActive = false;
    s_timing.totalMs = totalMs;
    s_timing.loopMs = qMax<qint64>(0, loopMs - s_timing.sqlInsertMs - s_timing.sceneAddMs);
}

void setLayoutRenderingHooks(std::function<void()> suspend, std::function<void()> resume)
{
    QMutexLocker lock(&s_hookLock);
    s_suspend = std::move(suspend);
    s_resume = std::move(resume);
}

void suspendLayoutRendering()
{
    std::function<void()> hook;
    {
        QMutexLocker lock(&s_hookLock);
        hook = s_suspend;
    }
    if (hook)
        hook();
}

void resumeLayoutRendering()
{
    std::function<void()> hook;
    {
        QMutexLocker lock(&s_hookLock);
        hook = s_resume;
    }
    if (hook)
        hook();
}

quint64 availableMemoryBytes()
{
    std::function<quint64()> probe;
    {
        QMutexLocker lock(&s_hookLock);
        probe = s_memoryProbe;
    }
    return probe ? probe() : readMemAvailable();
}

void setAvailableMemoryProbe(std::function<quint64()> probe)
{
    QMutexLocker lock(&s_hookLock);
    s_memoryProbe = std::move(probe);
}
