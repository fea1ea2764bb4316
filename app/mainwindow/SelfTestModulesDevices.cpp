// The DXF, device and controller modules of the modules self-test.

#include "SelfTestModules.h"

#include "ControllerReply.h"
#include "DeviceManager.h"
#include "DmxViewInformation.h"
#include "Dxf.h"
#include "MainWindow.h"
#include "MainWindowAutomation.h"
#include "NetworkConfigDialog.h"
#include "RdmUpgrade.h"
#include "rdm.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

namespace selftest_modules {

QByteArray generatedDxf()
{
    // Group codes 0 and 2 stand at the line start, the others right-aligned
    // in three characters.
    const QList<QPair<int, const char*>> pairs = {
        {0, "SECTION"}, {2, "ENTITIES"},
        {0, "CIRCLE"},  {8, "0"},  {62, "3"}, {10, "0"},  {20, "0"}, {30, "0"}, {40, "1"},
        {0, "CIRCLE"},  {8, "0"},  {62, "3"}, {10, "10"}, {20, "0"}, {30, "0"}, {40, "1"},
        {0, "LINE"},    {8, "0"},  {62, "3"}, {10, "0"},  {20, "0"}, {30, "0"}, {11, "10"}, {21, "0"}, {31, "0"},
        {0, "TEXT"},    {8, "0"},  {62, "3"}, {10, "0"},  {20, "0"}, {30, "0"}, {40, "1"},  {1, "S1"},
        {0, "ENDSEC"},  {0, "EOF"},
    };
    QByteArray out;
    for (const auto& pair : pairs) {
        const QByteArray code = QByteArray::number(pair.first);
        out += (pair.first == 0 || pair.first == 2) ? code : code.rightJustified(3, ' ');
        out += '\n';
        out += pair.second;
        out += '\n';
    }
    return out;
}

namespace {

bool writeTextFile(const QString& path, const QByteArray& content)
{
    return automationWriteRunFile(path, content, "module test file");
}

bool hiddenAction(MainWindow& window, const char* name)
{
    QAction* action = menuAction(window, name);
    return action && !action->isVisible();
}

} // namespace

void runDxfModule(ModuleRun& run, Module& module)
{
    run.writeCheckpoint(QStringLiteral("dxf begin"));
    run.appendStep(module, QStringLiteral("menu_hidden"), QStringLiteral("action_DxfLayout"),
                   hiddenAction(run.window, "action_DxfLayout"));
    DXF* dxf = run.window.ensureDxfWindow();
    if (dxf) {
        dxf->show();
        dxf->applyTheme();
        dxf->showMessages({QStringLiteral("automation"), QStringLiteral("dxf")});

        const QString missing = run.testFile(QStringLiteral("/missing-file.dxf"));
        run.appendStep(module, QStringLiteral("missing_file"), QStringLiteral("DXF"),
                       !dxf->importDxfFileForAutomation(missing, false), missing);

        // A test file that could not be written (a FIFO or a folder in its
        // place) tested nothing: its step fails, and it is not imported.
        const auto written = [](bool ok, const QString& path) {
            return ok ? path : QStringLiteral("%1: test file not written").arg(path);
        };
        const QString empty = run.testFile(QStringLiteral("/empty.dxf"));
        const bool emptyWritten = writeTextFile(empty, QByteArray());
        run.appendStep(module, QStringLiteral("empty_file"), QStringLiteral("DXF"),
                       emptyWritten && !dxf->importDxfFileForAutomation(empty, false), written(emptyWritten, empty));

        const QString bad = run.testFile(QStringLiteral("/bad.dxf"));
        const bool badWritten = writeTextFile(bad, "this is not a dxfRef()\n");
        run.appendStep(module, QStringLiteral("bad_file"), QStringLiteral("DXF"),
                       badWritten && !dxf->importDxfFileForAutomation(bad, false), written(badWritten, bad));

        const QString valid = run.testFile(QStringLiteral("/generated-valid.dxf"));
        const bool validWritten = writeTextFile(valid, generatedDxf());
        run.writeCheckpoint(QStringLiteral("dxf generated file import begin"));
        const bool imported = validWritten && dxf->importDxfFileForAutomation(valid, true);
        run.writeCheckpoint(QStringLiteral("dxf generated file import end"));
        run.appendStep(module, QStringLiteral("generated_valid_file"), QStringLiteral("DXF"), imported,
                       written(validWritten, valid));
        dxf->close();
    }
    run.writeCheckpoint(QStringLiteral("dxf end"));
    run.appendStep(module, QStringLiteral("open_configure"), QStringLiteral("DXF"), dxf != nullptr);
    finishModule(run, module, QStringLiteral("DXF 模块测试完成"));
}

void runDeviceModule(ModuleRun& run, Module& module)
{
    DeviceManager* devices = deviceManager();
    if (devices) {
        devices->show();
        devices->applyThemeStyle();
        QCoreApplication::processEvents();
        // A device the open project lists would pass the search unanswered.
        automationClearDeviceList(devices);
        automationInvokeSlot(devices, "on_Seek_clicked");
        const bool simulator = run.simulator();
        const int timeoutMs = run.realExternal || simulator ? 8000 : 1500;
        const bool found = devices->automationWaitForDevice(timeoutMs);
        run.appendStep(module, QStringLiteral("device_search"), QStringLiteral("DeviceManager"), found,
                       QStringLiteral("rows=%1 simulator=%2").arg(devices->deviceRowCount()).arg(int(simulator)));
        const bool selected = found && devices->selectAllDevices();
        run.appendStep(module, QStringLiteral("device_select_all"), QStringLiteral("DeviceManager"), selected);
        if (selected)
            automationStartSelectedOutputs(devices);
        const int enabled = devices->outputDeviceCount();
        automationInvokeSlot(devices, "on_pushButton_Delete_clicked");
        devices->close();
        run.appendStep(module, QStringLiteral("device_enable"), QStringLiteral("DeviceManager"),
                       selected && enabled > 0, QStringLiteral("enabled=%1").arg(enabled));
    }
    run.appendStep(module, QStringLiteral("device_manager"), QStringLiteral("DeviceManager seek/start/delete"),
                   devices != nullptr);

    run.window.on_action_NetworkConfig_triggered();
    NetworkConfigDialog* network = run.window.networkConfigDialog;
    if (network)
        network->close();
    run.appendStep(module, QStringLiteral("network_config"), QStringLiteral("NetworkConfigDialog"),
                   network != nullptr);

    DmxViewInformation* viewer = dmxViewInformation();
    if (viewer) {
        viewer->show();
        viewer->resetChannelTable();
        viewer->on_pushButton_clicked();
        for (const char* slot : {"on_pushButton_RefreshRate1Hz_clicked", "on_pushButton_RefreshRate10Hz_clicked",
                                 "on_pushButton_RefreshRate50Hz_clicked"})
            automationInvokeSlot(viewer, slot);
        viewer->close();
    }
    run.appendStep(module, QStringLiteral("dmx_viewer"), QStringLiteral("DmxViewInformation"), viewer != nullptr);
    finishModule(run, module, QStringLiteral("设备/网络/DMX 模块测试完成"));
}

void runRdmModule(ModuleRun& run, Module& module)
{
    auto* rdm = qobject_cast<RDM*>(run.window.rdmWindow.data());
    if (rdm) {
        rdm->show();
        rdm->ApplyTheme();
        rdm->RefreshRDMData(QString(), RDMDC());
        ClockTimer* refresh = rdm->autoRefreshTimerObject();
        if (refresh)
            refresh->start(100);
        QCoreApplication::processEvents();
        if (refresh)
            refresh->stop();
        rdm->close();
    }
    run.appendStep(module, QStringLiteral("rdm_no_device"), QStringLiteral("RDM"), rdm != nullptr);

    RdmUpgrade* upgrade = run.window.ensureRdmUpgradeWindow();
    if (upgrade) {
        upgrade->show();
        upgrade->applyTheme();
        upgrade->clearControllerDirectory();
        if (run.simulator()) {
            QString message;
            const bool ok = upgrade->runAutomationUpgrade(run.testFile(QStringLiteral("/rdm-upgrade")), &message);
            run.appendStep(module, QStringLiteral("upgrade_simulator_transfer"), QStringLiteral("RdmUpgrade"), ok,
                           message);
        } else if (run.realExternal) {
            automationInvokeSlot(upgrade, "on_pushButton_Type_clicked");
        }
        upgrade->close();
    }
    run.appendStep(module, QStringLiteral("upgrade_window"), QStringLiteral("RdmUpgrade"), upgrade != nullptr);
    finishModule(run, module, QStringLiteral("RDM 模块测试完成"));
}

} // namespace selftest_modules
