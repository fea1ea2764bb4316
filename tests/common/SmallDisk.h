#pragma once

// A file system that is full when a test wants it: a tmpfs of a few pages
// mounted in a mount namespace of the calling thread's own (the test's other
// threads, the machine and its other processes never see it). Needs the
// right to make a mount namespace and to mount; tests skip without it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

namespace testing_env {

class SmallDisk
{
public:
    // Mounts a tmpfs of bytes (whole pages) at folder, which is created.
    SmallDisk(const QString& folder, qint64 bytes)
        : m_path(folder)
    {
        QDir().mkpath(folder);
        static bool privateNamespace = false;
        if (!privateNamespace) {
            // Private propagation: nothing mounted here reaches the
            // namespace the test was started in.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                m_why = QStringLiteral("no private mount namespace: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
                return;
            }
            privateNamespace = true;
        }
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

} // namespace testing_env
