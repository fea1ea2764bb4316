#include <QApplication>
#include <QDebug>

#include "AppContext.h"
#include "DataRoot.h"
#include "EffectRegistry.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Revudazede"));
    QCoreApplication::setApplicationName(QStringLiteral("Revudazede"));
    appContext();

    QStringList problems;
    const int accepted = effectRegistry().scanDirectory(lumensdk::programDir() + QStringLiteral("/effects"), &problems);
    for (const QString& line : qAsConst(problems))
        qWarning().noquote() << QStringLiteral("[effects] DLL scan: ") + line;
    qInfo().noquote() << QStringLiteral("[effects] accepted %1 effect plug-in libraries").arg(accepted);
    return 0;
}
