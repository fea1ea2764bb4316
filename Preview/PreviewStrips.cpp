#include "PreviewStrips.h"

#include "ThemeManager.h"
#include "TopLevel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace preview_strips_detail {

bool chinese()
{
    return topLevel() && topLevel()->language == 1;
}

QString pick(const char* zh, const char* en)
{
    return QString::fromUtf8(chinese() ? zh : en);
}

QSlider* makeSlider(int maximum, int value, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Vertical, parent);
    slider->setObjectName(QStringLiteral("previewControlSlider"));
    slider->setRange(0, maximum);
    slider->setTickInterval(maximum / 10);
    slider->setTickPosition(QSlider::TicksBothSides);
    slider->setFixedHeight(136);
    slider->setMinimumWidth(30);
    slider->setValue(value);
    return slider;
}

QLabel* makeValueLabel(int value, QWidget* parent)
{
    auto* label = new QLabel(QString::number(value), parent);
    label->setObjectName(QStringLiteral("previewControlValueLabel"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QToolButton* makeToggle(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("previewControlToggleButton"));
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setAttribute(Qt::WA_StyledBackground, true);
    return button;
}

QWidget* makeColumn(QWidget* parent, QLabel** header)
{
    auto* column = new QWidget(parent);
    column->setObjectName(QStringLiteral("previewControlColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(6);
    layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    *header = new QLabel(column);
    (*header)->setObjectName(QStringLiteral("previewControlHeaderLabel"));
    (*header)->setAlignment(Qt::AlignCenter);
    layout->addWidget(*header);
    return column;
}

void setSilently(QSlider* slider, QLabel* label, int value)
{
    {
        const QSignalBlocker block(slider);
        slider->setValue(value);
    }
    label->setText(QString::number(value));
}

void setChecked(QToolButton* button, bool on)
{
    const QSignalBlocker block(button);
    button->setChecked(on);
}

} // namespace preview_strips_detail

// ---------------------------------------------------------------------------

PreviewHudOverlay::PreviewHudOverlay(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("previewHudOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(12);
    m_left = new QLabel(this);
    m_left->setObjectName(QStringLiteral("previewHudLeft"));
    m_centre = new QLabel(this);
    m_centre->setObjectName(QStringLiteral("previewHudCenter"));
    m_right = new QLabel(this);
    m_right->setObjectName(QStringLiteral("previewHudRight"));
    layout->addWidget(m_left, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(m_centre, 0, Qt::AlignCenter);
    layout->addStretch(1);
    layout->addWidget(m_right, 0, Qt::AlignRight | Qt::AlignVCenter);
    setFixedHeight(36);
    hide();
}

void PreviewHudOverlay::setHudVisible(bool visible)
{
    setVisible(visible);
    raise();
}

void PreviewHudOverlay::setHudTexts(const QString& left, const QString& centre, const QString& right)
{
    m_left->setText(left);
    m_centre->setText(centre);
    m_right->setText(right);
}

void PreviewHudOverlay::applyTheme()
{
    const QString sheet = ThemeManager::currentStyleSheet();
    if (!sheet.isEmpty() && sheet != styleSheet())
        setStyleSheet(sheet);
    QPalette pal = palette();
    QColor colour;
    colour.setNamedColor(ThemeManager::panelBackgroundColor());
    pal.setBrush(QPalette::All, QPalette::Window, colour);
    setPalette(pal);
}

void PreviewHudOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (QWidget* p = parentWidget()) {
        const QRect wanted(0, 0, p->width(), height());
        if (geometry() != wanted)
            setGeometry(wanted);
        raise();
    }
}

// ---------------------------------------------------------------------------

InputLevelMeter::InputLevelMeter(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("previewInputLevelBar"));
    setFixedSize(10, 136);
    setAttribute(Qt::WA_StyledBackground, true);
}

void InputLevelMeter::setLevel(float level)
{
    level = qBound(0.0f, level, 1.0f);
    if (qAbs(level - m_level) < 0.008f)
        return;
    m_level = level;
    ++m_repaints;
    update();
}

int InputLevelMeter::barHeight() const
{
    return qRound(float(height() - 4) * m_level);
}

void InputLevelMeter::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    const int h = barHeight();
    if (h <= 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const QRectF bar(2, height() - 2 - h, width() - 4, h);
    painter.setBrush(ThemeManager::accentBrush(bar));
    painter.drawRoundedRect(bar, 2, 2, Qt::AbsoluteSize);
}

// ---------------------------------------------------------------------------

PreviewControlStrip::PreviewControlStrip(QWidget* parent)
    : QWidget(parent)
{
    using namespace preview_strips_detail;
    setObjectName(QStringLiteral("previewControlStripInner"));
    // 244 px where the window has room; on a low window the faders
    // shorten first, so the preview above keeps its height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumHeight(kTallest - (kFaderTallest - kFaderShortest));
    setMaximumHeight(kTallest);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    QWidget* bright = makeColumn(this, &m_brightnessHeader);
    auto* brightLayout = static_cast<QVBoxLayout*>(bright->layout());
    m_brightness = makeSlider(255, 255, bright);
    m_brightnessValue = makeValueLabel(255, bright);
    m_blackoutButton = makeToggle(bright);
    brightLayout->addWidget(m_brightness, 0, Qt::AlignHCenter);
    brightLayout->addWidget(m_brightnessValue);
    brightLayout->addWidget(m_blackoutButton);

    m_outColumn = makeColumn(this, &m_outHeader);
    auto* outLayout = static_cast<QVBoxLayout*>(m_outColumn->layout());
    m_volume = makeSlider(100, 100, m_outColumn);
    m_volumeValue = makeValueLabel(100, m_outColumn);
    m_outputMute = makeToggle(m_outColumn);
    m_outputMute->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
    m_outputMute->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    outLayout->addWidget(m_volume, 0, Qt::AlignHCenter);
    outLayout->addWidget(m_volumeValue);
    outLayout->addWidget(m_outputMute);

    m_inColumn = makeColumn(this, &m_inHeader);
    auto* inLayout = static_cast<QVBoxLayout*>(m_inColumn->layout());
    m_agc = makeToggle(m_inColumn);
    m_agc->setText(QStringLiteral("AGC"));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_meter = new InputLevelMeter(m_inColumn);
    m_gain = makeSlider(100, 100, m_inColumn);
    row->addWidget(m_meter, 0, Qt::AlignBottom);
    row->addWidget(m_gain, 0, Qt::AlignBottom);
    inLayout->addLayout(row);
    inLayout->setAlignment(row, Qt::AlignHCenter);
    m_gainValue = makeValueLabel(100, m_inColumn);
    m_inputMute = makeToggle(m_inColumn);
    inLayout->addWidget(m_gainValue);
    // AGC beside Mute: a column as tall as the others, so its value does not
    // lie over its fader.
    auto* toggles = new QHBoxLayout;
    toggles->setContentsMargins(0, 0, 0, 0);
    toggles->setSpacing(4);
    toggles->addWidget(m_agc);
    toggles->addWidget(m_inputMute);
    inLayout->addLayout(toggles);
    inLayout->setAlignment(toggles, Qt::AlignHCenter);

    layout->addWidget(bright, 1);
    layout->addWidget(m_outColumn, 1);
    layout->addWidget(m_inColumn, 1);

    connect(m_brightness, &QSlider::valueChanged, this, [this](int v) {
        m_remembered = v;
        m_brightnessValue->setText(QString::number(v));
        if (!m_blackout)
            emit globalBrightnessChanged(v);
    });
    connect(m_blackoutButton, &QToolButton::toggled, this, [this](bool on) {
        m_blackout = on;
        emit globalBrightnessChanged(on ? 0 : m_remembered);
    });
    connect(m_volume, &QSlider::valueChanged, this, [this](int v) {
        m_volumeValue->setText(QString::number(v));
        emit audioOutputVolumeChanged(v);
    });
    connect(m_gain, &QSlider::valueChanged, this, [this](int v) {
        m_gainValue->setText(QString::number(v));
        emit audioInputGainChanged(v);
    });
    connect(m_outputMute, &QToolButton::toggled, this, &PreviewControlStrip::audioOutputMuteToggled);
    connect(m_inputMute, &QToolButton::toggled, this, &PreviewControlStrip::audioInputMuteToggled);
    connect(m_agc, &QToolButton::toggled, this, &PreviewControlStrip::agcToggled);
    if (topLevel())
        connect(topLevel(), &TopLevel::LanguageChange, this, [this] { retranslate(); });
    retranslate();
}

void PreviewControlStrip::setGlobalBrightness(int value)
{
    value = qBound(0, value, 255);
    m_remembered = value;
    preview_strips_detail::setSilently(m_brightness, m_brightnessValue, value);
}

int PreviewControlStrip::globalBrightness() const
{
    return m_brightness ? m_brightness->value() : m_remembered;
}

void PreviewControlStrip::setAudioOutputVolume(int value)
{
    preview_strips_detail::setSilently(m_volume, m_volumeValue, qBound(0, value, 100));
}

void PreviewControlStrip::setAudioInputGain(int value)
{
    preview_strips_detail::setSilently(m_gain, m_gainValue, qBound(0, value, 100));
}

void PreviewControlStrip::setAudioOutputMuted(bool muted)
{
    preview_strips_detail::setChecked(m_outputMute, muted);
}

void PreviewControlStrip::setAudioInputMuted(bool muted)
{
    preview_strips_detail::setChecked(m_inputMute, muted);
}

void PreviewControlStrip::setAgcEnabled(bool enabled)
{
    preview_strips_detail::setChecked(m_agc, enabled);
}

void PreviewControlStrip::setInputLevel(float level)
{
    m_meter->setLevel(level);
}

void PreviewControlStrip::enableAudioOutputControls()
{
    m_outColumn->setEnabled(true);
    m_outColumn->setToolTip(QString());
}

void PreviewControlStrip::enableAudioInputControls()
{
    m_inColumn->setEnabled(true);
    m_inColumn->setToolTip(QString());
}

void PreviewControlStrip::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

QSize PreviewControlStrip::sizeHint() const
{
    return QSize(QWidget::sizeHint().width(), kTallest);
}

void PreviewControlStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // What the strip lacks of its full height comes off the faders.
    const int fader = qBound(kFaderShortest, kFaderTallest - (kTallest - height()), kFaderTallest);
    for (QSlider* slider : {m_brightness, m_volume, m_gain})
        if (slider->height() != fader || slider->minimumHeight() != fader)
            slider->setFixedHeight(fader);
    if (m_meter->minimumHeight() != fader)
        m_meter->setFixedHeight(fader);
}

void PreviewControlStrip::retranslate()
{
    using preview_strips_detail::pick;
    m_brightnessHeader->setText(pick("总亮度", "Brightness"));
    m_brightnessHeader->setToolTip(pick("设置特效输出总亮度", "Global effect output brightness"));
    m_outHeader->setText(pick("音频输出", "Audio Out"));
    m_outHeader->setToolTip(pick("设置音频输出电平", "Audio output level"));
    m_inHeader->setText(pick("音频输入", "Audio In"));
    m_inHeader->setToolTip(pick("设置音频输入电平", "Audio input level"));
    m_blackoutButton->setText(pick("黑场", "Blackout"));
    m_blackoutButton->setToolTip(pick("黑场开关", "Blackout toggle"));
    m_outputMute->setText(pick("静音", "Mute"));
    m_outputMute->setToolTip(pick("静音音频输出", "Mute audio output"));
    m_inputMute->setText(pick("静音", "Mute"));
    m_inputMute->setToolTip(pick("静音音频输入", "Mute audio input"));
    m_agc->setToolTip(pick("自动增益控制", "Auto gain control"));
    m_meter->setToolTip(pick("输入电平", "Input level"));
}

// ---------------------------------------------------------------------------

CurrentEffectBrightnessStrip::CurrentEffectBrightnessStrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("previewLeftControlStrip"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(26);
    setMinimumWidth(48);
    setMaximumWidth(72);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignCenter);
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("groupMasterButton"));
    m_button->setCheckable(true);
    m_button->setAutoRaise(false);
    m_button->setAttribute(Qt::WA_StyledBackground, true);
    m_button->setMinimumSize(48, 26);
    m_button->setMaximumHeight(26);
    layout->addWidget(m_button, 0, Qt::AlignCenter);

    m_popup = new QFrame(this, Qt::Popup | Qt::FramelessWindowHint);
    m_popup->setObjectName(QStringLiteral("groupMasterPopup"));
    m_popup->setAttribute(Qt::WA_DeleteOnClose, false);
    m_popup->setAttribute(Qt::WA_StyledBackground, true);
    m_popup->setFixedSize(64, 226);
    auto* popupLayout = new QVBoxLayout(m_popup);
    popupLayout->setContentsMargins(7, 9, 7, 8);
    popupLayout->setSpacing(6);
    m_slider = preview_strips_detail::makeSlider(255, 255, m_popup);
    m_slider->setFixedHeight(166);
    m_value = preview_strips_detail::makeValueLabel(255, m_popup);
    popupLayout->addWidget(m_slider, 1, Qt::AlignHCenter);
    popupLayout->addWidget(m_value);
    m_popup->installEventFilter(this);

    connect(m_button, &QToolButton::toggled, this, &CurrentEffectBrightnessStrip::onToggled);
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        m_value->setText(QString::number(v));
        emit brightnessChanged(v);
    });
    if (topLevel())
        connect(topLevel(), &TopLevel::LanguageChange, this, [this] { retranslate(); });
    retranslate();
}

void CurrentEffectBrightnessStrip::setBrightness(int value)
{
    preview_strips_detail::setSilently(m_slider, m_value, qBound(0, value, 255));
}

void CurrentEffectBrightnessStrip::enableControls()
{
    m_button->setEnabled(true);
    m_slider->setEnabled(true);
    m_value->setEnabled(true);
}

void CurrentEffectBrightnessStrip::onToggled(bool checked)
{
    if (m_justClosed) {
        preview_strips_detail::setChecked(m_button, m_popup->isVisible());
        return;
    }
    if (checked) {
        if (!m_button->isEnabled())
            return;
        const QPoint at = m_button->mapToGlobal(
            QPoint((m_button->width() - m_popup->width()) / 2, m_button->height() + 4));
        m_popup->move(at);
        m_popup->show();
        m_popup->raise();
        m_slider->setFocus(Qt::PopupFocusReason);
    } else {
        if (m_popup->isVisible())
            m_popup->hide();
        preview_strips_detail::setChecked(m_button, false);
    }
}

bool CurrentEffectBrightnessStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_popup && event->type() == QEvent::Hide) {
        m_justClosed = true;
        preview_strips_detail::setChecked(m_button, false);
        QTimer::singleShot(180, this, [this] { m_justClosed = false; });
    }
    return QWidget::eventFilter(watched, event);
}

void CurrentEffectBrightnessStrip::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void CurrentEffectBrightnessStrip::retranslate()
{
    using preview_strips_detail::pick;
    m_button->setText(pick("集控", "Master"));
    m_button->setToolTip(pick("控制当前特效输出的总亮度", "Current effect output brightness"));
    const bool zh = preview_strips_detail::chinese();
    m_button->setMinimumWidth(zh ? 48 : 60);
    setMinimumWidth(zh ? 48 : 60);
    setMaximumWidth(zh ? 56 : 68);
}
