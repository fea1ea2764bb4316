#include "PluginDirectoryScan.h"

#include "PluginInterfaces.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QPluginLoader>

#include <algorithm>

namespace lumensdk {
namespace detail {

namespace {

int sdkAbiOf(const QJsonObject& metaData)
{
    return metaData.value(QLatin1String("MetaData")).toObject().value(QLatin1String("sdkAbi")).toInt(0);
}

void addProblem(QStringList* problems, const QString& line)
{
    if (problems)
        problems->append(line);
}

} // namespace

QList<ScannedPlugin> scanPluginDirectory(const QString& dir, const char* iid,
                                         const QString& interfaceName, QStringList* problems)
{
    QList<ScannedPlugin> accepted;
    QDir folder(dir);
    if (dir.isEmpty() || !folder.exists())
        return accepted;

    // Without QDir::CaseSensitive the name filters match regardless of case.
    folder.setNameFilters({QStringLiteral("*.dll"), QStringLiteral("*.so"), QStringLiteral("*.dylib")});
    folder.setFilter(QDir::Files);
    folder.setSorting(QDir::NoSort);
    QFileInfoList files = folder.entryInfoList();
    // Plain code-unit order, so the load order does not depend on the locale.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.fileName() < b.fileName();
    });

    for (const QFileInfo& file : qAsConst(files)) {
        const QString name = file.fileName();
        const QString path = file.absoluteFilePath();
        QPluginLoader* loader = new QPluginLoader(path);

        // Reading the metadata does not load the library. Without metadata it
        // is no Qt plug-in: let the loader say why.
        const QJsonObject metaData = loader->metaData();
        if (metaData.isEmpty()) {
            loader->load();
            addProblem(problems, name + QLatin1String(": ") + loader->errorString());
            delete loader;
            continue;
        }
        const int abi = sdkAbiOf(metaData);
        if (abi != kHostSdkAbi) {
            addProblem(problems, name + QStringLiteral(": sdkAbi %1 != host %2").arg(abi).arg(kHostSdkAbi));
            delete loader;
            continue;
        }
        // A library declaring another interface is some other program's
        // plug-in: do not let its constructor run here.
        if (metaData.value(QLatin1String("IID")).toString() != QLatin1String(iid)) {
            addProblem(problems, name + QLatin1String(": not an ") + interfaceName);
            delete loader;
            continue;
        }
        QObject* instance = loader->instance();
        if (!instance) {
            addProblem(problems, name + QLatin1String(": ") + loader->errorString());
            delete loader;
            continue;
        }
        if (!instance->qt_metacast(iid)) {
            addProblem(problems, name + QLatin1String(": not an ") + interfaceName);
            delete loader;
            continue;
        }
        accepted.append(ScannedPlugin{loader, instance, path});
    }
    return accepted;
}

} // namespace detail
} // namespace lumensdk
