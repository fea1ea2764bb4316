#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Crash recovery: "autosave/recovery.ini" in the per-user data folder records
// whether the last run ended cleanly and whether "autosave/project-autosave.LW"
// holds changes newer than the last save.
//
//   [Recovery]
//   CleanExit=false          ; true only after a clean shut-down
//   AutosavePending=true     ; the autosaved copy is newer than the last save
//   ProjectPath=/path/x.LW   ; the project the copy belongs to (may be empty)
//   Revision=12              ; edit revision the copy was written at
//   AutosavedAt=2026-12-14T09:00:00
//   ProjectSize=1234         ; the project file as the run last opened or
//   ProjectModifiedNs=...    ;   saved it (absent: not known), so that a
//   ProjectInode=...         ;   save after recovery sees a change by others
//   ReadInPart=true          ; the project was read only in part: a save
//                            ;   over its file asks first (absent: false)
//   LandingPath=/path/x.LW   ; a save handed to the disk while a copy was
//   LandingSize=...          ;   pending, and the file it puts there (its
//   LandingModifiedNs=...    ;   size, time and inode): once that file is
//   LandingInode=...         ;   there, the copy is older than it
class ProjectRecovery
{
public:
    // folder: where both files live; empty = userDataRoot() + "/autosave".
    explicit ProjectRecovery(const QString& folder = QString());

    QString folder() const { return m_folder; }
    QString autosavePath() const;
    QString iniPath() const;

    // A file as stat saw it; a save elsewhere changes its inode (a new file
    // renamed over it), its size or its time.
    struct FileIdentity
    {
        bool known = false;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        quint64 inode = 0;
    };

    struct State
    {
        bool cleanExit = true;
        bool autosavePending = false;
        QString projectPath;
        qint64 revision = 0;
        // The project file when the copy was made.
        FileIdentity projectFile;
        // What the copy holds was read only in part from that file.
        bool readInPart = false;
        // When the copy was written, and when the project file was (both
        // invalid when not there).
        QDateTime copyTime;
        QDateTime fileTime;
    };
    // A save that landed after the copy (its file is at its path as it
    // wrote it) makes the copy no longer pending.
    State read() const;

    // The last run ended without a clean shut-down and left an autosaved copy
    // newer than its last save.
    bool shouldOfferRecovery() const;

    // Start of a run: the run counts as unclean until markCleanExit. A
    // pending copy stays pending, with the project it belongs to (markSaved
    // ends that).
    bool markRunning(const QString& projectPath);
    // projectFile: the project file as the run last opened or saved it;
    // without it none is recorded.
    bool markAutosaved(const QString& projectPath, qint64 revision, const FileIdentity& projectFile,
                       bool readInPart = false);
    bool markAutosaved(const QString& projectPath, qint64 revision);
    // After a save or an open: the autosaved copy is no longer newer.
    bool markSaved(const QString& projectPath);
    // Before a save's rename, while a copy is pending: the file the save
    // puts at projectPath. A run killed right after the rename then leaves
    // a state whose copy counts as older than that file, with no further
    // write after the rename. Nothing is written when no copy is pending.
    bool markSaving(const QString& projectPath, const FileIdentity& landing);
    bool markCleanExit();

    // The question about the copy closed without an answer: the copy and
    // its state move aside under names of their own (project-autosave.
    // kept-N.LW, recovery.kept-N.ini; N the first free), out of the way of
    // this run's autosaves, to be offered again at a later start. False
    // when nothing could be moved (the copy then stays where it is).
    bool keepOffer();
    // At a start whose own state offers nothing: the oldest kept copy goes
    // back in place with its state, to be offered. A kept copy moves only
    // while it is the file that was kept (size, time and inode).
    void restoreKeptOffer();

private:
    struct Stored
    {
        State state;
        QString landingPath;
        FileIdentity landing;
    };
    Stored readStored() const;
    // Writes only what differs from the stored state: each write costs
    // the disk a sync.
    bool write(const State& state);
    bool write(const State& state, const QString& landingPath, const FileIdentity& landing, bool newCopy);

    QString m_folder;
};

// Writes the autosaved copy a while after the first unsaved change: edits in
// quick succession give one write, and steady editing still writes at least
// once per delay.
class AutosaveScheduler : public QObject
{
    Q_OBJECT
public:
    // writer: writes the copy; returns false on failure (logged by the writer).
    explicit AutosaveScheduler(std::function<bool()> writer, QObject* parent = nullptr);
    // What the timer uses instead, when set: hands the copy over and calls
    // its argument with the outcome once the copy is on the disk, so the
    // timer's thread never waits for the disk. flush() keeps the waiting
    // writer.
    using LaterWriter = std::function<void(std::function<void(bool ok)> done)>;
    void setLaterWriter(LaterWriter writer) { m_laterWriter = std::move(writer); }

    // The delay from the settings key "autosave/delayMs" (default 10000 ms,
    // at least 200 ms).
    static int configuredDelayMs();
    void setDelayMs(int ms);
    int delayMs() const { return m_timer.interval(); }

    // A change happened: writes within the delay unless a write is pending.
    void schedule();
    void cancel();
    bool isPending() const { return m_timer.isActive(); }
    // Writes now if a write is pending.
    bool flush();

signals:
    void autosaved(bool ok);

private:
    void fire();

    std::function<bool()> m_writer;
    LaterWriter m_laterWriter;
    QTimer m_timer;
};
