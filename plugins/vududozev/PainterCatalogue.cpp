// The painter block: the eight category blocks in catalogue order.
#include "PainterCatalogue.h"

#include <QPainterPath>

#include <cmath>

PlaceholderStage::PlaceholderStage(QObject* parent)
    : StageWidget(parent)
{
}

void PlaceholderStage::paint(QPainter* painter, const QRectF& rect, double)
{
    painter->fillRect(rect, backgroundGradient(rect, QColor(), 0.0));
}

AuroraPlaceholderStage::AuroraPlaceholderStage(QObject* parent)
    : PlaceholderStage(parent)
{
}

void AuroraPlaceholderStage::paint(QPainter* painter, const QRectF& rect, double t)
{
    painter->fillRect(rect, backgroundGradient(rect, glow, 0.08));
    painter->save();
    painter->setCompositionMode(blendMode());
    const int curtains = scaledCount(4);
    for (int i = 0; i < curtains; ++i) {
        QPainterPath path;
        const double base = rect.height() * (0.35 + 0.1 * std::sin(i * 1.7));
        path.moveTo(rect.left(), rect.bottom());
        for (int x = 0; x <= 32; ++x) {
            const double fx = rect.left() + rect.width() * x / 32.0;
            const double y = base + rect.height() * 0.08 * std::sin(x * 0.4 + t * (0.6 + 0.2 * i) + i);
            path.lineTo(fx, y);
        }
        path.lineTo(rect.right(), rect.bottom());
        path.closeSubpath();
        QLinearGradient g(0, rect.top() + base - rect.height() * 0.1, 0, rect.bottom());
        QColor top = glow;
        top.setAlpha(140);
        QColor bottom = glow;
        bottom.setAlpha(0);
        g.setColorAt(0.0, top);
        g.setColorAt(0.6, bottom);
        painter->fillPath(path, g);
    }
    painter->restore();
}

void appendPainterPresets(PresetTable& registry)
{
    appendSpacePresets(registry);
    appendLightPresets(registry);
    appendNaturePresets(registry);
    appendGeometryPresets(registry);
    appendParticlePresets(registry);
    appendAbstractPresets(registry);
    appendNeonPresets(registry);
    appendScadaPresets(registry);
}
