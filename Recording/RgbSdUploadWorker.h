#pragma once

#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

// One selected ".rgb" file and the SD slot its name gives.
struct RgbSdFileEntry
{
    QString path;
    int slot = 0;
};

// What the RGB upload dialog hands to the worker.
struct RgbSdUploadSettings
{
    QString targetIp;
    int port = 6454;
    QList<RgbSdFileEntry> files; // sorted by slot
    int frameBytes = 0;
    int startUniverse = 1; // counted from 1
    int universeCount = 1;
    int pixelCount = 0;
    bool rgbw = false;
    int speed = 0; // 0 fast, 1 balanced, 2 conservative
};

// Streams ".rgb" files to a controller's SD card. This build carries the
// interface only: run() ends at once with a failure that says so, until
// the transfer itself is built.
class RgbSdUploadWorker : public QObject
{
    Q_OBJECT

public:
    explicit RgbSdUploadWorker(const RgbSdUploadSettings& settings, QObject* parent = nullptr);

    static QString notAvailableMessage();

signals:
    void progressChanged(QString fileName, int currentFileIndex, int totalFiles, int currentFrame, int totalFrames,
        int filePercent);
    void pauseStateChanged(bool paused);
    void finished(bool ok, QString message);

public slots:
    void run();
    void requestPause(bool paused);
    void requestStop();

private:
    RgbSdUploadSettings m_settings;
    QMutex m_mutex;
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_stop{false};
};
