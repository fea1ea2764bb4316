#pragma once

// Answers the file choosers a call opens, as a user does (the
// non-native Qt dialog of the tests' offscreen platform).

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <functional>

namespace chooser_test {

// Answers the file choosers a call opens, as a user does: notes the folder
// the first one opened in, then picks `pick` (a file, or a folder in a
// folder chooser) or, with no pick, cancels. Any other box the call brings
// up (a warning about the picked file, an input box) is closed, also one
// still up when the call returns.
struct ChooserAnswer
{
    QString pick;
    QString opened; // empty: no file chooser came
    int choosers = 0;

    void run(const std::function<void()>& open)
    {
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [this] { answer(); });
        poll.start();
        open();
        // A box shown without waiting for it (a notice after an import)
        // would outlive the call and take the input of what comes next.
        for (int i = 0; i < 100 && QApplication::activeModalWidget(); ++i)
            QTest::qWait(10);
        poll.stop();
    }

    void answer()
    {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // A context menu on the way (the video list's): its first entry.
            menu->setActiveAction(menu->actions().value(0));
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            if (++choosers == 1)
                opened = files->directory().absolutePath();
            auto* typed = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (pick.isEmpty() || choosers > 1 || !typed) {
                files->reject();
            } else {
                // Typed whole, as the folder the dialog shows may still be
                // being read.
                typed->setText(pick);
                QMetaObject::invokeMethod(files, "accept");
            }
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        }
    }
};

} // namespace chooser_test
