#include "Signature.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

QByteArray Signature::sign(const QByteArray& data, const QByteArray& key)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

bool Signature::verify(const QByteArray& data, const QByteArray& key, const QByteArray& expected)
{
    if (key.isEmpty())
        return false;
    const QByteArray actual = sign(data, key);
    if (actual.size() != expected.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < actual.size(); ++i)
        diff |= static_cast<unsigned char>(actual.at(i) ^ expected.at(i));
    return diff == 0;
}
