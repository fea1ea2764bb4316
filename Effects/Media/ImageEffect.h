#pragma once

// A still or animated picture on the pixel map (RType 77): every lamp cell
// takes the pixel at its column and row of the current frame, scaled to the
// matrix; every plane shows the same frame.

#include "IEffect.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <mutex>

class CSliderSpinbox;
class QComboBox;

class ImageEffect : public QObject, public IRender
{
public:
    static constexpr int kRType = 77;
    // Limits on what a picture file may make us decode.
    static constexpr qint64 kMaxFramePixels = 8192LL * 8192LL;
    static constexpr int kMaxFrames = 1000;
    static constexpr qint64 kMaxTotalBytes = 512LL * 1024 * 1024;

    ImageEffect();
    ~ImageEffect() override;

    // Reads every frame of the picture; false (and the effect unchanged)
    // when it cannot be read or is over the limits. error, when given,
    // receives the reason.
    bool loadImage(const QString& path, QString* error = nullptr);

    bool RenderFrame() override;
    void StopPause(int) override {}
    void StartContinue(int) override {}
    bool isActive() override { return false; }
    IEffect* cloneNewObj() override;
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    QString* WriteSettingOut(QXmlStreamWriter* writer) override;
    void setTmpShape(int*** buffer, int x, int y, int z) override;
    QPixmap coverPixmap() override;
    QString effectTitle() override;
    void freeMyObject() override;
    void AnimateReset() override;
    void designerUi() override;

    // Speed rule: BPM value to step (base step × min(BPM / 600, 6)).
    void applyBpm(double bpmValue);
    // The speed rule, then the Speed control shows the BPM value it kept.
    void setBpmValue(double bpmValue);
    double bpmValue();

    QString imagePath() const;
    QString displayName() const;
    int frameCount() const;
    int fitMode() const { return m_fitMode.load(); }
    void setFitMode(int mode);
    double phase() const { return m_phase.load(); }
    void setPhase(double p) { m_phase = p; }
    double step() const { return m_step.load(); }
    CSliderSpinbox* speedControl() const { return m_speedControl; }
    QComboBox* fitControl() const { return m_fitControl; }

private:
    mutable std::mutex m_frameLock; // the path, the name and the frames
    QString m_imagePath;
    QString m_displayName;
    QVector<QImage> m_frames;
    std::atomic<int> m_fitMode{0};
    std::atomic<double> m_phase{0.0};
    std::atomic<double> m_step{0.05};
    QImage m_scaled;
    int m_scaledX = 0;
    int m_scaledY = 0;
    int m_scaledIndex = -1;
    int m_scaledFit = -1;
    CSliderSpinbox* m_speedControl = nullptr;
    QComboBox* m_fitControl = nullptr;
    bool m_loadFailed = false; // the path was read from a project but did not load
};
