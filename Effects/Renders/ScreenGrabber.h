#pragma once

// The one way the program grabs the desktop: the test picture under
// "REVUDAZEDE_AUTOMATION_EFFECTS", an injected source in tests, a refusal
// where the desktop cannot be grabbed (Wayland, XWayland), else
// QScreen::grabWindow of the desktop window. GUI thread only.

#include <QImage>
#include <QRect>

#include <functional>

namespace screengrab {

// False under Wayland (also for X11 programs on a Wayland desktop).
bool desktopGrabAvailable();

// The picture of region (global desktop pixels), limited to the first
// screen that meets it; null when nothing can be grabbed.
QImage grab(const QRect& region);

// The gradient test picture of a region (at most 256 × 256).
QImage testPicture(const QRect& region);

// Tests replace the screen with a source of their own; null restores it.
using FrameSource = std::function<QImage(const QRect& region)>;
void setFrameSource(FrameSource source);

// Grabs made since the start (real, test picture or injected).
int grabCount();

} // namespace screengrab
