#include "MatrixBlinderPlugin.h"

#include "StageLightingEffects.h"

QString MatrixBlinderPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.matrixblinder.dll");
}

QString MatrixBlinderPlugin::displayName() const
{
    return QStringLiteral("Matrix Blinder (DLL)");
}

QString MatrixBlinderPlugin::category() const
{
    return QStringLiteral("stage");
}

QPixmap MatrixBlinderPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* MatrixBlinderPlugin::create()
{
    return static_cast<IEffect*>(new MatrixBlinderEffect);
}

int MatrixBlinderPlugin::legacyRType() const
{
    return 33;
}
