#pragma once

// HMAC-SHA256 of a plug-in package. The key is always the caller's: nothing
// here stores or defaults one.

#include "lumenkit_global.h"

#include <QByteArray>

class LUMENKIT_EXPORT Signature
{
public:
    static constexpr int kSize = 32; // raw HMAC-SHA256 bytes

    // The 32-byte HMAC-SHA256 (RFC 2104) of data under key.
    static QByteArray sign(const QByteArray& data, const QByteArray& key);

    // True when expected (raw bytes) is the HMAC of data under key. The
    // comparison takes the same time wherever the values differ. An empty key
    // is no key: it never verifies.
    static bool verify(const QByteArray& data, const QByteArray& key, const QByteArray& expected);
};
