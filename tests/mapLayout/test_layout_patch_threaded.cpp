// Readers of the patch table on other threads while the GUI thread
// re-addresses: every row a reader sees under the read lock is whole.

#include "FixtureGroup.h"
#include "LayoutTestSupport.h"

#include <gtest/gtest.h>


#include <atomic>
#include <thread>

using namespace layout_test;

namespace {

constexpr int kUniverses = 16;

// Two addressings of the same universes: A puts 170 RGB fixtures at channels
// 1, 4, 7, ...; B puts 85 at 2, 8, 14, ... with group 4.
QVector<LampRecord> universeState(int u, bool a)
{
    QVector<LampRecord> list;
    const int n = a ? 170 : 85;
    for (int i = n - 1; i >= 0; --i) { // out of order: the pass sorts
        LampRecord r;
        r.x = 1 + i % 100;
        r.y = 1 + i / 100;
        r.z = 1;
        r.universe = u;
        r.channel = a ? 1 + 3 * i : 2 + 6 * i;
        r.colorType = LampRGB;
        r.colorText = QStringLiteral("RGB");
        r.id = u * 1000 + i;
        r.kind = LampPlain;
        if (!a)
            r.groupIds = {4};
        list.append(r);
    }
    return list;
}

TEST(PatchTableThreads, ReadersSeeWholeRowsWhileTheLayoutReaddresses)
{
    auto layout = makeLayout();
    FixtureGroup g;
    g.id = 4;
    layout->fixtureGroups.insert(4, g);
    const MapLayout& view = *layout;

    std::atomic<bool> stop{false};
    std::atomic<int> readerPasses{0};
    std::atomic<int> faults{0};

    std::thread reader([&] {
        while (!stop) {
            PatchReadLocker lock(&view.patchLock);
            for (int u = 1; u <= kUniverses; ++u) {
                int** row = view.patchTable[u];
                const int listLength = view.patchByUniverse.at(u).patchedFixtures.size();
                const int n = patchRowCount(row, listLength);
                if (n != 0 && n != 170 && n != 85) {
                    ++faults;
                    continue;
                }
                // One addressing per row: the channels all belong to A or all to B.
                const int phase = n == 0 ? 0 : row[0][PatchChannel] % 3;
                for (int c = 0; c < n; ++c) {
                    const int* s = row[c];
                    if (s[PatchChannel] % 3 != phase || s[PatchColorType] != LampRGB
                        || (c > 0 && s[PatchChannel] <= row[c - 1][PatchChannel]) || s[PatchLevel] < 0
                        || s[PatchLevel] > 255)
                        ++faults;
                }
                for (int c = n; c < kMaxPatchedPerUniverse; ++c) {
                    if (row[c][PatchChannel] != 0)
                        ++faults;
                }
            }
            ++readerPasses;
        }
    });

    // The compose step writes colours into the counted slots.
    std::thread composer([&] {
        int frame = 0;
        while (!stop) {
            {
                PatchWriteLocker lock(&view.patchLock);
                for (int u = 1; u <= kUniverses; ++u) {
                    int** row = view.patchTable[u];
                    const int n = patchRowCount(row, view.patchByUniverse.at(u).patchedFixtures.size());
                    for (int c = 0; c < n; ++c) {
                        row[c][PatchRed] = frame & 0xFF;
                        row[c][PatchGreen] = (frame >> 1) & 0xFF;
                        row[c][PatchBlue] = (frame >> 2) & 0xFF;
                    }
                }
                ++frame;
            }
            std::this_thread::yield();
        }
    });

    for (int pass = 0; pass < 24 || readerPasses < 10; ++pass) {
        const bool a = pass % 2 == 0;
        for (int u = 1; u <= kUniverses; ++u)
            layout->fixturesByUniverse[u].placedFixtures = universeState(u, a);
        layout->rebuildPatchTable(false);
        layout->liveLevels.insert(4, pass % 256);
        layout->refreshPatchLevels();
        if (pass > 100000)
            break;
    }
    stop = true;
    reader.join();
    composer.join();

    EXPECT_GT(readerPasses.load(), 0);
    EXPECT_EQ(faults.load(), 0);
}

} // namespace
