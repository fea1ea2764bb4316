#pragma once

// The frame the program's settings dialogs share: their window chrome, the
// top of their content column, their OK/Cancel texts and their style sheet.

class QDialog;
class QDialogButtonBox;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace settings_dialog {

// Rounded chrome without icon: minimise and close buttons, no resizing.
void installChrome(QDialog* dialog);

struct Body
{
    QWidget* content = nullptr; // the dialog's only child, named as given
    QVBoxLayout* column = nullptr;
    QLabel* intro = nullptr; // word-wrapped, first in the column
};

// A margin-free outer layout holding the content widget, whose column
// starts with the intro label and a horizontal divider line.
Body buildBody(QDialog* dialog, const char* contentName, const char* dividerName, int spacing);

// Tall enough for the dialog's wrapped texts at its width: called once it
// shows and whenever its texts or style change.
void fitToText(QDialog* dialog);

// OK and Cancel in the interface language.
void translateOkCancel(QDialogButtonBox* buttons);

// The applied theme's sheet on the widget (when there is one and it differs).
void applyThemeSheet(QWidget* widget);

} // namespace settings_dialog
