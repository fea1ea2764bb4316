#include "EffectsGlobal.h"

#include <QXmlStreamReader>

namespace fxcolour {

const QString kItemElement = QStringLiteral("RItem");
const QString kSpeedUnitElement = QStringLiteral("SpeedUnit");
const QString kSpeedUnitBpm = QStringLiteral("bpm");

FrameView takeFrameView(const IEffect* effect)
{
    FrameView v;
    IEffect::SettingsLock lock = effect->lockSettings();
    v.buffer = effect->layerBuffer;
    v.x = effect->sizeX;
    v.y = effect->sizeY;
    v.z = effect->sizeZ;
    v.px = effect->mapPos.x();
    v.py = effect->mapPos.y();
    v.pz = effect->mapPos.z();
    v.opacity = effect->opacity;
    if (!v.buffer || v.x <= 0 || v.y <= 0 || v.z <= 0)
        v.buffer = nullptr;
    return v;
}

bool isReleased(const IEffect* effect)
{
    IEffect::SettingsLock lock = effect->lockSettings();
    return effect->spareFlag;
}

void markReleased(IEffect* effect)
{
    IEffect::SettingsLock lock = effect->lockSettings();
    effect->spareFlag = true;
}

QString readElementText(QXmlStreamReader* reader)
{
    return reader->readElementText(QXmlStreamReader::SkipChildElements);
}

} // namespace fxcolour
