#include "RevocationList.h"

#include "PluginManifest.h"

#include <QJsonArray>
#include <QJsonValue>

const QLatin1String RevocationList::kRevokedKey("revoked");
const QLatin1String RevocationList::kIdKey("id");
const QLatin1String RevocationList::kMinVersionKey("minVersion");
const QLatin1String RevocationList::kMaxVersionKey("maxVersion");
const QLatin1String RevocationList::kReasonKey("reason");

QJsonObject RevocationList::toJson() const
{
    QJsonArray revoked;
    for (const Entry& e : m_entries) {
        QJsonObject o;
        o.insert(kIdKey, e.id);
        if (!e.minVersion.isEmpty())
            o.insert(kMinVersionKey, e.minVersion);
        if (!e.maxVersion.isEmpty())
            o.insert(kMaxVersionKey, e.maxVersion);
        if (!e.reason.isEmpty())
            o.insert(kReasonKey, e.reason);
        revoked.append(o);
    }
    QJsonObject document;
    document.insert(kRevokedKey, revoked);
    return document;
}

bool RevocationList::loadFromJson(const QJsonObject& document, QString* error)
{
    m_entries.clear();
    const QJsonArray revoked = document.value(kRevokedKey).toArray();
    for (const QJsonValue& value : revoked) {
        const QJsonObject o = value.toObject();
        Entry e;
        e.id = o.value(kIdKey).toString();
        e.minVersion = o.value(kMinVersionKey).toString();
        e.maxVersion = o.value(kMaxVersionKey).toString();
        e.reason = o.value(kReasonKey).toString();
        if (e.id.isEmpty()) {
            if (error)
                *error = QStringLiteral("revoked entry missing id");
            return false;
        }
        m_entries.append(e);
    }
    return true;
}

bool RevocationList::isRevoked(const QString& id, const QString& version, QString* reason) const
{
    const VersionTriple v = parseVersionTriple(version);
    for (const Entry& e : m_entries) {
        if (e.id != id)
            continue;
        if (!e.minVersion.isEmpty() && v < parseVersionTriple(e.minVersion))
            continue;
        if (!e.maxVersion.isEmpty() && parseVersionTriple(e.maxVersion) < v)
            continue;
        if (reason)
            *reason = e.reason;
        return true;
    }
    return false;
}
