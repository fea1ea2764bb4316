#include "KeptLayerRun.h"

#include "BuiltinEffectPlugins.h"
#include "MapRender.h"
#include "LayerReadLimits.h"
#include "MapRenderSupport.h"
#include "Model3DEffect.h"
#include "ReadableFile.h"
#include "RenderOutput.h"
#include "StackXml.h"
#include "XmlFragment.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <limits>

using namespace map_render_detail;

namespace {

// The element of text as tokens, within a layer's bounds or, for a text
// already kept (read within them, or written by a built layer), whole.
bool fragmentOf(const QByteArray& text, XmlFragment* element, bool bounded = false)
{
    QXmlStreamReader r(text);
    r.setNamespaceProcessing(false);
    while (!r.atEnd() && !r.isStartElement())
        r.readNext();
    if (bounded)
        return element->capture(&r);
    return element->capture(&r, std::numeric_limits<int>::max(), std::numeric_limits<qint64>::max());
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

// How many direct children named name the element has.
int childCount(const XmlFragment& element, QLatin1String name)
{
    int count = 0;
    int depth = 0;
    for (const XmlFragment::Token& t : element.tokens()) {
        if (t.type == QXmlStreamReader::StartElement) {
            if (++depth == 2 && t.name == name)
                ++count;
        } else if (t.type == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return count;
}

// The text of the element's direct child named name; empty when none.
QString childText(const XmlFragment& element, QLatin1String name)
{
    const QVector<XmlFragment::Token>& tokens = element.tokens();
    int depth = 0;
    for (int i = 0; i < tokens.size(); ++i) {
        const XmlFragment::Token& t = tokens.at(i);
        if (t.type == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2 && t.name == name) {
                QString text;
                for (int j = i + 1; j < tokens.size() && tokens.at(j).type == QXmlStreamReader::Characters; ++j)
                    text += tokens.at(j).text;
                return text;
            }
        } else if (t.type == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return QString();
}

constexpr int kMusicRhythmLayerType = 37;
constexpr int kImageLayerType = 77;
constexpr int kModelLayerType = 97;

// What a build of the layer would find wrong, told now: a palette past the
// cap, a picture or model file that is not there (its path to *missing).
QStringList checkLayer(int pos, int type, const XmlFragment& element, QStringList* missing)
{
    QStringList lines;
    const QString colours = childText(element, QLatin1String("Colors"));
    if (!colours.isEmpty()) {
        int total = 0;
        lumensdk::cappedPaletteWords(colours, &total);
        if (total > lumensdk::kMaxPaletteColours)
            lines << layerNoteNotice(pos, lumensdk::paletteCutNotice(total));
    }
    if (type == kMusicRhythmLayerType) {
        const int files = childCount(element, QLatin1String("File"));
        if (files > lumensdk::kMaxPlaylistFiles)
            lines << layerNoteNotice(pos, lumensdk::playlistCutNotice(files));
    } else if (type == kImageLayerType) {
        const QString path = childText(element, QLatin1String("ImagePath"));
        QString why;
        if (!path.isEmpty() && !lumensdk::isReadableRegularFile(path, lumensdk::kMaxPictureFileBytes, &why)) {
            qWarning().noquote() << QStringLiteral("[effects] layer %1: picture %2 cannot be read: %3")
                                        .arg(pos + 1)
                                        .arg(path, why);
            lines << uiText("第 %1 层：图片“%2”无法读取（%3），该层播放时为空。",
                            "Layer %1: the picture \"%2\" cannot be read (%3); the layer plays empty.")
                         .arg(pos + 1)
                         .arg(path, why);
            *missing << path;
        }
    } else if (type == kModelLayerType) {
        const QString path = childText(element, QLatin1String("ModelPath"));
        if (!path.isEmpty() && !QFileInfo(Model3DEffect::resolveModelPath(path)).isFile()) {
            qWarning().noquote() << QStringLiteral("[effects] layer %1: 3-D model %2 is not there").arg(pos + 1).arg(path);
            lines << uiText("第 %1 层：三维模型“%2”不存在，该层播放时为空。",
                            "Layer %1: the 3-D model \"%2\" is not there; the layer plays empty.")
                         .arg(pos + 1)
                         .arg(path);
            *missing << path;
        }
    }
    return lines;
}

} // namespace

bool KeptLayerRun::read(QXmlStreamReader* r, const QStringList& links)
{
    m_told.clear();
    m_toldPaths.clear();
    return readRun(r, links, true);
}

bool KeptLayerRun::readStack(MapRender* stack)
{
    clear();
    if (!stack)
        return false;
    for (int i = 0; i < stack->layerCount(); ++i)
        appendStackLayer(stack, i);
    tellUnsaid();
    return true;
}

bool KeptLayerRun::appendStackLayer(MapRender* stack, int layer)
{
    IEffect* effect = stack ? stack->layerAt(layer) : nullptr;
    if (!effect)
        return false;
    // As the stack writes the layer: one that now writes more than a read
    // takes (a file's layer with the elements it left out written in full)
    // keeps the text it wrote, so a release loses nothing, and the user is
    // told.
    QByteArray text;
    {
        QXmlStreamWriter w(&text);
        delete effect->WriteSettingOut(&w);
        w.writeEndDocument();
    }
    XmlFragment element;
    if (fragmentOf(text, &element, true)) {
        m_layers.append(textOf(element));
    } else if (element.tooLarge()) {
        m_unsaid << oversizedBuiltLayerNotice(layer);
        m_layers.append(text);
    } else {
        return false;
    }
    m_links.append(stack->isLayerLinked(layer) ? StackXml::Linked : StackXml::NotLinked);
    return true;
}

void KeptLayerRun::takeLayersOf(const KeptLayerRun& written)
{
    m_layers = written.m_layers;
    m_links = written.m_links;
    m_unsaid = written.m_unsaid;
    tellUnsaid();
}

void KeptLayerRun::tellUnsaid()
{
    if (!m_unsaid.isEmpty())
        showStackReadNotice(m_unsaid.join(QLatin1Char('\n')));
    m_unsaid.clear();
}

QByteArray KeptLayerRun::digest() const
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(m_links.join(StackXml::LinkSeparator).toUtf8());
    for (const QByteArray& text : m_layers) {
        const QByteArray size = QByteArray::number(text.size());
        hash.addData(size.constData(), size.size());
        hash.addData(":", 1);
        hash.addData(text);
    }
    return hash.result();
}

bool KeptLayerRun::readRun(QXmlStreamReader* r, const QStringList& links, bool tell)
{
    clear();
    if (!r)
        return false;
    ensureBuiltinEffectsRegistered();
    QStringList notices;
    int filePos = 0;
    int beyondCap = 0;
    int firstBeyondCap = 0;
    lumensdk::SkippedElements unknown("[effects]", "unknown element amid the layers:");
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
            if (StackXml::endsLayerRun(r->name()))
                break;
            if (r->name() != StackXml::Layer) {
                if (tell)
                    unknown.add(r->name().toString());
                r->skipCurrentElement();
                r->readNext();
                continue;
            }
            XmlFragment element;
            if (!element.capture(r)) {
                if (element.tooLarge()) {
                    if (tell)
                        notices << oversizedLayerNotice(filePos);
                    ++filePos;
                    r->readNext();
                    continue;
                }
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
            if (tell) {
                if (!hasPluginForType(type))
                    notices << unplayableLayerNotice(pos, type);
                const QStringList found = checkLayer(pos, type, element, &m_toldPaths);
                m_told << found;
                notices << found;
            }
            m_layers.append(textOf(element));
            m_links.append(pos < links.size() && links.at(pos) == StackXml::Linked ? StackXml::Linked
                                                                                   : StackXml::NotLinked);
        }
        r->readNext();
    }
    if (tell)
        tellStackRead(notices, firstBeyondCap, beyondCap, ok, r->errorString(), unknown);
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
    return buildRunInto(stack, run, m_links);
}

bool KeptLayerRun::buildLayerInto(MapRender* stack, int layer, bool linkBelow) const
{
    if (!stack || layer < 0 || layer >= m_layers.size())
        return false;
    const int below = stack->layerCount();
    buildRunInto(stack, "<Run>" + m_layers.at(layer) + "</Run>", QStringList());
    const bool added = stack->layerCount() == below + 1;
    if (added && linkBelow && below > 0 && m_links.value(layer) == StackXml::Linked && stack->canLinkLayer(below))
        stack->setLayerLinked(below, true);
    return added;
}

bool KeptLayerRun::buildRunInto(MapRender* stack, const QByteArray& run, const QStringList& links) const
{
    QXmlStreamReader r(run);
    r.setNamespaceProcessing(false);
    while (!r.atEnd() && !r.isStartElement())
        r.readNext();
    r.readNext(); // past <Run>: on the first layer, or on </Run> when there is none
    if (m_told.isEmpty() && m_toldPaths.isEmpty())
        return stack->ReadLayerRun(&r, links, false);
    // What the read told is not told again: the lines themselves, and any
    // line naming a file found missing then (the layer's own notice).
    const StackReadNotice outer = currentStackReadNotice();
    const QStringList told = m_told;
    QStringList quoted;
    for (const QString& path : m_toldPaths)
        quoted << QLatin1Char('"') + path + QLatin1Char('"') << QStringLiteral("“%1”").arg(path);
    setStackReadNotice([outer, told, quoted](const QString& text) {
        QStringList left;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            bool said = told.contains(line);
            for (int i = 0; !said && i < quoted.size(); ++i)
                said = line.contains(quoted.at(i));
            if (!said)
                left << line;
        }
        if (!left.isEmpty() && outer)
            outer(left.join(QLatin1Char('\n')));
    });
    const bool ok = stack->ReadLayerRun(&r, links, false);
    setStackReadNotice(outer);
    return ok;
}

void KeptLayerRun::clear()
{
    m_layers.clear();
    m_links.clear();
    m_unsaid.clear();
}
