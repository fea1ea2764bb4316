#pragma once

// The fire-and-energy family: Flame, Dual Flame, Pulse, Breath, Noise Flicker
// and Lightning.
//
// Design (the settings below are part of the project file; keep the names):
//
//   key          type  default  panel (×1000)  role
//   "Speed"      real  600      0..9999 BPM    the family frame's speed
//   "Size"       real  0.6      50..1000       flame height, pulse reach,
//                                              breath glow radius, flicker
//                                              block size (1..8 cells), bolt
//                                              width
//   "Turbulence" real  0.5      0..1000        wobble and noise of the picture
//   "Hue"        real  0        0..1000        turns of hue added to the
//                                              variant's own colours (0: the
//                                              natural look, 0.5: opposite)
//   "Brightness" real  1.0      50..2400       gain on the picture
//   "DetailA"    real  0.5      0..1000        per variant (labels below)
//   "DetailB"    real  0.5      0..1000        per variant
//   "Direction"  int   2        X/Y/Z buttons  the axis along which flames
//                                              rise and bolts strike: 1 = X
//                                              (rising to the right), 2 = Y
//                                              (rising to the top row), 4 = Z
//   "SpeedUnit"  "bpm"                         written last by the frame
//
//   variant            RType  default step  DetailA        DetailB
//   0 Flame            8      0.03          Flicker        Embers
//   1 Dual Flame       9      0.03          Flicker        Second Hue
//   2 Pulse            14     0.02          Rings          Decay
//   3 Breath           15     0.012         Depth          Glow
//   4 Noise Flicker    21     0.05          Rate           Density
//   5 Lightning        16     0.02          Strikes        Branches
//
// Pictures (a value per cell mapped through a 256-entry colour table):
//   Flame: fractal noise that scrolls up the axis, cut off by a height
//   profile, in a black-red-orange-yellow-white table; embers rise as sparks.
//   Dual Flame: a flame from each end of the axis, the second in the hue
//   DetailB turns away. Pulse: a "lub-dub" heartbeat glow from the centre
//   with ring fronts travelling outwards. Breath: the whole layer brightens
//   and dims on a slow cosine, brighter towards the centre. Noise Flicker:
//   blocks of cells jump between random brightnesses several times per unit
//   of time, softened by Turbulence. Lightning: jagged bolts with branches
//   strike along the axis at irregular times, with a sky flash and afterglow.
//
// The time grows by the speed step each frame and wraps to 0 above 1000; it
// is not saved, a clone takes it over. Every picture is a pure function of
// the time, the parameters and the cell, so a clone draws the same frames.
// The per-cell cache holds a hash of every cell of the picture (the grain of
// the flicker); setTmpShape and setPosition empty it and the next frame
// rebuilds it. While the preview benchmark runs, the
// sparks are left out and lightning strikes on every period, so each
// measured frame costs the same. Reading without a reader returns the effect
// unchanged; reading does not restart the animation. Values from files are
// kept as they are; the renderer limits them to -16..16 where they size
// counts, loops and clocks. On large maps the flame bodies (smooth at the
// cell scale) are computed on every other cell of a row and averaged in
// between; the sparks stay exact.

#include "ProceduralFamily.h"

#include <QPointer>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace fireenergy {

constexpr QLatin1String kSize("Size");
constexpr QLatin1String kTurbulence("Turbulence");
constexpr QLatin1String kHue("Hue");
constexpr QLatin1String kBrightness("Brightness");
constexpr QLatin1String kDetailA("DetailA");
constexpr QLatin1String kDetailB("DetailB");
constexpr QLatin1String kDirection("Direction");

enum Variant { Flame = 0, DualFlame = 1, Pulse = 2, Breath = 3, NoiseFlicker = 4, Lightning = 5 };

// The real-valued parameters, in panel and file order.
enum Param { Size = 0, Turbulence, Hue, Brightness, DetailA, DetailB, ParamCount };

} // namespace fireenergy

class FireEnergyEffectBase : public ProceduralEffectBase
{
public:
    ~FireEnergyEffectBase() override;

    // Draws one frame; false when nothing is bound or the layer was released
    // (the time then stays).
    bool RenderFrame() override;
    // d & 7, 0 meaning Y; the next frame starts from a cleared layer.
    void setDirection(int d) override;
    void setTmpShape(int*** buffer, int x, int y, int z) override;
    void setPosition(int x, int y, int z) override;
    void AnimateReset() override;
    void designerUi() override;

    // --- parameters -----------------------------------------------------------
    double parameter(fireenergy::Param p) const { return m_params.value(p); }
    // Goes through the panel control (value × 1000) as a file or clone does;
    // stored directly when the panel is gone.
    void setParameter(fireenergy::Param p, double value);
    double time() const { return m_time.load(); }
    void setTime(double t) { m_time.store(t); }
    // True until the next frame rebuilds the per-cell cache.
    bool cellCacheEmpty() const { return m_cacheStale.load(); }

    CSliderSpinbox* parameterControl(fireenergy::Param p) const { return m_params.control(p); }

protected:
    FireEnergyEffectBase(int rtype, const QString& englishTitle, int variant);

    QString familyName() const override;
    QStringList familyKeys() const override;
    void writeFamilyKeys(QXmlStreamWriter* writer) override;
    void readFamilyKey(const QString& name, const QString& text) override;
    void copyFamilyStateTo(ProceduralEffectBase* clone) override;
    void drawCover(QPixmap& cover) override;

private:
    void refreshLabels();
    void rebuildCellCache(int x, int y, int z);

    procedural::ParamBank m_params;
    std::atomic<double> m_time{0.0};
    std::atomic<bool> m_cacheStale{true};

    // Render thread only: the per-cell position hashes and per-row scratch.
    std::vector<std::uint32_t> m_cellHash;
    std::vector<float> m_scratch;

    procedural::AxisButtons m_axes;
};

class FlameEffect : public FireEnergyEffectBase
{
public:
    FlameEffect();
    ProceduralEffectBase* createInstance() override;
};

class DualFlameEffect : public FireEnergyEffectBase
{
public:
    DualFlameEffect();
    ProceduralEffectBase* createInstance() override;
};

class PulseEffect : public FireEnergyEffectBase
{
public:
    PulseEffect();
    ProceduralEffectBase* createInstance() override;
};

class BreathEffect : public FireEnergyEffectBase
{
public:
    BreathEffect();
    ProceduralEffectBase* createInstance() override;
};

class NoiseFlickerEffect : public FireEnergyEffectBase
{
public:
    NoiseFlickerEffect();
    ProceduralEffectBase* createInstance() override;
};

class LightningEffect : public FireEnergyEffectBase
{
public:
    LightningEffect();
    ProceduralEffectBase* createInstance() override;
};
