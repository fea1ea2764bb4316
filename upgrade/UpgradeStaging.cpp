#include "UpgradeStaging.h"

#include "UpgradeFileOps.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <atomic>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef REVUDAZEDE_HAVE_OPENSSL_CRYPTO
#include <openssl/evp.h>
#endif

const char* const kStagedDigestListPath = "Upgrade/staged-files.sha256";

bool isBelowUpgradeFolder(const QString& relativePath)
{
    return relativePath.startsWith(QLatin1String("Upgrade/"), Qt::CaseInsensitive);
}

namespace upgrade_staging {

// Lists the folder open at dir (relative: its path below the staging
// folder, empty for the top) into files; a folder below that lies on
// another mount than mount is not entered, and the first such is told in
// mountAt; the first link, or name that does not come back byte for byte
// from its QString, in refused.
void listStaged(int dir, const QString& relative, const UpgradeMountOf& mount, QStringList* files, QString* mountAt,
                QString* refused)
{
    const int listFd = ::dup(dir);
    if (listFd < 0)
        return;
    DIR* listing = ::fdopendir(listFd);
    if (!listing) {
        ::close(listFd);
        return;
    }
    QVector<QByteArray> names;
    while (const struct dirent* e = ::readdir(listing)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.append(QByteArray(e->d_name));
    }
    ::closedir(listing);
    for (const QByteArray& name : qAsConst(names)) {
        const QString path = (relative.isEmpty() ? QString() : relative + QLatin1Char('/')) + QFile::decodeName(name);
        struct stat st;
        if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Such a name would be copied to another name, perhaps a user's file.
        if (QFile::encodeName(QFile::decodeName(name)) != name) {
            if (refused && refused->isEmpty())
                *refused = QStringLiteral("%1 is a name that is not valid in this system's encoding")
                               .arg(QString::fromLatin1(name.toPercentEncoding()));
            continue;
        }
        // A link is never followed: it could carry any file of the user's
        // into the installation.
        if (S_ISLNK(st.st_mode)) {
            if (refused && refused->isEmpty() && !isBelowUpgradeFolder(path))
                *refused = QStringLiteral("%1 is a link").arg(path);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // The staging folder's own "Upgrade" holds no update file.
            if (relative.isEmpty() && isBelowUpgradeFolder(path + QLatin1Char('/')))
                continue;
            const int sub = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                continue;
            UpgradeMountOf subMount;
            if (upgradeMountOfFd(sub, &subMount) && subMount.sameAs(mount)) {
                listStaged(sub, path, mount, files, mountAt, refused);
            } else if (mountAt && mountAt->isEmpty()) {
                *mountAt = path;
            }
            ::close(sub);
            continue;
        }
        // Special files are no update files.
        if (S_ISREG(st.st_mode) && !isBelowUpgradeFolder(path))
            files->append(path);
    }
}

} // namespace upgrade_staging

QStringList upgradeStagedFiles(const QString& stagingFolder, QString* mountAt, QString* refused)
{
    QStringList files;
    if (mountAt)
        mountAt->clear();
    if (refused)
        refused->clear();
    if (stagingFolder.isEmpty())
        return files;
    const int dir = ::open(QFile::encodeName(stagingFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return files;
    UpgradeMountOf mount;
    if (upgradeMountOfFd(dir, &mount))
        upgrade_staging::listStaged(dir, QString(), mount, &files, mountAt, refused);
    ::close(dir);
    files.sort();
    return files;
}

namespace upgrade_staging {

// Opens a file to hash without blocking: a FIFO or a device put in a
// file's place is refused, never waited on.
bool openRegular(const QString& path, QFile* file, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error)
            *error = QStringLiteral("not a regular file");
        return false;
    }
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error)
            *error = file->errorString();
        return false;
    }
    return true;
}

} // namespace upgrade_staging

QByteArray upgradeFileSha256(const QString& path, QString* error)
{
    QFile file;
#ifdef REVUDAZEDE_HAVE_OPENSSL_CRYPTO
    // OpenSSL's SHA-256 uses the CPU's SHA instructions where there are
    // some: several times the speed of Qt's portable one, and hashing is
    // most of the time an update's check takes.
    if (!upgrade_staging::openRegular(path, &file, error))
        return QByteArray();
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        if (error)
            *error = QStringLiteral("SHA-256 is not available");
        return QByteArray();
    }
    static thread_local QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0) {
            if (error)
                *error = file.errorString();
            return QByteArray();
        }
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buffer.constData(), size_t(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
        if (error)
            *error = QStringLiteral("SHA-256 failed");
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
#else
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!upgrade_staging::openRegular(path, &file, error))
        return QByteArray();
    if (!hash.addData(&file)) {
        if (error)
            *error = file.errorString();
        return QByteArray();
    }
    return hash.result().toHex();
#endif
}

namespace upgrade_staging {

// The digests of folder/relative for every name, empty where a file cannot
// be read. Hashing is the slow part of checking an update, so the files are
// spread over a few threads.
QVector<QByteArray> hashFiles(const QString& folder, const QStringList& names, QStringList* errors)
{
    QVector<QByteArray> digests(names.size());
    QStringList readErrors;
    for (int i = 0; i < names.size(); ++i)
        readErrors << QString();
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i = next++; i < names.size(); i = next++)
            digests[i] = upgradeFileSha256(folder + QLatin1Char('/') + names.at(i), &readErrors[i]);
    };
    const int threads = int(std::min<unsigned>(4, std::max(1u, std::thread::hardware_concurrency())));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads && t < names.size(); ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    if (errors)
        *errors = readErrors;
    return digests;
}

} // namespace upgrade_staging

QByteArray stagedDigestLine(const QByteArray& hexDigest, const QString& relativePath)
{
    QByteArray name = QFile::encodeName(relativePath);
    const bool escaped = name.contains('\\') || name.contains('\n') || name.contains('\r');
    if (escaped)
        name.replace('\\', "\\\\").replace('\n', "\\n").replace('\r', "\\r");
    return (escaped ? QByteArray("\\") : QByteArray()) + hexDigest + "  " + name + '\n';
}

bool parseStagedDigestLine(const QByteArray& input, QByteArray* hexDigest, QString* relativePath)
{
    QByteArray line = input;
    if (line.endsWith('\n'))
        line.chop(1);
    const bool escaped = line.startsWith('\\');
    if (escaped)
        line.remove(0, 1);
    // "<64 hex>  name" (text mode) or "<64 hex> *name" (binary mode).
    if (line.size() < 67 || line.at(64) != ' ' || (line.at(65) != ' ' && line.at(65) != '*'))
        return false;
    const QByteArray digest = line.left(64).toLower();
    for (char c : digest) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    QByteArray name = line.mid(66);
    if (escaped) {
        QByteArray plain;
        for (int i = 0; i < name.size(); ++i) {
            if (name.at(i) != '\\') {
                plain += name.at(i);
                continue;
            }
            if (++i >= name.size())
                return false;
            const char c = name.at(i);
            if (c == '\\')
                plain += '\\';
            else if (c == 'n')
                plain += '\n';
            else if (c == 'r')
                plain += '\r';
            else
                return false;
        }
        name = plain;
    }
    if (name.startsWith("./"))
        name.remove(0, 2);
    *hexDigest = digest;
    *relativePath = QFile::decodeName(name);
    return true;
}

bool writeStagedDigestList(const QString& stagingFolder, QString* error)
{
    QByteArray text;
    const QStringList files = upgradeStagedFiles(stagingFolder);
    if (files.size() > kStagedDigestListMaxLines) {
        if (error)
            *error = QStringLiteral("the update holds %1 files, more than the %2 an update may hold")
                         .arg(files.size())
                         .arg(kStagedDigestListMaxLines);
        return false;
    }
    QStringList readErrors;
    const QVector<QByteArray> digests = upgrade_staging::hashFiles(stagingFolder, files, &readErrors);
    for (int i = 0; i < files.size(); ++i) {
        if (digests.at(i).isEmpty()) {
            if (error)
                *error = QStringLiteral("cannot read the staged file %1: %2").arg(files.at(i), readErrors.at(i));
            return false;
        }
        text += stagedDigestLine(digests.at(i), files.at(i));
    }
    const QString listPath = stagingFolder + QLatin1Char('/') + QLatin1String(kStagedDigestListPath);
    QDir().mkpath(stagingFolder + QStringLiteral("/Upgrade"));
    // This QtCore-only library cannot use the program's one writer; it does
    // what that writer does: unbuffered, so a full disk refuses the write
    // itself with its reason, every byte checked before the commit (a
    // buffered QSaveFile renames over a failed flush and reports success).
    QSaveFile file(listPath);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    for (qint64 done = 0; ok && done < text.size();) {
        const qint64 n = file.write(text.constData() + done, text.size() - done);
        ok = n > 0;
        done += n;
    }
    if (!ok || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(listPath, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

StagedDigestCheck checkStagedDigestList(const QString& stagingFolder)
{
    StagedDigestCheck check;
    const QString listPath = stagingFolder + QLatin1Char('/') + QLatin1String(kStagedDigestListPath);
    const QByteArray native = QFile::encodeName(listPath);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0 && errno == ENOENT)
        return check;

    check.result = StagedDigestCheck::Mismatch;
    check.path = QLatin1String(kStagedDigestListPath);
    auto unusable = [&check](const QString& why) {
        check.result = StagedDigestCheck::Unusable;
        check.why = why;
        return check;
    };
    // A FIFO or a device here would hold the run (and its lock) for good,
    // an endless or huge file would be read whole: the list is looked at
    // before it is opened, opened without blocking and never through a
    // link, and read within its bounds.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const QString why = errno == ELOOP ? QStringLiteral("is a symbolic link")
                                           : QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return unusable(why);
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (!S_ISREG(st.st_mode)) {
        return unusable(S_ISFIFO(st.st_mode)   ? QStringLiteral("is a FIFO")
                            : S_ISDIR(st.st_mode) ? QStringLiteral("is a folder")
                            : S_ISSOCK(st.st_mode) ? QStringLiteral("is a socket")
                                                   : QStringLiteral("is a device"));
    }
    if (qint64(st.st_size) > kStagedDigestListMaxBytes)
        return unusable(QStringLiteral("is larger than %1 bytes").arg(kStagedDigestListMaxBytes));

    QHash<QString, QByteArray> expected;
    QByteArray pending; // the start of a line not yet ended
    qint64 total = 0;
    int lineCount = 0;
    static thread_local char chunk[64 * 1024];
    bool ended = false;
    while (!ended) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unusable(QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
        // A file that grows while it is read still ends at the bound.
        total += n;
        if (total > kStagedDigestListMaxBytes)
            return unusable(QStringLiteral("is larger than %1 bytes").arg(kStagedDigestListMaxBytes));
        ended = n == 0;
        pending.append(chunk, int(n));
        int from = 0;
        for (;;) {
            int end = pending.indexOf('\n', from);
            if (end < 0 && ended && from < pending.size())
                end = pending.size(); // the last line without its line end
            if (end < 0)
                break;
            const QByteArray line = QByteArray::fromRawData(pending.constData() + from, end - from);
            from = end + 1;
            if (line.size() > kStagedDigestLineMaxBytes)
                return check;
            if (line.trimmed().isEmpty())
                continue;
            if (++lineCount > kStagedDigestListMaxLines)
                return unusable(QStringLiteral("holds more than %1 lines").arg(kStagedDigestListMaxLines));
            QByteArray digest;
            QString relative;
            if (!parseStagedDigestLine(line, &digest, &relative) || expected.contains(relative))
                return check;
            expected.insert(relative, digest);
        }
        pending.remove(0, qMin(from, pending.size()));
        if (pending.size() > kStagedDigestLineMaxBytes)
            return check;
    }

    // Sorted, so the first mismatch named is the same on every run. A listed
    // path that is not a staged file is a mismatch and is never opened.
    const QStringList staged = upgradeStagedFiles(stagingFolder);
    const QSet<QString> stagedSet(staged.constBegin(), staged.constEnd());
    QStringList all = staged;
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        if (!stagedSet.contains(it.key()))
            all << it.key();
    }
    all.sort();
    // Only files that are both staged and listed are read.
    QStringList toHash;
    for (const QString& relative : qAsConst(all)) {
        if (stagedSet.contains(relative) && expected.contains(relative))
            toHash << relative;
    }
    const QVector<QByteArray> digests = upgrade_staging::hashFiles(stagingFolder, toHash, nullptr);
    QHash<QString, QByteArray> actual;
    for (int i = 0; i < toHash.size(); ++i)
        actual.insert(toHash.at(i), digests.at(i));
    for (const QString& relative : qAsConst(all)) {
        const auto wanted = expected.constFind(relative);
        if (wanted == expected.constEnd() || !stagedSet.contains(relative) || actual.value(relative) != wanted.value()) {
            check.path = relative;
            if (wanted == expected.constEnd())
                check.result = StagedDigestCheck::NotListed;
            else if (!stagedSet.contains(relative))
                check.result = StagedDigestCheck::NotStaged;
            return check;
        }
    }
    check.result = StagedDigestCheck::Match;
    check.path.clear();
    check.digests = expected;
    return check;
}
