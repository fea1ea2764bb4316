#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace theme_screenshot {

// Folder the PNGs go to: screenshots/ beside the test program
// (<build>/tests/screenshots/), created on demand.
QString outputDir();

// Applies the theme, gives the window the theme's finished style sheet (what
// a window does in its StyleChange handler), shows and lays it out, and saves
// what it draws as "<baseName>_<themeId>.png" in outputDir(). Returns the
// file path, or an empty text when the theme could not be applied or the
// picture could not be written. The drawn picture is also handed back in
// image when given.
QString renderToPng(QWidget* window, const QString& themeId, const QString& baseName, QImage* image = nullptr);

} // namespace theme_screenshot
