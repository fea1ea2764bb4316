#pragma once

// What the effect slot tests share: recordings to controllers, a capture
// socket that opens (or refuses) and waits, transfer workers of the dialog's
// worker interface, and a dialog whose boxes and menu answer by script.

#include "ArtNetUdpSniffer.h"
#include "IdleCaptureSocket.h"
#include "RecordingTestSupport.h"
#include "TopLevel.h"
#include "UdpRecordingBatchDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace effect_slots_test {

using recording_test::frame;
using recording_test::universe;

inline void ensureTopLevel(int language = 2)
{
    if (!topLevel())
        topLevel() = new TopLevel(qApp);
    topLevel()->language = language;
}

// count frames, each with the given universes (Art-Net numbers) to ip,
// 100 ms apart; payload bytes tell universe and frame apart.
inline QVector<RecordingFrame> framesTo(
    const QList<std::pair<int, QString>>& universes, int count = 3, int payloadSize = 510)
{
    QVector<RecordingFrame> out;
    for (int f = 0; f < count; ++f) {
        QVector<RecordingUniverse> us;
        for (const auto& u : universes)
            us.append(universe(u.first + 1, QByteArray(payloadSize, char(u.first * 16 + f + 1)), u.second));
        out.append(frame(100 * f, us));
    }
    return out;
}


// A transfer of the worker interface: progress reports as scripted, then
// the result; with holdUntilStop it waits for requestStop (and ignores it for
// ignoreMs).
class ScriptedTransfer : public QObject
{
    Q_OBJECT

public:
    struct Script
    {
        QList<std::pair<qint64, qint64>> progress; // bytes sent, total
        bool ok = true;
        QString message = QString::fromUtf8("上传完成");
        bool holdUntilStop = false;
        int ignoreMs = 0;
    };
    ScriptedTransfer(const ControllerFileTransferWorker::Config& config, const Script& script)
        : m_config(config)
        , m_script(script)
    {
    }
    static std::atomic<int>& stopRequests()
    {
        static std::atomic<int> n{0};
        return n;
    }

signals:
    void progressChanged(QString fileName, int currentFileIndex, int totalFiles, qint64 bytesSent, qint64 totalBytes,
        double kbps);
    void finished(bool ok, QString message);

public slots:
    void run()
    {
        const QString name = m_config.jobs.isEmpty() ? QString() : m_config.jobs.first().fileName;
        for (const auto& p : m_script.progress)
            emit progressChanged(name, 1, qMax(1, m_config.jobs.size()), p.first, p.second, 12.34);
        if (m_script.holdUntilStop) {
            QElapsedTimer clock;
            while (!m_stop.load())
                QThread::msleep(2);
            clock.start();
            while (clock.elapsed() < m_script.ignoreMs)
                QThread::msleep(2);
            emit finished(false, QString::fromUtf8("上传已由用户停止"));
            return;
        }
        emit finished(m_script.ok, m_script.message);
    }
    void requestStop()
    {
        ++stopRequests();
        m_stop.store(true);
    }

private:
    ControllerFileTransferWorker::Config m_config;
    Script m_script;
    std::atomic<bool> m_stop{false};
};

// A dialog whose boxes, chooser and menu answer by script and are counted.
struct ScriptedDialog
{
    ScriptedDialog()
    {
        UdpRecordingBatchDialog::Prompts p;
        p.question = [this](const QString& title, const QString& text, bool) {
            questions.append(title + QLatin1String(": ") + text);
            // What happens on disk while the question is open.
            if (whileAsked) {
                const std::function<void()> step = std::move(whileAsked);
                whileAsked = nullptr;
                step();
            }
            return answers.isEmpty() ? answerYes : answers.takeFirst();
        };
        p.warning = [this](const QString& title, const QString& text) {
            warnings.append(title + QLatin1String(": ") + text);
        };
        p.information = [this](const QString& title, const QString& text) {
            informations.append(title + QLatin1String(": ") + text);
        };
        p.chooseDirectory = [this](const QString&, const QString&) { return chosenDirectory; };
        p.menu = [this](const QStringList& entries, const QList<bool>& enabled, const QPoint&) {
            menuEntries = entries;
            menuEnabled = enabled;
            ++menus;
            return menuChoice;
        };
        dialog.setPrompts(p);
        dialog.capture()->setSocketFactory([this] { return std::unique_ptr<CaptureSocket>(new IdleCaptureSocket(failCapture)); });
        dialog.capture()->setCaptureAddress(QStringLiteral("127.0.0.1"));
    }
    // Pumps events until done() or ms passed.
    static bool waitFor(const std::function<bool()>& done, int ms = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return true;
    }
    void settle()
    {
        waitFor([this] { return dialog.slotWriter()->isIdle(); });
        QCoreApplication::processEvents();
    }

    UdpRecordingBatchDialog dialog;
    QStringList questions, warnings, informations;
    bool answerYes = true;
    QList<bool> answers; // answered first, in order; then answerYes
    std::function<void()> whileAsked;
    QString chosenDirectory;
    QStringList menuEntries;
    QList<bool> menuEnabled;
    int menus = 0;
    int menuChoice = -1;
    bool failCapture = false;
};

inline void removeSlotDocuments()
{
    UdpRecordingBatchDialog probe;
    QDir(probe.slotDocumentDirectory()).removeRecursively();
}

} // namespace effect_slots_test
