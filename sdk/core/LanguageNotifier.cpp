#include "LanguageNotifier.h"

namespace lumensdk {

namespace {
// Constant-initialised: Chinese until the main program says otherwise, so a
// widget built before that shows its Chinese texts.
int s_appLanguage = 1;
} // namespace

int& appLanguage()
{
    return s_appLanguage;
}

bool isChineseLanguage()
{
    return s_appLanguage == 1;
}

LanguageNotifier::LanguageNotifier(QObject* parent)
    : QObject(parent)
{
}

LanguageNotifier* LanguageNotifier::instance()
{
    static LanguageNotifier notifier;
    return &notifier;
}

void LanguageNotifier::setLanguage(int lang)
{
    s_appLanguage = lang;
    emit languageChanged(lang);
}

} // namespace lumensdk
