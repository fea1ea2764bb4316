#pragma once

// A file system that is full when a test wants it: a tmpfs of a few pages
// mounted in a mount namespace of the calling thread's own (the test's other
// threads, the machine and its other processes never see it). Needs the
// right to make a mount namespace and to mount; tests skip without it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

namespace testing_env {

// Gives the calling thread a mount namespace of its own (once); false with
// why when that is not allowed.
inline bool privateMountNamespace(QString* why)
{
    static bool privateNamespace = false;
    if (!privateNamespace) {
        // Private propagation: nothing mounted here reaches the namespace
        // the test was started in.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            *why = QStringLiteral("no private mount namespace: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        privateNamespace = true;
    }
    return true;
}

class SmallDisk
{
public:
    // Mounts a tmpfs of bytes (whole pages) at folder, which is created.
    SmallDisk(const QString& folder, qint64 bytes)
        : m_path(folder)
    {
        QDir().mkpath(folder);
        if (!privateMountNamespace(&m_why))
            return;
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0) {
            m_why = QStringLiteral("tmpfs not mounted: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ok() const { return m_mounted; }
    QString why() const { return m_why; }
    QString path() const { return m_path; }

    // Takes every free byte with one file; unfill() gives them back.
    bool fill()
    {
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) > 0) {
        }
        filler.close();
        return true;
    }
    void unfill() { QFile::remove(fillerPath()); }

private:
    QString fillerPath() const { return m_path + QStringLiteral("/.filler"); }

    QString m_path;
    QString m_why;
    bool m_mounted = false;
};

// A file system that keeps no birth time of its files: a small ext4 image
// with 128-byte inodes, loop-mounted at folder in the calling thread's own
// mount namespace (mkfs.ext4 and mount run as children of that thread).
// Needs mkfs.ext4, loop devices and the right to mount; tests skip without.
class NoBirthTimeDisk
{
public:
    explicit NoBirthTimeDisk(const QString& folder)
        : m_path(folder)
    {
        QDir().mkpath(folder);
        const QString image = folder + QStringLiteral(".img");
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(8 * 1024 * 1024)) {
            m_why = QStringLiteral("no image file: %1").arg(file.errorString());
            return;
        }
        file.close();
        if (!privateMountNamespace(&m_why))
            return;
        if (!run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-I"),
                                                QStringLiteral("128"), image})
            || !run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, folder}))
            return;
        m_mounted = true;
    }
    ~NoBirthTimeDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
        QFile::remove(m_path + QStringLiteral(".img"));
    }
    NoBirthTimeDisk(const NoBirthTimeDisk&) = delete;
    NoBirthTimeDisk& operator=(const NoBirthTimeDisk&) = delete;

    bool ok() const { return m_mounted; }
    QString why() const { return m_why; }
    QString path() const { return m_path; }

private:
    bool run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            m_why = QStringLiteral("%1 failed: %2 %3")
                        .arg(program, process.errorString(), QString::fromLocal8Bit(process.readAll()).trimmed());
            return false;
        }
        return true;
    }

    QString m_path;
    QString m_why;
    bool m_mounted = false;
};

} // namespace testing_env
