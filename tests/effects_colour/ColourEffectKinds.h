#pragma once

// The colour effects under test, one row per kind, and how each renders a
// frame that shows something.

#include "ColourTestSupport.h"

#include "CSingleColor.h"
#include "CSliderSpinbox.h"
#include "GradualChange.h"
#include "MagicEllipsoid.h"
#include "RainBow.h"
#include "SnowDropEffect.h"
#include "TextFiledsEffect.h"

#include <QSpinBox>

#include <functional>
#include <ostream>

namespace colourtest {

struct EffectKind
{
    const char* name;
    int rtype;
    const char* englishTitle;
    std::function<IRender*()> make;
    // Moves the settings away from their defaults.
    std::function<void(IRender*)> configure;
    // Makes a clone's random source agree with its original (null: nothing random).
    std::function<void(IRender*)> seed;
};

inline void PrintTo(const EffectKind& k, std::ostream* os)
{
    *os << k.name;
}

// Renders until the effect has written a frame (the meteor's first frames
// only start its worker). True when a frame was written.
inline bool renderShown(IRender* effect)
{
    auto* meteor = dynamic_cast<SnowDropEffect*>(effect);
    if (!meteor) {
        effect->RenderFrame();
        return true;
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!waitFor([meteor] { return meteor->workerIdle(); }))
            return false;
        if (meteor->RenderFrame())
            return waitFor([meteor] { return meteor->workerIdle(); });
    }
    return false;
}

inline std::vector<EffectKind> colourKinds()
{
    return {
        {"SingleColor", 2, "Color", [] { return new CSingleColor; },
         [](IRender* e) {
             auto* c = static_cast<CSingleColor*>(e);
             c->channelControl(0)->setVal(10);
             c->channelControl(1)->setVal(200);
             c->channelControl(2)->setVal(30);
             e->setOpacity(200);
         },
         {}},
        {"RainBow", 6, "Color Change", [] { return new RainBow(nullptr); },
         [](IRender* e) {
             QVector<unsigned int> list = {0xFF102030u, 0xFFF0E0D0u, 0xFF00FF00u};
             e->setVectorColor(&list);
             static_cast<RainBow*>(e)->setBpm(1200);
         },
         {}},
        {"SnowDrop", 3, "Meteor", [] { return new SnowDropEffect; },
         [](IRender* e) {
             auto* m = static_cast<SnowDropEffect*>(e);
             e->setSpeed(1.5);
             m->setDriftStep(0.25);
             m->setDensity(3);
             m->setTrailLength(3);
             m->setPointCount(12);
             m->setBackgroundClear(false);
         },
         [](IRender* e) { static_cast<SnowDropEffect*>(e)->setRandomSeed(7); }},
        {"MagicEllipsoid", 5, "Magic Ellipsoid", [] { return new MagicEllipsoid; },
         [](IRender* e) {
             auto* m = static_cast<MagicEllipsoid*>(e);
             m->setRadii(0, 4, 3, 2);
             m->setRadii(1, 1.5f, 1, 1);
             m->setScale(1, 0.5);
             m->setArea(MagicEllipsoid::ArU3, false);
             m->setMotionType(4);
             m->setBpm(1200);
             m->setOpacity(90);
         },
         {}},
        {"GradualChange", 1, "Color Scroll", [] { return new GradualChange; },
         [](IRender* e) {
             auto* g = static_cast<GradualChange*>(e);
             g->setBpm(900);
             g->setStepWidth(3.5);
             g->setColourWidth(40);
             g->setCrossWidthPercent(30);
             g->setShiftPercent(20);
             g->setGradient(true);
             g->setDirection(2);
             g->setCrossMode(true);
             QVector<unsigned int> pal = {0xFF112233u, 0xFF445566u, 0xFFFF8000u};
             g->setVectorColor(&pal);
         },
         {}},
        {"TextFileds", 4, "Live Text", [] { return new TextFiledsEffect; },
         [](IRender* e) {
             auto* t = static_cast<TextFiledsEffect*>(e);
             t->setText(QStringLiteral("Hi 42"));
             t->setBackgroundClear(true);
             t->setTextColour(QColor(250, 200, 10));
             t->setDirection(3);
             t->setSpeed(0.005);
             QFont f(QStringLiteral("DejaVu Sans"));
             f.setPointSize(7);
             t->setTextFont(f);
         },
         {}},
    };
}

} // namespace colourtest
