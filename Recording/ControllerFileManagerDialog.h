#pragma once

#include "ControllerFileProtocol.h"
#include "ControllerFileTransferWorker.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QThread;
class QTimer;
class QUdpSocket;

// The controller file manager: picks a controller, shows its 32 SD slots,
// copies local "001.rgb".."032.rgb" files into them, exports slots into a
// local folder and deletes slots. Listing and deleting block the GUI thread
// (ZTP1 exchanges of at most 2.5 s); copies and exports run their worker on
// a thread of their own. The controller list comes from an ArtPoll search.
class ControllerFileManagerDialog : public QDialog
{
    Q_OBJECT

public:
    // The window's questions to the user. Defaults open Qt's dialogs; tests
    // answer them.
    struct Prompts
    {
        std::function<QStringList(const QString& title, const QString& filter)> openFiles;
        std::function<QString(const QString& title, const QString& startFolder)> existingFolder;
        // True for Yes.
        std::function<bool(const QString& title, const QString& text)> question;
        std::function<void(const QString& title, const QString& text)> warning;
    };

    explicit ControllerFileManagerDialog(QWidget* parent = nullptr);
    ~ControllerFileManagerDialog() override;

    void setPrompts(const Prompts& prompts);
    // The controllers' ZTP1 port; 6455 unless a test serves its own.
    void setControllerPort(quint16 port) { m_port = port; }
    // How long destruction waits for a running transfer after asking it to
    // stop, before leaving it running (detached).
    void setThreadWaitMs(int ms) { m_threadWaitMs = ms; }

    void applyTheme();
    int controllerCount() const;
    bool runAutomationSelfTest(const QString& workDir, QString* report);
    bool waitForControllers(int timeoutMs);

    void setStatus(const QString& text, bool error);

    // A fixed text by its English source, so a language switch shows it anew.

    void setStatus(const char* source, bool error);
    void updateActionStates();
    void updateDetails();
    void rebuildSlotTable();
    void refreshFileList(bool report);
    QString selectedControllerIp() const;
    bool isTaskRunning() const;
    void addControllerIp(const QString& ip);
    QString localSummaryText() const;
    void retranslateUi();

    // Read by tests and the screenshots.
    QComboBox* deviceCombo() const { return m_combo; }
    QTableWidget* slotTable() const { return m_slotTable; }
    QTableWidget* localTable() const { return m_localTable; }
    QLabel* statusLabel() const { return m_status; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* detailValue(int row) const { return m_detailValues[row]; }
    QLabel* summaryLabel() const { return m_summary; }
    const QList<ControllerSlotEntry>& slotEntries() const { return m_slotEntries; }
    const QList<ControllerFileTransferWorker::UploadJob>& localJobs() const { return m_localJobs; }
    bool statusIsError() const { return m_statusIsError; }
    QString pendingMessage() const { return m_pendingMessage; }
    QUdpSocket* discoverySocket() const { return m_discoverySocket; }
    int selectedSlot() const;

protected:
    void closeEvent(QCloseEvent* event) override;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void startDeviceSearch();
    void readDiscoveryReplies();
    void finishDeviceSearch();
    void refreshControllerFiles();
    void browseFile();
    void handleControllerSelectionChanged();
    void handleLocalSelectionChanged();
    void showControllerContextMenu(const QPoint& pos);
    void showLocalContextMenu(const QPoint& pos);
    void startUpload();
    void deleteSelectedControllerSlot();
    void deleteAllControllerFiles();
    void removeSelectedLocalJob();
    void clearLocalJobs();
    void onUploadProgress(QString fileName, int currentFileIndex, int totalFiles, qlonglong bytesSent,
        qlonglong totalBytes, double kbps);
    void onUploadFinished(bool ok, QString message);
    void startDownloadSelected();
    void startDownloadAll();
    void onDownloadProgress(QString fileName, int currentFileIndex, int totalFiles, qlonglong bytesReceived,
        qlonglong totalBytes, double kbps);
    void onDownloadFinished(bool ok, QString message);

private:
    friend class ControllerFileManagerTestAccess;
    void buildWindow();
    bool ensureDiscoverySocket(QString* error);
    QUdpSocket* interfaceSocket(const QHostAddress& source);
    void sendPoll(const QByteArray& packet);
    void seedKnownControllers();
    void rebuildLocalTable();
    void selectionMovedTo(QTableWidget* table, QTableWidget* other);
    const ControllerSlotEntry* entryFor(int slot) const;
    bool slotOccupied(int slot) const;
    int selectedLocalRow() const;
    const ControllerFileTransferWorker::UploadJob* selectedLocalJob() const;
    bool chooseExportFolder(QString* folder);
    void startDownloadTask(const ControllerFileDownloadWorker::Config& config);
    QString progressText(const char* prefix, const QString& fileName, int index, int files, qint64 bytes,
        qint64 total, double kbps) const;
    void waitForTask();

    Prompts m_prompts;
    bool m_themeGuard = false;
    quint16 m_port = ControllerFileProtocol::kDefaultPort;
    int m_threadWaitMs = 5000;

    QList<ControllerSlotEntry> m_slotEntries;
    QList<ControllerFileTransferWorker::UploadJob> m_localJobs;
    bool m_statusIsError = false;
    const char* m_statusSource = nullptr; // the status shown, when a fixed text
    QString m_pendingMessage;
    bool m_pendingIsError = false;
    bool m_lastDownloadOk = false;
    bool m_uploadJustFinished = false;
    QUdpSocket* m_discoverySocket = nullptr;
    // One socket per interface address the poll leaves from, kept so that
    // replies to them are read too.
    QHash<QString, QUdpSocket*> m_interfaceSockets;
    QTimer* m_discoveryTimer = nullptr;
    QThread* m_uploadThread = nullptr;
    ControllerFileTransferWorker* m_uploadWorker = nullptr;
    QThread* m_downloadThread = nullptr;
    ControllerFileDownloadWorker* m_downloadWorker = nullptr;

    QComboBox* m_combo = nullptr;
    QLabel* m_comboCaption = nullptr;
    QPushButton* m_searchButton = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QTableWidget* m_slotTable = nullptr;
    QLabel* m_detailCaptions[5] = {};
    QLabel* m_detailValues[5] = {};
    QLabel* m_localCaption = nullptr;
    QLabel* m_summary = nullptr;
    QTableWidget* m_localTable = nullptr;
    QPushButton* m_selectButton = nullptr;
    QPushButton* m_copyButton = nullptr;
    QGroupBox* m_exportGroup = nullptr;
    QPushButton* m_exportSelectedButton = nullptr;
    QPushButton* m_exportAllButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
};
