#include "StoreClient.h"

#include "AtomicFileWriter.h"
#include "UserSettings.h"

#include "PluginInterfaces.h"
#include "PluginManifest.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <memory>

namespace {

// Catalogue document keys.
const QLatin1String kPluginsKey("plugins");
const QLatin1String kIdKey("id");
const QLatin1String kVersionKey("version");
const QLatin1String kNameKey("name");
const QLatin1String kDownloadUrlKey("downloadUrl");
const QLatin1String kSha256Key("sha256");
const QLatin1String kMinAppVersionKey("minAppVersion");
const QLatin1String kSdkAbiKey("sdkAbi");
const QLatin1String kSizeKey("size");

// A JSON number truncated towards zero; one that no 64-bit integer holds
// reads like a missing one.
qint64 truncatedSize(const QJsonValue& value)
{
    const double d = value.toDouble(0.0);
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
        return 0;
    return qint64(d);
}

} // namespace

const QLatin1String StoreClient::kCatalogUrlSetting("plugins/storeCatalogUrl");
const QLatin1String StoreClient::kRevocationsUrlSetting("plugins/storeRevocationsUrl");

QString StoreClient::configuredUrl(const QLatin1String& setting)
{
    return lumensdk::userSetting(setting).toString().trimmed();
}

StoreClient::StoreClient(QObject* parent)
    : QObject(parent)
{
}

void StoreClient::get(const QString& url, qint64 maxBytes, BodyCallback done)
{
    auto* manager = new QNetworkAccessManager(this);
    const QUrl address(url, QUrl::TolerantMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Still answered later, like every other result.
        QTimer::singleShot(0, manager, [manager, url, done] {
            manager->deleteLater();
            done(false, QByteArray(), QStringLiteral("unsupported address: ") + url);
        });
        return;
    }

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_maxRedirects);
    QNetworkReply* reply = manager->get(request);

    struct State
    {
        QByteArray body;
        bool timedOut = false;
        bool tooLarge = false;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    const int timeoutMs = m_timeoutMs;

    // The stall timer restarts whenever the server shows any sign of life.
    auto* stall = new QTimer(reply);
    stall->setSingleShot(true);
    stall->setInterval(timeoutMs);
    connect(stall, &QTimer::timeout, reply, [reply, state] {
        state->timedOut = true;
        reply->abort();
    });
    auto alive = [stall] { stall->start(); };
    connect(reply, &QNetworkReply::metaDataChanged, stall, alive);
    connect(reply, &QNetworkReply::redirected, stall, alive);
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, state, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes) {
            state->tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, state, stall, maxBytes] {
        if (state->finished)
            return;
        stall->start();
        if (reply->bytesAvailable() > maxBytes - state->body.size()) {
            state->tooLarge = true;
            reply->abort();
            return;
        }
        state->body += reply->readAll();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, manager, state, done, timeoutMs, maxBytes] {
        if (state->finished)
            return;
        state->finished = true;
        QString error;
        if (state->timedOut) {
            error = QStringLiteral("timed out: no data for %1 ms").arg(timeoutMs);
        } else if (state->tooLarge) {
            error = QStringLiteral("response too large (more than %1 bytes)").arg(maxBytes);
        } else if (reply->error() != QNetworkReply::NoError) {
            error = reply->errorString();
        } else {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (reply->bytesAvailable() > maxBytes - state->body.size())
                error = QStringLiteral("response too large (more than %1 bytes)").arg(maxBytes);
            else if (status != 200)
                error = QStringLiteral("unexpected HTTP status %1 %2")
                            .arg(status)
                            .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                            .trimmed();
            else
                state->body += reply->readAll();
        }
        reply->deleteLater();
        manager->deleteLater();
        if (error.isEmpty())
            done(true, state->body, QString());
        else
            done(false, QByteArray(), error);
    });
    stall->start();
}

void StoreClient::fetchCatalog(const QString& url, CatalogCallback callback)
{
    get(url, m_maxDocumentBytes, [callback](bool ok, const QByteArray& body, const QString& error) {
        QList<PluginInfo> plugins;
        QString why = error;
        if (ok)
            ok = parseCatalog(body, &plugins, &why);
        callback(ok, plugins, ok ? QString() : why);
    });
}

void StoreClient::downloadPackage(const QString& url, const QString& destinationPath, DownloadCallback callback,
                                  const QString& expectedSha256)
{
    get(url, m_maxPackageBytes, [callback, destinationPath, expectedSha256](bool ok, const QByteArray& body,
                                                                             const QString& error) {
        if (!ok) {
            callback(false, error);
            return;
        }
        if (!expectedSha256.isEmpty()) {
            const QString actual =
                QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
            if (QString::compare(expectedSha256, actual, Qt::CaseInsensitive) != 0) {
                callback(false, QStringLiteral("sha256 mismatch: expected %1 got %2").arg(expectedSha256, actual));
                return;
            }
        }
        QString why;
        if (!lumensdk::writeFileAtomically(destinationPath, body, &why)) {
            callback(false, QStringLiteral("cannot write %1: %2").arg(destinationPath, why));
            return;
        }
        callback(true, QString());
    });
}

void StoreClient::fetchRevocations(const QString& url, RevocationsCallback callback)
{
    get(url, m_maxDocumentBytes, [callback](bool ok, const QByteArray& body, const QString& error) {
        QJsonObject document;
        QString why = error;
        if (ok)
            ok = parseRevocations(body, &document, &why);
        callback(ok, document, ok ? QString() : why);
    });
}

bool StoreClient::parseCatalog(const QByteArray& body, QList<PluginInfo>* plugins, QString* error)
{
    plugins->clear();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("catalog json: ") + parseError.errorString();
        return false;
    }
    const QJsonArray entries = document.object().value(kPluginsKey).toArray();
    for (const QJsonValue& value : entries) {
        const QJsonObject o = value.toObject();
        PluginInfo info;
        info.id = o.value(kIdKey).toString();
        info.version = o.value(kVersionKey).toString();
        info.name = o.value(kNameKey).toString();
        info.downloadUrl = o.value(kDownloadUrlKey).toString();
        info.sha256 = o.value(kSha256Key).toString();
        info.minAppVersion = o.value(kMinAppVersionKey).toString();
        info.sdkAbi = o.value(kSdkAbiKey).toInt(0);
        info.size = truncatedSize(o.value(kSizeKey));
        plugins->append(info);
    }
    return true;
}

bool StoreClient::parseRevocations(const QByteArray& body, QJsonObject* document, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument parsed = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("revocations json: ") + parseError.errorString();
        return false;
    }
    *document = parsed.object();
    return true;
}

bool StoreClient::isCompatible(const PluginInfo& info, const QString& appVersion, QString* reason)
{
    if (info.sdkAbi != 0 && info.sdkAbi != lumensdk::kHostSdkAbi) {
        if (reason)
            *reason = QStringLiteral("sdkAbi %1 != host %2").arg(info.sdkAbi).arg(lumensdk::kHostSdkAbi);
        return false;
    }
    if (info.minAppVersion.isEmpty())
        return true;
    if (parseVersionTriple(appVersion) < parseVersionTriple(info.minAppVersion)) {
        if (reason)
            *reason = QStringLiteral("app %1 < min %2").arg(appVersion, info.minAppVersion);
        return false;
    }
    return true;
}
