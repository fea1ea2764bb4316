#include "BoundHttpsRequest.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace AiTransport {

namespace {
struct TransportHooks
{
    QMutex mutex;
    std::function<bool()> tlsCheck;
    QList<QSslCertificate> extraCa;
    std::atomic<int> timeoutMs{0};
};

TransportHooks& transportHooks()
{
    static TransportHooks* h = new TransportHooks;
    return *h;
}
} // namespace

bool tlsAvailable()
{
    std::function<bool()> check;
    {
        QMutexLocker lock(&transportHooks().mutex);
        check = transportHooks().tlsCheck;
    }
    return check ? check() : QSslSocket::supportsSsl();
}

void setTlsCheckForTesting(std::function<bool()> check)
{
    QMutexLocker lock(&transportHooks().mutex);
    transportHooks().tlsCheck = std::move(check);
}

bool isLoopbackHost(const QString& host)
{
    const QString h = host.trimmed().toLower();
    if (h == QLatin1String("localhost"))
        return true;
    QHostAddress address;
    if (!address.setAddress(h))
        return false;
    return address.isLoopback();
}

QString endpointRefusal(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QStringLiteral("接口地址无效：%1").arg(url.toDisplayString(QUrl::RemoveUserInfo));
    if (scheme == QLatin1String("http") && !isLoopbackHost(url.host(QUrl::FullyDecoded)))
        return QStringLiteral("拒绝通过明文 http 向非本机地址发送 API Key：%1，请改用 https。")
            .arg(url.host(QUrl::FullyDecoded));
    return QString();
}

void setExtraCaCertificatesForTesting(const QList<QSslCertificate>& certificates)
{
    QMutexLocker lock(&transportHooks().mutex);
    transportHooks().extraCa = certificates;
}

QSslConfiguration tlsConfiguration()
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    QList<QSslCertificate> extra;
    {
        QMutexLocker lock(&transportHooks().mutex);
        extra = transportHooks().extraCa;
    }
    if (!extra.isEmpty())
        conf.setCaCertificates(conf.caCertificates() + extra);
    return conf;
}

int timeoutMs(int defaultMs)
{
    const int t = transportHooks().timeoutMs.load();
    return t > 0 ? t : defaultMs;
}

void setTimeoutForTesting(int ms)
{
    transportHooks().timeoutMs.store(ms > 0 ? ms : 0);
}

} // namespace AiTransport

namespace BoundHttpsRequest {

namespace {

// One request; a child of the caller's context, so it dies with it.
class JobState : public QObject
{
public:
    JobState(QObject* context, Callback cb, const Limits& limits)
        : QObject(context), m_context(context), callback(std::move(cb)), m_limits(limits)
    {
    }

    void onReadyRead();
    void onSocketError();
    void onTimeout();
    void finish(const Response& response);
    void fail(const QString& text)
    {
        Response r;
        r.error = text;
        finish(r);
    }

    QPointer<QObject> m_context;
    Callback callback;
    Limits m_limits;
    QAbstractSocket* socket = nullptr;
    QTimer* timer = nullptr;
    QByteArray headerBuffer;
    QByteArray bodyBuffer;
    bool headersDone = false;
    qint64 contentLength = -1;
    bool chunked = false;
    int statusCode = 0;
    QByteArray decodedBody;
    // A second descriptor of the connection: Qt reports a reset as an
    // orderly close and has closed its own descriptor by then, so only this
    // one still tells the two apart.
    int watchFd = -1;

    ~JobState() override
    {
        if (watchFd >= 0)
            ::close(watchFd);
    }
    void watchConnection()
    {
        if (watchFd < 0 && socket && socket->socketDescriptor() >= 0)
            watchFd = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    }
    bool peerWasReset() const
    {
        if (watchFd < 0)
            return false;
        struct tcp_info info;
        socklen_t len = sizeof info;
        if (::getsockopt(watchFd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
            return false;
        // After the peer's FIN the connection waits for our close; after a
        // reset it is gone.
        return info.tcpi_state == TCP_CLOSE;
    }

private:
    bool parseHead();
    void continueBody();
};

bool JobState::parseHead()
{
    const int end = headerBuffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (headerBuffer.size() > kMaxHeadBytes)
            fail(QStringLiteral("响应头过大。"));
        return false;
    }
    if (end > kMaxHeadBytes) {
        fail(QStringLiteral("响应头过大。"));
        return false;
    }
    const QList<QByteArray> lines = headerBuffer.left(end).split('\n');
    chunked = false;
    contentLength = -1;
    statusCode = 0;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        if (i == 0) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() >= 2) {
                bool ok = false;
                const int code = parts.at(1).toInt(&ok, 10);
                statusCode = ok ? code : 0;
            }
            continue;
        }
        if (line.isEmpty())
            break;
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok, 10);
            if (ok)
                contentLength = n;
        } else if (name == "transfer-encoding") {
            if (value.toLower().contains("chunked"))
                chunked = true;
        }
    }
    bodyBuffer = headerBuffer.mid(end + 4);
    headerBuffer.clear();
    headersDone = true;
    if (!chunked && contentLength > m_limits.maxBodyBytes) {
        fail(QStringLiteral("响应体过大。"));
        return false;
    }
    return true;
}

void JobState::continueBody()
{
    if (chunked) {
        for (;;) {
            const int lineEnd = bodyBuffer.indexOf("\r\n");
            if (lineEnd < 0) {
                // A size line never needs more than a few bytes.
                if (bodyBuffer.size() > 4096)
                    fail(QStringLiteral("无效的 chunked 编码。"));
                return;
            }
            QByteArray sizeLine = bodyBuffer.left(lineEnd);
            const int semi = sizeLine.indexOf(';');
            if (semi >= 0)
                sizeLine = sizeLine.left(semi);
            sizeLine = sizeLine.trimmed();
            bool ok = false;
            const qint64 size = sizeLine.toLongLong(&ok, 16);
            if (!ok || size < 0 || size > 0x7fffffffLL || sizeLine.startsWith('-') || sizeLine.startsWith('+')) {
                fail(QStringLiteral("无效的 chunked 编码。"));
                return;
            }
            if (decodedBody.size() + size > m_limits.maxBodyBytes) {
                fail(QStringLiteral("响应体过大。"));
                return;
            }
            const qint64 need = qint64(lineEnd) + 2 + size + 2;
            if (qint64(bodyBuffer.size()) < need)
                return;
            bodyBuffer.remove(0, lineEnd + 2);
            decodedBody.append(bodyBuffer.constData(), int(size));
            bodyBuffer.remove(0, int(size));
            if (!bodyBuffer.startsWith("\r\n")) {
                fail(QStringLiteral("chunk 数据格式错误。"));
                return;
            }
            bodyBuffer.remove(0, 2);
            if (size == 0) {
                Response r;
                r.body = decodedBody;
                r.statusCode = statusCode;
                finish(r);
                return;
            }
        }
    }
    if (contentLength >= 0) {
        if (bodyBuffer.size() >= contentLength) {
            Response r;
            r.body = bodyBuffer.left(int(contentLength));
            r.statusCode = statusCode;
            finish(r);
        }
        return;
    }
    // Unannounced length: the body ends with an orderly close.
    if (bodyBuffer.size() > m_limits.maxBodyBytes)
        fail(QStringLiteral("响应体过大。"));
}

void JobState::onReadyRead()
{
    if (!callback || !socket)
        return;
    headerBuffer.append(socket->readAll());
    if (headersDone) {
        bodyBuffer.append(headerBuffer);
        headerBuffer.clear();
    } else if (!parseHead()) {
        return;
    }
    if (callback)
        continueBody();
}

void JobState::onSocketError()
{
    if (!callback || !socket)
        return;
    if (socket->error() == QAbstractSocket::RemoteHostClosedError && peerWasReset()) {
        fail(QString::fromLocal8Bit(strerror(ECONNRESET)));
        return;
    }
    if (socket->error() == QAbstractSocket::RemoteHostClosedError) {
        // An orderly close: it ends a body of unannounced length.
        if (socket->bytesAvailable() > 0)
            onReadyRead();
        if (!callback)
            return;
        if (!headersDone) {
            fail(QStringLiteral("连接在收到完整响应头之前关闭。"));
            return;
        }
        if (!chunked && contentLength < 0) {
            Response r;
            r.body = bodyBuffer;
            r.statusCode = statusCode;
            finish(r);
            return;
        }
    }
    fail(socket->errorString());
}

void JobState::onTimeout()
{
    if (callback)
        fail(QStringLiteral("请求超时。"));
}

void JobState::finish(const Response& response)
{
    if (timer) {
        timer->stop();
        timer->deleteLater();
        timer = nullptr;
    }
    if (socket) {
        // No handler may run for this socket any more.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        socket = nullptr;
    }
    Callback cb;
    std::swap(cb, callback);
    if (m_context && cb) {
        const Response copy = response;
        QTimer::singleShot(0, m_context.data(), [cb, copy] { cb(copy); });
    }
    deleteLater();
}

} // namespace

bool shouldUse(const QUrl& url, const QString& bindIpv4)
{
    if (bindIpv4.trimmed().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return false;
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    return host != QLatin1String("localhost") && host != QLatin1String("127.0.0.1") && host != QLatin1String("::1");
}

bool post(QObject* context, const QUrl& url, const Headers& headers, const QByteArray& body,
          const QString& bindIpv4, const Callback& callback, const Limits& limits)
{
    if (!shouldUse(url, bindIpv4))
        return false;
    return send(context, url, QByteArrayLiteral("POST"), headers, body, bindIpv4, callback, limits);
}

QByteArray buildRequest(const QUrl& url, const QByteArray& method, const Headers& headers, const QByteArray& body)
{
    const bool https = url.scheme().toLower() == QLatin1String("https");
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    const QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        target += '?' + query.toUtf8();
    QByteArray host = url.host(QUrl::FullyDecoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port();
    if (port >= 0 && !((https && port == 443) || (!https && port == 80)))
        host = QStringLiteral("%1:%2").arg(QString::fromUtf8(host)).arg(port).toUtf8();

    QByteArray out;
    out += method + ' ' + target + " HTTP/1.1\r\n";
    out += "Host: " + host + "\r\n";
    out += "User-Agent: Revudazede/1.0\r\n";
    out += "Connection: close\r\n";
    for (const auto& h : headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

bool send(QObject* context, const QUrl& url, const QByteArray& method, const Headers& headers,
          const QByteArray& body, const QString& bindIpv4, const Callback& callback, const Limits& limits)
{
    QHostAddress local;
    if (!local.setAddress(bindIpv4.trimmed()) || local.protocol() != QAbstractSocket::IPv4Protocol) {
        Response r;
        r.error = QStringLiteral("无效的绑定 IPv4。");
        if (callback)
            callback(r);
        return true;
    }
    const bool https = url.scheme().toLower() == QLatin1String("https");
    const quint16 port = quint16(url.port(https ? 443 : 80));
    const QString host = url.host(QUrl::FullyDecoded);

    auto* job = new JobState(context, callback, limits);
    if (https) {
        auto* ssl = new QSslSocket(job);
        ssl->setSslConfiguration(AiTransport::tlsConfiguration());
        job->socket = ssl;
    } else {
        job->socket = new QTcpSocket(job);
    }
    job->timer = new QTimer(job);
    job->timer->setSingleShot(true);
    QObject::connect(job->timer, &QTimer::timeout, job, [job] { job->onTimeout(); });

    const QByteArray request = buildRequest(url, method, headers, body);
    QAbstractSocket* socket = job->socket;
    QObject::connect(socket, &QAbstractSocket::readyRead, job, [job] { job->onReadyRead(); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, job,
                     [job] { job->onSocketError(); });
    QObject::connect(socket, &QAbstractSocket::disconnected, job, [job] {
        // Treated as the orderly close it is.
        if (job->callback && job->socket && job->socket->error() == QAbstractSocket::UnknownSocketError) {
            job->onReadyRead();
            if (!job->callback)
                return;
            if (job->peerWasReset()) {
                job->fail(QString::fromLocal8Bit(strerror(ECONNRESET)));
                return;
            }
            if (!job->headersDone) {
                job->fail(QStringLiteral("连接在收到完整响应头之前关闭。"));
            } else if (!job->chunked && job->contentLength < 0) {
                Response r;
                r.body = job->bodyBuffer;
                r.statusCode = job->statusCode;
                job->finish(r);
            } else {
                job->fail(QStringLiteral("连接在收到完整响应之前关闭。"));
            }
        }
    });

    if (!socket->bind(local, 0)) {
        Response r;
        r.error = QStringLiteral("绑定本地地址失败：%1").arg(socket->errorString());
        job->callback = nullptr;
        delete job;
        if (callback)
            callback(r);
        return true;
    }

    const int timeout = AiTransport::timeoutMs(limits.timeoutMs);
    auto writeRequest = [job, request, timeout] {
        if (!job->callback || !job->socket)
            return;
        job->watchConnection();
        job->socket->write(request);
        job->timer->start(timeout); // the response's own bound
    };
    // The connection and the TLS handshake are bounded as well.
    job->timer->start(timeout);
    if (https) {
        auto* ssl = static_cast<QSslSocket*>(socket);
        QObject::connect(ssl, &QSslSocket::encrypted, job, writeRequest);
        ssl->connectToHostEncrypted(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    } else {
        QObject::connect(socket, &QAbstractSocket::connected, job, writeRequest);
        socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    }
    return true;
}

} // namespace BoundHttpsRequest
