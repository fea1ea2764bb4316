#pragma once

#include <QList>
#include <QString>

// One firmware version of the controller firmware catalogue.
struct ControllerFirmwareEntry
{
    QString model;
    QString firmwareVersion;
    QString hardwareVersion;
    QString url;
    QString localPath;
    // SHA-256 of the package as hexadecimal text, from the optional fourth
    // field of the line; empty when the catalogue gives none.
    QString sha256;
};

struct ParsedControllerConfig
{
    QList<ControllerFirmwareEntry> entries;
    bool ok = false;
    QString error;
};

// The version tagged "_<tag>_" in a package file name, with a leading "V"
// when it has none; empty without such a tag.
QString extractTaggedVersion(const QString& fileName, const QString& tag);
// Reads, deletes and parses a downloaded catalogue. Local paths lie inside
// appDir + "/Controller". Safe on any thread.
ParsedControllerConfig decryptAndParseControllerConfig(const QString& filePath, const QString& appDir);
// Whether the file's SHA-256 equals the hexadecimal text (any case); true
// when the text is empty (the catalogue gave no digest).
bool firmwarePackageMatchesSha256(const QString& filePath, const QString& sha256Hex);
