#pragma once

// Small pictures of the presets for covers: from a process-wide cache, from
// the preset's PNG in the thumbs folder, or rendered offline and then saved.

#include <QHash>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <mutex>

struct ThumbnailCache
{
    std::mutex mutex;
    QHash<QString, QPixmap> pictures;
};

class StageWidget;

QPixmap presetThumbnail(const QString& id, const QSize& size);
// The cover of a painter stage: two frames at 160 pixels wide, scaled to
// size (null when nothing was drawn).
QPixmap renderStageCover(StageWidget& stage, const QSize& size);
QPixmap renderFallbackCover(const QSize& size);
QString thumbnailDir();
ThumbnailCache& thumbnailCache();
// The pixel size of the title card's text at a card height.
int fallbackCoverFontPixelSize(int height);
