// The music timeline's audio and file paths against their bare baselines,
// a show of 2,000 heavy items opened and played through (peak memory, the
// slowest start), and heavy items of 40 ms and 1 s played by the timeline
// thread on two cores, quiet and beside two busy threads (frame gaps, start
// lateness, items shown and dropped, ArtDmx frames on the wire, peak memory).

#include "BenchMain.h"
#include "ArtNetDevice.h"
#include "EngineTestSupport.h"
#include "HostileInput.h"
#include "LoopbackSenderRig.h"
#include "EffectPalyThread.h"
#include "EffectSendManager.h"
#include "MapRender.h"
#include "Music.h"
#include "MusicTestSupport.h"
#include "MusicTracks.h"
#include "MusicWave.h"
#include "OutputRouting.h"
#include "SacnPackets.h"
#include "SenderPool.h"
#include "UdpSendThread.h"
#include "VqzCustomPlot.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamWriter>
#include <QtEndian>

#include <QThreadPool>

#include <QSet>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <cstring>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Five minutes of 16-bit stereo at 44100 Hz (about 53 MB).
QString fiveMinuteWav()
{
    static QString path;
    if (path.isEmpty()) {
        path = folder().path() + QStringLiteral("/five.wav");
        music_test::writeFile(path, music_test::wavBytes(2, 44100, 16, music_test::sineSamples(2, 44100, 440, 300, 0.37)));
    }
    return path;
}

QString fiveMinuteMp3()
{
    static QString path;
    if (!path.isEmpty())
        return path;
    const QString out = folder().path() + QStringLiteral("/five.mp3");
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        return QString();
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-i", fiveMinuteWav(), "-c:a", "libmp3lame", "-b:a",
                                       "192k", out});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return QString();
    path = out;
    return path;
}

void BM_WaveformFiveMinuteWav(benchmark::State& state)
{
    const QString path = fiveMinuteWav();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    musicwave::Format format;
    QString why;
    musicwave::readWavHeader(&file, &format, &why);
    QVector<double> keys, values;
    for (auto _ : state) {
        musicwave::WaveSettings settings;
        settings.fps = 200;
        musicwave::buildWaveform(path, format, &settings, &keys, &values, &why);
        benchmark::DoNotOptimize(values.data());
    }
    state.counters["points"] = keys.size();
}
BENCHMARK(BM_WaveformFiveMinuteWav)->Unit(benchmark::kMillisecond);

void BM_BareSequentialReadFiveMinuteWav(benchmark::State& state)
{
    const QString path = fiveMinuteWav();
    QByteArray block(100000, Qt::Uninitialized);
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        qint64 sum = 0;
        qint64 n;
        while ((n = file.read(block.data(), block.size())) > 0)
            sum += block.at(int(n - 1));
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_BareSequentialReadFiveMinuteWav)->Unit(benchmark::kMillisecond);

void BM_Mp3ToPcmFiveMinutes(benchmark::State& state)
{
    const QString mp3 = fiveMinuteMp3();
    if (mp3.isEmpty()) {
        state.SkipWithError("ffmpeg with an MP3 encoder is needed to make the input");
        return;
    }
    const QString pcm = folder().path() + QStringLiteral("/five.pcm");
    for (auto _ : state) {
        qint64 written = 0;
        QStringList log;
        musicwave::decodeToPcm(mp3, pcm, &written, &log);
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(BM_Mp3ToPcmFiveMinutes)->Unit(benchmark::kMillisecond);

// Decode and resample to 44100 Hz stereo 16-bit, nothing written.
void BM_BareDecodeResampleFiveMinutes(benchmark::State& state)
{
    const QString mp3 = fiveMinuteMp3();
    if (mp3.isEmpty()) {
        state.SkipWithError("ffmpeg with an MP3 encoder is needed to make the input");
        return;
    }
    for (auto _ : state) {
        AVFormatContext* fmt = nullptr;
        avformat_open_input(&fmt, QFile::encodeName(mp3).constData(), nullptr, nullptr);
        avformat_find_stream_info(fmt, nullptr);
        const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        const AVCodec* decoder = avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, fmt->streams[index]->codecpar);
        avcodec_open2(codec, decoder, nullptr);
        SwrContext* swr = nullptr;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 44100, &codec->ch_layout, codec->sample_fmt,
                            codec->sample_rate, 0, nullptr);
        swr_init(swr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        std::vector<uint8_t> out(8192 * 4);
        uint8_t* outData = out.data();
        qint64 total = 0;
        while (av_read_frame(fmt, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(codec, packet) >= 0) {
                while (avcodec_receive_frame(codec, frame) >= 0) {
                    total += swr_convert(swr, &outData, 8192, const_cast<const uint8_t**>(frame->extended_data),
                                         frame->nb_samples);
                    av_frame_unref(frame);
                }
            }
            av_packet_unref(packet);
        }
        benchmark::DoNotOptimize(total);
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&fmt);
    }
}
BENCHMARK(BM_BareDecodeResampleFiveMinutes)->Unit(benchmark::kMillisecond);

void BM_SpectrumAtAPosition(benchmark::State& state)
{
    const QString path = fiveMinuteWav();
    VqzCustomPlot plot;
    qint64 position = 1000;
    for (auto _ : state) {
        plot.SpectrumData(path, position);
        position = position >= 290000 ? 1000 : position + 100;
        benchmark::DoNotOptimize(plot.spectrumBands.data());
    }
}
BENCHMARK(BM_SpectrumAtAPosition)->Unit(benchmark::kMicrosecond);

// 50 tracks of 4 items of 2 layers each.
struct Timeline
{
    Timeline()
    {
        static engine_test::FakePlugin plugin(2);
        static bool registered = false;
        if (!registered) {
            registered = true;
            effectRegistry().registerPlugin(&plugin);
        }
        rig = std::make_unique<engine_test::Rig>(32, 16, 1, QVector<engine_test::Fx>{{1, 1, 1, 1, 1, 3}});
        music = std::make_unique<Music>();
        music->settleMs = 0;
        music->ResetTrackTabs();
        for (int t = 0; t < 50; ++t) {
            for (int i = 0; i < 4; ++i) {
                auto* stack = new MapRender(nullptr);
                stack->AddRender(new engine_test::FakeEffect(2));
                stack->AddRender(new engine_test::FakeEffect(2));
                musicTracks()->value(t)->items->append(new MusicEffectItem{1000 + i, stack});
            }
        }
        path = folder().path() + QStringLiteral("/timeline.madsm");
        music->WriteMusicEffectsFile(path);
    }
    std::unique_ptr<engine_test::Rig> rig;
    std::unique_ptr<Music> music;
    QString path;
};

std::unique_ptr<Timeline>& timelineHolder()
{
    static std::unique_ptr<Timeline> t;
    return t;
}

Timeline& timeline()
{
    if (!timelineHolder())
        timelineHolder() = std::make_unique<Timeline>();
    return *timelineHolder();
}

void BM_WriteTimeline50x4x2(benchmark::State& state)
{
    Timeline& t = timeline();
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter writer(&buffer);
        writer.setAutoFormatting(true);
        writer.writeStartDocument();
        writer.writeStartElement(QStringLiteral("Effect"));
        t.music->WriteMusicEffect(&writer);
        writer.writeEndElement();
        writer.writeEndDocument();
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_WriteTimeline50x4x2)->Unit(benchmark::kMillisecond);

void BM_ReadTimeline50x4x2(benchmark::State& state)
{
    Timeline& t = timeline();
    for (auto _ : state)
        t.music->ReadMusicEffectsFile(t.path, true);
}
BENCHMARK(BM_ReadTimeline50x4x2)->Unit(benchmark::kMillisecond);

// A show of 2 tracks × 1,000 items of ten heavy-dynamics layers (the five
// kinds twice), as a file brings them, with the plug-ins that make them.
struct HeavyShow
{
    static constexpr int kTracks = 2;
    static constexpr int kItemsPerTrack = 1000;
    static constexpr int kPlayMs = 40;

    HeavyShow()
    {
        const QString dir = folder().path() + QStringLiteral("/heavy_plugins");
        QDir().mkpath(dir);
        for (const char* word : {"explosiondebris", "plasmafield", "fluidflame", "fractallightning", "shockshatter"}) {
            const QString name = QStringLiteral("revudazede_effect_%1.so").arg(QLatin1String(word));
            QFile::copy(QStringLiteral(EFFECTS_DIR "/") + name, dir + QLatin1Char('/') + name);
        }
        QStringList problems;
        effectRegistry().scanDirectory(dir, &problems);
        Timeline& t = timeline(); // the rig and the window
        music = t.music.get();
        QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect><Music_Effect version=\"0x01000000\">";
        for (int track = 0; track < kTracks; ++track) {
            doc += "<Music_Render Serial=\"" + QByteArray::number(track) + "\" Volume=\"90\" MusicPath=\"\">";
            for (int i = 0; i < kItemsPerTrack; ++i) {
                doc += "<MEffect PlayTime=\"" + QByteArray::number(kPlayMs) + "\" Num=\"10\" Link=\"0,0,0,0,0,0,0,0,0,0\"/>";
                for (int l = 0; l < MapRender::maxLayer; ++l)
                    doc += "<RItem RType=\"" + QByteArray::number(24 + l % 5)
                           + "\" MapPos=\"0,0,0\"><Alpha>200</Alpha><Colors>ff102030,ff405060,ff708090</Colors></RItem>";
            }
            doc += "</Music_Render>";
        }
        doc += "</Music_Effect></Effect>";
        path = folder().path() + QStringLiteral("/heavy_show.madsm");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(doc);
    }
    Music* music = nullptr;
    QString path;
};

HeavyShow& heavyShow()
{
    static HeavyShow show;
    return show;
}

using hostile_input::peakResidentBytes;

void resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// What the allocator has handed out and not had back: unlike the resident
// size, it does not depend on what earlier work left in the heap.
qint64 heapInUseBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
}

// The resident peak from now on. The allocator first gives back what
// earlier work freed but kept: otherwise a pass after another benchmark
// reuses those pages without a trace in the peak, and reads as flat.
qint64 startResidentPeak()
{
    malloc_trim(0);
    resetPeakResident();
    return peakResidentBytes();
}

// Opening the show: every item kept as data.
void BM_OpenShow2000HeavyItems(benchmark::State& state)
{
    HeavyShow& show = heavyShow();
    for (auto _ : state)
        show.music->ReadMusicEffectsFile(show.path, true);
    show.music->ClearAllTracks(false);
}
BENCHMARK(BM_OpenShow2000HeavyItems)->Unit(benchmark::kMillisecond)->Iterations(3);

// The show played through in order, as the timeline thread times it: each
// item's start, then the window thread free for the item's 40 ms (where
// the item before is released and the next one built). A start is late by
// its own call plus what the 40 ms before it overran.
void BM_PlayThroughShow2000HeavyItems(benchmark::State& state)
{
    HeavyShow& show = heavyShow();
    Music* music = show.music;
    QVector<double> lateness;
    qint64 peakMb = 0;
    int mostBuilt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        music->ReadMusicEffectsFile(show.path, true);
        const qint64 before = startResidentPeak();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        qint64 due = 0;
        for (int track = 0; track < HeavyShow::kTracks; ++track) {
            for (int i = 0; i < HeavyShow::kItemsPerTrack; ++i) {
                const qint64 late = qMax<qint64>(0, clock.nsecsElapsed() - due);
                const qint64 at = clock.nsecsElapsed();
                music->ApplyRenderState(0, 1, track, i);
                lateness << (late + clock.nsecsElapsed() - at) / 1e6;
                due = qMax(due, at) + qint64(HeavyShow::kPlayMs) * 1000000;
                while (clock.nsecsElapsed() < due)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                QCoreApplication::processEvents(); // what is queued now makes the next start late
                mostBuilt = qMax(mostBuilt, music->builtItemCount());
                music->ApplyRenderState(1, 0, track, i);
            }
        }
        state.PauseTiming();
        peakMb = (peakResidentBytes() - before) >> 20;
        music->ClearAllTracks(false);
        state.ResumeTiming();
    }
    std::sort(lateness.begin(), lateness.end());
    state.counters["peak_MB"] = double(peakMb);
    state.counters["slowest_start_ms"] = lateness.isEmpty() ? 0.0 : lateness.last();
    state.counters["median_start_ms"] = lateness.isEmpty() ? 0.0 : lateness.at(lateness.size() / 2);
    state.counters["p99_start_ms"] = lateness.isEmpty() ? 0.0 : lateness.at(lateness.size() * 99 / 100);
    state.counters["most_built"] = mostBuilt;
}
BENCHMARK(BM_PlayThroughShow2000HeavyItems)->Unit(benchmark::kMillisecond)->Iterations(1);

// Pins every thread of the process to the first two processors the
// process may use (restored by the destructor): the play-through below runs
// as on a two-core machine.
class TwoCores
{
public:
    TwoCores()
    {
        sched_getaffinity(0, sizeof(m_before), &m_before);
        CPU_ZERO(&m_two);
        int taken = 0;
        for (int c = 0; c < CPU_SETSIZE && taken < 2; ++c) {
            if (CPU_ISSET(c, &m_before)) {
                CPU_SET(c, &m_two);
                ++taken;
            }
        }
        apply(m_two);
        m_pool = QThreadPool::globalInstance()->maxThreadCount();
        QThreadPool::globalInstance()->setMaxThreadCount(2);
    }
    ~TwoCores()
    {
        apply(m_before);
        QThreadPool::globalInstance()->setMaxThreadCount(m_pool);
    }

private:
    static void apply(const cpu_set_t& set)
    {
        for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            sched_setaffinity(pid_t(task.toInt()), sizeof(set), &set);
    }
    cpu_set_t m_before;
    cpu_set_t m_two;
    int m_pool = 0;
};

// One track of heavy items (ten layers, the five heavy kinds twice).
QString heavyTrackFile(int items, int playMs)
{
    const QString path = folder().path() + QStringLiteral("/heavy_%1_%2.madsm").arg(items).arg(playMs);
    if (QFile::exists(path))
        return path;
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect><Music_Effect version=\"0x01000000\">"
                     "<Music_Render Serial=\"0\" Volume=\"90\" MusicPath=\"\">";
    for (int i = 0; i < items; ++i) {
        doc += "<MEffect PlayTime=\"" + QByteArray::number(playMs) + "\" Num=\"10\" Link=\"0,0,0,0,0,0,0,0,0,0\"/>";
        for (int l = 0; l < MapRender::maxLayer; ++l)
            doc += "<RItem RType=\"" + QByteArray::number(24 + l % 5)
                   + "\" MapPos=\"0,0,0\"><Alpha>200</Alpha><Colors>ff102030,ff405060,ff708090</Colors></RItem>";
    }
    doc += "</Music_Render></Music_Effect></Effect>";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(doc);
    return path;
}

// The frame sender as the effects panel drives it (one frame asked for
// each frame the stacks hand to the output), sending ArtDmx of universe 1
// to a listener on loopback that notes when each datagram arrived.
class WireRig
{
public:
    WireRig()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = 0;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);

        ArtNetDevice controller;
        controller.ip = QStringLiteral("127.0.0.1");
        controller.universes = QStringLiteral("1");
        m_rig = std::make_unique<LoopbackSenderRig>(nullptr, QList<ArtNetDevice>{controller}, 1, ntohs(a.sin_port));
        UdpSendThread::Dependencies& d = m_rig->deps;
        d.layout = [] { return g_mapLayout(); };
        d.sequencer = &m_sequencer;
        d.sendThroughMainSocket = [](const QByteArray&, const QString&, quint16) {};
        sender = std::make_unique<UdpSendThread>(d);
        m_listener = std::thread([this] { listen(); });
    }
    ~WireRig()
    {
        sender->stopSendThread();
        m_quit = true;
        m_listener.join();
        ::close(m_fd);
    }
    // Arrival times (ms on the clock started) of the ArtDmx datagrams, and
    // how many distinct payloads they carried.
    void start()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_arrivals.clear();
        m_payloads.clear();
        m_clock.start();
    }
    QVector<double> arrivals()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_arrivals;
    }
    int distinctPayloads()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_payloads.size();
    }
    std::unique_ptr<UdpSendThread> sender;

private:
    void listen()
    {
        char buffer[2048];
        while (!m_quit) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n < 18 || std::memcmp(buffer, "Art-Net\0", 8) != 0 || quint8(buffer[9]) != 0x50)
                continue;
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_clock.isValid())
                continue;
            m_arrivals << m_clock.nsecsElapsed() / 1e6;
            if (m_payloads.size() < 100000)
                m_payloads.insert(QByteArray(buffer + 18, int(n) - 18));
        }
    }
    int m_fd = -1;
    std::atomic<bool> m_quit{false};
    std::thread m_listener;
    std::mutex m_lock;
    QElapsedTimer m_clock;
    QVector<double> m_arrivals;
    QSet<QByteArray> m_payloads;
    std::unique_ptr<LoopbackSenderRig> m_rig;
    ArtDmxSequencer m_sequencer;
};

// Threads that keep the processors busy (a loaded machine), started
// before the pinning to two cores so they share those two.
class BusyThreads
{
public:
    explicit BusyThreads(int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                volatile quint64 x = 1;
                while (!m_quit.load(std::memory_order_relaxed))
                    x = x * 6364136223846793005ull + 1442695040888963407ull;
            });
    }
    ~BusyThreads()
    {
        m_quit = true;
        for (std::thread& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_quit{false};
    std::vector<std::thread> m_threads;
};

double quantile(QVector<double> values, double q)
{
    if (values.isEmpty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, int(values.size() * q)));
}

// A show of heavy items played through by the timeline thread, as a user
// plays it, on two cores: the layer stacks run their frame loop (25 ms)
// while the window builds the items ahead and releases the played ones,
// and each frame goes through the frame sender to a loopback listener.
// Frame gaps are the times between frames handed to the output; start
// lateness is from the thread's start of an item to its layers' start.
// Every start is either shown or dropped ("lost" counts the others): an
// item not built in time is shown once built, unless a later one shows
// first. "wire_fps" is ArtDmx frames received per second of the pass,
// "wire_silence_max_ms" the longest time without one after the first,
// "distinct_items" the different items shown. The pass keeps the show's
// time ("pass_s" against "show_s"). A track holds at most
// kMaxMusicItemsPerTrack items: more starts than that come from a shorter
// track looped, as a looping timeline plays it. slice_ms 0 paces the
// window's work at one piece a frame, for comparison; busy > 0 runs that
// many spinning threads on the same two cores.
void BM_TimelinePlayThroughTwoCores(benchmark::State& state)
{
    HeavyShow& show = heavyShow(); // the heavy plug-ins, the rig and the window
    Music* music = show.music;
    const int playMs = int(state.range(0));
    const int starts = int(state.range(1));
    // The slice of a step of the timeline's work (0: one piece a frame).
    const int sliceBefore = music->stepSliceMs;
    music->stepSliceMs = int(state.range(2));
    const int busyThreads = int(state.range(3));
    WireRig wire;
    const int loops = (starts + kMaxMusicItemsPerTrack - 1) / kMaxMusicItemsPerTrack;
    const int items = (starts + loops - 1) / loops;
    const QString path = heavyTrackFile(items, playMs);
    EffectSendManager* manager = g_effectSendManager();
    const int runBefore = manager->runStata();
    const bool loopBefore = music->playThread->loopTimeline;
    manager->setRunStata(1);
    manager->setDelay(25);

    QVector<double> gaps, lateness;
    qint64 peakMb = 0, peakHeapMb = 0;
    double passS = 0;
    int skipped = 0, started = 0, mostBuilt = 0, handledStarts = 0;
    QSet<int> shownItems;
    QVector<double> arrivals;
    for (auto _ : state) {
        state.PauseTiming();
        music->ReadMusicEffectsFile(path, true);
        BusyThreads busy(busyThreads);
        TwoCores twoCores;
        QElapsedTimer clock;
        clock.start();
        qint64 lastFrame = -1;
        bool playing = false, done = false;
        int target = -1;
        QObject receiver;
        // The window thread waits for events as the application's loop does
        // (a loop of processEvents would keep one of the two cores busy).
        QEventLoop loop;
        // The thread's own count: once the last start's stop is said, the
        // pass ends there (a looping timeline would go on).
        std::atomic<int> said{0};
        std::atomic<int> lastItem{-1};
        QObject::connect(music->playThread, &EffectPalyThread::MapRenderStateChange, &receiver,
                         [&](int type, int, int, int item) {
                             if (type == 0 && ++said == starts)
                                 lastItem = item;
                             else if (type == 1 && said == starts && item == lastItem)
                                 music->playThread->stopRequest = true;
                         },
                         Qt::DirectConnection);
        // The allocator's count walks its free lists (tens of milliseconds
        // after a benchmark that left many): taken twice a second, and the
        // frame gap it falls in is the benchmark's own, not counted.
        qint64 heapBefore = 0, heapPeak = 0, heapSampledNs = 0;
        bool sampledInGap = false;
        QObject::connect(manager, &EffectSendManager::FinishedRend, &receiver, [&] {
            wire.sender->requestFrame();
            const qint64 now = clock.nsecsElapsed();
            if (playing && lastFrame >= 0 && !sampledInGap)
                gaps << (now - lastFrame) / 1e6;
            sampledInGap = false;
            lastFrame = now;
            if (now - heapSampledNs >= 500000000) {
                heapSampledNs = now;
                heapPeak = qMax(heapPeak, heapInUseBytes());
                sampledInGap = true;
            }
        }, Qt::DirectConnection);
        QObject::connect(music, &Music::timelineItemStarted, &receiver, [&](int, int item, qint64 lateMs) {
            shownItems.insert(item);
            lateness << double(lateMs);
            ++started;
            playing = true;
        });
        QObject::connect(music, &Music::timelineItemSkipped, &receiver, [&](int, int) { ++skipped; });
        QObject::connect(music->playThread, &EffectPalyThread::MapRenderStateChange, &receiver,
                         [&](int type, int, int, int item) {
                             mostBuilt = qMax(mostBuilt, music->builtItemCount());
                             if (type == 0 && ++handledStarts == starts)
                                 target = item;
                             else if (type == 1 && target >= 0 && item == target)
                                 done = true;
                             if (done)
                                 loop.quit();
                         },
                         Qt::QueuedConnection);
        const qint64 before = startResidentPeak();
        heapBefore = heapPeak = heapInUseBytes();
        state.ResumeTiming();
        music->playThread->loopTimeline = true;
        music->playThread->hasMusic = false;
        wire.start();
        music->playThread->SetPlayState(1, 0);
        QElapsedTimer pass;
        pass.start();
        QTimer::singleShot(int(qint64(starts) * playMs * 3 + 60000), &loop, &QEventLoop::quit);
        if (!done)
            loop.exec();
        passS = pass.elapsed() / 1000.0;
        arrivals = wire.arrivals();
        arrivals << pass.elapsed(); // a silence up to the end counts
        playing = false;
        music->playThread->SetPlayState(0, 0);
        // A start still in its build is shown or skipped by the stops above.
        QElapsedTimer settle;
        settle.start();
        while (!music->timelineSettled() && settle.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.PauseTiming();
        peakMb = qMax(peakMb, (peakResidentBytes() - before) >> 20);
        peakHeapMb = qMax(peakHeapMb, (qMax(heapPeak, heapInUseBytes()) - heapBefore) >> 20);
        QObject::disconnect(manager, nullptr, &receiver, nullptr);
        QObject::disconnect(music, nullptr, &receiver, nullptr);
        QObject::disconnect(music->playThread, nullptr, &receiver, nullptr);
        music->ClearAllTracks(false);
        state.ResumeTiming();
    }
    manager->setRunStata(runBefore);
    music->playThread->loopTimeline = loopBefore;
    music->stepSliceMs = sliceBefore;
    state.counters["frame_gap_median_ms"] = quantile(gaps, 0.5);
    state.counters["frame_gap_p99_ms"] = quantile(gaps, 0.99);
    state.counters["frame_gap_max_ms"] = quantile(gaps, 1.0);
    state.counters["late_median_ms"] = quantile(lateness, 0.5);
    state.counters["late_p95_ms"] = quantile(lateness, 0.95);
    state.counters["late_p99_ms"] = quantile(lateness, 0.99);
    // The larger of the resident and the allocated growth: either alone
    // misses what the other sees (memory outside the allocator; pages an
    // earlier pass left resident and this one reused).
    state.counters["peak_MB"] = double(qMax(peakMb, peakHeapMb));
    state.counters["peak_rss_MB"] = double(peakMb);
    state.counters["peak_heap_MB"] = double(peakHeapMb);
    state.counters["shown"] = started;
    state.counters["skipped"] = skipped;
    state.counters["lost"] = starts - started - skipped;
    state.counters["most_built"] = mostBuilt;
    state.counters["pass_s"] = passS;
    state.counters["show_s"] = starts * playMs / 1000.0;
    state.counters["distinct_items"] = shownItems.size();
    double silence = 0;
    for (int i = 1; i < arrivals.size(); ++i)
        silence = qMax(silence, arrivals.at(i) - arrivals.at(i - 1));
    state.counters["wire_fps"] = passS > 0 ? (arrivals.size() - 1) / passS : 0.0;
    state.counters["wire_silence_max_ms"] = arrivals.size() > 1 ? silence : passS * 1000.0;
    state.counters["wire_payloads"] = wire.distinctPayloads();
}
BENCHMARK(BM_TimelinePlayThroughTwoCores)
    ->ArgNames({"play_ms", "starts", "slice_ms", "busy"})
    ->Args({40, 1600, Music::kStepSliceMs, 0})
    ->Args({40, 1600, Music::kStepSliceMs, 2})
    ->Args({1000, 60, 0, 0})
    ->Args({1000, 60, Music::kStepSliceMs, 0})
    ->Args({1000, 60, Music::kStepSliceMs, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // The window goes while the application still exists.
    return benchmain::run(argc, argv, [] { timelineHolder().reset(); });
}
