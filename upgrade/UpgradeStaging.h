#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// What the Upgrade program takes from a staging folder, shared with the main
// program's update flow so that both count and check the same files.

// "Upgrade/staged-files.sha256": the digest list of the staged files, in the
// format of `sha256sum -c`, relative to the staging folder. It lies below the
// top-level "Upgrade/" folder, which is never copied.
extern const char* const kStagedDigestListPath;

// Bounds of the digest list, as large as the list of any update the Upgrade
// program can apply (its journal holds at most 20,000 files, each name at
// most 1,024 characters): no more lines, no line longer, no file larger.
constexpr int kStagedDigestListMaxLines = 20000;
constexpr int kStagedDigestLineMaxBytes = 4096;
constexpr qint64 kStagedDigestListMaxBytes = qint64(kStagedDigestListMaxLines) * kStagedDigestLineMaxBytes;

// True for a relative path below a top-level "Upgrade/" folder (any case):
// in the program folder that folder holds the running Upgrade program and
// its backup, so nothing is ever copied into it.
bool isBelowUpgradeFolder(const QString& relativePath);

// The files the Upgrade program copies, relative to the staging folder and
// sorted: every file, dot-files included, except those below a top-level
// "Upgrade/". No link is followed, nor is a folder that is another file
// system or a bind mount entered: mountAt (may be null) names the first such
// folder, relative, or is empty. refused (may be null) tells the first link,
// or name not valid in this system's encoding, that is left out.
QStringList upgradeStagedFiles(const QString& stagingFolder, QString* mountAt = nullptr, QString* refused = nullptr);

// Lower-case hex SHA-256 of a file; empty with an error when it cannot be read.
QByteArray upgradeFileSha256(const QString& path, QString* error);

// Writes the digest list of upgradeStagedFiles() into the staging folder;
// fails for more files than the list may hold.
bool writeStagedDigestList(const QString& stagingFolder, QString* error);

struct StagedDigestCheck
{
    // Mismatch: a changed file, or the list itself when unreadable;
    // NotListed: a staged file the list does not name; NotStaged: a listed
    // file the staging folder lacks; Unusable: the list is no regular file
    // or passes its bounds (why says which; it is never read then).
    enum Result { NoList, Match, Mismatch, NotListed, NotStaged, Unusable };
    Result result = NoList;
    // The first offending relative path, in sorted order.
    QString path;
    QString why; // for Unusable: "is a FIFO", "is larger than … bytes", …
    // For Match: relative path -> lower-case hex digest, so that what is
    // copied can be held against what was checked.
    QHash<QString, QByteArray> digests;
};

// Checks every staged file against the digest list: missing, extra and
// changed files are all mismatches. The list is opened without blocking,
// only as a regular file (no link), and read within its bounds.
StagedDigestCheck checkStagedDigestList(const QString& stagingFolder);

// One line of the list (exposed for tests): the `sha256sum` form, with its
// backslash escape for names holding "\\", "\n" or "\r".
QByteArray stagedDigestLine(const QByteArray& hexDigest, const QString& relativePath);
// Parses one line; false when it is not a digest line.
bool parseStagedDigestLine(const QByteArray& line, QByteArray* hexDigest, QString* relativePath);
