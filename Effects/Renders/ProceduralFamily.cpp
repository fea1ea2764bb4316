#include "ProceduralFamily.h"

#include "CSliderSpinbox.h"
#include "LanguageNotifier.h"

#include <QDebug>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace procedural {

BpmStep bpmToStep(double bpm, double baseStep)
{
    double factor = 0.0;
    if (std::isnan(bpm) || bpm <= 0.0) {
        bpm = 0.0;
    } else if (bpm > IRender::kEffectMaxBpm) {
        bpm = IRender::kEffectMaxBpm;
        factor = IRender::kEffectMaxBpm / IRender::kEffectDefaultBpm;
    } else {
        factor = bpm / IRender::kEffectDefaultBpm;
    }
    const double step = std::min(baseStep * factor, IRender::kEffectBpmCapMul * baseStep);
    return {bpm, step < 0.0 ? 0.0 : step};
}

QString realText(double value)
{
    return QString::number(value, 'g', 6);
}

double readReal(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

int readInt(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

} // namespace procedural

namespace {

bool automationTrace()
{
    return !qEnvironmentVariableIsEmpty("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS");
}

// Same test as the slider control's: equal within a relative 1e-12.
bool sameValue(double a, double b)
{
    const double x = a + 1.0;
    const double y = b + 1.0;
    return std::fabs(x - y) <= 1e-12 * std::max(std::fabs(x), std::fabs(y));
}

} // namespace

ProceduralEffectBase::ProceduralEffectBase(int rtype, const QString& englishTitle, int variant)
    : QObject(nullptr)
    , m_variant(variant)
    , m_englishTitle(englishTitle)
    , m_chineseTitle(englishTitle)
{
    setRType(rtype);
}

ProceduralEffectBase::~ProceduralEffectBase()
{
    QObject::disconnect(m_languageConnection);
}

void ProceduralEffectBase::finishConstruction()
{
    effectTitle();
    drawCover(coverPix);
    designerUi();
}

void ProceduralEffectBase::setDefaultStep(double step)
{
    SettingsLock lock = lockSettings();
    speed = step;
}

CSliderSpinbox* ProceduralEffectBase::addSpeedControl()
{
    {
        SettingsLock lock = lockSettings();
        if (speed > 1e-9)
            baseSpeed = speed;
    }
    auto* control = new CSliderSpinbox(CSliderSpinbox::IntSpin, settingsPanel);
    control->setMinVal(0.0);
    control->setMaxVal(kEffectMaxBpm);
    m_speedControl = control;
    QObject::connect(control, &CSliderSpinbox::CSliderSpinboxChanged, lifetimeGuard(),
                     [this](double v) { applyBpm(v); });
    control->setVal(bpmValue());
    if (panelLayout)
        panelLayout->addWidget(control);
    return control;
}

CSliderSpinbox* ProceduralEffectBase::speedControl() const
{
    return m_speedControl.data();
}

void ProceduralEffectBase::setLanguageConnection(const QMetaObject::Connection& connection)
{
    QObject::disconnect(m_languageConnection);
    m_languageConnection = connection;
}

// ---------------------------------------------------------------------------
// Speed

void ProceduralEffectBase::applyBpm(double value)
{
    SettingsLock lock = lockSettings();
    const procedural::BpmStep s = procedural::bpmToStep(value, baseSpeed);
    bpm = s.bpm;
    speed = s.step;
}

void ProceduralEffectBase::showBpm(double value)
{
    if (CSliderSpinbox* control = m_speedControl.data()) {
        if (!sameValue(control->val(), value)) {
            const QSignalBlocker block(control);
            control->setVal(value);
        }
    }
}

void ProceduralEffectBase::setSpeed(double value)
{
    {
        SettingsLock lock = lockSettings();
        if (value <= 2.0 && baseSpeed > 1e-9)
            value = value / baseSpeed * kEffectDefaultBpm;
    }
    setBpm(value);
}

void ProceduralEffectBase::setBpm(double value)
{
    applyBpm(value);
    showBpm(bpmValue());
}

double ProceduralEffectBase::cSpeed()
{
    return bpmValue();
}

double ProceduralEffectBase::bpmValue() const
{
    SettingsLock lock = lockSettings();
    return bpm;
}

double ProceduralEffectBase::speedStep() const
{
    SettingsLock lock = lockSettings();
    return speed;
}

double ProceduralEffectBase::baseStep() const
{
    SettingsLock lock = lockSettings();
    return baseSpeed;
}

// ---------------------------------------------------------------------------
// Titles, cover, play time and lifecycle

QString ProceduralEffectBase::effectTitle()
{
    const QString title = lumensdk::isChineseLanguage() ? m_chineseTitle : m_englishTitle;
    SettingsLock lock = lockSettings();
    titleText = title;
    return title;
}

QPixmap ProceduralEffectBase::coverPixmap()
{
    drawCover(coverPix);
    if (coverPix.isNull())
        return IRender::coverPixmap();
    return coverPix.copy();
}

void ProceduralEffectBase::SetRPlayTime(int time)
{
    IRender::SetRPlayTime(time);
}

int ProceduralEffectBase::RPlayTime()
{
    return IRender::RPlayTime();
}

void ProceduralEffectBase::StopPause(int)
{
}

void ProceduralEffectBase::StartContinue(int)
{
}

bool ProceduralEffectBase::isActive()
{
    return false;
}

void ProceduralEffectBase::freeMyObject()
{
    {
        SettingsLock lock = lockSettings();
        spareFlag = true;
    }
    deleteLater();
}

bool ProceduralEffectBase::isReleased() const
{
    SettingsLock lock = lockSettings();
    return spareFlag;
}

void ProceduralEffectBase::setTmpShape(int*** buffer, int x, int y, int z)
{
    IEffect::setTmpShape(buffer, x, y, z);
}

void ProceduralEffectBase::setPosition(int x, int y, int z)
{
    IEffect::setPosition(x, y, z);
}

procedural::FrameTarget ProceduralEffectBase::frameTarget() const
{
    procedural::FrameTarget t;
    SettingsLock lock = lockSettings();
    if (layerBuffer && sizeX > 0 && sizeY > 0 && sizeZ > 0) {
        t.buffer = layerBuffer;
        t.x = sizeX;
        t.y = sizeY;
        t.z = sizeZ;
    }
    t.posX = mapPos.x();
    t.posY = mapPos.y();
    t.posZ = mapPos.z();
    t.opacity = opacity;
    t.direction = direction;
    t.step = speed;
    return t;
}

void ProceduralEffectBase::storeColours(QVector<unsigned int>& member, const QVector<unsigned int>& colours)
{
    QVector<unsigned int> copy(colours.cbegin(), colours.cend());
    SettingsLock lock = lockSettings();
    member.swap(copy);
}

QVector<unsigned int> ProceduralEffectBase::coloursSnapshot(const QVector<unsigned int>& member) const
{
    SettingsLock lock = lockSettings();
    return QVector<unsigned int>(member.cbegin(), member.cend());
}

// ---------------------------------------------------------------------------
// Cloning and persistence

IEffect* ProceduralEffectBase::cloneNewObj()
{
    const bool trace = tracesCloning() && automationTrace();
    const QString name = familyName();
    if (trace)
        qDebug().noquote() << name + QStringLiteral("::cloneNewObj begin") << titleText;
    ProceduralEffectBase* clone = createInstance();
    if (trace)
        qDebug().noquote() << name + QStringLiteral("::cloneNewObj created") << titleText
                           << static_cast<void*>(clone);
    if (!clone)
        return nullptr;

    clone->setOpacity(Opacity());
    const QVector3D pos = mapPosition();
    clone->setPosition(int(pos.x()), int(pos.y()), int(pos.z()));
    // The BPM goes across as it is: through setSpeed a BPM of 2 or less
    // would be taken for a raw step.
    clone->setBpm(bpmValue());
    copyFamilyStateTo(clone);
    if (trace)
        qDebug().noquote() << name + QStringLiteral("::cloneNewObj copied") << titleText;
    copyCommonSettingsTo(clone);
    if (trace)
        qDebug().noquote() << name + QStringLiteral("::cloneNewObj common copied") << titleText;
    return clone;
}

QString* ProceduralEffectBase::WriteSettingOut(QXmlStreamWriter* writer)
{
    if (!writer)
        return new QString(familyName() + QStringLiteral("::WriteSettingOut(): xml_w is nullptr"));
    // The base returns a status text owned by the caller; nothing reports it here.
    delete IEffect::WriteSettingOut(writer);
    writer->writeTextElement(procedural::kSpeedElement, procedural::realText(bpmValue()));
    writeFamilyKeys(writer);
    writer->writeTextElement(procedural::kSpeedUnitElement, procedural::kSpeedUnitBpm);
    writer->writeEndElement();
    return nullptr;
}

IEffect* ProceduralEffectBase::ReadSettingIn(QXmlStreamReader* reader)
{
    if (!reader || reader->atEnd())
        return this;
    if (!IEffect::ReadSettingIn(reader))
        return nullptr;
    const QVector3D pos = mapPosition();
    setPosition(int(pos.x()), int(pos.y()), int(pos.z()));

    QStringList pending = familyKeys();
    pending.prepend(procedural::kSpeedElement);
    pending.append(procedural::kSpeedUnitElement);

    bool haveSpeed = false;
    double speedValue = 0.0;
    bool speedIsBpm = false;

    // depth counts the elements open inside the RItem: only its direct
    // children are keys, whatever an unknown element holds.
    int depth = 1;
    while (!pending.isEmpty() && !reader->atEnd()) {
        if (reader->isStartElement()) {
            const QString name = reader->name().toString();
            if (depth == 1 && pending.contains(name)) {
                const QString text = reader->readElementText(QXmlStreamReader::SkipChildElements);
                if (reader->hasError())
                    break;
                pending.removeOne(name);
                if (name == procedural::kSpeedElement) {
                    haveSpeed = true;
                    speedValue = procedural::readReal(text);
                } else if (name == procedural::kSpeedUnitElement) {
                    speedIsBpm = text.trimmed() == procedural::kSpeedUnitBpm;
                } else {
                    readFamilyKey(name, text);
                }
            } else {
                ++depth;
            }
        } else if (reader->isEndElement()) {
            if (--depth == 0)
                break;
        }
        if (pending.isEmpty())
            break;
        reader->readNext();
    }

    if (haveSpeed) {
        if (speedIsBpm)
            setBpm(speedValue);
        else
            setSpeed(speedValue);
    }
    return this;
}
