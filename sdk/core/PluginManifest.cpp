#include "PluginManifest.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QVector>

const QLatin1String PluginManifest::kManifestVersionKey("manifestVersion");
const QLatin1String PluginManifest::kKindKey("kind");
const QLatin1String PluginManifest::kIdKey("id");
const QLatin1String PluginManifest::kVersionKey("version");
const QLatin1String PluginManifest::kDisplayNameKey("displayName");
const QLatin1String PluginManifest::kCategoryKey("category");
const QLatin1String PluginManifest::kSdkAbiKey("sdkAbi");
const QLatin1String PluginManifest::kLegacyRTypeKey("legacyRType");
const QLatin1String PluginManifest::kDependenciesKey("dependencies");
const QLatin1String PluginManifest::kBinariesKey("binaries");
const QLatin1String PluginManifest::kEntryKey("entry");

namespace {

int leadingNumber(const QStringRef& part)
{
    int digits = 0;
    while (digits < part.size() && part.at(digits) >= QLatin1Char('0') && part.at(digits) <= QLatin1Char('9'))
        ++digits;
    if (digits == 0)
        return 0;
    bool ok = false;
    const int value = part.left(digits).toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

VersionTriple parseVersionTriple(const QString& version)
{
    VersionTriple triple{{0, 0, 0}};
    const QVector<QStringRef> parts = version.splitRef(QLatin1Char('.'));
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        triple[size_t(i)] = leadingNumber(parts.at(i));
    return triple;
}

PluginManifest PluginManifest::fromJson(const QJsonObject& object, bool* ok, QString* error)
{
    PluginManifest m;
    m.manifestVersion = object.value(kManifestVersionKey).toInt(1);
    m.kind = object.value(kKindKey).toString();
    m.id = object.value(kIdKey).toString();
    m.version = object.value(kVersionKey).toString();
    m.displayName = object.value(kDisplayNameKey).toObject();
    m.category = object.value(kCategoryKey).toString();
    m.sdkAbi = object.value(kSdkAbiKey).toInt(0);
    m.legacyRType = object.value(kLegacyRTypeKey).toInt(0);
    const QJsonArray deps = object.value(kDependenciesKey).toArray();
    for (const QJsonValue& dep : deps) {
        if (dep.isString())
            m.dependencies.append(dep.toString());
        else if (dep.isObject())
            m.dependencies.append(dep.toObject().value(kIdKey).toString());
    }
    m.binaries = object.value(kBinariesKey).toObject();
    m.entry = object.value(kEntryKey).toString();

    QString why;
    const bool valid = m.isValid(&why);
    if (ok)
        *ok = valid;
    if (!valid && error)
        *error = why;
    return m;
}

bool PluginManifest::isValid(QString* error) const
{
    QString why;
    if (manifestVersion < 1)
        why = QStringLiteral("manifestVersion < 1");
    else if (kind != QLatin1String("effect") && kind != QLatin1String("feature"))
        why = QStringLiteral("kind must be \"effect\" or \"feature\"");
    else if (id.trimmed().isEmpty())
        why = QStringLiteral("id is empty");
    else
        return true;
    if (error)
        *error = why;
    return false;
}
