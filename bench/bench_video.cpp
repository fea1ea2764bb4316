// A 1080p H.264 clip of noisy test pictures (made by the ffmpeg program) on a
// 544 × 320 map, software decoding: the video layer's frame against a bare
// read, decode (one thread) and sws_scale loop, and async frameAt timings.
#include "EffectBenchSupport.h"
#include "GeneralVideoCP.h"
#include "GpuVideoFrameSource.h"
#include "VideoTestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

QTemporaryDir& benchDir()
{
    static QTemporaryDir d;
    return d;
}

const QString& clip1080()
{
    static const QString path = [] {
        const QString p = benchDir().filePath(QStringLiteral("noisy1080.mp4"));
        videotest::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("testsrc2=size=1920x1080:rate=30,noise=alls=30:allf=t"),
                              QStringLiteral("-t"), QStringLiteral("6"), QStringLiteral("-c:v"),
                              QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                              QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-g"),
                              QStringLiteral("60"), p});
        return p;
    }();
    return path;
}

// The same noise at 2 fps (every 15th picture, times kept): a low-rate
// stretch as variable-rate clips have them.
const QString& clip1080LowRate()
{
    static const QString path = [] {
        const QString p = benchDir().filePath(QStringLiteral("noisy1080_2fps.mp4"));
        videotest::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("testsrc2=size=1920x1080:rate=30,noise=alls=30:allf=t"),
                              QStringLiteral("-t"), QStringLiteral("6"), QStringLiteral("-vf"),
                              QStringLiteral("select='not(mod(n,15))'"), QStringLiteral("-fps_mode"),
                              QStringLiteral("passthrough"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                              QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
                              QStringLiteral("yuv420p"), QStringLiteral("-g"), QStringLiteral("4"), p});
        return p;
    }();
    return path;
}

qint64 g_benchNow = 0;
qint64 benchClock()
{
    return g_benchNow;
}

// The video layer: one frame per iteration, the clock 1/30 s further each time.
void BM_VideoLayer544x320(benchmark::State& state)
{
    qunsetenv("REVUDAZEDE_VIDEO_ASYNC");
    GeneralVideoCP::setClock(&benchClock);
    auto* e = new GeneralVideoCP(clip1080());
    effectbench::Map map;
    e->setTmpShape(&map.plane, effectbench::Map::X, effectbench::Map::Y, 1);
    e->StartContinue(0);
    for (auto _ : state) {
        g_benchNow += 33;
        benchmark::DoNotOptimize(e->RenderFrame());
    }
    state.SetItemsProcessed(state.iterations());
    delete e;
    GeneralVideoCP::setClock(nullptr);
}
BENCHMARK(BM_VideoLayer544x320)->Unit(benchmark::kMillisecond)->Iterations(170);

// The layer on the 2 fps clip at 30 fps: each shown frame costs no more than
// on the 30 fps clip (a new picture every 15th frame, no seeks). Counters:
// the seeks over the run.
void BM_VideoLayerLowRate544x320(benchmark::State& state)
{
    qunsetenv("REVUDAZEDE_VIDEO_ASYNC");
    GeneralVideoCP::setClock(&benchClock);
    g_benchNow = 0;
    auto* e = new GeneralVideoCP(clip1080LowRate());
    effectbench::Map map;
    e->setTmpShape(&map.plane, effectbench::Map::X, effectbench::Map::Y, 1);
    e->StartContinue(0);
    GpuVideoFrameSource::resetProfileStats();
    for (auto _ : state) {
        g_benchNow += 33;
        benchmark::DoNotOptimize(e->RenderFrame());
    }
    state.counters["seeks"] = double(GpuVideoFrameSource::profileStats().seeks);
    state.SetItemsProcessed(state.iterations());
    delete e;
    GeneralVideoCP::setClock(nullptr);
}
BENCHMARK(BM_VideoLayerLowRate544x320)->Unit(benchmark::kMillisecond)->Iterations(170);

// The video layer in a 60 fps show with the decode thread on (two cores: the
// layer's frames on one, decoding ahead on the other), paced in real time,
// the clock 1/60 s further each frame: the time is the layer's frame, the
// counters say whether any frame had to wait for a synchronous decode.
void BM_VideoLayerAsync60(benchmark::State& state)
{
    qputenv("REVUDAZEDE_VIDEO_ASYNC", "1");
    GeneralVideoCP::setClock(&benchClock);
    g_benchNow = 0;
    auto* e = new GeneralVideoCP(clip1080());
    effectbench::Map map;
    e->setTmpShape(&map.plane, effectbench::Map::X, effectbench::Map::Y, 1);
    e->StartContinue(0);
    e->RenderFrame(); // the first frame is decoded where it is asked
    GpuVideoFrameSource::resetProfileStats();
    QElapsedTimer pace;
    pace.start();
    qint64 dueUs = 0;
    for (auto _ : state) {
        g_benchNow = dueUs / 1000;
        benchmark::DoNotOptimize(e->RenderFrame());
        state.PauseTiming();
        dueUs += 16667;
        while (pace.nsecsElapsed() / 1000 < dueUs)
            QThread::usleep(200);
        state.ResumeTiming();
    }
    const auto stats = GpuVideoFrameSource::profileStats();
    state.counters["frameAt_p99_us"] = double(stats.frameAtP99);
    state.counters["syncFallbacks"] = double(stats.syncFallbacks);
    state.SetItemsProcessed(state.iterations());
    delete e;
    GeneralVideoCP::setClock(nullptr);
    qunsetenv("REVUDAZEDE_VIDEO_ASYNC");
}
BENCHMARK(BM_VideoLayerAsync60)->Unit(benchmark::kMillisecond)->Iterations(300);

// The bare loop: read, decode on one thread, scale to 544 × 320 BGRA.
void BM_BareDecodeScale(benchmark::State& state)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, clip1080().toUtf8().constData(), nullptr, nullptr) < 0) {
        state.SkipWithError("open failed");
        return;
    }
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar);
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    QImage out(544, 320, QImage::Format_ARGB32);
    auto nextFrame = [&]() {
        for (;;) {
            if (avcodec_receive_frame(ctx, frame) == 0)
                return true;
            av_packet_unref(pkt);
            if (av_read_frame(fmt, pkt) < 0)
                return false;
            if (pkt->stream_index == index)
                avcodec_send_packet(ctx, pkt);
        }
    };
    for (auto _ : state) {
        if (!nextFrame()) {
            state.SkipWithError("clip too short");
            break;
        }
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), 544, 320,
                                   AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* dst[4] = {out.bits(), nullptr, nullptr, nullptr};
        int stride[4] = {int(out.bytesPerLine()), 0, 0, 0};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
    }
    state.SetItemsProcessed(state.iterations());
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
}
BENCHMARK(BM_BareDecodeScale)->Unit(benchmark::kMillisecond)->Iterations(170);

// Async: the layer's calls against the decode thread; frameAt percentiles.
void BM_AsyncFrameAt(benchmark::State& state)
{
    qputenv("REVUDAZEDE_VIDEO_ASYNC", "1");
    GpuVideoFrameSource source;
    source.open(clip1080());
    GpuVideoFrameSource::resetProfileStats();
    qint64 t = 0;
    QImage img;
    QElapsedTimer pace;
    pace.start();
    qint64 due = 0;
    for (auto _ : state) {
        source.setPrefetchTarget(t, 544, 320, true, 0, -1);
        benchmark::DoNotOptimize(source.frameAt(t, 544, 320, true, &img));
        t += 33;
        // A 30 fps layer asks once every 33 ms; wait out the rest of it.
        state.PauseTiming();
        due += 33;
        while (pace.elapsed() < due)
            QThread::usleep(500);
        state.ResumeTiming();
    }
    const auto stats = GpuVideoFrameSource::profileStats();
    state.counters["p50_us"] = double(stats.frameAtP50);
    state.counters["p99_us"] = double(stats.frameAtP99);
    state.counters["ringHits"] = double(stats.ringHits);
    state.counters["syncFallbacks"] = double(stats.syncFallbacks);
    source.close();
    qunsetenv("REVUDAZEDE_VIDEO_ASYNC");
}
BENCHMARK(BM_AsyncFrameAt)->Unit(benchmark::kMicrosecond)->Iterations(150);

} // namespace

int main(int argc, char** argv)
{
    return effectbench::runBenchmarks(argc, argv);
}
