#pragma once

#include <QString>

// The lock one Upgrade run holds on an installation. It is an flock(2) on
// the lock file, which the system lets go when its holder ends, however it
// ends: a file left by a holder that is gone is no one's lock, whoever owns
// the file. (QLockFile's own take-over opens the file for writing, which
// another user's file refuses for good.) A holder that keeps the file locked
// (a running Upgrade program, or one built on QLockFile) is respected.
class UpgradeLock
{
public:
    enum class State {
        None,          // not tried yet, or released
        Taken,         // this process holds it
        HeldByAnother, // a live process holds it: holder() says which
        NotTakenOver,  // left by a holder that is gone, but it can be neither
                       // locked nor replaced: failure() says whose and why
        Unusable,      // no lock file can be made there at all (failure())
    };

    explicit UpgradeLock(const QString& path);
    ~UpgradeLock();
    UpgradeLock(const UpgradeLock&) = delete;
    UpgradeLock& operator=(const UpgradeLock&) = delete;

    // Never waits. A stale ".rmlock" QLockFile left beside the lock goes
    // too, when no one holds it.
    State tryTake();
    // Removes the lock file (only the one this process locked) and lets go.
    void release();
    // Takes the lock a process that started this one handed over: fd is an
    // open file it inherited that holds the lock on the file at path().
    // False (fd left alone) when fd is no such file.
    bool adopt(int fd);
    // A copy of the held lock's file that a started program inherits (not
    // closed on exec); -1 when none is held. The caller closes it once the
    // program is started.
    int inheritableCopy() const;
    // Lets go of this process's own copy without removing the file: the
    // program it was handed to holds the lock on.
    void handedOver();

    State state() const { return m_state; }
    bool isTaken() const { return m_state == State::Taken; }
    QString path() const { return m_path; }
    // "process 4242 of user alice" for HeldByAnother.
    QString holder() const { return m_holder; }
    // For NotTakenOver and Unusable: the whole sentence of why.
    QString failure() const { return m_failure; }

private:
    State takeExisting();
    void writeOwnInfo();

    QString m_path;
    int m_fd = -1;
    State m_state = State::None;
    QString m_holder;
    QString m_failure;
};

// The user name of a uid ("uid 1234" when it has none).
QString upgradeUserName(unsigned uid);
// The process holding an flock or POSIX lock on the file (device, inode),
// from the kernel's lock table; 0 when none holds one.
long upgradeLockHolderPid(quint64 device, quint64 inode);
