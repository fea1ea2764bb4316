#pragma once

#include "lumenkit_global.h"

#include <QString>

class QWidget;

namespace lumensdk {

// Every save dialog of the program: Qt's file dialog (a new one each time)
// whose answer is the name the program writes, the chosen filter's suffix
// added to a name typed without one (withFilterSuffix). The dialog adds it
// itself where it can, so that its own question about replacing a file
// asks about that name; where the suffix is added after the dialog (a
// name with a dot of its own, a dialog of the desktop's), a file already
// there under the full name is asked about here, and No opens the dialog
// again. Empty when cancelled; selectedFilter (when given) tells the
// entry chosen. A dir that is not absolute (a bare proposed name, or
// nothing) is taken in the user's home folder, never the working folder.
// askReplace false: no question about a file already there; the caller
// asks one itself (it writes files beside the named one and names them all
// in that one question).
LUMENKIT_EXPORT QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                        const QString& filter, QString* selectedFilter = nullptr,
                                        bool askReplace = true);

} // namespace lumensdk
