#pragma once

// The stage lighting family: Volumetric Beam, Laser Fan, Strobe Burst,
// Moving Head Sweep, Matrix Blinder and Tunnel Scanner. Each frame computes
// every lamp cell afresh from its normalised coordinates, the parameters and
// the clock; the variant index picks the fixture being imitated.

#include "ProceduralFamily.h"

#include <QColor>
#include <QPointer>

#include <array>
#include <atomic>
#include <vector>

class QAction;
class QMenu;
class QPushButton;

namespace stagelight {

// Element names of the family's settings, in writing order after "Speed".
constexpr QLatin1String kWidth("Width");
constexpr QLatin1String kFocus("Focus");
constexpr QLatin1String kSweep("Sweep");
constexpr QLatin1String kTone("Tone");
constexpr QLatin1String kBrightness("Brightness");
constexpr QLatin1String kGlow("Glow");
constexpr QLatin1String kDetailA("DetailA");
constexpr QLatin1String kDetailB("DetailB");
constexpr QLatin1String kColorR("ColorR");
constexpr QLatin1String kColorG("ColorG");
constexpr QLatin1String kColorB("ColorB");
constexpr QLatin1String kTransformScale("TransformScale");
constexpr QLatin1String kTransformPost("TransformPost");

enum Variant {
    VolumetricBeam = 0,
    LaserFan = 1,
    StrobeBurst = 2,
    MovingHeadSweep = 3,
    MatrixBlinder = 4,
    TunnelScanner = 5,
    VariantCount = 6
};

// The real-valued parameters, in panel and file order.
enum Param { Width = 0, Focus, Sweep, Tone, Brightness, Glow, DetailA, DetailB, ColorR, ColorG, ColorB, ParamCount };

enum Transform { TransformNone = 0, Kaleidoscope = 1, Quantize = 2, Warp = 3 };

// The Laser Fan draws n + 4 beams with n from DetailA and Focus; a value
// read from a file is not limited, so the count is (the panel's largest
// gives 15).
constexpr int kMaxLaserBeams = 256;

// The full-circle arc tangent of y / x, as std::atan2 within a few units in
// the last place, at a fraction of its cost (the Laser Fan takes one per
// cell).
double arcTangent2(double y, double x);

// e^x of each of count values in place, within a unit in the last place of
// std::exp (the Laser Fan takes two or three per cell); the values beyond
// ±700 and NaN are std::exp's own.
void exponentials(double* values, int count);

// HSV colour from a hue in degrees and fractions, each limited to [0, 1].
QColor hsvColour(double hue, double saturation, double value);

} // namespace stagelight

class StageLightingEffectBase : public ProceduralEffectBase
{
public:
    ~StageLightingEffectBase() override;

    // Draws one frame; false when nothing is bound or the layer was released
    // during the frame (the clock then stays).
    bool RenderFrame() override;
    // Clock to 0; the next frame starts from a cleared layer.
    void AnimateReset() override;
    void designerUi() override;

    // --- parameters -----------------------------------------------------------
    double parameter(stagelight::Param p) const;
    // Goes through the panel control (value × 1000) as a file or clone does,
    // unclamped; stored directly when the panel is gone.
    void setParameter(stagelight::Param p, double value);
    int repeatCount() const { return m_repeat.load(); }
    int transform() const { return m_transform.load(); }
    // Clamped to 1..12 and 0..3.
    void setRepeatCount(int n);
    void setTransform(int t);
    double time() const { return m_time.load(); }
    void setTime(double t) { m_time.store(t); }

    // The configured colour mixed in with weight m (both limited to [0, 1]).
    QColor tintWithConfigured(const QColor& colour, double m) const;

    // --- panel (for the language switch and tests) ----------------------------
    QString transformButtonText() const;
    QString repeatButtonText() const;
    CSliderSpinbox* parameterControl(stagelight::Param p) const;
    QPushButton* transformButton() const;
    QPushButton* repeatButton() const;
    QMenu* transformMenu() const;
    QMenu* repeatMenu() const;

protected:
    StageLightingEffectBase(int rtype, const QString& englishTitle, int variant);

    QString familyName() const override;
    QStringList familyKeys() const override;
    void writeFamilyKeys(QXmlStreamWriter* writer) override;
    void readFamilyKey(const QString& name, const QString& text) override;
    void copyFamilyStateTo(ProceduralEffectBase* clone) override;
    void drawCover(QPixmap& cover) override;

private:
    bool shadeFrame(const procedural::FrameTarget& target);
    void refreshLabels();
    void refreshTransformTexts();

    std::array<std::atomic<double>, stagelight::ParamCount> m_params;
    std::atomic<int> m_repeat{1};
    std::atomic<int> m_transform{0};
    std::atomic<double> m_time{0.0};

    // Per-frame scratch of the renderer (render thread only).
    std::vector<double> m_nx, m_ny, m_nz, m_v;
    std::vector<int> m_targetX;         // per x: the target column, -1 outside the layer
    std::vector<double> m_rowTerm;      // per y: the picture's factor of the row
    std::vector<double> m_rowTerm2;
    std::vector<double> m_rowSin, m_rowCos;  // warp: sine and cosine of a row's angle
    std::vector<double> m_colP, m_colQ, m_colShift;  // per x of a plane, after the transform
    std::vector<double> m_colTerm;      // per x of a plane: the factor of the column
    std::vector<double> m_colTerm2;
    std::vector<double> m_colTerm3;
    std::vector<double> m_colSin, m_colCos;  // warp: sine and cosine of a column's angle
    std::vector<double> m_beamSums;     // Laser Fan: partial sums of the beam series

    std::array<QPointer<CSliderSpinbox>, stagelight::ParamCount> m_controls;
    QPointer<QPushButton> m_transformButton;
    QPointer<QPushButton> m_repeatButton;
    QPointer<QMenu> m_transformMenu;
    QPointer<QMenu> m_repeatMenu;
    QPointer<QAction> m_transformActions[4];
    QPointer<QAction> m_repeatActions[4];
};

class VolumetricBeamEffect : public StageLightingEffectBase
{
public:
    VolumetricBeamEffect();
    ProceduralEffectBase* createInstance() override;
};

class LaserFanEffect : public StageLightingEffectBase
{
public:
    LaserFanEffect();
    ProceduralEffectBase* createInstance() override;
};

class StrobeBurstEffect : public StageLightingEffectBase
{
public:
    StrobeBurstEffect();
    ProceduralEffectBase* createInstance() override;
};

class MovingHeadSweepEffect : public StageLightingEffectBase
{
public:
    MovingHeadSweepEffect();
    ProceduralEffectBase* createInstance() override;
};

class MatrixBlinderEffect : public StageLightingEffectBase
{
public:
    MatrixBlinderEffect();
    ProceduralEffectBase* createInstance() override;
};

class TunnelScannerEffect : public StageLightingEffectBase
{
public:
    TunnelScannerEffect();
    ProceduralEffectBase* createInstance() override;
};
