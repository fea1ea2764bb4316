#pragma once

// What the user holds of a widget tree (a layer stack and its layer
// panels): the tree shown on screen, or a window open whose parent chain
// reaches into it (a dialog, a colour picker, a file chooser, a menu of one
// of its panels, modal or not). Such a tree is not freed: a dialog in its
// own event loop would return into freed panels. Window thread only.

class QWidget;

namespace user_hold {

// Whether the user holds something of root.
bool holds(const QWidget* root);

// The modal window or popup menu that is open now, or null. Its code may
// belong to a panel it was not parented to; callers attribute it to what
// the user had in front of them when it appeared.
QWidget* modalOrPopup();

} // namespace user_hold
