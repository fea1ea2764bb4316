#pragma once

class QWidget;

// What the fixture windows (placement dialog, library editor, product sheet)
// share when they are built and themed.
namespace fixture_window_style {

// Drops the form's own style sheets on the window and every widget below it,
// so only the theme's apply, then installs the frameless chrome of a
// fixed-size window with only a close button.
void prepareFixedWindow(QWidget* window);

// Panel background behind (Window, Base), the theme's text in front (Text,
// WindowText), for every colour group; the background is filled.
void applyPanelPalette(QWidget* window);

} // namespace fixture_window_style
