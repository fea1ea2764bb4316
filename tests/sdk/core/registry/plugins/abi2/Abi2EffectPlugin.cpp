// An effect plug-in built for a newer SDK ABI.
#include "TestEffectPluginBase.h"

class Abi2EffectPlugin : public TestEffectPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "metadata.json")
public:
    Abi2EffectPlugin()
        : TestEffectPluginBase(QStringLiteral("com.revudazede.effects.testabi2.dll"), QStringLiteral("common"), 2)
    {
    }
};

#include "Abi2EffectPlugin.moc"
