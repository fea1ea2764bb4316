#include "KeptTakes.h"

#include "UserSettings.h"

#include "AtomicFileWriter.h"
#include "DataRoot.h"
#include "EffectSlotStore.h"
#include "UdpRecordingBatchDialog.h"
#include "UiLanguageText.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kept_takes {

namespace {

const char kSettingsKey[] = "recording/keptTakesToTell";
const char kLostKey[] = "recording/lostTakesToTell";

// The lists live in the program's settings, read from memory and written
// on the settings' own thread: a settings object opened here would wait for
// good at a FIFO standing at the settings file.
void addTo(const char* key, const QStringList& items)
{
    if (items.isEmpty())
        return;
    QStringList all = lumensdk::userSetting(QLatin1String(key)).toStringList();
    all << items;
    all.removeDuplicates();
    lumensdk::setUserSetting(QLatin1String(key), all);
}

void removeFrom(const char* key, const QStringList& items)
{
    QStringList left = lumensdk::userSetting(QLatin1String(key)).toStringList();
    for (const QString& item : items)
        left.removeAll(item);
    if (left.isEmpty())
        lumensdk::removeUserSetting(QLatin1String(key));
    else
        lumensdk::setUserSetting(QLatin1String(key), left);
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

std::mutex& writerLock()
{
    static std::mutex lock;
    return lock;
}

FileWriter& fileWriter()
{
    static FileWriter writer;
    return writer;
}

// The quit's bound, in milliseconds of the steady clock. Its base covers the
// settings written at the quit (a change made a moment before, the lists of
// kept takes): each write syncs the settings file's disk twice (its lock and
// its text) whatever its size, seconds on a slow disk.
constexpr qint64 kBoundBaseMs = 10000;
// What a slow disk on a busy machine still writes in a second.
constexpr qint64 kBoundBytesPerSecond = qint64(32) << 20;
constexpr qint64 kBoundMostMs = 60000;
std::atomic<qint64> g_boundStart{0};
std::atomic<qint64> g_boundDeadline{0};
std::atomic<qint64> g_boundBase{kBoundBaseMs};

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A folder as it resolves (the deepest existing part resolved), so two
// names of one folder compare equal.
QString resolvedFolder(const QString& folder)
{
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QString rest;
    while (!path.isEmpty()) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical + rest);
        const int cut = path.lastIndexOf(QLatin1Char('/'));
        if (cut <= 0)
            break;
        rest = path.mid(cut) + rest;
        path = path.left(cut);
    }
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

} // namespace

QString recordingsFolder()
{
    return QDir(lumensdk::dataRoot()).filePath(QStringLiteral("Recordings"));
}

QStringList fallbackFolders()
{
    QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    const QStringList candidates = {
        QDir::cleanPath(data + QStringLiteral("/Revudazede/Recordings")),
        QDir::cleanPath(QFileInfo(lumensdk::userSettingsFile()).absolutePath() + QStringLiteral("/Recordings")),
    };
    QStringList out;
    QStringList seen = {resolvedFolder(recordingsFolder())};
    for (const QString& folder : candidates) {
        const QString resolved = resolvedFolder(folder);
        if (seen.contains(resolved))
            continue;
        seen << resolved;
        out << folder;
    }
    return out;
}

void setFileWriter(FileWriter writer)
{
    std::lock_guard<std::mutex> lock(writerLock());
    fileWriter() = std::move(writer);
}

bool writeFile(const QString& path, const QVector<RecordedFrame>& frames, QString* error, bool programsOwnFile)
{
    FileWriter writer;
    {
        std::lock_guard<std::mutex> lock(writerLock());
        writer = fileWriter();
    }
    if (writer)
        return writer(path, frames, error, programsOwnFile);
    return RecordingManager::saveRecordingFile(path, frames, error, programsOwnFile);
}

bool writeNewFile(const QString& folder, const QString& base, const QVector<RecordedFrame>& frames, QString* path,
    QString* error)
{
    if (!QDir().mkpath(folder)) {
        setError(error, QStringLiteral("the folder %1 cannot be made").arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    // The name is made new, so no file of the user's is ever written over;
    // the writer then renames its whole content over this empty file.
    QString target;
    struct stat made {};
    for (int n = 1; n <= 100 && target.isEmpty(); ++n) {
        const QString name = n == 1 ? QStringLiteral("%1 %2.lwrec").arg(base, stamp)
                                    : QStringLiteral("%1 %2 (%3).lwrec").arg(base, stamp).arg(n);
        const QString candidate = QDir(folder).filePath(name);
        const int fd = ::open(QFile::encodeName(candidate).constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            setError(error, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        const bool known = ::fstat(fd, &made) == 0;
        ::close(fd);
        if (!known) {
            setError(error, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        target = candidate;
    }
    if (target.isEmpty()) {
        setError(error, QStringLiteral("no free name in %1").arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    QString why;
    if (writeFile(target, frames, &why, false)) {
        if (path)
            *path = target;
        return true;
    }
    // Only the empty file made above goes, proven by its identity.
    struct stat now {};
    if (::lstat(QFile::encodeName(target).constData(), &now) == 0 && now.st_dev == made.st_dev
        && now.st_ino == made.st_ino && now.st_size == 0)
        ::unlink(QFile::encodeName(target).constData());
    setError(error, why);
    return false;
}

bool writeNewFileIn(const QStringList& folders, const QString& base, const QVector<RecordedFrame>& frames,
    QString* path, QString* error)
{
    QStringList reasons;
    for (const QString& folder : folders) {
        QString why;
        if (writeNewFile(folder, base, frames, path, &why))
            return true;
        reasons << QStringLiteral("in %1: %2").arg(QDir::toNativeSeparators(folder), why);
    }
    setError(error, reasons.join(QStringLiteral("; ")));
    return false;
}

Outcome keepForQuit(UdpRecordingBatchDialog* effectSlots, int waitMs, Events events)
{
    Outcome out;
    RecordingManager& manager = RecordingManager::instance();
    // The captures end first: Effect Recording's goes to its slot (written
    // below, once), the document's take stops where it is.
    if (effectSlots)
        effectSlots->endCaptureForQuit();
    if (manager.isRecording() || manager.isPaused())
        manager.stopRecording();

    // What is about to be written is noted, and on disk, before any of it
    // is: a process ended in the middle (the bound, a second signal, a
    // kill) names these takes as lost at the next start.
    qint64 bytes = 0;
    QStringList notes;
    if (effectSlots)
        notes << effectSlots->quitNotes(&bytes);
    const bool take = manager.hasUnsavedTake();
    const quint64 takeNumber = manager.takeNumber();
    const QVector<RecordedFrame> frames = take ? manager.frames() : QVector<RecordedFrame>();
    QString takeNote;
    if (take) {
        bytes += manager.documentMemoryBytes();
        takeNote = QStringLiteral("the recording document's take (%1 frames, %2): the program ended while it was "
                                  "written to a new file in %3")
                       .arg(frames.size())
                       .arg(effect_slots::formatSlotDuration(recordingDurationMs(frames)),
                           QDir::toNativeSeparators(recordingsFolder()));
        notes << takeNote;
    }
    fitQuitBound(bytes);
    noteLost(notes);
    out.noted = notes;

    // Slot writes under way end (their outcome arrives); what no file holds
    // then is written once.
    if (effectSlots) {
        if (events == Events::None)
            effectSlots->finishForExit(waitMs);
        else
            effectSlots->finishForQuit(waitMs);
        effectSlots->keepUnsavedSlotsForQuit(&out.files, &out.failures);
    }
    if (take) {
        QString path, why;
        // The recordings folder, else another folder of the user's.
        if (writeNewFileIn(QStringList{recordingsFolder()} + fallbackFolders(), uiText("未保存的录制", "Unsaved take"),
                frames, &path, &why)) {
            manager.markTakeSaved(takeNumber, frames);
            out.files.append(path);
        } else {
            out.failures.append(
                QStringLiteral("the recording document's take (%1 frames, %2): %3")
                    .arg(frames.size())
                    .arg(effect_slots::formatSlotDuration(recordingDurationMs(frames)), why));
        }
    }
    for (const QString& file : qAsConst(out.files))
        qWarning().noquote() << QStringLiteral("[recording] a take kept nowhere is kept in %1")
                                    .arg(QDir::toNativeSeparators(file));
    for (const QString& failure : qAsConst(out.failures))
        qWarning().noquote() << QStringLiteral("[recording] a take could not be kept: %1").arg(failure);
    return out;
}

Outcome keepAtUnplannedExit(UdpRecordingBatchDialog* effectSlots, int waitMs)
{
    qWarning().noquote() << QStringLiteral("[shell] the program is exiting without a quit of its own (the display "
                                           "connection broke?); keeping the takes kept nowhere");
    const Outcome kept = keepForQuit(effectSlots, waitMs, Events::None);
    remember(kept.files, kept.failures, kept.noted);
    qWarning().noquote() << QStringLiteral("[shell] exited without a quit; takes kept: %1, not kept: %2; the "
                                           "project's autosave stays on offer")
                                .arg(kept.files.size())
                                .arg(kept.failures.size());
    return kept;
}

void beginQuitBound()
{
    const qint64 now = steadyMs();
    g_boundStart = now;
    g_boundDeadline = now + g_boundBase.load();
}

void fitQuitBound(qint64 bytes)
{
    const qint64 start = g_boundStart.load();
    if (start == 0)
        return;
    const qint64 forBytes = qMax<qint64>(0, bytes) / (kBoundBytesPerSecond / 1000);
    const qint64 want = start + qMin(kBoundMostMs, g_boundBase.load() + forBytes);
    qint64 deadline = g_boundDeadline.load();
    while (want > deadline && !g_boundDeadline.compare_exchange_weak(deadline, want)) {
    }
}

qint64 quitBoundMs()
{
    return g_boundDeadline.load() - g_boundStart.load();
}

void waitOutQuitBound()
{
    for (;;) {
        const qint64 left = g_boundDeadline.load() - steadyMs();
        if (left <= 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(qMin<qint64>(left, 50)));
    }
}

// How long a write of the lists may be waited for: what is left of the
// quit's bound (its watchdog ends the process there), less a margin for
// what comes after; outside a quit, a moment.
static int settingsWaitMs()
{
    if (g_boundStart.load() == 0)
        return 1500;
    return int(qMax<qint64>(1500, g_boundDeadline.load() - steadyMs() - 500));
}

void setQuitBoundBase(qint64 ms)
{
    g_boundBase = ms > 0 ? ms : kBoundBaseMs;
}

Outcome quitKeepingTakes(UdpRecordingBatchDialog* effectSlots, Events events, const std::function<void()>& endAtBound)
{
    beginQuitBound();
    std::thread([endAtBound] {
        waitOutQuitBound();
        std::fprintf(stderr, "the takes were not kept within %lld s; the program ends\n",
            static_cast<long long>((quitBoundMs() + 999) / 1000));
        endAtBound();
    }).detach();
    // The slot writes under way get the whole bound; the watchdog ends it.
    const Outcome kept = keepForQuit(effectSlots, int(kBoundMostMs), events);
    remember(kept.files, kept.failures, kept.noted);
    return kept;
}

void remember(const QStringList& files, const QStringList& lost, const QStringList& noted)
{
    if (files.isEmpty() && lost.isEmpty() && noted.isEmpty())
        return;
    if (!noted.isEmpty())
        removeFrom(kLostKey, noted);
    addTo(kSettingsKey, files);
    addTo(kLostKey, lost);
    // Called as the process ends: the lists reach the file first (bounded).
    if (!lumensdk::waitForUserSettingsWrites(settingsWaitMs()))
        qWarning().noquote() << "[recording] the list of kept takes may not have reached the settings file";
}

void noteLost(const QStringList& lost)
{
    if (lost.isEmpty())
        return;
    addTo(kLostKey, lost);
    if (!lumensdk::waitForUserSettingsWrites(settingsWaitMs()))
        qWarning().noquote() << "[recording] the note of the takes about to be written may not have reached the "
                                "settings file";
}

QStringList toTell()
{
    return lumensdk::userSetting(QLatin1String(kSettingsKey)).toStringList();
}

QStringList lostToTell()
{
    return lumensdk::userSetting(QLatin1String(kLostKey)).toStringList();
}

void markTold(const QStringList& files, const QStringList& lost)
{
    removeFrom(kSettingsKey, files);
    removeFrom(kLostKey, lost);
}

QString noticeText(const QStringList& files, const QStringList& lost)
{
    QStringList names;
    for (const QString& file : files)
        names << QDir::toNativeSeparators(file);
    QString lostText;
    if (!lost.isEmpty())
        lostText = (lost.size() == 1 ? uiText("程序上次被结束时，以下录制无法保存到任何位置，已丢失：\n%1",
                                           "When the program was last ended, this take could not be kept anywhere "
                                           "and is lost:\n%1")
                                     : uiText("程序上次被结束时，以下录制无法保存到任何位置，已丢失：\n%1",
                                           "When the program was last ended, these takes could not be kept anywhere "
                                           "and are lost:\n%1"))
                       .arg(lost.join(QLatin1Char('\n')));
    if (files.isEmpty())
        return lostText;
    const QString keptText = (files.size() == 1
                   ? uiText("程序上次被结束时，一段未保存的录制已保存到以下文件，可用“加载录制”打开：\n%1",
                         "When the program was last ended, a take that was not saved was kept in this file; "
                         "Load Rec opens it:\n%1")
                   : uiText("程序上次被结束时，未保存的录制已保存到以下文件，可用“加载录制”打开：\n%1",
                         "When the program was last ended, takes that were not saved were kept in these files; "
                         "Load Rec opens them:\n%1"))
        .arg(names.join(QLatin1Char('\n')));
    return lostText.isEmpty() ? keptText : keptText + QStringLiteral("\n\n") + lostText;
}

} // namespace kept_takes
