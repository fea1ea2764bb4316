#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QEventLoop;

// A frameless window over all screens on which the user draws, moves and
// resizes a rectangle; selectRegion returns it in global coordinates.
// Without a compositor a translucent window is black, so the selector
// paints a desktop picture (taken before it opens) behind the dimming.
class ScreenRegionSelector : public QWidget
{
public:
    explicit ScreenRegionSelector(QWidget* parent = nullptr);
    ~ScreenRegionSelector() override;

    // The confirmed region, or a null rectangle when cancelled (Escape, or
    // the window closed by the window manager). owner: what the selector
    // belongs to while it is open (the layer that asked).
    static QRect selectRegion(const QRect& initial, QObject* owner = nullptr);

    // Tests drive a selector without the nested loop: prepare, send input,
    // then read the result.
    void prepare(const QRect& initial);
    QRect result() const;
    bool accepted() const { return m_accepted; }

    int hitTest(const QPoint& p) const;
    QRect clampToWidget(const QRect& r) const;
    QRect selectionInWidget() const;
    QRect selectionInGlobal() const;
    QRect selection() const { return m_selection; }
    QRect desktopRect() const { return m_desktop; }
    void setBackdrop(const QImage& picture) { m_backdrop = picture; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void finish(bool accept);

    QEventLoop* m_loop = nullptr;
    QRect m_desktop;
    QRect m_initial;
    QRect m_selection;
    int m_dragMode = 0;
    QRect m_pressRect;
    QPoint m_drawStart;
    QPoint m_drawCurrent;
    QPoint m_pressRef;
    bool m_accepted = false;
    bool m_finished = false;
    QImage m_backdrop;
};
