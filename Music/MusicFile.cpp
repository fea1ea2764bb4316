// The music timeline's section "Music_Effect": the ".madsm" files and the
// project file's music section.

#include "Music.h"
#include "FileFilters.h"

#include "AtomicFileWriter.h"
#include "ChooserFolder.h"
#include "FileFilterText.h"
#include "SaveFileDialog.h"

#include "EffectPalyThread.h"
#include "Effectsform.h"
#include "MapRender.h"
#include "MusicTrackTabs.h"
#include "MusicTracks.h"
#include "NewerParts.h"
#include "RItemXml.h"
#include "StackXml.h"
#include "ReadableFile.h"
#include "ReadCuts.h"
#include "RegularFileOpen.h"
#include "ScheduleJson.h"
#include "SkippedElements.h"
#include "XmlTokenBounds.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "ui_Music.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>

// Element and attribute names of the section, declared once.
// The longest path the system opens (PATH_MAX bytes): a longer music path
// names no file, and is refused before it is copied, logged or shown.
constexpr int kMaxMusicPathChars = 4096;

namespace MusicXml {
const QLatin1String Root("Effect");
const QLatin1String Section("Music_Effect");
const QLatin1String Version("version");
const QLatin1String VersionValue("0x01000000");
const QLatin1String Track("Music_Render");
const QLatin1String Serial("Serial");
const QLatin1String Volume("Volume");
const QLatin1String MusicPath("MusicPath");
const QLatin1String Item("MEffect");
const QLatin1String PlayTime("PlayTime");
const QLatin1String Link("Link");
const QLatin1String Layer("RItem");
} // namespace MusicXml

namespace {

// What this version reads of a timeline file: its section and the
// attributes of its own elements (a layer's settings are its plug-in's).
const lumensdk::NewerParts::Known& knownTimelineParts()
{
    static const lumensdk::NewerParts::Known known{
        {MusicXml::Section},
        {{MusicXml::Root, {}},
         {MusicXml::Section, {MusicXml::Version}},
         {MusicXml::Track, {MusicXml::Serial, MusicXml::Volume, MusicXml::MusicPath}},
         {MusicXml::Item, {MusicXml::PlayTime, StackXml::Num, MusicXml::Link}},
         {MusicXml::Layer, {RItemXml::RType, RItemXml::VRType, RItemXml::MapPos}}},
        MusicXml::Layer};
    return known;
}

// What a newer version wrote into a timeline file that this one does not
// read, told as the project's open tells it.
QStringList newerPartsOf(const QString& path)
{
    QFile file(path);
    if (!lumensdk::openRegularFile(&file, -1))
        return {};
    xmltokens::BoundedFile bounded(&file, ScheduleJson::projectPassOvers());
    QXmlStreamReader reader(bounded.device());
    lumensdk::NewerParts newer(knownTimelineParts(), lumensdk::NewerParts::Called::File);
    while (!reader.atEnd()) {
        reader.readNext();
        newer.take(reader);
    }
    return newer.notices();
}

} // namespace

namespace musicfile {
// A text for the user in the interface's language.
QString text(const char* zh, const char* en)
{
    const bool chinese = !topLevel() || topLevel()->language != 2;
    return chinese ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

// Decimal attribute; a missing or non-numeric one counts as 0.
int intAttribute(const QXmlStreamReader& r, QLatin1String name)
{
    bool ok = false;
    const int v = r.attributes().value(name).toString().trimmed().toInt(&ok);
    return ok ? v : 0;
}
} // namespace musicfile

void Music::WriteMusicEffect(QXmlStreamWriter* writer)
{
    WriteMusicSection(writer);
}

bool Music::ProjectHasMusicTracks(const QString& path)
{
    QFile file(path);
    if (!lumensdk::openRegularFile(&file, -1))
        return false;
    // The project's read tells what was cut.
    xmltokens::BoundedFile bounded(&file, ScheduleJson::projectPassOvers());
    QXmlStreamReader reader(bounded.device());
    bool inSection = false;
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (reader.name() == MusicXml::Section)
                inSection = true;
            else if (inSection && reader.name() == MusicXml::Track)
                return true;
        } else if (inSection && reader.isEndElement() && reader.name() == MusicXml::Section) {
            return false;
        }
    }
    return false;
}

void Music::WriteMusicSection(QXmlStreamWriter* writer)
{
    if (!writer)
        return;
    writer->writeStartElement(MusicXml::Section);
    writer->writeAttribute(MusicXml::Version, MusicXml::VersionValue);
    if (MusicTrackMap* tracks = musicTracks()) {
        for (auto it = tracks->cbegin(); it != tracks->cend(); ++it) {
            EffectDataManager* track = it.value();
            if (!track || track->items->isEmpty())
                continue;
            writer->writeStartElement(MusicXml::Track);
            writer->writeAttribute(MusicXml::Serial, QString::number(it.key()));
            writer->writeAttribute(MusicXml::Volume, QString::number(track->volume));
            writer->writeAttribute(MusicXml::MusicPath, track->musicPath);
            for (const MusicEffectItem* item : *track->items) {
                writer->writeEmptyElement(MusicXml::Item);
                writer->writeAttribute(MusicXml::PlayTime, QString::number(item->playTime));
                // Adds Num and Link to the open tag, then one RItem per layer;
                // an item never played writes back the layers as read.
                if (item->render)
                    item->render->WriteOutProp(writer);
                else
                    item->kept.write(writer);
            }
            writer->writeEndElement();
        }
    }
    writer->writeEndElement();
}

bool Music::WriteMusicEffectsFile(QString path, QString* error)
{
    lumensdk::AtomicFileWriter file(path);
    if (!file.open()) {
        qDebug() << "failed to open .madL";
        if (error)
            *error = file.errorString();
        return false;
    }
    QXmlStreamWriter writer(file.device());
    writer.setCodec("UTF-8");
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(MusicXml::Root);
    WriteMusicEffect(&writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    if (writer.hasError() || !file.commit()) {
        qWarning().noquote() << "[music] failed to write" << path << ":" << file.errorString();
        if (error)
            *error = file.errorString().isEmpty() ? QStringLiteral("write failed") : file.errorString();
        return false;
    }
    return true;
}

// Audio files share their last folder with the other choosers of audio
// (the music rhythm layer's); timeline files have one of their own.
QString Music::chooserKind(Chooser kind)
{
    return kind == Chooser::Audio ? QStringLiteral("music") : QStringLiteral("music-timeline");
}

QString Music::chooserFolder(Chooser kind) const
{
    return lumensdk::chooserFolder(chooserKind(kind));
}

void Music::on_pushButton_Save_clicked()
{
    const QString filter = lumensdk::fileFilter(lumensdk::file_filters::musicTimeline);
    const QString path = lumensdk::withFilterSuffix(
        chooseSaveFile ? chooseSaveFile()
                       : lumensdk::getSaveFileName(this, tr("Select Music Effects File"), chooserFolder(Chooser::Timeline), filter),
        filter);
    if (path.isEmpty()) {
        qDebug() << "保存音乐特效文件失败";
        return;
    }
    lumensdk::rememberChooserFolder(chooserKind(Chooser::Timeline), path);
    qDebug() << "保存音乐特效文件=" << path;
    // A file this window read only in part loses what was not read when it
    // is written over: the user is asked first.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty() && m_partlyRead.contains(canonical)) {
        const PartlyReadAnswer answer = askBeforeOverwritingPartlyRead(path);
        if (answer == PartlyReadAnswer::Cancel)
            return;
        if (answer == PartlyReadAnswer::SaveAs) {
            on_pushButton_Save_clicked();
            return;
        }
    }
    QString why;
    if (!WriteMusicEffectsFile(path, &why)) {
        qInfo() << "音乐特效文件打开失败";
        notify(musicfile::text("音乐特效文件无法保存：%1", "The music effects file could not be saved: %1").arg(why));
        return;
    }
    m_partlyRead.remove(canonical); // the file holds all there is now
}

Music::PartlyReadAnswer Music::askBeforeOverwritingPartlyRead(const QString& path)
{
    qInfo().noquote() << QStringLiteral("[music] %1 was read only in part; saving over it asks").arg(path);
    if (askOverwritePartlyRead)
        return askOverwritePartlyRead(path);
    // Overwrite, Save As or Cancel, as the project's save over a file read
    // in part: Save As is the default, Escape cancels.
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    musicfile::text("音乐特效文件 %1 只读取了一部分（文件已损坏，或有内容在读取时被跳过）。"
                                    "覆盖它只会写入已读取的内容，其余内容将丢失。",
                                    "The music effects file %1 was read only in part (the file is damaged, or "
                                    "something was skipped when it was read). Overwriting it writes only what was "
                                    "read; the rest is lost.")
                        .arg(QDir::toNativeSeparators(path)),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("ReadInPartMessageBox"));
    QPushButton* overwrite = box.addButton(musicfile::text("覆盖", "Overwrite"), QMessageBox::DestructiveRole);
    QPushButton* saveAs = box.addButton(musicfile::text("另存为……", "Save As..."), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(saveAs);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == overwrite ? PartlyReadAnswer::Overwrite
           : box.clickedButton() == saveAs  ? PartlyReadAnswer::SaveAs
                                            : PartlyReadAnswer::Cancel;
}

void Music::on_pushButton_Open_clicked()
{
    const QString path = chooseOpenFile ? chooseOpenFile()
                                        : QFileDialog::getOpenFileName(this, tr("Select Music Effects File"), chooserFolder(Chooser::Timeline),
                                                                       lumensdk::fileFilter(lumensdk::file_filters::musicTimeline));
    if (path.isEmpty()) {
        qDebug() << "选择音乐特效文件失败";
        return;
    }
    lumensdk::rememberChooserFolder(chooserKind(Chooser::Timeline), path);
    qDebug() << "选择音乐特效文件=" << path;
    QStringList notices;
    const quint64 cutsBefore = lumensdk::readCutCount();
    bool damaged = false;
    if (ReadMusicEffectsFile(path, false, &notices, &damaged)) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        const QStringList newer = newerPartsOf(path);
        notices << newer;
        if (damaged || lumensdk::readCutCount() != cutsBefore || !newer.isEmpty())
            m_partlyRead.insert(canonical);
        else
            m_partlyRead.remove(canonical);
    }
    if (!notices.isEmpty())
        notify(notices.join(QLatin1Char('\n')));
}

void Music::StopTimelineForOpen()
{
    stopMusic();
    if (playThread)
        playThread->SetPlayState(0, currentTrack());
    settle();
    if (m_shown.valid())
        stopShown();
    // The open decides what follows.
    releaseOutputForStart();
}

bool Music::LoadMusicEffects(QString path, QStringList* notices)
{
    return ReadMusicEffectsFile(path, true, notices);
}

bool Music::ReadMusicEffectsFile(const QString& path, bool fromProject, QStringList* notices, bool* damaged)
{
    if (damaged)
        *damaged = false;
    QFile file(path);
    // Only a regular file is opened: a FIFO would hold the window for good.
    QString why;
    bool ok = file.exists() && lumensdk::isReadableRegularFile(path, -1, &why)
              && lumensdk::openRegularFile(&file, -1, &why);
    if (!why.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[music] %1 not opened: %2").arg(path, why);
        if (notices)
            *notices << musicfile::text("音乐特效文件 %1 无法读取。", "The music effects file %1 cannot be read.").arg(path);
    }
    // Every token held to what a reader keeps before any XML reader builds
    // it, the window's first look included (an attribute of a gigabyte
    // costs a scan of its bytes, not gigabytes of text).
    std::unique_ptr<xmltokens::BoundedFile> bounded;
    if (ok)
        bounded = std::make_unique<xmltokens::BoundedFile>(&file, ScheduleJson::projectPassOvers());
    if (ok && !fromProject) {
        // A file of the window's own Open replaces the timeline only when it
        // holds one: an empty, foreign or broken file leaves it as it is.
        QXmlStreamReader scan(bounded->device());
        bool found = false;
        while (!scan.atEnd() && !scan.hasError() && !found)
            found = scan.readNext() == QXmlStreamReader::StartElement && scan.name() == MusicXml::Section;
        bounded->device()->seek(0);
        if (!found) {
            qWarning().noquote() << QStringLiteral("[music] %1 holds no music timeline%2")
                                        .arg(path, scan.hasError() ? QStringLiteral(": ") + scan.errorString() : QString());
            if (notices)
                *notices << musicfile::text("文件 %1 中没有音乐时间线，时间线保持不变。",
                                            "The file %1 holds no music timeline; the timeline is unchanged.")
                                .arg(path);
            return false;
        }
    }
    if (ok) {
        // The music stops as a command (no automatic restart while the
        // tracks are replaced). A project open then leaves the panel's
        // output alone and starts nothing; the window's own Open clears the
        // output when previewing and restarts the preview on track 0.
        stopMusic();
        if (playThread)
            playThread->SetPlayState(0, currentTrack());
        settle();
        ClearAllTracks(!fromProject);

        const xmltokens::Result& cuts = bounded->result();
        if (cuts.cut > 0 && !fromProject) {
            // A project's own read has told it for the whole file.
            lumensdk::noteReadCut();
            qWarning().noquote() << QStringLiteral("[music] %1: %2 names or texts longer than a reader keeps (names %4 "
                                                   "characters, texts %3) were cut")
                                        .arg(path)
                                        .arg(cuts.cut)
                                        .arg(xmltokens::kMaxTokenChars)
                                        .arg(xmltokens::kMaxNameChars);
            if (notices)
                *notices << musicfile::text("音乐特效文件中有 %1 个名称或文本超过读取上限（名称 %4 个字符，文本 %2 个字符；第一个在第 %3 行），已截断。",
                                            cuts.cut == 1
                                                ? "%1 name or text in the music effects file was longer than a reader "
                                                  "keeps (names %4 characters, texts %2 characters; at line %3) and was "
                                                  "cut."
                                                : "%1 names or texts in the music effects file were longer than a reader "
                                                  "keeps (names %4 characters, texts %2 characters; the first at line %3) "
                                                  "and were cut.")
                                .arg(cuts.cut)
                                .arg(xmltokens::kMaxTokenChars)
                                .arg(cuts.firstLine)
                                .arg(xmltokens::kMaxNameChars);
        }
        QXmlStreamReader reader(bounded->device());
        bool inSection = false;
        EffectDataManager* track = nullptr;
        int trackKey = -1;
        int itemsRead = 0;
        QMap<int, int> itemsSkipped; // by track
        int skippedForFile = 0;
        // Each kind is told once, however often it comes.
        lumensdk::SkippedElements unknown("[music]", "unknown element in the music timeline:");
        lumensdk::SkippedElements noTrack("[music]", "track that is not one of the 50 tracks:");
        lumensdk::SkippedElements strayLayers("[music]", "layer outside an item:");
        // The layer run stops on the token after an item, which this loop
        // then takes as it is.
        bool pending = false;
        while (!reader.atEnd() && !reader.hasError()) {
            if (!pending)
                reader.readNext();
            pending = false;
            if (reader.isEndElement() && reader.name() == MusicXml::Section)
                inSection = false; // the project's other sections are not the timeline's
            if (!reader.isStartElement())
                continue;
            const QStringRef name = reader.name();
            if (name == MusicXml::Section) {
                inSection = true;
            } else if (inSection && name != MusicXml::Track && name != MusicXml::Item && name != MusicXml::Layer) {
                // Skipped alone: the tracks and items after it are read.
                unknown.add(name.toString());
                reader.skipCurrentElement();
            } else if (inSection && name == MusicXml::Track) {
                const int serial = musicfile::intAttribute(reader, MusicXml::Serial);
                MusicTrackMap* tracks = musicTracks();
                track = tracks ? tracks->value(serial) : nullptr;
                trackKey = track ? serial : -1;
                if (!track) {
                    // Its items go with it, not to the track before.
                    noTrack.add(QString::number(serial));
                    reader.skipCurrentElement();
                    continue;
                }
                const QStringRef mediaRef = reader.attributes().value(MusicXml::MusicPath);
                if (mediaRef.size() > kMaxMusicPathChars) {
                    qWarning().noquote() << QStringLiteral("[music] track %1: a music path of %2 characters names no file; skipped")
                                                .arg(serial)
                                                .arg(mediaRef.size());
                    lumensdk::noteReadCut();
                    if (notices)
                        *notices << musicfile::text("音乐轨道 %1 的音乐文件路径长达 %2 个字符，不是可用的路径，已跳过。",
                                                    "The music file path of track %1 is %2 characters long, which "
                                                    "names no file; it was skipped.")
                                        .arg(serial)
                                        .arg(mediaRef.size());
                    track->musicPath.clear();
                    std::lock_guard<std::mutex> lock(musicTracksMutex());
                    track->volume = musicfile::intAttribute(reader, MusicXml::Volume);
                    continue;
                }
                const QString media = mediaRef.toString();
                // A path that names a FIFO, a device or a folder would hold
                // the media player for good: it is not taken. A file that is
                // not there (yet) stays named.
                if (musicfile::refusedMedia(media)) {
                    lumensdk::noteReadCut();
                    if (notices)
                        *notices << musicfile::text("音乐轨道 %1 的音乐文件 %2 无法使用，已跳过。",
                                                    "The music file %2 of track %1 cannot be used and was skipped.")
                                        .arg(serial)
                                        .arg(media);
                    track->musicPath.clear();
                } else {
                    track->musicPath = media;
                }
                std::lock_guard<std::mutex> lock(musicTracksMutex());
                track->volume = musicfile::intAttribute(reader, MusicXml::Volume);
            } else if (inSection && name == MusicXml::Item && track
                       && (track->items->size() >= kMaxMusicItemsPerTrack || itemsRead >= kMaxMusicItemsPerFile)) {
                // Past the caps: the item and its layers are passed over
                // unbuilt.
                if (track->items->size() >= kMaxMusicItemsPerTrack)
                    ++itemsSkipped[trackKey];
                else
                    ++skippedForFile;
                reader.skipCurrentElement();
                reader.readNext();
                while (!reader.atEnd() && !reader.hasError()
                       && !(reader.isStartElement() && reader.name() != MusicXml::Layer)
                       && !reader.isEndElement()) {
                    if (reader.isStartElement())
                        reader.skipCurrentElement();
                    reader.readNext();
                }
                pending = true;
            } else if (inSection && name == MusicXml::Item && track) {
                ++itemsRead;
                auto* item = new MusicEffectItem;
                item->playTime = qMax(0, musicfile::intAttribute(reader, MusicXml::PlayTime));
                const QStringList links =
                    reader.attributes().value(MusicXml::Link).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
                // The item's layers are the RItem siblings after the tag.
                // Nothing of ours goes inside it: what a newer or
                // hand-edited file put there is told as unknown, not
                // dropped at the next save unsaid.
                while (!reader.atEnd() && !reader.hasError()) {
                    reader.readNext();
                    if (reader.isEndElement())
                        break;
                    if (reader.isStartElement()) {
                        unknown.add(reader.name().toString());
                        reader.skipCurrentElement();
                    } else if (reader.isCharacters() && !reader.isWhitespace()) {
                        unknown.add(QStringLiteral("text inside ") + MusicXml::Item);
                    }
                }
                // The layers are kept as read; the item builds them when it
                // first plays.
                reader.readNext();
                item->kept.read(&reader, links);
                {
                    std::lock_guard<std::mutex> lock(musicTracksMutex());
                    track->items->append(item);
                }
                trackTabs->tabBar()->setTabTextColor(trackKey, QColor(ThemeManager::accentTextColor()));
                pending = true;
            } else if (inSection && name == MusicXml::Item) {
                unknown.add(name.toString() + QStringLiteral(" outside a track"));
                reader.skipCurrentElement();
            } else if (inSection && name == MusicXml::Layer) {
                strayLayers.add(name.toString());
                reader.skipCurrentElement();
            }
        }
        if (noTrack.count() > 0) {
            noTrack.logTotal();
            if (notices)
                *notices << (noTrack.count() == 1
                                 ? musicfile::text("音乐轨道 %1 不存在，已跳过。", "Music track %1 does not exist and was skipped.")
                                       .arg(noTrack.first())
                                 : musicfile::text("%1 个音乐轨道不存在（第一个是 %2），已跳过。",
                                                   "%1 music tracks do not exist (the first: %2) and were skipped.")
                                       .arg(noTrack.count())
                                       .arg(noTrack.first()));
        }
        if (unknown.count() > 0) {
            unknown.logTotal();
            if (notices)
                *notices << musicfile::text("音乐时间线中有 %1 个未知元素（第一个是“%2”），已跳过。",
                                            unknown.count() == 1 ? "%1 unknown element in the music timeline (\"%2\") was skipped."
                                 : "%1 unknown elements in the music timeline (the first: \"%2\") were skipped.")
                                .arg(unknown.count())
                                .arg(unknown.first());
        }
        if (strayLayers.count() > 0) {
            strayLayers.logTotal();
            if (notices)
                *notices << musicfile::text("音乐时间线中有 %1 个图层不属于任何项目，已跳过。",
                                            strayLayers.count() == 1
                                                ? "%1 layer of the music timeline belongs to no item and was skipped."
                                                : "%1 layers of the music timeline belong to no item and were skipped.")
                                .arg(strayLayers.count());
        }
        for (auto it = itemsSkipped.cbegin(); it != itemsSkipped.cend(); ++it) {
            lumensdk::noteReadCut();
            qWarning().noquote() << QStringLiteral("[music] track %1 holds more than %2 items; %3 were skipped")
                                        .arg(it.key())
                                        .arg(kMaxMusicItemsPerTrack)
                                        .arg(it.value());
            if (notices)
                *notices << musicfile::text("音乐轨道 %1 的项目超过 %2 个，其余 %3 个未读取。",
                                            "Music track %1 holds more than %2 items; the other %3 were not read.")
                                .arg(it.key())
                                .arg(kMaxMusicItemsPerTrack)
                                .arg(it.value());
        }
        if (skippedForFile > 0) {
            lumensdk::noteReadCut();
            qWarning().noquote() << QStringLiteral("[music] %1 holds more than %2 items; %3 were skipped")
                                        .arg(path)
                                        .arg(kMaxMusicItemsPerFile)
                                        .arg(skippedForFile);
            if (notices)
                *notices << musicfile::text("音乐时间线的项目超过 %1 个，其余 %2 个未读取。",
                                            "The music timeline holds more than %1 items; the other %2 were not read.")
                                .arg(kMaxMusicItemsPerFile)
                                .arg(skippedForFile);
        }
        // In a project, damage outside the timeline is the project's to tell.
        if (reader.hasError() && (!fromProject || inSection)) {
            if (damaged)
                *damaged = true;
            qWarning().noquote() << QStringLiteral("[music] %1: read broke off at line %2: %3")
                                        .arg(path)
                                        .arg(reader.lineNumber())
                                        .arg(reader.errorString());
            // A file whose bytes stop being UTF-8 ends there for the reader.
            const bool notUtf8 = cuts.damagedLine > 0;
            if (notices)
                *notices << musicfile::text("音乐时间线在第 %1 行损坏（%2），已读取其之前的内容。",
                                            "The music timeline is damaged at line %1 (%2); what comes before was read.")
                                .arg(notUtf8 ? cuts.damagedLine : reader.lineNumber())
                                .arg(notUtf8 ? musicfile::text("字节不是 UTF-8", "bytes that are not UTF-8") : reader.errorString());
        }
        file.close();
    }
    trackTabs->setCurrentIndex(0);
    showTrack(0, !fromProject);
    emit musicModified();
    return ok;
}
