#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>

// Byte layouts of every Art-Net-framed datagram the output side sends: the
// ArtDmx frame packets, ArtSync, ArtPoll, the two controller-discovery
// requests and the controller-command wrapper. Multi-byte fields are
// big-endian except the OpCode, which Art-Net sends low byte first.
namespace artnet {

constexpr quint16 kPort = 6454;
constexpr int kHeadSize = 8;      // "Art-Net" and a zero byte
constexpr int kArtDmxHeaderSize = 18;
constexpr int kMaxDmxData = 512;
// Largest ArtDmx: header and 512 data bytes (512 is even, so no pad byte).
constexpr int kMaxArtDmxSize = kArtDmxHeaderSize + kMaxDmxData;
constexpr int kArtSyncSize = 14;
constexpr int kArtPollSize = 14;
constexpr int kControllerDiscoverySize = 25;
constexpr int kSettingsDiscoverySize = 15;
constexpr int kControllerCommandHeaderSize = 23;
constexpr quint8 kProtocolVersion = 14;

constexpr quint16 OpDmx = 0x5000;
constexpr quint16 OpSync = 0x5200;
constexpr quint16 OpPoll = 0x2000;
// Vendor commands reuse the values of Art-Net's TOD request and RDM packet
// with the controller vendor's own content.
constexpr quint16 OpVendorDiscovery = 0x8000;
constexpr quint16 OpVendorCommand = 0x8300;
// The controller-settings family and its discovery sub-command.
constexpr quint8 kSettingsFamily = 0xA0;
constexpr quint8 kSettingsDiscoverySub = 0x80;

} // namespace artnet

// The 15-bit Art-Net port address of a one-based universe: Net in bits 8..14,
// Sub-Net and Universe in bits 0..7.
int artDmxPortAddress(int universe);

// Writes an ArtDmx into out, which must hold artnet::kMaxArtDmxSize bytes, and
// returns the datagram's length. At most 512 data bytes are taken; an odd
// count is followed by one zero pad byte counted in Length (Art-Net wants an
// even Length). The caller's data stays as it is.
int writeArtDmx(char* out, quint8 sequence, quint8 physical, int universe, const char* data, int size);
QByteArray buildArtDmx(quint8 sequence, quint8 physical, int universe, const QByteArray& data);

QByteArray buildArtSync();
QByteArray buildArtPoll();
// Discovery request 1: OpCode 0x8000 with the vendor's content (25 bytes).
QByteArray buildControllerDiscoveryRequest();
// Discovery request 2: settings family 0xA0, sub-command 0x80 (15 bytes).
QByteArray buildSettingsDiscoveryRequest();
// The 23-byte controller-command header (OpCode 0x8300) carrying the four
// octets of the controller's dotted address, followed by the payload.
QByteArray buildControllerCommand(const QString& controllerIp, const QByteArray& payload);
// The octets of a dotted IPv4 text as the command header carries them: each
// part read as a decimal number, low 8 bits; a missing or non-numeric part is 0.
void controllerAddressOctets(const QString& controllerIp, quint8 out[4]);

// ArtDmx sequence numbers: one counter per port address, running 1..255 and
// stepping once per packet of that universe. Every ArtDmx sender shares one
// table (the frame sender, its final frame, recording playback), so a
// receiver sees one unbroken sequence per universe. Safe from any thread.
class ArtDmxSequencer
{
public:
    ArtDmxSequencer();
    ArtDmxSequencer(const ArtDmxSequencer&) = delete;
    ArtDmxSequencer& operator=(const ArtDmxSequencer&) = delete;

    // The sequence number of the next packet of the universe.
    quint8 next(int universe);
    // The number the last packet of the universe carried, 0 before the first.
    quint8 last(int universe) const;
    // Returns a number next() gave for a packet that never left, when no
    // later number was taken meanwhile: the next packet carries it again.
    // Numbers of one universe are given back in the reverse order.
    void giveBack(int universe, quint8 taken);
    void reset();

private:
    static constexpr int kPortAddresses = 0x8000;
    std::atomic<quint8> m_last[kPortAddresses];
};

// The process-wide table, created on first use and never freed.
ArtDmxSequencer& artDmxSequencer();
