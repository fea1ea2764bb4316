#pragma once

// Mouse events go through the platform path, so button state and modifiers
// reach the view the way a person's mouse does. QtTest reads the switch when
// it is first included: a precompiled QtTest ahead of this line would
// quietly send synthetic events instead.
#ifdef QTESTMOUSE_H
#error "CanvasTestSupport.h must come before QtTest (and the test programs' precompiled header)"
#endif
#define QTEST_QPA_MOUSE_HANDLING

#include "ArtNetDevice.h"
#include "CustomGraphicsScene.h"
#include "GraphicsView.h"
#include "LayoutFlags.h"
#include "MapLayout.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVector>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace canvas_test {

// One patched fixture as a test states it.
struct Patched
{
    int x, y, channel;
    bool operator==(const Patched& o) const { return x == o.x && y == o.y && channel == o.channel; }
};

inline std::ostream& operator<<(std::ostream& os, const Patched& p)
{
    return os << "{" << p.x << "," << p.y << " ch" << p.channel << "}";
}

// A layout window with the canvas installed, shown offscreen at a fixed size,
// over a small matrix. Zoom level 5 (one cell = 10 pixels) unless changed.
class CanvasFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_layoutQuietRebuild() = false;
        g_layoutClearing() = false;
        g_layoutItemsMoved() = false;
        layoutBenchmarkRunning() = false;
        batchAddTimingActive() = false;
        setAvailableMemoryProbe({});
        outputDeviceRoot()->pauseFlag() = false;

        layout = std::make_unique<MapLayout>();
        view = new GraphicsView(layout.get());
        layout->setCentralWidget(view);
        installLayoutCanvas(layout.get(), view);
        ASSERT_TRUE(layout->ResizeMatrix(matrixX(), matrixY(), 1));
        layout->resize(420, 340);
        layout->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(layout.get()));
        // Keys reach a scene only while its window is active.
        layout->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(layout.get()));
        view->setFocus();
        view->horizontalScrollBar()->setValue(0);
        view->verticalScrollBar()->setValue(0);
        settle();
        layout->hintLabel->clear();
    }

    void TearDown() override
    {
        layout.reset();
        outputDeviceRoot()->pauseFlag() = false;
    }

    virtual int matrixX() const { return 12; }
    virtual int matrixY() const { return 10; }

    CustomGraphicsScene* scene() const
    {
        return qobject_cast<CustomGraphicsScene*>(layout->layerScenes.at(layout->currentLayer));
    }
    QWidget* port() const { return view->viewport(); }

    // Viewport point of a cell's centre (or of an offset inside it).
    QPoint at(int x, int y, double dx = 0, double dy = 0) const
    {
        const QRectF r = cellRect(x, y);
        return view->mapFromScene(r.center() + QPointF(dx, dy));
    }
    // Viewport point of the gap left of and above a cell (on no fixture).
    QPoint gap(int x, int y) const { return view->mapFromScene(QPointF((x - 1) * 10.0 + 1.0, (y - 1) * 10.0 + 1.0)); }

    void press(const QPoint& p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::mousePress(port(), Qt::LeftButton, m, p);
    }
    void move(const QPoint& p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::mouseEvent(QTest::MouseMove, port(), Qt::NoButton, m, p);
    }
    void release(const QPoint& p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::mouseRelease(port(), Qt::LeftButton, m, p);
    }
    void click(const QPoint& p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        press(p, m);
        release(p, m);
    }
    // A drag in small steps, as a hand makes it.
    void drag(const QPoint& from, const QPoint& to, Qt::KeyboardModifiers m = Qt::NoModifier, bool doRelease = true)
    {
        press(from, m);
        const int steps = 4;
        for (int i = 1; i <= steps; ++i)
            move(from + (to - from) * i / steps, m);
        if (doRelease)
            release(to, m);
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(view, Qt::Key(k), m); }

    // Runs the deferred re-addressing and other queued work.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // A plain fixture placed the way the point tool places it.
    CustomRectItem* put(int x, int y, int universe = 1, int channel = 1, int type = LampRGB)
    {
        return layout->addFixtureAt(x, y, universe, channel, type, false);
    }

    QGraphicsItem* cellAt(int x, int y) const
    {
        for (QGraphicsItem* item : qAsConst(layout->itemsById)) {
            if (item && itemRole(item, RoleRX).toInt() == x && itemRole(item, RoleRY).toInt() == y)
                return item;
        }
        return nullptr;
    }

    QVector<Patched> patchRow(int universe) const
    {
        PatchReadLocker lock(&layout->patchLock);
        QVector<Patched> out;
        int** r = layout->patchTable[universe];
        const int n = patchRowCount(r, layout->patchByUniverse.at(universe).patchedFixtures.size());
        for (int c = 0; c < n; ++c)
            out.append({r[c][PatchX], r[c][PatchY], r[c][PatchChannel]});
        return out;
    }

    QList<int> selectedIds() const
    {
        QList<int> ids;
        for (QGraphicsItem* item : MapLayout::selectedCells(scene()))
            ids.append(itemRole(item, RoleId).toInt());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    QString hint() const { return layout->hintLabel->text(); }
    void clearHint() { layout->hintLabel->clear(); }

    void undo()
    {
        layout->on_pushButton_Revocation_clicked();
        settle();
    }
    void redo()
    {
        layout->on_pushButton_Recover_clicked();
        settle();
    }

    std::unique_ptr<MapLayout> layout;
    GraphicsView* view = nullptr;
};

} // namespace canvas_test
