#pragma once

#include "DatagramSocket.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <functional>

// Plain-text controller commands: recording the incoming DMX to a slot of
// the controller's SD card, and playing a file of the SD card. The
// controller answers with texts such as "record:ok;" and "file:ok;" that
// the reply dispatcher turns into signals.

constexpr int kAsciiFirstSlot = 1;
constexpr int kAsciiLastSlot = 32;

// "record   file:" (three blanks), the slot as two digits, " start" or
// " stop". Empty for a slot outside 1..32.
QByteArray buildControllerRecordCommand(int slot, bool start);
// "play file:" file (two digits) "fps:" rate (0..50, two digits) "lum:"
// brightness (0..100, three digits). Empty for a file outside 1..32.
QByteArray buildSdPlayCommand(int file, int fps, int brightness);
// Log tags of the send path (never sent).
QString controllerRecordTag(int slot, bool start);
QString sdPlayTag(int file, int fps, int brightness);
// Run mode 1 takes commands on the sACN port, every other mode (or none) on
// the Art-Net port.
quint16 controllerCommandPort(int runMode);

// Sends a text to one controller so that its reply comes back to a socket
// the reply reader drains: first a native socket whose source port equals
// the destination port, then a Qt socket bound to the interface that reaches
// the controller, finally the network object's ordinary command path.
// GUI thread only.
class AsciiCommandSender
{
public:
    // What the sender needs of the network object. The network object
    // installs them; tests put their own in place.
    struct Hooks
    {
        // The network object's main socket exists.
        std::function<bool()> mainSocketReady;
        // Run mode of a controller (trimmed IPv4 text); -1 when unknown.
        std::function<int(const QString&)> runModeOf;
        std::function<QString(const QString&)> localIpv4ForTarget;
        // The ordinary command path and its socket's local address.
        std::function<void(const QByteArray&, const QHostAddress&, quint16)> emitUdpData;
        std::function<QString()> mainSocketLocalAddress;
        // Native sockets; null = the real ones.
        DatagramSocketFactory* nativeSockets = nullptr;
        quint16 artNetPort = 6454;
        quint16 sacnPort = 5568;
        // Send only to loopback targets: -1 = the simulator setting
        // (outputLoopbackOnly()), 0 no, 1 yes.
        int loopbackOnly = -1;
    };

    AsciiCommandSender() = default;
    explicit AsciiCommandSender(const Hooks& hooks)
        : m_hooks(hooks)
    {
    }
    Hooks& hooks() { return m_hooks; }

    // False when nothing could be attempted (no main socket, invalid target);
    // true once a path was tried, whether or not the controller replies.
    bool sendAsciiDatagramToTarget(const QString& target, const QByteArray& payload, const QString& tag);
    // Slot or file outside 1..32: a warning and nothing sent (false).
    bool sendControllerRecordCommand(const QString& target, int slot, bool start);
    bool sendSdPlayCommand(const QString& target, int file, int fps, int brightness);

private:
    quint16 portFor(const QString& target) const;
    Hooks m_hooks;
};

AsciiCommandSender& asciiCommandSender();
