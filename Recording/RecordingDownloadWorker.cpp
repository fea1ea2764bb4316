#include "RecordingDownloadWorker.h"

RecordingDownloadWorker::RecordingDownloadWorker(const QVector<RecordedFrame>& frames, QObject* parent)
    : QObject(parent)
    , m_frames(frames)
{
}

void RecordingDownloadWorker::run()
{
    // The transfer to the controllers is not part of this build yet; the
    // panel tells the user so instead of pretending to send.
    if (m_frames.isEmpty()) {
        emit finished(false, QStringLiteral("recording is empty"));
        return;
    }
    emit finished(false, QStringLiteral("Sending recordings to devices is not available in this build"));
}
