// Bursts of screen changes fold into one display transition.
#include "WindowChrome.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

// Quiet period used by the tests; the real one is 200 ms.
const int kQuietMs = 40;

TEST(ScreenChangeWatcher, WaitsTwoHundredMillisecondsByDefault)
{
    ScreenChangeWatcher watcher;
    EXPECT_EQ(watcher.debounceInterval(), 200);
}

TEST(ScreenChangeWatcher, ABurstOfChangesGivesOneTransitionAfterTheLast)
{
    ScreenChangeWatcher watcher;
    watcher.setDebounceInterval(kQuietMs);
    QSignalSpy spy(&watcher, &ScreenChangeWatcher::displayTransition);

    for (int i = 0; i < 5; ++i)
        watcher.scheduleTransition();
    EXPECT_EQ(spy.count(), 0);
    ASSERT_TRUE(spy.wait(2000));
    QTest::qWait(3 * kQuietMs);
    EXPECT_EQ(spy.count(), 1);
}

TEST(ScreenChangeWatcher, EachChangeRestartsTheQuietPeriod)
{
    // A long quiet period against short gaps, so a slow machine does not let
    // it run out between two changes.
    const int quietMs = 400;
    ScreenChangeWatcher watcher;
    watcher.setDebounceInterval(quietMs);
    QSignalSpy spy(&watcher, &ScreenChangeWatcher::displayTransition);

    QElapsedTimer sinceLast;
    for (int i = 0; i < 4; ++i) {
        watcher.scheduleTransition();
        sinceLast.start();
        QTest::qWait(50);
    }
    ASSERT_TRUE(spy.wait(5000));
    // Counted from the last change, not the first (timers may fire a little
    // early on a coarse clock).
    EXPECT_GE(sinceLast.elapsed(), quietMs - quietMs / 10);
    EXPECT_EQ(spy.count(), 1);
}

TEST(ScreenChangeWatcher, WatchesTheSignalsOfEveryScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    ScreenChangeWatcher watcher;
    watcher.setDebounceInterval(kQuietMs);
    watcher.attachToScreen(screen); // already watched: no second connection
    watcher.attachToScreen(nullptr);
    QSignalSpy spy(&watcher, &ScreenChangeWatcher::displayTransition);

    const QRect r = screen->geometry();
    QMetaObject::invokeMethod(screen, "geometryChanged", Qt::DirectConnection, Q_ARG(QRect, r));
    QMetaObject::invokeMethod(screen, "availableGeometryChanged", Qt::DirectConnection, Q_ARG(QRect, r));
    QMetaObject::invokeMethod(screen, "logicalDotsPerInchChanged", Qt::DirectConnection, Q_ARG(qreal, 96.0));
    QMetaObject::invokeMethod(screen, "physicalDotsPerInchChanged", Qt::DirectConnection, Q_ARG(qreal, 96.0));
    ASSERT_TRUE(spy.wait(2000));
    QTest::qWait(3 * kQuietMs);
    EXPECT_EQ(spy.count(), 1);

    // Each of the four signals on its own schedules a transition.
    for (const char* signal : {"geometryChanged", "availableGeometryChanged"}) {
        spy.clear();
        QMetaObject::invokeMethod(screen, signal, Qt::DirectConnection, Q_ARG(QRect, r));
        EXPECT_TRUE(spy.wait(2000)) << signal;
    }
    for (const char* signal : {"logicalDotsPerInchChanged", "physicalDotsPerInchChanged"}) {
        spy.clear();
        QMetaObject::invokeMethod(screen, signal, Qt::DirectConnection, Q_ARG(qreal, 120.0));
        EXPECT_TRUE(spy.wait(2000)) << signal;
    }
}

} // namespace
