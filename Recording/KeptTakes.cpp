#include "KeptTakes.h"

#include "UserSettings.h"

#include "AtomicFileWriter.h"
#include "DataRoot.h"
#include "UdpRecordingBatchDialog.h"
#include "UiLanguageText.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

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

} // namespace

QString recordingsFolder()
{
    return QDir(lumensdk::dataRoot()).filePath(QStringLiteral("Recordings"));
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
    if (RecordingManager::saveRecordingFile(target, frames, &why)) {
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

Outcome keepForQuit(UdpRecordingBatchDialog* effectSlots, int waitMs, Events events)
{
    Outcome out;
    // Effect Recording's capture goes to its slot as its Stop puts it there;
    // a slot file that still fails is written beside.
    if (effectSlots) {
        if (events == Events::None)
            effectSlots->finishForExit(waitMs);
        else
            effectSlots->finishForQuit(waitMs);
        effectSlots->keepUnsavedSlotsForQuit(&out.files, &out.failures);
    }
    RecordingManager& manager = RecordingManager::instance();
    if (manager.isRecording() || manager.isPaused())
        manager.stopRecording();
    if (manager.hasUnsavedTake()) {
        const quint64 take = manager.takeNumber();
        const QVector<RecordedFrame> frames = manager.frames();
        QString path, why;
        if (writeNewFile(recordingsFolder(), uiText("未保存的录制", "Unsaved take"), frames, &path, &why)) {
            manager.markTakeSaved(take);
            out.files.append(path);
        } else {
            out.failures.append(QStringLiteral("the recording document's take (%1 frames) in %2: %3")
                                    .arg(frames.size())
                                    .arg(QDir::toNativeSeparators(recordingsFolder()), why));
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
    remember(kept.files, kept.failures);
    qWarning().noquote() << QStringLiteral("[shell] exited without a quit; takes kept: %1, not kept: %2; the "
                                           "project's autosave stays on offer")
                                .arg(kept.files.size())
                                .arg(kept.failures.size());
    return kept;
}

void remember(const QStringList& files, const QStringList& lost)
{
    if (files.isEmpty() && lost.isEmpty())
        return;
    addTo(kSettingsKey, files);
    addTo(kLostKey, lost);
    // Called as the process ends: the lists reach the file first (bounded).
    if (!lumensdk::waitForUserSettingsWrites(1500))
        qWarning().noquote() << "[recording] the list of kept takes may not have reached the settings file";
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
