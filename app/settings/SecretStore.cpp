#include "SecretStore.h"

#include <QDebug>

#ifdef REVUDAZEDE_HAVE_QTKEYCHAIN
#include <qt5keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>
#endif

namespace {

#ifdef REVUDAZEDE_HAVE_QTKEYCHAIN
const char kService[] = "Revudazede";
constexpr int kWaitMs = 10000;

SecretBackend::Status statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return SecretBackend::Status::Ok;
    case QKeychain::EntryNotFound:
        return SecretBackend::Status::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return SecretBackend::Status::Unavailable;
    default:
        return SecretBackend::Status::Failed;
    }
}

// Runs a job and waits for it with a local event loop. A job that does not
// answer in time is left to delete itself when it ends.
SecretBackend::Status runJob(QKeychain::Job* job, QString* error)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
        if (error)
            *error = QStringLiteral("the secret service did not answer within %1 s").arg(kWaitMs / 1000);
        return SecretBackend::Status::Failed;
    }
    const SecretBackend::Status status = statusOf(job->error());
    if (status != SecretBackend::Status::Ok && error)
        *error = job->errorString();
    return status;
}

class KeychainBackend : public SecretBackend
{
public:
    Status readSecret(const QString& key, QString* value, QString* error) override
    {
        auto* job = new QKeychain::ReadPasswordJob(QLatin1String(kService));
        job->setKey(key);
        const Status s = runJob(job, error);
        if (s == Status::Ok && value)
            *value = job->textData();
        if (!job->autoDelete())
            delete job;
        return s;
    }
    Status writeSecret(const QString& key, const QString& value, QString* error) override
    {
        auto* job = new QKeychain::WritePasswordJob(QLatin1String(kService));
        job->setKey(key);
        job->setTextData(value);
        const Status s = runJob(job, error);
        if (!job->autoDelete())
            delete job;
        return s;
    }
    Status deleteSecret(const QString& key, QString* error) override
    {
        auto* job = new QKeychain::DeletePasswordJob(QLatin1String(kService));
        job->setKey(key);
        const Status s = runJob(job, error);
        if (!job->autoDelete())
            delete job;
        return s;
    }
};
#else
class KeychainBackend : public SecretBackend
{
public:
    Status readSecret(const QString&, QString*, QString* error) override { return unavailable(error); }
    Status writeSecret(const QString&, const QString&, QString* error) override { return unavailable(error); }
    Status deleteSecret(const QString&, QString* error) override { return unavailable(error); }

private:
    static Status unavailable(QString* error)
    {
        if (error)
            *error = QStringLiteral("built without secret service support");
        return Status::Unavailable;
    }
};
#endif

} // namespace

SecretBackend& desktopSecretBackend()
{
    static KeychainBackend* backend = new KeychainBackend;
    return *backend;
}
