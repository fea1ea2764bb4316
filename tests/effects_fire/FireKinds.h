#pragma once

// The eleven effects of the fire-and-energy and heavy-dynamics families, as
// the tests go through them.

#include "FireEnergyEffects.h"
#include "HeavyDynamicsEffects.h"

#include <functional>
#include <ostream>

namespace fire_test {

enum class Family { Fire, Heavy };

struct Kind
{
    const char* name;
    Family family;
    int rtype;
    int variant;
    const char* title;
    const char* chineseTitle;
    double defaultStep;
    std::function<ProceduralEffectBase*()> make;
    const char* pluginWord; // its library's row in the table of libraries
    const char* detailA;  // English label of DetailA
};

inline void PrintTo(const Kind& k, std::ostream* os)
{
    *os << k.name;
}

inline const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> all = {
        {"Flame", Family::Fire, 8, 0, "Flame", "火焰", 0.03, [] { return new FlameEffect; }, "flame",
         "Flicker"},
        {"DualFlame", Family::Fire, 9, 1, "Dual Flame", "双火焰", 0.03, [] { return new DualFlameEffect; },
         "dualflame", "Flicker"},
        {"Pulse", Family::Fire, 14, 2, "Pulse", "脉冲", 0.02, [] { return new PulseEffect; }, "pulse",
         "Rings"},
        {"Breath", Family::Fire, 15, 3, "Breath", "呼吸", 0.012, [] { return new BreathEffect; }, "breath",
         "Depth"},
        {"NoiseFlicker", Family::Fire, 21, 4, "Noise Flicker", "噪点闪烁", 0.05,
         [] { return new NoiseFlickerEffect; }, "noiseflicker", "Rate"},
        {"Lightning", Family::Fire, 16, 5, "Lightning", "闪电", 0.02, [] { return new LightningEffect; },
         "lightning", "Strikes"},
        {"ExplosionDebris", Family::Heavy, 24, 0, "MADRIX Explosion", "MADRIX 爆炸", 0.02,
         [] { return new ExplosionDebrisEffect; }, "explosiondebris", "Gravity"},
        {"PlasmaField", Family::Heavy, 25, 1, "Plasma Field", "等离子场", 0.03, [] { return new PlasmaFieldEffect; },
         "plasmafield", "Contrast"},
        {"FluidFlame", Family::Heavy, 26, 2, "Fluid Flame", "流体火焰", 0.03, [] { return new FluidFlameEffect; },
         "fluidflame", "Swirl"},
        {"FractalLightning", Family::Heavy, 27, 3, "Fractal Lightning", "分形闪电", 0.025,
         [] { return new FractalLightningEffect; }, "fractallightning", "Jagged"},
        {"ShockShatter", Family::Heavy, 28, 4, "Shock Shatter", "冲击碎裂", 0.015,
         [] { return new ShockShatterEffect; }, "shockshatter", "Cracks"},
    };
    return all;
}

} // namespace fire_test
