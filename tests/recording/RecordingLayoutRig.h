#pragma once

#include "LampRecord.h"
#include "LayoutFlags.h"
#include "MapLayout.h"
#include "OutputRouting.h"
#include "PatchLock.h"

#include <QVector>

#include <memory>

namespace recording_test {

struct Fixture
{
    int x, y, z, universe, channel, type;
    int r = 0, g = 0, b = 0, w = 0;
};

// A pixel map with the given fixtures, their outputs set, made the
// process-wide layout; the routing sends each listed universe to targets.
class LayoutRig
{
public:
    explicit LayoutRig(const QVector<Fixture>& fixtures)
    {
        g_layoutQuietRebuild() = false;
        layout = std::make_unique<MapLayout>();
        layout->LengthX = 16;
        layout->WidthY = 16;
        layout->HeightZ = 1;
        layout->overlapAllowed = true;
        int id = 1;
        for (const Fixture& f : fixtures)
            layout->createLampItem(f.x, f.y, f.z, f.universe, f.channel, f.type, id++, LampPlain, nullptr, 0, false);
        layout->rebuildPatchTable(false);
        setOutputs(fixtures);
        g_mapLayout() = layout.get();
    }
    ~LayoutRig()
    {
        g_mapLayout() = nullptr;
        outputRouting().replace(OutputRoutingTable());
    }

    void setOutputs(const QVector<Fixture>& fixtures)
    {
        PatchWriteLocker lock(&layout->patchLock);
        for (const Fixture& f : fixtures) {
            int** row = layout->patchTable[f.universe];
            for (int i = 0; i < row[kPatchCountSlot][0]; ++i)
                if (row[i][PatchX] == f.x && row[i][PatchY] == f.y && row[i][PatchZ] == f.z) {
                    row[i][PatchRed] = f.r;
                    row[i][PatchGreen] = f.g;
                    row[i][PatchBlue] = f.b;
                    row[i][PatchWhite] = f.w;
                }
        }
    }

    // Routes universes: (universe, target) pairs in the order a device list
    // would add them.
    static void route(const QVector<QPair<int, QString>>& targets)
    {
        OutputRoutingTable table;
        for (const auto& t : targets) {
            if (!table.universes.contains(t.first))
                table.universes.append(t.first);
            table.universeTargets.insert(t.first, t.second);
        }
        std::sort(table.universes.begin(), table.universes.end());
        outputRouting().replace(table);
    }

    std::unique_ptr<MapLayout> layout;
};

} // namespace recording_test
