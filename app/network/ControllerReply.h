#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// Readers of the fields of controller replies. Every reader treats bytes past
// the end of the datagram as 0 (or yields empty text), so a short or
// truncated reply never reads outside its buffer.

// "%1.%2.%3.%4" of bytes o..o+3, each in decimal; missing bytes read as 0.
QString ipv4TextAt(const QByteArray& d, int o);
// The n bytes from o (fewer at the end), cut at the first NUL, Latin-1,
// trimmed; empty when o lies outside the datagram, o < 0 or n <= 0.
QString latin1FieldAt(const QByteArray& d, int o, int n);
// Bytes o..o+3 big-endian; missing bytes count as 0.
quint32 readBigEndian32(const QByteArray& d, int o);
// Bytes o..o+1 big-endian; missing bytes count as 0.
int readBigEndian16(const QByteArray& d, int o);
// Byte o, 0 when it lies outside the datagram.
int byteAt(const QByteArray& d, int o);
// "%1.%2.%3" of a, b / 10, b % 10.
QString formatVersionText(int a, int b);
// "AA:BB:CC:DD:EE:FF" of the ArtPollReply MAC (bytes 201..206); empty when
// the datagram has fewer than 207 bytes.
QString artPollReplyMacText(const QByteArray& d);
// The sender as dotted IPv4 text (an IPv4-mapped IPv6 address is
// converted); empty when it has no IPv4 form.
QString senderIpv4Text(const QHostAddress& address);
// The sender as the reply signals name it: the IPv4 text when there is one,
// else Qt's own text of the address. One form everywhere, so a receiver can
// compare it with the address it sent to.
QString replySenderText(const QHostAddress& address);
// True when the trimmed text is non-empty and not "0.0.0.0".
bool isUsableIpv4Text(const QString& s);

// One controller's settings reply, field by field, and (through `replies`)
// the batch of one receive pass. A plain value type: every member is an
// implicitly shared Qt value, so copies through queued signals are cheap and
// independent.
struct RDMDC
{
    QByteArray raw;
    QString dedupKey;
    QString ipText;
    QString subnetMaskText;
    QString deviceName;
    QString hardwareVersion;
    QString firmwareVersion;
    QString portUniversesText;
    QString startUniverseText;
    QString portCountText;
    QString startDmxText;
    QString icTypeText;
    QString colourOrderText;
    QString ledsPerPixelText;
    QString discardPixelsText;
    QString runModeText;
    QString playModeText;
    QString playEffectText;
    QString playSpeedText;
    QString brightnessText;
    QString capacityFirstText;
    QString capacitySecondText;
    int runMode = 0; // 0 Art-Net, 1 sACN, 2 SD card, 3 DMX512
    int portUniverses = 0;
    int startUniverse = 0;
    int portCount = 0;
    int startDmx = 0;
    int icType = 0;
    int colourOrder = 0;
    int ledsPerPixel = 0;
    int discardPixels = 0;
    int playMode = 0;
    int playEffect = 0;
    int playSpeed = 0;
    int brightness = 0;
    int echoByte = 0;
    // The SD record file the controller records into: byte 111, beside the
    // recording state in byte 110; 0 when byte 110 opens the option tables
    // (0xC1), where byte 111 is the tables' version.
    int recordFileNumber = 0;
    int capacityFirstMb = 0;
    int capacitySecondMb = 0;
    bool hasCatalogue = false;
    int maxPortUniverses = 6;
    int maxLedsPerPixel = 4;
    QList<int> icTypeIds;
    QStringList icTypeNames;
    QList<int> colourOrderIds;
    QStringList colourOrderNames;
    QString receivedIpText;
    QString receivedSubnetMaskText;
    QString receivedPortUniversesText;
    QString receivedStartUniverseText;
    QString receivedPortCountText;
    QString receivedStartDmxText;
    QString receivedIcTypeText;
    QString receivedColourOrderText;
    QString receivedLedsPerPixelText;
    QString receivedDiscardPixelsText;
    QString receivedRunModeText;
    QString receivedPlayModeText;
    QString receivedPlayEffectText;
    QString receivedPlaySpeedText;
    QString receivedBrightnessText;
    QList<RDMDC> replies;
    // Who sent the reply (replySenderText). The address fields above are what
    // the controller claims about itself; only this one says where the reply
    // came from, so receivers that wait for a particular controller compare
    // this one. Empty on the batch record itself.
    QString senderIp;
};

Q_DECLARE_METATYPE(RDMDC)

namespace controller_reply {
constexpr int kSettingsReplyMinSize = 110;
constexpr int kCatalogueHeaderSize = 118;
constexpr int kCatalogueEntrySize = 12;
constexpr int kCatalogueNameSize = 11;
constexpr quint8 kCatalogueMarker = 0xC1;
constexpr quint8 kCatalogueVersion = 0x01;
constexpr int kLegacyMinSize = 11;
} // namespace controller_reply

// The record of a settings reply (family 0xA0, sub 0x08). The caller checks
// the family and the minimum size; fields past the end read as 0.
RDMDC parseControllerSettingsReply(const QByteArray& d);
// The record of a legacy settings reply (byte 9 0x81): address and eight
// settings texts only.
RDMDC parseLegacyControllerSettingsReply(const QByteArray& d);
// "%1|%2|%3|%4" of ipText, deviceName, firmwareVersion, hardwareVersion.
QString controllerReplyDedupKey(const RDMDC& r);
