#include <QApplication>
#include <QDebug>

#include "AppContext.h"
#include "BuiltinEffectPlugins.h"
#include "BuiltinFeaturePlugins.h"
#include "FeatureRegistry.h"
#include "LogMessageHandler.h"
#include "PluginHost.h"
#include "ThemeManager.h"
#include "TopLevel.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Revudazede"));
    QCoreApplication::setApplicationName(QStringLiteral("Revudazede"));
    appContext();

    qInstallMessageHandler(logMessageHandler);

    // The language is in place before any window is built, so no window ever
    // sees the state "no language yet".
    topLevel() = new TopLevel(&app);
    topLevel()->switchLanguage(topLevel()->savedLanguage());

    // The theme templates are compiled into the program's resources, which
    // are registered before main runs; restore the saved theme before any window.
    ThemeManager::applySavedTheme();

    ensureBuiltinEffectsRegistered();
    const int accepted = ensureEffectDllsScanned();
    qInfo().noquote() << QStringLiteral("[effects] accepted %1 effect plug-in libraries").arg(accepted);

    // Feature plug-ins come up in dependency order and shut down in reverse
    // when the host goes; their windows arrive with the main window.
    registerBuiltinFeaturePlugins();
    PluginHost host(appContext());
    for (const FeatureRegistry::Entry& entry : featureRegistry().entries())
        host.registerPlugin(entry.plugin);
    QStringList featureProblems;
    const int features = host.initializeRegistered(&featureProblems);
    qInfo().noquote() << QStringLiteral("[plugins] initialized %1 feature plug-ins; problems: %2")
                             .arg(features)
                             .arg(featureProblems.join(QLatin1Char(',')));
    return 0;
}
