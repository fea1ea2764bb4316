#pragma once

// Shared by the particle burst tests: the table of the family's effects,
// with the helpers shared by all effect family tests.
#include "EffectFamilyTestSupport.h"
#include "ParticleBurstEffects.h"

#include <functional>
#include <ostream>
#include <vector>

namespace particletest {

using namespace effecttest;

struct Kind
{
    const char* name;
    int rtype;
    int variant;
    const char* title;
    const char* chineseTitle;
    double defaultStep;
    int count;
    double params[particleburst::ParamCount];
    const char* sizeLabel;
    const char* detailA;
    const char* detailB;
    std::function<ParticleBurstEffectBase*()> make;
    const char* pluginWord;
};

inline void PrintTo(const Kind& k, std::ostream* os)
{
    *os << k.name;
}

inline const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> table = {
        {"Firework", 10, 0, "Firework", "烟花", 0.06, 64, {0.58, 0.78, 0.48, 1.7, 0.52, 0.66, 0.58}, "Size", "Burst",
         "Ember", [] { return new FireworkEffect; }, "firework"},
        {"ParticleFountain", 11, 1, "Particle Fountain", "粒子喷泉", 0.05, 160, {0.45, 0.7, 0.35, 1.7, 0.92, 0.78, 0.72},
         "Wall Width", "Nozzle", "Spray", [] { return new ParticleFountainEffect; }, "particlefountain"},
        {"CometTrail", 20, 2, "Comet Trail", "彗星尾迹", 0.04, 36, {0.45, 0.7, 0.35, 1.35, 0.35, 0.55, 0.45}, "Size",
         "Core", "Tail", [] { return new CometTrailEffect; }, "comettrail"},
        {"StarField", 19, 3, "Star Field", "星野", 0.03, 60, {0.45, 0.7, 0.35, 1.35, 0.35, 0.55, 0.45}, "Size",
         "Density", "Twinkle", [] { return new StarFieldEffect; }, "starfield"},
        {"RainDrop", 23, 4, "Rain Drop", "雨滴", 0.07, 220, {0.45, 0.7, 0.35, 1.6, 1.0, 0.58, 0.78}, "Rain Width",
         "Wind", "Streak", [] { return new RainDropEffect; }, "raindrop"},
    };
    return table;
}

using EffectPtr = Owned<ParticleBurstEffectBase>;
using AnyEffectPtr = Owned<IEffect>;

} // namespace particletest
