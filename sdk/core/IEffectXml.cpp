// The shared part of an effect layer's RItem element: writer and reader.
#include "IEffect.h"

#include "RItemXml.h"

#include <QDebug>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace {

// The map dialog offers at most this many tiles; the post-processing runs a
// loop over the tiles for every lamp cell, so a file cannot ask for more.
constexpr int kMaxTileCount = 100;

QString number6(double value)
{
    return QString::number(value, 'g', 6);
}

QString triple(const double* v)
{
    return QStringLiteral("%1,%2,%3").arg(number6(v[0]), number6(v[1]), number6(v[2]));
}

// Decimal integer; text that is not one reads as 0.
int readInt(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Decimal number (C locale); text that is not a finite number reads as 0.
double readDouble(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

bool readTriple(const QString& text, double* out)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = readDouble(parts.at(i));
    return true;
}

bool readModeTriple(const QString& text, int* out)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = readInt(parts.at(i)) > 0 ? 1 : 0;
    return true;
}

bool isSharedElement(const QStringRef& name)
{
    return RItemXml::isSharedSetting(name);
}

} // namespace

QString* IEffect::WriteSettingOut(QXmlStreamWriter* w)
{
    if (!w)
        return nullptr;

    const int type = getRType();
    const QVector3D pos = mapPosition();
    const int brightness = outputBrightness();
    lumensdk::CommonFxSettings s;
    int alpha = 0;
    int blend = 0;
    {
        SettingsLock lock = lockSettings();
        s = commonFxSettingsLocked();
        alpha = opacity;
        blend = LayerBlendMode;
    }

    w->writeStartElement(RItemXml::Element);
    if (type > RItemXml::kMaxPlainRType)
        w->writeAttribute(RItemXml::VRType, QString::number(type));
    else
        w->writeAttribute(RItemXml::RType, QString::number(type));
    w->writeAttribute(RItemXml::MapPos, QStringLiteral("%1,%2,%3")
                                            .arg(number6(pos.x()), number6(pos.y()), number6(pos.z())));

    auto writeInt = [w](QLatin1String name, int value) {
        w->writeTextElement(name, QString::number(value));
    };
    writeInt(RItemXml::Alpha, alpha);
    writeInt(RItemXml::OutputBrightness, brightness);
    writeInt(RItemXml::LayerBlendMode, blend);
    writeInt(RItemXml::CommonBlur, s.CommonBlur);
    writeInt(RItemXml::CommonBrightnessMap, s.CommonBrightnessMap);
    writeInt(RItemXml::CommonColorCorrection, s.CommonColorCorrection);
    w->writeTextElement(RItemXml::CommonColorSwap, s.CommonColorSwap);
    w->writeTextElement(RItemXml::CommonColorMask, s.CommonColorMask);
    writeInt(RItemXml::CommonKaleidoscope, s.CommonKaleidoscope);
    writeInt(RItemXml::CommonQuantize, s.CommonQuantize);
    writeInt(RItemXml::CommonStyle, s.CommonStyle);
    writeInt(RItemXml::CommonMirror, s.CommonMirror);
    writeInt(RItemXml::CommonExchange, s.CommonExchange);
    w->writeTextElement(RItemXml::MapSize, triple(s.MapSize));
    w->writeTextElement(RItemXml::MapRotation, triple(s.MapRotation));
    writeInt(RItemXml::MapTileCount, s.MapTileCount);
    w->writeTextElement(RItemXml::MapTilePos, triple(s.MapTilePos));
    w->writeTextElement(RItemXml::MapTileSize, triple(s.MapTileSize));
    w->writeTextElement(RItemXml::MapTileOffset, triple(s.MapTileOffset));
    writeInt(RItemXml::MapTileMode, s.MapTileMode);
    writeInt(RItemXml::MapMirrorMode, s.MapMirrorMode);
    writeInt(RItemXml::MapUnitMode, s.MapUnitMode);
    w->writeTextElement(RItemXml::MapRotationMode, QStringLiteral("%1,%2,%3")
                                                       .arg(s.MapRotationMode[0])
                                                       .arg(s.MapRotationMode[1])
                                                       .arg(s.MapRotationMode[2]));
    writeInt(RItemXml::MapRotationAA, s.MapRotationAA);
    return new QString(RItemXml::BaseFinished);
}

IEffect* IEffect::ReadSettingIn(QXmlStreamReader* r)
{
    if (!r || !r->isStartElement())
        return nullptr;

    // MapPos: three integers; anything shorter leaves the position alone.
    const QStringList pos = r->attributes().value(RItemXml::MapPos).toString().split(QLatin1Char(','));
    if (pos.size() >= 3)
        setPosition(readInt(pos.at(0)), readInt(pos.at(1)), readInt(pos.at(2)));

    // depth counts the elements open from this RItem inward, so the loop
    // always knows its own end tag, whatever the children look like.
    int depth = 1;
    bool sawCore = false;  // Alpha or OutputBrightness read in this call
    r->readNext();
    for (;;) {
        if (r->atEnd())
            return nullptr;  // document ended (or an XML error): keep what was read

        if (r->isStartElement()) {
            const QStringRef name = r->name();
            if (isSharedElement(name)) {
                const QString elementName = name.toString();
                // The shared settings carry no attributes: one written by a
                // newer or hand-edited file is not kept (the file's reader
                // tells the user, see NewerParts).
                if (!r->attributes().isEmpty()) {
                    qWarning().noquote() << "[effect] attribute" << r->attributes().first().qualifiedName().toString()
                                         << "of" << elementName << "is not read by this version";
                }
                const QString text = r->readElementText(QXmlStreamReader::SkipChildElements);
                if (r->hasError())
                    return nullptr;  // a cut-off value is not stored
                storeSharedElement(elementName, text);
                if (elementName == RItemXml::Alpha || elementName == RItemXml::OutputBrightness)
                    sawCore = true;
                r->readNext();  // past the element's end tag
                continue;
            }
            // The effect's own first child ends the shared part; before the
            // core values, an unknown element is stepped through so that known
            // values inside it are still found.
            if (sawCore)
                return this;
            ++depth;
            r->readNext();
            continue;
        }

        if (r->isEndElement()) {
            if (depth == 1)
                return this;  // own end tag: never read on into the next layer
            --depth;
        }
        r->readNext();
    }
}

void IEffect::storeSharedElement(const QString& name, const QString& text)
{
    if (name == RItemXml::OutputBrightness) {
        setOutputBrightness(readInt(text));  // virtual; the base clamps
        return;
    }

    SettingsLock lock = lockSettings();
    if (name == RItemXml::Alpha) {
        opacity = readInt(text);
    } else if (name == RItemXml::LayerBlendMode) {
        this->LayerBlendMode = std::clamp(readInt(text), 0, 16);
    } else if (name == RItemXml::CommonBlur) {
        this->CommonBlur = readInt(text);
    } else if (name == RItemXml::CommonBrightnessMap) {
        this->CommonBrightnessMap = readInt(text);
    } else if (name == RItemXml::CommonColorCorrection) {
        this->CommonColorCorrection = readInt(text);
    } else if (name == RItemXml::CommonColorSwap) {
        this->CommonColorSwap = text.simplified();
    } else if (name == RItemXml::CommonColorMask) {
        this->CommonColorMask = text.simplified();
    } else if (name == RItemXml::CommonKaleidoscope) {
        this->CommonKaleidoscope = readInt(text);
    } else if (name == RItemXml::CommonQuantize) {
        this->CommonQuantize = readInt(text);
    } else if (name == RItemXml::CommonStyle) {
        this->CommonStyle = readInt(text);
    } else if (name == RItemXml::CommonMirror) {
        this->CommonMirror = readInt(text);
    } else if (name == RItemXml::CommonExchange) {
        this->CommonExchange = readInt(text);
    } else if (name == RItemXml::MapSize) {
        readTriple(text, this->MapSize);
    } else if (name == RItemXml::MapRotation) {
        readTriple(text, this->MapRotation);
    } else if (name == RItemXml::MapTileCount) {
        this->MapTileCount = std::clamp(readInt(text), 1, kMaxTileCount);
    } else if (name == RItemXml::MapTilePos) {
        readTriple(text, this->MapTilePos);
    } else if (name == RItemXml::MapTileSize) {
        readTriple(text, this->MapTileSize);
    } else if (name == RItemXml::MapTileOffset) {
        readTriple(text, this->MapTileOffset);
    } else if (name == RItemXml::MapTileMode) {
        this->MapTileMode = std::clamp(readInt(text), 0, 8);
    } else if (name == RItemXml::MapMirrorMode) {
        this->MapMirrorMode = std::clamp(readInt(text), 0, 7);
    } else if (name == RItemXml::MapUnitMode) {
        this->MapUnitMode = readInt(text) > 0 ? 1 : 0;
    } else if (name == RItemXml::MapRotationMode) {
        readModeTriple(text, this->MapRotationMode);
    } else if (name == RItemXml::MapRotationAA) {
        this->MapRotationAA = std::clamp(readInt(text), 0, 2);
    }
}
