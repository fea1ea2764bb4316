// The preview benchmark's cube layouts and the layout growth self-test.
#include "PreviewBenchmarkRunner.h"

#include "AddBulb.h"
#include "BatchAddBenchmark.h"
#include "LibraryData.h"
#include "MapLayout.h"
#include "MapRender.h"
#include "OutputFlags.h"
#include "Xml.h"
#include "XmlData.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGraphicsItem>

bool PreviewBenchmarkRunner::prepareLayoutFixture()
{
    const LayoutPreviewFixtureFile file = writeLayoutPreviewFixture();
    const bool ok = file.written && file.read;
    if (ok) {
        if (m_layout && m_layout->addBulbDialog)
            m_layout->addBulbDialog->InitLampLibrary();
        m_fixtureReady = true;
    }
    return ok;
}

bool PreviewBenchmarkRunner::placeFixtureBlock(int startX, int startY, int startZ, int countX, int countY, int countZ)
{
    if (!m_layout || countX <= 0 || countY <= 0 || countZ <= 0)
        return false;
    XmlData fixture;
    if (!Xml().readXmlData(layoutPreviewFixturePath(), fixture))
        return false;
    LibraryData block;
    block.StartX = startX;
    block.StartY = startY;
    block.StartZ = startZ;
    block.QuantityX = countX;
    block.QuantityY = countY;
    block.QuantityZ = countZ;
    block.StartUniverse = m_nextUniverse;
    block.StartChannel = m_nextChannel;
    m_layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, fixture, LampPlain, 0);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    m_nextUniverse = 1;
    m_nextChannel = 1;
    if (m_layout && !m_layout->fixturesByUniverse.isEmpty())
        advanceNextAddress();
    return true;
}

void PreviewBenchmarkRunner::advanceNextAddress()
{
    if (!m_layout)
        return;
    const int n = m_layout->fixturesByUniverse.size();
    for (int u = 1; u < n; ++u) {
        const QVector<LampRecord>& list = m_layout->fixturesByUniverse.at(u).placedFixtures;
        if (list.isEmpty())
            continue;
        m_nextUniverse = u;
        m_nextChannel = list.last().channel + 3;
    }
    // An RGB lamp at 508 takes 508..510: 170 lamps start at 1, 4, …, 508.
    if (m_nextChannel > 508) {
        m_nextUniverse += 1;
        m_nextChannel = 1;
    }
}

bool PreviewBenchmarkRunner::growCubeShell(int a, int b)
{
    return placeFixtureBlock(a + 1, 1, 1, b - a, b, b) && placeFixtureBlock(1, a + 1, 1, a, b - a, b)
        && placeFixtureBlock(1, 1, a + 1, a, a, b - a);
}

bool PreviewBenchmarkRunner::growCubeLayoutTo(int side)
{
    if (!m_layout || !m_fixtureReady || side < 1)
        return false;
    openSuspension();
    bool result = false;
    if (side < m_cubeSide) {
        result = regrowCube(side);
    } else if (side == m_cubeSide) {
        result = true;
    } else {
        m_layout->ResizeMatrix(side, side, side);
        m_layout->emitMatrixSizeChanged(side, side, side);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const bool placed = m_cubeSide < 1 ? placeFixtureBlock(1, 1, 1, side, side, side)
                                           : growCubeShell(m_cubeSide, side);
        if (!placed) {
            result = false;
        } else {
            m_cubeSide = side;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            const int count = countLampsInCube();
            const qint64 cube = qint64(side) * side * side;
            if (count < cube * 9 / 10) {
                qWarning() << "PreviewBenchmark layout: expected" << cube << "lamps in cube, got" << count << "side"
                           << side;
                result = false;
            } else {
                if (m_benchmarkStack)
                    m_benchmarkStack->resizeMatrix(side, side, side);
                QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
                result = true;
            }
        }
    }
    closeSuspension();
    return result;
}

bool PreviewBenchmarkRunner::regrowCube(int side)
{
    if (!m_layout || side < 1)
        return false;
    openSuspension();
    removeAllLamps(200);
    m_cubeSide = 0;
    // A cube grown from nothing is addressed from the start again.
    m_nextUniverse = 1;
    m_nextChannel = 1;
    const bool result = growCubeLayoutTo(side);
    closeSuspension();
    return result;
}

int PreviewBenchmarkRunner::countLampsInCube() const
{
    if (!m_layout || m_cubeSide <= 0)
        return 0;
    int count = 0;
    for (auto it = m_layout->itemsById.cbegin(); it != m_layout->itemsById.cend(); ++it) {
        const QGraphicsItem* item = it.value();
        if (!item)
            continue;
        const int x = lampCellFromItemCoordinate(itemRole(item, RoleX));
        const int y = lampCellFromItemCoordinate(itemRole(item, RoleY));
        const int z = itemRole(item, RoleZ).toInt();
        if (x >= 1 && x <= m_cubeSide && y >= 1 && y <= m_cubeSide && z >= 1 && z <= m_cubeSide)
            ++count;
    }
    return count;
}

bool PreviewBenchmarkRunner::runLayoutGrowthSelfTest(QString* errorMessage)
{
    auto fail = [errorMessage](const QString& m) {
        if (errorMessage)
            *errorMessage = m;
        qWarning() << "PreviewBenchmark layout self-test failed:" << m;
    };
    if (!m_layout) {
        fail(QStringLiteral("MapLayout unavailable"));
        return false;
    }
    openSuspension();
    bool result = false;
    if (!prepareLayoutFixture()) {
        fail(QStringLiteral("fixture preparation failed"));
    } else {
        m_savedAllowOverlap = m_layout->overlapAllowed;
        m_layout->overlapAllowed = true;
        removeAllLamps(200);
        m_cubeSide = 0;
        m_nextUniverse = 1;
        m_nextChannel = 1;
        if (!growCubeLayoutTo(4)) {
            fail(QStringLiteral("4×4×4 layout grow failed, lamps=%1").arg(countLampsInCube()));
        } else if (countLampsInCube() <= 56) {
            fail(QStringLiteral("4×4×4 lamp count too low: %1").arg(countLampsInCube()));
        } else if (!growCubeLayoutTo(8)) {
            fail(QStringLiteral("8×8×8 layout grow failed, lamps=%1").arg(countLampsInCube()));
        } else if (countLampsInCube() <= 459) {
            fail(QStringLiteral("8×8×8 lamp count too low: %1").arg(countLampsInCube()));
        } else {
            m_layout->overlapAllowed = m_savedAllowOverlap;
            removeAllLamps(100);
            m_cubeSide = 0;
            qInfo() << "PreviewBenchmark layout self-test passed (4³=64, 8³=512)";
            result = true;
        }
    }
    closeSuspension();
    return result;
}
