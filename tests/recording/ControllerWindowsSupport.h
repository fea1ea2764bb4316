#pragma once

// A stand-in for the RGB SD upload worker: the dialog's worker interface
// (run, requestPause, requestStop and the three signals) with a scripted
// transfer of frames.

#include "RgbSdUploadWorker.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QString>

#include <atomic>

class ScriptedRgbWorker : public QObject
{
    Q_OBJECT

public:
    explicit ScriptedRgbWorker(const RgbSdUploadConfig& settings, bool succeed = true)
        : m_settings(settings)
        , m_succeed(succeed)
    {
    }
    // The settings the last worker was made with (GUI thread writes it
    // before the worker starts).
    static RgbSdUploadConfig& lastSettings()
    {
        static RgbSdUploadConfig s;
        return s;
    }

signals:
    void progressChanged(QString fileName, int currentFileIndex, int totalFiles, int currentFrame, int totalFrames,
        int filePercent);
    void pauseStateChanged(bool paused);
    void finished(bool ok, QString message);

public slots:
    void run()
    {
        int index = 0;
        for (const RgbSdUploadFile& f : m_settings.files) {
            ++index;
            const int frames = m_settings.frameSize > 0 ? 2 : 0;
            emit progressChanged(f.path, index, m_settings.files.size(), 0, frames, 0);
            for (int frame = 1; frame <= frames; ++frame) {
                if (m_stop.load()) {
                    emit finished(false, QStringLiteral("Upload stopped by user"));
                    return;
                }
                emit progressChanged(f.path, index, m_settings.files.size(), frame, frames, frame * 100 / frames);
            }
        }
        emit finished(m_succeed, m_succeed ? QStringLiteral("RGB files uploaded to controller SD successfully")
                                           : QStringLiteral("controller did not answer"));
    }
    void requestPause(bool paused) { emit pauseStateChanged(paused); }
    void requestStop()
    {
        m_stop.store(true);
        emit pauseStateChanged(false);
    }

private:
    RgbSdUploadConfig m_settings;
    bool m_succeed;
    std::atomic<bool> m_stop{false};
};

// A worker that transfers nothing and ends only when asked to stop (or,
// ignoring the request, after ignoreMs).
class StubbornRgbWorker : public QObject
{
    Q_OBJECT

public:
    explicit StubbornRgbWorker(int ignoreMs = 0)
        : m_ignoreMs(ignoreMs)
    {
    }

signals:
    void progressChanged(QString fileName, int currentFileIndex, int totalFiles, int currentFrame, int totalFrames,
        int filePercent);
    void pauseStateChanged(bool paused);
    void finished(bool ok, QString message);

public slots:
    void run()
    {
        QElapsedTimer clock;
        clock.start();
        while (!(m_stop.load() && clock.elapsed() >= m_ignoreMs))
            QThread::msleep(5);
        emit finished(false, QStringLiteral("Upload stopped by user"));
    }
    void requestPause(bool paused) { emit pauseStateChanged(paused); }
    void requestStop() { m_stop.store(true); }

private:
    int m_ignoreMs;
    std::atomic<bool> m_stop{false};
};
