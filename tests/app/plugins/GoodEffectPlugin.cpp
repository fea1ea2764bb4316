#include "TestEffectPlugin.h"

class GoodEffectPlugin : public TestEffectPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "good.json")
};

#include "GoodEffectPlugin.moc"
