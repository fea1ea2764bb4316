#pragma once

// One XML element with everything inside it, kept as tokens so it can be
// written back unchanged and handed to a reader of its own.
//
// Written back with the same QXmlStreamWriter settings, an element that this
// program wrote comes out byte for byte as it was read: empty elements keep
// their <a/> or <a></a> form, and indentation between elements is left to
// the writer's formatting (whitespace that is an element's only content is
// kept).

#include <QString>
#include <QVector>
#include <QXmlStreamAttributes>
#include <QXmlStreamNamespaceDeclaration>
#include <QXmlStreamReader>

class QXmlStreamWriter;

class XmlFragment
{
public:
    struct Token
    {
        QXmlStreamReader::TokenType type = QXmlStreamReader::NoToken;
        QString name; // qualified element name; target of a processing instruction
        QString text; // characters, comment, processing-instruction data, entity name
        QXmlStreamAttributes attributes;
        QXmlStreamNamespaceDeclarations namespaces;
        bool cdata = false;
        bool selfClosing = false; // start element written as <a/>
    };

    // What one element may hold: kept tokens cost far more than their text
    // (an element of 600,000 empty children took 2.8 GB), so an element
    // past either bound is not kept. Counted are the tokens kept (a start
    // tag, an end tag, a text, a comment) and the characters they hold
    // (names, attributes, texts); whitespace between elements is neither,
    // so indentation never changes the verdict. What a layer of this
    // program writes stays below both: its editors and readers cap what
    // grows (palettes, playlists; see LayerReadLimits.h).
    static constexpr int kMaxTokens = 16384;
    static constexpr qint64 kMaxCharacters = qint64(16) << 20;
    // A queue cell holds a stack: up to kMaxCellLayers layers, each within
    // the bounds above, and the cell's own elements (a title cut at read).
    // A cell this program writes therefore always reads back whole.
    static constexpr int kMaxCellLayers = 10;
    static constexpr int kMaxCellTokens = kMaxCellLayers * kMaxTokens + 1024;
    static constexpr qint64 kMaxCellCharacters = kMaxCellLayers * kMaxCharacters + (qint64(1) << 20);

    // Reads the element the reader is on (a start element) through its end
    // element, where the reader is left. False when the reader is not on a
    // start element or the document breaks off (the reader then has the
    // error), and when the element is past the bounds above: then nothing is
    // kept (tooLarge()) and the reader is left on the element's end, the
    // rest of it read over without keeping it. A text past the characters
    // is weighed before it is copied.
    bool capture(QXmlStreamReader* reader, int maxTokens = kMaxTokens, qint64 maxCharacters = kMaxCharacters);
    bool tooLarge() const { return m_tooLarge; }

    // Writes the element at the writer's position.
    void write(QXmlStreamWriter* writer) const;
    // The element as a small document (no declaration, no formatting).
    QString toString() const;

    bool isEmpty() const { return m_tokens.isEmpty(); }
    // The first start element's attribute, empty when missing.
    QString attribute(const QString& name) const;
    const QVector<Token>& tokens() const { return m_tokens; }

private:
    QVector<Token> m_tokens;
    bool m_tooLarge = false;
};
