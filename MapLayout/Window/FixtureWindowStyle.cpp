#include "FixtureWindowStyle.h"

#include "ThemeManager.h"
#include "WindowChrome.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace fixture_window_style {

void prepareFixedWindow(QWidget* window)
{
    window->setStyleSheet(QString());
    for (QWidget* w : window->findChildren<QWidget*>())
        w->setStyleSheet(QString());
    WindowChrome::Options chrome = WindowChrome::Options::fixedDialog();
    chrome.useIcon = false;
    chrome.showClose = true;
    chrome.titleBarHeight = 32;
    WindowChrome::install(window, chrome);
}

void applyPanelPalette(QWidget* window)
{
    QPalette pal = window->palette();
    pal.setBrush(QPalette::Window, QColor(ThemeManager::panelBackgroundColor()));
    pal.setBrush(QPalette::Base, QColor(ThemeManager::panelBackgroundColor()));
    pal.setBrush(QPalette::Text, QColor(ThemeManager::textColor()));
    pal.setBrush(QPalette::WindowText, QColor(ThemeManager::textColor()));
    window->setPalette(pal);
    window->setAutoFillBackground(true);
}

} // namespace fixture_window_style
