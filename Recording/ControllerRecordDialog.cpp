#include "ControllerRecordDialog.h"

#include "ControllerDiscovery.h"
#include "DeviceManager.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "Udp.h"
#include "WindowChrome.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace cd = controller_discovery;

namespace {

constexpr int kRecordSearchMs = 1500;
// Byte 110 of a settings reply: 1 while the controller records, unless it
// opens the option tables.
constexpr int kRecordingStateByte = 110;
constexpr quint8 kOptionTablesMarker = 0xC1;

QTableWidgetItem* recordDialogItem(const QString& text, bool centred = false)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    if (centred)
        item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

ControllerRecordDialog::ControllerRecordDialog(QWidget* parent)
    : QDialog(parent)
{
    buildWindow();
    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    connect(m_searchButton, &QPushButton::clicked, this, &ControllerRecordDialog::startDeviceSearch);
    connect(m_minus, &QPushButton::clicked, this, &ControllerRecordDialog::decrementSlot);
    connect(m_plus, &QPushButton::clicked, this, &ControllerRecordDialog::incrementSlot);
    connect(m_slotSpin, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &ControllerRecordDialog::handleSlotValueChanged);
    connect(m_recordButton, &QPushButton::clicked, this, &ControllerRecordDialog::toggleSelectedRecording);
    connect(m_recordAll, &QPushButton::clicked, this, &ControllerRecordDialog::recordAllDevices);
    connect(m_stopAll, &QPushButton::clicked, this, &ControllerRecordDialog::stopAllDevices);
    connect(m_searchTimer, &QTimer::timeout, this, &ControllerRecordDialog::finishDeviceSearch);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &ControllerRecordDialog::handleSelectionChanged);
    if (DeviceManager* manager = deviceManager()) {
        connect(manager, &DeviceManager::RdmDiscoveryDataReceived, this,
            [this](const QString&, RDMDC batch) { handleDiscoverySnapshot(batch); });
        connect(manager, &DeviceManager::ControllerAsciiRecordReply, this,
            &ControllerRecordDialog::handleAsciiRecordReply);
    }
    if (TopLevel* top = topLevel()) {
        connect(top, &TopLevel::LanguageChange, this, [this](int) {
            retranslateUi();
            applyTheme();
        });
    }
    retranslateUi();
    applyTheme();
    updateControls();
    setStatus("Click Search Devices to discover controllers.", false);
}

void ControllerRecordDialog::buildWindow()
{
    QWidget* content = cd::buildWindowFrame(this, "ControllerRecordDialog", "controllerRecordContent");
    setMinimumSize(900, 620);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);

    auto* left = new QWidget(content);
    left->setObjectName(QStringLiteral("controllerRecordLeftPanel"));
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(12, 12, 12, 12);
    leftLayout->setSpacing(10);
    m_caption = new QLabel(left);
    leftLayout->addWidget(m_caption);
    m_table = new QTableWidget(left);
    m_table->setObjectName(QStringLiteral("controllerRecordDeviceTable"));
    m_table->setColumnCount(3);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->setVisible(false);
    m_table->setShowGrid(false);
    m_table->setFocusPolicy(Qt::StrongFocus);
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    leftLayout->addWidget(m_table, 1);
    auto* searchRow = new QHBoxLayout();
    m_searchButton = new QPushButton(left);
    m_searchButton->setMinimumWidth(150);
    searchRow->addStretch(1);
    searchRow->addWidget(m_searchButton);
    searchRow->addStretch(1);
    leftLayout->addLayout(searchRow);
    row->addWidget(left, 11);

    auto* right = new QWidget(content);
    right->setObjectName(QStringLiteral("controllerRecordRightPanel"));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(18, 18, 18, 18);
    rightLayout->setSpacing(18);
    auto* slotRow = new QHBoxLayout();
    slotRow->setSpacing(8);
    m_slotLabel = new QLabel(right);
    m_minus = new QPushButton(right);
    m_minus->setMinimumWidth(44);
    m_slotSpin = new QSpinBox(right);
    m_slotSpin->setRange(1, 32);
    m_slotSpin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_slotSpin->setAlignment(Qt::AlignCenter);
    m_slotSpin->setMinimumWidth(96);
    m_plus = new QPushButton(right);
    m_plus->setMinimumWidth(44);
    m_recordButton = new QPushButton(right);
    m_recordButton->setMinimumWidth(150);
    slotRow->addWidget(m_slotLabel);
    slotRow->addWidget(m_minus);
    slotRow->addWidget(m_slotSpin);
    slotRow->addWidget(m_plus);
    slotRow->addSpacing(12);
    slotRow->addWidget(m_recordButton);
    slotRow->addStretch(1);
    rightLayout->addLayout(slotRow);
    rightLayout->addStretch(1);
    auto* allRow = new QHBoxLayout();
    m_recordAll = new QPushButton(right);
    m_recordAll->setMinimumWidth(140);
    m_stopAll = new QPushButton(right);
    m_stopAll->setMinimumWidth(140);
    allRow->addStretch(1);
    allRow->addWidget(m_recordAll);
    allRow->addSpacing(18);
    allRow->addWidget(m_stopAll);
    allRow->addStretch(1);
    rightLayout->addLayout(allRow);
    rightLayout->addStretch(1);
    m_status = new QLabel(right);
    m_status->setObjectName(QStringLiteral("controllerRecordStatusLabel"));
    m_status->setWordWrap(true);
    rightLayout->addWidget(m_status);
    row->addWidget(right, 12);

    // The chrome puts its title bar on top of the finished layout.
    cd::installWindowChrome(this, true, true);
}

void ControllerRecordDialog::retranslateUi()
{
    setWindowTitle(cd::uiText("Controller Recording"));
    WindowChrome::updateTitle(this);
    m_caption->setText(cd::uiText("Discovered Controllers"));
    m_slotLabel->setText(cd::uiText("Record File:"));
    m_minus->setText(QStringLiteral("-"));
    m_plus->setText(QStringLiteral("+"));
    m_recordAll->setText(cd::uiText("Record All"));
    m_stopAll->setText(cd::uiText("Stop All"));
    m_table->setHorizontalHeaderLabels(
        {cd::uiText("No."), cd::uiText("Device Name"), cd::uiText("IP Address")});
    if (m_statusSource)
        m_status->setText(cd::uiText(m_statusSource));
    updateControls();
}

void ControllerRecordDialog::applyTheme()
{
    if (m_themeGuard)
        return;
    m_themeGuard = true;
    cd::setErrorProperty(m_status, m_statusIsError);
    const QString accent = ThemeManager::accentColor();
    const QString sheet = QStringLiteral(
        "QDialog#ControllerRecordDialog, QWidget#controllerRecordContent { background: %1; color: %2; }"
        "QWidget#controllerRecordLeftPanel, QWidget#controllerRecordRightPanel { background: %3;"
        " border: 1px solid %4; border-radius: 10px; }"
        "QLabel { color: %2; }"
        "QTableWidget { background: %5; color: %2; border: none; border-radius: 8px;"
        " alternate-background-color: %3; selection-background-color: %6; selection-color: @ACCENT_FG@;"
        " gridline-color: %4; }"
        "QHeaderView::section { background: %3; color: %2; border: none; border-right: 1px solid %4;"
        " border-bottom: 1px solid %4; padding: 8px; font-weight: 600; }"
        "QPushButton { background: %6; color: @ACCENT_FG@; border: 1px solid %6; border-radius: 6px;"
        " padding: 8px 16px; }"
        "QPushButton:hover { background: #ff9f5c; }"
        "QPushButton:pressed { background: #d9671e; }"
        "QPushButton:disabled { background: %3; color: %7; border-color: %4; }"
        "QLabel#controllerRecordStatusLabel { color: %7; }"
        "QLabel#controllerRecordStatusLabel[error=\"true\"] { color: #d9534f; }")
                              .arg(ThemeManager::windowBackgroundColor(), ThemeManager::textColor(),
                                  ThemeManager::elevatedPanelColor(), ThemeManager::borderColor(),
                                  ThemeManager::panelBackgroundColor(), accent, ThemeManager::mutedTextColor());
    setStyleSheet(cd::replaceButtonShades(sheet, accent));
    m_themeGuard = false;
}

void ControllerRecordDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QDialog::changeEvent(event);
    cd::followStyleChange(this, event, m_themeGuard, [this] { applyTheme(); });
}

void ControllerRecordDialog::setStatus(const char* source, bool isError)
{
    setStatus(cd::uiText(source), isError);
    m_statusSource = source;
}

void ControllerRecordDialog::setStatus(const QString& text, bool isError)
{
    m_statusSource = nullptr;
    m_statusIsError = isError;
    m_status->setText(text);
    applyTheme();
}

QString ControllerRecordDialog::foundText() const
{
    return cd::chineseUi() ? QString::fromUtf8("已发现 %1 台控制器").arg(m_devices.size())
                           : QStringLiteral("Found %1 controller(s).").arg(m_devices.size());
}

int ControllerRecordDialog::currentRow() const
{
    const QModelIndex index = m_table->currentIndex();
    return index.isValid() && index.row() < m_devices.size() ? index.row() : -1;
}

void ControllerRecordDialog::updateControls()
{
    const int row = currentRow();
    const bool hasRow = row >= 0;
    m_searchButton->setEnabled(!m_searching);
    m_searchButton->setText(m_searching ? cd::uiText("Searching...") : cd::uiText("Search Devices"));
    m_minus->setEnabled(hasRow);
    m_plus->setEnabled(hasRow);
    m_slotSpin->setEnabled(hasRow);
    m_recordButton->setEnabled(hasRow);
    m_recordAll->setEnabled(!m_devices.isEmpty());
    m_stopAll->setEnabled(!m_devices.isEmpty());
    if (hasRow) {
        const bool blocked = m_slotSpin->blockSignals(true);
        m_slotSpin->setValue(qBound(m_slotSpin->minimum(), m_devices.at(row).slot, m_slotSpin->maximum()));
        m_slotSpin->blockSignals(blocked);
        m_recordButton->setText(
            m_devices.at(row).recording ? cd::uiText("Stop Record") : cd::uiText("Record Mode"));
    } else {
        m_recordButton->setText(cd::uiText("Record Mode"));
    }
}

// ---------------------------------------------------------------------------
// Search and merge

void ControllerRecordDialog::startDeviceSearch()
{
    const int row = currentRow();
    m_preferredDeviceKey = row >= 0 ? m_devices.at(row).key : QString();
    m_devices.clear();
    m_searching = true;
    m_table->setRowCount(0);
    updateControls();
    setStatus("Searching controllers...", false);
    UDP* udp = udpInstance();
    if (!udp) {
        m_searching = false;
        updateControls();
        setStatus("UDP subsystem is not ready.", true);
        return;
    }
    m_searchTimer->start(kRecordSearchMs);
    udp->SeekRDMDevices();
}

void ControllerRecordDialog::finishDeviceSearch()
{
    m_searching = false;
    updateControls();
    if (m_devices.isEmpty())
        setStatus("No controller found.", true);
    else
        setStatus(foundText(), false);
}

void ControllerRecordDialog::handleDiscoverySnapshot(RDMDC rdmSnapshot)
{
    if ((!isVisible() && !m_searching) || rdmSnapshot.replies.isEmpty())
        return;
    const int row = currentRow();
    if (row >= 0)
        m_preferredDeviceKey = m_devices.at(row).key;
    for (const RDMDC& record : rdmSnapshot.replies)
        mergeDiscoveredDevice(record);
    rebuildDeviceTable();
    if (m_searching)
        setStatus(foundText(), false);
}

void ControllerRecordDialog::mergeDiscoveredDevice(const RDMDC& record)
{
    const QString ip = record.ipText.trimmed();
    if (ip.isEmpty())
        return;
    // In simulator mode only loopback controllers may be listed, so a
    // self-test never starts recording on a real one.
    if (cd::simulatorMode()
        && (!QHostAddress(ip).isLoopback()
            || (!record.senderIp.isEmpty() && !QHostAddress(record.senderIp).isLoopback())))
        return;
    DeviceEntry entry;
    entry.key = record.dedupKey.isEmpty() ? ip : record.dedupKey;
    entry.name = record.deviceName.trimmed().isEmpty() ? cd::uiText("Controller") : record.deviceName.trimmed();
    entry.ip = ip;
    entry.rawReply = record.raw;
    entry.slot = qBound(1, record.recordFileNumber, 32);
    const int state = record.raw.size() > kRecordingStateByte ? quint8(record.raw.at(kRecordingStateByte)) : -1;
    entry.recording = state == 1;
    const bool keepsFlag = state == kOptionTablesMarker;
    for (DeviceEntry& existing : m_devices) {
        if (existing.key != entry.key)
            continue;
        const bool recording = keepsFlag ? existing.recording : entry.recording;
        existing = entry;
        existing.recording = recording;
        return;
    }
    m_devices.append(entry);
}

void ControllerRecordDialog::rebuildDeviceTable()
{
    const bool tableBlocked = m_table->blockSignals(true);
    const bool selectionBlocked = m_table->selectionModel()->blockSignals(true);
    m_table->setRowCount(m_devices.size());
    for (int r = 0; r < m_devices.size(); ++r) {
        m_table->setItem(r, 0, recordDialogItem(QString::number(r + 1), true));
        m_table->setItem(r, 1, recordDialogItem(m_devices.at(r).name));
        m_table->setItem(r, 2, recordDialogItem(m_devices.at(r).ip));
    }
    restoreSelection();
    m_table->selectionModel()->blockSignals(selectionBlocked);
    m_table->blockSignals(tableBlocked);
    updateControls();
}

void ControllerRecordDialog::restoreSelection()
{
    if (m_devices.isEmpty()) {
        m_preferredDeviceKey.clear();
        return;
    }
    int row = 0;
    for (int r = 0; r < m_devices.size(); ++r) {
        if (!m_preferredDeviceKey.isEmpty() && m_devices.at(r).key == m_preferredDeviceKey) {
            row = r;
            break;
        }
    }
    m_table->setCurrentCell(row, 0);
    m_table->selectRow(row);
    m_preferredDeviceKey = m_devices.at(row).key;
}

void ControllerRecordDialog::handleSelectionChanged()
{
    const int row = currentRow();
    if (row >= 0) {
        // The row the user picked stays selected when the table is rebuilt.
        m_preferredDeviceKey = m_devices.at(row).key;
        const bool blocked = m_slotSpin->blockSignals(true);
        m_slotSpin->setValue(qBound(m_slotSpin->minimum(), m_devices.at(row).slot, m_slotSpin->maximum()));
        m_slotSpin->blockSignals(blocked);
    }
    updateControls();
}

// ---------------------------------------------------------------------------
// Slots and commands

void ControllerRecordDialog::decrementSlot()
{
    m_slotSpin->setValue(qMax(m_slotSpin->minimum(), m_slotSpin->value() - 1));
}

void ControllerRecordDialog::incrementSlot()
{
    m_slotSpin->setValue(qMin(m_slotSpin->maximum(), m_slotSpin->value() + 1));
}

void ControllerRecordDialog::handleSlotValueChanged(int value)
{
    const int row = currentRow();
    if (row >= 0)
        m_devices[row].slot = value;
    updateControls();
}

void ControllerRecordDialog::toggleSelectedRecording()
{
    const int row = currentRow();
    if (row >= 0)
        setDeviceRecording(row, !m_devices.at(row).recording);
}

void ControllerRecordDialog::setDeviceRecording(int row, bool start)
{
    if (row < 0 || row >= m_devices.size())
        return;
    UDP* udp = udpInstance();
    if (!udp) {
        setStatus("UDP subsystem is not ready.", true);
        return;
    }
    DeviceEntry& entry = m_devices[row];
    entry.slot = qBound(1, m_slotSpin->value(), 32);
    udp->SendControllerRecordCommand(entry.ip, entry.slot, start);
    entry.recording = start;
    m_preferredDeviceKey = entry.key;
    rebuildDeviceTable();
    setStatus(start ? cd::uiText("Started controller recording for the selected device.")
                    : cd::uiText("Stopped controller recording for the selected device."),
        false);
}

void ControllerRecordDialog::sendToAll(bool start)
{
    if (m_devices.isEmpty())
        return;
    UDP* udp = udpInstance();
    if (!udp) {
        setStatus("UDP subsystem is not ready.", true);
        return;
    }
    const int slot = qBound(m_slotSpin->minimum(), m_slotSpin->value(), m_slotSpin->maximum());
    for (DeviceEntry& entry : m_devices) {
        entry.slot = slot;
        udp->SendControllerRecordCommand(entry.ip, entry.slot, start);
        entry.recording = start;
    }
    rebuildDeviceTable();
    setStatus(start ? cd::uiText("Started recording on all discovered controllers.")
                    : cd::uiText("Stopped recording on all discovered controllers."),
        false);
}

void ControllerRecordDialog::recordAllDevices()
{
    sendToAll(true);
}

void ControllerRecordDialog::stopAllDevices()
{
    sendToAll(false);
}

void ControllerRecordDialog::handleAsciiRecordReply(QString senderIp, bool ok)
{
    const QHostAddress sender(senderIp);
    bool matched = false;
    for (DeviceEntry& entry : m_devices) {
        if (QHostAddress(entry.ip) != sender)
            continue;
        matched = true;
        if (!ok)
            entry.recording = false;
    }
    if (!matched)
        return;
    m_lastRecordReplyOk = ok;
    if (ok) {
        setStatus("Controller accepted the record command.", false);
    } else {
        rebuildDeviceTable();
        setStatus("Controller rejected the record command.", true);
    }
}

// ---------------------------------------------------------------------------
// Self-test

bool ControllerRecordDialog::runAutomationSelfTest(QString* report)
{
    auto fail = [report](const QString& text) {
        if (report)
            *report = text;
        return false;
    };
    // It starts recording on whatever is listed: only ever against the
    // loopback simulator (the merge lists nothing else there).
    if (!cd::simulatorMode())
        return fail(QStringLiteral("simulator mode required"));
    m_lastRecordReplyOk = false;
    startDeviceSearch();
    cd::pumpEvents(5000, [this] { return !m_devices.isEmpty(); }, 50);
    m_searchTimer->stop();
    finishDeviceSearch();
    if (m_devices.isEmpty())
        return fail(QStringLiteral("search failed"));
    if (!QHostAddress(m_devices.at(0).ip).isLoopback())
        return fail(QStringLiteral("refused non-loopback target %1").arg(m_devices.at(0).ip));
    if (currentRow() < 0)
        m_table->setCurrentCell(0, 0);
    setDeviceRecording(0, true);
    cd::pumpEvents(3000, [this] { return m_lastRecordReplyOk; }, 50);
    const bool result = m_lastRecordReplyOk;
    setDeviceRecording(0, false);
    cd::pumpEvents(1500, {}, 50);
    if (report)
        *report = QStringLiteral("devices=%1 ascii=%2 ip=%3")
                      .arg(m_devices.size())
                      .arg(m_lastRecordReplyOk ? 1 : 0)
                      .arg(m_devices.at(0).ip);
    return result;
}
