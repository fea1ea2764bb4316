#include "PreviewColorBuffers.h"

#include "LampRecord.h"
#include "MapLayout.h"
#include "PatchLock.h"

#include <QtMath>

PreviewColorBuffers::Buffer::Buffer(int x, int y, int z)
{
    x = qMax(0, x);
    y = qMax(0, y);
    z = qMax(0, z);
    data.assign(size_t(3) * size_t(x) * size_t(y) * size_t(z), -1.0f);
    rows.assign(size_t(qMax(1, y * z)), nullptr);
    // At least one plane pointer, so even a zero-sized buffer has an address.
    planes.assign(size_t(qMax(1, z)), nullptr);
    for (int k = 0; k < z; ++k) {
        for (int j = 0; j < y; ++j)
            rows[size_t(k) * size_t(y) + size_t(j)] = data.data() + (size_t(k) * size_t(y) + size_t(j)) * 3 * size_t(x);
        planes[size_t(k)] = rows.data() + size_t(k) * size_t(y);
    }
}

PreviewColorBuffers::PreviewColorBuffers(const QImage& icon)
{
    const QImage image = icon.convertToFormat(QImage::Format_A2RGB30_Premultiplied);
    m_startupX = image.isNull() ? 0 : image.width();
    m_startupY = image.isNull() ? 0 : image.height();
    m_startupZ = kStartupDepth;
    m_startup = std::make_unique<Buffer>(m_startupX, m_startupY, m_startupZ);
    for (int y = 0; y < m_startupY; ++y) {
        for (int x = 0; x < m_startupX; ++x) {
            const QRgb p = image.pixel(x, y);
            for (int z = 0; z < m_startupZ; ++z) {
                float* cell = m_startup->ptr()[z][y] + 3 * x;
                cell[0] = float(qRed(p)) / 255.0f;
                cell[1] = float(qGreen(p)) / 255.0f;
                cell[2] = float(qBlue(p)) / 255.0f;
            }
        }
    }
    // A copy of its own (the pointer tables must point into its own data).
    m_single = std::make_unique<Buffer>(m_startupX, m_startupY, m_startupZ);
    m_single->data = m_startup->data;
    m_back = m_single.get();
    m_x = m_startupX;
    m_y = m_startupY;
    m_z = m_startupZ;
}

PreviewColorBuffers::~PreviewColorBuffers() = default;

PreviewColorBuffers::Buffer* PreviewColorBuffers::bufferOf(float*** p) const
{
    for (const auto& b : m_pair) {
        if (b && b->ptr() == p)
            return b.get();
    }
    return nullptr;
}

float*** PreviewColorBuffers::backColorBuffer()
{
    m_startupMode = false;
    if (!m_pair[0]) {
        Buffer* back = m_back.load();
        if (!back || back != m_single.get())
            return nullptr;
        // The single buffer (the startup copy) becomes buffer 0; buffer 1
        // starts as its copy.
        m_pair[0] = std::move(m_single);
        m_pair[1] = std::make_unique<Buffer>(X(), Y(), Z());
        m_pair[1]->data = m_pair[0]->data;
        m_writeIndex = 0;
        publishPair();
        m_back = m_pair[0].get();
    }
    return m_pair[m_writeIndex.load()]->ptr();
}

void PreviewColorBuffers::swapColorBuffers()
{
    if (m_startupMode.load())
        return;
    m_showBlack = false;
    if (!m_pair[0])
        return;
    const int next = 1 - m_writeIndex.load();
    m_writeIndex = next;
    m_back = m_pair[next].get();
    coloursDirty = true;
}

void PreviewColorBuffers::markFixtures(Buffer* b, int*** table, int universeCount, MapLayout* layout)
{
    const int bx = X();
    const int by = Y();
    const int bz = Z();
    if (!b || !table || !layout || bx < 1 || by < 1 || bz < 1)
        return;
    PatchReadLocker lock(&layout->patchLock);
    // Every universe up to 1024 inclusive: the last one holds fixtures too.
    const int last = qMin(qMin(universeCount, kMaxUniverse), int(layout->patchByUniverse.size()) - 1);
    for (int u = 1; u <= last; ++u) {
        int** row = table[u];
        const int listed = layout->patchByUniverse.at(u).patchedFixtures.size();
        if (!row || listed <= 0)
            continue;
        const int n = patchRowCount(row, listed);
        for (int j = 0; j < n; ++j) {
            const int* slot = row[j];
            if (!slot)
                continue;
            const int fx = slot[PatchX];
            const int fy = slot[PatchY];
            const int fz = slot[PatchZ];
            if (fx >= 1 && fy >= 1 && fz >= 1 && fx <= bx && fy <= by && fz <= bz)
                b->ptr()[fz - 1][fy - 1][3 * (fx - 1)] = 0.0f;
        }
    }
}

float*** PreviewColorBuffers::rebuildColorBuffers(const QVector3D& size, int*** patchTable, int universeCount,
                                                  MapLayout* layout)
{
    if (!patchTable || !layout)
        return nullptr;
    m_showBlack = false;
    const int nx = int(size.x());
    const int ny = int(size.y());
    const int nz = int(size.z());
    m_layout = layout;
    if (m_pair[0] && nx == X() && ny == Y() && nz == Z()) {
        for (auto& b : m_pair) {
            b->fill(-1.0f);
            markFixtures(b.get(), patchTable, universeCount, layout);
        }
        m_startupMode = false;
        m_writeIndex = 0;
        geometryDirty = true;
        coloursDirty = true;
        m_back = m_pair[0].get();
        return m_pair[0]->ptr();
    }
    ++m_busy;
    repaintPending = false;
    m_back = nullptr;
    coloursDirty = true;
    m_pairView[0] = nullptr;
    m_pairView[1] = nullptr;
    m_pair[0].reset();
    m_pair[1].reset();
    m_single.reset();
    m_x = qMax(0, nx);
    m_y = qMax(0, ny);
    m_z = qMax(0, nz);
    for (auto& b : m_pair) {
        b = std::make_unique<Buffer>(X(), Y(), Z());
        markFixtures(b.get(), patchTable, universeCount, layout);
    }
    publishPair();
    m_writeIndex = 0;
    m_startupMode = false;
    coloursDirty = true;
    geometryDirty = true;
    if (m_busy.load() > 0)
        --m_busy;
    m_back = m_pair[0].get();
    return m_pair[0]->ptr();
}

void PreviewColorBuffers::setOutputGrid(int**** grid, int x, int y, int z)
{
    if (grid) {
        m_grid = grid;
        m_gridX = x;
        m_gridY = y;
        m_gridZ = z;
        m_showBlack = false;
    } else {
        m_grid = nullptr;
        m_gridX = m_gridY = m_gridZ = 0;
    }
    geometryDirty = true;
    coloursDirty = true;
}

void PreviewColorBuffers::blackenFixtures(Buffer* b)
{
    if (!b)
        return;
    for (size_t i = 0; i + 2 < b->data.size(); i += 3) {
        float* c = b->data.data() + i;
        if (c[0] >= 0.0f || c[1] >= 0.0f || c[2] >= 0.0f)
            c[0] = c[1] = c[2] = 0.0f;
    }
}

void PreviewColorBuffers::resetColorsToBlack()
{
    m_startupMode = false;
    m_grid = nullptr;
    m_gridX = m_gridY = m_gridZ = 0;
    backColorBuffer();
    if (m_pair[0]) {
        blackenFixtures(m_pair[0].get());
        blackenFixtures(m_pair[1].get());
        m_back = m_pair[m_writeIndex.load()].get();
    } else {
        blackenFixtures(m_back.load());
    }
    m_showBlack = true;
    coloursDirty = true;
    geometryDirty = true;
}

void PreviewColorBuffers::detachColorBuffers()
{
    // A stack may still hold a pointer it was given: keep the memory.
    m_pairView[0] = nullptr;
    m_pairView[1] = nullptr;
    for (auto& b : m_pair) {
        if (b)
            m_detached.push_back(std::move(b));
    }
    if (m_single)
        m_detached.push_back(std::move(m_single));
    m_back = nullptr;
    m_x = m_y = m_z = 0;
    m_startupMode = false;
    m_writeIndex = 0;
    geometryDirty = true;
    coloursDirty = true;
}

void PreviewColorBuffers::viewSize(int* x, int* y, int* z) const
{
    if (startupMode()) {
        *x = m_startupX;
        *y = m_startupY;
        *z = m_startupZ;
    } else {
        *x = X();
        *y = Y();
        *z = Z();
    }
}

float*** PreviewColorBuffers::frontBuffer() const
{
    Buffer* front = m_pairView[1 - m_writeIndex.load()].load();
    if (!m_pairView[0].load() || !front) {
        Buffer* b = m_back.load();
        return b ? b->ptr() : nullptr;
    }
    return front->ptr();
}

QReadWriteLock* PreviewColorBuffers::patchLock() const
{
    MapLayout* layout = m_layout.data();
    return layout ? &layout->patchLock : nullptr;
}

bool PreviewColorBuffers::isLampCell(int z, int y, int x) const
{
    if (z < 0 || y < 0 || x < 0)
        return false;
    if (startupMode()) {
        if (x >= m_startupX || y >= m_startupY || z >= m_startupZ)
            return false;
        const float* c = m_startup->ptr()[z][y] + 3 * x;
        return c[0] >= 0.0f || c[1] >= 0.0f || c[2] >= 0.0f;
    }
    if (x >= X() || y >= Y() || z >= Z())
        return false;
    if (m_grid) {
        if (z >= m_gridZ || y >= m_gridY || x >= m_gridX)
            return false;
        return m_grid[z][y][x] != nullptr;
    }
    Buffer* b = m_back.load();
    if (!b)
        return false;
    const float* c = b->ptr()[z][y] + 3 * x;
    return c[0] >= 0.0f || c[1] >= 0.0f || c[2] >= 0.0f;
}

QColor PreviewColorBuffers::cellColor(int z, int y, int x, float*** front) const
{
    const QColor grey(kUnlitGrey, kUnlitGrey, kUnlitGrey);
    int r = 0, g = 0, b = 0;
    auto fromFloats = [&](const float* c) {
        r = qBound(0, qRound(c[0] * 255.0f), 255);
        g = qBound(0, qRound(c[1] * 255.0f), 255);
        b = qBound(0, qRound(c[2] * 255.0f), 255);
    };
    if (z < 0 || y < 0 || x < 0)
        return grey;
    if (startupMode()) {
        if (x >= m_startupX || y >= m_startupY || z >= m_startupZ)
            return grey;
        fromFloats(m_startup->ptr()[z][y] + 3 * x);
    } else if (m_grid) {
        if (x >= X() || y >= Y() || z >= Z() || x >= m_gridX || y >= m_gridY || z >= m_gridZ)
            return grey;
        const int* slot = m_grid[z][y][x];
        if (!slot)
            return grey;
        r = qBound(0, slot[PatchRed], 255);
        g = qBound(0, slot[PatchGreen], 255);
        b = qBound(0, slot[PatchBlue], 255);
    } else {
        if (!front || x >= X() || y >= Y() || z >= Z())
            return grey;
        fromFloats(front[z][y] + 3 * x);
    }
    if (showBlack() || r != 0 || g != 0 || b != 0)
        return QColor(r, g, b);
    return grey;
}

void PreviewColorBuffers::cellColor3D(int z, int y, int x, float*** front, float* rgb) const
{
    rgb[0] = rgb[1] = rgb[2] = kUnlitGreyF;
    if (startupMode()) {
        if (x < m_startupX && y < m_startupY && z < m_startupZ) {
            const float* c = m_startup->ptr()[z][y] + 3 * x;
            rgb[0] = c[0];
            rgb[1] = c[1];
            rgb[2] = c[2];
        }
    } else if (m_grid) {
        if (x >= m_gridX || y >= m_gridY || z >= m_gridZ)
            return;
        const int* slot = m_grid[z][y][x];
        if (!slot)
            return;
        rgb[0] = float(slot[PatchRed]) / 255.0f;
        rgb[1] = float(slot[PatchGreen]) / 255.0f;
        rgb[2] = float(slot[PatchBlue]) / 255.0f;
    } else {
        if (!front || x >= X() || y >= Y() || z >= Z())
            return;
        const float* c = front[z][y] + 3 * x;
        rgb[0] = c[0];
        rgb[1] = c[1];
        rgb[2] = c[2];
    }
    if (!showBlack() && rgb[0] == 0.0f && rgb[1] == 0.0f && rgb[2] == 0.0f)
        rgb[0] = rgb[1] = rgb[2] = kUnlitGreyF;
}
