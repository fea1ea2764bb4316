#include "AtomicFileWriter.h"
#include "LaterCommitQueues.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMetaObject>
#include <QPointer>
#include <QSaveFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <QDebug>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumensdk {

namespace {

// Gathers a stream writer's small writes into blocks of this size, so that
// an unbuffered file still sees few system calls.
constexpr int kBlockBytes = 256 * 1024;

class BlockSink : public QIODevice
{
public:
    explicit BlockSink(AtomicFileWriter* writer)
        : m_writer(writer)
    {
        m_block.reserve(kBlockBytes);
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }

    bool drain()
    {
        if (m_block.isEmpty())
            return !m_failed;
        const bool ok = m_writer->write(m_block);
        m_block.clear();
        m_failed = m_failed || !ok;
        return ok;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (m_failed)
            return -1;
        if (len >= kBlockBytes) {
            if (!drain() || !m_writer->write(data, len)) {
                m_failed = true;
                return -1;
            }
            return len;
        }
        m_block.append(data, int(len));
        if (m_block.size() >= kBlockBytes && !drain())
            return -1;
        return len;
    }

private:
    AtomicFileWriter* m_writer;
    QByteArray m_block;
    bool m_failed = false;
};

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The writers' own thread: it ends the commits handed over with
// commitLater, one after another, so the thread that handed them over never
// waits for the disk. Started at the first hand-over; at exit it ends what
// it holds before it goes.
class LaterCommits
{
public:
    static LaterCommits& instance()
    {
        static LaterCommits queue;
        return queue;
    }

    // The per-user settings file's writes, on a thread of their own: a sync
    // of it waits on the file's lock (another program may hold it), and
    // nothing of a project's save or its recovery state waits behind that.
    static LaterCommits& settings()
    {
        static LaterCommits queue;
        return queue;
    }

    ~LaterCommits()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(job));
            ++m_pending;
            if (!m_thread.joinable()) {
                m_thread = std::thread([this] { run(); });
                // What is still handed over when the application ends lands
                // while Qt is whole, not among the static destructors.
                if (QCoreApplication::instance()) {
                    if (this == &settings())
                        qAddPostRoutine([] { LaterCommits::settings().waitIdle(); });
                    else
                        qAddPostRoutine([] { LaterCommits::instance().waitIdle(); });
                }
            }
        }
        m_wake.notify_all();
    }

    bool onOwnThread()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
    }

    void waitIdle()
    {
        if (onOwnThread())
            return; // a job that writes waits for nothing behind itself
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_pending == 0; });
    }

    bool pending()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pending > 0;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return; // stopping, nothing left
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr; // what it holds goes before it counts as ended
            lock.lock();
            if (--m_pending == 0)
                m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    int m_pending = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

qint64 changedNsOf(const struct stat& st)
{
    return qint64(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
}

// The file a save over path lands in: its links followed, as QSaveFile
// follows them, so a linked project stays linked.
QByteArray finalTargetOf(const QString& path)
{
    QFileInfo info(path);
    int depth = 128;
    while (--depth > 0 && info.isSymLink())
        info.setFile(info.symLinkTarget());
    return QFile::encodeName(depth > 0 ? info.filePath() : path);
}

// The name the descriptor's file has in its folder; empty when it has none
// (an unnamed temporary reads as "/folder/#123 (deleted)").
QByteArray nameOfOpen(int fd, const struct stat& st)
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    char buffer[4096];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return QByteArray();
    buffer[n] = '\0';
    struct stat named;
    if (::lstat(buffer, &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino)
        return QByteArray(buffer, int(n));
    return QByteArray();
}

// Renames the synced temporary of file over path (here, not by Qt's
// commit, which would sync it a second time). With a note, the note names
// exactly what a kill would leave: Qt's own named temporary as it is, or
// for an unnamed one a name of this writer's own, noted before it exists
// and again, with the change time, once it does. A failure keeps the reason in why and leaves the
// target as it was.
bool landTemporary(QSaveFile& file, const QString& path, const AtomicFileWriter::Landing& note, QString* why)
{
    const int fd = file.handle();
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        *why = systemReason(errno);
        file.cancelWriting();
        return false;
    }
    const quint64 device = quint64(st.st_dev);
    const quint64 inode = quint64(st.st_ino);
    const QByteArray qtName = nameOfOpen(fd, st);
    if (!qtName.isEmpty()) {
        // The rename comes next and changes nothing of the file before it.
        if (note)
            note(QFile::decodeName(qtName), device, inode, qint64(st.st_size), changedNsOf(st));
        // Renamed here, not by Qt's commit, which syncs the file once more:
        // the caller synced it already, and a second sync doubles a Save's
        // wait on a slow disk.
        if (::rename(qtName.constData(), finalTargetOf(path).constData()) != 0) {
            *why = systemReason(errno);
            file.cancelWriting();
            return false;
        }
        file.cancelWriting(); // its temporary's name is the target's now
        return true;
    }
    static std::atomic<quint64> counter{0};
    const QByteArray target = finalTargetOf(path);
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    QByteArray name;
    for (int attempt = 0; attempt < 16 && name.isEmpty(); ++attempt) {
        const QByteArray candidate = target + ".saving-" + QByteArray::number(qint64(::getpid())) + '-'
            + QByteArray::number(++counter);
        if (note)
            note(QFile::decodeName(candidate), device, inode, qint64(st.st_size), 0);
        if (::linkat(AT_FDCWD, link.constData(), AT_FDCWD, candidate.constData(), AT_SYMLINK_FOLLOW) == 0)
            name = candidate;
        else if (errno != EEXIST)
            break;
    }
    if (name.isEmpty()) {
        *why = errno == EEXIST ? QStringLiteral("no free temporary name") : systemReason(errno);
        file.cancelWriting();
        return false;
    }
    // The link changed the change time: taken now, the last change before
    // the rename.
    if (note && ::fstat(fd, &st) == 0)
        note(QFile::decodeName(name), device, inode, qint64(st.st_size), changedNsOf(st));
    const bool renamed = ::rename(name.constData(), target.constData()) == 0;
    if (!renamed) {
        *why = systemReason(errno);
        struct stat left;
        if (::lstat(name.constData(), &left) == 0 && quint64(left.st_dev) == device && quint64(left.st_ino) == inode)
            ::unlink(name.constData());
    }
    // Qt's unnamed file is the target's now (or gone with the descriptor).
    file.cancelWriting();
    return renamed;
}

// A new name beside path for a temporary of the writer's own.
QByteArray freshNameBeside(const QString& path)
{
    static std::atomic<quint32> counter{0};
    const quint64 salt = (quint64(::getpid()) << 32) ^ quint64(counter.fetch_add(1) * 2654435761u)
        ^ quint64(std::chrono::steady_clock::now().time_since_epoch().count());
    return QFile::encodeName(path) + '.' + QByteArray::number(salt % 0xFFFFFFFFull, 36);
}

// The end of a commit on the writers' thread: told there first, then to
// the receiver on its own thread while it still exists.
void tellLaterOutcome(const QString& why, const AtomicFileWriter::Outcome& afterOnWriterThread, QObject* relay,
                      const QPointer<QObject>& receiver, const AtomicFileWriter::Outcome& done)
{
    const bool ok = why.isEmpty();
    if (afterOnWriterThread)
        afterOnWriterThread(ok, why);
    if (relay) {
        QMetaObject::invokeMethod(
            relay,
            [relay, receiver, done, ok, why] {
                if (receiver)
                    done(ok, why);
                relay->deleteLater();
            },
            Qt::QueuedConnection);
    }
}

// Syncs the writer's own temporary (named already, or unnamed), names it
// and renames it over path itself: whatever stands at path (a link, a FIFO)
// is replaced, never followed or opened. With a note, an unnamed temporary
// gets the name "<path>.saving-<process id>-<n>", noted before it exists
// and again with its change time, as for a document. False with the
// reason; the temporary is gone then and path as it was.
bool landOwnTemporary(int fd, const QString& path, QByteArray named, quint64 device, quint64 inode,
                      const AtomicFileWriter::Landing& note, QString* why)
{
    const QByteArray target = QFile::encodeName(path);
    const auto removeOwn = [&](const QByteArray& name) {
        struct stat left;
        if (!name.isEmpty() && ::lstat(name.constData(), &left) == 0 && quint64(left.st_dev) == device
            && quint64(left.st_ino) == inode)
            ::unlink(name.constData());
    };
    if (::fdatasync(fd) != 0 && errno != EINVAL) {
        *why = systemReason(errno);
        removeOwn(named);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        *why = systemReason(errno);
        removeOwn(named);
        return false;
    }
    if (named.isEmpty()) {
        static std::atomic<quint64> counter{0};
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        for (int attempt = 0; attempt < 16 && named.isEmpty(); ++attempt) {
            const QByteArray candidate = note ? target + ".saving-" + QByteArray::number(qint64(::getpid())) + '-'
                                                    + QByteArray::number(++counter)
                                              : freshNameBeside(path);
            if (note)
                note(QFile::decodeName(candidate), device, inode, qint64(st.st_size), 0);
            if (::linkat(AT_FDCWD, link.constData(), AT_FDCWD, candidate.constData(), AT_SYMLINK_FOLLOW) == 0)
                named = candidate;
            else if (errno != EEXIST)
                break;
        }
        if (named.isEmpty()) {
            *why = errno == EEXIST ? QStringLiteral("no free temporary name") : systemReason(errno);
            return false;
        }
        ::fstat(fd, &st); // the link changed the change time
    }
    if (note)
        note(QFile::decodeName(named), device, inode, qint64(st.st_size), changedNsOf(st));
    struct stat standing;
    if (::lstat(target.constData(), &standing) == 0 && !S_ISREG(standing.st_mode) && !S_ISDIR(standing.st_mode))
        qWarning().noquote() << QStringLiteral("[files] %1 was no regular file (%2); replaced, not followed")
                                    .arg(path, S_ISLNK(standing.st_mode) ? QStringLiteral("a link")
                                                                         : QStringLiteral("a special file"));
    if (::rename(named.constData(), target.constData()) != 0) {
        *why = systemReason(errno);
        qWarning().noquote() << QStringLiteral("[files] %1 not written: %2").arg(path, *why);
        removeOwn(named);
        return false;
    }
    return true;
}

} // namespace

struct AtomicFileWriter::Private
{
    QString path;
    std::unique_ptr<QSaveFile> file;
    // A scratch copy: written in place (file stays null then).
    std::unique_ptr<QFile> scratchFile;
    bool scratch = false;
    // A single-sync state file: written through scratchFile, unnamed
    // (temporaryPath empty) or under its own new name.
    bool singleSync = false;
    // A fixed path of the program's own: written as a single-sync file,
    // its rename replacing whatever stands at the path.
    bool ownFile = false;
    qint64 generation = -1;
    std::unique_ptr<BlockSink> sink;
    QString failure;
    QString temporaryPath;
    quint64 temporaryDevice = 0;
    quint64 temporaryInode = 0;
    qint64 temporaryBirthNs = 0;
    // Kept only where the file system keeps no birth time.
    std::unique_ptr<QCryptographicHash> digest;
    bool digestInOrder = true;
    qint64 written = 0;
    bool committed = false;
    AtomicFileWriter::Landing noteBeforeRename;

    QFileDevice* out() const
    {
        if (file)
            return file.get();
        return scratchFile.get();
    }

    void fail(const QString& why)
    {
        if (failure.isEmpty())
            failure = why.isEmpty() ? QStringLiteral("unknown error") : why;
    }

    void drop()
    {
        sink.reset();
        if (file) {
            file->cancelWriting();
            file.reset(); // an uncommitted QSaveFile removes its temporary
        }
        if (scratchFile) {
            // Removed only while its name still holds the file made here
            // (an unnamed temporary goes with its descriptor).
            struct stat st;
            const QByteArray name = QFile::encodeName(ownTemporary() ? temporaryPath : path);
            if (!name.isEmpty() && ::lstat(name.constData(), &st) == 0 && quint64(st.st_dev) == temporaryDevice
                && quint64(st.st_ino) == temporaryInode)
                ::unlink(name.constData());
            scratchFile.reset();
        }
    }

    // Nobody keeps a scratch copy past a crash: no sync, no rename.
    bool finishScratch()
    {
        if (sink)
            sink->drain();
        sink.reset();
        if (!failure.isEmpty()) {
            drop();
            return false;
        }
        scratchFile->close();
        scratchFile.reset();
        committed = true;
        return true;
    }

    // Written through a temporary of the writer's own (not Qt's).
    bool ownTemporary() const { return singleSync || ownFile; }

    QByteArray freshName() const { return freshNameBeside(path); }

    // Creates the single-sync temporary; false with the reason kept.
    bool openSingleSync()
    {
        const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
        int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        QByteArray named;
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
                named = freshName();
                fd = ::open(named.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
                if (fd < 0 && errno != EEXIST)
                    break;
            }
        }
        if (fd < 0) {
            fail(systemReason(errno));
            return false;
        }
        scratchFile = std::make_unique<QFile>();
        if (!scratchFile->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            fail(scratchFile->errorString());
            scratchFile.reset();
            if (!named.isEmpty())
                ::unlink(named.constData());
            return false;
        }
        recordTemporary();
        temporaryPath = QFile::decodeName(named);
        return true;
    }

    // Syncs the single-sync temporary, names it and renames it over the
    // target.
    bool finishSingleSync()
    {
        if (sink)
            sink->drain();
        sink.reset();
        QString why = failure;
        if (why.isEmpty()
            && !landOwnTemporary(scratchFile->handle(), path, QFile::encodeName(temporaryPath), temporaryDevice,
                                 temporaryInode, noteBeforeRename, &why))
            fail(why);
        if (!failure.isEmpty()) {
            drop();
            return false;
        }
        scratchFile->close();
        scratchFile.reset();
        committed = true;
        return true;
    }

    void recordTemporary()
    {
        const int fd = out()->handle();
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0)
            return;
        temporaryDevice = quint64(st.st_dev);
        temporaryInode = quint64(st.st_ino);
        int version = 0;
        generation = ::ioctl(fd, FS_IOC_GETVERSION, &version) == 0 ? qint64(quint32(version)) : -1;
#ifdef STATX_BTIME
        struct statx sx;
        if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
            temporaryBirthNs = qint64(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec;
#endif
        if (temporaryBirthNs == 0)
            digest = std::make_unique<QCryptographicHash>(QCryptographicHash::Md5);
        if (scratchFile) {
            temporaryPath = QFileInfo(path).absoluteFilePath();
            return;
        }
        // The descriptor's link names the temporary; an unnamed one (O_TMPFILE)
        // reads as "/folder/#123 (deleted)", which no entry matches.
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        char buffer[4096];
        const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
        if (n <= 0)
            return;
        buffer[n] = '\0';
        struct stat named;
        if (::lstat(buffer, &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino)
            temporaryPath = QFile::decodeName(QByteArray(buffer, int(n)));
    }
};

AtomicFileWriter::AtomicFileWriter(const QString& path)
    : d(new Private)
{
    d->path = path;
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (!d->committed)
        d->drop();
}

bool AtomicFileWriter::open()
{
    if (d->out())
        return true;
    if (d->path.isEmpty()) {
        d->fail(QStringLiteral("no file name"));
        return false;
    }
    d->failure.clear();
    d->committed = false;
    d->written = 0;
    d->digestInOrder = true;
    if (d->ownTemporary())
        return d->openSingleSync();
    if (d->scratch) {
        const QByteArray name = QFile::encodeName(d->path);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            d->fail(systemReason(errno));
            return false;
        }
        d->scratchFile = std::make_unique<QFile>();
        if (!d->scratchFile->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            d->fail(d->scratchFile->errorString());
            d->scratchFile.reset();
            ::unlink(name.constData());
            return false;
        }
        d->recordTemporary();
        return true;
    }
    auto file = std::make_unique<QSaveFile>(d->path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // Qt refuses a target it may not write with its own words ("is not
        // writable"); the system's reason goes with them.
        QString why = file->errorString();
        const QByteArray target = QFile::encodeName(d->path);
        const QByteArray folder = QFile::encodeName(QFileInfo(d->path).absolutePath());
        const int error = ::access(target.constData(), W_OK) == 0 || errno == ENOENT
                              ? (::access(folder.constData(), W_OK | X_OK) == 0 ? 0 : errno)
                              : errno;
        if (error != 0 && !why.contains(systemReason(error)))
            why += QStringLiteral(": ") + systemReason(error);
        d->fail(why);
        return false;
    }
    d->file = std::move(file);
    d->recordTemporary();
    return true;
}

bool AtomicFileWriter::isOpen() const
{
    return d->out() != nullptr;
}

bool AtomicFileWriter::write(const char* data, qint64 size)
{
    if (!d->failure.isEmpty())
        return false;
    QFileDevice* file = d->out();
    if (!file) {
        d->fail(QStringLiteral("the file is not open for writing"));
        return false;
    }
    qint64 done = 0;
    while (done < size) {
        // Unbuffered: a short count means the system took only part; the
        // next call gets the system's refusal and its reason.
        const qint64 n = file->write(data + done, size - done);
        if (n <= 0) {
            d->fail(file->errorString());
            return false;
        }
        if (d->digest && d->digestInOrder)
            d->digest->addData(data + done, int(n));
        done += n;
    }
    d->written = qMax(d->written, file->pos());
    return true;
}

bool AtomicFileWriter::writeAt(qint64 offset, const char* data, qint64 size)
{
    if (!flush())
        return false;
    if (offset < 0 || !d->out()->seek(offset)) {
        d->fail(offset < 0 ? QStringLiteral("negative file offset") : d->out()->errorString());
        return false;
    }
    if (offset != d->written)
        d->digestInOrder = false;
    return write(data, size);
}

QIODevice* AtomicFileWriter::device()
{
    if (!d->sink)
        d->sink = std::make_unique<BlockSink>(this);
    return d->sink.get();
}

bool AtomicFileWriter::flush()
{
    if (!d->out()) {
        d->fail(QStringLiteral("the file is not open for writing"));
        return false;
    }
    if (d->sink)
        d->sink->drain();
    return d->failure.isEmpty();
}

bool AtomicFileWriter::commit()
{
    // A write handed over earlier lands first: never older bytes over newer.
    if (d->scratchFile && !d->ownTemporary())
        return d->finishScratch();
    if (d->ownTemporary()) {
        LaterCommits::instance().waitIdle();
        if (!d->scratchFile) {
            d->fail(QStringLiteral("the file is not open for writing"));
            return false;
        }
        return d->finishSingleSync();
    }
    if (!d->out()) {
        d->fail(QStringLiteral("the file is not open for writing"));
        return false;
    }
    if (d->sink)
        d->sink->drain();
    // The temporary's own sync runs while the writers' thread ends what was
    // handed over before (a recovery mark that must land before this
    // rename): the caller waits for about the longer of the two, not both.
    if (d->failure.isEmpty() && ::fsync(d->file->handle()) != 0 && errno != EINVAL)
        d->fail(systemReason(errno));
    if (!d->failure.isEmpty()) {
        d->drop();
        return false;
    }
    LaterCommits::instance().waitIdle();
    d->sink.reset();
    QString why;
    if (!landTemporary(*d->file, d->path, d->noteBeforeRename, &why)) {
        d->fail(why);
        d->file.reset();
        return false;
    }
    d->file.reset();
    d->committed = true;
    return true;
}

void AtomicFileWriter::commitLater(QObject* context, Outcome done, Outcome afterOnWriterThread)
{
    QString failure;
    if (d->ownFile && !d->singleSync) {
        commitOwnLater(context, std::move(done), std::move(afterOnWriterThread));
        return;
    }
    if (d->scratchFile) {
        // A scratch copy needs no sync: it ends here; a small state file
        // commits here.
        const bool ok = d->singleSync ? commit() : d->finishScratch();
        const QString why = d->failure;
        if (afterOnWriterThread || done) {
            QPointer<QObject> receiver(context);
            LaterCommits::instance().post([ok, why, afterOnWriterThread] {
                if (afterOnWriterThread)
                    afterOnWriterThread(ok, why);
            });
            if (context && done)
                QMetaObject::invokeMethod(
                    context, [receiver, done, ok, why] {
                        if (receiver)
                            done(ok, why);
                    },
                    Qt::QueuedConnection);
        }
        return;
    }
    if (!d->file)
        d->fail(QStringLiteral("the file is not open for writing"));
    else if (d->sink)
        d->sink->drain();
    failure = d->failure;
    std::shared_ptr<QSaveFile> file;
    if (failure.isEmpty()) {
        d->sink.reset();
        // Used on the writers' thread from now on, never here again.
        d->file->moveToThread(nullptr);
        file.reset(d->file.release());
        d->committed = true;
    } else {
        d->drop();
    }
    // The outcome comes back through an object of this thread that only the
    // outcome itself removes; the context may go before that.
    QObject* relay = nullptr;
    QPointer<QObject> receiver(context);
    if (context && done)
        relay = new QObject;
    LaterCommits::instance().post([file = std::move(file), failure, relay, receiver, done, afterOnWriterThread,
                                   path = d->path, note = d->noteBeforeRename]() mutable {
        QString why = failure;
        if (file) {
            if (::fsync(file->handle()) != 0 && errno != EINVAL)
                why = systemReason(errno);
            if (!why.isEmpty())
                file->cancelWriting();
            else
                landTemporary(*file, path, note, &why);
            file.reset(); // an uncommitted QSaveFile removes its temporary
        }
        tellLaterOutcome(why, afterOnWriterThread, relay, receiver, done);
    });
}

void AtomicFileWriter::commitOwnLater(QObject* context, Outcome done, Outcome afterOnWriterThread)
{
    if (!d->scratchFile)
        d->fail(QStringLiteral("the file is not open for writing"));
    else if (d->sink)
        d->sink->drain();
    d->sink.reset();
    const QString failure = d->failure;
    std::shared_ptr<QFile> file;
    if (failure.isEmpty()) {
        d->scratchFile->moveToThread(nullptr);
        file.reset(d->scratchFile.release());
        d->committed = true;
    } else {
        d->drop();
    }
    QObject* relay = nullptr;
    QPointer<QObject> receiver(context);
    if (context && done)
        relay = new QObject;
    LaterCommits::instance().post([file = std::move(file), failure, relay, receiver, done, afterOnWriterThread,
                                   path = d->path, named = QFile::encodeName(d->temporaryPath),
                                   device = d->temporaryDevice, inode = d->temporaryInode,
                                   note = d->noteBeforeRename]() mutable {
        QString why = failure;
        if (file && why.isEmpty())
            landOwnTemporary(file->handle(), path, named, device, inode, note, &why);
        file.reset();
        tellLaterOutcome(why, afterOnWriterThread, relay, receiver, done);
    });
}

void AtomicFileWriter::cancel()
{
    d->drop();
}

QString AtomicFileWriter::path() const
{
    return d->path;
}

QString AtomicFileWriter::errorString() const
{
    return d->failure;
}

QString AtomicFileWriter::temporaryPath() const
{
    return d->temporaryPath;
}

quint64 AtomicFileWriter::temporaryDevice() const
{
    return d->temporaryDevice;
}

quint64 AtomicFileWriter::temporaryInode() const
{
    return d->temporaryInode;
}

qint64 AtomicFileWriter::temporaryBirthNs() const
{
    return d->temporaryBirthNs;
}

qint64 AtomicFileWriter::writtenSize() const
{
    return d->written;
}

QByteArray AtomicFileWriter::contentDigest() const
{
    if (!d->digest || !d->digestInOrder)
        return QByteArray();
    return d->digest->result().toHex();
}

qint64 AtomicFileWriter::temporaryModifiedNs() const
{
    struct stat st;
    const QFileDevice* file = d->out();
    if (!file || file->handle() < 0 || ::fstat(file->handle(), &st) != 0)
        return 0;
    return qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

qint64 AtomicFileWriter::temporaryChangedNs() const
{
    struct stat st;
    const QFileDevice* file = d->out();
    if (!file || file->handle() < 0 || ::fstat(file->handle(), &st) != 0)
        return 0;
    return changedNsOf(st);
}

void AtomicFileWriter::setNoteBeforeRename(Landing note)
{
    d->noteBeforeRename = std::move(note);
}

void AtomicFileWriter::setScratch(bool scratch)
{
    d->scratch = scratch;
}

void AtomicFileWriter::setSingleSync(bool single)
{
    d->singleSync = single;
}

void AtomicFileWriter::setProgramsOwnFile(bool own)
{
    d->ownFile = own;
}

qint64 AtomicFileWriter::temporaryGeneration() const
{
    return d->generation;
}

void runAfterLaterCommits(std::function<void()> work)
{
    if (work)
        LaterCommits::instance().post(std::move(work));
}

void waitForLaterCommits()
{
    // A job of either thread waits for nothing behind itself.
    if (LaterCommits::instance().onOwnThread() || LaterCommits::settings().onOwnThread())
        return;
    LaterCommits::instance().waitIdle();
    LaterCommits::settings().waitIdle();
}

void waitForLaterFileCommits()
{
    if (LaterCommits::settings().onOwnThread())
        return;
    LaterCommits::instance().waitIdle();
}

bool laterCommitsPending()
{
    return LaterCommits::instance().pending() || LaterCommits::settings().pending();
}

void runAfterLaterSettingsWrites(std::function<void()> work)
{
    if (work)
        LaterCommits::settings().post(std::move(work));
}

bool laterSettingsWritesPending()
{
    return LaterCommits::settings().pending();
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* why)
{
    AtomicFileWriter writer(path);
    const bool ok = writer.open() && writer.write(data) && writer.commit();
    if (!ok && why)
        *why = writer.errorString();
    return ok;
}

QString linkEnd(const QString& path, QString* why)
{
    QByteArray at = QFile::encodeName(path);
    const auto refuse = [&](const QString& text) {
        if (why)
            *why = text;
        return QString();
    };
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(at.constData(), &st) != 0 || S_ISREG(st.st_mode))
            return QFile::decodeName(at); // nothing there yet, or the file
        if (!S_ISLNK(st.st_mode))
            return refuse(at == QFile::encodeName(path)
                              ? QStringLiteral("%1 is no regular file").arg(path)
                              : QStringLiteral("%1 is no regular file (it is a link to %2)")
                                    .arg(path, QFile::decodeName(at)));
        QByteArray target(4096, '\0');
        const ssize_t n = ::readlink(at.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size())
            return refuse(QStringLiteral("%1: the link cannot be read").arg(path));
        target.truncate(int(n));
        if (!target.startsWith('/')) {
            const int slash = at.lastIndexOf('/');
            target = (slash >= 0 ? at.left(slash + 1) : QByteArray("./")) + target;
        }
        at = target;
    }
    return refuse(QStringLiteral("%1 is no regular file (its links go round)").arg(path));
}

bool writeUserKeptFileAtomically(const QString& path, const QByteArray& data, QString* why)
{
    QString refused;
    const QString end = linkEnd(path, &refused);
    if (end.isEmpty()) {
        if (why)
            *why = refused;
        return false;
    }
    return writeFileAtomically(end, data, why);
}

bool writeOwnFileAtomically(const QString& path, const QByteArray& data, QString* why)
{
    AtomicFileWriter writer(path);
    writer.setProgramsOwnFile(true);
    const bool ok = writer.open() && writer.write(data) && writer.commit();
    if (!ok && why)
        *why = writer.errorString();
    return ok;
}

} // namespace lumensdk
