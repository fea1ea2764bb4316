#pragma once

#include <QString>
#include <QPair>
#include <QStringList>
#include <QVector>

class QXmlStreamReader;
class QXmlStreamWriter;

// The owners of the project document's sections after the effect document
// (which SaverSetting writes and reads), in file order. Each writer
// adds its element(s) to the open root; each reader re-reads the file and
// takes its own section, adding a line to notices for whatever it skipped.
namespace projectsections {

// "Music_Effect": the timeline's, or the empty section while its window
// was never made; reading makes the window only for a file with tracks.
void writeMusic(QXmlStreamWriter* writer);
bool readMusic(const QString& path, QStringList* notices);

// "Device_Property".
void writeDevices(QXmlStreamWriter* writer);
bool readDevices(const QString& path, QStringList* notices);

// Stops playback and the queue and empties the effect document's owners
// (what a new project holds) before a project is read.
void clearEffects(QStringList* notices);

// What a newer version may have added that this one does not read: sections
// below the root and attributes of the elements this version reads and
// writes (a layer's own settings are its plug-in's; a layer no plug-in
// plays is kept whole). Fed every token of one read of the file; each kind
// is counted, logged once and told once. The owner of the read counts the
// project as read in part when found(), so that the next save over the file
// asks before it drops them.
class NewerParts
{
public:
    void take(QXmlStreamReader& reader);
    // The lines for the user, in the UI language.
    QStringList notices() const;
    int unknownSections() const { return m_sections; }
    int unknownAttributes() const { return m_attributes; }
    bool found() const { return m_sections > 0 || m_attributes > 0; }

private:
    int m_depth = 0;
    int m_skipBelow = 0; // inside a layer's settings while > 0
    int m_sections = 0;
    QString m_firstSection;
    int m_attributes = 0;
    QVector<QPair<QString, QString>> m_kinds; // element and attribute, in the order first met
};

} // namespace projectsections
