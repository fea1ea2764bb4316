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
// Threads: the GUI thread writes, the sender thread and transfer workers
// read. Every function below holds one process-wide mutex while it is inside
// the group, so the shared settings object never changes its group under
// another thread. The mutex is a leaf: nothing else is locked while it is
// held, and it is never taken while the network object's interface-cache
// mutex is held.

namespace bind_settings_keys {
constexpr const char* kGroup = "Network";
constexpr const char* kUdpList = "bindIpv4UdpList";
constexpr const char* kUdpSingle = "bindIpv4Udp";
constexpr const char* kAi = "bindIpv4Ai";
constexpr const char* kShared = "bindIpv4";
} // namespace bind_settings_keys

// The process-wide settings object (organisation and application
// "Revudazede"), created on first use and destroyed at process exit. Code
// outside this file that touches it must not enter the group "Network".
QSettings& bindSettingsStore();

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
