#include "TestEffectPlugin.h"

class OtherAbiEffectPlugin : public TestEffectPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "otherabi.json")
};

#include "OtherAbiEffectPlugin.moc"
