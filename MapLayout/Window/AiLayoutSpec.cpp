#include "AiLayoutSpec.h"

#include <QSet>
#include <QtMath>

namespace {

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool AiLayoutSpec::validate(QString* error) const
{
    if (shapeType < 0 || shapeType >= AiShapeCount)
        return fail(error, QStringLiteral("unknown shape %1").arg(shapeType));
    if (universeStart < 1 || universeStart > 1025)
        return fail(error, QStringLiteral("universeStart %1 outside 1..1025").arg(universeStart));
    if (channelStart < 1 || channelStart > 512)
        return fail(error, QStringLiteral("channelStart %1 outside 1..512").arg(channelStart));
    if (rgbType < AiLayoutR || rgbType > AiLayoutRGBW)
        return fail(error, QStringLiteral("rgbType %1 outside 0..3").arg(rgbType));
    if (matrixSizeGiven && (matrixSize.x <= 0 || matrixSize.y <= 0 || matrixSize.z <= 0))
        return fail(error, QStringLiteral("matrix size must be above 0"));
    const bool counted = shapeType == AiShapeLine || shapeType == AiShapeCircle || shapeType == AiShapeRing
        || shapeType == AiShapeStar || shapeType == AiShapeHeart || shapeType == AiShapeSpiral;
    if (counted && (count < 1 || count > 500))
        return fail(error, QStringLiteral("count %1 outside 1..500").arg(count));
    if (spacing < 1)
        return fail(error, QStringLiteral("spacing must be at least 1"));
    if ((shapeType == AiShapeRectangle || shapeType == AiShapeCube) && (sizeX < 1 || sizeY < 1 || sizeZ < 1))
        return fail(error, QStringLiteral("size must be at least 1"));
    if ((shapeType == AiShapeCircle || shapeType == AiShapeRing || shapeType == AiShapeStar
            || shapeType == AiShapeHeart || shapeType == AiShapeSpiral)
        && radius < 1)
        return fail(error, QStringLiteral("radius must be at least 1"));
    if ((shapeType == AiShapeRing || shapeType == AiShapeStar) && (innerRadius < 0 || innerRadius >= radius))
        return fail(error, QStringLiteral("inner radius must be below the radius"));
    if (shapeType == AiShapePoints && (points.isEmpty() || points.size() > 500))
        return fail(error, QStringLiteral("points: 1..500 expected"));
    return true;
}

bool AiLayoutSpec::generateLampPoints(QVector<QVector3D>* out, QString* error) const
{
    if (!out)
        return fail(error, QStringLiteral("no output list"));
    out->clear();
    QVector<QVector3D> raw;
    const float ox = origin.x();
    const float oy = origin.y();
    const float oz = origin.z();
    const double step = qMax(1.0, spacing);
    auto onCircle = [&](double r, int n, double phase) {
        for (int i = 0; i < n; ++i) {
            const double a = phase + 2 * M_PI * i / n;
            raw.append(QVector3D(float(ox + r * qCos(a)), float(oy + r * qSin(a)), oz));
        }
    };
    switch (shapeType) {
    case AiShapeRectangle:
    case AiShapeCube: {
        const int layers = shapeType == AiShapeCube ? sizeZ : 1;
        for (int k = 0; k < layers; ++k)
            for (int j = 0; j < sizeY; ++j)
                for (int i = 0; i < sizeX; ++i)
                    raw.append(QVector3D(float(ox + i * step), float(oy + j * step), float(oz + k)));
        break;
    }
    case AiShapeLine:
        for (int i = 0; i < count; ++i)
            raw.append(QVector3D(float(ox + i * step), oy, oz));
        break;
    case AiShapeCircle:
        onCircle(radius, count, 0);
        break;
    case AiShapeRing: {
        const int outer = qMax(1, count / 2 + count % 2);
        onCircle(radius, outer, 0);
        if (count - outer > 0)
            onCircle(innerRadius, count - outer, 0);
        break;
    }
    case AiShapeStar: {
        // Ten corners, alternating outer and inner radius, joined by points.
        QVector<QPointF> corners;
        for (int i = 0; i < 10; ++i) {
            const double a = -M_PI / 2 + M_PI * i / 5;
            const double r = (i % 2) ? innerRadius : radius;
            corners.append(QPointF(ox + r * qCos(a), oy + r * qSin(a)));
        }
        for (int i = 0; i < count; ++i) {
            const double t = 10.0 * i / count;
            const int edge = int(t);
            const double f = t - edge;
            const QPointF a = corners.at(edge % 10);
            const QPointF b = corners.at((edge + 1) % 10);
            raw.append(QVector3D(float(a.x() + (b.x() - a.x()) * f), float(a.y() + (b.y() - a.y()) * f), oz));
        }
        break;
    }
    case AiShapeHeart:
        for (int i = 0; i < count; ++i) {
            const double t = 2 * M_PI * i / count;
            const double hx = 16 * qPow(qSin(t), 3);
            const double hy = 13 * qCos(t) - 5 * qCos(2 * t) - 2 * qCos(3 * t) - qCos(4 * t);
            // Rows grow downwards: the heart's point is at the bottom.
            raw.append(QVector3D(float(ox + hx * radius / 16), float(oy - hy * radius / 16), oz));
        }
        break;
    case AiShapeSpiral:
        for (int i = 0; i < count; ++i) {
            const double t = double(i) / qMax(1, count - 1);
            const double a = t * 4 * M_PI;
            raw.append(QVector3D(float(ox + radius * t * qCos(a)), float(oy + radius * t * qSin(a)), oz));
        }
        break;
    case AiShapePoints:
        raw = points;
        break;
    default:
        return fail(error, QStringLiteral("unknown shape %1").arg(shapeType));
    }
    // Each cell once, in generated order.
    QSet<quint64> seen;
    for (const QVector3D& p : qAsConst(raw)) {
        const qint64 cx = qFloor(p.x() + 0.5);
        const qint64 cy = qFloor(p.y() + 0.5);
        const qint64 cz = qFloor(p.z() + 0.5);
        const quint64 key = (quint64(cx & 0x1FFFFF) << 42) | (quint64(cy & 0x1FFFFF) << 21) | quint64(cz & 0x1FFFFF);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out->append(p);
    }
    if (out->isEmpty())
        return fail(error, QStringLiteral("the shape has no points"));
    return true;
}
