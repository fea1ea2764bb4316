#pragma once

// Root writer and reader of the project file's effect document. The project
// file is one XML document with the root element "Effect" holding, in this
// order: the effects panel's EffectForm, the effect queue's CTableItems, the
// schedule's EffectSchedules (the effect document), then the music
// timeline's, the layout's and the device list's sections, which the main
// window writes with the writer SaveProperty returns.
//
// Saving a project:
//     QString error;
//     QXmlStreamWriter* w = SaverSetting::SaveProperty(path, false, &error);
//     if (!w) -> tell the user error
//     music->WriteMusicEffect(w); layout->WriteLayoutProperty(w); writeDeviceProperty(w);
//     if (!SaverSetting::CloseProperty(&error)) -> tell the user error
// The file is written through lumensdk::AtomicFileWriter: it is replaced only when
// CloseProperty succeeds, so a failed save leaves the old project intact.
//
// Opening one: SaverSetting::ReadProperty(path, &notices, &error) after the
// layout has been read and before the music timeline and the device list.
//
// GUI thread only; one document is written at a time.

#include <QString>
#include <QStringList>

#include <functional>

#include "SaveLeftovers.h"

class QObject;
class QXmlStreamWriter;

class SaverSetting
{
public:
    // Opens path for writing, writes the XML declaration, opens the root
    // element "Effect" and writes the effect document: the panel's section
    // (g_effectsform()), the queue's (g_effectQueueTable()) and the
    // schedule's (g_effectScheduleList()), each when its owner exists. The
    // writer is UTF-8 and indents by 4 blanks.
    // Returns the writer with the root still open; it stays owned here until
    // CloseProperty or DiscardProperty. Null when the file cannot be opened
    // (error says why). A document still open from an earlier call is
    // discarded first.
    // With close true the root and the file are closed at once (as
    // CloseProperty does); the writer returned then takes no more elements,
    // and null means the file could not be written.
    // How a document is ended, and when its note for the clean-up after a
    // kill is written.
    enum class SaveMode {
        // CloseProperty; a named temporary is noted before the first byte,
        // an unnamed one (nothing of it is left by a kill until it is
        // linked for the rename) once the document is whole.
        Waiting,
        // ClosePropertyLater; the notes are written on the writers' thread,
        // before the rename there, so no disk holds this thread.
        Later,
        // CloseProperty of a copy nobody keeps (the copy an open keeps
        // aside): path must not exist yet; the copy is written in place,
        // never synced or renamed, and noted; its note stays after the close
        // (lastScratchCopy()) until the caller removes the copy and ends it.
        Scratch
    };
    // programsOwnFile: path is one the program names itself (the
    // autosave): a link standing there is replaced, never written through
    // (lumensdk::AtomicFileWriter::setProgramsOwnFile).
    static QXmlStreamWriter* SaveProperty(const QString& path, bool close, QString* error = nullptr,
                                          SaveMode mode = SaveMode::Waiting, bool programsOwnFile = false);
    // Closes the root element and the document and replaces the file. False
    // (old file kept, error set) when nothing is open or a write failed.
    // beforeRename, when given, runs once the document is whole, before the
    // sync and the rename, with the file that is to land at the path (its
    // inode, size and time are the file's after the rename).
    static bool CloseProperty(QString* error = nullptr,
                              const std::function<void(const saveleftovers::Temporary& whole)>& beforeRename = {});
    // CloseProperty without waiting for the disk: the last bytes are written
    // here, the sync, the rename and the clean-up note's end happen on the
    // writers' thread (lumensdk::AtomicFileWriter::commitLater), then
    // afterOnWriterThread(ok) runs there and done(ok, error) runs on
    // context's thread. False at once (error set, nothing called) when
    // nothing is open or a write already failed.
    static bool ClosePropertyLater(QObject* context, std::function<void(bool ok, const QString& error)> done,
                                   std::function<void(bool ok)> afterOnWriterThread, QString* error = nullptr);
    // Drops the open document; the file on disk stays as it was.
    static void DiscardProperty();
    // Runs in CloseProperty once the document is whole and noted (after
    // beforeRename), right before the sync and the rename (tests stop a
    // save there).
    static std::function<void()>& beforeCommitForTests();
    // Runs once the temporary is named for its rename and noted with its
    // change time, right before the rename (tests stop a save there).
    static std::function<void(const QString& name)>& namedForTests();
    // The scratch copy last closed, as its note records it.
    static saveleftovers::Temporary lastScratchCopy();
    // The writer of the open document; null when none is open.
    static QXmlStreamWriter* currentWriter();

    // Writes the effect document's three sections at the writer's position.
    static void writeEffectDocument(QXmlStreamWriter* writer);

    // Opens the project file and finds the root element "Effect"; the
    // document then replaces the open one: the owners are cleared
    // (ClearProperty) and the panel, the queue and the schedule each read
    // their own section (when their owner exists and the section is there),
    // from a reader standing on that section, so a section the file omits
    // leaves its defaults. Unknown sections are left to their owners or
    // skipped. What an owner skipped goes to notices. False (error set) when
    // the file cannot be read, has no "Effect" root (nothing is changed
    // then), or breaks off as XML; the sections before the break are still
    // read.
    static bool ReadProperty(const QString& path, QStringList* notices = nullptr, QString* error = nullptr);
    // Gives the owners of the effect document what a new project holds: the
    // panel's defaults without default-stack layers, an empty stopped queue
    // and no schedule rows.
    static void ClearProperty(QStringList* notices = nullptr);
};
