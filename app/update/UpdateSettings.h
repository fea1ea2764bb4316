#pragma once

#include <QString>
#include <QUrl>

#include "UpdateManifestCodec.h"

// Settings of the update flow, read from "/Config/update.json" below the data
// root. Every field has a built-in default; a key present in the file with a
// usable value overrides it.
//
// The server addresses have no built-in default: the product's update server
// is not part of the program, so an empty address means "not configured" and
// the flows that need it report that instead of contacting anything.
struct UpdateSettings
{
    // Address of "UpdateVersionsFile.list" (the program's update check).
    QUrl versionListUrl;
    // Address of the controller firmware catalogue.
    QUrl controllerCatalogUrl;
    // Transfer time-out of each download, in milliseconds.
    int transferTimeoutMs = 15000;
    // Whether the main window runs the update check once at start-up.
    bool checkOnStart = true;
    // One-byte key of the legacy scrambled manifest form (0..255).
    int manifestKey = UpdateManifest::kDefaultLegacyKey;
    // Key of the controller firmware package scrambling (".fwx"). No
    // default: it belongs to whoever produces the packages, and until it is
    // set no package can be read.
    QString firmwarePackageKey;
    // Overrides the built-in key of the firmware transfer's block cipher;
    // empty: the built-in key.
    QString firmwarePacketKey;
};

// Key names of update.json, declared once for the reader and the writer.
namespace UpdateSettingsKeys {
extern const char* const kVersionListUrl;       // "versionListUrl"
extern const char* const kControllerCatalogUrl; // "controllerCatalogUrl"
extern const char* const kTransferTimeoutMs;    // "transferTimeoutMs"
extern const char* const kCheckOnStart;         // "checkOnStart"
extern const char* const kManifestKey;          // "manifestKey"
extern const char* const kFirmwarePackageKey;   // "firmwarePackageKey"
extern const char* const kFirmwarePacketKey;    // "firmwarePacketKey"
} // namespace UpdateSettingsKeys

// dataRoot() + "/Config/update.json".
QString updateSettingsPath();

// dataRoot() + "/Update": downloaded version lists and packages, and the
// staging folder handed to the Upgrade program.
QString updateWorkFolder();
// updateWorkFolder() + "/staging": the update laid out like the program folder.
QString updateStagingFolder();
// The same folder below a given data root.
QString updateStagingFolderIn(const QString& dataRoot);

// Built-in defaults overridden from update.json. A missing file gives the
// defaults silently; an unreadable or malformed file gives one log line and
// the defaults; a key with an unusable value is logged and keeps its default
// while the other keys still apply.
UpdateSettings loadUpdateSettings();

// Writes the settings as a whole document. When the existing file cannot be
// parsed it is first copied beside itself ("update.json.corrupt-<time>") so the
// user's text is never lost; if that copy fails nothing is written.
bool saveUpdateSettings(const UpdateSettings& settings, QString* error);
