// The DMX addressing pass, the patch table and the next-address proposal.

#include "MapLayout.h"
#include "PatchGeneration.h"

#include "ArtNetDevice.h"
#include "FixtureGroup.h"
#include "LayoutFlags.h"
#include "TopLevel.h"

#include <QDebug>
#include <QVarLengthArray>
#include <QLineEdit>
#include "PatchLock.h"


#include <algorithm>
#include <cstring>
#include <vector>

namespace {
bool byChannel(const LampRecord& a, const LampRecord& b)
{
    return a.channel < b.channel;
}

// One slot as the pass computes it before the lock is taken.
struct SlotFill
{
    int x, y, z, channel, level, colorType;
};
} // namespace

std::atomic<quint64>& patchTableGeneration()
{
    static std::atomic<quint64> generation{1};
    return generation;
}

std::atomic<quint64>& composedPatchGeneration()
{
    static std::atomic<quint64> generation{0};
    return generation;
}

void MapLayout::rebuildPatchTable(bool emitSizeSignal)
{
    const bool pausedHere = pauseOutput();

    // Sort each universe by start channel. Only lists out of order are
    // touched, so an unchanged list stays shared with its patched copy.
    for (UniverseBucket& bucket : fixturesByUniverse) {
        const QVector<LampRecord>& list = bucket.placedFixtures;
        if (!std::is_sorted(list.constBegin(), list.constEnd(), byChannel))
            std::sort(bucket.placedFixtures.begin(), bucket.placedFixtures.end(), byChannel);
    }

    // Choose, outside the lock, which records each row gets and in which
    // slot; the other threads never read the universe lists.
    std::vector<SlotFill> fills;
    fills.reserve(size_t(kMaxUniverse) * kMaxPatchedPerUniverse);
    QVector<int> rowStart(kPatchRows + 1, 0);
    QVector<QVector<LampRecord>> patched(kPatchRows);
    QVector<int> chosen;
    QVector<int> slotOf;
    QHash<int, int> groupLevels;
    for (int u = 0; u < kPatchRows; ++u) {
        rowStart[u] = int(fills.size());
        QVector<LampRecord>& list = fixturesByUniverse[u].placedFixtures;
        const int n = list.size();
        chosen.clear();
        chosen.reserve(n);
        // A fixture whose channels pass 512 (or start below 1) is not patched
        // and does not decide the universe's colour type.
        for (int i = 0; i < n; ++i) {
            if (fixtureChannelsFit(list.at(i).channel, list.at(i).colorType))
                chosen.append(i);
        }
        // One colour type per universe, chosen by the lowest start channel.
        if (!chosen.isEmpty()) {
            const int first = list.at(chosen.first()).colorType;
            const int drop = first == LampRGB ? int(LampRGBW) : first == LampRGBW ? int(LampRGB) : -1;
            if (drop >= 0)
                chosen.erase(std::remove_if(chosen.begin(), chosen.end(),
                                 [&](int i) { return list.at(i).colorType == drop; }),
                    chosen.end());
        }
        // One fixture per start channel: the first in the sorted order stays.
        chosen.erase(std::unique(chosen.begin(), chosen.end(),
                         [&](int a, int b) { return list.at(a).channel == list.at(b).channel; }),
            chosen.end());

        slotOf.fill(-1, n);
        if (u >= 1) {
            int c = 0;
            for (int i : qAsConst(chosen)) {
                if (c >= kMaxPatchedPerUniverse)
                    break;
                const LampRecord& r = list.at(i);
                if (r.x < 1 || r.x > LengthX || r.y < 1 || r.y > WidthY || r.z < 1 || r.z > HeightZ)
                    continue;
                fills.push_back({r.x, r.y, r.z, r.channel, fixtureGroupLevel(r, &groupLevels), r.colorType});
                slotOf[i] = c++;
            }
        }
        // Remember each record's slot; written only where it changed, so an
        // unchanged list is not copied.
        for (int i = 0; i < n; ++i) {
            if (list.at(i).patchSlot != slotOf.at(i))
                list[i].patchSlot = slotOf.at(i);
        }
        if (chosen.size() == n) {
            patched[u] = list;
        } else {
            QVector<LampRecord>& out = patched[u];
            out.reserve(chosen.size());
            for (int i : qAsConst(chosen))
                out.append(list.at(i));
        }
    }
    rowStart[kPatchRows] = int(fills.size());

    QVector<QVector<LampRecord>> previous(kPatchRows);
    {
        PatchWriteLocker lock(&patchLock);
        for (int u = 0; u < kPatchRows; ++u) {
            // The old lists are released after the lock, off the readers' path.
            previous[u].swap(patchByUniverse[u].patchedFixtures);
            patchByUniverse[u].patchedFixtures.swap(patched[u]);
        }
        for (int u = 1; u < kPatchRows; ++u) {
            int** row = patchTable[u];
            const int count = rowStart[u + 1] - rowStart[u];
            for (int c = 0; c < count; ++c) {
                const SlotFill& f = fills[size_t(rowStart[u] + c)];
                int* slot = row[c];
                slot[PatchX] = f.x;
                slot[PatchY] = f.y;
                slot[PatchZ] = f.z;
                slot[PatchChannel] = f.channel;
                slot[PatchLevel] = f.level;
                slot[PatchColorType] = f.colorType;
            }
            for (int c = count; c < kMaxPatchedPerUniverse; ++c)
                std::memset(row[c], 0, sizeof(int) * kPatchInts);
            std::memset(row[kPatchCountSlot], 0, sizeof(int) * kPatchInts);
            row[kPatchCountSlot][0] = count;
        }
        patchTableGeneration().fetch_add(1);
    }
    previous.clear();

    QVector<UniverseSummaryEntry>& summary = universeSummary();
    if (summary.size() != kMaxUniverse)
        summary.resize(kMaxUniverse);
    for (int u = 1; u < kPatchRows; ++u) {
        summary[u - 1].universe = u;
        summary[u - 1].fixtureCount = rowStart[u + 1] - rowStart[u];
    }

    resumeOutput(pausedHere);
    if (emitSizeSignal && sizeAnnouncementAllowed())
        emitMatrixSizeChanged(LengthX, WidthY, HeightZ);
}

int MapLayout::groupPatchLevel(int id) const
{
    // The live level (else the default) within the group's bounds; a group
    // without a record counts with the defaults of a new group.
    const auto g = fixtureGroups.constFind(id);
    const bool defined = g != fixtureGroups.constEnd();
    const int defaultLevel = defined ? g->defaultLevel : 255;
    const int minLevel = defined ? g->minLevel : 0;
    const int maxLevel = defined ? g->maxLevel : 255;
    const int live = liveLevels.value(id, defaultLevel);
    return minLevel > maxLevel ? minLevel : qMax(qMin(live, maxLevel), minLevel);
}

int MapLayout::fixtureGroupLevel(const LampRecord& record) const
{
    return fixtureGroupLevel(record, nullptr);
}

int MapLayout::fixtureGroupLevel(const LampRecord& record, QHash<int, int>* cache) const
{
    const bool ownGroup = record.kind == LampGroupMember && record.groupId > 0;
    // Plain fixtures (the common case) take no group look-ups.
    if (!ownGroup && record.groupIds.isEmpty())
        return 255;
    QVarLengthArray<int, 8> ids;
    if (ownGroup)
        ids.append(record.groupId);
    for (int id : record.groupIds) {
        if (id > 0 && !std::count(ids.begin(), ids.end(), id))
            ids.append(id);
    }
    int level = 255;
    for (int id : ids) {
        int groupLevel;
        if (cache) {
            auto it = cache->constFind(id);
            if (it == cache->constEnd())
                it = cache->insert(id, groupPatchLevel(id));
            groupLevel = it.value();
        } else {
            groupLevel = groupPatchLevel(id);
        }
        level = level * groupLevel / 255;
    }
    return qBound(0, level, 255);
}

void MapLayout::refreshPatchLevels()
{
    // Each patched record writes its own slot, remembered by the pass, so
    // fixtures sharing a cell (overlap allowed) all get their level.
    QHash<int, int> groupLevels;
    PatchWriteLocker lock(&patchLock);
    for (int u = 1; u < kPatchRows; ++u) {
        int** row = patchTable[u];
        const int count = qBound(0, row[kPatchCountSlot][0], kMaxPatchedPerUniverse);
        for (const LampRecord& r : fixturesByUniverse.at(u).placedFixtures) {
            if (r.patchSlot < 0 || r.patchSlot >= count)
                continue;
            // The slot must still hold this fixture: the lists may be ahead
            // of the table while an edit is in progress.
            int* slot = row[r.patchSlot];
            if (slot[PatchX] == r.x && slot[PatchY] == r.y && slot[PatchZ] == r.z && slot[PatchChannel] == r.channel)
                slot[PatchLevel] = fixtureGroupLevel(r, &groupLevels);
        }
    }
}

int MapLayout::patchedCount(int universe) const
{
    if (universe < 1 || universe > kMaxUniverse)
        return 0;
    PatchReadLocker lock(&patchLock);
    return patchRowCount(patchTable[universe], patchByUniverse.at(universe).patchedFixtures.size());
}

void MapLayout::scanLastAddress(int* universe, int* channel, int* colorType, int* maxId) const
{
    int u = 0;
    int ch = 0;
    int type = LampRGB;
    int top = 0;
    for (const UniverseBucket& bucket : fixturesByUniverse) {
        for (const LampRecord& r : bucket.placedFixtures) {
            top = qMax(top, r.id);
            if (r.universe > u) {
                u = r.universe;
                ch = r.channel;
                type = r.colorType;
            } else if (r.universe == u && r.channel > ch) {
                ch = r.channel;
                type = r.colorType;
            }
        }
    }
    if (universe)
        *universe = u;
    if (channel)
        *channel = ch;
    if (colorType)
        *colorType = type;
    if (maxId)
        *maxId = top;
}

void MapLayout::RefreshNextAddress()
{
    int universe = 0;
    int channel = 0;
    int colorType = LampRGB;
    int maxId = 0;
    scanLastAddress(&universe, &channel, &colorType, &maxId);

    int nextUniverse = 1;
    int nextChannel = 1;
    if (universe > 0 && channel > 0 && maxId > 0) {
        const int next = channel + (colorType == LampRGBW ? 4 : 3);
        // RGB keeps its wrap at 510; RGBW wraps where its last channel would
        // pass 512, also at 510 (509 is the last RGBW start).
        if (next >= 510) {
            nextUniverse = universe + 1;
            nextChannel = 1;
        } else {
            nextUniverse = universe;
            nextChannel = next;
        }
        nextFixtureId = maxId + 1;
    } else {
        nextFixtureId = 1;
    }
    showNextAddress(nextChannel, nextUniverse);
    if (placementStartAddressSink)
        placementStartAddressSink(nextChannel, nextUniverse);
}

void MapLayout::showNextAddress(int channel, int universe)
{
    shownNextChannel = channel;
    shownNextUniverse = universe;
    if (startChannelEdit)
        startChannelEdit->setText(QString::number(channel));
    if (startUniverseEdit)
        startUniverseEdit->setText(QString::number(universe));
}

int MapLayout::reportChannelRangeFaults(const QString& source)
{
    int faults = 0;
    for (int u = 1; u < kPatchRows; ++u) {
        for (const LampRecord& r : fixturesByUniverse.at(u).placedFixtures) {
            if (fixtureChannelsFit(r.channel, r.colorType))
                continue;
            ++faults;
            qWarning().noquote() << QStringLiteral("[layout] %1: fixture %2 at universe %3 channel %4 (%5) "
                                                   "passes channel 512; kept but not output")
                                        .arg(source)
                                        .arg(r.id)
                                        .arg(u)
                                        .arg(r.channel)
                                        .arg(r.colorText.isEmpty() ? QString::number(r.colorType) : r.colorText);
        }
    }
    if (faults > 0) {
        const bool chinese = !topLevel() || topLevel()->language == 1;
        ShowHint(chinese ? QStringLiteral("%1 个灯具通道超出 512").arg(faults)
                         : QStringLiteral("%1 Fixtures Pass Channel 512").arg(faults));
    }
    return faults;
}
