// The painter block: the eight category blocks in catalogue order.
#include "PainterCatalogue.h"

PlaceholderStage::PlaceholderStage(QObject* parent)
    : StageWidget(parent)
{
}

void PlaceholderStage::paint(QPainter* painter, const QRectF& rect, double)
{
    painter->fillRect(rect, backgroundGradient(rect, QColor(), 0.0));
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
