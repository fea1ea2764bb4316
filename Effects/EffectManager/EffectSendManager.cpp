#include "EffectSendManager.h"

#include "FrameBuffers.h"
#include "MapLayout.h"
#include "MapRender.h"
#include "RenderOutput.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>

namespace {

std::atomic<int> g_globalBrightness{255};
// Set while a grid is being built: a nested call gets null.
std::atomic<bool> g_gridBuilding{false};

} // namespace

EffectSendManager*& g_effectSendManager()
{
    static EffectSendManager* manager = nullptr;
    return manager;
}

void setGlobalOutputBrightness(int value)
{
    g_globalBrightness.store(std::clamp(value, 0, 255));
}

int globalOutputBrightness()
{
    return g_globalBrightness.load();
}

bool containsAnyKeyword(const QString& text, const QStringList& keywords)
{
    for (const QString& k : keywords) {
        if (!k.isEmpty() && text.contains(k, Qt::CaseSensitive))
            return true;
    }
    return false;
}

EffectSendManager::EffectSendManager(OutputDeviceRoot* root)
    : QThread(nullptr)
    , deviceRoot(root)
{
}

EffectSendManager::~EffectSendManager()
{
    setRunStata(0);
    // Stacks keep a pointer to this manager and read its grid while they
    // compose; drop both before the memory goes.
    MapRender::forgetEffectManager(this);
    QMutexLocker lock(&renderOutputMutex());
    // The stacks have let go of this manager; a preview that outlives it may
    // still show its grid and paint.
    MapRender::forgetOutputGrid(m_grid.load());
    frame_buffers::freeGrid(m_grid.exchange(nullptr));
    m_gridX = m_gridY = m_gridZ = 0;
    if (g_effectSendManager() == this)
        g_effectSendManager() = nullptr;
}

void EffectSendManager::setDelay(int ms)
{
    if (m_delay.load() == ms)
        return;
    m_delay.store(ms);
    emit delayChanged(ms);
}

int EffectSendManager::delay() const
{
    return m_delay.load();
}

void EffectSendManager::setRunStata(int sta)
{
    m_runState.store(sta);
    emit RunStataChanged(sta);
}

int EffectSendManager::runStata() const
{
    return m_runState.load();
}

int**** EffectSendManager::SetXYZ_Row(const QVector3D& size, int*** table, int rows, MapLayout* layout)
{
    bool expected = false;
    if (!g_gridBuilding.compare_exchange_strong(expected, true))
        return nullptr;
    struct Release
    {
        ~Release() { g_gridBuilding.store(false); }
    } release;

    if (!layout || !table)
        return nullptr;
    const int x = int(size.x());
    const int y = int(size.y());
    const int z = int(size.z());

    int**** grid = m_grid.load();
    if (grid) {
        if (x == m_gridX.load() && y == m_gridY.load() && z == m_gridZ.load() && x + y + z > 0) {
            frame_buffers::clearGrid(grid, x, y, z);
        } else {
            m_grid = nullptr;
            // The stack resizing may not be the one a preview got the grid from.
            MapRender::forgetOutputGrid(grid);
            frame_buffers::freeGrid(grid);
            grid = nullptr;
            qDebug() << "finish delete shape!!";
        }
    }
    if (!grid) {
        grid = frame_buffers::allocateGrid(x, y, z);
        m_gridX = grid ? x : 0;
        m_gridY = grid ? y : 0;
        m_gridZ = grid ? z : 0;
    }
    MapLayout* previous = m_gridLayout.load();
    if (previous != layout) {
        if (previous)
            disconnect(previous, &QObject::destroyed, this, nullptr);
        m_gridLayout = layout;
        connect(layout, &QObject::destroyed, this, &EffectSendManager::forgetLayout);
    }
    frame_buffers::fillGrid(grid, x, y, z, layout, table, rows);
    m_grid = grid;
    return grid;
}

void EffectSendManager::forgetLayout(QObject* layout)
{
    // The grid points into the layout's patch table.
    QMutexLocker lock(&renderOutputMutex());
    if (layout != m_gridLayout.load())
        return;
    frame_buffers::clearGrid(m_grid.load(), m_gridX.load(), m_gridY.load(), m_gridZ.load());
    m_gridLayout = nullptr;
}
