#include "BindSettings.h"

#include "UserSettings.h"

#include <mutex>

namespace {

using namespace bind_settings_keys;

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

} // namespace

QSettings& bindSettingsStore()
{
    static QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Revudazede"),
        QStringLiteral("Revudazede"));
    return store;
}

namespace {

QString key(const char* name)
{
    return QLatin1String(kGroup) + QLatin1Char('/') + QLatin1String(name);
}

// Reads the stored forms (see the header for the older ones), from the
// settings kept in memory.
Values readStore()
{
    using lumensdk::hasUserSetting;
    using lumensdk::userSetting;
    Values v;
    v.loaded = true;
    if (hasUserSetting(key(kUdpList)))
        v.udp = cleanList(userSetting(key(kUdpList)).toStringList());
    else if (hasUserSetting(key(kUdpSingle)))
        v.udp = singleEntry(userSetting(key(kUdpSingle)).toString());
    // Saved in the newer form without a UDP address: none.
    else if (!hasUserSetting(key(kAi)))
        v.udp = singleEntry(userSetting(key(kShared)).toString());
    if (hasUserSetting(key(kAi)))
        v.ai = userSetting(key(kAi)).toString().trimmed();
    else if (!hasUserSetting(key(kUdpSingle)))
        v.ai = userSetting(key(kShared)).toString().trimmed();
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
    lumensdk::reloadUserSettings();
    const Values read = readStore();
    std::lock_guard<std::mutex> lock(valuesMutex());
    values() = read;
}

namespace {

// What readers use from now on.
void keepStored()
{
    const Values read = readStore();
    std::lock_guard<std::mutex> lock(valuesMutex());
    values() = read;
}

} // namespace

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
    // In memory now, in the file on the writers' thread: the window never
    // waits on the settings file's lock.
    const QStringList clean = cleanList(addresses);
    lumensdk::removeUserSetting(key(kShared));
    lumensdk::removeUserSetting(key(kUdpSingle));
    if (clean.isEmpty())
        lumensdk::removeUserSetting(key(kUdpList));
    else
        lumensdk::setUserSetting(key(kUdpList), clean);
    keepStored(); // the older keys are gone
}

void saveAiBindIpv4(const QString& address)
{
    const QString value = address.trimmed();
    lumensdk::removeUserSetting(key(kShared));
    if (value.isEmpty())
        lumensdk::removeUserSetting(key(kAi));
    else
        lumensdk::setUserSetting(key(kAi), value);
    keepStored();
}
