#include "UpdateFlow.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QtDebug>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ArchiveExtractor.h"
#include "AsyncFileDownloader.h"
#include "UpgradeFileOps.h"
#include "UpgradeStaging.h"

struct UpdateFlow::Mailbox
{
    // Read by the download thread's own timer.
    std::atomic<bool> cancel{false};
    std::atomic<bool> stop{false};
    std::condition_variable downloadThreadEnded;
    bool downloadThreadDone = false;

    std::mutex lock;
    qint64 bytesRead = 0;
    qint64 totalBytes = 0;
    bool progressed = false;
    bool downloaded = false;
    bool downloadOk = false;
    QString fileName;
    QString downloadError;
    bool staged = false;
    bool stageOk = false;
    int stagedFiles = 0;
    QString stageError;
};

UpdateFlow::UpdateFlow(const UpdateRelease& release, const Options& options, QObject* parent)
    : QObject(parent)
    , m_release(release)
    , m_options(options)
    , m_mail(std::make_shared<Mailbox>())
{
    qRegisterMetaType<UpdateFlow::State>("UpdateFlow::State");
    m_poll.setInterval(30);
    connect(&m_poll, &QTimer::timeout, this, &UpdateFlow::poll);
}

UpdateFlow::~UpdateFlow()
{
    stopDownloadThread();
    // Unpacking is bounded by the archiver's own time limit.
    joinStaging();
}

void UpdateFlow::joinStaging()
{
    if (m_stagingThread.joinable())
        m_stagingThread.join();
}

QString UpdateFlow::packagePath() const
{
    return packageDownloadPath(m_release, m_options.workFolder);
}

void UpdateFlow::setState(State state)
{
    m_state = state;
    emit stateChanged(state);
}

void UpdateFlow::fail(Step step, const QString& detail)
{
    m_failedStep = step;
    m_detail = detail;
    qWarning().noquote() << QStringLiteral("[update] update to %1 failed: %2; the program folder is unchanged")
                                .arg(m_release.version.toString(), detail);
    setState(State::Failed);
}

void UpdateFlow::startDownload()
{
    if (m_state == State::Downloading || m_state == State::Staging || m_state == State::HandedOver)
        return;
    m_cancelRequested = false;
    m_detail.clear();
    m_stagedFiles = 0;
    if (!verifiable() && !(m_options.confirmUnverified && m_options.confirmUnverified())) {
        qInfo().noquote() << QStringLiteral("[update] update to %1 declined: the release has no checksum")
                                 .arg(m_release.version.toString());
        setState(State::Cancelled);
        return;
    }
    if (!QDir().mkpath(m_options.workFolder)) {
        fail(Step::Download, QStringLiteral("cannot create %1").arg(m_options.workFolder));
        return;
    }

    stopDownloadThread();
    // A fresh mailbox: a worker of an earlier attempt keeps its own.
    m_mail = std::make_shared<Mailbox>();
    // The worker lives on a thread of its own with its own event loop. It is
    // made there, reports into the mailbox there, looks at the cancel flag
    // there, and is deleted there; the thread is joined. Nothing made on one
    // thread is read on the other except through the mailbox.
    const std::shared_ptr<Mailbox> mail = m_mail;
    const auto factory = m_options.downloader;
    const int timeout = m_options.transferTimeoutMs;
    const QUrl url = m_release.packageUrl;
    const QString file = packagePath();
    qInfo().noquote() << QStringLiteral("[update] downloading %1").arg(url.toString());
    setState(State::Downloading);
    m_downloadThread = std::thread([mail, factory, timeout, url, file]() {
        FileDownloadWorker* worker = factory ? factory() : new AsyncFileDownloader;
        worker->setTransferTimeout(timeout);
        QEventLoop loop;
        QObject::connect(worker, &FileDownloadWorker::progress, worker, [mail](qint64 read, qint64 total) {
            std::lock_guard<std::mutex> hold(mail->lock);
            mail->bytesRead = read;
            mail->totalBytes = total;
            mail->progressed = true;
        });
        QObject::connect(worker, &FileDownloadWorker::finished, worker,
                         [mail, &loop](bool ok, const QString& name, const QString& error) {
                             {
                                 std::lock_guard<std::mutex> hold(mail->lock);
                                 mail->downloaded = true;
                                 mail->downloadOk = ok;
                                 mail->fileName = name;
                                 mail->downloadError = error;
                             }
                             loop.quit();
                         });
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, worker, [mail, worker, &loop] {
            if (mail->cancel.load())
                worker->cancel();
            if (mail->stop.load())
                loop.quit();
        });
        watch.start();
        // Started inside the loop, so a result reported at once still ends it.
        QTimer::singleShot(0, worker, [worker, url, file] { worker->start(url, file); });
        loop.exec();
        watch.stop();
        delete worker;
        std::lock_guard<std::mutex> hold(mail->lock);
        mail->downloadThreadDone = true;
        mail->downloadThreadEnded.notify_all();
    });
    m_poll.start();
}

void UpdateFlow::poll()
{
    bool progressed = false, downloaded = false, downloadOk = false, staged = false, stageOk = false;
    qint64 read = 0, total = 0;
    int files = 0;
    QString fileName, downloadError, stageError;
    {
        std::lock_guard<std::mutex> hold(m_mail->lock);
        progressed = m_mail->progressed;
        m_mail->progressed = false;
        read = m_mail->bytesRead;
        total = m_mail->totalBytes;
        downloaded = m_mail->downloaded;
        m_mail->downloaded = false;
        downloadOk = m_mail->downloadOk;
        fileName = m_mail->fileName;
        downloadError = m_mail->downloadError;
        staged = m_mail->staged;
        m_mail->staged = false;
        stageOk = m_mail->stageOk;
        files = m_mail->stagedFiles;
        stageError = m_mail->stageError;
    }
    if (progressed)
        emit progress(read, total);
    if (downloaded)
        onDownloaded(downloadOk, fileName, downloadError);
    if (staged)
        onStaged(stageOk, files, stageError);
}

void UpdateFlow::stopDownloadThread()
{
    if (!m_downloadThread.joinable())
        return;
    m_mail->cancel = true;
    m_mail->stop = true;
    bool ended = false;
    {
        std::unique_lock<std::mutex> hold(m_mail->lock);
        ended = m_mail->downloadThreadEnded.wait_for(hold, std::chrono::seconds(5),
                                                     [this] { return m_mail->downloadThreadDone; });
    }
    if (!ended) {
        // Its worker and mailbox stay alive with it.
        qWarning().noquote() << QStringLiteral("[update] the download thread did not stop; left running");
        m_downloadThread.detach();
        return;
    }
    m_downloadThread.join();
}

void UpdateFlow::cancel()
{
    if (m_state == State::Downloading) {
        m_cancelRequested = true;
        m_mail->cancel = true;
    } else if (m_state == State::Staging) {
        m_cancelRequested = true;
    }
}

void UpdateFlow::onDownloaded(bool ok, const QString& fileName, const QString& error)
{
    // The worker has finished; its thread ends right after.
    stopDownloadThread();
    if (m_state != State::Downloading)
        return;
    if (m_cancelRequested) {
        m_poll.stop();
        QFile::remove(fileName);
        qInfo().noquote() << QStringLiteral("[update] download cancelled");
        setState(State::Cancelled);
        return;
    }
    if (!ok) {
        m_poll.stop();
        fail(Step::Download, error);
        return;
    }
    startStaging(fileName);
}

void UpdateFlow::startStaging(const QString& archive)
{
    setState(State::Staging);
    joinStaging();
    const QByteArray sha256 = m_release.sha256;
    const QString staging = m_options.stagingFolder;
    const QString archiver = m_options.archiver;
    const std::shared_ptr<Mailbox> mail = m_mail;
    m_stagingThread = std::thread([archive, sha256, staging, archiver, mail]() {
        int files = 0;
        QString error;
        const ArchiveExtractor extractor(archiver);
        bool ok = stageUpdateArchive(archive, sha256, staging, extractor, &files, &error);
        // The digest list lets the Upgrade program see any change made to
        // the staged files before it copies them; it only vouches for what
        // matched the release's checksum.
        if (ok && !sha256.isEmpty())
            ok = writeStagedDigestList(staging, &error);
        QFile::remove(archive);
        std::lock_guard<std::mutex> hold(mail->lock);
        mail->staged = true;
        mail->stageOk = ok;
        mail->stagedFiles = files;
        mail->stageError = error;
    });
}

void UpdateFlow::onStaged(bool ok, int files, const QString& error)
{
    m_poll.stop();
    joinStaging();
    if (m_cancelRequested) {
        removeTreeRecursively(m_options.stagingFolder);
        qInfo().noquote() << QStringLiteral("[update] update cancelled while unpacking");
        setState(State::Cancelled);
        return;
    }
    if (!ok) {
        fail(Step::Stage, error);
        return;
    }
    if (files == 0) {
        fail(Step::Stage, QStringLiteral("the update package holds no files"));
        return;
    }
    m_stagedFiles = files;
    qInfo().noquote() << QStringLiteral("[update] %1 files of version %2 staged in %3")
                             .arg(files)
                             .arg(m_release.version.toString(), m_options.stagingFolder);
    setState(State::Staged);
}

bool UpdateFlow::closeAndUpdate()
{
    if (m_state != State::Staged)
        return false;
    if (m_options.tellClosing && !m_options.tellClosing())
        return false;
    if (m_options.prepareClose && !m_options.prepareClose())
        return false;
    QString error;
    if (!handOverToUpgrade(m_options.programFolder, m_options.exeName, m_options.stagingFolder, m_options.language,
                           &error, m_options.launcher)) {
        fail(Step::HandOver, error);
        return false;
    }
    setState(State::HandedOver);
    if (m_options.closeProgram)
        m_options.closeProgram();
    return true;
}
