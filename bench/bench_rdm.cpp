// The controller settings window with 100 listed controllers, and the
// firmware transfer of a 1 MiB package to a controller that acknowledges
// every block at once (after the boot wait, which is not measured).
#include "BenchMain.h"
#include "ControllerSimulator.h"
#include "FirmwareTransferSession.h"
#include "rdm.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTimer>

namespace {

RDMDC hundredControllers()
{
    RDMDC batch;
    for (int i = 0; i < 100; ++i) {
        controller_sim::ControllerOptions o;
        o.address = QStringLiteral("127.0.%1.%2").arg(1 + i / 200).arg(2 + i % 200);
        o.deviceName = QStringLiteral("Controller %1").arg(i);
        RDMDC r = parseControllerSettingsReply(controller_sim::settingsReply(o));
        r.senderIp = o.address;
        batch.replies.append(r);
    }
    return batch;
}

void BM_UnchangedRefreshOf100(benchmark::State& state)
{
    RDM window;
    window.show();
    const RDMDC batch = hundredControllers();
    window.RefreshRDMData(QString(), batch);
    QCoreApplication::processEvents();
    if (window.rows().size() != 100)
        state.SkipWithError("rows were not built");
    for (auto _ : state)
        window.RefreshRDMData(QString(), batch);
    window.autoRefreshTimerObject()->stop();
}
BENCHMARK(BM_UnchangedRefreshOf100)->Unit(benchmark::kMillisecond);

void BM_Build100Rows(benchmark::State& state)
{
    RDM window;
    window.show();
    const RDMDC batch = hundredControllers();
    for (auto _ : state) {
        state.PauseTiming();
        window.resetDeviceList(false, false);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        window.RefreshRDMData(QString(), batch);
        QCoreApplication::processEvents();
    }
    window.autoRefreshTimerObject()->stop();
}
BENCHMARK(BM_Build100Rows)->Unit(benchmark::kMillisecond)->Iterations(3);

// A window stand-in whose controller acknowledges every block on the next
// turn of the event loop.
struct AckingHost : FirmwareTransferSession::Host
{
    FirmwareTransferSession* session = nullptr;
    int state = 0;
    bool done = false;
    QString selectedControllerIp() const override { return QStringLiteral("127.0.0.1"); }
    QString confirmedModelOfSelectedController() const override { return QStringLiteral("VEX-4PT"); }
    QStringList selectedControllerMacs() const override { return {}; }
    int upgradeState() const override { return state; }
    void setUpgradeState(int s, const QString&) override
    {
        state = s;
        if (s == 0)
            done = true;
    }
    void showStatus(const QString&, bool) override {}
    void resetProgressBar() override {}
    void setProgressValue(int) override {}
    void markSelectedControllerBootMode(bool) override {}
    void refreshModelLabels() override {}
    bool confirmControllerModel(QString&) override { return false; }
    bool matchCatalogueToController(bool) override { return false; }
    bool confirmFlash(const QString&) override { return true; }
    void sendDatagram(const QByteArray& d, const QString& ip) override
    {
        const int code = quint8(d.at(9));
        if (code == 0xB1)
            QTimer::singleShot(0, [this, ip] { session->onUpgradeContinueTransfer(ip, 0xBA); });
        else if (code == 0xBE)
            QTimer::singleShot(0, [this, ip] { session->onUpgradeFinished(ip, 0xBA); });
    }
};

void BM_FirmwareTransfer1MiB(benchmark::State& state)
{
    ParsedFwxPackage p;
    p.ok = true;
    p.payload = QByteArray(1 << 20, '\x5a');
    p.header.replace(0, 3, "FWX");
    p.header.replace(6, 7, "VEX-4PT");
    p.header.replace(39, 32, QCryptographicHash::hash(p.payload, QCryptographicHash::Md5).toHex());
    double blocks = 0;
    double seconds = 0;
    for (auto _ : state) {
        AckingHost host;
        // A clock that stands still: no retry timer fires during the run.
        ManualTimerClock clock;
        FirmwareTransferSession session(&host, &clock);
        host.session = &session;
        session.beginUpgradeSession(p, QStringLiteral("bench"));
        session.onUpgradeStartTransfer(QStringLiteral("127.0.0.1"), 0xBA);
        QElapsedTimer t;
        t.start();
        session.startFirstBlock();
        while (!host.done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        seconds += t.nsecsElapsed() / 1e9;
        blocks += session.blocksSentCount();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    state.counters["blocks_per_s"] = seconds > 0 ? blocks / seconds : 0;
}
BENCHMARK(BM_FirmwareTransfer1MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
