#pragma once

#include "MainWindowAutomation.h"
#include "ProjectRecovery.h"
#include "SaverSetting.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class AboutDialog;
namespace lumensdk {
class BusyStep;
}
class AppSettingsDialog;
class ControllerFileManagerDialog;
class ControllerRecordDialog;
class RgbSdUploadDialog;
class UdpRecordingBatchDialog;
class RdmUpgrade;
class CL_ShowWindow;
class CurrentEffectBrightnessStrip;
class CustomLabelMusic;
class EffectsAudioSettings;
class IEffect;
class PreviewControlStrip;
class PreviewHudOverlay;
class PreviewBenchmarkDialog;
class PreviewBenchmarkRunner;
class AutosaveScheduler;
class NetworkConfigDialog;
class CTabWidget;
class DXF;
class Music;
class EffectScheduleListWidget;
class GroupControlPanel;
class MapLayout;
class PluginHost;
class RecordPanel;
class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;
class QToolButton;
class UpdateChecker;
class UpdateWindow;
struct UpdateCheckResult;
struct UpdateFlowOptions;
struct UpdateRelease;

// The program's main window: brings the feature plug-ins up, creates and
// connects the panels and windows, owns the project file (save, open, dirty
// state, autosave, recovery) and the orderly shut-down of output.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    struct Options
    {
        bool startUpdateCheck = true;
        bool armSelfTests = true;
        QString recoveryFolder; // empty: the per-user autosave folder
    };

    explicit MainWindow(QWidget* parent = nullptr);
    explicit MainWindow(const Options& options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // --- the project file ---
    // Writes the whole document atomically: a failed or interrupted save
    // leaves the old file as it was.
    bool saveProject(const QString& path, QString* error = nullptr);
    // Each section owner reads its own section; what a reader skipped is
    // collected into notices (and shown to the user by the caller).
    bool loadProject(const QString& path, QStringList* notices = nullptr);
    QString projectPath() const { return m_projectPath; }

    void markDirty(const QString& reason);
    // The recovery state marked as saved without the window waiting for it.
    void markSavedLater();
    bool isDirty() const { return m_savedRevision != m_revision; }
    qint64 revision() const { return m_revision; }
    QStringList dirtyReasons() const { return m_dirtyReasons; }
    bool isLoading() const { return m_loading; }

    ProjectRecovery& recovery() { return m_recovery; }
    AutosaveScheduler* autosaver() const { return m_autosave; }
    // Writes the autosaved copy now and waits for it (a close, a flush).
    bool writeAutosave();
    // The same without waiting for the disk (the scheduler's timer while a
    // show may run): the copy is written here, synced and renamed on the
    // writers' thread, and the recovery state marked there after it; done
    // gets the outcome here.
    void writeAutosaveLater(std::function<void(bool ok)> done);

    // Start-up: when the last run ended uncleanly with autosaved work, the
    // user is asked first, however the program was started; a taken copy
    // opens as the project it was made from. Else the project given on the
    // command line, else the default project "/Config/LW001.LW" when it is
    // shipped. Until the question is answered the copy stays on offer.
    void openInitialProject(const QString& commandLinePath);
    // Called before the window first shows when start-up will open path
    // (empty: whatever start-up opens): until openInitialProject runs, the
    // title says so and the project commands wait or are refused as during
    // an open.
    void expectInitialProject(const QString& path);
    // The open project was read only in part (its file is damaged, or a
    // reader left something out): saving over its file loses the rest.
    bool readInPart() const { return m_readInPart; }

    // Answers of the questions the window asks; tests put their own here.
    enum class SaveAnswer { Save, Discard, Cancel };
    std::function<SaveAnswer()> askSaveChanges;
    // At close, recordings kept nowhere (the recording document's take,
    // effect slots whose files were not written); text lists them.
    std::function<SaveAnswer(const QString& text)> askSaveRecordings;
    std::function<bool(const ProjectRecovery::State&)> askRecover;
    std::function<QString(bool forSave)> askProjectPath;
    // Save found the project file changed on disk since it was opened or
    // last saved here (another program, another copy of this one).
    enum class ChangedOnDiskAnswer { Overwrite, SaveAs, Cancel };
    std::function<ChangedOnDiskAnswer(const QString& path)> askOverwriteChangedFile;
    // Save over the file of a project read only in part (same answers).
    std::function<ChangedOnDiskAnswer(const QString& path)> askOverwritePartlyReadFile;
    std::function<void(const QString& title, const QString& text)> showMessage;
    // Hears the share of a project read so far; false cancels the open (the
    // open project stays). Tests put their own here in place of the box.
    std::function<bool(int percent)> projectOpenProgress;

    // The update window the update notice opens (only when the program
    // folder can be written); null until opened.
    UpdateWindow* updateWindow() const;
    // Tests change the update window's options here (downloader, launcher).
    std::function<void(UpdateFlowOptions& options)> adjustUpdateOptions;

    // Self-test runs hosted here; the device effects run plays the effects
    // panel's self-test while DMX output runs.
    bool runDeviceEffectsAutomation(const QString& reportPath, bool realExternal);
    bool runDeviceEffectsQueueAutomation(const QString& reportPath, bool realExternal);
    bool RunGuiSystemRealModuleAutomation(const QString& reportPath, bool realExternal);
    bool runGuidedFlowAutomation(const QString& reportPath);
    bool runDevicePreviewBenchmarkAutomation(const QString& reportPath, bool realExternal);

    QTabWidget* workspaceTabs() const { return m_tabs; }
    RecordPanel* recordPanel() const { return m_recordPanel; }
    CL_ShowWindow* previewWindow() const { return m_preview; }
    PreviewHudOverlay* previewHud() const { return m_hud; }
    PreviewControlStrip* previewControlStrip() const;
    CurrentEffectBrightnessStrip* currentEffectBrightnessStrip() const;
    PreviewBenchmarkRunner* previewBenchmarkRunner() const { return m_benchmarkRunner; }
    // The preview benchmark as the self-test runs drive it: the runner above
    // (empty without one); tests put a double here.
    PreviewBenchmarkHooks previewBenchmarkHooks;
    PreviewBenchmarkDialog* previewBenchmarkDialog() const;
    // Shows the benchmark's texts over the preview (hidden when all are empty).
    void showPreviewHud(const QString& left, const QString& centre, const QString& right);
    // The 100 ms refresh of the strips (also run by tests).
    void refreshPreviewStrips();
    QPointer<QWidget> deviceManagerWindow;
    QPointer<QWidget> dxfWindow;
    // The music timeline window; the device effects run's stress mode starts
    // and stops its preview by slot name.
    QPointer<QWidget> musicWindow;
    QPointer<QWidget> rdmWindow;
    QPointer<NetworkConfigDialog> networkConfigDialog;
    QPointer<AppSettingsDialog> appSettingsDialog;
    // The controller windows, each created on the first use of its action.
    ControllerFileManagerDialog* controllerFileManagerDialog() const;
    ControllerRecordDialog* controllerRecordDialog() const;
    RgbSdUploadDialog* rgbUploadDialog() const;
    UdpRecordingBatchDialog* effectRecordingDialog() const;
    // The firmware upgrade window, made on first use.
    RdmUpgrade* ensureRdmUpgradeWindow();
    // The DXF window of the "core.dxfview" plug-in, made when first opened
    // or used, then kept for the rest of the process.
    DXF* ensureDxfWindow();
    // The group control panel, built when its tab is first shown or the
    // panel is first used; null until then.
    GroupControlPanel* ensureGroupControlPanel();
    RdmUpgrade* rdmUpgradeWindow() const;
    // The About window, made on the first use of Help > About.
    AboutDialog* aboutDialog() const;

public slots:
    void LanguageChinese();
    void LanguageEnglish();
    void on_action_MapLayout_triggered();
    void on_actionee_Map_triggered();
    void on_action_MusicEffects_triggered();
    void on_action_DeviceManager_triggered();
    void on_action_DxfLayout_triggered();
    void on_action_Open_triggered();
    bool on_action_Save_triggered();
    bool on_action_SaveAs_triggered();
    void on_action_versions_triggered();
    void on_action_DmxViewer_triggered();
    void on_action_NetworkConfig_triggered();
    void on_action_AppSettings_triggered();
    void on_action_ControllerFileManager_triggered();
    void on_action_ControllerRecord_triggered();
    void on_action_RgbUploadToSd_triggered();
    void on_action_UdpRecordingBatch_triggered();
    void on_action_PreviewBenchmark_triggered();
    void on_action_ConfigControl_triggered();
    void on_action_ControllerUpgrade_triggered();
    void MapLayoutClose();
    void DeviceManageClose();
    void DxfLayoutClose();
    void RdmClose();
    void applyTheme(const QString& themeId);
    void applyPendingUiRequests();
    void requestLanguage(int language);
    void requestTheme(const QString& themeId);
    void openUpdateWindow();

signals:
    void projectLoaded(const QString& path);
    // The window closed for good; the program ends on it even when the close
    // came from inside a nested event loop.
    void closed();
    void projectSaved(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool writeProjectFile(const QString& path, QString* error,
                          SaverSetting::SaveMode mode = SaverSetting::SaveMode::Waiting);
    // Opens path and writes every section of the project; the caller closes
    // the document (SaverSetting::CloseProperty or ClosePropertyLater).
    bool writeProjectSections(const QString& path, QString* error, SaverSetting::SaveMode mode);
    // Tells the user of an autosave that failed, once, and when one works again.
    void autosaveEnded(bool ok, const QString& why);
    // Clears the open project and reads each section of path in turn;
    // false when progress asked to stop (what was read stays, the caller
    // puts back its own).
    bool readProjectSections(const QString& path, QStringList* skipped, const std::function<bool(int percent)>& progress);
    void buildFeaturePlugins();
    void buildMenus();
    void buildPanels();
    void buildMusic();
    void wireMusicWindow(Music* music);
    void buildPreview(QWidget* container);
    void connectPreviewToLayout(MapLayout* layout);
    void pushAudioStateToStrip();
    void connectMapLayout(MapLayout* layout);
    void retranslate();
    // The panels and windows that style themselves, for the current theme.
    void restyleForTheme();
    void switchLanguage(int language);
    void updateTitle();
    // The tool row's notice of the offered release, in the current language.
    void showUpdateNotice();
    bool maybeSave();
    // Asks about recordings that closing would lose: Save keeps them (Save
    // Rec, the slot files), Discard lets them go, Cancel keeps the program.
    bool maybeSaveRecordings();
    // The project file as this window last read or wrote it; a save over
    // a file that differs since then asks first.
    void rememberProjectFileState();
    bool projectFileChangedOnDisk() const;
    // Asks before the project read only in part overwrites its own file.
    ChangedOnDiskAnswer askBeforeOverwritingPartlyRead();
    // The copy of the open project an open keeps aside, left by a run
    // killed while opening: removed by the identity noted when it was made.
    void removeKilledOpenCopies();
    void shutdownOnClose();
    bool longStepRunning() const;
public:
    void onUpdateChecked(const UpdateCheckResult& result);

private:
    void armSelfTests();
    // Tells the user in a non-modal box. Notices that come while a box of the
    // same title is still open (a show's items starting one after another)
    // go into that box, which is updated, instead of a box each.
    void report(const QString& title, const QStringList& lines);
    QPointer<QMessageBox> m_reportBox;
    QString m_reportTitle;
    QStringList m_reportLines;

    Options m_options;
    std::unique_ptr<PluginHost> m_host;
    ProjectRecovery m_recovery;
    ProjectRecovery::State m_previousRun;
    bool m_offerRecovery = false;
    // The recovery question is up: nothing of this run clears the crashed
    // run's copy, and a run ending now leaves it on offer.
    bool m_recoveryUnanswered = false;
    // The open project was read only in part from its file.
    bool m_readInPart = false;
    // Nothing was opened, built or changed yet in this run: an open has
    // nothing to give back on Cancel, so nothing is kept aside for it.
    bool m_projectBlank = true;
    // The start-up opens its project: the recovery state is marked once, at
    // the end of it, not by each open on the way.
    bool m_openingInitial = false;
    AutosaveScheduler* m_autosave = nullptr;
    UpdateChecker* m_updateChecker = nullptr;
    std::unique_ptr<UpdateRelease> m_offeredRelease;
    QPointer<UpdateWindow> m_updateWindow;
    bool m_skipSavePrompt = false; // the update's hand-over has asked already
    QTimer* m_watchdog = nullptr;

    QString m_projectPath;
    qint64 m_revision = 0;
    qint64 m_savedRevision = 0;
    qint64 m_autosavedRevision = 0;
    QStringList m_dirtyReasons;
    ProjectRecovery::FileIdentity m_projectFileState;
    // The last autosave failed; the user was told, and is told again when
    // one works.
    bool m_autosaveFailing = false;
    bool m_loading = false;
    // The project an open is reading, named by the title until it has ended.
    QString m_openingPath;
    // Held from expectInitialProject until the start-up's open begins.
    std::unique_ptr<lumensdk::BusyStep> m_startupStep;
    // Tells why a command was refused while a step runs.
    QLabel* m_busyNotice = nullptr;
    QTimer* m_busyNoticeTimer = nullptr;
    void showBusyNotice(const QString& text);
    // The preview benchmark shows its own layout and stacks in place of the
    // project until its OK: nothing saves or opens over them meanwhile.
    bool refuseWhileBenchmarkHoldsProject(const char* zhCommand, const char* enCommand);
    // True when an autosave now would copy a half-made project; it is
    // scheduled again for later.
    bool autosaveMustWait();
    // While a project is read: where the layer stacks' notices go (they are
    // shown with the open's other notices); otherwise they are shown at once.
    QStringList* m_stackReadNotices = nullptr;
    bool m_closing = false;
    bool m_shownOnce = false;
    QTimer* m_deferredClose = nullptr; // runs while a close waits for a long step

    int m_pendingLanguage = 0;
    QString m_pendingTheme;
    bool m_uiRequestScheduled = false;

    QTabWidget* m_tabs = nullptr;
    QString m_styledTheme; // the theme the panels were last styled for
    CL_ShowWindow* m_preview = nullptr;
    QWidget* m_previewContainer = nullptr;
    // Without OpenGL: what the preview's place shows instead.
    QLabel* m_previewNotice = nullptr;
    PreviewHudOverlay* m_hud = nullptr;
    PreviewBenchmarkRunner* m_benchmarkRunner = nullptr;
    QPointer<PreviewBenchmarkDialog> m_benchmarkDialog;
    QPointer<PreviewControlStrip> m_controlStrip;
    QPointer<CurrentEffectBrightnessStrip> m_masterStrip;
    // The layer the strip's open popup acts on: the one current when it
    // opened, also after the queue switched cells under it by itself.
    IEffect* masterStripTarget() const;
    IEffect* m_masterTarget = nullptr;
    QPointer<QObject> m_masterTargetAlive; // the target's lifetime guard
    QTimer* m_stripTimer = nullptr;
    std::unique_ptr<EffectsAudioSettings> m_audioSettings;
    QPointer<GroupControlPanel> m_groupControl;
    // The group control tab's page until the panel is first shown.
    QPointer<QWidget> m_groupControlPage;
    RecordPanel* m_recordPanel = nullptr; // a page of m_tabs
    QToolButton* m_mapLayoutButton = nullptr;
    QToolButton* m_dxfLayoutButton = nullptr;
    QToolButton* m_themeButton = nullptr;
    QLabel* m_statusLabel = nullptr;
    CustomLabelMusic* m_musicLabel = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_windowMenu = nullptr;
    QMenu* m_settingsMenu = nullptr;
    QMenu* m_controllerMenu = nullptr;
    QAction* m_configControlAction = nullptr;
    QAction* m_controllerFileManagerAction = nullptr;
    QAction* m_controllerRecordAction = nullptr;
    QAction* m_rgbUploadAction = nullptr;
    QAction* m_effectRecordingAction = nullptr;
    QPointer<ControllerFileManagerDialog> m_controllerFileManager;
    QPointer<ControllerRecordDialog> m_controllerRecord;
    QPointer<RgbSdUploadDialog> m_rgbUpload;
    QPointer<UdpRecordingBatchDialog> m_effectRecording;
    QPointer<RdmUpgrade> m_rdmUpgrade;
    QPointer<AboutDialog> m_aboutDialog;
    QAction* m_controllerUpgradeAction = nullptr;
    QMenu* m_languageMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QAction* m_openAction = nullptr;
    QAction* m_saveAction = nullptr;
    QAction* m_saveAsAction = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_mapLayoutAction = nullptr;
    QAction* m_deviceManagerAction = nullptr;
    QAction* m_dmxViewerAction = nullptr;
    QAction* m_previewBenchmarkAction = nullptr;
    QAction* m_networkAction = nullptr;
    QAction* m_appSettingsAction = nullptr;
    QAction* m_chineseAction = nullptr;
    QAction* m_englishAction = nullptr;
    QAction* m_versionsAction = nullptr;
};

// The process-wide main window; null until main builds it.
MainWindow*& g_mainWindow();

// The section order of the project document, after the root "Effect".
extern const char* const kProjectSections[6];
