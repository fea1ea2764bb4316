#include "AsyncFileDownloader.h"

#include "AtomicFileWriter.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtDebug>

namespace {

bool isWebScheme(const QUrl& url)
{
    const QString s = url.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

const char* const FileDownloadWorker::kCancelledText = "Download cancelled";

AsyncFileDownloader::AsyncFileDownloader(QObject* parent)
    : FileDownloadWorker(parent)
{
}

AsyncFileDownloader::~AsyncFileDownloader() = default;

void AsyncFileDownloader::setTransferTimeout(int ms)
{
    if (ms > 0)
        m_timeoutMs = ms;
}

void AsyncFileDownloader::start(const QUrl& url, const QString& fileName)
{
    if (m_running) {
        qWarning().noquote() << QStringLiteral("[update] download of %1 ignored: %2 is still running")
                                    .arg(url.toString(), m_fileName);
        return;
    }
    m_running = true;
    m_fileName = fileName;
    m_redirects = 0;
    m_written = 0;
    m_writeError.clear();

    if (fileName.isEmpty()) {
        finish(false, QStringLiteral("No file name given"));
        return;
    }
    m_file.reset(new lumensdk::AtomicFileWriter(fileName));
    if (!m_file->open()) {
        finish(false, m_file->errorString());
        return;
    }
    // The addresses come from settings and from downloaded catalogues; only
    // web addresses are fetched, never local files or other schemes.
    if (!isWebScheme(url)) {
        finish(false, QStringLiteral("Unsupported URL: %1").arg(url.toString()));
        return;
    }
    if (!m_nam)
        m_nam = new QNetworkAccessManager(this);
    sendRequest(url);
}

void AsyncFileDownloader::cancel()
{
    finish(false, QString::fromLatin1(kCancelledText));
}

void AsyncFileDownloader::sendRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    // Redirects are followed here so that they can be counted and checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The bytes are stored as the server holds them, which also lets the
    // length check below compare like with like.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(m_timeoutMs);

    QNetworkReply* reply = m_nam->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, &AsyncFileDownloader::onReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (reply == m_reply && isSuccessStatus())
            emit progress(received, total);
    });
    connect(reply, &QNetworkReply::finished, this, &AsyncFileDownloader::onReplyFinished);
}

bool AsyncFileDownloader::isSuccessStatus() const
{
    return m_reply && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

void AsyncFileDownloader::onReadyRead()
{
    // Bodies of redirects and error pages never reach the file.
    if (!m_running || !isSuccessStatus() || !m_writeError.isEmpty())
        return;
    const QByteArray data = m_reply->readAll();
    if (!m_file->write(data)) {
        m_writeError = m_file->errorString();
        m_reply->abort();
        return;
    }
    m_written += data.size();
}

void AsyncFileDownloader::onReplyFinished()
{
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    if (reply != m_reply || !m_running)
        return;

    if (!m_writeError.isEmpty()) {
        finish(false, m_writeError);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // The only abort this class makes is the write failure above, so a
        // cancelled transfer is the request's transfer time-out.
        if (reply->error() == QNetworkReply::OperationCanceledError)
            finish(false, QStringLiteral("Transfer timed out: no data for %1 ms").arg(m_timeoutMs));
        else
            finish(false, reply->errorString());
        return;
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (isRedirectStatus(status) && location.isValid()) {
        if (++m_redirects > kMaxRedirects) {
            finish(false, QStringLiteral("Too many redirects"));
            return;
        }
        const QUrl target = reply->url().resolved(location);
        const bool downgrade = reply->url().scheme().toLower() == QLatin1String("https")
            && target.scheme().toLower() != QLatin1String("https");
        if (!isWebScheme(target) || downgrade) {
            finish(false, QStringLiteral("Refused redirect to %1").arg(target.toString()));
            return;
        }
        sendRequest(target);
        return;
    }
    if (status != 200) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        finish(false, QStringLiteral("Server replied with HTTP status %1 %2").arg(status).arg(reason).trimmed());
        return;
    }

    onReadyRead(); // whatever is still buffered
    if (!m_writeError.isEmpty()) {
        finish(false, m_writeError);
        return;
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != m_written) {
        finish(false, QStringLiteral("Incomplete download: %1 of %2 bytes").arg(m_written).arg(length.toLongLong()));
        return;
    }
    if (!m_file->commit()) {
        finish(false, m_file->errorString());
        return;
    }
    m_file.reset();
    finish(true, QString());
}

void AsyncFileDownloader::finish(bool ok, const QString& error)
{
    if (!m_running)
        return;
    m_running = false;
    if (m_file) {
        // Dropping an uncommitted writer removes its temporary file; the
        // file under the final name is left as it was.
        m_file->cancel();
        m_file.reset();
    }
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    emit finished(ok, m_fileName, error);
}
