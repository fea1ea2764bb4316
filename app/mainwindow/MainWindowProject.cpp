// The project file of the main window: save, open, dirty state, autosave and
// recovery.
#include "MainWindow.h"
#include "SelfTestCopy.h"
#include "FileFilters.h"
#include "FileFilterText.h"

#include "AtomicFileWriter.h"
#include "BusyStep.h"
#include "DataRoot.h"
#include "Effectsform.h"
#include "LampRecord.h"
#include "LibraryData.h"
#include "LayoutReadCuts.h"
#include "MapLayout.h"
#include "PreviewBenchmarkRunner.h"
#include "XmlData.h"
#include "ProjectSections.h"
#include "QuickXmlReader.h"
#include "ReadCuts.h"
#include "ReadableFile.h"
#include "RegularFileOpen.h"
#include "ScheduleJson.h"
#include "XmlTokenBounds.h"
#include "SaveFileDialog.h"
#include "SaveLeftovers.h"
#include "SaverSetting.h"
#include "TopLevel.h"
#include "WindowChrome.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include "ChooserFolder.h"
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <limits>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tx(const char* zh, const char* en)
{
    return (!topLevel() || topLevel()->language != 2) ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

// A path has no space to wrap at: long runs without one get a break
// opportunity (a zero-width space) after a separator, or every 48
// characters, so the question wraps inside the screen instead of running
// past it.
QString wrappableText(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 16);
    int run = 0;
    for (const QChar c : text) {
        out += c;
        if (c.isSpace()) {
            run = 0;
            continue;
        }
        ++run;
        const bool separator = c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('_')
                               || c == QLatin1Char('-') || c == QLatin1Char('.');
        if ((run >= 24 && separator) || run >= 48) {
            out += QChar(0x200B);
            run = 0;
        }
    }
    return out;
}

// Overwrite, Save As or Cancel, for a save over a file that would lose
// something: Save As is the default, Escape cancels.
MainWindow::ChangedOnDiskAnswer askOverwriteSaveAsCancel(MainWindow* window, const QString& objectName,
                                                         const QString& text)
{
    WindowChrome::StayOnTopScope onTop(window);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Revudazede"), wrappableText(text), QMessageBox::NoButton,
                    window);
    box.setObjectName(objectName);
    QPushButton* overwrite = box.addButton(tx("覆盖", "Overwrite"), QMessageBox::DestructiveRole);
    QPushButton* saveAs = box.addButton(tx("另存为……", "Save As..."), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(saveAs);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == overwrite ? MainWindow::ChangedOnDiskAnswer::Overwrite
           : box.clickedButton() == saveAs  ? MainWindow::ChangedOnDiskAnswer::SaveAs
                                            : MainWindow::ChangedOnDiskAnswer::Cancel;
}

// A project without fixtures starts as a new one: a 100 x 100 matrix with a
// 10 x 10 block of RGB fixtures in its top-left corner, row by row from
// universe 1, channel 1.
void buildDefaultLayout(MapLayout* layout)
{
    layout->ResizeMatrix(100, 100, 1);
    LibraryData block;
    block.QuantityX = 10;
    block.QuantityY = 10;
    const XmlData plain = XmlData::singlePixel();
    layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, plain, LampPlain, 0);
    layout->RefreshNextAddress();
}

// The box an open shows while it reads (only when the read lasts): the
// share read so far and, when the open project could be kept aside, a
// Cancel button. A hook given by tests answers in its place.
class ProjectOpenProgress
{
public:
    ProjectOpenProgress(QWidget* parent, bool canCancel, const std::function<bool(int)>& hook)
        : m_parent(parent)
        , m_canCancel(canCancel)
        , m_hook(hook)
    {
    }
    ~ProjectOpenProgress() { delete m_dialog; }
    ProjectOpenProgress(const ProjectOpenProgress&) = delete;
    ProjectOpenProgress& operator=(const ProjectOpenProgress&) = delete;

    // False once the user cancelled.
    bool operator()(int percent)
    {
        if (m_hook)
            return m_hook(percent) || !m_canCancel;
        if (!m_dialog) {
            const QString title = tx("正在打开工程……", "Opening the project...");
            m_dialog = new QProgressDialog(title, tx("取消", "Cancel"), 0, 100, m_parent);
            m_dialog->setWindowTitle(title);
            if (!m_canCancel)
                m_dialog->setCancelButton(nullptr);
            m_dialog->setWindowModality(Qt::ApplicationModal);
            m_dialog->setMinimumDuration(500);
        }
        m_dialog->setValue(percent); // a modal box lets events run here
        return !m_dialog->wasCanceled();
    }

private:
    QWidget* m_parent;
    bool m_canCancel;
    std::function<bool(int)> m_hook;
    QProgressDialog* m_dialog = nullptr;
};

} // namespace

bool MainWindow::writeProjectFile(const QString& path, QString* error, SaverSetting::SaveMode mode)
{
    return writeProjectSections(path, error, mode) && SaverSetting::CloseProperty(error);
}

bool MainWindow::writeProjectSections(const QString& path, QString* error, SaverSetting::SaveMode mode)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = tx("无法创建文件夹 %1", "Cannot create the folder %1").arg(folder);
        return false;
    }
    // The effect document opens the file and the root; the music timeline,
    // the layout and the device list add their sections; the file is
    // replaced only when the whole document is written.
    // A section too large for the memory left (a layer's huge text under a
    // memory limit) fails the save like a full disk: told, the file kept.
    try {
        // The autosave's path is the program's own: a link put there is
        // replaced, never written through to the file it points at.
        const bool autosave = QFileInfo(path).absoluteFilePath() == QFileInfo(m_recovery.autosavePath()).absoluteFilePath();
        QXmlStreamWriter* writer = SaverSetting::SaveProperty(path, false, error, mode, autosave);
        if (!writer)
            return false;
        projectsections::writeMusic(writer);
        if (MapLayout* layout = g_mapLayout())
            layout->WriteLayoutProperty(writer);
        projectsections::writeDevices(writer);
    } catch (const std::bad_alloc&) {
        SaverSetting::DiscardProperty();
        if (error)
            *error = tx("内存不足，无法写出工程；文件保持不变", "Not enough memory to write the project; the file is unchanged");
        return false;
    }
    return true;
}

bool MainWindow::saveProject(const QString& path, QString* error)
{
    QString why;
    // A project being read or cleared is no document to keep: whatever
    // asks, nothing is written over a file then.
    if (lumensdk::busyStepRunning()) {
        why = lumensdk::busyStepRefusal(QStringLiteral("保存"), QStringLiteral("Save"));
        qWarning().noquote() << QStringLiteral("[project] save of %1 refused: %2").arg(path, why);
        if (error)
            *error = why;
        return false;
    }
    // With an autosaved copy pending, the recovery state learns before the
    // rename which file the save puts there: a run killed right after the
    // rename then never offers the older copy as the newer state, and no
    // mark is written after the rename. The mark is written on the writers'
    // thread while this thread syncs the project's own file; the rename
    // waits for it (a commit lands after what was handed over before), so
    // the window waits for about one sync, not one after the other.
    const auto markLanding = [this, path](const saveleftovers::Temporary& whole) {
        if (m_recoveryUnanswered || whole.inode == 0 || whole.size < 0)
            return;
        ProjectRecovery::FileIdentity landing;
        landing.known = true;
        landing.size = whole.size;
        landing.modifiedNs = whole.modifiedNs;
        landing.inode = whole.inode;
        const ProjectRecovery recovery = m_recovery;
        lumensdk::runAfterLaterCommits(
            [recovery, path, landing] { ProjectRecovery(recovery).markSaving(path, landing); });
    };
    if (!writeProjectSections(path, &why, SaverSetting::SaveMode::Waiting)
        || !SaverSetting::CloseProperty(&why, markLanding)) {
        qWarning().noquote() << QStringLiteral("[project] save of %1 failed: %2").arg(path, why);
        if (error)
            *error = why;
        return false;
    }
    m_projectPath = QFileInfo(path).absoluteFilePath();
    rememberProjectFileState();
    m_savedRevision = m_revision;
    m_dirtyReasons.clear();
    m_autosave->cancel();
    m_readInPart = false; // the file holds all there is now
    updateTitle();
    qInfo().noquote() << QStringLiteral("[project] saved %1").arg(m_projectPath);
    emit projectSaved(m_projectPath);
    return true;
}

bool MainWindow::readProjectSections(const QString& path, QStringList* skipped,
    const std::function<bool(int percent)>& progress)
{
    // The layout is most of a large project's bytes: it takes the bar up to
    // 80 %, each later section a step of its own.
    const auto step = [&](int percent) { return !progress || progress(percent); };
    // What the layer stacks read now skip joins this read's notices.
    QScopedValueRollback<QStringList*> stackNotices(m_stackReadNotices, skipped);
    projectsections::clearEffects(skipped);
    if (MapLayout* layout = g_mapLayout()) {
        bool stopped = false;
        const std::function<bool(int)> layoutProgress
            = progress ? std::function<bool(int)>([&](int percent) { return progress(percent * 80 / 100); })
                       : std::function<bool(int)>();
        if (!layout->ReadLayoutFile(path, layoutProgress, &stopped) && !stopped)
            *skipped << tx("布局部分无法读取", "The layout section could not be read");
        if (!stopped)
            *skipped << lastLayoutReadCuts();
        if (stopped || !step(80))
            return false;
    }
    QString effectError;
    if (!SaverSetting::ReadProperty(path, skipped, &effectError) && !effectError.isEmpty())
        *skipped << effectError;
    if (!step(90))
        return false;
    projectsections::readMusic(path, skipped);
    projectsections::readDevices(path, skipped);
    if (!step(100))
        return false;
    if (MapLayout* layout = g_mapLayout()) {
        // An empty layout gets the default matrix and block, as a new project.
        if (layout->fixtureCount() == 0)
            buildDefaultLayout(layout);
    }
    // The project plays its default stack, as after a start.
    if (Effectsform* effects = g_effectsform())
        effects->restoreDefaultRender();
    return true;
}

namespace {

// A section of the project by its element, as the user knows it.
QString sectionTitle(const QByteArray& element)
{
    static const struct
    {
        const char* element;
        const char* zh;
        const char* en;
    } titles[] = {
        {"EffectForm", "效果面板", "the effects panel"},
        {"CTableItems", "效果队列", "the effect queue"},
        {"EffectSchedules", "排程列表", "the schedule list"},
        {"Music_Effect", "音乐时间线", "the music timeline"},
        {"Layout_Property", "布局", "the layout"},
        {"Device_Property", "设备", "the devices"},
    };
    for (const auto& t : titles) {
        if (element == t.element)
            return tx(t.zh, t.en);
    }
    return QStringLiteral("\u201c%1\u201d").arg(QString::fromUtf8(element.left(60)));
}

// Where the bytes stop being UTF-8 every reader stops: what was not read,
// section by section.
QString damageNotice(const xmltokens::Result& r)
{
    QStringList lost;
    if (!r.damagedIn.isEmpty())
        lost << tx("%1从该行起的部分", "%1 from that line on").arg(sectionTitle(r.damagedIn));
    for (const QByteArray& name : r.after)
        lost << sectionTitle(name);
    const QString what = lost.isEmpty() ? tx("该行之后的内容", "what follows that line")
                                        : lost.join(tx("、", ", "));
    return tx("工程文件在第 %1 行损坏（字节不是 UTF-8）。未读取：%2；其之前的内容均已读取",
              "The project file is damaged at line %1 (bytes that are not UTF-8). Not read: %2; everything before "
              "it was read")
        .arg(r.damagedLine)
        .arg(what);
}

} // namespace

bool MainWindow::loadProject(const QString& path, QStringList* notices)
{
    // The open is one step: what the user does meanwhile waits for its end
    // or is refused, and the title names the project coming.
    const lumensdk::BusyStep step("正在打开工程", "A project is being opened");
    struct OpeningTitle
    {
        MainWindow* window;
        QString previous;
        ~OpeningTitle()
        {
            window->m_openingPath = previous;
            window->updateTitle();
        }
    } openingTitle{this, m_openingPath};
    m_openingPath = QFileInfo(path).absoluteFilePath();
    updateTitle();
    QStringList skipped;
    const QFileInfo info(path);
    QString why;
    if (!lumensdk::isReadableRegularFile(path, -1, &why) || !info.isReadable()) {
        if (why.isEmpty())
            why = QStringLiteral("cannot be read");
        // A name whose bytes are not UTF-8 reaches us with replacement
        // characters: it names no file, whatever is on the disk.
        else if (path.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(path))
            why = QStringLiteral("its name is not valid UTF-8");
        qWarning().noquote() << QStringLiteral("[project] %1 not opened: %2").arg(path, why);
        skipped << tx("无法读取工程文件：%1", "Cannot read the project file: %1").arg(path);
        if (notices)
            *notices << skipped;
        return false;
    }
    // The readers of the sections share one scan of the file's tokens: a
    // token of a gigabyte is bounded once, not once per section.
    const xmltokens::SharedBounds sharedBounds;
    // Every section reader goes over the file with QXmlStreamReader, which
    // takes minutes over an element crowded with attributes: such a file is
    // refused before anything is cleared.
    {
        QFile file(path);
        if (lumensdk::openRegularFile(&file, -1) && file.size() > 0 && file.size() < std::numeric_limits<int>::max()) {
            const uchar* mapped = file.map(0, file.size());
            const QByteArray copy = mapped ? QByteArray() : file.readAll();
            const QByteArray bounded = xmltokens::boundFile(&file,
                mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), int(file.size())) : copy,
                ScheduleJson::projectPassOvers(), nullptr);
            const char* bytes = bounded.constData();
            const qint64 size = bounded.size();
            int line = 0;
            if (QuickXmlReader::findCrowdedTag(bytes, size, QuickXmlReader::kMaxAttributesPerElement, &line) >= 0) {
                const QString why = tx("第 %1 行的元素有超过 %2 个属性", "an element at line %1 has more than %2 attributes")
                                        .arg(line)
                                        .arg(QuickXmlReader::kMaxAttributesPerElement);
                qWarning().noquote() << QStringLiteral("[project] %1 not opened: %2").arg(path, why);
                if (notices)
                    *notices << tx("工程未打开：%1", "The project was not opened: %1").arg(why);
                return false;
            }
        }
    }
    // A layout size the memory cannot hold refuses the whole project before
    // anything is cleared: the open project stays as it was.
    QString sizeHint;
    if (g_mapLayout() && !MapLayout::layoutFileFitsMemory(path, &sizeHint)) {
        qWarning().noquote() << QStringLiteral("[project] %1 not opened: %2").arg(path, sizeHint);
        if (notices)
            *notices << tx("工程未打开：%1", "The project was not opened: %1").arg(sizeHint);
        return false;
    }
    // The owners read what they can; the user is told where the file is
    // damaged, once, whatever the sections skipped.
    bool rootSeen = false;
    bool damaged = false;
    // Sections and attributes a newer version wrote: told, and a save over
    // the file asks before it drops them.
    lumensdk::NewerParts newer(projectsections::knownProjectParts());
    {
        QFile file(path);
        if (lumensdk::openRegularFile(&file, -1)) {
            // Tokens bounded as the sections' readers take them: a huge one
            // is no damage (the effect document's read tells its cut).
            xmltokens::BoundedFile bounded(&file, ScheduleJson::projectPassOvers());
            QXmlStreamReader check(bounded.device());
            while (!check.atEnd()) {
                const QXmlStreamReader::TokenType token = check.readNext();
                newer.take(check);
                if (token == QXmlStreamReader::StartElement && !rootSeen) {
                    rootSeen = true;
                    // Another root: none of what it holds is read.
                    damaged = damaged || check.name() != QLatin1String("Effect");
                    if (check.name() != QLatin1String("Effect"))
                        skipped << tx("工程文件的根元素不是 Effect：%1", "The project file's root element is not Effect: %1")
                                       .arg(check.name().toString());
                }
            }
            damaged = damaged || check.hasError();
            skipped << newer.notices();
            if (bounded.result().damagedLine > 0)
                skipped << damageNotice(bounded.result());
            else if (check.hasError())
                skipped << tx("工程文件在第 %1 行损坏（%2），已读取其之前的内容",
                              "The project file is damaged at line %1 (%2); what comes before was read")
                               .arg(check.lineNumber())
                               .arg(check.errorString());
        }
    }
    // A file without a single element (empty, not XML, another format)
    // holds nothing to open: it is refused and the open project stays.
    if (!rootSeen) {
        const QString why = tx("%1 中没有 XML 文档", "%1 holds no XML document").arg(QDir::toNativeSeparators(path));
        qWarning().noquote() << QStringLiteral("[project] %1 not opened: no XML document").arg(path);
        if (notices)
            *notices << tx("工程未打开：%1", "The project was not opened: %1").arg(why);
        return false;
    }
    // Reading replaces the open project section by section. So that a
    // cancelled read can give it back, the open project is first written
    // whole to a scratch copy by the program's own writer (never synced: it
    // is worth nothing after a crash); if that cannot be written the read
    // runs without a Cancel button. Nothing opened or changed yet (the
    // start) has nothing to give back and no copy. The copy is noted while
    // it exists: a run killed while reading leaves it, and the next start
    // removes it (and nothing else).
    const bool keepAside = !m_projectBlank;
    QString scratch;
    QString snapshotError;
    if (keepAside) {
        static int copies = 0;
        scratch = QDir(QDir::tempPath())
                      .absoluteFilePath(QStringLiteral("Revudazede-open-%1-%2-%3.LW")
                                            .arg(QCoreApplication::applicationPid())
                                            .arg(++copies)
                                            .arg(QDateTime::currentMSecsSinceEpoch()));
    }
    const bool canCancel
        = keepAside && writeProjectFile(scratch, &snapshotError, SaverSetting::SaveMode::Scratch);
    const saveleftovers::Temporary keptAside = canCancel ? SaverSetting::lastScratchCopy() : saveleftovers::Temporary();
    // At every return: the copy goes first (while it is provably the copy
    // written here), then its note.
    struct EndNote
    {
        const saveleftovers::Temporary& note;
        ~EndNote()
        {
            if (note.path.isEmpty())
                return;
            saveleftovers::removeOwn(note);
            // The copy is gone: its note goes without the window waiting
            // for the disk (a note whose copy is gone is dropped at the
            // next start should this run end first).
            const saveleftovers::Temporary gone = note;
            lumensdk::runAfterLaterCommits([gone] { saveleftovers::endSave(gone.path, gone); });
        }
    } endNote{keptAside};
    const quint64 cutsBefore = lumensdk::readCutCount();
    if (keepAside && !canCancel)
        qWarning().noquote() << QStringLiteral("[project] opening %1 cannot be cancelled: the open project could not be kept aside (%2)")
                                    .arg(path, snapshotError);

    // The open hands the output from the old show to the new one (or back,
    // when cancelled): the rig gets a dark frame only when the project read
    // has nothing to show.
    const Effectsform::OutputHandOver handOver(g_effectsform());
    m_loading = true;
    bool cancelled = false;
    {
        ProjectOpenProgress progress(this, canCancel, projectOpenProgress);
        cancelled = !readProjectSections(path, &skipped, std::ref(progress));
    }
    if (cancelled) {
        // The previous project comes back as it was: same file, same
        // unsaved changes; the new one's notices are dropped.
        QStringList ignored;
        readProjectSections(keptAside.path, &ignored, {});
        m_loading = false;
        qInfo().noquote() << QStringLiteral("[project] opening %1 cancelled; the open project was kept").arg(path);
        if (notices)
            *notices << tx("已取消打开 %1，当前工程保持不变", "Opening %1 was cancelled; the open project is unchanged").arg(path);
        updateTitle();
        return false;
    }
    m_loading = false;
    m_projectBlank = false;
    m_projectPath = info.absoluteFilePath();
    rememberProjectFileState();
    m_savedRevision = m_revision;
    m_dirtyReasons.clear();
    m_autosave->cancel();
    // While the start-up asks about a crashed run's copy, that copy stays
    // pending whatever is opened.
    if (!m_recoveryUnanswered && !m_openingInitial)
        markSavedLater();
    // A file read only in part holds more than the project now does: the
    // project counts as changed, and a save over that file asks first.
    m_readInPart = damaged || newer.found() || lumensdk::readCutCount() != cutsBefore;
    if (m_readInPart) {
        skipped << tx("工程只读取了一部分：保存会只写入已读取的内容，因此覆盖原文件前会先询问；另存为可保留原文件。",
                      "The project was read only in part: saving writes only what was read, so a save over its "
                      "file asks first; Save As keeps the file as it is.");
        markDirty(QStringLiteral("read in part"));
    }
    updateTitle();
    for (const QString& line : skipped)
        qWarning().noquote() << QStringLiteral("[project] %1: %2").arg(path, line);
    if (notices)
        *notices << skipped;
    emit projectLoaded(m_projectPath);
    return true;
}

// The copy of a half-read project, or of the benchmark's cube, would be
// offered after a crash as the user's work: the autosave comes again once
// the step has ended (or a delay later, for the benchmark).
bool MainWindow::autosaveMustWait()
{
    // A self-test run whose working copy is gone (the run ended and removed
    // it) or was swapped (a link to somewhere else) writes no autosave there:
    // it would make the folder again, or write through the link.
    QString why;
    if (!selftest::workingCopyIntact(&why)) {
        qInfo().noquote() << QStringLiteral("[autosave] not written: %1").arg(why);
        return true;
    }
    if (lumensdk::busyStepRunning()) {
        lumensdk::afterBusyStep(this, [this] {
            if (isDirty() && m_revision != m_autosavedRevision)
                m_autosave->schedule();
        });
        return true;
    }
    if (m_benchmarkRunner && (m_benchmarkRunner->isRunning() || m_benchmarkRunner->isRestorePending())) {
        m_autosave->schedule();
        return true;
    }
    return false;
}

// The recovery state learns that the open project is the saved one on the
// writers' thread: the window waits for no sync of it. A save or an
// autosave after it lands after it.
void MainWindow::markSavedLater()
{
    const ProjectRecovery recovery = m_recovery;
    const QString path = m_projectPath;
    lumensdk::runAfterLaterCommits([recovery, path] { ProjectRecovery(recovery).markSaved(path); });
}

void MainWindow::markDirty(const QString& reason)
{
    // What a read or a self-test run changes is no user's work.
    const Effectsform* panel = g_effectsform();
    if (m_loading || m_closing || (panel && panel->selfTestRunning()))
        return;
    ++m_revision;
    m_projectBlank = false;
    if (!m_dirtyReasons.contains(reason))
        m_dirtyReasons << reason;
    m_autosave->schedule();
    updateTitle();
}

bool MainWindow::writeAutosave()
{
    if (m_revision == m_autosavedRevision || !isDirty())
        return true;
    if (autosaveMustWait())
        return true;
    QString why;
    if (!writeProjectFile(m_recovery.autosavePath(), &why)) {
        autosaveEnded(false, why);
        return false;
    }
    m_autosavedRevision = m_revision;
    m_recovery.markAutosaved(m_projectPath, m_revision, m_projectFileState, m_readInPart);
    autosaveEnded(true, QString());
    return true;
}

void MainWindow::writeAutosaveLater(std::function<void(bool ok)> done)
{
    if (m_revision == m_autosavedRevision || !isDirty()) {
        done(true);
        return;
    }
    if (autosaveMustWait()) {
        done(true);
        return;
    }
    QString why;
    if (!writeProjectSections(m_recovery.autosavePath(), &why, SaverSetting::SaveMode::Later)) {
        autosaveEnded(false, why);
        done(false);
        return;
    }
    // What the recovery state records is taken now, with the copy's bytes.
    const qint64 revision = m_revision;
    const ProjectRecovery recovery = m_recovery;
    const QString projectPath = m_projectPath;
    const ProjectRecovery::FileIdentity projectFile = m_projectFileState;
    const bool readInPart = m_readInPart;
    const bool handedOver = SaverSetting::ClosePropertyLater(
        this,
        [this, revision, done](bool ok, const QString& error) {
            if (ok)
                m_autosavedRevision = revision;
            autosaveEnded(ok, error);
            done(ok);
        },
        [recovery, projectPath, revision, projectFile, readInPart](bool ok) {
            // Marked only once the copy it names is whole on the disk.
            if (ok)
                ProjectRecovery(recovery).markAutosaved(projectPath, revision, projectFile, readInPart);
        },
        &why);
    if (!handedOver) {
        autosaveEnded(false, why);
        done(false);
    }
}

void MainWindow::autosaveEnded(bool ok, const QString& why)
{
    if (!ok) {
        qWarning().noquote() << QStringLiteral("[project] autosave failed: %1").arg(why);
        // With the data root on a full disk the log line is lost as well:
        // the user hears of it once, and again when an autosave works.
        if (!m_autosaveFailing) {
            m_autosaveFailing = true;
            report(tx("自动保存", "Autosave"),
                   {tx("自动保存失败：%1\n在自动保存恢复之前，未保存的修改只在内存中；请保存工程。",
                       "The autosave failed: %1\nUntil an autosave works again, unsaved changes are only in memory; "
                       "save the project.")
                        .arg(why)});
        }
        return;
    }
    if (m_autosaveFailing) {
        m_autosaveFailing = false;
        qInfo().noquote() << QStringLiteral("[project] autosave works again");
        report(tx("自动保存", "Autosave"), {tx("自动保存恢复正常。", "The autosave works again.")});
    }
}

void MainWindow::rememberProjectFileState()
{
    m_projectFileState = ProjectRecovery::FileIdentity();
    struct stat st;
    if (m_projectPath.isEmpty() || ::stat(QFile::encodeName(m_projectPath).constData(), &st) != 0)
        return;
    m_projectFileState.known = true;
    m_projectFileState.size = qint64(st.st_size);
    m_projectFileState.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    m_projectFileState.inode = quint64(st.st_ino);
}

bool MainWindow::projectFileChangedOnDisk() const
{
    struct stat st;
    // A file gone since is written again without a question: nothing of
    // anyone's is lost.
    if (!m_projectFileState.known || m_projectPath.isEmpty()
        || ::stat(QFile::encodeName(m_projectPath).constData(), &st) != 0)
        return false;
    // A save elsewhere replaces the file (a new inode) or rewrites it (a new
    // size or time).
    return qint64(st.st_size) != m_projectFileState.size
        || qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec != m_projectFileState.modifiedNs
        || quint64(st.st_ino) != m_projectFileState.inode;
}

void MainWindow::openInitialProject(const QString& commandLinePath)
{
    // From here each open holds its own step (the recovery question between
    // them is a box of its own).
    m_startupStep.reset();
    m_openingPath.clear();
    updateTitle();
    const ProjectRecovery::State previous = m_previousRun;
    const bool offer = m_offerRecovery;
    m_offerRecovery = false;
    QScopedValueRollback<bool> opening(m_openingInitial, true);
    QStringList notices;
    bool recovered = false;
    if (offer) {
        // The crashed run's work is offered first, however the program was
        // started (a project's path given, as a double-click on it does, or
        // none). Until the answer nothing of this run clears the copy; a run
        // that ends before it leaves the copy on offer.
        m_recoveryUnanswered = true;
        bool take = false;
        bool keptOffer = false;
        if (askRecover) {
            take = askRecover(previous);
        } else {
            QString text = tx("上次程序没有正常退出。是否恢复自动保存的工程？",
                              "The program did not exit cleanly last time. Recover the autosaved project?");
            if (!previous.projectPath.isEmpty())
                text += QLatin1Char('\n') + tx("工程：%1", "Project: %1").arg(QDir::toNativeSeparators(previous.projectPath));
            // Which is newer, the copy or the file, by their times.
            const QString timeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
            if (previous.copyTime.isValid())
                text += QLatin1Char('\n')
                        + tx("自动保存的副本：%1", "Autosaved copy: %1").arg(previous.copyTime.toString(timeFormat));
            const bool fileNewer = previous.fileTime.isValid() && previous.copyTime.isValid()
                                   && previous.fileTime > previous.copyTime;
            if (previous.fileTime.isValid()) {
                text += QLatin1Char('\n')
                        + tx("工程文件：%1", "Project file: %1").arg(previous.fileTime.toString(timeFormat));
                text += QLatin1Char('\n')
                        + (fileNewer ? tx("工程文件比自动保存的副本新：恢复会打开较旧的内容。",
                                          "The project file is newer than the autosaved copy: recovering opens "
                                          "the older state.")
                                     : tx("自动保存的副本比工程文件新。", "The autosaved copy is newer than the project file."));
            }
            if (!commandLinePath.isEmpty())
                text += QLatin1Char('\n')
                        + tx("选择“否”将丢弃自动保存的内容并打开 %1。", "No discards the autosaved work and opens %1.")
                              .arg(QDir::toNativeSeparators(commandLinePath));
            WindowChrome::StayOnTopScope onTop(this);
            // Only Yes or No answers. Closing the box (or Escape) is no
            // answer: the program goes on as after No, and the copy moves
            // aside, out of the way of this run's autosaves, to be offered
            // at a later start. Where it cannot move, the question comes
            // again.
            for (;;) {
                QMessageBox box(QMessageBox::Question, QStringLiteral("Revudazede"), text, QMessageBox::NoButton, this);
                box.setObjectName(QStringLiteral("ExitMessageBox"));
                QPushButton* yes = box.addButton(QMessageBox::Yes);
                QPushButton* no = box.addButton(QMessageBox::No);
                QPushButton* unanswered = box.addButton(tx("稍后", "Later"), QMessageBox::RejectRole);
                unanswered->hide();
                box.setEscapeButton(unanswered);
                // A copy older than the file is not the default answer.
                box.setDefaultButton(fileNewer ? no : yes);
                box.exec();
                if (box.clickedButton() == yes || box.clickedButton() == no) {
                    take = box.clickedButton() == yes;
                    break;
                }
                if (m_closing)
                    break;
                if (m_recovery.keepOffer()) {
                    keptOffer = true;
                    break;
                }
                qInfo().noquote() << QStringLiteral("[project] the recovery question was closed without an answer; "
                                                    "the autosaved copy stays on offer");
            }
        }
        if (m_closing) {
            // The program ended while asking: no answer, the copy stays.
            qInfo().noquote() << QStringLiteral("[project] the program ended before the recovery question was answered; "
                                                "the autosaved copy stays on offer");
            return;
        }
        qInfo().noquote() << QStringLiteral("[project] the autosaved copy of %1 was %2")
                                 .arg(previous.projectPath.isEmpty() ? QStringLiteral("a new project") : previous.projectPath,
                                      take        ? QStringLiteral("taken")
                                      : keptOffer ? QStringLiteral("kept for a later start, unanswered")
                                                  : QStringLiteral("declined"));
        if (keptOffer)
            notices << tx("自动保存的工程已保留，下次启动时会再次询问是否恢复。",
                          "The autosaved project is kept: the next start asks again whether to recover it.");
        if (take) {
            recovered = loadProject(m_recovery.autosavePath(), &notices);
            if (recovered) {
                // The copy is opened as the project it was made from, and
                // stays unsaved until the user saves it there. The file
                // is compared with what the crashed run knew of it, not
                // with what is there now: a save by another copy of the
                // program meanwhile makes the next save ask. Not known
                // (a state file from before this was kept): any file
                // there now counts as changed.
                m_projectPath = previous.projectPath;
                m_projectFileState = previous.projectFile;
                if (!m_projectFileState.known && !m_projectPath.isEmpty()) {
                    m_projectFileState.known = true;
                    m_projectFileState.size = -1;
                }
                // What the crashed run had read only in part stays so.
                m_readInPart = m_readInPart || previous.readInPart;
                markDirty(QStringLiteral("recovered"));
                const QFileInfo asked(commandLinePath);
                if (!commandLinePath.isEmpty()
                    && (m_projectPath.isEmpty()
                        || asked.canonicalFilePath() != QFileInfo(m_projectPath).canonicalFilePath())) {
                    qInfo().noquote() << QStringLiteral("[project] %1 not opened: the recovered project is open").arg(commandLinePath);
                    notices << tx("%1 未打开：已打开恢复的工程。保存后可再打开它。",
                                  "%1 was not opened: the recovered project is open. Open it after saving.")
                                   .arg(QDir::toNativeSeparators(commandLinePath));
                }
            }
        }
    }
    if (!recovered) {
        if (!commandLinePath.isEmpty()) {
            loadProject(commandLinePath, &notices);
        } else {
            const QString fallback = lumensdk::findShippedFile(QStringLiteral("Config/LW001.LW"));
            const bool opened = QFileInfo(fallback).isFile() && loadProject(fallback, &notices);
            if (opened) {
                // The shipped project is a template: a save asks where to
                // put the user's project instead of overwriting it.
                m_projectPath.clear();
                rememberProjectFileState();
                updateTitle();
            } else {
                qInfo().noquote() << QStringLiteral("[project] no default project; starting a new one");
                if (MapLayout* layout = g_mapLayout(); layout && layout->fixtureCount() == 0)
                    buildDefaultLayout(layout);
                m_projectBlank = false;
            }
        }
    }
    // The offer is answered: a declined copy is not offered again, a taken
    // one is autosaved again as this run's work.
    m_recoveryUnanswered = false;
    if (isDirty())
        writeAutosave();
    else
        markSavedLater();
    report(tx("工程", "Project"), notices);
}

void MainWindow::expectInitialProject(const QString& path)
{
    m_startupStep.reset(new lumensdk::BusyStep("正在打开工程", "A project is being opened"));
    if (!path.isEmpty())
        m_openingPath = QFileInfo(path).absoluteFilePath();
    updateTitle();
}

MainWindow::ChangedOnDiskAnswer MainWindow::askBeforeOverwritingPartlyRead()
{
    qInfo().noquote() << QStringLiteral("[project] %1 was read only in part; saving over it asks").arg(m_projectPath);
    if (askOverwritePartlyReadFile)
        return askOverwritePartlyReadFile(m_projectPath);
    return askOverwriteSaveAsCancel(
        this, QStringLiteral("ReadInPartMessageBox"),
        tx("工程文件 %1 只读取了一部分（文件已损坏，或有内容在读取时被跳过）。覆盖它只会写入已读取的内容，"
           "其余内容将丢失。",
           "The project file %1 was read only in part (the file is damaged, or something was skipped "
           "when it was read). Overwriting it writes only what was read; the rest is lost.")
            .arg(QDir::toNativeSeparators(m_projectPath)));
}

void MainWindow::on_action_Open_triggered()
{
    // No second open inside an open (its dialog would come up in the first
    // one's event turns).
    if (lumensdk::refuseWhileBusy(QStringLiteral("打开"), QStringLiteral("Open"))
        || refuseWhileBenchmarkHoldsProject("打开", "Open"))
        return;
    if (!maybeSave())
        return;
    QString path = askProjectPath ? askProjectPath(false)
                                  : QFileDialog::getOpenFileName(this, tx("打开工程", "Open Project"),
                                                                 lumensdk::chooserFolder(QStringLiteral("project")),
                                                                 lumensdk::fileFilter(lumensdk::file_filters::projectOpen));
    if (path.isEmpty())
        return;
    lumensdk::rememberChooserFolder(QStringLiteral("project"), path);
    QStringList notices;
    loadProject(path, &notices);
    report(tx("工程", "Project"), notices);
}

bool MainWindow::on_action_Save_triggered()
{
    // During an open the project path still names the previous show, or
    // nothing yet: a save now would write the half-read one over it.
    if (lumensdk::refuseWhileBusy(QStringLiteral("保存"), QStringLiteral("Save"))
        || refuseWhileBenchmarkHoldsProject("保存", "Save"))
        return false;
    if (m_projectPath.isEmpty())
        return on_action_SaveAs_triggered();
    if (m_readInPart) {
        const ChangedOnDiskAnswer answer = askBeforeOverwritingPartlyRead();
        if (answer == ChangedOnDiskAnswer::Cancel)
            return false;
        if (answer == ChangedOnDiskAnswer::SaveAs)
            return on_action_SaveAs_triggered();
    }
    if (projectFileChangedOnDisk()) {
        qInfo().noquote() << QStringLiteral("[project] %1 changed on disk since it was opened or saved here")
                                 .arg(m_projectPath);
        ChangedOnDiskAnswer answer = ChangedOnDiskAnswer::Cancel;
        if (askOverwriteChangedFile) {
            answer = askOverwriteChangedFile(m_projectPath);
        } else {
            answer = askOverwriteSaveAsCancel(
                this, QStringLiteral("ChangedOnDiskMessageBox"),
                tx("工程文件 %1 在本窗口打开或保存之后已在磁盘上被修改（其他程序或本程序的另一个窗口）。"
                   "覆盖它会丢失那些修改。",
                   "The project file %1 has changed on disk since this window opened or saved it (another "
                   "program, or another copy of this one). Overwriting it loses those changes.")
                    .arg(QDir::toNativeSeparators(m_projectPath)));
        }
        if (answer == ChangedOnDiskAnswer::Cancel)
            return false;
        if (answer == ChangedOnDiskAnswer::SaveAs)
            return on_action_SaveAs_triggered();
    }
    QString error;
    if (!saveProject(m_projectPath, &error)) {
        report(tx("保存失败", "Save failed"), {error});
        return false;
    }
    return true;
}

bool MainWindow::on_action_SaveAs_triggered()
{
    if (lumensdk::refuseWhileBusy(QStringLiteral("另存为"), QStringLiteral("Save As"))
        || refuseWhileBenchmarkHoldsProject("另存为", "Save As"))
        return false;
    const QString filter = lumensdk::fileFilter(lumensdk::file_filters::projectSave);
    const QString path = lumensdk::withFilterSuffix(
        askProjectPath ? askProjectPath(true)
                       : lumensdk::getSaveFileName(this, tx("工程另存为", "Save Project As"),
                                                   m_projectPath.isEmpty() ? lumensdk::chooserFolder(QStringLiteral("project"))
                                                                           : m_projectPath,
                                                   filter),
        filter);
    if (path.isEmpty())
        return false;
    lumensdk::rememberChooserFolder(QStringLiteral("project"), path);
    // Save As onto the very file read only in part is a save over it.
    if (m_readInPart && !m_projectPath.isEmpty() && QFileInfo::exists(path)
        && QFileInfo(path).canonicalFilePath() == QFileInfo(m_projectPath).canonicalFilePath()
        && askBeforeOverwritingPartlyRead() != ChangedOnDiskAnswer::Overwrite)
        return false;
    QString error;
    if (!saveProject(path, &error)) {
        report(tx("保存失败", "Save failed"), {error});
        return false;
    }
    return true;
}
