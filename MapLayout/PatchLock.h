#pragma once

#include <QReadWriteLock>

// Scoped locks of the layout's patch-table lock. They behave as QReadLocker
// and QWriteLocker and also tell ThreadSanitizer about the lock: Qt's
// read-write lock lives in the uninstrumented Qt library, so without this a
// sanitizer build sees the table's readers and writers as unordered.
// Use these wherever the patch table is read or written.

#if defined(__SANITIZE_THREAD__)
#define REVUDAZEDE_TSAN_LOCKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define REVUDAZEDE_TSAN_LOCKS 1
#endif
#endif

#ifdef REVUDAZEDE_TSAN_LOCKS
extern "C" void AnnotateRWLockAcquired(const char* file, int line, const volatile void* lock, long isWrite);
extern "C" void AnnotateRWLockReleased(const char* file, int line, const volatile void* lock, long isWrite);
#endif

namespace patch_lock_detail {
inline void acquired(const QReadWriteLock* lock, bool write)
{
#ifdef REVUDAZEDE_TSAN_LOCKS
    AnnotateRWLockAcquired(__FILE__, __LINE__, lock, write ? 1 : 0);
#else
    Q_UNUSED(lock);
    Q_UNUSED(write);
#endif
}

inline void released(const QReadWriteLock* lock, bool write)
{
#ifdef REVUDAZEDE_TSAN_LOCKS
    AnnotateRWLockReleased(__FILE__, __LINE__, lock, write ? 1 : 0);
#else
    Q_UNUSED(lock);
    Q_UNUSED(write);
#endif
}
} // namespace patch_lock_detail

class PatchReadLocker
{
public:
    explicit PatchReadLocker(QReadWriteLock* lock)
        : m_lock(lock)
    {
        m_lock->lockForRead();
        patch_lock_detail::acquired(m_lock, false);
    }
    ~PatchReadLocker()
    {
        patch_lock_detail::released(m_lock, false);
        m_lock->unlock();
    }
    PatchReadLocker(const PatchReadLocker&) = delete;
    PatchReadLocker& operator=(const PatchReadLocker&) = delete;

private:
    QReadWriteLock* m_lock;
};

class PatchWriteLocker
{
public:
    explicit PatchWriteLocker(QReadWriteLock* lock)
        : m_lock(lock)
    {
        m_lock->lockForWrite();
        patch_lock_detail::acquired(m_lock, true);
    }
    ~PatchWriteLocker()
    {
        patch_lock_detail::released(m_lock, true);
        m_lock->unlock();
    }
    PatchWriteLocker(const PatchWriteLocker&) = delete;
    PatchWriteLocker& operator=(const PatchWriteLocker&) = delete;

private:
    QReadWriteLock* m_lock;
};
