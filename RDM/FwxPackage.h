#pragma once

#include <QByteArray>
#include <QString>

// A controller firmware package (".fwx") after reading and checking.
struct ParsedFwxPackage
{
    static constexpr int kHeaderBytes = 71;
    // The largest package a controller can take: 65,535 blocks of 512
    // bytes of payload after the header.
    static constexpr qint64 kMaxFileBytes = qint64(65535) * 512 + kHeaderBytes;

    bool ok = false;
    QString filePath;
    QString name;
    QString firmwareVersion;
    QString hardwareVersion;
    QString modelCode;
    QString typeName;
    QString error;
    // The same reason for the Chinese interface (the check runs off the
    // interface's thread, so both are made here; the log keeps the English).
    QString errorChinese;
    QByteArray header = QByteArray(kHeaderBytes, '\0');
    QByteArray payload;
    QByteArray payloadMd5Hex;
};

// The package's scrambling byte from its key text (the first three
// characters XORed); -1 when the key is too short to give one.
int firmwarePackageScrambleByte(const QString& keyText);
// Every byte XORed with the scrambling byte of the key; applying it twice
// gives the input back.
QByteArray descrambleFirmwareBytes(const QByteArray& data, const QString& keyText);
// The trimmed Latin-1 text of a fixed-width field, cut at the first NUL.
QString decodeHeaderText(const char* bytes, int width);
// "%1.%2.%3" of major, packed / 10 and packed % 10.
QString formatFirmwareVersion(unsigned major, unsigned packed);
// Reads and checks a package with the given scrambling key. Safe on any
// thread. An empty key fails every package with a text naming the setting.
ParsedFwxPackage parseFwxPackage(const QString& path, const QString& keyText);
// The same with the key of the update settings ("firmwarePackageKey").
ParsedFwxPackage parseFwxPackage(const QString& path);
