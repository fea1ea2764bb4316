// A quit by stop signal (SIGTERM at a session's end) while Effect Recording
// holds a capture that fills the recording document (about 1 GiB of
// colours that do not compress): the time from the signal's quit until the
// take is kept in its slot's file, against the bound the quit gave itself.
// Arg 0: the capture is under way at the signal (its Stop comes from the
// quit); arg 1: the capture was stopped just before and the slot writer is
// already writing the slot's file.

#include "BenchMain.h"
#include "ArtNetUdpSniffer.h"
#include "IdleCaptureSocket.h"
#include "KeptTakes.h"
#include "RecordingManager.h"
#include "TopLevel.h"
#include "UdpRecordingBatchDialog.h"
#include "UserSettings.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <malloc.h>

namespace {

std::atomic<bool> g_boundPassed{false};

void BM_SignalQuitKeepsALargeSlotCapture(benchmark::State& state)
{
    const bool writerUnderWay = state.range(0) == 1;
    QTemporaryDir root(QDir::currentPath() + QStringLiteral("/bench-quit-XXXXXX"));
    const QByteArray oldRoot = qgetenv("REVUDAZEDE_DATA_ROOT");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("REVUDAZEDE_DATA_ROOT", QFile::encodeName(root.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    QDir().mkpath(root.filePath(QStringLiteral("data")));
    QDir().mkpath(root.filePath(QStringLiteral("config")));
    lumensdk::reloadUserSettings();
    if (!topLevel())
        topLevel() = new TopLevel(qApp);
    RecordingManager& m = RecordingManager::instance();
    double keptSeconds = 0;
    double boundSeconds = 0;
    qint64 fileBytes = 0;
    int frameCount = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_boundPassed = false;
        UdpRecordingBatchDialog dialog;
        dialog.capture()->setSocketFactory([] { return std::unique_ptr<CaptureSocket>(new IdleCaptureSocket(false)); });
        dialog.capture()->setCaptureAddress(QStringLiteral("127.0.0.1"));
        dialog.show();
        while (dialog.isRestoring())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        dialog.slotButton(1)->click();
        dialog.recordButton()->click();
        // Frames of 1024 universes until the document's cap: what a long
        // capture of a large installation holds.
        quint64 x = 0x9E3779B97F4A7C15ull;
        const QString ip = QStringLiteral("127.0.0.2");
        QByteArray payload(510, Qt::Uninitialized);
        // Up to the document's cap, less a frame: the capture still runs.
        const qint64 limit = RecordingManager::documentByteLimit();
        while (m.isRecording()
            && (m.frameCount() == 0 || m.documentMemoryBytes() + 2 * (m.documentMemoryBytes() / m.frameCount()) < limit)) {
            m.beginFrame();
            for (int u = 1; u <= 1024; ++u) {
                for (int i = 0; i < 510; i += 8) {
                    x ^= x << 13;
                    x ^= x >> 7;
                    x ^= x << 17;
                    memcpy(payload.data() + i, &x, size_t(qMin(8, 510 - i)));
                }
                m.addUniversePayload(u, QByteArray(payload.constData(), payload.size()), ip);
            }
            m.endFrame();
        }
        frameCount = m.frameCount();
        if (!m.isRecording()) {
            state.SkipWithError("the capture ended before the signal");
            break;
        }
        // Stopped by the user a moment before: its slot file is being written.
        if (writerUnderWay)
            dialog.stopButton()->click();
        malloc_trim(0);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const kept_takes::Outcome kept = kept_takes::quitKeepingTakes(
            &dialog, kept_takes::Events::Pumped, [] { g_boundPassed = true; });
        keptSeconds = clock.nsecsElapsed() / 1e9;
        state.PauseTiming();
        boundSeconds = kept_takes::quitBoundMs() / 1000.0;
        fileBytes = QFileInfo(dialog.slotDocumentPath(1)).size();
        if (!kept.failures.isEmpty())
            state.SkipWithError(qPrintable(kept.failures.join(QStringLiteral("; "))));
        dialog.hide();
        m.setFrames({});
        // The next run starts with no slot file to restore.
        QFile::remove(dialog.slotDocumentPath(1));
        state.ResumeTiming();
    }
    state.counters["kept_s"] = keptSeconds;
    state.counters["bound_s"] = boundSeconds;
    state.counters["bound_passed"] = g_boundPassed ? 1 : 0;
    state.counters["slot_file_MiB"] = double(fileBytes) / (1 << 20);
    state.counters["frames"] = frameCount;
    qputenv("REVUDAZEDE_DATA_ROOT", oldRoot);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

} // namespace

BENCHMARK(BM_SignalQuitKeepsALargeSlotCapture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
