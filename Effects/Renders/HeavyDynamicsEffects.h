#pragma once

// The heavy-dynamics family: Explosion Debris ("MADRIX Explosion"), Plasma
// Field, Fluid Flame, Fractal Lightning and Shock Shatter. Every picture is
// coloured from the family's colour table, edited in the shared "Color
// Table" window.
//
// Design (the settings below are part of the project file; keep the names):
//
//   key          type  default  panel (×1000)  role
//   "Speed"      real  600      0..9999 BPM    the family frame's speed
//   "Size"       real  0.5      50..1000       burst radius, plasma blob
//                                              size, flame height, bolt
//                                              width, shard size
//   "Density"    real  0.5      0..1000        debris count, plasma
//                                              complexity, fuel, bolt count,
//                                              share of shards that light
//   "Turbulence" real  0.5      0..1000        noise and warp of the picture,
//                                              jitter of the shards
//   "Brightness" real  1.0      50..2400       gain on the picture
//   "Decay"      real  0.5      0..1000        how fast debris, bolts and
//                                              shards fade; flame cooling
//   "DetailA"    real  0.5      0..1000        per variant (labels below)
//   "DetailB"    real  0.5      0..1000        per variant
//   "Colors"     text  per variant             the colour table: 8-digit hex
//                                              ARGB words joined by ","
//   "BurstBpm"   real  60       0..9999        Explosion Debris only: bursts
//                                              per minute (its own BPM)
//   "SpeedUnit"  "bpm"                         written last by the frame
//
//   variant              RType  default step  DetailA   DetailB
//   0 Explosion Debris   24     0.02          Gravity   Shock
//   1 Plasma Field       25     0.03          Contrast  Drift
//   2 Fluid Flame        26     0.03          Swirl     Rise
//   3 Fractal Lightning  27     0.025         Jagged    Glow
//   4 Shock Shatter      28     0.015         Cracks    Spread
//
// Explosion Debris keeps a BPM of its own, the burst tempo: setSpeed() and
// cSpeed() address it (a value of 2 or less is a raw step, as in the frame's
// rule, converted with the base step), so a music timeline that passes its
// BPM sets off one explosion per beat, counted at the engine's nominal 40
// frames a second. The frame's Speed control and "Speed" keep the pace of
// the flying debris. While a file is read, "Speed" always goes to the frame.
//
// Pictures: Explosion Debris: a fireball with a shock ring at a random spot
// per burst, debris flying out on ballistic paths with trails and falling
// with Gravity. Plasma Field: sums of sine waves over the map cycling
// through the table. Fluid Flame: domain-warped fractal noise rising like
// burning gas. Fractal Lightning: bolts built by recursive midpoint
// displacement with forks, flickering and fading. Shock Shatter: an impact
// sends a shock ring over a pane of Voronoi shards that light up, crack and
// fade one by one.
//
// The time grows by the speed step each frame and wraps to 0 above 1000;
// AnimateReset (also at the end of construction) sets both clocks to 0. A
// clone takes both clocks over. On maps of several planes the geometric
// pictures (explosion, lightning, shatter) repeat on every plane; the noise
// pictures drift through them. Reading without a reader returns the effect
// unchanged; a "Colors" text without any colour keeps the current table.
// Values from files are kept as they are; the renderer limits them to
// -16..16 (bolt width and glow further) where they size counts, loops,
// buffers and clocks.

#include "ProceduralFamily.h"

#include <QPointer>
#include <QRgb>

#include <array>
#include <atomic>
#include <vector>

class ColorList;
class QPushButton;

namespace heavydynamics {

constexpr QLatin1String kSize("Size");
constexpr QLatin1String kDensity("Density");
constexpr QLatin1String kTurbulence("Turbulence");
constexpr QLatin1String kBrightness("Brightness");
constexpr QLatin1String kDecay("Decay");
constexpr QLatin1String kDetailA("DetailA");
constexpr QLatin1String kDetailB("DetailB");
constexpr QLatin1String kColors("Colors");
constexpr QLatin1String kBurstBpm("BurstBpm");

enum Variant { ExplosionDebris = 0, PlasmaField = 1, FluidFlame = 2, FractalLightning = 3, ShockShatter = 4 };

enum Param { Size = 0, Density, Turbulence, Brightness, Decay, DetailA, DetailB, ParamCount };

// The text of a colour table as "Colors" holds it, and back; unreadable
// words are skipped. Only the first lumensdk::kMaxPaletteColours words are
// read; *total gets the count of all of them.
QString colorsText(const QVector<unsigned int>& colours);
QVector<unsigned int> colorsFromText(const QString& text, int* total = nullptr);

// A line segment of a lightning bolt, in cells, with its weight.
struct Segment
{
    float x0, y0, x1, y1, weight;
};

} // namespace heavydynamics

class HeavyDynamicsEffectBase : public ProceduralEffectBase
{
public:
    ~HeavyDynamicsEffectBase() override;

    bool RenderFrame() override;
    // Explosion Debris: the burst BPM; the others: the frame's rule.
    void setSpeed(double value) override;
    double cSpeed() override;
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    void AnimateReset() override;
    void designerUi() override;

    // --- parameters -----------------------------------------------------------
    double parameter(heavydynamics::Param p) const { return m_params.value(p); }
    void setParameter(heavydynamics::Param p, double value);
    QVector<unsigned int> palette() const { return coloursSnapshot(m_palette); }
    // An empty list is ignored (a table always has a colour).
    void setPalette(const QVector<unsigned int>& colours);
    double burstBpm() const { return m_burstBpm.load(); }
    double time() const { return m_time.load(); }
    void setTime(double t) { m_time.store(t); }
    double burstClock() const { return m_burstClock.load(); }

    CSliderSpinbox* parameterControl(heavydynamics::Param p) const { return m_params.control(p); }
    CSliderSpinbox* burstControl() const;
    ColorList* colourTable() const;

protected:
    HeavyDynamicsEffectBase(int rtype, const QString& englishTitle, int variant);

    QString familyName() const override;
    QStringList familyKeys() const override;
    void writeFamilyKeys(QXmlStreamWriter* writer) override;
    void readFamilyKey(const QString& name, const QString& text) override;
    void copyFamilyStateTo(ProceduralEffectBase* clone) override;
    void drawCover(QPixmap& cover) override;

private:
    void refreshLabels();
    void setBurstBpm(double bpm);

    procedural::ParamBank m_params;
    QVector<unsigned int> m_palette;  // under the settings lock
    std::atomic<double> m_burstBpm{60.0};
    std::atomic<double> m_time{0.0};
    std::atomic<double> m_burstClock{0.0};
    bool m_reading = false;

    // Render thread only.
    std::vector<float> m_field;
    std::vector<heavydynamics::Segment> m_segments;

    QPointer<CSliderSpinbox> m_burstControl;
    QPointer<QPushButton> m_tableButton;
    QPointer<ColorList> m_table;
};

class ExplosionDebrisEffect : public HeavyDynamicsEffectBase
{
public:
    ExplosionDebrisEffect();
    ProceduralEffectBase* createInstance() override;
};

class PlasmaFieldEffect : public HeavyDynamicsEffectBase
{
public:
    PlasmaFieldEffect();
    ProceduralEffectBase* createInstance() override;
};

class FluidFlameEffect : public HeavyDynamicsEffectBase
{
public:
    FluidFlameEffect();
    ProceduralEffectBase* createInstance() override;
};

class FractalLightningEffect : public HeavyDynamicsEffectBase
{
public:
    FractalLightningEffect();
    ProceduralEffectBase* createInstance() override;
};

class ShockShatterEffect : public HeavyDynamicsEffectBase
{
public:
    ShockShatterEffect();
    ProceduralEffectBase* createInstance() override;
};
