#pragma once

// What the user holds of a widget tree (a layer stack and its layers): the
// tree shown on screen, or a window open that belongs to it: a window of
// one of its layers with or without a parent (a colour table, the map
// dialog), a dialog, chooser or menu opened from its panels or from such a
// window, an inspector menu opened for one of its layers (see
// lumensdk::setWindowOwner). Such a tree is not freed: a dialog in its own
// event loop would return into freed panels, and a window the user works in
// would vanish. Window thread only.

class QWidget;

namespace user_hold {

// Whether the user holds something of root.
bool holds(const QWidget* root);

// The modal window or popup menu that is open now, or null.
QWidget* modalOrPopup();

// Whether nothing says what the window belongs to: no parent and no owner
// recorded by the code that opened it. Callers attribute such a window to
// what the user had in front of them when it appeared.
bool ofUnknownOrigin(const QWidget* window);

// Starts working out, for windows opened without a parent or an owner,
// what the user was in when they appeared (lumensdk::watchWindowsOpened).
void watchWindows();

} // namespace user_hold
