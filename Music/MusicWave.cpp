#include "MusicWave.h"

#include "LanguageNotifier.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace musicwave {

namespace {

constexpr qint64 kBlockBytes = 100000;
constexpr qint64 kMaxSteps = 1500000;

QString notWav()
{
    return QStringLiteral("不是wav文件");
}

QString text(const char* zh, const char* en)
{
    return lumensdk::isChineseLanguage() ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

QString deviceName(QIODevice* device)
{
    if (const auto* file = qobject_cast<QFileDevice*>(device))
        return file->fileName();
    return QStringLiteral("(memory)");
}

bool readExactly(QIODevice* device, char* into, qint64 n)
{
    return device->read(into, n) == n;
}

// Step in bytes between points for a rate and fps: four bytes per sample
// step at 16 bits, an even number of bytes otherwise.
qint64 waveStep(int rate, int fps, int bits)
{
    if (fps < 1)
        return 0;
    if (bits == 16)
        return qint64(rate / fps) * 4;
    qint64 q = rate / fps;
    if (q % 2 != 0)
        ++q;
    return q;
}

} // namespace

bool readWavHeader(QIODevice* device, Format* out, QString* why, bool* otherEncoding)
{
    if (otherEncoding)
        *otherEncoding = false;
    Format f;
    char id[4];
    const qint64 fileSize = device->size();
    // Every refusal is logged with the file's name; the text goes to the
    // caller for the user.
    auto refuseWith = [&](const QString& message) {
        qWarning().noquote() << QStringLiteral("[music] %1: refused: %2").arg(deviceName(device), message);
        if (why)
            *why = message;
        return false;
    };
    auto refuse = [&]() { return refuseWith(notWav()); };
    if (!readExactly(device, id, 4) || memcmp(id, "RIFF", 4) != 0)
        return refuse();
    memcpy(f.header.bytes, id, 4);
    char riff[8];
    if (!readExactly(device, riff, 8) || memcmp(riff + 4, "WAVE", 4) != 0)
        return refuse();
    memcpy(f.header.bytes + 4, riff, 8);

    bool haveFmt = false;
    bool haveData = false;
    int formatTag = 0;
    // Chunks follow each other, each padded to an even size; "fmt " comes
    // before "data", other chunks ("fact", "LIST", ...) are passed over.
    qint64 pos = 12;
    while (!haveData && pos + 8 <= fileSize) {
        if (!device->seek(pos))
            return refuse();
        char chunk[8];
        if (!readExactly(device, chunk, 8))
            return refuse();
        const quint32 size = qFromLittleEndian<quint32>(chunk + 4);
        if (memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16)
                return refuse();
            char fmt[16];
            if (!readExactly(device, fmt, 16))
                return refuse();
            memcpy(f.header.bytes + 12, chunk, 8);
            memcpy(f.header.bytes + 20, fmt, 16);
            formatTag = qFromLittleEndian<quint16>(fmt);
            haveFmt = true;
        } else if (memcmp(chunk, "fact", 4) == 0) {
            memcpy(f.header.bytes + 38, chunk, 4);
            f.header.setU32(44, size);
            char count[4];
            if (size >= 4 && readExactly(device, count, 4))
                memcpy(f.header.bytes + 48, count, 4);
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (!haveFmt)
                return refuse();
            memcpy(f.header.bytes + 52, chunk, 8);
            f.dataOffset = pos + 8;
            const qint64 rest = fileSize - f.dataOffset;
            // 0 and 0xFFFFFFFF mark a stream whose length was never written.
            const bool unwritten = size == 0 || size == 0xFFFFFFFFu;
            if (!unwritten && qint64(size) > rest)
                return refuseWith(text("数据块声明 %1 字节，但文件在其后只有 %2 字节",
                                       "The data chunk declares %1 bytes, but the file holds only %2 bytes after it")
                                      .arg(size)
                                      .arg(qMax<qint64>(0, rest)));
            f.dataBytes = unwritten ? rest : qint64(size);
            haveData = true;
            break;
        }
        pos += 8 + qint64(size) + (size & 1);
    }
    if (!haveFmt || !haveData)
        return refuse();
    f.channels = f.header.channels();
    f.sampleRate = int(qMin<quint32>(f.header.sampleRate(), 0x7fffffff));
    f.byteRate = int(qMin<quint32>(f.header.byteRate(), 0x7fffffff));
    f.bits = f.header.bitsPerSample();
    // Values no audio file has: refused with what is wrong, before the
    // general "not a WAV file" for layouts this reader does not take.
    if (f.channels < 1 || f.channels > kMaxChannels)
        return refuseWith(text("声道数 %1 不可能（应为 1 到 %2）", "The channel count %1 is impossible (1 to %2)")
                              .arg(f.channels)
                              .arg(kMaxChannels));
    const quint32 declaredRate = f.header.sampleRate();
    if (declaredRate < kMinSampleRate || declaredRate > kMaxSampleRate)
        return refuseWith(text("采样率 %1 Hz 超出 %2 到 %3 Hz 的范围",
                               "The sample rate of %1 Hz is outside %2 to %3 Hz")
                              .arg(declaredRate)
                              .arg(kMinSampleRate)
                              .arg(kMaxSampleRate));
    if (f.sampleRate < 1 || f.byteRate < 1 || f.bits < 1)
        return refuse();
    if ((formatTag != 1 && formatTag != 0xFFFE) || (f.channels != 1 && f.channels != 2)
        || (f.bits != 8 && f.bits != 16)) {
        // A sound WAV of another sample layout: the decoder reads it.
        if (otherEncoding) {
            *otherEncoding = true;
            if (why)
                *why = notWav();
            qInfo().noquote() << QStringLiteral("[music] %1: samples of format %2, %3 bits, %4 channels: decoded")
                                     .arg(deviceName(device))
                                     .arg(formatTag)
                                     .arg(f.bits)
                                     .arg(f.channels);
            return false;
        }
        return refuse();
    }
    f.blockAlign = f.channels * f.bits / 8;
    if (f.dataBytes < f.blockAlign)
        f.dataBytes = 0;
    *out = f;
    return true;
}

bool wavNeedsDecoding(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Format format;
    QString why;
    bool other = false;
    return !readWavHeader(&file, &format, &why, &other) && other;
}

Format pcmFormat(qint64 bytes)
{
    Format f;
    f.channels = 2;
    f.sampleRate = 44100;
    f.byteRate = 176400;
    f.bits = 16;
    f.blockAlign = 4;
    f.dataOffset = 0;
    f.dataBytes = bytes;
    f.header.setU32(4, quint32(qMin<qint64>(bytes, 0xFFFFFFFFll)));
    f.header.setU16(22, 2);
    f.header.setU32(24, 44100);
    f.header.setU32(28, 176400);
    f.header.setU16(32, 4);
    f.header.setU16(34, 16);
    return f;
}

bool buildWaveform(const QString& path, const Format& format, WaveSettings* settings, QVector<double>* keys,
                   QVector<double>* values, QString* why)
{
    keys->clear();
    values->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = QStringLiteral("文件打开失败Audio");
        return false;
    }
    const int rate = format.sampleRate;
    const int bits = format.bits;
    const bool stereo = format.channels == 2;
    const qint64 dataBytes = qMin(format.dataBytes, file.size() - format.dataOffset);
    if (rate < 1 || format.byteRate < 1 || format.blockAlign < 1 || dataBytes < format.blockAlign) {
        if (why)
            *why = QStringLiteral("文件映射失败");
        return false;
    }
    int fps = qMax(1, settings->fps);
    if (rate < fps)
        fps = rate;
    qint64 step = waveStep(rate, fps, bits);
    if (step < 1) {
        if (why)
            *why = notWav();
        return false;
    }
    const qint64 firstStep = step;
    while (dataBytes / step > kMaxSteps)
        step += 2;
    if (step != firstStep)
        fps = int(bits == 16 ? qint64(rate / step) * 4 : rate / step);
    fps = qMax(1, fps);

    qint64 maxPoints = dataBytes / step + (stereo ? 2 : 0) + 100;
    if (maxPoints > 10000000)
        maxPoints = maxPoints < 20000002 ? maxPoints / 2 : 10000000;

    qint64 loopStep = waveStep(rate, fps, bits);
    if (loopStep < 1)
        loopStep = step;
    const qint64 stride = loopStep + (stereo ? 2 : 0);
    const double secondsPerPoint = double(stride) / double(format.byteRate);
    const int frame = format.blockAlign;

    const qint64 expected = qMin<qint64>(maxPoints, dataBytes / stride + 1);
    keys->reserve(int(expected));
    values->reserve(int(expected));

    QByteArray block;
    qint64 blockStart = -1;
    qint64 blockLen = 0;
    for (qint64 i = 0; i < maxPoints; ++i) {
        // Positions fall on whole frames.
        const qint64 at = (i * stride) / frame * frame;
        if (at + frame > dataBytes)
            break;
        if (blockStart < 0 || at < blockStart || at + frame > blockStart + blockLen) {
            blockStart = at;
            blockLen = qMin(kBlockBytes / frame * frame, dataBytes - at);
            if (!file.seek(format.dataOffset + at))
                break;
            block = file.read(blockLen);
            blockLen = block.size();
            if (blockLen < frame)
                break;
        }
        const uchar* p = reinterpret_cast<const uchar*>(block.constData()) + (at - blockStart);
        int v;
        int w;
        if (bits == 16) {
            v = qFromLittleEndian<qint16>(p);
            w = v;
        } else {
            v = int(p[0]) - 128;
            w = qint16(quint16(v * 256));
        }
        double y = v;
        if (settings->volumeMode)
            y = qMin(100, int(std::abs(w) * 100 / 32767));
        if (y < settings->cropHigh && y > settings->cropLow)
            y = 0;
        keys->append(double(i) * secondsPerPoint);
        values->append(y);
    }
    settings->fps = fps;
    return true;
}

QString decodeLogLine(int line, const char* text)
{
    return QStringLiteral("--->[%1,%2]  %3\n\n\n").arg(QStringLiteral("DisposeMP3FileData")).arg(line).arg(QString::fromLatin1(text));
}

bool decodeToPcm(const QString& input, const QString& pcmPath, qint64* written, QStringList* log)
{
    *written = 0;
    // A scratch file of this process (not a user document): written in
    // place, without the sync a whole-document save makes.
    QFile out(pcmPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        log->append(decodeLogLine(__LINE__, "open output pcm file error!"));
        return false;
    }
    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* swr = nullptr;
    uint8_t* buffer = nullptr;
    int bufferSamples = 0;
    int audioIndex = -1;
    bool writeFailed = false;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;

    // PCM goes out in blocks of about 1 MB: few writes for a long file.
    QByteArray pending;
    pending.reserve(1 << 20);
    auto flushPending = [&]() {
        if (!pending.isEmpty() && out.write(pending) != pending.size())
            writeFailed = true;
        pending.resize(0);
    };
    auto emitSamples = [&](int samples) {
        if (samples <= 0)
            return;
        const int size = av_samples_get_buffer_size(nullptr, 2, samples, AV_SAMPLE_FMT_S16, 1);
        if (size <= 0)
            return;
        pending.append(reinterpret_cast<const char*>(buffer), size);
        *written += size;
        if (pending.size() >= (1 << 20))
            flushPending();
    };
    auto ensureBuffer = [&](int samples) {
        if (samples <= bufferSamples)
            return true;
        av_freep(&buffer);
        bufferSamples = 0;
        if (av_samples_alloc(&buffer, nullptr, 2, samples, AV_SAMPLE_FMT_S16, 0) < 0)
            return false;
        bufferSamples = samples;
        return true;
    };
    // Converts one frame (null: flushes the resampler); the samples written, -1 on failure.
    auto convertFrame = [&](const AVFrame* f) -> int {
        const int in = f ? f->nb_samples : 0;
        const int need = swr_get_out_samples(swr, in);
        if (!ensureBuffer(qMax(need, 4800))) {
            log->append(decodeLogLine(__LINE__, "AV malloc failure."));
            return -1;
        }
        const int n = swr_convert(swr, &buffer, bufferSamples, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, in);
        if (n < 0)
            return -1;
        emitSamples(n);
        return n;
    };
    auto drainDecoder = [&]() {
        for (;;) {
            const int r = avcodec_receive_frame(codec, frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                log->append(decodeLogLine(__LINE__, "Error receiving audio frame."));
                return false;
            }
            const bool ok = convertFrame(frame) >= 0;
            av_frame_unref(frame);
            if (!ok || writeFailed)
                return false;
        }
    };

    do {
        const QFileInfo info(input);
        AVDictionary* options = nullptr;
        // Paths come from project files: local files only.
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const int opened = info.isFile() ? avformat_open_input(&fmt, QFile::encodeName(info.absoluteFilePath()).constData(),
                                                               nullptr, &options)
                                         : -1;
        av_dict_free(&options);
        if (opened < 0) {
            fmt = nullptr;
            log->append(decodeLogLine(__LINE__, "avformat_open_input error!"));
            break;
        }
        if (avformat_find_stream_info(fmt, nullptr) < 0) {
            log->append(decodeLogLine(__LINE__, "avformat_find_stream_info error!"));
            break;
        }
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                audioIndex = int(i);
                break;
            }
        }
        if (audioIndex < 0) {
            log->append(decodeLogLine(__LINE__, "can not find audio index!"));
            break;
        }
        const AVCodec* decoder = avcodec_find_decoder(fmt->streams[audioIndex]->codecpar->codec_id);
        if (!decoder) {
            log->append(decodeLogLine(__LINE__, "can not find decoder!"));
            break;
        }
        codec = avcodec_alloc_context3(decoder);
        if (!codec) {
            log->append(decodeLogLine(__LINE__, "Could not create codec context."));
            break;
        }
        if (avcodec_parameters_to_context(codec, fmt->streams[audioIndex]->codecpar) < 0
            || avcodec_open2(codec, decoder, nullptr) < 0) {
            log->append(decodeLogLine(__LINE__, "Could not open codec."));
            break;
        }
        packet = av_packet_alloc();
        if (!packet) {
            log->append(decodeLogLine(__LINE__, "AV malloc failure."));
            break;
        }
        frame = av_frame_alloc();
        if (!frame) {
            log->append(decodeLogLine(__LINE__, "AV frame alloc failure."));
            break;
        }
        AVChannelLayout inLayout;
        if (codec->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&inLayout, &codec->ch_layout);
        else
            av_channel_layout_default(&inLayout, 2);
        const int alloc = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 44100, &inLayout, codec->sample_fmt,
                                              codec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (alloc < 0 || !swr) {
            log->append(decodeLogLine(__LINE__, "swr_alloc_set_opts error!"));
            break;
        }
        if (swr_init(swr) < 0) {
            log->append(decodeLogLine(__LINE__, "swr_init error!"));
            break;
        }
        bool stopped = false;
        while (!stopped && av_read_frame(fmt, packet) >= 0) {
            if (packet->stream_index == audioIndex) {
                if (avcodec_send_packet(codec, packet) < 0) {
                    log->append(decodeLogLine(__LINE__, "Error sending audio packet."));
                    stopped = true;
                } else if (!drainDecoder()) {
                    stopped = true;
                }
            }
            av_packet_unref(packet);
        }
        // The decoder's and the resampler's held-back tail.
        if (!stopped && avcodec_send_packet(codec, nullptr) >= 0)
            drainDecoder();
        for (int round = 0; round < 64 && !writeFailed; ++round) {
            if (convertFrame(nullptr) <= 0)
                break;
        }
    } while (false);

    flushPending();
    av_frame_free(&frame);
    av_freep(&buffer);
    swr_free(&swr);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&fmt);
    out.close();
    if (writeFailed || out.error() != QFileDevice::NoError) {
        log->append(decodeLogLine(__LINE__, "open output pcm file error!"));
        return false;
    }
    return *written > 0;
}

} // namespace musicwave
