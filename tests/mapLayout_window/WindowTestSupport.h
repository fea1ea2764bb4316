#pragma once

#include "ArtNetDevice.h"
#include "LayoutFlags.h"
#include "MapLayout.h"
#include "MapLayoutWindowFactory.h"
#include "TestEnv.h"
#include "TopLevel.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QLabel>

#include <memory>

namespace window_test {

// The language state every window reads, with its settings in the test's
// temporary folder.
inline TopLevel* ensureTopLevel(int language)
{
    if (!topLevel())
        topLevel() = new TopLevel(testing_env::tempRoot() + QStringLiteral("/Config.list"));
    topLevel()->language = language;
    return topLevel();
}

struct LayoutDeleter
{
    void operator()(MapLayout* layout) const { delete layout; }
};
using LayoutPtr = std::unique_ptr<MapLayout, LayoutDeleter>;

// A built layout window with the process-wide flags at their defaults.
inline LayoutPtr makeWindow(int language = 1)
{
    ensureTopLevel(language);
    g_layoutQuietRebuild() = false;
    g_layoutClearing() = false;
    layoutBenchmarkRunning() = false;
    batchAddTimingActive() = false;
    setAvailableMemoryProbe({});
    outputDeviceRoot()->pauseFlag() = false;
    LayoutPtr layout(createMapLayoutWindow());
    layout->readerSettleMs = 0;
    return layout;
}

inline void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Places plain fixtures, one per entry {x, y, z, universe, channel, type}.
struct Fx
{
    int x, y, z, universe, channel, type;
};

inline QList<QGraphicsItem*> place(MapLayout& layout, const QVector<Fx>& fixtures)
{
    QList<QGraphicsItem*> out;
    const bool overlap = layout.overlapAllowed;
    layout.overlapAllowed = true;
    for (const Fx& f : fixtures) {
        out.append(layout.createLampItem(f.x, f.y, f.z, f.universe, f.channel, f.type, layout.nextFixtureId,
            LampPlain, nullptr, 0, false));
        ++layout.nextFixtureId;
    }
    layout.overlapAllowed = overlap;
    layout.rebuildPatchTable(false);
    return out;
}

inline QString hint(const MapLayout& layout)
{
    return layout.hintLabel && layout.hintLabel->isVisible() ? layout.hintLabel->text() : QString();
}

inline void clearHint(MapLayout& layout)
{
    layout.HideHint();
    layout.hintLabel->clear();
}

// The record of a fixture ID in its universe list.
inline LampRecord record(const MapLayout& layout, int id)
{
    LampRecord r;
    layout.findRecordById(id, &r);
    return r;
}

} // namespace window_test
