#pragma once

// The effect of a Vududo Zev layer (layer mode) or of an entry of the
// effects panel's Vududo Zev list (preset-list mode): plays one preset's
// stage and samples its picture at every lamp of the layer.

#include "IEffect.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <atomic>
#include <mutex>

class CSliderSpinbox;
class QComboBox;
class QLabel;
class QPushButton;
class StageWidget;

struct AuroraSettings
{
    QString animation = QStringLiteral("aurora");
    QColor accent = QColor(0x4F, 0xD1, 0xFF);
    int background = 0;
    int count = 100;
    int value = 50;
    double speed = 1.0;
    double contrast = 1.0;
    double saturation = 1.0;
    double gamma = 1.0;
    // Kept at these values; they only reach the file.
    int quality = 100;
    int fpsCap = 0;
    int contentAspect = 0;
    int fit = 0;
    bool smooth = true;
    int zMode = 1;
    int alphaMode = 1;
    int threshold = 24;
    double brightness = 1.0;
};

struct AuroraBackground
{
    const char* nameZh;
    const char* nameEn;
    QRgb colour0;
    QRgb colour1;
};

// The 21 backgrounds; an index outside 0..20 selects row 0.
const AuroraBackground& auroraBackground(int index);
int auroraBackgroundCount();
// The eight swatch colours of the panel.
QList<QColor> auroraSwatchColors();

class VodovaVoziro : public QObject, public IRender
{
    Q_OBJECT
public:
    VodovaVoziro(const QString& presetId, int mode);
    ~VodovaVoziro() override;

    QPixmap coverPixmap() override;
    QString effectTitle() override;
    bool RenderFrame() override;
    IEffect* cloneNewObj() override;
    void StopPause(int type) override;
    void StartContinue(int type) override;
    bool isActive() override;
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    QString* WriteSettingOut(QXmlStreamWriter* writer) override;
    void freeMyObject() override;
    void setTmpShape(int*** buffer, int w, int h, int d) override;
    void setPosition(int x, int y, int z) override;
    void AnimateReset() override;
    QWidget* TabWidgetUI() override;
    void designerUi() override;

    void setAnimationId(const QString& id);
    QSize stageCanvasSize() const;
    static QSize canvasSizeFor(int w, int h);

    // A whole copy of the settings, and a change made under the mutex.
    AuroraSettings settingsCopy() const;
    template <typename F>
    void updateSettings(F change)
    {
        std::lock_guard<std::mutex> lock(settingsMutex);
        change(settings);
    }

    // Tests drive the clock and answer the colour dialog.
    using NanoClock = qint64 (*)();
    static void setClock(NanoClock clock);
    using ColorDialog = QColor (*)(const QColor& initial, QWidget* parent, const QString& title);
    static void setColorDialog(ColorDialog dialog);

    // The id that plays for a wanted id: the id when a registry row carries
    // it or it is a known GPU program, else "aurora".
    static QString playableId(const QString& id);

    QString animationId;
    AuroraSettings settings;
    mutable std::mutex settingsMutex;
    std::mutex renderMutex;
    StageWidget* stage = nullptr;
    QPair<int, int> stageCountValue{-1, -1};
    qint64 lastStageBuildNs = -1;
    QImage frame;
    QElapsedTimer clock;
    std::atomic<qint64> lastAdvanceNs{-1};
    qint64 lastCallNs = -1;
    qint64 profiledFrames = 0;
    qint64 lastRenderMs = 0;
    bool slowFrame = false;
    std::atomic<bool> paused{false};
    bool listEntry = false;
    std::atomic<bool> stageSupportsCount{false};
    std::atomic<bool> stageSupportsValue{false};
    bool coverDirty = true;
    QPixmap cover;

    // Panel.
    bool syncingPanel = false;
    CSliderSpinbox* countSlider = nullptr;
    CSliderSpinbox* valueSlider = nullptr;
    QList<QPushButton*> swatchButtons;
    QPushButton* customColorButton = nullptr;
    QLabel* colorLabel = nullptr;
    CSliderSpinbox* speedSlider = nullptr;
    QComboBox* backgroundCombo = nullptr;
    CSliderSpinbox* contrastSlider = nullptr;
    CSliderSpinbox* saturationSlider = nullptr;
    CSliderSpinbox* gammaSlider = nullptr;

    static QString swatchStyleSheet(const QColor& c, bool selected);
    void syncPanel();
    void updateSwatches();
    // Category index of the preset now selected (8 for a GPU program).
    int categoryIndex() const;

private slots:
    void onCountSliderChanged(double v);
    void onValueSliderChanged(double v);
    void onSpeedSliderChanged(double v);
    void pickCustomColor();
    void refreshLabels();

private:
    qint64 nowNs() const;
    StageWidget* createStage(const AuroraSettings& s) const;
    static void applyStageParameters(StageWidget* stage, const AuroraSettings& s);
    void buildSettingsPanel();
    void clearPanelPointers();

    // Set by freeMyObject and refreshed from the released flag each frame;
    // the sampler polls it.
    std::atomic<bool> stopSampling{false};
};
