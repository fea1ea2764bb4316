#include "KeptLayerRun.h"

#include "BuiltinEffectPlugins.h"
#include "MapRender.h"
#include "MapRenderSupport.h"
#include "RenderOutput.h"
#include "StackXml.h"
#include "XmlFragment.h"

#include <QDebug>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

using namespace map_render_detail;

namespace {

// The kept element back as tokens, ready to be written or read again.
bool fragmentOf(const QByteArray& text, XmlFragment* element)
{
    QXmlStreamReader r(text);
    r.setNamespaceProcessing(false);
    while (!r.atEnd() && !r.isStartElement())
        r.readNext();
    return element->capture(&r);
}

// The element as UTF-8 text. The writer is ended, so an empty element's
// "/>" is written too.
QByteArray textOf(const XmlFragment& element)
{
    QByteArray text;
    QXmlStreamWriter w(&text);
    element.write(&w);
    w.writeEndDocument();
    return text;
}

} // namespace

bool KeptLayerRun::read(QXmlStreamReader* r, const QStringList& links)
{
    clear();
    if (!r)
        return false;
    ensureBuiltinEffectsRegistered();
    QStringList notices;
    int filePos = 0;
    int beyondCap = 0;
    int firstBeyondCap = 0;
    bool ok = true;
    // The same walk as MapRender::ReadLayerRun, so both stop on the same
    // token and a build later tries the same layers.
    for (;;) {
        if (r->atEnd() || r->hasError()) {
            ok = false;
            break;
        }
        if (r->isEndElement())
            break;
        if (r->isStartElement()) {
            if (r->name() != StackXml::Layer)
                break;
            XmlFragment element;
            if (!element.capture(r)) {
                ok = false;
                break;
            }
            const int pos = filePos++;
            if (m_layers.size() >= MapRender::maxLayer) {
                if (beyondCap++ == 0)
                    firstBeyondCap = pos;
                r->readNext();
                continue;
            }
            const int type = layerTypeOf(element);
            if (!hasPluginForType(type))
                notices << unplayableLayerNotice(pos, type);
            m_layers.append(textOf(element));
            m_links.append(pos < links.size() && links.at(pos) == StackXml::Linked ? StackXml::Linked
                                                                                   : StackXml::NotLinked);
        }
        r->readNext();
    }
    tellStackRead(notices, firstBeyondCap, beyondCap, ok, r->errorString());
    return ok;
}

void KeptLayerRun::write(QXmlStreamWriter* w) const
{
    if (!w || m_layers.isEmpty())
        return;
    w->writeAttribute(StackXml::Num, QString::number(m_layers.size()));
    w->writeAttribute(StackXml::Link, m_links.join(StackXml::LinkSeparator));
    for (const QByteArray& text : m_layers) {
        XmlFragment element;
        if (fragmentOf(text, &element))
            element.write(w);
    }
}

bool KeptLayerRun::buildInto(MapRender* stack) const
{
    if (!stack)
        return false;
    QByteArray run("<Run>");
    for (const QByteArray& text : m_layers)
        run += text;
    run += "</Run>";
    QXmlStreamReader r(run);
    r.setNamespaceProcessing(false);
    while (!r.atEnd() && !r.isStartElement())
        r.readNext();
    r.readNext(); // past <Run>: on the first layer, or on </Run> when there is none
    return stack->ReadLayerRun(&r, m_links, false);
}

void KeptLayerRun::clear()
{
    m_layers.clear();
    m_links.clear();
}
