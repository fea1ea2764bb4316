#include "CSingleColor.h"

#include "CSliderSpinbox.h"
#include "EffectsGlobal.h"
#include "LanguageNotifier.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {
const QString kRed = QStringLiteral("R");
const QString kGreen = QStringLiteral("G");
const QString kBlue = QStringLiteral("B");
const char* const kChannelStyles[3] = {
    "background-color: rgba(%1, 0, 0, %2);color:rgb(50, 50, 50);",
    "background-color: rgba(0, %1, 0, %2);color:rgb(50, 50, 50);",
    "background-color: rgba(0, 0, %1, %2);color:rgb(50, 50, 50);",
};
} // namespace

CSingleColor::CSingleColor()
{
    RType = 2;
    designerUi();
}

CSingleColor::~CSingleColor() = default;

CSliderSpinbox* CSingleColor::channelControl(int channel) const
{
    return channel >= 0 && channel < 3 ? m_controls[channel] : nullptr;
}

bool CSingleColor::RenderFrame()
{
    if (!IRender::RenderFrame())
        return false;
    const fxcolour::FrameView v = fxcolour::takeFrameView(this);
    if (!v.buffer)
        return false;
    const int word = fxcolour::colourWord(v.opacity, red(), green(), blue());
    fxcolour::forEachLampCell(this, v, [word](int& cell, int, int, int, int) { cell = word; });
    return false;
}

IEffect* CSingleColor::cloneNewObj()
{
    auto* clone = new CSingleColor;
    clone->m_controls[0]->setVal(red());
    clone->m_controls[1]->setVal(green());
    clone->m_controls[2]->setVal(blue());
    // The setVal above stores the clamped control value; the clone keeps the
    // channels exactly as this effect holds them.
    clone->m_red = red();
    clone->m_green = green();
    clone->m_blue = blue();
    copyCommonSettingsTo(clone);
    // The clone's position is this one truncated to whole cells.
    const QVector3D p = mapPosition();
    clone->setPosition(int(p.x()), int(p.y()), int(p.z()));
    return clone;
}

IEffect* CSingleColor::ReadSettingIn(QXmlStreamReader* reader)
{
    if (!reader || reader->atEnd() || !IEffect::ReadSettingIn(reader))
        return this;
    const QVector3D p = mapPosition();
    setPosition(int(p.x()), int(p.y()), int(p.z()));
    QStringList expected = {kRed, kGreen, kBlue};
    while (!reader->atEnd()) {
        if (reader->isStartElement() && expected.contains(reader->name().toString())) {
            const QString name = reader->name().toString();
            expected.removeAll(name);
            const int value = fxcolour::readElementText(reader).toInt();
            const int channel = name == kRed ? 0 : name == kGreen ? 1 : 2;
            m_controls[channel]->setVal(value);
            // The control clamps to 0..255; the channel keeps the value as read.
            (channel == 0 ? m_red : channel == 1 ? m_green : m_blue) = value;
            restyle();
        }
        if (expected.isEmpty() || (reader->isEndElement() && reader->name() == fxcolour::kItemElement))
            break;
        reader->readNext();
    }
    return this;
}

QString* CSingleColor::WriteSettingOut(QXmlStreamWriter* writer)
{
    if (!writer)
        return nullptr;
    delete IEffect::WriteSettingOut(writer); // the base hands over a marker string we do not use
    writer->writeTextElement(kRed, QString::number(red()));
    writer->writeTextElement(kGreen, QString::number(green()));
    writer->writeTextElement(kBlue, QString::number(blue()));
    writer->writeEndElement();
    return nullptr;
}

QPixmap CSingleColor::coverPixmap()
{
    QPixmap pix(100, 67);
    pix.fill(Qt::black);
    {
        QPainter painter(&pix);
        const int w = pix.width();
        const int h = pix.height();
        const QColor bands[3] = {QColor(255, 64, 64), QColor(64, 255, 96), QColor(64, 128, 255)};
        for (int i = 0; i < 3; ++i) {
            const int x0 = (i * w) / 3;
            painter.fillRect(QRect(QPoint(x0, 8), QPoint(x0 + w / 3, h - 9)), bands[i]);
        }
        painter.setPen(QPen(QColor(255, 255, 255, 70), 1));
        painter.drawRect(0, 0, w - 1, h - 1);
    }
    coverPix = pix;
    return pix;
}

QString CSingleColor::effectTitle()
{
    titleText = lumensdk::isChineseLanguage() ? QStringLiteral("颜色") : QStringLiteral("Color");
    return titleText;
}

void CSingleColor::freeMyObject()
{
    fxcolour::markReleased(this);
    deleteLater();
}

double CSingleColor::cSpeed()
{
    return 0.0;
}

void CSingleColor::restyle()
{
    const int alpha = Opacity();
    // A channel read from a file may lie outside 0..255; the swatches show it clamped.
    const int values[3] = {qBound(0, red(), 255), qBound(0, green(), 255), qBound(0, blue(), 255)};
    for (int c = 0; c < 3; ++c) {
        if (m_channelLabels[c])
            m_channelLabels[c]->setStyleSheet(QString::fromLatin1(kChannelStyles[c]).arg(values[c]).arg(alpha));
    }
    if (m_preview) {
        m_preview->setStyleSheet(QStringLiteral("background-color: rgba(%1, %2, %3, %4);color:rgb(50, 50, 50);")
                                     .arg(values[0])
                                     .arg(values[1])
                                     .arg(values[2])
                                     .arg(alpha));
    }
}

void CSingleColor::designerUi()
{
    IRender::designerUi();
    if (!panelLayout || !settingsPanel)
        return;
    m_preview = new QLabel(settingsPanel);
    m_preview->setMinimumSize(60, 10);
    panelLayout->addWidget(m_preview);
    const char* const tips[3] = {"R", "G", "B"};
    std::atomic<int>* channels[3] = {&m_red, &m_green, &m_blue};
    for (int c = 0; c < 3; ++c) {
        auto* row = new QWidget(settingsPanel);
        auto* grid = new QGridLayout(row);
        grid->setContentsMargins(0, 0, 0, 0);
        auto* box = new QHBoxLayout;
        box->setSpacing(1);
        auto* label = new QLabel(row);
        label->setMinimumSize(60, 25);
        QFont font;
        font.setKerning(true);
        label->setFont(font);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setToolTip(QString::fromLatin1(tips[c]));
        auto* control = new CSliderSpinbox(CSliderSpinbox::IntSpin, row);
        control->setMinVal(0);
        control->setMaxVal(255);
        control->setVal(channels[c]->load());
        box->addWidget(label);
        box->addWidget(control);
        grid->addLayout(box, 0, 0);
        panelLayout->addWidget(row);
        m_channelLabels[c] = label;
        m_controls[c] = control;
        std::atomic<int>* channel = channels[c];
        QObject::connect(control, &CSliderSpinbox::CSliderSpinboxChanged, lifetimeGuard(), [this, channel](double value) {
            channel->store(int(value), std::memory_order_relaxed);
            restyle();
        });
    }
    panelLayout->addItem(new QSpacerItem(20, 229, QSizePolicy::Minimum, QSizePolicy::Expanding));
    restyle();
}
