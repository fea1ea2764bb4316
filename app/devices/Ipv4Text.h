#pragma once

#include <QString>
#include <QStringList>

// A dotted-quad IPv4 address: four decimal parts 0..255, nothing else.
// QHostAddress also takes short forms ("10.0.0" is 10.0.0.0) that the
// output's own parser refuses, so a record checked with QHostAddress alone
// could pass a check and then never be sent.
inline bool isDottedIpv4(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& p : parts) {
        if (p.isEmpty() || p.size() > 3)
            return false;
        for (const QChar c : p) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        if (p.toInt() > 255)
            return false;
    }
    return true;
}
