#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Confirmed controller models, remembered per MAC address so that a
// controller in bootloader mode (which may announce a wrong or generic model)
// is never given firmware for another model. A small INI file read and
// written on demand; nothing is cached in memory.
//
// File layout: one group per MAC key below "identity" with the keys
// "model", "source" and "updatedAt" (local time, ISO 8601).

namespace controller_identity_keys {
constexpr const char* kFile = "/Config/controller_identity.ini";
constexpr const char* kGroup = "identity";
constexpr const char* kModel = "model";
constexpr const char* kSource = "source";
constexpr const char* kUpdatedAt = "updatedAt";
// Suffix of the copy kept of a damaged file.
constexpr const char* kDamagedSuffix = ".corrupt";
} // namespace controller_identity_keys

struct ControllerIdentity
{
    QString model;
    QString source;
    QDateTime updatedAt;

    bool isEmpty() const { return model.isEmpty(); }
};

// dataRoot() + "/Config/controller_identity.ini".
QString defaultControllerIdentityPath();
// The trimmed path, or the default when it is empty.
QString resolveControllerIdentityPath(const QString& path);
// The MAC text upper-cased with only the hex digits kept
// ("aa:bb:cc:00:11:22" -> "AABBCC001122"); empty when none remain.
QString normalizeControllerMac(const QString& mac);

// The identity of the first MAC, in list order, that has a non-empty model.
// Empty when the file is missing, damaged or knows none of the MACs.
ControllerIdentity loadControllerIdentity(const QStringList& macs, const QString& path = QString());
// Writes model, source and the current time for every usable MAC. Nothing
// (and true) when the trimmed model or the list is empty. False when the file
// could not be written.
bool saveControllerIdentity(
    const QStringList& macs, const QString& model, const QString& source, const QString& path = QString());
// The distinct model names of the file (case-insensitive), sorted without
// regard to case.
QStringList listControllerIdentityModels(const QString& path = QString());
// Removes the groups of the MACs. False when the file could not be written.
bool clearControllerIdentity(const QStringList& macs, const QString& path = QString());

// True when the name belongs to the controller family: trimmed, upper-cased,
// without ' ', '-' and '_', it starts with "NIMBUS".
bool isNimbusControllerName(const QString& name);
// True when two model names denote the same model: equal (ignoring case and
// surrounding blanks), or the shorter one (more than three characters) is a
// prefix of the longer one followed by a character that is not a letter.
bool controllerModelsMatch(const QString& a, const QString& b);
