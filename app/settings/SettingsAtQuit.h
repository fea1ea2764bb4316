#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The per-user settings file around a start and a quit: what the user is
// told when it cannot be used, and the last write before the process ends.
namespace settings_at_quit {

// The settings file ends at no regular file (a FIFO, a folder, a link that
// leads nowhere usable): the text of the notice shown at start, in the
// language in force. Empty when the file is usable.
QString refusedFileNoticeText();

// A setting's key as the window that sets it names it ("ui/theme" is
// "Settings › Theme"), in the language in force; an unknown key as it is.
QString shownSettingName(const QString& key);

// The text told when changes of this run are still not in the file at the
// quit: the settings by their shown names, and why.
QString notStoredText(const QStringList& keys, const QString& why);

// A quit of the program's own: a failed write is tried once more and waited
// for (at most timeoutMs). True when every change of this run is in the
// file; otherwise keys and why say what is not, and it is logged.
bool storeBeforeQuit(int timeoutMs, QStringList* keys = nullptr, QString* why = nullptr);

// A quit by a stop signal (or an exit without a quit): the settings writer's
// writes land within what is left of the quit's bound (boundMs after
// startedMs, a steady clock in milliseconds as QElapsedTimer gives it).
// Logged when they do not.
void storeWithinBound(qint64 startedMs, int boundMs);

} // namespace settings_at_quit
