#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// The wiring settings of a block: start corner 0 top left, 1 top right,
// 2 bottom left, 3 bottom right (clamped when drawn); orientation 0
// horizontal (runs are rows), above 0 vertical; snake joins the runs.
struct WiringPattern
{
    int startCorner = 0;
    int orientation = 0;
    bool snake = false;
};

// The key a picture is cached under; size and ratio are those actually used.
QString directionPreviewCacheKey(const QString& themeId, const WiringPattern& pattern, const QSize& logicalSize,
    double devicePixelRatio);

// Draws (or takes from the application's pixmap cache) the wiring schematic:
// five runs, joined when snake is set, and a dot at the start corner.
QPixmap renderDirectionPreview(const QSize& logicalSize, const WiringPattern& pattern, double devicePixelRatio);
