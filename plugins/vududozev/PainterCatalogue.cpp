// The painter block of the preset registry. Until the painter catalogue
// arrives it holds the one preset the Aurora effect falls back to, drawn by
// a simple placeholder stage.
#include "PresetRegistry.h"
#include "StageWidget.h"

#include <QPainterPath>

#include <cmath>

// Curtains of light over a night sky: a stand-in for "aurora".
class AuroraPlaceholderStage : public StageWidget
{
public:
    explicit AuroraPlaceholderStage(QObject* parent)
        : StageWidget(parent)
    {
    }

    void paint(QPainter* painter, const QRectF& rect, double t) override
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
};

void appendPainterPresets(PresetTable& registry)
{
    registry.append({QStringLiteral("aurora"), QStringLiteral("极光"), QStringLiteral("Aurora"),
                     QStringLiteral("多层极光帘幕在星空与山脊之上缓慢流动"),
                     [](QObject* parent) -> StageWidget* { return new AuroraPlaceholderStage(parent); }});
}
