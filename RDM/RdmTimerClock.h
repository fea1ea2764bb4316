#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class ClockTimer;
class QTimer;

// Where the controller windows' timers take their time from. The program
// runs them on the event loop's clock; tests move a clock of their own and
// see every timer fire at the moment it is due, without waiting.
class TimerClock
{
public:
    virtual ~TimerClock() = default;
    // Monotonic milliseconds.
    virtual qint64 nowMs() const = 0;
    // Arms the timer to fire once after delayMs; arming again replaces the
    // earlier time.
    virtual void arm(ClockTimer* timer, int delayMs) = 0;
    virtual void disarm(ClockTimer* timer) = 0;
};

// The event loop's clock (Qt timers, QElapsedTimer); shared, never null.
TimerClock* systemTimerClock();

// A clock that stands still until advanced; advancing fires every timer
// that falls due on the way, in time order, with nowMs() at its due time.
class ManualTimerClock : public TimerClock
{
public:
    explicit ManualTimerClock(qint64 startMs = 1000)
        : m_now(startMs)
    {
    }
    qint64 nowMs() const override { return m_now; }
    void arm(ClockTimer* timer, int delayMs) override;
    void disarm(ClockTimer* timer) override;
    void advance(qint64 ms);
    // Advances to the next due timer and fires it; false when none is armed.
    bool fireNext();

private:
    struct Armed
    {
        QPointer<ClockTimer> timer;
        qint64 due;
        quint64 order;
    };
    // Index of the earliest armed timer (ties in arming order); -1 if none.
    int nextDue();
    qint64 m_now;
    quint64 m_order = 0;
    QList<Armed> m_armed;
};

// A QTimer-like timer on a TimerClock (null: the system clock).
class ClockTimer : public QObject
{
    Q_OBJECT

public:
    explicit ClockTimer(TimerClock* clock = nullptr, QObject* parent = nullptr);
    ~ClockTimer() override;

    // Fires fn once after ms on clock, unless context is gone by then.
    static void singleShot(TimerClock* clock, int ms, QObject* context, std::function<void()> fn);

    void setClock(TimerClock* clock);
    TimerClock* clock() const { return m_clock; }
    void setInterval(int ms) { m_interval = ms; }
    int interval() const { return m_interval; }
    void setSingleShot(bool single) { m_singleShot = single; }
    bool isSingleShot() const { return m_singleShot; }
    bool isActive() const { return m_active; }
    void start();
    void start(int ms);
    void stop();

    // Called by the clock when the armed time is reached.
    void fire();
    // The Qt timer the system clock arms.
    QTimer* systemTimer();

signals:
    void timeout();

private:
    TimerClock* m_clock;
    QTimer* m_systemTimer = nullptr;
    int m_interval = 0;
    bool m_singleShot = false;
    bool m_active = false;
};
