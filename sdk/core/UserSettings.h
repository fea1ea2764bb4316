#pragma once

#include "lumenkit_global.h"

#include <QString>
#include <QVariant>

namespace lumensdk {

// The per-user settings file (organisation and application "Revudazede")
// as the program uses it from the window thread, which must never wait for
// the disk. A Qt settings object syncs its changes on the thread that made
// it, waiting on the file's lock while another writer holds it (another
// program, or a sync on the writers' thread), and every settings object of
// the same file waits for a sync under way in this process. So reads come
// from memory, and a write changes memory at once and reaches the file on
// the writers' thread (runAfterLaterCommits), in the order written.
//
// The values are read once, and again at a read after the file was changed
// other than by a write of this process (another program, a test), while no
// write is handed over. Thread-safe; the store's mutex is a leaf.

LUMENKIT_EXPORT QVariant userSetting(const QString& key, const QVariant& fallback = QVariant());
LUMENKIT_EXPORT bool hasUserSetting(const QString& key);

// Sets (or removes: the key and every key under it) in memory now and in
// the file later. False, with the reason in why, when the file cannot be
// written (no regular file, no permission) or the last write of it failed;
// the value holds for this run then and the file gets it with a later
// write that succeeds. A write that fails on the writers' thread is logged.
LUMENKIT_EXPORT bool setUserSetting(const QString& key, const QVariant& value, QString* why = nullptr);
LUMENKIT_EXPORT bool removeUserSetting(const QString& key, QString* why = nullptr);

// Reads the file again (after every write handed over has landed).
LUMENKIT_EXPORT void reloadUserSettings();

// The settings file's path (found without opening a settings object, whose
// constructor reads the file), and whether what stands there and at its
// lock may be opened: false, with why, for a FIFO or anything else that is
// no regular file (a settings object would wait there for good).
LUMENKIT_EXPORT QString userSettingsFile();
LUMENKIT_EXPORT bool userSettingsFileUsable(QString* why = nullptr);

// Waits, at most timeoutMs, for the settings writes handed over so far to
// land in the file (before a process ends on its own). False on timeout.
LUMENKIT_EXPORT bool waitForUserSettingsWrites(int timeoutMs);

} // namespace lumensdk
