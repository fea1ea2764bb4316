#pragma once

// Installing a signed plug-in package into the plug-ins folder, and removing
// an installation again. Synchronous; runs on the caller's thread.

#include "lumenkit_global.h"
#include "PluginManifest.h"

#include <QByteArray>
#include <QString>

class RevocationList;

struct LUMENKIT_EXPORT InstallResult
{
    bool ok = false;
    QString error;           // empty on success
    PluginManifest manifest; // filled once "manifest.json" is parsed
    QString installDir;      // absolute; set on success only
};

class LUMENKIT_EXPORT MarketplaceService
{
public:
    // Limits on what a package may hold. A package past them is refused
    // whole; nothing of it is written.
    static constexpr qint64 kMaxPackageBytes = 256LL * 1024 * 1024;
    static constexpr qint64 kMaxSignatureFileBytes = 4096;
    static constexpr qint64 kMaxManifestBytes = 1024 * 1024;
    static constexpr qint64 kMaxEntryBytes = 128LL * 1024 * 1024;   // one file, unpacked
    static constexpr qint64 kMaxTotalBytes = 512LL * 1024 * 1024;   // all files, unpacked
    static constexpr int kMaxEntries = 10000;

    // Setting (QSettings "Revudazede"/"Revudazede") that holds the package
    // signing key as hexadecimal text, at least kMinKeyBytes bytes. It has no
    // default and no key is built in: without it, packages do not verify.
    static const QLatin1String kSigningKeySetting; // "plugins/packageSigningKey"
    static constexpr int kMinKeyBytes = 16;

    // Checks the package's signature (HMAC-SHA256 of the whole file, hex text
    // in signaturePath), its manifest, SDK ABI and revocation, then unpacks it
    // into pluginsRoot/<manifest id>. Every entry must be a regular file
    // inside that folder and within the size limits, or the package is
    // refused. The files are unpacked into a working folder next to the
    // target first; an existing installation is replaced only once the new
    // one is complete, so a failed install leaves the old one as it was.
    static InstallResult installFromPackage(const QString& packagePath, const QString& signaturePath,
                                            const QByteArray& key, const QString& pluginsRoot,
                                            const RevocationList* revocations);

    // installFromPackage with the key from kSigningKeySetting.
    static InstallResult installWithConfiguredKey(const QString& packagePath, const QString& signaturePath,
                                                  const QString& pluginsRoot, const RevocationList* revocations);

    // The key of kSigningKeySetting; empty with a reason when it is not set
    // or not usable.
    static QByteArray configuredSigningKey(QString* error = nullptr);

    // Removes installDir and everything below it, going on past files that
    // cannot be removed; true when nothing of it is left (also when it did
    // not exist). Refuses (false, nothing touched) an empty path and any path
    // that is not a folder directly inside pluginsRoot. A link in its place is
    // removed as a link; what it points to is never touched.
    static bool uninstall(const QString& installDir, const QString& pluginsRoot, QString* error = nullptr);
};
