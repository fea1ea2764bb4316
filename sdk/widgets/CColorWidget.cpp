#include "CColorWidget.h"

#include <QColorDialog>
#include <QPixmap>
#include <QResizeEvent>

CColorWidget::CColorWidget(QWidget* parent)
    : QLabel(parent)
{
    colorDialog = new QColorDialog(QColor(Qt::white), this);
    connect(colorDialog, &QColorDialog::colorSelected, this,
            [this](const QColor&) { setCColr(colorDialog->currentColor()); });
    setCColr(QColor(Qt::white));
}

CColorWidget::~CColorWidget() = default;

QColor CColorWidget::ccor()
{
    return color;
}

void CColorWidget::paintSwatch(const QSize& size)
{
    // A label that was never laid out has an empty size; a null pixmap
    // cannot be filled, so the swatch then shows nothing until it is sized.
    QPixmap pixmap(size);
    if (!pixmap.isNull())
        pixmap.fill(color);
    setPixmap(pixmap);
}

void CColorWidget::setCColr(const QColor& c)
{
    color = c;
    paintSwatch(size());
    emit ccorChanged(color);
}

void CColorWidget::mousePressEvent(QMouseEvent* /*event*/)
{
    colorDialog->show();
    colorDialog->raise();
    colorDialog->activateWindow();
}

void CColorWidget::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    paintSwatch(event->size());
}
