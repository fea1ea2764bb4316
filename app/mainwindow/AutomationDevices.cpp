#include "AutomationDevices.h"

#include "DeviceManager.h"
#include "MainWindowAutomation.h"
#include "OutputRouting.h"

#include <QCoreApplication>

namespace {

const QString& deviceTarget()
{
    static const QString target = QStringLiteral("DeviceManager");
    return target;
}

} // namespace

AutomationDeviceSearch automationSingleDeviceSearch(int timeoutMs)
{
    return [timeoutMs](DeviceManager* devices, QJsonArray* steps, QJsonArray* failures) {
        automationInvokeSlot(devices, "on_Seek_clicked");
        const bool found = devices->automationWaitForDevice(timeoutMs);
        appendStep(steps, failures, QStringLiteral("device_search"), deviceTarget(), found,
                   QStringLiteral("rows=%1").arg(devices->deviceRowCount()));
        return found;
    };
}

bool automationRecordDeviceOutputSteps(DeviceManager* devices, bool found, QJsonArray* steps, QJsonArray* failures)
{
    const QString& dm = deviceTarget();
    const int settleMs = automationDeviceSearchSettleMs();
    if (found)
        automationWaitDeviceSearchSettle();
    appendStep(steps, failures, QStringLiteral("device_search_settle"), dm, found,
               QStringLiteral("settleMs=%1 rows=%2").arg(settleMs).arg(devices->deviceRowCount()));
    const bool selected = found && devices->selectAllDevices();
    appendStep(steps, failures, QStringLiteral("device_select_all"), dm, selected,
               QStringLiteral("rows=%1").arg(devices->deviceRowCount()));
    bool enabled = false;
    if (selected) {
        automationStartSelectedOutputs(devices);
        enabled = devices->outputDeviceCount() > 0;
    }
    appendStep(steps, failures, QStringLiteral("device_enable"), dm, enabled,
               QStringLiteral("enabled=%1").arg(devices->outputDeviceCount()));
    bool routeReady = false;
    OutputRoutingTable table = outputRouting().snapshot();
    if (enabled) {
        automationKeepResponsive(1000);
        table = outputRouting().snapshot();
        routeReady = !table.universes.isEmpty() && !table.universeTargets.isEmpty();
    }
    appendStep(steps, failures, QStringLiteral("udp_send_route_ready"), QStringLiteral("udpIpPort"), routeReady,
               QStringLiteral("enabled=%1 spaces=%2 routes=%3")
                   .arg(devices->outputDeviceCount())
                   .arg(table.universes.size())
                   .arg(table.universeTargets.size()));
    devices->close();
    QCoreApplication::processEvents();
    appendStep(steps, failures, QStringLiteral("device_close"), dm, true, QString());
    return routeReady;
}

bool automationConnectDevices(const AutomationDeviceSearch& search, QJsonArray* steps, QJsonArray* failures)
{
    DeviceManager* devices = deviceManager();
    if (!devices) {
        appendStep(steps, failures, QStringLiteral("device_manager"), deviceTarget(), false,
                   QStringLiteral("DMRef() is null"));
        return false;
    }
    devices->show();
    devices->applyThemeStyle();
    QCoreApplication::processEvents();
    automationClearDeviceList(devices);
    const bool found = search(devices, steps, failures);
    return automationRecordDeviceOutputSteps(devices, found, steps, failures);
}
