#pragma once

class QDialog;
class QWidget;

// What the two AI dialogs share of their window: the frameless chrome with
// only a close button above a content widget, and the theme's palette.
namespace aidialogframe {

// Installs the chrome (title-bar height 32) and returns the content widget
// below it; nativeResize is the second resize option.
QWidget* build(QDialog* dialog, bool nativeResize);
// Window, base and text colours of the current theme, styled background.
void applyPalette(QDialog* dialog);

} // namespace aidialogframe
