// The Upgrade program: applies the update staged by the main program once the
// main program has ended, then starts it again. The exit code says how it went.
#include <QCoreApplication>
#include <QStringList>

#include "UpgradeRun.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    return runUpgrade(arguments, UpgradeOptions::fromEnvironment());
}
