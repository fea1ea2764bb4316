#include "ScreenRegionSelector.h"

#include "LanguageNotifier.h"
#include "ScreenGrabber.h"
#include "WindowOwner.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

namespace regionselect {
bool usable(const QRect& r)
{
    return r.isValid() && r.right() - r.left() > 6 && r.bottom() - r.top() > 6;
}
} // namespace regionselect

ScreenRegionSelector::ScreenRegionSelector(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_MouseTracking);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    for (QScreen* s : QGuiApplication::screens())
        m_desktop = m_desktop.isNull() ? s->geometry() : m_desktop.united(s->geometry());
    if (m_desktop.isNull() && QGuiApplication::primaryScreen())
        m_desktop = QGuiApplication::primaryScreen()->geometry();
    setGeometry(m_desktop);
}

ScreenRegionSelector::~ScreenRegionSelector() = default;

void ScreenRegionSelector::prepare(const QRect& initial)
{
    m_initial = initial;
    if (initial.isValid()) {
        const QPoint a = mapFromGlobal(initial.topLeft());
        const QPoint b = mapFromGlobal(initial.bottomRight());
        m_selection = clampToWidget(QRect(a, b).normalized());
    }
}

QRect ScreenRegionSelector::result() const
{
    const QRect r = selectionInGlobal();
    return (m_accepted && r.isValid()) ? r : QRect(0, 0, 0, 0);
}

QRect ScreenRegionSelector::selectRegion(const QRect& initial, QObject* owner)
{
    QPointer<ScreenRegionSelector> selector = new ScreenRegionSelector(nullptr);
    lumensdk::setWindowOwner(selector.data(), owner);
    selector->setAttribute(Qt::WA_DeleteOnClose, false);
    // It runs its own event loop on top of the panel that asked: modal, so
    // the program knows a panel waits under it (QApplication::activeModalWidget).
    selector->setWindowModality(Qt::ApplicationModal);
    selector->prepare(initial);
    if (screengrab::desktopGrabAvailable() && !selector->m_desktop.isEmpty())
        selector->setBackdrop(screengrab::grab(selector->m_desktop));
    QEventLoop loop;
    selector->m_loop = &loop;
    selector->show();
    selector->raise();
    selector->activateWindow();
    loop.exec();
    if (!selector)
        return QRect(0, 0, 0, 0);
    selector->m_loop = nullptr;
    const QRect r = selector->result();
    delete selector.data();
    return r;
}

int ScreenRegionSelector::hitTest(const QPoint& p) const
{
    const QRect s = clampToWidget(m_selection);
    if (!s.isValid())
        return 0;
    const int dl = qAbs(p.x() - s.left()), dr = qAbs(p.x() - s.right());
    const int dt = qAbs(p.y() - s.top()), db = qAbs(p.y() - s.bottom());
    const bool nl = dl <= 6, nr = dr <= 6, nt = dt <= 6, nb = db <= 6;
    if (nl && nt)
        return 7;
    if (nr && nt)
        return 8;
    if (nl && nb)
        return 9;
    if (nr && nb)
        return 10;
    if (nl)
        return 3;
    if (nr)
        return 4;
    if (nt)
        return 5;
    if (nb)
        return 6;
    return s.contains(p) ? 1 : 0;
}

QRect ScreenRegionSelector::clampToWidget(const QRect& r) const
{
    if (r.right() < r.left() || r.bottom() < r.top())
        return QRect();
    return r.intersected(QRect(0, 0, width(), height()));
}

QRect ScreenRegionSelector::selectionInWidget() const
{
    const QRect s = clampToWidget(m_selection);
    if (regionselect::usable(s))
        return s;
    if (m_initial.isValid()) {
        const QPoint a = mapFromGlobal(m_initial.topLeft());
        const QPoint b = mapFromGlobal(m_initial.bottomRight());
        return clampToWidget(QRect(a, b).normalized());
    }
    return s;
}

QRect ScreenRegionSelector::selectionInGlobal() const
{
    const QRect r = selectionInWidget();
    if (!r.isValid())
        return QRect(0, 0, 0, 0);
    const QRect g = QRect(mapToGlobal(r.topLeft()), r.size()).normalized().intersected(m_desktop);
    if (regionselect::usable(g))
        return g;
    return m_initial.intersected(m_desktop);
}

void ScreenRegionSelector::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->localPos().toPoint();
    const int h = hitTest(pos);
    m_pressRect = clampToWidget(m_selection);
    if (h == 1) {
        m_dragMode = 1;
        m_pressRef = pos - m_pressRect.topLeft();
    } else if (h >= 3 && h <= 10) {
        m_dragMode = h;
        m_pressRef = pos;
    } else {
        m_dragMode = 2;
        m_drawStart = m_drawCurrent = pos;
    }
    update();
}

void ScreenRegionSelector::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->localPos().toPoint();
    if (m_dragMode == 2) {
        m_drawCurrent = pos;
        update();
    } else if (m_dragMode == 1) {
        QRect moved = m_pressRect;
        moved.moveTopLeft(pos - m_pressRef);
        m_selection = clampToWidget(moved);
        update();
    } else if (m_dragMode >= 3) {
        const QPoint d = pos - m_pressRef;
        int l = m_pressRect.left(), r = m_pressRect.right(), t = m_pressRect.top(), b = m_pressRect.bottom();
        const int m = m_dragMode;
        if (m == 3 || m == 7 || m == 9)
            l = qMin(l + d.x(), r - 7);
        if (m == 4 || m == 8 || m == 10)
            r = qMax(r + d.x(), l + 7);
        if (m == 5 || m == 7 || m == 8)
            t = qMin(t + d.y(), b - 7);
        if (m == 6 || m == 9 || m == 10)
            b = qMax(b + d.y(), t + 7);
        m_selection = clampToWidget(QRect(QPoint(l, t), QPoint(r, b)).normalized());
        update();
    } else {
        switch (hitTest(pos)) {
        case 1: setCursor(Qt::SizeAllCursor); break;
        case 3: case 4: setCursor(Qt::SizeHorCursor); break;
        case 5: case 6: setCursor(Qt::SizeVerCursor); break;
        case 7: case 10: setCursor(Qt::SizeFDiagCursor); break;
        case 8: case 9: setCursor(Qt::SizeBDiagCursor); break;
        default: setCursor(Qt::CrossCursor); break;
        }
    }
}

void ScreenRegionSelector::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_dragMode == 0) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (m_dragMode == 2) {
        const QRect drawn = QRect(m_drawStart, m_drawCurrent).normalized();
        if (regionselect::usable(drawn))
            m_selection = clampToWidget(drawn);
    }
    m_dragMode = 0;
    update();
}

void ScreenRegionSelector::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && clampToWidget(m_selection).contains(event->localPos().toPoint())) {
        finish(true);
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void ScreenRegionSelector::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        finish(true);
    } else if (event->key() == Qt::Key_Escape) {
        finish(false);
    } else {
        QWidget::keyPressEvent(event);
    }
}

void ScreenRegionSelector::closeEvent(QCloseEvent* event)
{
    // Closed by the window manager: a cancellation that ends the loop too.
    if (!m_finished) {
        m_accepted = false;
        m_finished = true;
        if (m_loop)
            m_loop->quit();
    }
    QWidget::closeEvent(event);
}

void ScreenRegionSelector::finish(bool accept)
{
    m_accepted = accept;
    m_finished = true;
    close();
    if (m_loop)
        m_loop->quit();
}

void ScreenRegionSelector::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_backdrop.isNull())
        painter.drawImage(rect(), m_backdrop);
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
    QRect s = clampToWidget(m_selection);
    if (m_dragMode == 2) {
        const QRect drawn = QRect(m_drawStart, m_drawCurrent).normalized();
        if (regionselect::usable(drawn))
            s = clampToWidget(drawn);
    }
    if (regionselect::usable(s)) {
        if (m_backdrop.isNull()) {
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.fillRect(s, Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            // No compositor needed: the undimmed desktop picture shows through.
            painter.drawImage(s, m_backdrop, QRect(s.topLeft(), s.size()));
        }
        const QColor accent(180, 255, 0);
        painter.setPen(QPen(accent, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawRect(QRect(s.topLeft(), QPoint(s.right() - 1, s.bottom() - 1)));
        const QPoint handles[8] = {
            s.topLeft(), s.topRight(), s.bottomRight(), s.bottomLeft(),
            QPoint((s.left() + s.right()) / 2, s.top()), QPoint((s.left() + s.right()) / 2, s.bottom()),
            QPoint(s.left(), (s.top() + s.bottom()) / 2), QPoint(s.right(), (s.top() + s.bottom()) / 2)};
        for (const QPoint& h : handles)
            painter.fillRect(QRect(QPoint(h.x() - 3, h.y() - 3), QPoint(h.x() + 3, h.y() + 3)), accent);
        painter.fillRect(QRect(QPoint(s.left(), s.top() - 24), QPoint(s.left() + 219, s.top() - 5)),
                         QColor(0, 0, 0, 160));
        painter.setPen(Qt::white);
        const QPoint g = mapToGlobal(s.topLeft());
        painter.drawText(QPoint(s.left() + 6, s.top() - 8),
                         QStringLiteral("%1, %2  %3 x %4").arg(g.x()).arg(g.y()).arg(s.width()).arg(s.height()));
    }
    painter.setPen(QColor(255, 255, 255, 220));
    const QString hint = lumensdk::isChineseLanguage()
                             ? QStringLiteral("拖动内部移动，拖动边框/角点调整大小，空白处拖拽重新框选。Enter/双击确认，Esc 取消。")
                             : QStringLiteral("Drag inside to move, drag edges/corners to resize, drag outside to draw "
                                              "new. Enter/Double-click to confirm, Esc to cancel.");
    painter.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignLeft | Qt::AlignTop, hint);
}
