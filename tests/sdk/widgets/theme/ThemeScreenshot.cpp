#include "ThemeScreenshot.h"

#include "ThemeManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace theme_screenshot {

QString outputDir()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

QString renderToPng(QWidget* window, const QString& themeId, const QString& baseName, QImage* image)
{
    if (!window || !ThemeManager::applyTheme(themeId, false))
        return QString();
    window->setStyleSheet(ThemeManager::currentStyleSheet());
    window->show();
    // Polish, layout requests and the deferred chrome repairs all arrive
    // through the event loop.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    const QImage picture = window->grab().toImage();
    if (image)
        *image = picture;
    const QString path = outputDir() + QLatin1Char('/') + baseName + QLatin1Char('_') + themeId + QStringLiteral(".png");
    if (picture.isNull() || !picture.save(path, "PNG"))
        return QString();
    return path;
}

} // namespace theme_screenshot
