#pragma once

#include <QString>

// Where user secrets live: the desktop's secret service (through QtKeychain)
// when one runs. Behind a small interface so tests put an in-memory fake in
// its place and never need a running service.
class SecretBackend
{
public:
    enum class Status {
        Ok,
        NotFound,    // the service runs and holds no such entry
        Unavailable, // no secret service runs (keys live in memory only)
        Failed,      // the service runs but refused or failed
    };

    virtual ~SecretBackend() = default;
    virtual Status readSecret(const QString& key, QString* value, QString* error) = 0;
    virtual Status writeSecret(const QString& key, const QString& value, QString* error) = 0;
    virtual Status deleteSecret(const QString& key, QString* error) = 0;
};

// The desktop's secret service under the service name "Revudazede". Each call
// waits (bounded) for the service's answer; QtKeychain's insecure plain-text
// fallback is never used. Without QtKeychain in the build every call answers
// Unavailable.
SecretBackend& desktopSecretBackend();
