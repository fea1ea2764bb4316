#include "RecordPanel.h"
#include "FileFilters.h"
#include "FileFilterText.h"
#include "SaveFileDialog.h"

#include "AtomicFileWriter.h"
#include "ChooserFolder.h"
#include "DataRoot.h"
#include "EffectSendManager.h"
#include "Effectsform.h"
#include "FrameTimelineWidget.h"
#include "MainWindowAutomation.h"
#include "MapRender.h"
#include "RecordingDownloadWorker.h"
#include "FlowLayout.h"
#include "RecordingManager.h"
#include "RecordingTransfer.h"
#include "SteadyControls.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "UdpSendThread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QProgressDialog>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

QString RecordPanel::tr2(const char* text)
{
    return QCoreApplication::translate("Revudazede", text);
}

QString RecordPanel::formatDuration(qint64 durationMs)
{
    const qint64 minutes = durationMs / 60000;
    const qint64 seconds = durationMs / 1000 - 60 * minutes;
    return QStringLiteral("%1:%2.%3")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(durationMs % 1000, 3, 10, QLatin1Char('0'));
}

RecordPanel::RecordPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("recordPanel"));
    // Its rows of buttons wrap: the column asks its scroll area for the
    // least height of every part at the width it has.
    auto* layout = new LeastHeightBoxLayout(QBoxLayout::TopToBottom, this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("recordTitle"));
    layout->addWidget(m_title);

    auto* stats = new QHBoxLayout;
    m_durationCaption = new QLabel(this);
    m_duration = new QLabel(QStringLiteral("00:00.000"), this);
    m_duration->setObjectName(QStringLiteral("recordDurationLabel"));
    m_framesCaption = new QLabel(this);
    m_frameCount = new QLabel(QStringLiteral("0"), this);
    m_frameCount->setObjectName(QStringLiteral("recordFrameCountLabel"));
    m_sizeCaption = new QLabel(this);
    m_size = new QLabel(QStringLiteral("0 KB"), this);
    m_size->setObjectName(QStringLiteral("recordSizeLabel"));
    for (QLabel* label : {m_durationCaption, m_duration, m_framesCaption, m_frameCount, m_sizeCaption, m_size})
        stats->addWidget(label);
    stats->addStretch();
    layout->addLayout(stats);

    auto button = [this](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    // Rows that wrap where the panel is narrow (Chinese and English need
    // other widths): every button keeps its whole text.
    auto* row1 = new FlowLayout(nullptr, 6, 6);
    m_start = button("btnRecordStart");
    m_pause = button("btnRecordPause");
    m_stop = button("btnRecordStop");
    m_playback = button("btnRecordPlayback");
    m_deleteFrame = button("btnRecordDeleteFrame");
    m_undo = button("btnRecordUndo");
    m_undo->setEnabled(false);
    for (QPushButton* b : {m_start, m_pause, m_stop, m_playback, m_deleteFrame, m_undo})
        row1->addWidget(b);
    layout->addLayout(row1);
    auto* row2 = new FlowLayout(nullptr, 6, 6);
    m_importRgb = button("btnRecordImportRgb");
    m_exportRgb = button("btnRecordExportRgb");
    m_save = button("btnRecordSave");
    m_load = button("btnRecordLoad");
    m_download = button("btnRecordDownload");
    // A download of a large take runs for a long time: it can be stopped.
    m_stopDownload = button("btnRecordStopDownload");
    m_stopDownload->setEnabled(false);
    for (QPushButton* b : {m_importRgb, m_exportRgb, m_save, m_load, m_download, m_stopDownload})
        row2->addWidget(b);
    layout->addLayout(row2);

    m_timelineArea = new QScrollArea(this);
    m_timelineArea->setObjectName(QStringLiteral("recordFrameTimeline"));
    m_timelineArea->setWidgetResizable(false);
    m_timelineArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_timelineArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_timeline = new FrameTimelineWidget;
    m_listedTake = RecordingManager::instance().takeNumber();
    m_timelineArea->setWidget(m_timeline);
    layout->addWidget(m_timelineArea, 1);

    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("recordFramePreview"));
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setMinimumHeight(110);
    m_preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(m_preview);

    // A long status never widens the panel (which would wrap the rows of
    // buttons above it anew and move them).
    m_status = new StatusLine(this);
    m_status->setObjectName(QStringLiteral("recordStatusLabel"));
    layout->addWidget(m_status);

    m_playbackTimer = new QTimer(this);
    m_playbackTimer->setInterval(25);

    connect(m_start, &QPushButton::clicked, this, &RecordPanel::startRecording);
    connect(m_pause, &QPushButton::clicked, this, &RecordPanel::pauseOrResumeRecording);
    connect(m_stop, &QPushButton::clicked, this, &RecordPanel::stopRecording);
    connect(m_importRgb, &QPushButton::clicked, this, &RecordPanel::importRgb);
    connect(m_exportRgb, &QPushButton::clicked, this, &RecordPanel::exportRgb);
    connect(m_save, &QPushButton::clicked, this, &RecordPanel::saveRecording);
    connect(m_load, &QPushButton::clicked, this, &RecordPanel::loadRecording);
    connect(m_deleteFrame, &QPushButton::clicked, this, &RecordPanel::deleteSelectedFrame);
    connect(m_undo, &QPushButton::clicked, this, &RecordPanel::undoLastEdit);
    connect(m_timeline, &FrameTimelineWidget::deleteRequested, this, &RecordPanel::deleteFrameAt);
    connect(m_playback, &QPushButton::clicked, this, &RecordPanel::playOrStop);
    connect(m_playbackTimer, &QTimer::timeout, this, &RecordPanel::playbackTick);
    connect(m_download, &QPushButton::clicked, this, &RecordPanel::downloadToDevice);
    connect(m_stopDownload, &QPushButton::clicked, this, &RecordPanel::stopDownload);
    RecordingManager& manager = RecordingManager::instance();
    connect(&manager, &RecordingManager::statsChanged, this, &RecordPanel::updateStats);
    connect(&manager, &RecordingManager::documentChanged, this, &RecordPanel::refreshFrameList);
    connect(&manager, &RecordingManager::recordingLimitReached, this, &RecordPanel::onRecordingLimitReached);
    connect(m_timeline, &FrameTimelineWidget::frameClicked, this, &RecordPanel::showFramePreview);
    connect(m_timeline, &FrameTimelineWidget::frameMoved, this, &RecordPanel::moveFrame);
    connect(m_timeline, &FrameTimelineWidget::trimRequested, this, &RecordPanel::trimFrames);
    if (TopLevel* top = topLevel())
        connect(top, &TopLevel::LanguageChange, this, [this](int) { retranslateUi(); });

    // A click on the panel's background takes the focus, so its keys (the
    // timeline's and Ctrl+Z) reach it after the click.
    setFocusPolicy(Qt::ClickFocus);

    setPrompts(Prompts());
    retranslateUi();
    applyTheme();
    updateStats(0, 0, false, false);
}

RecordPanel::~RecordPanel()
{
    // A panel closed mid-playback hands the wire back; the next composed
    // frame starts the live sender.
    endPlayback(false);
    if (m_downloadThread) {
        // The worker's run cannot be interrupted. Wait a while; a thread
        // that is still busy is left alive (never terminated, never freed
        // running) together with its worker.
        QThread* thread = m_downloadThread;
        disconnect(thread, nullptr, this, nullptr);
        if (!thread->wait(ulong(m_downloadWaitMs))) {
            qWarning().noquote() << "[recording] download still running as the panel closes; left running";
            thread->setParent(nullptr);
            connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        }
    }
}

QString RecordPanel::fileDialogFolder(const QString& lastUsed, bool opening)
{
    if (!lastUsed.isEmpty() && QFileInfo(lastUsed).isDir())
        return lastUsed;
    const QString recordings = QDir(lumensdk::dataRoot()).filePath(QStringLiteral("Recordings"));
    if (opening && QFileInfo(recordings).isDir())
        return recordings;
    // A user's own file goes where the user keeps files, not beside the
    // program (the data folder is the program's folder in a build tree).
    return lumensdk::chooserStartFolder(QString());
}

void RecordPanel::setPrompts(const Prompts& prompts)
{
    m_prompts = prompts;
    if (!m_prompts.openFile)
        m_prompts.openFile = [this](const QString& title, const QString& filter) {
            const QString file = QFileDialog::getOpenFileName(this, title, fileDialogFolder(m_lastFolder), filter);
            if (!file.isEmpty())
                m_lastFolder = QFileInfo(file).absolutePath();
            return file;
        };
    if (!m_prompts.saveFile)
        m_prompts.saveFile = [this](const QString& title, const QString& filter) {
            const QString file = lumensdk::getSaveFileName(this, title, fileDialogFolder(m_lastFolder, false), filter,
                                                           nullptr, m_dialogAsksReplace);
            if (!file.isEmpty())
                m_lastFolder = QFileInfo(file).absolutePath();
            return file;
        };
    if (!m_prompts.getInt)
        m_prompts.getInt = [this](const QString& title, const QString& label, int value, int min, int max, int* out) {
            bool ok = false;
            *out = QInputDialog::getInt(this, title, label, value, min, max, 1, &ok);
            return ok;
        };
    if (!m_prompts.getItem)
        m_prompts.getItem = [this](const QString& title, const QString& label, const QStringList& items, QString* out) {
            bool ok = false;
            *out = QInputDialog::getItem(this, title, label, items, 0, false, &ok);
            return ok;
        };
    if (!m_prompts.warning)
        m_prompts.warning = [this](const QString& title, const QString& text) {
            QMessageBox::warning(this, title, text);
        };
    if (!m_prompts.question)
        m_prompts.question = [this](const QString& title, const QString& text) {
            return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                == QMessageBox::Yes;
        };
}

bool RecordPanel::confirmDropTake(const QString& title)
{
    const QString question = RecordingManager::instance().dropTakeQuestion();
    return question.isEmpty() || m_prompts.question(title, question);
}

bool RecordPanel::isPlaying() const
{
    return m_playbackTimer->isActive();
}

void RecordPanel::setStatus(const char* text)
{
    showStatus([text] { return tr2(text); });
}

void RecordPanel::showStatus(std::function<QString()> text)
{
    m_statusText = std::move(text);
    m_status->setStatus(m_statusText());
}

// ---------------------------------------------------------------------------
// Language and theme

void RecordPanel::retranslateUi()
{
    m_title->setText(tr2("UDP Recording"));
    m_durationCaption->setText(tr2("Duration:"));
    m_framesCaption->setText(tr2("Frames:"));
    m_sizeCaption->setText(tr2("Size:"));
    m_start->setText(tr2("Start"));
    m_stop->setText(tr2("Stop"));
    m_deleteFrame->setText(tr2("Delete Frame"));
    m_undo->setText(tr2("Undo"));
    m_importRgb->setText(tr2("Import .rgb"));
    m_exportRgb->setText(tr2("Export .rgb"));
    m_save->setText(tr2("Save Rec"));
    m_load->setText(tr2("Load Rec"));
    m_download->setText(tr2("Download"));
    m_stopDownload->setText(tr2("Stop Download"));
    m_pause->setText(m_paused ? tr2("Resume") : tr2("Pause"));
    m_playback->setText(m_playbackTimer->isActive() ? tr2("Stop Playback") : tr2("Playback"));
    // Toggled texts keep the widest one's width: the buttons after them stay put.
    holdWidthForTexts(m_pause, {tr2("Pause"), tr2("Resume")});
    holdWidthForTexts(m_playback, {tr2("Playback"), tr2("Stop Playback")});
    // What the status says, in the new language.
    if (m_statusText)
        m_status->setStatus(m_statusText());
    else
        setStatus("Ready");
    m_timeline->update();
}

void RecordPanel::applyTheme()
{
    if (m_themeGuard)
        return;
    m_themeGuard = true;
    const QString panel = ThemeManager::panelBackgroundColor();
    const QString text = ThemeManager::textColor();
    const QString muted = ThemeManager::mutedTextColor();
    const QString border = ThemeManager::borderColor();
    setStyleSheet(QStringLiteral(
        "#recordPanel { background: %1; color: %2; }"
        "#recordTitle { color: %2; font-weight: 600; font-size: 14px; }"
        "#recordDurationLabel, #recordFrameCountLabel, #recordSizeLabel, #recordStatusLabel { color: %3; }"
        "QPushButton { background: %4; color: %2; border: 1px solid %5; border-radius: 4px; min-height: 26px;"
        " padding: 2px 10px; }"
        "QPushButton:hover { border-color: %6; }"
        "QPushButton:disabled { color: %3; }"
        "#recordFrameTimeline, #recordFramePreview { background: %1; border: 1px solid %5; border-radius: 4px; }")
                      .arg(panel, text, muted, ThemeManager::elevatedPanelColor(), border,
                          ThemeManager::accentColor()));
    m_timeline->update();
    m_themeGuard = false;
}

void RecordPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange && !m_themeGuard) {
        if (ThemeManager::isApplyingTheme())
            QTimer::singleShot(0, this, [this] { applyTheme(); });
        else
            applyTheme();
    }
}

// ---------------------------------------------------------------------------
// Recording and statistics

void RecordPanel::startRecording()
{
    // A new take empties the document: a take nobody kept is asked about.
    if (!confirmDropTake(tr2("UDP Recording")))
        return;
    RecordingManager::instance().startTake(RecordingManager::TakeOwner::Panel);
    setStatus("Recording");
}

void RecordPanel::pauseOrResumeRecording()
{
    RecordingManager& manager = RecordingManager::instance();
    if (manager.isPaused()) {
        manager.resumeRecording();
        setStatus("Recording");
    } else {
        manager.pauseRecording();
        setStatus("Paused");
    }
}

void RecordPanel::stopRecording()
{
    m_stopping = true;
    RecordingManager::instance().stopRecording();
    m_stopping = false;
    setStatus("Stopped");
}

void RecordPanel::updateStats(int, qlonglong, bool, bool)
{
    // The document's state now, not the update's: a statistics update the
    // compose thread posted before a Stop can arrive after it, and must not
    // put the panel back into recording.
    RecordingManager& manager = RecordingManager::instance();
    const bool recording = manager.isRecording();
    const bool paused = recording && manager.isPaused();
    const int frameCount = manager.frameCount();
    const qint64 durationMs = manager.durationMs();
    dropStaleUndo();
    // A take ended by something other than this panel's Stop (the cap, the
    // effect recording dialog, a schedule): the status no longer says it
    // records. The cap's own message follows.
    if (m_recording && !recording && !m_stopping)
        setStatus("Stopped");
    m_recording = recording;
    m_paused = paused;
    m_duration->setText(formatDuration(durationMs));
    m_frameCount->setText(QString::number(frameCount));
    const qint64 bytes = qint64(frameCount) * RecordingManager::instance().frameBytes();
    m_size->setText(QStringLiteral("%1 KB").arg(bytes / 1024));
    m_start->setEnabled(!recording);
    m_pause->setEnabled(recording);
    m_stop->setEnabled(recording);
    // A take is not edited while it is recorded.
    m_deleteFrame->setEnabled(!recording);
    m_undo->setEnabled(m_hasUndo && !recording);
    m_pause->setText(paused ? tr2("Resume") : tr2("Pause"));
}

void RecordPanel::onRecordingLimitReached(qlonglong limitBytes)
{
    showStatus([limitBytes] {
        return tr2("Recording stopped at the %1 MiB a recording can hold; the frames recorded are kept")
            .arg(limitBytes / (1024 * 1024));
    });
}

// ---------------------------------------------------------------------------
// Undo

void RecordPanel::rememberUndo(const QVector<RecordedFrame>& before, bool recording)
{
    if (recording) {
        dropStaleUndo();
        return;
    }
    // Implicitly shared: the frames cost nothing more until the document
    // lets go of them.
    m_undoFrames = before;
    m_undoRevision = RecordingManager::instance().documentRevision();
    m_hasUndo = true;
    m_undo->setEnabled(!m_recording);
}

void RecordPanel::dropStaleUndo()
{
    if (!m_hasUndo || RecordingManager::instance().documentRevision() == m_undoRevision)
        return;
    m_undoFrames = QVector<RecordedFrame>();
    m_hasUndo = false;
    m_undo->setEnabled(false);
}

bool RecordPanel::undoLastEdit()
{
    dropStaleUndo();
    // Restoring would end the take and put the old document in its place.
    if (!m_hasUndo || !RecordingManager::instance().editsAllowed())
        return false;
    const QVector<RecordedFrame> frames = m_undoFrames;
    // The frames come back with their own times, as the same take: unsaved
    // unless they are the frames last saved or loaded.
    if (!RecordingManager::instance().restoreFrames(frames))
        return false;
    m_undoFrames = QVector<RecordedFrame>();
    m_hasUndo = false;
    m_undo->setEnabled(false);
    m_timeline->refreshFromDocument();
    if (m_timeline->selectedIndex() >= 0)
        showFramePreview(m_timeline->selectedIndex());
    setStatus("Edit undone");
    return true;
}

// ---------------------------------------------------------------------------
// Frames

void RecordPanel::refreshFrameList()
{
    dropStaleUndo();
    RecordingManager& manager = RecordingManager::instance();
    if (manager.isRecording() || manager.isPaused())
        return;
    m_timeline->refreshFromDocument();
    // A new take (recorded, loaded, imported) starts with its first frame
    // selected: a place kept from the take before means nothing in it.
    const quint64 take = manager.takeNumber();
    if (take != m_listedTake) {
        m_listedTake = take;
        m_timeline->setSelectedIndex(0);
    }
}

void RecordPanel::showFramePreview(int index)
{
    RecordingManager& manager = RecordingManager::instance();
    manager.previewFrame(index);
    m_timeline->setSelectedIndex(index);
    const QImage image = manager.framePreviewImage(index, QSize(360, 110));
    if (image.isNull())
        m_preview->clear();
    else
        m_preview->setPixmap(QPixmap::fromImage(image));
}

void RecordPanel::deleteFrameAt(int index)
{
    RecordingManager& manager = RecordingManager::instance();
    const QVector<RecordedFrame> before = manager.frames();
    const bool recording = manager.isRecording();
    if (index < 0 || !manager.deleteFrame(index))
        return;
    rememberUndo(before, recording);
    refreshFrameList();
    if (m_timeline->selectedIndex() >= 0)
        showFramePreview(m_timeline->selectedIndex());
    setStatus("Frame deleted");
}

void RecordPanel::deleteSelectedFrame()
{
    deleteFrameAt(m_timeline->selectedIndex());
}

void RecordPanel::moveFrame(int from, int to)
{
    RecordingManager& manager = RecordingManager::instance();
    const QVector<RecordedFrame> before = manager.frames();
    const bool recording = manager.isRecording();
    const quint64 revision = manager.documentRevision();
    if (!manager.moveFrame(from, to))
        return;
    if (manager.documentRevision() != revision)
        rememberUndo(before, recording);
    m_timeline->setSelectedIndex(to);
    showFramePreview(to);
}

void RecordPanel::trimFrames(int first, int last)
{
    RecordingManager& manager = RecordingManager::instance();
    const QVector<RecordedFrame> before = manager.frames();
    const bool recording = manager.isRecording();
    if (!manager.trimToRange(first, last))
        return;
    rememberUndo(before, recording);
    m_timeline->setSelectedIndex(0);
    showFramePreview(0);
    setStatus("Frames trimmed");
}

void RecordPanel::keyPressEvent(QKeyEvent* event)
{
    if (m_timeline->handleKey(event->key()))
        event->accept();
    else if (event->matches(QKeySequence::Undo) && undoLastEdit())
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// Playback

UdpSendThread* RecordPanel::liveSender() const
{
    return m_liveSender ? m_liveSender : udpSendThreadInstance();
}

void RecordPanel::releaseLiveSender(bool restart)
{
    if (UdpSendThread* sender = m_heldSender) {
        m_heldSender = nullptr;
        sender->releasePlaybackHold(restart);
    }
}

void RecordPanel::endPlayback(bool restart)
{
    if (m_heldSender && m_playbackLit) {
        Effectsform* form = g_effectsform();
        if (!form || !form->showsOnTheWire())
            m_heldSender->requestDarkFrame(); // leaves once the hold ends
    }
    m_playbackLit = false;
    releaseLiveSender(restart);
}

void RecordPanel::playOrStop()
{
    if (m_playbackTimer->isActive()) {
        m_playbackTimer->stop();
        m_playback->setText(tr2("Playback"));
        endPlayback(true);
        return;
    }
    // From the frame the user chose; a selection at the take's last frame
    // (where the playback before left it) plays the take again from its
    // start, not its last frame alone.
    const int chosen = m_timeline->selectedIndex();
    m_playbackIndex = chosen > 0 && chosen < RecordingManager::instance().frameCount() - 1 ? chosen : 0;
    // The compose loop keeps running and asks for frames: the hold keeps
    // those requests from starting the sender between the played frames.
    UdpSendThread* sender = liveSender();
    if (!m_heldSender) {
        sender->holdForPlayback();
        m_heldSender = sender;
    }
    sender->requestQuit();
    sender->wait(3000);
    RecordingManager::instance().beginPlayback();
    m_playbackTimer->start();
    m_playback->setText(tr2("Stop Playback"));
}

void RecordPanel::playbackTick()
{
    RecordingManager& manager = RecordingManager::instance();
    if (m_playbackIndex < manager.frameCount()) {
        showFramePreview(m_playbackIndex);
        // The progress stays in sight along a take longer than the strip.
        m_timeline->scrollSelectionIntoView();
        if (manager.sendFrameToUdp(m_playbackIndex, m_heldSender))
            m_playbackLit = true;
        ++m_playbackIndex;
        return;
    }
    m_playbackTimer->stop();
    m_playback->setText(tr2("Playback"));
    // Past the last frame the wire is free again; the sender is not started
    // here, the next composed frame starts it (or the dark frame the
    // playback owes when nothing live follows).
    endPlayback(false);
}

// ---------------------------------------------------------------------------
// Files

void RecordPanel::importRgb()
{
    RecordingManager& manager = RecordingManager::instance();
    if (!confirmDropTake(tr2("Import RGB")))
        return;
    const quint64 askedTake = manager.takeNumber();
    const QString path = m_prompts.openFile(tr2("Import RGB"), lumensdk::fileFilter(lumensdk::file_filters::rgbImport));
    if (path.isEmpty())
        return;
    int frameBytes = 0, fps = 0;
    if (!m_prompts.getInt(tr2("Frame Size"), tr2("RGB bytes per frame"), RecordingManager::instance().frameBytes(), 1,
            536870912, &frameBytes))
        return;
    if (!m_prompts.getInt(tr2("FPS"), tr2("Playback FPS"), 40, 1, 120, &fps))
        return;
    QVector<RecordedFrame> frames;
    QString error;
    // A large file takes a while: the read shows its progress and can be
    // cancelled (a window-modal dialog's setValue keeps events flowing).
    QProgressDialog progressDialog(tr2("Reading the RGB file…"), tr2("Cancel"), 0, 1000, this);
    progressDialog.setWindowTitle(tr2("Import RGB"));
    progressDialog.setWindowModality(Qt::WindowModal);
    progressDialog.setMinimumDuration(500);
    progressDialog.setAutoReset(false);
    const RecordingManager::ReadProgress progress = [&progressDialog](qint64 done, qint64 total) {
        progressDialog.setValue(total > 0 ? int(done * 1000 / total) : 1000);
        return !progressDialog.wasCanceled();
    };
    const bool imported = RecordingManager::importRgbFile(path, frameBytes, fps, &frames, &error, progress);
    progressDialog.close();
    if (!imported) {
        // Cancelling is the user's own choice: nothing to warn about.
        if (error != QLatin1String("import cancelled"))
            m_prompts.warning(tr2("Import RGB"),
                QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(path), RecordingTransfer::localizeMessage(error)));
        return;
    }
    // A take begun while the file was chosen and read is asked about too.
    if (manager.takeNumber() != askedTake && !confirmDropTake(tr2("Import RGB")))
        return;
    manager.setFrames(frames);
    setStatus("RGB imported");
}

void RecordPanel::exportRgb()
{
    const QVector<RecordedFrame> frames = RecordingManager::instance().frames();
    if (frames.isEmpty()) {
        m_prompts.warning(tr2("Export RGB"), tr2("Recording is empty"));
        return;
    }
    int low = -1, high = -1;
    for (const RecordedFrame& f : frames)
        for (const UniversePayload& u : f.universes) {
            const int a = u.spaceId - 1;
            if (a < 0)
                continue;
            low = low < 0 ? a : qMin(low, a);
            high = qMax(high, a);
        }
    if (low < 0)
        low = high = 0;
    const QString title = tr2("Export RGB");
    int start = 0, count = 0, fps = 0;
    QString mode;
    if (!m_prompts.getInt(title, tr2("Start universe (Art-Net)"), low, 0, 65535, &start))
        return;
    if (!m_prompts.getInt(title, tr2("Universe count"), high - low + 1, 1, 1024, &count))
        return;
    if (!m_prompts.getItem(title, tr2("Color mode"), {QStringLiteral("RGB"), QStringLiteral("RGBW")}, &mode))
        return;
    if (!m_prompts.getInt(title, tr2("Playback FPS"), 40, 1, 120, &fps))
        return;
    const QString filter = lumensdk::fileFilter(lumensdk::file_filters::rgbExport);
    QString path;
    {
        const QScopedValueRollback<bool> panelAsks(m_dialogAsksReplace, false);
        path = lumensdk::withFilterSuffix(m_prompts.saveFile(title, filter), filter);
    }
    if (path.isEmpty())
        return;
    const QString sidePath = rgbSidePath(path);
    // The settings file is written beside the frames under a name the user
    // did not type: a file already at either name is asked about, both
    // named in one question, and No writes neither.
    if (!mayReplaceExportFiles(title, path, sidePath))
        return;
    const bool rgbw = mode == QLatin1String("RGBW");
    QString error;
    if (!RecordingManager::exportRgbFile(frames, start, count, rgbw, path, &error)) {
        m_prompts.warning(title, RecordingTransfer::localizeMessage(error));
        return;
    }
    const int frameBytes = count * (rgbw ? 512 : 510);
    QJsonObject side;
    side.insert(QStringLiteral("fps"), fps);
    side.insert(QStringLiteral("pixelCount"), rgbw ? frameBytes / 4 : frameBytes / 3);
    side.insert(QStringLiteral("frameBytes"), frameBytes);
    side.insert(QStringLiteral("frameCount"), frames.size());
    QString why;
    // The frames are what the controller plays; a side file that cannot be
    // written leaves them exported, and the user hears which file is missing.
    if (!lumensdk::writeFileAtomically(sidePath, QJsonDocument(side).toJson(QJsonDocument::Indented), &why)) {
        qWarning().noquote() << QStringLiteral("[recording] side file %1 not written: %2").arg(sidePath, why);
        m_prompts.warning(title, tr2("The frames were exported, but the settings file %1 could not be written: %2")
                                     .arg(QDir::toNativeSeparators(sidePath), why));
    }
    setStatus("RGB exported");
}

QString RecordPanel::rgbSidePath(const QString& rgbPath)
{
    const QFileInfo info(rgbPath);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".json");
}

bool RecordPanel::mayReplaceExportFiles(const QString& title, const QString& path, const QString& sidePath)
{
    // A link counts as something there, wherever it points.
    auto there = [](const QString& p) { return QFileInfo(p).exists() || QFileInfo(p).isSymLink(); };
    const bool frames = there(path);
    const bool settings = there(sidePath);
    if (!frames && !settings)
        return true;
    const QString rgb = QDir::toNativeSeparators(path);
    const QString json = QDir::toNativeSeparators(sidePath);
    QString text;
    if (frames && settings)
        text = tr2("%1 and its settings file %2 already exist. Do you want to replace both?").arg(rgb, json);
    else if (settings)
        text = tr2("The export writes %1 and its settings file %2 beside it. %2 already exists. Do you want to replace it?")
                   .arg(rgb, json);
    else
        text = tr2("%1 already exists. The export replaces it and writes its settings file %2 beside it. Do you want to replace it?")
                   .arg(rgb, json);
    return m_prompts.question(title, text);
}

void RecordPanel::saveRecording()
{
    saveDocument();
}

bool RecordPanel::saveDocument()
{
    const QString path = lumensdk::withFilterSuffix(m_prompts.saveFile(tr2("Save Recording"), lumensdk::fileFilter(lumensdk::file_filters::recordingSave)),
                                                    lumensdk::fileFilter(lumensdk::file_filters::recordingSave));
    if (path.isEmpty())
        return false;
    RecordingManager& manager = RecordingManager::instance();
    // The take is read before its frames: a take begun in between is not
    // the one saved.
    const quint64 take = manager.takeNumber();
    const QVector<RecordedFrame> frames = manager.frames();
    QString error;
    if (!RecordingManager::saveRecordingFile(path, frames, &error)) {
        m_prompts.warning(tr2("Save Recording"), RecordingTransfer::localizeMessage(error));
        return false;
    }
    manager.markTakeSaved(take, frames);
    setStatus("Recording saved");
    return true;
}

bool RecordPanel::saveTakeForClose()
{
    RecordingManager& manager = RecordingManager::instance();
    if (manager.isRecording() || manager.isPaused())
        manager.stopRecording();
    return saveDocument();
}

void RecordPanel::loadRecording()
{
    RecordingManager& manager = RecordingManager::instance();
    if (!confirmDropTake(tr2("Load Recording")))
        return;
    const quint64 askedTake = manager.takeNumber();
    const QString path =
        m_prompts.openFile(tr2("Load Recording"), lumensdk::fileFilter(lumensdk::file_filters::recordingLoad));
    if (path.isEmpty())
        return;
    QVector<RecordedFrame> frames;
    QString error;
    if (!RecordingManager::loadRecordingFile(path, &frames, &error)) {
        m_prompts.warning(tr2("Load Recording"),
            QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(path), RecordingTransfer::localizeMessage(error)));
        return;
    }
    if (manager.takeNumber() != askedTake && !confirmDropTake(tr2("Load Recording")))
        return;
    manager.setFrames(frames);
    setStatus("Recording loaded");
}

// ---------------------------------------------------------------------------
// Download

void RecordPanel::stopLiveOutput()
{
    if (m_playbackTimer->isActive()) {
        m_playbackTimer->stop();
        m_playback->setText(tr2("Playback"));
    }
    // The download stops the live output itself; playback's hold ends here.
    releaseLiveSender(false);
    if (EffectSendManager* manager = g_effectSendManager())
        manager->setRunStata(0);
    if (Effectsform* form = g_effectsform()) {
        MapRender* render = form->activeRender ? form->activeRender.data() : form->defaultRender();
        if (render)
            render->PauseMapRender(0);
    }
    UdpSendThread* sender = liveSender();
    sender->requestQuit();
    sender->wait(3000);
}

void RecordPanel::downloadToDevice()
{
    if (m_downloadThread && m_downloadThread->isRunning()) {
        setStatus("Download in progress");
        return;
    }
    const QVector<RecordedFrame> frames = RecordingManager::instance().frames();
    if (frames.isEmpty()) {
        m_prompts.warning(tr2("Download"), tr2("Recording is empty"));
        return;
    }
    stopLiveOutput();
    m_download->setEnabled(false);
    m_stopDownload->setEnabled(true);
    setStatus("Preparing download");
    m_downloadThread = new QThread(this);
    m_downloadWorker = m_workerFactory ? m_workerFactory(frames) : new RecordingDownloadWorker(frames);
    m_downloadWorker->moveToThread(m_downloadThread);
    // By signature, so a test's worker with the same interface fits.
    connect(m_downloadThread, SIGNAL(started()), m_downloadWorker, SLOT(run()));
    connect(m_downloadWorker, SIGNAL(progressChanged(int,int)), this, SLOT(onDownloadProgress(int,int)),
        Qt::QueuedConnection);
    connect(m_downloadWorker, SIGNAL(finished(bool,QString)), this, SLOT(onDownloadFinished(bool,QString)),
        Qt::QueuedConnection);
    // Direct: quit() is thread-safe, and a queued call would wait for the GUI
    // thread, which may itself be waiting for this thread (closing panel).
    connect(m_downloadWorker, SIGNAL(finished(bool,QString)), m_downloadThread, SLOT(quit()), Qt::DirectConnection);
    connect(m_downloadThread, &QThread::finished, m_downloadWorker, &QObject::deleteLater);
    connect(m_downloadThread, &QThread::finished, m_downloadThread, &QObject::deleteLater);
    connect(m_downloadThread, &QThread::finished, this, [this] {
        m_downloadThread = nullptr;
        m_downloadWorker = nullptr;
    });
    m_downloadThread->start(QThread::InheritPriority);
}

void RecordPanel::onDownloadProgress(int sentBytes, int totalBytes)
{
    if (totalBytes <= 0)
        return;
    const qint64 percent = qBound<qint64>(0, qint64(sentBytes) * 100 / totalBytes, 100);
    showStatus([percent] { return tr2("Downloading") + QStringLiteral(" %1%").arg(percent); });
}

void RecordPanel::stopDownload()
{
    if (!m_downloadWorker)
        return;
    // The worker runs on its own thread; its stop request is thread-safe.
    QMetaObject::invokeMethod(m_downloadWorker, "requestStop", Qt::DirectConnection);
    m_stopDownload->setEnabled(false);
    setStatus("Stopping download");
}

void RecordPanel::onDownloadFinished(bool ok, QString error)
{
    m_download->setEnabled(true);
    m_stopDownload->setEnabled(false);
    if (ok) {
        setStatus("Download sent");
        return;
    }
    if (error == QLatin1String("download stopped by user")) {
        // The user's own choice: no warning.
        setStatus("Download stopped");
        return;
    }
    m_prompts.warning(tr2("Download"), RecordingTransfer::localizeMessage(error));
    setStatus("Download failed");
}

// ---------------------------------------------------------------------------
// Self-test

bool RecordPanel::runAutomationSelfTest(const QString& reportPath)
{
    RecordingManager& manager = RecordingManager::instance();
    manager.startRecording();
    QVector<RecordedFrame> frames;
    for (int k = 0; k < 5; ++k) {
        RecordedFrame f;
        f.timeMs = 25 * k;
        UniversePayload u;
        u.spaceId = 1;
        u.payload = QByteArray(30, char(32 + 20 * k));
        f.universes.append(u);
        frames.append(f);
    }
    manager.setFrames(frames);
    manager.moveFrame(0, 3);
    manager.trimToRange(1, 3);
    const bool previewOk = manager.previewFrame(0);

    const QString logDir = lumensdk::dataRoot() + QStringLiteral("/Log");
    QDir().mkpath(logDir);
    const QString rgbPath = logDir + QStringLiteral("/recording-automation.rgb");
    QString error;
    const bool exportOk = RecordingManager::writeRawRgb(rgbPath, manager.frames(), &error);
    QVector<RecordedFrame> imported;
    const bool importOk = RecordingManager::importRgbFile(rgbPath, 30, 40, &imported, &error);

    bool keyboardDeleteOk = false;
    int before = manager.frameCount();
    int after = before;
    if (m_timeline) {
        m_timeline->refreshFromDocument();
        m_timeline->setSelectedIndex(0);
        before = manager.frameCount();
        const bool handled = m_timeline->handleKey(Qt::Key_Delete);
        after = manager.frameCount();
        keyboardDeleteOk = handled && before == after + 1;
    }
    const bool playbackPreviewOk = manager.previewFrame(0);

    QJsonObject report;
    report.insert(QStringLiteral("exportOk"), exportOk);
    report.insert(QStringLiteral("importOk"), importOk);
    report.insert(QStringLiteral("frameCount"), manager.frameCount());
    report.insert(QStringLiteral("importedFrameCount"), imported.size());
    report.insert(QStringLiteral("previewOk"), previewOk);
    report.insert(QStringLiteral("keyboardDeleteOk"), keyboardDeleteOk);
    report.insert(QStringLiteral("framesBeforeDelete"), before);
    report.insert(QStringLiteral("framesAfterDelete"), after);
    report.insert(QStringLiteral("playbackPreviewOk"), playbackPreviewOk);
    report.insert(QStringLiteral("timelineFrameCount"), m_timeline ? m_timeline->frameCount() : -1);
    report.insert(QStringLiteral("error"), exportOk && importOk ? QString() : error);
    const bool written = automationWriteReport(reportPath, report, QStringLiteral("recording automation"));
    return written && exportOk && previewOk && importOk && imported.size() == 3 && keyboardDeleteOk && playbackPreviewOk;
}
