#include "SacnPackets.h"

#include <QNetworkInterface>
#include <QRandomGenerator>

#include <cstring>

QList<SacnDevice> SacnOutputConfig::devicesSnapshot() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_devices;
}

void SacnOutputConfig::setDevices(const QList<SacnDevice>& devices)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_devices = devices;
}

void SacnOutputConfig::appendDevice(const SacnDevice& device)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_devices.append(device);
}

bool SacnOutputConfig::replaceDevice(int index, const SacnDevice& device)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (index < 0 || index >= m_devices.size())
        return false;
    m_devices[index] = device;
    return true;
}

bool SacnOutputConfig::removeDevice(int index)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (index < 0 || index >= m_devices.size())
        return false;
    m_devices.removeAt(index);
    return true;
}

void SacnOutputConfig::clearDevices()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_devices.clear();
}

int SacnOutputConfig::deviceCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_devices.size();
}

quint8 SacnOutputConfig::nextSequence(int universe)
{
    auto it = sequences.find(universe);
    quint8 value = 1;
    if (it != sequences.end() && it.value() != 255)
        value = quint8(it.value() + 1);
    sequences.insert(universe, value);
    return value;
}

void SacnOutputConfig::giveBackSequence(int universe, quint8 taken)
{
    auto it = sequences.find(universe);
    if (it != sequences.end() && it.value() == taken)
        it.value() = taken <= 1 ? quint8(255) : quint8(taken - 1); // 255 is followed by 1
}

SacnOutputConfig& sacnOutputConfig()
{
    static SacnOutputConfig* config = new SacnOutputConfig;
    return *config;
}

QByteArray sacnComponentId(SacnOutputConfig& config)
{
    if (config.componentId.size() == sacn::kCidSize)
        return config.componentId;
    config.componentId.resize(sacn::kCidSize);
    for (int i = 0; i < sacn::kCidSize; ++i)
        config.componentId[i] = char(QRandomGenerator::global()->generate() >> 24);
    return config.componentId;
}

bool anyEnabledSacnDevice(const SacnOutputConfig& config)
{
    for (const SacnDevice& d : config.devicesSnapshot())
        if (d.enabled && d.universe > 0)
            return true;
    return false;
}

namespace {

void put16(char* p, int value)
{
    p[0] = char((value >> 8) & 0xFF);
    p[1] = char(value & 0xFF);
}

void put32(char* p, quint32 value)
{
    p[0] = char(value >> 24);
    p[1] = char(value >> 16);
    p[2] = char(value >> 8);
    p[3] = char(value);
}

// Flags 0x7 in the top nibble, the PDU length in the low twelve bits.
void putFlagsLength(char* p, int length)
{
    put16(p, 0x7000 | (length & 0x0FFF));
}

} // namespace

int writeSacnDataPacket(char* p, int universe, quint8 sequence, const char* data, int size, const QByteArray& cid,
    const QByteArray& sourceNameUtf8, int priority)
{
    static const char kAcnId[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
    const int d = qBound(0, size, sacn::kMaxDmxData);
    std::memset(p, 0, sacn::kHeaderSize);
    // Root layer.
    put16(p + 0, 0x0010);
    put16(p + 2, 0x0000);
    std::memcpy(p + 4, kAcnId, sizeof kAcnId);
    putFlagsLength(p + 16, 110 + d);
    put32(p + 18, 0x00000004);
    if (cid.size() == sacn::kCidSize)
        std::memcpy(p + 22, cid.constData(), sacn::kCidSize);
    // Framing layer.
    putFlagsLength(p + 38, 88 + d);
    put32(p + 40, 0x00000002);
    std::memcpy(p + 44, sourceNameUtf8.constData(), size_t(qMin(sourceNameUtf8.size(), sacn::kSourceNameSize - 1)));
    p[108] = char(qBound(0, priority, sacn::kMaxPriority));
    put16(p + 109, 0); // synchronization address
    p[111] = char(sequence);
    p[112] = 0; // options
    put16(p + 113, universe & 0xFFFF);
    // DMP layer.
    putFlagsLength(p + 115, 11 + d);
    p[117] = 0x02;
    p[118] = char(0xA1);
    put16(p + 119, 0x0000);
    put16(p + 121, 0x0001);
    put16(p + 123, d + 1);
    p[125] = 0; // DMX start code
    if (d > 0)
        std::memcpy(p + sacn::kHeaderSize, data, size_t(d));
    return sacn::kHeaderSize + d;
}

QByteArray buildSacnDataPacket(int universe, quint8 sequence, const QByteArray& data, const QByteArray& cid,
    const QString& sourceName, int priority)
{
    char buffer[kSacnMaxPacketSize];
    const int size = writeSacnDataPacket(buffer, universe, sequence, data.constData(), data.size(), cid,
        sourceName.toUtf8(), priority);
    return QByteArray(buffer, size);
}

quint32 sacnMulticastIpv4(int universe)
{
    return 0xEFFF0000u + (quint32(universe) & 0xFFFFu);
}

QHostAddress sacnMulticastAddress(int universe)
{
    return QHostAddress(sacnMulticastIpv4(universe));
}

QString sacnMulticastText(int universe)
{
    const quint32 u = quint32(universe) & 0xFFFFu;
    return QStringLiteral("239.255.%1.%2").arg(u >> 8).arg(u & 0xFF);
}

QStringList localIpv4Interfaces()
{
    QStringList out;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const auto flags = iface.flags();
        if (!iface.isValid() || !(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback())
                continue;
            const QString text = ip.toString();
            if (!out.contains(text))
                out.append(text);
        }
    }
    return out;
}
