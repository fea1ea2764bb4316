#include "ArchiveExtractor.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtDebug>

#include <sys/stat.h>

#include "UpgradeFileOps.h"

namespace {

// The separator line between the archive's own block and its entries.
const QString kListingSeparator = QStringLiteral("----------");

bool isInside(const QString& path, const QString& folder)
{
    return path.startsWith(folder + QLatin1Char('/'));
}

// Empties a folder without following links or entering another mount.
void clearFolder(const QString& folder)
{
    QDir dir(folder);
    const QFileInfoList items = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : items)
        removeTreeRecursively(fi.filePath());
}

// Extracted files never carry set-id bits or world write access.
void dropRiskyModeBits(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const mode_t risky = S_ISUID | S_ISGID | S_IWOTH;
    if (st.st_mode & risky)
        ::chmod(native.constData(), st.st_mode & 07777 & ~risky);
}

// The type letter of a Unix mode string such as "drwxr-xr-x", or 0.
QChar unixTypeOf(const QString& token)
{
    static const QRegularExpression mode(QStringLiteral("^[-dlcbps][-rwxsStT]{9}$"));
    return mode.match(token).hasMatch() ? token.at(0) : QChar();
}

void applyUnixType(QChar type, ArchiveEntry* e)
{
    if (type == QLatin1Char('d'))
        e->isDirectory = true;
    else if (type == QLatin1Char('l'))
        e->isLink = true;
    else if (!type.isNull() && type != QLatin1Char('-'))
        e->isSpecial = true;
}

} // namespace

ArchiveExtractor::ArchiveExtractor(const QString& program)
    : m_program(program)
{
}

QString ArchiveExtractor::program() const
{
    if (!m_program.isEmpty())
        return m_program;
    for (const char* name : {"7z", "7za"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty())
            return found;
    }
    return QStringLiteral("7z");
}

bool ArchiveExtractor::run(const QStringList& arguments, QByteArray* output, QString* error) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Entry names come out in UTF-8 and messages in English, whatever the
    // user's locale.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.setProgram(program());
    process.setArguments(arguments);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted()) {
        *error = QStringLiteral("cannot start %1: %2").arg(process.program(), process.errorString());
        return false;
    }
    process.closeWriteChannel(); // no prompt can ever wait for an answer
    if (!process.waitForFinished(m_timeoutMs)) {
        process.kill();
        process.waitForFinished();
        *error = QStringLiteral("%1 did not finish within %2 ms").arg(process.program()).arg(m_timeoutMs);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        *error = QStringLiteral("%1 crashed").arg(process.program());
        return false;
    }
    *output = process.readAllStandardOutput();
    if (process.exitCode() != 0) {
        const QString detail = QString::fromUtf8(process.readAllStandardError()).trimmed();
        *error = QStringLiteral("%1 failed with exit code %2%3")
                     .arg(process.program())
                     .arg(process.exitCode())
                     .arg(detail.isEmpty() ? QString() : QStringLiteral(": ") + detail.simplified());
        return false;
    }
    return true;
}

bool ArchiveExtractor::parseListing(const QString& output, QVector<ArchiveEntry>* entries, QString* error)
{
    entries->clear();
    const QStringList lines = output.split(QLatin1Char('\n'));
    int i = 0;
    while (i < lines.size() && lines.at(i).trimmed() != kListingSeparator)
        ++i;
    if (i == lines.size()) {
        *error = QStringLiteral("unexpected archive listing");
        return false;
    }

    bool open = false;
    ArchiveEntry current;
    QStringList keys; // of the open entry
    auto close = [&]() {
        if (open)
            entries->append(current);
        open = false;
        keys.clear();
    };
    // A line break inside a name (or an entry's comment) splits its line:
    // the rest is either a line of no field or a field the entry already has.
    // Either way the listing no longer says which name is real.
    auto brokenName = [&](const QString& line) {
        *error = QStringLiteral("archive listing has a name or comment with a line break near \"%1\"").arg(line.left(80));
        entries->clear();
        return false;
    };
    static const QRegularExpression field(QStringLiteral("^[A-Za-z][A-Za-z0-9 ._/-]* =( |$)"));
    for (++i; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (open && !field.match(line).hasMatch())
            return brokenName(line);
        const int eq = line.indexOf(QLatin1String(" = "));
        if (eq < 0) {
            // A bare "Key =" line holds an empty value.
            if (line.startsWith(QLatin1String("Path =")) && line.trimmed() == QLatin1String("Path =")) {
                close();
                current = ArchiveEntry();
                open = true;
                keys << QStringLiteral("Path");
            }
            continue;
        }
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 3);
        if (open && key != QLatin1String("Path")) {
            if (keys.contains(key))
                return brokenName(line);
            keys << key;
        }
        if (key == QLatin1String("Path")) {
            close();
            current = ArchiveEntry();
            current.path = value;
            open = true;
            keys << key;
        } else if (!open) {
            continue;
        } else if (key == QLatin1String("Folder")) {
            if (value == QLatin1String("+"))
                current.isDirectory = true;
        } else if (key == QLatin1String("Attributes")) {
            // Windows letters, then the Unix mode when the archive has one.
            const QStringList tokens = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString& t : tokens) {
                const QChar type = unixTypeOf(t);
                if (!type.isNull())
                    applyUnixType(type, &current);
                else if (t.contains(QLatin1Char('D')))
                    current.isDirectory = true;
            }
        } else if (key == QLatin1String("Mode")) {
            applyUnixType(unixTypeOf(value.trimmed()), &current);
        } else if (key == QLatin1String("Symbolic Link") || key == QLatin1String("Hard Link")) {
            if (!value.trimmed().isEmpty())
                current.isLink = true;
        }
    }
    close();
    return true;
}

QString ArchiveExtractor::entryProblem(const ArchiveEntry& entry, const QString& targetFolder)
{
    if (entry.path.isEmpty())
        return QStringLiteral("empty entry name");
    for (const QChar c : entry.path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("control character in the name");
    }
    if (entry.isLink)
        return QStringLiteral("link entry");
    if (entry.isSpecial)
        return QStringLiteral("special file entry");

    QString path = entry.path;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (path.startsWith(QLatin1Char('/')) || drive.match(path).hasMatch())
        return QStringLiteral("absolute path");
    if (path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QStringLiteral("parent folder reference");

    const QString root = QDir::cleanPath(targetFolder);
    if (!isInside(QDir::cleanPath(root + QLatin1Char('/') + path), root))
        return QStringLiteral("resolves outside the target folder");
    return QString();
}

bool ArchiveExtractor::listEntries(const QString& archive, QVector<ArchiveEntry>* entries, QString* error) const
{
    const QString abs = QFileInfo(archive).absoluteFilePath();
    if (!QFileInfo(abs).isFile()) {
        *error = QStringLiteral("archive not found: %1").arg(archive);
        return false;
    }
    // 7z would expand wildcards in the archive name.
    if (abs.contains(QLatin1Char('*')) || abs.contains(QLatin1Char('?'))) {
        *error = QStringLiteral("unsupported archive file name: %1").arg(archive);
        return false;
    }
    QByteArray output;
    if (!run({QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-p"), QStringLiteral("--"), abs}, &output, error))
        return false;
    if (!parseListing(QString::fromUtf8(output), entries, error))
        return false;
    // A name with a line break that begins a "Path = " line of its own would
    // list as two entries: the archive's own count must match.
    QByteArray totals;
    int count = 0;
    if (!run({QStringLiteral("l"), QStringLiteral("-p"), QStringLiteral("--"), abs}, &totals, error))
        return false;
    if (!parseEntryCount(QString::fromUtf8(totals), &count, error))
        return false;
    if (count != entries->size()) {
        *error = QStringLiteral("archive listing shows %1 entries, the archive holds %2").arg(entries->size()).arg(count);
        entries->clear();
        return false;
    }
    return true;
}

bool ArchiveExtractor::parseEntryCount(const QString& output, int* count, QString* error)
{
    // The totals line ends the plain listing: "... 3 files" or "... 2 files, 1 folders".
    QStringList lines = output.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    static const QRegularExpression totals(QStringLiteral("\\b(\\d+) files(?:, (\\d+) folders)?\\s*$"));
    const QRegularExpressionMatch m = lines.isEmpty() ? QRegularExpressionMatch() : totals.match(lines.last());
    if (!m.hasMatch()) {
        *error = QStringLiteral("unexpected archive listing: no count of entries");
        return false;
    }
    *count = m.captured(1).toInt() + m.captured(2).toInt();
    return true;
}

bool ArchiveExtractor::extract(const QString& archive, const QString& targetFolder, int* fileCount, QString* error) const
{
    QString dummy;
    QString& err = error ? *error : dummy;
    if (fileCount)
        *fileCount = 0;

    if (!QDir().mkpath(targetFolder)) {
        err = QStringLiteral("cannot create %1").arg(targetFolder);
        return false;
    }
    const QString target = QFileInfo(targetFolder).canonicalFilePath();
    if (target.isEmpty() || !QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        err = QStringLiteral("the target folder %1 is not empty").arg(targetFolder);
        return false;
    }

    QVector<ArchiveEntry> entries;
    if (!listEntries(archive, &entries, &err))
        return false;
    for (const ArchiveEntry& e : qAsConst(entries)) {
        const QString problem = entryProblem(e, target);
        if (!problem.isEmpty()) {
            err = QStringLiteral("refused archive entry \"%1\": %2").arg(e.path, problem);
            qWarning().noquote() << QStringLiteral("[update] %1 in %2").arg(err, archive);
            return false;
        }
    }

    QTemporaryDir staging(target + QStringLiteral("/.extract-XXXXXX"));
    if (!staging.isValid()) {
        err = QStringLiteral("cannot create a staging folder in %1: %2").arg(target, staging.errorString());
        return false;
    }
    const QString stagingPath = QFileInfo(staging.path()).canonicalFilePath();
    const QString stagingName = QFileInfo(stagingPath).fileName();

    auto fail = [&](const QString& why) {
        err = why;
        qWarning().noquote() << QStringLiteral("[update] extraction of %1 failed: %2").arg(archive, why);
        removeTreeRecursively(stagingPath);
        clearFolder(target);
        return false;
    };

    QByteArray output;
    QString runError;
    if (!run({QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-bd"), QStringLiteral("-p"),
              QStringLiteral("-o") + stagingPath, QStringLiteral("--"), QFileInfo(archive).absoluteFilePath()},
             &output, &runError))
        return fail(runError);

    // The archiver may write something other than what it listed; check what
    // is actually there before anything leaves the staging folder.
    int files = 0;
    QDirIterator it(stagingPath, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        const QString rel = QDir(stagingPath).relativeFilePath(fi.filePath());
        // The names as written, not as listed: the archiver may list a line
        // break in a name as something else.
        ArchiveEntry written;
        written.path = rel;
        const QString nameProblem = entryProblem(written, stagingPath);
        if (!nameProblem.isEmpty())
            return fail(QStringLiteral("refused extracted entry \"%1\": %2").arg(rel, nameProblem));
        if (fi.isSymLink())
            return fail(QStringLiteral("refused extracted entry \"%1\": link").arg(rel));
        if (!fi.isDir() && !fi.isFile())
            return fail(QStringLiteral("refused extracted entry \"%1\": special file").arg(rel));
        if (!isInside(fi.canonicalFilePath(), stagingPath))
            return fail(QStringLiteral("refused extracted entry \"%1\": outside the target folder").arg(rel));
        if (fi.isFile()) {
            dropRiskyModeBits(fi.filePath());
            ++files;
        }
    }

    const QStringList top = QDir(stagingPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : top) {
        if (name == stagingName || !QDir().rename(stagingPath + QLatin1Char('/') + name, target + QLatin1Char('/') + name))
            return fail(QStringLiteral("cannot move \"%1\" into %2").arg(name, target));
    }
    if (fileCount)
        *fileCount = files;
    return true;
}
