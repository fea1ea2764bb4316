#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

// Which local IPv4 addresses the program sends from: any number for
// controller UDP traffic, at most one for the AI features' HTTPS requests.
// An empty list or text means "let the system choose".
//
// The values live in the per-user settings group "Network". Older
// installations stored one address under "bindIpv4Udp", or one address for
// both kinds of traffic under "bindIpv4"; reading migrates from both and the
// first save in the new form removes them.
//
// Threads: the GUI thread writes, the sender thread, the datagram handlers
// and transfer workers read. The values are read from the settings once and
// kept in memory; a save updates them. So a reader never opens the settings
// file, whose lock another thread may hold while the disk syncs it; a save
// goes through the program's settings in memory (UserSettings.h), which
// reach the file on the writers' thread. The kept values have a mutex of
// their own, a leaf held only to copy them, never taken while the network
// object's interface-cache mutex is held.

namespace bind_settings_keys {
constexpr const char* kGroup = "Network";
constexpr const char* kUdpList = "bindIpv4UdpList";
constexpr const char* kUdpSingle = "bindIpv4Udp";
constexpr const char* kAi = "bindIpv4Ai";
constexpr const char* kShared = "bindIpv4";
} // namespace bind_settings_keys

// A settings object of the file (organisation and application
// "Revudazede"), created on first use and destroyed at process exit, for
// tests that write the file as another program would; the program itself
// does not use it.
QSettings& bindSettingsStore();

// Reads the stored values again (the settings file included), for settings
// changed other than through the functions here (tests, an imported
// settings file).
void reloadBindSettings();

// The UDP addresses, trimmed, without empty or repeated entries, in the
// order chosen.
QStringList loadUdpBindIpv4List();
// The first UDP address, or empty.
QString loadUdpBindIpv4();
// The AI address, or empty.
QString loadAiBindIpv4();

// Stores the cleaned list (removes the key when it is empty) and drops the
// older single-address keys.
void saveUdpBindIpv4List(const QStringList& addresses);
// Stores the trimmed address (removes the key when it is empty) and drops the
// oldest shared key.
void saveAiBindIpv4(const QString& address);
