#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// One entry of an archive as the archiver lists it.
struct ArchiveEntry
{
    QString path;
    bool isDirectory = false;
    bool isLink = false;    // symbolic or hard link
    bool isSpecial = false; // device, pipe, socket
};

// Unpacks update archives with the 7z program (p7zip). The program is started
// with an argument list, never through a shell. Blocking: run it off the GUI
// thread.
//
// Nothing is ever written outside the target folder: the entries are listed
// and checked first (relative paths only, no "..", no links or special files,
// nothing that resolves outside the target); the archive is then extracted
// into a staging folder inside the target, every extracted path is checked
// again, and only then are the entries moved into place.
class ArchiveExtractor
{
public:
    // program: the archiver to run; empty means "7z" (or "7za") from PATH.
    explicit ArchiveExtractor(const QString& program = QString());

    // Upper bound for one run of the archiver.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // Lists the entries ("7z l -slt"). False with an error when the archiver
    // cannot run, fails, or the listing cannot be read.
    bool listEntries(const QString& archive, QVector<ArchiveEntry>* entries, QString* error) const;

    // The first problem of an entry for extraction into targetFolder, or an
    // empty string when the entry is acceptable.
    static QString entryProblem(const ArchiveEntry& entry, const QString& targetFolder);

    // Extracts into targetFolder, which is created when missing and must be
    // empty. On failure the target is left empty. fileCount (may be null)
    // receives the number of regular files extracted.
    bool extract(const QString& archive, const QString& targetFolder, int* fileCount, QString* error) const;

    // Parses the output of "7z l -slt" (exposed for tests). A listing that a
    // name with a line break has split (a line of no field, a field twice in
    // one entry) is refused.
    static bool parseListing(const QString& output, QVector<ArchiveEntry>* entries, QString* error);
    // The number of entries (files and folders) the totals line of a plain
    // "7z l" states.
    static bool parseEntryCount(const QString& output, int* count, QString* error);

private:
    bool run(const QStringList& arguments, QByteArray* output, QString* error) const;
    QString program() const;

    QString m_program;
    int m_timeoutMs = 10 * 60 * 1000;
};
