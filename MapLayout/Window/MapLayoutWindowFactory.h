#pragma once

class MapLayout;
class QWidget;

// The pixel-map layout window in one call: a new parentless MapLayout with
// its whole window built (tool bar, canvas, panels, dialogs, texts, theme).
// Show it with show(); closing hides it, the model stays.
MapLayout* createMapLayoutWindow();

// Makes the "core.maplayout" feature plug-in create its window with
// createMapLayoutWindow(), or build and return g_mapLayout() when one exists.
// Call once before the plug-ins' windows are fetched.
void installMapLayoutWindowFactory();
