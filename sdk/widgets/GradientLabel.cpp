#include "GradientLabel.h"

#include "ThemeManager.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace {
int roundHalfUp(double x)
{
    return int(std::floor(x + 0.5));
}
} // namespace

GradientLabel::GradientLabel(QWidget* parent)
    : QLabel(parent)
{
}

GradientLabel::GradientLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
}

void GradientLabel::paintEvent(QPaintEvent* event)
{
    if (!ThemeManager::hasAccentGradient() || text().isEmpty()
        || (pixmap(Qt::ReturnByValue).isNull() == false)) {
        QLabel::paintEvent(event);
        return;
    }
    const ThemePalette palette = ThemeManager::paletteFor(ThemeManager::currentThemeId());
    if (palette.accentGradientStart.isEmpty() || palette.accentGradientEnd.isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }

    QRect area = contentsRect();
    const int m = margin();
    area.adjust(m, m, -m, -m);
    const Qt::Alignment align = alignment();
    if (indent() > 0) {
        if (align & Qt::AlignRight)
            area.setRight(area.right() - indent());
        else
            area.setLeft(area.left() + indent());
    }
    const int left = area.left();
    const int top = area.top();
    const int right = area.right();
    const int bottom = area.bottom();
    const int w = right - left + 1;
    const int h = bottom - top + 1;
    if (w < 1 || h < 1) {
        QLabel::paintEvent(event);
        return;
    }

    QTextLayout layout(text(), font());
    layout.setCacheEnabled(true);
    QTextOption option(Qt::Alignment(align & Qt::AlignHorizontal_Mask) | Qt::AlignLeft);
    if (wordWrap())
        option.setWrapMode(QTextOption::WordWrap);
    else
        option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(w);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();

    int offsetY = 0;
    if (align & Qt::AlignVCenter)
        offsetY = roundHalfUp((h - height) * 0.5);
    else if (align & Qt::AlignBottom)
        offsetY = roundHalfUp(h - height);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (autoFillBackground())
        painter.fillRect(rect(), QLabel::palette().color(QPalette::Window));

    QPainterPath path;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        qreal x = left;
        if (align & Qt::AlignHCenter)
            x += (w - line.naturalTextWidth()) * 0.5;
        else if (align & Qt::AlignRight)
            x += w - line.naturalTextWidth();
        const QString lineText = text().mid(line.textStart(), line.textLength());
        path.addText(QPointF(x + line.x(), top + offsetY + line.y() + line.ascent()), font(),
                     lineText);
    }
    if (path.isEmpty()) {
        painter.end();
        QLabel::paintEvent(event);
        return;
    }
    QLinearGradient gradient(QPointF(left, top), QPointF(right, bottom));
    // Text in the accent on a dark window takes the accent's light shades:
    // the accent itself is dark enough for white text on it, too dark for
    // text of its own colour on the window (under 4.5 : 1).
    const bool lightShades = !palette.isLight && !palette.accentHoverGradientStart.isEmpty()
                             && !palette.accentHoverGradientEnd.isEmpty();
    gradient.setColorAt(0, QColor(lightShades ? palette.accentHoverGradientStart : palette.accentGradientStart));
    gradient.setColorAt(1, QColor(lightShades ? palette.accentHoverGradientEnd : palette.accentGradientEnd));
    painter.fillPath(path, gradient);
}
