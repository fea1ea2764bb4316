#pragma once

#include "lumenkit_global.h"

#include <QObject>

namespace lumensdk {

// The UI language of the whole process: 1 is Chinese, every other value
// English. The main program owns the user's choice and passes it on through
// LanguageNotifier::setLanguage; the value starts at 1.
// Assigning through the reference changes the value without any notification.
LUMENKIT_EXPORT int& appLanguage();

// True exactly when the UI language is 1. Texts are chosen with it at the
// moment they are shown.
LUMENKIT_EXPORT bool isChineseLanguage();

// Tells SDK widgets, effect panels and plug-ins to re-apply their texts.
class LUMENKIT_EXPORT LanguageNotifier : public QObject
{
    Q_OBJECT
public:
    // The one notifier of the process (lives in Lumenkit, so the main program
    // and every plug-in library share it).
    static LanguageNotifier* instance();

    // Stores lang as given (no range check) and emits languageChanged, also
    // when the value did not change.
    void setLanguage(int lang);

signals:
    void languageChanged(int lang);

private:
    explicit LanguageNotifier(QObject* parent = nullptr);
};

} // namespace lumensdk
