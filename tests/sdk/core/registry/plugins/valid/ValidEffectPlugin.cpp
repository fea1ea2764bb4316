// A well-formed effect plug-in that also offers two presets.
#include "TestEffectPluginBase.h"

class ValidEffectPlugin : public TestEffectPluginBase, public IEffectPresetPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "metadata.json")
    Q_INTERFACES(IEffectPlugin IEffectPresetPlugin)
public:
    ValidEffectPlugin()
        : TestEffectPluginBase(QStringLiteral("com.revudazede.effects.testvalid.dll"), QStringLiteral("stage"), 97)
    {
    }

    int presetCount() const override { return 2; }
    QString presetId(int index) const override
    {
        return index >= 0 && index < 2 ? QStringLiteral("preset.%1").arg(index) : QString();
    }
    QString presetName(int index) const override { return presetId(index); }
    QString presetCategory(int) const override { return QStringLiteral("Test"); }
    IEffectBase* createPreset(int) override { return nullptr; }
};

#include "ValidEffectPlugin.moc"
