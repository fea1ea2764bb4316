#pragma once

// Start-up shared by the fuzz targets: an offscreen application (the layout
// is a window), data and settings in a temporary folder, quiet logging, so a
// run writes nothing outside its folder and prints only what libFuzzer says.

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdlib>

namespace fuzz_support {

inline void quietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

inline QString startApplication(int* argc, char*** argv)
{
    static QTemporaryDir folder;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("REVUDAZEDE_DATA_ROOT", folder.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (folder.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", folder.path().toLocal8Bit());
    if (!qEnvironmentVariableIsSet("REVUDAZEDE_FUZZ_LOG"))
        qInstallMessageHandler(quietMessages);
    static QApplication* app = new QApplication(*argc, *argv);
    Q_UNUSED(app);
    return folder.path();
}

// The input as a file of the given name below the run's folder.
inline QString writeInput(const QString& folder, const QString& name, const uint8_t* data, size_t size)
{
    const QString path = folder + QLatin1Char('/') + name;
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (f) {
        if (size > 0)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

} // namespace fuzz_support
