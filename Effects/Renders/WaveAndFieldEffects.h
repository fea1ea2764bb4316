#pragma once

// The wave field family: Collision Wave, Diffusion Ring, Ripple, Vortex and
// Scan Line. One renderer draws a field of light over the layer from
// normalised cell coordinates; the variant index picks the picture.

#include "ProceduralFamily.h"

#include <QPointer>

#include <array>
#include <atomic>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QPushButton;

namespace wavefield {

// Element names of the family's settings, in writing order after "Speed".
constexpr QLatin1String kRadius("Radius");
constexpr QLatin1String kThickness("Thickness");
constexpr QLatin1String kTwist("Twist");
constexpr QLatin1String kTone("Tone");
constexpr QLatin1String kBrightness("Brightness");
constexpr QLatin1String kSoftness("Softness");
constexpr QLatin1String kDetailA("DetailA");
constexpr QLatin1String kDetailB("DetailB");
constexpr QLatin1String kDirection("Direction");
constexpr QLatin1String kTransformScale("TransformScale");
constexpr QLatin1String kTransformPost("TransformPost");

enum Variant { CollisionWave = 0, DiffusionRing = 1, Ripple = 2, Vortex = 3, ScanLine = 4 };

// The real-valued parameters, in panel and file order.
enum Param { Radius = 0, Thickness, Twist, Tone, Brightness, Softness, DetailA, DetailB, ParamCount };

enum Transform { TransformNone = 0, Kaleidoscope = 1, Quantize = 2, Warp = 3 };

// A picture's terms that depend only on the axial coordinate, and those that
// depend only on the cross-section; the renderer combines them per cell.
struct AxialTerms
{
    double x1 = 0.0, x2 = 0.0, x3 = 0.0;
};
struct CrossTerms
{
    double c1 = 0.0, c2 = 0.0, c3 = 0.0;
    double axialShift = 0.0;  // the warp's offset of the axial coordinate
    // With warp, the shift's factors of the axial terms: exp(±k·shift) for
    // the variant's two axial rates and sin/cos of its axial frequency, so
    // that the axial exponentials and waves are a product of a row's part
    // and these.
    double shiftUp[2] = {1.0, 1.0};    // exp(+k_i·shift)
    double shiftDown[2] = {1.0, 1.0};  // exp(-k_i·shift)
    double shiftSin = 0.0, shiftCos = 1.0;
};

// With warp, a row's (axial index's) parts of the axial terms: exp(±k·x)
// of the up to three distances the variant measures (x = a − offset) and
// sin/cos of its axial wave.
struct WarpRow
{
    double up[3] = {1.0, 1.0, 1.0};
    double down[3] = {1.0, 1.0, 1.0};
    double sn = 0.0, cs = 1.0;
};

} // namespace wavefield

class WaveFieldEffectBase : public ProceduralEffectBase
{
public:
    ~WaveFieldEffectBase() override;

    // Draws one frame; false when nothing is bound or the layer was released
    // (the time then stays).
    bool RenderFrame() override;
    // d & 7, 0 meaning Y; the next frame starts from a cleared layer.
    void setDirection(int d) override;
    void AnimateReset() override;
    void designerUi() override;

    // --- parameters -----------------------------------------------------------
    double parameter(wavefield::Param p) const { return m_params.value(p); }
    // Goes through the panel control (value × 1000) as a file or clone does;
    // stored directly when the panel is gone.
    void setParameter(wavefield::Param p, double value);
    int repeatCount() const { return m_repeat.load(); }
    int transform() const { return m_transform.load(); }
    // Clamped to 1..12 and 0..3.
    void setRepeatCount(int n);
    void setTransform(int t);
    double time() const { return m_time.load(); }
    void setTime(double t) { m_time.store(t); }

    // --- panel texts (for the language switch) ---------------------------------
    QString transformButtonText() const;
    QString repeatButtonText() const;
    CSliderSpinbox* parameterControl(wavefield::Param p) const { return m_params.control(p); }

protected:
    WaveFieldEffectBase(int rtype, const QString& englishTitle, int variant);

    QString familyName() const override;
    QStringList familyKeys() const override;
    void writeFamilyKeys(QXmlStreamWriter* writer) override;
    void readFamilyKey(const QString& name, const QString& text) override;
    void copyFamilyStateTo(ProceduralEffectBase* clone) override;
    void drawCover(QPixmap& cover) override;
    bool tracesCloning() const override { return true; }

private:
    void refreshLabels();
    void refreshTransformTexts();

    procedural::ParamBank m_params;
    std::atomic<int> m_repeat{1};
    std::atomic<int> m_transform{0};
    std::atomic<double> m_time{0.0};

    // Per-frame scratch of the renderer (render thread only): normalised
    // coordinates per axis and the picture's terms per index.
    std::vector<double> m_coords[3];
    std::vector<wavefield::AxialTerms> m_axial;
    std::vector<wavefield::CrossTerms> m_cross;
    std::vector<wavefield::WarpRow> m_warpRows;

    procedural::AxisButtons m_axes;
    QPointer<QPushButton> m_transformButton;
    QPointer<QPushButton> m_repeatButton;
    QPointer<QMenu> m_transformMenu;
    QPointer<QMenu> m_repeatMenu;
    QPointer<QAction> m_transformActions[4];
    QPointer<QAction> m_repeatActions[4];
};

class CollisionWaveEffect : public WaveFieldEffectBase
{
public:
    CollisionWaveEffect();
    ProceduralEffectBase* createInstance() override;
};

class DiffusionRingEffect : public WaveFieldEffectBase
{
public:
    DiffusionRingEffect();
    ProceduralEffectBase* createInstance() override;
};

class RippleEffect : public WaveFieldEffectBase
{
public:
    RippleEffect();
    ProceduralEffectBase* createInstance() override;
};

class VortexEffect : public WaveFieldEffectBase
{
public:
    VortexEffect();
    ProceduralEffectBase* createInstance() override;
};

class ScanLineEffect : public WaveFieldEffectBase
{
public:
    ScanLineEffect();
    ProceduralEffectBase* createInstance() override;
};
