#include "BindSettings.h"

#include <mutex>

namespace {

using namespace bind_settings_keys;

// A standard mutex rather than QMutex: its locking is visible to
// ThreadSanitizer, which cannot see inside the uninstrumented Qt library.
std::mutex& bindSettingsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Trimmed, non-empty, first occurrence kept (exact comparison).
QStringList cleanList(const QStringList& raw)
{
    QStringList out;
    for (const QString& entry : raw) {
        const QString value = entry.trimmed();
        if (!value.isEmpty() && !out.contains(value))
            out.append(value);
    }
    return out;
}

QStringList singleEntry(const QString& value)
{
    const QString trimmed = value.trimmed();
    return trimmed.isEmpty() ? QStringList() : QStringList{trimmed};
}

// Enters the group for the life of the object, under the mutex.
class GroupScope
{
public:
    GroupScope()
        : m_lock(bindSettingsMutex())
        , m_store(bindSettingsStore())
    {
        m_store.beginGroup(QLatin1String(kGroup));
    }
    ~GroupScope() { m_store.endGroup(); }
    GroupScope(const GroupScope&) = delete;
    GroupScope& operator=(const GroupScope&) = delete;

    QSettings& store() { return m_store; }

private:
    std::lock_guard<std::mutex> m_lock;
    QSettings& m_store;
};

} // namespace

QSettings& bindSettingsStore()
{
    static QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Revudazede"),
        QStringLiteral("Revudazede"));
    return store;
}

QStringList loadUdpBindIpv4List()
{
    GroupScope scope;
    QSettings& s = scope.store();
    if (s.contains(QLatin1String(kUdpList)))
        return cleanList(s.value(QLatin1String(kUdpList)).toStringList());
    if (s.contains(QLatin1String(kUdpSingle)))
        return singleEntry(s.value(QLatin1String(kUdpSingle)).toString());
    // Saved in the newer form without a UDP address.
    if (s.contains(QLatin1String(kAi)))
        return QStringList();
    return singleEntry(s.value(QLatin1String(kShared)).toString());
}

QString loadUdpBindIpv4()
{
    const QStringList list = loadUdpBindIpv4List();
    return list.isEmpty() ? QString() : list.first();
}

QString loadAiBindIpv4()
{
    GroupScope scope;
    QSettings& s = scope.store();
    if (s.contains(QLatin1String(kAi)))
        return s.value(QLatin1String(kAi)).toString().trimmed();
    if (s.contains(QLatin1String(kUdpSingle)))
        return QString();
    return s.value(QLatin1String(kShared)).toString().trimmed();
}

void saveUdpBindIpv4List(const QStringList& addresses)
{
    const QStringList clean = cleanList(addresses);
    GroupScope scope;
    QSettings& s = scope.store();
    s.remove(QLatin1String(kShared));
    s.remove(QLatin1String(kUdpSingle));
    if (clean.isEmpty())
        s.remove(QLatin1String(kUdpList));
    else
        s.setValue(QLatin1String(kUdpList), clean);
    s.sync();
}

void saveAiBindIpv4(const QString& address)
{
    const QString value = address.trimmed();
    GroupScope scope;
    QSettings& s = scope.store();
    s.remove(QLatin1String(kShared));
    if (value.isEmpty())
        s.remove(QLatin1String(kAi));
    else
        s.setValue(QLatin1String(kAi), value);
    s.sync();
}
