#include "RainBow.h"

#include "ColorList.h"
#include "WindowOwner.h"
#include "CSliderSpinbox.h"
#include "EffectsGlobal.h"
#include "LanguageNotifier.h"
#include "LayerReadLimits.h"

#include <QCoreApplication>
#include <QCursor>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {
const QString kSpeed = QStringLiteral("Speed");
const QString kColors = QStringLiteral("Colors");
const QString kCover = QStringLiteral(":/Effects/imgs/rainbow.png");

void channelDeltas(unsigned from, unsigned to, int* delta)
{
    delta[0] = int((from >> 16) & 0xFF) - int((to >> 16) & 0xFF);
    delta[1] = int((from >> 8) & 0xFF) - int((to >> 8) & 0xFF);
    delta[2] = int(from & 0xFF) - int(to & 0xFF);
}
} // namespace

RainBow::RainBow(QObject* parent)
    : QObject(parent)
{
    RType = 6;
    {
        SettingsLock lock = lockSettings();
        speed = 0.005;
        baseSpeed = 0.005;
    }
    designerUi();
    AnimateReset();
}

RainBow::~RainBow()
{
    {
        SettingsLock lock = lockSettings();
        spareFlag = true;
    }
    QObject::disconnect(languageConnection);
    if (m_table && !effectsAppClosing())
        m_table->deleteLater();
}

void RainBow::applyBpm(double beats)
{
    m_bpm = fxcolour::applyBpm(this, beats, &m_step).bpm;
}

void RainBow::setSpeed(double value)
{
    setBpm(fxcolour::speedAsBpm(this, value));
}

void RainBow::setBpm(double beats)
{
    applyBpm(beats);
    const double stored = m_bpm.load();
    if (m_bpmControl && !qFuzzyCompare(m_bpmControl->val() + 1.0, stored + 1.0))
        m_bpmControl->setVal(stored);
}

double RainBow::cSpeed()
{
    return m_bpm.load();
}

void RainBow::takeColours(const QVector<QRgb>* list)
{
    auto copy = list ? QSharedPointer<const QVector<unsigned int>>::create(list->cbegin(), list->cend())
                     : QSharedPointer<const QVector<unsigned int>>::create();
    SettingsLock lock = lockSettings();
    m_colours = copy;
}

QSharedPointer<const QVector<unsigned int>> RainBow::colourList() const
{
    SettingsLock lock = lockSettings();
    return m_colours;
}

QVector<unsigned int> RainBow::colours() const
{
    const auto list = colourList();
    return list ? QVector<unsigned int>(list->cbegin(), list->cend()) : QVector<unsigned int>();
}

void RainBow::setVectorColor(QVector<unsigned int>* colors)
{
    if (m_table) {
        QVector<QRgb> list = colors ? QVector<QRgb>(colors->cbegin(), colors->cend()) : QVector<QRgb>();
        m_table->setDefaultColorList(&list);
        takeColours(m_table->cvector);
    } else {
        takeColours(colors);
    }
    AnimateReset();
}

void RainBow::resetCycleLocked()
{
    const QVector<unsigned int> list = colours();
    if (list.isEmpty()) {
        channelDeltas(m_from, m_to, m_delta);
        return;
    }
    m_from = list[0];
    if (list.size() >= 2) {
        m_to = list[1];
        m_index = 1;
    } else {
        m_to = 0;
        m_index = 0;
    }
    m_current = m_from;
    m_progress = 0.0;
    channelDeltas(m_from, m_to, m_delta);
}

void RainBow::AnimateReset()
{
    std::lock_guard<std::mutex> guard(m_cycleMutex);
    resetCycleLocked();
}

void RainBow::setTmpShape(int*** buffer, int x, int y, int z)
{
    IEffect::setTmpShape(buffer, x, y, z);
}

bool RainBow::RenderFrame()
{
    if (!IRender::RenderFrame())
        return false;
    const auto shared = colourList();
    if (!shared || shared->isEmpty())
        return false;
    const QVector<unsigned int>& list = *shared;
    const int n = list.size();
    const fxcolour::FrameView v = fxcolour::takeFrameView(this);
    if (!v.buffer)
        return false;
    unsigned current = 0;
    {
        std::lock_guard<std::mutex> guard(m_cycleMutex);
        if (n == 1) {
            m_current = list[0];
        } else {
            const double p = m_progress;
            const int r = int(double((m_from >> 16) & 0xFF) - m_delta[0] * p) & 0xFF;
            const int g = int(double((m_from >> 8) & 0xFF) - m_delta[1] * p) & 0xFF;
            const int b = int(double(m_from & 0xFF) - m_delta[2] * p) & 0xFF;
            m_current = 0xFF000000u | unsigned(r) << 16 | unsigned(g) << 8 | unsigned(b);
            if (m_progress == 1.0) {
                m_progress = 0.0;
                m_index = m_index + 1 >= n ? 0 : m_index + 1;
                m_from = m_current;
                m_to = list[std::min(m_index, n - 1)];
                channelDeltas(m_from, m_to, m_delta);
            }
        }
        current = m_current;
    }
    const int word = int((unsigned(v.opacity) << 24) | (current & 0xFFFFFFu));
    const bool finished = fxcolour::forEachLampCell(this, v, [word](int& cell, int, int, int, int) { cell = word; });
    if (!finished)
        return false;
    std::lock_guard<std::mutex> guard(m_cycleMutex);
    m_progress = std::min(1.0, m_progress + m_step.load());
    return false;
}

IEffect* RainBow::cloneNewObj()
{
    auto* clone = new RainBow(nullptr);
    QVector<unsigned int> list = colours();
    clone->setVectorColor(&list);
    clone->setBpm(m_bpm.load());
    // Common settings, then the position truncated to whole cells.
    fxcolour::copyCommonAndPosition(this, clone);
    return clone;
}

IEffect* RainBow::ReadSettingIn(QXmlStreamReader* reader)
{
    if (!reader || reader->atEnd())
        return this;
    if (!IEffect::ReadSettingIn(reader))
        return nullptr;
    const QVector3D p = mapPosition();
    setPosition(int(p.x()), int(p.y()), int(p.z()));
    fxcolour::SpeedReading speedRead;
    while (!reader->atEnd()) {
        if (reader->isStartElement()) {
            const QStringRef name = reader->name();
            if (name == kSpeed) {
                speedRead.value = fxcolour::readElementText(reader).toDouble();
                speedRead.have = true;
            } else if (name == kColors) {
                // Every part counts, an empty one too (black); past the
                // palette's cap they are counted and told, not kept.
                const QString text = fxcolour::readElementText(reader);
                QVector<unsigned int> list;
                int total = 0;
                for (int from = 0;;) {
                    const int comma = text.indexOf(QLatin1Char(','), from);
                    const int end = comma < 0 ? text.size() : comma;
                    if (++total <= lumensdk::kMaxPaletteColours)
                        list.append(text.midRef(from, end - from).toUInt());
                    if (comma < 0)
                        break;
                    from = comma + 1;
                }
                if (total > lumensdk::kMaxPaletteColours)
                    lumensdk::noteLayerRead(lumensdk::paletteCutNotice(total));
                setVectorColor(&list);
            } else if (name == fxcolour::kSpeedUnitElement) {
                speedRead.bpmUnit = fxcolour::readElementText(reader) == fxcolour::kSpeedUnitBpm;
            }
        }
        if (reader->isEndElement() && reader->name() == fxcolour::kItemElement)
            break;
        reader->readNext();
    }
    speedRead.apply(this);
    return this;
}

QString* RainBow::WriteSettingOut(QXmlStreamWriter* writer)
{
    if (!writer)
        return nullptr;
    delete IEffect::WriteSettingOut(writer); // the base hands over a marker string we do not use
    writer->writeTextElement(kSpeed, QString::number(m_bpm.load(), 'g', 6));
    QStringList parts;
    for (unsigned int c : colours())
        parts << QString::number(c);
    writer->writeTextElement(kColors, parts.join(QLatin1Char(',')));
    writer->writeTextElement(fxcolour::kSpeedUnitElement, fxcolour::kSpeedUnitBpm);
    writer->writeEndElement();
    return nullptr;
}

QPixmap RainBow::coverPixmap()
{
    QPixmap pix(kCover);
    if (pix.isNull()) {
        pix = QPixmap(100, 67);
        QPainter painter(&pix);
        QLinearGradient g(0, 0, pix.width(), 0);
        const QColor stops[6] = {Qt::red, Qt::yellow, Qt::green, Qt::cyan, Qt::blue, Qt::magenta};
        for (int i = 0; i < 6; ++i)
            g.setColorAt(i / 5.0, stops[i]);
        painter.fillRect(pix.rect(), g);
    }
    coverPix = pix;
    return pix;
}

QString RainBow::effectTitle()
{
    titleText = lumensdk::isChineseLanguage() ? QStringLiteral("色彩变幻") : QStringLiteral("Color Change");
    return titleText;
}

void RainBow::freeMyObject()
{
    fxcolour::markReleased(this);
    deleteLater();
}

void RainBow::retranslate()
{
    const bool zh = lumensdk::isChineseLanguage();
    if (m_tableButton)
        m_tableButton->setText(zh ? QStringLiteral("颜色列表  >>") : QStringLiteral("ColorTable  >>"));
    if (m_bpmControl)
        m_bpmControl->setTextLabel(zh ? QStringLiteral("速度") : QStringLiteral("BPM"), 0);
}

void RainBow::designerUi()
{
    IRender::designerUi();
    m_table = new ColorList(nullptr);
    m_table->hide();
    // A window of its own, yet this layer's: it keeps the layer while open.
    lumensdk::setWindowOwner(m_table, lifetimeGuard());
    takeColours(m_table->cvector);
    QObject::connect(m_table, &ColorList::colorListChanged, lifetimeGuard(),
                     [this](QVector<QRgb>* list) { takeColours(list); });
    if (panelLayout && settingsPanel) {
        const bool zh = lumensdk::isChineseLanguage();
        m_tableButton = new QPushButton(zh ? QStringLiteral("颜色列表   >>") : QStringLiteral("ColorTable  >>"),
                                        settingsPanel);
        m_tableButton->setFont(panelFont);
        panelLayout->addWidget(m_tableButton);
        QObject::connect(m_tableButton, &QPushButton::clicked, lifetimeGuard(), [this]() {
            m_table->move(QCursor::pos());
            m_table->show();
            m_table->activateWindow();
            m_table->setFocus(Qt::OtherFocusReason);
        });
        m_bpmControl = new CSliderSpinbox(CSliderSpinbox::IntSpin, settingsPanel);
        m_bpmControl->setMinVal(0);
        m_bpmControl->setMaxVal(IRender::kEffectMaxBpm);
        m_bpmControl->setTextLabel(QCoreApplication::translate("Revudazede", "BPM"), 0);
        panelLayout->addWidget(m_bpmControl);
        QObject::connect(m_bpmControl, &CSliderSpinbox::CSliderSpinboxChanged, lifetimeGuard(),
                         [this](double value) { applyBpm(value); });
        m_bpmControl->setVal(IRender::kEffectDefaultBpm);
        panelLayout->addItem(new QSpacerItem(20, 229, QSizePolicy::Minimum, QSizePolicy::Expanding));
    }
    applyBpm(IRender::kEffectDefaultBpm);
    languageConnection = QObject::connect(lumensdk::LanguageNotifier::instance(), &lumensdk::LanguageNotifier::languageChanged,
                                          lifetimeGuard(), [this](int) { retranslate(); });
}
