#include "RdmTimerClock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace {

class SystemTimerClock : public TimerClock
{
public:
    SystemTimerClock() { m_elapsed.start(); }
    qint64 nowMs() const override { return m_elapsed.elapsed(); }
    void arm(ClockTimer* timer, int delayMs) override { timer->systemTimer()->start(qMax(delayMs, 0)); }
    void disarm(ClockTimer* timer) override
    {
        if (QTimer* t = timer->systemTimer())
            t->stop();
    }

private:
    QElapsedTimer m_elapsed;
};

} // namespace

TimerClock* systemTimerClock()
{
    static SystemTimerClock clock;
    return &clock;
}

void ManualTimerClock::arm(ClockTimer* timer, int delayMs)
{
    disarm(timer);
    m_armed.append({timer, m_now + qMax(delayMs, 0), m_order++});
}

void ManualTimerClock::disarm(ClockTimer* timer)
{
    m_armed.erase(std::remove_if(m_armed.begin(), m_armed.end(),
                                 [timer](const Armed& a) { return a.timer.isNull() || a.timer == timer; }),
                  m_armed.end());
}

int ManualTimerClock::nextDue()
{
    m_armed.erase(std::remove_if(m_armed.begin(), m_armed.end(), [](const Armed& a) { return a.timer.isNull(); }),
                  m_armed.end());
    const auto next = std::min_element(m_armed.begin(), m_armed.end(), [](const Armed& a, const Armed& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    return next == m_armed.end() ? -1 : int(next - m_armed.begin());
}

bool ManualTimerClock::fireNext()
{
    const int next = nextDue();
    if (next < 0)
        return false;
    const Armed armed = m_armed.takeAt(next);
    m_now = qMax(m_now, armed.due);
    armed.timer->fire();
    return true;
}

void ManualTimerClock::advance(qint64 ms)
{
    const qint64 target = m_now + qMax<qint64>(ms, 0);
    for (int next = nextDue(); next >= 0 && m_armed.at(next).due <= target; next = nextDue())
        fireNext();
    m_now = target;
}

ClockTimer::ClockTimer(TimerClock* clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock ? clock : systemTimerClock())
{
}

ClockTimer::~ClockTimer()
{
    m_clock->disarm(this);
}

void ClockTimer::singleShot(TimerClock* clock, int ms, QObject* context, std::function<void()> fn)
{
    auto* timer = new ClockTimer(clock, context);
    timer->setSingleShot(true);
    connect(timer, &ClockTimer::timeout, timer, [timer, fn = std::move(fn)] {
        timer->deleteLater();
        fn();
    });
    timer->start(ms);
}

void ClockTimer::setClock(TimerClock* clock)
{
    const bool active = m_active;
    stop();
    m_clock = clock ? clock : systemTimerClock();
    if (active)
        start();
}

QTimer* ClockTimer::systemTimer()
{
    if (!m_systemTimer) {
        m_systemTimer = new QTimer(this);
        m_systemTimer->setSingleShot(true);
        connect(m_systemTimer, &QTimer::timeout, this, &ClockTimer::fire);
    }
    return m_systemTimer;
}

void ClockTimer::start()
{
    m_active = true;
    m_clock->arm(this, m_interval);
}

void ClockTimer::start(int ms)
{
    m_interval = ms;
    start();
}

void ClockTimer::stop()
{
    m_active = false;
    m_clock->disarm(this);
}

void ClockTimer::fire()
{
    if (!m_active)
        return;
    // One single shot per tick: a repeating timer is armed again before
    // its receivers run, so one that stops it stops it for good.
    if (m_singleShot)
        m_active = false;
    else
        m_clock->arm(this, m_interval);
    emit timeout();
}
