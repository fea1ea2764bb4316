#pragma once

#include "lumenkit_global.h"

#include <QColor>
#include <QLabel>

class QColorDialog;

// A colour swatch: a label filled with one colour that opens a colour dialog
// when clicked. Choosing a colour in the dialog sets it on the swatch.
class LUMENKIT_EXPORT CColorWidget : public QLabel
{
    Q_OBJECT
public:
    explicit CColorWidget(QWidget* parent = nullptr);
    ~CColorWidget() override;

    QColor ccor();
    // Shows and stores the colour and emits ccorChanged, like a user choice.
    // The dialog keeps its own colour.
    void setCColr(const QColor& c);

    // The swatch's dialog, owned by the swatch for its whole life. Editors
    // that host a swatch listen to its colorSelected.
    QColorDialog* colorDialog = nullptr;

signals:
    void ccorChanged(const QColor& cor);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void paintSwatch(const QSize& size);

    QColor color = Qt::white;
};
