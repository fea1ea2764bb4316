#include "AiDialogFrame.h"

#include "ThemeManager.h"
#include "WindowChrome.h"

#include <QDialog>
#include <QVBoxLayout>

namespace aidialogframe {

QWidget* build(QDialog* dialog, bool nativeResize)
{
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    WindowChrome::Options chrome;
    chrome.showMinimize = false;
    chrome.showMaximize = false;
    chrome.showClose = true;
    chrome.resizable = true;
    chrome.nativeResize = nativeResize;
    chrome.titleBarHeight = 32;
    WindowChrome::install(dialog, chrome);
    auto* content = new QWidget(dialog);
    outer->addWidget(content);
    return content;
}

void applyPalette(QDialog* dialog)
{
    QPalette pal = dialog->palette();
    pal.setColor(QPalette::Window, QColor(ThemeManager::panelBackgroundColor()));
    pal.setColor(QPalette::Base, QColor(ThemeManager::elevatedPanelColor()));
    pal.setColor(QPalette::Text, QColor(ThemeManager::textColor()));
    pal.setColor(QPalette::WindowText, QColor(ThemeManager::textColor()));
    dialog->setPalette(pal);
    dialog->setAttribute(Qt::WA_StyledBackground, true);
}

} // namespace aidialogframe
