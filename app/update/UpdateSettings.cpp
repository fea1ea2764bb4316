#include "UpdateSettings.h"

#include "AtomicFileWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

#include <climits>
#include <cmath>

#include "DataRoot.h"
#include "ReadableFile.h"

namespace UpdateSettingsKeys {
const char* const kVersionListUrl = "versionListUrl";
const char* const kControllerCatalogUrl = "controllerCatalogUrl";
const char* const kTransferTimeoutMs = "transferTimeoutMs";
const char* const kCheckOnStart = "checkOnStart";
const char* const kManifestKey = "manifestKey";
const char* const kFirmwarePackageKey = "firmwarePackageKey";
const char* const kFirmwarePacketKey = "firmwarePacketKey";
} // namespace UpdateSettingsKeys

namespace {

enum class FileState { Missing, Valid, Corrupt };

constexpr qint64 kMaxSettingsFileBytes = qint64(1) << 20;

// Reads update.json; object is filled only for a valid file.
FileState readSettingsFile(const QString& path, QJsonObject* object, QString* problem)
{
    QFile file(path);
    if (!file.exists())
        return FileState::Missing;
    // A settings file is small; a FIFO or a device here would hold the
    // start for good, a huge file its memory.
    if (!lumensdk::isReadableRegularFile(path, kMaxSettingsFileBytes, problem))
        return FileState::Corrupt;
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return FileState::Corrupt;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *problem = QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return FileState::Corrupt;
    }
    if (!doc.isObject()) {
        *problem = QStringLiteral("the document is not a JSON object");
        return FileState::Corrupt;
    }
    *object = doc.object();
    return FileState::Valid;
}

void logBadValue(const char* key, const QJsonValue& value)
{
    const QByteArray shown = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    qWarning().noquote() << QStringLiteral("[update] update.json: unusable value %1 for \"%2\"; the default stays")
                                .arg(QString::fromUtf8(shown.mid(1, shown.size() - 2)), QLatin1String(key));
}

// Only plain HTTP(S) addresses reach the downloader from the settings.
void readUrl(const QJsonObject& o, const char* key, QUrl* out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return;
    if (v.isString() && v.toString().trimmed().isEmpty()) {
        *out = QUrl();
        return;
    }
    const QUrl url(v.toString().trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!v.isString() || !url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        logBadValue(key, v);
        return;
    }
    *out = url;
}

// An integral JSON number within [lo, hi].
void readInt(const QJsonObject& o, const char* key, int lo, int hi, int* out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return;
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || std::floor(d) != d || d < lo || d > hi) {
        logBadValue(key, v);
        return;
    }
    *out = static_cast<int>(d);
}

void readBool(const QJsonObject& o, const char* key, bool* out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return;
    if (!v.isBool()) {
        logBadValue(key, v);
        return;
    }
    *out = v.toBool();
}

// Keeps a readable copy of a file that is about to be replaced.
bool keepCorruptCopy(const QString& path, QString* error)
{
    const QString base = path + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString copy = base;
    for (int i = 1; QFileInfo::exists(copy) && i < 100; ++i)
        copy = base + QLatin1Char('-') + QString::number(i);
    QFile source(path);
    if (!source.copy(copy)) {
        *error = QStringLiteral("cannot keep a copy of the unreadable %1: %2").arg(path, source.errorString());
        return false;
    }
    qWarning().noquote() << QStringLiteral("[update] unreadable update.json kept as %1").arg(copy);
    return true;
}

} // namespace

QString updateSettingsPath()
{
    return lumensdk::dataRoot() + QStringLiteral("/Config/update.json");
}

QString updateWorkFolder()
{
    return lumensdk::dataRoot() + QStringLiteral("/Update");
}

QString updateStagingFolder()
{
    return updateStagingFolderIn(lumensdk::dataRoot());
}

QString updateStagingFolderIn(const QString& dataRoot)
{
    return dataRoot + QStringLiteral("/Update/staging");
}

UpdateSettings loadUpdateSettings()
{
    using namespace UpdateSettingsKeys;
    UpdateSettings s;
    const QString path = updateSettingsPath();
    QJsonObject o;
    QString problem;
    switch (readSettingsFile(path, &o, &problem)) {
    case FileState::Missing:
        return s;
    case FileState::Corrupt:
        qWarning().noquote() << QStringLiteral("[update] cannot read %1 (%2); using the built-in update settings").arg(path, problem);
        return s;
    case FileState::Valid:
        break;
    }
    readUrl(o, kVersionListUrl, &s.versionListUrl);
    readUrl(o, kControllerCatalogUrl, &s.controllerCatalogUrl);
    readInt(o, kTransferTimeoutMs, 1, INT_MAX, &s.transferTimeoutMs);
    readBool(o, kCheckOnStart, &s.checkOnStart);
    readInt(o, kManifestKey, 0, 255, &s.manifestKey);
    // Keys are never logged, not even when unusable.
    const QJsonValue packageKey = o.value(QLatin1String(kFirmwarePackageKey));
    if (packageKey.isString())
        s.firmwarePackageKey = packageKey.toString();
    const QJsonValue packetKey = o.value(QLatin1String(kFirmwarePacketKey));
    if (packetKey.isString())
        s.firmwarePacketKey = packetKey.toString();
    return s;
}

bool saveUpdateSettings(const UpdateSettings& s, QString* error)
{
    using namespace UpdateSettingsKeys;
    QString dummy;
    QString& err = error ? *error : dummy;
    const QString path = updateSettingsPath();

    QJsonObject existing;
    QString problem;
    if (readSettingsFile(path, &existing, &problem) == FileState::Corrupt && !keepCorruptCopy(path, &err))
        return false;

    QJsonObject o;
    o.insert(QLatin1String(kVersionListUrl), s.versionListUrl.toString());
    o.insert(QLatin1String(kControllerCatalogUrl), s.controllerCatalogUrl.toString());
    o.insert(QLatin1String(kTransferTimeoutMs), s.transferTimeoutMs);
    o.insert(QLatin1String(kCheckOnStart), s.checkOnStart);
    o.insert(QLatin1String(kManifestKey), s.manifestKey);
    if (!s.firmwarePackageKey.isEmpty())
        o.insert(QLatin1String(kFirmwarePackageKey), s.firmwarePackageKey);
    if (!s.firmwarePacketKey.isEmpty())
        o.insert(QLatin1String(kFirmwarePacketKey), s.firmwarePacketKey);

    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        err = QStringLiteral("cannot create the folder of %1").arg(path);
        return false;
    }
    return lumensdk::writeOwnFileAtomically(path, QJsonDocument(o).toJson(QJsonDocument::Indented), &err);
}
