#pragma once

// The music-rhythm layer (RType 37): every frame it reads the audio features
// of its library's analyser, smooths them with a peak hold and a time-based
// falloff, and draws one of twelve visualisations. Its panel also steers its
// library's audio engine (source, playlist, volume, loop).

#include "IEffect.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QStringList>
#include <QVector>

#include <atomic>

class CSliderSpinbox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

enum MusicRhythmMode {
    SpectrumBars = 0,
    MirrorBars,
    Waterfall,
    Oscilloscope,
    PulseLine,
    VuMeter,
    RadialRings,
    BassPulse,
    BeatStrobe,
    ParticleBurst,
    HueFlow,
    Tunnel,
};
enum MusicColorMode { Rainbow = 0, Single = 1, RedBlue = 2 };
enum MusicDirection { Horizontal = 0, Vertical = 1 };

// The RGB of QColor::fromHsvF(h, s, v, 1), computed without a QColor.
quint32 musicRhythmHsv(float h, float s, float v);

struct MusicParticle
{
    float x, y, vx, vy, age, life;
    int hue;
};

class MusicRhythmEffect : public IRender, public QObject
{
public:
    static constexpr int kBands = 26;
    static constexpr int kPoints = 96;
    static constexpr double kMinSensitivity = 0.1;
    static constexpr double kMaxSensitivity = 5.0;
    static constexpr double kMinFalloff = 0.5;
    static constexpr double kMaxFalloff = 0.99;

    MusicRhythmEffect();
    ~MusicRhythmEffect() override;

    bool RenderFrame() override;
    void StopPause(int) override {}
    void StartContinue(int) override {}
    bool isActive() override { return false; }
    IEffect* cloneNewObj() override;
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    QString* WriteSettingOut(QXmlStreamWriter* writer) override;
    QPixmap coverPixmap() override;
    QString effectTitle() override;
    void freeMyObject() override;
    void designerUi() override;
    void setDirection(int) override {}
    double cSpeed() override { return 0.0; }
    void setVectorColor(QVector<unsigned int>*) override {}

    void setMode(int m);
    void applyPlaylistToEngine();
    void refreshNowPlaying();
    quint32 bandColor(float value, float position) const;

    // --- settings ---
    int mode() const { return m_mode.load(); }
    double sensitivity() const { return m_sensitivity.load(); }
    double falloff() const { return m_falloff.load(); }
    int colorMode() const { return m_colorMode.load(); }
    int musicDirection() const { return m_direction.load(); }
    int source() const { return m_source; }
    QStringList files() const { return m_files; }
    int volume() const { return m_volume; }
    bool loop() const { return m_loop; }

    // --- render state (tests) ---
    const float* heldBands() const { return m_bands; }
    float heldBass() const { return m_bass; }
    float heldLevel() const { return m_level; }
    float heldBeat() const { return m_beat; }
    qint64 elapsedMs() const { return m_elapsedMs; }
    int particleCount() const { return m_particles.size(); }
    // A frame interval in ms for the next frame (tests; negative: the timer).
    void setNextFrameInterval(qint64 ms) { m_forcedInterval = ms; }
    // Held values set directly, then one drawing pass (tests of the modes).
    void drawWith(const float* bands, float bass, float level, float beat, const float* waveform, qint64 elapsed);

    // --- panel (tests) ---
    QComboBox* sourceBox() const { return m_sourceBox; }
    QComboBox* modeBox() const { return m_modeBox; }
    QComboBox* colorBox() const { return m_colorBox; }
    QComboBox* directionBox() const { return m_directionBox; }
    CSliderSpinbox* sensitivityControl() const { return m_sensitivityControl; }
    CSliderSpinbox* falloffControl() const { return m_falloffControl; }
    CSliderSpinbox* volumeControl() const { return m_volumeControl; }
    QListWidget* fileList() const { return m_fileList; }
    QLabel* nowPlayingLabel() const { return m_nowPlaying; }
    QPushButton* button(const char* name) const;
    QWidget* captureOffer() const { return m_captureOffer; }
    const QList<QLabel*>& rowLabels() const { return m_rowLabels; }
    // Replaces the file dialog of "Add" (tests).
    std::function<QStringList()> chooseFiles;
    // Replaces the message box that tells the playlist is full (tests).
    std::function<void(const QString& text)> tellPlaylistFull;

private:
    struct Frame
    {
        int*** buffer;
        int x, y, z;
        int px, py, pz;
        quint32 alpha;
    };
    void draw(const Frame& f);
    void plot(const Frame& f, int x, int y, quint32 rgb) const;
    // Where the waveform trace puts point i (the two oscilloscope modes).
    QPoint tracePoint(const Frame& f, int i) const;
    void drawSpectrumBars(const Frame& f);
    void drawMirrorBars(const Frame& f);
    void drawWaterfall(const Frame& f);
    void drawOscilloscope(const Frame& f);
    void drawPulseLine(const Frame& f);
    void drawVuMeter(const Frame& f);
    void drawRadialRings(const Frame& f);
    void drawBassPulse(const Frame& f);
    void drawBeatStrobe(const Frame& f);
    void drawParticleBurst(const Frame& f);
    void drawHueFlow(const Frame& f);
    void drawTunnel(const Frame& f);

    void addSettingRow(const char* zh, const char* en, QWidget* control);
    void retranslate(int language);
    void refillFileList();
    // Moves the selected file delta places (Up -1, Dn +1) when it can.
    void moveCurrentFile(int delta);
    void startPlaylist(int row);
    // Sets the source control; a capture source (1, 2) read from a project
    // or a clone starts only after the user chose capture in this run,
    // otherwise the panel offers to start it.
    void applyStoredSource(int value);

    // Settings the render task reads.
    std::atomic<int> m_mode{0};
    std::atomic<double> m_sensitivity{1.0};
    std::atomic<double> m_falloff{0.9};
    std::atomic<int> m_colorMode{0};
    std::atomic<int> m_direction{0};
    // GUI-thread settings.
    int m_source = 0;
    QStringList m_files;
    int m_volume = 80;
    bool m_loop = true;

    // Render state (RenderFrame only).
    float m_bands[kBands] = {};
    float m_bass = 0.0f;
    float m_level = 0.0f;
    float m_beat = 0.0f;
    float m_waveform[kPoints] = {};
    QElapsedTimer m_frameTimer;
    qint64 m_elapsedMs = 0;
    qint64 m_forcedInterval = -1;
    QVector<quint32> m_waterfall;
    int m_waterfallX = 0;
    int m_waterfallY = 0;
    QVector<MusicParticle> m_particles;

    // Panel.
    QComboBox* m_sourceBox = nullptr;
    QComboBox* m_modeBox = nullptr;
    QComboBox* m_colorBox = nullptr;
    QComboBox* m_directionBox = nullptr;
    CSliderSpinbox* m_sensitivityControl = nullptr;
    CSliderSpinbox* m_falloffControl = nullptr;
    CSliderSpinbox* m_volumeControl = nullptr;
    QListWidget* m_fileList = nullptr;
    QLabel* m_nowPlaying = nullptr;
    QWidget* m_captureOffer = nullptr;
    QLabel* m_captureOfferText = nullptr;
    QPushButton* m_captureOfferButton = nullptr;
    int m_offeredSource = 0;
    QList<QPushButton*> m_buttons;
    QList<QLabel*> m_rowLabels;
    bool m_chineseAtBuild = false;
    QMetaObject::Connection m_engineConnection;
    QMetaObject::Connection m_languageConnection;
};
