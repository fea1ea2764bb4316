#include "ScheduleRecorder.h"

#include "RecordingManager.h"
#include "ScheduleModel.h"

#include <QCoreApplication>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("Revudazede", source);
}

} // namespace

ScheduleRecorder::ScheduleRecorder(ScheduleModel* model, Ask ask, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_ask(std::move(ask))
{
    m_model->setRecorder([this] { return start(); }, [this] { stop(); });
    RecordingManager& manager = RecordingManager::instance();
    connect(&manager, &RecordingManager::statsChanged, this, [this] { follow(); });
    connect(&manager, &RecordingManager::recordingLimitReached, this, [this] { follow(); });
}

bool ScheduleRecorder::start()
{
    RecordingManager& manager = RecordingManager::instance();
    const QString question = manager.dropTakeQuestion();
    if (!question.isEmpty() && !(m_ask && m_ask(text("Record"), question)))
        return false;
    manager.startTake(RecordingManager::TakeOwner::Schedule);
    m_take = manager.takeNumber();
    m_active = true;
    return true;
}

void ScheduleRecorder::stop()
{
    if (!m_active)
        return;
    m_active = false;
    RecordingManager& manager = RecordingManager::instance();
    // Another window's take (begun after this one ended) is not ours to end.
    if (manager.takeNumber() == m_take && (manager.isRecording() || manager.isPaused()))
        manager.stopRecording();
}

void ScheduleRecorder::follow()
{
    if (!m_active)
        return;
    RecordingManager& manager = RecordingManager::instance();
    const bool sameTake = manager.takeNumber() == m_take;
    if (sameTake && (manager.isRecording() || manager.isPaused()))
        return;
    m_active = false;
    std::function<QString()> reason;
    if (sameTake && manager.stoppedAtLimit())
        reason = [] {
            return text("Recording stopped at the %1 MiB a recording can hold; the frames recorded are kept")
                .arg(RecordingManager::documentByteLimit() / (1024 * 1024));
        };
    else if (sameTake)
        reason = [] { return text("The schedule's take was stopped in another window; its frames are kept"); };
    else
        reason = [] { return text("The schedule's take ended: another window began a new recording"); };
    m_model->recordingEnded(std::move(reason));
}
