#include "FrameBuffers.h"

#include "PatchLock.h"
#include "MapLayout.h"

#include <QReadLocker>

#include <algorithm>
#include <cstring>
#include <new>

namespace frame_buffers {

namespace {

// A [z][y][width] block of T with row and plane pointers: the data first,
// then the row pointer array, then the plane array; freed through the plane
// array's first row.
template <typename T>
T*** allocateBlock(int width, int y, int z)
{
    const size_t rows = size_t(y) * size_t(z);
    // No exceptions: a size the memory cannot hold gives null, which every
    // caller treats as "no buffer".
    T* data = new (std::nothrow) T[rows * size_t(width)]();
    T** rowPtrs = data ? new (std::nothrow) T*[rows] : nullptr;
    T*** planes = rowPtrs ? new (std::nothrow) T**[size_t(z)] : nullptr;
    if (!planes) {
        delete[] rowPtrs;
        delete[] data;
        return nullptr;
    }
    for (size_t r = 0; r < rows; ++r)
        rowPtrs[r] = data + r * size_t(width);
    for (int p = 0; p < z; ++p)
        planes[p] = rowPtrs + size_t(p) * size_t(y);
    return planes;
}

template <typename T>
void freeBlock(T*** planes)
{
    if (!planes)
        return;
    delete[] planes[0][0];
    delete[] planes[0];
    delete[] planes;
}

bool sizeValid(int x, int y, int z)
{
    return x > 0 && y > 0 && z > 0;
}

} // namespace

int*** allocateLayerBuffer(int x, int y, int z)
{
    if (!sizeValid(x, y, z))
        return nullptr;
    return allocateBlock<int>(2 * x, y, z);
}

void freeLayerBuffer(int*** buffer)
{
    freeBlock(buffer);
}

void clearLayerBuffer(int*** buffer, int x, int y, int z)
{
    if (!buffer || !sizeValid(x, y, z))
        return;
    std::memset(buffer[0][0], 0, sizeof(int) * size_t(2 * x) * size_t(y) * size_t(z));
}

int**** allocateGrid(int x, int y, int z)
{
    if (!sizeValid(x, y, z))
        return nullptr;
    return allocateBlock<int*>(x, y, z);
}

void freeGrid(int**** grid)
{
    freeBlock(grid);
}

void clearGrid(int**** grid, int x, int y, int z)
{
    if (!grid || !sizeValid(x, y, z))
        return;
    std::fill_n(grid[0][0], size_t(x) * size_t(y) * size_t(z), nullptr);
}

void forEachPatchedSlot(MapLayout* layout, int*** table, int rows, const std::function<void(int* slot)>& visit)
{
    if (!layout || !table)
        return;
    PatchReadLocker lock(&layout->patchLock);
    const int last = std::min({rows, kPatchRows, int(layout->patchByUniverse.size())});
    for (int u = 1; u < last; ++u) {
        int** row = table[u];
        if (!row)
            continue;
        const int n = patchRowCount(row, layout->patchByUniverse.at(u).patchedFixtures.size());
        for (int j = 0; j < n; ++j) {
            if (int* slot = row[j])
                visit(slot);
        }
    }
}

void markOccupancy(int*** buffer, int x, int y, int z, MapLayout* layout, int*** table, int rows)
{
    if (!buffer || !sizeValid(x, y, z))
        return;
    forEachPatchedSlot(layout, table, rows, [&](int* slot) {
        const int fx = slot[PatchX];
        const int fy = slot[PatchY];
        const int fz = slot[PatchZ];
        if (fx >= 1 && fx <= x && fy >= 1 && fy <= y && fz >= 1 && fz <= z)
            buffer[fz - 1][fy - 1][x + fx - 1] = 1;
    });
}

void fillGrid(int**** grid, int x, int y, int z, MapLayout* layout, int*** table, int rows)
{
    if (!grid || !sizeValid(x, y, z))
        return;
    forEachPatchedSlot(layout, table, rows, [&](int* slot) {
        const int fx = slot[PatchX];
        const int fy = slot[PatchY];
        const int fz = slot[PatchZ];
        if (fx >= 1 && fx <= x && fy >= 1 && fy <= y && fz >= 1 && fz <= z)
            grid[fz - 1][fy - 1][fx - 1] = slot;
    });
}

} // namespace frame_buffers
