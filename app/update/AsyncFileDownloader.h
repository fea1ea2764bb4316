#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
namespace lumensdk {
class AtomicFileWriter;
}

// A worker that downloads one address into one file on a thread of its own:
// constructed without a parent, moved to its thread, started through start().
// The update window talks to this interface, so tests can serve a package
// without a network.
class FileDownloadWorker : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    virtual void setTransferTimeout(int ms) = 0;
    virtual void start(const QUrl& url, const QString& fileName) = 0;
    // Ends a running transfer: finished(false, fileName, kCancelledText) and
    // no file under fileName. Ignored when nothing runs.
    virtual void cancel() = 0;

signals:
    void progress(qint64 bytesRead, qint64 totalBytes);
    // Emitted exactly once per start(): ok with an empty error when the body
    // was written completely, else the reason.
    void finished(bool ok, QString fileName, QString errorString);

public:
    static const char* const kCancelledText; // "Download cancelled"
};

// Downloads one URL into one file. A worker: constructed without a parent,
// moved by the caller to its own thread and started there through start().
//
// The body is written to a temporary file beside fileName and renamed into
// place only when the whole body arrived with HTTP status 200, so a failed
// download never leaves a partial file under fileName (and an older file of
// that name stays as it was).
class AsyncFileDownloader : public FileDownloadWorker
{
    Q_OBJECT

public:
    // Used until setTransferTimeout() sets another value, so a stalled server
    // can never keep the worker waiting for ever.
    static constexpr int kDefaultTransferTimeoutMs = 15000;
    static constexpr int kMaxRedirects = 3;

    explicit AsyncFileDownloader(QObject* parent = nullptr);
    ~AsyncFileDownloader() override;

    // Time without any data after which the transfer is abandoned; ignored
    // unless ms > 0.
    void setTransferTimeout(int ms) override;
    int transferTimeout() const { return m_timeoutMs; }

    // Opens the file for writing (an open failure finishes at once), then
    // sends the GET, following at most kMaxRedirects redirects.
    void start(const QUrl& url, const QString& fileName) override;
    void cancel() override;

private:
    void sendRequest(const QUrl& url);
    void onReadyRead();
    void onReplyFinished();
    bool isSuccessStatus() const;
    void finish(bool ok, const QString& error);

    QNetworkAccessManager* m_nam = nullptr;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<lumensdk::AtomicFileWriter> m_file;
    QString m_fileName;
    QString m_writeError;
    int m_timeoutMs = kDefaultTransferTimeoutMs;
    int m_redirects = 0;
    qint64 m_written = 0;
    bool m_running = false;
};
