#include "MusicTracks.h"

#include "MapRender.h"
#include "ReadableFile.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QXmlStreamWriter>
#include <QFileInfo>
#include <QtEndian>

namespace musicfile {

bool refusedMedia(const QString& path)
{
    QString why;
    if (path.isEmpty() || !QFileInfo::exists(path)
        || lumensdk::isReadableRegularFile(path, lumensdk::kMaxMediaFileBytes, &why))
        return false;
    qWarning().noquote() << QStringLiteral("[music] %1 not opened: %2").arg(path, why);
    return true;
}

} // namespace musicfile

MapRender* MusicEffectItem::stack()
{
    if (!render) {
        render = new MapRender(nullptr);
        kept.buildInto(render);
        builtPrint = printOf(render);
    }
    return render;
}

void MusicEffectItem::adoptBuilt(MapRender* stack)
{
    if (!stack || render)
        return;
    render = stack;
    builtPrint = printOf(render);
}

void MusicEffectItem::release()
{
    if (!render)
        return;
    if (kept.layerCount() == 0 || printOf(render) != builtPrint)
        kept.readStack(render);
    render->releaseAllLayers();
    delete render;
    render = nullptr;
    builtPrint.clear();
}

QByteArray MusicEffectItem::printOf(MapRender* stack)
{
    if (!stack)
        return QByteArray();
    QByteArray text;
    QXmlStreamWriter w(&text);
    w.writeStartElement(QStringLiteral("Print"));
    stack->WriteOutProp(&w);
    w.writeEndElement();
    return QCryptographicHash::hash(text, QCryptographicHash::Sha1);
}

EffectDataManager::EffectDataManager(QObject* parent)
    : QObject(parent)
    , items(new QList<MusicEffectItem*>)
    , musicPath(QLatin1String(""))
{
}

EffectDataManager::~EffectDataManager()
{
    for (MusicEffectItem* item : *items) {
        delete item->render;
        delete item;
    }
    delete items;
}

MusicTrackMap*& musicTracks()
{
    static MusicTrackMap* tracks = nullptr;
    return tracks;
}

std::mutex& musicTracksMutex()
{
    static std::mutex mutex;
    return mutex;
}

quint32 MusicWaveHeader::u32(int offset) const
{
    return qFromLittleEndian<quint32>(bytes + offset);
}

quint16 MusicWaveHeader::u16(int offset) const
{
    return qFromLittleEndian<quint16>(bytes + offset);
}

void MusicWaveHeader::setU32(int offset, quint32 value)
{
    qToLittleEndian<quint32>(value, bytes + offset);
}

void MusicWaveHeader::setU16(int offset, quint16 value)
{
    qToLittleEndian<quint16>(value, bytes + offset);
}

MusicAnalysisState*& musicAnalysisState()
{
    static MusicAnalysisState* state = nullptr;
    return state;
}

Music*& g_musicWindow()
{
    static Music* window = nullptr;
    return window;
}
