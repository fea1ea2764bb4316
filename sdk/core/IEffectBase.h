#pragma once

// The root effect interface. Declared wholly here, with no code in Lumenkit,
// so that a plug-in whose effect implements only this interface needs
// nothing but Qt Core and Qt Gui. The order of the virtual functions is part
// of the binary contract with plug-in libraries: append, never reorder.

#include <QString>

class QXmlStreamReader;
class QXmlStreamWriter;

class IEffectBase
{
public:
    virtual ~IEffectBase() = default;

    virtual QString effectId() = 0;
    virtual QString title() = 0;
    virtual bool RenderFrame() = 0;
    virtual void StopPause(int) = 0;
    virtual void StartContinue(int) = 0;
    virtual bool isActive() = 0;
    // A new effect of the same kind and state, owned by the caller.
    virtual IEffectBase* cloneNewObj() = 0;
    // Reads the effect's saved settings; the effect itself, or null on failure.
    virtual IEffectBase* ReadSettingIn(QXmlStreamReader* reader) = 0;
    virtual QString* WriteSettingOut(QXmlStreamWriter* writer) = 0;
};
