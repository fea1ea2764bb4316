#pragma once

// A self-test process works on a copy: the data root's content (without
// shared libraries, the program itself, autosave or Log; entries that are
// not regular files are skipped and listed) and the settings go to a new
// folder below $XDG_CACHE_HOME/Revudazede/selftest/, and REVUDAZEDE_DATA_ROOT and
// XDG_CONFIG_HOME point there before anything reads them, so a run never
// changes the user's library, settings, firmware cache or recovery state.

#include <QString>
#include <QStringList>

namespace selftest {

// The twelve self-test switches in switch-table order; a switch is on only
// at exactly "1", the batch-add benchmark (a point count) whenever it is set.
extern const char* const kSwitches[12];
// Whether this process runs any self-test.
bool isSelfTestProcess();

struct WorkingCopy
{
    bool ok = false;
    QString folder;     // the new folder
    QString dataRoot;   // folder + "/data"
    QString configHome; // folder + "/config"
    // Source paths of entries that are not regular files (links, sockets,
    // pipes, devices) and were not copied.
    QStringList skipped;
    QString error;
};

// What this process's working copy skipped (WorkingCopy::skipped); the
// self-test reports list it.
QStringList& workingCopySkipped();

// Copies sourceDataRoot's content and sourceConfigHome + "/Revudazede" into
// a new folder below cacheHome + "/Revudazede/selftest". Nothing is changed
// in the sources.
WorkingCopy makeWorkingCopy(const QString& sourceDataRoot, const QString& sourceConfigHome, const QString& cacheHome);

// The whole step of main: computes the sources from the environment, copies,
// then sets REVUDAZEDE_DATA_ROOT and XDG_CONFIG_HOME to the copy.
WorkingCopy enterWorkingCopy();

} // namespace selftest
