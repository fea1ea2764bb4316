#include "DirectionPreview.h"

#include "ThemeManager.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QVector>

#include <cmath>

QString directionPreviewCacheKey(const QString& themeId, const WiringPattern& pattern, const QSize& logicalSize,
    double devicePixelRatio)
{
    return QStringLiteral("Revudazede/DirectionPreview/%1/%2/%3/%4/%5x%6@%7")
        .arg(themeId)
        .arg(pattern.startCorner)
        .arg(pattern.orientation)
        .arg(pattern.snake ? 1 : 0)
        .arg(logicalSize.width())
        .arg(logicalSize.height())
        .arg(devicePixelRatio, 0, 'f', 2);
}

QPixmap renderDirectionPreview(const QSize& logicalSize, const WiringPattern& pattern, double devicePixelRatio)
{
    QSize logical = logicalSize;
    if (logical.width() <= 0 || logical.height() <= 0)
        logical = QSize(120, 100);
    double ratio = devicePixelRatio;
    QSize pixels = logical;
    if (ratio > 0.0 && ratio != 1.0) {
        pixels = QSize(qMax(1, int(std::floor(logical.width() * ratio + 0.5))),
            qMax(1, int(std::floor(logical.height() * ratio + 0.5))));
    } else {
        ratio = 1.0;
    }

    const QString key = directionPreviewCacheKey(ThemeManager::currentThemeId(), pattern, logical, ratio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    QPixmap pixmap(pixels);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(0, 0, pixels.width(), pixels.height()), QColor(ThemeManager::canvasColor()));

    const double W = pixels.width();
    const double H = pixels.height();
    const double left = 0.12 * W;
    const double right = qMax(W - 0.12 * W, left + 1.0);
    const double top = 0.10 * H;
    const double bottom = qMax(H - 0.10 * H, top + 1.0);
    const double penWidth = qMax(H / 12.0, 2.0);
    QPen pen{QColor(ThemeManager::mutedTextColor())};
    pen.setWidthF(penWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);

    const int corner = qBound(0, pattern.startCorner, 3);
    const bool vertical = pattern.orientation > 0;
    const bool fromRight = corner == 1 || corner == 3;
    const bool fromBottom = corner == 2 || corner == 3;
    QPointF start(fromRight ? right : left, fromBottom ? bottom : top);

    if (!pattern.snake) {
        for (int i = 0; i < 5; ++i) {
            if (vertical) {
                const double x = left + (right - left) * i / 4.0;
                p.drawLine(QPointF(x, top), QPointF(x, bottom));
            } else {
                const double y = top + (bottom - top) * i / 4.0;
                p.drawLine(QPointF(left, y), QPointF(right, y));
            }
        }
    } else {
        QVector<QPointF> points;
        for (int k = 0; k < 5; ++k) {
            const bool forward = (k % 2) == 0; // first run from the start corner's end
            if (vertical) {
                const int i = fromRight ? 4 - k : k;
                const double x = left + (right - left) * i / 4.0;
                const double from = fromBottom ? bottom : top;
                const double to = fromBottom ? top : bottom;
                points << QPointF(x, forward ? from : to) << QPointF(x, forward ? to : from);
            } else {
                const int i = fromBottom ? 4 - k : k;
                const double y = top + (bottom - top) * i / 4.0;
                const double from = fromRight ? right : left;
                const double to = fromRight ? left : right;
                points << QPointF(forward ? from : to, y) << QPointF(forward ? to : from, y);
            }
        }
        QPainterPath path(points.first());
        for (int i = 1; i < points.size(); ++i)
            path.lineTo(points.at(i));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        start = points.first();
    }

    const double s = 1.35 * penWidth;
    const QRectF dot(start.x() - s / 2.0, start.y() - s / 2.0, s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(ThemeManager::accentBrush(dot));
    p.drawRoundedRect(dot, 0.22 * s, 0.22 * s, Qt::AbsoluteSize);
    p.end();

    if (!pixmap.isNull()) {
        pixmap.setDevicePixelRatio(ratio);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}
