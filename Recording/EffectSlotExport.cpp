// The effect recording dialog's export of slots as raw RGB frame files and
// their download to controllers through the file transfer worker.

#include "UdpRecordingBatchDialog.h"

#include "ControllerDiscovery.h"
#include "DataRoot.h"
#include "RecordingTransfer.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QEventLoop>
#include <QProgressBar>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <limits>
#include <mutex>
#include <thread>

namespace cd = controller_discovery;

namespace {

QString ui(const char* source)
{
    return cd::uiText(source);
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString slotNumber(int slot)
{
    return QStringLiteral("%1").arg(slot, 3, 10, QLatin1Char('0'));
}

qint64 sizeOfJobs(const QList<ControllerFileJob>& jobs)
{
    qint64 total = 0;
    for (const ControllerFileJob& job : jobs)
        total += job.size;
    return total;
}

QString displayNames(const QList<ControllerFileJob>& jobs)
{
    QStringList names;
    for (const ControllerFileJob& job : jobs) {
        if (!job.fileName.isEmpty())
            names.append(job.fileName);
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

// While an export (with its controller waits) prepares a download, the
// window is busy: nothing else starts, changes the slots or closes it.
class UdpRecordingBatchDialog::PreparingScope
{
public:
    explicit PreparingScope(UdpRecordingBatchDialog* dialog)
        : m_dialog(dialog)
    {
        m_dialog->m_preparing = true;
        m_dialog->m_exportCancelled = false;
        m_dialog->m_cancelTooLate.clear();
        m_dialog->m_exportIndex = 0;
        m_dialog->m_exportTotal = 0;
        m_dialog->refreshButtons();
    }
    ~PreparingScope()
    {
        m_dialog->endExportProgress();
        m_dialog->m_preparing = false;
        m_dialog->refreshButtons();
    }

private:
    UdpRecordingBatchDialog* m_dialog;
};

// An export step asked for by itself (not inside an export or download of
// the window: a test, a layout note) is the window's busy step, and the
// progress window it opens is its own.
class UdpRecordingBatchDialog::ExportStepScope
{
public:
    explicit ExportStepScope(UdpRecordingBatchDialog* dialog)
        : m_dialog(dialog)
        , m_own(!dialog->m_preparing)
    {
        if (!m_own)
            return;
        m_dialog->m_preparing = true;
        m_dialog->m_exportCancelled = false;
        m_dialog->m_cancelTooLate.clear();
        m_dialog->m_exportIndex = 0;
        m_dialog->m_exportTotal = 0;
        m_progressBefore = m_dialog->m_progress->value();
        m_dialog->refreshButtons();
    }
    ~ExportStepScope()
    {
        if (!m_own)
            return;
        m_dialog->endExportProgress();
        // A walk for a layout note leaves the bar as the caller had it.
        m_dialog->m_progress->setValue(m_progressBefore);
        m_dialog->m_preparing = false;
        m_dialog->refreshButtons();
    }

private:
    UdpRecordingBatchDialog* m_dialog;
    bool m_own;
    int m_progressBefore = 0;
};

QString UdpRecordingBatchDialog::defaultExportDirectory() const
{
    return QDir::toNativeSeparators(lumensdk::dataRoot() + QStringLiteral("/Export/effect-record"));
}

QString UdpRecordingBatchDialog::exportDirectory() const
{
    return m_exportDir->text().trimmed();
}

void UdpRecordingBatchDialog::setExportDirectory(const QString& directory)
{
    m_exportDir->setText(directory);
}

void UdpRecordingBatchDialog::browseExportDirectory()
{
    if (isBusy())
        return;
    const QString chosen = m_prompts.chooseDirectory(ui("Select Export Directory"), exportDirectory());
    if (!chosen.isEmpty())
        m_exportDir->setText(QDir::toNativeSeparators(chosen));
}

QStringList UdpRecordingBatchDialog::targetIps(int slot) const
{
    const QString selected = selectedDeviceIp();
    const QStringList manual = selected.isEmpty() ? QStringList() : QStringList{selected};
    if (copyMode())
        return manual;
    const QStringList captured = usableCapturedIps(slot);
    return captured.isEmpty() ? manual : captured;
}

QString UdpRecordingBatchDialog::firstTargetIp(int slot) const
{
    return targetIps(slot).value(0);
}

QVector<RecordingFrame> UdpRecordingBatchDialog::filterFramesByTarget(
    const QVector<RecordingFrame>& frames, const QString& ip) const
{
    return effect_slots::filterFramesByTarget(frames, ip);
}

EffectSlotLayout UdpRecordingBatchDialog::exportLayout(int slot, int fallbackFirst, int fallbackLast, const QString& ip)
{
    QString target = ip.trimmed();
    if (target.isEmpty())
        target = firstTargetIp(slot);
    // Found by the export's walk over the slot (a slot kept in its file is
    // not read into memory for it, a held one not copied per target).
    EffectSlotLayout layout;
    effect_slots::SlotExportScan scan;
    if (hasRecording(slot) && exportScan(slot, copyMode() ? QString() : target, &scan, nullptr))
        layout = scan.layout;
    if (!layout.valid) {
        const qint64 span = qint64(fallbackLast) - fallbackFirst + 1;
        layout.startUniverse = fallbackFirst;
        layout.fourChannel = false;
        layout.universeCount = span > std::numeric_limits<int>::max() || span < std::numeric_limits<int>::min()
            ? 1
            : int(span);
        layout.capturedUniverseCount = layout.universeCount;
        layout.valid = fallbackLast >= fallbackFirst;
        return layout;
    }
    int universes = 0;
    bool fourChannel = false;
    if (lookupControllerFrame(target, &universes, &fourChannel)) {
        layout.fromController = true;
        layout.universeCount = universes;
        layout.fourChannel = fourChannel;
    }
    return layout;
}

QString UdpRecordingBatchDialog::layoutNote(int slot)
{
    const EffectSlotLayout layout = exportLayout(slot, 0, 0, QString());
    if (!layout.valid)
        return QString();
    const int width = layout.fourChannel ? 512 : 510;
    if (layout.fromController)
        return ui("Frame %1×%2, captured %3 universe(s), padded to the controller.")
            .arg(width)
            .arg(layout.universeCount)
            .arg(qMax(layout.capturedUniverseCount, 1));
    return ui("No controller RDM; exported %1×%2 from capture (playback may flicker).")
        .arg(width)
        .arg(layout.universeCount);
}

QString UdpRecordingBatchDialog::exportFilePath(int slot, const QString& ip) const
{
    const QString target = ip.trimmed();
    const bool perTarget = !target.isEmpty() && targetIps(slot).size() > 1;
    return QDir(exportDirectory()).filePath(effect_slots::exportFileName(slot, perTarget ? target : QString()));
}

bool UdpRecordingBatchDialog::exportSlotFile(int slot, QString* path, QString* error, int* frames, const QString& ip)
{
    if (!effect_slots::isSlot(slot)) {
        setError(error, ui("Invalid effect slot."));
        return false;
    }
    if (!hasRecording(slot)) {
        setError(error, ui("The selected effect slot has no UDP recording yet."));
        return false;
    }
    const QString directory = exportDirectory();
    if (!QDir(directory).exists() && !QDir().mkpath(directory)) {
        setError(error, ui("Failed to create the export directory %1.").arg(QDir::toNativeSeparators(directory)));
        return false;
    }
    ExportStepScope stepScope(this);
    ++m_exportIndex;
    m_exportTotal = qMax(m_exportTotal, m_exportIndex);

    QString target = ip.trimmed();
    if (target.isEmpty())
        target = firstTargetIp(slot);
    const QString filterTarget = copyMode() ? QString() : target;
    effect_slots::SlotExportScan scan;
    if (!exportScan(slot, filterTarget, &scan, error))
        return false;
    if (!scan.any) {
        setError(error, ui("The selected effect slot has no UDP recording yet."));
        return false;
    }
    const EffectSlotLayout layout = exportLayout(slot, scan.lowest, scan.highest, target);
    const int universes = qMax(layout.universeCount, 1);
    const QString file = exportFilePath(slot, target);
    // The first universe of a raw frame, as the export from memory takes it.
    const int first = qMin(qMax(layout.startUniverse, 0), scan.lowest);
    struct Outcome
    {
        bool ok = false;
        qint64 written = 0;
        QString error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto readFault = std::make_shared<QString>();
    const effect_slots::SlotFrameWalk walk = slotWalk(slot, readFault);
    const bool onlyTarget = scan.onlyTarget;
    const bool fourChannel = layout.fourChannel;
    const std::function<void(bool)> hook = m_commitHook;
    const bool finished = runExportStep(exportStepLabel(file), m_slots.value(slot).frameCount, 1, 2,
        [=](const std::atomic<bool>* stop, const std::function<void(qint64)>& progress,
            const std::function<bool()>& mayReplace) {
            const auto lastCheck = [&] {
                if (hook)
                    hook(false);
                const bool replace = mayReplace();
                if (replace && hook)
                    hook(true);
                return replace;
            };
            outcome->ok = effect_slots::exportSlotFrames(walk, filterTarget, onlyTarget, first, universes, fourChannel,
                file, stop, progress, &outcome->written, &outcome->error, lastCheck);
        });
    if (!m_cancelTooLate.isEmpty())
        m_cancelTooLate = outcome->ok ? QFileInfo(file).fileName() : QString();
    if (!finished) {
        setError(error, ui("Export cancelled."));
        return false;
    }
    if (!outcome->ok && !readFault->isEmpty()) {
        // The file changed under the export after its first walk.
        setError(error, markSlotUnreadable(slot, *readFault));
        return false;
    }
    if (!outcome->ok) {
        qWarning().noquote() << QStringLiteral("[recording] effect slot %1: export to %2 failed (%3); nothing written there")
                                    .arg(slot)
                                    .arg(file, outcome->error);
        // The file and the reason, in the window's language; the system's
        // words stay as the detail.
        setError(error, outcome->error.isEmpty()
                ? ui("Recorded frames do not match the current universe range / frame size. Check Start Universe "
                     "and Universe Count.")
                : ui("Could not export slot %1 to %2: %3")
                      .arg(slot)
                      .arg(QDir::toNativeSeparators(file), RecordingTransfer::localizeMessage(outcome->error)));
        return false;
    }
    if (path)
        *path = file;
    if (frames)
        *frames = int(qMin<qint64>(outcome->written, std::numeric_limits<int>::max()));
    return true;
}

effect_slots::SlotFrameWalk UdpRecordingBatchDialog::slotWalk(int slot, const std::shared_ptr<QString>& readFault)
{
    const auto held = m_recordings.constFind(slot);
    if (held != m_recordings.cend())
        return effect_slots::walkFrames(held.value());
    const effect_slots::SlotFrameWalk fromFile = effect_slots::walkDocument(slotDocumentPath(slot));
    const std::function<void()> hook = m_readHook;
    return [fromFile, hook, readFault](const RecordingManager::FrameVisitor& visit, QString* error) {
        if (hook)
            hook();
        // A walk its visitor ended (Cancel, a write that failed) says
        // nothing about the file; any other failure is the file's own.
        bool stopped = false;
        const RecordingManager::FrameVisitor watched = [&](const RecordedFrame& frame) {
            if (visit(frame))
                return true;
            stopped = true;
            return false;
        };
        QString why;
        const bool ok = fromFile(watched, &why);
        if (!ok && !stopped && readFault)
            *readFault = why.isEmpty() ? QStringLiteral("invalid recording file") : why;
        if (error)
            *error = why;
        return ok;
    };
}

bool UdpRecordingBatchDialog::exportScan(
    int slot, const QString& filterTarget, effect_slots::SlotExportScan* scan, QString* error)
{
    const QString key = filterTarget.trimmed();
    const auto known = m_exportScans.value(slot).constFind(key);
    if (known != m_exportScans.value(slot).cend()) {
        *scan = known.value();
        return true;
    }
    ExportStepScope stepScope(this);
    auto result = std::make_shared<effect_slots::SlotExportScan>();
    auto readFault = std::make_shared<QString>();
    const effect_slots::SlotFrameWalk walk = slotWalk(slot, readFault);
    const bool finished = runExportStep(exportStepLabel(exportFilePath(slot, key)),
        m_slots.value(slot).frameCount, 0, 2,
        [=](const std::atomic<bool>* stop, const std::function<void(qint64)>& progress,
            const std::function<bool()>&) {
            *result = effect_slots::scanForExport(walk, key, stop, progress);
        });
    if (!finished) {
        setError(error, ui("Export cancelled."));
        return false;
    }
    if (!result->ok) {
        QString text = ui("Failed to read the recording of slot %1: %2")
                           .arg(slot)
                           .arg(RecordingTransfer::localizeMessage(result->error));
        if (!readFault->isEmpty())
            text = markSlotUnreadable(slot, *readFault);
        setStatus(text, true);
        setError(error, text);
        return false;
    }
    // Kept only while the slot is what was walked (a new take or a removal
    // forgets it).
    if (hasRecording(slot))
        m_exportScans[slot].insert(key, *result);
    *scan = *result;
    return true;
}

QString UdpRecordingBatchDialog::exportStepLabel(const QString& file) const
{
    return ui("Exporting %1 (%2/%3)...")
        .arg(QFileInfo(file).fileName())
        .arg(qMax(m_exportIndex, 1))
        .arg(qMax(m_exportTotal, 1));
}

bool UdpRecordingBatchDialog::runExportStep(
    const QString& label, qint64 frames, int step, int steps, const ExportWork& work)
{
    if (m_exportCancelled)
        return false;
    if (!m_exportProgress) {
        m_exportProgress = new QProgressDialog(this);
        m_exportProgress->setWindowTitle(ui("Export"));
        m_exportProgress->setCancelButtonText(ui("Cancel"));
        m_exportProgress->setRange(0, 100);
        m_exportProgress->setAutoClose(false);
        m_exportProgress->setAutoReset(false);
        // Only this window waits; the others (a show running) go on.
        m_exportProgress->setWindowModality(Qt::WindowModal);
        m_exportProgress->setMinimumDuration(400);
    }
    m_exportProgress->setLabelText(label);
    setStatus(label, false);
    struct Run
    {
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
        std::atomic<qint64> walked{0};
        // Cancel and the work's last check before a rename take this lock,
        // so exactly one of them wins: the file stays or is replaced, and
        // the status says which.
        std::mutex handoff;
        bool replacing = false;
        bool tooLate = false;
    };
    auto run = std::make_shared<Run>();
    const qint64 total = qMax<qint64>(frames, 1) * qMax(steps, 1);
    const auto percent = [=](qint64 walked) {
        return int(qBound<qint64>(0, (qint64(step) * qMax<qint64>(frames, 1) + qMin(walked, frames)) * 100 / total, 100));
    };
    std::thread worker([run, work] {
        work(
            &run->stop, [run](qint64 n) { run->walked.store(n, std::memory_order_relaxed); },
            [run] {
                std::lock_guard<std::mutex> lock(run->handoff);
                if (run->stop.load())
                    return false;
                run->replacing = true;
                return true;
            });
        run->done = true;
    });
    // Cancel stops the walk at once: a walk that ends meanwhile does not
    // write its file. Once the work is replacing its file, Cancel is too
    // late for that file; it still ends the export after it.
    const auto cancelRun = [this, run] {
        {
            std::lock_guard<std::mutex> lock(run->handoff);
            if (run->replacing)
                run->tooLate = true;
            else
                run->stop = true;
        }
        m_exportCancelled = true;
    };
    const QMetaObject::Connection onCancel =
        connect(m_exportProgress, &QProgressDialog::canceled, this, [cancelRun] { cancelRun(); });
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(25);
    const auto update = [&] {
        if (m_exportProgress->wasCanceled() && !m_exportCancelled)
            cancelRun();
        const int p = percent(run->walked.load(std::memory_order_relaxed));
        if (m_exportProgress->value() != p)
            m_exportProgress->setValue(p);
        m_progress->setValue(p);
        m_displayText->setText(QStringLiteral("%1%").arg(p));
        if (run->done.load())
            loop.quit();
    };
    connect(&tick, &QTimer::timeout, &loop, update);
    tick.start();
    loop.exec();
    tick.stop();
    disconnect(onCancel);
    // The loop also ends when the program quits: the export stops then, as
    // on Cancel, rather than holding the quit until its last frame.
    if (!run->done.load())
        cancelRun();
    worker.join();
    if (run->tooLate) {
        // Marked here; exportSlotFile names the file once it is in place.
        m_cancelTooLate = QStringLiteral("?");
        return true;
    }
    return !m_exportCancelled;
}

void UdpRecordingBatchDialog::endExportProgress()
{
    if (!m_exportProgress)
        return;
    QProgressDialog* progress = m_exportProgress;
    m_exportProgress = nullptr;
    progress->hide();
    progress->deleteLater();
    refreshDisplay();
}

namespace {

// The Copy / Regular error of a slot without a controller to go to.
QString missingTargetError(bool copyMode)
{
    return copyMode ? ui("Select a controller device first.")
                    : ui("No usable controller IP was captured (broadcast or local address). Search for a device "
                         "first.");
}

ControllerFileJob slotJob(int slot, const QString& path, const QString& target, bool named)
{
    ControllerFileJob job;
    job.localPath = path;
    job.fileName = named ? QStringLiteral("%1.rgb (%2)").arg(slotNumber(slot), target) : QFileInfo(path).fileName();
    job.slot = slot;
    job.size = int(qBound<qint64>(0, QFileInfo(path).size(), std::numeric_limits<int>::max()));
    job.controllerIp = target;
    return job;
}

} // namespace

bool UdpRecordingBatchDialog::buildSlotJobs(int slot, QList<ControllerFileJob>* jobs, QString* error, int* frames)
{
    const QStringList targets = targetIps(slot);
    if (targets.isEmpty()) {
        setError(error, missingTargetError(copyMode()));
        return false;
    }
    m_exportIndex = 0;
    m_exportTotal = targets.size();
    for (const QString& target : targets) {
        // Only a chance for the controller to answer; the export goes on
        // with the captured layout otherwise.
        waitForControllerFrame(target, 1200);
        QString path;
        int raw = 0;
        if (!exportSlotFile(slot, &path, error, &raw, target))
            return false;
        jobs->append(slotJob(slot, path, target, targets.size() > 1));
        if (frames)
            *frames += raw;
    }
    return true;
}

bool UdpRecordingBatchDialog::checkSelectedExportable(QString* error)
{
    if (captureActive())
        setError(error, ui("Stop the current recording first."));
    else if (!effect_slots::isSlot(m_selectedSlot))
        setError(error, ui("Select an effect slot first."));
    else if (!hasRecording(m_selectedSlot))
        setError(error, ui("The selected effect slot has no UDP recording yet."));
    else if (exportDirectory().isEmpty())
        setError(error, ui("Select an export directory first."));
    else
        return true;
    return false;
}

bool UdpRecordingBatchDialog::checkAnyExportable(QString* error)
{
    if (captureActive())
        setError(error, ui("Stop the current recording first."));
    else if (exportDirectory().isEmpty())
        setError(error, ui("Select an export directory first."));
    else if (m_slots.isEmpty())
        setError(error, ui("No recorded effect slots are available."));
    else
        return true;
    return false;
}

QList<ControllerFileJob> UdpRecordingBatchDialog::buildSelectedJobs(QString* error, int* frames)
{
    QList<ControllerFileJob> jobs;
    if (!checkSelectedExportable(error))
        return jobs;
    // A Cancel too late for the last file still cancels what the export
    // was for (its download, its success box).
    if (!buildSlotJobs(m_selectedSlot, &jobs, error, frames) || m_exportCancelled)
        jobs.clear();
    return jobs;
}

QList<ControllerFileJob> UdpRecordingBatchDialog::buildAllJobs(QString* error, int* frames)
{
    QList<ControllerFileJob> jobs;
    if (!checkAnyExportable(error))
        return jobs;
    // Slots grouped by controller, controllers in order of first appearance.
    QStringList targets;
    QMap<QString, QList<int>> slotsOf;
    for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it) {
        if (it->frameCount <= 0)
            continue;
        for (const QString& ip : targetIps(it.key())) {
            if (!targets.contains(ip))
                targets.append(ip);
            slotsOf[ip].append(it.key());
        }
    }
    if (targets.isEmpty()) {
        setError(error, missingTargetError(copyMode()));
        return jobs;
    }
    // Slot by slot, each file with its progress; a Cancel ends them all.
    m_exportIndex = 0;
    m_exportTotal = 0;
    for (const QString& target : qAsConst(targets))
        m_exportTotal += slotsOf.value(target).size();
    QString unreadable;
    for (const QString& target : qAsConst(targets)) {
        for (int slot : slotsOf.value(target)) {
            // A slot whose file failed to read on the way is skipped as an
            // unreadable one is from the start; the others still go.
            if (m_unreadable.contains(slot) && !hasRecording(slot))
                continue;
            waitForControllerFrame(target, 1200);
            QString path;
            int raw = 0;
            if (!exportSlotFile(slot, &path, error, &raw, target)) {
                if (!m_exportCancelled && m_unreadable.contains(slot) && !hasRecording(slot)) {
                    if (error)
                        unreadable = *error;
                    continue;
                }
                jobs.clear();
                return jobs;
            }
            jobs.append(slotJob(slot, path, target, targets.size() > 1));
            if (frames)
                *frames += raw;
        }
    }
    if (m_exportCancelled)
        jobs.clear();
    else if (jobs.isEmpty())
        setError(error, unreadable);
    return jobs;
}

bool UdpRecordingBatchDialog::validateJobs(const QList<ControllerFileJob>& jobs, QString* error)
{
    if (jobs.isEmpty()) {
        setError(error, ui("There are no RGB files ready for download."));
        return false;
    }
    for (const ControllerFileJob& job : jobs) {
        if (job.controllerIp.trimmed().isEmpty() && firstTargetIp(job.slot).isEmpty()) {
            setError(error, missingTargetError(copyMode()));
            return false;
        }
    }
    for (const ControllerFileJob& job : jobs) {
        const QFileInfo info(job.localPath);
        if (!info.exists() || !info.isFile()) {
            setError(error, ui("One of the exported files no longer exists."));
            return false;
        }
        if (info.size() <= 0) {
            setError(error, ui("Exported RGB files must be non-empty."));
            return false;
        }
    }
    return true;
}

bool UdpRecordingBatchDialog::confirmExportSize(int frames, qint64 bytes, qint64 durationMs)
{
    if (effect_slots::exportSizePlausible(frames, bytes, durationMs))
        return true;
    return m_prompts.question(ui("Download"),
        ui("The exported file looks too small for a %1 ms recording (%2 frames, %3 bytes). Continue download?")
            .arg(durationMs)
            .arg(frames)
            .arg(bytes),
        true);
}

QList<ControllerFileJob> UdpRecordingBatchDialog::exportForMenu(bool all, const QString& title, int* frames)
{
    QString error;
    QList<ControllerFileJob> jobs;
    if (isBusy())
        return jobs;
    {
        PreparingScope scope(this);
        jobs = all ? buildAllJobs(&error, frames) : buildSelectedJobs(&error, frames);
    }
    if (jobs.isEmpty())
        reportExportFailure(title, error);
    else
        m_progress->setValue(100);
    return jobs;
}

void UdpRecordingBatchDialog::reportExportFailure(const QString& title, const QString& error)
{
    // The export is over before anything is said: its progress window goes
    // (a box behind it could not be answered) and the bar starts again.
    endExportProgress();
    m_progress->setValue(0);
    // A Cancel is the user's own: told in the status line, not as a fault.
    if (m_exportCancelled) {
        if (m_cancelTooLate.isEmpty())
            setStatus([=] { return QString(ui("Export cancelled.")); }, false);
        else
            setStatus([file = m_cancelTooLate] {
                return ui("Cancel came too late for %1: it had already been written. Nothing after it was exported.")
                    .arg(file);
            },
                false);
        return;
    }
    setStatus([=] { return QString(ui("Export failed: %1").arg(error)); }, true);
    m_prompts.warning(title, error);
}

void UdpRecordingBatchDialog::exportSelectedEffect()
{
    int frames = 0;
    const QList<ControllerFileJob> jobs = exportForMenu(false, ui("Export"), &frames);
    if (jobs.isEmpty())
        return;
    const QString names = displayNames(jobs);
    const qint64 bytes = sizeOfJobs(jobs);
    setStatus(ui("Exported %1 successfully (%2 frames, %3 bytes). %4")
                  .arg(names)
                  .arg(frames)
                  .arg(bytes)
                  .arg(layoutNote(m_selectedSlot)),
        false);
    m_prompts.information(
        ui("Export"), ui("Exported the selected effect slot to %1 (%2 frames, %3 bytes).").arg(names).arg(frames).arg(bytes));
}

void UdpRecordingBatchDialog::exportAllEffects()
{
    int frames = 0;
    const QList<ControllerFileJob> jobs = exportForMenu(true, ui("Export All"), &frames);
    if (jobs.isEmpty())
        return;
    // A slot whose file could not be read is not an empty one: named apart.
    QStringList unreadable;
    for (auto it = m_unreadable.cbegin(); it != m_unreadable.cend(); ++it) {
        if (!hasRecording(it.key()))
            unreadable.append(QString::number(it.key()));
    }
    const QString skipped = unreadable.isEmpty()
        ? QString()
        : QLatin1Char(' ') + ui("Slot(s) %1 could not be read; skipped.").arg(unreadable.join(QStringLiteral(", ")));
    setStatus(ui("Exported %1 recorded effect slot(s). %2").arg(jobs.size()).arg(layoutNote(jobs.first().slot)) + skipped,
        !unreadable.isEmpty());
    m_prompts.information(ui("Export All"),
        ui("Exported %1 recorded effect slot(s) to the selected directory. Empty slots were skipped.").arg(jobs.size())
            + skipped);
}

void UdpRecordingBatchDialog::downloadSelectedEffect()
{
    if (isBusy())
        return;
    PreparingScope scope(this);
    QString error;
    int frames = 0;
    const QList<ControllerFileJob> jobs = buildSelectedJobs(&error, &frames);
    endExportProgress();
    if (jobs.isEmpty()) {
        reportExportFailure(ui("Download"), error);
        return;
    }
    if (!validateJobs(jobs, &error)) {
        m_prompts.warning(ui("Download"), error);
        return;
    }
    if (!confirmExportSize(frames, jobs.first().size, slotDuration(m_selectedSlot)))
        return;
    startDownload(jobs, ui("Download"), frames);
}

void UdpRecordingBatchDialog::downloadAllEffects()
{
    if (isBusy())
        return;
    PreparingScope scope(this);
    QString error;
    int frames = 0;
    const QList<ControllerFileJob> jobs = buildAllJobs(&error, &frames);
    endExportProgress();
    if (jobs.isEmpty()) {
        reportExportFailure(ui("Download All"), error);
        return;
    }
    if (!validateJobs(jobs, &error)) {
        m_prompts.warning(ui("Download All"), error);
        return;
    }
    qint64 longest = 0;
    for (const ControllerFileJob& job : jobs)
        longest = qMax(longest, slotDuration(job.slot));
    if (!confirmExportSize(frames, sizeOfJobs(jobs), longest))
        return;
    startDownload(jobs, ui("Download All"), frames);
}

void UdpRecordingBatchDialog::startDownload(const QList<ControllerFileJob>& jobs, const QString& title, int frames)
{
    if (m_thread)
        return;
    QStringList targets;
    for (const ControllerFileJob& job : jobs) {
        QString target = job.controllerIp.trimmed();
        if (target.isEmpty())
            target = firstTargetIp(job.slot);
        if (!target.isEmpty() && !targets.contains(target))
            targets.append(target);
    }
    const QString host = targets.isEmpty() ? selectedDeviceIp() : targets.first();

    m_downloadPercent = 0;
    m_downloadTitle = title;
    m_downloadTargets = targets.join(QStringLiteral(", "));
    m_downloadFiles = displayNames(jobs);
    m_downloadBytes = sizeOfJobs(jobs);
    m_downloadFrames = frames;
    m_downloadClock.start();
    m_progress->setValue(0);
    refreshDisplay();
    const QString note = jobs.isEmpty() ? QString() : layoutNote(jobs.first().slot);
    setStatus([note, targets = m_downloadTargets] {
        return note.isEmpty() ? ui("Preparing download to %1...").arg(targets)
                              : ui("Preparing download to %1. %2").arg(targets, note);
    },
        false);

    ControllerFileTransferWorker::Config config;
    config.controllerIp = host;
    config.port = 6455;
    config.jobs = jobs;
    auto* thread = new QThread(this);
    QObject* worker = m_workerFactory(config);
    worker->moveToThread(thread);
    connect(thread, SIGNAL(started()), worker, SLOT(run()));
    connect(worker, SIGNAL(progressChanged(QString, int, int, qint64, qint64, double)), this,
        SLOT(onUploadProgress(QString, int, int, qint64, qint64, double)), Qt::QueuedConnection);
    connect(worker, SIGNAL(finished(bool, QString)), this, SLOT(onUploadFinished(bool, QString)),
        Qt::QueuedConnection);
    connect(worker, SIGNAL(finished(bool, QString)), thread, SLOT(quit()));
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, thread] { onTransferThreadFinished(thread); });
    m_thread = thread;
    m_worker = worker;
    refreshButtons();
    refreshSlotButtons();
    thread->start(QThread::InheritPriority);
}

void UdpRecordingBatchDialog::onTransferThreadFinished(QThread* thread)
{
    // Only the thread this dialog still runs is forgotten.
    if (thread != m_thread)
        return;
    m_thread = nullptr;
    m_worker = nullptr;
    m_downloadPercent = 0;
    refreshDisplay();
    refreshButtons();
    refreshSlotButtons();
}

void UdpRecordingBatchDialog::stopUpload()
{
    if (!m_worker)
        return;
    refreshButtons();
    setStatus([=] { return QString(ui("Stopping download...")); }, false);
    QMetaObject::invokeMethod(m_worker, "requestStop", Qt::DirectConnection);
}

void UdpRecordingBatchDialog::onUploadProgress(
    QString fileName, int currentFileIndex, int totalFiles, qint64 bytesSent, qint64 totalBytes, double kbps)
{
    const int overall = cd::overallProgress(bytesSent, totalBytes, currentFileIndex, qMax(totalFiles, 1));
    m_downloadPercent = overall;
    m_progress->setValue(overall);
    m_displayText->setText(QStringLiteral("%1%").arg(overall));
    if (totalBytes > 0 && bytesSent >= totalBytes)
        m_status->setText(ui("Download finished, waiting for the controller..."));
    else if (totalBytes <= 0 || bytesSent + 1 < totalBytes)
        m_status->setText(ui("Downloading %1 (%2/%3, %4/%5, %6 KB/s)")
                              .arg(fileName)
                              .arg(currentFileIndex)
                              .arg(totalFiles)
                              .arg(bytesSent)
                              .arg(totalBytes)
                              .arg(kbps, 0, 'f', 1));
    else
        m_status->setText(ui("Finalizing %1 on the controller...").arg(fileName));
}

void UdpRecordingBatchDialog::onUploadFinished(bool ok, QString message)
{
    const bool stopped = message.contains(QString::fromUtf8("用户停止"))
        || message.contains(QLatin1String("stopped by user"), Qt::CaseInsensitive);
    const double seconds = m_downloadClock.isValid() ? m_downloadClock.elapsed() / 1000.0 : 0.0;
    const QString reworded = downloadWording(RecordingTransfer::localizeMessage(message));
    QString summary;
    bool filePage = false;
    if (!ok) {
        m_progress->setValue(0);
        if (stopped)
            setStatus([=] { return QString(ui("Download stopped.")); }, false);
        else
            setStatus([=] { return QString(ui("Download failed.")); }, true);
    } else {
        m_progress->setValue(100);
        filePage = message.contains(QString::fromUtf8("未确认控制器已退出文件页"));
        summary = ui("Download completed: %1, %2 frames, %3 bytes, %4 s, target %5")
                      .arg(m_downloadFiles.isEmpty() ? QStringLiteral("001.rgb") : m_downloadFiles)
                      .arg(m_downloadFrames)
                      .arg(m_downloadBytes)
                      .arg(seconds, 0, 'f', 1)
                      .arg(m_downloadTargets);
        const QString note = layoutNote(m_selectedSlot);
        if (!note.isEmpty())
            summary += QLatin1Char('\n') + note;
        if (filePage)
            summary += QLatin1Char('\n')
                + ui("The file is on the SD card, but the controller may still be on the FILE page. Temporarily stop "
                     "other Art-Net software, or power-cycle the controller.");
        else if (!message.isEmpty() && message != QString::fromUtf8("上传完成"))
            summary += QLatin1Char('\n') + reworded;
        setStatus(summary, filePage);
    }
    refreshDisplay();
    refreshButtons();
    refreshSlotButtons();
    const QString title = m_downloadTitle.isEmpty() ? ui("Download") : m_downloadTitle;
    m_downloadTitle.clear();
    m_downloadTargets.clear();
    m_downloadFiles.clear();
    m_downloadFrames = 0;
    m_downloadBytes = 0;
    if (ok && filePage)
        m_prompts.warning(title, summary);
    else if (ok)
        m_prompts.information(title, summary);
    else if (stopped)
        m_prompts.information(title, reworded);
    else
        m_prompts.warning(title, reworded);
}

QString UdpRecordingBatchDialog::downloadWording(const QString& message)
{
    return effect_slots::downloadWording(message);
}
