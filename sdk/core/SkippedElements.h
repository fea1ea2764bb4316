#pragma once

// Elements of one kind that a reader passes over, counted and told once.

#include "ReadCuts.h"

#include <QDebug>
#include <QString>

namespace lumensdk {

// A name quoted in a notice: a long one keeps its start and an ellipsis, so
// that the line stays within the box (the log keeps more of it).
inline QString elidedForNotice(const QString& name, int chars = 60)
{
    return name.size() <= chars ? name : name.left(chars) + QChar(0x2026);
}

// Elements of one kind that a reader passes over (names it does not know,
// rows that are no object, a second cell at one place): counted, the first
// one logged, the cut counted once, and told by the reader once per read
// with count() and first(). A million of them cost a counter, not a
// million log and notice lines.
class SkippedElements
{
public:
    SkippedElements(const char* logTag, const char* what)
        : m_tag(logTag)
        , m_what(what)
    {
    }
    void add(const QString& name)
    {
        if (m_count++ == 0) {
            m_first = name.left(200);
            noteReadCut();
            qWarning().noquote() << m_tag << m_what << m_first << "skipped (further ones are counted)";
        }
    }
    int count() const { return m_count; }
    // The first one's name as a notice quotes it.
    QString first() const { return elidedForNotice(m_first); }
    // The closing log line for more than one.
    void logTotal() const
    {
        if (m_count > 1)
            qWarning().noquote() << m_tag << m_count << m_what << "skipped in all";
    }

private:
    const char* m_tag;
    const char* m_what;
    int m_count = 0;
    QString m_first;
};

} // namespace lumensdk
