#pragma once

#include "PictureMapping.h"
#include "IEffect.h"

#include <QImage>
#include <QList>
#include <mutex>
#include <QObject>
#include <QRect>

#include <atomic>
#include <functional>
#include <memory>

class CSliderSpinbox;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

// Plays a rectangle of the desktop on the pixel map. Frames run on a pool
// thread and draw the last picture; grabs happen on the GUI thread, posted
// at most once at a time and at most frame-rate times a second.
class ScreenCaptureEffect : public QObject, public IRender
{
public:
    static constexpr int kRType = 36;

    ScreenCaptureEffect();
    ~ScreenCaptureEffect() override;

    void setSpeed(double v) override;
    void setDirection(int d) override;
    bool RenderFrame() override;
    QPixmap coverPixmap() override;
    QString effectTitle() override;
    void SetRPlayTime(int t) override;
    int RPlayTime() override;
    IEffect* cloneNewObj() override;
    void StopPause(int) override;
    void StartContinue(int) override;
    bool isActive() override;
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    QString* WriteSettingOut(QXmlStreamWriter* writer) override;
    void setTmpShape(int*** buffer, int x, int y, int z) override;
    void freeMyObject() override;
    void AnimateReset() override;
    void designerUi() override;

    void captureFrame(bool force);
    void setCaptureRegion(const QRect& r);
    QRect captureRegion() const;
    static QRect defaultCaptureRegion();
    QImage grabScreenImage() const;
    void applyColorAdjust(QImage* picture) const;
    void storeCapturedImage(const QImage& p);
    QImage capturedImageCopy() const;
    unsigned int sampleCapturedPixel(const QImage& picture, int x, int y, int z) const;

    int frameRate() const { return m_fps.load(); }
    picturemap::Mapping projection() const;
    void setProjection(const picturemap::Mapping& p);
    picturemap::Colour colourAdjust() const;
    void setColourAdjust(const picturemap::Colour& a);

    // Panel (null before designerUi).
    void refreshRegionUi();
    void syncUiFromParams();
    void pickRegionFromScreen();
    QLabel* regionLine() const { return m_regionLine; }
    QPushButton* pickerButton() const { return m_pickButton; }
    QList<QSpinBox*> regionSpinBoxes() const { return m_regionSpins; }
    CSliderSpinbox* frameRateControl() const { return m_fpsControl; }
    QLabel* unavailableNote() const { return m_unavailable; }

    // Replaces the region picker (tests); null restores ScreenRegionSelector.
    using RegionPicker = std::function<QRect(const QRect& initial)>;
    static void setRegionPicker(RegionPicker picker);

private:
    QComboBox* makeCombo(const QList<QPair<QString, int>>& items);

    // Parameters: written on the GUI thread, read by frames.
    mutable std::mutex m_paramMutex; // region, projection doubles
    QRect m_region;
    picturemap::Mapping m_projection;
    std::atomic<int> m_fps{15};
    std::atomic<int> m_brightness{100};
    std::atomic<int> m_contrast{100};
    std::atomic<int> m_saturation{100};
    std::atomic<bool> m_grayscale{false};

    std::atomic<bool> m_active{true};
    int m_playTime = 10;
    mutable std::mutex m_pictureMutex;
    QImage m_picture;
    std::atomic<qint64> m_lastGrabMs{-1}; // -1: grab at once
    std::atomic<bool> m_grabPending{false};
    bool m_panelUpdate = false;
    // Shared with posted grabs: they run only while the effect lives.
    std::shared_ptr<std::atomic<bool>> m_alive;

    QLabel* m_regionLine = nullptr;
    QPushButton* m_pickButton = nullptr;
    QLabel* m_unavailable = nullptr;
    QList<QSpinBox*> m_regionSpins;
    CSliderSpinbox* m_fpsControl = nullptr;
    QList<QPushButton*> m_directionButtons;
    QComboBox* m_fitCombo = nullptr;
    QComboBox* m_tileCombo = nullptr;
    CSliderSpinbox* m_offsetX = nullptr;
    CSliderSpinbox* m_offsetY = nullptr;
    CSliderSpinbox* m_scale = nullptr;
    CSliderSpinbox* m_rotation = nullptr;
    CSliderSpinbox* m_brightnessControl = nullptr;
    CSliderSpinbox* m_contrastControl = nullptr;
    CSliderSpinbox* m_saturationControl = nullptr;
    QCheckBox* m_grayscaleBox = nullptr;
    CSliderSpinbox* m_mapRot[3] = {nullptr, nullptr, nullptr};
    CSliderSpinbox* m_tileCount = nullptr;
    QComboBox* m_commonCombos[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};
