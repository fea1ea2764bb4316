#pragma once

#include <QObject>
#include <QString>

#include <functional>

class ScheduleModel;

// The schedule's record switch on the recording document: a start asks
// before it replaces a take kept nowhere, a stop ends only the take the
// schedule began, and a take that ends without the switch (stopped in
// another window, replaced by another take, or at the recording's cap)
// turns the switch off with the reason.
class ScheduleRecorder : public QObject
{
    Q_OBJECT

public:
    // ask: Yes/No, true on Yes (the schedule window's question box).
    using Ask = std::function<bool(const QString& title, const QString& text)>;
    ScheduleRecorder(ScheduleModel* model, Ask ask, QObject* parent = nullptr);

    bool start();
    void stop();
    // The schedule's take is being recorded (as far as it knows).
    bool isRecording() const { return m_active; }

private:
    void follow();

    ScheduleModel* m_model;
    Ask m_ask;
    bool m_active = false;
    quint64 m_take = 0;
};
