#pragma once

#include <QString>

// The per-user file association of project files (".LW"): a MIME type in
// $XDG_DATA_HOME/mime/packages and a desktop entry in
// $XDG_DATA_HOME/applications that opens them with this program.
namespace fileassociation {

extern const char* const kMimeType;        // "application/x-revudazede-project"
extern const char* const kDesktopFileName; // "revudazede.desktop"
extern const char* const kMimeFileName;    // "revudazede-project.xml"

QString mimeDefinition();
// The desktop entry for programPath (quoted as the desktop entry rules ask).
QString desktopEntry(const QString& programPath);

struct Result
{
    bool ok = true;
    bool changed = false; // a file was written: the desktop databases need a refresh
    QString error;
};

// Writes both files below dataHome when their content differs. With
// refreshDatabases, a change also starts update-mime-database,
// update-desktop-database and "xdg-mime default" where they are installed
// (detached: the start-up does not wait for them).
Result registerProjectType(const QString& programPath, const QString& dataHome, bool refreshDatabases);

// $XDG_DATA_HOME, else ~/.local/share.
QString userDataHome();

} // namespace fileassociation
