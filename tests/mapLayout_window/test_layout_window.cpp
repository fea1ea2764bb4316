// The layout window: what construction builds, the tool bar commands, the
// layer switch, both UI languages, the theme and closing.

#include "WindowTestSupport.h"

#include "AddBulb.h"
#include "BuiltinFeaturePlugins.h"
#include "FeatureRegistry.h"
#include "GraphicsView.h"
#include "GroupInspectorPanel.h"
#include "GroupSidePanel.h"
#include "MapLayoutForm.h"
#include "MatrixSet.h"
#include "ThemeManager.h"

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>

using namespace window_test;

namespace {

QStringList toolbarOrder(MapLayout& layout)
{
    QStringList names;
    QLayout* bar = layout.ui->widget->layout();
    for (int i = 0; i < bar->count(); ++i) {
        if (QWidget* w = bar->itemAt(i)->widget())
            names << w->objectName();
        else
            names << QStringLiteral("stretch");
    }
    return names;
}

QPushButton* button(MapLayout& layout, const char* name)
{
    return layout.findChild<QPushButton*>(QString::fromLatin1(name));
}

} // namespace

TEST(LayoutWindow, ConstructionBuildsEveryPartWithInitialValues)
{
    auto layout = makeWindow();
    ASSERT_TRUE(layout->windowBuilt());
    EXPECT_EQ(layout->objectName(), "MapLayout");
    EXPECT_TRUE(layout->property("RevudazedeChromeWindow").toBool());
    EXPECT_TRUE(layout->property("RevudazedeChromeRoundedMask").toBool());
    EXPECT_TRUE(layout->property("RevudazedeWindowChromeRoundedMask").toBool());

    EXPECT_EQ(toolbarOrder(*layout),
        (QStringList{"pushButton_Matrix", "pushButton_MatrixGenerator", "pushButton_CreateGroup", "pushButton_AiLayout",
            "pushButton_Bulb", "pushButton_delete", "widget_12", "pushButton_Import", "pushButton_Save",
            "pushButton_BackgroundImage", "pushButton_Overlap", "pushButton_Revocation", "pushButton_Recover",
            "pushButton_arbitrary", "pushButton_alien"}));
    EXPECT_TRUE(button(*layout, "pushButton_Bulb")->isHidden());
    EXPECT_FALSE(button(*layout, "pushButton_Revocation")->isEnabled());
    EXPECT_FALSE(button(*layout, "pushButton_Recover")->isEnabled());
    EXPECT_FALSE(button(*layout, "pushButton_Subtract")->isEnabled());
    EXPECT_FALSE(button(*layout, "pushButton_Add")->isEnabled());
    EXPECT_EQ(button(*layout, "pushButton_Revocation")->text(), QStringLiteral("↶"));
    EXPECT_EQ(button(*layout, "pushButton_Recover")->shortcut(), QKeySequence("Ctrl+Y"));
    EXPECT_EQ(button(*layout, "pushButton_Matrix")->shortcut(), QKeySequence("Ctrl+M"));
    EXPECT_EQ(button(*layout, "pushButton_MatrixGenerator")->shortcut(), QKeySequence("Ctrl+L"));

    // Canvas, rulers and panels in their places.
    auto* view = layout->findChild<GraphicsView*>("layoutGraphicsView");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parentWidget(), layout->ui->graphicsView);
    EXPECT_EQ(layout->layoutGraphicsView, view);
    EXPECT_EQ(view->scene(), layout->layerScenes.first());
    EXPECT_EQ(view->sceneRect(), QRectF(0, 0, 5200, 5200));
    EXPECT_NE(layout->axisLabelX, nullptr);
    EXPECT_NE(layout->axisLabelY, nullptr);
    auto* side = layout->findChild<GroupSidePanel*>("groupSidePanel");
    ASSERT_NE(side, nullptr);
    auto* work = qobject_cast<QBoxLayout*>(layout->ui->widget_11->layout());
    EXPECT_EQ(work->itemAt(0)->widget(), side);
    EXPECT_EQ(side->minimumWidth(), 240);
    EXPECT_EQ(side->maximumWidth(), 240);
    EXPECT_EQ(layout->ui->widget_3->maximumWidth(), 260);
    EXPECT_NE(layout->findChild<QScrollArea*>("fixtureParameterScrollArea"), nullptr);
    ASSERT_NE(layout->fixturePanel, nullptr);
    EXPECT_EQ(layout->fixturePanel->objectName(), "fixtureSinglePanelContainer");
    EXPECT_EQ(layout->fixtureGroupPanel->objectName(), "fixtureGroupPanelContainer");
    EXPECT_TRUE(layout->fixturePanel->isHidden());
    EXPECT_TRUE(layout->fixtureGroupPanel->isHidden());
    EXPECT_NE(layout->fixtureGroupPanel->findChild<GroupInspectorPanel*>(), nullptr);
    EXPECT_EQ(layout->fixturePanel->findChildren<QWidget*>("fixtureParameterPanel").size(), 3);
    EXPECT_EQ(layout->panelApplyButtons.size(), 3);
    // The form's own fixture fields are out of sight.
    EXPECT_TRUE(layout->ui->widget_Lamp->isHidden());
    EXPECT_TRUE(layout->ui->lineEdit_ID->isReadOnly());

    EXPECT_EQ(layout->LengthX, 100);
    EXPECT_EQ(layout->WidthY, 100);
    EXPECT_EQ(layout->HeightZ, 1);
    EXPECT_EQ(layout->ColorCount, 3);
    EXPECT_DOUBLE_EQ(layout->BackgroundOpacity, 0.38);
    EXPECT_EQ(layout->zoomLevel, 5);
    EXPECT_EQ(layout->channelsPerUniverse, 510);
    EXPECT_FALSE(layout->overlapAllowed);
    EXPECT_FALSE(layout->arbitraryMode);
    EXPECT_FALSE(layout->alienMode);
    EXPECT_EQ(layout->panelMode, 0);
    EXPECT_NE(layout->matrixSetDialog, nullptr);
    EXPECT_NE(layout->addBulbDialog, nullptr);
    EXPECT_TRUE(layout->uiReady);
}

TEST(LayoutWindow, FeaturePluginCreatesTheWholeWindow)
{
    ensureTopLevel(1);
    registerBuiltinFeaturePlugins();
    installMapLayoutWindowFactory();
    IFeaturePlugin* plugin = featureRegistry().pluginById(QStringLiteral("core.maplayout"));
    ASSERT_NE(plugin, nullptr);
    std::unique_ptr<QWidget> widget(plugin->createWidget(nullptr));
    auto* layout = qobject_cast<MapLayout*>(widget.get());
    ASSERT_NE(layout, nullptr);
    EXPECT_TRUE(layout->windowBuilt());
    EXPECT_EQ(layout->parentWidget(), nullptr);
    layout->show();
    settle();
    EXPECT_TRUE(layout->isVisible());
    layout->close();
    EXPECT_FALSE(layout->isVisible());
    setFeatureWidgetFactory(QStringLiteral("core.maplayout"), {});
}

TEST(LayoutWindow, ToggleButtonsShowTheirStateAndExcludeEachOther)
{
    auto layout = makeWindow();
    QPushButton* overlap = button(*layout, "pushButton_Overlap");
    QPushButton* point = button(*layout, "pushButton_arbitrary");
    QPushButton* shape = button(*layout, "pushButton_alien");

    overlap->click();
    EXPECT_TRUE(layout->overlapAllowed);
    EXPECT_TRUE(overlap->property("active").toBool());
    overlap->click();
    EXPECT_FALSE(layout->overlapAllowed);
    EXPECT_FALSE(overlap->property("active").toBool());

    point->click();
    point->click();
    EXPECT_FALSE(layout->arbitraryMode);
    EXPECT_FALSE(layout->alienMode);

    point->click();
    shape->click();
    EXPECT_FALSE(layout->arbitraryMode);
    EXPECT_TRUE(layout->alienMode);
    EXPECT_FALSE(point->property("active").toBool());
    EXPECT_TRUE(shape->property("active").toBool());

    point->click();
    EXPECT_TRUE(layout->arbitraryMode);
    EXPECT_FALSE(layout->alienMode);
    EXPECT_FALSE(shape->property("active").toBool());
}

TEST(LayoutWindow, LayerButtonsFollowTheLayerCount)
{
    auto layout = makeWindow();
    QPushButton* previous = button(*layout, "pushButton_Subtract");
    QPushButton* next = button(*layout, "pushButton_Add");

    // One layer: nothing to step to.
    next->setEnabled(true);
    layout->on_pushButton_Add_clicked();
    EXPECT_EQ(layout->currentLayer, 0);
    EXPECT_EQ(layout->ui->comboBox_Z->count(), 1);

    ASSERT_TRUE(layout->ResizeMatrix(20, 20, 3));
    place(*layout, {{2, 2, 1, 1, 1, LampRGB}, {3, 3, 3, 1, 4, LampRGB}});
    EXPECT_EQ(layout->ui->comboBox_Z->count(), 3);
    layout->on_pushButton_Add_clicked();
    layout->on_pushButton_Add_clicked();
    EXPECT_EQ(layout->currentLayer, 2);
    EXPECT_EQ(layout->layoutGraphicsView->scene(), layout->layerScenes.at(2));
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(previous->isEnabled());
    layout->on_pushButton_Add_clicked();
    EXPECT_EQ(layout->currentLayer, 2);

    // The grid travels with the shown layer; fixtures of other layers stay.
    ASSERT_FALSE(layout->gridLines.isEmpty());
    EXPECT_EQ(layout->gridLines.first()->scene(), layout->layerScenes.at(2));
    EXPECT_EQ(layout->itemsById.value(1)->scene(), layout->layerScenes.at(0));

    previous->click();
    EXPECT_EQ(layout->currentLayer, 1);
    EXPECT_TRUE(next->isEnabled());
    EXPECT_EQ(layout->gridLines.first()->scene(), layout->layerScenes.at(1));
}

TEST(LayoutWindow, GuideLinesFollowTheShownLayerAndALayerWithoutSceneShowsTheBaseScene)
{
    auto layout = makeWindow();
    ASSERT_TRUE(layout->ResizeMatrix(20, 20, 3));
    layout->show();
    settle();
    auto* view = qobject_cast<GraphicsView*>(layout->layoutGraphicsView);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(layout->baseScene, nullptr);

    // The pointer over the canvas: the guide lines cross at it.
    const QPoint at(47, 33);
    QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    auto guideLinesShown = [&] {
        const QImage shot = view->viewport()->grab().toImage();
        const QRgb white = qRgb(255, 255, 255);
        return view->crosshairVisible() && shot.pixel(at.x(), 2) == white && shot.pixel(2, at.y()) == white;
    };
    QPushButton* next = button(*layout, "pushButton_Add");

    for (int index : {2, 1}) {
        SCOPED_TRACE(index);
        layout->ui->comboBox_Z->setCurrentIndex(index);
        EXPECT_EQ(view->scene(), layout->layerScenes.at(index));
        EXPECT_TRUE(guideLinesShown());
    }

    // No layer scene left: the window's own empty scene stands in.
    layout->trimLayers(0);
    layout->on_comboBox_Z_currentIndexChanged(0);
    EXPECT_EQ(view->scene(), layout->baseScene);
    EXPECT_TRUE(layout->baseScene->items().isEmpty());
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(guideLinesShown());

    // Layers again: the switch leaves the base scene.
    ASSERT_TRUE(layout->ResizeMatrix(20, 20, 2));
    layout->ui->comboBox_Z->setCurrentIndex(1);
    layout->on_comboBox_Z_currentIndexChanged(1);
    EXPECT_EQ(view->scene(), layout->layerScenes.at(1));
}

TEST(LayoutWindow, CommandsOpenTheirWindowsAndClosingClosesThem)
{
    auto layout = makeWindow();
    layout->show();
    ASSERT_TRUE(layout->ResizeMatrix(40, 30, 2));
    layout->matrixSetDialog->spinBoxX()->setValue(7);

    layout->ui->pushButton_Matrix->click();
    EXPECT_TRUE(layout->matrixSetDialog->isVisible());
    EXPECT_EQ(layout->matrixSetDialog->spinBoxX()->value(), 40);
    EXPECT_EQ(layout->matrixSetDialog->spinBoxY()->value(), 30);
    EXPECT_EQ(layout->matrixSetDialog->spinBoxZ()->value(), 2);

    layout->matrixGeneratorButton->click();
    EXPECT_TRUE(layout->addBulbDialog->isVisible());
    // The hidden Add button's slot stays invokable by name.
    layout->addBulbDialog->hide();
    EXPECT_TRUE(QMetaObject::invokeMethod(layout.get(), "on_pushButton_Bulb_clicked", Qt::DirectConnection));
    EXPECT_TRUE(layout->addBulbDialog->isVisible());

    QSignalSpy closed(layout.get(), SIGNAL(closeEvent()));
    layout->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(layout->matrixSetDialog->isVisible());
    EXPECT_FALSE(layout->addBulbDialog->isVisible());
    // The model stays.
    EXPECT_EQ(layout->LengthX, 40);
}

TEST(LayoutWindow, AiLayoutButtonReusesOneDialog)
{
    auto layout = makeWindow();
    layout->ui->pushButton_Matrix->window()->show();
    // The window comes with the AI layout dialog.
    layout->aiLayoutButton->click();
    ASSERT_NE(layout->aiLayoutDialog, nullptr);
    EXPECT_EQ(layout->aiLayoutDialog->objectName(), QStringLiteral("AiLayoutDialog"));
    layout->aiLayoutDialog->done(0);
    EXPECT_EQ(layout->aiLayoutDialog, nullptr);

    layout->aiLayoutDialogFactory = nullptr;
    layout->aiLayoutButton->click();
    EXPECT_EQ(hint(*layout), QStringLiteral("AI 布局不可用"));

    int made = 0;
    layout->aiLayoutDialogFactory = [&made](MapLayout*, QWidget* parent) {
        ++made;
        return new QDialog(parent);
    };
    layout->aiLayoutButton->click();
    QDialog* first = layout->aiLayoutDialog;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    layout->aiLayoutButton->click();
    EXPECT_EQ(layout->aiLayoutDialog, first);
    EXPECT_EQ(made, 1);

    first->done(0);
    EXPECT_EQ(layout->aiLayoutDialog, nullptr);
    layout->aiLayoutButton->click();
    EXPECT_EQ(made, 2);
    EXPECT_NE(layout->aiLayoutDialog, nullptr);
}

TEST(LayoutWindow, LanguageSwitchesBothWays)
{
    auto layout = makeWindow(1);
    auto fieldLabels = [&] {
        QList<QLabel*> labels;
        for (QLabel* l : layout->fixturePanel->findChildren<QLabel*>("fixtureParameterFieldLabel"))
            labels << l;
        return labels;
    };
    EXPECT_EQ(layout->windowTitle(), QStringLiteral("地图布局"));
    EXPECT_EQ(layout->ui->pushButton_Matrix->text(), QStringLiteral("矩阵大小"));
    EXPECT_EQ(layout->createGroupButton->text(), QStringLiteral("创建灯具组"));

    topLevel()->setLanguage(2);
    EXPECT_EQ(layout->windowTitle(), QStringLiteral("Map Layout"));
    const QList<QPair<QPushButton*, QString>> english = {
        {layout->ui->pushButton_Matrix, "Matrix Size"},
        {layout->ui->pushButton_delete, "Delete All"},
        {layout->ui->pushButton_Subtract, "Upper"},
        {layout->ui->pushButton_Add, "Next"},
        {layout->ui->pushButton_Import, "Import"},
        {layout->ui->pushButton_Save, "Save"},
        {layout->ui->pushButton_Overlap, "Overlap"},
        {layout->ui->pushButton_arbitrary, "Point Layout"},
        {layout->ui->pushButton_alien, "Irregular Layout"},
        {layout->matrixGeneratorButton, "Matrix Generator"},
        {layout->backgroundImageButton, "Background"},
        {layout->createGroupButton, "Create Group"},
        {layout->aiLayoutButton, "AI Layout"},
        {layout->ui->pushButton_Revocation, QStringLiteral("↶")},
    };
    for (const auto& e : english)
        EXPECT_EQ(e.first->text(), e.second) << e.first->objectName().toStdString();
    for (QPushButton* b : {layout->ui->pushButton_Matrix, layout->ui->pushButton_alien, layout->createGroupButton}) {
        EXPECT_GE(b->minimumWidth(), 100) << b->objectName().toStdString();
        EXPECT_GE(b->minimumWidth(), b->fontMetrics().horizontalAdvance(b->text()) + 20);
        EXPECT_EQ(b->minimumWidth(), b->maximumWidth());
    }
    EXPECT_GE(layout->aiLayoutButton->minimumWidth(), 100);
    EXPECT_EQ(layout->ui->pushButton_Recover->maximumWidth(), 45);
    const QList<QLabel*> labels = fieldLabels();
    ASSERT_EQ(labels.size(), 9);
    EXPECT_EQ(labels.first()->text(), "Name:");
    EXPECT_EQ(labels.last()->text(), "DMX Channel:");
    for (QLabel* l : labels)
        EXPECT_EQ(l->minimumWidth(), 92);
    EXPECT_EQ(layout->panelFlipCombo->itemText(1), "Horizontal");
    EXPECT_EQ(layout->panelRotateCombo->itemText(0), "Original");
    EXPECT_EQ(layout->panelRotateCombo->itemText(3), "270");
    EXPECT_EQ(layout->panelApplyButtons.first()->text(), "Apply");
    // New texts keep the shortcuts.
    EXPECT_EQ(layout->ui->pushButton_Save->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(layout->matrixGeneratorButton->shortcut(), QKeySequence("Ctrl+L"));
    EXPECT_EQ(layout->ui->pushButton_Revocation->shortcut(), QKeySequence("Ctrl+Z"));
    EXPECT_EQ(layout->matrixSetDialog->windowTitle(), "Matrix Settings");

    topLevel()->setLanguage(1);
    EXPECT_EQ(layout->ui->pushButton_alien->text(), QStringLiteral("异形布局"));
    EXPECT_EQ(layout->aiLayoutButton->text(), QStringLiteral("AI 布局"));
    for (QPushButton* b : {layout->ui->pushButton_Matrix, layout->ui->pushButton_Save})
        EXPECT_GE(b->minimumWidth(), 83);
    for (QLabel* l : fieldLabels())
        EXPECT_EQ(l->minimumWidth(), 58);
    EXPECT_EQ(fieldLabels().at(7)->text(), QStringLiteral("DMX 空间："));
    EXPECT_EQ(layout->panelRotateCombo->itemText(2), "180");
    EXPECT_EQ(layout->panelApplyButtons.last()->text(), QStringLiteral("应用"));
}

TEST(LayoutWindow, LanguageSwitchKeepsPanelValues)
{
    auto layout = makeWindow(1);
    place(*layout, {{4, 5, 1, 2, 7, LampRGB}});
    layout->focusFixtureItem(layout->itemsById.value(1), true, false);
    ASSERT_EQ(layout->panelMode, 1);
    EXPECT_EQ(layout->panelXSpin->value(), 4);
    topLevel()->setLanguage(2);
    EXPECT_EQ(layout->panelXSpin->value(), 4);
    EXPECT_EQ(layout->panelUniverseSpin->value(), 2);
    EXPECT_EQ(layout->panelChannelSpin->value(), 7);
    EXPECT_EQ(layout->panelMode, 1);
    EXPECT_TRUE(itemRole(layout->itemsById.value(1), RoleId).isValid());
    topLevel()->setLanguage(1);
}

TEST(LayoutWindow, ThemeRestylesWithoutFormSheetsAndGuardsReentry)
{
    auto layout = makeWindow();
    const QString sheet = layout->styleSheet();
    EXPECT_TRUE(sheet.contains("QMainWindow#MapLayout"));
    EXPECT_FALSE(sheet.contains('@'));
    EXPECT_TRUE(sheet.contains("#000000"));

    // A sheet that a form would have set is gone after a theme switch too.
    layout->ui->widget_14->setStyleSheet("background: red;");
    layout->themeCleared = false;
    ASSERT_TRUE(ThemeManager::applyTheme(QStringLiteral("light"), false));
    settle();
    EXPECT_TRUE(layout->ui->widget_14->styleSheet().isEmpty());
    EXPECT_TRUE(layout->styleSheet().contains(ThemeManager::windowBackgroundColor()));
    EXPECT_TRUE(layout->styleSheet().contains(":/qss/spinbox_up_light.svg"));

    layout->themeApplying = true;
    layout->setStyleSheet(QString());
    layout->applyTheme();
    EXPECT_TRUE(layout->styleSheet().isEmpty());
    layout->themeApplying = false;
    layout->applyTheme();
    EXPECT_FALSE(layout->styleSheet().isEmpty());
    ThemeManager::applyTheme(ThemeManager::defaultThemeId(), false);
}

TEST(LayoutWindow, RulersFollowTheScrollBars)
{
    auto layout = makeWindow();
    layout->resize(900, 600);
    layout->show();
    settle();
    // A canvas larger than its view shows both bars, so a user reaches
    // every part of it.
    for (QScrollBar* bar :
        {layout->layoutGraphicsView->horizontalScrollBar(), layout->layoutGraphicsView->verticalScrollBar()}) {
        EXPECT_TRUE(bar->isVisible());
        EXPECT_GT(bar->maximum(), bar->minimum());
    }
    // The canvas opens at the grid's top-left corner.
    QScrollBar* h = layout->layoutGraphicsView->horizontalScrollBar();
    EXPECT_EQ(h->value(), h->minimum());
    EXPECT_EQ(layout->layoutGraphicsView->verticalScrollBar()->value(),
        layout->layoutGraphicsView->verticalScrollBar()->minimum());
    layout->layoutGraphicsView->horizontalScrollBar()->setValue(120);
    layout->layoutGraphicsView->verticalScrollBar()->setValue(80);
    EXPECT_EQ(layout->scrollOffsetX, 120);
    EXPECT_EQ(layout->scrollOffsetY, 80);
}

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

// A matrix that shrinks repaints both rulers and the canvas for its new
// size: nothing of the old grid's numbers or edge stays on screen.
TEST(LayoutWindow, RulersAndCanvasRepaintWhenTheMatrixShrinks)
{
    auto layout = makeWindow();
    ASSERT_TRUE(layout->ResizeMatrix(100, 100, 1));
    layout->resize(900, 600);
    layout->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(layout.get()));
    settle();
    PaintCounter rulerX, rulerY, canvas;
    layout->axisLabelX->installEventFilter(&rulerX);
    layout->axisLabelY->installEventFilter(&rulerY);
    layout->layoutGraphicsView->viewport()->installEventFilter(&canvas);
    ASSERT_TRUE(layout->ResizeMatrix(32, 16, 1));
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rulerX.paints > 0 && rulerY.paints > 0 && canvas.paints > 0; }, 5000));
    EXPECT_GT(rulerX.paints, 0);
    EXPECT_GT(rulerY.paints, 0);
    EXPECT_GT(canvas.paints, 0);
    // The rulers count to the new size and no further.
    RulerLabels across = layout->axisLabelX->labelsInView();
    RulerLabels down = layout->axisLabelY->labelsInView();
    EXPECT_EQ(across.first, 1);
    EXPECT_LE(across.last, 32);
    EXPECT_EQ(down.first, 1);
    EXPECT_LE(down.last, 16);
}
