#include "UpgradeJournal.h"
#include "UpgradeLock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "FileRescue.h"
#include "UpgradeFileOps.h"
#include "UpgradeRun.h"
#include "UpgradeStaging.h"

namespace upgrade_journal {

const char kFirstLine[] = "revudazede upgrade switch 1";
const char kPartsFirstLine[] = "revudazede upgrade parts 1";

bool present(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString targetOf(const QString& targetDir, const UpgradeSwitchEntry& entry)
{
    return targetDir + QLatin1Char('/') + entry.relative;
}

QString backupOf(const QString& targetDir, const UpgradeSwitchEntry& entry)
{
    return upgradeBackupFolder(targetDir) + QLatin1Char('/') + entry.relative;
}

bool hasIdentity(const QString& path, quint64 device, quint64 inode)
{
    quint64 d = 0, i = 0;
    qint64 size = 0;
    return upgradeFileIdentity(path, &d, &i, &size) && d == device && i == inode;
}

bool sameFile(const QString& a, const QString& b)
{
    quint64 d = 0, i = 0;
    qint64 size = 0;
    return upgradeFileIdentity(a, &d, &i, &size) && hasIdentity(b, d, i);
}

bool isNewFile(const QString& path, const UpgradeSwitchEntry& entry, bool checkSize)
{
    quint64 device = 0, inode = 0;
    qint64 size = 0;
    return upgradeFileIdentity(path, &device, &inode, &size) && device == entry.device && inode == entry.inode
        && (!checkSize || size == entry.size);
}

bool isRealFolder(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every "/"-separated part of name from `from` on is a plain name (not
// empty, "." or ".."), and there are at most maxParts of them.
bool plainParts(const QString& name, int from, int maxParts)
{
    int parts = 0;
    for (;;) {
        const int slash = name.indexOf(QLatin1Char('/'), from);
        const int end = slash < 0 ? name.size() : slash;
        const QStringRef part = name.midRef(from, end - from);
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") || ++parts > maxParts)
            return false;
        if (slash < 0)
            return true;
        from = slash + 1;
    }
}

// A name below the program folder as the run writes it: relative, every
// part a plain name. A NUL would end the name the system sees early (so
// "x%00/.." reaches "x"); control characters are no program file's.
bool isPlainRelativeName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.size() > kUpgradeJournalMaxNameLength)
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return plainParts(name, 0, kUpgradeJournalMaxDepth);
}

// A staging folder as the run writes it: absolute, every part a plain name
// (a link followed by ".." reaches another folder than the text says, and a
// trailing "/" looks through a link at the folder's own name).
bool isPlainAbsolutePath(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) && plainParts(path, 1, INT_MAX);
}

// The path as the kernel resolves it; empty when it cannot be resolved.
QString resolvedPath(const QString& path)
{
    char buffer[PATH_MAX];
    return ::realpath(QFile::encodeName(path).constData(), buffer) ? QFile::decodeName(buffer) : QString();
}

bool toNumber(const QByteArray& text, quint64* value)
{
    bool ok = false;
    *value = text.toULongLong(&ok);
    return ok;
}

// Whether a line can be the index-th of a journal or of a parts record: a
// first look while reading, so garbage stops the read at its first line.
bool plausibleJournalLine(const QByteArray& line, int index)
{
    if (index == 0)
        return line == kFirstLine;
    if (index == 1)
        return line.startsWith("staging ");
    return line.startsWith("file ") || line.startsWith("end ") || line.startsWith("marker ")
        || line.startsWith("backup ") || line.startsWith("run ");
}

bool plausiblePartsLine(const QByteArray& line, int index)
{
    return index == 0 ? line == kPartsFirstLine
                      : line.startsWith("part ") || line.startsWith("intent ") || line.startsWith("copied ")
            || (index == 1 && line.startsWith("run ")) || (index == 2 && line.startsWith("staging "))
            || (index == 3 && line.startsWith("since "));
}

// Reads a file of ours whose content decides what is changed: only a
// regular file (no link) of at most maxBytes, never opened otherwise; one
// that is no regular file is moved aside. The read stops at the first line
// that is too long or not plausible. False with why when refused.
bool readBounded(const QString& path, qint64 maxBytes, bool (*plausible)(const QByteArray&, int), QByteArray* data,
                 QString* why)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        QString what, error;
        const QString moved = filerescue::moveAsideIfNotRegular(path, &what, &error);
        if (!moved.isEmpty())
            *why = QStringLiteral("%1; moved to %2").arg(what, moved);
        else if (!error.isEmpty())
            *why = QStringLiteral("%1 and cannot be moved aside (%2)").arg(what, error);
        else
            *why = QStringLiteral("is a symbolic link");
        return false;
    }
    if (qint64(st.st_size) > maxBytes) {
        *why = QStringLiteral("is larger than %1 bytes").arg(maxBytes);
        return false;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // What was opened is what was looked at: swapped in between, it is refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || qint64(st.st_size) > maxBytes) {
        ::close(fd);
        *why = QStringLiteral("changed while it was opened");
        return false;
    }
    data->clear();
    data->reserve(int(st.st_size));
    int scanned = 0; // the start of the first line not yet looked at
    int index = 0;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (data->size() + qint64(n) > maxBytes)
            break;
        data->append(chunk, int(n));
        for (int end; (end = data->indexOf('\n', scanned)) >= 0; scanned = end + 1, ++index) {
            if (end - scanned > kUpgradeJournalMaxLineBytes
                || !plausible(QByteArray::fromRawData(data->constData() + scanned, end - scanned), index))
                break;
        }
        if (data->indexOf('\n', scanned) >= 0 || data->size() - scanned > kUpgradeJournalMaxLineBytes) {
            ::close(fd);
            data->clear();
            *why = QStringLiteral("damaged");
            return false;
        }
    }
    ::close(fd);
    return true;
}

// Splits data into lines no longer than the bound, at most maxLines of
// them, each ended by "\n"; false when data is not such text. The lines
// share data's bytes (no copy): data must outlive them.
bool boundedLines(const QByteArray& data, int maxLines, QList<QByteArray>* lines)
{
    int from = 0;
    while (from < data.size()) {
        const int end = data.indexOf('\n', from);
        if (end < 0 || end - from > kUpgradeJournalMaxLineBytes || lines->size() >= maxLines)
            return false;
        lines->append(QByteArray::fromRawData(data.constData() + from, end - from));
        from = end + 1;
    }
    return true;
}

// The staging folder a journal names is removed only when it is the
// update's own: the caller's staging folder (both resolved, neither a link
// at its own name or its parent's), or one holding the marker the run that
// wrote the journal made (by identity). Never the program folder or a folder
// holding it, never through a link: the folder removed is the resolved one,
// returned in realStaging.
bool isOwnStaging(const QString& targetDir, const UpgradeSwitchJournal& journal, const QString& ownStaging,
                  QString* realStaging)
{
    const QString staging = journal.stagingFolder;
    if (!isPlainAbsolutePath(staging) || !isRealFolder(staging))
        return false;
    const QString real = resolvedPath(staging);
    const QString realTarget = upgradeRealFolder(targetDir);
    if (real.isEmpty() || real == QLatin1String("/") || real == realTarget
        || realTarget.startsWith(real + QLatin1Char('/')) || !isRealFolder(real))
        return false;
    bool own = !ownStaging.isEmpty() && isRealFolder(ownStaging) && isRealFolder(QFileInfo(ownStaging).path())
        && resolvedPath(ownStaging) == real;
    if (!own)
        own = journal.markerInode != 0 && isRealFolder(real + QStringLiteral("/Upgrade"))
            && hasIdentity(upgradeStagingMarkerPath(real), journal.markerDevice, journal.markerInode);
    if (own)
        *realStaging = real;
    return own;
}

// The backup folders of the journal's run, by the identity it recorded. A
// journal of an earlier run without one removes none: what is in ".backup"
// then is kept aside by the next run, never deleted.
void removeBackups(const QString& targetDir, const UpgradeSwitchJournal& journal, UpgradeFileOps& files)
{
    const QString backup = upgradeBackupFolder(targetDir);
    const QString applied = upgradeAppliedBackupFolder(targetDir);
    for (const QString& folder : {backup, applied}) {
        if (journal.backupInode == 0)
            break;
        if (isRealFolder(folder) && hasIdentity(folder, journal.backupDevice, journal.backupInode))
            files.removeTree(folder);
    }
    // An empty backup folder made later (a finish that needed none) goes too.
    if (isRealFolder(backup))
        QDir().rmdir(backup);
}


// Looks at names below a folder in the order given, keeping the folders on
// the way open: names sorted by folder (as journals are) cost a look at
// each name's own folder at most, however deep it lies, instead of a walk
// from the top for every look. Folders are opened one below the other and
// never through a link, so a folder it opens lies inside the root; one that
// is another mount (a file system or a bind mount) is told as such.
class FolderCursor
{
public:
    enum Verdict {
        Inside,  // every folder on the way is a folder on the root's mount, or missing (made later below one)
        Outside, // a folder on the way is another mount
        Unsure,  // a link or no folder on the way: the caller resolves the path whole
    };

    explicit FolderCursor(const QString& root)
        : m_root(QFile::encodeName(root))
    {
        m_rootFd = ::open(m_root.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_rootFd >= 0)
            m_rootMountKnown = upgradeMountOfFd(m_rootFd, &m_rootMount);
    }
    ~FolderCursor()
    {
        closeFrom(0);
        if (m_rootFd >= 0)
            ::close(m_rootFd);
    }
    FolderCursor(const FolderCursor&) = delete;
    FolderCursor& operator=(const FolderCursor&) = delete;

    // Opens the folders of name (plain "/"-separated parts, the last one the
    // file's own name) from the root.
    Verdict walkTo(const QByteArray& name)
    {
        m_missing = false;
        if (m_rootFd < 0)
            return Unsure;
        const int slash = name.lastIndexOf('/');
        const int folderSize = slash < 0 ? 0 : slash;
        // The folders already open that lead to this one.
        int same = 0;
        const int limit = qMin(folderSize, m_path.size());
        while (same < limit && name.at(same) == m_path.at(same))
            ++same;
        int keep = 0;
        while (keep < m_ends.size() && m_ends.at(keep) <= same
               && (m_ends.at(keep) == folderSize || name.at(m_ends.at(keep)) == '/'))
            ++keep;
        closeFrom(keep);
        int from = keep == 0 ? 0 : m_ends.at(keep - 1) + 1;
        while (from < folderSize) {
            int end = name.indexOf('/', from);
            if (end < 0 || end > folderSize)
                end = folderSize;
            const QByteArray part = name.mid(from, end - from);
            const int dir = m_fds.isEmpty() ? m_rootFd : m_fds.last();
            const int next = ::openat(dir, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) {
                if (errno == ENOENT) {
                    // Made later as plain folders below the last one that is.
                    m_missing = true;
                    return Inside;
                }
                return Unsure;
            }
            UpgradeMountOf mount;
            if (m_rootMountKnown && (!upgradeMountOfFd(next, &mount) || !mount.sameAs(m_rootMount))) {
                ::close(next);
                return Outside;
            }
            if (!m_path.isEmpty())
                m_path += '/';
            m_path += part;
            m_ends.append(m_path.size());
            m_fds.append(next);
            from = end + 1;
        }
        return Inside;
    }

    // lstat of <root>/<name>; false when there is nothing there.
    bool look(const QByteArray& name, struct stat* st)
    {
        switch (walkTo(name)) {
        case Inside:
            if (m_missing)
                return false;
            return ::fstatat(m_fds.isEmpty() ? m_rootFd : m_fds.last(), name.mid(name.lastIndexOf('/') + 1).constData(),
                             st, AT_SYMLINK_NOFOLLOW)
                == 0;
        case Outside:
        case Unsure:
            break;
        }
        return ::lstat((m_root + '/' + name).constData(), st) == 0;
    }

private:
    void closeFrom(int depth)
    {
        while (m_fds.size() > depth) {
            ::close(m_fds.takeLast());
            m_ends.removeLast();
        }
        m_path.truncate(m_ends.isEmpty() ? 0 : m_ends.last());
    }
    QByteArray m_root;
    int m_rootFd = -1;
    UpgradeMountOf m_rootMount;
    bool m_rootMountKnown = false;
    QByteArray m_path;    // the open folders, below the root
    QVector<int> m_ends;  // where each open folder's name ends in m_path
    QVector<int> m_fds;
    bool m_missing = false;
};

// What a journal's entry finds in the program folder, looked at once.
struct EntryState
{
    bool targetPresent = false;
    quint64 targetDevice = 0, targetInode = 0;
    bool temporaryPresent = false;
    quint64 temporaryDevice = 0, temporaryInode = 0;
    qint64 temporarySize = 0;

    bool switched(const UpgradeSwitchEntry& e) const
    {
        return targetPresent && targetDevice == e.device && targetInode == e.inode;
    }
    bool temporaryIsNew(const UpgradeSwitchEntry& e, bool checkSize) const
    {
        return temporaryPresent && temporaryDevice == e.device && temporaryInode == e.inode
            && (!checkSize || temporarySize == e.size);
    }
};

QVector<EntryState> lookAtEntries(const QString& targetDir, const UpgradeSwitchJournal& journal)
{
    QVector<EntryState> states(journal.entries.size());
    FolderCursor cursor(targetDir);
    for (int i = 0; i < journal.entries.size(); ++i) {
        const UpgradeSwitchEntry& e = journal.entries.at(i);
        EntryState& s = states[i];
        struct stat st;
        const QByteArray name = QFile::encodeName(e.relative);
        if (cursor.look(name, &st)) {
            s.targetPresent = true;
            s.targetDevice = quint64(st.st_dev);
            s.targetInode = quint64(st.st_ino);
        }
        const int slash = name.lastIndexOf('/');
        const QByteArray temporary = name.left(slash + 1) + '.' + name.mid(slash + 1)
            + (journal.runToken.isEmpty() ? QByteArray() : '.' + journal.runToken.toLatin1()) + ".upgrade-part";
        if (cursor.look(temporary, &st)) {
            s.temporaryPresent = true;
            s.temporaryDevice = quint64(st.st_dev);
            s.temporaryInode = quint64(st.st_ino);
            s.temporarySize = qint64(st.st_size);
        }
    }
    return states;
}

} // namespace upgrade_journal

QString upgradeJournalPath(const QString& targetDir)
{
    return targetDir + QStringLiteral("/Upgrade/.switch-journal");
}

QString upgradePartsPath(const QString& targetDir)
{
    return targetDir + QStringLiteral("/Upgrade/.switch-parts");
}

QString upgradeRefusedNotePath(const QString& targetDir)
{
    return targetDir + QStringLiteral("/Upgrade/.switch-refused");
}

QString upgradeBackupFolder(const QString& targetDir)
{
    return targetDir + QStringLiteral("/Upgrade/.backup");
}

QString upgradeAppliedBackupFolder(const QString& targetDir)
{
    return targetDir + QStringLiteral("/Upgrade/.backup-applied");
}

QString upgradeStagingMarkerPath(const QString& stagingFolder)
{
    return stagingFolder + QStringLiteral("/Upgrade/.staged-by-upgrade");
}

QString upgradeTemporaryFor(const QString& target, const QString& runToken)
{
    const QFileInfo info(target);
    return info.path() + QStringLiteral("/.") + info.fileName()
        + (runToken.isEmpty() ? QString() : QLatin1Char('.') + runToken) + QStringLiteral(".upgrade-part");
}

QString upgradeNewRunToken()
{
    return QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

bool isUpgradeRunToken(const QByteArray& token)
{
    if (token.size() < 16 || token.size() > 64)
        return false;
    for (const char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool upgradeFileIdentity(const QString& path, quint64* device, quint64* inode, qint64* size)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *device = quint64(st.st_dev);
    *inode = quint64(st.st_ino);
    *size = qint64(st.st_size);
    return true;
}

QString upgradeRealFolder(const QString& folder)
{
    const QString real = upgrade_journal::resolvedPath(folder);
    return real.isEmpty() ? QDir::cleanPath(folder) : real;
}

bool upgradeFolderStaysInside(const QString& targetDir, const QString& realTarget)
{
    const QString folder = targetDir + QStringLiteral("/Upgrade");
    struct stat st;
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISDIR(st.st_mode) && upgrade_journal::resolvedPath(folder) == realTarget + QStringLiteral("/Upgrade");
}

namespace upgrade_journal {

bool textInside(const QByteArray& real, const QByteArray& root)
{
    return root == "/" || real == root || (real.startsWith(root) && real.size() > root.size() && real.at(root.size()) == '/');
}

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return folder == "/" ? '/' + name : folder + '/' + name;
}

// Looks once at the folder at path, named name in a parent that exists and
// resolves to parent.real.
UpgradePathCache::Folder lookAtFolder(const UpgradePathCache& cache, const UpgradePathCache::Folder& parent,
                                      const QByteArray& path, const QByteArray& name)
{
    UpgradePathCache::Folder f = parent;
    if (name.isEmpty() || name == ".")
        return f;
    if (name == "..") {
        const int up = parent.real.lastIndexOf('/');
        f.real = up <= 0 ? QByteArray("/") : parent.real.left(up);
        return f;
    }
    struct statx stx;
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID, &stx) != 0) {
        // Made later as a plain folder inside its parent, on its mount.
        f.real = joined(parent.real, name);
        f.exists = false;
        f.failed = errno != ENOENT && errno != ENOTDIR;
        return f;
    }
    UpgradeMountOf mount;
    if (S_ISLNK(stx.stx_mode)) {
        // A link is resolved whole (rare: it costs its depth).
        char* real = ::realpath(path.constData(), nullptr);
        if (!real) {
            f.failed = true;
            return f;
        }
        f.real = QByteArray(real);
        std::free(real);
        f.exists = true;
        f.onRootMount = !textInside(f.real, cache.root) || !cache.rootMountKnown
            || (upgradeMountOfPath(QFile::decodeName(f.real), &mount, true) && mount.sameAs(cache.rootMount));
        return f;
    }
    f.real = joined(parent.real, name);
    f.exists = S_ISDIR(stx.stx_mode);
    // (A file in a folder's place: nothing can be made below it.)
    if (f.exists && textInside(f.real, cache.root) && cache.rootMountKnown) {
        mount.device = quint64(::makedev(stx.stx_dev_major, stx.stx_dev_minor));
        mount.mountId = (stx.stx_mask & STATX_MNT_ID) ? quint64(stx.stx_mnt_id) : 0;
        f.onRootMount = mount.sameAs(cache.rootMount);
    } else if (f.exists) {
        f.onRootMount = true;
    }
    return f;
}

// What the absolute folder (no trailing "/"; empty: the root) is. Usually
// the folder or its parent is known already: one look at most. Otherwise
// the folders are looked at from the top, each known one skipped; below a
// missing one nothing is looked at, however deep the name goes. Only folders
// that exist are kept.
UpgradePathCache::Folder resolveFolder(UpgradePathCache& cache, const QByteArray& folder)
{
    const auto known = cache.folders.constFind(folder);
    if (known != cache.folders.constEnd())
        return known.value();
    const int slash = folder.lastIndexOf('/');
    if (slash >= 0) {
        const auto parent = cache.folders.constFind(folder.left(slash));
        if (parent != cache.folders.constEnd() && parent.value().exists && !parent.value().failed) {
            const UpgradePathCache::Folder f = lookAtFolder(cache, parent.value(), folder, folder.mid(slash + 1));
            if (f.exists && !f.failed)
                cache.folders.insert(folder, f);
            return f;
        }
    }
    UpgradePathCache::Folder current;
    current.real = "/";
    current.exists = true;
    int from = 0;
    while (from < folder.size()) {
        int next = folder.indexOf('/', from + 1);
        if (next < 0)
            next = folder.size();
        const QByteArray prefix = folder.left(next);
        const QByteArray name = folder.mid(from + 1, next - from - 1);
        if (!current.exists || current.failed) {
            // Below a missing folder: plain names only, each made inside the last.
            const QByteArray rest = folder.mid(from);
            if (rest.contains("/./") || rest.contains("/../") || rest.contains("//") || rest.endsWith("/.")
                || rest.endsWith("/.."))
                current.failed = true;
            else
                current.real += current.real == "/" ? rest.mid(1) : rest;
            return current;
        }
        const auto seen = cache.folders.constFind(prefix);
        if (seen != cache.folders.constEnd()) {
            current = seen.value();
        } else {
            current = lookAtFolder(cache, current, prefix, name);
            if (current.exists && !current.failed)
                cache.folders.insert(prefix, current);
        }
        from = next;
    }
    return current;
}

} // namespace upgrade_journal

bool upgradePathStaysInside(const QString& realFolder, const QString& path, UpgradePathCache* cache)
{
    using namespace upgrade_journal;
    UpgradePathCache local;
    UpgradePathCache& c = cache ? *cache : local;
    QByteArray root = QFile::encodeName(realFolder);
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    if (c.root != root) {
        c = UpgradePathCache();
        c.root = root;
        c.rootMountKnown = upgradeMountOfPath(realFolder, &c.rootMount, true);
    }
    QByteArray p = QFile::encodeName(path);
    if (!p.startsWith('/'))
        p = QFile::encodeName(QDir::currentPath()) + '/' + p;
    const int last = p.lastIndexOf('/');
    if (last < 0)
        return false;
    // The name's own folder, links resolved; the name itself is not followed.
    QByteArray folder = p.left(last);
    while (folder.endsWith('/'))
        folder.chop(1);
    const UpgradePathCache::Folder f = resolveFolder(c, folder);
    return !f.failed && f.onRootMount && textInside(f.real, c.root);
}

// One line per field, the paths percent-encoded so that any file name fits
// on a line; "end <count>" closes a complete journal.
bool encodeUpgradeJournal(const UpgradeSwitchJournal& journal, QByteArray* out)
{
    out->clear();
    // Nothing the decoder would refuse: a journal is written to be read.
    if (journal.entries.size() > kUpgradeJournalMaxEntries
        || (!journal.stagingFolder.isEmpty() && !upgrade_journal::isPlainAbsolutePath(journal.stagingFolder)))
        return false;
    QByteArray text = QByteArray(upgrade_journal::kFirstLine) + '\n';
    text += "staging " + QUrl::toPercentEncoding(journal.stagingFolder) + '\n';
    if (journal.markerInode != 0)
        text += "marker " + QByteArray::number(journal.markerDevice) + ' ' + QByteArray::number(journal.markerInode)
            + '\n';
    if (journal.backupInode != 0)
        text += "backup " + QByteArray::number(journal.backupDevice) + ' ' + QByteArray::number(journal.backupInode)
            + '\n';
    if (!journal.runToken.isEmpty()) {
        if (!isUpgradeRunToken(journal.runToken.toLatin1()))
            return false;
        text += "run " + journal.runToken.toLatin1() + '\n';
    }
    for (const UpgradeSwitchEntry& e : journal.entries) {
        if (!upgrade_journal::isPlainRelativeName(e.relative))
            return false;
        const QByteArray line = "file " + QByteArray::number(e.existed ? 1 : 0) + ' ' + QByteArray::number(e.device)
            + ' ' + QByteArray::number(e.inode) + ' ' + QByteArray::number(e.size) + ' '
            + QUrl::toPercentEncoding(e.relative);
        if (line.size() > kUpgradeJournalMaxLineBytes)
            return false;
        text += line + '\n';
    }
    text += "end " + QByteArray::number(journal.entries.size()) + '\n';
    if (text.size() > kUpgradeJournalMaxBytes)
        return false;
    *out = text;
    return true;
}

bool decodeUpgradeJournal(const QByteArray& data, UpgradeSwitchJournal* journal, QString* why)
{
    using namespace upgrade_journal;
    *journal = UpgradeSwitchJournal();
    QString dummy;
    QString& reason = why ? *why : dummy;
    reason = QStringLiteral("damaged");
    QList<QByteArray> lines;
    if (!boundedLines(data, kUpgradeJournalMaxEntries + 5, &lines) || lines.size() < 3
        || lines.first() != kFirstLine)
        return false;
    const QByteArray staging = lines.at(1);
    if (!staging.startsWith("staging "))
        return false;
    journal->stagingFolder = QUrl::fromPercentEncoding(staging.mid(8));
    if (journal->stagingFolder.contains(QChar(0))) {
        reason = QStringLiteral("a name holds a NUL");
        return false;
    }
    if (!journal->stagingFolder.isEmpty() && !isPlainAbsolutePath(journal->stagingFolder)) {
        reason = QStringLiteral("names a staging folder that is not an absolute path of plain names: %1")
                     .arg(journal->stagingFolder);
        return false;
    }
    int i = 2;
    for (const char* key : {"marker", "backup"}) {
        const QList<QByteArray> f = lines.value(i).split(' ');
        if (f.size() != 3 || f.at(0) != key)
            continue;
        quint64 device = 0, inode = 0;
        if (!toNumber(f.at(1), &device) || !toNumber(f.at(2), &inode) || inode == 0)
            return false;
        (qstrcmp(key, "marker") == 0 ? journal->markerDevice : journal->backupDevice) = device;
        (qstrcmp(key, "marker") == 0 ? journal->markerInode : journal->backupInode) = inode;
        ++i;
    }
    if (lines.value(i).startsWith("run ")) {
        const QByteArray token = lines.at(i).mid(4);
        if (!isUpgradeRunToken(token))
            return false;
        journal->runToken = QString::fromLatin1(token);
        ++i;
    }
    for (; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).split(' ');
        if (f.size() != 6 || f.at(0) != "file" || (f.at(1) != "0" && f.at(1) != "1") || f.at(5).isEmpty())
            return false;
        UpgradeSwitchEntry e;
        bool ok = false;
        e.existed = f.at(1) == "1";
        e.size = f.at(4).toLongLong(&ok);
        if (!ok || !toNumber(f.at(2), &e.device) || !toNumber(f.at(3), &e.inode))
            return false;
        e.relative = QUrl::fromPercentEncoding(f.at(5));
        // A name that climbs out of the program folder is no entry of ours.
        if (!isPlainRelativeName(e.relative)) {
            reason = QStringLiteral("names a path that is not a plain name below the program folder: %1")
                         .arg(QString::fromLatin1(f.at(5).left(200)));
            return false;
        }
        journal->entries.append(e);
    }
    if (lines.last() != "end " + QByteArray::number(journal->entries.size()))
        return false;
    reason.clear();
    return true;
}

UpgradeSwitchStep switchUpgradeEntry(const QString& targetDir, const QString& runToken, const UpgradeSwitchEntry& entry,
                                     UpgradeFileOps& files, QSet<QString>* madeFolders)
{
    const QString target = upgrade_journal::targetOf(targetDir, entry);
    if (upgrade_journal::present(target)) {
        const QString backup = upgrade_journal::backupOf(targetDir, entry);
        // Many files share a folder: each is made once per run. A folder
        // that cannot be made shows as the backup's failure.
        const QString folder = QFileInfo(backup).path();
        if (!madeFolders || !madeFolders->contains(folder)) {
            if (files.makePath(folder) && madeFolders)
                madeFolders->insert(folder);
        }
        if (!files.backUp(target, backup))
            return UpgradeSwitchStep::BackupFailed;
    }
    if (!files.replace(upgradeTemporaryFor(target, runToken), target))
        return UpgradeSwitchStep::ReplaceFailed;
    return UpgradeSwitchStep::Done;
}

// states: what each entry found, looked at once just before (null: looked
// at here).
static bool rollBack(const QString& targetDir, const UpgradeSwitchJournal& journal, UpgradeFileOps& files, int* undone,
                     const QVector<upgrade_journal::EntryState>* states = nullptr)
{
    using namespace upgrade_journal;
    const QVector<EntryState> lookedAt = states ? QVector<EntryState>() : lookAtEntries(targetDir, journal);
    const QVector<EntryState>& state = states ? *states : lookedAt;
    QVector<bool> temporaryGone(journal.entries.size(), false);
    // The new copies not switched yet go first: from then on the switch can
    // only be undone, by this call or, when it is cut short, by the next.
    for (int i = 0; i < journal.entries.size(); ++i) {
        const UpgradeSwitchEntry& e = journal.entries.at(i);
        if (!state.at(i).switched(e) && state.at(i).temporaryIsNew(e, false)) {
            files.removeFile(upgradeTemporaryFor(targetOf(targetDir, e), journal.runToken));
            temporaryGone[i] = true;
        }
    }
    bool allBack = true;
    for (int i = journal.entries.size() - 1; i >= 0; --i) {
        const UpgradeSwitchEntry& e = journal.entries.at(i);
        const QString target = targetOf(targetDir, e);
        if (state.at(i).switched(e)) {
            const QString backup = backupOf(targetDir, e);
            // The backup goes back over the new file in one rename: a failure
            // leaves the new file in place and the old one in the backup.
            const bool back = present(backup) ? files.restore(backup, target) : !e.existed && files.removeFile(target);
            if (!back) {
                appendUpgradeLog(targetDir, e.existed ? QStringLiteral("failed to restore backup: %1").arg(target)
                                                      : QStringLiteral("failed to remove new file: %1").arg(target));
                allBack = false;
                continue;
            }
            ++*undone;
        }
        // After a swap cut short between its two steps this name holds the
        // old file, which the backup (a hard link) and now the target are.
        const QString temporary = upgradeTemporaryFor(target, journal.runToken);
        if (state.at(i).temporaryPresent && !temporaryGone.at(i) && present(temporary)
            && (sameFile(temporary, target) || isNewFile(temporary, e, false)))
            files.removeFile(temporary);
    }
    if (!allBack)
        return false;
    // The old names are on disk before the journal that could undo them goes
    // (a rollback that changed no name has nothing to make durable, and a
    // flush of a busy file system can take seconds).
    const bool changed = *undone > 0 || temporaryGone.contains(true);
    if (changed && !files.flush(targetDir)) {
        appendUpgradeLog(targetDir, QStringLiteral("cannot write the restored files to disk: %1").arg(files.lastError()));
        return false;
    }
    // The backup goes before the journal: cut short here, the next start
    // rolls back again (there is nothing left to do) and removes the rest.
    removeBackups(targetDir, journal, files);
    files.removeFile(upgradeJournalPath(targetDir));
    return true;
}

bool rollBackUpgradeSwitch(const QString& targetDir, const UpgradeSwitchJournal& journal, UpgradeFileOps& files)
{
    int undone = 0;
    return rollBack(targetDir, journal, files, &undone);
}

namespace upgrade_journal {

// A file of this user with no other name, as every file a run makes is
// until it switches; st is what lstat found at its name.
bool ownSingleFile(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
}

bool readWhole(int fd, qint64 size, QByteArray* data)
{
    data->resize(int(size));
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data->data() + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Whether the file at path is the journal's (journal) or the record of
// copies' (else) new file, written whole by the run of token before it was
// put in place: a file of this user, no other name, content that is such a
// file of that run.
bool isRunsOwnTemporary(const QString& path, bool journal, const QByteArray& token)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    QByteArray data;
    const bool read = ::fstat(fd, &st) == 0 && ownSingleFile(st) && qint64(st.st_size) <= kUpgradeJournalMaxBytes
        && readWhole(fd, qint64(st.st_size), &data);
    ::close(fd);
    if (!read)
        return false;
    if (!journal)
        return data.startsWith(QByteArray(kPartsFirstLine) + "\nrun " + token + '\n');
    UpgradeSwitchJournal decoded;
    return decodeUpgradeJournal(data, &decoded) && !decoded.runToken.isEmpty()
        && (token.isEmpty() || decoded.runToken.toLatin1() == token);
}

// The token in a name a run gives its new files ("<prefix><token>.upgrade-part");
// empty when the name is no such name.
QByteArray tokenInName(const QByteArray& name, const QByteArray& prefix)
{
    if (!name.startsWith(prefix) || !name.endsWith(".upgrade-part"))
        return QByteArray();
    const QByteArray token = name.mid(prefix.size(), name.size() - prefix.size() - int(sizeof(".upgrade-part") - 1));
    return isUpgradeRunToken(token) ? token : QByteArray();
}

// Whether the file open at fd (size bytes) holds the first size bytes of
// source: a copy cut short while it was written, or written whole.
bool isPartOf(int fd, qint64 size, const QString& source)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    bool same = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode) && qint64(st.st_size) >= size;
    static thread_local char a[64 * 1024], b[64 * 1024];
    for (qint64 done = 0; same && done < size;) {
        const size_t want = size_t(qMin<qint64>(sizeof a, size - done));
        const ssize_t n = ::pread(fd, a, want, done);
        const ssize_t m = ::pread(in, b, want, done);
        same = n > 0 && n == m && std::memcmp(a, b, size_t(n)) == 0;
        done += n > 0 ? n : 0;
    }
    ::close(in);
    return same;
}

struct RecordedCopy
{
    bool made = false;    // a "part" line: its identity once it existed
    quint64 device = 0, inode = 0;
    bool written = false; // a "copied" line: what it was once written whole
    UpgradeFileOps::MadeFile whole;
};

// Whether the copy at path is the one the record names. Written whole, it
// is still exactly that file (device, inode, size and both times, which
// no user's file shares by chance and the ctime of which no one sets); else
// it was made after the run began, is still the file made (when its
// identity was recorded) and holds a beginning of its staged file.
bool isRecordedCopy(const QString& path, const RecordedCopy& r, const QString& source, qint64 sinceSec,
                    qint64 sinceNsec)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !ownSingleFile(st))
        return false;
    if (r.written)
        return quint64(st.st_dev) == r.whole.device && quint64(st.st_ino) == r.whole.inode
            && qint64(st.st_size) == r.whole.size && qint64(st.st_mtim.tv_sec) == r.whole.mtimeSec
            && qint64(st.st_mtim.tv_nsec) == r.whole.mtimeNsec && qint64(st.st_ctim.tv_sec) == r.whole.ctimeSec
            && qint64(st.st_ctim.tv_nsec) == r.whole.ctimeNsec;
    if (source.isEmpty() || sinceSec < 0
        || (qint64(st.st_ctim.tv_sec) < sinceSec
            || (qint64(st.st_ctim.tv_sec) == sinceSec && qint64(st.st_ctim.tv_nsec) < sinceNsec))
        || (r.made && (quint64(st.st_dev) != r.device || quint64(st.st_ino) != r.inode)))
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened;
    const bool part = ::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino
        && isPartOf(fd, qint64(opened.st_size), source);
    ::close(fd);
    return part;
}

const char kRefusedFirstLine[] = "revudazede refused journal 1";

// What a journal is on disk, every change to it changing it: device, inode,
// size, modification and change times. Empty when it is no regular file.
QByteArray journalKey(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QByteArray();
    return QByteArray::number(quint64(st.st_dev)) + ' ' + QByteArray::number(quint64(st.st_ino)) + ' '
        + QByteArray::number(qint64(st.st_size)) + ' ' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + ' '
        + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ' ' + QByteArray::number(qint64(st.st_ctim.tv_sec)) + ' '
        + QByteArray::number(qint64(st.st_ctim.tv_nsec));
}

// The note of a refused journal, when it is one this program wrote (a file
// of this user, no other link, its first line): its lines.
bool readRefusedNote(const QString& path, QList<QByteArray>* lines)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    QByteArray data;
    const bool read = ::fstat(fd, &st) == 0 && ownSingleFile(st) && st.st_size <= 64 * 1024
        && readWhole(fd, qint64(st.st_size), &data);
    ::close(fd);
    *lines = data.split('\n');
    return read && lines->size() >= 3 && lines->first() == kRefusedFirstLine;
}

// Whether the journal with key was refused before; why: what it was told.
bool refusedBefore(const QString& targetDir, const QByteArray& key, QString* why)
{
    QList<QByteArray> lines;
    if (!readRefusedNote(upgradeRefusedNotePath(targetDir), &lines) || lines.at(1) != key)
        return false;
    *why = QUrl::fromPercentEncoding(lines.at(2));
    return true;
}

// The user removed the refused journal: its note goes with it (only one
// this program wrote, in an Upgrade folder inside the installation).
void removeNoteOfGoneJournal(const QString& targetDir, UpgradeFileOps& files)
{
    const QString notePath = upgradeRefusedNotePath(targetDir);
    QList<QByteArray> note;
    if (present(notePath) && upgradeFolderStaysInside(targetDir, upgradeRealFolder(targetDir))
        && readRefusedNote(notePath, &note))
        files.removeFile(notePath);
}

} // namespace upgrade_journal

bool noteToldUpgradeRefusal(const QString& targetDir, const UpgradeRecovery& recovery)
{
    using namespace upgrade_journal;
    const QList<QByteArray> lines = recovery.refusalNote.split('\n');
    if (lines.size() < 3 || lines.at(1).isEmpty() || journalKey(upgradeJournalPath(targetDir)) != lines.at(1))
        return false;
    UpgradeFileOps files;
    return files.writeDurably(upgradeRefusedNotePath(targetDir), recovery.refusalNote);
}

QString removeRecordedUpgradeParts(const QString& targetDir, UpgradeFileOps& files)
{
    using namespace upgrade_journal;
    const QString path = upgradePartsPath(targetDir);
    if (!present(path))
        return QString();
    if (present(upgradeJournalPath(targetDir))) {
        // The journal names the same copies and decides about them.
        files.removeFile(path);
        return QString();
    }
    QByteArray data;
    QString why;
    if (!readBounded(path, kUpgradeJournalMaxBytes, plausiblePartsLine, &data, &why)) {
        const QString line = QStringLiteral("the record of new copies %1 %2; nothing was removed").arg(path, why);
        appendUpgradeLog(targetDir, line);
        return line;
    }
    QList<QByteArray> lines;
    // An intent, a part and a copied line for each copy, besides the first four.
    boundedLines(data, 3 * kUpgradeJournalMaxEntries + 8, &lines);
    const QString realTarget = upgradeRealFolder(targetDir);
    UpgradePathCache folders;
    int removed = 0;
    if (!lines.isEmpty() && lines.first() == kPartsFirstLine) {
        QByteArray token;
        QString staging;
        qint64 sinceSec = -1, sinceNsec = 0;
        // In the order first named; each copy by what the record knows of it.
        QStringList order;
        QHash<QString, RecordedCopy> copies;
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> f = lines.at(i).split(' ');
            if (i == 1 && f.size() == 2 && f.at(0) == "run" && isUpgradeRunToken(f.at(1))) {
                token = f.at(1);
                continue;
            }
            if (i == 2 && f.size() == 2 && f.at(0) == "staging") {
                staging = QUrl::fromPercentEncoding(f.at(1));
                if (!isPlainAbsolutePath(staging))
                    staging.clear();
                continue;
            }
            if (i == 3 && f.size() == 3 && f.at(0) == "since") {
                bool a = false, b = false;
                sinceSec = f.at(1).toLongLong(&a);
                sinceNsec = f.at(2).toLongLong(&b);
                if (!a || !b || sinceSec < 0)
                    sinceSec = -1;
                continue;
            }
            const QString relative = QUrl::fromPercentEncoding(f.last());
            if (!copies.contains(relative))
                order << relative;
            RecordedCopy& r = copies[relative];
            quint64 device = 0, inode = 0;
            if (f.size() == 4 && f.at(0) == "part" && toNumber(f.at(1), &device) && toNumber(f.at(2), &inode)) {
                r.made = true;
                r.device = device;
                r.inode = inode;
            } else if (f.size() == 9 && f.at(0) == "copied") {
                bool ok = toNumber(f.at(1), &r.whole.device) && toNumber(f.at(2), &r.whole.inode);
                qint64* numbers[] = {&r.whole.size, &r.whole.mtimeSec, &r.whole.mtimeNsec, &r.whole.ctimeSec,
                                     &r.whole.ctimeNsec};
                for (int n = 0; n < 5 && ok; ++n)
                    *numbers[n] = f.at(3 + n).toLongLong(&ok);
                r.written = ok;
            }
        }
        // Only names a run gives its copies, holding the record's own token;
        // below the Upgrade folder only the journal's new file.
        const QByteArray suffix = '.' + token + ".upgrade-part";
        const QByteArray journalPart = "Upgrade/.switch-journal" + suffix;
        for (const QString& relative : qAsConst(order)) {
            const QByteArray name = QFile::encodeName(relative);
            const int slash = name.lastIndexOf('/');
            const QByteArray fileName = name.mid(slash + 1);
            if (token.isEmpty() || !isPlainRelativeName(relative) || !name.endsWith(suffix)
                || !fileName.startsWith('.') || fileName.size() <= suffix.size() + 1)
                continue;
            const QString copy = targetDir + QLatin1Char('/') + relative;
            if (!present(copy) || !upgradePathStaysInside(realTarget, copy, &folders))
                continue;
            bool own = false;
            if (name == journalPart) {
                own = isRunsOwnTemporary(copy, true, token);
            } else if (!isBelowUpgradeFolder(relative)) {
                const QByteArray original =
                    name.left(slash + 1) + fileName.mid(1, fileName.size() - 1 - suffix.size());
                own = isRecordedCopy(copy, copies.value(relative),
                                     staging.isEmpty() ? QString() : staging + QLatin1Char('/') + QFile::decodeName(original),
                                     sinceSec, sinceNsec);
            }
            if (!own) {
                appendUpgradeLog(targetDir, QStringLiteral("left %1 in place: it is not provably the new copy the "
                                                           "upgrade cut short made").arg(copy));
                continue;
            }
            if (files.removeFile(copy))
                ++removed;
        }
    }
    files.removeFile(path);
    // The run had made its backup folder, still empty before a journal.
    if (isRealFolder(upgradeBackupFolder(targetDir)))
        QDir().rmdir(upgradeBackupFolder(targetDir));
    const QString line = QStringLiteral("removed %1 new copies left by an upgrade cut short before its journal").arg(removed);
    appendUpgradeLog(targetDir, line);
    return line;
}

QString removeLeftUpgradeTemporaries(const QString& targetDir, UpgradeFileOps& files)
{
    using namespace upgrade_journal;
    const QString folder = targetDir + QStringLiteral("/Upgrade");
    QDir listing(folder);
    const QStringList names =
        listing.entryList({QStringLiteral(".switch-*.upgrade-part")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    int removed = 0;
    // The note of a refused journal goes with the journal.
    QList<QByteArray> note;
    if (!present(upgradeJournalPath(targetDir)) && readRefusedNote(upgradeRefusedNotePath(targetDir), &note))
        files.removeFile(upgradeRefusedNotePath(targetDir));
    for (const QString& name : names) {
        const QByteArray native = QFile::encodeName(name);
        const QByteArray journalToken = tokenInName(native, ".switch-journal.");
        const QByteArray partsToken = tokenInName(native, ".switch-parts.");
        const QByteArray refusedToken = tokenInName(native, ".switch-refused.");
        // As runs before this one named the journal's new file (six
        // characters of mkstemp's): it is a run's own only when it holds a
        // whole journal with a run's token (written before it was renamed).
        const bool olderJournal = name.size() == int(sizeof(".switch-journal.XXXXXX.upgrade-part") - 1)
            && name.startsWith(QLatin1String(".switch-journal.")) && name.endsWith(QLatin1String(".upgrade-part"));
        if (journalToken.isEmpty() && partsToken.isEmpty() && refusedToken.isEmpty() && !olderJournal)
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        QList<QByteArray> note;
        const bool own = !refusedToken.isEmpty()
            ? readRefusedNote(path, &note)
            : olderJournal ? isRunsOwnTemporary(path, true, QByteArray())
                           : isRunsOwnTemporary(path, !journalToken.isEmpty(),
                                                journalToken.isEmpty() ? partsToken : journalToken);
        if (!own) {
            appendUpgradeLog(targetDir,
                             QStringLiteral("left %1 in place: it is not provably a file an upgrade made").arg(path));
            continue;
        }
        if (files.removeFile(path))
            ++removed;
    }
    if (removed == 0)
        return QString();
    const QString line =
        QStringLiteral("removed %1 files an upgrade cut short left before it put them in place").arg(removed);
    appendUpgradeLog(targetDir, line);
    return line;
}

UpgradeRecovery recoverUpgradeSwitch(const QString& targetDir, UpgradeFileOps& files, const QString& ownStaging,
                                     bool rememberRefusal)
{
    using namespace upgrade_journal;
    UpgradeRecovery result;
    const QString path = upgradeJournalPath(targetDir);
    if (!present(path) && !present(upgradePartsPath(targetDir))) {
        removeNoteOfGoneJournal(targetDir, files);
        return result;
    }
    auto say = [&](UpgradeRecovery::Outcome outcome, const QString& message) {
        result.outcome = outcome;
        result.message = message;
        appendUpgradeLog(targetDir, message);
        return result;
    };
    auto refuse = [&](const QString& why) {
        result.refused = true;
        result.why = QStringLiteral("%1: %2").arg(path, why);
        return say(UpgradeRecovery::Failed,
                   QStringLiteral("interrupted upgrade left a journal that cannot be used (%1): %2; nothing was changed")
                       .arg(why, path));
    };

    // The journal, the parts record and the backups live in the Upgrade
    // folder: a link there would carry every removal out of the program
    // folder, even with no entry to check.
    const QString realTarget = upgradeRealFolder(targetDir);
    if (!upgradeFolderStaysInside(targetDir, realTarget)) {
        result.refused = true;
        result.why = QStringLiteral("the folder %1/Upgrade is a link or leads out of the program folder").arg(targetDir);
        return say(UpgradeRecovery::Failed,
                   QStringLiteral("interrupted upgrade cannot be used: the folder %1/Upgrade is a link or leads out of "
                                  "the program folder; nothing was changed")
                       .arg(targetDir));
    }
    const QString removedParts = removeRecordedUpgradeParts(targetDir, files);
    if (!removedParts.isEmpty())
        result.notes << removedParts;
    const QString removedTemporaries = removeLeftUpgradeTemporaries(targetDir, files);
    if (!removedTemporaries.isEmpty())
        result.notes << removedTemporaries;
    if (!present(path))
        return result;

    // A folder that cannot be written can be neither finished nor rolled
    // back; trying would only leave it more mixed. Known before the journal
    // is read: a start that keeps it costs no read and no check of it.
    if (::access(QFile::encodeName(targetDir).constData(), W_OK) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        return say(UpgradeRecovery::Failed,
                   QStringLiteral("interrupted upgrade cannot be finished or rolled back: the program folder %1 cannot "
                                  "be written (%2); the journal is kept")
                       .arg(targetDir, reason));
    }

    // A journal refused for what it holds stays refused until it changes:
    // it is not read again, and the user was told once.
    const QByteArray key = journalKey(path);
    QString toldWhy;
    if (!key.isEmpty() && refusedBefore(targetDir, key, &toldWhy)) {
        result.toldBefore = true;
        result.refused = true;
        result.why = QStringLiteral("%1: %2").arg(path, toldWhy);
        return say(UpgradeRecovery::Failed,
                   QStringLiteral("interrupted upgrade left a journal refused before, unchanged since (%1): %2; nothing "
                                  "was changed")
                       .arg(toldWhy, path));
    }
    QByteArray data;
    QString why;
    UpgradeSwitchJournal journal;
    if (!readBounded(path, kUpgradeJournalMaxBytes, plausibleJournalLine, &data, &why)
        || !decodeUpgradeJournal(data, &journal, &why)) {
        // (Still the file looked at: one moved aside or replaced meanwhile is not remembered.)
        if (rememberRefusal && !key.isEmpty() && journalKey(path) == key)
            result.refusalNote = QByteArray(kRefusedFirstLine) + '\n' + key + '\n' + QUrl::toPercentEncoding(why) + '\n';
        return refuse(why);
    }
    data.clear();

    // Every name, its folders' links resolved, stays inside the program
    // folder: a link planted on the way would carry a removal or a restore
    // out of it. Names share folders: each folder is resolved once.
    // Folders are opened one below the other from the program folder, never
    // through a link; only a name with a link (or no folder) on the way is
    // resolved whole.
    {
        UpgradePathCache folders;
        FolderCursor targets(targetDir);
        FolderCursor backups(targetDir);
        for (const UpgradeSwitchEntry& e : journal.entries) {
            const QByteArray name = QFile::encodeName(e.relative);
            const FolderCursor::Verdict target = targets.walkTo(name);
            const FolderCursor::Verdict backup = backups.walkTo("Upgrade/.backup/" + name);
            if (target == FolderCursor::Outside || backup == FolderCursor::Outside
                || (target == FolderCursor::Unsure && !upgradePathStaysInside(realTarget, targetOf(targetDir, e), &folders))
                || (backup == FolderCursor::Unsure && !upgradePathStaysInside(realTarget, backupOf(targetDir, e), &folders)))
                return refuse(QStringLiteral("names a path that leads out of the program folder: %1").arg(e.relative));
        }
    }
    result.stagingFolder = journal.stagingFolder;


    // Each entry's names are looked at once; the finish or the rollback goes
    // by what was found.
    const QVector<EntryState> states = lookAtEntries(targetDir, journal);
    int switched = 0;
    bool canFinish = true;
    for (int i = 0; i < journal.entries.size(); ++i) {
        const UpgradeSwitchEntry& e = journal.entries.at(i);
        if (states.at(i).switched(e))
            ++switched;
        else if (!states.at(i).temporaryIsNew(e, true))
            canFinish = false;
    }
    appendUpgradeLog(targetDir, QStringLiteral("interrupted upgrade found: %1 of %2 files switched")
                                    .arg(switched)
                                    .arg(journal.entries.size()));

    if (canFinish) {
        // Every new file is still whole beside its target: the switch goes on
        // where it stopped.
        QString failure;
        QSet<QString> madeFolders;
        for (int i = 0; i < journal.entries.size(); ++i) {
            const UpgradeSwitchEntry& e = journal.entries.at(i);
            const QString target = targetOf(targetDir, e);
            if (states.at(i).switched(e)) {
                // Cut short half way, this name holds the old file, which
                // the backup holds as well.
                const QString temporary = upgradeTemporaryFor(target, journal.runToken);
                if (states.at(i).temporaryPresent
                    && (sameFile(temporary, backupOf(targetDir, e)) || isNewFile(temporary, e, false)))
                    files.removeFile(temporary);
                continue;
            }
            const UpgradeSwitchStep step = switchUpgradeEntry(targetDir, journal.runToken, e, files, &madeFolders);
            if (step == UpgradeSwitchStep::BackupFailed) {
                failure = QStringLiteral("cannot backup file: %1: %2").arg(target, files.lastReason());
                break;
            }
            if (step == UpgradeSwitchStep::ReplaceFailed) {
                failure = QStringLiteral("cannot switch file: %1: %2").arg(target, files.lastReason());
                break;
            }
        }
        if (failure.isEmpty() && !files.flush(targetDir))
            failure = QStringLiteral("cannot write the new files to disk: %1").arg(files.lastError());
        if (failure.isEmpty()) {
            // The journal goes last: cut short before, the next start finds
            // every file switched and removes what is left.
            removeBackups(targetDir, journal, files);
            QString realStaging;
            if (isOwnStaging(targetDir, journal, ownStaging, &realStaging)) {
                result.stagingFolder = realStaging;
                if (files.removeTree(realStaging))
                    appendUpgradeLog(targetDir, QStringLiteral("removed the staging folder %1").arg(realStaging));
            } else if (!journal.stagingFolder.isEmpty() && present(journal.stagingFolder)) {
                appendUpgradeLog(targetDir, QStringLiteral("left the staging folder %1 in place: it is not the update's own")
                                                .arg(journal.stagingFolder));
            }
            files.removeFile(path);
            int replaced = 0;
            for (const UpgradeSwitchEntry& e : journal.entries)
                replaced += e.existed ? 1 : 0;
            return say(UpgradeRecovery::Finished,
                       QStringLiteral("interrupted upgrade finished from the journal: %1 files replaced, %2 files created")
                           .arg(replaced)
                           .arg(journal.entries.size() - replaced));
        }
        appendUpgradeLog(targetDir, QStringLiteral("interrupted upgrade cannot be finished: %1").arg(failure));
    }

    int undone = 0;
    // After a finish that failed half way the names are looked at again.
    if (rollBack(targetDir, journal, files, &undone, canFinish ? nullptr : &states))
        return say(UpgradeRecovery::RolledBack,
                   QStringLiteral("interrupted upgrade rolled back from the backup: %1 files put back").arg(undone));
    return say(UpgradeRecovery::Failed,
               QStringLiteral("interrupted upgrade could not be rolled back; the journal is kept for the next start"));
}

UpgradeRecovery recoverInterruptedUpgrade(const QString& programFolder, const QString& lockPath,
                                          const QString& ownStaging, int lockWaitMs)
{
    using upgrade_journal::present;
    const QString targetDir = normalizeUpgradePath(programFolder);
    auto nothingLeft = [&] {
        return !present(upgradeJournalPath(targetDir)) && !present(upgradePartsPath(targetDir));
    };
    if (nothingLeft()) {
        UpgradeFileOps files;
        upgrade_journal::removeNoteOfGoneJournal(targetDir, files);
        return UpgradeRecovery();
    }
    // A running Upgrade program finishes its own switch; a lock left by one
    // that is gone is taken over, whoever owns its file. Something at the
    // lock that is no file is moved aside first. The installation's lock is
    // never made through a linked Upgrade folder (the recovery refuses that
    // folder).
    const QString lockFile = lockPath.isEmpty() ? UpgradeOptions::lockPathFor(targetDir) : lockPath;
    QString note;
    bool lockUsable = lockPath.isEmpty() ? upgradeFolderStaysInside(targetDir, upgradeRealFolder(targetDir)) : true;
    if (lockUsable)
        lockUsable = filerescue::makeRoomForLockFile(lockFile, &note);
    UpgradeLock lock(lockFile);
    QElapsedTimer clock;
    clock.start();
    while (lockUsable && lock.tryTake() == UpgradeLock::State::HeldByAnother) {
        if (clock.elapsed() >= lockWaitMs) {
            UpgradeRecovery busy;
            busy.outcome = UpgradeRecovery::UpgradeRunning;
            busy.lockHolder = lock.holder();
            busy.message = QStringLiteral("an Upgrade program (%1) is running; its switch is left to it").arg(lock.holder());
            if (!note.isEmpty())
                busy.notes << QStringLiteral("the Upgrade lock %1").arg(note);
            return busy;
        }
        QThread::msleep(25);
        // Its last step done, the holder leaves nothing to recover.
        if (nothingLeft())
            return UpgradeRecovery();
    }
    // A lock no one holds that cannot be taken over still stops no start:
    // the switch is finished or undone without it, and the log says why.
    UpgradeFileOps files;
    UpgradeRecovery result = recoverUpgradeSwitch(targetDir, files, ownStaging, true);
    if (lockUsable && !lock.isTaken() && !lock.failure().isEmpty())
        result.notes.prepend(QStringLiteral("%1; the interrupted update was looked at without it").arg(lock.failure()));
    if (!note.isEmpty())
        result.notes.prepend(QStringLiteral("the Upgrade lock %1").arg(note));
    return result;
}
