#pragma once

// The effects panel and the queue grid of the queue self-test tests, made
// the process-wide ones and bound to the test's layout; frame loops stopped.

#include "CTabWidget.h"
#include "EffectSendManager.h"
#include "Effectsform.h"
#include "MapLayout.h"

#include <memory>

namespace queue_test {

inline void bindQueuePanel(std::unique_ptr<Effectsform>& panel, std::unique_ptr<CTabWidget>& grid, MapLayout* layout)
{
    panel = std::make_unique<Effectsform>();
    g_effectsform() = panel.get();
    g_effectSendManager()->setRunStata(0);
    panel->setMapLayout(layout);
    grid = std::make_unique<CTabWidget>();
    g_effectQueueTable() = grid.get();
    panel->setQueueTable(grid.get());
    panel->showNotice = [](const QString&) {};
}

inline void unbindQueuePanel(std::unique_ptr<Effectsform>& panel, std::unique_ptr<CTabWidget>& grid)
{
    g_effectQueueTable() = nullptr;
    grid.reset();
    g_effectsform() = nullptr;
    panel.reset();
}

} // namespace queue_test
