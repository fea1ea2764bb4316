#include "UpdateFlow.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QtConcurrent>
#include <QtDebug>

#include "ArchiveExtractor.h"
#include "AsyncFileDownloader.h"
#include "UpgradeStaging.h"

UpdateFlow::UpdateFlow(const UpdateRelease& release, const Options& options, QObject* parent)
    : QObject(parent)
    , m_release(release)
    , m_options(options)
{
    qRegisterMetaType<UpdateFlow::State>("UpdateFlow::State");
    connect(&m_staging, &QFutureWatcher<StageOutcome>::finished, this, &UpdateFlow::onStaged);
}

UpdateFlow::~UpdateFlow()
{
    stopDownloadThread();
    // Unpacking is bounded by the archiver's own time limit.
    m_staging.waitForFinished();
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

    FileDownloadWorker* worker = m_options.downloader ? m_options.downloader() : new AsyncFileDownloader;
    auto* thread = new QThread(this);
    thread->setObjectName(QStringLiteral("UpdateDownload"));
    worker->setTransferTimeout(m_options.transferTimeoutMs);
    worker->moveToThread(thread);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &FileDownloadWorker::finished, thread, &QThread::quit);
    connect(worker, &FileDownloadWorker::finished, this, &UpdateFlow::onDownloaded);
    connect(worker, &FileDownloadWorker::progress, this, &UpdateFlow::progress);
    m_thread = thread;
    m_worker = worker;
    thread->start();
    qInfo().noquote() << QStringLiteral("[update] downloading %1").arg(m_release.packageUrl.toString());
    setState(State::Downloading);
    const QUrl url = m_release.packageUrl;
    const QString file = packagePath();
    QMetaObject::invokeMethod(worker, [worker, url, file] { worker->start(url, file); }, Qt::QueuedConnection);
}

void UpdateFlow::stopDownloadThread()
{
    if (!m_thread)
        return;
    QThread* thread = m_thread;
    if (m_worker) {
        FileDownloadWorker* worker = m_worker;
        QMetaObject::invokeMethod(worker, [worker] { worker->cancel(); }, Qt::QueuedConnection);
    }
    thread->quit();
    if (!thread->wait(5000)) {
        // Freeing a thread that still runs would crash; leave it alive.
        qWarning().noquote() << QStringLiteral("[update] the download thread did not stop; left running");
        thread->setParent(nullptr);
        m_thread = nullptr;
        return;
    }
    delete thread;
}

void UpdateFlow::cancel()
{
    if (m_state == State::Downloading) {
        m_cancelRequested = true;
        if (m_worker) {
            FileDownloadWorker* worker = m_worker;
            QMetaObject::invokeMethod(worker, [worker] { worker->cancel(); }, Qt::QueuedConnection);
        }
    } else if (m_state == State::Staging) {
        m_cancelRequested = true;
    }
}

void UpdateFlow::onDownloaded(bool ok, const QString& fileName, const QString& error)
{
    // The worker has finished; its thread ends right after.
    if (m_thread && m_thread->wait(5000))
        delete m_thread.data();
    if (m_state != State::Downloading)
        return;
    if (m_cancelRequested) {
        QFile::remove(fileName);
        qInfo().noquote() << QStringLiteral("[update] download cancelled");
        setState(State::Cancelled);
        return;
    }
    if (!ok) {
        fail(Step::Download, error);
        return;
    }

    setState(State::Staging);
    const QString archive = fileName;
    const QByteArray sha256 = m_release.sha256;
    const QString staging = m_options.stagingFolder;
    const QString archiver = m_options.archiver;
    m_staging.setFuture(QtConcurrent::run([archive, sha256, staging, archiver]() {
        StageOutcome outcome;
        const ArchiveExtractor extractor(archiver);
        outcome.ok = stageUpdateArchive(archive, sha256, staging, extractor, &outcome.files, &outcome.error);
        // The digest list lets the Upgrade program see any change made to
        // the staged files before it copies them; it only vouches for what
        // matched the release's checksum.
        if (outcome.ok && !sha256.isEmpty())
            outcome.ok = writeStagedDigestList(staging, &outcome.error);
        QFile::remove(archive);
        return outcome;
    }));
}

void UpdateFlow::onStaged()
{
    const StageOutcome outcome = m_staging.result();
    if (m_cancelRequested) {
        QDir(m_options.stagingFolder).removeRecursively();
        qInfo().noquote() << QStringLiteral("[update] update cancelled while unpacking");
        setState(State::Cancelled);
        return;
    }
    if (!outcome.ok) {
        fail(Step::Stage, outcome.error);
        return;
    }
    if (outcome.files == 0) {
        fail(Step::Stage, QStringLiteral("the update package holds no files"));
        return;
    }
    m_stagedFiles = outcome.files;
    qInfo().noquote() << QStringLiteral("[update] %1 files of version %2 staged in %3")
                             .arg(outcome.files)
                             .arg(m_release.version.toString(), m_options.stagingFolder);
    setState(State::Staged);
}

bool UpdateFlow::closeAndUpdate()
{
    if (m_state != State::Staged)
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
