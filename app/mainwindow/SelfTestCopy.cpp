#include "SelfTestCopy.h"

#include "DataRoot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace selftest {

const char* const kSwitches[12] = {
    "REVUDAZEDE_AUTOMATION_EFFECTS",
    "REVUDAZEDE_AUTOMATION_DEVICE_PREVIEW_BENCHMARK",
    "REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS",
    "REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE",
    "REVUDAZEDE_AUTOMATION_MODULES",
    "REVUDAZEDE_AUTOMATION_GUIDED",
    "REVUDAZEDE_AUTOMATION_RECORDING",
    "REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_LAYOUT",
    "REVUDAZEDE_BATCH_ADD_BENCHMARK",
    "REVUDAZEDE_AUTOMATION_LAYOUT_PREVIEW",
    "REVUDAZEDE_AUTOMATION_PREVIEW_2D",
    "REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_FULL",
};

QStringList& workingCopySkipped()
{
    static QStringList skipped;
    return skipped;
}

bool isSelfTestProcess()
{
    for (const char* name : kSwitches) {
        if (qstrcmp(name, "REVUDAZEDE_BATCH_ADD_BENCHMARK") == 0) {
            if (qEnvironmentVariableIsSet(name))
                return true;
        } else if (qgetenv(name) == "1") {
            return true;
        }
    }
    return false;
}

namespace copy_detail {

enum class Rule
{
    Copy,
    // The log, the autosave folder and earlier self-test copies; program
    // code (shared libraries, the running program), which is loaded from
    // the program folder and is no user data.
    Leave,
    // Not a regular file (a link, socket, pipe or device): left out, and
    // the report lists it.
    Skip,
};

Rule ruleFor(const QFileInfo& info, const QString& relative)
{
    const QString top = relative.section(QLatin1Char('/'), 0, 0);
    if (top == QLatin1String("Log") || top == QLatin1String("autosave"))
        return Rule::Leave;
    const QString name = info.fileName();
    if (name.endsWith(QLatin1String(".so")) || name.contains(QLatin1String(".so.")))
        return Rule::Leave;
    if (!info.isSymLink() && info.isFile() && QCoreApplication::instance()
        && info.absoluteFilePath() == QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath())
        return Rule::Leave;
    if (info.isSymLink())
        return Rule::Skip;
    if (info.isDir() || info.isFile())
        return Rule::Copy;
    return Rule::Skip;
}

bool copyTree(const QString& from, const QString& to, const QString& exclude, QStringList* skipped, QString* error)
{
    if (!QFileInfo(from).isDir())
        return true; // nothing to copy
    if (!QDir().mkpath(to)) {
        *error = QStringLiteral("cannot create %1").arg(to);
        return false;
    }
    const QDir source(from);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (!exclude.isEmpty() && (path == exclude || path.startsWith(exclude + QLatin1Char('/'))))
            continue;
        const QString relative = source.relativeFilePath(path);
        // Inside a folder that is not copied: only the folder itself counts.
        bool underLeft = false;
        for (QString parent = relative.section(QLatin1Char('/'), 0, -2); !parent.isEmpty();
             parent = parent.section(QLatin1Char('/'), 0, -2)) {
            if (ruleFor(QFileInfo(from + QLatin1Char('/') + parent), parent) != Rule::Copy) {
                underLeft = true;
                break;
            }
            if (!parent.contains(QLatin1Char('/')))
                break;
        }
        if (underLeft)
            continue;
        const Rule rule = ruleFor(info, relative);
        if (rule == Rule::Leave)
            continue;
        if (rule == Rule::Skip) {
            if (skipped)
                skipped->append(path);
            continue;
        }
        const QString target = to + QLatin1Char('/') + relative;
        if (info.isDir()) {
            if (!QDir().mkpath(target)) {
                *error = QStringLiteral("cannot create %1").arg(target);
                return false;
            }
        } else {
            // Whatever its mode: a fixture file copied from a FAT stick
            // carries the execute bit and is still the user's.
            QDir().mkpath(QFileInfo(target).absolutePath());
            if (!QFile::copy(path, target)) {
                *error = QStringLiteral("cannot copy %1").arg(path);
                return false;
            }
        }
    }
    return true;
}

QString envFolder(const char* name, const QString& fallback)
{
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? fallback : QDir::cleanPath(QString::fromLocal8Bit(v));
}

} // namespace copy_detail

WorkingCopy makeWorkingCopy(const QString& sourceDataRoot, const QString& sourceConfigHome, const QString& cacheHome)
{
    WorkingCopy copy;
    const QString base = cacheHome + QStringLiteral("/Revudazede/selftest");
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    copy.folder = QDir::cleanPath(base + QLatin1Char('/') + stamp + QLatin1Char('-')
                                  + QString::number(QCoreApplication::applicationPid()));
    copy.dataRoot = copy.folder + QStringLiteral("/data");
    copy.configHome = copy.folder + QStringLiteral("/config");
    if (!QDir().mkpath(copy.dataRoot) || !QDir().mkpath(copy.configHome)) {
        copy.error = QStringLiteral("cannot create %1").arg(copy.folder);
        return copy;
    }
    // The copy may lie below the source (a cache inside the data root).
    if (!copy_detail::copyTree(QDir::cleanPath(sourceDataRoot), copy.dataRoot, QDir::cleanPath(base), &copy.skipped,
                               &copy.error))
        return copy;
    if (!copy_detail::copyTree(QDir::cleanPath(sourceConfigHome + QStringLiteral("/Revudazede")),
                               copy.configHome + QStringLiteral("/Revudazede"), QString(), &copy.skipped,
                               &copy.error))
        return copy;
    copy.ok = true;
    return copy;
}

WorkingCopy enterWorkingCopy()
{
    const QString home = QDir::homePath();
    const QString configHome = copy_detail::envFolder("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    const QString cacheHome = copy_detail::envFolder("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    WorkingCopy copy = makeWorkingCopy(lumensdk::dataRoot(), configHome, cacheHome);
    if (copy.ok) {
        workingCopySkipped() = copy.skipped;
        qputenv("REVUDAZEDE_DATA_ROOT", QFile::encodeName(copy.dataRoot));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(copy.configHome));
    }
    return copy;
}

} // namespace selftest
