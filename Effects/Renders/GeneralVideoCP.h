#pragma once

// A video file played on the pixel map: its own play clock (position, speed,
// range, loop switches), frames from GpuVideoFrameSource scaled to the
// matrix, colour adjustment and a mapping onto the layer.

#include "IEffect.h"
#include "PictureMapping.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class CSliderSpinbox;
class GpuVideoFrameSource;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;

class GeneralVideoCP : public IVRender, public QObject
{
public:
    static constexpr int kRType = 99;

    explicit GeneralVideoCP(const QString& path);
    GeneralVideoCP();
    ~GeneralVideoCP() override;

    // --- effect operations ----------------------------------------------------------
    bool RenderFrame() override;
    void StopPause(int mode) override;
    void StartContinue(int) override;
    bool isActive() override;
    IEffect* cloneNewObj() override;
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    QString* WriteSettingOut(QXmlStreamWriter* writer) override;
    void setTmpShape(int*** buffer, int x, int y, int z) override;
    QPixmap coverPixmap() override;
    QString effectTitle() override;
    void SetRPlayTime(int time) override;
    int RPlayTime() override;
    void freeMyObject() override;
    QWidget* TabWidgetUI() override;
    void AnimateReset() override;
    void designerUi() override;
    void setVideoPath(const QString& path) override;
    void ActiveLoadFile(const QString& path) override;

    // --- source and clock -------------------------------------------------------------
    void stopAndReleaseSource();
    void openFrameSource();
    void releaseSource();
    void clearFrames();
    void seekTo(qint64 ms);
    void normaliseRange();
    qint64 effectiveStartMs();
    qint64 effectiveEndMs();
    void advancePosition();
    void setLoopMode(bool on);

    // The play clock (monotonic ms); tests inject their own.
    using Clock = qint64 (*)();
    static void setClock(Clock clock);

    // --- parameters -------------------------------------------------------------------
    QString filePath() const;
    qint64 positionMs();
    qint64 durationMs();
    double speed() const { return m_speed.load(); }
    void setSpeed(double v);
    bool loop() const { return m_loop.load(); }
    bool rangeLoop() const { return m_rangeLoop.load(); }
    void setRangeLoop(bool on) { m_rangeLoop = on; }
    qint64 rangeStart() const { return m_rangeStart.load(); }
    qint64 rangeEnd() const { return m_rangeEnd.load(); }
    void setRange(qint64 start, qint64 end);
    int volume() const { return m_volume.load(); }
    picturemap::Mapping mapping() const;
    void setMapping(const picturemap::Mapping& m);
    picturemap::Colour colour() const;
    void setColour(const picturemap::Colour& c);
    QImage lastFrame() const;
    GpuVideoFrameSource* source();
    QTimer* progressTimer() const { return m_progressTimer; }
    void syncControls();
    void refreshRangeControls();

    // Panel controls (null until the panel is built).
    QLineEdit* durationField = nullptr;
    QLineEdit* positionField = nullptr;
    QSlider* progressSlider = nullptr;
    QPushButton* speedUpButton = nullptr;
    QLineEdit* speedField = nullptr;
    QPushButton* speedDownButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* playButton = nullptr;
    QPushButton* pauseButton = nullptr;
    QPushButton* loopButton = nullptr;
    CSliderSpinbox* volumeControl = nullptr;
    CSliderSpinbox* startControl = nullptr;
    CSliderSpinbox* endControl = nullptr;
    QCheckBox* loopRangeBox = nullptr;
    QComboBox* fitCombo = nullptr;
    QComboBox* tileCombo = nullptr;
    CSliderSpinbox* xOffsetControl = nullptr;
    CSliderSpinbox* yOffsetControl = nullptr;
    CSliderSpinbox* scaleControl = nullptr;
    CSliderSpinbox* rotationControl = nullptr;
    CSliderSpinbox* brightnessControl = nullptr;
    CSliderSpinbox* contrastControl = nullptr;
    CSliderSpinbox* saturationControl = nullptr;
    QCheckBox* grayscaleBox = nullptr;
    CSliderSpinbox* mapRotControl[3] = {nullptr, nullptr, nullptr};
    CSliderSpinbox* tileCountControl = nullptr;
    QComboBox* tileModeCombo = nullptr;
    QComboBox* mirrorCombo = nullptr;
    QComboBox* blurCombo = nullptr;
    QComboBox* brightnessMapCombo = nullptr;
    QComboBox* colourCombo = nullptr;
    QComboBox* styleCombo = nullptr;

    static QString timeText(qint64 ms);

private:
    void init(const QString& path);
    void connectControls();
    bool fetchFrame(QImage* out);
    void restartClock();
    void stopProgressTimer();
    void startProgressTimer();
    void stopLocked();
    void showPosition();

    bool m_coverCached = false;
    bool m_titleRefreshPending = false;
    QLabel* m_volumeIcon = nullptr;
    QString m_filePath;
    int m_playTime = 10;
    std::atomic<bool> m_playing{false};
    std::atomic<int> m_volume{30};
    GpuVideoFrameSource* m_source = nullptr;
    std::shared_ptr<GpuVideoFrameSource> m_handle;
    QString m_openedPath;
    QTimer* m_progressTimer = nullptr;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    qint64 m_basePosition = 0;
    qint64 m_clockStart = -1; // -1: the clock is not running
    std::atomic<double> m_speed{1.0};
    std::atomic<bool> m_loop{true};
    std::atomic<qint64> m_rangeStart{0};
    std::atomic<qint64> m_rangeEnd{0};
    std::atomic<bool> m_rangeLoop{true};
    // Mapping and colour words: written by the panel and readers, read by
    // frames on pool threads.
    std::atomic<int> m_fitMode{0};
    std::atomic<int> m_tileMode{0};
    std::atomic<double> m_xOffset{0.0};
    std::atomic<double> m_yOffset{0.0};
    std::atomic<double> m_scale{100.0};
    std::atomic<double> m_rotation{0.0};
    std::atomic<int> m_brightness{100};
    std::atomic<int> m_contrast{100};
    std::atomic<int> m_saturation{100};
    std::atomic<bool> m_grayscale{false};
    mutable std::recursive_mutex m_effectMutex;
    QImage m_lastFrames[2];
    int m_frontIndex = 0;
    mutable std::mutex m_frameMutex;
};
