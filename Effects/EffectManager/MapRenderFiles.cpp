// The file form of a layer stack (its part of the MRender element), cloning
// and the cover picture.

#include "MapRender.h"

#include "BuiltinEffectPlugins.h"
#include "EffectRegistry.h"
#include "IEffect.h"
#include "LayerReadLimits.h"
#include "MapRenderSupport.h"
#include "PreservedLayerEffect.h"
#include "ReadCuts.h"
#include "SkippedElements.h"
#include "StackXml.h"
#include "XmlFragment.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSet>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

using namespace map_render_detail;

// A queue cell's bound holds a whole stack of layers at the layer bound.
static_assert(XmlFragment::kMaxCellLayers >= MapRender::maxLayer, "a cell's bound holds every layer of its stack");

namespace {

int decimalAttribute(const XmlFragment& element, QLatin1String name)
{
    bool ok = false;
    const int value = element.attribute(name).trimmed().toInt(&ok);
    return ok ? value : 0;
}

// The effect an RItem names, made by its plug-in; null when no registered
// plug-in makes an IEffect for the type.
IEffect* createEffect(int type)
{
    if (type == 0)
        return nullptr;
    IEffectPlugin* plugin = effectRegistry().pluginByLegacyRType(type);
    if (!plugin)
        return nullptr;
    IEffectBase* object = plugin->create();
    if (!object)
        return nullptr;
    if (auto* effect = dynamic_cast<IEffect*>(object))
        return effect;
    delete object;
    return nullptr;
}

} // namespace

int map_render_detail::layerTypeOf(const XmlFragment& element)
{
    const int type = decimalAttribute(element, RItemXml::RType);
    return type != 0 ? type : decimalAttribute(element, RItemXml::VRType);
}

bool map_render_detail::hasPluginForType(int type)
{
    return type != 0 && effectRegistry().pluginByLegacyRType(type);
}

QString map_render_detail::unplayableLayerNotice(int pos, int type)
{
    qWarning().nospace() << "[effects] layer " << pos + 1 << ": no plug-in for effect type " << type
                         << "; kept unchanged";
    return uiText("第 %1 层：没有已安装的插件能播放效果类型 %2；该层保持原样，保存工程时原样写回。",
                  "Layer %1: no installed plug-in plays effect type %2; the layer is kept "
                  "as it is and saved back unchanged.")
        .arg(pos + 1)
        .arg(type);
}

QString map_render_detail::layersPastCapNotice(int firstBeyondCap, int beyondCap)
{
    lumensdk::noteReadCut();
    qWarning().nospace() << "[effects] " << beyondCap << " layers from layer " << firstBeyondCap + 1 << " on, past the "
                         << MapRender::maxLayer << " a stack plays, were skipped";
    return uiText("图层超过 %1 层，从第 %2 层起的 %3 层已跳过。",
                  "The layer stack holds more than %1 layers; the %3 from layer %2 on were skipped.")
        .arg(MapRender::maxLayer)
        .arg(firstBeyondCap + 1)
        .arg(beyondCap);
}

QString map_render_detail::oversizedLayerNotice(int pos)
{
    lumensdk::noteReadCut();
    qWarning().nospace() << "[effects] layer " << pos + 1 << " holds more than " << XmlFragment::kMaxTokens
                         << " XML items or " << (XmlFragment::kMaxCharacters >> 20) << " MB; skipped";
    return uiText("第 %1 层过大（超过 %2 个 XML 项或 %3 MB），已跳过。",
                  "Layer %1 is too large (more than %2 XML items or %3 MB) and was skipped.")
        .arg(pos + 1)
        .arg(XmlFragment::kMaxTokens)
        .arg(XmlFragment::kMaxCharacters >> 20);
}

QString map_render_detail::oversizedBuiltLayerNotice(int pos)
{
    qWarning().nospace() << "[effects] layer " << pos + 1 << " writes more than " << XmlFragment::kMaxTokens
                         << " XML items or " << (XmlFragment::kMaxCharacters >> 20) << " MB; kept as written";
    return uiText("第 %1 层的设置超过读取上限（%2 个 XML 项或 %3 MB）：已按原样保留并保存，但再次打开时该层会被跳过。",
                  "Layer %1 now holds more than a read takes (%2 XML items or %3 MB): it is kept and saved as it "
                  "is, but the next open will skip it.")
        .arg(pos + 1)
        .arg(XmlFragment::kMaxTokens)
        .arg(XmlFragment::kMaxCharacters >> 20);
}

namespace {

// The names of the layer element's own children, in file order.
QStringList layerChildNames(const QVector<XmlFragment::Token>& tokens)
{
    QStringList names;
    int depth = 0;
    for (const XmlFragment::Token& t : tokens) {
        if (t.type == QXmlStreamReader::StartElement) {
            if (depth == 1)
                names << t.name;
            if (!t.selfClosing)
                ++depth;
        } else if (t.type == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return names;
}

// The children a layer writes of itself: what a save keeps of it.
QSet<QString> writtenChildNames(IEffect* effect)
{
    QString written;
    {
        QXmlStreamWriter w(&written);
        delete effect->WriteSettingOut(&w);
    }
    QSet<QString> names;
    QXmlStreamReader r(written);
    int depth = 0;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (++depth == 2)
                names.insert(r.name().toString());
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return names;
}

} // namespace

QString map_render_detail::layerNoteNotice(int pos, const QString& note)
{
    return uiText("第 %1 层：%2", "Layer %1: %2").arg(pos + 1).arg(note);
}

void map_render_detail::tellStackRead(QStringList notices, int firstBeyondCap, int beyondCap, bool ok,
                                      const QString& readError, const lumensdk::SkippedElements& unknown)
{
    if (unknown.count() > 0) {
        unknown.logTotal();
        notices << uiText("图层中有 %1 个未知元素（第一个是“%2”），已跳过，其后的图层照常读取。",
                          unknown.count() == 1 ? "%1 unknown element amid the layers (\"%2\") was skipped; the layers after it were read."
                                 : "%1 unknown elements amid the layers (the first: \"%2\") were skipped; the layers "
                          "after them were read.")
                       .arg(unknown.count())
                       .arg(unknown.first());
    }
    if (beyondCap > 0)
        notices << layersPastCapNotice(firstBeyondCap, beyondCap);
    if (!ok) {
        lumensdk::noteReadCut();
        qWarning() << "[effects] layer stack read broke off:" << readError;
        notices << uiText("图层读取中断：%1。已读取的图层保留。",
                          "The layer stack could not be read to its end: %1. The layers read before are kept.")
                       .arg(readError);
    }
    if (!notices.isEmpty())
        showStackReadNotice(notices.join(QLatin1Char('\n')));
}

void MapRender::WriteOutProp(QXmlStreamWriter* w)
{
    const int n = layerCount();
    if (!w || n == 0)
        return;
    w->writeAttribute(StackXml::Num, QString::number(n));
    QStringList links;
    for (int i = 0; i < n; ++i)
        links << (isLayerLinked(i) ? StackXml::Linked : StackXml::NotLinked);
    w->writeAttribute(StackXml::Link, links.join(StackXml::LinkSeparator));
    for (int i = 0; i < n; ++i) {
        if (IEffect* effect = d->layerSlots[i].effect)
            delete effect->WriteSettingOut(w); // the status text is not needed
    }
}

bool MapRender::ReadInProp(QXmlStreamReader* r)
{
    if (!r || !r->isStartElement())
        return false;
    ensureBuiltinEffectsRegistered();

    // "Num" is the count the writer wrote; the layers are the RItem children
    // actually there, so a damaged count loses nothing and reads nothing
    // beyond the element.
    const QStringList links = r->attributes().value(StackXml::Link).toString().split(
        StackXml::LinkSeparator, Qt::SkipEmptyParts);
    r->readNext();
    return ReadLayerRun(r, links);
}

bool MapRender::ReadLayerRun(QXmlStreamReader* r, const QStringList& links, bool tellMissingPlugins)
{
    if (!r)
        return false;
    ensureBuiltinEffectsRegistered();
    QStringList notices;
    // File position of the layer in each slot this read filled (-1: none).
    int filePosOfSlot[maxLayer];
    std::fill(std::begin(filePosOfSlot), std::end(filePosOfSlot), -1);
    int filePos = 0;
    int beyondCap = 0;
    int firstBeyondCap = 0; // file position of the first layer past the cap
    int tried = 0;
    lumensdk::SkippedElements unknown("[effects]", "unknown element amid the layers:");
    lumensdk::SkippedElements unknownInLayer("[effects]", "unknown element in a layer's settings:");
    bool ok = true;
    // Layers go into a stopped stack: on a playing one the first layer would
    // start a frame and every add after it would wait behind that frame,
    // refused. A stack that played plays on with what was read.
    const bool wasRunning = isRunningStatus(operatingStatus());
    if (wasRunning)
        exitAndWait(3000);

    for (;;) {
        if (r->atEnd() || r->hasError()) {
            ok = false;
            break;
        }
        if (r->isEndElement())
            break; // the MRender end tag: left for the owner
        if (r->isStartElement()) {
            if (StackXml::endsLayerRun(r->name()))
                break; // the owner's (TabProp and the like): left for the owner
            if (r->name() != StackXml::Layer) {
                unknown.add(r->name().toString());
                r->skipCurrentElement();
                r->readNext();
                continue;
            }
            XmlFragment element;
            if (!element.capture(r)) {
                if (element.tooLarge()) {
                    notices << oversizedLayerNotice(filePos++);
                    r->readNext();
                    continue;
                }
                ok = false;
                break;
            }
            const int pos = filePos++;
            // The engine plays ten layers: a layer past them is never built
            // (each one builds an effect with its widgets), nor more than
            // ten tried when some cannot be added.
            if (layerCount() >= maxLayer || tried >= maxLayer) {
                if (beyondCap++ == 0)
                    firstBeyondCap = pos;
                r->readNext();
                continue;
            }
            const int type = layerTypeOf(element);

            ++tried;
            IEffect* effect = createEffect(type);
            if (effect) {
                // The effect reads its own copy: however far its reader goes,
                // it cannot reach the next layer or the owner's elements.
                QXmlStreamReader own(element.toString());
                own.setNamespaceProcessing(false);
                while (!own.atEnd() && !own.isStartElement())
                    own.readNext();
                lumensdk::takeLayerReadNotes(); // none of another reader's
                effect->ReadSettingIn(&own);
                for (const QString& note : lumensdk::takeLayerReadNotes())
                    notices << layerNoteNotice(pos, note);
                // What the layer does not write of itself is dropped at the
                // next save: an element its effect does not know.
                const QStringList read = layerChildNames(element.tokens());
                if (!read.isEmpty()) {
                    const QSet<QString> kept = writtenChildNames(effect);
                    for (const QString& name : read) {
                        if (!kept.contains(name))
                            unknownInLayer.add(name);
                    }
                }
            } else {
                qDebug() << "add Fa, type_r=" << type;
                if (tellMissingPlugins || hasPluginForType(type))
                    notices << unplayableLayerNotice(pos, type);
                effect = new PreservedLayerEffect(type, element);
            }

            const int k = layerCount();
            if (!AddRender(effect)) {
                lumensdk::noteReadCut();
                qWarning().nospace() << "[effects] layer " << pos + 1 << " (effect type " << type
                                     << ") could not be added to the stack and was skipped";
                notices << uiText("第 %1 层（效果类型 %2）无法加入图层，已跳过。",
                                  "Layer %1 (effect type %2) could not be added to the layer stack and "
                                  "was skipped.")
                               .arg(pos + 1)
                               .arg(type);
                disposeEffect(effect);
            } else if (k < maxLayer && slotOf(effect) == k) {
                filePosOfSlot[k] = pos;
                // A link joins a layer to the one below it in the file; when
                // that one was skipped, the layer stays unlinked.
                if (pos < links.size() && links.at(pos) == StackXml::Linked && k > 0
                    && filePosOfSlot[k - 1] == pos - 1 && canLinkLayer(k)) {
                    QMutexLocker lock(&renderOutputMutex());
                    d->layerSlots[k].linked = true;
                }
            }
        }
        r->readNext();
    }

    if (unknownInLayer.count() > 0) {
        unknownInLayer.logTotal();
        notices << uiText("图层设置中有 %1 个未知元素（第一个是“%2”），该图层不使用它们，保存时不会写入。",
                          unknownInLayer.count() == 1
                              ? "%1 unknown element in a layer's settings (\"%2\") is not used by the layer and is "
                                "not written when it is saved."
                              : "%1 unknown elements in the layers' settings (the first: \"%2\") are not used by the "
                                "layers and are not written when they are saved.")
                       .arg(unknownInLayer.count())
                       .arg(unknownInLayer.first());
    }
    tellStackRead(notices, firstBeyondCap, beyondCap, ok, r->errorString(), unknown);
    emit layerStackChanged();
    if (wasRunning)
        StartMapRender(0);
    return ok;
}

MapRender* MapRender::clone()
{
    auto* copy = new MapRender(nullptr);
    for (int i = 0; i < layerCount(); ++i) {
        IEffect* effect = d->layerSlots[i].effect;
        if (!effect)
            continue;
        IEffect* c = effect->cloneNewObj();
        if (!c)
            continue;
        effect->copyCommonSettingsTo(c);
        if (!copy->AddRender(c))
            copy->disposeEffect(c);
    }
    return copy;
}

QPixmap* MapRender::coverPixmap()
{
    IEffect* bottom = layerAt(0);
    return bottom ? new QPixmap(bottom->coverPixmap()) : new QPixmap();
}
