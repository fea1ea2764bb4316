// The Upgrade program: applies the update staged by the main program once the
// main program has ended, then starts it again. The exit code says how it went.
#include <QCoreApplication>
#include <QStringList>

#include "BuildVersion.h"
#include "UpgradeRun.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    applyBuildVersion();
    // Checked on the bytes the system passed, before any path is decoded.
    const int refused = upgradeRefuseUnrepresentablePaths(argc, argv);
    if (refused >= 0)
        return refused;
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    return runUpgrade(arguments, UpgradeOptions::fromEnvironment());
}
