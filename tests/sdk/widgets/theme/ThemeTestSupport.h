#pragma once

#include "LanguageNotifier.h"
#include "ThemeManager.h"
#include "UserSettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QVariant>

namespace theme_test {

// The settings file as it stands, once what the program saved has landed
// (it writes on the writers' thread).
inline QSettings userSettings()
{
    lumensdk::reloadUserSettings();
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Revudazede"),
                     QStringLiteral("Revudazede"));
}

// Forgets the applied theme and the saved choice, so every test starts as a
// fresh program would.
inline void resetThemeState()
{
    qApp->setProperty("RevudazedeTheme", QVariant());
    qApp->setProperty("RevudazedeThemeStyleSheet", QVariant());
    userSettings().remove(QStringLiteral("ui/theme"));
    lumensdk::reloadUserSettings(); // the program reads the file as it is now
}

class ThemeStateTest : public ::testing::Test
{
protected:
    void SetUp() override { resetThemeState(); }
    void TearDown() override
    {
        resetThemeState();
        lumensdk::LanguageNotifier::instance()->setLanguage(1);
    }
};

} // namespace theme_test

// The theme templates live in a resource file that tests can take away and
// put back (outside any namespace, as the resource macros require).
void unregisterThemeResources();
void registerThemeResources();
