#pragma once

// Which layer, layer stack or window a window belongs to, whatever its Qt
// parent. A layer's own windows (a colour table, its map dialog, a font
// chooser) have no parent so that they float on their own; a menu of the
// inspector is the inspector's child but acts on one layer. Whoever opens
// such a window records here what it belongs to, so that nothing it edits
// is freed while it is open and its answer can go where it was opened for.
// Window thread only.

#include "lumenkit_global.h"

#include <functional>

class QObject;
class QWidget;

namespace lumensdk {

// Records that window belongs to owner: a layer's lifetimeGuard(), a layer
// stack, or the window that opened it. A null owner forgets the record.
// The record ends with the window; an owner that is freed first leaves it
// belonging to nothing.
LUMENKIT_EXPORT void setWindowOwner(QWidget* window, QObject* owner);

// What the window was recorded as belonging to (null: nothing recorded, or
// the owner is gone).
LUMENKIT_EXPORT QObject* windowOwner(const QWidget* window);

// Whether the window's owner was recorded by the code that opened it (not
// worked out when it appeared, see watchWindowsOpened).
LUMENKIT_EXPORT bool windowOwnerRecorded(const QWidget* window);

// What an object belongs to one step up: a widget's recorded owner, else
// its parent widget; null for anything else.
LUMENKIT_EXPORT QObject* ownerStep(const QObject* object);

// Whether object, or anything it belongs to through owners and parents,
// is accepted by match.
LUMENKIT_EXPORT bool belongsTo(const QObject* object, const std::function<bool(const QObject*)>& match);

// From now on a window that appears without a parent and without a recorded
// owner belongs to the widget the user was in when it appeared (the focus
// widget, else the active window), re-worked out at every show. Plug-in
// code that opens a bare QDialog().exec() from a layer's panel is so still
// the layer's. Safe to call more than once.
LUMENKIT_EXPORT void watchWindowsOpened();

} // namespace lumensdk
