#include "MusicTracks.h"

#include "MapRender.h"
#include "ReadableFile.h"

#include <QDebug>
#include <QScrollArea>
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

void MusicEffectItem::adoptBuilt(MapRender* stack, const QByteArray& print)
{
    if (!stack || render)
        return;
    render = stack;
    builtPrint = print.isEmpty() ? printOf(render) : print;
}

void MusicEffectItem::release()
{
    KeptLayerRun written;
    MapRender* stack = nullptr;
    while (render && !stack)
        stack = releaseStep(&written);
    while (stack && !freeLayerStep(stack)) {
    }
}

MapRender* MusicEffectItem::releaseStep(KeptLayerRun* written)
{
    if (!render || !written)
        return nullptr;
    // The layers written so far: the next one is the layer above them.
    const int next = written->layerCount();
    if (next < render->layerCount() && written->appendStackLayer(render, next))
        return nullptr;
    if (next < render->layerCount()) {
        // A layer that writes nothing kept: the stack changed, as a release
        // at once would have found.
        KeptLayerRun whole;
        whole.readStack(render);
        *written = whole;
    }
    if (kept.layerCount() == 0 || written->digest() != builtPrint)
        kept.takeLayersOf(*written);
    MapRender* stack = render;
    render = nullptr;
    builtPrint.clear();
    return stack;
}

bool MusicEffectItem::freeLayerStep(MapRender* stack)
{
    if (!stack)
        return true;
    const int top = stack->layerCount() - 1;
    if (top >= 0 && stack->stopAndWait(3000)) {
        if (EffectSendManager* manager = g_effectSendManager()) {
            if (manager->inspectorArea && manager->inspectorArea->widget() == stack)
                manager->inspectorArea->takeWidget();
        }
        // As releaseAllLayers takes each layer.
        if (IEffect* effect = stack->layerAt(top)) {
            effect->StopPause(1);
            effect->StopPause(0);
        }
        if (stack->removeLayerAtSynchronously(top, false, false, true))
            return false;
    }
    delete stack;
    return true;
}

QByteArray MusicEffectItem::printOf(MapRender* stack)
{
    if (!stack)
        return QByteArray();
    KeptLayerRun run;
    for (int i = 0; i < stack->layerCount(); ++i)
        run.appendStackLayer(stack, i);
    return run.digest();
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
