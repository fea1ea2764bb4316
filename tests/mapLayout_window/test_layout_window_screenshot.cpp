// A picture of the layout window with a 64 x 32 layout of placed fixtures,
// for a person to look at: <build>/tests/screenshots/layout_window.png.

#include "WindowTestSupport.h"

#include "AddBulb.h"
#include "GroupSidePanel.h"
#include "MatrixSet.h"
#include "GraphicsView.h"
#include "LibraryData.h"
#include "ThemeManager.h"
#include "XmlData.h"

#include <gtest/gtest.h>

#include <QDebug>
#include <QDir>
#include <QStyle>
#include <QTableWidget>
#include <QTreeWidget>
#include <QImage>
#include <QPixmap>
#include <QPushButton>

using namespace window_test;

TEST(LayoutWindowScreenshot, SixtyFourByThirtyTwoLayout)
{
    ThemeManager::applyTheme(ThemeManager::defaultThemeId(), false);
    auto layout = makeWindow(2);
    ASSERT_TRUE(layout->ResizeMatrix(64, 32, 1));
    LibraryData block;
    block.QuantityX = 64;
    block.QuantityY = 32;
    XmlData entry;
    entry.pixel_count_x = entry.pixel_count_y = entry.pixel_count_z = 1;
    entry.dmx_channel_count = 3;
    layout->DrawLightLibrary(block, true, 0, 0, LampRGB, 170, entry, LampPlain, 0);
    settle();
    ASSERT_EQ(layout->fixtureCount(), 64 * 32);

    layout->resize(1400, 860);
    layout->show();
    settle();
    // Show one fixture in the parameter panel, zoomed so cells show their
    // addresses.
    layout->layoutView->zoomStep(true, QPoint(0, 0));
    layout->layoutView->zoomStep(true, QPoint(0, 0));
    layout->layoutView->zoomStep(true, QPoint(0, 0));
    layout->layoutView->finishZoomInteraction();
    layout->itemsById.value(70)->setSelected(true);
    settle();

    const QImage picture = layout->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(SCREENSHOT_DIR)));
    EXPECT_TRUE(picture.save(QStringLiteral(SCREENSHOT_DIR "/layout_window.png")));
    EXPECT_EQ(layout->panelMode, 1);

    // The two dialogs of the tool bar, beside it.
    layout->on_pushButton_Matrix_clicked();
    layout->matrixGeneratorButton->click();
    settle();
    EXPECT_TRUE(layout->matrixSetDialog->grab().save(QStringLiteral(SCREENSHOT_DIR "/layout_matrix_dialog.png")));
    EXPECT_TRUE(layout->addBulbDialog->grab().save(QStringLiteral(SCREENSHOT_DIR "/layout_placement_dialog.png")));
}
