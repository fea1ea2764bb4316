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
BatchAddTimings s_timing;
int s_pointCount = 0;
QString s_matrix;

QMutex s_hookLock;
std::function<void()> s_suspend;
std::function<void()> s_resume;
std::function<quint64()> s_memoryProbe;

quint64 readMemAvailable()
{
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // A /proc file reports size 0, so atEnd() holds before the first read:
    // the whole text is read at once.
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : lines) {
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

void beginBatchAddTiming(int pointCount, const QString& matrix)
{
    QMutexLocker lock(&s_timingLock);
    s_timing = BatchAddTimings();
    s_pointCount = pointCount;
    s_matrix = matrix;
    s_timingActive = true;
}

BatchAddTimings batchAddTimings()
{
    QMutexLocker lock(&s_timingLock);
    return s_timing;
}

int batchAddPointCount()
{
    QMutexLocker lock(&s_timingLock);
    return s_pointCount;
}

QString batchAddMatrix()
{
    QMutexLocker lock(&s_timingLock);
    return s_matrix;
}

void addCollisionTime(qint64 ms)
{
    QMutexLocker lock(&s_timingLock);
    s_timing.collision += ms;
}

void addChannelSortTime(qint64 ms)
{
    QMutexLocker lock(&s_timingLock);
    s_timing.chennelSort += ms;
}

void addSqlInsertTime(qint64 ms)
{
    QMutexLocker lock(&s_timingLock);
    s_timing.sqlInsert += ms;
}

void addSceneAddTime(qint64 ms)
{
    QMutexLocker lock(&s_timingLock);
    s_timing.sceneAdd += ms;
}

void endBatchAddTiming(qint64 totalMs, qint64 loopMs)
{
    QMutexLocker lock(&s_timingLock);
    s_timingActive = false;
    s_timing.total = totalMs;
    s_timing.drawLoop = qMax<qint64>(0, loopMs - s_timing.sqlInsert - s_timing.sceneAdd);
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
