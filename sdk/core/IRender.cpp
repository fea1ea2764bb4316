// The two concrete effect bases: IRender (pixel effects) and IVRender (video
// effects).
#include "IEffect.h"

#include <QDebug>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cmath>

IRender::IRender()
    : frameCounter(0)
    , direction(0)
    , renderSpare(0)
    , playTime(10)
    , speed(0.0)
    , baseSpeed(0.05)
    , bpm(kEffectDefaultBpm)
{
}

IRender::~IRender()
{
    if (effectsAppClosing())
        return;
    detachMapPreviewUi();
    if (settingsPanel) {
        QWidget* panel = settingsPanel;
        panel->disconnect();
        panel->setParent(nullptr);
        panel->deleteLater();
        settingsPanel = nullptr;
        mapButton = nullptr;
        panelLayout = nullptr;
        opacityControl = nullptr;
    }
}

bool IRender::RenderFrame()
{
    return IEffect::RenderFrame();
}

void IRender::StopPause(int)
{
}

void IRender::StartContinue(int)
{
}

bool IRender::isActive()
{
    return false;
}

IEffect* IRender::cloneNewObj()
{
    qDebug() << "need chlid finish";
    return nullptr;
}

IEffect* IRender::ReadSettingIn(QXmlStreamReader* reader)
{
    return IEffect::ReadSettingIn(reader);
}

QString* IRender::WriteSettingOut(QXmlStreamWriter* writer)
{
    return IEffect::WriteSettingOut(writer);
}

QPixmap IRender::coverPixmap()
{
    QPixmap cover(100, 67);
    cover.fill(Qt::gray);
    return cover;
}

QString IRender::effectTitle()
{
    titleText = QStringLiteral("Not Set");
    return titleText;
}

void IRender::SetRPlayTime(int time)
{
    SettingsLock lock = lockSettings();
    playTime = time;
}

int IRender::RPlayTime()
{
    SettingsLock lock = lockSettings();
    return playTime;
}

void IRender::setPosition(int x, int y, int z)
{
    IEffect::setPosition(x, y, z);
}

void IRender::freeMyObject()
{
}

void IRender::designerUi()
{
    IEffect::designerUi();
}

void IRender::setSpeed(double value)
{
    SettingsLock lock = lockSettings();
    speed = value;
}

void IRender::setDirection(int)
{
}

double IRender::cSpeed()
{
    SettingsLock lock = lockSettings();
    return speed;
}

void IRender::setVectorColor(QVector<unsigned int>*)
{
}

void IRender::setSpeedOnBpmScale(double value)
{
    SettingsLock lock = lockSettings();
    if (std::isnan(value))
        value = 0.0;
    double beats = value;
    if (value <= 2.0 && baseSpeed > 1e-9)
        beats = value / baseSpeed * kEffectDefaultBpm;
    beats = std::clamp(beats, 0.0, kEffectMaxBpm);
    bpm = beats;
    speed = beats > 0.0 ? std::min(beats / kEffectDefaultBpm, kEffectBpmCapMul) * baseSpeed : 0.0;
}

IVRender::IVRender() = default;

IVRender::~IVRender() = default;

void IVRender::freeMyObject()
{
}
