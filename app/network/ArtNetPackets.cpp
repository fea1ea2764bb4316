#include "ArtNetPackets.h"

#include <QStringList>

#include <cstring>

namespace {

const char kArtNetId[artnet::kHeadSize] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};

// Identifier, OpCode (low byte first) and protocol version 14.
void writeHead(char* out, quint16 opCode)
{
    std::memcpy(out, kArtNetId, artnet::kHeadSize);
    out[8] = char(opCode & 0xFF);
    out[9] = char(opCode >> 8);
    out[10] = 0;
    out[11] = char(artnet::kProtocolVersion);
}

} // namespace

int artDmxPortAddress(int universe)
{
    return int(unsigned(universe - 1) & 0x7FFFu);
}

int writeArtDmx(char* out, quint8 sequence, quint8 physical, int universe, const char* data, int size)
{
    const int n = qBound(0, size, artnet::kMaxDmxData);
    const int length = n + (n & 1);
    const int port = artDmxPortAddress(universe);
    writeHead(out, artnet::OpDmx);
    out[12] = char(sequence);
    out[13] = char(physical);
    out[14] = char(port & 0xFF);        // SubUni
    out[15] = char((port >> 8) & 0x7F); // Net
    out[16] = char(length >> 8);
    out[17] = char(length & 0xFF);
    if (n > 0)
        std::memcpy(out + artnet::kArtDmxHeaderSize, data, size_t(n));
    if (length != n)
        out[artnet::kArtDmxHeaderSize + n] = 0;
    return artnet::kArtDmxHeaderSize + length;
}

QByteArray buildArtDmx(quint8 sequence, quint8 physical, int universe, const QByteArray& data)
{
    char buffer[artnet::kMaxArtDmxSize];
    const int size = writeArtDmx(buffer, sequence, physical, universe, data.constData(), data.size());
    return QByteArray(buffer, size);
}

QByteArray buildArtSync()
{
    QByteArray out(artnet::kArtSyncSize, 0);
    writeHead(out.data(), artnet::OpSync);
    // Aux1 and Aux2 stay 0.
    return out;
}

QByteArray buildArtPoll()
{
    QByteArray out(artnet::kArtPollSize, 0);
    writeHead(out.data(), artnet::OpPoll);
    out[12] = 0x02; // reply whenever node conditions change
    out[13] = 0x10; // DiagPriority
    return out;
}

QByteArray buildControllerDiscoveryRequest()
{
    QByteArray out(artnet::kControllerDiscoverySize, 0);
    writeHead(out.data(), artnet::OpVendorDiscovery);
    out[21] = 0x64;
    out[24] = 0x54;
    return out;
}

QByteArray buildSettingsDiscoveryRequest()
{
    QByteArray out(artnet::kSettingsDiscoverySize, 0);
    std::memcpy(out.data(), kArtNetId, artnet::kHeadSize);
    out[8] = char(artnet::kSettingsFamily);
    out[9] = char(artnet::kSettingsDiscoverySub);
    return out;
}

void controllerAddressOctets(const QString& controllerIp, quint8 out[4])
{
    const QStringList parts = controllerIp.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = i < parts.size() ? parts.at(i).toInt(&ok, 10) : 0;
        out[i] = ok ? quint8(value & 0xFF) : 0;
    }
}

QByteArray buildControllerCommand(const QString& controllerIp, const QByteArray& payload)
{
    QByteArray out(artnet::kControllerCommandHeaderSize, 0);
    writeHead(out.data(), artnet::OpVendorCommand);
    quint8 octets[4];
    controllerAddressOctets(controllerIp, octets);
    for (int i = 0; i < 4; ++i)
        out[13 + i] = char(octets[i]);
    out[20] = 0x64;
    out[22] = 0x54;
    out.append(payload);
    return out;
}

ArtDmxSequencer::ArtDmxSequencer()
{
    reset();
}

quint8 ArtDmxSequencer::next(int universe)
{
    std::atomic<quint8>& slot = m_last[artDmxPortAddress(universe)];
    quint8 old = slot.load(std::memory_order_relaxed);
    quint8 value;
    do {
        value = old >= 255 ? 1 : quint8(old + 1);
    } while (!slot.compare_exchange_weak(old, value, std::memory_order_relaxed));
    return value;
}

void ArtDmxSequencer::giveBack(int universe, quint8 taken)
{
    // 255 before 1 gives 1 again, as 0 (no packet yet) does.
    quint8 expected = taken;
    m_last[artDmxPortAddress(universe)].compare_exchange_strong(expected, taken <= 1 ? quint8(255) : quint8(taken - 1),
        std::memory_order_relaxed);
}

quint8 ArtDmxSequencer::last(int universe) const
{
    return m_last[artDmxPortAddress(universe)].load(std::memory_order_relaxed);
}

void ArtDmxSequencer::reset()
{
    for (std::atomic<quint8>& slot : m_last)
        slot.store(0, std::memory_order_relaxed);
}

ArtDmxSequencer& artDmxSequencer()
{
    static ArtDmxSequencer* table = new ArtDmxSequencer;
    return *table;
}
