// A library that loads and offers nothing: its plug-in claims the category
// it is built with (OFFERING_CATEGORY) and makes no effect. Built with
// OFFERING_PRESETS it also lists presets, none of which makes an effect.
#include "PluginInterfaces.h"

#include <QObject>

class NothingEffectPlugin : public QObject,
                            public IEffectPlugin
#ifdef OFFERING_PRESETS
    ,
                            public IEffectPresetPlugin
#endif
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "metadata.json")
#ifdef OFFERING_PRESETS
    Q_INTERFACES(IEffectPlugin IEffectPresetPlugin)
#else
    Q_INTERFACES(IEffectPlugin)
#endif
public:
    QString id() const override { return QStringLiteral("com.revudazede.effects.offersnothing.dll"); }
    QString displayName() const override { return QStringLiteral("Offers Nothing (DLL)"); }
    QString category() const override { return QStringLiteral(OFFERING_CATEGORY); }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override { return nullptr; }
    int legacyRType() const override { return 0; }
#ifdef OFFERING_PRESETS
    int presetCount() const override { return 3; }
    QString presetId(int index) const override
    {
        return index >= 0 && index < 3 ? QStringLiteral("nothing.%1").arg(index) : QString();
    }
    QString presetName(int index) const override { return presetId(index); }
    QString presetCategory(int) const override { return QStringLiteral("Nothing"); }
    IEffectBase* createPreset(int) override { return nullptr; }
#endif
};

#include "NothingEffectPlugin.moc"
