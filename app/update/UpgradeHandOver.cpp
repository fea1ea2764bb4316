#include "UpgradeHandOver.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtDebug>

#include <unistd.h>

#include "ArchiveExtractor.h"
#include "UpgradeFileOps.h"
#include "UpgradeJournal.h"
#include "UpgradeStaging.h"
#include "UpdateUnderway.h"

namespace {

QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

bool startDetached(const UpgradeLaunch& launch, QString* error)
{
    // The Upgrade program is not this program's child after a detached
    // start; it waits on the pid passed as its last argument instead.
    QProcess process;
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    process.setWorkingDirectory(launch.workingDirectory);
    if (!launch.environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& entry : launch.environment) {
            const int eq = entry.indexOf(QLatin1Char('='));
            if (eq > 0)
                env.insert(entry.left(eq), entry.mid(eq + 1));
        }
        process.setProcessEnvironment(env);
    }
    if (!process.startDetached()) {
        *error = QStringLiteral("cannot start %1").arg(launch.program);
        return false;
    }
    return true;
}

} // namespace

QString upgradeProgramPath(const QString& programFolder)
{
    return withoutTrailingSlashes(programFolder) + QStringLiteral("/Upgrade/Upgrade");
}

bool updateFlowAvailable(const QString& programFolder)
{
    // access() also sees read-only mounts, which permission bits do not.
    return QFileInfo(programFolder).isDir() && ::access(QFile::encodeName(programFolder).constData(), W_OK) == 0;
}

int countStagedFiles(const QString& stagingFolder)
{
    // The Upgrade program's own walk, so the count passed is what it copies.
    return upgradeStagedFiles(stagingFolder).size();
}

QStringList upgradeArguments(int fileCount, const QString& programFolder, const QString& exeName,
                             const QString& stagingFolder, int language, qint64 pid)
{
    const QString folder = withoutTrailingSlashes(programFolder) + QLatin1Char('/');
    return {QStringLiteral("upgrade"),
            QString::number(fileCount),
            folder,
            exeName,
            stagingFolder,
            folder,
            language == 2 ? QStringLiteral("2") : QStringLiteral("1"),
            QString::number(pid)};
}

bool stageUpdateArchive(const QString& archive, const QByteArray& expectedSha256, const QString& stagingFolder,
                        const ArchiveExtractor& extractor, int* fileCount, QString* error)
{
    QString dummy;
    QString& err = error ? *error : dummy;
    if (fileCount)
        *fileCount = 0;

    if (!expectedSha256.isEmpty()) {
        QString readError;
        const QByteArray digest = upgradeFileSha256(archive, &readError);
        if (digest.isEmpty()) {
            err = QStringLiteral("cannot read the update package %1: %2").arg(archive, readError);
            return false;
        }
        if (digest != expectedSha256.toLower()) {
            err = QStringLiteral("the update package %1 does not match its checksum").arg(archive);
            qWarning().noquote() << QStringLiteral("[update] %1").arg(err);
            return false;
        }
    }

    // A staging folder left by an earlier attempt goes first; a link in its
    // place is removed as a link, never followed.
    // The walk never enters another mount (a user's folder bound inside).
    // One that is itself a mount point (a user's folder bound there) is
    // never walked: it is not the update's to empty.
    if (upgradeIsMountPoint(stagingFolder)) {
        err = QStringLiteral("the staging folder %1 is a mount point (another file system or a bind mount); it is "
                             "not emptied")
                  .arg(stagingFolder);
        return false;
    }
    if (!removeTreeRecursively(stagingFolder)) {
        err = QStringLiteral("cannot clear the staging folder %1").arg(stagingFolder);
        return false;
    }

    if (!extractor.extract(archive, stagingFolder, nullptr, &err))
        return false;
    if (fileCount)
        *fileCount = countStagedFiles(stagingFolder);
    return true;
}

bool handOverToUpgrade(const QString& programFolder, const QString& exeName, const QString& stagingFolder,
                       int language, QString* error, const UpgradeLauncher& launcher)
{
    QString dummy;
    QString& err = error ? *error : dummy;

    // A name the system gave as bytes that are no valid text comes back with
    // U+FFFD in it: that is another folder, perhaps a user's, and the Upgrade
    // program would write the update there.
    // The program's own file name too: the Upgrade program starts it again
    // by that name, and a look-alike is another file.
    for (const QString& path : {programFolder, stagingFolder, exeName}) {
        if (path.contains(QChar(QChar::ReplacementCharacter))) {
            err = QStringLiteral("%1 %2 has a name that is not valid in this system's encoding; no update is "
                                 "handed over and nothing was changed")
                      .arg(path == exeName ? QStringLiteral("the program file") : QStringLiteral("the folder"), path);
            return false;
        }
    }
    if (!updateFlowAvailable(programFolder)) {
        err = QStringLiteral("the program folder %1 cannot be written").arg(programFolder);
        return false;
    }
    const QString program = upgradeProgramPath(programFolder);
    const QFileInfo programInfo(program);
    if (!programInfo.isFile() || !programInfo.isExecutable()) {
        err = QStringLiteral("the Upgrade program is missing: %1").arg(program);
        return false;
    }
    if (exeName.isEmpty()) {
        err = QStringLiteral("no program file name to restart");
        return false;
    }
    const QString staging = QFileInfo(stagingFolder).absoluteFilePath();
    const int files = countStagedFiles(staging);
    if (files == 0) {
        err = QStringLiteral("no update files are staged in %1").arg(staging);
        return false;
    }

    // Told here, before the program closes: a folder of the installation
    // that leads out of it (a link, another mount) is never written through,
    // so the Upgrade program would refuse the update.
    const QString realProgram = upgradeRealFolder(withoutTrailingSlashes(programFolder));
    UpgradePathCache paths;
    const QString installation = withoutTrailingSlashes(programFolder);
    for (const QString& relative : upgradeStagedFiles(staging)) {
        if (!upgradePathStaysInside(realProgram, installation + QLatin1Char('/') + relative, &paths)
            || !upgradePathStaysInside(realProgram, upgradeBackupFolder(installation) + QLatin1Char('/') + relative,
                                       &paths)) {
            err = QStringLiteral("the folder of %1 in %2 leads out of the program folder (a link or another file "
                                 "system); the update cannot be installed there and nothing was changed")
                      .arg(relative, installation);
            return false;
        }
    }

    // From here until the Upgrade program has ended the update is underway:
    // a start meanwhile ends instead of running the program being replaced.
    UpdateUnderway underway(installation);
    if (!underway.begin(QCoreApplication::applicationVersion(), &err))
        return false;

    UpgradeLaunch launch;
    launch.program = program;
    launch.arguments = upgradeArguments(files, programFolder, exeName, staging, language,
                                        QCoreApplication::applicationPid());
    launch.workingDirectory = installation;
    const QString lockVariable = underway.inheritedLockVariable();
    if (!lockVariable.isEmpty())
        launch.environment << lockVariable;

    const UpgradeLauncher& start = launcher ? launcher : UpgradeLauncher(startDetached);
    if (!start(launch, &err))
        return false; // the marker goes and the lock is let go
    underway.handedOver();
    qInfo().noquote() << QStringLiteral("[update] handed %1 staged files over to %2; version %3 runs until then")
                             .arg(files)
                             .arg(program, QCoreApplication::applicationVersion());
    return true;
}

QString interruptedUpgradeNoticeText(int language, const QString& programFolder, const QString& reason)
{
    return language != 2
               ? QStringLiteral("上次更新被中断，无法完成也无法撤销（%1）。程序照常启动，但可能混用了新旧文件。"
                                "请确认程序文件夹 %2 可写后重新启动程序，或重新安装。")
                     .arg(reason, programFolder)
               : QStringLiteral("An update that was cut short could be neither finished nor undone (%1). The program "
                                "starts, but may run with old and new files mixed. Make the program folder %2 writable "
                                "and start the program again, or install it again.")
                     .arg(reason, programFolder);
}

QString refusedUpgradeJournalNoticeText(int language, const QString& programFolder, const QString& what)
{
    return language != 2
               ? QStringLiteral("上次被中断的更新留下的记录未被使用（%1）。程序文件夹 %2 中没有任何改动，程序照常启动。")
                     .arg(what, programFolder)
               : QStringLiteral("An update that was cut short left a record that was not used (%1). Nothing in the "
                                "program folder %2 was changed; the program starts as it is.")
                     .arg(what, programFolder);
}

QString upgradeStillRunningNoticeText(int language, const QString& programFolder, const QString& holder)
{
    if (language != 2)
        return (holder.isEmpty() ? QStringLiteral("另一个升级程序正在更新程序文件夹 %1。")
                                 : QStringLiteral("另一个升级程序（%2）正在更新程序文件夹 %1。"))
                   .arg(programFolder, holder)
            + QStringLiteral("程序照常启动，但其文件可能正在被替换；请在升级完成后重新启动程序。");
    return (holder.isEmpty() ? QStringLiteral("An Upgrade program is still updating the program folder %1.")
                             : QStringLiteral("An Upgrade program (%2) is still updating the program folder %1."))
               .arg(programFolder, holder)
        + QStringLiteral(" The program starts, but its files may be changing; start the program again once the "
                         "update has finished.");
}

QString updateUnderwayNoticeText(int language)
{
    return language != 2 ? QStringLiteral("正在安装更新。更新完成后程序会自动重新启动，请稍候，无需再次启动程序。")
                         : QStringLiteral("The update is being installed. The program starts again by itself when it "
                                          "is done; there is no need to start it now.");
}

QString closingForUpdateNoticeText(int language)
{
    return language != 2 ? QStringLiteral("程序现在将关闭并安装更新，完成后会自动重新启动。在此期间请不要启动程序。")
                         : QStringLiteral("The program now closes and installs the update, then starts again by "
                                          "itself. Please do not start it in the meantime.");
}

QString upgradeFailedNoticeText(int language, const QString& programFolder, const QString& reason,
                                const QString& version)
{
    return language != 2
               ? QStringLiteral("更新未能安装：%1。程序文件夹 %2 中的程序保持原样，当前运行的是版本 %3。")
                     .arg(reason, programFolder, version)
               : QStringLiteral("The update could not be installed: %1. The program in %2 is as it was; version %3 "
                                "is running.")
                     .arg(reason, programFolder, version);
}
