#pragma once

// The particle burst family: Firework, Particle Fountain, Comet Trail, Star
// Field and Rain Drop. One simulation moves a pool of particles every frame
// and plots each live one, usually with a fading trail, into a layer that
// starts each frame cleared; the variant index picks how particles are born,
// move and die.
//
// Threads: the pool, the clock, the comet head, the burst and the random
// generator belong to the render thread. The GUI thread never touches them:
// a restart (direction, reading, cloning, AnimateReset) or a new particle
// count is only requested there and applied at the start of the next frame,
// so no pool is emptied or resized while a frame walks it.

#include "ProceduralFamily.h"

#include <QColor>
#include <QPointer>
#include <QRgb>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class QLabel;
class QSpinBox;

namespace particleburst {

// Element names of the family's settings, in writing order after "Speed".
constexpr QLatin1String kSpread("Spread");
constexpr QLatin1String kEnergy("Energy");
constexpr QLatin1String kTail("Tail");
constexpr QLatin1String kBrightness("Brightness");
constexpr QLatin1String kSize("Size");
constexpr QLatin1String kDetailA("DetailA");
constexpr QLatin1String kDetailB("DetailB");
constexpr QLatin1String kCount("Count");
constexpr QLatin1String kDirection("Direction");

enum Variant { Firework = 0, ParticleFountain = 1, CometTrail = 2, StarField = 3, RainDrop = 4 };

// The real-valued parameters, in panel and file order.
enum Param { Spread = 0, Energy, Tail, Brightness, Size, DetailA, DetailB, ParamCount };

// The Count box's range; the pool itself may grow to kMaxPool.
constexpr int kMinCount = 6;
constexpr int kMaxCount = 200;
constexpr int kMaxPool = 2400;

// A small, fast generator (xoshiro256**): one per effect, so that a seeded
// effect and its clone draw the same particles.
class Random
{
public:
    explicit Random(std::uint64_t seed = 1) { seed64(seed); }
    void seed64(std::uint64_t seed);
    // Uniform in [0, 1).
    double real();
    // Uniform in [0, n).
    int below(int n);

private:
    std::uint64_t next();
    std::uint64_t m_s[4];
};

} // namespace particleburst

class ParticleBurstEffectBase : public ProceduralEffectBase
{
public:
    struct Particle
    {
        float position[3] = {0.0f, 0.0f, 0.0f};  // cells; may lie outside the layer
        float velocity[3] = {0.0f, 0.0f, 0.0f};  // cells per simulation unit
        QRgb colour = 0xFF000000u;
        double life = 0.0;                       // dead at 0 or below
        double brightness = 0.0;
    };

    ~ParticleBurstEffectBase() override;

    // Clears the layer and runs one simulation step; false when nothing is
    // bound, a size is 0 or the layer was released (the clock then stays).
    bool RenderFrame() override;
    // d & 7, 0 meaning Y; restarts the simulation.
    void setDirection(int d) override;
    // Requests a restart at the start of the next frame and a cleared layer.
    void AnimateReset() override;
    void designerUi() override;
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;

    // --- parameters -----------------------------------------------------------
    double parameter(particleburst::Param p) const { return m_params.value(p); }
    // Goes through the panel control (value × 1000) as a file or clone does;
    // stored directly when the panel is gone. Never clamped.
    void setParameter(particleburst::Param p, double value);
    int count() const { return m_count.load(); }
    // Through the Count box (6..200), as a file or clone does: the count
    // follows only when the box's value changes.
    void setCountThroughBox(int n);

    // --- simulation, as the render thread last left it ---------------------------
    double time() const { return m_time.load(); }
    // Sets the clock between frames (a restart still sets it to 0).
    void setTime(double t) { m_time.store(t); }
    int poolSize() const { return m_poolSize.load(); }
    // Seeds the generator and restarts with the next frame; clones keep it.
    void setRandomSeed(std::uint64_t seed);
    std::uint64_t randomSeed() const { return m_seed.load(); }

    // --- panel (for the language switch and tests) ---------------------------------
    CSliderSpinbox* parameterControl(particleburst::Param p) const { return m_params.control(p); }
    QSpinBox* countBox() const;
    QString directionButtonText(int axis) const { return m_axes.buttonText(axis); }

protected:
    ParticleBurstEffectBase(int rtype, const QString& englishTitle, int variant);

    QString familyName() const override;
    QStringList familyKeys() const override;
    void writeFamilyKeys(QXmlStreamWriter* writer) override;
    void readFamilyKey(const QString& name, const QString& text) override;
    void copyFamilyStateTo(ProceduralEffectBase* clone) override;
    void drawCover(QPixmap& cover) override;

private:
    // Everything a step reads, loaded once at its start.
    struct Step
    {
        int*** buffer;
        int dims[3];       // X, Y, Z
        int offset[3];     // map position, whole cells
        int opacity;
        int main, c1, c2;  // axis indexes
        double L, L1, L2;
        double mainScale;
        double k;          // movement per frame
        double stepSize;   // clock advance per frame
        double fade;
        double bandLo, bandHi;
        double p[particleburst::ParamCount];
        int count;
        int variant;
        // plotting
        int radius;
        double colourGain;
        double ringFall;
        double trailReach;  // d × length of a trail
    };

    void refreshLabels();

    // Render thread only.
    void restart(const Step& s);
    void resizePool(const Step& s);
    void startBurst(const Step& s);
    void respawnParticle(const Step& s, Particle& p);
    void plotParticle(const Step& s, const float* position, QRgb colour, double intensity) const;
    void drawTrail(const Step& s, const Particle& p, int segments) const;
    void stepSimulation(const Step& s);
    double bandCoordinate(const Step& s, int axis);

    procedural::ParamBank m_params;
    std::atomic<int> m_count{40};
    std::atomic<bool> m_restartPending{true};
    std::atomic<std::uint64_t> m_seed{1};
    std::atomic<double> m_time{0.0};
    std::atomic<int> m_poolSize{0};

    // Render thread only.
    std::vector<Particle> m_particles;
    float m_head[3] = {0.0f, 0.0f, 0.0f};
    float m_burstCentre[3] = {0.0f, 0.0f, 0.0f};
    QColor m_burstColour;
    particleburst::Random m_random;

    QPointer<QSpinBox> m_countBox;
    QPointer<QLabel> m_countLabel;
    procedural::AxisButtons m_axes;
};

class FireworkEffect : public ParticleBurstEffectBase
{
public:
    FireworkEffect();
    ProceduralEffectBase* createInstance() override;
};

class ParticleFountainEffect : public ParticleBurstEffectBase
{
public:
    ParticleFountainEffect();
    ProceduralEffectBase* createInstance() override;
};

class CometTrailEffect : public ParticleBurstEffectBase
{
public:
    CometTrailEffect();
    ProceduralEffectBase* createInstance() override;
};

class StarFieldEffect : public ParticleBurstEffectBase
{
public:
    StarFieldEffect();
    ProceduralEffectBase* createInstance() override;
};

class RainDropEffect : public ParticleBurstEffectBase
{
public:
    RainDropEffect();
    ProceduralEffectBase* createInstance() override;
};
