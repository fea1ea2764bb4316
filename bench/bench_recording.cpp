// The recording: the compose step's capture of 1024 universes against a bare
// payload loop (warm, and in a fresh recording of 1000 frames), 10 s at 50 fps, saving and loading those 500 frames,
// the largest take of 1024 universes the document's cap holds (its memory, file and save), the
// capture of the frame sender's output on loopback (root: in a namespace of
// its own), ZTP1 transfers of 4 MiB through the loss-free simulator
// against bare loops with the same datagrams and windows, one playback
// step of the recording panel on takes of 1,000 and 100,000 frames, and the
// Effect Recording window's export of a 1 GiB slot kept only in its file.

#include "BenchMain.h"
#include "ArtNetDevice.h"
#include "ArtNetUdpSniffer.h"
#include "ControllerFileTransferWorker.h"
#include "FrameTimelineWidget.h"
#include "FullOutputLayout.h"
#include "LoopbackSenderRig.h"
#include "MapLayout.h"
#include "OutputRouting.h"
#include "PatchLock.h"
#include "RecordPanel.h"
#include "RecordingManager.h"
#include "TopLevel.h"
#include "UdpRecordingBatchDialog.h"
#include "UdpSendThread.h"
#include "ZtpControllerSimulator.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using full_output_layout::allUniverses;
using full_output_layout::fullLayout;
using full_output_layout::kUniverses;
constexpr int kFixtures = full_output_layout::kFixturesPerUniverse;

QList<ArtNetDevice> oneController(const QString& ip)
{
    ArtNetDevice d;
    d.ip = ip;
    d.universes = allUniverses();
    return {d};
}

void routeAll()
{
    outputRouting().replace(buildOutputRouting(oneController(QStringLiteral("10.0.0.2")), {}));
    g_mapLayout() = &fullLayout();
}

void BM_CaptureOutputFrame(benchmark::State& state)
{
    routeAll();
    RecordingManager& doc = RecordingManager::instance();
    doc.startRecording();
    MapLayout& map = fullLayout();
    int captured = 0;
    for (auto _ : state) {
        PatchWriteLocker lock(&map.patchLock);
        doc.captureOutputFrame();
        if (++captured % 100 == 0) {
            state.PauseTiming();
            doc.startRecording();
            state.ResumeTiming();
        }
    }
    doc.stopRecording();
    doc.setFrames({});
}

void BM_BarePayloadLoop(benchmark::State& state)
{
    MapLayout& map = fullLayout();
    for (auto _ : state) {
        PatchWriteLocker lock(&map.patchLock);
        for (int u = 1; u <= kUniverses; ++u)
            benchmark::DoNotOptimize(buildUniversePayload(u, map.patchTable[u], kFixtures, kFixtures, LampRGBW));
    }
}

int completeFrames();

double medianMs(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// A recording as a real one always is: nothing freed by an earlier one to
// reuse (the freed memory goes back to the system first), 1000 frames
// without a restart. Each frame in the compose step's order: the capture
// under the patch table's write lock, then the capture's step after the
// locks; beside it the bare payload loop of the same frame. The figures are
// the medians over the frames and their ratio.
void BM_CaptureFreshRecording(benchmark::State& state)
{
    constexpr int kFrames = 1000;
    routeAll();
    RecordingManager& doc = RecordingManager::instance();
    MapLayout& map = fullLayout();
    std::vector<double> capture, afterLocks, bare;
    for (auto _ : state) {
        doc.setFrames({});
        malloc_trim(0);
        capture.clear();
        afterLocks.clear();
        bare.clear();
        doc.startRecording();
        QElapsedTimer clock;
        for (int f = 0; f < kFrames; ++f) {
            {
                PatchWriteLocker lock(&map.patchLock);
                clock.start();
                doc.captureOutputFrame();
                capture.push_back(clock.nsecsElapsed() / 1e6);
            }
            clock.start();
            doc.prepareCaptureStorage();
            afterLocks.push_back(clock.nsecsElapsed() / 1e6);
            {
                PatchWriteLocker lock(&map.patchLock);
                clock.start();
                for (int u = 1; u <= kUniverses; ++u)
                    benchmark::DoNotOptimize(
                        buildUniversePayload(u, map.patchTable[u], kFixtures, kFixtures, LampRGBW));
                bare.push_back(clock.nsecsElapsed() / 1e6);
            }
        }
        doc.stopRecording();
        if (doc.frameCount() != kFrames || completeFrames() != kFrames)
            state.SkipWithError("frames missing from the recording");
    }
    const double captureMs = medianMs(capture);
    const double bareMs = medianMs(bare);
    state.counters["frames"] = double(capture.size());
    state.counters["capture_ms"] = captureMs;
    state.counters["bare_ms"] = bareMs;
    state.counters["ratio"] = bareMs > 0 ? captureMs / bareMs : 0;
    state.counters["after_locks_ms"] = medianMs(afterLocks);
    doc.setFrames({});
    malloc_trim(0);
}

// 500 frames captured at 50 fps (paced like the frame loop), all kept.
QVector<RecordedFrame>& fiveHundredFrames()
{
    static QVector<RecordedFrame> frames;
    return frames;
}

// Runs one frame every 20 ms for 10 s (500 frames).
template <typename Frame>
void tenSecondsAt50Fps(Frame frame)
{
    QElapsedTimer clock;
    clock.start();
    for (int f = 0; f < 500; ++f) {
        while (clock.elapsed() < 20 * f)
            QThread::usleep(200);
        frame();
    }
}

// Frames of the document that hold every universe.
int completeFrames()
{
    int complete = 0;
    for (const RecordedFrame& f : RecordingManager::instance().frames())
        complete += f.universes.size() == kUniverses ? 1 : 0;
    return complete;
}

void BM_TenSecondsAt50Fps(benchmark::State& state)
{
    routeAll();
    RecordingManager& doc = RecordingManager::instance();
    MapLayout& map = fullLayout();
    for (auto _ : state) {
        doc.startRecording();
        tenSecondsAt50Fps([&] {
            {
                PatchWriteLocker lock(&map.patchLock);
                doc.captureOutputFrame();
            }
            doc.prepareCaptureStorage();
        });
        doc.stopRecording();
        state.counters["frames"] = doc.frameCount();
        state.counters["complete"] = completeFrames();
        fiveHundredFrames() = doc.frames();
    }
    doc.setFrames({});
}

void BM_Save500Frames(benchmark::State& state)
{
    QTemporaryDir dir;
    const QVector<RecordedFrame>& frames = fiveHundredFrames();
    for (auto _ : state) {
        QString error;
        if (!RecordingManager::saveRecordingFile(dir.filePath("bench.lwrec"), frames, &error))
            state.SkipWithError(qPrintable(error));
    }
    state.counters["frames"] = frames.size();
    state.counters["MiB"] = double(QFileInfo(dir.filePath("bench.lwrec")).size()) / (1 << 20);
}

void BM_Load500Frames(benchmark::State& state)
{
    QTemporaryDir dir;
    QString error;
    RecordingManager::saveRecordingFile(dir.filePath("bench.lwrec"), fiveHundredFrames(), &error);
    for (auto _ : state) {
        QVector<RecordedFrame> frames;
        if (!RecordingManager::loadRecordingFile(dir.filePath("bench.lwrec"), &frames, &error))
            state.SkipWithError(qPrintable(error));
        state.counters["frames"] = frames.size();
    }
}

// Resident memory of this process now.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// The largest take of all 1024 universes (510 bytes each) that the
// document's cap lets a recording reach: captured as the compose step does,
// each frame's colours changed, until the capture stops by itself at the
// cap. Counters: its frames and seconds at 30 fps, the payload and the
// resident memory it holds, the file's size, the save's and the load's
// seconds; a ten-minute take scales from these by frames.
void BM_LargestTakeSaved(benchmark::State& state)
{
    routeAll();
    RecordingManager& doc = RecordingManager::instance();
    MapLayout& map = fullLayout();
    doc.setFrames({});
    malloc_trim(0);
    const qint64 residentBefore = residentBytes();
    doc.startRecording();
    int frame = 0;
    while (doc.isRecording() && frame < 100000) {
        {
            PatchWriteLocker lock(&map.patchLock);
            for (int u = 1; u <= kUniverses; ++u) {
                int** row = map.patchTable[u];
                for (int s = 0; s < kFixtures; ++s)
                    row[s][PatchRed] = (u + s + frame) & 0xFF;
            }
            doc.captureOutputFrame();
        }
        doc.prepareCaptureStorage();
        ++frame;
    }
    const QVector<RecordedFrame> take = doc.frames();
    doc.setFrames(take); // the capture's spare storage gone, as after Stop
    const qint64 resident = residentBytes() - residentBefore;
    qint64 payload = 0;
    for (const RecordedFrame& f : take)
        payload += RecordingManager::frameByteCount(f);
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-take-XXXXXX"));
    const QString file = dir.filePath(QStringLiteral("take.lwrec"));
    double saveSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QString error;
        if (!RecordingManager::saveRecordingFile(file, take, &error))
            state.SkipWithError(qPrintable(error));
        saveSeconds = clock.nsecsElapsed() / 1e9;
    }
    QElapsedTimer clock;
    clock.start();
    QVector<RecordedFrame> loaded;
    QString error;
    if (!RecordingManager::loadRecordingFile(file, &loaded, &error) || loaded.size() != take.size())
        state.SkipWithError(qPrintable(QStringLiteral("the saved take did not load: ") + error));
    const double loadSeconds = clock.nsecsElapsed() / 1e9;
    state.counters["frames"] = take.size();
    state.counters["seconds_at_30fps"] = take.size() / 30.0;
    state.counters["payload_MiB"] = double(payload) / (1 << 20);
    state.counters["resident_MiB"] = double(resident) / (1 << 20);
    state.counters["file_MiB"] = double(QFileInfo(file).size()) / (1 << 20);
    state.counters["save_s"] = saveSeconds;
    state.counters["load_s"] = loadSeconds;
    loaded.clear();
    doc.setFrames({});
    malloc_trim(0);
}

// One playback step of the recording panel on a take of range(0) frames of
// one universe: the frame shown on the preview, sent (to a sink), selected
// on the strip, and the strip repainted, with the strip scrolled to the
// middle of the take. A step must cost the same whatever the take's length.
void BM_PlaybackStep(benchmark::State& state)
{
    const int count = int(state.range(0));
    RecordingManager& doc = RecordingManager::instance();
    QVector<RecordedFrame> frames(count);
    for (int i = 0; i < count; ++i) {
        UniversePayload u;
        u.spaceId = 1;
        u.payload = QByteArray(510, char(i));
        u.targetIp = QStringLiteral("127.0.0.1");
        frames[i].timeMs = 25 * qint64(i);
        frames[i].universes = {u};
    }
    doc.setFrames(frames);
    qint64 sent = 0;
    doc.setDatagramSink([&sent](const QByteArray& datagram, const QHostAddress&, quint16) { sent += datagram.size(); });
    {
        RecordPanel panel;
        panel.resize(1200, 420);
        panel.show();
        QCoreApplication::processEvents();
        FrameTimelineWidget* timeline = panel.timeline();
        auto* area = panel.findChild<QScrollArea*>(QStringLiteral("recordFrameTimeline"));
        const int middle = count / 2;
        if (area)
            area->ensureVisible(11 * middle + 12, 52, 60, 56);
        QCoreApplication::processEvents();
        int step = 0;
        for (auto _ : state) {
            // What playbackTick does for the frame it plays, on frames that
            // stay within the strip's view.
            const int index = middle + step % 60;
            QMetaObject::invokeMethod(&panel, "showFramePreview", Qt::DirectConnection, Q_ARG(int, index));
            doc.sendFrameToUdp(index);
            QCoreApplication::processEvents();
            ++step;
        }
        state.counters["frames"] = count;
        state.counters["selected"] = timeline->selectedIndex();
        benchmark::DoNotOptimize(sent);
    }
    doc.setDatagramSink({});
    doc.setFrames({});
}

// The frame sender's output of 1024 universes to 127.0.0.1, captured on lo
// in a network namespace of this process (root only).
void BM_CaptureSenderOnLoopback(benchmark::State& state)
{
    if (geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) {
        state.SkipWithError("needs root for a network namespace");
        return;
    }
    bringLoopbackUp();
    LoopbackSenderRig sending(&fullLayout(), oneController(QStringLiteral("127.0.0.1")), 2);
    UdpSendThread sender(sending.deps);
    RecordingManager& doc = RecordingManager::instance();
    for (auto _ : state) {
        doc.startRecording();
        ArtNetUdpSniffer sniffer;
        sniffer.setCaptureAddress(QStringLiteral("127.0.0.1"));
        sniffer.setUniverseRange(0, kUniverses);
        QString error;
        if (!sniffer.start(&error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        sniffer.takeDropCount();
        tenSecondsAt50Fps([&] { sender.SendData(); });
        QThread::msleep(200);
        state.counters["drops"] = double(sniffer.takeDropCount());
        sniffer.stop();
        doc.stopRecording();
        state.counters["frames"] = doc.frameCount();
        state.counters["complete"] = completeFrames();
        doc.setFrames({});
    }
}

// ---------------------------------------------------------------------------
// ZTP1

QByteArray pattern(int n)
{
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = char((i * 131) ^ (i >> 9));
    return bytes;
}

constexpr int kFileBytes = 4 << 20;

void BM_ZtpUpload4MiB(benchmark::State& state)
{
    qputenv("REVUDAZEDE_AUTOMATION_SIMULATOR", "1");
    ztp_sim::ZtpControllerSimulator controller;
    QTemporaryDir dir;
    QFile file(dir.filePath("up.rgb"));
    file.open(QIODevice::WriteOnly);
    file.write(pattern(kFileBytes));
    file.close();
    double rate = 0;
    for (auto _ : state) {
        ControllerFileTransferWorker worker(
            {QStringLiteral("127.0.0.1"), controller.port(), {{file.fileName(), "001.rgb", 1, kFileBytes, QString()}}});
        QObject::connect(&worker, &ControllerFileTransferWorker::progressChanged,
            [&rate](QString, int, int, qint64 sent, qint64 total, double kbps) {
                if (sent == total)
                    rate = kbps;
            });
        bool ok = false;
        QObject::connect(&worker, &ControllerFileTransferWorker::finished, [&ok](bool r, QString) { ok = r; });
        worker.run();
        if (!ok || controller.files().value(1).size() != kFileBytes)
            state.SkipWithError("upload failed");
    }
    state.counters["MBps"] = rate * 1024 / 1e6;
}

void BM_ZtpDownload4MiB(benchmark::State& state)
{
    qputenv("REVUDAZEDE_AUTOMATION_SIMULATOR", "1");
    ztp_sim::ZtpControllerSimulator controller;
    controller.setFile(2, pattern(kFileBytes));
    QTemporaryDir dir;
    double rate = 0;
    for (auto _ : state) {
        ControllerFileDownloadWorker worker({QStringLiteral("127.0.0.1"), controller.port(), {{2, dir.filePath("d.rgb")}}});
        QObject::connect(&worker, &ControllerFileDownloadWorker::progressChanged,
            [&rate](QString, int, int, qint64 got, qint64 total, double kbps) {
                if (got == total && total > 0)
                    rate = kbps;
            });
        bool ok = false;
        QObject::connect(&worker, &ControllerFileDownloadWorker::finished, [&ok](bool r, QString) { ok = r; });
        worker.run();
        if (!ok)
            state.SkipWithError("download failed");
    }
    state.counters["MBps"] = rate * 1024 / 1e6;
}

// The floors: the same datagrams in the same windows, nothing else.
void BM_BareUploadWindows(benchmark::State& state)
{
    ztp_sim::ZtpControllerSimulator controller;
    const QByteArray bytes = pattern(kFileBytes);
    const QHostAddress to(QHostAddress::LocalHost);
    for (auto _ : state) {
        QUdpSocket socket;
        socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        QElapsedTimer clock;
        clock.start();
        socket.writeDatagram(ControllerFileProtocol::buildPacket(0x10, 1, 0, kFileBytes), to, controller.port());
        socket.waitForReadyRead(1000);
        socket.receiveDatagram();
        const int packets = kFileBytes / 1024;
        for (int base = 0; base < packets; base += 16) {
            const int n = qMin(16, packets - base);
            for (int i = 0; i < n; ++i)
                socket.writeDatagram(ControllerFileProtocol::buildPacket(0x11, 1, quint32(base + i),
                                         quint32((base + i) * 1024), bytes.mid((base + i) * 1024, 1024)),
                    to, controller.port());
            for (int got = 0; got < n;) {
                if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(1000))
                    break;
                socket.receiveDatagram();
                ++got;
            }
        }
        state.counters["MBps"] = kFileBytes / 1e6 / (clock.nsecsElapsed() / 1e9);
    }
}

void BM_BareDownloadWindows(benchmark::State& state)
{
    ztp_sim::ZtpControllerSimulator controller;
    controller.setFile(2, pattern(kFileBytes));
    const QHostAddress to(QHostAddress::LocalHost);
    for (auto _ : state) {
        QUdpSocket socket;
        socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        QElapsedTimer clock;
        clock.start();
        socket.writeDatagram(ControllerFileProtocol::buildPacket(0x20, 2, 0, 0), to, controller.port());
        socket.waitForReadyRead(1000);
        socket.receiveDatagram();
        const int blocks = kFileBytes / 1024;
        int next = 0, received = 0;
        while (received < blocks) {
            while (next < blocks && next - received < 4) {
                socket.writeDatagram(ControllerFileProtocol::buildPacket(0x21, 2, quint32(next), quint32(next * 1024)),
                    to, controller.port());
                ++next;
            }
            if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(1000))
                break;
            socket.receiveDatagram();
            ++received;
        }
        state.counters["MBps"] = kFileBytes / 1e6 / (clock.nsecsElapsed() / 1e9);
    }
}

BENCHMARK(BM_CaptureOutputFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaybackStep)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BarePayloadLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureFreshRecording)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_TenSecondsAt50Fps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Save500Frames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Load500Frames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LargestTakeSaved)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ZtpUpload4MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareUploadWindows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ZtpDownload4MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareDownloadWindows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Last: it moves this process into a network namespace of its own.
BENCHMARK(BM_CaptureSenderOnLoopback)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Export from the slot menu of a slot of about 1 GiB (2,000 frames of 1024
// universes, 510 bytes each) that the window keeps only in its file (the
// memory budget holds none of it): the file is walked and written on a
// thread of its own. Counters: the export's seconds, the resident memory it
// added at its peak (sampled every 5 ms; the bound is the budget plus
// 256 MiB), the longest the window thread went without running its 5 ms
// timer (the bound is 100 ms) with the processor time the thread itself
// used in that gap and in its busiest gap (a long gap with little of it is
// a wait for a processor on a loaded machine), and the sizes.
void BM_ExportSlotKeptInItsFile(benchmark::State& state)
{
    QTemporaryDir root(QDir::currentPath() + QStringLiteral("/bench-slot-XXXXXX"));
    const QByteArray oldRoot = qgetenv("REVUDAZEDE_DATA_ROOT");
    qputenv("REVUDAZEDE_DATA_ROOT", root.path().toLocal8Bit());
    if (!topLevel())
        topLevel() = new TopLevel(qApp);
    constexpr int kFrames = 2000;
    constexpr int kSlotUniverses = 1024;
    {
        // Colours that do not compress, as a lively effect's: the file is
        // the full gigabyte. (Made once here; freed before the export.)
        QVector<RecordedFrame> take;
        take.reserve(kFrames);
        const QString ip = QStringLiteral("127.0.0.2");
        quint64 x = 0x9E3779B97F4A7C15ull;
        for (int f = 0; f < kFrames; ++f) {
            RecordedFrame frame;
            frame.timeMs = qint64(f) * 33;
            frame.universes.reserve(kSlotUniverses);
            for (int u = 1; u <= kSlotUniverses; ++u) {
                QByteArray payload(510, Qt::Uninitialized);
                for (int i = 0; i < 510; i += 8) {
                    x ^= x << 13;
                    x ^= x >> 7;
                    x ^= x << 17;
                    memcpy(payload.data() + i, &x, size_t(qMin(8, 510 - i)));
                }
                frame.universes.append(UniversePayload{u, payload, ip});
            }
            take.append(frame);
        }
        UdpRecordingBatchDialog probe;
        QDir().mkpath(probe.slotDocumentDirectory());
        QString error;
        if (!RecordingManager::saveRecordingFile(probe.slotDocumentPath(1), take, &error)) {
            state.SkipWithError(qPrintable(QStringLiteral("slot file not written: ") + error));
            qputenv("REVUDAZEDE_DATA_ROOT", oldRoot);
            return;
        }
    }
    malloc_trim(0);
    UdpRecordingBatchDialog dialog;
    const qint64 budget = qint64(64) << 20;
    dialog.setSlotMemoryBudget(budget);
    dialog.setExportDirectory(root.filePath(QStringLiteral("export")));
    dialog.show();
    QElapsedTimer restoring;
    restoring.start();
    while ((dialog.isRestoring() || !dialog.hasRecording(1)) && restoring.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!dialog.hasRecording(1) || dialog.isSlotHeld(1)) {
        state.SkipWithError("the slot did not restore into its file only");
        qputenv("REVUDAZEDE_DATA_ROOT", oldRoot);
        return;
    }
    const qint64 slotFile = QFileInfo(dialog.slotDocumentPath(1)).size();
    double exportSeconds = 0;
    qint64 peakGrowth = 0;
    qint64 longestGapNs = 0;
    qint64 longestGapCpuNs = 0;
    qint64 busiestGapCpuNs = 0;
    qint64 gapsOver50 = 0;
    bool readIntoMemory = false;
    qint64 ticks = 0;
    qint64 exported = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const qint64 baseline = residentBytes();
        std::atomic<bool> sampling{true};
        std::atomic<qint64> peak{baseline};
        std::thread sampler([&] {
            while (sampling.load()) {
                const qint64 now = residentBytes();
                if (now > peak.load())
                    peak = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        // The window thread's own processor time in each gap tells a stall
        // of its own work from a wait for a processor on a busy machine.
        const auto threadCpuNs = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
        };
        QElapsedTimer gap;
        QElapsedTimer clock;
        qint64 longest = 0;
        qint64 longestCpu = 0;
        qint64 busiest = 0;
        qint64 over50 = 0;
        qint64 count = 0;
        qint64 cpuMark = threadCpuNs();
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 wall = gap.nsecsElapsed();
            const qint64 cpuNow = threadCpuNs();
            const qint64 cpu = cpuNow - cpuMark;
            if (wall > longest) {
                longest = wall;
                longestCpu = cpu;
            }
            busiest = std::max(busiest, cpu);
            over50 += wall > 50000000 ? 1 : 0;
            gap.restart();
            cpuMark = cpuNow;
            ++count;
        });
        tick.start();
        gap.start();
        clock.start();
        QString path, error;
        int frames = 0;
        // From the slot menu's Export, as the user starts it (the first tick
        // after it counts the click itself).
        const bool ok = dialog.exportSlotFile(1, &path, &error, &frames, QString());
        exportSeconds = clock.nsecsElapsed() / 1e9;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        longest = std::max(longest, gap.nsecsElapsed());
        tick.stop();
        sampling = false;
        sampler.join();
        if (!ok) {
            state.SkipWithError(qPrintable(QStringLiteral("export failed: ") + error));
            break;
        }
        peakGrowth = peak.load() - baseline;
        longestGapNs = longest;
        longestGapCpuNs = longestCpu;
        busiestGapCpuNs = busiest;
        gapsOver50 = over50;
        ticks = count;
        exported = QFileInfo(path).size();
        readIntoMemory = dialog.isSlotHeld(1);
        QFile::remove(path);
    }
    state.counters["export_s"] = exportSeconds;
    state.counters["peak_growth_MiB"] = double(peakGrowth) / (1 << 20);
    state.counters["bound_MiB"] = double(budget + (qint64(256) << 20)) / (1 << 20);
    state.counters["longest_stall_ms"] = longestGapNs / 1e6;
    state.counters["longest_stall_cpu_ms"] = longestGapCpuNs / 1e6;
    state.counters["busiest_gap_cpu_ms"] = busiestGapCpuNs / 1e6;
    state.counters["stalls_over_50ms"] = double(gapsOver50);
    state.counters["slot_read_into_memory"] = readIntoMemory ? 1 : 0;
    state.counters["timer_ticks"] = double(ticks);
    state.counters["slot_file_MiB"] = double(slotFile) / (1 << 20);
    state.counters["export_MiB"] = double(exported) / (1 << 20);
    dialog.hide();
    qputenv("REVUDAZEDE_DATA_ROOT", oldRoot);
}

} // namespace

BENCHMARK(BM_ExportSlotKeptInItsFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
