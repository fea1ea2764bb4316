// LED controllers on loopback for runs of the program in simulator mode
// (REVUDAZEDE_AUTOMATION_SIMULATOR=1): answers polls, settings discovery,
// the ASCII record and SD play commands, firmware transfers and ZTP1 file
// transfers.
//
//   controller_simulator [--controllers N] [--silent] [--keep-file-page]
//                        [--slot1-delta BYTES] [--option-tables]
//                        [--recording] [--boot-loader] [--seconds S]
//
// Controller k (1..N) listens on 127.0.0.k, ports 6454 and 6455. It runs
// until interrupted, or for S seconds.

#include "ControllerSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {
volatile std::sig_atomic_t g_simulatorStop = 0;
void stopSimulator(int)
{
    g_simulatorStop = 1;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("controllers"), QStringLiteral("Number of controllers."), QStringLiteral("n"),
        QStringLiteral("1")});
    parser.addOption({QStringLiteral("silent"), QStringLiteral("Answer nothing.")});
    parser.addOption({QStringLiteral("keep-file-page"), QStringLiteral("Stay on the file page after a copy.")});
    parser.addOption({QStringLiteral("slot1-delta"), QStringLiteral("List slot 1 with this many bytes more."),
        QStringLiteral("bytes"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("option-tables"), QStringLiteral("Settings replies carry option tables.")});
    parser.addOption({QStringLiteral("recording"), QStringLiteral("Settings replies report recording.")});
    parser.addOption({QStringLiteral("boot-loader"), QStringLiteral("Firmware requests meet the boot loader at once.")});
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Run this long (0: until interrupted)."),
        QStringLiteral("s"), QStringLiteral("0")});
    parser.process(app);

    QList<controller_sim::ControllerOptions> controllers;
    const int count = qBound(1, parser.value(QStringLiteral("controllers")).toInt(), 16);
    for (int k = 1; k <= count; ++k) {
        controller_sim::ControllerOptions o;
        o.address = QStringLiteral("127.0.0.%1").arg(k);
        o.deviceName = QStringLiteral("Sim Controller %1").arg(k);
        o.silent = parser.isSet(QStringLiteral("silent"));
        o.keepFilePage = parser.isSet(QStringLiteral("keep-file-page"));
        o.slotOneSizeDelta = parser.value(QStringLiteral("slot1-delta")).toInt();
        o.optionTables = parser.isSet(QStringLiteral("option-tables"));
        o.recordingByte = parser.isSet(QStringLiteral("recording")) ? 1 : 0;
        o.firmwareBootLoader = parser.isSet(QStringLiteral("boot-loader"));
        controllers.append(o);
    }
    controller_sim::ControllerSimulator simulator(controllers);
    if (!simulator.ok()) {
        std::fprintf(stderr, "controller_simulator: bind failed: %s\n", qPrintable(simulator.bindError()));
        return 1;
    }
    std::signal(SIGINT, stopSimulator);
    std::signal(SIGTERM, stopSimulator);
    std::printf("controller_simulator: %d controller(s) ready\n", count);
    std::fflush(stdout);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [] {
        if (g_simulatorStop)
            QCoreApplication::quit();
    });
    poll.start(50);
    const int seconds = parser.value(QStringLiteral("seconds")).toInt();
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
