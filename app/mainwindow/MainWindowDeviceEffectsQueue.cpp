// The device effects queue run: a fixed matrix, at least a minimum number of
// controllers found and sending, then the effects panel's queue self-test
// while DMX output is live.

#include "MainWindow.h"
#include "MainWindowAutomation.h"

#include "AutomationDevices.h"
#include "DeviceManager.h"
#include "Effectsform.h"
#include "EffectsQueueAutomation.h"
#include "LayoutFlags.h"
#include "MapLayout.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace device_queue_run {

void writeDefaults()
{
    const struct
    {
        const char* name;
        const char* value;
    } defaults[] = {
        {"REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_X", "32"},
        {"REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Y", "32"},
        {"REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Z", "1"},
        {"REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_X", "16"},
        {"REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_Y", "16"},
        {"REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_Z", "1"},
        {"REVUDAZEDE_AUTOMATION_QUEUE_ITEMS_PER_CELL", "10"},
        {"REVUDAZEDE_AUTOMATION_QUEUE_SWITCH_MS", "1000"},
        {"REVUDAZEDE_AUTOMATION_QUEUE_CYCLES", "3"},
        {"REVUDAZEDE_AUTOMATION_QUEUE_PHASES", "video,common"},
        {"REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_MIN_COUNT", "10"},
        {"REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_INTERVAL_MS", "5000"},
        {"REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_MAX_MS", "600000"},
        {"REVUDAZEDE_AUTOMATION_STARTUP_SETTLE_MS", "8000"},
    };
    for (const auto& d : defaults)
        automationSetEnvDefault(d.name, d.value);
}

// Sizes the map from the matrix variables with the map rebuilding quietly;
// the preset variable then tells the queue test to keep that size.
void setupMatrix(QJsonArray* steps, QJsonArray* failures)
{
    MapLayout* layout = g_mapLayout();
    if (!layout) {
        appendStep(steps, failures, QStringLiteral("matrix_setup"), QStringLiteral("MapLayout"), false,
                   QStringLiteral("matrix=0x0x0"));
        return;
    }
    const int x = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_X", 100, 1, INT_MAX);
    const int y = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Y", 100, 1, INT_MAX);
    qint64 zValue = 0;
    const int z = automationEnvInt("REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Z", &zValue) && zValue > 0
        ? int(qMin<qint64>(zValue, INT_MAX))
        : 1;
    g_layoutQuietRebuild() = true;
    layout->ResizeMatrix(x, y, z);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 500);
    QString pauseMessage;
    const bool pauseCleared = queue_run::waitOutputPauseCleared(queue_run::kPauseWaitMs, &pauseMessage);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    g_layoutQuietRebuild() = false;
    qputenv("REVUDAZEDE_AUTOMATION_MATRIX_PRESET", "1");
    QString message = QStringLiteral("matrix=%1x%2x%3").arg(x).arg(y).arg(z);
    if (!pauseCleared)
        message += QLatin1Char(' ') + pauseMessage;
    appendStep(steps, failures, QStringLiteral("matrix_setup"), QStringLiteral("MapLayout"), pauseCleared, message);
}

// Searches until at least the minimum number of controllers is listed.
AutomationDeviceSearch minimumSearch()
{
    return [](DeviceManager* devices, QJsonArray* steps, QJsonArray* failures) {
        const int minCount = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_MIN_COUNT", 10, 1, INT_MAX);
        const int intervalMs =
            automationEnvIntBounded("REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_INTERVAL_MS", 5000, 1000, INT_MAX);
        const int maxMs = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_MAX_MS", 600000, 5000, INT_MAX);
        int searches = 0;
        const bool found = devices->automationEnsureDevices(minCount, intervalMs, maxMs, &searches);
        appendStep(steps, failures, QStringLiteral("device_search"), QStringLiteral("DeviceManager"), found,
                   QStringLiteral("rows=%1 min=%2 rounds=%3 intervalMs=%4 maxMs=%5")
                       .arg(devices->deviceRowCount())
                       .arg(minCount)
                       .arg(searches)
                       .arg(intervalMs)
                       .arg(maxMs));
        return found;
    };
}

} // namespace device_queue_run

bool MainWindow::runDeviceEffectsQueueAutomation(const QString& reportPath, bool realExternal)
{
    const QString folder = QFileInfo(reportPath).absolutePath();
    QDir().mkpath(folder);
    const QString queueReportPath = folder + QStringLiteral("/effects-queue-report.json");

    QJsonObject report;
    QJsonArray steps;
    QJsonArray failures;
    report.insert(QStringLiteral("featureId"), QStringLiteral("device.effects.queue_fill_switch"));
    report.insert(QStringLiteral("realExternal"), realExternal);
    device_queue_run::writeDefaults();

    automationWaitStartupSettle();
    appendStep(&steps, &failures, QStringLiteral("startup_settle"), QStringLiteral("MainWindow"), true,
               QStringLiteral("settleMs=%1 elapsedSinceLaunchMs=%2")
                   .arg(automationStartupSettleMs())
                   .arg(automationMsSinceLaunch()));

    device_queue_run::setupMatrix(&steps, &failures);
    automationConnectDevices(device_queue_run::minimumSearch(), &steps, &failures);

    on_action_MusicEffects_triggered();
    QCoreApplication::processEvents();

    Effectsform* panel = g_effectsform();
    // A halted run (stop signal, a FIFO at its progress file) starts no
    // queue test: it says why instead.
    const bool halted = automationHalted();
    const bool queueOk = !halted && panel && panel->runQueueTableAutomation(queueReportPath, realExternal);
    appendStep(&steps, &failures, QStringLiteral("queue_fill_switch"), QStringLiteral("EftsForm"), queueOk,
               halted ? automationHaltReason() : queueReportPath);

    const bool success = queueOk && failures.isEmpty();
    report.insert(QStringLiteral("steps"), steps);
    report.insert(QStringLiteral("failures"), failures);
    report.insert(QStringLiteral("effectsReportPath"), queueReportPath);
    report.insert(QStringLiteral("success"), success);
    const bool written =
        automationWriteReport(reportPath, report, QStringLiteral("device effects queue automation"));
    return written && success;
}
