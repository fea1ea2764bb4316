// The fixture parameter panel: what it shows, and applying it to the
// selection as one undoable block edit with its checks.

#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QPushButton>
#include <QSpinBox>

using namespace window_test;

namespace {

// Selects fixtures as the side panel does: one ID shows that fixture,
// several select their cells.
void selectIds(MapLayout& layout, const QList<int>& ids)
{
    layout.clearLayoutSelection();
    layout.selectFixturesByIds(ids);
    layout.fillFixturePanelFromSelection();
}

QPoint cellOf(MapLayout& layout, int id)
{
    QGraphicsItem* item = layout.itemsById.value(id);
    return QPoint(itemCellX(item), itemCellY(item));
}

} // namespace

TEST(FixturePanel, ShowsTheFirstSelectedFixtureOrOnes)
{
    auto layout = makeWindow();
    place(*layout, {{4, 6, 1, 3, 10, LampRGB}, {9, 2, 1, 2, 1, LampRGBW}});
    setItemRole(layout->itemsById.value(1), RoleRotation, 270);

    selectIds(*layout, {2, 1});
    EXPECT_EQ(layout->panelIdSpin->value(), 1);
    EXPECT_EQ(layout->panelNameEdit->text(), "RGB_light #0001");
    EXPECT_EQ(layout->panelXSpin->value(), 4);
    EXPECT_EQ(layout->panelYSpin->value(), 6);
    EXPECT_EQ(layout->panelZSpin->value(), 1);
    EXPECT_EQ(layout->panelUniverseSpin->value(), 3);
    EXPECT_EQ(layout->panelChannelSpin->value(), 10);
    EXPECT_EQ(layout->panelRotateCombo->currentIndex(), 3);
    EXPECT_EQ(layout->panelFlipCombo->currentIndex(), 0);

    selectIds(*layout, {});
    EXPECT_TRUE(layout->panelNameEdit->text().isEmpty());
    for (QSpinBox* s : {layout->panelIdSpin, layout->panelXSpin, layout->panelYSpin, layout->panelZSpin,
             layout->panelUniverseSpin, layout->panelChannelSpin})
        EXPECT_EQ(s->value(), 1);
    EXPECT_EQ(layout->panelXSpin->maximum(), 99999);
}

TEST(FixturePanel, OffsetsApplyToEveryFixtureAsOneUndoStep)
{
    auto layout = makeWindow();
    QVector<Fx> ten;
    for (int i = 0; i < 10; ++i)
        ten.append({i + 1, 1, 1, i < 5 ? 1 : 2, 1 + 3 * (i % 5), LampRGB});
    place(*layout, ten);
    QList<int> all;
    for (int id = 1; id <= 10; ++id)
        all << id;
    selectIds(*layout, all);
    const int stepBefore = layout->undoStep;

    // The DMX section's Apply also applies the other sections' values.
    layout->panelUniverseSpin->setValue(3);
    layout->panelYSpin->setValue(4);
    QSignalSpy modified(layout.get(), SIGNAL(layoutModified()));
    layout->panelApplyButtons.at(2)->click();
    EXPECT_EQ(modified.count(), 1);
    EXPECT_EQ(layout->undoStep, stepBefore + 1);
    for (int id = 1; id <= 10; ++id) {
        const LampRecord r = record(*layout, id);
        EXPECT_EQ(r.universe, id <= 5 ? 3 : 4) << id;
        EXPECT_EQ(r.y, 4) << id;
        EXPECT_EQ(cellOf(*layout, id), QPoint(id, 4));
    }
    EXPECT_EQ(layout->patchedCount(3), 5);
    EXPECT_EQ(layout->patchedCount(1), 0);

    layout->on_pushButton_Revocation_clicked();
    for (int id = 1; id <= 10; ++id) {
        EXPECT_EQ(record(*layout, id).universe, id <= 5 ? 1 : 2) << id;
        EXPECT_EQ(cellOf(*layout, id), QPoint(id, 1));
    }
}

struct RefusalCase
{
    const char* name;
    QVector<Fx> fixtures;
    QList<int> selected;
    int id, x, y, universe, channel;
    bool overlap;
    const char* hint; // null: accepted
};

class FixturePanelChecks : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(FixturePanelChecks, RefuseWholeOrApply)
{
    const RefusalCase& c = GetParam();
    auto layout = makeWindow();
    place(*layout, c.fixtures);
    selectIds(*layout, c.selected);
    layout->overlapAllowed = c.overlap;
    QVector<LampRecord> before;
    for (int id = 1; id <= c.fixtures.size(); ++id)
        before.append(record(*layout, id));
    clearHint(*layout);
    if (c.id)
        layout->panelIdSpin->setValue(c.id);
    if (c.x)
        layout->panelXSpin->setValue(c.x);
    if (c.y)
        layout->panelYSpin->setValue(c.y);
    if (c.universe)
        layout->panelUniverseSpin->setValue(c.universe);
    if (c.channel)
        layout->panelChannelSpin->setValue(c.channel);
    const int step = layout->undoStep;
    const bool applied = layout->applyFixturePanel();
    if (c.hint) {
        EXPECT_FALSE(applied);
        EXPECT_EQ(hint(*layout), QString::fromUtf8(c.hint));
        EXPECT_EQ(layout->undoStep, step);
        for (int id = 1; id <= c.fixtures.size(); ++id) {
            const LampRecord r = record(*layout, id);
            EXPECT_EQ(r.x, before.at(id - 1).x);
            EXPECT_EQ(r.universe, before.at(id - 1).universe);
            EXPECT_EQ(r.channel, before.at(id - 1).channel);
            EXPECT_EQ(itemRole(layout->itemsById.value(id), RoleId).toInt(), id);
        }
    } else {
        EXPECT_TRUE(applied);
        EXPECT_TRUE(hint(*layout).isEmpty());
        EXPECT_EQ(layout->undoStep, step + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FixturePanelChecks,
    ::testing::Values(
        RefusalCase{"NothingSelected", {{1, 1, 1, 1, 1, LampRGB}}, {}, 0, 0, 0, 0, 0, false, "请选择灯具"},
        RefusalCase{"IdOfUnselectedFixture", {{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 4, LampRGB}, {3, 1, 1, 1, 7, LampRGB}},
            {1, 2}, 2, 0, 0, 0, 0, false, "灯具 ID 冲突"},
        RefusalCase{"IdInsideSelection", {{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 4, LampRGB}}, {1, 2}, 2, 0, 0, 0, 0,
            false, nullptr},
        RefusalCase{"UniverseAbove1024", {{1, 1, 1, 1000, 1, LampRGB}}, {1}, 0, 0, 0, 1025, 0, false,
            "DMX 空间超出范围"},
        RefusalCase{"RgbAt511", {{1, 1, 1, 1, 1, LampRGB}}, {1}, 0, 0, 0, 0, 511, false, "DMX 通道超出范围"},
        RefusalCase{"RgbAt510", {{1, 1, 1, 1, 1, LampRGB}}, {1}, 0, 0, 0, 0, 510, false, nullptr},
        RefusalCase{"RgbwAt509", {{1, 1, 1, 1, 1, LampRGBW}}, {1}, 0, 0, 0, 0, 509, false, nullptr},
        // An RGBW fixture at 510 would end at channel 513.
        RefusalCase{"RgbwAt510", {{1, 1, 1, 1, 1, LampRGBW}}, {1}, 0, 0, 0, 0, 510, false, "DMX 通道超出范围"},
        RefusalCase{"RgbwAt512", {{1, 1, 1, 1, 1, LampRGBW}}, {1}, 0, 0, 0, 0, 512, false, "DMX 通道超出范围"},
        RefusalCase{"SecondFixturePassesTheEnd", {{1, 1, 1, 1, 500, LampRGB}, {2, 1, 1, 1, 505, LampRGB}}, {1, 2}, 0,
            0, 0, 0, 506, false, "DMX 通道超出范围"},
        RefusalCase{"TakenCell", {{1, 1, 1, 1, 1, LampRGB}, {5, 5, 1, 1, 4, LampRGB}}, {1}, 0, 5, 5, 0, 0, false,
            "目标位置已有灯具"},
        RefusalCase{"TakenCellWithOverlap", {{1, 1, 1, 1, 1, LampRGB}, {5, 5, 1, 1, 4, LampRGB}}, {1}, 0, 5, 5, 0, 0,
            true, nullptr}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(FixturePanel, RotationTurnsTheBlockAboutItsCentre)
{
    auto layout = makeWindow();
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 4, LampRGB}});
    selectIds(*layout, {1, 2});
    layout->panelRotateCombo->setCurrentIndex(1);
    ASSERT_TRUE(layout->applyFixturePanel());
    EXPECT_EQ(cellOf(*layout, 1), QPoint(2, 1));
    EXPECT_EQ(cellOf(*layout, 2), QPoint(2, 2));
    EXPECT_EQ(itemRole(layout->itemsById.value(1), RoleRotation).toInt(), 90);
    EXPECT_EQ(record(*layout, 2).y, 2);

    // "Original" turns a further 270 degrees about the new box's centre.
    selectIds(*layout, {1, 2});
    EXPECT_EQ(layout->panelRotateCombo->currentIndex(), 1);
    layout->panelRotateCombo->setCurrentIndex(0);
    ASSERT_TRUE(layout->applyFixturePanel());
    EXPECT_EQ(cellOf(*layout, 1), QPoint(2, 2));
    EXPECT_EQ(cellOf(*layout, 2), QPoint(3, 2));
    EXPECT_EQ(itemRole(layout->itemsById.value(2), RoleRotation).toInt(), 0);
}

TEST(FixturePanel, FlipMirrorsInsideTheBoxAndStoresTheRotation)
{
    auto layout = makeWindow();
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}, {3, 1, 1, 1, 4, LampRGB}, {1, 2, 1, 1, 7, LampRGB}});
    selectIds(*layout, {1, 2, 3});
    layout->panelFlipCombo->setCurrentIndex(1);
    layout->panelRotateCombo->setCurrentIndex(1);
    ASSERT_TRUE(layout->applyFixturePanel());
    for (int id = 1; id <= 3; ++id)
        EXPECT_EQ(itemRole(layout->itemsById.value(id), RoleRotation).toInt(), 270) << id;

    auto fresh = makeWindow();
    place(*fresh, {{1, 1, 1, 1, 1, LampRGB}, {3, 1, 1, 1, 4, LampRGB}});
    selectIds(*fresh, {1, 2});
    fresh->panelFlipCombo->setCurrentIndex(1);
    ASSERT_TRUE(fresh->applyFixturePanel());
    // Mirrored inside the block's box.
    EXPECT_EQ(record(*fresh, 2).x, 1);
    EXPECT_EQ(record(*fresh, 1).x, 3);
    EXPECT_EQ(itemRole(fresh->itemsById.value(1), RoleRotation).toInt(), 0);
}

TEST(FixturePanel, NamesNumberTheSelectionOrKeepTheirOwn)
{
    auto layout = makeWindow();
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 4, LampRGB}, {3, 1, 1, 1, 7, LampRGB}});
    selectIds(*layout, {1, 2, 3});
    layout->panelNameEdit->setText("  Bar ");
    ASSERT_TRUE(layout->applyFixturePanel());
    EXPECT_EQ(record(*layout, 1).displayName, "Bar");
    EXPECT_EQ(record(*layout, 2).displayName, "Bar #2");
    EXPECT_EQ(itemRole(layout->itemsById.value(3), RoleDisplayName).toString(), "Bar #3");

    selectIds(*layout, {2, 3});
    layout->panelNameEdit->clear();
    layout->panelChannelSpin->setValue(layout->panelChannelSpin->value() + 30);
    ASSERT_TRUE(layout->applyFixturePanel());
    EXPECT_EQ(record(*layout, 2).displayName, "Bar #2");
    EXPECT_EQ(record(*layout, 3).channel, 37);
}

TEST(FixturePanel, ShownFixtureWinsOverTheSelection)
{
    auto layout = makeWindow();
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 4, LampRGB}, {3, 1, 1, 1, 7, LampRGB}});
    // The side panel's hint stands only while it shows nothing.
    auto* hint = layout->findChild<QLabel*>(QStringLiteral("fixturePanelEmptyHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisibleTo(layout.get()));
    layout->focusFixtureItem(layout->itemsById.value(2), true, false);
    ASSERT_EQ(layout->panelMode, 1);
    EXPECT_FALSE(hint->isVisibleTo(layout.get()));
    EXPECT_EQ(layout->panelIdSpin->value(), 2);
    {
        const bool was = layout->selectionSyncing;
        layout->selectionSyncing = true;
        layout->itemsById.value(1)->setSelected(true);
        layout->itemsById.value(3)->setSelected(true);
        layout->selectionSyncing = was;
    }
    layout->panelUniverseSpin->setValue(9);
    ASSERT_TRUE(layout->applyFixturePanel());
    EXPECT_EQ(record(*layout, 2).universe, 9);
    EXPECT_EQ(record(*layout, 1).universe, 1);
    EXPECT_EQ(record(*layout, 3).universe, 1);
    layout->resetSelectionPanels();
    EXPECT_TRUE(hint->isVisibleTo(layout.get()));
}

TEST(FixturePanel, ApplyWhileFillingDoesNothing)
{
    auto layout = makeWindow();
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}});
    selectIds(*layout, {1});
    layout->panelFilling = true;
    layout->panelUniverseSpin->setValue(5);
    EXPECT_FALSE(layout->applyFixturePanel());
    layout->panelFilling = false;
    EXPECT_EQ(record(*layout, 1).universe, 1);
}
