#pragma once

#include <QString>
#include <QStringList>

// What an Upgrade run that failed leaves for the program it starts again:
// "<program folder>/Log/upgrade-failed.txt", a small text the next start of
// the program reads, tells the user once, and then removes.
QString upgradeFailureNotePath(const QString& programFolder);

// Why an Upgrade run failed: a code of the table below and the values its
// sentence names (paths, the system's words). The log keeps the English
// sentence; the program tells it in its interface language.
struct UpgradeReason
{
    QString code;
    QStringList args;
    // The sentence in language (2 English, else Chinese); empty for a code
    // that is not in the table.
    QString text(int language = 2) const;
    bool isEmpty() const { return code.isEmpty(); }
};
UpgradeReason upgradeReason(const char* code, const QStringList& args = QStringList());
// The codes of the table, for the tests that go over all of them.
QStringList upgradeReasonCodes();

// Written as a new file renamed over the name, never through what is there.
// False when it cannot be written (the upgrade log still has the reason).
// why, when given, is carried beside the English text ("code" and "arg"
// lines, which readers that do not know them skip).
bool writeUpgradeFailureNote(const QString& programFolder, const QString& reason,
                             const UpgradeReason& why = UpgradeReason());

struct UpgradeFailureNote
{
    bool found = false;
    QString reason;
    UpgradeReason why; // empty when the note carries no code (written by an earlier Upgrade program)
    QString when; // local time of the failure, "yyyy-MM-dd hh:mm:ss"
    // The file read, by identity: only this file is removed once told.
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
};

// Reads the note without blocking, only as a regular file of at most 256 KiB
// (anything else there is not read and stays).
UpgradeFailureNote readUpgradeFailureNote(const QString& programFolder);
// The reason of a note in language: its code's sentence, or, for a note
// without a known code, its English text as written.
QString upgradeFailureReasonText(const UpgradeFailureNote& note, int language);
// Removes the note read, when the file at its name is still that one.
void removeUpgradeFailureNote(const QString& programFolder, const UpgradeFailureNote& note);
