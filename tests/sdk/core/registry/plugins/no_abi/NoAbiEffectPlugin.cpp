// An effect plug-in whose metadata does not say which ABI it was built for.
#include "TestEffectPluginBase.h"

class NoAbiEffectPlugin : public TestEffectPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "metadata.json")
public:
    NoAbiEffectPlugin()
        : TestEffectPluginBase(QStringLiteral("com.revudazede.effects.testnoabi.dll"), QStringLiteral("common"), 3)
    {
    }
};

#include "NoAbiEffectPlugin.moc"
