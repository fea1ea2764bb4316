#pragma once

// The writers' thread (lumensdk::runAfterLaterCommits) held inside a sync of
// the per-user settings file, as a slow or busy disk holds it: the test
// takes the file's lock first, so the job's QSettings::sync waits for it
// while it holds Qt's own lock of that settings file, which every other
// settings object of the file needs to read it. Released by the destructor
// (or release()), which waits for the job to end.

#include "AtomicFileWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLockFile>
#include <QSettings>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace testing_env {

class HeldSettingsSync
{
public:
    HeldSettingsSync()
    {
        // Settings objects of this thread sync what they hold when their
        // posted update comes: that happens now, not while held.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        // A settings write handed over before (it has a thread of its own)
        // lands first: held behind the lock taken here, it would hold Qt's
        // settings lock and keep the job below from starting.
        lumensdk::waitForLaterCommits();
        QString file;
        {
            QSettings settings;
            settings.setValue(QStringLiteral("test/held"), 0);
            settings.sync();
            file = settings.fileName();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        m_lock = std::make_unique<QLockFile>(file + QStringLiteral(".lock"));
        m_lock->setStaleLockTime(0); // never taken for stale while held
        if (!m_lock->tryLock(1000))
            return;
        auto entered = m_entered;
        lumensdk::runAfterLaterCommits([entered] {
            QSettings settings;
            settings.setValue(QStringLiteral("test/held"), 1);
            entered->store(true);
            settings.sync(); // waits for the lock the test holds
        });
        QElapsedTimer waited;
        waited.start();
        while (!m_entered->load() && waited.elapsed() < 5000)
            QThread::msleep(5);
        QThread::msleep(100); // now inside the sync
        m_held = m_entered->load();
    }
    ~HeldSettingsSync() { release(); }
    HeldSettingsSync(const HeldSettingsSync&) = delete;
    HeldSettingsSync& operator=(const HeldSettingsSync&) = delete;

    bool held() const { return m_held && lumensdk::laterCommitsPending(); }

    void release()
    {
        if (m_lock && m_lock->isLocked())
            m_lock->unlock();
        lumensdk::waitForLaterCommits();
    }

    // Runs work on a thread of its own; true when it ended within ms while
    // the sync was still held. The sync is released either way before this
    // returns false, so a blocked work item ends too.
    bool endsMeanwhile(const std::function<void()>& work, int ms = 3000)
    {
        std::packaged_task<void()> task(work);
        std::future<void> done = task.get_future();
        std::thread runner(std::move(task));
        const bool ended = done.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
        const bool stillHeld = held();
        if (!ended)
            release();
        runner.join();
        return ended && stillHeld;
    }

private:
    std::unique_ptr<QLockFile> m_lock;
    std::shared_ptr<std::atomic<bool>> m_entered = std::make_shared<std::atomic<bool>>(false);
    bool m_held = false;
};

} // namespace testing_env
