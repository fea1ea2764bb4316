#include "RdmSdModePage.h"

#include "DeviceManager.h"
#include "ThemeManager.h"
#include "Udp.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QString sdPageText(const char* source)
{
    return QCoreApplication::translate("Revudazede", source);
}

} // namespace

RdmSdModePage::RdmSdModePage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("RdmSdModePage"));
    setAutoFillBackground(true);
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(14);
    m_title = new QLabel(this);
    layout->addWidget(m_title);

    auto* gridRow = new QHBoxLayout();
    auto* gridWidget = new QWidget(this);
    gridWidget->setObjectName(QStringLiteral("rdmSdModeSlotGrid"));
    auto* grid = new QGridLayout(gridWidget);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    m_slotGroup = new QButtonGroup(this);
    m_slotGroup->setExclusive(true);
    for (int n = 1; n <= 32; ++n) {
        auto* button = new QPushButton(QString::number(n), gridWidget);
        button->setCheckable(true);
        button->setObjectName(QStringLiteral("btnSdPlaySlot%1").arg(n));
        button->setFixedSize(72, 52);
        m_slotGroup->addButton(button, n);
        m_slotButtons.append(button);
        if (n <= 16)
            grid->addWidget(button, (n - 1) / 4, (n - 1) % 4);
        else
            grid->addWidget(button, (n - 17) / 4, (n - 17) % 4 + 5);
    }
    grid->setColumnMinimumWidth(4, 26);
    gridRow->addStretch(1);
    gridRow->addWidget(gridWidget);
    gridRow->addStretch(1);
    layout->addLayout(gridRow);

    auto sliderRow = [this, layout](QLabel*& caption, QSlider*& slider, QLabel*& value, const char* name, int max,
                         int initial) {
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        caption = new QLabel(this);
        caption->setMinimumWidth(72);
        slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(QString::fromLatin1(name));
        slider->setRange(0, max);
        slider->setValue(initial);
        value = new QLabel(this);
        value->setMinimumWidth(36);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(caption);
        row->addWidget(slider, 1);
        row->addWidget(value);
        layout->addLayout(row);
    };
    sliderRow(m_speedCaption, m_speed, m_speedValue, "rdmSdModeSpeedSlider", 50, 0);
    sliderRow(m_brightnessCaption, m_brightness, m_brightnessValue, "rdmSdModeBrightnessSlider", 100, 100);

    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("rdmSdModeHintLabel"));
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);
    layout->addStretch(1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("rdmSdModeStatusLabel"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    connect(m_slotGroup, &QButtonGroup::idClicked, this, &RdmSdModePage::onSlotButtonClicked);
    connect(m_speed, &QSlider::valueChanged, this, &RdmSdModePage::onSpeedSliderChanged);
    connect(m_brightness, &QSlider::valueChanged, this, &RdmSdModePage::onBrightnessSliderChanged);
    connect(m_speed, &QSlider::sliderReleased, this, &RdmSdModePage::onSliderReleased);
    connect(m_brightness, &QSlider::sliderReleased, this, &RdmSdModePage::onSliderReleased);
    if (DeviceManager* manager = deviceManager())
        connect(manager, &DeviceManager::ControllerAsciiSdPlayReply, this, &RdmSdModePage::handleAsciiSdPlayReply);

    retranslateUi();
    updateValueLabels();
    refreshSlotButtons();
    applyTheme();
    clearController();
}

RdmSdModePage::~RdmSdModePage() = default;

void RdmSdModePage::setController(const QString& ip, int playFile, int speed, int brightness, bool sdCardMode)
{
    m_controllerIp = ip.trimmed();
    m_sdCardMode = sdCardMode;
    m_updatingControls = true;
    m_playFile = qBound(1, playFile, 32);
    m_speed->setValue(qBound(0, speed, 50));
    m_brightness->setValue(qBound(0, brightness, 100));
    updateValueLabels();
    refreshSlotButtons();
    const bool bound = !m_controllerIp.isEmpty();
    for (QPushButton* button : m_slotButtons)
        button->setEnabled(bound);
    m_speed->setEnabled(bound);
    m_brightness->setEnabled(bound);
    m_updatingControls = false;
    if (!bound)
        setStatus(sdPageText("Select a controller on the left."), false);
    else if (m_sdCardMode)
        setStatus(sdPageText("Ready. Click a slot or drag a slider to apply."), false);
    else
        setStatus(sdPageText("Selected controller is not in SD Card mode. Live commands will be ignored."), true);
}

void RdmSdModePage::clearController()
{
    setController(QString(), 1, 0, 100, false);
}

void RdmSdModePage::retranslateUi()
{
    m_title->setText(sdPageText("Play File"));
    m_speedCaption->setText(sdPageText("Speed"));
    m_brightnessCaption->setText(sdPageText("Brightness"));
    m_hint->setText(sdPageText("Select a slot (1-32) or release a slider to send a live SD command. The controller "
                               "must already be in SD Card mode."));
    if (m_controllerIp.isEmpty())
        setStatus(sdPageText("Select a controller on the left."), false);
}

void RdmSdModePage::polishStatus()
{
    m_status->setProperty("error", m_statusIsError);
    m_status->style()->unpolish(m_status);
    m_status->style()->polish(m_status);
}

void RdmSdModePage::applyTheme()
{
    polishStatus();
    setStyleSheet(
        QStringLiteral(
            "QWidget#RdmSdModePage{background:%1;color:%2;}QLabel{color:%2;}"
            "QSlider::groove:horizontal{height:6px;background:%3;border-radius:3px;}"
            "QSlider::sub-page:horizontal{background:%4;border-radius:3px;}"
            "QSlider::handle:horizontal{width:16px;height:16px;margin:-6px 0;background:%4;border:1px solid %4;"
            "border-radius:8px;}"
            "QLabel#rdmSdModeHintLabel,QLabel#rdmSdModeStatusLabel{color:%5;}"
            "QLabel#rdmSdModeStatusLabel[error=\"true\"]{color:#d9534f;}")
            .arg(ThemeManager::elevatedPanelColor(), ThemeManager::textColor(), ThemeManager::borderColor(),
                ThemeManager::accentColor(), ThemeManager::mutedTextColor()));
    m_slotStyleState.fill(-1, m_slotButtons.size());
    refreshSlotButtons();
}

void RdmSdModePage::setStatus(const QString& text, bool error)
{
    m_statusIsError = error;
    m_status->setText(text);
    polishStatus();
}

void RdmSdModePage::updateValueLabels()
{
    m_speedValue->setText(QString::number(m_speed->value()));
    m_brightnessValue->setText(QString::number(m_brightness->value()));
}

void RdmSdModePage::refreshSlotButtons()
{
    const QString selected =
        QStringLiteral("background:%1;color:%2;border:1px solid %1;border-radius:4px;padding:2px;font-size:12px;")
            .arg(ThemeManager::accentColor(), ThemeManager::accentForegroundColor());
    const QString normal =
        QStringLiteral("background:%1;color:%2;border:1px solid %3;border-radius:4px;padding:2px;font-size:12px;")
            .arg(ThemeManager::panelBackgroundColor(), ThemeManager::mutedTextColor(), ThemeManager::borderColor());
    if (m_slotStyleState.size() != m_slotButtons.size())
        m_slotStyleState.fill(-1, m_slotButtons.size());
    const bool blocked = m_slotGroup->blockSignals(true);
    for (int i = 0; i < m_slotButtons.size(); ++i) {
        QPushButton* button = m_slotButtons.at(i);
        const int n = i + 1;
        button->setText(QString::number(n));
        button->setChecked(n == m_playFile);
        const int state = n == m_playFile ? 2 : 0;
        if (state != m_slotStyleState.at(i)) {
            m_slotStyleState[i] = state;
            button->setStyleSheet(state == 2 ? selected : normal);
            ++m_styleWrites;
        }
    }
    m_slotGroup->blockSignals(blocked);
}

void RdmSdModePage::sendPlayCommand()
{
    if (m_updatingControls)
        return;
    if (m_controllerIp.isEmpty()) {
        setStatus(sdPageText("Select a controller on the left."), true);
        return;
    }
    UDP* udp = udpInstance();
    if (!udp) {
        setStatus(sdPageText("UDP subsystem is not ready."), true);
        return;
    }
    m_playFile = qBound(1, m_playFile, 32);
    const int speed = qBound(0, m_speed->value(), 50);
    const int brightness = qBound(0, m_brightness->value(), 100);
    if (!m_sdCardMode)
        setStatus(sdPageText("Controller is not in SD Card mode. Command sent but firmware will ignore it."), true);
    udp->SendSdPlayCommand(m_controllerIp, m_playFile, speed, brightness);
    emit PlaybackApplied(m_playFile, speed, brightness);
    if (m_sdCardMode)
        setStatus(sdPageText("Sent play file %1, speed %2, brightness %3.").arg(m_playFile).arg(speed).arg(brightness),
            false);
}

void RdmSdModePage::onSlotButtonClicked(int slotNumber)
{
    if (slotNumber < 1 || slotNumber > 32)
        return;
    m_playFile = slotNumber;
    refreshSlotButtons();
    sendPlayCommand();
}

void RdmSdModePage::onSpeedSliderChanged(int value)
{
    m_speedValue->setText(QString::number(value));
    if (!m_speed->isSliderDown())
        sendPlayCommand();
}

void RdmSdModePage::onBrightnessSliderChanged(int value)
{
    m_brightnessValue->setText(QString::number(value));
    if (!m_brightness->isSliderDown())
        sendPlayCommand();
}

void RdmSdModePage::onSliderReleased()
{
    sendPlayCommand();
}

void RdmSdModePage::handleAsciiSdPlayReply(QString senderIp, bool fileOk, bool fpsOk, bool lumOk)
{
    if (m_controllerIp.isEmpty() || QHostAddress(senderIp) != QHostAddress(m_controllerIp))
        return;
    if (fileOk && fpsOk && lumOk) {
        setStatus(sdPageText("Controller applied SD playback settings."), false);
        emit PlaybackApplied(m_playFile, m_speed->value(), m_brightness->value());
        return;
    }
    QStringList refused;
    if (!fileOk)
        refused << sdPageText("file");
    if (!fpsOk)
        refused << sdPageText("speed");
    if (!lumOk)
        refused << sdPageText("brightness");
    setStatus(sdPageText("Controller rejected: %1.").arg(refused.join(QStringLiteral(" / "))), true);
}
