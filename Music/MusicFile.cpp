// The music timeline's section "Music_Effect": the ".madsm" files and the
// project file's music section.

#include "Music.h"

#include "EffectPalyThread.h"
#include "Effectsform.h"
#include "MapRender.h"
#include "MusicTrackTabs.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "ui_Music.h"

#include <QDebug>
#include <QFileDialog>
#include <QSaveFile>
#include <QTabBar>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

// Element and attribute names of the section, declared once.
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
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader reader(&file);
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
                // Adds Num and Link to the open tag, then one RItem per layer.
                if (item->render)
                    item->render->WriteOutProp(writer);
            }
            writer->writeEndElement();
        }
    }
    writer->writeEndElement();
}

bool Music::WriteMusicEffectsFile(QString path, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "failed to open .madL";
        if (error)
            *error = file.errorString();
        return false;
    }
    QXmlStreamWriter writer(&file);
    writer.setCodec("UTF-8");
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(MusicXml::Root);
    WriteMusicEffect(&writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    if (writer.hasError() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void Music::on_pushButton_Save_clicked()
{
    const QString path = chooseSaveFile ? chooseSaveFile()
                                        : QFileDialog::getSaveFileName(this, tr("Select Music Effects File"), QString(),
                                                                       QCoreApplication::translate("Music", "madsm (*.madsm)"));
    if (path.isEmpty()) {
        qDebug() << "保存音乐特效文件失败";
        return;
    }
    qDebug() << "保存音乐特效文件=" << path;
    QString why;
    if (!WriteMusicEffectsFile(path, &why)) {
        qInfo() << "音乐特效文件打开失败";
        notify(musicfile::text("音乐特效文件无法保存：%1", "The music effects file could not be saved: %1").arg(why));
    }
}

void Music::on_pushButton_Open_clicked()
{
    const QString path = chooseOpenFile ? chooseOpenFile()
                                        : QFileDialog::getOpenFileName(this, tr("Select Music Effects File"), QString(),
                                                                       QCoreApplication::translate("Music", "madsm (*.madsm)"));
    if (path.isEmpty()) {
        qDebug() << "选择音乐特效文件失败";
        return;
    }
    qDebug() << "选择音乐特效文件=" << path;
    QStringList notices;
    ReadMusicEffectsFile(path, false, &notices);
    if (!notices.isEmpty())
        notify(notices.join(QLatin1Char('\n')));
}

bool Music::LoadMusicEffects(QString path, QStringList* notices)
{
    return ReadMusicEffectsFile(path, true, notices);
}

bool Music::ReadMusicEffectsFile(const QString& path, bool fromProject, QStringList* notices)
{
    QFile file(path);
    bool ok = file.exists() && file.open(QIODevice::ReadOnly);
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

        QXmlStreamReader reader(&file);
        bool inSection = false;
        EffectDataManager* track = nullptr;
        int trackKey = -1;
        // The layer run stops on the token after an item, which this loop
        // then takes as it is.
        bool pending = false;
        while (!reader.atEnd() && !reader.hasError()) {
            if (!pending)
                reader.readNext();
            pending = false;
            if (!reader.isStartElement())
                continue;
            const QStringRef name = reader.name();
            if (name == MusicXml::Section) {
                inSection = true;
            } else if (inSection && name == MusicXml::Track) {
                const int serial = musicfile::intAttribute(reader, MusicXml::Serial);
                MusicTrackMap* tracks = musicTracks();
                track = tracks ? tracks->value(serial) : nullptr;
                trackKey = track ? serial : -1;
                if (!track) {
                    qWarning().noquote() << QStringLiteral("[music] track %1 is not one of the 50 tracks; skipped").arg(serial);
                    if (notices)
                        *notices << musicfile::text("音乐轨道 %1 不存在，已跳过。", "Music track %1 does not exist and was skipped.")
                                        .arg(serial);
                    continue;
                }
                track->musicPath = reader.attributes().value(MusicXml::MusicPath).toString();
                std::lock_guard<std::mutex> lock(musicTracksMutex());
                track->volume = musicfile::intAttribute(reader, MusicXml::Volume);
            } else if (inSection && name == MusicXml::Item && track) {
                auto* item = new MusicEffectItem;
                item->playTime = qMax(0, musicfile::intAttribute(reader, MusicXml::PlayTime));
                item->render = new MapRender(nullptr);
                const QStringList links =
                    reader.attributes().value(MusicXml::Link).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
                // The item's layers are the RItem siblings after the tag
                // (anything inside the tag is not the item's).
                reader.skipCurrentElement();
                reader.readNext();
                item->render->ReadLayerRun(&reader, links);
                {
                    std::lock_guard<std::mutex> lock(musicTracksMutex());
                    track->items->append(item);
                }
                trackTabs->tabBar()->setTabTextColor(trackKey, QColor(ThemeManager::accentColor()));
                pending = true;
            } else if (inSection && name == MusicXml::Layer) {
                qWarning().noquote() << QStringLiteral("[music] a layer outside an item was skipped");
                reader.skipCurrentElement();
            }
        }
        if (reader.hasError()) {
            qWarning().noquote() << QStringLiteral("[music] %1: read broke off at line %2: %3")
                                        .arg(path)
                                        .arg(reader.lineNumber())
                                        .arg(reader.errorString());
            if (notices)
                *notices << musicfile::text("音乐时间线在第 %1 行损坏（%2），已读取其之前的内容。",
                                            "The music timeline is damaged at line %1 (%2); what comes before was read.")
                                .arg(reader.lineNumber())
                                .arg(reader.errorString());
        }
        file.close();
    }
    trackTabs->setCurrentIndex(0);
    showTrack(0, !fromProject);
    emit musicModified();
    return ok;
}
