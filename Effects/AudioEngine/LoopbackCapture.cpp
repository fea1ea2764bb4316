#include "LoopbackCapture.h"

#include "AudioSampleRing.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>

#include <memory>

#ifdef REVUDAZEDE_HAVE_LIBPULSE
#include <pulse/error.h>
#include <pulse/simple.h>
#endif

LoopbackCapture::LoopbackCapture(AudioSampleRing* ring, std::function<void(QVector<qint16>&)> process)
    : m_ring(ring)
    , m_process(std::move(process))
{
}

LoopbackCapture::~LoopbackCapture()
{
    if (!stopAndWait(3000))
        qWarning().noquote() << "LoopbackCapture: capture thread did not stop in time";
}

void LoopbackCapture::startCapture()
{
    if (isRunning())
        return;
    m_run.store(true);
    setError(QString());
    start();
}

bool LoopbackCapture::stopAndWait(int timeoutMs)
{
    requestStop();
    return !isRunning() || wait(unsigned(qMax(0, timeoutMs)));
}

QString LoopbackCapture::lastError() const
{
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_lastError;
}

QString LoopbackCapture::backend() const
{
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_backend;
}

void LoopbackCapture::setError(const QString& text)
{
    std::lock_guard<std::mutex> lock(m_textLock);
    m_lastError = text;
}

void LoopbackCapture::logMix(const PcmFormat& format, const QString& source)
{
    qInfo().noquote() << QStringLiteral("LoopbackCapture: mix rate %1 ch %2 bytes %3 float %4 source %5")
                             .arg(format.sampleRate)
                             .arg(format.channels)
                             .arg(format.bytesPerSample)
                             .arg(format.isFloat ? QStringLiteral("true") : QStringLiteral("false"), source);
}

void LoopbackCapture::deliver(const char* data, qint64 length, const PcmFormat& format, MonoResampler* resampler)
{
    m_block.clear();
    resampler->push(data, length, format, &m_block);
    if (m_block.isEmpty())
        return;
    if (m_process)
        m_process(m_block);
    if (m_ring)
        m_ring->append(m_block);
}

void LoopbackCapture::run()
{
    setError(QString());
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        m_backend.clear();
    }
    if (!captureThroughQt() && m_run.load()) {
        const QString qtError = lastError();
        if (!captureThroughPulse() && !qtError.isEmpty() && lastError().isEmpty())
            setError(qtError);
    }
    const QString error = lastError();
    if (!error.isEmpty())
        qWarning().noquote() << "LoopbackCapture:" << error;
}

bool LoopbackCapture::captureThroughQt()
{
    const QAudioDeviceInfo output = QAudioDeviceInfo::defaultOutputDevice();
    if (output.isNull()) {
        setError(QStringLiteral("no default output device"));
        return false;
    }
    const QString monitorName = output.deviceName() + QStringLiteral(".monitor");
    QAudioDeviceInfo monitor;
    for (const QAudioDeviceInfo& d : QAudioDeviceInfo::availableDevices(QAudio::AudioInput)) {
        if (d.deviceName() == monitorName) {
            monitor = d;
            break;
        }
    }
    if (monitor.isNull()) {
        setError(QStringLiteral("monitor source %1 not found").arg(monitorName));
        return false;
    }
    QAudioFormat wanted = pcm16Request(48000, 2);
    if (!monitor.isFormatSupported(wanted))
        wanted = monitor.nearestFormat(wanted);
    QEventLoop loop;
    auto input = std::make_unique<QAudioInput>(monitor, wanted);
    const PcmFormat format = pcmFormatOf(input->format());
    logMix(format, monitorName);
    QIODevice* io = input->start();
    loop.processEvents(QEventLoop::AllEvents, 5);
    if (!io || input->error() != QAudio::NoError || input->state() == QAudio::StoppedState) {
        setError(QStringLiteral("QAudioInput on %1 failed to start (error %2)").arg(monitorName).arg(int(input->error())));
        return false;
    }
    MonoResampler resampler;
    QElapsedTimer sinceStart;
    sinceStart.start();
    bool delivering = false;
    while (m_run.load()) {
        loop.processEvents(QEventLoop::AllEvents, 5);
        const QByteArray data = io->readAll();
        if (!data.isEmpty()) {
            if (!delivering) {
                delivering = true;
                std::lock_guard<std::mutex> lock(m_textLock);
                m_backend = QStringLiteral("qt");
            }
            deliver(data.constData(), data.size(), format, &resampler);
        } else if (!delivering && sinceStart.elapsed() > 1000) {
            // A monitor that stays silent even of silence: try libpulse.
            setError(QStringLiteral("QAudioInput on %1 delivered no data").arg(monitorName));
            input->stop();
            return false;
        }
        if (input->state() == QAudio::StoppedState && input->error() != QAudio::NoError)
            break; // the device went away: end silently
        QThread::msleep(5);
    }
    input->stop();
    return true;
}

bool LoopbackCapture::captureThroughPulse()
{
#ifdef REVUDAZEDE_HAVE_LIBPULSE
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = 48000;
    spec.channels = 2;
    // Fragments of 10 ms: the server's default would hand over seconds at once.
    const uint32_t chunkBytes = 48000 / 100 * 4;
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = chunkBytes;
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Revudazede", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "loopback",
                                      &spec, nullptr, &attr, &error);
    if (!stream) {
        setError(QStringLiteral("pa_simple_new(@DEFAULT_MONITOR@) failed: %1").arg(QString::fromUtf8(pa_strerror(error))));
        return false;
    }
    setError(QString());
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        m_backend = QStringLiteral("pulse");
    }
    PcmFormat format;
    format.channels = 2;
    format.sampleRate = 48000;
    format.bytesPerSample = 2;
    logMix(format, QStringLiteral("@DEFAULT_MONITOR@"));
    MonoResampler resampler;
    // 10 ms a read, so a stop request ends the thread promptly.
    QByteArray chunk(int(chunkBytes), '\0');
    while (m_run.load()) {
        if (pa_simple_read(stream, chunk.data(), size_t(chunk.size()), &error) < 0) {
            setError(QStringLiteral("pa_simple_read failed: %1").arg(QString::fromUtf8(pa_strerror(error))));
            break;
        }
        deliver(chunk.constData(), chunk.size(), format, &resampler);
    }
    pa_simple_free(stream);
    return true;
#else
    return false;
#endif
}
