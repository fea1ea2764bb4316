// The matrix size dialog: the fixed limits, the matrix budget before anything
// is allocated, matching the placed fixtures, cancelling.

#include "WindowTestSupport.h"

#include "MatrixSet.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

using namespace window_test;

namespace {

void setSize(MatrixSet& dialog, int x, int y, int z)
{
    dialog.spinBoxX()->setValue(x);
    dialog.spinBoxY()->setValue(y);
    dialog.spinBoxZ()->setValue(z);
}

} // namespace

struct LimitCase
{
    const char* name;
    int x, y, z;
    bool accepted;
    const char* hint;  // null when accepted
};

class MatrixDialogLimits : public ::testing::TestWithParam<LimitCase>
{
};

TEST_P(MatrixDialogLimits, AcceptOrRefuseKeepingTheLayout)
{
    const LimitCase& c = GetParam();
    auto layout = makeWindow(1);
    place(*layout, {{2, 3, 1, 1, 1, LampRGB}});
    // The budget is the program's own: no answer of the machine changes it.
    setAvailableMemoryProbe([] { return quint64(1) << 62; });
    MatrixSet* dialog = layout->matrixSetDialog;
    layout->on_pushButton_Matrix_clicked();
    setSize(*dialog, c.x, c.y, c.z);
    clearHint(*layout);
    // Nothing is resized (and nothing allocated) for a refused size; an
    // accepted large size is not applied here, only checked.
    if (c.accepted && qint64(c.x) * c.y * c.z > 1000000) {
        QString why;
        EXPECT_TRUE(MapLayout::matrixSizeAcceptable(c.x, c.y, c.z, &why)) << why.toStdString();
    } else {
        dialog->on_pushButton_Confirm_clicked();
    }
    if (c.accepted) {
        EXPECT_TRUE(hint(*layout).isEmpty());
        if (qint64(c.x) * c.y * c.z <= 1000000) {
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_EQ(layout->LengthX, c.x);
            EXPECT_EQ(layout->HeightZ, c.z);
        }
    } else {
        // A budget refusal goes on to name the size and what it needs.
        EXPECT_TRUE(hint(*layout).startsWith(QString::fromUtf8(c.hint))) << hint(*layout).toStdString();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->spinBoxX()->value(), c.x);
        EXPECT_EQ(layout->LengthX, 100);
        EXPECT_EQ(layout->WidthY, 100);
        EXPECT_EQ(layout->HeightZ, 1);
        EXPECT_EQ(layout->layerScenes.size(), 1);
        EXPECT_EQ(layout->fixtureCount(), 1);
    }
    setAvailableMemoryProbe({});
}

INSTANTIATE_TEST_SUITE_P(Cases, MatrixDialogLimits,
    ::testing::Values(
        LimitCase{"Small", 64, 32, 2, true, nullptr},
        // 9,000,000 cells: 962 MB of the 1024 MB budget.
        LimitCase{"InsideTheBudget", 3000, 3000, 1, true, nullptr},
        LimitCase{"PastTheBudget", 9100, 9100, 1, false, "矩阵过大：9100 x 9100 x 1 需要 8847 MB"},
        // 256 KiB a layer: 3,681 layers of 32 x 8 fit, 65,536 do not.
        LimitCase{"DeepestStackInsideTheBudget", 32, 8, 3681, true, nullptr},
        LimitCase{"OneLayerPastTheBudget", 32, 8, 3682, false, "矩阵过大"},
        LimitCase{"EveryLayer", 1, 1, 65536, false, "矩阵过大"},
        LimitCase{"ExactlyTheCellLimit", 30000, 30000, 1, false, "矩阵过大"},
        LimitCase{"OneRowOverTheCellLimit", 30000, 30001, 1, false, "矩阵超过最大值！"},
        LimitCase{"EveryAxisAtItsMaximum", 65536, 65536, 65536, false, "矩阵超过最大值！"}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(MatrixDialog, RefusalTextsFollowTheLanguage)
{
    auto layout = makeWindow(2);
    setSize(*layout->matrixSetDialog, 30000, 30001, 1);
    layout->matrixSetDialog->on_pushButton_Confirm_clicked();
    EXPECT_EQ(hint(*layout), "Over The Maximum Matrix Size");
    setSize(*layout->matrixSetDialog, 4000, 4000, 1);
    layout->matrixSetDialog->on_pushButton_Confirm_clicked();
    EXPECT_EQ(hint(*layout), "Matrix Too Large: 4000 x 4000 x 1 needs 1710 MB, above the 1024 MB limit");
    EXPECT_EQ(layout->LengthX, 100);
    topLevel()->language = 1;
}

TEST(MatrixDialog, MatchProposesTheExtentOfThePlacedFixtures)
{
    auto layout = makeWindow(1);
    ASSERT_TRUE(layout->ResizeMatrix(100, 100, 3));
    place(*layout, {{37, 4, 1, 1, 1, LampRGB}, {5, 12, 2, 1, 4, LampRGB}});
    MatrixSet* dialog = layout->matrixSetDialog;
    dialog->loadCurrentSize();
    dialog->on_pushButton_MatchPixelMapArea_clicked();
    EXPECT_EQ(dialog->spinBoxX()->value(), 37);
    EXPECT_EQ(dialog->spinBoxY()->value(), 12);
    EXPECT_EQ(dialog->spinBoxZ()->value(), 2);
    EXPECT_EQ(layout->LengthX, 100);
    EXPECT_EQ(layout->HeightZ, 3);

    auto empty = makeWindow(1);
    setSize(*empty->matrixSetDialog, 7, 8, 9);
    empty->matrixSetDialog->on_pushButton_MatchPixelMapArea_clicked();
    EXPECT_EQ(hint(*empty), QStringLiteral("没有可匹配的像素地图数据！"));
    EXPECT_EQ(empty->matrixSetDialog->spinBoxX()->value(), 7);
    EXPECT_EQ(empty->matrixSetDialog->spinBoxZ()->value(), 9);
}

TEST(MatrixDialog, CancelRestoresTheCurrentSize)
{
    auto layout = makeWindow(1);
    layout->on_pushButton_Matrix_clicked();
    setSize(*layout->matrixSetDialog, 5, 6, 7);
    layout->matrixSetDialog->on_pushButton_Cancel_clicked();
    EXPECT_FALSE(layout->matrixSetDialog->isVisible());
    EXPECT_EQ(layout->matrixSetDialog->spinBoxX()->value(), 100);
    EXPECT_EQ(layout->matrixSetDialog->spinBoxZ()->value(), 1);
    EXPECT_EQ(layout->LengthX, 100);
}

TEST(MatrixDialog, FormHasItsRangesAndTexts)
{
    auto layout = makeWindow(1);
    MatrixSet* dialog = layout->matrixSetDialog;
    EXPECT_EQ(dialog->objectName(), "MatrixSet");
    EXPECT_EQ(dialog->spinBoxX()->maximum(), 65536);
    EXPECT_EQ(dialog->spinBoxZ()->minimum(), 1);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("矩阵设置"));
    EXPECT_EQ(dialog->findChild<QPushButton*>("pushButton_MatchPixelMapArea")->text(), QStringLiteral("匹配像素地图面积"));
    topLevel()->setLanguage(2);
    EXPECT_EQ(dialog->windowTitle(), "Matrix Settings");
    EXPECT_EQ(dialog->findChild<QPushButton*>("pushButton_Confirm")->text(), "OK");
    topLevel()->setLanguage(1);
}

// A project of the deepest stack the budget allows: the window takes every
// layer, the layer selector lists them from its model (not an item each),
// the last layer can be chosen, and the fixtures are all there.
TEST(MatrixDialog, DeepStackFromAFileListsEveryLayer)
{
    auto layout = makeWindow(1);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/deep.LW");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect>\n<Layout_Property LengthX=\"32\" WidthY=\"8\" "
               "HeightZ=\"3681\">\n<Item RGB=\"RGB\" ID=\"1\" RX=\"1\" RY=\"1\" AZ=\"1\" DS=\"1\" DC=\"1\" RT=\"2\"/>\n"
               "<Item RGB=\"RGB\" ID=\"2\" RX=\"32\" RY=\"8\" AZ=\"3681\" DS=\"1\" DC=\"4\" RT=\"2\"/>\n"
               "</Layout_Property>\n</Effect>\n");
    file.close();
    ASSERT_TRUE(layout->ReadLayoutFile(path));
    EXPECT_EQ(layout->HeightZ, 3681);
    EXPECT_EQ(layout->layerScenes.size(), 3681);
    QComboBox* layers = layout->layerSelector;
    ASSERT_NE(layers, nullptr);
    EXPECT_EQ(layers->count(), 3681);
    EXPECT_EQ(layers->itemText(3680), QStringLiteral("3681"));
    EXPECT_EQ(layout->fixtureCount(), 2);
    EXPECT_TRUE(layout->itemsById.contains(2));
    layers->setCurrentIndex(3680);
    EXPECT_EQ(layout->currentLayer, 3680);
    // The events the read left run (no timer per layer), then back to one
    // layer and up again through the matrix size: the list follows.
    settle();
    ASSERT_TRUE(layout->ResizeMatrix(32, 8, 1));
    EXPECT_EQ(layers->count(), 1);
    ASSERT_TRUE(layout->ResizeMatrix(32, 8, 3681));
    EXPECT_EQ(layers->count(), 3681);
    settle();
    ASSERT_TRUE(layout->ResizeMatrix(32, 8, 1));
    EXPECT_EQ(layers->count(), 1);
}
