#pragma once

// An in-memory secret service for the AI tests, shared by the process.

#include "AiServiceSettings.h"
#include "BindSettings.h"
#include "SecretStore.h"
#include "UserSettings.h"

#include <QMap>
#include <QSettings>

class AiTestSecrets : public SecretBackend
{
public:
    QMap<QString, QString> entries;
    Status readSecret(const QString& key, QString* value, QString*) override
    {
        if (!entries.contains(key))
            return Status::NotFound;
        *value = entries.value(key);
        return Status::Ok;
    }
    Status writeSecret(const QString& key, const QString& value, QString*) override
    {
        entries.insert(key, value);
        return Status::Ok;
    }
    Status deleteSecret(const QString& key, QString*) override
    {
        return entries.remove(key) ? Status::Ok : Status::NotFound;
    }

    static AiTestSecrets& instance()
    {
        static AiTestSecrets s;
        return s;
    }

    // No key, no AI settings, no bound address: every test starts here.
    static void freshSettings()
    {
        AiServiceSettings::setSecretBackend(&instance());
        AiServiceSettings::resetForTesting();
        instance().entries.clear();
        lumensdk::reloadUserSettings(); // the last test's settings have landed
        QSettings().remove(QStringLiteral("AI"));
        lumensdk::reloadUserSettings();
        saveAiBindIpv4(QString());
    }
};
