#pragma once

#include "LanguageNotifier.h"
#include "ThemeManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QVariant>

namespace theme_test {

inline QSettings userSettings()
{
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
    userSettings().sync();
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
