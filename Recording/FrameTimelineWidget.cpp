#include "FrameTimelineWidget.h"

#include "RecordingManager.h"
#include "ThemeManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

FrameTimelineWidget::FrameTimelineWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("recordFrameTimelineWidget"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(88);
    refreshFromDocument();
}

QSize FrameTimelineWidget::sizeHint() const
{
    return QSize(qMax(240, 11 * m_frameCount + 16), 88);
}

void FrameTimelineWidget::refreshFromDocument()
{
    const int n = RecordingManager::instance().frameCount();
    const int old = m_frameCount;
    m_frameCount = n;
    if (n <= 0) {
        m_frameCount = 0;
        m_selected = -1;
        m_trimFirst = 0;
        m_trimLast = -1;
        m_hover = -1;
        m_cellColour = QColor();
    } else {
        if (m_selected < 0 || m_selected > n - 1)
            m_selected = 0;
        // The handles mark the whole document: a range kept from an older
        // one would trim this one at the next click on a handle.
        m_trimFirst = 0;
        m_trimLast = n - 1;
        QColor colour(ThemeManager::accentColor());
        colour.setAlpha(160);
        m_cellColour = colour;
    }
    Q_UNUSED(old);
    setMinimumSize(sizeHint());
    updateGeometry();
    update();
}

void FrameTimelineWidget::setSelectedIndex(int index)
{
    const int old = m_selected;
    m_selected = m_frameCount <= 0 ? -1 : qBound(0, index, m_frameCount - 1);
    if (old == m_selected)
        return;
    // Playback moves the selection every 25 ms: only the two columns that
    // changed are repainted, whatever the length of the take.
    updateFrameColumn(old);
    updateFrameColumn(m_selected);
}

void FrameTimelineWidget::updateFrameColumn(int i)
{
    if (i < 0 || i >= m_frameCount)
        return;
    // The triangle and the line of the selection, the cell with its outline.
    update(QRect(11 * i + 4, 0, 18, height()));
}

bool FrameTimelineWidget::editsAllowed()
{
    return RecordingManager::instance().editsAllowed();
}

void FrameTimelineWidget::framesTouching(int left, int right, int* first, int* last) const
{
    // A ruler label reaches 33 px right of its frame's column start and 7 px
    // left of it; the start handle 4 px left, the end handle 20 px right.
    const int lo = (left - 40) / 11 - 1;
    const int hi = (right + 8) / 11 + 1;
    *first = qMax(0, lo);
    *last = qMin(m_frameCount - 1, hi);
}

int FrameTimelineWidget::frameAt(const QPoint& position) const
{
    if (m_frameCount <= 0)
        return -1;
    // Hit areas are 12 px on an 11 px pitch: the lower index wins.
    const int guess = qMax(0, (position.x() - 7) / 11);
    for (int i = qMax(0, guess - 1); i <= qMin(m_frameCount - 1, guess + 1); ++i)
        if (hitRect(i).contains(position))
            return i;
    return -1;
}

void FrameTimelineWidget::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(ThemeManager::panelBackgroundColor()));
    const QColor accent(ThemeManager::accentColor());
    const QColor muted(ThemeManager::mutedTextColor());
    auto pen = [](const QColor& colour, qreal width, Qt::PenStyle style = Qt::SolidLine) {
        return QPen(QBrush(colour), width, style, Qt::SquareCap, Qt::BevelJoin);
    };
    if (m_frameCount <= 0) {
        p.setPen(pen(muted, 1));
        p.drawText(rect(), Qt::AlignCenter, QCoreApplication::translate("Revudazede", "No recorded frames"));
        return;
    }
    // Only what is exposed is painted: a take of a hundred thousand frames
    // costs what the visible part of the strip costs.
    const QRect exposed = event->rect();
    int first = 0, last = -1;
    framesTouching(exposed.left(), exposed.right(), &first, &last);
    // Trim band, cut to the exposed columns (its rounded ends, when cut,
    // lie outside the painted area).
    QColor band = accent;
    band.setAlpha(28);
    p.setPen(pen(accent, 2));
    p.setBrush(band);
    {
        int left = 11 * m_trimFirst + 8;
        int right = left + 11 * (m_trimLast - m_trimFirst) + 19;
        left = qMax(left, exposed.left() - 20);
        right = qMin(right, exposed.right() + 20);
        if (right > left)
            p.drawRoundedRect(QRect(left, 21, right - left, 62), 6, 6);
    }
    // Frame cells.
    for (int i = first; i <= last; ++i) {
        const QRect cell = frameRect(i);
        p.setPen(Qt::NoPen);
        p.setBrush(m_cellColour);
        p.drawRect(cell);
        if (i == m_selected) {
            p.setPen(pen(accent, 3));
            p.setBrush(Qt::NoBrush);
            p.drawRect(cell);
        } else if (i == m_hover) {
            p.setPen(pen(accent.lighter(150), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(cell.adjusted(1, 1, -1, -1));
        }
    }
    // Ruler.
    p.setPen(pen(muted, 1));
    p.setBrush(Qt::NoBrush);
    for (int i = first; i <= last; ++i) {
        const int x = 11 * i + 13;
        p.drawLine(x, i % 10 == 0 ? 15 : 20, x, 22);
        if (i % 10 == 0)
            p.drawText(QRect(11 * i - 7, 0, 40, 13), Qt::AlignCenter, QString::number(i));
    }
    // Selection.
    if (m_selected >= first && m_selected <= last) {
        const int x = 11 * m_selected + 12;
        p.setPen(pen(accent, 2));
        p.drawLine(x, 24, x, 80);
        QPainterPath triangle;
        triangle.moveTo(x - 4, 0);
        triangle.lineTo(x + 4, 0);
        triangle.lineTo(x, 24);
        triangle.closeSubpath();
        p.setPen(Qt::NoPen);
        p.fillPath(triangle, accent);
    }
    // Trim handles.
    p.setPen(Qt::NoPen);
    for (const QRect& handle : {trimStartHandle(), trimEndHandle()}) {
        if (!handle.intersects(exposed))
            continue;
        p.setBrush(ThemeManager::accentBrush(QRectF(handle)));
        p.drawRoundedRect(handle, 3, 3);
    }
    // Drop marker.
    if (m_dragMode == 1 && m_dragTo >= 0 && m_dragTo < m_frameCount) {
        const int x = 11 * m_dragTo + 8;
        p.setPen(pen(accent, 2, Qt::DashLine));
        p.drawLine(x, 20, x, 84);
    }
}

void FrameTimelineWidget::mousePressEvent(QMouseEvent* event)
{
    m_pressPosition = event->pos();
    const int frame = frameAt(event->pos());
    m_dragFrom = m_dragTo = frame;
    m_dragMode = 0;
    m_pressTrimFirst = m_trimFirst;
    m_pressTrimLast = m_trimLast;
    if (!editsAllowed()) {
        // During a take a press only selects (and previews) a frame.
        if (frame >= 0) {
            setSelectedIndex(frame);
            emit frameClicked(frame);
        }
        return;
    }
    if (trimStartHandle().contains(event->pos())) {
        m_dragMode = 2;
    } else if (trimEndHandle().contains(event->pos())) {
        m_dragMode = 3;
    } else if (frame >= 0) {
        m_dragMode = 1;
        setSelectedIndex(frame);
        emit frameClicked(frame);
    }
}

void FrameTimelineWidget::mouseMoveEvent(QMouseEvent* event)
{
    const int frame = frameAt(event->pos());
    switch (m_dragMode) {
    case 1:
        if (frame >= 0 && frame != m_dragTo) {
            const int old = m_dragTo;
            m_dragTo = frame;
            updateFrameColumn(old);
            updateFrameColumn(m_dragTo);
        }
        break;
    case 2:
        if (frame >= 0) {
            m_trimFirst = qMax(0, qMin(frame, m_trimLast));
            update();
        }
        break;
    case 3:
        if (frame >= 0) {
            m_trimLast = qMax(m_trimFirst, qMin(frame, m_frameCount - 1));
            update();
        }
        break;
    default:
        if (frame != m_hover) {
            // A mouse move over a long strip repaints two cells, not the strip.
            const int old = m_hover;
            m_hover = frame;
            updateFrameColumn(old);
            updateFrameColumn(m_hover);
        }
        break;
    }
}

void FrameTimelineWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragMode != 0 && !editsAllowed()) {
        // A take began while the button was held: the drag edits nothing.
        m_trimFirst = m_pressTrimFirst;
        m_trimLast = m_pressTrimLast;
        m_dragMode = 0;
    }
    if (m_dragMode == 1 && m_dragFrom >= 0 && m_dragTo >= 0 && m_dragFrom != m_dragTo) {
        emit frameMoved(m_dragFrom, m_dragTo);
    } else if (m_dragMode == 2 || m_dragMode == 3) {
        if (m_trimFirst != m_pressTrimFirst || m_trimLast != m_pressTrimLast) {
            emit trimRequested(m_trimFirst, m_trimLast);
        } else if (m_dragFrom >= 0
            && (event->pos() - m_pressPosition).manhattanLength() < QApplication::startDragDistance()) {
            // A click on a handle trims nothing: it is a click on the frame
            // beneath (frame 0 sits under the start handle).
            setSelectedIndex(m_dragFrom);
            emit frameClicked(m_dragFrom);
        }
    }
    m_dragMode = 0;
    m_dragFrom = m_dragTo = -1;
    update();
}

void FrameTimelineWidget::leaveEvent(QEvent* event)
{
    if (m_hover != -1) {
        const int old = m_hover;
        m_hover = -1;
        updateFrameColumn(old);
    }
    QWidget::leaveEvent(event);
}

void FrameTimelineWidget::scrollSelectionIntoView()
{
    QWidget* viewport = parentWidget();
    auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
    if (area && m_selected >= 0)
        area->ensureVisible(11 * m_selected + 12, 52, 60, 56);
}

bool FrameTimelineWidget::handleKey(int key)
{
    if (m_frameCount <= 0)
        return false;
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        int next = m_selected;
        if (key == Qt::Key_Left) {
            if (m_selected <= 0)
                return true;
            next = m_selected - 1;
        } else {
            if (m_selected >= m_frameCount - 1)
                return true;
            next = m_selected + 1;
        }
        setSelectedIndex(next);
        emit frameClicked(m_selected);
        scrollSelectionIntoView();
        return true;
    }
    if (key == Qt::Key_Delete) {
        if (m_selected >= 0 && editsAllowed())
            emit deleteRequested(m_selected);
        return true;
    }
    return false;
}

void FrameTimelineWidget::keyPressEvent(QKeyEvent* event)
{
    if (handleKey(event->key()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}
