#pragma once

#include "RgbSdUploadWorker.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QThread;
class QTimer;
class QUdpSocket;

// Uploads ".rgb" frame files named "001.rgb".."032.rgb" to the SD card of
// one controller: finds controllers with a discovery poll, takes the frame
// geometry and a send speed, and runs the upload worker on a thread of its
// own with pause, resume and stop.
class RgbSdUploadDialog : public QDialog
{
    Q_OBJECT

public:
    struct Prompts
    {
        std::function<QStringList(const QString& title, const QString& filter)> openFiles;
        std::function<void(const QString& title, const QString& text)> warning;
        std::function<void(const QString& title, const QString& text)> information;
    };
    // The worker to run: an object with the slots run(), requestPause(bool)
    // and requestStop() and the signals of RgbSdUploadWorker. Default: an
    // RgbSdUploadWorker. Tests put their own here.
    using WorkerFactory = std::function<QObject*(const RgbSdUploadConfig& settings)>;

    explicit RgbSdUploadDialog(QWidget* parent = nullptr);
    ~RgbSdUploadDialog() override;

    void setPrompts(const Prompts& prompts);
    void setWorkerFactory(WorkerFactory factory) { m_workerFactory = std::move(factory); }
    void setThreadWaitMs(int ms) { m_threadWaitMs = ms; }

    void applyTheme();
    void retranslateUi();
    bool runAutomationSelfTest(const QString& folder, QString* message);

    // The geometry rule of the four geometry inputs (0 Frame Bytes, 1 Pixel
    // Count, 2 Universe Count, 3 colour mode).
    void syncFrameGeometry(int changedField);
    bool validateUpload(QString* error) const;
    QString selectedDeviceIp() const;
    void setSelectedFiles(const QList<RgbSdUploadFile>& files);
    void addDiscoveredDevice(const QString& ip);
    bool isUploading() const { return m_thread != nullptr; }

    QComboBox* deviceCombo() const { return m_deviceCombo; }
    QSpinBox* frameBytesBox() const { return m_frameBytes; }
    QSpinBox* startUniverseBox() const { return m_startUniverse; }
    QSpinBox* universeCountBox() const { return m_universeCount; }
    QSpinBox* pixelCountBox() const { return m_pixelCount; }
    QComboBox* colourModeCombo() const { return m_colourMode; }
    QComboBox* speedCombo() const { return m_speed; }
    QListWidget* fileList() const { return m_fileList; }
    QLabel* hintLabel() const { return m_hint; }
    QLabel* statusLabel() const { return m_status; }
    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* uploadButton() const { return m_upload; }
    QPushButton* pauseButton() const { return m_pause; }
    QPushButton* stopButton() const { return m_stop; }
    const QList<RgbSdUploadFile>& selectedFiles() const { return m_files; }
    QUdpSocket* discoverySocket() const { return m_socket; }

protected:
    void closeEvent(QCloseEvent* event) override;

public slots:
    void reject() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void browseFiles();
    void startDeviceSearch();
    void readDiscoveryReplies();
    void finishDeviceSearch();
    void startUpload();
    void togglePauseUpload();
    void stopUpload();
    void onUploadProgress(QString fileName, int currentFileIndex, int totalFiles, int currentFrame, int totalFrames,
        int filePercent);
    void onUploadPausedChanged(bool paused);
    void onUploadFinished(bool ok, QString message);

private:
    void buildWindow();
    bool ensureDiscoverySocket(QString* error);
    void refreshFileList();
    void setInputsEnabled(bool enabled);
    void updateTransferButtons();
    void setStatus(const char* text);

    Prompts m_prompts;
    bool m_themeGuard = false;
    WorkerFactory m_workerFactory;
    int m_threadWaitMs = 5000;
    QList<RgbSdUploadFile> m_files;
    QUdpSocket* m_socket = nullptr;
    QTimer* m_searchTimer = nullptr;
    QThread* m_thread = nullptr;
    QObject* m_worker = nullptr;
    bool m_paused = false;
    bool m_running = false;
    bool m_lastUploadOk = false;
    bool m_geometryGuard = false;

    QLabel* m_labels[9] = {};
    QComboBox* m_deviceCombo = nullptr;
    QPushButton* m_search = nullptr;
    QPushButton* m_select = nullptr;
    QListWidget* m_fileList = nullptr;
    QLabel* m_hint = nullptr;
    QSpinBox* m_frameBytes = nullptr;
    QSpinBox* m_startUniverse = nullptr;
    QSpinBox* m_universeCount = nullptr;
    QSpinBox* m_pixelCount = nullptr;
    QComboBox* m_colourMode = nullptr;
    QComboBox* m_speed = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    const char* m_statusSource = nullptr; // the untranslated text of the status line, when it is one
    QPushButton* m_upload = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_stop = nullptr;
};
