#pragma once

#include "RecordingManager.h"
#include "RecordingTransfer.h"

#include <QObject>
#include <QString>
#include <QVector>

// Sends a recording to the controllers its frames name. Made on the GUI
// thread (it copies the controllers' run modes there), runs on a thread of
// its own: run() blocks and ends with finished() exactly once.
class RecordingDownloadWorker : public QObject
{
    Q_OBJECT

public:
    explicit RecordingDownloadWorker(const QVector<RecordedFrame>& frames, QObject* parent = nullptr);
    RecordingDownloadWorker(
        const QVector<RecordedFrame>& frames, const RecordingTransfer::Environment& environment, QObject* parent = nullptr);

signals:
    void progressChanged(int sentBytes, int totalBytes);
    void finished(bool ok, QString error);

public slots:
    void run();
    // Any thread: the send ends before its next datagram, failing with
    // "download stopped by user".
    void requestStop();

private:
    QVector<RecordedFrame> m_frames;
    RecordingTransfer::Environment m_env;
    std::shared_ptr<std::atomic<bool>> m_stop;
};
