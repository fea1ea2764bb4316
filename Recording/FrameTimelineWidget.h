#pragma once

#include <QColor>
#include <QPoint>
#include <QVector>
#include <QWidget>

// The recording's frames as a strip of narrow cells (11 px apart) with a
// ruler, the selection, a trim range with two handles and a drop marker
// while a frame is dragged. Reports what the user does; the recording panel
// turns that into document edits.
class FrameTimelineWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FrameTimelineWidget(QWidget* parent = nullptr);

    bool handleKey(int key);
    int selectedIndex() const { return m_selected; }
    int frameCount() const { return m_frameCount; }
    int trimFirst() const { return m_trimFirst; }
    int trimLast() const { return m_trimLast; }
    int hoverIndex() const { return m_hover; }
    QSize sizeHint() const override;

    // Geometry of frame i (widget pixels).
    static QRect frameRect(int i) { return QRect(11 * i + 8, 24, 10, 56); }
    static QRect hitRect(int i) { return QRect(11 * i + 7, 18, 12, 68); }
    QRect trimStartHandle() const { return QRect(11 * m_trimFirst + 4, 20, 8, 64); }
    QRect trimEndHandle() const { return QRect(11 * m_trimLast + 13, 20, 8, 64); }
    // The frames whose cell, ruler label, marker or handle can reach into
    // the pixel columns left..right; first > last when none.
    void framesTouching(int left, int right, int* first, int* last) const;
    // Edits from the strip (handle drags, frame drags, Delete) are taken only
    // while no take is recorded: the strip shows the document as it was
    // before the take, and its indexes would cut the live one.
    static bool editsAllowed();
    // Scrolls the strip's area so the selected frame is in sight.
    void scrollSelectionIntoView();

signals:
    void frameClicked(int index);
    void deleteRequested(int index);
    void frameMoved(int from, int to);
    void trimRequested(int first, int last);

public slots:
    void refreshFromDocument();
    void setSelectedIndex(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int frameAt(const QPoint& position) const;
    // Repaints only the columns of frame i (cell, marker, outline).
    void updateFrameColumn(int i);

    int m_frameCount = 0;
    int m_selected = -1;
    int m_trimFirst = 0;
    int m_trimLast = -1;
    int m_dragFrom = -1;
    int m_dragTo = -1;
    int m_hover = -1;
    int m_dragMode = 0; // 0 none, 1 move, 2 trim start, 3 trim end
    QPoint m_pressPosition;
    int m_pressTrimFirst = 0; // the trim range when the press came
    int m_pressTrimLast = -1;
    // Every cell is filled with the same colour: one value, not a list as
    // long as the take.
    QColor m_cellColour;
};
