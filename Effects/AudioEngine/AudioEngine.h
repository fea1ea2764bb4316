#pragma once

// The hub of live audio: exactly one source at a time (none, the default
// microphone, the system's output in loopback, or a playlist) feeds a
// two-second ring of mono 16-bit samples at 44100 Hz that the analyser
// reads. It applies the user's input processing (mute, gain, automatic gain
// control) to the live inputs and owns the playlist's volume and mute. One
// engine per deliverable that links it.
//
// GUI thread, except processInputBlock (also the loopback thread). Gain,
// mute and AGC settings are atomics the capture threads read.

#include <QObject>
#include <QStringList>
#include <QVector>

#include <atomic>

class AudioAnalyzer;
class AudioFeatureStore;
class AudioSampleRing;
class LoopbackCapture;
class MicCaptureDevice;
class PlaylistPlayer;
class QAudioInput;

class AudioEngine : public QObject
{
    Q_OBJECT
public:
    enum SourceMode { SourceNone = 0, SourceMicrophone = 1, SourceLoopback = 2, SourcePlaylist = 3 };

    static AudioEngine* instance();
    // An engine of its own (tests); startAnalyser false leaves the thread off.
    AudioEngine(AudioFeatureStore* store, bool startAnalyser, QObject* parent = nullptr);
    ~AudioEngine() override;

    void setSource(int mode);
    bool ensureInputActive();
    int sourceMode() const { return m_mode; }
    // True once the user chose a capture source (microphone or loopback) in
    // this run: a project may then bring capture back on its own.
    bool captureChosenInThisRun() const { return m_captureChosen; }
    void markCaptureChosen() { m_captureChosen = true; }

    void setOutputVolume(int volume);
    int outputVolume() const;
    void setOutputMuted(bool muted);
    bool outputMuted() const { return m_outputMuted.load(); }
    void setInputGain(int gain);
    int inputGain() const { return m_inputGain.load(); }
    void setInputMuted(bool muted);
    bool inputMuted() const { return m_inputMuted.load(); }
    void setAgcEnabled(bool enabled);
    bool agcEnabled() const { return m_agcEnabled.load(); }
    double agcEnvelope() const { return m_agcEnvelope.load(); }

    void setPlaylistFiles(const QStringList& files);
    void playPlaylist(int index);
    void pausePlaylist();
    void stopPlaylist();
    void nextTrack();
    void previousTrack();
    void setPlaylistLoop(bool loop);
    bool isPlaylistPlaying() const;
    QString currentTrackName() const;

    void processInputBlock(QVector<qint16>& block);

    AudioSampleRing* ring() const { return m_ring; }
    AudioAnalyzer* analyzer() const { return m_analyzer; }
    LoopbackCapture* loopback() const { return m_loopback; }
    PlaylistPlayer* player() const { return m_player; }
    bool microphoneOpen() const { return m_input != nullptr; }
    // Stops every source and the analyser, waiting at most timeoutMs for
    // each thread (the process is ending).
    void shutdown(int timeoutMs);

signals:
    void stateChanged();

private:
    void startMicrophone();
    void stopMicrophone();
    void stopLoopback();
    void stopAllSources();
    void refreshSourceState();

    AudioFeatureStore* m_store;
    AudioSampleRing* m_ring;
    AudioAnalyzer* m_analyzer;
    LoopbackCapture* m_loopback;
    PlaylistPlayer* m_player;
    QAudioInput* m_input = nullptr;
    MicCaptureDevice* m_sink = nullptr;
    int m_mode = SourceNone;
    bool m_captureChosen = false;
    std::atomic<bool> m_outputMuted{false};
    std::atomic<int> m_inputGain{100};
    std::atomic<bool> m_inputMuted{false};
    std::atomic<bool> m_agcEnabled{false};
    std::atomic<double> m_agcEnvelope{0.0};
    bool m_shutDown = false;
};
