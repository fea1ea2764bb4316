#pragma once

#include "ArtNetDevice.h"

#include <QString>

class OutputRouting;
class SacnOutputConfig;
class UDP;
class UdpSendThread;

// The output side the device manager and the device section change: the
// Art-Net device list, its routing, the sACN outputs, the frame sender and
// the network object. Production uses the process-wide objects; tests hand in
// their own, so a test sender can write to a loopback receiver.
struct DeviceOutputContext
{
    OutputDeviceRoot* root = nullptr;
    OutputRouting* routing = nullptr;
    SacnOutputConfig* sacn = nullptr;
    // Null: no sender to stop or start (the network object does not exist).
    UdpSendThread* sender = nullptr;
    // Null: local addresses are unknown and no socket is read or written.
    UDP* udp = nullptr;

    // The process-wide objects. The network object and the sender are taken
    // only when the network object already exists; nothing is created here.
    static DeviceOutputContext processWide();
    // The same, creating the network object and the sender (the device
    // manager window needs both).
    static DeviceOutputContext processWideWithNetwork();

    // The local IPv4 address that reaches a controller; empty without the
    // network object.
    QString localIpv4For(const QString& ip) const;
    // Rebuilds the routing from the Art-Net device list.
    void rebuildRouting() const;
    // Stops the sender and waits for it; false (and a log line) when it did
    // not end in time.
    bool stopSender() const;
    void startSender() const;
    // Some Art-Net device or some enabled sACN output with a universe.
    bool anyOutput() const;
};

// Holds frame output while a device list changes: sets the root's pause flag
// when it was clear and stops the sender. release() (or the destructor)
// clears the flag only when this hold set it, and starts the sender again
// when asked to (or, with RestartWhenOutputs, when an output remains).
class OutputHold
{
public:
    enum Restart { AlwaysRestart, RestartWhenOutputs, NeverRestart };

    OutputHold(const DeviceOutputContext& context, Restart restart);
    ~OutputHold();
    OutputHold(const OutputHold&) = delete;
    OutputHold& operator=(const OutputHold&) = delete;

    void release();
    bool pausedByThisHold() const { return m_setPause; }

private:
    DeviceOutputContext m_context;
    Restart m_restart;
    bool m_setPause = false;
    bool m_released = false;
};
