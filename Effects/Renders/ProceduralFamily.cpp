#include "ProceduralFamily.h"

#include "CSliderSpinbox.h"
#include "LanguageNotifier.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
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

void prepareCover(QPixmap& cover)
{
    if (cover.size() != QSize(100, 67))
        cover = QPixmap(100, 67);
    cover.fill(Qt::black);
}

// ---------------------------------------------------------------------------
// Parameter bank

ParamBank::ParamBank(const ParamSpec* specs, int count)
    : m_specs(specs)
    , m_count(count)
    , m_values(new std::atomic<double>[size_t(count)])
    , m_controls(new QPointer<CSliderSpinbox>[size_t(count)])
{
    for (int i = 0; i < count; ++i)
        m_values[size_t(i)].store(specs[i].initial);
}

ParamBank::~ParamBank() = default;

CSliderSpinbox* ParamBank::control(int i) const
{
    return m_controls[size_t(i)].data();
}

void ParamBank::set(int i, double value)
{
    if (CSliderSpinbox* c = control(i))
        c->setVal(value * 1000.0);
    store(i, value);
}

QStringList ParamBank::keys() const
{
    QStringList keys;
    for (int i = 0; i < m_count; ++i)
        keys << m_specs[i].key;
    return keys;
}

int ParamBank::indexOf(const QString& key) const
{
    for (int i = 0; i < m_count; ++i) {
        if (key == m_specs[i].key)
            return i;
    }
    return -1;
}

void ParamBank::write(QXmlStreamWriter* writer) const
{
    for (int i = 0; i < m_count; ++i)
        writer->writeTextElement(m_specs[i].key, realText(value(i)));
}

void ParamBank::addControls(QWidget* panel, QBoxLayout* layout, QObject* guard, bool showFirst,
                            const std::function<void(int)>& changed)
{
    for (int i = 0; i < m_count; ++i) {
        auto* control = new CSliderSpinbox(CSliderSpinbox::IntSpin, panel);
        control->setMinVal(m_specs[i].min);
        control->setMaxVal(m_specs[i].max);
        m_controls[size_t(i)] = control;
        if (showFirst)
            control->setVal(value(i) * 1000.0);
        QObject::connect(control, &CSliderSpinbox::CSliderSpinboxChanged, guard, [this, i, changed](double v) {
            store(i, v / 1000.0);
            if (changed)
                changed(i);
        });
        if (!showFirst)
            control->setVal(value(i) * 1000.0);
        if (layout)
            layout->addWidget(control);
    }
}

void ParamBank::setLabels(bool chinese, std::initializer_list<RowLabel> overrides)
{
    for (int i = 0; i < m_count; ++i) {
        CSliderSpinbox* c = control(i);
        if (!c)
            continue;
        const char* text = chinese ? m_specs[i].chinese : m_specs[i].english;
        for (const RowLabel& o : overrides) {
            if (o.row == i && o.texts)
                text = o.texts[chinese ? 1 : 0];
        }
        c->setTextLabel(QString::fromUtf8(text), 0);
    }
}

// ---------------------------------------------------------------------------
// Panel rows

QBoxLayout* rowLayout(QWidget* row)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    return layout;
}

QLabel* rowLabel(QWidget* parent, const QFont& font)
{
    auto* label = new QLabel(parent);
    label->setMinimumWidth(60);
    label->setFont(font);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

namespace {
const int kAxisBits[3] = {1, 2, 4};
const char* const kAxisNames[3] = {"X", "Y", "Z"};
} // namespace

QWidget* AxisButtons::build(QWidget* panel, const QFont& font, QObject* guard, const std::function<void(int)>& pick)
{
    auto* row = new QWidget(panel);
    QBoxLayout* layout = rowLayout(row);
    m_label = rowLabel(row, font);
    layout->addWidget(m_label.data());
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(QLatin1String(kAxisNames[i]), row);
        m_buttons[i] = button;
        layout->addWidget(button);
        const int bit = kAxisBits[i];
        QObject::connect(button, &QPushButton::clicked, guard, [pick, bit]() { pick(bit); });
    }
    return row;
}

void AxisButtons::mark(int direction)
{
    for (int i = 0; i < 3; ++i) {
        if (QPushButton* b = m_buttons[i].data()) {
            const QString n = QLatin1String(kAxisNames[i]);
            b->setText(direction == kAxisBits[i] ? QLatin1Char('<') + n + QLatin1Char('>') : n);
        }
    }
}

void AxisButtons::refreshLabel()
{
    if (QLabel* label = m_label.data())
        label->setText(lumensdk::isChineseLanguage() ? QStringLiteral("方向:") : QStringLiteral("Direction:"));
}

QString AxisButtons::buttonText(int axis) const
{
    if (axis < 0 || axis > 2)
        return QString();
    QPushButton* b = m_buttons[axis].data();
    return b ? b->text() : QString();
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

void ProceduralEffectBase::followLanguage(const std::function<void()>& refresh)
{
    refresh();
    setLanguageConnection(QObject::connect(lumensdk::LanguageNotifier::instance(),
                                           &lumensdk::LanguageNotifier::languageChanged, lifetimeGuard(),
                                           [refresh](int) { refresh(); }));
}

void ProceduralEffectBase::refreshSpeedLabel()
{
    if (CSliderSpinbox* control = m_speedControl.data())
        control->setTextLabel(lumensdk::isChineseLanguage() ? QStringLiteral("速度") : QStringLiteral("BPM"), 0);
}

int ProceduralEffectBase::directionValue() const
{
    SettingsLock lock = lockSettings();
    return direction;
}

int ProceduralEffectBase::storeDirection(int d)
{
    d &= 7;
    if (d == 0)
        d = 2;
    SettingsLock lock = lockSettings();
    direction = d;
    return d;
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

bool ProceduralEffectBase::beginFrame(procedural::FrameTarget& target)
{
    if (!IRender::RenderFrame())
        return false;
    target = frameTarget();
    return target.buffer != nullptr;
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
