// The pixel map modules of the modules self-test: the map window and its
// placement dialog, opened directly and through the main menu.

#include "SelfTestModules.h"

#include "AddBulb.h"
#include "LibraryData.h"
#include "MainWindow.h"
#include "MainWindowAutomation.h"
#include "MapLayout.h"
#include "XmlData.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QSpinBox>

namespace selftest_modules {

namespace {

struct Corner
{
    int x = 1;
    int y = 1;
    int z = 1;
};

// The first corner, from (1, 1, 1) on, layer by layer and row by row, where
// a quantityX x quantityY block on one layer finds every cell free and
// leaves the cell keepFree alone; (1, 1, 1) when none does. A block drawn
// over the start-up project's fixtures adds nothing, and the step's count
// comparison then fails.
Corner freeCorner(MapLayout* layout, int quantityX, int quantityY, const Corner& keepFree = Corner{0, 0, 0})
{
    auto free = [&](int x0, int y0, int z) {
        for (int y = y0; y < y0 + quantityY; ++y)
            for (int x = x0; x < x0 + quantityX; ++x)
                if (layout->occupancy.contains(occupancyKey(x, y, z))
                    || (x == keepFree.x && y == keepFree.y && z == keepFree.z))
                    return false;
        return true;
    };
    for (int z = 1; z <= layout->HeightZ; ++z)
        for (int y = 1; y + quantityY - 1 <= layout->WidthY; ++y)
            for (int x = 1; x + quantityX - 1 <= layout->LengthX; ++x)
                if (free(x, y, z))
                    return Corner{x, y, z};
    return Corner();
}

void placeBlock(MapLayout* layout, int quantityX, int quantityY, const Corner& keepFree = Corner{0, 0, 0})
{
    const Corner corner = freeCorner(layout, quantityX, quantityY, keepFree);
    LibraryData block;
    block.StartX = corner.x;
    block.StartY = corner.y;
    block.StartZ = corner.z;
    block.QuantityX = quantityX;
    block.QuantityY = quantityY;
    block.QuantityZ = 1;
    block.StartUniverse = block.StartChannel = 1;
    block.IntervalX = block.IntervalY = block.IntervalZ = 0;
    // One plain RGB pixel per cell (kind 3), three channels each.
    layout->DrawLightLibrary(block, false, 0, 0, 2, 170, XmlData::singlePixel(3), 3, 0);
}

int fixtureItemCount(MapLayout* layout)
{
    return layout ? layout->itemsById.size() : 0;
}

// Without a map there is no item map to count: "items=0" would read as an
// empty map that was there.
QString itemsMessage(MapLayout* layout)
{
    if (!layout)
        return QStringLiteral("no item map");
    return QStringLiteral("items=%1").arg(fixtureItemCount(layout));
}

void logStep(const char* text)
{
    qDebug().noquote() << QStringLiteral("module automation step:") << QLatin1String(text);
}

// Empties the file first, so what is read back can only be what was just
// written.
bool emptyFile(const QString& path)
{
    return automationWriteRunFile(path, QByteArray(), "module test file");
}

// Writes the layout and the patch file, reads the layout back and compares
// matrix and fixture count with what was written; the reason when not.
bool layoutRoundTrip(MapLayout* layout, const QString& xml, const QString& mpx, QString* message)
{
    // The layout first, then the patch file; the message names only the
    // writes that were tried.
    QString error;
    if (!emptyFile(xml)) {
        *message = QStringLiteral("write failed: layout=0 cannot open %1").arg(xml);
        return false;
    }
    if (!layout->WriteLayoutFile(xml, &error)) {
        *message = QStringLiteral("write failed: layout=0 %1").arg(error).trimmed();
        return false;
    }
    if (!emptyFile(mpx)) {
        *message = QStringLiteral("write failed: layout=1 mpx=0 cannot open %1").arg(mpx);
        return false;
    }
    if (!layout->WriteMpxFile(mpx, &error)) {
        *message = QStringLiteral("write failed: layout=1 mpx=0 %1").arg(error).trimmed();
        return false;
    }
    const int x = layout->LengthX, y = layout->WidthY, z = layout->HeightZ;
    const int fixtures = layout->fixtureCount();
    if (!layout->ReadLayoutFile(xml)) {
        *message = QStringLiteral("read back failed: %1").arg(xml);
        return false;
    }
    QCoreApplication::processEvents();
    const bool same = layout->LengthX == x && layout->WidthY == y && layout->HeightZ == z
        && layout->fixtureCount() == fixtures;
    if (!same)
        *message = QStringLiteral("read back %1x%2x%3 with %4 fixtures, written %5x%6x%7 with %8")
                       .arg(layout->LengthX)
                       .arg(layout->WidthY)
                       .arg(layout->HeightZ)
                       .arg(layout->fixtureCount())
                       .arg(x)
                       .arg(y)
                       .arg(z)
                       .arg(fixtures);
    return same;
}

void closeMapWindows(MapLayout* layout)
{
    if (layout && layout->addBulbDialog)
        layout->addBulbDialog->close();
    if (layout)
        layout->close();
    QCoreApplication::processEvents();
}

// The block the placement dialog confirms: one RGB pixel at (4, 1, 1), a
// cell the 3 x 3 block leaves free, so a refused placement shows as no
// growth.
void prepareConfirmBlock(AddBulb* dialog)
{
    Ui_AddBulb* ui = dialog->form();
    if (!ui)
        return;
    if (ui->comboBox_RGB_RGBW)
        ui->comboBox_RGB_RGBW->setCurrentIndex(0);
    const QList<QPair<QSpinBox*, int>> values = {
        {ui->spinBox_StartX, 4},    {ui->spinBox_StartY, 1},    {ui->spinBox_StartZ, 1},
        {ui->spinBox_QuantityX, 1}, {ui->spinBox_QuantityY, 1}, {ui->spinBox_QuantityZ, 1},
        {ui->spinBox_IntervalX, 0}, {ui->spinBox_IntervalY, 0}, {ui->spinBox_IntervalZ, 0},
    };
    for (const auto& v : values)
        if (v.first)
            v.first->setValue(v.second);
}

} // namespace

bool runMapLayoutModule(ModuleRun& run, Module& module)
{
    qint64 level = 0;
    automationEnvInt("REVUDAZEDE_AUTOMATION_MAPLAYOUT_LEVEL", &level);
    auto endsHere = [&](int after) {
        if (level != after)
            return false;
        run.modules.append(module.toJson());
        return true;
    };

    MapLayout* layout = g_mapLayout();
    if (layout) {
        logStep("map show");
        layout->show();
    }
    run.appendStep(module, QStringLiteral("open"), QStringLiteral("MapLayout"), layout != nullptr);
    if (endsHere(1))
        return false;

    bool resized = false;
    if ((layout = g_mapLayout())) {
        logStep("matrix set begin");
        resized = layout->ResizeMatrix(12, 12, 2);
        logStep("matrix set end");
        layout->emitMatrixSizeChanged(12, 12, 2);
    }
    run.appendStep(module, QStringLiteral("matrix"), QStringLiteral("MatrixSetSize"), layout && resized,
                   layout && !resized ? QStringLiteral("resize to 12x12x2 refused") : QString());
    if (endsHere(2))
        return false;

    // The block must add fixtures: one on occupied cells leaves the count.
    const int itemsBeforeDraw = fixtureItemCount(g_mapLayout());
    if ((layout = g_mapLayout())) {
        logStep("draw light begin");
        placeBlock(layout, 3, 2);
        logStep("draw light end");
    }
    run.appendStep(module, QStringLiteral("draw"), QStringLiteral("DrawLightLibrary"),
                   layout && fixtureItemCount(layout) > itemsBeforeDraw, itemsMessage(layout));
    if (endsHere(3))
        return false;

    const bool libraryReady = automationLampLibraryReady();
    if (libraryReady) {
        AddBulb* dialog = g_mapLayout()->addBulbDialog;
        logStep("addbulb begin");
        dialog->show();
        dialog->SetStartAddress(1, 1);
        dialog->close();
        logStep("addbulb end");
    }
    run.appendStep(module, QStringLiteral("lamp_library"), QStringLiteral("AddBulb"), libraryReady,
                   libraryReady ? QStringLiteral("count=%1").arg(g_mapLayout()->addBulbDialog->LibraryCount())
                                : QStringLiteral("lamp library not ready"));
    run.writeFeatureRow(QStringLiteral("addbulb_forms"), QStringLiteral("lamp_library"),
                        libraryReady ? QStringLiteral("running") : QStringLiteral("failed"),
                        libraryReady ? QStringLiteral("灯库可用，AddBulb 流程已打开并选择坐标")
                                     : QStringLiteral("灯库不可用，AddBulb 流程失败"));
    if (endsHere(4))
        return false;

    if ((layout = g_mapLayout())) {
        logStep("map toolbar begin");
        for (const char* slot : {"on_pushButton_Add_clicked", "on_pushButton_Subtract_clicked",
                                 "on_pushButton_Overlap_clicked", "on_pushButton_arbitrary_clicked"})
            automationInvokeSlot(layout, slot);
        const bool arbitraryOnly = layout->arbitraryMode && !layout->alienMode;
        automationInvokeSlot(layout, "on_pushButton_alien_clicked");
        logStep("map toolbar end");
        run.appendStep(module, QStringLiteral("layout_mode_exclusive"), QStringLiteral("arbitrary/alien"),
                       arbitraryOnly && !layout->arbitraryMode && layout->alienMode);
    }
    run.appendStep(module, QStringLiteral("toolbar_slots"), QStringLiteral("MapLayout buttons"),
                   g_mapLayout() != nullptr);

    if ((layout = g_mapLayout())) {
        QString report;
        const bool groupsOk = layout->runGroupPanelSelfTest(&report);
        run.appendStep(module, QStringLiteral("groups_fixture_delete_all"), QStringLiteral("MapLayout new panels"),
                       groupsOk, report);
    }
    if (endsHere(5))
        return false;

    bool persisted = false;
    QString persistMessage;
    if ((layout = g_mapLayout())) {
        logStep("persistence begin");
        persisted = layoutRoundTrip(layout, run.testFile(QStringLiteral("/automation-layout.xml")),
                                    run.testFile(QStringLiteral("/automation-layout.mpx")), &persistMessage);
        logStep("persistence end");
    }
    run.appendStep(module, QStringLiteral("persistence"), QStringLiteral("layout/mpx"), persisted, persistMessage);

    closeMapWindows(g_mapLayout());
    finishModule(run, module, QStringLiteral("MapLayout/AddBulb 模块测试完成"));
    run.writeFeatureRow(QStringLiteral("addbulb_forms"), QStringLiteral("module_end"),
                        libraryReady ? QStringLiteral("passed") : QStringLiteral("failed"),
                        QStringLiteral("AddBulb 模块测试完成"));
    return true;
}

void runMapLayoutMenuModule(ModuleRun& run, Module& module)
{
    const bool triggered = automationInvokeSlot(&run.window, "on_actionee_Map_triggered");
    MapLayout* layout = g_mapLayout();
    const bool visible = layout && layout->isVisible();
    run.appendStep(module, QStringLiteral("trigger"), QStringLiteral("action_MapLayout"), triggered && visible,
                   triggered ? QStringLiteral("map layout visible=%1").arg(int(visible))
                             : QStringLiteral("action invoke failed"));

    bool resized = false;
    if ((layout = g_mapLayout())) {
        resized = layout->ResizeMatrix(8, 8, 3);
        layout->emitMatrixSizeChanged(8, 8, 3);
        QCoreApplication::processEvents();
    }
    run.appendStep(module, QStringLiteral("matrix"), QStringLiteral("MatrixSetSize 8x8x3"), layout && resized,
                   layout && !resized ? QStringLiteral("resize to 8x8x3 refused") : QString());

    const int itemsBeforeDraw = fixtureItemCount(g_mapLayout());
    if ((layout = g_mapLayout())) {
        // The confirm step's cell stays free.
        placeBlock(layout, 3, 3, Corner{4, 1, 1});
        QCoreApplication::processEvents();
    }
    run.appendStep(module, QStringLiteral("draw_fixture"), QStringLiteral("DrawLightLibrary"),
                   layout && fixtureItemCount(layout) > itemsBeforeDraw, itemsMessage(layout));

    // The confirmed block must add fixtures: a refused one leaves the count.
    bool bulbInvoked = false;
    const int itemsBefore = fixtureItemCount(g_mapLayout());
    if ((layout = g_mapLayout())) {
        bulbInvoked = automationInvokeSlot(layout, "on_pushButton_Bulb_clicked");
        if (AddBulb* dialog = layout->addBulbDialog) {
            dialog->SetStartAddress(10, 1);
            prepareConfirmBlock(dialog);
            automationInvokeSlot(dialog, "on_pushButton_Confirm_clicked");
            QCoreApplication::processEvents();
        }
    }
    layout = g_mapLayout();
    run.appendStep(module, QStringLiteral("addbulb_confirm"), QStringLiteral("pushButton_Confirm"),
                   bulbInvoked && fixtureItemCount(layout) > itemsBefore,
                   itemsMessage(layout));

    bool switched = false;
    if ((layout = g_mapLayout())) {
        const bool up = automationInvokeSlot(layout, "on_pushButton_Add_clicked");
        const bool down = automationInvokeSlot(layout, "on_pushButton_Subtract_clicked");
        switched = up && down;
        QCoreApplication::processEvents();
    }
    run.appendStep(module, QStringLiteral("z_layer_switch"), QStringLiteral("pushButton_Add/Subtract"), switched);

    bool allInvoked = false;
    if ((layout = g_mapLayout())) {
        allInvoked = automationInvokeSlot(layout, "on_pushButton_Overlap_clicked");
        allInvoked = automationInvokeSlot(layout, "on_pushButton_arbitrary_clicked") && allInvoked;
        const bool arbitraryOnly = layout->arbitraryMode && !layout->alienMode;
        allInvoked = automationInvokeSlot(layout, "on_pushButton_alien_clicked") && allInvoked;
        const bool exclusive = arbitraryOnly && !layout->arbitraryMode && layout->alienMode;
        allInvoked = automationInvokeSlot(layout, "on_pushButton_Revocation_clicked") && allInvoked;
        allInvoked = automationInvokeSlot(layout, "on_pushButton_Recover_clicked") && allInvoked;
        QCoreApplication::processEvents();
        run.appendStep(module, QStringLiteral("layout_mode_exclusive"), QStringLiteral("arbitrary/alien"), exclusive);
    }
    run.appendStep(module, QStringLiteral("toolbar_menu"), QStringLiteral("overlap/arbitrary/alien/undo/redo"),
                   allInvoked);

    bool persisted = false;
    QString persistMessage;
    if ((layout = g_mapLayout()))
        persisted = layoutRoundTrip(layout, run.testFile(QStringLiteral("/menu-toolbar-layout.xml")),
                                    run.testFile(QStringLiteral("/menu-toolbar-layout.mpx")), &persistMessage);
    run.appendStep(module, QStringLiteral("persistence_roundtrip"), QStringLiteral("Write/Read layout"), persisted,
                   persistMessage);

    closeMapWindows(g_mapLayout());
    finishModule(run, module, QStringLiteral("MapLayout 菜单和工具栏测试完成"));
}

} // namespace selftest_modules
