#include "AiServiceSettings.h"

#include "LanguageNotifier.h"
#include "SecretStore.h"
#include "UserSettings.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

using namespace ai_settings_keys;

namespace {

struct KeyCache
{
    QMutex mutex;
    bool loaded = false;
    QString key;
    bool serviceAvailable = false;
    SecretBackend* backend = nullptr;
    bool imageLoaded = false;
    QString imageKey;
};

KeyCache& cache()
{
    static KeyCache* c = new KeyCache;
    return *c;
}

SecretBackend& backend()
{
    SecretBackend* b = nullptr;
    {
        QMutexLocker lock(&cache().mutex);
        b = cache().backend;
    }
    return b ? *b : desktopSecretBackend();
}

QString plainKeyPath()
{
    return QLatin1String(kGroup) + QLatin1Char('/') + QLatin1String(kApiKey);
}

QString readPlainKey()
{
    return lumensdk::userSetting(plainKeyPath()).toString().trimmed();
}

bool removePlainKey()
{
    if (!lumensdk::hasUserSetting(plainKeyPath()))
        return true;
    QString why;
    if (!lumensdk::removeUserSetting(plainKeyPath(), &why)) {
        qWarning().noquote() << "[settings] the old plain-text AI key could not be removed:" << why;
        return false;
    }
    return true;
}

void setLoaded(const QString& key, bool available)
{
    QMutexLocker lock(&cache().mutex);
    cache().key = key;
    cache().loaded = true;
    cache().serviceAvailable = available;
}

// First use: the service's key, else an old plain key (moved into the
// service when one runs).
void load()
{
    {
        QMutexLocker lock(&cache().mutex);
        if (cache().loaded)
            return;
    }
    QString stored;
    QString error;
    const SecretBackend::Status read = backend().readSecret(QLatin1String(kSecretEntry), &stored, &error);
    const QString plain = readPlainKey();
    switch (read) {
    case SecretBackend::Status::Ok:
        setLoaded(stored.trimmed(), true);
        if (!plain.isEmpty() && plain == stored.trimmed())
            removePlainKey();
        return;
    case SecretBackend::Status::NotFound:
        if (plain.isEmpty()) {
            setLoaded(QString(), true);
            return;
        }
        if (backend().writeSecret(QLatin1String(kSecretEntry), plain, &error) == SecretBackend::Status::Ok) {
            removePlainKey();
            qDebug() << "[settings] the AI key moved from the settings file into the secret service";
        } else {
            qWarning().noquote() << "[settings] the AI key could not be moved into the secret service:" << error;
        }
        setLoaded(plain, true);
        return;
    case SecretBackend::Status::Unavailable:
        setLoaded(plain, false);
        return;
    case SecretBackend::Status::Failed:
        qWarning().noquote() << "[settings] the secret service could not be read:" << error;
        setLoaded(plain, true);
        return;
    }
}

} // namespace

QString AiServiceSettings::apiKey()
{
    load();
    QMutexLocker lock(&cache().mutex);
    return cache().key;
}

AiServiceSettings::SaveResult AiServiceSettings::setApiKey(const QString& key, QString* error)
{
    load();
    const QString trimmed = key.trimmed();
    {
        QMutexLocker lock(&cache().mutex);
        cache().key = trimmed;
    }
    QString why;
    SecretBackend::Status status;
    if (trimmed.isEmpty()) {
        status = backend().deleteSecret(QLatin1String(kSecretEntry), &why);
        if (status == SecretBackend::Status::NotFound)
            status = SecretBackend::Status::Ok;
        // Clearing is the user's wish: the old plain value goes as well.
        if (status != SecretBackend::Status::Failed)
            removePlainKey();
    } else {
        status = backend().writeSecret(QLatin1String(kSecretEntry), trimmed, &why);
        // Only once the service holds the key may the plain copy go.
        if (status == SecretBackend::Status::Ok)
            removePlainKey();
    }
    {
        QMutexLocker lock(&cache().mutex);
        cache().serviceAvailable = status != SecretBackend::Status::Unavailable;
    }
    switch (status) {
    case SecretBackend::Status::Ok:
    case SecretBackend::Status::NotFound:
        return SaveResult::Stored;
    case SecretBackend::Status::Unavailable:
        qDebug() << "[settings] no secret service: the AI key is kept in memory for this session";
        return SaveResult::MemoryOnly;
    case SecretBackend::Status::Failed:
        break;
    }
    qWarning().noquote() << "[settings] the secret service did not store the AI key:" << why;
    if (error)
        *error = why;
    return SaveResult::Failed;
}

bool AiServiceSettings::secretServiceAvailable()
{
    load();
    QMutexLocker lock(&cache().mutex);
    return cache().serviceAvailable;
}

QString AiServiceSettings::model()
{
    const QString m = lumensdk::userSetting(QLatin1String(kGroup) + QLatin1Char('/') + QLatin1String(kModel)).toString().trimmed();
    return m.isEmpty() ? QString::fromLatin1(kDefaultModel) : m;
}

bool AiServiceSettings::setModel(const QString& model, QString* error)
{
    QString m = model.trimmed();
    if (m.isEmpty())
        m = QString::fromLatin1(kDefaultModel);
    QString why;
    if (lumensdk::setUserSetting(QLatin1String(kGroup) + QLatin1Char('/') + QLatin1String(kModel), m, &why))
        return true;
    qWarning().noquote() << "[settings] the AI model was not saved:" << why;
    if (error)
        *error = why;
    return false;
}

void AiServiceSettings::setSecretBackend(SecretBackend* b)
{
    QMutexLocker lock(&cache().mutex);
    cache().backend = b;
}

void AiServiceSettings::resetForTesting()
{
    QMutexLocker lock(&cache().mutex);
    cache().loaded = false;
    cache().key.clear();
    cache().serviceAvailable = false;
    cache().imageLoaded = false;
    cache().imageKey.clear();
}

namespace {

QVariant aiSettingValue(const char* group, const char* key)
{
    return lumensdk::userSetting(QLatin1String(group) + QLatin1Char('/') + QLatin1String(key));
}

bool storeAiSetting(const char* group, const char* key, const QVariant& value, QString* error)
{
    QString why;
    if (lumensdk::setUserSetting(QLatin1String(group) + QLatin1Char('/') + QLatin1String(key), value, &why))
        return true;
    qWarning().noquote() << "[settings] an AI setting was not saved:" << key << why;
    if (error)
        *error = why;
    return false;
}

void loadImageKey()
{
    {
        QMutexLocker lock(&cache().mutex);
        if (cache().imageLoaded)
            return;
    }
    QString stored;
    QString error;
    const SecretBackend::Status read = backend().readSecret(QLatin1String(kImageSecretEntry), &stored, &error);
    if (read == SecretBackend::Status::Failed)
        qWarning().noquote() << "[settings] the secret service could not be read:" << error;
    QMutexLocker lock(&cache().mutex);
    cache().imageKey = read == SecretBackend::Status::Ok ? stored.trimmed() : QString();
    cache().imageLoaded = true;
}

} // namespace

QString AiServiceSettings::baseUrl()
{
    const QString url = aiSettingValue(kGroup, kBaseUrl).toString().trimmed();
    return url.isEmpty() ? QString::fromLatin1(kDefaultBaseUrl) : url;
}

QString AiServiceSettings::imageEndpoint()
{
    return aiSettingValue(kImageGroup, kImageEndpoint).toString().trimmed();
}

bool AiServiceSettings::setImageEndpoint(const QString& url, QString* error)
{
    return storeAiSetting(kImageGroup, kImageEndpoint, url.trimmed(), error);
}

QString AiServiceSettings::imageModel()
{
    const QString m = aiSettingValue(kImageGroup, kImageModel).toString().trimmed();
    return m.isEmpty() ? QString::fromLatin1(kDefaultImageModel) : m;
}

bool AiServiceSettings::setImageModel(const QString& model, QString* error)
{
    const QString m = model.trimmed();
    return storeAiSetting(kImageGroup, kImageModel, m.isEmpty() ? QString::fromLatin1(kDefaultImageModel) : m, error);
}

QString AiServiceSettings::imageApiKey()
{
    loadImageKey();
    QMutexLocker lock(&cache().mutex);
    return cache().imageKey;
}

AiServiceSettings::SaveResult AiServiceSettings::setImageApiKey(const QString& key, QString* error)
{
    loadImageKey();
    const QString trimmed = key.trimmed();
    {
        QMutexLocker lock(&cache().mutex);
        cache().imageKey = trimmed;
    }
    QString why;
    SecretBackend::Status status = trimmed.isEmpty()
        ? backend().deleteSecret(QLatin1String(kImageSecretEntry), &why)
        : backend().writeSecret(QLatin1String(kImageSecretEntry), trimmed, &why);
    switch (status) {
    case SecretBackend::Status::Ok:
    case SecretBackend::Status::NotFound:
        return SaveResult::Stored;
    case SecretBackend::Status::Unavailable:
        return SaveResult::MemoryOnly;
    case SecretBackend::Status::Failed:
        break;
    }
    qWarning().noquote() << "[settings] the secret service did not store the image service key:" << why;
    if (error)
        *error = why;
    return SaveResult::Failed;
}

int AiServiceSettings::imageSize()
{
    bool ok = false;
    const int size = aiSettingValue(kImageGroup, kImageSize).toInt(&ok);
    return ok && size >= 64 && size <= 4096 ? size : kDefaultImageSize;
}

bool AiServiceSettings::sendImageResponseFormat()
{
    const QVariant v = aiSettingValue(kImageGroup, kImageResponseFormat);
    return v.isValid() ? v.toBool() : true;
}

QString AiServiceSettings::settingsPlace()
{
    // The Settings menu, its Application Settings entry and the dialog's AI group.
    return lumensdk::isChineseLanguage() ? QStringLiteral("设置 › 应用设置 › AI 配置")
                                         : QStringLiteral("Settings › Application Settings › AI Settings");
}
