#pragma once

#include <QElapsedTimer>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <time.h>

namespace testing_env {

// Bounds the work a call does, not the machine's load. The calling
// thread's CPU time is the same on a quiet and on a busy machine, where
// the wall time grows with every other process on the same cores; a bound
// on wall time fails a correct reader beside a build. A call that blocks
// (a FIFO opened for reading, a wait that never ends) uses no CPU, so the
// wall time is bounded as well, at a multiple that a loaded two-core
// machine stays under.
class WorkClock
{
public:
    static constexpr qint64 kWallFactor = 8;

    WorkClock() { start(); }
    void start()
    {
        m_cpu0 = threadCpuNs();
        m_wall.start();
    }
    void restart() { start(); }
    qint64 cpuMs() const { return (threadCpuNs() - m_cpu0) / 1000000; }
    qint64 wallMs() const { return m_wall.elapsed(); }

    // Under `ms` of this thread's work, and not blocked for many times that.
    ::testing::AssertionResult within(qint64 ms) const
    {
        const qint64 cpu = cpuMs();
        const qint64 wall = wallMs();
        if (cpu < ms && wall < ms * kWallFactor)
            return ::testing::AssertionSuccess() << cpu << " ms of work, " << wall << " ms in all";
        return ::testing::AssertionFailure() << cpu << " ms of work and " << wall << " ms in all; the bound is "
                                             << ms << " ms of work (" << ms * kWallFactor << " ms in all)";
    }

    static qint64 threadCpuNs()
    {
        timespec ts{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

private:
    qint64 m_cpu0 = 0;
    QElapsedTimer m_wall;
};

} // namespace testing_env
