#pragma once

#include "ArtNetDevice.h"
#include "LayoutFlags.h"
#include "MapLayout.h"
#include "XmlData.h"

#include <QVector>

#include <memory>
#include <ostream>

namespace layout_test {

// A fixture as a test states it.
struct Fx
{
    int x, y, z, universe, channel, type;
    int id = 0; // 0: numbered in order
};

// One patched slot as a test expects it.
struct Slot
{
    int x, y, z, channel, type;
    bool operator==(const Slot& o) const
    {
        return x == o.x && y == o.y && z == o.z && channel == o.channel && type == o.type;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Slot& s)
{
    return os << "{" << s.x << "," << s.y << "," << s.z << " ch" << s.channel << " t" << s.type << "}";
}

// A layout with the process-wide flags back at their defaults.
inline std::unique_ptr<MapLayout> makeLayout()
{
    g_layoutQuietRebuild() = false;
    g_layoutClearing() = false;
    layoutBenchmarkRunning() = false;
    batchAddTimingActive() = false;
    setAvailableMemoryProbe({});
    return std::make_unique<MapLayout>();
}

// A library entry of n pixels in one row, `width` channels each.
inline XmlData rowEntry(int n, int width)
{
    XmlData e;
    e.pixel_count_x = n;
    e.pixel_count_y = 1;
    e.pixel_count_z = 1;
    e.dmx_channel_count = n * width;
    e.color_depth = width;
    for (int i = 0; i < n; ++i) {
        XmlDataChannel ch;
        ch.number = i * width;
        ch.x = i;
        e.channels.append(ch);
    }
    return e;
}

// Places fixtures through the factory (overlap allowed so tests can stack).
inline void place(MapLayout& layout, const QVector<Fx>& fixtures)
{
    int n = 1;
    for (const Fx& f : fixtures) {
        const int id = f.id ? f.id : n;
        ++n;
        layout.createLampItem(f.x, f.y, f.z, f.universe, f.channel, f.type, id, LampPlain, nullptr, 0, false);
    }
}

// Puts a record straight into its universe list, as a file reader does.
inline void putRecord(MapLayout& layout, const Fx& f)
{
    LampRecord r;
    r.x = f.x;
    r.y = f.y;
    r.z = f.z;
    r.universe = f.universe;
    r.channel = f.channel;
    r.colorType = f.type;
    r.colorText = f.type == LampRGBW ? QStringLiteral("RGBW") : QStringLiteral("RGB");
    r.id = f.id;
    r.kind = LampPlain;
    layout.fixturesByUniverse[f.universe].placedFixtures.append(r);
}

inline int rowCount(const MapLayout& layout, int universe)
{
    PatchReadLocker lock(&layout.patchLock);
    return layout.patchTable[universe][kPatchCountSlot][0];
}

inline QVector<Slot> row(const MapLayout& layout, int universe)
{
    PatchReadLocker lock(&layout.patchLock);
    QVector<Slot> out;
    int** r = layout.patchTable[universe];
    const int n = patchRowCount(r, layout.patchByUniverse.at(universe).patchedFixtures.size());
    for (int c = 0; c < n; ++c)
        out.append({r[c][PatchX], r[c][PatchY], r[c][PatchZ], r[c][PatchChannel], r[c][PatchColorType]});
    return out;
}

inline int level(const MapLayout& layout, int universe, int slot)
{
    PatchReadLocker lock(&layout.patchLock);
    return layout.patchTable[universe][slot][PatchLevel];
}

// True when every slot from the count up to slot 169 is all zero.
inline bool tailIsZero(const MapLayout& layout, int universe)
{
    PatchReadLocker lock(&layout.patchLock);
    int** r = layout.patchTable[universe];
    for (int c = r[kPatchCountSlot][0]; c < kMaxPatchedPerUniverse; ++c)
        for (int i = 0; i < kPatchInts; ++i)
            if (r[c][i] != 0)
                return false;
    return true;
}

} // namespace layout_test
