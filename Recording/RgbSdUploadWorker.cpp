#include "RgbSdUploadWorker.h"

RgbSdUploadWorker::RgbSdUploadWorker(const RgbSdUploadSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
}

QString RgbSdUploadWorker::notAvailableMessage()
{
    return QStringLiteral("RGB SD upload is not available in this build");
}

void RgbSdUploadWorker::run()
{
    emit finished(false, m_stop.load() ? QStringLiteral("Upload stopped by user") : notAvailableMessage());
}

void RgbSdUploadWorker::requestPause(bool paused)
{
    {
        QMutexLocker lock(&m_mutex);
        m_paused.store(paused);
    }
    emit pauseStateChanged(paused);
}

void RgbSdUploadWorker::requestStop()
{
    {
        QMutexLocker lock(&m_mutex);
        m_paused.store(false);
        m_stop.store(true);
    }
    emit pauseStateChanged(false);
}
