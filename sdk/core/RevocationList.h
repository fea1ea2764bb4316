#pragma once

// Plug-in version ranges that must not be installed, in their JSON form.

#include "lumenkit_global.h"

#include <QJsonObject>
#include <QList>
#include <QString>

class LUMENKIT_EXPORT RevocationList
{
public:
    static const QLatin1String kRevokedKey;
    static const QLatin1String kIdKey;
    static const QLatin1String kMinVersionKey;
    static const QLatin1String kMaxVersionKey;
    static const QLatin1String kReasonKey;

    struct Entry
    {
        QString id;         // never empty in a list read from JSON
        QString minVersion; // inclusive; empty: no lower bound
        QString maxVersion; // inclusive; empty: no upper bound
        QString reason;
    };

    // {"revoked": [...]}; empty bounds and reasons are left out.
    QJsonObject toJson() const;

    // Replaces the list. An element without an id ends the read with
    // "revoked entry missing id"; the entries before it stay.
    bool loadFromJson(const QJsonObject& document, QString* error = nullptr);

    // The first entry for this id (exact, case-sensitive) whose range holds
    // the version wins; its reason goes to *reason. *reason is untouched when
    // nothing matches.
    bool isRevoked(const QString& id, const QString& version, QString* reason = nullptr) const;

    const QList<Entry>& entries() const { return m_entries; }

private:
    QList<Entry> m_entries;
};
