#pragma once

#include "IEffectBase.h"

// The example's effect: implements only the root interface, so the program
// registers its plug-in but never lists, plays or saves it. One setting,
// the brightness, is saved and read.
class ExampleEffect : public IEffectBase
{
public:
    ExampleEffect() = default;

    QString effectId() override;
    QString title() override;
    bool RenderFrame() override;
    void StopPause(int) override;
    void StartContinue(int) override;
    bool isActive() override;
    ExampleEffect* cloneNewObj() override;
    ExampleEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    QString* WriteSettingOut(QXmlStreamWriter* writer) override;

    int brightness = 100;
    int frameCount = 0;
    bool active = false;
};
