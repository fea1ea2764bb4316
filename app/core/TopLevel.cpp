#include "TopLevel.h"

#include "DataRoot.h"
#include "LanguageNotifier.h"
#include "UserSettings.h"
#include "WheelGuard.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace {

const char kConfigFile[] = "/Config/Config.list";
const char kLanguageGroup[] = "Language";
const char kLanguageKey[] = "Language";
const char kUiLanguageKey[] = "ui/language";
const char kUiLanguageChinese[] = "zh_CN";
const char kUiLanguageEnglish[] = "en_US";
const char kChineseCatalogue[] = ":/qss/Chinese.qm";
const char kEnglishCatalogue[] = ":/qss/English.qm";

// Qt's translator of the language now set (one per process, as the language).
QPointer<QTranslator>& qtTranslator()
{
    static QPointer<QTranslator> translator;
    return translator;
}

} // namespace

TopLevel::TopLevel(QObject* parent)
    : TopLevel(lumensdk::dataRoot() + QLatin1String(kConfigFile), parent)
{
}

TopLevel::TopLevel(const QString& configPath, QObject* parent)
    : QObject(parent)
    , m_config(configPath)
    , m_chineseCatalogue(QLatin1String(kChineseCatalogue))
    , m_englishCatalogue(QLatin1String(kEnglishCatalogue))
{
    loadConfig();
    // Made at the start, before any window: the wheel rule holds for every
    // window and dialog the program opens.
    lumensdk::installWheelGuard();
}

TopLevel::~TopLevel()
{
    // Without the application (it may end first) there is nothing to remove
    // the catalogues from.
    const bool app = QCoreApplication::instance() != nullptr;
    if (m_translator && app)
        QCoreApplication::removeTranslator(m_translator);
    if (QTranslator* qt = qtTranslator()) {
        if (app)
            QCoreApplication::removeTranslator(qt);
        delete qt;
        qtTranslator() = nullptr;
    }
}

void TopLevel::loadConfig()
{
    QString error;
    switch (m_config.load(&error)) {
    case IniTextFile::LoadResult::Corrupt:
        qWarning().noquote() << QStringLiteral("[config] settings text unreadable, defaults used: ") + error;
        // A damaged file that could not be moved aside is never overwritten.
        m_configWritable = !m_config.movedAsideTo().isEmpty();
        break;
    case IniTextFile::LoadResult::Unreadable:
        m_configWritable = false;
        qWarning().noquote() << QStringLiteral("[config] cannot read %1 (%2), defaults used")
                                    .arg(m_config.path(), error);
        break;
    case IniTextFile::LoadResult::Missing:
    case IniTextFile::LoadResult::Loaded:
        break;
    }
}

QString TopLevel::configPath() const
{
    return m_config.path();
}

int TopLevel::savedLanguage() const
{
    bool ok = false;
    const int stored = m_config.value(QLatin1String(kLanguageGroup), QLatin1String(kLanguageKey)).toInt(&ok);
    if (ok && (stored == 1 || stored == 2))
        return stored;
    // Config.list lost or without a usable value: the settings dialog's
    // remembered choice is the best guess of what the user wanted.
    const QString ui = lumensdk::userSetting(QLatin1String(kUiLanguageKey)).toString();
    return ui == QLatin1String(kUiLanguageEnglish) ? 2 : 1;
}

namespace {

// A combo box measures its longest item once, when first shown: the items
// of another language would keep that width and a longer one be cut. Each
// measures again once every window has its new texts.
void refitComboBoxes()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    for (QWidget* w : QApplication::allWidgets()) {
        auto* combo = qobject_cast<QComboBox*>(w);
        if (!combo || combo->sizeAdjustPolicy() != QComboBox::AdjustToContentsOnFirstShow)
            continue;
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    }
}

} // namespace

void TopLevel::setLanguage(int lang)
{
    if (lang != 1 && lang != 2)
        lang = 1;
    language = lang;

    const QString text = QString::number(lang);
    if (m_config.value(QLatin1String(kLanguageGroup), QLatin1String(kLanguageKey)) != text) {
        m_config.setValue(QLatin1String(kLanguageGroup), QLatin1String(kLanguageKey), text);
        QString error;
        if (!m_configWritable)
            qWarning().noquote() << QStringLiteral("[config] %1 is kept as it is, the language is not stored there")
                                        .arg(m_config.path());
        // The window never waits for the disk: the file lands on the
        // writers' thread.
        else if (!m_config.saveLater(&error))
            qWarning().noquote() << QStringLiteral("[config] cannot write %1: %2").arg(m_config.path(), error);
    }
    // Written only when it changes: every write of the settings file costs
    // the disk a sync, at every start.
    const QString ui = QLatin1String(lang == 2 ? kUiLanguageEnglish : kUiLanguageChinese);
    // (Memory now, the file on the writers' thread: never waited for here.)
    if (lumensdk::userSetting(QLatin1String(kUiLanguageKey)).toString() != ui)
        lumensdk::setUserSetting(QLatin1String(kUiLanguageKey), ui);

    lumensdk::LanguageNotifier::instance()->setLanguage(lang);
    emit LanguageChange(lang);
    refitComboBoxes();
}

void TopLevel::setCatalogueFiles(const QString& chinese, const QString& english)
{
    m_chineseCatalogue = chinese;
    m_englishCatalogue = english;
}

namespace {

// Qt's own texts (file dialogs, standard buttons) in the UI language, from
// Qt's translations where they are installed; their absence is only logged.
void installQtTranslations(int lang)
{
    if (QTranslator* old = qtTranslator()) {
        QCoreApplication::removeTranslator(old);
        delete old;
    }
    // Qt's texts are written in English.
    if (lang == 2)
        return;
    auto* translator = new QTranslator;
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    // "qt_zh_CN" loads "qtbase_zh_CN" and Qt's other modules.
    if (!translator->load(QStringLiteral("qt_zh_CN"), folder)
        && !translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        delete translator;
        qWarning().noquote() << QStringLiteral("[language] Qt's own Chinese texts are not installed in %1").arg(folder);
        return;
    }
    QCoreApplication::installTranslator(translator);
    qtTranslator() = translator;
}

} // namespace

bool TopLevel::installCatalogue(int lang)
{
    installQtTranslations(lang);
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator);
        delete m_translator;
        m_translator = nullptr;
    }
    const QString file = lang == 2 ? m_englishCatalogue : m_chineseCatalogue;
    auto* translator = new QTranslator(this);
    if (!translator->load(file)) {
        delete translator;
        qWarning().noquote() << QStringLiteral("[language] cannot load the catalogue %1").arg(file);
        return false;
    }
    QCoreApplication::installTranslator(translator);
    m_translator = translator;
    return true;
}

void TopLevel::switchLanguage(int lang)
{
    // A catalogue that fails to load leaves the texts as written in the
    // forms; the language itself still changes, so windows and plug-ins that
    // pick their texts by the language value follow the user's choice.
    installCatalogue(lang == 2 ? 2 : 1);
    setLanguage(lang);
}

TopLevel*& topLevel()
{
    static TopLevel* instance = nullptr;
    return instance;
}
