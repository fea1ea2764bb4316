// The map-settings dialog in every theme, written to PNG files under
// <build>/tests/screenshots/ for people to look at, with the theme's colours
// checked where the dialog's own sheet puts them.
#include "MapFormTestSupport.h"

#include "ThemeManager.h"
#include "ThemeScreenshot.h"

#include <QFileInfo>
#include <QImage>

namespace {

using namespace mapform_test;

QColor at(const QImage& image, QWidget* dialog, QWidget* w, const QPoint& local)
{
    return image.pixelColor(w->mapTo(dialog, local));
}

TEST(MapFormScreenshots, EveryThemeRendersTheDialogInItsColours)
{
    lumensdk::LanguageNotifier::instance()->setLanguage(0);
    FakeLayerStack stack;
    PanelEffect lower, upper, effect;
    for (PanelEffect* e : {&lower, &effect, &upper}) {
        e->setTmpShape(nullptr, 48, 32, 1);
        stack.hold(e);
    }
    {
        IEffect::SettingsLock lock = lower.lockSettings();
        lower.MapSize[0] = 60;
        lower.MapSize[1] = 40;
    }
    lower.setPosition(-20, -10, 0);
    {
        IEffect::SettingsLock lock = upper.lockSettings();
        upper.MapSize[0] = 35;
        upper.MapSize[1] = 35;
        upper.MapRotation[2] = 20;
    }
    upper.setPosition(22, 12, 0);
    {
        IEffect::SettingsLock lock = effect.lockSettings();
        effect.MapSize[0] = 70;
        effect.MapSize[1] = 80;
        effect.MapTileCount = 3;
        effect.MapTileMode = 1;
    }
    effect.setPosition(6, 2, 0);

    effect.MapButton()->click();
    QDialog* dialog = effect.mapDialog;
    ASSERT_NE(dialog, nullptr);
    dialog->resize(1180, 700);

    for (const QString& id : {QStringLiteral("dark"), QStringLiteral("light"), QStringLiteral("indigo")}) {
        ASSERT_TRUE(ThemeManager::applyTheme(id, false)) << id.toStdString();
        settle();
        const QImage image = dialog->grab().toImage();
        const QString path = theme_screenshot::outputDir() + QStringLiteral("/map_form_") + id + QStringLiteral(".png");
        ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
        EXPECT_GT(QFileInfo(path).size(), 0);

        const QColor panel(ThemeManager::panelBackgroundColor());
        const QColor elevated(ThemeManager::elevatedPanelColor());
        QWidget* sidebar = dialog->findChild<QWidget*>(QStringLiteral("MapSidebar"));
        ASSERT_NE(sidebar, nullptr);
        EXPECT_EQ(at(image, dialog, sidebar, QPoint(sidebar->width() / 2, sidebar->height() - 6)), elevated)
            << id.toStdString() << ": side bar";
        QWidget* content = sidebar->parentWidget();
        EXPECT_EQ(at(image, dialog, content, QPoint(3, content->height() / 2)), panel)
            << id.toStdString() << ": dialog background";
        MapPreviewWidget* preview = previewOf(dialog);
        EXPECT_EQ(at(image, dialog, preview, QPoint(4, 4)), QColor(5, 5, 5)) << id.toStdString() << ": preview";
        QSpinBox* spin = spinOf(slider(dialog, "mapTileCountSlider"));
        EXPECT_EQ(at(image, dialog, spin, QPoint(spin->width() - 5, spin->height() / 2)), panel)
            << id.toStdString() << ": spin boxes in the theme's input colour";
        QPushButton* percent = dialog->findChild<QPushButton*>(QStringLiteral("mapPercentUnitButton"));
        EXPECT_EQ(at(image, dialog, percent, QPoint(6, percent->height() / 2)), QColor(ThemeManager::accentColor()))
            << id.toStdString() << ": checked unit button";
    }
    qApp->setProperty("RevudazedeTheme", QVariant());
    qApp->setProperty("RevudazedeThemeStyleSheet", QVariant());
}

} // namespace
