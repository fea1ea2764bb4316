#pragma once

// One HTTP/1.1 request over a TCP or TLS socket bound to a chosen local IPv4
// address, so AI traffic leaves through the interface that owns it. The AI
// clients use it when an outgoing address for AI traffic is configured and
// the target is not this machine.
//
// Every outcome reaches the caller through one callback, queued on the
// context object's thread; destroying the context drops the request without
// a callback. Responses are bounded: 64 KiB of head, a body cap per request,
// and a time-out over the connection and over the response.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

class QSslCertificate;
class QSslConfiguration;

namespace BoundHttpsRequest {

struct Response
{
    QByteArray body;
    int statusCode = 0;
    QString error;
};

using Headers = QList<QPair<QByteArray, QByteArray>>;
using Callback = std::function<void(const Response&)>;

struct Limits
{
    int timeoutMs = 30000;                  // connect + handshake, then again for the response
    qint64 maxBodyBytes = 8LL * 1024 * 1024; // decoded body
};

constexpr int kMaxHeadBytes = 64 * 1024;

bool shouldUse(const QUrl& url, const QString& bindIpv4);
bool post(QObject* context, const QUrl& url, const Headers& headers, const QByteArray& body,
          const QString& bindIpv4, const Callback& callback, const Limits& limits = Limits());
bool send(QObject* context, const QUrl& url, const QByteArray& method, const Headers& headers,
          const QByteArray& body, const QString& bindIpv4, const Callback& callback,
          const Limits& limits = Limits());

// The exact bytes send() writes for a request.
QByteArray buildRequest(const QUrl& url, const QByteArray& method, const Headers& headers,
                        const QByteArray& body);

} // namespace BoundHttpsRequest

// Checks the AI clients share before a key leaves the program.
namespace AiTransport {

// Whether Qt can speak TLS; tests replace the check (null restores it).
bool tlsAvailable();
void setTlsCheckForTesting(std::function<bool()> check);

// Why a request to url must not be sent (empty: it may): only http and
// https, and plain http only to a loopback host, since a key travels in it.
QString endpointRefusal(const QUrl& url);
bool isLoopbackHost(const QString& host);

// Extra trusted roots, for tests' own certificate authority only.
void setExtraCaCertificatesForTesting(const QList<QSslCertificate>& certificates);
// The platform trust store plus those extra roots.
QSslConfiguration tlsConfiguration();

// Time-out of a request; tests shorten it (<= 0 restores the default).
int timeoutMs(int defaultMs);
void setTimeoutForTesting(int ms);

} // namespace AiTransport
