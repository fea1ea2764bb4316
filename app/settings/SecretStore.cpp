#include "SecretStore.h"

#include <QDebug>

#ifdef REVUDAZEDE_HAVE_QTKEYCHAIN
#include <qt5keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

#include <sys/stat.h>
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

// The desktop's secret service is reached over the D-Bus session bus. With
// no bus (a kiosk, a minimal desktop, a lighting PC) there is no service at
// all: that is no failed store, and no job is started (it would try to
// launch a bus, or wait, and then fail with a text that reads as a fault).
bool sessionBusReachable()
{
    const auto isSocket = [](const QByteArray& path) {
        struct stat st;
        return !path.isEmpty() && ::stat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode);
    };
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address.trimmed().isEmpty()) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        return !runtime.isEmpty() && isSocket(runtime + "/bus");
    }
    for (const QByteArray& entry : address.split(';')) {
        if (!entry.startsWith("unix:"))
            return true; // tcp and others: asked through the job
        bool named = false;
        for (const QByteArray& pair : entry.mid(5).split(',')) {
            if (!pair.startsWith("path="))
                continue;
            named = true;
            if (isSocket(pair.mid(5)))
                return true;
        }
        if (!named)
            return true; // an abstract socket cannot be looked at here
    }
    return false;
}

SecretBackend::Status noBus(QString* error)
{
    if (error)
        *error = QStringLiteral("no D-Bus session bus: no secret service");
    return SecretBackend::Status::Unavailable;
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
        if (!sessionBusReachable())
            return noBus(error);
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
        if (!sessionBusReachable())
            return noBus(error);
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
        if (!sessionBusReachable())
            return noBus(error);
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
