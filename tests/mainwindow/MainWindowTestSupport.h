#pragma once

// A main window as the tests build it: no update check, no self-test
// switches, no message boxes, and the save prompt answered "discard".

#include "MainWindow.h"
#include "TopLevel.h"

#include <QApplication>

namespace mainwindow_test {

// The process-wide language and settings object the windows read.
inline void ensureTopLevel()
{
    if (!topLevel())
        topLevel() = new TopLevel(qApp);
}

inline MainWindow::Options quietOptions()
{
    MainWindow::Options options;
    options.startUpdateCheck = false;
    options.armSelfTests = false;
    return options;
}

inline void silence(MainWindow& window)
{
    window.showMessage = [](const QString&, const QString&) {};
    window.askSaveChanges = [] { return MainWindow::SaveAnswer::Discard; };
}

} // namespace mainwindow_test
