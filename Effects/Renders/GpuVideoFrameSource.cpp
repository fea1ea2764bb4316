#include "GpuVideoFrameSource.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QVector>

#include <algorithm>
#include <chrono>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace gpuvideo {

// Process-wide profile counters and timings.
struct Profile
{
    std::atomic<quint32> frameAtCalls{0};
    std::atomic<quint32> cacheHits{0};
    std::atomic<quint32> ringHits{0};
    std::atomic<quint32> skippedConverts{0};
    std::atomic<quint32> syncFallbacks{0};
    std::atomic<quint32> seeks{0};
    std::mutex timingLock;
    QVector<qint64> timings;
};

Profile& profile()
{
    static Profile p;
    return p;
}

struct SharedCache
{
    std::mutex lock;
    QHash<QString, int> useCounts;
    QHash<QString, GpuVideoFrameSource*> sources;
};

SharedCache& sharedCache()
{
    static SharedCache c;
    return c;
}

std::atomic<int>& liveWorkers()
{
    static std::atomic<int> n{0};
    return n;
}

QString cacheKey(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

QString ffmpegError(int code)
{
    char buf[64] = {0};
    if (av_strerror(code, buf, sizeof buf) < 0)
        return QStringLiteral("unknown ffmpeg error");
    return QString::fromUtf8(buf);
}

bool automationQueue()
{
    return qEnvironmentVariableIsSet("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE");
}

int envInt(const char* name, bool* set)
{
    *set = qEnvironmentVariableIsSet(name);
    if (!*set)
        return 0;
    bool ok = false;
    const int v = qEnvironmentVariable(name).trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Container formats a video file may come in. Demuxers that open further
// inputs named inside the file (concat lists, playlists, manifests, image
// sequences) are not among them.
const char* kAllowedDemuxers =
    "mov,mp4,m4a,3gp,matroska,webm,avi,mpeg,mpegts,mpegvideo,h264,hevc,m4v,flv,asf,ogg,"
    "gif,ivf,mjpeg,nut,wav,mp3,aac,flac,yuv4mpegpipe,obu,av1";

enum AVPixelFormat pickPixelFormat(AVCodecContext* ctx, const enum AVPixelFormat* formats)
{
    if (!formats || *formats == AV_PIX_FMT_NONE)
        return AV_PIX_FMT_NONE;
    auto* source = static_cast<GpuVideoFrameSource*>(ctx->opaque);
    if (source) {
        for (const enum AVPixelFormat* p = formats; *p != AV_PIX_FMT_NONE; ++p) {
            if (int(*p) == source->pixelFormatForHardware())
                return *p;
        }
    }
    for (const enum AVPixelFormat* p = formats; *p != AV_PIX_FMT_NONE; ++p) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*p);
        if (d && !(d->flags & AV_PIX_FMT_FLAG_HWACCEL))
            return *p;
    }
    return formats[0];
}

} // namespace gpuvideo

GpuVideoFrameSource::GpuVideoFrameSource() = default;

GpuVideoFrameSource::~GpuVideoFrameSource()
{
    close();
    std::lock_guard<std::mutex> ring(m_ringLock);
    m_ring.clear();
    m_ringTailOpen = false;
}

bool GpuVideoFrameSource::isAcceptableLocalPath(const QString& path, QString* why)
{
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (path.isEmpty())
        return refuse(QStringLiteral("empty path"));
    // "http:", "concat:", "file:" and the like: a scheme of two or more letters.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (scheme.match(path).hasMatch() || path.contains(QStringLiteral("://")))
        return refuse(QStringLiteral("not a local file path"));
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return refuse(QStringLiteral("no such file"));
    return true;
}

bool GpuVideoFrameSource::open(const QString& path)
{
    stopDecodeWorker();
    std::unique_lock<std::recursive_mutex> lock(m_decodeLock);
    releaseAllLocked();
    m_closing = false;

    auto fail = [this](const char* message, const QString& p, int code, bool withCode) {
        if (withCode)
            qDebug() << message << p << "code=" << code << "error=" << gpuvideo::ffmpegError(code);
        else
            qDebug() << message << p;
        releaseAllLocked();
        return false;
    };

    QString why;
    if (!isAcceptableLocalPath(path, &why)) {
        qDebug() << "GpuVideoFrameSource open input failed:" << path << why;
        return false;
    }
    // The "file:" prefix keeps FFmpeg from reading a colon in the name as a
    // protocol; the whitelists keep it from opening anything else on its own.
    const QByteArray url = "file:" + QFileInfo(path).absoluteFilePath().toUtf8();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", gpuvideo::kAllowedDemuxers, 0);
    m_format = avformat_alloc_context();
    if (!m_format) {
        av_dict_free(&options);
        return fail("GpuVideoFrameSource open input failed:", path, AVERROR(ENOMEM), true);
    }
    int ret = avformat_open_input(&m_format, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (ret < 0) {
        m_format = nullptr; // freed by avformat_open_input on failure
        return fail("GpuVideoFrameSource open input failed:", path, ret, true);
    }
    ret = avformat_find_stream_info(m_format, nullptr);
    if (ret < 0)
        return fail("GpuVideoFrameSource stream info failed:", path, ret, true);
    ret = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // A cover picture in a song file is one image, not a video.
    if (ret >= 0 && (m_format->streams[ret]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        ret = AVERROR_STREAM_NOT_FOUND;
    if (ret < 0)
        return fail("GpuVideoFrameSource no video stream:", path, ret, true);
    m_streamIndex = ret;
    AVStream* stream = m_format->streams[m_streamIndex];

    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return fail("GpuVideoFrameSource decoder not found:", path, 0, false);
    m_codec = avcodec_alloc_context3(codec);
    if (!m_codec || avcodec_parameters_to_context(m_codec, stream->codecpar) < 0)
        return fail("GpuVideoFrameSource codec context failed:", path, 0, false);
    m_codec->opaque = this;
    m_codec->thread_count = 1;

    if (stream->codecpar->codec_id == AV_CODEC_ID_MPEG2VIDEO)
        m_decoderName = QStringLiteral("software");
    else
        setupHardware(codec);

    ret = avcodec_open2(m_codec, codec, nullptr);
    if (ret < 0 && m_hwDevice) {
        qDebug() << "GpuVideoFrameSource hardware open failed, retry software:" << m_decoderName;
        avcodec_free_context(&m_codec);
        av_buffer_unref(&m_hwDevice);
        m_hwPixFmt = -1;
        m_decoderName = QStringLiteral("software");
        m_codec = avcodec_alloc_context3(codec);
        if (!m_codec || avcodec_parameters_to_context(m_codec, stream->codecpar) < 0)
            return fail("GpuVideoFrameSource codec context failed:", path, 0, false);
        m_codec->opaque = this;
        m_codec->thread_count = 1;
        ret = avcodec_open2(m_codec, codec, nullptr);
    }
    if (ret < 0)
        return fail("GpuVideoFrameSource codec open failed:", path, 0, false);
    if (!m_hwDevice)
        m_decoderName = QStringLiteral("software");

    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    m_transfer = av_frame_alloc();
    m_held = av_frame_alloc();
    m_ahead = av_frame_alloc();
    m_aheadOut = av_frame_alloc();
    m_currentFrame = av_frame_alloc();
    if (!m_packet || !m_frame || !m_transfer || !m_held || !m_ahead || !m_aheadOut || !m_currentFrame) {
        releaseAllLocked();
        return false;
    }

    const AVRational rate = av_guess_frame_rate(m_format, stream, nullptr);
    double fps = (rate.num > 0 && rate.den > 0) ? double(rate.num) / rate.den : 0.0;
    m_frameRate = fps > 0 ? fps : 25.0;

    // Clip time 0 is the stream's first timestamp: files may start late
    // (an offset, a cut from a broadcast) or early (an edit list), and every
    // time this class compares is clip time.
    const bool startStated = stream->start_time != AV_NOPTS_VALUE;
    m_originMs = startStated ? av_rescale_q(stream->start_time, stream->time_base, AVRational{1, 1000}) : 0;
    qint64 duration = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        duration = av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
    else if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
        duration = m_format->duration / 1000;
    m_durationMs = duration;
    readOrientation(stream);
    // A raw elementary stream (".h264") has neither times nor a duration.
    if (duration <= 0 && !startStated)
        measureUntimedStream();
    // A container that does not state where its stream starts (Matroska
    // whose probe read too few frames) gets it from its first frame.
    if (!startStated && !m_timesFromRate.load())
        m_originMs = firstFrameTimeMs();
    // A Matroska segment's duration counts from time 0, not from its first
    // block, and so does a stream's taken from it: a late start is not part
    // of the clip.
    if (m_originMs > 0 && duration > m_originMs && m_format->iformat
        && QByteArray(m_format->iformat->name).contains("matroska"))
        m_durationMs = duration - m_originMs;

    m_lastDecodedMs = m_lastFromMs = -1;
    m_endOfStream = m_drained = m_aheadValid = false;
    m_isOpen = true;
    lock.unlock();

    if (asyncDecodeEnabled())
        startDecodeWorker();
    return true;
}

bool GpuVideoFrameSource::setupHardware(const void* codecPtr)
{
    const AVCodec* codec = static_cast<const AVCodec*>(codecPtr);
    m_decoderName = QStringLiteral("software");
    if (gpuvideo::automationQueue())
        return false;
    // Linux: VAAPI is the one hardware decoder tried; without a render node
    // the device cannot be created and software decoding follows.
    for (AVHWDeviceType type : {AV_HWDEVICE_TYPE_VAAPI}) {
        for (int i = 0;; ++i) {
            const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
            if (!config)
                break;
            if (!(config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) || config->device_type != type)
                continue;
            AVBufferRef* device = nullptr;
            if (av_hwdevice_ctx_create(&device, type, nullptr, nullptr, 0) < 0)
                continue;
            m_hwDevice = device;
            m_hwPixFmt = config->pix_fmt;
            m_codec->hw_device_ctx = av_buffer_ref(device);
            m_codec->get_format = gpuvideo::pickPixelFormat;
            m_decoderName = QString::fromUtf8(av_hwdevice_get_type_name(type));
            return true;
        }
    }
    return false;
}

void GpuVideoFrameSource::releaseAllLocked()
{
    m_closing = true;
    m_isOpen = false;
    m_rangeRestarted = false;
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    av_frame_free(&m_transfer);
    av_frame_free(&m_held);
    av_frame_free(&m_ahead);
    av_frame_free(&m_aheadOut);
    av_frame_free(&m_currentFrame);
    avcodec_free_context(&m_codec);
    av_buffer_unref(&m_hwDevice);
    if (m_format)
        avformat_close_input(&m_format);
    m_durationMs = 0;
    m_hwPixFmt = -1;
    m_streamIndex = -1;
    m_lastDecodedMs = m_lastFromMs = -1;
    m_drained = m_aheadValid = false;
    m_aheadMs = m_aheadFromMs = -1;
    m_currentTimeMs = m_currentFromMs = m_currentNextMs = -1;
    m_currentIsTail = false;
    m_workerLastTarget = -1;
    m_frameRate = 25.0;
    m_currentImage = QImage();
    m_currentWidth = m_currentHeight = -1;
    m_endOfStream = false;
    m_decoderName.clear();
    m_seekTargetMs = m_seekLandedMs = -1;
    m_originMs = 0;
    m_transpose = m_flipX = m_flipY = false;
    m_rotation = 0;
    m_mirrored = false;
    m_displayWidth = m_displayHeight = 0;
    m_timesFromRate = false;
    m_frameIndex = 0;
    m_scalerKey = ScalerKey();
    std::lock_guard<std::mutex> ring(m_ringLock);
    m_ring.clear();
}

void GpuVideoFrameSource::close()
{
    stopDecodeWorker();
    std::unique_lock<std::recursive_mutex> lock(m_decodeLock);
    releaseAllLocked();
}

bool GpuVideoFrameSource::isOpen() const
{
    // An atomic copy, so that frameAt never waits for a worker pass to ask.
    return m_isOpen.load();
}

qint64 GpuVideoFrameSource::durationMs() const { return m_durationMs.load(); }
double GpuVideoFrameSource::frameRate() const { return m_frameRate.load(); }
bool GpuVideoFrameSource::rangeRestarted() const { return m_rangeRestarted.load(); }

QString GpuVideoFrameSource::decoderName() const
{
    std::unique_lock<std::recursive_mutex> lock(m_decodeLock);
    return m_decoderName;
}

qint64 GpuVideoFrameSource::framePeriodMs() const
{
    return std::max<qint64>(1, qint64(1000.0 / m_frameRate.load()));
}

void GpuVideoFrameSource::setPrefetchTarget(qint64 timeMs, int width, int height, bool loop, qint64 rangeStartMs,
                                            qint64 rangeEndMs)
{
    m_targetTime = timeMs;
    m_targetWidth = width;
    m_targetHeight = height;
    m_targetLoop = loop;
    m_targetRangeStart = rangeStartMs;
    m_targetRangeEnd = rangeEndMs;
    m_wake.notify_all();
}

bool GpuVideoFrameSource::decodeNextFrame(AVFrame** result, qint64* timeMs)
{
    if (!m_format || !m_codec || m_streamIndex < 0)
        return false;
    for (;;) {
        av_frame_unref(m_frame);
        int ret = avcodec_receive_frame(m_codec, m_frame);
        if (ret == 0) {
            AVFrame* out = m_frame;
            if (m_hwDevice && m_frame->format == m_hwPixFmt) {
                av_frame_unref(m_transfer);
                if (av_hwframe_transfer_data(m_transfer, m_frame, 0) < 0)
                    continue;
                av_frame_copy_props(m_transfer, m_frame);
                out = m_transfer;
            }
            const AVStream* stream = m_format->streams[m_streamIndex];
            int64_t ts = m_frame->best_effort_timestamp;
            if (ts == AV_NOPTS_VALUE)
                ts = m_frame->pts;
            qint64 ms;
            if (m_timesFromRate.load())
                ms = qint64(double(m_frameIndex) * 1000.0 / m_frameRate.load());
            else if (ts != AV_NOPTS_VALUE)
                ms = std::max<qint64>(0, av_rescale_q(ts, stream->time_base, AVRational{1, 1000}) - m_originMs);
            else
                ms = m_lastDecodedMs < 0 ? 0 : m_lastDecodedMs + qint64(1000.0 / m_frameRate.load());
            ++m_frameIndex;
            // A frame's span starts at its time; the first after a seek
            // also covers the times from the target on, which no earlier
            // frame will be decoded for.
            const qint64 from = m_lastDecodedMs < 0 ? std::min(ms, std::max<qint64>(0, m_seekTargetMs)) : ms;
            closeTail(from);
            m_lastFromMs = from;
            m_lastDecodedMs = ms;
            if (m_seekLandedMs < 0 && m_seekTargetMs >= 0)
                m_seekLandedMs = ms;
            *result = out;
            *timeMs = ms;
            return true;
        }
        if (ret != AVERROR(EAGAIN) || m_endOfStream) {
            if (ret == AVERROR_EOF && !m_drained) {
                // The newest frame is the last: it stays until the clip's end.
                m_drained = true;
                closeTail(kUntilEnd);
            }
            return false;
        }
        av_packet_unref(m_packet);
        if (av_read_frame(m_format, m_packet) < 0) {
            m_endOfStream = true;
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        if (m_packet->stream_index == m_streamIndex) {
            ret = avcodec_send_packet(m_codec, m_packet);
            if (ret < 0 && ret != AVERROR(EAGAIN))
                return false;
        }
    }
}

namespace gpuvideo {

// The scaler's coefficients for a frame's matrix. An untagged stream keeps
// swscale's default, BT.601, at every size.
int scalerMatrix(int colorspace)
{
    switch (colorspace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    default:
        return SWS_CS_ITU601;
    }
}

// The old full-range formats name their range; the scaler gets the plain
// format and the range separately (-1: not one of them).
AVPixelFormat plainFormat(AVPixelFormat f)
{
    switch (f) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return AV_PIX_FMT_NONE;
    }
}

} // namespace gpuvideo

bool GpuVideoFrameSource::convertFrame(AVFrame* frame, int width, int height, QImage* out)
{
    if (width <= 0 || height <= 0 || !frame || frame->width <= 0 || frame->height <= 0)
        return false;
    // A quarter turn is made after scaling: the scaler makes the stored
    // picture at the turned size.
    const int sw = m_transpose ? height : width;
    const int sh = m_transpose ? width : height;
    AVPixelFormat format = AVPixelFormat(frame->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    const bool yuv = desc && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL
                                              | AV_PIX_FMT_FLAG_BAYER));
    int matrix = -1, fullRange = -1;
    if (yuv) {
        const AVPixelFormat plain = gpuvideo::plainFormat(format);
        if (plain != AV_PIX_FMT_NONE) {
            format = plain;
            fullRange = 1;
        } else {
            fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        }
        matrix = gpuvideo::scalerMatrix(frame->colorspace);
    }
    const ScalerKey key{frame->width, frame->height, int(format), sw, sh, matrix, fullRange};
    if (!m_scaler || !(key == m_scalerKey)) {
        m_scalerKey = ScalerKey();
        m_scaler = sws_getCachedContext(m_scaler, frame->width, frame->height, format, sw, sh, AV_PIX_FMT_BGRA,
                                        SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_scaler)
            return false;
        if (yuv) {
            int* inverse = nullptr;
            int* table = nullptr;
            int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
            if (sws_getColorspaceDetails(m_scaler, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                         &saturation)
                >= 0)
                sws_setColorspaceDetails(m_scaler, sws_getCoefficients(matrix), fullRange, table, dstRange,
                                         brightness, contrast, saturation);
        }
        m_scalerKey = key;
    }
    QImage image(sw, sh, QImage::Format_ARGB32);
    if (image.isNull())
        return false;
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    if (!m_transpose && !m_flipX && !m_flipY) {
        *out = image;
        return true;
    }
    QImage turned(width, height, QImage::Format_ARGB32);
    if (turned.isNull())
        return false;
    const auto* src = reinterpret_cast<const quint32*>(image.constBits());
    const qsizetype srcStride = image.bytesPerLine() / 4;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(turned.scanLine(y));
        for (int x = 0; x < width; ++x) {
            int px = m_transpose ? y : x;
            int py = m_transpose ? x : y;
            if (m_flipX)
                px = sw - 1 - px;
            if (m_flipY)
                py = sh - 1 - py;
            line[x] = src[py * srcStride + px];
        }
    }
    *out = turned;
    return true;
}

void GpuVideoFrameSource::readOrientation(const AVStream* stream)
{
    m_transpose = m_flipX = m_flipY = false;
    m_rotation = 0;
    m_mirrored = false;
    const int w = stream->codecpar->width, h = stream->codecpar->height;
    m_displayWidth = w;
    m_displayHeight = h;
    size_t size = 0;
    const auto* m = reinterpret_cast<const int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (!m || size < 9 * sizeof(int32_t))
        return;
    // (x', y') = (x·a + y·c, x·b + y·d) with a, b, c, d = m[0], m[1], m[3],
    // m[4] in 16.16. Only quarter turns, with or without a mirror, are made.
    auto unit = [](int32_t v) { return v > 0x8000 ? 1 : (v < -0x8000 ? -1 : 0); };
    const int a = unit(m[0]), b = unit(m[1]), c = unit(m[3]), d = unit(m[4]);
    if (a != 0 && d != 0 && b == 0 && c == 0) {
        m_flipX = a < 0;
        m_flipY = d < 0;
    } else if (b != 0 && c != 0 && a == 0 && d == 0) {
        // Stored x becomes shown y and stored y shown x.
        m_transpose = true;
        m_flipX = b < 0;
        m_flipY = c < 0;
    } else {
        qDebug() << "GpuVideoFrameSource display matrix is not a quarter turn, shown as stored";
        return;
    }
    const double ccw = av_display_rotation_get(m);
    const int quarter = std::isfinite(ccw) ? int(std::lround(ccw / 90.0)) * 90 : 0;
    m_rotation = ((quarter % 360) + 360) % 360;
    m_mirrored = (a * d - b * c) < 0;
    if (m_transpose) {
        m_displayWidth = h;
        m_displayHeight = w;
    }
}

void GpuVideoFrameSource::measureUntimedStream()
{
    // Counted once at open: frames without times get theirs from the rate,
    // and the clip is as long as its frames.
    AVPacket* pkt = av_packet_alloc();
    if (!pkt)
        return;
    qint64 frames = 0;
    bool timed = false;
    while (av_read_frame(m_format, pkt) >= 0) {
        if (pkt->stream_index == m_streamIndex) {
            ++frames;
            timed = timed || pkt->pts != AV_NOPTS_VALUE;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    if (!timed && frames > 0) {
        m_timesFromRate = true;
        m_durationMs = qint64(double(frames) * 1000.0 / m_frameRate.load());
    }
    av_seek_frame(m_format, m_streamIndex, 0, AVSEEK_FLAG_BYTE);
    m_frameIndex = 0;
}

qint64 GpuVideoFrameSource::firstFrameTimeMs()
{
    // Decodes up to the first picture for its time, then goes back to the
    // start; the first frameAt seeks anyway. 0 when no frame has a time.
    const AVStream* stream = m_format->streams[m_streamIndex];
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t first = AV_NOPTS_VALUE;
    int packets = 0;
    bool draining = false;
    while (pkt && frame && first == AV_NOPTS_VALUE && packets < 600) {
        const int got = avcodec_receive_frame(m_codec, frame);
        if (got == 0) {
            first = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            if (first == AV_NOPTS_VALUE)
                break;
            continue;
        }
        if (got != AVERROR(EAGAIN) || draining)
            break;
        if (av_read_frame(m_format, pkt) < 0) {
            draining = true;
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        if (pkt->stream_index == m_streamIndex) {
            ++packets;
            const int sent = avcodec_send_packet(m_codec, pkt);
            av_packet_unref(pkt);
            if (sent < 0 && sent != AVERROR(EAGAIN))
                break;
        } else {
            av_packet_unref(pkt);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_flush_buffers(m_codec);
    if (first == AV_NOPTS_VALUE) {
        av_seek_frame(m_format, m_streamIndex, 0, AVSEEK_FLAG_BACKWARD);
        return 0;
    }
    av_seek_frame(m_format, m_streamIndex, first, AVSEEK_FLAG_BACKWARD);
    return std::max<qint64>(0, av_rescale_q(first, stream->time_base, AVRational{1, 1000}));
}

bool GpuVideoFrameSource::takeNextFrame(AVFrame** result, qint64* timeMs, qint64* fromMs)
{
    if (m_aheadValid) {
        av_frame_unref(m_aheadOut);
        av_frame_move_ref(m_aheadOut, m_ahead);
        m_aheadValid = false;
        *result = m_aheadOut;
        *timeMs = m_aheadMs;
        *fromMs = m_aheadFromMs;
        return true;
    }
    if (!decodeNextFrame(result, timeMs))
        return false;
    *fromMs = m_lastFromMs;
    return true;
}

void GpuVideoFrameSource::keepAhead(AVFrame* frame, qint64 timeMs, qint64 fromMs)
{
    av_frame_unref(m_ahead);
    if (frame != m_ahead)
        av_frame_ref(m_ahead, frame);
    m_aheadValid = true;
    m_aheadMs = timeMs;
    m_aheadFromMs = fromMs;
}

void GpuVideoFrameSource::closeTail(qint64 nextMs)
{
    if (m_currentIsTail) {
        m_currentNextMs = nextMs;
        m_currentIsTail = false;
    }
    std::lock_guard<std::mutex> ring(m_ringLock);
    if (m_ringTailOpen && !m_ring.empty())
        m_ring.back().next = nextMs;
    m_ringTailOpen = false;
}

void GpuVideoFrameSource::keepCurrentFrame(AVFrame* frame, qint64 from, qint64 next)
{
    m_currentFromMs = from;
    m_currentNextMs = next;
    m_currentIsTail = next < 0;
    av_frame_unref(m_currentFrame);
    if (frame && frame != m_currentFrame)
        av_frame_ref(m_currentFrame, frame);
}

bool GpuVideoFrameSource::keyframeAtOrBefore(qint64 ms, qint64* keyMs) const
{
    const AVStream* stream = m_format->streams[m_streamIndex];
    const int64_t ts = av_rescale_q(ms + m_originMs, AVRational{1, 1000}, stream->time_base);
    const int idx = av_index_search_timestamp(const_cast<AVStream*>(stream), ts, AVSEEK_FLAG_BACKWARD);
    if (idx < 0)
        return false;
    const AVIndexEntry* e = avformat_index_get_entry(const_cast<AVStream*>(stream), idx);
    if (!e)
        return false;
    *keyMs = av_rescale_q(e->timestamp, stream->time_base, AVRational{1, 1000}) - m_originMs;
    return true;
}

void GpuVideoFrameSource::seekTo(qint64 ms)
{
    if (!m_format || !m_codec || m_streamIndex < 0)
        return;
    const AVStream* stream = m_format->streams[m_streamIndex];
    // Clip time; the stream's start time is clip time 0.
    auto toStream = [&](qint64 clipMs) {
        return av_rescale_q(clipMs + m_originMs, AVRational{1, 1000}, stream->time_base);
    };
    if (m_timesFromRate.load()) {
        // Frames without times are found by counting from the first.
        av_seek_frame(m_format, m_streamIndex, 0, AVSEEK_FLAG_BYTE);
        ms = 0;
    } else if (ms > 0) {
        av_seek_frame(m_format, m_streamIndex, toStream(ms), AVSEEK_FLAG_BACKWARD);
    } else {
        // The start: first a time before it, which lands on the first packet
        // where the container allows it. A container found by its packets'
        // decode times (MPEG-TS) would otherwise land past the first key
        // frame, whose decode time lies before the first picture's time, and
        // have nothing to decode from. Containers that refuse a time before
        // their index are sought one frame period into the clip.
        const qint64 period = m_frameRate.load() <= 1 ? 1000 : framePeriodMs();
        if (av_seek_frame(m_format, m_streamIndex, toStream(-1000), AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(m_format, m_streamIndex, toStream(period), AVSEEK_FLAG_BACKWARD);
    }
    gpuvideo::profile().seeks.fetch_add(1);
    avcodec_flush_buffers(m_codec);
    av_packet_unref(m_packet);
    av_frame_unref(m_frame);
    av_frame_unref(m_transfer);
    av_frame_unref(m_held);
    av_frame_unref(m_ahead);
    m_aheadValid = false;
    m_lastDecodedMs = m_lastFromMs = -1;
    m_frameIndex = 0;
    m_endOfStream = m_drained = false;
    // What was decoded before is not followed by what comes now.
    m_currentIsTail = false;
    clearRing();
    m_seekTargetMs = ms;
    m_seekLandedMs = -1;
}

void GpuVideoFrameSource::clearRing()
{
    std::lock_guard<std::mutex> ring(m_ringLock);
    m_ring.clear();
}

bool GpuVideoFrameSource::decodeSync(qint64 t, int width, int height, bool loop, QImage* out, int restartDepth)
{
    gpuvideo::profile().syncFallbacks.fetch_add(1);
    std::unique_lock<std::recursive_mutex> lock(m_decodeLock);
    if (!out || !m_format || !m_codec || m_streamIndex < 0)
        return false;

    // The current frame again, at this size.
    auto deliverCurrent = [&]() {
        if (m_currentImage.isNull())
            return false;
        if (m_currentWidth != width || m_currentHeight != height) {
            QImage image;
            if (m_currentFrame && m_currentFrame->width > 0 && convertFrame(m_currentFrame, width, height, &image)) {
                m_currentImage = image;
                m_currentWidth = width;
                m_currentHeight = height;
            }
        }
        *out = m_currentImage;
        return true;
    };

    const qint64 rangeStart = std::max<qint64>(0, m_targetRangeStart.load());
    // A frame is shown from its own time up to the next frame's: held while
    // the time stays within that span, so a low-rate stretch, a one-frame
    // clip or the last frame up to the clip's end decodes nothing more.
    const bool haveCurrent = !m_currentImage.isNull() && m_currentTimeMs >= 0;
    if (haveCurrent && m_currentFromMs <= t && t < m_currentNextMs) {
        if (m_currentWidth == width && m_currentHeight == height)
            gpuvideo::profile().cacheHits.fetch_add(1);
        return deliverCurrent();
    }
    const qint64 last = m_lastDecodedMs;
    const bool wentBack = haveCurrent ? t < m_currentFromMs : (last >= 0 && t < last);
    if (last < 0 && m_currentTimeMs < 0) {
        // Nothing decoded since opening or a seek: positioned already when
        // that seek was to this time.
        if (m_seekTargetMs != t)
            seekTo(t);
    } else if (wentBack) {
        // The time went back before the current frame: only a seek reaches
        // an earlier one.
        seekTo(t);
    } else if (last >= 0 && t - last > 400 && !m_timesFromRate.load()) {
        // Seek only when it lands past what is already decoded; a target in
        // the same group of pictures is reached faster by decoding forward.
        qint64 key = -1;
        bool forward = false;
        if (keyframeAtOrBefore(t, &key))
            forward = key <= last;
        else
            forward = m_seekLandedMs >= 0 && m_seekLandedMs <= last && m_seekTargetMs <= t && t - last < 10000;
        if (!forward)
            seekTo(t);
    }

    // Decode forward without converting: the frame due is the last one whose
    // span starts at or before t, known once the frame after it starts past
    // t; that frame is kept back as the next one. Within a time budget: past
    // it the newest frame before t is shown.
    QElapsedTimer budget;
    budget.start();
    bool found = false;
    qint64 foundTime = -1, foundFrom = -1;
    for (;;) {
        AVFrame* frame = nullptr;
        qint64 time = 0, from = 0;
        if (!takeNextFrame(&frame, &time, &from))
            break;
        if (from > t && (found || haveCurrent)) {
            // The next frame: the one found, or the current one still, is due.
            keepAhead(frame, time, from);
            break;
        }
        if (found)
            gpuvideo::profile().skippedConverts.fetch_add(1);
        av_frame_unref(m_held);
        av_frame_ref(m_held, frame);
        found = true;
        foundTime = time;
        foundFrom = from;
        if (from > t || budget.elapsed() >= kSyncDecodeBudgetMs)
            break;
    }
    if (found) {
        QImage image;
        if (convertFrame(m_held, width, height, &image)) {
            m_currentImage = image;
            m_currentWidth = width;
            m_currentHeight = height;
            m_currentTimeMs = foundTime;
            // Its span ends where the frame kept back starts; at the end of
            // the stream it lasts to the clip's end; else it is the newest
            // frame decoded and the next one will tell.
            keepCurrentFrame(m_held, foundFrom, m_aheadValid ? m_aheadFromMs : (m_drained ? kUntilEnd : -1));
        }
        *out = m_currentImage;
        return !m_currentImage.isNull();
    }
    // Nothing new: the current frame is still the one due (the stream ended
    // after it, or the next frame lies past t).
    if (deliverCurrent())
        return true;
    if (loop && m_endOfStream && m_durationMs.load() >= 1 && restartDepth == 0) {
        seekTo(rangeStart);
        return decodeSync(rangeStart, width, height, true, out, restartDepth + 1);
    }
    return false;
}

bool GpuVideoFrameSource::frameAt(qint64 timeMs, int width, int height, bool loop, QImage* out)
{
    QElapsedTimer timer;
    timer.start();
    if (!out || width < 1 || height < 1 || !isOpen())
        return false;
    gpuvideo::profile().frameAtCalls.fetch_add(1);
    qint64 t = timeMs;
    const qint64 duration = m_durationMs.load();
    if (duration > 0 && loop && m_targetRangeEnd.load() <= 0)
        t = ((t % duration) + duration) % duration;

    if (!m_workerRunning.load())
        return decodeSync(t, width, height, loop, out);

    bool result = false;
    bool served = false;
    {
        std::lock_guard<std::mutex> ring(m_ringLock);
        const RingEntry* due = nullptr;
        const RingEntry* newest = nullptr;
        for (const RingEntry& e : m_ring) {
            if (e.width != width || e.height != height || e.image.isNull())
                continue;
            if (e.from <= t && e.next >= 0 && t < e.next)
                due = &e;
            if (!newest || e.time > newest->time)
                newest = &e;
        }
        const qint64 tolerance = std::max<qint64>(40, qint64(2000.0 / m_frameRate.load()));
        const RingEntry* pick = nullptr;
        if (due) {
            // The frame whose span holds t. After the time went back (a
            // loop) no entry holds it and the ring is not used.
            pick = due;
        } else if (newest && newest->from <= t && newest->time + std::max<qint64>(tolerance, kRingLagMs) >= t) {
            // Just past the newest frame, or the worker a little behind (a
            // decoder that is barely real-time): the newest frame is served
            // rather than stopping the worker for a synchronous decode, which
            // would make the caller wait a whole decode and set the worker
            // further back. A larger gap still falls back.
            pick = newest;
        }
        if (pick) {
            gpuvideo::profile().ringHits.fetch_add(1);
            *out = pick->image;
            result = !out->isNull();
            served = true;
        }
    }
    if (!served) {
        std::lock_guard<std::recursive_mutex> control(m_workerControl);
        stopDecodeWorker();
        result = decodeSync(t, width, height, loop, out);
        if (result && !out->isNull() && out->width() == width && out->height() == height) {
            // The frame joins the ring, so the next call finds it while the
            // restarted worker decodes ahead instead of falling back again.
            std::unique_lock<std::recursive_mutex> lock(m_decodeLock);
            const qint64 at = m_currentTimeMs;
            const qint64 from = m_currentFromMs;
            const qint64 next = m_currentNextMs;
            const bool tail = m_currentIsTail;
            std::lock_guard<std::mutex> ring(m_ringLock);
            if (m_ring.empty() || m_ring.back().time < at) {
                while (m_ring.size() > 5)
                    m_ring.pop_front();
                m_ring.push_back(RingEntry{at, from, next, *out, width, height});
                m_ringTailOpen = tail;
            }
        }
        if (asyncDecodeEnabled())
            startDecodeWorker();
    }
    GpuVideoFrameSource::recordFrameAtTiming(timer.nsecsElapsed() / 1000);
    return result;
}

bool GpuVideoFrameSource::ringHolds(qint64 timeMs, int width, int height) const
{
    std::lock_guard<std::mutex> ring(m_ringLock);
    for (const RingEntry& e : m_ring) {
        if (e.from <= timeMs && e.next >= 0 && timeMs < e.next && e.width == width && e.height == height
            && !e.image.isNull())
            return true;
    }
    return false;
}

void GpuVideoFrameSource::seek(qint64 ms)
{
    m_pendingSeek = ms;
    clearRing();
    if (m_workerRunning.load()) {
        m_wake.notify_all();
        return;
    }
    std::unique_lock<std::recursive_mutex> lock(m_decodeLock);
    m_pendingSeek = -1;
    seekTo(ms);
    m_currentImage = QImage();
    m_currentWidth = m_currentHeight = -1;
    m_currentTimeMs = m_currentFromMs = m_currentNextMs = -1;
    m_currentIsTail = false;
    av_frame_unref(m_currentFrame);
}

void GpuVideoFrameSource::startDecodeWorker()
{
    std::lock_guard<std::recursive_mutex> control(m_workerControl);
    if (m_workerRunning.load())
        return;
    m_stopRequest = false;
    m_workerRunning = true;
    // Workers starting together are spread out a little; the delay follows
    // the number of live workers, is capped, and a stop request cuts it short.
    const int n = gpuvideo::liveWorkers().fetch_add(1);
    bool set = false;
    int stagger = gpuvideo::envInt("REVUDAZEDE_VIDEO_WORKER_STAGGER_MS", &set);
    if (!set || stagger < 0)
        stagger = 20;
    const int delay = int(std::min<qint64>(kWorkerStaggerCapMs, qint64(n) * stagger));
    m_worker = std::thread([this, delay] { workerLoop(delay); });
}

void GpuVideoFrameSource::stopDecodeWorker()
{
    std::lock_guard<std::recursive_mutex> control(m_workerControl);
    if (!m_workerRunning.load())
        return;
    {
        std::lock_guard<std::mutex> wake(m_wakeLock);
        m_stopRequest = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    gpuvideo::liveWorkers().fetch_sub(1);
    m_workerRunning = false;
    m_stopRequest = false;
}

void GpuVideoFrameSource::workerLoop(int delayMs)
{
    if (delayMs > 0) {
        std::unique_lock<std::mutex> wake(m_wakeLock);
        m_wake.wait_for(wake, std::chrono::milliseconds(delayMs), [this] { return m_stopRequest.load(); });
    }
    while (!m_stopRequest.load()) {
        {
            std::unique_lock<std::mutex> wake(m_wakeLock);
            m_wake.wait_for(wake, std::chrono::milliseconds(2), [this] { return m_stopRequest.load(); });
        }
        if (m_stopRequest.load())
            break;
        std::unique_lock<std::recursive_mutex> lock(m_decodeLock);
        const int w = m_targetWidth.load();
        const int h = m_targetHeight.load();
        if (m_closing.load() || !m_format || !m_codec || m_streamIndex < 0 || w < 1 || h < 1)
            continue;
        const qint64 t = m_targetTime.load();
        const bool loop = m_targetLoop.load();
        const qint64 S = m_targetRangeStart.load();
        const qint64 pending = m_pendingSeek.exchange(-1);
        if (pending >= 0) {
            seekTo(pending);
            clearRing();
        }
        const qint64 previousTarget = m_workerLastTarget;
        m_workerLastTarget = t;
        if (m_lastDecodedMs >= 0) {
            bool covered = false;
            if (previousTarget >= 0 && t < previousTarget && t < m_lastDecodedMs) {
                std::lock_guard<std::mutex> ring(m_ringLock);
                for (const RingEntry& e : m_ring)
                    covered = covered || (e.from <= t && e.next >= 0 && t < e.next);
            }
            if (t - m_lastDecodedMs > 400 && !m_timesFromRate.load()) {
                seekTo(t);
                clearRing();
            } else if (previousTarget >= 0 && t < previousTarget && t < m_lastDecodedMs && !covered) {
                // The time went back (a loop came round, or a step back):
                // decoding starts again there. Only then; a next frame far
                // ahead (a low-rate stretch) is no reason to seek.
                seekTo(t);
                clearRing();
                m_rangeRestarted = loop && t <= S + framePeriodMs();
            }
        }
        int n = 0;
        {
            // Frames the player has passed are dropped (the newest stays for
            // a late ask): a ring full of them would stop the decoding ahead
            // until the player fell back to a synchronous decode.
            std::lock_guard<std::mutex> ring(m_ringLock);
            while (m_ring.size() > 1 && m_ring.front().next >= 0 && m_ring.front().next <= t)
                m_ring.pop_front();
            n = int(m_ring.size());
        }
        auto append = [&](AVFrame* frame, qint64 time, qint64 from, qint64 next) {
            QImage image;
            if (!convertFrame(frame, w, h, &image))
                return;
            {
                std::lock_guard<std::mutex> ring(m_ringLock);
                while (m_ring.size() > 5)
                    m_ring.pop_front();
                m_ring.push_back(RingEntry{time, from, next, image, w, h});
                m_ringTailOpen = next < 0;
            }
            m_currentImage = image;
            m_currentWidth = w;
            m_currentHeight = h;
            m_currentTimeMs = time;
            keepCurrentFrame(frame, from, next);
            ++n;
            m_rangeRestarted = false;
        };
        // A frame whose span starts at or before t waits, unconverted, for
        // the frame after it: only when that one starts past t is it the
        // frame due (else it was passed over).
        bool waiting = false;
        qint64 waitingTime = -1, waitingFrom = -1;
        while (!m_stopRequest.load() && n < 6 && (m_lastDecodedMs < t + 80 || n < 1)) {
            AVFrame* frame = nullptr;
            qint64 time = 0, from = 0;
            // At the end the last frame stays in the ring; a loop coming
            // round seeks back above.
            if (!takeNextFrame(&frame, &time, &from))
                break;
            if (from <= t) {
                if (waiting)
                    gpuvideo::profile().skippedConverts.fetch_add(1);
                av_frame_unref(m_held);
                av_frame_ref(m_held, frame);
                waiting = true;
                waitingTime = time;
                waitingFrom = from;
                continue;
            }
            if (waiting) {
                waiting = false;
                append(m_held, waitingTime, waitingFrom, from);
            }
            append(frame, time, from, -1);
        }
        if (waiting)
            append(m_held, waitingTime, waitingFrom, m_drained ? kUntilEnd : -1);
    }
}

bool GpuVideoFrameSource::asyncDecodeEnabled()
{
    bool set = false;
    const int async = gpuvideo::envInt("REVUDAZEDE_VIDEO_ASYNC", &set);
    if (set)
        return async == 1;
    const int sync = gpuvideo::envInt("REVUDAZEDE_VIDEO_SYNC_DECODE", &set);
    if (set)
        return sync == 0;
    return false;
}

GpuVideoFrameSource* GpuVideoFrameSource::acquireShared(const QString& path)
{
    gpuvideo::SharedCache& cache = gpuvideo::sharedCache();
    std::lock_guard<std::mutex> lock(cache.lock);
    const QString key = gpuvideo::cacheKey(path);
    if (key.isEmpty())
        return nullptr;
    if (!cache.useCounts.contains(key)) {
        auto* source = new GpuVideoFrameSource;
        if (!source->open(path)) {
            delete source;
            return nullptr;
        }
        cache.useCounts.insert(key, 1);
        cache.sources.insert(key, source);
        return source;
    }
    const int count = cache.useCounts.value(key);
    GpuVideoFrameSource* source = cache.sources.value(key, nullptr);
    if (source && count <= 0 && gpuvideo::automationQueue() && !source->open(path)) {
        delete source;
        cache.sources.remove(key);
        cache.useCounts.remove(key);
        return nullptr;
    }
    cache.useCounts.insert(key, count + 1);
    return source;
}

void GpuVideoFrameSource::releaseShared(const QString& path, GpuVideoFrameSource* source)
{
    if (!source)
        return;
    gpuvideo::SharedCache& cache = gpuvideo::sharedCache();
    std::lock_guard<std::mutex> lock(cache.lock);
    const QString key = gpuvideo::cacheKey(path);
    if (key.isEmpty() || cache.sources.value(key, nullptr) != source)
        return;
    const int count = cache.useCounts.value(key);
    if (count >= 2) {
        cache.useCounts.insert(key, count - 1);
        return;
    }
    source->close();
    if (gpuvideo::automationQueue()) {
        cache.useCounts.insert(key, 0);
        return;
    }
    delete source;
    cache.sources.remove(key);
    cache.useCounts.remove(key);
}

int GpuVideoFrameSource::sharedUseCount(const QString& path)
{
    gpuvideo::SharedCache& cache = gpuvideo::sharedCache();
    std::lock_guard<std::mutex> lock(cache.lock);
    return cache.useCounts.value(gpuvideo::cacheKey(path), 0);
}

void GpuVideoFrameSource::resetProfileStats()
{
    gpuvideo::Profile& p = gpuvideo::profile();
    p.frameAtCalls = 0;
    p.cacheHits = 0;
    p.ringHits = 0;
    p.skippedConverts = 0;
    p.syncFallbacks = 0;
    p.seeks = 0;
    std::lock_guard<std::mutex> lock(p.timingLock);
    p.timings.clear();
}

void GpuVideoFrameSource::recordFrameAtTiming(qint64 micros)
{
    gpuvideo::Profile& p = gpuvideo::profile();
    std::lock_guard<std::mutex> lock(p.timingLock);
    if (p.timings.size() < 20000)
        p.timings.append(micros);
}

GpuVideoFrameSource::ProfileStats GpuVideoFrameSource::profileStats()
{
    gpuvideo::Profile& p = gpuvideo::profile();
    ProfileStats s;
    s.frameAtCalls = p.frameAtCalls.load();
    s.cacheHits = p.cacheHits.load();
    s.ringHits = p.ringHits.load();
    s.skippedConverts = p.skippedConverts.load();
    s.syncFallbacks = p.syncFallbacks.load();
    s.seeks = p.seeks.load();
    QVector<qint64> copy;
    {
        std::lock_guard<std::mutex> lock(p.timingLock);
        copy = p.timings;
    }
    std::sort(copy.begin(), copy.end());
    const int n = copy.size();
    if (n > 0) {
        s.frameAtP50 = copy.at(std::min(n - 1, n / 2));
        s.frameAtP99 = copy.at(std::min(n - 1, int(n * 0.99)));
        s.frameAtMax = copy.last();
    }
    return s;
}
