#include "PresetThumbnail.h"

#include "AtomicFileWriter.h"

#include "DataRoot.h"
#include "PainterCatalogue.h"
#include "PresetRegistry.h"
#include "ShaderStage.h"
#include "StageWidget.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <memory>

namespace vududozev_thumbs {

QString keyFor(const QString& id, const QSize& size)
{
    return id + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
}

void store(const QString& key, const QPixmap& picture, bool applyLimit)
{
    ThumbnailCache& cache = thumbnailCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (applyLimit && cache.pictures.size() > 512)
        cache.pictures.clear();
    cache.pictures.insert(key, picture);
}

bool saveCard(const QPixmap& picture, const QString& path, QString* why = nullptr)
{
    // Callers go on after a failure: the picture is still cached and
    // returned; the next start draws and writes it again.
    QDir().mkpath(thumbnailDir());
    QByteArray png;
    QBuffer buffer(&png);
    QString reason = QStringLiteral("the picture could not be encoded");
    const bool ok = buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG")
                    && lumensdk::writeFileAtomically(path, png, &reason);
    if (!ok) {
        qWarning().noquote() << QStringLiteral("[vududozev] thumbnail %1 not written: %2").arg(path, reason);
        if (why)
            *why = reason;
    }
    return ok;
}

} // namespace vududozev_thumbs

ThumbnailCache& thumbnailCache()
{
    static ThumbnailCache* cache = new ThumbnailCache;  // lives until the process ends
    return *cache;
}

QString thumbnailDir()
{
    return lumensdk::dataRoot() + QStringLiteral("/effects/vududozev/thumbs");
}

int fallbackCoverFontPixelSize(int height)
{
    return height > 44 ? height / 5 : 8;
}

QPixmap renderFallbackCover(const QSize& size)
{
    const int w = std::max(8, size.width());
    const int h = std::max(8, size.height());
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0.0, QColor(0x22, 0x34, 0x48));
    g.setColorAt(1.0, QColor(0x0A, 0x0E, 0x16));
    {
        QPainter p(&image);
        p.fillRect(QRect(0, 0, w, h), g);
        QFont font(QStringLiteral("Microsoft YaHei UI"));
        font.setPixelSize(fallbackCoverFontPixelSize(h));
        p.setFont(font);
        p.setPen(QColor(120, 170, 210, 200));
        p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, QStringLiteral("Aurora"));
    }
    return QPixmap::fromImage(image);
}

QPixmap renderStageCover(StageWidget& stage, const QSize& size)
{
    const int canvasH = std::max(90, size.height() * 160 / std::max(1, size.width()));
    stage.setCanvasSize(QSize(160, canvasH));
    stage.setAccent(QColor(0x4F, 0xD1, 0xFF));
    stage.setBackground(QColor(0x05, 0x07, 0x0E), QColor(0x0C, 0x0A, 0x1A));
    stage.setCornerRadius(0);
    QImage image;
    stage.advance(1.0 / 30.0);
    stage.renderInto(image);
    stage.advance(1.0 / 30.0);
    stage.renderInto(image);
    if (image.isNull())
        return QPixmap();
    return QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QPixmap presetThumbnail(const QString& id, const QSize& size)
{
    // The id is checked first: it becomes a file name.
    const PresetTable& registry = presetRegistry();
    const int index = presetIndexOf(registry, id);
    if (index < 0)
        return renderFallbackCover(size);

    const QString key = vududozev_thumbs::keyFor(id, size);
    {
        ThumbnailCache& cache = thumbnailCache();
        std::lock_guard<std::mutex> lock(cache.mutex);
        const auto it = cache.pictures.constFind(key);
        if (it != cache.pictures.constEnd())
            return it.value();
    }
    const QString path = thumbnailDir() + QLatin1Char('/') + id + QStringLiteral(".png");
    if (QFileInfo::exists(path)) {
        QImage image(path);
        if (!image.isNull()) {
            if (image.size() != size)
                image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            const QPixmap picture = QPixmap::fromImage(image);
            vududozev_thumbs::store(key, picture, false);
            return picture;
        }
    }

    const Preset& row = registry.at(index);
    std::unique_ptr<StageWidget> stage(row.factory ? row.factory(nullptr) : nullptr);
    if (!stage)
        return renderFallbackCover(size);
    if (qobject_cast<ShaderStage*>(stage.get())) {
        const QPixmap card = renderFallbackCover(size);
        vududozev_thumbs::saveCard(card, path);
        vududozev_thumbs::store(key, card, false);
        return card;
    }
    const QPixmap picture = renderStageCover(*stage, size);
    if (picture.isNull())
        return renderFallbackCover(size);
    // A stand-in's backdrop is never written: the file would outlive it and
    // cover the real stage once it lands.
    if (!qobject_cast<PlaceholderStage*>(stage.get()))
        vududozev_thumbs::saveCard(picture, path);
    vududozev_thumbs::store(key, picture, true);
    return picture;
}
