#pragma once

// The track tabs 1 to 50 and the main window's music tile.

#include <QLabel>
#include <QMimeData>
#include <QTabBar>
#include <QTabWidget>

class QMovie;

class CMimeData : public QMimeData
{
    Q_OBJECT
public:
    CMimeData() = default;
    ~CMimeData() override;

    void* extra = nullptr;
};

class CTabBar : public QTabBar
{
    Q_OBJECT
public:
    explicit CTabBar(QWidget* parent = nullptr);

signals:
    void starDragTab(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

class CtabWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit CtabWidget(QWidget* parent = nullptr);

    // The drag payload of a tab: index, 19, 0x88 under "Music-Effect00".
    static QByteArray dragBytes(int index);

public slots:
    void startDrag(int index);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The animated music tile of the main window; while music plays it paints
// the chart's spectrum bands.
class CustomLabelMusic : public QLabel
{
    Q_OBJECT
public:
    explicit CustomLabelMusic(QWidget* parent = nullptr);
    ~CustomLabelMusic() override;

    bool idle = true;
    QMovie* movie = nullptr;

signals:
    void clicked();
    void updateBars();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
