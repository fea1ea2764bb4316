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

// What the settings hold, read once and kept: a datagram's or a frame's
// reader never opens the settings file, whose lock another thread may hold
// while the disk syncs. Guarded by its own mutex, a leaf held only to copy.
struct Values
{
    bool loaded = false;
    QStringList udp;
    QString ai;
};

std::mutex& valuesMutex()
{
    static std::mutex mutex;
    return mutex;
}

Values& values()
{
    static Values v;
    return v;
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

namespace {

// Reads the stored forms (see the header for the older ones).
Values readStore()
{
    GroupScope scope;
    QSettings& s = scope.store();
    Values v;
    v.loaded = true;
    if (s.contains(QLatin1String(kUdpList)))
        v.udp = cleanList(s.value(QLatin1String(kUdpList)).toStringList());
    else if (s.contains(QLatin1String(kUdpSingle)))
        v.udp = singleEntry(s.value(QLatin1String(kUdpSingle)).toString());
    // Saved in the newer form without a UDP address: none.
    else if (!s.contains(QLatin1String(kAi)))
        v.udp = singleEntry(s.value(QLatin1String(kShared)).toString());
    if (s.contains(QLatin1String(kAi)))
        v.ai = s.value(QLatin1String(kAi)).toString().trimmed();
    else if (!s.contains(QLatin1String(kUdpSingle)))
        v.ai = s.value(QLatin1String(kShared)).toString().trimmed();
    return v;
}

Values current()
{
    {
        std::lock_guard<std::mutex> lock(valuesMutex());
        if (values().loaded)
            return values();
    }
    // The first read (at start-up, before any datagram or frame).
    const Values read = readStore();
    std::lock_guard<std::mutex> lock(valuesMutex());
    if (!values().loaded)
        values() = read;
    return values();
}

} // namespace

void reloadBindSettings()
{
    const Values read = readStore();
    std::lock_guard<std::mutex> lock(valuesMutex());
    values() = read;
}

QStringList loadUdpBindIpv4List()
{
    return current().udp;
}

QString loadUdpBindIpv4()
{
    const QStringList list = loadUdpBindIpv4List();
    return list.isEmpty() ? QString() : list.first();
}

QString loadAiBindIpv4()
{
    return current().ai;
}

void saveUdpBindIpv4List(const QStringList& addresses)
{
    const QStringList clean = cleanList(addresses);
    {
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
    // What readers use from now on (the older keys are gone).
    reloadBindSettings();
}

void saveAiBindIpv4(const QString& address)
{
    const QString value = address.trimmed();
    {
        GroupScope scope;
        QSettings& s = scope.store();
        s.remove(QLatin1String(kShared));
        if (value.isEmpty())
            s.remove(QLatin1String(kAi));
        else
            s.setValue(QLatin1String(kAi), value);
        s.sync();
    }
    reloadBindSettings();
}
