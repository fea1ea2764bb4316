#include "SecretStore.h"

#include <QDebug>

#ifdef REVUDAZEDE_HAVE_QTKEYCHAIN
#include <qt5keychain/keychain.h>

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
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

// The names a keyring takes on the session bus (the freedesktop secret
// service of GNOME Keyring, KeePassXC and others; KDE's wallet daemons).
const char* const kServiceNames[] = {"org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5",
    "org.kde.kwalletd"};

// Whether the session bus has a keyring running or one it can start. A
// desktop with a bus but no keyring (a bare window manager) has none: a job
// would only fail with a text such as "Unknown error". Asked on a connection
// of its own, so a bus that came or went since the last ask is seen.
bool serviceOnBus(QString* error)
{
    static QAtomicInt serial;
    const QString name = QStringLiteral("revudazede-secret-probe-%1").arg(serial.fetchAndAddRelaxed(1));
    bool found = false;
    QString why;
    {
        // By the address as it is now: the session bus of libdbus reads it
        // once per process and would keep asking a bus that is gone.
        QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS").trimmed();
        if (address.isEmpty())
            address = "unix:path=" + qgetenv("XDG_RUNTIME_DIR") + "/bus";
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(address), name);
        QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
        if (!names) {
            why = QStringLiteral("the D-Bus session bus cannot be reached: %1").arg(bus.lastError().message());
        } else {
            const QDBusReply<QStringList> activatable = names->activatableServiceNames();
            for (const char* service : kServiceNames) {
                const QString s = QLatin1String(service);
                if (names->isServiceRegistered(s).value()
                    || (activatable.isValid() && activatable.value().contains(s))) {
                    found = true;
                    break;
                }
            }
            if (!found)
                why = QStringLiteral("no secret service on the D-Bus session bus");
        }
    }
    QDBusConnection::disconnectFromBus(name);
    if (!found && error)
        *error = why;
    return found;
}

// A service that once did not answer in time is not asked again in this
// run: each OK would wait the whole bound for nothing.
QAtomicInt g_serviceSilent;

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
        g_serviceSilent.storeRelaxed(1);
        if (error)
            *error = QStringLiteral("the secret service did not answer within %1 s").arg(kWaitMs / 1000);
        return SecretBackend::Status::Failed;
    }
    const SecretBackend::Status status = statusOf(job->error());
    if (status != SecretBackend::Status::Ok && error)
        *error = job->errorString();
    return status;
}

// Whether a job may be started; else why not, as an Unavailable answer.
bool serviceUsable(QString* error)
{
    if (!sessionBusReachable()) {
        noBus(error);
        return false;
    }
    if (g_serviceSilent.loadRelaxed()) {
        if (error)
            *error = QStringLiteral("the secret service did not answer earlier in this run");
        return false;
    }
    return serviceOnBus(error);
}

class KeychainBackend : public SecretBackend
{
public:
    Status readSecret(const QString& key, QString* value, QString* error) override
    {
        if (!serviceUsable(error))
            return Status::Unavailable;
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
        if (!serviceUsable(error))
            return Status::Unavailable;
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
        if (!serviceUsable(error))
            return Status::Unavailable;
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
