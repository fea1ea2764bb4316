#pragma once

// The output benchmarks' installation: a pixel map whose 1024 universes each
// hold 170 RGB fixtures (510 channels), patched and coloured.

#include "MapLayout.h"
#include "PatchLock.h"

#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <QVector>

namespace full_output_layout {

constexpr int kUniverses = 1024;
constexpr int kFixturesPerUniverse = 170;

inline MapLayout& fullLayout()
{
    static MapLayout* layout = [] {
        auto* l = new MapLayout;
        PatchWriteLocker lock(&l->patchLock);
        for (int u = 1; u <= kUniverses; ++u) {
            l->patchByUniverse[u].patchedFixtures = QVector<LampRecord>(kFixturesPerUniverse);
            int** row = l->patchTable[u];
            for (int s = 0; s < kFixturesPerUniverse; ++s) {
                row[s][PatchChannel] = 1 + 3 * s;
                row[s][PatchColorType] = LampRGB;
                row[s][PatchRed] = (u + s) & 0xFF;
                row[s][PatchGreen] = (u * 3 + s) & 0xFF;
                row[s][PatchBlue] = (u * 7 + s) & 0xFF;
            }
            row[kPatchCountSlot][0] = kFixturesPerUniverse;
        }
        return l;
    }();
    return *layout;
}

// "1,2,...,1024": a controller's universe list that takes all of them.
inline QString allUniverses()
{
    QStringList parts;
    for (int u = 1; u <= kUniverses; ++u)
        parts << QString::number(u);
    return parts.join(QLatin1Char(','));
}

} // namespace full_output_layout
