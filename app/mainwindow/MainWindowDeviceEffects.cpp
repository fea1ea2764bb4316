// The device effects run: connect to controllers through the device manager,
// start DMX output, then play the effects panel's self-test in its brutal
// configuration on a 50 x 50 x 1 matrix while frames leave as ArtDmx.

#include "MainWindow.h"
#include "MainWindowAutomation.h"

#include "AutomationDevices.h"
#include "Effectsform.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace device_effects_run {

void writeEnvironment(bool stress, const QString& effectsReportPath)
{
    qputenv("REVUDAZEDE_AUTOMATION_EFFECTS", "1");
    qputenv("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL", "1");
    automationSetEnvDefault("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL_ROUNDS", "1");
    automationSetEnvDefault("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL_LAYERS", "10");
    automationSetEnvDefault("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL_PLAYBACK_MS", "1000");
    qputenv("REVUDAZEDE_AUTOMATION_EFFECTS_SKIP_LISTS", "1");
    if (stress) {
        qputenv("REVUDAZEDE_AUTOMATION_EFFECTS_ALL_BATCHES", "1");
        qputenv("REVUDAZEDE_AUTOMATION_LAYOUT_STRESS", "1");
        qputenv("REVUDAZEDE_AUTOMATION_MUSIC_OVERLAP", "1");
    }
    qputenv("REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_X", "50");
    qputenv("REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Y", "50");
    qputenv("REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Z", "1");
    qputenv("REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_X", "50");
    qputenv("REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_Y", "50");
    qputenv("REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_Z", "1");
    qputenv("REVUDAZEDE_AUTOMATION_REPORT", effectsReportPath.toLocal8Bit());
}

} // namespace device_effects_run

bool MainWindow::runDeviceEffectsAutomation(const QString& reportPath, bool realExternal)
{
    QJsonArray steps;
    QJsonArray failures;
    QJsonObject report;

    const QString folder = QFileInfo(reportPath).absolutePath();
    QDir().mkpath(folder);
    const QString effectsReportPath = folder + QStringLiteral("/effects-full-report.json");

    const bool stress = automationSwitchOn("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_STRESS");
    report.insert(QStringLiteral("featureId"), stress ? QStringLiteral("device.effects.full_stress")
                                                      : QStringLiteral("device.effects.play_delete_crash"));
    report.insert(QStringLiteral("realExternal"), realExternal);
    report.insert(QStringLiteral("stressMode"), stress);

    device_effects_run::writeEnvironment(stress, effectsReportPath);

    automationConnectDevices(automationSingleDeviceSearch(realExternal ? 10000 : 1500), &steps, &failures);

    on_action_MusicEffects_triggered();
    QCoreApplication::processEvents();
    if (stress && musicWindow) {
        automationInvokeSlot(musicWindow, "MusicPreviewStart");
        appendStep(&steps, &failures, QStringLiteral("music_overlap_start"), QStringLiteral("Music"), true, QString());
    }

    Effectsform* panel = g_effectsform();
    const bool halted = automationHalted();
    const bool effectsOk = !halted && panel && panel->runGuiSystemAutomation(effectsReportPath, realExternal);
    appendStep(&steps, &failures,
               stress ? QStringLiteral("effects_all_batches_layout_music_stress")
                      : QStringLiteral("effects_play_add10_delete"),
               QStringLiteral("EftsForm"), effectsOk, halted ? automationHaltReason() : effectsReportPath);

    if (stress && musicWindow)
        automationInvokeSlot(musicWindow, "MusicPreviewStop");

    report.insert(QStringLiteral("steps"), steps);
    report.insert(QStringLiteral("failures"), failures);
    report.insert(QStringLiteral("effectsReportPath"), effectsReportPath);
    report.insert(QStringLiteral("success"), failures.isEmpty());

    const bool written = automationWriteReport(reportPath, report, QStringLiteral("device effects automation"));
    return written && failures.isEmpty();
}
