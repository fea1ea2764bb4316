#pragma once

#include "lumenkit_global.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class QXmlStreamReader;

namespace lumensdk {

// What a newer version may have added to a file of ours that this one does
// not read: sections below the root and attributes of the elements this
// version reads and writes. Fed every token of one read of the file; each
// kind is counted, logged once and told once. The owner of the read counts
// the file as read in part when found(), so that the next save over it asks
// before it drops them.
class LUMENKIT_EXPORT NewerParts
{
public:
    struct Known
    {
        QSet<QString> sections; // below the root
        // The attributes each element carries, by element name; an element
        // not listed is not checked (an unknown element is its reader's to
        // tell).
        QHash<QString, QSet<QString>> attributes;
        // An element whose content belongs to another reader (a layer's
        // settings are its plug-in's): nothing below it is checked.
        QString ownContent;
    };
    // What the notices call the file.
    enum class Called { Project, File };

    explicit NewerParts(const Known& known, Called called = Called::Project);

    void take(QXmlStreamReader& reader);
    // The lines for the user, in the UI language.
    QStringList notices() const;
    int unknownSections() const { return m_sections; }
    int unknownAttributes() const { return m_attributes; }
    bool found() const { return m_sections > 0 || m_attributes > 0; }

private:
    void unknownAttribute(const QString& element, const QString& attribute);

    const Known& m_known;
    Called m_called;
    int m_depth = 0;
    int m_skipBelow = 0; // inside content of its own while > 0
    bool m_inLayer = false; // that content is a layer's (ownContent)
    int m_sections = 0;
    QString m_firstSection;
    int m_attributes = 0;
    QVector<QPair<QString, QString>> m_kinds; // element and attribute, in the order first met
};

} // namespace lumensdk
