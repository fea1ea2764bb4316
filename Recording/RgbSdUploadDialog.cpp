#include "RgbSdUploadDialog.h"
#include "FileFilters.h"

#include "BindSettings.h"
#include "ControllerDiscovery.h"
#include "ControllerReply.h"
#include "DeviceManager.h"
#include "RecordingTransfer.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "WindowChrome.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFile>
#include "ChooserFolder.h"
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>

namespace cd = controller_discovery;

namespace {

constexpr int kRgbSearchWindowMs = 1800;
constexpr int kRgbRepeatPollMs = 180;
const char* const kStopMessage = "Upload stopped by user";

enum RgbLabel { LabelDevice, LabelFiles, LabelFrameBytes, LabelStartUniverse, LabelUniverseCount, LabelPixelCount,
    LabelColourMode, LabelSpeed, LabelCount };
const char* const kRgbLabelTexts[LabelCount] = {"Device", "RGB Files", "Frame Bytes", "Start Universe",
    "Universe Count", "Pixel Count", "Color Mode", "Send Speed"};

bool rgbModuleScope()
{
    return !qEnvironmentVariable("REVUDAZEDE_AUTOMATION_MODULE_SCOPE").isEmpty();
}

QSpinBox* rgbSpin(QWidget* parent, int min, int max, int value)
{
    auto* box = new QSpinBox(parent);
    box->setRange(min, max);
    box->setValue(value);
    return box;
}

} // namespace

RgbSdUploadDialog::RgbSdUploadDialog(QWidget* parent)
    : QDialog(parent)
{
    m_prompts.openFiles = [this](const QString& title, const QString& filter) {
        const QStringList paths = QFileDialog::getOpenFileNames(this, title, lumensdk::chooserFolder(QStringLiteral("sd-upload")), filter);
        lumensdk::rememberChooserFolder(QStringLiteral("sd-upload"), paths.value(0));
        return paths;
    };
    m_prompts.warning = [this](const QString& title, const QString& text) { QMessageBox::warning(this, title, text); };
    m_prompts.information = [this](const QString& title, const QString& text) {
        QMessageBox::information(this, title, text);
    };
    m_workerFactory = [](const RgbSdUploadConfig& settings) -> QObject* { return new RgbSdUploadWorker(settings); };

    buildWindow();
    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);

    connect(m_select, &QPushButton::clicked, this, &RgbSdUploadDialog::browseFiles);
    connect(m_search, &QPushButton::clicked, this, &RgbSdUploadDialog::startDeviceSearch);
    connect(m_searchTimer, &QTimer::timeout, this, &RgbSdUploadDialog::finishDeviceSearch);
    connect(m_upload, &QPushButton::clicked, this, &RgbSdUploadDialog::startUpload);
    connect(m_pause, &QPushButton::clicked, this, &RgbSdUploadDialog::togglePauseUpload);
    connect(m_stop, &QPushButton::clicked, this, &RgbSdUploadDialog::stopUpload);
    connect(m_frameBytes, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int) { syncFrameGeometry(0); });
    connect(m_pixelCount, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int) { syncFrameGeometry(1); });
    connect(m_universeCount, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int) { syncFrameGeometry(2); });
    connect(m_colourMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        [this](int) { syncFrameGeometry(3); });
    if (TopLevel* top = topLevel()) {
        connect(top, &TopLevel::LanguageChange, this, [this](int) {
            retranslateUi();
            applyTheme();
        });
    }
    // A controller that answers the poll to the Art-Net port reaches the
    // dispatcher; its sender counts while the search window is open.
    if (DeviceManager* manager = deviceManager()) {
        connect(manager, &DeviceManager::ControllerUpgradeDeviceFound, this,
            [this](const QString& senderIp, const QString&, const QString&, const QString&) {
                if (m_searchTimer->isActive())
                    addDiscoveredDevice(senderIp);
            });
    }

    retranslateUi();
    applyTheme();
    refreshFileList();
    updateTransferButtons();
}

RgbSdUploadDialog::~RgbSdUploadDialog()
{
    cd::stopWorkerThread(m_thread, m_worker, m_threadWaitMs, "RGB upload");
}

void RgbSdUploadDialog::setPrompts(const Prompts& prompts)
{
    if (prompts.openFiles)
        m_prompts.openFiles = prompts.openFiles;
    if (prompts.warning)
        m_prompts.warning = prompts.warning;
    if (prompts.information)
        m_prompts.information = prompts.information;
}

void RgbSdUploadDialog::buildWindow()
{
    QWidget* content = cd::buildWindowFrame(this, "RgbSdUploadDialog", "rgbSdUploadContent");
    setMinimumWidth(620);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    for (int i = 0; i < LabelCount; ++i)
        m_labels[i] = new QLabel(content);

    auto* deviceRow = new QHBoxLayout();
    m_deviceCombo = new QComboBox(content);
    m_deviceCombo->setObjectName(QStringLiteral("rgbSdUploadDeviceCombo"));
    m_deviceCombo->setEditable(false);
    m_deviceCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_search = new QPushButton(content);
    m_search->setObjectName(QStringLiteral("rgbSdUploadSearchButton"));
    deviceRow->addWidget(m_labels[LabelDevice]);
    deviceRow->addWidget(m_deviceCombo, 1);
    deviceRow->addWidget(m_search);
    layout->addLayout(deviceRow);

    auto* filesRow = new QHBoxLayout();
    m_select = new QPushButton(content);
    filesRow->addWidget(m_labels[LabelFiles]);
    filesRow->addStretch(1);
    filesRow->addWidget(m_select);
    layout->addLayout(filesRow);
    m_fileList = new QListWidget(content);
    m_fileList->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(m_fileList, 1);
    m_hint = new QLabel(content);
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);

    auto* grid = new QGridLayout();
    m_frameBytes = rgbSpin(content, 1, 536870912, 510);
    m_startUniverse = rgbSpin(content, 1, 8192, 1);
    m_universeCount = rgbSpin(content, 1, 64, 1);
    m_pixelCount = rgbSpin(content, 1, 1000000, 170);
    m_colourMode = new QComboBox(content);
    m_speed = new QComboBox(content);
    grid->addWidget(m_labels[LabelFrameBytes], 0, 0);
    grid->addWidget(m_frameBytes, 0, 1);
    grid->addWidget(m_labels[LabelStartUniverse], 0, 2);
    grid->addWidget(m_startUniverse, 0, 3);
    grid->addWidget(m_labels[LabelUniverseCount], 1, 0);
    grid->addWidget(m_universeCount, 1, 1);
    grid->addWidget(m_labels[LabelPixelCount], 1, 2);
    grid->addWidget(m_pixelCount, 1, 3);
    grid->addWidget(m_labels[LabelColourMode], 2, 0);
    grid->addWidget(m_colourMode, 2, 1, 1, 3);
    grid->addWidget(m_labels[LabelSpeed], 3, 0);
    grid->addWidget(m_speed, 3, 1, 1, 3);
    layout->addLayout(grid);

    m_progress = new QProgressBar(content);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    layout->addWidget(m_progress);
    m_status = new QLabel(content);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    auto* buttons = new QHBoxLayout();
    m_upload = new QPushButton(content);
    m_pause = new QPushButton(content);
    m_stop = new QPushButton(content);
    buttons->addStretch(1);
    buttons->addWidget(m_upload);
    buttons->addWidget(m_pause);
    buttons->addWidget(m_stop);
    layout->addLayout(buttons);

    cd::installWindowChrome(this, false, false);
}

void RgbSdUploadDialog::retranslateUi()
{
    setWindowTitle(cd::uiText("Upload RGB to Controller SD"));
    WindowChrome::updateTitle(this);
    for (int i = 0; i < LabelCount; ++i)
        m_labels[i]->setText(cd::uiText(kRgbLabelTexts[i]));
    m_search->setText(cd::uiText("Search Devices"));
    m_select->setText(cd::uiText("Select Files"));
    m_upload->setText(cd::uiText("Upload"));
    m_pause->setText(m_paused ? cd::uiText("Resume") : cd::uiText("Pause"));
    m_stop->setText(cd::uiText("Stop"));
    m_hint->setText(m_files.isEmpty()
            ? cd::uiText("No RGB files selected. File names must be 001.rgb to 032.rgb.")
            : cd::uiText("Selected %1 RGB files. File names map directly to controller slots.").arg(m_files.size()));

    const int mode = m_colourMode->count() > 0 ? m_colourMode->currentData().toInt() : 0;
    m_colourMode->clear();
    m_colourMode->addItem(cd::uiText("RGB (510 bytes/universe)"), 0);
    m_colourMode->addItem(cd::uiText("RGBW (512 bytes/universe)"), 1);
    const int modeIndex = m_colourMode->findData(mode);
    m_colourMode->setCurrentIndex(modeIndex >= 0 ? modeIndex : 0);

    const int speed = m_speed->count() > 0 ? m_speed->currentData().toInt() : 0;
    const bool blocked = m_speed->blockSignals(true);
    m_speed->clear();
    m_speed->addItem(cd::uiText("Fast"), 0);
    m_speed->addItem(cd::uiText("Balanced"), 1);
    m_speed->addItem(cd::uiText("Conservative"), 2);
    const int speedIndex = m_speed->findData(speed);
    m_speed->setCurrentIndex(speedIndex >= 0 ? speedIndex : 1);
    m_speed->blockSignals(blocked);
    // The rebuilt colour combo may not have changed its index; the frame
    // always ends as bytes per pixel times the pixel count.
    syncFrameGeometry(3);

    // The status line says what it said, in the language now set.
    if (m_statusSource)
        m_status->setText(cd::uiText(m_statusSource));
    else if (!m_thread && m_status->text().isEmpty())
        setStatus("Ready");
}

void RgbSdUploadDialog::applyTheme()
{
    if (m_themeGuard)
        return;
    m_themeGuard = true;
    const QString accent = ThemeManager::accentColor();
    const QString panel = ThemeManager::panelBackgroundColor();
    const QString text = ThemeManager::textColor();
    const QString border = ThemeManager::borderColor();
    setStyleSheet(cd::replaceButtonShades(
        QStringLiteral(
            "QDialog#RgbSdUploadDialog, QWidget#rgbSdUploadContent { background: %1; color: %2; }"
            "QLabel { color: %2; }"
            "QListWidget { background: %3; color: %2; border: 1px solid %4; border-radius: 4px; padding: 4px; }"
            "QComboBox { background: %3; color: %2; border: 1px solid %4; border-radius: 4px;"
            " padding: 4px 22px 4px 4px; }"
            "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 20px;"
            " border: none; }"
            "QComboBox::down-arrow { image: url(%5); width: 9px; height: 6px; }"
            "QListWidget::item { padding: 4px 6px; }"
            "QListWidget::item:selected { background: %6; color: @ACCENT_FG@; }"
            "QPushButton { background: %6; color: @ACCENT_FG@; border: 1px solid %6; border-radius: 4px;"
            " padding: 6px 12px; }"
            "QPushButton:hover { background: %7; }"
            "QPushButton:pressed { background: %8; }"
            "QPushButton:disabled { background: %9; color: %10; border-color: %4; }"
            "QProgressBar { background: %3; color: %2; border: 1px solid %4; border-radius: 5px;"
            " text-align: center; }"
            "QProgressBar::chunk { background: %6; border-radius: 4px; }")
            .arg(ThemeManager::windowBackgroundColor(), text, panel, border, ThemeManager::comboDownArrowUrl(),
                accent, ThemeManager::accentHoverColor(accent), ThemeManager::accentPressedColor(accent), ThemeManager::elevatedPanelColor())
            .arg(ThemeManager::mutedTextColor()),
        accent));
    m_themeGuard = false;
}

void RgbSdUploadDialog::setStatus(const char* text)
{
    m_statusSource = text;
    m_status->setText(cd::uiText(text));
}

// ---------------------------------------------------------------------------
// Geometry and validation

void RgbSdUploadDialog::syncFrameGeometry(int changedField)
{
    if (m_geometryGuard)
        return;
    m_geometryGuard = true;
    const bool rgbw = m_colourMode->currentData().toInt() == 1;
    const qint64 bp = rgbw ? 4 : 3;
    const qint64 bu = rgbw ? 512 : 510;
    qint64 fb = m_frameBytes->value();
    qint64 px = m_pixelCount->value();
    qint64 uc = m_universeCount->value();
    if (changedField == 0)
        px = fb / bp;
    else if (changedField == 1 || changedField == 3)
        fb = bp * px;
    const qint64 need = qMax<qint64>(1, (fb + bu - 1) / bu);
    if (uc < need)
        uc = qMin<qint64>(need, qMin(m_universeCount->maximum(), 64));
    const qint64 capacity = bu * uc;
    if (capacity < fb) {
        px = capacity / bp;
        fb = capacity;
    }
    px = qMax<qint64>(1, px);
    for (auto pair : {std::make_pair(m_frameBytes, fb), std::make_pair(m_pixelCount, px),
             std::make_pair(m_universeCount, uc)}) {
        const bool blocked = pair.first->blockSignals(true);
        pair.first->setValue(int(pair.second));
        pair.first->blockSignals(blocked);
    }
    m_geometryGuard = false;
}

bool RgbSdUploadDialog::validateUpload(QString* error) const
{
    auto failWith = [error](const char* text) {
        if (error)
            *error = cd::uiText(text);
        return false;
    };
    const bool rgbw = m_colourMode->currentData().toInt() == 1;
    const qint64 bp = rgbw ? 4 : 3;
    const qint64 bu = rgbw ? 512 : 510;
    const qint64 fb = m_frameBytes->value();
    if (m_files.isEmpty())
        return failWith("Select at least one RGB file.");
    if (selectedDeviceIp().isEmpty())
        return failWith("Select a controller device first.");
    if (qint64(m_startUniverse->value()) + m_universeCount->value() - 1 > 8192)
        return failWith("The universe range exceeds 8192.");
    if (m_universeCount->value() * bu < fb)
        return failWith("Frame size exceeds the configured universe range capacity.");
    if (fb < m_pixelCount->value() * bp)
        return failWith("Frame size is smaller than the required pixel payload.");
    for (const RgbSdUploadFile& entry : m_files) {
        const QFileInfo info(entry.path);
        if (!info.exists() || !info.isFile())
            return failWith("One of the selected files does not exist anymore.");
        if (info.size() <= 0 || info.size() % fb != 0)
            return failWith("Selected RGB files must be non-empty and align with the configured frame size.");
    }
    return true;
}

// ---------------------------------------------------------------------------
// Files

void RgbSdUploadDialog::browseFiles()
{
    const QStringList paths =
        m_prompts.openFiles(cd::uiText("Select RGB Files"), lumensdk::fileFilter(lumensdk::file_filters::controllerRgb));
    if (paths.isEmpty())
        return;
    QList<RgbSdUploadFile> files;
    QSet<int> taken;
    for (const QString& path : paths) {
        const int slot = cd::rgbUploadSlotFromName(QFileInfo(path).fileName());
        if (slot == 0) {
            m_prompts.warning(cd::uiText("Invalid File Name"), cd::uiText("File names must be 001.rgb to 032.rgb."));
            return;
        }
        if (taken.contains(slot)) {
            m_prompts.warning(
                cd::uiText("Duplicate Slot"), cd::uiText("The selected files contain duplicate target slots."));
            return;
        }
        taken.insert(slot);
        files.append({path, slot});
    }
    setSelectedFiles(files);
    setStatus("RGB files ready.");
}

void RgbSdUploadDialog::setSelectedFiles(const QList<RgbSdUploadFile>& files)
{
    m_files = files;
    std::sort(m_files.begin(), m_files.end(),
        [](const RgbSdUploadFile& a, const RgbSdUploadFile& b) { return a.slot < b.slot; });
    refreshFileList();
}

void RgbSdUploadDialog::refreshFileList()
{
    m_fileList->clear();
    for (const RgbSdUploadFile& entry : m_files)
        m_fileList->addItem(QStringLiteral("%1  ->  %2.rgb")
                                .arg(QFileInfo(entry.path).fileName())
                                .arg(entry.slot, 3, 10, QLatin1Char('0')));
    retranslateUi();
}

// ---------------------------------------------------------------------------
// Discovery

bool RgbSdUploadDialog::ensureDiscoverySocket(QString* error)
{
    if (m_socket)
        return true;
    m_socket = cd::openDiscoverySocket(this, nullptr, error, [this] { readDiscoveryReplies(); });
    return m_socket != nullptr;
}

void RgbSdUploadDialog::startDeviceSearch()
{
    QString error;
    const bool simulator = cd::simulatorMode();
    if (!ensureDiscoverySocket(&error)) {
        if (!simulator)
            m_prompts.warning(cd::uiText("Device Search"), RecordingTransfer::localizeMessage(error));
        return;
    }
    m_deviceCombo->clear();
    const QByteArray poll = cd::discoveryPollPacket();
    const QHostAddress target = simulator ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(QHostAddress::Broadcast);
    if (m_socket->writeDatagram(poll, target, cd::kArtNetPort) != poll.size()) {
        if (!simulator)
            m_prompts.warning(cd::uiText("Device Search"), m_socket->errorString());
        return;
    }
    QTimer::singleShot(kRgbRepeatPollMs, this, [this, poll, target] {
        if (m_socket)
            m_socket->writeDatagram(poll, target, cd::kArtNetPort);
    });
    setStatus("Searching devices...");
    m_searchTimer->start(kRgbSearchWindowMs);
}

void RgbSdUploadDialog::readDiscoveryReplies()
{
    while (m_socket && m_socket->hasPendingDatagrams()) {
        QByteArray d;
        QHostAddress sender;
        if (!cd::readPendingDatagram(m_socket, &d, &sender))
            continue;
        if (d.size() <= 13 || !d.startsWith(QByteArray("Art-Net\0", 8)) || quint8(d.at(9)) != 0x21)
            continue;
        // The controller is the datagram's sender; the address the reply
        // claims is not trusted.
        addDiscoveredDevice(senderIpv4Text(sender));
    }
}

void RgbSdUploadDialog::addDiscoveredDevice(const QString& ip)
{
    const QString text = ip.trimmed();
    if (text.isEmpty() || m_deviceCombo->findText(text) >= 0)
        return;
    // In simulator mode only loopback controllers are taken.
    if (cd::simulatorMode() && !QHostAddress(text).isLoopback())
        return;
    m_deviceCombo->addItem(text);
}

void RgbSdUploadDialog::finishDeviceSearch()
{
    if (m_deviceCombo->count() > 0) {
        m_deviceCombo->setCurrentIndex(0);
        setStatus("Device search completed.");
    } else {
        setStatus("No devices found.");
    }
}

QString RgbSdUploadDialog::selectedDeviceIp() const
{
    const QString text = m_deviceCombo->currentText().trimmed();
    QHostAddress address;
    return address.setAddress(text) ? text : QString();
}

// ---------------------------------------------------------------------------
// Upload

void RgbSdUploadDialog::startUpload()
{
    if (m_thread)
        return;
    QString error;
    if (!validateUpload(&error)) {
        m_prompts.warning(cd::uiText("Upload Validation"), RecordingTransfer::localizeMessage(error));
        return;
    }
    RgbSdUploadConfig settings;
    settings.deviceIp = selectedDeviceIp();
    settings.port = 6454;
    settings.files = m_files;
    settings.frameSize = m_frameBytes->value();
    settings.startUniverse = m_startUniverse->value();
    settings.universeCount = m_universeCount->value();
    settings.pixelCount = m_pixelCount->value();
    settings.colorMode = m_colourMode->currentData().toInt() == 1 ? 1 : 0;
    settings.pacingProfile = m_speed->currentData().toInt();

    m_progress->setValue(0);
    setStatus("Preparing upload...");
    m_paused = false;
    m_thread = new QThread(this);
    m_worker = m_workerFactory(settings);
    m_running = true;
    setInputsEnabled(false);
    m_worker->moveToThread(m_thread);
    QThread* thread = m_thread;
    QObject* worker = m_worker;
    connect(thread, SIGNAL(started()), worker, SLOT(run()));
    connect(worker, SIGNAL(progressChanged(QString, int, int, int, int, int)), this,
        SLOT(onUploadProgress(QString, int, int, int, int, int)), Qt::QueuedConnection);
    connect(worker, SIGNAL(pauseStateChanged(bool)), this, SLOT(onUploadPausedChanged(bool)), Qt::QueuedConnection);
    connect(worker, SIGNAL(finished(bool, QString)), this, SLOT(onUploadFinished(bool, QString)),
        Qt::QueuedConnection);
    connect(worker, SIGNAL(finished(bool, QString)), thread, SLOT(quit()));
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this] {
        m_thread = nullptr;
        m_worker = nullptr;
    });
    thread->start(QThread::InheritPriority);
}

void RgbSdUploadDialog::setInputsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_deviceCombo, m_search, m_select, m_frameBytes,
             m_startUniverse, m_universeCount, m_pixelCount, m_colourMode, m_speed, m_upload})
        w->setEnabled(enabled);
    m_pause->setEnabled(!enabled);
    m_stop->setEnabled(!enabled);
    updateTransferButtons();
}

void RgbSdUploadDialog::updateTransferButtons()
{
    m_pause->setEnabled(m_running);
    m_stop->setEnabled(m_running);
    m_pause->setText(m_paused ? cd::uiText("Resume") : cd::uiText("Pause"));
}

void RgbSdUploadDialog::onUploadProgress(QString fileName, int currentFileIndex, int totalFiles, int currentFrame,
    int totalFrames, int filePercent)
{
    m_progress->setValue(cd::overallProgress(filePercent, 100, currentFileIndex, qMax(totalFiles, 1)));
    m_statusSource = nullptr; // the next progress step writes it anew
    m_status->setText(cd::uiText("Uploading")
        + QStringLiteral(" %1 (%2/%3, %4/%5)")
              .arg(fileName)
              .arg(currentFileIndex)
              .arg(totalFiles)
              .arg(currentFrame)
              .arg(totalFrames));
}

void RgbSdUploadDialog::togglePauseUpload()
{
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, "requestPause", Qt::DirectConnection, Q_ARG(bool, !m_paused));
}

void RgbSdUploadDialog::onUploadPausedChanged(bool paused)
{
    if (!m_thread)
        return;
    m_paused = paused;
    updateTransferButtons();
    setStatus(paused ? "Upload paused." : "Upload resumed.");
}

void RgbSdUploadDialog::stopUpload()
{
    if (!m_worker)
        return;
    m_paused = false;
    updateTransferButtons();
    setStatus("Stopping upload...");
    QMetaObject::invokeMethod(m_worker, "requestStop", Qt::DirectConnection);
}

void RgbSdUploadDialog::onUploadFinished(bool ok, QString message)
{
    m_running = false;
    setInputsEnabled(true);
    m_paused = false;
    updateTransferButtons();
    const bool stoppedByUser = message == QLatin1String(kStopMessage);
    if (ok) {
        m_progress->setValue(100);
        setStatus("Upload completed.");
    } else {
        m_progress->setValue(0);
        setStatus(stoppedByUser ? "Upload stopped." : "Upload failed.");
    }
    m_lastUploadOk = ok;
    if (rgbModuleScope() || cd::simulatorMode())
        return;
    if (ok || stoppedByUser)
        m_prompts.information(cd::uiText("RGB Upload"), RecordingTransfer::localizeMessage(message));
    else
        m_prompts.warning(cd::uiText("RGB Upload"), RecordingTransfer::localizeMessage(message));
}

void RgbSdUploadDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    cd::followStyleChange(this, event, m_themeGuard, [this] { applyTheme(); });
}

void RgbSdUploadDialog::closeEvent(QCloseEvent* event)
{
    if (m_thread) {
        setStatus("Upload is running. Wait for it to finish.");
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape hides the dialog past its close event: the same refusal while an
// upload runs.
void RgbSdUploadDialog::reject()
{
    if (m_thread) {
        setStatus("Upload is running. Wait for it to finish.");
        return;
    }
    QDialog::reject();
}

// ---------------------------------------------------------------------------
// Self-test

bool RgbSdUploadDialog::runAutomationSelfTest(const QString& folder, QString* message)
{
    auto fail = [message](const QString& text) {
        if (message)
            *message = text;
        return false;
    };
    // It uploads to whatever answers: only ever against the loopback
    // simulator.
    if (!cd::simulatorMode())
        return fail(QStringLiteral("simulator mode required"));
    startDeviceSearch();
    cd::pumpEvents(5000, [this] { return m_deviceCombo->count() > 0; }, 20);
    if (m_deviceCombo->count() == 0)
        return fail(QStringLiteral("search failed"));
    m_deviceCombo->setCurrentIndex(0);
    if (!QHostAddress(selectedDeviceIp()).isLoopback())
        return fail(QStringLiteral("refused non-loopback target %1").arg(selectedDeviceIp()));
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("001.rgb"));
    {
        QFile out(file);
        const QByteArray frames = QByteArray::fromHex("ff000000ff00");
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(frames) != frames.size())
            return fail(QStringLiteral("write rgb failed"));
    }
    setSelectedFiles({{file, 1}});
    m_frameBytes->setValue(3);
    m_pixelCount->setValue(1);
    m_universeCount->setValue(1);
    const int fast = m_speed->findData(0);
    if (fast >= 0)
        m_speed->setCurrentIndex(fast);
    m_lastUploadOk = false;
    startUpload();
    cd::pumpEvents(15000, [this] { return m_thread == nullptr; }, 20);
    if (m_thread || !m_lastUploadOk)
        return fail(QStringLiteral("upload failed status=%1").arg(m_status->text()));
    if (message)
        *message = QStringLiteral("ip=%1 frames=2").arg(selectedDeviceIp());
    return true;
}
