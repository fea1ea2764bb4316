#include "MusicTrackTabs.h"

#include "ThemeManager.h"
#include "VqzCustomPlot.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>

CMimeData::~CMimeData() = default;

CTabBar::CTabBar(QWidget* parent)
    : QTabBar(parent)
{
}

void CTabBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        setFocus(Qt::OtherFocusReason);
    QTabBar::mousePressEvent(event);
}

void CTabBar::mouseMoveEvent(QMouseEvent* event)
{
    QTabBar::mouseMoveEvent(event);
    update();
}

CtabWidget::CtabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    setAcceptDrops(true);
    auto* bar = new CTabBar(this);
    setTabBar(bar);
    connect(bar, &CTabBar::starDragTab, this, &CtabWidget::startDrag);
}

QByteArray CtabWidget::dragBytes(int index)
{
    QByteArray bytes;
    bytes.append(char(index));
    bytes.append(char(19));
    bytes.append(char(0x88));
    return bytes;
}

void CtabWidget::startDrag(int index)
{
    auto* data = new CMimeData;
    data->setData(QStringLiteral("Music-Effect00"), dragBytes(index));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QPixmap picture =
        QPixmap(QStringLiteral(":/Image/MapLayout/ConventionalLayout/CaiDanLanWeiDianJiAnNiu.png"))
            .scaled(50, 50, Qt::IgnoreAspectRatio);
    drag->setPixmap(picture);
    drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    drag->exec(Qt::CopyAction);
}

void CtabWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("Music-Effect00")))
        event->accept();
    else
        event->ignore();
}

void CtabWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("Music-Effect00"))) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CtabWidget::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("Music-Effect00")))
        event->accept();
    else
        event->ignore();
}

CustomLabelMusic::CustomLabelMusic(QWidget* parent)
    : QLabel(parent)
{
    movie = new QMovie();
    movie->setScaledSize(QSize(304, 150));
    movie->setFileName(QStringLiteral(":/Image/Music/Music.gif"));
    setMovie(movie);
}

CustomLabelMusic::~CustomLabelMusic()
{
    setMovie(nullptr);
    delete movie;
}

void CustomLabelMusic::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QLabel::mousePressEvent(event);
}

void CustomLabelMusic::paintEvent(QPaintEvent* event)
{
    VqzCustomPlot* plot = currentMusicPlot();
    if (idle || !plot || plot->musicPath.isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.fillRect(rect(), QColor(ThemeManager::panelBackgroundColor()));
    const int n = int(plot->spectrumBands.size());
    if (n == 0)
        return;
    const int pitch = w / n;
    const int bar = int(pitch * 0.7);
    const int gap = pitch - bar;
    int x = (w % n + gap) / 2;
    const int usable = h - 2 * gap;
    const QColor accent(ThemeManager::accentColor());
    for (int i = 0; i < n; ++i) {
        const int top = int((1.0 - plot->spectrumBands[size_t(i)].value) * usable + gap);
        const QRect r(QPoint(x, top), QPoint(x + bar - 1, h - 1 - gap));
        if (r.isValid())
            painter.fillRect(r, accent);
        x += pitch;
    }
}
