#pragma once

#include <QString>

// Preferences outside the project: the remembered UI language and starting
// the program at log-in (an XDG autostart entry).

namespace ui_preference_keys {
constexpr const char* kUiLanguage = "ui/language";
constexpr const char* kChinese = "zh_CN";
constexpr const char* kEnglish = "en_US";
// The autostart entry below $XDG_CONFIG_HOME.
constexpr const char* kAutostartFolder = "autostart";
constexpr const char* kAutostartFile = "Revudazede.desktop";
} // namespace ui_preference_keys

// "zh_CN" when nothing is remembered.
QString loadUiLanguage();
// False with the reason when the settings file could not be written.
bool saveUiLanguage(const QString& code, QString* error = nullptr);

// $XDG_CONFIG_HOME/autostart/Revudazede.desktop.
QString autostartFilePath();
// The entry exists and is not hidden.
bool isAutostartEnabled();
// Writes the entry for the running program (enabled) or removes it. False
// with the reason when the file could not be written or removed.
bool setAutostartEnabled(bool enabled, QString* error = nullptr);
bool setAutostartEnabled(bool enabled, const QString& executable, QString* error);
// The text of the entry for an executable; empty (with the reason) for a
// path a desktop entry cannot carry (line breaks, control characters).
QString autostartDesktopEntry(const QString& executable, QString* error = nullptr);
