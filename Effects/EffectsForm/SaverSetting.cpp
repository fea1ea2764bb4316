#include "SaverSetting.h"

#include "CTabWidget.h"
#include "EffectScheduleListWidget.h"
#include "Effectsform.h"
#include "EffectsFormXml.h"
#include "LanguageNotifier.h"
#include "QueueXml.h"
#include "SaveLeftovers.h"
#include "ScheduleJson.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>

namespace {

// Takes the document in large blocks and writes each to the save file, which
// runs unbuffered under it. A block the disk takes only in part is written
// on until the system refuses with its reason ("No space left on device");
// QFileDevice's own buffer drops that reason after a short write and says
// "Unknown error".
class BlockSink : public QIODevice
{
public:
    explicit BlockSink(QFileDevice* file)
        : m_file(file)
    {
        m_block.reserve(kBlockBytes);
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    // Writes what is held; false (failure() says why) when the file refused.
    bool drain()
    {
        if (!m_failure.isEmpty())
            return false;
        qint64 done = 0;
        while (done < m_block.size()) {
            const qint64 n = m_file->write(m_block.constData() + done, m_block.size() - done);
            if (n <= 0) {
                m_failure = m_file->errorString();
                m_block.clear();
                return false;
            }
            done += n;
        }
        m_block.clear();
        return true;
    }
    QString failure() const { return m_failure; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (!m_failure.isEmpty())
            return -1;
        m_block.append(data, int(len));
        if (m_block.size() >= kBlockBytes && !drain())
            return -1;
        return len;
    }

private:
    static constexpr int kBlockBytes = 256 * 1024;
    QFileDevice* m_file;
    QByteArray m_block;
    QString m_failure;
};

struct OpenDocument
{
    std::unique_ptr<QSaveFile> file;
    std::unique_ptr<BlockSink> sink;
    std::unique_ptr<QXmlStreamWriter> writer;
    QString path;
    // When an earlier save of the file started that never ended; -1: none.
    qint64 unfinishedSince = -1;
};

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

QXmlStreamWriter* SaverSetting::SaveProperty(const QString& path, bool close, QString* error)
{
    OpenDocument& doc = openDocument();
    if (doc.file) {
        qWarning().noquote() << "[effects] SaveProperty: the document for" << doc.path << "was never closed; dropped";
        DiscardProperty();
    }
    doc.writer.reset();

    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString text = tr2("无法写入工程文件 %1：%2", "The project file %1 cannot be written: %2")
                                 .arg(path, file->errorString());
        qWarning().noquote() << "[effects] SaveProperty:" << text;
        setError(error, text);
        return nullptr;
    }
    doc.file = std::move(file);
    doc.path = path;
    doc.unfinishedSince = saveleftovers::beginSave(path);
    doc.sink = std::make_unique<BlockSink>(doc.file.get());
    doc.writer = std::make_unique<QXmlStreamWriter>(doc.sink.get());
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

bool SaverSetting::CloseProperty(QString* error)
{
    OpenDocument& doc = openDocument();
    if (!doc.file || !doc.writer) {
        setError(error, tr2("没有打开的工程文件。", "No project file is open for writing."));
        return false;
    }
    doc.writer->writeEndDocument(); // closes the root and whatever is still open
    bool ok = !doc.writer->hasError() && doc.sink->drain();
    QString text;
    if (!ok) {
        const QString why = doc.sink->failure().isEmpty() ? doc.file->errorString() : doc.sink->failure();
        text = tr2("写入工程文件 %1 失败：%2", "Writing the project file %1 failed: %2").arg(doc.path, why);
        doc.file->cancelWriting();
        doc.file->commit();
    } else if (!doc.file->commit()) {
        ok = false;
        text = tr2("保存工程文件 %1 失败：%2", "Saving the project file %1 failed: %2")
                   .arg(doc.path, doc.file->errorString());
    }
    doc.writer->setDevice(nullptr);
    doc.sink.reset();
    doc.file.reset();
    saveleftovers::endSave(doc.path);
    if (ok && doc.unfinishedSince >= 0)
        saveleftovers::removeLeftovers(doc.path, doc.unfinishedSince);
    if (!ok) {
        qWarning().noquote() << "[effects] CloseProperty:" << text;
        setError(error, text);
    }
    return ok;
}

void SaverSetting::DiscardProperty()
{
    OpenDocument& doc = openDocument();
    if (doc.writer)
        doc.writer->setDevice(nullptr);
    if (doc.file) {
        doc.file->cancelWriting();
        saveleftovers::endSave(doc.path);
    }
    doc.sink.reset();
    doc.file.reset(); // an uncommitted QSaveFile leaves the target alone
    doc.writer.reset();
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
    if (!file.open(QIODevice::ReadOnly)) {
        const QString text = tr2("无法打开工程文件 %1：%2", "The project file %1 cannot be opened: %2")
                                 .arg(path, file.errorString());
        qWarning().noquote() << "[effects] ReadProperty:" << text;
        setError(error, text);
        return false;
    }
    const QByteArray data = file.readAll();
    file.close();

    // One pass over the root's children: which sections are there, and
    // whether the XML holds to the end.
    QXmlStreamReader scan(data);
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
    bool hasPanel = false, hasQueue = false, hasSchedule = false;
    for (;;) {
        scan.readNext();
        if (scan.atEnd() || scan.hasError() || scan.isEndElement())
            break;
        if (!scan.isStartElement())
            continue;
        const QStringRef name = scan.name();
        hasPanel = hasPanel || name == EffectsFormXml::Section;
        hasQueue = hasQueue || name == QueueXml::Section;
        hasSchedule = hasSchedule || name == ScheduleJson::Section;
        scan.skipCurrentElement();
    }
    const bool broken = scan.hasError();

    // The file replaces the open document whole: nothing of it survives in
    // a section this file leaves out or holds empty.
    ClearProperty(notices);

    // Each owner reads its own section from a reader standing on it, so a
    // missing or damaged section never costs another owner its own.
    if (Effectsform* panel = g_effectsform(); panel && hasPanel) {
        QXmlStreamReader r(data);
        if (seekSection(r, EffectsFormXml::Section))
            panel->ReadOutProp(&r, notices);
    }
    if (CTabWidget* queue = g_effectQueueTable(); queue && hasQueue) {
        QXmlStreamReader r(data);
        if (seekSection(r, QueueXml::Section))
            queue->ReadOutProp(&r);
    }
    if (EffectScheduleListWidget* schedule = g_effectScheduleList(); schedule && hasSchedule) {
        QXmlStreamReader r(data);
        if (seekSection(r, ScheduleJson::Section))
            schedule->ReadOutProp(&r, notices);
    }

    if (broken) {
        const QString text = tr2("工程文件 %1 在第 %2 行中断：%3。已读取的部分保留。",
                                 "The project file %1 breaks off at line %2: %3. What was read before is kept.")
                                 .arg(path)
                                 .arg(scan.lineNumber())
                                 .arg(scan.errorString());
        qWarning().noquote() << "[effects] ReadProperty:" << text;
        if (notices)
            *notices << text;
        setError(error, text);
        return false;
    }
    return true;
}
