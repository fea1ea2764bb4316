#include "FwxPackage.h"

#include "ReadableFile.h"
#include "UpdateSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

int firmwarePackageScrambleByte(const QString& keyText)
{
    const QByteArray key = keyText.toLatin1();
    if (key.size() < 3)
        return -1;
    return quint8(key.at(0)) ^ quint8(key.at(1)) ^ quint8(key.at(2));
}

QByteArray descrambleFirmwareBytes(const QByteArray& data, const QString& keyText)
{
    QByteArray out = data;
    const int k = firmwarePackageScrambleByte(keyText);
    if (k < 0)
        return out;
    char* p = out.data();
    for (int i = 0; i < out.size(); ++i)
        p[i] = char(quint8(p[i]) ^ quint8(k));
    return out;
}

QString decodeHeaderText(const char* bytes, int width)
{
    int n = 0;
    while (n < width && bytes[n] != '\0')
        ++n;
    return QString::fromLatin1(bytes, n).trimmed();
}

QString formatFirmwareVersion(unsigned major, unsigned packed)
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(packed / 10).arg(packed % 10);
}

ParsedFwxPackage parseFwxPackage(const QString& path, const QString& keyText)
{
    ParsedFwxPackage r;
    r.filePath = path;
    if (firmwarePackageScrambleByte(keyText) < 0) {
        r.error = QStringLiteral("Firmware packages cannot be read: the setting \"firmwarePackageKey\" in "
                                 "update.json is not set.");
        r.errorChinese = QStringLiteral("无法读取固件包：update.json 中未设置 \"firmwarePackageKey\"。");
        return r;
    }
    // The size is known before a byte is read: a controller takes at most
    // 65,535 blocks of 512 bytes, so a larger package is refused at once
    // rather than read whole and checked. Only a regular file is opened (a
    // FIFO would wait for good).
    QString why;
    if (QFileInfo::exists(path) && !lumensdk::isReadableRegularFile(path, ParsedFwxPackage::kMaxFileBytes, &why)) {
        const QFileInfo info(path);
        r.error = info.isFile()
            ? QStringLiteral("Firmware package %1 is too large: %2 bytes, at most %3.")
                  .arg(QDir::toNativeSeparators(path))
                  .arg(info.size())
                  .arg(ParsedFwxPackage::kMaxFileBytes)
            : QStringLiteral("Firmware package %1 cannot be read: it %2.").arg(QDir::toNativeSeparators(path), why);
        r.errorChinese = info.isFile()
            ? QStringLiteral("固件包 %1 过大：%2 字节，最多 %3。")
                  .arg(QDir::toNativeSeparators(path))
                  .arg(info.size())
                  .arg(ParsedFwxPackage::kMaxFileBytes)
            : QStringLiteral("无法读取固件包 %1：它不是普通文件（%2）。").arg(QDir::toNativeSeparators(path), why);
        return r;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.error = file.errorString();
        r.errorChinese = QStringLiteral("无法打开固件包 %1：%2").arg(QDir::toNativeSeparators(path), r.error);
        return r;
    }
    const QByteArray head = file.read(ParsedFwxPackage::kHeaderBytes);
    if (head.size() < ParsedFwxPackage::kHeaderBytes) {
        r.error = QStringLiteral("Firmware header is incomplete.");
        r.errorChinese = QStringLiteral("固件包头不完整。");
        return r;
    }
    r.header = descrambleFirmwareBytes(head, keyText);
    if (!r.header.startsWith("FWX")) {
        r.error = QStringLiteral("Invalid FWX package header.");
        r.errorChinese = QStringLiteral("FWX 固件包头无效。");
        return r;
    }
    r.payload = descrambleFirmwareBytes(file.readAll(), keyText);
    file.close();
    if (r.payload.isEmpty()) {
        r.error = QStringLiteral("Firmware payload is empty.");
        r.errorChinese = QStringLiteral("固件数据为空。");
        return r;
    }
    r.payloadMd5Hex = QCryptographicHash::hash(r.payload, QCryptographicHash::Md5).toHex();
    if (r.header.mid(39, 32).toLower() != r.payloadMd5Hex) {
        r.error = QStringLiteral("Firmware MD5 verification failed.");
        r.errorChinese = QStringLiteral("固件 MD5 校验失败。");
        return r;
    }
    const uchar* h = reinterpret_cast<const uchar*>(r.header.constData());
    r.firmwareVersion = formatFirmwareVersion(h[26], h[27]);
    r.hardwareVersion = formatFirmwareVersion(h[28], h[29]);
    r.modelCode = decodeHeaderText(r.header.constData() + 30, 8);
    r.name = decodeHeaderText(r.header.constData() + 6, 20);
    r.typeName = h[5] == 1 ? QStringLiteral("Bootloader") : QStringLiteral("App");
    if (r.name.isEmpty())
        r.name = QFileInfo(path).completeBaseName();
    r.ok = true;
    return r;
}

ParsedFwxPackage parseFwxPackage(const QString& path)
{
    return parseFwxPackage(path, loadUpdateSettings().firmwarePackageKey);
}
