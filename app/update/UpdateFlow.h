#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <thread>

#include "UpgradeHandOver.h"
#include "Version.h"

class FileDownloadWorker;

struct UpdateFlowOptions
{
    QString programFolder;
    QString exeName;        // the main program's file name in the program folder
    int language = 1;       // 1 Chinese, 2 English
    QString workFolder;     // where the package is downloaded
    QString stagingFolder;  // where it is unpacked
    int transferTimeoutMs = 15000;
    QString archiver;       // empty: 7z from PATH
    std::function<FileDownloadWorker*()> downloader; // null: AsyncFileDownloader
    UpgradeLauncher launcher;     // null: a detached start
    // Asked before a release without Sha256 is downloaded; null refuses.
    std::function<bool()> confirmUnverified;
    // Tells that the program closes, installs the update and starts again
    // by itself, before the save prompt; false keeps the program open. Null
    // tells nothing.
    std::function<bool()> tellClosing;
    // The save prompt before the hand-over; false keeps the program open.
    std::function<bool()> prepareClose;
    // Closes the program after the hand-over.
    std::function<void()> closeProgram;
};

// The update after the check: download the release's package on a thread of
// its own, check it against the list's Sha256, unpack it into the staging
// folder off the GUI thread, write the staged files' digest list, and hand
// the staging folder over to the Upgrade program as the program closes.
// No widgets: UpdateWindow shows it. Nothing here touches the program's files
// (the hand-over only marks the update underway in the Upgrade folder); the
// Upgrade program replaces them after this program has ended.
class UpdateFlow : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle,        // nothing started yet
        Downloading,
        Staging,     // checksum, unpacking, digest list
        Staged,      // ready for "close and update"
        Failed,      // see failedStep() and detail()
        Cancelled,
        HandedOver,  // the Upgrade program runs; the program is closing
    };
    enum class Step { Download, Stage, HandOver };

    using Options = UpdateFlowOptions;

    UpdateFlow(const UpdateRelease& release, const Options& options, QObject* parent = nullptr);
    ~UpdateFlow() override;

    const UpdateRelease& release() const { return m_release; }
    bool verifiable() const { return !m_release.sha256.isEmpty(); }
    State state() const { return m_state; }
    Step failedStep() const { return m_failedStep; }
    QString detail() const { return m_detail; }
    int stagedFileCount() const { return m_stagedFiles; }
    QString packagePath() const;
    // The interface language passed to the Upgrade program (1 Chinese, 2
    // English); follows the program's language until the hand-over.
    void setLanguage(int language) { m_options.language = language; }
    int language() const { return m_options.language; }

public slots:
    void startDownload();
    // Stops a running download or discards a running staging. The program
    // folder is never touched before the hand-over, so nothing is undone there.
    void cancel();
    // The save prompt, the hand-over, then the program's normal close.
    bool closeAndUpdate();

signals:
    void stateChanged(UpdateFlow::State state);
    void progress(qint64 bytesRead, qint64 totalBytes);

private:
    struct Mailbox;

    void poll();
    void onDownloaded(bool ok, const QString& fileName, const QString& error);
    void startStaging(const QString& archive);
    void onStaged(bool ok, int files, const QString& error);
    void setState(State state);
    void fail(Step step, const QString& detail);
    void stopDownloadThread();
    void joinStaging();

    UpdateRelease m_release;
    Options m_options;
    State m_state = State::Idle;
    Step m_failedStep = Step::Download;
    QString m_detail;
    int m_stagedFiles = 0;
    bool m_cancelRequested = false;
    std::thread m_downloadThread;
    std::thread m_stagingThread;
    // What the download and staging threads report; the GUI thread takes it
    // on a short timer, so every hand-over goes through one mutex.
    std::shared_ptr<Mailbox> m_mail;
    QTimer m_poll;
};

Q_DECLARE_METATYPE(UpdateFlow::State)
