#pragma once

#include "lumenkit_global.h"

#include <QString>
#include <QStringList>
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

// The settings file may be a link (a dotfiles folder): it is read where the
// link ends, and a write replaces the file at the end in that file's own
// folder (created new, synced, renamed over it), so the link stays a link.
// Only what ends at no regular file (a FIFO, a folder, a loop of links) is
// refused.
//
// Sets (or removes: the key and every key under it) in memory now and in
// the file later. False, with the reason in why, when the file cannot be
// written (no regular file, no permission) or the last write of it failed;
// the value holds in memory then and is written again with the next
// change, on a timer (a full disk that gets space back) and at the quit
// (flushUserSettings). A write that fails on the writers' thread is logged.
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

// Before the process ends: tries once more what a failed write left (a disk
// with space again) and waits at most timeoutMs. False, with the keys and
// why, when a change of this run is still not in the file.
LUMENKIT_EXPORT bool flushUserSettings(int timeoutMs, QStringList* unsavedKeys = nullptr, QString* why = nullptr);

} // namespace lumensdk
