#include "AudioDecoders.h"

#include "MonoResampler.h"

#include <QDebug>
#include <QFile>
#include <QtEndian>

#include <cstring>

#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// Only a regular file is opened: a FIFO would wait for a writer for good, a
// device never ends (stat looks without opening).
bool isRegularFile(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

bool decodeWav(const QString& path, QVector<qint16>& out)
{
    out.clear();
    if (!isRegularFile(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    const qint64 size = bytes.size();
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    if (size < 44 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return false;
    quint16 format = 0, channels = 0, blockAlign = 0, bits = 0;
    quint32 rate = 0;
    qint64 dataStart = -1, dataLength = 0;
    qint64 at = 12;
    while (at + 8 <= size) {
        const uchar* id = p + at;
        const quint32 chunkSize = qFromLittleEndian<quint32>(p + at + 4);
        const qint64 body = at + 8;
        if (std::memcmp(id, "fmt ", 4) == 0 && body + 16 <= size) {
            format = qFromLittleEndian<quint16>(p + body);
            channels = qFromLittleEndian<quint16>(p + body + 2);
            rate = qFromLittleEndian<quint32>(p + body + 4);
            blockAlign = qFromLittleEndian<quint16>(p + body + 12);
            bits = qFromLittleEndian<quint16>(p + body + 14);
        } else if (std::memcmp(id, "data", 4) == 0) {
            dataStart = body;
            dataLength = qMin<qint64>(chunkSize, size - body);
        }
        at = body + qint64(chunkSize) + (chunkSize & 1);
    }
    if (dataStart < 0 || dataLength <= 0 || rate == 0 || channels == 0 || blockAlign == 0)
        return false;
    const bool pcm16 = format == 1 && bits == 16;
    const bool float32 = format == 3 && bits == 32;
    if (!pcm16 && !float32)
        return false;
    // A rate outside what audio uses would size the copy absurdly.
    if (rate < audio_decode::kMinRate || rate > audio_decode::kMaxRate) {
        qWarning().noquote() << "PlaylistPlayer: WAV sample rate" << rate << "refused:" << path;
        return false;
    }
    const int bytesPerSample = pcm16 ? 2 : 4;
    const qint64 frameBytes = qint64(channels) * bytesPerSample;
    // Frames step by the block align; a frame whose samples would reach past
    // the data chunk is not read (a block align smaller than the frame).
    qint64 frames = dataLength / blockAlign;
    if (frames > 0 && (frames - 1) * blockAlign + frameBytes > dataLength)
        frames = dataLength < frameBytes ? 0 : (dataLength - frameBytes) / blockAlign + 1;
    PcmFormat pcm;
    pcm.channels = channels;
    pcm.sampleRate = int(rate);
    pcm.bytesPerSample = bytesPerSample;
    pcm.isFloat = float32;
    MonoResampler resampler;
    const qint64 expected = qMin<qint64>(frames * 44100 / rate + 2, audio_decode::kMaxSamples);
    out.reserve(int(expected));
    const uchar* frame = p + dataStart;
    for (qint64 f = 0; f < frames && out.size() < audio_decode::kMaxSamples; ++f, frame += blockAlign) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += MonoResampler::sampleValue(frame + c * bytesPerSample, pcm);
        resampler.pushMono(sum / float(channels), double(rate), &out);
    }
    if (out.size() > audio_decode::kMaxSamples)
        out.resize(int(audio_decode::kMaxSamples));
    return !out.isEmpty();
}

namespace audio_decode_detail {

struct FfmpegState
{
    AVFormatContext* input = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    uint8_t* buffer = nullptr;
    ~FfmpegState()
    {
        av_free(buffer);
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&input);
    }
};

constexpr int kBufferSamples = 9600;

void appendConverted(FfmpegState& s, const uint8_t** in, int inSamples, QVector<qint16>& out)
{
    for (;;) {
        uint8_t* dst = s.buffer;
        const int n = swr_convert(s.swr, &dst, kBufferSamples, in, inSamples);
        if (n <= 0)
            return;
        const auto* samples = reinterpret_cast<const qint16*>(s.buffer);
        const qint64 room = audio_decode::kMaxSamples - out.size();
        const int take = int(qMin<qint64>(n, room));
        const int at = out.size();
        out.resize(at + take);
        std::memcpy(out.data() + at, samples, size_t(take) * sizeof(qint16));
        // Draining: keep asking until the resampler holds nothing more.
        if (in || out.size() >= audio_decode::kMaxSamples)
            return;
    }
}

void drainFrames(FfmpegState& s, QVector<qint16>& out)
{
    while (avcodec_receive_frame(s.codec, s.frame) == 0) {
        appendConverted(s, const_cast<const uint8_t**>(s.frame->extended_data), s.frame->nb_samples, out);
        av_frame_unref(s.frame);
    }
}

} // namespace audio_decode_detail

bool decodeWithFfmpeg(const QString& path, QVector<qint16>& out)
{
    using namespace audio_decode_detail;
    out.clear();
    if (!isRegularFile(path))
        return false;
    FfmpegState s;
    AVDictionary* options = nullptr;
    // Local files only: a project must not make us open network streams.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const QByteArray utf8 = path.toUtf8();
    const int opened = avformat_open_input(&s.input, utf8.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return false;
    if (avformat_find_stream_info(s.input, nullptr) < 0)
        return false;
    int streamIndex = -1;
    for (unsigned i = 0; i < s.input->nb_streams; ++i) {
        if (s.input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            streamIndex = int(i);
            break;
        }
    }
    if (streamIndex < 0)
        return false;
    AVStream* stream = s.input->streams[streamIndex];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return false;
    s.codec = avcodec_alloc_context3(decoder);
    if (!s.codec || avcodec_parameters_to_context(s.codec, stream->codecpar) < 0
        || avcodec_open2(s.codec, decoder, nullptr) < 0)
        return false;
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (!s.packet || !s.frame)
        return false;
    AVChannelLayout inLayout;
    if (s.codec->ch_layout.nb_channels > 0)
        av_channel_layout_copy(&inLayout, &s.codec->ch_layout);
    else
        av_channel_layout_default(&inLayout, 1);
    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    const int made = swr_alloc_set_opts2(&s.swr, &mono, AV_SAMPLE_FMT_S16, 44100, &inLayout, s.codec->sample_fmt,
                                         s.codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&mono);
    if (made < 0 || !s.swr || swr_init(s.swr) < 0)
        return false;
    s.buffer = static_cast<uint8_t*>(av_malloc(kBufferSamples * sizeof(qint16)));
    if (!s.buffer)
        return false;
    while (out.size() < audio_decode::kMaxSamples && av_read_frame(s.input, s.packet) >= 0) {
        if (s.packet->stream_index == streamIndex && avcodec_send_packet(s.codec, s.packet) >= 0)
            drainFrames(s, out);
        av_packet_unref(s.packet);
    }
    // Flush the decoder and the resampler, or the tail of the file is lost.
    if (avcodec_send_packet(s.codec, nullptr) >= 0)
        drainFrames(s, out);
    appendConverted(s, nullptr, 0, out);
    return !out.isEmpty();
}
