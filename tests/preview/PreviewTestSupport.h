#pragma once

#include "LampRecord.h"
#include "LayoutFlags.h"
#include "MapLayout.h"
#include "PatchLock.h"

#include <QVector>

#include <memory>

namespace preview_test {

// A fixture of the fake patch table: 1-based cell and colour.
struct Lamp
{
    int universe;
    int x, y, z;
    int r = 0, g = 0, b = 0;
};

// A layout whose patch table holds exactly the lamps given (written straight
// into the table and the universe lists, as the addressing pass leaves them).
inline std::unique_ptr<MapLayout> layoutWith(const QVector<Lamp>& lamps)
{
    g_layoutQuietRebuild() = false;
    g_layoutClearing() = false;
    auto layout = std::make_unique<MapLayout>();
    PatchWriteLocker lock(&layout->patchLock);
    for (int u = 0; u < kPatchRows; ++u) {
        layout->patchByUniverse[u].patchedFixtures.clear();
        layout->patchTable[u][kPatchCountSlot][0] = 0;
    }
    for (const Lamp& l : lamps) {
        int** row = layout->patchTable[l.universe];
        const int j = row[kPatchCountSlot][0]++;
        layout->patchByUniverse[l.universe].patchedFixtures.append(LampRecord());
        int* slot = row[j];
        slot[PatchX] = l.x;
        slot[PatchY] = l.y;
        slot[PatchZ] = l.z;
        slot[PatchRed] = l.r;
        slot[PatchGreen] = l.g;
        slot[PatchBlue] = l.b;
    }
    return layout;
}

// The output grid the send manager would build for the layout: [z][y][x]
// references to the slots of the lamps inside the size.
struct Grid
{
    Grid(MapLayout* layout, int x, int y, int z)
        : sx(x), sy(y), sz(z)
    {
        cells.assign(size_t(x * y * z), nullptr);
        rows.resize(size_t(y * z));
        planes.resize(size_t(z));
        for (int k = 0; k < z; ++k) {
            for (int j = 0; j < y; ++j)
                rows[size_t(k * y + j)] = cells.data() + size_t((k * y + j) * x);
            planes[size_t(k)] = rows.data() + size_t(k * y);
        }
        for (int u = 1; u < kPatchRows; ++u) {
            int** row = layout->patchTable[u];
            for (int j = 0; j < row[kPatchCountSlot][0]; ++j) {
                int* s = row[j];
                if (s[PatchX] >= 1 && s[PatchX] <= x && s[PatchY] >= 1 && s[PatchY] <= y && s[PatchZ] >= 1
                    && s[PatchZ] <= z)
                    planes[size_t(s[PatchZ] - 1)][s[PatchY] - 1][s[PatchX] - 1] = s;
            }
        }
    }
    int**** ptr() { return planes.data(); }
    int sx, sy, sz;
    std::vector<int*> cells;
    std::vector<int**> rows;
    std::vector<int***> planes;
};

} // namespace preview_test
