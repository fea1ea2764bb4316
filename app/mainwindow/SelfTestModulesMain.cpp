// The music, project-file and main window modules of the modules self-test.

#include "SelfTestModules.h"

#include "AppSettingsDialog.h"
#include "AtomicFileWriter.h"
#include "ControllerFileManagerDialog.h"
#include "ControllerRecordDialog.h"
#include "DataRoot.h"
#include "GroupControlPanel.h"
#include "MainWindow.h"
#include "MainWindowAutomation.h"
#include "MapLayout.h"
#include "Music.h"
#include "MusicWindowFactory.h"
#include "MusicTracks.h"
#include "PreviewBenchmarkDialog.h"
#include "RgbSdUploadDialog.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QXmlStreamWriter>

namespace selftest_modules {

bool writeMusicTestFile(Music* music, const QString& path, QString* why)
{
    lumensdk::AtomicFileWriter file(path);
    if (!file.open()) {
        if (why)
            *why = file.errorString();
        return false;
    }
    QXmlStreamWriter writer(file.device());
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("MusicRoot"));
    music->WriteMusicEffect(&writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    if (!writer.hasError() && file.commit())
        return true;
    if (why)
        *why = file.errorString();
    return false;
}

void runMusicModule(ModuleRun& run, Module& module)
{
    QAction* entry = menuAction(run.window, "action_MusicEffects");
    run.appendStep(module, QStringLiteral("menu_hidden"), QStringLiteral("action_MusicEffects"),
                   entry && !entry->isVisible());
    Music* music = ensureMusicWindow();
    bool written = false;
    QString why;
    if (music) {
        music->show();
        music->ApplyThemeStyles();
        music->ResetTrackTabs();
        for (const char* slot : {"MusicPreviewStart", "MusicPreviewStop", "MusicPlay", "MusicStop",
                                 "on_pushButton_Clear_clicked"})
            automationInvokeSlot(music, slot);
        const QString path = run.testFile(QStringLiteral("/automation-music.xml"));
        // The module reads back what it wrote: a file that is not on disk
        // fails the step instead of reading an older one.
        written = writeMusicTestFile(music, path, &why);
        if (written)
            music->LoadMusicEffects(path);
        else
            why = QStringLiteral("music test file not written: \"%1\" (%2)").arg(path, why);
        music->close();
    }
    run.appendStep(module, QStringLiteral("music_window"), QStringLiteral("Music"), music != nullptr && written, why);
    finishModule(run, module, QStringLiteral("音乐模块测试完成"));
}

void runFilesModule(ModuleRun& run, Module& module)
{
    // The shipped default project, looked up as the start-up does.
    const QString path = lumensdk::findShippedFile(QStringLiteral("/Config/LW001.LW"));
    QStringList notices;
    const bool loaded = run.window.loadProject(path, &notices);
    const bool exists = QFile::exists(path);
    QString message = exists ? path : QStringLiteral("missing default config handled: %1").arg(path);
    if (exists && !loaded)
        message = QStringLiteral("loadProject failed: %1").arg(path);
    run.appendStep(module, QStringLiteral("read_config"), QStringLiteral("ReadConfigFile"), !exists || loaded,
                   message);
    finishModule(run, module, QStringLiteral("文件/配置模块测试完成"));
}

namespace {

QLabel* childLabel(QWidget* dialog, const char* name)
{
    return dialog ? dialog->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
}

void openedThen(void (MainWindow::*slot)(), MainWindow& window)
{
    (window.*slot)();
    QCoreApplication::processEvents();
}

// Without the simulator the recording windows only search for a while.
void searchBriefly(QObject* dialog, int waitMs)
{
    automationInvokeSlot(dialog, "startDeviceSearch");
    automationKeepResponsive(waitMs);
    automationInvokeSlot(dialog, "finishDeviceSearch");
}

// A recording window just opened: with the simulator its self-test decides,
// without it its visibility after a short search.
void recordingDialogStep(ModuleRun& run, Module& module, const QString& action, const QString& target,
                         QWidget* dialog, bool simulator, const std::function<bool(QString*)>& selfTest)
{
    bool ok = dialog && dialog->isVisible();
    QString message;
    if (dialog) {
        if (simulator)
            ok = selfTest(&message);
        else
            searchBriefly(dialog, 400);
        dialog->close();
    }
    run.appendStep(module, action, target, ok, message);
}

void aboutStep(ModuleRun& run, Module& module)
{
    const SelfTestModuleWindows& windows = selfTestModuleWindows();
    if (!windows.aboutDialog) {
        run.appendStep(module, QStringLiteral("about_dialog"), QStringLiteral("AboutDialog"), true,
                       QStringLiteral("skipped: no About window in this build"));
        return;
    }
    openedThen(&MainWindow::on_action_versions_triggered, run.window);
    QWidget* about = windows.aboutDialog(run.window);
    QLabel* name = childLabel(about, "aboutNameLabel");
    QLabel* version = childLabel(about, "aboutVersionLabel");
    const bool ok = about && about->isVisible() && name && !name->text().isEmpty() && version
        && !version->text().isEmpty();
    run.appendStep(module, QStringLiteral("about_dialog"), QStringLiteral("AboutDialog"), ok,
                   version ? version->text() : QStringLiteral("about dialog missing"));
    if (about)
        about->close();
}

void batchRecordingStep(ModuleRun& run, Module& module, bool simulator)
{
    const SelfTestModuleWindows& windows = selfTestModuleWindows();
    if (!windows.batchRecordingDialog) {
        run.appendStep(module, QStringLiteral("udp_recording_batch"), QStringLiteral("UdpRecordingBatchDialog"), true,
                       QStringLiteral("skipped: no effect recording window in this build"));
        return;
    }
    automationInvokeSlot(&run.window, "on_action_UdpRecordingBatch_triggered");
    QCoreApplication::processEvents();
    QWidget* batch = windows.batchRecordingDialog(run.window);
    const bool visible = batch && batch->isVisible();
    if (batch) {
        if (windows.themeBatchRecording)
            windows.themeBatchRecording(batch);
        for (int slot : {1, 32})
            QMetaObject::invokeMethod(batch, "onSlotButtonClicked", Qt::DirectConnection, Q_ARG(int, slot));
        searchBriefly(batch, simulator ? 2000 : 400);
        batch->close();
    }
    run.appendStep(module, QStringLiteral("udp_recording_batch"), QStringLiteral("UdpRecordingBatchDialog"), visible);
}

} // namespace

void runMainWindowModule(ModuleRun& run, Module& module)
{
    MainWindow& window = run.window;
    run.appendStep(module, QStringLiteral("hidden_menus"), QStringLiteral("dxf/music/manual"),
                   [&] {
                       for (const char* name : {"action_DxfLayout", "action_MusicEffects", "action_UserManual"}) {
                           QAction* action = menuAction(window, name);
                           if (!action || action->isVisible())
                               return false;
                       }
                       return true;
                   }());

    aboutStep(run, module);

    openedThen(&MainWindow::on_action_ControllerFileManager_triggered, window);
    const bool simulator = run.simulator();
    {
        ControllerFileManagerDialog* files = window.controllerFileManagerDialog();
        bool ok = files != nullptr;
        QString message = QStringLiteral("devices=0 simulator=0");
        if (files) {
            files->applyTheme();
            if (simulator) {
                QString report;
                ok = files->runAutomationSelfTest(run.testFile(QStringLiteral("/controller-files")), &report);
                message = QStringLiteral("devices=%1 %2").arg(files->controllerCount()).arg(report);
            } else {
                message = QStringLiteral("devices=%1 simulator=0").arg(files->controllerCount());
            }
            files->close();
        }
        run.appendStep(module, QStringLiteral("controller_file_manager"), QStringLiteral("ControllerFileManagerDialog"),
                       ok, message);
    }

    openedThen(&MainWindow::on_action_AppSettings_triggered, window);
    {
        AppSettingsDialog* settings = window.appSettingsDialog;
        const bool visible = settings && settings->isVisible();
        if (settings) {
            settings->loadFromSettings();
            settings->applyThemeStyle();
            for (const char* name : {"appSettingsLanguageCombo", "appSettingsThemeCombo"}) {
                auto* combo = settings->findChild<QComboBox*>(QString::fromLatin1(name));
                if (!combo)
                    continue;
                const int index = combo->currentIndex();
                if (combo->count() >= 2)
                    combo->setCurrentIndex((index + 1) % combo->count());
                combo->setCurrentIndex(index);
            }
            settings->reject();
        }
        run.appendStep(module, QStringLiteral("app_settings"), QStringLiteral("AppSettingsDialog"), visible);
    }

    openedThen(&MainWindow::on_action_PreviewBenchmark_triggered, window);
    {
        PreviewBenchmarkDialog* benchmark = window.previewBenchmarkDialog();
        const bool visible = benchmark && benchmark->isVisible();
        if (benchmark) {
            benchmark->applyTheme();
            benchmark->close();
        }
        run.appendStep(module, QStringLiteral("preview_benchmark_dialog"), QStringLiteral("PreviewBenchmarkDialog"),
                       visible);
    }

    openedThen(&MainWindow::on_action_ControllerRecord_triggered, window);
    ControllerRecordDialog* record = window.controllerRecordDialog();
    recordingDialogStep(run, module, QStringLiteral("controller_record"), QStringLiteral("ControllerRecordDialog"),
                        record, simulator, [record](QString* message) { return record->runAutomationSelfTest(message); });

    openedThen(&MainWindow::on_action_RgbUploadToSd_triggered, window);
    RgbSdUploadDialog* upload = window.rgbUploadDialog();
    const QString uploadFolder = run.testFile(QStringLiteral("/rgb-sd-upload"));
    recordingDialogStep(run, module, QStringLiteral("rgb_upload_sd"), QStringLiteral("RgbSdUploadDialog"), upload,
                        simulator, [upload, uploadFolder](QString* message) {
                            return upload->runAutomationSelfTest(uploadFolder, message);
                        });

    batchRecordingStep(run, module, simulator);

    GroupControlPanel* groups = window.ensureGroupControlPanel();
    if (groups) {
        // A page of the workspace tabs: shown by selecting its tab.
        QTabWidget* tabs = window.workspaceTabs();
        int page = -1;
        for (int i = 0; tabs && i < tabs->count() && page < 0; ++i)
            if (tabs->widget(i) == groups || tabs->widget(i)->isAncestorOf(groups))
                page = i;
        if (page >= 0)
            tabs->setCurrentIndex(page);
        else
            groups->show();
        groups->refreshThemeStyle();
        groups->refreshFromLayout();
        groups->retranslateTexts();
        for (const char* slot : {"toggleSettingsPanel", "toggleEditMode", "applyDefaultPreset", "saveCurrentPreset",
                                 "clearCurrentPreset", "toggleEditMode"})
            automationInvokeSlot(groups, slot);
    }
    run.appendStep(module, QStringLiteral("group_control_panel"), QStringLiteral("GroupControlPanel"),
                   groups != nullptr, groups ? QString() : QStringLiteral("groupControlPanel is null"));
    finishModule(run, module, QStringLiteral("主窗口模块测试完成"));
}

} // namespace selftest_modules
