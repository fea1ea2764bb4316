#include "ExampleEffectPlugin.h"

#include "ExampleEffect.h"

QString ExampleEffectPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.example");
}

QString ExampleEffectPlugin::displayName() const
{
    return QStringLiteral("Example Effect");
}

QString ExampleEffectPlugin::category() const
{
    return QStringLiteral("common");
}

QPixmap ExampleEffectPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* ExampleEffectPlugin::create()
{
    return new ExampleEffect;
}

int ExampleEffectPlugin::legacyRType() const
{
    return 0;
}
