#include "ShaderStage.h"

#include "AuroraGlRenderer.h"

#include <algorithm>

ShaderStage::ShaderStage(const QString& src, QObject* parent)
    : StageWidget(parent)
    , source(src)
{
}

bool ShaderStage::supportsCount() const
{
    return false;
}

QSize ShaderStage::targetSize(const QRectF& rect) const
{
    const int w = std::clamp(int(rect.width() * pixelRatio), 1, 960);
    const int h = std::clamp(int(rect.height() * pixelRatio), 1, 540);
    return QSize(w, h);
}

void ShaderStage::paint(QPainter* painter, const QRectF& rect, double t)
{
    const QImage picture =
        AuroraGlRenderer::instance()->render(source, targetSize(rect), t, glow, bg0, bg1, lightTheme);
    if (picture.isNull()) {
        painter->fillRect(rect, backgroundGradient(rect, glow, 0.08));
        return;
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(rect, picture, QRectF(0, 0, picture.width(), picture.height()));
}
