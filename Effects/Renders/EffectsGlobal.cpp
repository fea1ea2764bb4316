#include "EffectsGlobal.h"

#include <QLinearGradient>
#include <QPainter>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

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

BpmStep bpmStep(double beats, double base)
{
    double factor = 0.0;
    if (std::isnan(beats))
        beats = 0.0;
    if (beats > IRender::kEffectMaxBpm) {
        beats = IRender::kEffectMaxBpm;
        factor = 16.665;
    } else if (beats > 0.0) {
        factor = beats / IRender::kEffectDefaultBpm;
    } else {
        beats = 0.0;
    }
    return {beats, std::max(0.0, std::min(base * factor, IRender::kEffectBpmCapMul * base))};
}

BpmStep applyBpm(IRender* effect, double beats, std::atomic<double>* step)
{
    IEffect::SettingsLock lock = effect->lockSettings();
    const BpmStep s = bpmStep(beats, effect->baseSpeed);
    effect->bpm = s.bpm;
    effect->speed = s.step;
    if (step)
        step->store(s.step);
    return s;
}

QPixmap gradientCover(const QColor& fill, const QColor& from, const QColor& to)
{
    QPixmap pix(100, 67);
    pix.fill(fill);
    QPainter painter(&pix);
    QLinearGradient g(0, 0, pix.width(), pix.height());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    painter.fillRect(pix.rect(), g);
    return pix;
}

double speedAsBpm(const IRender* effect, double value)
{
    double base = 0.0;
    {
        IEffect::SettingsLock lock = effect->lockSettings();
        base = effect->baseSpeed;
    }
    if (value <= 2.0 && base > 1e-9)
        return value / base * IRender::kEffectDefaultBpm;
    return value;
}

void copyCommonAndPosition(IEffect* from, IEffect* to)
{
    from->copyCommonSettingsTo(to);
    const QVector3D p = from->mapPosition();
    to->setPosition(int(p.x()), int(p.y()), int(p.z()));
}

} // namespace fxcolour
