#include "SaverSetting.h"

#include "AtomicFileWriter.h"
#include "CTabWidget.h"
#include "EffectScheduleListWidget.h"
#include "Effectsform.h"
#include "EffectsFormXml.h"
#include "LanguageNotifier.h"
#include "QueueXml.h"
#include "SaveLeftovers.h"
#include "ReadCuts.h"
#include "RegularFileOpen.h"
#include "ScheduleJson.h"
#include "ScheduleModel.h"
#include "XmlTokenBounds.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <limits>
#include <memory>

namespace {

struct OpenDocument
{
    // The writer's device gathers the XML into large blocks for the
    // unbuffered temporary, so a full disk says why ("No space left on
    // device") for a small document as for a large one.
    std::unique_ptr<lumensdk::AtomicFileWriter> file;
    std::unique_ptr<QXmlStreamWriter> writer;
    QString path;
    // This save's own temporary, noted for the clean-up after a kill.
    saveleftovers::Temporary temporary;
    // Whether that note was made (or handed over to be made).
    bool noted = false;
    // What the document is once whole, for the note the writer makes when
    // it names the temporary for its rename (filled before the commit).
    std::shared_ptr<saveleftovers::Temporary> whole;
    SaverSetting::SaveMode mode = SaverSetting::SaveMode::Waiting;
};

// The scratch copy last written and the note kept for it.
saveleftovers::Temporary& lastScratch()
{
    static saveleftovers::Temporary scratch;
    return scratch;
}

// The temporary as the note records it once the document is whole: where
// the file system keeps no birth time, its size, time and digest are what
// tell it from a user's file that gets its inode after a kill.
void describeWhole(OpenDocument& doc)
{
    doc.temporary.birthNs = doc.file->temporaryBirthNs();
    doc.temporary.digest = doc.file->contentDigest();
    doc.temporary.size = doc.file->writtenSize();
    doc.temporary.modifiedNs = doc.file->temporaryModifiedNs();
    doc.temporary.changedNs = doc.file->temporaryChangedNs();
    if (doc.whole)
        *doc.whole = doc.temporary;
}

OpenDocument& openDocument()
{
    static OpenDocument doc;
    return doc;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString tr2(const char* chinese, const char* english)
{
    return lumensdk::isChineseLanguage() ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

// Moves the reader onto the start element of the root's first child called
// section. False when the root has no such child or the XML breaks off
// before it.
bool seekSection(QXmlStreamReader& r, QLatin1String section)
{
    while (!r.atEnd() && !(r.isStartElement() && r.name() == EffectsFormXml::Root))
        r.readNext();
    if (r.atEnd())
        return false;
    for (;;) {
        r.readNext();
        if (r.atEnd() || r.hasError())
            return false;
        if (r.isEndElement())
            return false; // the root's end
        if (!r.isStartElement())
            continue;
        if (r.name() == section)
            return true;
        r.skipCurrentElement();
    }
}

} // namespace

QXmlStreamWriter* SaverSetting::SaveProperty(const QString& path, bool close, QString* error, SaveMode mode,
                                             bool programsOwnFile)
{
    OpenDocument& doc = openDocument();
    if (doc.file) {
        qWarning().noquote() << "[effects] SaveProperty: the document for" << doc.path << "was never closed; dropped";
        DiscardProperty();
    }
    doc.writer.reset();

    auto file = std::make_unique<lumensdk::AtomicFileWriter>(path);
    // A copy kept aside is nobody's file: written in place, never synced.
    file->setScratch(mode == SaveMode::Scratch);
    file->setProgramsOwnFile(programsOwnFile && mode != SaveMode::Scratch);
    if (!file->open()) {
        const QString text = tr2("无法写入工程文件 %1：%2", "The project file %1 cannot be written: %2")
                                 .arg(path, file->errorString());
        qWarning().noquote() << "[effects] SaveProperty:" << text;
        setError(error, text);
        return nullptr;
    }
    doc.file = std::move(file);
    doc.path = path;
    doc.mode = mode;
    doc.temporary = {doc.file->temporaryPath(), doc.file->temporaryDevice(), doc.file->temporaryInode(),
                     doc.file->temporaryBirthNs()};
    doc.temporary.generation = doc.file->temporaryGeneration();
    doc.whole = std::make_shared<saveleftovers::Temporary>();
    // A named temporary is noted before the first byte, so a kill at any
    // point leaves a note. An unnamed one leaves nothing until the system
    // links it for the rename: it is noted when the document is whole.
    doc.noted = true;
    if (!doc.temporary.path.isEmpty()) {
        if (mode == SaveMode::Later) {
            const saveleftovers::Temporary temporary = doc.temporary;
            lumensdk::runAfterLaterCommits([path, temporary] { saveleftovers::beginSave(path, temporary); });
        } else {
            saveleftovers::beginSave(path, doc.temporary);
        }
    }
    if (mode != SaveMode::Scratch) {
        // The name the temporary gets for its rename is noted before it is
        // made, and again with its change time once it is: a kill at any
        // point leaves only what the note names.
        const saveleftovers::Temporary opened = doc.temporary;
        const std::shared_ptr<const saveleftovers::Temporary> whole = doc.whole;
        doc.file->setNoteBeforeRename([path, opened, whole](const QString& name, quint64 device, quint64 inode,
                                                            qint64 size, qint64 changedNs) {
            saveleftovers::Temporary temporary = opened;
            // The content's digest, kept for a file system that gives no
            // generation number and keeps whole seconds.
            temporary.digest = whole->digest;
            temporary.path = name;
            temporary.device = device;
            temporary.inode = inode;
            temporary.size = changedNs != 0 ? size : -1;
            temporary.changedNs = changedNs;
            saveleftovers::beginSave(path, temporary);
            if (changedNs != 0 && SaverSetting::namedForTests())
                SaverSetting::namedForTests()(name);
        });
    }
    doc.writer = std::make_unique<QXmlStreamWriter>(doc.file->device());
    doc.writer->setCodec("UTF-8");
    doc.writer->setAutoFormatting(true);
    doc.writer->setAutoFormattingIndent(4);
    doc.writer->writeStartDocument();
    doc.writer->writeStartElement(EffectsFormXml::Root);
    writeEffectDocument(doc.writer.get());

    if (close && !CloseProperty(error))
        return nullptr;
    return doc.writer.get();
}

void SaverSetting::writeEffectDocument(QXmlStreamWriter* writer)
{
    if (!writer)
        return;
    if (Effectsform* panel = g_effectsform())
        panel->WriteInProp(writer);
    if (CTabWidget* queue = g_effectQueueTable())
        queue->WriteInProp(writer);
    if (EffectScheduleListWidget* schedule = g_effectScheduleList())
        schedule->WriteInProp(writer);
}

bool SaverSetting::CloseProperty(QString* error,
                                 const std::function<void(const saveleftovers::Temporary& whole)>& beforeRename)
{
    OpenDocument& doc = openDocument();
    if (!doc.file || !doc.writer) {
        setError(error, tr2("没有打开的工程文件。", "No project file is open for writing."));
        return false;
    }
    doc.writer->writeEndDocument(); // closes the root and whatever is still open
    bool ok = !doc.writer->hasError() && doc.file->flush();
    doc.writer->setDevice(nullptr); // the device goes with the commit or the cancel
    const bool scratch = doc.mode == SaveMode::Scratch;
    if (ok) {
        describeWhole(doc);
        // An unnamed temporary is noted by the writer when it names it.
        if (!doc.temporary.path.isEmpty())
            saveleftovers::beginSave(doc.path, doc.temporary);
        if (beforeRename)
            beforeRename(doc.temporary);
        if (beforeCommitForTests())
            beforeCommitForTests()();
    }
    QString text;
    if (!ok) {
        const QString why = doc.file->errorString().isEmpty() ? QStringLiteral("unknown error") : doc.file->errorString();
        text = tr2("写入工程文件 %1 失败：%2", "Writing the project file %1 failed: %2").arg(doc.path, why);
        doc.file->cancel();
    } else if (!doc.file->commit()) {
        ok = false;
        text = tr2("保存工程文件 %1 失败：%2", "Saving the project file %1 failed: %2")
                   .arg(doc.path, doc.file->errorString());
    }
    doc.file.reset();
    if (scratch && ok) {
        // The copy's note stays while the copy does: its caller ends both.
        lastScratch() = doc.temporary;
    } else if (doc.noted) {
        saveleftovers::endSave(doc.path, doc.temporary);
    }
    doc.temporary = {};
    doc.noted = false;
    if (ok && !scratch)
        saveleftovers::removeLeftovers(doc.path);
    if (!ok) {
        qWarning().noquote() << "[effects] CloseProperty:" << text;
        setError(error, text);
    }
    return ok;
}

bool SaverSetting::ClosePropertyLater(QObject* context, std::function<void(bool ok, const QString& error)> done,
                                      std::function<void(bool ok)> afterOnWriterThread, QString* error)
{
    OpenDocument& doc = openDocument();
    if (!doc.file || !doc.writer) {
        setError(error, tr2("没有打开的工程文件。", "No project file is open for writing."));
        return false;
    }
    doc.writer->writeEndDocument();
    const bool written = !doc.writer->hasError() && doc.file->flush();
    doc.writer->setDevice(nullptr);
    if (!written) {
        const QString why = doc.file->errorString().isEmpty() ? QStringLiteral("unknown error") : doc.file->errorString();
        const QString text = tr2("写入工程文件 %1 失败：%2", "Writing the project file %1 failed: %2").arg(doc.path, why);
        doc.file->cancel();
        doc.file.reset();
        // Its note may still be on its way to the writers' thread.
        const QString path = doc.path;
        const saveleftovers::Temporary temporary = doc.temporary;
        lumensdk::runAfterLaterCommits([path, temporary] { saveleftovers::endSave(path, temporary); });
        doc.temporary = {};
        doc.noted = false;
        qWarning().noquote() << "[effects] CloseProperty:" << text;
        setError(error, text);
        return false;
    }
    describeWhole(doc);
    const QString path = doc.path;
    const saveleftovers::Temporary temporary = doc.temporary;
    // Made there before the rename, which comes next there (an unnamed
    // temporary is noted by the writer when it names it).
    if (!temporary.path.isEmpty())
        lumensdk::runAfterLaterCommits([path, temporary] { saveleftovers::beginSave(path, temporary); });
    doc.noted = false;
    doc.file->commitLater(
        context,
        [done, path](bool ok, const QString& why) {
            if (done)
                done(ok, ok ? QString()
                            : tr2("保存工程文件 %1 失败：%2", "Saving the project file %1 failed: %2").arg(path, why));
        },
        [path, temporary, afterOnWriterThread](bool ok, const QString& why) {
            saveleftovers::endSave(path, temporary);
            if (ok)
                saveleftovers::removeLeftovers(path);
            else
                qWarning().noquote() << "[effects] CloseProperty:" << path << why;
            if (afterOnWriterThread)
                afterOnWriterThread(ok);
        });
    doc.file.reset();
    doc.temporary = {};
    return true;
}

void SaverSetting::DiscardProperty()
{
    OpenDocument& doc = openDocument();
    if (doc.writer)
        doc.writer->setDevice(nullptr);
    if (doc.file) {
        doc.file->cancel(); // the target stays as it was
        if (doc.noted && doc.temporary.path.isEmpty() && lumensdk::laterCommitsPending()) {
            // Its note may still be on its way to the writers' thread.
            const QString path = doc.path;
            const saveleftovers::Temporary temporary = doc.temporary;
            lumensdk::runAfterLaterCommits([path, temporary] { saveleftovers::endSave(path, temporary); });
        } else if (doc.noted) {
            saveleftovers::endSave(doc.path, doc.temporary);
        }
        doc.temporary = {};
        doc.noted = false;
    }
    doc.file.reset();
    doc.writer.reset();
}

std::function<void()>& SaverSetting::beforeCommitForTests()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void(const QString& name)>& SaverSetting::namedForTests()
{
    static std::function<void(const QString& name)> hook;
    return hook;
}

saveleftovers::Temporary SaverSetting::lastScratchCopy()
{
    return lastScratch();
}

QXmlStreamWriter* SaverSetting::currentWriter()
{
    OpenDocument& doc = openDocument();
    return doc.file ? doc.writer.get() : nullptr;
}

void SaverSetting::ClearProperty(QStringList* notices)
{
    // The queue first: a live cell hands the output back to the default
    // stack, which the panel then empties.
    if (CTabWidget* queue = g_effectQueueTable())
        queue->model()->resetForRead();
    if (EffectScheduleListWidget* schedule = g_effectScheduleList())
        schedule->model()->clearRows();
    if (Effectsform* panel = g_effectsform())
        panel->clearProjectSettings(notices);
}

bool SaverSetting::ReadProperty(const QString& path, QStringList* notices, QString* error)
{
    QFile file(path);
    // Only a regular file, opened without waiting: a FIFO would hold the
    // window for good.
    QString why;
    if (!lumensdk::openRegularFile(&file, -1, &why)) {
        const QString text = tr2("无法打开工程文件 %1：%2", "The project file %1 cannot be opened: %2")
                                 .arg(path, why);
        qWarning().noquote() << "[effects] ReadProperty:" << text;
        setError(error, text);
        return false;
    }
    // Mapped, not copied: the file stays open (and mapped) while it is read.
    const qint64 fileSize = file.size();
    uchar* mapped = fileSize > 0 && fileSize < std::numeric_limits<int>::max() ? file.map(0, fileSize) : nullptr;
    QByteArray data = mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), int(fileSize))
                             : file.readAll();

    // Before any XML reader builds them: every token held to what a reader
    // keeps, the schedule's list to what the program writes. A note of
    // 95 MB or millions of rows cost a scan of their bytes, not a decoded
    // copy per reader.
    xmltokens::Result bounds;
    {
        const QVector<xmltokens::OwnedText> owned{
            {QByteArray(ScheduleJson::Section.data(), ScheduleJson::Section.size()),
                QByteArray(ScheduleJson::Rows.data(), ScheduleJson::Rows.size()), &ScheduleModel::boundRowsText}};
        data = xmltokens::bound(data, xmltokens::kMaxTokenChars, owned, &bounds);
        if (bounds.cut > 0) {
            // Names are cut at their own, shorter bound: both are said.
            const QString text = tr2("工程文件 %1 中有 %2 个名称或文本超过读取上限（名称 %6 个字符，文本 %3 个字符；第一个在第 %4 行，最长 %5 个字符），已截断。",
                                     bounds.cut == 1
                                         ? "%2 name or text in the project file %1 was longer than a reader keeps (names "
                                           "%6 characters, texts %3 characters; at line %4, %5 characters long) and was "
                                           "cut."
                                         : "%2 names or texts in the project file %1 were longer than a reader keeps (names "
                                           "%6 characters, texts %3 characters; the first at line %4, the longest %5 "
                                           "characters) and were cut.")
                                     .arg(path)
                                     .arg(bounds.cut)
                                     .arg(xmltokens::kMaxTokenChars)
                                     .arg(bounds.firstLine)
                                     .arg(bounds.longest)
                                     .arg(xmltokens::kMaxNameChars);
            qWarning().noquote() << "[effects] ReadProperty:" << text;
            lumensdk::noteReadCut();
            if (notices)
                *notices << text;
        }
    }

    // One pass over the root's children: which sections are there, and
    // whether the XML holds to the end. The scanning reader is gone before
    // the sections are read: each reader holds the decoded document and its
    // largest text, and two of them alive at once cost ten times a file of
    // one huge text.
    bool hasPanel = false, hasQueue = false, hasSchedule = false;
    int further[3] = {0, 0, 0}; // panel, queue, schedule
    bool broken = false;
    qint64 brokenLine = 0;
    QString brokenError;
    {
        // From a device, not the array: the reader then decodes a piece at
        // a time instead of a UTF-16 copy of the whole document.
        QBuffer device(&data);
        device.open(QIODevice::ReadOnly);
        QXmlStreamReader scan(&device);
        while (!scan.atEnd() && !(scan.isStartElement() && scan.name() == EffectsFormXml::Root))
            scan.readNext();
        if (scan.atEnd()) {
            const QString text = scan.hasError()
                                     ? tr2("工程文件 %1 不是有效的 XML：%2", "The project file %1 is not valid XML: %2")
                                           .arg(path, scan.errorString())
                                     : tr2("工程文件 %1 中没有效果文档。", "The project file %1 holds no effect document.")
                                           .arg(path);
            qWarning().noquote() << "[effects] ReadProperty:" << text;
            setError(error, text);
            return false;
        }
        for (;;) {
            scan.readNext();
            if (scan.atEnd() || scan.hasError() || scan.isEndElement())
                break;
            if (!scan.isStartElement())
                continue;
            const QStringRef name = scan.name();
            // Each owner reads the first of its sections; a further one is
            // counted, told and not read.
            further[0] += hasPanel && name == EffectsFormXml::Section;
            further[1] += hasQueue && name == QueueXml::Section;
            further[2] += hasSchedule && name == ScheduleJson::Section;
            hasPanel = hasPanel || name == EffectsFormXml::Section;
            hasQueue = hasQueue || name == QueueXml::Section;
            hasSchedule = hasSchedule || name == ScheduleJson::Section;
            scan.skipCurrentElement();
        }
        broken = scan.hasError();
        brokenLine = scan.lineNumber();
        brokenError = scan.errorString();
    }

    // The file replaces the open document whole: nothing of it survives in
    // a section this file leaves out or holds empty.
    ClearProperty(notices);

    // Each owner reads its own section from a reader standing on it, so a
    // missing or damaged section never costs another owner its own.
    if (Effectsform* panel = g_effectsform(); panel && hasPanel) {
        QBuffer device(&data);
        device.open(QIODevice::ReadOnly);
        QXmlStreamReader r(&device);
        if (seekSection(r, EffectsFormXml::Section))
            panel->ReadOutProp(&r, notices);
    }
    if (CTabWidget* queue = g_effectQueueTable(); queue && hasQueue) {
        QBuffer device(&data);
        device.open(QIODevice::ReadOnly);
        QXmlStreamReader r(&device);
        if (seekSection(r, QueueXml::Section))
            queue->ReadOutProp(&r);
    }
    if (EffectScheduleListWidget* schedule = g_effectScheduleList(); schedule && hasSchedule) {
        QBuffer device(&data);
        device.open(QIODevice::ReadOnly);
        QXmlStreamReader r(&device);
        if (seekSection(r, ScheduleJson::Section))
            schedule->ReadOutProp(&r, notices);
    }

    const struct
    {
        const char* zh;
        const char* one;
        const char* many;
    } furtherTexts[3] = {
        {"工程中有 %1 个多余的效果面板部分，未读取（只读取第一个）。",
            "%1 further effects panel section of the project was not read (only the first is read).",
            "%1 further effects panel sections of the project were not read (only the first is read)."},
        {"工程中有 %1 个多余的效果队列部分，未读取（只读取第一个）。",
            "%1 further effect queue section of the project was not read (only the first is read).",
            "%1 further effect queue sections of the project were not read (only the first is read)."},
        {"工程中有 %1 个多余的排程部分，未读取（只读取第一个）。",
            "%1 further schedule section of the project was not read (only the first is read).",
            "%1 further schedule sections of the project were not read (only the first is read)."},
    };
    for (int i = 0; i < 3; ++i) {
        if (further[i] == 0)
            continue;
        lumensdk::noteReadCut();
        const QString text = tr2(furtherTexts[i].zh, further[i] == 1 ? furtherTexts[i].one : furtherTexts[i].many)
                                 .arg(further[i]);
        qWarning().noquote() << "[effects] ReadProperty:" << path << ":" << text;
        if (notices)
            *notices << text;
    }

    if (broken && bounds.damagedLine > 0) {
        // The bytes stop being UTF-8 there: the project's open names every
        // section that was not read, this one's included.
        qWarning().noquote() << "[effects] ReadProperty:" << path << "read up to line" << bounds.damagedLine
                             << "where its bytes stop being UTF-8";
        return true;
    }
    if (broken) {
        const QString text = tr2("工程文件 %1 在第 %2 行中断：%3。已读取的部分保留。",
                                 "The project file %1 breaks off at line %2: %3. What was read before is kept.")
                                 .arg(path)
                                 .arg(brokenLine)
                                 .arg(brokenError);
        qWarning().noquote() << "[effects] ReadProperty:" << text;
        if (notices)
            *notices << text;
        setError(error, text);
        return false;
    }
    return true;
}
