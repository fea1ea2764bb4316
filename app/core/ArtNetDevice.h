#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>

// One Art-Net output device, and as a holder a list of them. A plain value
// record: copies are deep, a holder owns the devices of its list.
struct ArtNetDevice
{
    bool flag = false; // false on ordinary records; the root keeps its pause flag apart
    QString name;
    QString count;     // number of ports or universes, decimal text
    QString ip;        // controller IPv4 text
    QString localIp;   // local IPv4 text to send from; may be empty
    QString mac;
    QString universes; // comma-separated one-based universe numbers
    QList<ArtNetDevice> devices;
    // Kept with the record for fields the output does not use.
    QStringList extraTexts;
    QVariantMap extraValues;
};

// The process-wide root of the output devices. The frame sender reads it on
// its own thread while the GUI thread edits it, so:
// - the pause flag is an atomic (pauseFlag()); while it is set no frame is sent;
// - the device list is read and replaced as a whole under a small lock that is
//   never held while anything else is called (a leaf in the lock order).
// The record's own flag and list are out of reach on the root, so nobody can
// set a flag the sender never reads or walk a list that is being replaced.
class OutputDeviceRoot : public ArtNetDevice
{
public:
    OutputDeviceRoot() = default;
    OutputDeviceRoot(const OutputDeviceRoot&) = delete;
    OutputDeviceRoot& operator=(const OutputDeviceRoot&) = delete;

    // Reads, assignments and exchanges work as on a bool; all are atomic.
    std::atomic<bool>& pauseFlag() { return m_pause; }

    // A copy of the device list (cheap: implicitly shared).
    QList<ArtNetDevice> devicesSnapshot() const;
    void setDevices(const QList<ArtNetDevice>& list);
    void appendDevice(const ArtNetDevice& device);
    void clearDevices();
    int deviceCount() const;

private:
    using ArtNetDevice::flag;
    using ArtNetDevice::devices;

    std::atomic<bool> m_pause{false};
    mutable QMutex m_devicesLock;
};

// The process-wide root, created on first use and never freed.
OutputDeviceRoot* outputDeviceRoot();
