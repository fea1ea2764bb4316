#include "SelfTestModules.h"

#include "AboutDialog.h"
#include "MainWindow.h"
#include "MainWindowAutomation.h"
#include "UdpRecordingBatchDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMessageBox>
#include <QTimer>

SelfTestModuleWindows& selfTestModuleWindows()
{
    static SelfTestModuleWindows windows{
        [](MainWindow& w) -> QWidget* { return w.aboutDialog(); },
        [](MainWindow& w) -> QWidget* { return w.effectRecordingDialog(); },
        [](QWidget* d) {
            if (auto* dialog = qobject_cast<UdpRecordingBatchDialog*>(d))
                dialog->applyTheme();
        }};
    return windows;
}

namespace selftest_modules {

namespace {

struct ModuleRow
{
    const char* scope; // empty: rows only
    const char* key;
    const char* featureId;
    const char* featureTitle; // empty: the key itself
    const char* beginMessage;
};

// In run order; the pixel map module writes the "addbulb_forms" rows too.
const ModuleRow kModules[] = {
    {"maplayout", "maplayout_addbulb", "map.open.matrix.save", "地图布局打开、矩阵、图层、编辑和保存",
     "开始 MapLayout/AddBulb 模块测试"},
    {"", "addbulb_forms", "addbulb.forms.library", "灯具添加、异常灯具、灯库和边界流程", ""},
    {"maplayout_menu", "maplayout_menu", "maplayout.menu.toolbar", "地图布局菜单、工具栏、Z 层和撤销恢复",
     "开始 MapLayout 菜单和工具栏测试"},
    {"dxf", "dxf", "dxf.import.draw", "DXF 布局导入、无效文件、绘制、缩放和关闭", "开始 DXF 模块测试"},
    {"device", "device_network_dmx", "device.network.dmx", "设备管理、网络配置、UDP 路径和 DMX 查看器",
     "开始设备/网络/DMX 模块测试"},
    {"rdm", "rdm_upgrade", "rdm.upgrade", "RDM、设备搜索、无设备路径、升级文件、AES 和取消流程", "开始 RDM 模块测试"},
    {"music", "music", "music.window.audio", "音乐特效窗口、音频导入、播放、无效音频和频谱", "开始音乐模块测试"},
    {"files", "files_config", "files.config.persistence", "打开、保存、缺失配置、损坏配置、中文路径和重复操作",
     "开始文件/配置模块测试"},
    {"main", "main_window", "", "", "开始主窗口/关于/控制器文件管理测试"},
};

const ModuleRow* rowOf(const QString& key)
{
    for (const ModuleRow& row : kModules)
        if (key == QLatin1String(row.key))
            return &row;
    return nullptr;
}

// An unattended run cannot answer a modal message box (a controller window
// that cannot send, a project that cannot be read): while the modules run,
// each one is logged and dismissed. Progress windows are left alone.
class MessageBoxGuard
{
public:
    MessageBoxGuard()
    {
        m_timer.setInterval(250);
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(top);
                if (!box || !box->isVisible() || box->windowModality() == Qt::NonModal)
                    continue;
                qWarning().noquote() << QStringLiteral("module automation: dismissed message box \"%1\": %2")
                                            .arg(box->windowTitle(), box->text());
                if (QAbstractButton* escape = box->escapeButton())
                    escape->click();
                else
                    box->reject();
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

} // namespace

QJsonObject Module::toJson() const
{
    return QJsonObject{{QStringLiteral("module"), key}, {QStringLiteral("steps"), steps}};
}

ModuleRun::ModuleRun(MainWindow& mainWindow, const QString& report, bool external)
    : window(mainWindow)
    , reportPath(report)
    , realExternal(external)
{
}

bool ModuleRun::simulator() const
{
    return automationSwitchOn("REVUDAZEDE_AUTOMATION_SIMULATOR");
}

void ModuleRun::appendStep(Module& module, const QString& action, const QString& target, bool ok,
                           const QString& message)
{
    module.steps.append(QJsonObject{{QStringLiteral("action"), action},
                                    {QStringLiteral("message"), message},
                                    {QStringLiteral("ok"), ok},
                                    {QStringLiteral("target"), target}});
    if (!ok)
        failures.append(QJsonObject{{QStringLiteral("action"), action},
                                    {QStringLiteral("message"), message},
                                    {QStringLiteral("module"), module.key},
                                    {QStringLiteral("target"), target}});
    writeFeatureRow(module.key, action, ok ? QStringLiteral("running") : QStringLiteral("failed"),
                    message.isEmpty() ? target : QStringLiteral("%1: %2").arg(target, message));
    QCoreApplication::processEvents();
}

bool ModuleRun::pollControl(const QString& moduleKey, const QString& stage)
{
    return automationPollControlFile(
        controlPath,
        [&] {
            stopped = true;
            failures.append(QJsonObject{{QStringLiteral("action"), stage},
                                        {QStringLiteral("message"), automationStopMessage()},
                                        {QStringLiteral("module"), moduleKey}});
            writeFeatureRow(moduleKey, stage, QStringLiteral("stopped"), QStringLiteral("用户请求停止模块测试"));
        },
        [&] { writeFeatureRow(moduleKey, stage, QStringLiteral("paused"), QStringLiteral("模块测试已暂停")); });
}

void ModuleRun::writeFeatureRow(const QString& moduleKey, const QString& stage, const QString& status,
                                const QString& message)
{
    const ModuleRow* row = rowOf(moduleKey);
    const QString featureId = row ? QString::fromUtf8(row->featureId) : QString();
    const QString featureTitle = row && *row->featureTitle ? QString::fromUtf8(row->featureTitle) : moduleKey;
    automationWriteFeatureRow(progressPath, featureId, featureTitle, stage, status, message);
}

void ModuleRun::writeCheckpoint(const QString& text)
{
    automationAppendCheckpointLine(checkpointPath, text);
    qDebug().noquote() << QStringLiteral("automation checkpoint:") << text;
}

QString ModuleRun::ownStatus(const Module& module) const
{
    for (int i = module.failuresAtStart; i < failures.size(); ++i)
        if (failures.at(i).toObject().value(QStringLiteral("module")).toString() == module.key)
            return QStringLiteral("failed");
    return QStringLiteral("passed");
}

bool ModuleRun::writeReport(bool withStopped) const
{
    QDir().mkpath(reportFolder);
    QJsonObject report{{QStringLiteral("failures"), failures},
                       {QStringLiteral("modules"), modules},
                       {QStringLiteral("realExternal"), realExternal},
                       {QStringLiteral("scope"), scope}};
    if (withStopped) {
        // A fault that halted the run fails it; it was not stopped.
        report.insert(QStringLiteral("stopped"), stopped && automationHaltKind() != AutomationHaltKind::Fault);
        report.insert(QStringLiteral("success"), failures.isEmpty() && !stopped);
    } else {
        report.insert(QStringLiteral("success"), failures.isEmpty());
    }
    return automationWriteReport(reportPath, report, QStringLiteral("module automation"));
}

void ModuleRun::noteLostReport(bool written)
{
    if (written)
        return;
    // The last row is the run's verdict: the module rows before it may all
    // have passed, but a run nobody can read has not.
    const QString key = modules.isEmpty() ? scope
                                          : modules.last().toObject().value(QStringLiteral("module")).toString();
    writeFeatureRow(key, QStringLiteral("report"), QStringLiteral("failed"),
                    QStringLiteral("模块测试未通过：报告无法写入"));
}

void finishModule(ModuleRun& run, const Module& module, const QString& message)
{
    run.modules.append(module.toJson());
    run.writeFeatureRow(module.key, QStringLiteral("module_end"), run.ownStatus(module), message);
}

QAction* menuAction(MainWindow& window, const char* objectName)
{
    return window.findChild<QAction*>(QString::fromLatin1(objectName));
}

} // namespace selftest_modules

bool MainWindow::RunGuiSystemRealModuleAutomation(const QString& reportPath, bool realExternal)
{
    using namespace selftest_modules;
    ModuleRun run(*this, reportPath, realExternal);
    run.progressPath = automationEnvText("REVUDAZEDE_AUTOMATION_PROGRESS");
    run.controlPath = automationEnvText("REVUDAZEDE_AUTOMATION_CONTROL");
    run.scope = qEnvironmentVariableIsSet("REVUDAZEDE_AUTOMATION_MODULE_SCOPE")
        ? automationEnvText("REVUDAZEDE_AUTOMATION_MODULE_SCOPE")
        : QStringLiteral("all");
    MessageBoxGuard guard;

    bool known = run.scope == QLatin1String("all");
    for (const ModuleRow& row : kModules)
        known = known || (*row.scope && run.scope == QLatin1String(row.scope));
    if (!known) {
        Module unknown{run.scope, {}, 0};
        run.appendStep(unknown, QStringLiteral("unknown_scope"), run.scope, false,
                       QStringLiteral("unsupported module scope"));
        run.modules.append(unknown.toJson());
    }

    run.reportFolder = QFileInfo(reportPath).absolutePath();
    QDir().mkpath(run.reportFolder);
    run.checkpointPath = run.reportFolder + QStringLiteral("/automation-checkpoint.txt");

    using ModuleFn = std::function<bool(ModuleRun&, Module&)>;
    auto always = [](void (*fn)(ModuleRun&, Module&)) {
        return ModuleFn([fn](ModuleRun& r, Module& m) {
            fn(r, m);
            return true;
        });
    };
    const QList<QPair<const char*, ModuleFn>> bodies = {
        {"maplayout_addbulb", ModuleFn(runMapLayoutModule)},
        {"maplayout_menu", always(runMapLayoutMenuModule)},
        {"dxf", always(runDxfModule)},
        {"device_network_dmx", always(runDeviceModule)},
        {"rdm_upgrade", always(runRdmModule)},
        {"music", always(runMusicModule)},
        {"files_config", always(runFilesModule)},
        {"main_window", always(runMainWindowModule)},
    };
    for (const auto& body : bodies) {
        const ModuleRow* row = rowOf(QLatin1String(body.first));
        if (!automationScopeSelected(run.scope, QLatin1String(row->scope)))
            continue;
        Module module{QLatin1String(row->key), {}, 0};
        run.writeFeatureRow(module.key, QStringLiteral("module_begin"), QStringLiteral("running"),
                            QString::fromUtf8(row->beginMessage));
        if (!run.pollControl(module.key, QStringLiteral("module_begin"))) {
            run.modules.append(module.toJson());
            continue;
        }
        module.failuresAtStart = run.failures.size();
        if (!body.second(run, module)) {
            // The pixel map module's level ended the run after one of its steps.
            const bool written = run.writeReport(false);
            run.noteLostReport(written);
            return written && run.failures.isEmpty();
        }
    }

    const bool written = run.writeReport(true);
    run.noteLostReport(written);
    return written && run.failures.isEmpty() && !run.stopped;
}
