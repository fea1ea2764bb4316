#include "VududoZevPlugin.h"

#include "LanguageNotifier.h"
#include "PresetRegistry.h"
#include "VodovaVoziro.h"

QString VududoZevPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.vududozev.dll");
}

QString VududoZevPlugin::displayName() const
{
    return lumensdk::isChineseLanguage() ? QStringLiteral("极光实验室") : QStringLiteral("Vududo Zev");
}

QString VududoZevPlugin::category() const
{
    return QStringLiteral("aurora");
}

QPixmap VududoZevPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* VududoZevPlugin::create()
{
    return static_cast<IEffect*>(new VodovaVoziro(QStringLiteral("aurora"), 0));
}

int VududoZevPlugin::legacyRType() const
{
    return 76;
}

int VududoZevPlugin::presetCount() const
{
    return presetRegistry().size();
}

QString VududoZevPlugin::presetId(int index) const
{
    const PresetTable& registry = presetRegistry();
    return index >= 0 && index < registry.size() ? registry.at(index).id : QString();
}

QString VududoZevPlugin::presetName(int index) const
{
    const PresetTable& registry = presetRegistry();
    if (index < 0 || index >= registry.size())
        return QString();
    return lumensdk::isChineseLanguage() ? registry.at(index).nameZh : registry.at(index).nameEn;
}

QString VududoZevPlugin::presetCategory(int index) const
{
    const bool zh = lumensdk::isChineseLanguage();
    const int n = presetRegistry().size();
    if (index < 0 || index >= n)
        return QString();
    const QVector<PresetCategory> list = presetCategories(n);
    const int k = presetCategoryIndex(index, n);
    if (k < 0)
        return QString();
    return zh ? list.at(k).nameZh : list.at(k).nameEn;
}

IEffectBase* VududoZevPlugin::createPreset(int index)
{
    const QString presetIdText = presetId(index);
    if (presetIdText.isEmpty())
        return nullptr;
    return static_cast<IEffect*>(new VodovaVoziro(presetIdText, 1));
}
