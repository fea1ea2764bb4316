#include "ScreenGrabber.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <atomic>

namespace screengrab {

namespace grabdetail {
FrameSource& source()
{
    static FrameSource s;
    return s;
}

std::atomic<int>& count()
{
    static std::atomic<int> n{0};
    return n;
}
} // namespace grabdetail

bool desktopGrabAvailable()
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return false;
    // An X11 program on a Wayland desktop (XWayland) sees only its own windows.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    return qEnvironmentVariable("XDG_SESSION_TYPE") != QLatin1String("wayland");
}

QImage testPicture(const QRect& region)
{
    const int w = qBound(1, region.width(), 256);
    const int h = qBound(1, region.height(), 256);
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, w - 1, h - 1);
    gradient.setColorAt(0.0, QColor(0, 210, 255));
    gradient.setColorAt(1.0, QColor(180, 255, 0));
    painter.fillRect(image.rect(), gradient);
    // The outline covers exactly the pixels of the rectangle (0, 0) to
    // (w − 2, h − 2), each once (a stroked QRect would land one pixel
    // further right and lower, and corners drawn twice would blend twice).
    if (w >= 2 && h >= 2) {
        const QColor outline(255, 255, 255, 180);
        painter.fillRect(QRect(0, 0, w - 1, 1), outline);
        if (h > 2)
            painter.fillRect(QRect(0, h - 2, w - 1, 1), outline);
        if (h > 3) {
            painter.fillRect(QRect(0, 1, 1, h - 3), outline);
            if (w > 2)
                painter.fillRect(QRect(w - 2, 1, 1, h - 3), outline);
        }
    }
    painter.end();
    return image;
}

void setFrameSource(FrameSource s)
{
    grabdetail::source() = std::move(s);
}

int grabCount()
{
    return grabdetail::count().load();
}

QImage grab(const QRect& region)
{
    ++grabdetail::count();
    if (qEnvironmentVariableIsSet("REVUDAZEDE_AUTOMATION_EFFECTS"))
        return testPicture(region);
    if (grabdetail::source())
        return grabdetail::source()(region);
    if (!desktopGrabAvailable() || !qGuiApp)
        return QImage();
    QScreen* screen = nullptr;
    for (QScreen* s : QGuiApplication::screens()) {
        if (s->geometry().intersects(region)) {
            screen = s;
            break;
        }
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QImage();
    const QRect g = screen->geometry();
    const QRect r = region.intersected(g);
    if (r.isEmpty())
        return QImage();
    QImage image = screen->grabWindow(0, r.left() - g.left(), r.top() - g.top(), r.width(), r.height()).toImage();
    if (image.isNull())
        return image;
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace screengrab
