#include "XmlFragment.h"

#include <QXmlStreamWriter>

namespace {

bool isBlank(const QStringRef& text)
{
    for (QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// What a kept token costs beyond its own text: its name and attributes.
qint64 markupCharacters(const XmlFragment::Token& t)
{
    qint64 n = t.name.size();
    for (const QXmlStreamAttribute& a : t.attributes)
        n += a.qualifiedName().size() + a.value().size();
    for (const QXmlStreamNamespaceDeclaration& ns : t.namespaces)
        n += ns.prefix().size() + ns.namespaceUri().size();
    return n;
}

} // namespace

bool XmlFragment::capture(QXmlStreamReader* r, int maxTokens, qint64 maxCharacters)
{
    m_tokens.clear();
    m_tooLarge = false;
    if (!r || !r->isStartElement())
        return false;

    struct Open
    {
        int token;
        qint64 offset;
    };
    QVector<Open> open;
    // The characters the kept tokens hold. Indentation between elements is
    // neither kept nor counted, so the writer's formatting cannot change
    // the verdict.
    qint64 characters = 0;
    // Whitespace right after a start tag is the element's whole content
    // when the end tag follows, and indentation otherwise: it waits here
    // until the next token tells which.
    bool blankPending = false;
    bool blankTooLarge = false;
    Token blank;
    for (;;) {
        const QXmlStreamReader::TokenType type = r->tokenType();
        if (blankPending && type != QXmlStreamReader::EndElement) {
            blankPending = false;
            blank = Token();
        }
        bool over = false;
        Token t;
        t.type = type;
        switch (type) {
        case QXmlStreamReader::StartElement:
            t.name = r->qualifiedName().toString();
            t.attributes = r->attributes();
            t.namespaces = r->namespaceDeclarations();
            open.append({m_tokens.size(), r->characterOffset()});
            break;
        case QXmlStreamReader::EndElement: {
            const Open o = open.takeLast();
            if (blankPending) {
                blankPending = false;
                if (blankTooLarge) {
                    over = true;
                    break;
                }
                characters += blank.text.size();
                m_tokens.append(blank);
                blank = Token();
            }
            // "<a/>" reports its end without reading on: same offset, no
            // token in between.
            if (o.token == m_tokens.size() - 1 && o.offset == r->characterOffset())
                m_tokens[o.token].selfClosing = true;
            t.name = r->qualifiedName().toString();
            break;
        }
        case QXmlStreamReader::Characters: {
            // The size is weighed before the text is copied: an oversized
            // text is never copied.
            const QStringRef text = r->text();
            if (!r->isCDATA() && isBlank(text)) {
                t.type = QXmlStreamReader::NoToken;
                if (!m_tokens.isEmpty() && m_tokens.constLast().type == QXmlStreamReader::StartElement) {
                    blankPending = true;
                    blankTooLarge = characters + text.size() > maxCharacters;
                    blank.type = QXmlStreamReader::Characters;
                    if (!blankTooLarge)
                        blank.text = text.toString();
                }
                break;
            }
            if (characters + text.size() > maxCharacters) {
                over = true;
                break;
            }
            t.text = text.toString();
            t.cdata = r->isCDATA();
            break;
        }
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
        if (!over && t.type != QXmlStreamReader::NoToken && t.type != QXmlStreamReader::Invalid) {
            characters += t.text.size() + markupCharacters(t);
            m_tokens.append(t);
        }
        if (over || m_tokens.size() > maxTokens || characters > maxCharacters) {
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
        if (open.isEmpty())
            break;
        r->readNext();
        if (r->atEnd() || r->hasError()) {
            m_tokens.clear();
            return false;
        }
    }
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
