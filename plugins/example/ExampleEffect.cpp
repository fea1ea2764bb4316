#include "ExampleEffect.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

QString ExampleEffect::effectId()
{
    return QStringLiteral("com.revudazede.effects.example");
}

QString ExampleEffect::title()
{
    return QStringLiteral("Example Effect");
}

bool ExampleEffect::RenderFrame()
{
    // Draws nothing; counts every call, running or not.
    ++frameCount;
    return true;
}

void ExampleEffect::StopPause(int)
{
    active = false;
}

void ExampleEffect::StartContinue(int)
{
    active = true;
}

bool ExampleEffect::isActive()
{
    return active;
}

ExampleEffect* ExampleEffect::cloneNewObj()
{
    ExampleEffect* copy = new ExampleEffect;
    copy->brightness = brightness;
    copy->frameCount = frameCount;
    copy->active = active;
    return copy;
}

ExampleEffect* ExampleEffect::ReadSettingIn(QXmlStreamReader* reader)
{
    if (!reader)
        return this;
    const QStringRef text = reader->attributes().value(QLatin1String("brightness"));
    if (!text.isEmpty()) {
        bool ok = false;
        const int value = text.toInt(&ok, 10);
        brightness = ok ? value : 0;
    }
    return this;
}

QString* ExampleEffect::WriteSettingOut(QXmlStreamWriter* writer)
{
    if (writer)
        writer->writeAttribute(QStringLiteral("brightness"), QString::number(brightness));
    return nullptr;
}
