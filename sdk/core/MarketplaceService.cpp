#include "MarketplaceService.h"

#include "AtomicFileWriter.h"
#include "UserSettings.h"

#include "PluginInterfaces.h"
#include "PluginPackageArchive.h"
#include "RevocationList.h"
#include "Signature.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <QTemporaryDir>

const QLatin1String MarketplaceService::kSigningKeySetting("plugins/packageSigningKey");

namespace {

const QLatin1String kManifestName("manifest.json");

enum class ReadResult { Ok, CannotOpen, TooLarge };

// Reads a regular file of at most maxBytes. Devices, pipes and folders are
// refused: they may never end.
ReadResult readBoundedFile(const QString& path, qint64 maxBytes, QByteArray* data)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return ReadResult::CannotOpen;
    if (info.size() > maxBytes)
        return ReadResult::TooLarge;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadResult::CannotOpen;
    // Read in pieces: the file may have grown since its size was taken.
    data->clear();
    data->reserve(int(info.size()));
    QByteArray piece(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(piece.data(), piece.size());
        if (got < 0) {
            data->clear();
            return ReadResult::CannotOpen;
        }
        if (got == 0)
            break;
        if (data->size() + got > maxBytes) {
            data->clear();
            return ReadResult::TooLarge;
        }
        data->append(piece.constData(), int(got));
    }
    return ReadResult::Ok;
}

QString absoluteClean(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// The installation folder is named after the id, so the id must be one
// plain folder name. Names starting with "." are kept for the installer's
// own working folders.
bool idIsFolderName(const QString& id)
{
    if (id.isEmpty() || id.startsWith(QLatin1Char('.')) || id.toUtf8().size() > 255)
        return false;
    for (const QChar c : id) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20
            || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// Moves the finished staging folder to target. An existing target is parked
// first and restored when the move fails, then removed. A link in the
// target's place is moved and removed as a link.
bool moveIntoPlace(const QString& staging, const QString& target, const QString& root, QString* error)
{
    const QFileInfo existing(target);
    if (!existing.exists() && !existing.isSymLink()) {
        if (QDir().rename(staging, target))
            return true;
        *error = QStringLiteral("cannot move the new installation to ") + target;
        return false;
    }
    QTemporaryDir parking(root + QStringLiteral("/.replaced-XXXXXX"));
    if (!parking.isValid()) {
        *error = QStringLiteral("cannot write to ") + root;
        return false;
    }
    const QString parked = parking.path() + QStringLiteral("/previous");
    if (!QDir().rename(target, parked)) {
        *error = QStringLiteral("cannot replace ") + target;
        return false;
    }
    if (!QDir().rename(staging, target)) {
        if (!QDir().rename(parked, target)) {
            parking.setAutoRemove(false);
            qWarning().noquote() << "[plugins] previous installation left at" << parked;
        }
        *error = QStringLiteral("cannot move the new installation to ") + target;
        return false;
    }
    return true; // the parking folder and the old installation go with it
}

} // namespace

QByteArray MarketplaceService::configuredSigningKey(QString* error)
{
    auto refuse = [error](const QString& why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    const QString text = lumensdk::userSetting(kSigningKeySetting).toString().trimmed();
    if (text.isEmpty())
        return refuse(QStringLiteral("no package signing key: the setting \"%1\" is not set").arg(kSigningKeySetting));
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return refuse(QStringLiteral("the setting \"%1\" is not hexadecimal").arg(kSigningKeySetting));
    }
    if (text.size() % 2 != 0)
        return refuse(QStringLiteral("the setting \"%1\" has an odd number of digits").arg(kSigningKeySetting));
    const QByteArray key = QByteArray::fromHex(text.toLatin1());
    if (key.size() < kMinKeyBytes)
        return refuse(QStringLiteral("the setting \"%1\" holds fewer than %2 bytes").arg(kSigningKeySetting).arg(kMinKeyBytes));
    return key;
}

InstallResult MarketplaceService::installWithConfiguredKey(const QString& packagePath, const QString& signaturePath,
                                                           const QString& pluginsRoot,
                                                           const RevocationList* revocations)
{
    QString why;
    const QByteArray key = configuredSigningKey(&why);
    if (key.isEmpty()) {
        InstallResult r;
        r.error = QStringLiteral("signature invalid: ") + why;
        qWarning().noquote() << "[plugins] install failed:" << r.error;
        return r;
    }
    return installFromPackage(packagePath, signaturePath, key, pluginsRoot, revocations);
}

InstallResult MarketplaceService::installFromPackage(const QString& packagePath, const QString& signaturePath,
                                                     const QByteArray& key, const QString& pluginsRoot,
                                                     const RevocationList* revocations)
{
    InstallResult r;
    auto fail = [&r](const QString& why) {
        r.error = why;
        qWarning().noquote() << "[plugins] install failed:" << why;
        return r;
    };

    // The signature covers the whole file; everything after works on the
    // bytes read here, never on the file again.
    QByteArray package;
    switch (readBoundedFile(packagePath, kMaxPackageBytes, &package)) {
    case ReadResult::CannotOpen:
        return fail(QStringLiteral("cannot open package: ") + packagePath);
    case ReadResult::TooLarge:
        return fail(QStringLiteral("package too large: ") + packagePath);
    case ReadResult::Ok:
        break;
    }
    QByteArray signatureText;
    const ReadResult sigRead = readBoundedFile(signaturePath, kMaxSignatureFileBytes, &signatureText);
    if (sigRead == ReadResult::CannotOpen)
        return fail(QStringLiteral("cannot open sig: ") + signaturePath);
    if (key.isEmpty())
        return fail(QStringLiteral("signature invalid: no package signing key"));
    if (sigRead == ReadResult::TooLarge || !Signature::verify(package, key, QByteArray::fromHex(signatureText)))
        return fail(QStringLiteral("signature invalid"));

    PluginPackageArchive archive(package);
    QString why;
    if (!archive.open(kMaxEntries, &why))
        return fail(archive.isZip() ? QStringLiteral("corrupt package: ") + why : QStringLiteral("manifest.json missing"));
    const int manifestIndex = archive.indexOf(kManifestName);
    if (manifestIndex < 0)
        return fail(QStringLiteral("manifest.json missing"));
    const PluginPackageArchive::Entry& manifestEntry = archive.entries().at(manifestIndex);
    if (!manifestEntry.isRegularFile)
        return fail(QStringLiteral("unsafe entry: manifest.json (not a regular file)"));
    if (manifestEntry.size > kMaxManifestBytes)
        return fail(QStringLiteral("manifest.json too large"));
    QByteArray manifestBytes;
    if (!archive.readEntry(manifestIndex, &manifestBytes, &why))
        return fail(QStringLiteral("corrupt entry: manifest.json (%1)").arg(why));
    if (manifestBytes.isEmpty())
        return fail(QStringLiteral("manifest.json missing"));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(manifestBytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("manifest json: ") + parseError.errorString());
    bool valid = false;
    r.manifest = PluginManifest::fromJson(document.object(), &valid, &why);
    if (!valid)
        return fail(why);
    if (r.manifest.sdkAbi != lumensdk::kHostSdkAbi)
        return fail(QStringLiteral("sdkAbi %1 != host %2").arg(r.manifest.sdkAbi).arg(lumensdk::kHostSdkAbi));
    QString reason;
    if (revocations && revocations->isRevoked(r.manifest.id, r.manifest.version, &reason))
        return fail(QStringLiteral("plugin revoked: ") + reason);

    if (pluginsRoot.isEmpty())
        return fail(QStringLiteral("no plug-ins folder given"));
    if (!idIsFolderName(r.manifest.id))
        return fail(QStringLiteral("plugin id cannot be used as a folder name: ") + r.manifest.id);
    const QString root = absoluteClean(pluginsRoot);
    const QString target = root + QLatin1Char('/') + r.manifest.id;

    // Every entry is checked before anything is written.
    QSet<QString> files;
    qint64 total = 0;
    for (const PluginPackageArchive::Entry& e : archive.entries()) {
        if (!e.nameIsSafe)
            return fail(QStringLiteral("unsafe entry: %1 (%2)").arg(e.name, e.nameProblem));
        if (e.isDir)
            continue;
        if (!e.isRegularFile)
            return fail(QStringLiteral("unsafe entry: %1 (not a regular file)").arg(e.name));
        if (e.size > kMaxEntryBytes)
            return fail(QStringLiteral("entry too large: %1 (%2 bytes, at most %3)").arg(e.name).arg(e.size).arg(kMaxEntryBytes));
        total += e.size;
        if (total > kMaxTotalBytes)
            return fail(QStringLiteral("package contents too large (more than %1 bytes)").arg(kMaxTotalBytes));
        files.insert(e.name);
    }
    for (const QString& file : qAsConst(files)) {
        for (int slash = file.indexOf(QLatin1Char('/')); slash > 0; slash = file.indexOf(QLatin1Char('/'), slash + 1)) {
            if (files.contains(file.left(slash)))
                return fail(QStringLiteral("unsafe entry: %1 (%2 is a file)").arg(file, file.left(slash)));
        }
    }

    if (!QDir().mkpath(root))
        return fail(QStringLiteral("cannot create plug-ins folder: ") + root);
    QTemporaryDir staging(root + QStringLiteral("/.install-XXXXXX"));
    if (!staging.isValid())
        return fail(QStringLiteral("cannot write to ") + root);
    for (int i = 0; i < archive.entries().size(); ++i) {
        const PluginPackageArchive::Entry& e = archive.entries().at(i);
        if (e.isDir)
            continue;
        QByteArray data;
        if (!archive.readEntry(i, &data, &why))
            return fail(QStringLiteral("corrupt entry: %1 (%2)").arg(e.name, why));
        const QString out = staging.path() + QLatin1Char('/') + e.name;
        if (!QDir().mkpath(QFileInfo(out).path()))
            return fail(QStringLiteral("cannot write ") + e.name);
        if (!lumensdk::writeFileAtomically(out, data, &why))
            return fail(QStringLiteral("cannot write %1: %2").arg(e.name, why));
        QFile::setPermissions(out, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                       | QFileDevice::ReadOther);
    }
    QFile::setPermissions(staging.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                              | QFileDevice::ReadOther | QFileDevice::ExeOther);
    if (!moveIntoPlace(staging.path(), target, root, &why))
        return fail(why);
    staging.setAutoRemove(false); // it is the installation now

    r.installDir = target;
    r.ok = true;
    qInfo().noquote() << "[plugins] installed" << r.manifest.id << r.manifest.version << "into" << target;
    return r;
}

bool MarketplaceService::uninstall(const QString& installDir, const QString& pluginsRoot, QString* error)
{
    auto refuse = [error](const QString& why) {
        if (error)
            *error = why;
        qWarning().noquote() << "[plugins] uninstall refused:" << why;
        return false;
    };
    if (installDir.isEmpty())
        return refuse(QStringLiteral("no installation folder given"));
    if (pluginsRoot.isEmpty())
        return refuse(QStringLiteral("no plug-ins folder given"));
    const QString dir = absoluteClean(installDir);
    const QString root = absoluteClean(pluginsRoot);
    const QFileInfo info(dir);
    const QString parent = info.path();
    bool inRoot = dir != root && !info.fileName().isEmpty() && parent == root;
    if (!inRoot && dir != root) {
        // The same folder reached through another spelling (a linked root).
        const QString parentCanonical = QFileInfo(parent).canonicalFilePath();
        inRoot = !parentCanonical.isEmpty() && parentCanonical == QFileInfo(root).canonicalFilePath()
                 && !info.fileName().isEmpty();
    }
    if (!inRoot)
        return refuse(QStringLiteral("%1 is not a folder inside the plug-ins folder %2").arg(dir, root));

    if (info.isSymLink()) {
        QFile::remove(dir);
        return !QFileInfo(dir).isSymLink();
    }
    if (!info.exists())
        return true;
    if (!info.isDir())
        return refuse(QStringLiteral("%1 is not a folder").arg(dir));
    QDir(dir).removeRecursively();
    const bool gone = !QFileInfo::exists(dir);
    if (gone)
        qInfo().noquote() << "[plugins] uninstalled" << dir;
    else
        qWarning().noquote() << "[plugins] could not remove all of" << dir;
    return gone;
}
