#pragma once

// Shared by the Upgrade and update-flow tests: files with content and
// permissions, a snapshot of a whole tree to compare before and after a run,
// the environment of an Upgrade program a test starts, and waiting with the
// event loop running.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

#include <functional>

namespace upgrade_test {

inline void writeFile(const QString& path, const QByteArray& data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(f.write(data), data.size());
    f.close();
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (executable)
        p |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QFile::setPermissions(path, p);
}

// The environment of an Upgrade program a test starts: its single-instance
// lock in the test's own folder, so that test programs running side by side
// (or an Upgrade program of the user's) never meet each other's lock.
inline QProcessEnvironment upgradeEnvironment(const QString& lockFolder)
{
    QDir().mkpath(lockFolder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), lockFolder);
    return env;
}

// Runs the event loop until done holds or ms pass.
inline bool spinUntil(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Relative path -> content digest and permission bits (folders as "dir");
// the Upgrade log is left out, as every run appends to it, and so is the
// note a failed run leaves for the program's next start and the records of
// the stub program started again (their own tests look at them).
inline QMap<QString, QString> snapshot(const QString& folder)
{
    QMap<QString, QString> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(folder).relativeFilePath(path);
        if (rel == QLatin1String("Log/upgrade.log") || rel == QLatin1String("Log")
            || rel == QLatin1String("Log/upgrade-failed.txt") || rel.startsWith(QLatin1String("stub-")))
            continue;
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink()) {
            out.insert(rel, QStringLiteral("dir"));
            continue;
        }
        out.insert(rel, QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex())
                            + QStringLiteral(" %1").arg(int(info.permissions()), 0, 16));
    }
    return out;
}

inline QStringList logLines(const QString& targetDir)
{
    QStringList lines;
    const QByteArray text = readFile(targetDir + "/Log/upgrade.log");
    for (const QByteArray& line : text.split('\n')) {
        if (!line.isEmpty())
            lines << QString::fromUtf8(line);
    }
    return lines;
}

// The message of a log line: after the 23-character stamp and a blank, CR
// LF removed.
inline QString message(const QString& line)
{
    QString m = line.mid(24);
    if (m.endsWith(QLatin1Char('\r')))
        m.chop(1);
    return m;
}

inline QStringList messages(const QString& targetDir)
{
    QStringList out;
    for (const QString& l : logLines(targetDir))
        out << message(l);
    return out;
}

} // namespace upgrade_test
