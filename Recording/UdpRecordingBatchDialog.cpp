#include "UdpRecordingBatchDialog.h"
#include "KeptTakes.h"
#include "UiLanguageText.h"

#include "ArtNetUdpSniffer.h"
#include "ControllerDiscovery.h"
#include "DataRoot.h"
#include "DeviceManager.h"
#include "RecordingTransfer.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "WindowChrome.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include "ChooserFolder.h"
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>

#include <chrono>
#include <deque>
#include <thread>
#include <limits>
#include <mutex>

namespace cd = controller_discovery;

namespace {

QString ui(const char* source)
{
    return cd::uiText(source);
}

const char kDialogSheet[] =
    "QDialog#UdpRecordingBatchDialog{background:%1;color:%2;}QWidget#effectRecordContent{background:%1;color:%2;}"
    "QWidget#panelEffectRecordSettings{background:transparent;}QLabel{color:%2;}"
    "QWidget#effectRecordDisplayCircle{background:%5;border-radius:125px;}"
    "QWidget#effectRecordDisplayCircle QLabel{background:transparent;border:none;outline:none;padding:0px;}"
    "QWidget#slotEffectGrid{background:%6;border:1px solid %4;border-radius:10px;}"
    "QLabel#labelDisplayText{font-size:26px;font-weight:600;color:@ACCENT_FG@;background:transparent;border:none;}"
    "QLabel#labelSelectedEffect{font-size:16px;color:@ACCENT_FG@;background:transparent;border:none;}"
    "QLabel#labelSlotSummary{font-size:13px;color:@ACCENT_FG@;background:transparent;border:none;}"
    "QLabel#labelEffectRecordHint{color:%7;}QLabel#labelSlotStatus{color:%7;}"
    "QLabel#labelSlotStatus[error=\"true\"]{color:#d9534f;}"
    "QCheckBox#toggleCopyMode::indicator{width:44px;height:22px;border-radius:11px;background:%6;border:1px solid %4;}"
    "QCheckBox#toggleCopyMode::indicator:checked{background:%5;border:1px solid %5;}"
    "QLineEdit{background:%3;color:%2;border:1px solid %4;border-radius:4px;padding:4px;}"
    "QComboBox{background:%3;color:%2;border:1px solid %4;border-radius:4px;padding:4px 22px 4px 4px;}"
    "QComboBox::drop-down{subcontrol-origin:padding;subcontrol-position:top right;width:20px;border:none;}"
    "QComboBox::down-arrow{image:url(%8);width:9px;height:6px;}"
    "QPushButton{background:%5;color:@ACCENT_FG@;border:1px solid %5;border-radius:6px;padding:6px 12px;}"
    "QPushButton:hover{background:#ff9f5c;}QPushButton:pressed{background:#d9671e;}"
    "QPushButton[secondaryButton=\"true\"]{background:%6;color:%2;border:1px solid %4;}"
    "QPushButton[secondaryButton=\"true\"]:hover{background:%3;}"
    "QPushButton[secondaryButton=\"true\"]:pressed{background:%6;}"
    "QPushButton:disabled{background:%6;color:%7;border-color:%4;}"
    "QProgressBar{background:%3;color:%2;border:1px solid %4;border-radius:5px;text-align:center;}"
    "QProgressBar::chunk{background:%5;border-radius:4px;}";

// The slot buttons keep their 72 x 52 although the theme's button rule
// sets a larger minimum height.
const char kSlotSheetTail[] = "min-height:46px;max-height:46px;";

QPushButton* actionButton(QWidget* parent, const char* name, bool secondary)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumSize(142, 38);
    if (secondary)
        button->setProperty("secondaryButton", true);
    return button;
}

QLabel* circleLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::NoFrame);
    label->setAttribute(Qt::WA_TranslucentBackground, true);
    return label;
}

QHBoxLayout* centredRow(int spacing)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(spacing);
    row->addStretch(1);
    return row;
}

} // namespace

// Restoring's hand-over from the reading thread: the slots read so far, in
// slot order, and whether the reading has ended. owner is null once the
// window is gone; stop ends the reading between frames.
struct UdpRecordingBatchDialog::RestoreState
{
    std::mutex lock;
    UdpRecordingBatchDialog* owner = nullptr;
    std::deque<std::pair<int, EffectSlotScan>> results;
    bool finished = false;
    std::atomic<bool> stop{false};

    // Called with lock held.
    void notifyOwner()
    {
        if (UdpRecordingBatchDialog* dialog = owner)
            QMetaObject::invokeMethod(dialog, "takeRestoredSlots", Qt::QueuedConnection);
    }
};

UdpRecordingBatchDialog::UdpRecordingBatchDialog(QWidget* parent)
    : QDialog(parent)
{
    m_prompts.question = [this](const QString& title, const QString& text, bool warning) {
        const auto buttons = QMessageBox::Yes | QMessageBox::No;
        const auto answer = warning ? QMessageBox::warning(this, title, text, buttons, QMessageBox::No)
                                    : QMessageBox::question(this, title, text, buttons, QMessageBox::No);
        return answer == QMessageBox::Yes;
    };
    m_prompts.warning = [this](const QString& title, const QString& text) { QMessageBox::warning(this, title, text); };
    m_prompts.information = [this](const QString& title, const QString& text) {
        QMessageBox::information(this, title, text);
    };
    m_prompts.chooseDirectory = [this](const QString& title, const QString& start) {
        // The field's folder while it is there (the default one is made
        // only by an export), else the last one chosen, else home.
        const QString chosen = QFileDialog::getExistingDirectory(
            this, title, lumensdk::chooserFolderFor(QStringLiteral("recording-export"), start), QFileDialog::ShowDirsOnly);
        lumensdk::rememberChooserFolder(QStringLiteral("recording-export"), chosen);
        return chosen;
    };
    m_prompts.menu = [this](const QStringList& entries, const QList<bool>& enabled, const QPoint& position) {
        QMenu menu(this);
        QList<QAction*> actions;
        for (int i = 0; i < entries.size(); ++i) {
            QAction* action = entries.at(i).isEmpty() ? menu.addSeparator() : menu.addAction(entries.at(i));
            action->setEnabled(enabled.value(i, true));
            actions.append(action);
        }
        return actions.indexOf(menu.exec(position));
    };
    m_workerFactory = [](const ControllerFileTransferWorker::Config& config) -> QObject* {
        return new ControllerFileTransferWorker(config);
    };

    m_sniffer = new ArtNetUdpSniffer(this);
    m_writer = new EffectSlotWriter(this);
    connect(m_writer, &EffectSlotWriter::written, this, &UdpRecordingBatchDialog::onSlotWritten);
    buildWindow();
    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);

    connect(m_slotGroup, &QButtonGroup::idClicked, this,
        &UdpRecordingBatchDialog::onSlotButtonClicked);
    for (int slot = 1; slot <= effect_slots::kSlotCount; ++slot) {
        QPushButton* button = m_slotButtons.at(slot - 1);
        connect(button, &QWidget::customContextMenuRequested, this,
            [this, slot, button](const QPoint& position) { showSlotMenu(slot, button->mapToGlobal(position)); });
    }
    connect(m_mode, &QCheckBox::toggled, this, [this](bool) {
        updateModeHint();
        refreshButtons();
    });
    connect(&RecordingManager::instance(), &RecordingManager::statsChanged, this,
        &UdpRecordingBatchDialog::onRecordingStatsChanged);
    // The take may end without this window's Stop: at the document's cap, or
    // by another window. Either way the capture here ends with it.
    connect(&RecordingManager::instance(), &RecordingManager::recordingLimitReached, this,
        [this](qlonglong) { followCaptureState(); });
    connect(m_browse, &QPushButton::clicked, this, &UdpRecordingBatchDialog::browseExportDirectory);
    connect(m_search, &QPushButton::clicked, this, &UdpRecordingBatchDialog::startDeviceSearch);
    connect(m_record, &QPushButton::clicked, this, &UdpRecordingBatchDialog::toggleRecord);
    connect(m_stop, &QPushButton::clicked, this, &UdpRecordingBatchDialog::stopRecording);
    connect(m_download, &QPushButton::clicked, this, &UdpRecordingBatchDialog::downloadSelectedEffect);
    connect(m_downloadAll, &QPushButton::clicked, this, &UdpRecordingBatchDialog::downloadAllEffects);
    connect(m_stopUpload, &QPushButton::clicked, this, &UdpRecordingBatchDialog::stopUpload);
    connect(m_searchTimer, &QTimer::timeout, this, &UdpRecordingBatchDialog::finishDeviceSearch);
    if (DeviceManager* manager = deviceManager()) {
        connect(manager, &DeviceManager::RdmDiscoveryDataReceived, this,
            &UdpRecordingBatchDialog::onDeviceManagerReplies);
        // Controllers that answer the poll to the Art-Net port reach the
        // dispatcher: their ArtPollReplies count while a search or a wait
        // for a controller runs, for the datagram's sender.
        connect(manager, &DeviceManager::ControllerUpgradeDeviceFound, this,
            [this](const QString& senderIp, const QString&, const QString&, const QString&) {
                if (!m_searchTimer->isActive() && m_waitingForReplies == 0)
                    return;
                if (captureActive() || m_thread)
                    return;
                const QString ip = senderIp.trimmed();
                addDeviceIp(ip);
                if (!m_replies.contains(ip))
                    sendTodRequest(QHostAddress(ip));
            });
    }
    if (TopLevel* top = topLevel()) {
        connect(top, &TopLevel::LanguageChange, this, [this](int) {
            retranslateUi();
            applyTheme();
        });
    }

    cd::installWindowChrome(this, true, true);
    m_exportDir->setText(defaultExportDirectory());
    m_mode->setChecked(false);
    m_selectedSlot = 1;
    m_slotStyles = QList<int>();
    for (int i = 0; i < effect_slots::kSlotCount; ++i)
        m_slotStyles.append(0);
    retranslateUi();
    applyTheme();
    updateModeHint();
    addListedDeviceIps();
    setStatus([=] { return QString(ui("Select an effect slot, then record UDP data for that slot.")); }, false);
    m_lastActive = captureActive();
    showOtherTakeState();
    // The fixed circle, slot grid and button rows need more than the 700
    // pixels of the minimum; an explicit minimum would let the layout
    // squeeze them into each other.
    if (layout())
        setMinimumSize(minimumSize().expandedTo(layout()->minimumSize()));
}

UdpRecordingBatchDialog::~UdpRecordingBatchDialog()
{
    if (m_restore) {
        m_restore->stop = true;
        std::lock_guard<std::mutex> guard(m_restore->lock);
        m_restore->owner = nullptr;
    }
    joinRestore();
    // The capture this window started is stored in its slot; another
    // window's take runs on untouched.
    if (m_capturing)
        finishCapture(true);
    else
        m_sniffer->stop();
    // A transfer is asked to stop and waited for, bounded; one that ignores
    // the request is left running (leaked) rather than freed under itself.
    cd::stopWorkerThread(m_thread, m_worker, m_threadWaitMs, "effect slot download");
    m_thread = nullptr;
    m_worker = nullptr;
}

void UdpRecordingBatchDialog::setPrompts(const Prompts& prompts)
{
    if (prompts.question)
        m_prompts.question = prompts.question;
    if (prompts.warning)
        m_prompts.warning = prompts.warning;
    if (prompts.information)
        m_prompts.information = prompts.information;
    if (prompts.chooseDirectory)
        m_prompts.chooseDirectory = prompts.chooseDirectory;
    if (prompts.menu)
        m_prompts.menu = prompts.menu;
}

void UdpRecordingBatchDialog::buildWindow()
{
    QWidget* content = cd::buildWindowFrame(this, "UdpRecordingBatchDialog", "effectRecordContent");
    setMinimumSize(980, 700);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    auto* circle = new QWidget(content);
    circle->setObjectName(QStringLiteral("effectRecordDisplayCircle"));
    circle->setFixedSize(250, 250);
    circle->setAttribute(Qt::WA_StyledBackground, true);
    auto* circleLayout = new QVBoxLayout(circle);
    circleLayout->setContentsMargins(0, 0, 0, 0);
    circleLayout->setSpacing(6);
    circleLayout->setAlignment(Qt::AlignCenter);
    m_displayText = circleLabel(circle, "labelDisplayText");
    m_selectedEffect = circleLabel(circle, "labelSelectedEffect");
    m_summary = circleLabel(circle, "labelSlotSummary");
    circleLayout->addStretch(1);
    circleLayout->addWidget(m_displayText);
    circleLayout->addWidget(m_selectedEffect);
    circleLayout->addWidget(m_summary);
    circleLayout->addStretch(1);
    QHBoxLayout* circleRow = centredRow(0);
    circleRow->addWidget(circle);
    circleRow->addStretch(1);
    layout->addLayout(circleRow);

    QHBoxLayout* modeRow = centredRow(14);
    m_modeRegular = new QLabel(content);
    m_modeRegular->setObjectName(QStringLiteral("labelModeRegular"));
    m_mode = new QCheckBox(content);
    m_mode->setObjectName(QStringLiteral("toggleCopyMode"));
    m_modeCopy = new QLabel(content);
    m_modeCopy->setObjectName(QStringLiteral("labelModeCopy"));
    modeRow->addWidget(m_modeRegular);
    modeRow->addWidget(m_mode);
    modeRow->addWidget(m_modeCopy);
    modeRow->addStretch(1);
    layout->addLayout(modeRow);

    auto* grid = new QWidget(content);
    grid->setObjectName(QStringLiteral("slotEffectGrid"));
    grid->setAttribute(Qt::WA_StyledBackground, true);
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(12, 12, 12, 12);
    gridLayout->setHorizontalSpacing(8);
    gridLayout->setVerticalSpacing(8);
    gridLayout->setColumnMinimumWidth(4, 26);
    m_slotGroup = new QButtonGroup(this);
    m_slotGroup->setExclusive(false);
    for (int slot = 1; slot <= effect_slots::kSlotCount; ++slot) {
        auto* button = new QPushButton(grid);
        button->setObjectName(QStringLiteral("btnEffectSlot%1").arg(slot));
        button->setFixedSize(72, 52);
        button->setCheckable(false);
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        const int n = slot <= 16 ? slot - 1 : slot - 17;
        gridLayout->addWidget(button, n / 4, n % 4 + (slot <= 16 ? 0 : 5));
        m_slotGroup->addButton(button, slot);
        m_slotButtons.append(button);
    }
    QHBoxLayout* gridRow = centredRow(0);
    gridRow->addWidget(grid);
    gridRow->addStretch(1);
    layout->addLayout(gridRow);

    QHBoxLayout* firstButtons = centredRow(12);
    m_record = actionButton(content, "btnSlotRecord", false);
    m_stop = actionButton(content, "btnSlotStop", false);
    m_download = actionButton(content, "btnSlotDownload", false);
    firstButtons->addWidget(m_record);
    firstButtons->addWidget(m_stop);
    firstButtons->addWidget(m_download);
    firstButtons->addStretch(1);
    layout->addLayout(firstButtons);
    QHBoxLayout* secondButtons = centredRow(12);
    m_downloadAll = actionButton(content, "btnSlotDownloadAll", true);
    m_stopUpload = actionButton(content, "btnSlotStopUpload", true);
    secondButtons->addWidget(m_downloadAll);
    secondButtons->addWidget(m_stopUpload);
    secondButtons->addStretch(1);
    layout->addLayout(secondButtons);

    auto* settings = new QWidget(content);
    settings->setObjectName(QStringLiteral("panelEffectRecordSettings"));
    auto* settingsLayout = new QGridLayout(settings);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    settingsLayout->setHorizontalSpacing(8);
    settingsLayout->setVerticalSpacing(8);
    m_exportLabel = new QLabel(settings);
    m_exportDir = new QLineEdit(settings);
    m_exportDir->setObjectName(QStringLiteral("editBatchExportDir"));
    m_browse = new QPushButton(settings);
    m_browse->setObjectName(QStringLiteral("btnBatchBrowseExportDir"));
    m_deviceLabel = new QLabel(settings);
    m_deviceCombo = new QComboBox(settings);
    m_deviceCombo->setObjectName(QStringLiteral("comboBatchDevice"));
    m_deviceCombo->setEditable(false);
    m_search = new QPushButton(settings);
    m_search->setObjectName(QStringLiteral("btnBatchSearchDevices"));
    settingsLayout->addWidget(m_exportLabel, 0, 0);
    settingsLayout->addWidget(m_exportDir, 0, 1, 1, 3);
    settingsLayout->addWidget(m_browse, 0, 4);
    settingsLayout->addWidget(m_deviceLabel, 1, 0);
    settingsLayout->addWidget(m_deviceCombo, 1, 1, 1, 3);
    settingsLayout->addWidget(m_search, 1, 4);
    layout->addWidget(settings);

    m_hint = new QLabel(content);
    m_hint->setObjectName(QStringLiteral("labelEffectRecordHint"));
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);
    m_progress = new QProgressBar(content);
    m_progress->setObjectName(QStringLiteral("progressBatchUpload"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    layout->addWidget(m_progress);
    m_status = new QLabel(content);
    m_status->setObjectName(QStringLiteral("labelSlotStatus"));
    m_status->setWordWrap(true);
    m_status->setProperty("error", false);
    layout->addWidget(m_status);
}

// ---------------------------------------------------------------------------
// Slot store

bool UdpRecordingBatchDialog::hasRecording(int slot) const
{
    const auto it = m_slots.constFind(slot);
    return it != m_slots.cend() && it->frameCount > 0;
}

qint64 UdpRecordingBatchDialog::slotDuration(int slot) const
{
    return m_slots.value(slot).durationMs;
}

qint64 UdpRecordingBatchDialog::heldSlotBytes() const
{
    qint64 held = 0;
    for (auto it = m_recordings.cbegin(); it != m_recordings.cend(); ++it)
        held += m_slots.value(it.key()).memoryBytes;
    return held;
}

void UdpRecordingBatchDialog::makeRoom(int keep, qint64 extra)
{
    qint64 held = heldSlotBytes();
    for (auto it = m_recordings.begin(); it != m_recordings.end() && held + extra > m_slotBudget;) {
        const SlotInfo info = m_slots.value(it.key());
        // A slot whose document is not written yet has no other copy.
        if (it.key() == keep || !info.onDisk) {
            ++it;
            continue;
        }
        held -= info.memoryBytes;
        it = m_recordings.erase(it);
    }
}

QVector<RecordingFrame> UdpRecordingBatchDialog::slotFrames(int slot)
{
    if (!hasRecording(slot))
        return {};
    const auto held = m_recordings.constFind(slot);
    if (held != m_recordings.cend())
        return held.value();
    makeRoom(slot, m_slots.value(slot).memoryBytes);
    // Read off the window thread; the window keeps painting meanwhile, with
    // everything that would start or change something held back.
    struct Load
    {
        std::atomic<bool> done{false};
        EffectSlotScan scan;
    };
    auto load = std::make_shared<Load>();
    const QString path = slotDocumentPath(slot);
    const std::function<void()> hook = m_readHook;
    const bool wasPreparing = m_preparing;
    m_preparing = true;
    refreshButtons();
    std::thread reader([load, path, hook] {
        if (hook)
            hook();
        load->scan = effect_slots::scanSlotDocument(path, std::numeric_limits<qint64>::max(), nullptr);
        load->done = true;
    });
    while (!load->done.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!load->done.load())
            QThread::msleep(2);
    }
    reader.join();
    m_preparing = wasPreparing;
    refreshButtons();
    const EffectSlotScan& scan = load->scan;
    if (!scan.ok) {
        setStatus(markSlotUnreadable(
                      slot, scan.error.isEmpty() ? QStringLiteral("invalid recording file") : scan.error),
            true);
        return {};
    }
    if (scan.frames.isEmpty()) {
        const QString error = scan.error;
        setStatus([=] { return QString(ui("Failed to read the recording of slot %1: %2")
                      .arg(slot)
                      .arg(RecordingTransfer::localizeMessage(error))); },
            true);
        return {};
    }
    if (!hasRecording(slot))
        return {};
    m_recordings.insert(slot, scan.frames);
    m_slots[slot].memoryBytes = scan.memoryBytes;
    return scan.frames;
}

QString UdpRecordingBatchDialog::slotDocumentDirectory() const
{
    return QDir(lumensdk::dataRoot()).filePath(QStringLiteral("Recordings/effect-slots"));
}

QString UdpRecordingBatchDialog::slotDocumentPath(int slot) const
{
    return QDir(slotDocumentDirectory()).filePath(effect_slots::slotDocumentName(slot));
}

void UdpRecordingBatchDialog::persistSlotDocument(int slot)
{
    // A slot not held is its document already.
    if (!hasRecording(slot) || !m_recordings.contains(slot))
        return;
    // A quit that asks nothing notes the slot first, then writes it itself.
    if (m_noQuestions)
        return;
    m_writer->save(slot, slotDocumentPath(slot), m_recordings.value(slot));
}

void UdpRecordingBatchDialog::onSlotWritten(int slot, bool ok, const QString& error)
{
    if (ok) {
        m_fileSeen.insert(slot, effect_slots::slotFileIdentity(slotDocumentPath(slot)));
        // Its document holds it now: it may leave memory when room is needed.
        if (m_slots.contains(slot)) {
            m_slots[slot].onDisk = true;
            makeRoom(-1, 0);
        }
        return;
    }
    setStatus([=] { return QString(ui("Failed to save the recording of slot %1: %2").arg(slot).arg(RecordingTransfer::localizeMessage(error))); },
        true);
}

void UdpRecordingBatchDialog::finishForQuit(int waitMs)
{
    m_noQuestions = true;
    finishForClose(waitMs);
}

void UdpRecordingBatchDialog::endCaptureForQuit()
{
    m_noQuestions = true;
    if (m_capturing)
        finishCapture(true);
}

QStringList UdpRecordingBatchDialog::quitNotes(qint64* bytes) const
{
    QStringList notes;
    for (int slot : unsavedSlots()) {
        const SlotInfo info = m_slots.value(slot);
        if (bytes)
            *bytes += info.memoryBytes;
        notes << QStringLiteral("effect slot %1 (%2 frames, %3): the program ended while it was written to %4")
                     .arg(slot)
                     .arg(info.frameCount)
                     .arg(effect_slots::formatSlotDuration(info.durationMs),
                         QDir::toNativeSeparators(slotDocumentPath(slot)));
    }
    return notes;
}

void UdpRecordingBatchDialog::finishForExit(int waitMs)
{
    m_noQuestions = true;
    if (m_capturing)
        finishCapture(true);
    QElapsedTimer clock;
    clock.start();
    while (!m_writer->isIdle() && clock.elapsed() < waitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The writes' outcomes wait queued at the writer (posted before it
    // reads idle); only they are delivered, nothing else runs.
    QCoreApplication::sendPostedEvents(m_writer, QEvent::MetaCall);
}

void UdpRecordingBatchDialog::finishForClose(int waitMs)
{
    if (m_capturing)
        finishCapture(true);
    // Writes under way end first (their outcome arrives queued).
    cd::pumpEvents(waitMs, [this] { return m_writer->isIdle(); }, 5);
    QCoreApplication::processEvents();
}

QList<int> UdpRecordingBatchDialog::unsavedSlots() const
{
    QList<int> out;
    for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it) {
        if (!it->onDisk && m_recordings.contains(it.key()))
            out.append(it.key());
    }
    return out;
}

bool UdpRecordingBatchDialog::saveUnsavedSlots(QString* error)
{
    QStringList failed;
    QString why;
    waitForOwnSlotWrites();
    for (int slot : unsavedSlots()) {
        QString e;
        const QString path = slotDocumentPath(slot);
        if (slotFileChanged(slot) && effect_slots::slotFileIdentity(path).exists) {
            const QString now = rereadSlotFile(slot);
            if (m_noQuestions
                || !m_prompts.question(ui("Replace Slot File"),
                    ui("The file of slot %1 was changed on disk after this window read it. %2 The take of the slot, "
                       "which no file keeps, replaces that file. Write it anyway?")
                        .arg(slot)
                        .arg(now),
                    true)) {
                failed.append(QString::number(slot));
                why = ui("the file was changed on disk and is kept as it is");
                continue;
            }
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (writeRecordingFile(path, m_recordings.value(slot), &e)) {
            m_fileSeen.insert(slot, effect_slots::slotFileIdentity(path));
            m_slots[slot].onDisk = true;
            continue;
        }
        failed.append(QString::number(slot));
        why = RecordingTransfer::localizeMessage(e);
    }
    if (failed.isEmpty())
        return true;
    const QString text = (failed.size() == 1
                                 ? ui("The recording of effect slot %1 could not be written to its file: %2")
                                 : ui("The recordings of effect slots %1 could not be written to their files: %2"))
                             .arg(failed.join(QStringLiteral(", ")), why);
    setStatus(text, true);
    if (error)
        *error = text;
    return false;
}

void UdpRecordingBatchDialog::keepUnsavedSlotsForQuit(QStringList* kept, QStringList* failures)
{
    for (int slot : unsavedSlots()) {
        const QVector<RecordingFrame> frames = m_recordings.value(slot);
        const QString path = slotDocumentPath(slot);
        // A write still under way is not made twice: the take stays noted
        // as being written, and is named so at the next start should the
        // process end before it does.
        if (m_writer->isWriting(slot)) {
            qWarning().noquote() << QStringLiteral("[recording] effect slot %1: its file is still being written").arg(slot);
            continue;
        }
        QDir().mkpath(slotDocumentDirectory());
        QString why;
        // A file changed behind the window's back is nobody's to replace
        // without a question: the take goes beside it.
        if (slotFileChanged(slot) && effect_slots::slotFileIdentity(path).exists) {
            why = QStringLiteral("its file was changed on disk and is kept as it is");
        } else if (kept_takes::writeFile(path, frames, &why, true)) {
            m_fileSeen.insert(slot, effect_slots::slotFileIdentity(path));
            m_slots[slot].onDisk = true;
            continue;
        }
        // Beside the slot file, else in the recordings folder (another
        // disk, perhaps, when the slots' disk is full), else in another
        // folder of the user's.
        const QString base = ::uiText("效果位 %1 未保存的录制", "Slot %1 unsaved take").arg(slot);
        QString beside, besideWhy, elsewhereWhy;
        if (kept_takes::writeNewFile(slotDocumentDirectory(), base, frames, &beside, &besideWhy)
            || kept_takes::writeNewFileIn(QStringList{kept_takes::recordingsFolder()} + kept_takes::fallbackFolders(),
                base, frames, &beside, &elsewhereWhy)) {
            if (kept)
                kept->append(beside);
            continue;
        }
        if (failures)
            failures->append(QStringLiteral("effect slot %1 (%2 frames): %3; beside it: %4; %5")
                                 .arg(slot)
                                 .arg(frames.size())
                                 .arg(why, besideWhy, elsewhereWhy));
    }
}

void UdpRecordingBatchDialog::clearSlot(int slot)
{
    m_unreadable.remove(slot);
    m_loading.remove(slot);
    m_slots.remove(slot);
    m_recordings.remove(slot);
    m_capturedIps.remove(slot);
    m_exportScans.remove(slot);
    m_writer->remove(slot, slotDocumentPath(slot));
    m_fileSeen.insert(slot, SlotFileIdentity());
}

void UdpRecordingBatchDialog::collectCapturedIps(int slot, const QVector<RecordingFrame>& frames)
{
    const QStringList ips = effect_slots::capturedIps(frames, [this](const QString& ip) { return isUsableControllerIp(ip); });
    for (const QString& ip : ips)
        addDeviceIp(ip);
    if (!ips.isEmpty() && effect_slots::isSlot(slot))
        m_capturedIps.insert(slot, ips);
}

QStringList UdpRecordingBatchDialog::usableCapturedIps(int slot) const
{
    QStringList out;
    auto* self = const_cast<UdpRecordingBatchDialog*>(this);
    for (const QString& ip : m_capturedIps.value(slot)) {
        const QString t = ip.trimmed();
        if (!out.contains(t) && self->isUsableControllerIp(t))
            out.append(t);
    }
    return out;
}

bool UdpRecordingBatchDialog::isUsableControllerIp(const QString& text)
{
    const bool simulator = cd::simulatorMode();
    if (!simulator && !m_localAddressesBuilt) {
        m_localAddresses = cd::localInterfaceAddresses();
        m_localAddressesBuilt = true;
    }
    return cd::isUsableControllerAddress(text, simulator, m_localAddresses);
}

EffectSlotLayout UdpRecordingBatchDialog::capturedLayout(const QVector<RecordingFrame>& frames) const
{
    return effect_slots::capturedLayout(frames);
}

void UdpRecordingBatchDialog::storeCapture(int slot, const QVector<RecordingFrame>& frames)
{
    if (!effect_slots::isSlot(slot) || frames.isEmpty())
        return;
    SlotInfo info;
    info.frameCount = frames.size();
    info.durationMs = recordingDurationMs(frames);
    for (const RecordingFrame& frame : frames)
        info.memoryBytes += RecordingManager::frameMemoryBytes(frame);
    m_slots.insert(slot, info);
    m_recordings.insert(slot, frames);
    m_exportScans.remove(slot);
    // Its document is replaced by this one (the user chose the slot).
    m_unreadable.remove(slot);
    m_loading.remove(slot);
    collectCapturedIps(slot, frames);
    const QStringList usable = usableCapturedIps(slot);
    if (!usable.isEmpty() && !copyMode()) {
        const int index = m_deviceCombo->findText(usable.first(), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            m_deviceCombo->setCurrentIndex(index);
    }
    persistSlotDocument(slot);
    makeRoom(slot, 0);
    refreshSlotButtons();
    refreshDisplay();
    refreshButtons();
}

void UdpRecordingBatchDialog::loadNextPersistedSlot()
{
    // Starts restoring; the documents are read on a thread of their own, one
    // after the other, and hand their slots over as they are read.
    if (m_restoreThread.joinable() || m_restore)
        return;
    auto state = std::make_shared<RestoreState>();
    state->owner = this;
    m_restore = state;
    QStringList paths;
    for (int slot = 1; slot <= effect_slots::kSlotCount; ++slot)
        paths.append(slotDocumentPath(slot));
    // What the slots held now leave of the budget is what restoring may hold;
    // larger documents are summed up and stay on disk.
    const qint64 allowance = qMax<qint64>(0, m_slotBudget - heldSlotBytes());
    const std::function<void()> hook = m_readHook;
    // Until its document has been looked at, no slot counts as empty: a take
    // into it would replace a document nobody has seen.
    for (int slot = 1; slot <= effect_slots::kSlotCount; ++slot)
        m_loading.insert(slot);
    refreshSlotButtons();
    m_restoreThread = std::thread([state, paths, allowance, hook] {
        // One look at every slot first, so slots without a document stop
        // counting as loading at once, not after the large ones were read.
        QList<int> present;
        {
            std::lock_guard<std::mutex> guard(state->lock);
            for (int slot = 1; slot <= paths.size(); ++slot) {
                if (QFileInfo::exists(paths.at(slot - 1)) || QFileInfo(paths.at(slot - 1)).isSymLink()) {
                    present.append(slot);
                    continue;
                }
                EffectSlotScan none;
                none.ok = true; // no document: an empty slot
                state->results.emplace_back(slot, std::move(none));
            }
            state->notifyOwner();
        }
        qint64 left = allowance;
        for (int slot : qAsConst(present)) {
            if (state->stop.load())
                break;
            if (hook)
                hook();
            EffectSlotScan scan = effect_slots::scanSlotDocument(paths.at(slot - 1), left, &state->stop);
            if (scan.ok && scan.held)
                left -= scan.memoryBytes;
            // Every outcome goes back: a document that fails is named there.
            std::lock_guard<std::mutex> guard(state->lock);
            state->results.emplace_back(slot, std::move(scan));
            state->notifyOwner();
        }
        std::lock_guard<std::mutex> guard(state->lock);
        state->finished = true;
        state->notifyOwner();
    });
}

void UdpRecordingBatchDialog::joinRestore()
{
    if (m_restoreThread.joinable())
        m_restoreThread.join();
}

void UdpRecordingBatchDialog::takeRestoredSlots()
{
    if (!m_restore)
        return;
    std::deque<std::pair<int, EffectSlotScan>> results;
    bool finished = false;
    {
        std::lock_guard<std::mutex> guard(m_restore->lock);
        results.swap(m_restore->results);
        finished = m_restore->finished;
    }
    for (auto& result : results) {
        const int slot = result.first;
        const EffectSlotScan& scan = result.second;
        m_loading.remove(slot);
        // A capture stored while restoring ran is newer than its document.
        if (m_slots.contains(slot))
            continue;
        m_fileSeen.insert(slot, scan.identity);
        if (!scan.ok) {
            // Kept as it is and named; never taken for an empty slot.
            const QString why = scan.error.isEmpty() ? QStringLiteral("invalid recording file") : scan.error;
            qWarning().noquote() << QStringLiteral("[recording] effect slot %1: document not read (%2); kept as it is")
                                        .arg(slot)
                                        .arg(why);
            m_unreadable.insert(slot, why);
            continue;
        }
        if (scan.frameCount == 0)
            continue;
        SlotInfo info;
        info.frameCount = scan.frameCount;
        info.durationMs = scan.durationMs;
        info.memoryBytes = scan.memoryBytes;
        info.onDisk = true;
        m_slots.insert(slot, info);
        m_exportScans.remove(slot);
        if (scan.held)
            m_recordings.insert(slot, scan.frames);
        // The addresses come from the first frames, held or not.
        collectCapturedIps(slot, scan.frames);
    }
    if (!results.empty()) {
        makeRoom(-1, 0);
        refreshSlotButtons();
        refreshDisplay();
    }
    if (!finished)
        return;
    joinRestore();
    m_restore.reset();
    // A read stopped early leaves nothing loading: what was not read stays
    // as it is on disk, and a take into it asks (it is not known to be empty).
    for (int slot : qAsConst(m_loading)) {
        if (!m_slots.contains(slot) && QFileInfo::exists(slotDocumentPath(slot)))
            m_unreadable.insert(slot, QStringLiteral("read stopped"));
    }
    m_loading.clear();
    refreshSlotButtons();
    const QString unreadable = unreadableSlotsText();
    if (!m_slots.isEmpty()) {
        QString text = ui("Restored %1 recorded effect slot(s) from last session.").arg(m_slots.size());
        int onDisk = 0;
        for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it)
            onDisk += m_recordings.contains(it.key()) ? 0 : 1;
        if (onDisk > 0)
            text += QLatin1Char(' ')
                + ui("%1 of them stay in their files and are read when used, so that the slots held in memory "
                     "stay within %2 MiB.")
                      .arg(onDisk)
                      .arg(m_slotBudget / (1024 * 1024));
        setStatus(unreadable.isEmpty() ? text : text + QLatin1Char(' ') + unreadable, !unreadable.isEmpty());
    } else if (!unreadable.isEmpty()) {
        setStatus(unreadable, true);
    } else {
        setStatus([=] { return QString(ui("Select an effect slot, then record UDP data for that slot.")); }, false);
    }
    refreshButtons();
}

QString UdpRecordingBatchDialog::unreadableSlotsText() const
{
    QStringList sentences;
    for (auto it = m_unreadable.cbegin(); it != m_unreadable.cend(); ++it)
        sentences.append(ui("The file of slot %1 could not be read (%2); it is kept as it is and is not written over "
                            "unless you confirm.")
                             .arg(it.key())
                             .arg(RecordingTransfer::localizeMessage(it.value())));
    return sentences.join(QLatin1Char(' '));
}

QString UdpRecordingBatchDialog::markSlotUnreadable(int slot, const QString& why)
{
    const QString text = ui("Failed to read the recording of slot %1: %2")
                             .arg(slot)
                             .arg(RecordingTransfer::localizeMessage(why))
        + QLatin1Char(' ') + ui("It is kept as it is and is not written over unless you confirm.");
    // A slot held in memory was not read from its file; an empty one has
    // nothing shown to take back.
    if (!m_slots.contains(slot) || m_recordings.contains(slot))
        return text;
    qWarning().noquote() << QStringLiteral("[recording] effect slot %1: document failed to read (%2); kept as it is")
                                .arg(slot)
                                .arg(why);
    // Its length and addresses came from a file that no longer reads: the
    // slot is shown, and guarded, as one that never read.
    m_slots.remove(slot);
    m_capturedIps.remove(slot);
    m_exportScans.remove(slot);
    m_unreadable.insert(slot, why);
    // What stands there now is what the window has read.
    m_fileSeen.insert(slot, effect_slots::slotFileIdentity(slotDocumentPath(slot)));
    refreshSlotButtons();
    refreshDisplay();
    refreshButtons();
    return text;
}

void UdpRecordingBatchDialog::waitForOwnSlotWrites()
{
    if (m_writer->isIdle())
        return;
    // A quit that asks nothing has only a few seconds in all.
    cd::pumpEvents(m_noQuestions ? 1000 : 5000, [this] { return m_writer->isIdle(); }, 5);
    QCoreApplication::processEvents(); // their outcomes arrive queued
}

bool UdpRecordingBatchDialog::slotFileChanged(int slot) const
{
    const auto seen = m_fileSeen.constFind(slot);
    return seen != m_fileSeen.cend() && *seen != effect_slots::slotFileIdentity(slotDocumentPath(slot));
}

QString UdpRecordingBatchDialog::rereadSlotFile(int slot)
{
    const QString path = slotDocumentPath(slot);
    const bool held = m_recordings.contains(slot);
    const bool keptNowhere = m_slots.contains(slot) && !m_slots.value(slot).onDisk && held;
    const qint64 own = held ? m_slots.value(slot).memoryBytes : 0;
    const EffectSlotScan scan =
        effect_slots::scanSlotDocument(path, qMax<qint64>(0, m_slotBudget - heldSlotBytes() + own), nullptr);
    m_fileSeen.insert(slot, scan.identity);
    const QString why = scan.error.isEmpty() ? QStringLiteral("invalid recording file") : scan.error;
    qWarning().noquote() << QStringLiteral("[recording] effect slot %1: its file changed on disk since it was read; "
                                           "read again (%2)")
                                .arg(slot)
                                .arg(!scan.identity.exists ? QStringLiteral("gone")
                                        : scan.ok          ? QStringLiteral("%1 frames").arg(scan.frameCount)
                                                           : why);
    QString text;
    if (scan.identity.exists)
        text = scan.ok ? ui("It now holds a recording of %1 frames.").arg(scan.frameCount)
                       : ui("It can no longer be read (%1).").arg(RecordingTransfer::localizeMessage(why));
    if (keptNowhere)
        return text; // the window's take stays; only its file is named
    if (!scan.identity.exists && held) {
        // The frames are still here: the slot keeps them, now in no file.
        m_slots[slot].onDisk = false;
        return text;
    }
    // Shown as at start: a recording, an unreadable file, or nothing.
    m_slots.remove(slot);
    m_recordings.remove(slot);
    m_capturedIps.remove(slot);
    m_exportScans.remove(slot);
    m_unreadable.remove(slot);
    if (scan.identity.exists && !scan.ok) {
        m_unreadable.insert(slot, why);
    } else if (scan.ok && scan.frameCount > 0) {
        SlotInfo info;
        info.frameCount = scan.frameCount;
        info.durationMs = scan.durationMs;
        info.memoryBytes = scan.memoryBytes;
        info.onDisk = true;
        m_slots.insert(slot, info);
        if (scan.held)
            m_recordings.insert(slot, scan.frames);
        collectCapturedIps(slot, scan.frames);
    }
    makeRoom(-1, 0);
    refreshSlotButtons();
    refreshDisplay();
    refreshButtons();
    return text;
}

bool UdpRecordingBatchDialog::confirmReplaceSlotFile(int slot)
{
    waitForOwnSlotWrites();
    // A file changed on disk since this window read it is read again and
    // shown as it stands now before anything replaces it.
    const bool changed = slotFileChanged(slot);
    const QString now = changed ? rereadSlotFile(slot) : QString();
    QString text;
    if (m_slots.contains(slot) && !m_slots.value(slot).onDisk && m_recordings.contains(slot))
        text = ui("Slot %1 holds a take that no file keeps (its file could not be written). A take into this slot "
                  "replaces it. Record into slot %1 anyway?")
                   .arg(slot);
    else if (changed && !now.isEmpty())
        text = ui("The file of slot %1 was changed on disk after this window read it. %2 A take into this slot "
                  "replaces that file. Record into slot %1 anyway?")
                   .arg(slot)
                   .arg(now);
    else if (m_slots.contains(slot))
        return true; // a recording shown in the slot: a take replaces it, as the user chose the slot
    else if (m_unreadable.contains(slot))
        text = ui("The file of slot %1 could not be read (%2). A take into this slot replaces that file. Record "
                  "into slot %1 anyway?")
                   .arg(slot)
                   .arg(RecordingTransfer::localizeMessage(m_unreadable.value(slot)));
    else if (m_loading.contains(slot))
        text = ui("The file of slot %1 is still being read. A take into this slot replaces that file. Record into "
                  "slot %1 anyway?")
                   .arg(slot);
    else
        return true;
    if (m_noQuestions)
        return false;
    return m_prompts.question(ui("Replace Slot File"), text, true);
}

// ---------------------------------------------------------------------------
// Window

bool UdpRecordingBatchDialog::captureActive() const
{
    const RecordingManager& m = RecordingManager::instance();
    return m.isRecording() || m.isPaused();
}

bool UdpRecordingBatchDialog::ownTake() const
{
    // The take's owner is set before its first statistics, while the
    // capture is still being started here.
    return m_capturing || RecordingManager::instance().takeOwner() == RecordingManager::TakeOwner::EffectRecording;
}

bool UdpRecordingBatchDialog::copyMode() const
{
    return m_mode->isChecked();
}

QPushButton* UdpRecordingBatchDialog::slotButton(int slot) const
{
    return effect_slots::isSlot(slot) ? m_slotButtons.at(slot - 1) : nullptr;
}

void UdpRecordingBatchDialog::setStatus(std::function<QString()> make, bool error)
{
    setStatus(make(), error);
    m_statusMaker = std::move(make);
}

void UdpRecordingBatchDialog::setStatus(const QString& text, bool error)
{
    m_statusMaker = nullptr;
    m_status->setText(text);
    if (error == m_statusError)
        return;
    m_statusError = error;
    cd::setErrorProperty(m_status, error);
}

void UdpRecordingBatchDialog::refreshButtons()
{
    const RecordingManager& m = RecordingManager::instance();
    const bool recording = m.isRecording();
    const bool paused = m.isPaused();
    const bool active = recording || paused;
    const bool busy = isBusy();
    const bool recorded = hasRecording(m_selectedSlot);
    // Another window's take is shown, never paused or ended from here.
    const bool other = active && !ownTake();
    m_record->setEnabled(!busy && !other && effect_slots::isSlot(m_selectedSlot));
    m_record->setText(other ? ui("Record") : paused ? ui("Continue") : recording ? ui("Pause") : ui("Record"));
    m_stop->setEnabled(active && !other && !busy);
    m_download->setEnabled(recorded && !active && !busy);
    m_downloadAll->setEnabled(!active && !busy && !m_slots.isEmpty());
    m_stopUpload->setEnabled(m_thread != nullptr);
    m_mode->setEnabled(!active && !busy);
    for (QPushButton* button : qAsConst(m_slotButtons))
        button->setEnabled(!active && !busy);
    // Search and browse would run a nested wait or a chooser inside a busy
    // export; they wait for its end.
    m_search->setEnabled(!busy);
    m_browse->setEnabled(!busy);
}

void UdpRecordingBatchDialog::refreshDisplay()
{
    if (m_thread)
        m_displayText->setText(QStringLiteral("%1%").arg(m_downloadPercent));
    else if (captureActive())
        m_displayText->setText(effect_slots::formatClock(RecordingManager::instance().durationMs()));
    else if (hasRecording(m_selectedSlot))
        m_displayText->setText(effect_slots::formatClock(slotDuration(m_selectedSlot)));
    else
        m_displayText->setText(QStringLiteral("00:00:00.000"));
    m_selectedEffect->setText(ui("Effect %1").arg(m_selectedSlot));
    m_selectedEffect->setVisible(m_selectedSlot > 0);
    m_summary->setText(ui("Recorded %1 / 32").arg(m_slots.size()));
}

void UdpRecordingBatchDialog::refreshSlotButtons()
{
    if (m_slotStyles.size() != m_slotButtons.size()) {
        while (m_slotStyles.size() < m_slotButtons.size())
            m_slotStyles.append(0);
        while (m_slotStyles.size() > m_slotButtons.size())
            m_slotStyles.removeLast();
    }
    const QString accent = ThemeManager::accentColor();
    const QString tail = QString::fromLatin1(kSlotSheetTail);
    const QString sheets[4] = {
        QStringLiteral("background:%1;color:%2;border:1px solid %3;border-radius:4px;padding:2px;font-size:12px;")
                .arg(ThemeManager::panelBackgroundColor(), ThemeManager::mutedTextColor(), ThemeManager::borderColor())
            + tail,
        QStringLiteral("background:rgba(255,138,51,0.30);color:%1;border:1px solid %2;border-radius:4px;padding:2px;"
                       "font-size:12px;")
                .arg(ThemeManager::textColor(), accent)
            + tail,
        QStringLiteral("background:%1;color:%2;border:1px solid %1;border-radius:4px;padding:2px;font-size:12px;")
                .arg(accent, ThemeManager::accentForegroundColor())
            + tail,
        // A document that could not be read: the error colour.
        QStringLiteral("background:%1;color:#d9534f;border:1px dashed #d9534f;border-radius:4px;padding:2px;"
                       "font-size:12px;")
                .arg(ThemeManager::panelBackgroundColor())
            + tail,
    };
    for (int slot = 1; slot <= m_slotButtons.size(); ++slot) {
        QPushButton* button = m_slotButtons.at(slot - 1);
        const bool recorded = hasRecording(slot);
        const bool unreadable = !recorded && m_unreadable.contains(slot);
        const bool loading = !recorded && !unreadable && m_loading.contains(slot);
        const int state = slot == m_selectedSlot ? 2 : recorded ? 1 : unreadable ? 3 : 0;
        if (recorded)
            button->setText(
                QStringLiteral("%1\n%2").arg(slot).arg(effect_slots::formatSlotDuration(slotDuration(slot))));
        else if (unreadable)
            button->setText(QStringLiteral("%1\n%2").arg(slot).arg(ui("Unreadable")));
        else if (loading)
            button->setText(QStringLiteral("%1\n%2").arg(slot).arg(ui("Loading...")));
        else
            button->setText(QString::number(slot));
        button->setToolTip(unreadable ? ui("The file of slot %1 could not be read: %2")
                                            .arg(slot)
                                            .arg(RecordingTransfer::localizeMessage(m_unreadable.value(slot)))
                                      : QString());
        if (m_slotStyles.at(slot - 1) != state) {
            m_slotStyles[slot - 1] = state;
            button->setStyleSheet(sheets[state]);
        }
    }
}

void UdpRecordingBatchDialog::onSlotButtonClicked(int slotNumber)
{
    if (!effect_slots::isSlot(slotNumber) || captureActive() || isBusy())
        return;
    m_selectedSlot = slotNumber;
    refreshSlotButtons();
    refreshDisplay();
    refreshButtons();
    const QString reason = m_unreadable.value(slotNumber);
    if (!hasRecording(slotNumber) && m_unreadable.contains(slotNumber))
        setStatus([=] { return QString(ui("The file of slot %1 could not be read: %2").arg(slotNumber).arg(
                      RecordingTransfer::localizeMessage(reason))); },
            true);
    else if (!hasRecording(slotNumber) && m_loading.contains(slotNumber))
        setStatus([=] { return QString(ui("The file of slot %1 is still being read.").arg(slotNumber)); }, false);
}

void UdpRecordingBatchDialog::toggleRecord()
{
    if (!effect_slots::isSlot(m_selectedSlot) || isBusy())
        return;
    RecordingManager& m = RecordingManager::instance();
    const int slot = m_selectedSlot;
    // Another window's take: Record here neither pauses nor ends it.
    if (!ownTake() && captureActive())
        return;
    if (m.isPaused()) {
        m.resumeRecording();
        setStatus([=] { return QString(ui("Recording resumed for slot %1.").arg(slot)); }, false);
        refreshButtons();
        return;
    }
    if (m.isRecording()) {
        m.pauseRecording();
        setStatus([=] { return QString(ui("Recording paused for slot %1.").arg(slot)); }, false);
        refreshButtons();
        return;
    }
    // A slot whose document was not read is not known to be empty.
    if (!confirmReplaceSlotFile(slot))
        return;
    // A take of another window still in the document and kept nowhere.
    const QString drop = m.dropTakeQuestion();
    if (!drop.isEmpty() && !m_prompts.question(ui("Record"), drop, true))
        return;
    m_replaceConfirmedSlot = slot;
    m_sniffer->setUniverseWindow(0, 0);
    m.startTake(RecordingManager::TakeOwner::EffectRecording);
    QString error;
    if (m_sniffer->start(&error)) {
        m_capturing = true;
        m_captureSlot = slot;
        m_captureTake = m.takeNumber();
        setStatus([=] { return QString(ui("Capturing Art-Net on the local NIC for slot %1 (needs root or the CAP_NET_RAW capability).")
                      .arg(slot)); },
            false);
    } else {
        m.stopRecording();
        setStatus([=] { return QString(error.isEmpty() ? ui("UDP capture failed.")
                                  : ui("Failed to start UDP capture for slot %1: %2")
                                        .arg(slot)
                                        .arg(RecordingTransfer::localizeMessage(error))); },
            true);
    }
    refreshButtons();
    refreshDisplay();
}

void UdpRecordingBatchDialog::stopRecording()
{
    // Only the capture this window started: another window's take is that
    // window's to end (stored here it would replace the selected slot).
    if (isBusy() || !m_capturing)
        return;
    finishCapture(true);
}

void UdpRecordingBatchDialog::followCaptureState()
{
    if (!m_capturing)
        return;
    const RecordingManager& m = RecordingManager::instance();
    if (m.takeNumber() == m_captureTake && (m.isRecording() || m.isPaused()))
        return;
    finishCapture(false);
}

void UdpRecordingBatchDialog::finishCapture(bool byUser)
{
    if (!m_capturing)
        return;
    m_capturing = false;
    RecordingManager& m = RecordingManager::instance();
    m_sniffer->stop();
    const bool sameTake = m.takeNumber() == m_captureTake;
    const bool atLimit = sameTake && m.stoppedAtLimit();
    if (sameTake && (m.isRecording() || m.isPaused()))
        m.stopRecording();
    const int slot = m_captureSlot;
    const QVector<RecordingFrame> frames = sameTake ? m.frames() : QVector<RecordingFrame>();
    // Why the capture ended, when it was not this window's Stop; made again
    // with the status in the language in force.
    const qint64 limitMiB = RecordingManager::documentByteLimit() / (1024 * 1024);
    const auto whyText = [=] {
        if (atLimit)
            return ui("The capture for slot %1 stopped at the %2 MiB a recording can hold.").arg(slot).arg(limitMiB);
        if (!sameTake)
            return ui("The capture for slot %1 ended: another window began a new recording, which this slot does not "
                      "take.")
                .arg(slot);
        if (!byUser)
            return ui("The capture for slot %1 was stopped outside this window.").arg(slot);
        return QString();
    };
    const auto withWhy = [whyText](const QString& text) {
        const QString why = whyText();
        return why.isEmpty() ? text : why + QLatin1Char(' ') + text;
    };
    // A slot whose document turned out unreadable (or is still being read)
    // since Record was pressed is replaced only when the user agrees; else
    // the take stays in the recording document.
    const bool confirmed = m_replaceConfirmedSlot == slot;
    m_replaceConfirmedSlot = 0;
    if (!sameTake) {
        setStatus([=] { return whyText(); }, true);
    } else if (frames.isEmpty()) {
        setStatus([=] { return QString(withWhy(ui("No UDP frame was captured for slot %1.").arg(slot))); }, true);
    } else if ((!confirmed || slotFileChanged(slot)) && !confirmReplaceSlotFile(slot)) {
        setStatus([=] { return QString(withWhy(ui("The take was not stored in slot %1; its file stays as it is. The take stays in the "
                             "recording panel, where Save Rec keeps it.")
                              .arg(slot))); },
            true);
    } else {
        storeCapture(slot, frames);
        // The slot keeps the take now (its file follows; a failed write is
        // asked about when the program closes).
        m.markTakeSaved(m_captureTake, frames);
        const QStringList usable = usableCapturedIps(slot);
        const EffectSlotLayout layout = capturedLayout(frames);
        if (layout.valid) {
            const QString devices =
                usable.isEmpty() ? QString() : QStringLiteral(" devices %1,").arg(usable.join(QStringLiteral(", ")));
            setStatus([=] { return QString(withWhy(ui("Saved slot %1 from Art-Net: %2 start universe %3, %4 universe(s), %5.")
                                  .arg(slot)
                                  .arg(devices)
                                  .arg(layout.startUniverse)
                                  .arg(layout.universeCount)
                                  .arg(layout.fourChannel ? QStringLiteral("RGBW") : QStringLiteral("RGB")))); },
                false);
        } else {
            setStatus([=] { return QString(withWhy(ui("Saved the UDP recording to slot %1.").arg(slot))); }, false);
        }
    }
    refreshSlotButtons();
    refreshDisplay();
    refreshButtons();
}

void UdpRecordingBatchDialog::onRecordingStatsChanged(int, qint64 durationMs, bool recording, bool paused)
{
    followCaptureState();
    if (m_thread)
        return;
    const bool active = recording || paused;
    if (active)
        m_displayText->setText(effect_slots::formatClock(durationMs));
    else
        refreshDisplay();
    if (active != m_lastActive) {
        m_lastActive = active;
        refreshButtons();
        showOtherTakeState();
    }
}

void UdpRecordingBatchDialog::showOtherTakeState()
{
    const bool other = !ownTake() && captureActive();
    if (other) {
        m_showsOtherTake = true;
        const RecordingManager::TakeOwner owner = RecordingManager::instance().takeOwner();
        setStatus([=] { return QString(ui("%1 is recording a take; it is shown here, and Record is available once it ends.")
                      .arg(RecordingManager::takeOwnerName(owner))); },
            false);
    } else if (m_showsOtherTake) {
        m_showsOtherTake = false;
        setStatus([=] { return QString(ui("The other window's take ended. Select an effect slot, then record UDP data for that slot.")); },
            false);
    }
}

void UdpRecordingBatchDialog::showSlotMenu(int slot, const QPoint& globalPosition)
{
    if (!effect_slots::isSlot(slot) || captureActive() || isBusy())
        return;
    onSlotButtonClicked(slot);
    const bool selectedRecorded = hasRecording(m_selectedSlot);
    const bool anyRecorded = !m_slots.isEmpty();
    const bool selectedUnreadable = !selectedRecorded && m_unreadable.contains(m_selectedSlot);
    const QStringList entries = {ui("Delete Recorded Data"), ui("Delete All Recorded Data"), QString(), ui("Export"),
        ui("Export All")};
    const QList<bool> enabled = {selectedRecorded || selectedUnreadable, anyRecorded, true, selectedRecorded,
        anyRecorded};
    switch (m_prompts.menu(entries, enabled, globalPosition)) {
    case 0:
        deleteSelectedSlotData();
        break;
    case 1:
        deleteAllSlotData();
        break;
    case 3:
        exportSelectedEffect();
        break;
    case 4:
        exportAllEffects();
        break;
    default:
        break;
    }
}

void UdpRecordingBatchDialog::deleteSelectedSlotData()
{
    const int slot = m_selectedSlot;
    if (isBusy())
        return;
    waitForOwnSlotWrites();
    // A file replaced behind the window's back is shown as it stands now,
    // and the question names it. The file is looked at again once the user
    // answers: one that changed while the question was open is what the
    // answer did not see, so it is named and asked about again.
    for (;;) {
        QString question = ui("Delete the recording in effect slot %1?").arg(slot);
        if (slotFileChanged(slot)) {
            const QString now = rereadSlotFile(slot);
            if (!now.isEmpty())
                question = ui("The file of slot %1 was changed on disk after this window read it. %2 Delete it anyway?")
                               .arg(slot)
                               .arg(now);
        }
        if (!hasRecording(slot) && !m_unreadable.contains(slot))
            return;
        if (!m_prompts.question(ui("Delete Recorded Data"), question, false))
            return;
        if (!slotFileChanged(slot))
            break;
    }
    clearSlot(slot);
    refreshSlotButtons();
    refreshDisplay();
    refreshButtons();
    setStatus([=] { return QString(ui("Deleted the recording in slot %1.").arg(slot)); }, false);
}

void UdpRecordingBatchDialog::deleteAllSlotData()
{
    if (isBusy())
        return;
    waitForOwnSlotWrites();
    // Files replaced or made behind the window's back are read again first;
    // those that hold something now are named in the question. Files that
    // changed while the question was open are read and asked about again.
    const auto anyChanged = [this] {
        for (int slot = 1; slot <= effect_slots::kSlotCount; ++slot) {
            if (slotFileChanged(slot))
                return true;
        }
        return false;
    };
    for (;;) {
        QStringList changed;
        for (int slot = 1; slot <= effect_slots::kSlotCount; ++slot) {
            if (slotFileChanged(slot) && !rereadSlotFile(slot).isEmpty())
                changed.append(QString::number(slot));
        }
        if (m_slots.isEmpty())
            return;
        QString question = ui("Delete all recorded effect slots?");
        if (!changed.isEmpty())
            question += QLatin1Char(' ')
                + (changed.size() == 1
                          ? ui("The file of slot %1 was changed on disk after this window read it; it is shown as it "
                               "is now.")
                          : ui("The files of slots %1 were changed on disk after this window read them; they are "
                               "shown as they are now."))
                      .arg(changed.join(QStringLiteral(", ")));
        if (!m_prompts.question(ui("Delete All Recorded Data"), question, false))
            return;
        if (!anyChanged())
            break;
    }
    // Documents not read (unreadable, still loading) are not recorded slots:
    // they stay, named, until deleted one by one.
    for (int slot = 1; slot <= effect_slots::kSlotCount; ++slot) {
        if (m_slots.contains(slot) || (!m_unreadable.contains(slot) && !m_loading.contains(slot)))
            clearSlot(slot);
    }
    refreshSlotButtons();
    refreshDisplay();
    refreshButtons();
    setStatus([=] { return QString(ui("Deleted all recorded effect slots.")); }, false);
}

void UdpRecordingBatchDialog::updateModeHint()
{
    m_hint->setText(copyMode()
            ? ui("Copy mode uses the manually selected controller IP for single-slot and all-slot downloads. "
                 "Recording sniffs Art-Net on the local NIC (root or CAP_NET_RAW required; send from the same PC).")
            : ui("Regular mode downloads each recorded controller separately. If one recording captured several "
                 "destination IPs, each device gets its own RGB file. Recording sniffs Art-Net on the local NIC "
                 "(root or CAP_NET_RAW required; send from the same PC)."));
}

void UdpRecordingBatchDialog::retranslateUi()
{
    setWindowTitle(ui("Effect Recording"));
    WindowChrome::updateTitle(this);
    m_modeRegular->setText(ui("Regular"));
    m_modeCopy->setText(ui("Copy"));
    m_download->setText(ui("Download"));
    m_downloadAll->setText(ui("Download All"));
    m_stop->setText(ui("Stop Recording"));
    m_stopUpload->setText(ui("Stop Download"));
    m_exportLabel->setText(ui("Export Directory"));
    m_browse->setText(ui("Browse"));
    m_deviceLabel->setText(ui("Controller Device"));
    m_search->setText(ui("Search Device"));
    // The status line follows too, when it was made from the texts.
    if (m_statusMaker)
        m_status->setText(m_statusMaker());
    updateModeHint();
    refreshDisplay();
    refreshSlotButtons();
    refreshButtons();
}

void UdpRecordingBatchDialog::applyTheme()
{
    if (m_themeGuard)
        return;
    m_themeGuard = true;
    cd::setErrorProperty(m_status, m_statusError);
    const QString sheet = QString::fromLatin1(kDialogSheet)
                              .arg(ThemeManager::windowBackgroundColor(), ThemeManager::textColor(),
                                  ThemeManager::panelBackgroundColor(), ThemeManager::borderColor(),
                                  ThemeManager::accentColor(), ThemeManager::elevatedPanelColor(),
                                  ThemeManager::mutedTextColor(), ThemeManager::comboDownArrowUrl());
    setStyleSheet(cd::replaceButtonShades(sheet, ThemeManager::accentColor()));
    for (int& style : m_slotStyles)
        style = -1;
    refreshSlotButtons();
    m_themeGuard = false;
}

void UdpRecordingBatchDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QDialog::changeEvent(event);
    cd::followStyleChange(this, event, m_themeGuard, [this] { applyTheme(); });
}

void UdpRecordingBatchDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    QTimer::singleShot(0, this, &UdpRecordingBatchDialog::loadNextPersistedSlot);
}

bool UdpRecordingBatchDialog::mayClose()
{
    if (isBusy()) {
        setStatus([=] { return QString(ui("Download is running. Wait for it to finish.")); }, true);
        return false;
    }
    if (m_capturing)
        stopRecording();
    return true;
}

void UdpRecordingBatchDialog::closeEvent(QCloseEvent* event)
{
    if (!mayClose()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void UdpRecordingBatchDialog::reject()
{
    // Escape reaches here without a close event: the same refusal and the
    // same saving of a running capture.
    if (mayClose())
        QDialog::reject();
}
