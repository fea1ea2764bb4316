#pragma once

// Client of a plug-in store: catalogue, package download with a SHA-256
// check, revocation list, and whether a catalogue entry suits this program.
// The store's addresses are always the caller's.

#include "lumenkit_global.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class LUMENKIT_EXPORT StoreClient : public QObject
{
    Q_OBJECT

public:
    // One catalogue entry; fields named after their JSON keys.
    struct PluginInfo
    {
        QString id;
        QString version;
        QString name;
        QString downloadUrl;
        QString sha256;        // hexadecimal
        QString minAppVersion; // empty: any
        int sdkAbi = 0;        // 0: unspecified
        qint64 size = -1;
    };

    using CatalogCallback = std::function<void(bool ok, const QList<PluginInfo>& plugins, const QString& error)>;
    using DownloadCallback = std::function<void(bool ok, const QString& error)>;
    using RevocationsCallback = std::function<void(bool ok, const QJsonObject& document, const QString& error)>;

    static constexpr int kDefaultTimeoutMs = 30000;
    static constexpr int kDefaultMaxRedirects = 5;
    static constexpr qint64 kDefaultMaxDocumentBytes = 8LL * 1024 * 1024;
    static constexpr qint64 kDefaultMaxPackageBytes = 256LL * 1024 * 1024;

    explicit StoreClient(QObject* parent = nullptr);

    // Each call starts one GET and returns at once. The callback runs exactly
    // once, later, on this object's thread: ok only for an HTTP 200 answer
    // (redirects followed up to maxRedirects(), never from https to http)
    // whose body is within the size limit and arrives without a pause longer
    // than timeoutMs(). Only http and https addresses are fetched. Destroying
    // the client cancels outstanding requests without calling back; do not
    // delete the client synchronously from inside a callback (deleteLater).
    void fetchCatalog(const QString& url, CatalogCallback callback);
    // The body replaces destinationPath only when it is complete and matches
    // expectedSha256 (hex, any case; empty: no check). On any failure an
    // existing file at destinationPath stays as it was.
    void downloadPackage(const QString& url, const QString& destinationPath, DownloadCallback callback,
                         const QString& expectedSha256 = QString());
    void fetchRevocations(const QString& url, RevocationsCallback callback);

    // sdkAbi 0 or 1, and the application at least minAppVersion.
    static bool isCompatible(const PluginInfo& info, const QString& appVersion, QString* reason = nullptr);

    // The reply readers, also for callers that got a document another way.
    static bool parseCatalog(const QByteArray& body, QList<PluginInfo>* plugins, QString* error);
    static bool parseRevocations(const QByteArray& body, QJsonObject* document, QString* error);

    // Settings (QSettings "Revudazede"/"Revudazede") for callers that take
    // the store's addresses from the user's configuration. They have no
    // defaults: no store address is built in.
    static const QLatin1String kCatalogUrlSetting;     // "plugins/storeCatalogUrl"
    static const QLatin1String kRevocationsUrlSetting; // "plugins/storeRevocationsUrl"
    // The address in that setting; empty when it is not set.
    static QString configuredUrl(const QLatin1String& setting);

    // Longest pause without any data before a request is given up (at least 1 ms).
    void setTimeoutMs(int ms) { m_timeoutMs = qMax(1, ms); }
    int timeoutMs() const { return m_timeoutMs; }
    void setMaxRedirects(int count) { m_maxRedirects = qMax(0, count); }
    int maxRedirects() const { return m_maxRedirects; }
    // Largest body accepted for the catalogue and revocation list, and for a package.
    void setMaxDocumentBytes(qint64 bytes) { m_maxDocumentBytes = bytes; }
    qint64 maxDocumentBytes() const { return m_maxDocumentBytes; }
    void setMaxPackageBytes(qint64 bytes) { m_maxPackageBytes = bytes; }
    qint64 maxPackageBytes() const { return m_maxPackageBytes; }

private:
    using BodyCallback = std::function<void(bool ok, const QByteArray& body, const QString& error)>;
    void get(const QString& url, qint64 maxBytes, BodyCallback done);

    int m_timeoutMs = kDefaultTimeoutMs;
    int m_maxRedirects = kDefaultMaxRedirects;
    qint64 m_maxDocumentBytes = kDefaultMaxDocumentBytes;
    qint64 m_maxPackageBytes = kDefaultMaxPackageBytes;
};
