#pragma once

#include "IniTextFile.h"

#include <QObject>
#include <QString>

class QTranslator;

// The program's language state and its INI-style settings text
// "/Config/Config.list" below the data root.
//
// The language is kept in two stores: [Language]/Language of Config.list
// (1 Chinese, 2 English) and the settings key "ui/language" ("zh_CN" or
// "en_US") that the settings dialog reads. Both are written on every change;
// Config.list is the one the start-up follows.
class TopLevel : public QObject
{
    Q_OBJECT
public:
    // Uses dataRoot() + "/Config/Config.list".
    explicit TopLevel(QObject* parent = nullptr);
    // Uses the given settings text (tests).
    explicit TopLevel(const QString& configPath, QObject* parent = nullptr);
    ~TopLevel() override;

    // 1 Chinese, 2 English.
    int language = 1;

    // Any value other than 1 or 2 becomes 1. Stores it in both stores, passes
    // it to lumensdk::LanguageNotifier and then emits LanguageChange.
    void setLanguage(int lang);

    // The language the program starts with: Config.list's value when it is 1
    // or 2; else the remembered "ui/language" ("en_US" gives 2); else 1.
    int savedLanguage() const;

    // Swaps the application's translator to the catalogue of lang: the old
    // one is removed first; when the new one does not load, none is installed
    // (a log line says so) and false is returned. Nothing else changes.
    bool installCatalogue(int lang);

    // The whole language switch: catalogue first, then setLanguage, so that
    // LanguageChange finds the new catalogue installed.
    void switchLanguage(int lang);

    // The catalogue files (":/qss/Chinese.qm" and ":/qss/English.qm" in the
    // program's resources); tests point them at files of their own.
    void setCatalogueFiles(const QString& chinese, const QString& english);

    QString configPath() const;

signals:
    void LanguageChange(int language);

private:
    void loadConfig();

    IniTextFile m_config;
    bool m_configWritable = true; // false when writing would replace a file nobody could read
    QTranslator* m_translator = nullptr;
    QString m_chineseCatalogue;
    QString m_englishCatalogue;
};

// The process-wide language state; null until the program creates it.
TopLevel*& topLevel();
