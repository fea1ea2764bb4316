#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>

class FrameTimelineWidget;
class QLabel;
class StatusLine;
class QPushButton;
class QScrollArea;
class QThread;
class QTimer;
class RecordingDownloadWorker;
class UdpSendThread;
struct RecordedFrame;

// The recording panel: records the composed output into the recording
// document, shows and edits its frames on the timeline, plays them back,
// converts them from and to .rgb files, saves and loads .lwrec recordings
// and sends the recording to the controllers.
class RecordPanel : public QWidget
{
    Q_OBJECT

public:
    // The panel's questions to the user. Defaults open Qt's dialogs; tests
    // answer them. A cancelled question returns false (or an empty path).
    struct Prompts
    {
        std::function<QString(const QString& title, const QString& filter)> openFile;
        // Asks about a file already at the name, except for the RGB export,
        // which asks one question about both of its files itself.
        std::function<QString(const QString& title, const QString& filter)> saveFile;
        std::function<bool(const QString& title, const QString& label, int value, int min, int max, int* out)> getInt;
        std::function<bool(const QString& title, const QString& label, const QStringList& items, QString* out)>
            getItem;
        std::function<void(const QString& title, const QString& text)> warning;
        // Yes/No, No the default; true on Yes.
        std::function<bool(const QString& title, const QString& text)> question;
    };

    explicit RecordPanel(QWidget* parent = nullptr);
    ~RecordPanel() override;

    void retranslateUi();
    void applyTheme();
    bool runAutomationSelfTest(const QString& reportPath);

    void setPrompts(const Prompts& prompts);
    FrameTimelineWidget* timeline() const { return m_timeline; }
    bool isPlaying() const;
    bool isDownloading() const { return m_downloadThread != nullptr; }
    // How long destruction waits for a running download before leaving it.
    void setDownloadWaitMs(int ms) { m_downloadWaitMs = ms; }
    // The download worker to run: an object with the slot run() and the
    // signals progressChanged(int,int) and finished(bool,QString). Default:
    // a RecordingDownloadWorker of the frames. Tests put their own here.
    using DownloadWorkerFactory = std::function<QObject*(const QVector<RecordedFrame>& frames)>;
    void setDownloadWorkerFactory(DownloadWorkerFactory factory) { m_workerFactory = std::move(factory); }

    // The live frame sender that playback stops and holds; null (the
    // default) is the process-wide one. Tests put their own here.
    void setLiveSender(UdpSendThread* sender) { m_liveSender = sender; }

    static QString formatDuration(qint64 durationMs);
    // Where the panel's file dialogs open: the folder last used, else (to
    // open a file) the recordings folder where kept takes are, else the
    // user's home folder; never the working folder.
    static QString fileDialogFolder(const QString& lastUsed, bool opening = true);

    // Keeps the document's take for a close: a take being recorded ends
    // (its frames stay), then Save Rec runs. False when the user cancelled
    // the file choice or the save failed (the user was told).
    bool saveTakeForClose();

    // Undoes the last delete, move or trim made here while the document is
    // still the one it left; false when there is none.
    bool undoLastEdit();
    bool canUndo() const { return m_hasUndo; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void startRecording();
    void pauseOrResumeRecording();
    void stopRecording();
    void importRgb();
    void exportRgb();
    void saveRecording();
    void loadRecording();
    void deleteSelectedFrame();
    void deleteFrameAt(int index);
    void playOrStop();
    void playbackTick();
    void downloadToDevice();
    void onDownloadProgress(int sentBytes, int totalBytes);
    void onDownloadFinished(bool ok, QString error);
    void stopDownload();
    void updateStats(int frameCount, qlonglong durationMs, bool recording, bool paused);
    void refreshFrameList();
    void showFramePreview(int index);
    void moveFrame(int from, int to);
    void trimFrames(int first, int last);

private:
    void setStatus(const char* text);
    // Shows a status made again in the interface's language when it changes.
    void showStatus(std::function<QString()> text);
    // Before a step that replaces or drops the document: true when no
    // unsaved take would go, or the user agreed.
    bool confirmDropTake(const QString& title);
    // The RGB export's settings file beside its frames: NAME.json for NAME.rgb.
    static QString rgbSidePath(const QString& rgbPath);
    // One question naming the frames and their settings file when either
    // name holds something; true when nothing is there or on Yes.
    bool mayReplaceExportFiles(const QString& title, const QString& path, const QString& sidePath);
    // Save Rec; false on a cancelled choice or a failed save.
    bool saveDocument();
    // Keeps the document before an edit for one undo (not while recording:
    // frames still arrive).
    void rememberUndo(const QVector<RecordedFrame>& before, bool recording);
    // Forgets the undo once the document is no longer the edited one.
    void dropStaleUndo();
    void onRecordingLimitReached(qlonglong limitBytes);
    void stopLiveOutput();
    UdpSendThread* liveSender() const;
    // Ends playback's hold on the live sender; restart starts it at once.
    void releaseLiveSender(bool restart);
    // The playback is over: what it lit goes dark unless a live show takes
    // the rig back; then the hold ends.
    void endPlayback(bool restart);
    static QString tr2(const char* text);

    QLabel* m_title = nullptr;
    QLabel* m_durationCaption = nullptr;
    QLabel* m_framesCaption = nullptr;
    QLabel* m_sizeCaption = nullptr;
    QLabel* m_duration = nullptr;
    QLabel* m_frameCount = nullptr;
    QLabel* m_size = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_playback = nullptr;
    QPushButton* m_deleteFrame = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_importRgb = nullptr;
    QPushButton* m_exportRgb = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_load = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_stopDownload = nullptr;
    QScrollArea* m_timelineArea = nullptr;
    FrameTimelineWidget* m_timeline = nullptr;
    QLabel* m_preview = nullptr;
    StatusLine* m_status = nullptr;
    std::function<QString()> m_statusText;
    QTimer* m_playbackTimer = nullptr;
    int m_playbackIndex = 0;
    quint64 m_listedTake = 0; // the take whose frames the timeline lists
    UdpSendThread* m_liveSender = nullptr;
    UdpSendThread* m_heldSender = nullptr; // the sender this panel's playback holds
    bool m_playbackLit = false; // this playback has sent frames
    bool m_recording = false;
    bool m_paused = false;
    bool m_stopping = false; // this panel's Stop is under way
    QThread* m_downloadThread = nullptr;
    QObject* m_downloadWorker = nullptr; // a RecordingDownloadWorker unless a test set another
    DownloadWorkerFactory m_workerFactory;
    bool m_themeGuard = false;
    int m_downloadWaitMs = 3000;
    Prompts m_prompts;
    QString m_lastFolder; // of the last file chosen in a file dialog
    // The export asks about its files itself (the named one and the
    // settings file beside it, in one question): its save dialog does not.
    bool m_dialogAsksReplace = true;
    QVector<RecordedFrame> m_undoFrames; // the document before the last edit
    quint64 m_undoRevision = 0;                     // the document's revision after it
    bool m_hasUndo = false;
};
