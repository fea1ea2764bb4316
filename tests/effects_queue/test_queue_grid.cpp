// The queue grid window over its model: index labels, cell drags, remove,
// rename, the play highlight and the live stack following the selection.

#include "CTabWidget.h"
#include "CListWidget.h"
#include "../effects/EngineTestSupport.h"
#include "MapRender.h"
#include "QueueTestSupport.h"

#include <QDataStream>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>

#include <vector>

#include <gtest/gtest.h>

using namespace queue_test;

namespace {

struct GridFixture
{
    int aliveStacks = 0;
    FakeHost host;
    CTabWidget grid{nullptr, [this] { return new FakeStack(&aliveStacks); }};
    QStringList warnings;

    GridFixture()
    {
        grid.setRenderHost(&host);
        host.model = grid.model();
        grid.showWarning = [this](QWidget*, const QString& title, const QString& text) {
            warnings << title + ": " + text;
        };
    }
    void fill(int index, const QString& title)
    {
        auto* stack = static_cast<FakeStack*>(grid.model()->ensureStack(index, title, QPixmap()));
        stack->layers << QStringLiteral("layer");
        // As the stack's layer tabs tell the grid of a new layer.
        grid.cellAtIndex(index)->refresh();
    }
    std::unique_ptr<QMimeData> cellDrag(int row, int column)
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << QPoint(row, column);
        auto data = std::make_unique<QMimeData>();
        data->setData(QString::fromLatin1(QueueMime::Cell), bytes);
        return data;
    }
};

} // namespace

TEST(QueueGrid, CellsShowTheirPositionsAndAreFoundByIndex)
{
    GridFixture f;
    struct Case
    {
        int index;
        const char* label;
    };
    for (const Case& c : {Case{0, "1"}, Case{19, "20"}, Case{100, "101"}, Case{119, "120"}}) {
        CTabWidgetItem* cell = f.grid.cellAtIndex(c.index);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->indexLabel()->text(), QString::fromLatin1(c.label));
        EXPECT_EQ(cell->row * 20 + cell->column, c.index);
    }
    EXPECT_EQ(f.grid.cellAtIndex(-1), nullptr);
    EXPECT_EQ(f.grid.cellAtIndex(120), nullptr);
    EXPECT_EQ(f.grid.cellCount(), 120);
}

TEST(QueueGrid, DraggingACellExchangesContentsButNotPositions)
{
    GridFixture f;
    f.fill(0, QStringLiteral("Flame"));
    IQueueStack* stack = f.grid.model()->stackAt(0);
    QSignalSpy changed(&f.grid, &CTabWidget::tableChanged);

    std::unique_ptr<QMimeData> drag(f.grid.cellMimeData(0));
    ASSERT_TRUE(drag);
    ASSERT_TRUE(f.grid.dropOnCell(7, drag.get()));
    EXPECT_EQ(f.grid.model()->stackAt(7), stack);
    EXPECT_EQ(f.grid.model()->stackAt(0), nullptr);
    EXPECT_EQ(f.grid.cellAtIndex(7)->titleLabel()->text(), QStringLiteral("Flame"));
    EXPECT_FALSE(f.grid.cellAtIndex(7)->titleLabel()->isHidden());
    EXPECT_TRUE(f.grid.cellAtIndex(0)->titleLabel()->isHidden());
    EXPECT_EQ(f.grid.cellAtIndex(7)->indexLabel()->text(), QStringLiteral("8"));
    EXPECT_EQ(changed.count(), 1);

    EXPECT_FALSE(f.grid.dropOnCell(3, f.cellDrag(6, 0).get())) << "source outside the grid";
    EXPECT_FALSE(f.grid.dropOnCell(3, f.cellDrag(0, -1).get()));
    EXPECT_TRUE(f.grid.dropOnCell(7, f.cellDrag(0, 7).get())) << "onto itself";
    EXPECT_EQ(f.grid.model()->stackAt(7), stack);

    CuMimeData noEffect;
    noEffect.setData(QString::fromLatin1(QueueMime::Effect), QByteArray());
    EXPECT_FALSE(f.grid.dropOnCell(3, &noEffect));
    EXPECT_EQ(f.aliveStacks, 1);

    ASSERT_TRUE(f.grid.playPosition(8, 0, false));
    EXPECT_EQ(f.grid.cellMimeData(7), nullptr) << "no drag while the queue plays";
}

TEST(QueueGrid, RemoveIsRefusedWhilePlayingAndEmptiesTheCellOtherwise)
{
    GridFixture f;
    f.fill(4, QStringLiteral("Rain"));
    CTabWidgetItem* cell = f.grid.cellAtIndex(4);
    const QVariant initialBackground = cell->tableItem->data(Qt::BackgroundRole);

    ASSERT_TRUE(f.grid.playPosition(5, 3, false));
    EXPECT_EQ(cell->tableItem->background().color(), QColor(255, 122, 26));
    cell->removeTriggered();
    EXPECT_EQ(f.warnings, QStringList({QStringLiteral("移除失败: 请先停止播放列表")}));
    EXPECT_TRUE(f.grid.model()->cellAt(4)->active);

    f.grid.stopPlayback();
    cell->removeTriggered();
    EXPECT_FALSE(f.grid.model()->cellAt(4)->active);
    EXPECT_TRUE(cell->titleLabel()->isHidden());
    EXPECT_EQ(cell->tableItem->data(Qt::BackgroundRole), initialBackground);
    EXPECT_EQ(f.aliveStacks, 0);
}

TEST(QueueGrid, RenameAndSelection)
{
    GridFixture f;
    f.fill(2, QStringLiteral("Old"));
    CTabWidgetItem* cell = f.grid.cellAtIndex(2);
    QSignalSpy changed(&f.grid, &CTabWidget::tableChanged);
    cell->startRename();
    ASSERT_TRUE(cell->titleEditor()->isVisibleTo(cell));
    cell->titleEditor()->setText(QStringLiteral("New"));
    cell->finishRename();
    EXPECT_EQ(f.grid.model()->cellAt(2)->title, QStringLiteral("New"));
    EXPECT_EQ(cell->titleLabel()->text(), QStringLiteral("New"));
    EXPECT_FALSE(cell->titleEditor()->isVisibleTo(cell));
    EXPECT_EQ(changed.count(), 1);

    f.grid.setCurrentCell(0, 2);
    EXPECT_EQ(f.host.live, f.grid.model()->stackAt(2));
    EXPECT_TRUE(cell->property("queueSelected").toBool());
    f.grid.setCurrentCell(3, 3);
    EXPECT_EQ(f.host.live, nullptr) << "an empty cell switches to no render";
    EXPECT_FALSE(cell->property("queueSelected").toBool());
}

TEST(QueueGrid, CoverIsScaledKeepingItsShapeAndAMissingOneIsAGraySquare)
{
    QPixmap red(4, 2);
    red.fill(Qt::red);
    struct Case
    {
        QPixmap source;
        QSize cell;
        QSize expected;
        QColor colour;
    };
    const Case cases[] = {
        {QPixmap(), QSize(70, 100), QSize(70, 70), Qt::gray},
        {QPixmap(), QSize(140, 100), QSize(100, 100), Qt::gray},
        {QPixmap(0, 0), QSize(35, 35), QSize(35, 35), Qt::gray},
        {QPixmap(), QSize(0, 0), QSize(1, 1), Qt::gray},
        {red, QSize(80, 80), QSize(80, 40), Qt::red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cell.width() << "x" << c.cell.height());
        const QImage cover = translucentCover(c.source, c.cell, Qt::SmoothTransformation).toImage();
        EXPECT_EQ(cover.size(), c.expected);
        const QColor centre = cover.pixelColor(cover.width() / 2, cover.height() / 2);
        EXPECT_NEAR(centre.alpha(), 128, 1);
        EXPECT_NEAR(centre.red(), c.colour.red(), 2);
        EXPECT_NEAR(centre.green(), c.colour.green(), 2);
    }

    // A cell that is not square, filled from an effect without a picture.
    GridFixture f;
    CTabWidgetItem* cell = f.grid.cellAtIndex(5);
    cell->resize(70, 100);
    f.fill(5, QStringLiteral("Plain"));
    EXPECT_EQ(cell->pixmap(Qt::ReturnByValue).size(), QSize(70, 70));
}

namespace {

// A fake stack behind a real layer stack widget, whose change signal the
// test sends as the inspector's layer tabs do.
class StackWithLayerTabs : public FakeStack
{
public:
    using FakeStack::FakeStack;
    MapRender* mapRender() const override { return const_cast<MapRender*>(&tabs); }
    MapRender tabs;
};

} // namespace

// A cell whose last layer was closed in the inspector shows empty (no
// picture, no title) at once, and its next layer names it anew; closing
// one of two layers keeps it filled.
TEST(QueueGrid, ACellWhoseLastLayerWasClosedShowsEmpty)
{
    // The pixel map and sender a layer stack binds to when made, as in a
    // program with a project open.
    engine_test::Rig rig(8, 4, 1, {{1, 1, 1, 1, 1, 0}});
    std::vector<StackWithLayerTabs*> made;
    CTabWidget grid{nullptr, [&made] {
        made.push_back(new StackWithLayerTabs);
        return made.back();
    }};
    QPixmap rain(32, 32);
    rain.fill(Qt::blue);
    auto* stack = static_cast<StackWithLayerTabs*>(grid.model()->ensureStack(4, QStringLiteral("Rain"), rain));
    ASSERT_NE(stack, nullptr);
    CTabWidgetItem* cell = grid.cellAtIndex(4);
    struct Step
    {
        const char* name;
        QStringList layers;
        bool filled;
    };
    const Step steps[] = {
        {"two layers", {QStringLiteral("a"), QStringLiteral("b")}, true},
        {"one closed", {QStringLiteral("a")}, true},
        {"the last closed", {}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        stack->layers = step.layers;
        emit stack->tabs.layerStackChanged();
        EXPECT_EQ(grid.model()->showsFilled(4), step.filled);
        EXPECT_EQ(!cell->titleLabel()->isHidden(), step.filled);
        EXPECT_EQ(cell->titleLabel()->text(), step.filled ? QStringLiteral("Rain") : QStringLiteral("Effect"));
        EXPECT_EQ(!cell->pixmap(Qt::ReturnByValue).isNull(), step.filled);
    }

    // A new layer in the emptied cell gives it its own title.
    EXPECT_EQ(grid.model()->ensureStack(4, QStringLiteral("Snow"), rain), stack);
    stack->layers = QStringList{QStringLiteral("snow")};
    emit stack->tabs.layerStackChanged();
    EXPECT_EQ(cell->titleLabel()->text(), QStringLiteral("Snow"));
    EXPECT_FALSE(cell->titleLabel()->isHidden());
}
