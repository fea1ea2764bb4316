#pragma once

#include <QList>
#include <QString>

// A small INI-style text file ("[Group]" headers, "key=value" lines, blank
// lines and ";"/"#" comments), read and written as text so that every line the
// user or another installation put there survives a change of one value.
// Files written by Qt's INI settings format read the same way.
class IniTextFile
{
public:
    enum class LoadResult {
        Missing,  // no file: every value is its default
        Loaded,
        Corrupt,  // not readable as INI text: moved aside, every value is its default
        Unreadable // exists but cannot be opened: left where it is, defaults used
    };

    explicit IniTextFile(const QString& path);

    // Reads the file. A damaged file (NUL bytes, invalid UTF-8 or a line that
    // is neither blank, comment, header nor key=value) is moved aside with
    // filerescue::moveAside before anything could overwrite it; error then
    // tells what was wrong and where the copy went.
    LoadResult load(QString* error = nullptr);

    bool contains(const QString& group, const QString& key) const;
    // The first value of key in group (surrounding double quotes removed).
    QString value(const QString& group, const QString& key, const QString& defaultValue = QString()) const;
    // Replaces the first value of key in group, or adds it at the end of the
    // group (adding the group at the end of the file when it is missing).
    void setValue(const QString& group, const QString& key, const QString& value);

    // Writes the whole text atomically (lumensdk::writeFileAtomically), creating the folder.
    bool save(QString* error = nullptr) const;
    // save() without waiting for the disk (for the window thread): the
    // temporary is written here, its sync and rename run on the writers'
    // thread, where a failure is logged. False (error says why) only when
    // the temporary could not be written.
    bool saveLater(QString* error = nullptr) const;

    QString path() const { return m_path; }
    // Where load() moved a damaged file; empty otherwise.
    QString movedAsideTo() const { return m_movedAsideTo; }

private:
    QByteArray bytes() const;

    struct Line
    {
        enum Kind { Blank, Comment, Group, Entry };
        Kind kind = Blank;
        QString text;  // the line as written
        QString group; // the group the line belongs to (its own name for a header)
        QString key;
        QString value;
    };

    static bool parse(const QString& text, QList<Line>* lines, QString* error);
    int findEntry(const QString& group, const QString& key) const;

    QString m_path;
    QString m_movedAsideTo;
    QList<Line> m_lines;
};
