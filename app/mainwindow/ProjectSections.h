#pragma once

#include "NewerParts.h"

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

// What this version reads of a project: its sections and the attributes of
// the elements of its own (a layer's settings are its plug-in's).
const lumensdk::NewerParts::Known& knownProjectParts();

} // namespace projectsections
