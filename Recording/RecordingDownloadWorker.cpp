#include "RecordingDownloadWorker.h"

#include "ReplyDispatcher.h"

namespace {

RecordingTransfer::Environment withRunModes(RecordingTransfer::Environment environment)
{
    environment.runModes = controllerRunModes();
    return environment;
}

} // namespace

RecordingDownloadWorker::RecordingDownloadWorker(const QVector<RecordedFrame>& frames, QObject* parent)
    : RecordingDownloadWorker(frames, withRunModes(RecordingTransfer::Environment()), parent)
{
}

RecordingDownloadWorker::RecordingDownloadWorker(
    const QVector<RecordedFrame>& frames, const RecordingTransfer::Environment& environment, QObject* parent)
    : QObject(parent)
    , m_frames(frames)
    , m_env(environment)
    , m_stop(std::make_shared<std::atomic<bool>>(false))
{
    m_env.stopRequested = m_stop;
}

void RecordingDownloadWorker::requestStop()
{
    m_stop->store(true);
}

void RecordingDownloadWorker::run()
{
    RecordingTransfer transfer(m_env);
    connect(&transfer, &RecordingTransfer::progressChanged, this, &RecordingDownloadWorker::progressChanged);
    QString error;
    const bool ok = transfer.sendRecording(m_frames, &error);
    emit finished(ok, ok ? QString() : error);
}
