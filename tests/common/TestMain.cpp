// Shared main of every GoogleTest program: a QApplication on the offscreen
// platform, and data, config and runtime folders in a temporary folder so no
// test writes outside it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "BuildVersion.h"
#include "TestEnv.h"

namespace {
QTemporaryDir* g_root = nullptr;
}

QString testing_env::tempRoot()
{
    return g_root ? g_root->path() : QString();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    QTemporaryDir root;
    root.setAutoRemove(qEnvironmentVariableIsEmpty("REVUDAZEDE_KEEP_TEST_ROOT"));
    g_root = &root;
    const QString base = root.path();
    const struct { const char* name; const char* sub; } dirs[] = {
        {"REVUDAZEDE_DATA_ROOT", "/data"},
        {"XDG_CONFIG_HOME", "/config"},
        {"XDG_DATA_HOME", "/share"},
        {"XDG_RUNTIME_DIR", "/runtime"},
        {"XDG_CACHE_HOME", "/cache"},
    };
    for (const auto& d : dirs) {
        const QString p = base + QLatin1String(d.sub);
        QDir().mkpath(p);
        QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(d.name, p.toLocal8Bit());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Revudazede"));
    QCoreApplication::setApplicationName(QStringLiteral("Revudazede"));
    // As the programs do: the build's one version.
    applyBuildVersion();
    const int rc = RUN_ALL_TESTS();
    g_root = nullptr;
    return rc;
}
