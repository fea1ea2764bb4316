#include "XmlFragment.h"

#include <QXmlStreamWriter>

namespace {

bool isBlankText(const XmlFragment::Token& t)
{
    if (t.type != QXmlStreamReader::Characters || t.cdata)
        return false;
    for (QChar c : t.text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

} // namespace

bool XmlFragment::capture(QXmlStreamReader* r, int maxTokens, qint64 maxCharacters)
{
    m_tokens.clear();
    m_tooLarge = false;
    if (!r || !r->isStartElement())
        return false;
    const qint64 start = r->characterOffset();

    struct Open
    {
        int token;
        qint64 offset;
    };
    QVector<Open> open;
    for (;;) {
        Token t;
        t.type = r->tokenType();
        switch (t.type) {
        case QXmlStreamReader::StartElement:
            t.name = r->qualifiedName().toString();
            t.attributes = r->attributes();
            t.namespaces = r->namespaceDeclarations();
            open.append({m_tokens.size(), r->characterOffset()});
            break;
        case QXmlStreamReader::EndElement: {
            const Open o = open.takeLast();
            // "<a/>" reports its end without reading on: same offset, no
            // token in between.
            if (o.token == m_tokens.size() - 1 && o.offset == r->characterOffset())
                m_tokens[o.token].selfClosing = true;
            t.name = r->qualifiedName().toString();
            break;
        }
        case QXmlStreamReader::Characters:
            t.text = r->text().toString();
            t.cdata = r->isCDATA();
            break;
        case QXmlStreamReader::Comment:
            t.text = r->text().toString();
            break;
        case QXmlStreamReader::ProcessingInstruction:
            t.name = r->processingInstructionTarget().toString();
            t.text = r->processingInstructionData().toString();
            break;
        case QXmlStreamReader::EntityReference:
            t.text = r->name().toString();
            break;
        default:
            break;
        }
        if (t.type != QXmlStreamReader::NoToken && t.type != QXmlStreamReader::Invalid)
            m_tokens.append(t);
        if (open.isEmpty())
            break;
        if (m_tokens.size() > maxTokens || r->characterOffset() - start > maxCharacters) {
            // Read over the rest without keeping it, to the element's end.
            m_tokens.clear();
            m_tokens.squeeze();
            int depth = open.size();
            while (depth > 0) {
                r->readNext();
                if (r->atEnd() || r->hasError())
                    return false;
                if (r->isStartElement())
                    ++depth;
                else if (r->isEndElement())
                    --depth;
            }
            m_tooLarge = true;
            return false;
        }
        r->readNext();
        if (r->atEnd() || r->hasError()) {
            m_tokens.clear();
            return false;
        }
    }

    // Indentation between elements is the writer's business; whitespace that
    // is an element's whole content is data.
    QVector<Token> kept;
    kept.reserve(m_tokens.size());
    for (int i = 0; i < m_tokens.size(); ++i) {
        const Token& t = m_tokens.at(i);
        if (isBlankText(t)) {
            const bool sole = i > 0 && i + 1 < m_tokens.size()
                              && m_tokens.at(i - 1).type == QXmlStreamReader::StartElement
                              && m_tokens.at(i + 1).type == QXmlStreamReader::EndElement;
            if (!sole)
                continue;
        }
        kept.append(t);
    }
    m_tokens.swap(kept);
    return true;
}

void XmlFragment::write(QXmlStreamWriter* w) const
{
    if (!w)
        return;
    for (int i = 0; i < m_tokens.size(); ++i) {
        const Token& t = m_tokens.at(i);
        switch (t.type) {
        case QXmlStreamReader::StartElement: {
            const bool emptyNext = i + 1 < m_tokens.size() && m_tokens.at(i + 1).type == QXmlStreamReader::EndElement;
            if (t.selfClosing && emptyNext)
                w->writeEmptyElement(t.name);
            else
                w->writeStartElement(t.name);
            for (const QXmlStreamNamespaceDeclaration& ns : t.namespaces) {
                const QString prefix = ns.prefix().toString();
                w->writeAttribute(prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + prefix,
                                  ns.namespaceUri().toString());
            }
            for (const QXmlStreamAttribute& a : t.attributes)
                w->writeAttribute(a.qualifiedName().toString(), a.value().toString());
            if (t.selfClosing && emptyNext) {
                ++i; // the end tag is part of "<a/>"
            } else if (emptyNext) {
                w->writeCharacters(QString()); // keeps "<a></a>"
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            w->writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (t.cdata)
                w->writeCDATA(t.text);
            else
                w->writeCharacters(t.text);
            break;
        case QXmlStreamReader::Comment:
            w->writeComment(t.text);
            break;
        case QXmlStreamReader::ProcessingInstruction:
            w->writeProcessingInstruction(t.name, t.text);
            break;
        case QXmlStreamReader::EntityReference:
            w->writeEntityReference(t.text);
            break;
        default:
            break;
        }
    }
}

QString XmlFragment::toString() const
{
    QString out;
    QXmlStreamWriter w(&out);
    write(&w);
    return out;
}

QString XmlFragment::attribute(const QString& name) const
{
    for (const Token& t : m_tokens) {
        if (t.type == QXmlStreamReader::StartElement)
            return t.attributes.value(name).toString();
    }
    return QString();
}
