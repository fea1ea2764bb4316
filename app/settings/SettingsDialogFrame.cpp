#include "SettingsDialogFrame.h"

#include "ThemeManager.h"
#include "UiLanguageText.h"
#include "WindowChrome.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

namespace settings_dialog {

void installChrome(QDialog* dialog)
{
    dialog->setProperty("RevudazedeWindowChromeRoundedMask", true);
    WindowChrome::Options chrome;
    chrome.useIcon = false;
    chrome.showMinimize = true;
    chrome.showMaximize = false;
    chrome.showClose = true;
    chrome.resizable = false;
    chrome.nativeResize = true;
    chrome.titleBarHeight = 32;
    WindowChrome::install(dialog, chrome);
}

Body buildBody(QDialog* dialog, const char* contentName, const char* dividerName, int spacing)
{
    Body body;
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    body.content = new QWidget(dialog);
    body.content->setObjectName(QLatin1String(contentName));
    outer->addWidget(body.content);
    body.column = new QVBoxLayout(body.content);
    body.column->setContentsMargins(18, 12, 18, 16);
    body.column->setSpacing(spacing);

    body.intro = new QLabel(body.content);
    body.intro->setWordWrap(true);
    body.column->addWidget(body.intro);
    auto* divider = new QFrame(body.content);
    divider->setObjectName(QLatin1String(dividerName));
    divider->setFrameShape(QFrame::HLine);
    body.column->addWidget(divider);
    return body;
}

// A top-level layout's minimum ignores the height a wrapped label needs at
// the width it gets, so the dialog would keep the height of a shorter text
// (English wraps to more lines than Chinese; a scaled screen's fonts take
// more room) and cut what lies below.
void fitToText(QDialog* dialog)
{
    QLayout* column = dialog->layout();
    if (!column)
        return;
    column->invalidate();
    column->activate();
    const int width = qMax(dialog->width(), dialog->minimumSizeHint().width());
    int height = column->totalMinimumSize().height();
    if (column->hasHeightForWidth())
        height = qMax(height, column->totalHeightForWidth(width));
    dialog->setMinimumHeight(height);
    if (dialog->height() < height)
        dialog->resize(width, height);
}

void translateOkCancel(QDialogButtonBox* buttons)
{
    buttons->button(QDialogButtonBox::Ok)->setText(uiText("确定", "OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(uiText("取消", "Cancel"));
}

void applyThemeSheet(QWidget* widget)
{
    const QString sheet = ThemeManager::currentStyleSheet();
    if (!sheet.isEmpty() && sheet != widget->styleSheet())
        widget->setStyleSheet(sheet);
}

} // namespace settings_dialog
