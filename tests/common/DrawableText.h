#pragma once

// Whether a text can be drawn by the fonts installed: a character that no
// font has shows as an empty box.

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QVector>

namespace drawable_text {

// The characters of text that neither font nor any font Qt falls back to
// for it has (QFontMetrics checks the fallbacks of a font that merges).
inline QString undrawable(const QFont& font, const QString& text)
{
    const QFontMetrics metrics(font);
    QString missing;
    const QVector<uint> codes = text.toUcs4();
    for (uint code : codes) {
        if (code < 0x80 || QChar::isSpace(code) || QChar::category(code) == QChar::Other_Format)
            continue;
        if (!metrics.inFontUcs4(code))
            missing += QString::fromUcs4(&code, 1);
    }
    return missing;
}

} // namespace drawable_text
