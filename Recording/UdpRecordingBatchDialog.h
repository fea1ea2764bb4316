#pragma once

#include "ControllerFileTransferWorker.h"
#include "ControllerReply.h"
#include "EffectSlotStore.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <thread>

class ArtNetUdpSniffer;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QThread;
class QTimer;
class QUdpSocket;

// The "Effect Recording" window: 32 effect slots, each holding one capture
// of the Art-Net traffic an effect sent, kept as slot documents across runs,
// exported as raw RGB frame files and downloaded to controllers' SD cards.
//
// The members are spread over four files: the window and capture here, the
// slot store, the controller search (EffectSlotSearch.cpp) and the export and
// download (EffectSlotExport.cpp).
class UdpRecordingBatchDialog : public QDialog
{
    Q_OBJECT

public:
    // The modal questions and boxes, and the pop-up slot menu; tests answer
    // them instead of a user.
    struct Prompts
    {
        // Yes/No with No the default; true on Yes. warning: the warning icon.
        std::function<bool(const QString& title, const QString& text, bool warning)> question;
        std::function<void(const QString& title, const QString& text)> warning;
        std::function<void(const QString& title, const QString& text)> information;
        std::function<QString(const QString& title, const QString& start)> chooseDirectory;
        // The chosen entry's index, -1 for none; separators are empty texts.
        std::function<int(const QStringList& entries, const QList<bool>& enabled, const QPoint& globalPosition)>
            menu;
    };
    // The transfer worker to run: an object with the slots run() and
    // requestStop() and the signals of ControllerFileTransferWorker.
    using WorkerFactory = std::function<QObject*(const ControllerFileTransferWorker::Config& config)>;

    explicit UdpRecordingBatchDialog(QWidget* parent = nullptr);
    ~UdpRecordingBatchDialog() override;

    void setPrompts(const Prompts& prompts);
    void setWorkerFactory(WorkerFactory factory) { m_workerFactory = std::move(factory); }
    // How long the destructor waits for a transfer it asked to stop.
    void setThreadWaitMs(int ms) { m_threadWaitMs = ms; }
    EffectSlotWriter* slotWriter() const { return m_writer; }
    ArtNetUdpSniffer* capture() const { return m_sniffer; }

    // --- slots ---
    bool hasRecording(int slot) const;
    int recordedSlotCount() const { return m_slots.size(); }
    // The slot's frames, read from its document when they are not held
    // (slotFrames); empty for an empty slot or a document that fails.
    QVector<RecordingFrame> slotRecording(int slot) { return slotFrames(slot); }
    QVector<RecordingFrame> slotFrames(int slot);
    qint64 slotDuration(int slot) const;
    // Slots are held in memory only up to this many bytes in all (what their
    // frames cost, RecordingManager::frameMemoryBytes); the others stay in
    // their documents and are read, off the window thread, when used. A
    // slot not yet written to its document is always held.
    static constexpr qint64 kDefaultSlotMemoryBudget = 2 * RecordingManager::kMaxDocumentBytes;
    void setSlotMemoryBudget(qint64 bytes) { m_slotBudget = bytes > 0 ? bytes : kDefaultSlotMemoryBudget; }
    qint64 slotMemoryBudget() const { return m_slotBudget; }
    qint64 heldSlotBytes() const;
    bool isSlotHeld(int slot) const { return m_recordings.contains(slot); }
    // Restoring the documents of the last session runs (off the window thread).
    bool isRestoring() const { return m_restoreThread.joinable(); }
    // A slot whose document exists but could not be read (damaged, of a
    // newer version, not a regular file): it is named, kept as it is, and
    // written over only when the user confirms. The reader's reason.
    bool isSlotUnreadable(int slot) const { return m_unreadable.contains(slot); }
    QString slotReadError(int slot) const { return m_unreadable.value(slot); }
    // A slot whose document restoring has not read yet: never taken for an
    // empty one.
    bool isSlotLoading(int slot) const { return m_loading.contains(slot); }
    // Runs on the reading thread before each document is read (tests hold
    // the reader there).
    void setReadHook(std::function<void()> hook) { m_readHook = std::move(hook); }
    // Runs on the export's thread once a file's bytes are on disk, before
    // its last Cancel check (false) and after it, before the rename (true).
    void setCommitHook(std::function<void(bool pastCancel)> hook) { m_commitHook = std::move(hook); }
    int selectedSlot() const { return m_selectedSlot; }
    QString slotDocumentDirectory() const;
    QString slotDocumentPath(int slot) const;
    void persistSlotDocument(int slot);
    void clearSlot(int slot);
    void collectCapturedIps(int slot, const QVector<RecordingFrame>& frames);
    QStringList usableCapturedIps(int slot) const;
    bool isUsableControllerIp(const QString& text);
    EffectSlotLayout capturedLayout(const QVector<RecordingFrame>& frames) const;
    // --- the program's close ---
    // Ends the capture this window started as its Stop does (into its slot)
    // and waits, bounded, for the slot files being written.
    void finishForClose(int waitMs = 60000);
    // The same for a quit that asks nothing (a stop signal): a capture whose
    // slot file would need a question stays in the recording document.
    void finishForQuit(int waitMs);
    // A quit that asks nothing begins: a capture under way ends and goes to
    // its slot, whose file keepUnsavedSlotsForQuit writes (once; the slot
    // writer is not asked to write it as well).
    void endCaptureForQuit();
    // One line for each slot no file holds (its length, where it goes),
    // as a quit notes them before writing; bytes: their memory in all.
    QStringList quitNotes(qint64* bytes) const;
    // The same while the process exits with its display gone: no event
    // loop is run, only the slot writes' own outcomes are delivered.
    void finishForExit(int waitMs);
    // Recorded slots whose files do not hold them (a write failed or has
    // not ended): lost when the program ends.
    QList<int> unsavedSlots() const;
    // Writes those slots' files now; false, with the reason, when one fails.
    bool saveUnsavedSlots(QString* error);
    // The program ends by a stop signal and asks nothing: each of those
    // slots is written to its file once more and, should that fail again,
    // to a new file beside it (added to kept); a slot neither holds is
    // added to failures with the reasons.
    void keepUnsavedSlotsForQuit(QStringList* kept, QStringList* failures);

    // What a finished capture does with its frames (the slot, its addresses,
    // its document, the device list); tests put recordings in this way.
    void storeCapture(int slot, const QVector<RecordingFrame>& frames);

    // --- window ---
    void setStatus(const QString& text, bool error);
    // The same, the text made again whenever the UI language changes (shown
    // or hidden, the status follows).
    void setStatus(std::function<QString()> make, bool error);
    void refreshButtons();
    void refreshDisplay();
    void refreshSlotButtons();
    void retranslateUi();
    void applyTheme();
    void updateModeHint();
    void showSlotMenu(int slot, const QPoint& globalPosition);
    bool copyMode() const;
    // A transfer thread exists.
    bool isDownloading() const { return m_thread != nullptr; }
    // A transfer runs, or an export is being prepared for one: everything
    // that would start, change or close is refused meanwhile.
    bool isBusy() const { return m_thread != nullptr || m_preparing; }

    // --- controller search ---
    bool ensureDiscoverySocket(QString* error);
    static QByteArray todRequestPacket();
    void sendTodRequest(const QHostAddress& address);
    void sendDiscoveryBurst();
    void addDeviceIp(const QString& ip);
    void addListedDeviceIps();
    QString selectedDeviceIp() const;
    bool lookupControllerFrame(const QString& ip, int* universeCount, bool* fourChannel);
    bool waitForControllerFrame(const QString& ip, int timeoutMs);
    void reportSelectedDevice();
    void onDeviceManagerReplies(const QString& senderIp, const RDMDC& reply);
    // A settings reply as the search reads it, from sender.
    void takeSettingsReply(const QString& sender, const QByteArray& datagram);
    QUdpSocket* discoverySocket() const { return m_socket; }
    QStringList deviceIps() const;

    // --- export and download ---
    QString defaultExportDirectory() const;
    QString exportDirectory() const;
    void setExportDirectory(const QString& directory);
    QStringList targetIps(int slot) const;
    QString firstTargetIp(int slot) const;
    QVector<RecordingFrame> filterFramesByTarget(const QVector<RecordingFrame>& frames, const QString& ip) const;
    EffectSlotLayout exportLayout(int slot, int fallbackFirst, int fallbackLast, const QString& ip);
    QString layoutNote(int slot);
    QString exportFilePath(int slot, const QString& ip) const;
    bool exportSlotFile(int slot, QString* path, QString* error, int* frames, const QString& ip);
    bool buildSlotJobs(int slot, QList<ControllerFileJob>* jobs, QString* error, int* frames);
    QList<ControllerFileJob> buildSelectedJobs(QString* error, int* frames);
    QList<ControllerFileJob> buildAllJobs(QString* error, int* frames);
    bool checkSelectedExportable(QString* error);
    bool checkAnyExportable(QString* error);
    bool validateJobs(const QList<ControllerFileJob>& jobs, QString* error);
    bool confirmExportSize(int frames, qint64 bytes, qint64 durationMs);
    void startDownload(const QList<ControllerFileJob>& jobs, const QString& title, int frames);
    static QString downloadWording(const QString& message);
    // An export's frames are walked and written on a thread of their own,
    // never all held (a slot kept in its file is read from it), while the
    // window answers and shows the progress; its Cancel stops the export
    // and leaves nothing at the file's name. The progress window exists
    // while an export runs.
    QProgressDialog* exportProgressDialog() const { return m_exportProgress; }

    // Widgets (tests).
    QPushButton* slotButton(int slot) const;
    QPushButton* recordButton() const { return m_record; }
    QPushButton* stopButton() const { return m_stop; }
    QPushButton* downloadButton() const { return m_download; }
    QPushButton* downloadAllButton() const { return m_downloadAll; }
    QPushButton* stopDownloadButton() const { return m_stopUpload; }
    QPushButton* searchButton() const { return m_search; }
    QPushButton* browseButton() const { return m_browse; }
    QCheckBox* modeToggle() const { return m_mode; }
    QComboBox* deviceCombo() const { return m_deviceCombo; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* displayLabel() const { return m_displayText; }
    QLabel* selectedEffectLabel() const { return m_selectedEffect; }
    QLabel* summaryLabel() const { return m_summary; }
    QLabel* hintLabel() const { return m_hint; }
    QProgressBar* progressBar() const { return m_progress; }
    bool statusIsError() const { return m_statusError; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void onSlotButtonClicked(int slotNumber);
    void onRecordingStatsChanged(int frameCount, qint64 durationMs, bool recording, bool paused);
    void browseExportDirectory();
    void startDeviceSearch();
    void readDiscoveryReplies();
    void finishDeviceSearch();
    void toggleRecord();
    void stopRecording();
    void exportSelectedEffect();
    void exportAllEffects();
    void deleteSelectedSlotData();
    void deleteAllSlotData();
    void loadNextPersistedSlot();
    void downloadSelectedEffect();
    void downloadAllEffects();
    void stopUpload();
    void onUploadProgress(QString fileName, int currentFileIndex, int totalFiles, qint64 bytesSent, qint64 totalBytes,
        double kbps);
    void onUploadFinished(bool ok, QString message);

private:
    void buildWindow();
    bool captureActive() const;
    // The document's take is this window's capture (or is being started).
    bool ownTake() const;
    // Refusing to close while busy; otherwise the capture is saved first.
    bool mayClose();
    void onSlotWritten(int slot, bool ok, const QString& error);
    // Any end of the capture this window started (its Stop, the document's
    // cap, a stop or a new take from another window): the sniffer stops, the
    // take goes to its slot when it is still the one started here, and the
    // status says why.
    void finishCapture(bool byUser);
    void followCaptureState();
    // The status while another window's take runs, and once it ended.
    void showOtherTakeState();
    // Before a take goes into a slot whose document was not read (unreadable
    // or still loading): true when nothing is at stake or the user agreed.
    bool confirmReplaceSlotFile(int slot);
    // The slot's file is not what this window last read or wrote there
    // (replaced, rewritten, removed or made by someone else).
    bool slotFileChanged(int slot) const;
    // Reads a changed slot file again as at start and shows it as it now
    // stands (a take of the window's kept nowhere stays); says what the
    // file holds now, empty when nothing stands at its name.
    QString rereadSlotFile(int slot);
    // This window's own slot writes and deletes land before a file is
    // compared with what the window left there.
    void waitForOwnSlotWrites();
    // The sentence naming the slots whose documents could not be read.
    QString unreadableSlotsText() const;
    // A slot kept only in its file whose file failed a later read (export,
    // download, load): it becomes unreadable as at start - named, kept as
    // it is, written over only when the user confirms. Returns the text
    // that says so (empty when the slot is held: it was not read).
    QString markSlotUnreadable(int slot, const QString& why);
    // Drops held slots that are safe in their documents until room is left
    // for extra bytes more; keep is never dropped.
    void makeRoom(int keep, qint64 extra);
    // The restored documents the reading thread has handed over. Invoked by
    // name from that thread, so the queued call is made inside Qt and what
    // it hands over goes only through the state's own mutex.
    Q_INVOKABLE void takeRestoredSlots();
    void joinRestore();
    void onTransferThreadFinished(QThread* thread);
    // The jobs of an export from the slot menu (busy while it runs); none,
    // after a warning box titled title, when it fails.
    QList<ControllerFileJob> exportForMenu(bool all, const QString& title, int* frames);
    // Sets the busy state for the export that precedes a download, and
    // clears it when it ends.
    class PreparingScope;
    class ExportStepScope;
    // What exporting slot to filterTarget needs before it writes (kept
    // while the slot stays as it is); false with the reason when the slot
    // cannot be read or the export was cancelled.
    bool exportScan(int slot, const QString& filterTarget, effect_slots::SlotExportScan* scan, QString* error);
    // The slot's frames, walked from memory when held, else from its file.
    // readFault (optional) receives why the file failed to read (not set
    // when the walk was stopped: a Cancel or a write that failed).
    effect_slots::SlotFrameWalk slotWalk(int slot, const std::shared_ptr<QString>& readFault = {});
    // Runs work on a thread of its own, the window answering meanwhile, the
    // progress (step of steps over frames) shown with label and a Cancel.
    // False when the export was cancelled. mayReplace is the work's last
    // Cancel check before it replaces a file: true means a Cancel from then
    // on comes too late (and is told so), false that a Cancel came first.
    using ExportWork = std::function<void(const std::atomic<bool>* stop,
        const std::function<void(qint64 frames)>& progress, const std::function<bool()>& mayReplace)>;
    bool runExportStep(const QString& label, qint64 frames, int step, int steps, const ExportWork& work);
    QString exportStepLabel(const QString& file) const;
    // A failed export's warning box; a cancelled one is only told.
    void reportExportFailure(const QString& title, const QString& error);
    // The progress window goes when the export that opened it ends.
    void endExportProgress();

    // --- slot state ---
    struct SlotInfo
    {
        int frameCount = 0;
        qint64 durationMs = 0;
        qint64 memoryBytes = 0;
        bool onDisk = false; // its document holds these frames
    };
    QMap<int, SlotInfo> m_slots;                    // every recorded slot
    QMap<int, QVector<RecordingFrame>> m_recordings; // the slots held in memory
    QMap<int, QString> m_unreadable;                 // slot -> why its document did not read
    QSet<int> m_loading;                             // documents restoring has not read yet
    QHash<int, SlotFileIdentity> m_fileSeen; // each slot file as this window last read or wrote it
    std::function<QString()> m_statusMaker;          // the status in the language in force
    bool m_noQuestions = false;                      // a quit that asks nothing is under way
    int m_replaceConfirmedSlot = 0;                  // the slot whose document this take may replace
    bool m_showsOtherTake = false;                   // the status names another window's take
    qint64 m_slotBudget = kDefaultSlotMemoryBudget;
    std::function<void()> m_readHook;
    std::function<void(bool)> m_commitHook;
    struct RestoreState;
    std::shared_ptr<RestoreState> m_restore;
    std::thread m_restoreThread;
    // The capture this window started: its slot and the document's take.
    bool m_capturing = false;
    int m_captureSlot = 0;
    quint64 m_captureTake = 0;
    QMap<int, QStringList> m_capturedIps;
    QList<QHostAddress> m_localAddresses;
    bool m_localAddressesBuilt = false;
    EffectSlotWriter* m_writer = nullptr;

    // --- window state ---
    int m_selectedSlot = 1;
    bool m_statusError = false;
    bool m_lastActive = false;
    QList<int> m_slotStyles;
    bool m_shownOnce = false;
    bool m_themeGuard = false;
    bool m_preparing = false;
    QProgressDialog* m_exportProgress = nullptr;
    bool m_exportCancelled = false;
    QString m_cancelTooLate; // the file a Cancel came too late for
    int m_exportIndex = 0; // the file being exported, of m_exportTotal
    int m_exportTotal = 0;
    QMap<int, QMap<QString, effect_slots::SlotExportScan>> m_exportScans; // slot -> target -> scan
    ArtNetUdpSniffer* m_sniffer = nullptr;
    Prompts m_prompts;

    // --- search state ---
    QUdpSocket* m_socket = nullptr;
    QTimer* m_searchTimer = nullptr;
    QMap<QString, RDMDC> m_replies;
    int m_waitingForReplies = 0; // nested controller waits under way

    // --- download state ---
    int m_downloadPercent = 0;
    QThread* m_thread = nullptr;
    QObject* m_worker = nullptr;
    WorkerFactory m_workerFactory;
    int m_threadWaitMs = 5000;
    QString m_downloadTitle;
    QString m_downloadTargets;
    QString m_downloadFiles;
    int m_downloadFrames = 0;
    qint64 m_downloadBytes = 0;
    QElapsedTimer m_downloadClock;

    // --- widgets ---
    QLabel* m_displayText = nullptr;
    QLabel* m_selectedEffect = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_modeRegular = nullptr;
    QLabel* m_modeCopy = nullptr;
    QCheckBox* m_mode = nullptr;
    QButtonGroup* m_slotGroup = nullptr;
    QList<QPushButton*> m_slotButtons;
    QPushButton* m_record = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_downloadAll = nullptr;
    QPushButton* m_stopUpload = nullptr;
    QLabel* m_exportLabel = nullptr;
    QLineEdit* m_exportDir = nullptr;
    QPushButton* m_browse = nullptr;
    QLabel* m_deviceLabel = nullptr;
    QComboBox* m_deviceCombo = nullptr;
    QPushButton* m_search = nullptr;
    QLabel* m_hint = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
};
