#pragma once

#include <mutex>

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// sACN (ANSI E1.31) output: the process-wide output configuration, the data
// packet builder and the address helpers of the device dialogs.
namespace sacn {
constexpr quint16 kPort = 5568;
constexpr int kHeaderSize = 126;
constexpr int kMaxDmxData = 512;
constexpr int kMaxPriority = 200;
constexpr int kCidSize = 16;
constexpr int kSourceNameSize = 64;
} // namespace sacn

// One sACN output.
struct SacnDevice
{
    QString name;
    QString localIp;     // IPv4 text of the interface to send from; empty = default
    int universe = 0;    // one-based
    int mode = 0;        // 0 multicast, any other value unicast (the dialog writes 1)
    QString destination; // IPv4 text, unicast mode
    int priority = 100;
    bool enabled = false;

    bool isMulticast() const { return mode == 0; }
};

// The process-wide sACN output configuration.
//
// The device list is edited on the GUI thread and read by the frame sender,
// so it is kept behind a small leaf lock and handed out as a copy; an edit
// can never free a record the sender is reading. The sequence table and the
// component identifier belong to the frame sender thread alone.
class SacnOutputConfig
{
public:
    SacnOutputConfig() = default;
    SacnOutputConfig(const SacnOutputConfig&) = delete;
    SacnOutputConfig& operator=(const SacnOutputConfig&) = delete;

    // E1.31 source name; the product name, never changed.
    const QString sourceName = QStringLiteral("Revudazede");

    // --- device list (any thread) ---
    QList<SacnDevice> devicesSnapshot() const;
    void setDevices(const QList<SacnDevice>& devices);
    void appendDevice(const SacnDevice& device);
    // False when the index is out of range.
    bool replaceDevice(int index, const SacnDevice& device);
    bool removeDevice(int index);
    void clearDevices();
    int deviceCount() const;

    // --- sender thread only ---
    // The next sequence number of a universe: 1 first, after 255 comes 1,
    // never 0; shared by every output of that universe.
    quint8 nextSequence(int universe);
    // Returns a number nextSequence gave for a packet that never left, when
    // it is still the universe's last one.
    void giveBackSequence(int universe, quint8 taken);
    QHash<int, quint8> sequences;
    QByteArray componentId;

private:
    mutable std::mutex m_lock;
    QList<SacnDevice> m_devices;
};

// The process-wide configuration, created on first use and never freed.
SacnOutputConfig& sacnOutputConfig();

// The 16-byte component identifier, made once per configuration from the
// process-wide random generator.
QByteArray sacnComponentId(SacnOutputConfig& config);
// True when some output is enabled and has a universe above 0.
bool anyEnabledSacnDevice(const SacnOutputConfig& config);

// One E1.31 data packet (126 + d bytes, d = data length cut to 512).
QByteArray buildSacnDataPacket(int universe, quint8 sequence, const QByteArray& data, const QByteArray& cid,
    const QString& sourceName, int priority);
// The same into out (at least 638 bytes); returns the packet's length. The
// name is given in its UTF-8 form.
int writeSacnDataPacket(char* out, int universe, quint8 sequence, const char* data, int size, const QByteArray& cid,
    const QByteArray& sourceNameUtf8, int priority);
constexpr int kSacnMaxPacketSize = sacn::kHeaderSize + sacn::kMaxDmxData;

// 239.255.hi.lo of a universe (taken as an unsigned 16-bit number).
QHostAddress sacnMulticastAddress(int universe);
quint32 sacnMulticastIpv4(int universe);
QString sacnMulticastText(int universe);
// IPv4 addresses of every valid, up and running, non-loopback interface,
// each once, in interface order.
QStringList localIpv4Interfaces();
