#include "ControllerFileManagerDialog.h"
#include "FileFilters.h"

#include "ArtNetDevice.h"
#include "ControllerDiscovery.h"
#include "DataRoot.h"
#include "DeviceManager.h"
#include "RecordingTransfer.h"
#include "ReplyDispatcher.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "WindowChrome.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include "ChooserFolder.h"
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>

namespace cd = controller_discovery;
namespace ztp = ControllerFileProtocol;

namespace {

constexpr int kDiscoveryWindowMs = 2500;
constexpr int kRepeatPollMs = 180;
const char* const kDetailCaptions[5] = {"Slot", "File", "Status", "Size", "Modified"};

QTableWidgetItem* fileManagerItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

void setupFileManagerTable(QTableWidget* table, int columns)
{
    table->setColumnCount(columns);
    table->setRowCount(0);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setVisible(false);
    table->setShowGrid(false);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->setSortingEnabled(false);
}

} // namespace

// Runs a transfer worker on a thread of the dialog's: progress and finished
// reach the dialog queued, finished quits the thread, and the thread's end
// deletes both and runs ended.
namespace file_manager_threads {
template <class Worker, class Progress, class Finished>
QThread* startWorker(ControllerFileManagerDialog* dialog, Worker* worker, Progress onProgress, Finished onFinished,
    const std::function<void()>& ended)
{
    auto* thread = new QThread(dialog);
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, worker, &Worker::run);
    QObject::connect(worker, &Worker::progressChanged, dialog, onProgress, Qt::QueuedConnection);
    QObject::connect(worker, &Worker::finished, dialog, onFinished, Qt::QueuedConnection);
    QObject::connect(worker, &Worker::finished, thread, &QThread::quit);
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, dialog, ended);
    thread->start(QThread::InheritPriority);
    return thread;
}
} // namespace file_manager_threads

ControllerFileManagerDialog::ControllerFileManagerDialog(QWidget* parent)
    : QDialog(parent)
{
    m_prompts.openFiles = [this](const QString& title, const QString& filter) {
        const QStringList paths = QFileDialog::getOpenFileNames(this, title, lumensdk::chooserFolder(QStringLiteral("controller-files")), filter);
        lumensdk::rememberChooserFolder(QStringLiteral("controller-files"), paths.value(0));
        return paths;
    };
    m_prompts.existingFolder = [this](const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(this, title, start, QFileDialog::ShowDirsOnly);
    };
    m_prompts.question = [this](const QString& title, const QString& text) {
        return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes;
    };
    m_prompts.warning = [this](const QString& title, const QString& text) {
        QMessageBox::warning(this, title, text, QMessageBox::Ok);
    };

    buildWindow();
    m_discoveryTimer = new QTimer(this);
    m_discoveryTimer->setSingleShot(true);

    connect(m_searchButton, &QPushButton::clicked, this, &ControllerFileManagerDialog::startDeviceSearch);
    connect(m_refreshButton, &QPushButton::clicked, this, &ControllerFileManagerDialog::refreshControllerFiles);
    connect(m_selectButton, &QPushButton::clicked, this, &ControllerFileManagerDialog::browseFile);
    connect(m_copyButton, &QPushButton::clicked, this, &ControllerFileManagerDialog::startUpload);
    connect(m_exportSelectedButton, &QPushButton::clicked, this,
        &ControllerFileManagerDialog::startDownloadSelected);
    connect(m_exportAllButton, &QPushButton::clicked, this, &ControllerFileManagerDialog::startDownloadAll);
    connect(m_slotTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &ControllerFileManagerDialog::handleControllerSelectionChanged);
    connect(m_localTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &ControllerFileManagerDialog::handleLocalSelectionChanged);
    connect(m_slotTable, &QTableWidget::customContextMenuRequested, this,
        &ControllerFileManagerDialog::showControllerContextMenu);
    connect(m_localTable, &QTableWidget::customContextMenuRequested, this,
        &ControllerFileManagerDialog::showLocalContextMenu);
    connect(m_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &ControllerFileManagerDialog::refreshControllerFiles);
    connect(m_discoveryTimer, &QTimer::timeout, this, &ControllerFileManagerDialog::finishDeviceSearch);
    if (TopLevel* top = topLevel()) {
        connect(top, &TopLevel::LanguageChange, this, [this](int) {
            retranslateUi();
            applyTheme();
        });
    }
    // ArtPollReplies that controllers send to the Art-Net port reach the
    // dispatcher, not the dialog's socket; they count while a search runs.
    if (DeviceManager* manager = deviceManager()) {
        connect(manager, &DeviceManager::ControllerUpgradeDeviceFound, this,
            [this](const QString& senderIp, const QString& ip, const QString&, const QString&) {
                if (!m_discoveryTimer->isActive())
                    return;
                const QString controller = cd::controllerAddressOf(ip, QHostAddress(senderIp));
                qDebug().noquote() << "controller file manager discovered" << controller << "from" << senderIp;
                addControllerIp(controller);
            });
    }

    retranslateUi();
    applyTheme();
    updateActionStates();
    updateDetails();
    setStatus("Click Search Devices to discover controllers.", false);
}

ControllerFileManagerDialog::~ControllerFileManagerDialog()
{
    cd::stopWorkerThread(m_uploadThread, m_uploadWorker, m_threadWaitMs, "controller file manager copy");
    cd::stopWorkerThread(m_downloadThread, m_downloadWorker, m_threadWaitMs, "controller file manager export");
}

void ControllerFileManagerDialog::setPrompts(const Prompts& prompts)
{
    if (prompts.openFiles)
        m_prompts.openFiles = prompts.openFiles;
    if (prompts.existingFolder)
        m_prompts.existingFolder = prompts.existingFolder;
    if (prompts.question)
        m_prompts.question = prompts.question;
    if (prompts.warning)
        m_prompts.warning = prompts.warning;
}

void ControllerFileManagerDialog::buildWindow()
{
    QWidget* content = cd::buildWindowFrame(this, "ControllerFileManagerDialog", "controllerFileManagerContent");
    setMinimumSize(1040, 700);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    auto* top = new QHBoxLayout();
    m_comboCaption = new QLabel(content);
    m_combo = new QComboBox(content);
    m_combo->setObjectName(QStringLiteral("controllerFileManagerDeviceCombo"));
    m_searchButton = new QPushButton(content);
    m_refreshButton = new QPushButton(content);
    top->addWidget(m_comboCaption);
    top->addWidget(m_combo, 1);
    top->addWidget(m_searchButton);
    top->addWidget(m_refreshButton);
    layout->addLayout(top);

    auto* middle = new QHBoxLayout();
    middle->setSpacing(14);
    m_slotTable = new QTableWidget(content);
    m_slotTable->setObjectName(QStringLiteral("controllerFileManagerTable"));
    setupFileManagerTable(m_slotTable, 5);
    for (int c : {0, 1, 3, 4})
        m_slotTable->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    m_slotTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    middle->addWidget(m_slotTable, 11);

    auto* right = new QWidget(content);
    right->setObjectName(QStringLiteral("controllerFileManagerRightPanel"));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(14, 14, 14, 14);
    rightLayout->setSpacing(12);
    auto* details = new QGroupBox(right);
    auto* grid = new QGridLayout(details);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    for (int r = 0; r < 5; ++r) {
        m_detailCaptions[r] = new QLabel(cd::uiText(kDetailCaptions[r]), details);
        m_detailValues[r] = new QLabel(details);
        if (r == 1 || r == 4)
            m_detailValues[r]->setWordWrap(true);
        grid->addWidget(m_detailCaptions[r], r, 0);
        grid->addWidget(m_detailValues[r], r, 1);
    }
    rightLayout->addWidget(details);

    auto* local = new QGroupBox(right);
    auto* localGrid = new QGridLayout(local);
    localGrid->setHorizontalSpacing(10);
    localGrid->setVerticalSpacing(10);
    m_localCaption = new QLabel(cd::uiText("Local RGB Files"), local);
    m_summary = new QLabel(local);
    m_summary->setWordWrap(true);
    m_localTable = new QTableWidget(local);
    setupFileManagerTable(m_localTable, 3);
    m_localTable->setMinimumHeight(140);
    m_localTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_localTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_localTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_selectButton = new QPushButton(local);
    m_copyButton = new QPushButton(local);
    localGrid->addWidget(m_localCaption, 0, 0, 1, 2);
    localGrid->addWidget(m_summary, 1, 0, 1, 2);
    localGrid->addWidget(m_localTable, 2, 0, 1, 2);
    localGrid->addWidget(m_selectButton, 3, 0, 1, 2);
    localGrid->addWidget(m_copyButton, 4, 0, 1, 2);
    rightLayout->addWidget(local);

    m_exportGroup = new QGroupBox(right);
    auto* exportLayout = new QVBoxLayout(m_exportGroup);
    exportLayout->setSpacing(8);
    m_exportSelectedButton = new QPushButton(m_exportGroup);
    m_exportAllButton = new QPushButton(m_exportGroup);
    exportLayout->addWidget(m_exportSelectedButton);
    exportLayout->addWidget(m_exportAllButton);
    rightLayout->addWidget(m_exportGroup);
    rightLayout->addStretch(1);
    middle->addWidget(right, 8);
    layout->addLayout(middle, 1);

    m_progress = new QProgressBar(content);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    layout->addWidget(m_progress);
    m_status = new QLabel(content);
    m_status->setObjectName(QStringLiteral("controllerFileManagerStatusLabel"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    // The chrome puts its title bar on top of the finished layout.
    cd::installWindowChrome(this, true, true);
}

void ControllerFileManagerDialog::retranslateUi()
{
    setWindowTitle(cd::uiText("Controller File Manager"));
    WindowChrome::updateTitle(this);
    m_comboCaption->setText(cd::uiText("Controller"));
    m_localCaption->setText(cd::uiText("Local RGB Files"));
    if (m_statusSource)
        m_status->setText(cd::uiText(m_statusSource));
    m_searchButton->setText(cd::uiText("Search Devices"));
    m_refreshButton->setText(cd::uiText("Refresh Files"));
    m_selectButton->setText(cd::uiText("Select Local Files"));
    m_copyButton->setText(cd::uiText("Copy to Controller"));
    m_exportSelectedButton->setText(cd::uiText("Export Selected Slot"));
    m_exportAllButton->setText(cd::uiText("Export All"));
    m_exportGroup->setTitle(cd::uiText("Export to Computer"));
    m_slotTable->setHorizontalHeaderLabels({cd::uiText("Slot"), cd::uiText("File"), cd::uiText("State"),
        cd::uiText("Size"), cd::uiText("Modified")});
    m_localTable->setHorizontalHeaderLabels({cd::uiText("Slot"), cd::uiText("Size"), cd::uiText("Local File")});
    m_summary->setText(localSummaryText());
    for (int r = 0; r < 5; ++r)
        m_detailCaptions[r]->setText(cd::uiText(kDetailCaptions[r]));
    updateDetails();
}

void ControllerFileManagerDialog::applyTheme()
{
    if (m_themeGuard)
        return;
    m_themeGuard = true;
    cd::setErrorProperty(m_status, m_statusIsError);
    const QString accent = ThemeManager::accentColor();
    const QString sheet = QStringLiteral(
        "QDialog#ControllerFileManagerDialog, QWidget#controllerFileManagerContent { background: %1; color: %2; }"
        "QWidget#controllerFileManagerRightPanel, QGroupBox { background: %3; color: %2; border: 1px solid %4;"
        " border-radius: 10px; }"
        "QGroupBox { margin-top: 10px; padding-top: 14px; font-weight: 600; }"
        "QLabel { color: %2; }"
        "QTableWidget { background: %5; color: %2; border: 1px solid %4; border-radius: 10px;"
        " alternate-background-color: %3; selection-background-color: %6; selection-color: @ACCENT_FG@;"
        " gridline-color: %4; }"
        "QHeaderView::section { background: %3; color: %2; border: none; border-right: 1px solid %4;"
        " border-bottom: 1px solid %4; padding: 8px; font-weight: 600; }"
        "QPushButton { background: %6; color: @ACCENT_FG@; border: 1px solid %6; border-radius: 6px;"
        " padding: 8px 16px; }"
        "QPushButton:hover { background: #ff9f5c; }"
        "QPushButton:pressed { background: #d9671e; }"
        "QPushButton:disabled { background: %3; color: %7; border-color: %4; }"
        "QComboBox { background: %5; color: %2; border: 1px solid %4; border-radius: 6px;"
        " padding: 6px 24px 6px 8px; }"
        "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 20px;"
        " border: none; }"
        "QComboBox::down-arrow { image: url(%8); width: 9px; height: 6px; }"
        "QProgressBar { background: %5; color: %2; border: 1px solid %4; border-radius: 5px;"
        " text-align: center; }"
        "QProgressBar::chunk { background: %6; border-radius: 4px; }"
        "QLabel#controllerFileManagerStatusLabel { color: %7; }"
        "QLabel#controllerFileManagerStatusLabel[error=\"true\"] { color: #d9534f; }")
                              .arg(ThemeManager::windowBackgroundColor(), ThemeManager::textColor(),
                                  ThemeManager::elevatedPanelColor(), ThemeManager::borderColor(),
                                  ThemeManager::panelBackgroundColor(), accent, ThemeManager::mutedTextColor(),
                                  ThemeManager::comboDownArrowUrl());
    setStyleSheet(cd::replaceButtonShades(sheet, accent));
    m_themeGuard = false;
}

void ControllerFileManagerDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QDialog::changeEvent(event);
    cd::followStyleChange(this, event, m_themeGuard, [this] { applyTheme(); });
}

void ControllerFileManagerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    QScreen* screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect g = geometry();
    if (g.width() > area.width())
        g.setWidth(qMax(area.width(), minimumWidth()));
    if (g.height() > area.height())
        g.setHeight(qMax(area.height(), minimumHeight()));
    if (g.right() > area.right())
        g.moveRight(area.right());
    if (g.bottom() > area.bottom())
        g.moveBottom(area.bottom());
    if (g.left() < area.left())
        g.moveLeft(area.left());
    if (g.top() < area.top())
        g.moveTop(area.top());
    if (g != geometry())
        setGeometry(g);
}

void ControllerFileManagerDialog::closeEvent(QCloseEvent* event)
{
    if (isTaskRunning()) {
        setStatus("A file task is running. Wait for it to finish.", true);
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape hides the dialog past its close event: the same refusal while a
// task runs (else it ran on behind no window).
void ControllerFileManagerDialog::reject()
{
    if (isTaskRunning()) {
        setStatus("A file task is running. Wait for it to finish.", true);
        return;
    }
    QDialog::reject();
}

// ---------------------------------------------------------------------------
// Status, details, enabled states

void ControllerFileManagerDialog::setStatus(const char* source, bool error)
{
    setStatus(cd::uiText(source), error);
    m_statusSource = source;
}

void ControllerFileManagerDialog::setStatus(const QString& text, bool error)
{
    m_statusSource = nullptr;
    m_status->setText(text);
    if (error != m_statusIsError) {
        m_statusIsError = error;
        cd::setErrorProperty(m_status, error);
    }
}

bool ControllerFileManagerDialog::isTaskRunning() const
{
    return m_uploadThread || m_downloadThread;
}

QString ControllerFileManagerDialog::selectedControllerIp() const
{
    if (m_combo->currentIndex() < 0)
        return QString();
    return m_combo->currentData(Qt::UserRole).toString().trimmed();
}

int ControllerFileManagerDialog::controllerCount() const
{
    return m_combo ? m_combo->count() : 0;
}

const ControllerSlotEntry* ControllerFileManagerDialog::entryFor(int slot) const
{
    for (const ControllerSlotEntry& e : m_slotEntries) {
        if (e.slot == slot)
            return &e;
    }
    return nullptr;
}

bool ControllerFileManagerDialog::slotOccupied(int slot) const
{
    const ControllerSlotEntry* e = entryFor(slot);
    return e && e->occupied;
}

int ControllerFileManagerDialog::selectedSlot() const
{
    const QModelIndexList rows = m_slotTable->selectionModel()->selectedRows(0);
    if (!rows.isEmpty())
        return rows.first().data(Qt::UserRole).toInt();
    const QModelIndexList local = m_localTable->selectionModel()->selectedRows(0);
    if (!local.isEmpty())
        return local.first().data(Qt::UserRole).toInt();
    return 1;
}

int ControllerFileManagerDialog::selectedLocalRow() const
{
    const QModelIndexList rows = m_localTable->selectionModel()->selectedRows(0);
    return rows.isEmpty() ? -1 : rows.first().row();
}

const ControllerFileTransferWorker::UploadJob* ControllerFileManagerDialog::selectedLocalJob() const
{
    const QModelIndexList rows = m_localTable->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return nullptr;
    const int slot = rows.first().data(Qt::UserRole).toInt();
    for (const auto& job : m_localJobs) {
        if (job.slot == slot)
            return &job;
    }
    return nullptr;
}

void ControllerFileManagerDialog::updateDetails()
{
    if (const auto* job = selectedLocalJob()) {
        m_detailValues[0]->setText(QString::number(job->slot));
        m_detailValues[1]->setText(job->fileName);
        m_detailValues[2]->setText(slotOccupied(job->slot) ? cd::uiText("Local file, controller slot occupied")
                                                           : cd::uiText("Local file, controller slot empty"));
        m_detailValues[3]->setText(cd::formatSize(quint32(job->size)));
        const QFileInfo info(job->localPath);
        m_detailValues[4]->setText(info.exists()
                ? info.lastModified().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                : cd::uiText("Unknown"));
        return;
    }
    const int n = selectedSlot();
    const ControllerSlotEntry* e = entryFor(n);
    const bool occupied = e && e->occupied;
    m_detailValues[0]->setText(QString::number(n));
    m_detailValues[1]->setText(cd::slotFileName(n));
    m_detailValues[2]->setText(occupied ? cd::uiText("Occupied") : cd::uiText("Empty"));
    m_detailValues[3]->setText(occupied ? cd::formatSize(e->size) : QStringLiteral("-"));
    m_detailValues[4]->setText(occupied ? cd::formatFatDateTime(*e) : QStringLiteral("-"));
}

void ControllerFileManagerDialog::updateActionStates()
{
    const bool idle = !isTaskRunning();
    const bool ready = idle && !selectedControllerIp().isEmpty();
    bool anyOccupied = false;
    for (const ControllerSlotEntry& e : m_slotEntries)
        anyOccupied = anyOccupied || e.occupied;
    m_combo->setEnabled(idle);
    m_searchButton->setEnabled(idle);
    m_selectButton->setEnabled(idle);
    m_slotTable->setEnabled(idle);
    m_localTable->setEnabled(idle);
    m_refreshButton->setEnabled(ready);
    m_copyButton->setEnabled(ready && !m_localJobs.isEmpty());
    m_exportSelectedButton->setEnabled(
        ready && m_slotTable->selectionModel()->hasSelection() && slotOccupied(selectedSlot()));
    m_exportAllButton->setEnabled(ready && anyOccupied);
}

QString ControllerFileManagerDialog::localSummaryText() const
{
    if (m_localJobs.isEmpty())
        return cd::uiText("No local RGB files selected.");
    int overwrite = 0;
    for (const auto& job : m_localJobs)
        overwrite += slotOccupied(job.slot) ? 1 : 0;
    const QString pattern = cd::chineseUi()
        ? QString::fromUtf8("已选择 %1 个文件，将覆盖 %2 个已占用槽位。")
        : QStringLiteral("Selected %1 file(s), %2 occupied slot(s) will be overwritten.");
    return pattern.arg(m_localJobs.size()).arg(overwrite);
}

// ---------------------------------------------------------------------------
// Tables

void ControllerFileManagerDialog::rebuildSlotTable()
{
    QSet<int> pending;
    for (const auto& job : m_localJobs)
        pending.insert(job.slot);
    m_slotTable->setSortingEnabled(false);
    m_slotTable->setRowCount(0);
    m_slotTable->setRowCount(32);
    for (int r = 0; r < 32; ++r) {
        const int n = r + 1;
        const ControllerSlotEntry* e = entryFor(n);
        const bool occupied = e && e->occupied;
        auto* number = fileManagerItem(QString::number(n));
        number->setData(Qt::UserRole, n);
        m_slotTable->setItem(r, 0, number);
        m_slotTable->setItem(r, 1, fileManagerItem(cd::slotFileName(n)));
        const char* state = occupied ? (pending.contains(n) ? "Occupied -> Pending overwrite" : "Occupied")
                                     : (pending.contains(n) ? "Empty -> Pending copy" : "Empty");
        m_slotTable->setItem(r, 2, fileManagerItem(cd::uiText(state)));
        m_slotTable->setItem(r, 3, fileManagerItem(occupied ? cd::formatSize(e->size) : QStringLiteral("-")));
        m_slotTable->setItem(r, 4, fileManagerItem(occupied ? cd::formatFatDateTime(*e) : QStringLiteral("-")));
    }
    if (!m_slotTable->selectionModel()->hasSelection() && !m_localTable->selectionModel()->hasSelection()) {
        const int row = m_localJobs.isEmpty() ? 0 : qMax(0, m_localJobs.first().slot - 1);
        m_slotTable->selectRow(row);
    }
}

void ControllerFileManagerDialog::rebuildLocalTable()
{
    m_localTable->setRowCount(0);
    m_localTable->setRowCount(m_localJobs.size());
    for (int r = 0; r < m_localJobs.size(); ++r) {
        const auto& job = m_localJobs.at(r);
        auto* slot = fileManagerItem(QString::number(job.slot));
        slot->setData(Qt::UserRole, job.slot);
        m_localTable->setItem(r, 0, slot);
        m_localTable->setItem(r, 1, fileManagerItem(cd::formatSize(quint32(job.size))));
        m_localTable->setItem(r, 2, fileManagerItem(job.fileName));
    }
}

void ControllerFileManagerDialog::handleControllerSelectionChanged()
{
    selectionMovedTo(m_slotTable, m_localTable);
}

void ControllerFileManagerDialog::handleLocalSelectionChanged()
{
    selectionMovedTo(m_localTable, m_slotTable);
}

void ControllerFileManagerDialog::selectionMovedTo(QTableWidget* table, QTableWidget* other)
{
    // The two tables never show a selection at the same time.
    if (table->selectionModel()->hasSelection() && other->selectionModel()->hasSelection()) {
        const bool blocked = other->selectionModel()->blockSignals(true);
        other->clearSelection();
        other->selectionModel()->blockSignals(blocked);
    }
    updateDetails();
    updateActionStates();
}

// ---------------------------------------------------------------------------
// Listing

void ControllerFileManagerDialog::refreshControllerFiles()
{
    refreshFileList(true);
}

void ControllerFileManagerDialog::refreshFileList(bool report)
{
    if (isTaskRunning())
        return;
    const QString ip = selectedControllerIp();
    if (ip.isEmpty()) {
        m_slotEntries.clear();
        rebuildSlotTable();
        updateDetails();
        updateActionStates();
        return;
    }
    QString error;
    const QList<ControllerSlotEntry> entries = ztp::listSlots(ip, m_port, &error);
    if (!error.isEmpty() && entries.isEmpty()) {
        if (report)
            setStatus(RecordingTransfer::localizeMessage(error), true);
    } else {
        bool anyOccupied = false;
        for (const ControllerSlotEntry& e : entries)
            anyOccupied = anyOccupied || e.occupied;
        // A controller just written to may list nothing while it is still
        // busy with its file page: keep what was listed before.
        if (anyOccupied || !m_uploadJustFinished)
            m_slotEntries = entries;
        if (report) {
            if (anyOccupied)
                setStatus("File list refreshed.", false);
            else
                setStatus("File list refreshed, but no RGB files were found on the SD card.", true);
        }
    }
    rebuildSlotTable();
    m_summary->setText(localSummaryText());
    updateDetails();
    updateActionStates();
}

// ---------------------------------------------------------------------------
// Local files

void ControllerFileManagerDialog::browseFile()
{
    const QStringList paths =
        m_prompts.openFiles(cd::uiText("Select RGB Files"), lumensdk::fileFilter(lumensdk::file_filters::controllerRgb));
    if (paths.isEmpty())
        return;
    QList<ControllerFileTransferWorker::UploadJob> jobs;
    QSet<int> taken;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        const int slot = cd::fileManagerSlotFromName(info.fileName());
        if (slot == 0) {
            m_prompts.warning(cd::uiText("Invalid File Name"), cd::uiText("Each file name must be 001.rgb to 032.rgb."));
            return;
        }
        if (taken.contains(slot)) {
            m_prompts.warning(cd::uiText("Duplicate Slot"), cd::uiText("Selected files contain duplicate slot numbers."));
            return;
        }
        taken.insert(slot);
        ControllerFileTransferWorker::UploadJob job;
        job.localPath = info.absoluteFilePath();
        job.fileName = info.fileName();
        job.slot = slot;
        job.size = int(quint32(info.size()));
        jobs.append(job);
    }
    std::sort(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.slot < b.slot; });
    m_localJobs = jobs;
    rebuildLocalTable();
    m_summary->setText(localSummaryText());
    rebuildSlotTable();
    if (!m_localJobs.isEmpty())
        m_localTable->selectRow(0);
    updateDetails();
    updateActionStates();
    setStatus("Local files ready for copy.", false);
}

void ControllerFileManagerDialog::removeSelectedLocalJob()
{
    const auto* job = selectedLocalJob();
    if (!job)
        return;
    const int slot = job->slot;
    for (int i = 0; i < m_localJobs.size(); ++i) {
        if (m_localJobs.at(i).slot == slot) {
            m_localJobs.removeAt(i);
            break;
        }
    }
    rebuildLocalTable();
    m_summary->setText(localSummaryText());
    rebuildSlotTable();
    updateDetails();
    updateActionStates();
    setStatus("Local file removed from the list.", false);
}

void ControllerFileManagerDialog::clearLocalJobs()
{
    m_localJobs.clear();
    m_localTable->setRowCount(0);
    m_summary->setText(localSummaryText());
    rebuildSlotTable();
    updateDetails();
    updateActionStates();
    setStatus("Local file list cleared.", false);
}

// ---------------------------------------------------------------------------
// Copy

QString ControllerFileManagerDialog::progressText(const char* prefix, const QString& fileName, int index, int files,
    qint64 bytes, qint64 total, double kbps) const
{
    const auto cap = [](qint64 v) { return quint32(qBound<qint64>(0, v, 4294967295LL)); };
    return cd::uiText(prefix)
        + QStringLiteral(" %1 (%2/%3) %4 / %5 (%6 KB/s)")
              .arg(fileName)
              .arg(index)
              .arg(files)
              .arg(cd::formatSize(cap(bytes)), cd::formatSize(cap(total)))
              .arg(kbps, 0, 'f', 1);
}

void ControllerFileManagerDialog::startUpload()
{
    if (isTaskRunning())
        return;
    const QString ip = selectedControllerIp();
    if (ip.isEmpty()) {
        setStatus("Select a controller first.", true);
        return;
    }
    if (m_localJobs.isEmpty()) {
        setStatus("Select local RGB files first.", true);
        return;
    }
    m_progress->setValue(0);
    ControllerFileTransferWorker::Config config;
    config.controllerIp = ip;
    config.port = m_port;
    config.jobs = m_localJobs;
    m_uploadWorker = new ControllerFileTransferWorker(config);
    m_uploadThread = file_manager_threads::startWorker(this, m_uploadWorker,
        &ControllerFileManagerDialog::onUploadProgress, &ControllerFileManagerDialog::onUploadFinished, [this] {
            m_uploadThread = nullptr;
            m_uploadWorker = nullptr;
            updateActionStates();
            refreshFileList(false);
            if (m_uploadJustFinished) {
                setStatus(m_pendingMessage, m_pendingIsError);
                m_uploadJustFinished = false;
            }
        });
    m_uploadJustFinished = false;
    setStatus("Starting copy task...", false);
    updateActionStates();
}

void ControllerFileManagerDialog::onUploadProgress(QString fileName, int currentFileIndex, int totalFiles,
    qlonglong bytesSent, qlonglong totalBytes, double kbps)
{
    m_progress->setValue(cd::overallProgress(bytesSent, totalBytes, currentFileIndex, totalFiles));
    if (totalBytes <= 0 || bytesSent < totalBytes)
        setStatus(progressText("Copying", fileName, currentFileIndex, totalFiles, bytesSent, totalBytes, kbps), false);
    else
        setStatus("Asking the controller to leave the file page...", false);
}

void ControllerFileManagerDialog::onUploadFinished(bool ok, QString message)
{
    QString text;
    bool error = false;
    if (ok) {
        m_progress->setValue(100);
        if (message.contains(QString::fromUtf8("未确认控制器已退出文件页"))) {
            text = cd::uiText("Copy finished, but the controller may still be on the FILE page. Temporarily stop "
                              "other Art-Net software, or power-cycle the controller.");
            error = true;
        } else {
            text = cd::uiText("Copy completed successfully.");
        }
        m_localJobs.clear();
        m_localTable->setRowCount(0);
        m_summary->setText(localSummaryText());
    } else {
        text = message.isEmpty() ? cd::uiText("Copy failed.") : message;
        error = true;
    }
    m_pendingMessage = text;
    m_pendingIsError = error;
    m_uploadJustFinished = true;
    setStatus(text, error);
    rebuildSlotTable();
    updateDetails();
    updateActionStates();
}

// ---------------------------------------------------------------------------
// Export

bool ControllerFileManagerDialog::chooseExportFolder(QString* folder)
{
    const QString chosen = m_prompts.existingFolder(cd::uiText("Select Export Folder"),
                                                    lumensdk::chooserFolder(QStringLiteral("controller-export")));
    if (chosen.isEmpty())
        return false;
    lumensdk::rememberChooserFolder(QStringLiteral("controller-export"), chosen);
    if (!QDir().mkpath(chosen)) {
        setStatus("Failed to create export folder.", true);
        return false;
    }
    *folder = chosen;
    return true;
}

void ControllerFileManagerDialog::startDownloadSelected()
{
    if (isTaskRunning())
        return;
    const QString ip = selectedControllerIp();
    if (ip.isEmpty()) {
        setStatus("Select a controller first.", true);
        return;
    }
    const int n = selectedSlot();
    if (!slotOccupied(n)) {
        setStatus("This slot is empty.", true);
        return;
    }
    QString folder;
    if (!chooseExportFolder(&folder))
        return;
    const QString target = QDir(folder).filePath(cd::slotFileName(n));
    if (QFileInfo::exists(target)
        && !m_prompts.question(cd::uiText("Overwrite File"), cd::uiText("The target file already exists. Overwrite it?")))
        return;
    ControllerFileDownloadWorker::Config config;
    config.controllerIp = ip;
    config.port = m_port;
    config.jobs.append({n, target});
    startDownloadTask(config);
}

void ControllerFileManagerDialog::startDownloadAll()
{
    if (isTaskRunning())
        return;
    const QString ip = selectedControllerIp();
    if (ip.isEmpty()) {
        setStatus("Select a controller first.", true);
        return;
    }
    bool anyOccupied = false;
    for (const ControllerSlotEntry& e : m_slotEntries)
        anyOccupied = anyOccupied || e.occupied;
    if (!anyOccupied) {
        setStatus("No files on the controller.", true);
        return;
    }
    QString folder;
    if (!chooseExportFolder(&folder))
        return;
    ControllerFileDownloadWorker::Config config;
    config.controllerIp = ip;
    config.port = m_port;
    int existing = 0;
    for (const ControllerSlotEntry& e : m_slotEntries) {
        if (!e.occupied)
            continue;
        const QString target = QDir(folder).filePath(cd::slotFileName(e.slot));
        existing += QFileInfo::exists(target) ? 1 : 0;
        config.jobs.append({e.slot, target});
    }
    if (config.jobs.isEmpty()) {
        setStatus("No files on the controller.", true);
        return;
    }
    if (existing > 0) {
        const QString text = cd::chineseUi()
            ? QString::fromUtf8("目标目录中已有 %1 个文件将被覆盖，是否继续？").arg(existing)
            : QStringLiteral("%1 target file(s) already exist and will be overwritten. Continue?").arg(existing);
        if (!m_prompts.question(cd::uiText("Overwrite Files"), text))
            return;
    }
    startDownloadTask(config);
}

void ControllerFileManagerDialog::startDownloadTask(const ControllerFileDownloadWorker::Config& config)
{
    m_progress->setValue(0);
    m_downloadWorker = new ControllerFileDownloadWorker(config);
    m_downloadThread = file_manager_threads::startWorker(this, m_downloadWorker,
        &ControllerFileManagerDialog::onDownloadProgress, &ControllerFileManagerDialog::onDownloadFinished, [this] {
            m_downloadThread = nullptr;
            m_downloadWorker = nullptr;
            updateActionStates();
            refreshFileList(false);
        });
    setStatus("Starting export task...", false);
    updateActionStates();
}

void ControllerFileManagerDialog::onDownloadProgress(QString fileName, int currentFileIndex, int totalFiles,
    qlonglong bytesReceived, qlonglong totalBytes, double kbps)
{
    m_progress->setValue(cd::overallProgress(bytesReceived, totalBytes, currentFileIndex, totalFiles));
    setStatus(progressText("Exporting", fileName, currentFileIndex, totalFiles, bytesReceived, totalBytes, kbps), false);
}

void ControllerFileManagerDialog::onDownloadFinished(bool ok, QString message)
{
    m_lastDownloadOk = ok;
    if (ok) {
        m_progress->setValue(100);
        setStatus("Export completed successfully.", false);
    } else {
        m_progress->setValue(0);
        setStatus(message.isEmpty() ? cd::uiText("Export failed.") : RecordingTransfer::localizeMessage(message), true);
    }
    updateActionStates();
}

// ---------------------------------------------------------------------------
// Delete

void ControllerFileManagerDialog::deleteSelectedControllerSlot()
{
    if (isTaskRunning())
        return;
    const QString ip = selectedControllerIp();
    const int n = selectedSlot();
    if (ip.isEmpty() || n < 1 || n > 32) {
        setStatus("Select a controller and a slot first.", true);
        return;
    }
    if (!m_prompts.question(cd::uiText("Delete File"), cd::uiText("Delete the selected file from the controller slot?")))
        return;
    QString error;
    if (ztp::deleteSlot(ip, m_port, n, &error)) {
        setStatus("Controller file deleted.", false);
        refreshFileList(true);
    } else {
        setStatus(RecordingTransfer::localizeMessage(error), true);
    }
}

void ControllerFileManagerDialog::deleteAllControllerFiles()
{
    if (isTaskRunning())
        return;
    const QString ip = selectedControllerIp();
    if (ip.isEmpty()) {
        setStatus("Select a controller first.", true);
        return;
    }
    if (!m_prompts.question(cd::uiText("Delete All Files"), cd::uiText("Delete all controller files from slot 001 to 032?")))
        return;
    int deleted = 0;
    QString warning;
    for (int slot = 1; slot <= 32; ++slot) {
        QString error;
        if (ztp::deleteSlot(ip, m_port, slot, &error)) {
            ++deleted;
            continue;
        }
        if (error.contains(QString::fromUtf8("文件不存在")) || error.contains(QLatin1String("File does not exist")))
            continue;
        if (!error.isEmpty())
            warning = error;
    }
    refreshFileList(true);
    if (warning.isEmpty()) {
        const QString pattern = cd::chineseUi()
            ? QString::fromUtf8("控制器文件清理完成，已删除 %1 个槽位文件。")
            : QStringLiteral("Controller file cleanup finished, deleted %1 slot file(s).");
        setStatus(pattern.arg(deleted), false);
    } else {
        setStatus(cd::uiText("Delete all finished with warnings: ") + RecordingTransfer::localizeMessage(warning), true);
    }
}

// ---------------------------------------------------------------------------
// Context menus

void ControllerFileManagerDialog::showControllerContextMenu(const QPoint& pos)
{
    if (isTaskRunning())
        return;
    QTableWidgetItem* item = m_slotTable->itemAt(pos);
    if (item)
        m_slotTable->selectRow(item->row());
    QMenu menu(this);
    QAction* exportOne = menu.addAction(cd::uiText("Export to computer"));
    QAction* exportAll = menu.addAction(cd::uiText("Export all to computer"));
    menu.addSeparator();
    QAction* deleteOne = menu.addAction(cd::uiText("Delete controller file"));
    QAction* deleteAll = menu.addAction(cd::uiText("Delete all controller files"));
    exportOne->setEnabled(item && slotOccupied(selectedSlot()));
    deleteOne->setEnabled(item != nullptr);
    QAction* chosen = menu.exec(m_slotTable->viewport()->mapToGlobal(pos));
    if (chosen == exportOne)
        startDownloadSelected();
    else if (chosen == exportAll)
        startDownloadAll();
    else if (chosen == deleteOne)
        deleteSelectedControllerSlot();
    else if (chosen == deleteAll)
        deleteAllControllerFiles();
}

void ControllerFileManagerDialog::showLocalContextMenu(const QPoint& pos)
{
    if (isTaskRunning())
        return;
    QTableWidgetItem* item = m_localTable->itemAt(pos);
    if (item)
        m_localTable->selectRow(item->row());
    QMenu menu(this);
    QAction* remove = menu.addAction(cd::uiText("Remove local item"));
    QAction* clear = menu.addAction(cd::uiText("Clear local list"));
    remove->setEnabled(item != nullptr);
    QAction* chosen = menu.exec(m_localTable->viewport()->mapToGlobal(pos));
    if (chosen == remove)
        removeSelectedLocalJob();
    else if (chosen == clear)
        clearLocalJobs();
}

// ---------------------------------------------------------------------------
// Discovery

bool ControllerFileManagerDialog::ensureDiscoverySocket(QString* error)
{
    if (m_discoverySocket)
        return true;
    m_discoverySocket =
        cd::openDiscoverySocket(this, "controller file manager", error, [this] { readDiscoveryReplies(); });
    return m_discoverySocket != nullptr;
}

void ControllerFileManagerDialog::startDeviceSearch()
{
    QString error;
    if (!ensureDiscoverySocket(&error)) {
        if (cd::simulatorMode())
            qWarning().noquote() << "controller file manager discovery bind failed" << error;
        else
            m_prompts.warning(cd::uiText("Search Devices"), RecordingTransfer::localizeMessage(error));
        return;
    }
    m_combo->clear();
    m_slotEntries.clear();
    rebuildSlotTable();
    updateDetails();
    seedKnownControllers();
    const QByteArray packet = cd::artPollPacket();
    sendPoll(packet);
    if (cd::simulatorMode())
        qDebug().noquote() << "controller file manager ArtPoll to 127.0.0.1:6454 written" << packet.size() << "from"
                           << m_discoverySocket->localAddress().toString() << m_discoverySocket->localPort();
    QTimer::singleShot(kRepeatPollMs, this, [this, packet] { sendPoll(packet); });
    setStatus("Searching controllers...", false);
    m_discoveryTimer->start(kDiscoveryWindowMs);
    updateActionStates();
}

void ControllerFileManagerDialog::sendPoll(const QByteArray& packet)
{
    cd::sendPollOnAllInterfaces(
        m_discoverySocket, packet, [this](const QHostAddress& source) { return interfaceSocket(source); });
}

QUdpSocket* ControllerFileManagerDialog::interfaceSocket(const QHostAddress& source)
{
    const QString key = source.toString();
    if (QUdpSocket* known = m_interfaceSockets.value(key))
        return known;
    auto* socket = new QUdpSocket(this);
    if (!socket->bind(source, 0, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        delete socket;
        return nullptr; // an address that cannot be bound is skipped
    }
    connect(socket, &QUdpSocket::readyRead, this, &ControllerFileManagerDialog::readDiscoveryReplies);
    m_interfaceSockets.insert(key, socket);
    return socket;
}

void ControllerFileManagerDialog::seedKnownControllers()
{
    // A self-test run must never reach a real controller: nothing known is
    // offered in simulator mode.
    if (cd::simulatorMode())
        return;
    for (const ArtNetDevice& device : outputDeviceRoot()->devicesSnapshot())
        addControllerIp(device.ip);
    if (DeviceManager* manager = deviceManager()) {
        if (QStandardItemModel* model = manager->artNetItemModel()) {
            for (int r = 0; r < model->rowCount(); ++r)
                addControllerIp(model->index(r, 3).data(Qt::DisplayRole).toString());
        }
    }
    for (const RDMDC& record : controllerReplyBatch().replies)
        addControllerIp(record.ipText);
}

void ControllerFileManagerDialog::readDiscoveryReplies()
{
    const bool simulator = cd::simulatorMode();
    QList<QUdpSocket*> sockets = m_interfaceSockets.values();
    if (m_discoverySocket)
        sockets.prepend(m_discoverySocket);
    for (QUdpSocket* socket : sockets) {
        while (socket->hasPendingDatagrams()) {
            QByteArray d;
            QHostAddress sender;
            quint16 port = 0;
            if (!cd::readPendingDatagram(socket, &d, &sender, &port))
                continue;
            if (d.size() < 14 || !d.startsWith(QByteArray("Art-Net\0", 8)))
                continue;
            if (simulator)
                qDebug().noquote() << "controller file manager rx" << d.size() << "opcode" << quint8(d.at(8))
                                   << quint8(d.at(9)) << "from" << sender.toString() << port;
            const QString claimed = cd::artPollReplyAddress(d);
            if (claimed.isEmpty())
                continue;
            const QString ip = cd::controllerAddressOf(claimed, sender);
            addControllerIp(ip);
            qDebug().noquote() << "controller file manager discovered" << ip << "from" << sender.toString();
        }
    }
}

void ControllerFileManagerDialog::addControllerIp(const QString& ip)
{
    if (!cd::isUsableControllerAddress(ip))
        return;
    const QString text = ip.trimmed();
    for (int i = 0; i < m_combo->count(); ++i) {
        if (m_combo->itemData(i, Qt::UserRole).toString() == text)
            return;
    }
    m_combo->addItem(QIcon(), text, text);
}

void ControllerFileManagerDialog::finishDeviceSearch()
{
    if (m_combo->count() == 0) {
        setStatus("No controller found.", true);
        updateActionStates();
        return;
    }
    m_combo->setCurrentIndex(0);
    setStatus("Controller discovery finished.", false);
    updateActionStates();
    refreshFileList(true);
}

// ---------------------------------------------------------------------------
// Self-test

bool ControllerFileManagerDialog::waitForControllers(int timeoutMs)
{
    startDeviceSearch();
    return cd::pumpEvents(qMax(timeoutMs, 500), [this] { return m_combo->count() > 0; }, 50);
}

void ControllerFileManagerDialog::waitForTask()
{
    QElapsedTimer clock;
    clock.start();
    while (isTaskRunning() && clock.elapsed() <= 19999)
        cd::pumpEvents(50);
    cd::pumpEvents(200);
}

bool ControllerFileManagerDialog::runAutomationSelfTest(const QString& workDir, QString* report)
{
    auto fail = [report](const QString& text) {
        if (report)
            *report = text;
        return false;
    };
    // The test writes and deletes slot 1: only ever against the loopback
    // simulator.
    if (!cd::simulatorMode())
        return fail(QStringLiteral("simulator mode required"));
    if (!waitForControllers(5000))
        return fail(QStringLiteral("search failed"));
    cd::pumpEvents(400);
    if (m_combo->count() > 0)
        m_combo->setCurrentIndex(0);
    const QString ip = selectedControllerIp();
    if (!QHostAddress(ip).isLoopback())
        return fail(QStringLiteral("refused non-loopback target %1").arg(ip));

    QDir().mkpath(workDir);
    const QString source = QDir(workDir).filePath(QStringLiteral("001.rgb"));
    const QString target = QDir(workDir).filePath(QStringLiteral("001.downloaded.rgb"));
    QByteArray data(1500, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 13 + 7) % 256);
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) < data.size())
            return fail(QStringLiteral("write source failed"));
    }

    ControllerFileTransferWorker::UploadJob job;
    job.localPath = source;
    job.fileName = QFileInfo(source).fileName();
    job.slot = 1;
    job.size = 1500;
    m_localJobs = {job};
    m_localTable->setRowCount(1);
    auto* slotItem = fileManagerItem(QStringLiteral("1"));
    slotItem->setData(Qt::UserRole, 1);
    m_localTable->setItem(0, 0, slotItem);
    m_localTable->setItem(0, 1, fileManagerItem(cd::formatSize(1500)));
    m_localTable->setItem(0, 2, fileManagerItem(job.fileName));
    m_localTable->selectRow(0);
    updateActionStates();

    startUpload();
    waitForTask();
    if (isTaskRunning() || m_pendingIsError)
        return fail(QStringLiteral("upload failed: %1").arg(m_pendingMessage));

    refreshFileList(false);
    const ControllerSlotEntry* first = entryFor(1);
    if (!first)
        return fail(QStringLiteral("list after upload missing slot 1 size=%1").arg(0));
    if (!first->occupied || first->size != 1500)
        return fail(QStringLiteral("list after upload missing slot 1 size=%1").arg(first->size));

    m_lastDownloadOk = false;
    ControllerFileDownloadWorker::Config config;
    config.controllerIp = ip;
    config.port = m_port;
    config.jobs.append({1, target});
    startDownloadTask(config);
    waitForTask();
    if (isTaskRunning() || !m_lastDownloadOk)
        return fail(QStringLiteral("download failed"));

    QFile downloaded(target);
    if (!downloaded.open(QIODevice::ReadOnly) || downloaded.readAll() != data)
        return fail(QStringLiteral("downloaded bytes mismatch"));

    QString error;
    if (!ztp::deleteSlot(ip, m_port, 1, &error))
        return fail(QStringLiteral("delete failed: %1").arg(error));
    refreshFileList(false);
    const ControllerSlotEntry* after = entryFor(1);
    if (after && after->occupied)
        return fail(QStringLiteral("slot 1 still occupied after delete"));
    if (report)
        *report = QStringLiteral("ip=%1 bytes=%2").arg(ip).arg(1500);
    return true;
}
