#include "ControllerReply.h"

using namespace controller_reply;

int byteAt(const QByteArray& d, int o)
{
    return (o >= 0 && o < d.size()) ? quint8(d.at(o)) : 0;
}

QString ipv4TextAt(const QByteArray& d, int o)
{
    return QStringLiteral("%1.%2.%3.%4").arg(byteAt(d, o)).arg(byteAt(d, o + 1)).arg(byteAt(d, o + 2)).arg(byteAt(d, o + 3));
}

QString latin1FieldAt(const QByteArray& d, int o, int n)
{
    if (o < 0 || n <= 0 || o >= d.size())
        return QString();
    QByteArray field = d.mid(o, qMin(n, int(d.size()) - o));
    const int nul = field.indexOf('\0');
    if (nul >= 0)
        field.truncate(nul);
    return QString::fromLatin1(field).trimmed();
}

quint32 readBigEndian32(const QByteArray& d, int o)
{
    return (quint32(byteAt(d, o)) << 24) | (quint32(byteAt(d, o + 1)) << 16) | (quint32(byteAt(d, o + 2)) << 8)
        | quint32(byteAt(d, o + 3));
}

int readBigEndian16(const QByteArray& d, int o)
{
    return (byteAt(d, o) << 8) | byteAt(d, o + 1);
}

QString formatVersionText(int a, int b)
{
    return QStringLiteral("%1.%2.%3").arg(a).arg(b / 10).arg(b % 10);
}

QString artPollReplyMacText(const QByteArray& d)
{
    if (d.size() < 207)
        return QString();
    QStringList parts;
    for (int i = 201; i <= 206; ++i)
        parts.append(QStringLiteral("%1").arg(byteAt(d, i), 2, 16, QLatin1Char('0')));
    return parts.join(QLatin1Char(':')).toUpper();
}

QString senderIpv4Text(const QHostAddress& address)
{
    if (address.isNull())
        return QString();
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    if (!ok)
        return QString();
    return QHostAddress(v4).toString();
}

QString replySenderText(const QHostAddress& address)
{
    const QString v4 = senderIpv4Text(address);
    return v4.isEmpty() ? address.toString() : v4;
}

bool isUsableIpv4Text(const QString& s)
{
    const QString t = s.trimmed();
    return !t.isEmpty() && t != QLatin1String("0.0.0.0");
}

namespace {

// A one-based byte (0 stays 0) as a zero-based index.
int zeroBased(const QByteArray& d, int o)
{
    const int v = byteAt(d, o);
    return v == 0 ? 0 : v - 1;
}

void readCatalogue(const QByteArray& d, RDMDC& r)
{
    if (d.size() < kCatalogueHeaderSize || byteAt(d, 110) != kCatalogueMarker || byteAt(d, 111) != kCatalogueVersion)
        return;
    // Both counts are single bytes and the whole block must be present, so
    // the loops below are bounded by the datagram itself.
    const int chipCount = byteAt(d, 112);
    const int orderCount = byteAt(d, 115);
    if (chipCount < 1 || orderCount < 1)
        return;
    if (d.size() < kCatalogueHeaderSize + kCatalogueEntrySize * (chipCount + orderCount))
        return;
    r.hasCatalogue = true;
    r.maxPortUniverses = byteAt(d, 113) == 0 ? 1 : byteAt(d, 113);
    r.maxLedsPerPixel = byteAt(d, 114) == 0 ? 1 : byteAt(d, 114);
    int o = kCatalogueHeaderSize;
    for (int i = 0; i < chipCount; ++i, o += kCatalogueEntrySize) {
        r.icTypeIds.append(byteAt(d, o));
        r.icTypeNames.append(latin1FieldAt(d, o + 1, kCatalogueNameSize));
    }
    for (int i = 0; i < orderCount; ++i, o += kCatalogueEntrySize) {
        r.colourOrderIds.append(byteAt(d, o));
        r.colourOrderNames.append(latin1FieldAt(d, o + 1, kCatalogueNameSize));
    }
}

} // namespace

QString controllerReplyDedupKey(const RDMDC& r)
{
    return QStringLiteral("%1|%2|%3|%4").arg(r.ipText, r.deviceName, r.firmwareVersion, r.hardwareVersion);
}

RDMDC parseControllerSettingsReply(const QByteArray& d)
{
    RDMDC r;
    r.raw = d;
    r.ipText = ipv4TextAt(d, 10);
    r.subnetMaskText = ipv4TextAt(d, 14);
    r.deviceName = latin1FieldAt(d, 82, 20);
    r.hardwareVersion = formatVersionText(byteAt(d, 60), byteAt(d, 61));
    r.firmwareVersion = formatVersionText(byteAt(d, 62), byteAt(d, 63));

    r.runMode = zeroBased(d, 45);
    r.icType = zeroBased(d, 46);
    r.portUniverses = zeroBased(d, 47);
    r.colourOrder = zeroBased(d, 49);
    r.playEffect = byteAt(d, 50);
    r.playSpeed = byteAt(d, 51);
    r.ledsPerPixel = zeroBased(d, 52);
    r.discardPixels = byteAt(d, 53);
    r.startUniverse = readBigEndian16(d, 54);
    r.startDmx = readBigEndian16(d, 57);
    r.portCount = byteAt(d, 64);
    r.brightness = byteAt(d, 65);
    r.playMode = zeroBased(d, 66);
    r.echoByte = byteAt(d, 67);
    r.recordFileNumber = byteAt(d, 110) == kCatalogueMarker ? 0 : byteAt(d, 111);
    r.capacityFirstMb = int(readBigEndian32(d, 102));
    r.capacitySecondMb = int(readBigEndian32(d, 106));

    r.portUniversesText = QString::number(r.portUniverses + 1);
    r.startUniverseText = QString::number(r.startUniverse);
    r.portCountText = QString::number(r.portCount);
    r.startDmxText = QString::number(r.startDmx);
    r.icTypeText = QString::number(r.icType + 1);
    r.colourOrderText = QString::number(r.colourOrder + 1);
    r.ledsPerPixelText = QString::number(r.ledsPerPixel + 1);
    r.discardPixelsText = QString::number(r.discardPixels);
    r.runModeText = QString::number(r.runMode);
    r.playModeText = QString::number(r.playMode);
    r.playEffectText = QString::number(r.playEffect);
    r.playSpeedText = QString::number(r.playSpeed);
    r.brightnessText = QString::number(r.brightness);
    r.capacityFirstText = QString::number(r.capacityFirstMb);
    r.capacitySecondText = QString::number(r.capacitySecondMb);

    readCatalogue(d, r);

    r.receivedIpText = r.ipText;
    r.receivedSubnetMaskText = r.subnetMaskText;
    r.receivedPortUniversesText = r.portUniversesText;
    r.receivedStartUniverseText = r.startUniverseText;
    r.receivedIcTypeText = r.icTypeText;
    r.receivedColourOrderText = r.colourOrderText;
    r.receivedLedsPerPixelText = r.ledsPerPixelText;
    r.receivedDiscardPixelsText = r.discardPixelsText;
    r.receivedRunModeText = r.runModeText;
    r.receivedPlayModeText = r.playModeText;
    r.receivedPlayEffectText = r.playEffectText;
    r.receivedPlaySpeedText = r.playSpeedText;
    r.receivedBrightnessText = r.brightnessText;

    r.dedupKey = controllerReplyDedupKey(r);
    return r;
}

RDMDC parseLegacyControllerSettingsReply(const QByteArray& d)
{
    RDMDC r;
    r.ipText = ipv4TextAt(d, 28);
    r.portUniversesText = QString::number(byteAt(d, 32));
    r.startUniverseText = QString::number(byteAt(d, 33));
    r.portCountText = QString::number(byteAt(d, 34));
    r.startDmxText = QString::number(readBigEndian16(d, 35));
    r.icTypeText = QString::number(byteAt(d, 37));
    r.colourOrderText = QString::number(byteAt(d, 38));
    r.ledsPerPixelText = QString::number(byteAt(d, 39));
    r.discardPixelsText = QString::number(byteAt(d, 40));
    return r;
}
