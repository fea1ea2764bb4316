#pragma once

// The "manifest.json" of a plug-in package and the version numbers that
// packages, revocation lists and the store compare.

#include "lumenkit_global.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>

// Three version components, compared component by component (std::array
// compares lexicographically, which is exactly that).
using VersionTriple = std::array<int, 3>;

// "1.10.2-beta" -> {1, 10, 2}: each of the first three "."-separated parts is
// read as its leading ASCII digits; a missing part, a part without leading
// digits or one that does not fit an int counts as 0. Parts after the third
// are ignored.
LUMENKIT_EXPORT VersionTriple parseVersionTriple(const QString& version);

// Plain value type; fields carry the names of their JSON keys.
struct LUMENKIT_EXPORT PluginManifest
{
    // JSON keys, declared once for reader and tooling.
    static const QLatin1String kManifestVersionKey;
    static const QLatin1String kKindKey;
    static const QLatin1String kIdKey;
    static const QLatin1String kVersionKey;
    static const QLatin1String kDisplayNameKey;
    static const QLatin1String kCategoryKey;
    static const QLatin1String kSdkAbiKey;
    static const QLatin1String kLegacyRTypeKey;
    static const QLatin1String kDependenciesKey;
    static const QLatin1String kBinariesKey;
    static const QLatin1String kEntryKey;

    int manifestVersion = 0;
    QString kind;            // "effect" or "feature"
    QString id;
    QString version;
    QJsonObject displayName; // by language key, "en" and "zh"
    QString category;
    int sdkAbi = 0;
    int legacyRType = 0;
    QStringList dependencies;
    QJsonObject binaries;    // carried along, not interpreted
    QString entry;           // carried along, not interpreted

    // Fills every field from the object (missing keys or keys of another type
    // take their defaults), then validates. The manifest is returned in full
    // also when it is invalid; the verdict goes to *ok and the first failing
    // test's text to *error (left untouched for a valid manifest).
    static PluginManifest fromJson(const QJsonObject& object, bool* ok = nullptr, QString* error = nullptr);

    // First failing test wins: "manifestVersion < 1", the kind test, "id is empty".
    bool isValid(QString* error = nullptr) const;
};
