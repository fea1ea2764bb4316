#include "AudioEngine.h"

#include "AudioAnalyzer.h"
#include "AudioFeatureStore.h"
#include "AudioSampleRing.h"
#include "LoopbackCapture.h"
#include "MicCaptureDevice.h"
#include "PlaylistPlayer.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QCoreApplication>
#include <QDebug>
#include <QtMath>

#include <cmath>

namespace audio_engine_detail {
AudioEngine*& processEngine()
{
    static AudioEngine* engine = nullptr;
    return engine;
}

void shutdownProcessEngine()
{
    if (AudioEngine* engine = processEngine())
        engine->shutdown(3000);
}
} // namespace audio_engine_detail

AudioEngine* AudioEngine::instance()
{
    AudioEngine*& engine = audio_engine_detail::processEngine();
    if (!engine) {
        // Lives for the process; its threads stop when the application ends.
        engine = new AudioEngine(audioFeatureStore(), true);
        if (QCoreApplication::instance())
            qAddPostRoutine(audio_engine_detail::shutdownProcessEngine);
    }
    return engine;
}

AudioEngine::AudioEngine(AudioFeatureStore* store, bool startAnalyser, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_ring(new AudioSampleRing)
{
    m_analyzer = new AudioAnalyzer(m_ring, m_store);
    m_loopback = new LoopbackCapture(m_ring, [this](QVector<qint16>& block) { processInputBlock(block); });
    m_player = new PlaylistPlayer(m_ring);
    m_player->onStateChanged = [this] {
        refreshSourceState();
        emit stateChanged();
    };
    if (startAnalyser)
        m_analyzer->start();
}

AudioEngine::~AudioEngine()
{
    shutdown(3000);
}

void AudioEngine::shutdown(int timeoutMs)
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    stopMicrophone();
    bool stopped = m_loopback->stopAndWait(timeoutMs);
    m_analyzer->requestStop();
    stopped = (!m_analyzer->isRunning() || m_analyzer->wait(unsigned(timeoutMs))) && stopped;
    delete m_player;
    m_player = nullptr;
    if (!stopped) {
        // A thread still reads the ring: leave it and the threads alive.
        qWarning().noquote() << "AudioEngine: audio threads did not stop in time; left running";
        return;
    }
    delete m_loopback;
    delete m_analyzer;
    delete m_ring;
    m_loopback = nullptr;
    m_analyzer = nullptr;
    m_ring = nullptr;
}

void AudioEngine::setSource(int mode)
{
    if (m_shutDown)
        return;
    mode = qBound(0, mode, 3);
    if (mode == SourceMicrophone || mode == SourceLoopback)
        m_captureChosen = true;
    if (mode == m_mode) {
        if (mode == SourceMicrophone && !m_input)
            startMicrophone();
        else if (mode == SourceLoopback && !m_loopback->isRunning())
            m_loopback->startCapture();
        return;
    }
    stopAllSources();
    m_mode = mode;
    if (mode == SourceMicrophone)
        startMicrophone();
    else if (mode == SourceLoopback)
        m_loopback->startCapture();
    refreshSourceState();
    emit stateChanged();
}

bool AudioEngine::ensureInputActive()
{
    if (m_mode == SourceLoopback || m_mode == SourcePlaylist)
        return true;
    if (m_mode == SourceMicrophone) {
        if (!m_input)
            startMicrophone();
        return m_input != nullptr;
    }
    setSource(SourceMicrophone);
    return m_input != nullptr;
}

void AudioEngine::setOutputVolume(int volume)
{
    if (m_player)
        m_player->setVolume(volume);
    emit stateChanged();
}

int AudioEngine::outputVolume() const
{
    return m_player ? m_player->volume() : 80;
}

void AudioEngine::setOutputMuted(bool muted)
{
    m_outputMuted = muted;
    if (m_player)
        m_player->setMuted(muted);
    emit stateChanged();
}

void AudioEngine::setInputGain(int gain)
{
    m_inputGain = qBound(0, gain, 100);
    emit stateChanged();
}

void AudioEngine::setInputMuted(bool muted)
{
    m_inputMuted = muted;
    emit stateChanged();
}

void AudioEngine::setAgcEnabled(bool enabled)
{
    m_agcEnabled = enabled;
    if (!enabled)
        m_agcEnvelope = 0.0;
    emit stateChanged();
}

void AudioEngine::setPlaylistFiles(const QStringList& files)
{
    if (m_player)
        m_player->setFiles(files);
}

void AudioEngine::playPlaylist(int index)
{
    if (m_player)
        m_player->play(index);
}

void AudioEngine::pausePlaylist()
{
    if (m_player)
        m_player->pause();
}

void AudioEngine::stopPlaylist()
{
    if (m_player)
        m_player->stop();
}

void AudioEngine::nextTrack()
{
    if (m_player)
        m_player->next();
}

void AudioEngine::previousTrack()
{
    if (m_player)
        m_player->previous();
}

void AudioEngine::setPlaylistLoop(bool loop)
{
    if (m_player)
        m_player->setLoop(loop);
}

bool AudioEngine::isPlaylistPlaying() const
{
    return m_player && m_player->isPlaying();
}

QString AudioEngine::currentTrackName() const
{
    return m_player ? m_player->currentTrackName() : QString();
}

void AudioEngine::processInputBlock(QVector<qint16>& block)
{
    if (block.isEmpty())
        return;
    if (m_inputMuted.load()) {
        block.fill(0);
        return;
    }
    double g = m_inputGain.load() / 100.0;
    if (m_agcEnabled.load()) {
        int peak = 0;
        for (qint16 s : qAsConst(block))
            peak = qMax(peak, qAbs(int(s)));
        double envelope = m_agcEnvelope.load();
        envelope += (peak - envelope) * (peak > envelope ? 0.12 : 0.02);
        m_agcEnvelope = envelope;
        if (envelope > 200.0)
            g *= qBound(0.5, 10000.0 / envelope, 2.5);
    }
    if (qFuzzyCompare(g, 1.0))
        return;
    for (qint16& s : block) {
        const double v = std::floor(double(s) * g + 0.5);
        s = qint16(qBound(-32768.0, v, 32767.0));
    }
}

void AudioEngine::startMicrophone()
{
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    if (device.isNull()) {
        qWarning().noquote() << "AudioEngine: no default microphone device";
        return;
    }
    QAudioFormat format = pcm16Request(44100, 1);
    if (!device.isFormatSupported(format))
        format = device.nearestFormat(format);
    m_input = new QAudioInput(device, format, this);
    m_input->setVolume(1.0);
    const QAudioFormat actual = m_input->format();
    const PcmFormat pcm = pcmFormatOf(actual);
    m_sink = new MicCaptureDevice(m_ring, [this](QVector<qint16>& block) { processInputBlock(block); }, this);
    m_sink->setFormat(pcm.channels, pcm.sampleRate, pcm.bytesPerSample, pcm.isFloat);
    m_sink->resetResampler();
    m_sink->open(QIODevice::WriteOnly);
    m_input->start(m_sink);
    qInfo().noquote() << QStringLiteral("AudioEngine: microphone %1 rate %2 ch %3 bits %4 type %5 state %6 error %7")
                             .arg(device.deviceName())
                             .arg(actual.sampleRate())
                             .arg(actual.channelCount())
                             .arg(actual.sampleSize())
                             .arg(int(actual.sampleType()))
                             .arg(int(m_input->state()))
                             .arg(int(m_input->error()));
    if (m_input->error() != QAudio::NoError || m_input->state() == QAudio::StoppedState) {
        qWarning().noquote() << "AudioEngine: microphone start failed" << int(m_input->error()) << "device"
                             << device.deviceName();
        stopMicrophone();
    }
}

void AudioEngine::stopMicrophone()
{
    if (m_input) {
        m_input->stop();
        delete m_input;
    }
    m_input = nullptr;
    if (m_sink) {
        m_sink->close();
        delete m_sink;
        m_sink = nullptr;
    }
}

void AudioEngine::stopLoopback()
{
    if (m_loopback->isRunning() && !m_loopback->stopAndWait(3000))
        qWarning().noquote() << "AudioEngine: loopback capture did not stop in time";
}

void AudioEngine::stopAllSources()
{
    stopMicrophone();
    stopLoopback();
    if (m_player)
        m_player->stop();
    m_ring->clear();
}

void AudioEngine::refreshSourceState()
{
    if (!m_store)
        return;
    bool active = false;
    int mode = m_mode;
    QString label;
    switch (m_mode) {
    case SourceMicrophone:
        active = m_input != nullptr;
        break;
    case SourceLoopback:
        active = m_loopback && m_loopback->isRunning();
        break;
    case SourcePlaylist:
        active = isPlaylistPlaying();
        label = currentTrackName();
        break;
    default:
        mode = SourceNone;
        break;
    }
    m_store->publishSourceState(active, mode, label);
}
