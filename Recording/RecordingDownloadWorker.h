#pragma once

#include "RecordingManager.h"

#include <QObject>
#include <QString>
#include <QVector>

// Sends a recording to the controllers its frames name. Runs on a thread of
// its own: run() blocks and ends with finished() exactly once.
class RecordingDownloadWorker : public QObject
{
    Q_OBJECT

public:
    explicit RecordingDownloadWorker(const QVector<RecordedFrame>& frames, QObject* parent = nullptr);

signals:
    void progressChanged(int sentBytes, int totalBytes);
    void finished(bool ok, QString error);

public slots:
    void run();

private:
    QVector<RecordedFrame> m_frames;
};
