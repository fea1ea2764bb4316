// Self-test runs the main window hosts. The runs themselves come with the
// self-test harness; until then each one reports that it is not available.
#include "MainWindow.h"
#include "MainWindowAutomation.h"

#include "DataRoot.h"
#include "RecordPanel.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

QElapsedTimer& launchClock()
{
    static QElapsedTimer clock;
    return clock;
}

bool notAvailable(const char* run, const QString& reportPath)
{
    qWarning().noquote() << QStringLiteral("[automation] %1 is not available in this build (report %2)")
                                .arg(QLatin1String(run), reportPath);
    return false;
}

} // namespace

void automationMarkLaunchTime()
{
    if (!launchClock().isValid())
        launchClock().start();
}

qint64 automationMsSinceLaunch()
{
    return launchClock().isValid() ? launchClock().elapsed() : -1;
}

bool MainWindow::runDeviceEffectsAutomation(const QString& reportPath)
{
    return notAvailable("device effects automation", reportPath);
}

bool MainWindow::runDeviceEffectsQueueAutomation(const QString& reportPath)
{
    return notAvailable("device effects queue automation", reportPath);
}

bool MainWindow::RunGuiSystemRealModuleAutomation(const QString& reportPath)
{
    return notAvailable("module automation", reportPath);
}

bool MainWindow::runGuidedFlowAutomation(const QString& reportPath)
{
    return notAvailable("guided flow automation", reportPath);
}

bool MainWindow::runDevicePreviewBenchmarkAutomation(const QString& reportPath, bool)
{
    return notAvailable("device preview benchmark automation", reportPath);
}

void MainWindow::armSelfTests()
{
    if (qEnvironmentVariableIsSet("REVUDAZEDE_AUTOMATION_RECORDING")) {
        QTimer::singleShot(500, this, [this] {
            QString report = qEnvironmentVariable("REVUDAZEDE_AUTOMATION_RECORDING_REPORT");
            if (report.isEmpty())
                report = lumensdk::dataRoot() + QStringLiteral("/Log/recording-automation-report.json");
            QDir().mkpath(QFileInfo(report).absolutePath());
            const bool ok = m_recordPanel && m_recordPanel->runAutomationSelfTest(report);
            qDebug().noquote() << QStringLiteral("recording automation completed %1 %2")
                                      .arg(ok ? QStringLiteral("true") : QStringLiteral("false"), report);
            if (qEnvironmentVariable("REVUDAZEDE_AUTOMATION_QUIT") == QLatin1String("1")) {
                // The self-test run ends the process from here.
                fflush(nullptr);
                std::_Exit(ok ? 0 : 1);
            }
        });
    }
    // Each set switch is armed by the harness that owns its run; the runs
    // hosted here are listed so a set switch is never silently ignored.
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"REVUDAZEDE_AUTOMATION_DEVICE_PREVIEW_BENCHMARK", "REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS",
                             "REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE", "REVUDAZEDE_AUTOMATION_MODULES",
                             "REVUDAZEDE_AUTOMATION_GUIDED"}) {
        if (env.contains(QLatin1String(name)))
            qWarning().noquote() << QStringLiteral("[automation] %1 is set, but its run is not available in this build")
                                        .arg(QLatin1String(name));
    }
}

VideoLayerBenchmarkRunner& videoLayerBenchmarkRunner()
{
    static VideoLayerBenchmarkRunner runner = nullptr;
    return runner;
}
