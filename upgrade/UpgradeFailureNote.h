#pragma once

#include <QString>

// What an Upgrade run that failed leaves for the program it starts again:
// "<program folder>/Log/upgrade-failed.txt", a small text the next start of
// the program reads, tells the user once, and then removes.
QString upgradeFailureNotePath(const QString& programFolder);

// Written as a new file renamed over the name, never through what is there.
// False when it cannot be written (the upgrade log still has the reason).
bool writeUpgradeFailureNote(const QString& programFolder, const QString& reason);

struct UpgradeFailureNote
{
    bool found = false;
    QString reason;
    QString when; // local time of the failure, "yyyy-MM-dd hh:mm:ss"
    // The file read, by identity: only this file is removed once told.
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
};

// Reads the note without blocking, only as a regular file of at most 64 KiB
// (anything else there is not read and stays).
UpgradeFailureNote readUpgradeFailureNote(const QString& programFolder);
// Removes the note read, when the file at its name is still that one.
void removeUpgradeFailureNote(const QString& programFolder, const UpgradeFailureNote& note);
