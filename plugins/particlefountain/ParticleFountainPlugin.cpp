#include "ParticleFountainPlugin.h"

#include "ParticleBurstEffects.h"

QString ParticleFountainPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.particlefountain.dll");
}

QString ParticleFountainPlugin::displayName() const
{
    return QStringLiteral("Particle Fountain (DLL)");
}

QString ParticleFountainPlugin::category() const
{
    return QStringLiteral("particle");
}

QPixmap ParticleFountainPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* ParticleFountainPlugin::create()
{
    return static_cast<IEffect*>(new ParticleFountainEffect);
}

int ParticleFountainPlugin::legacyRType() const
{
    return 11;
}
