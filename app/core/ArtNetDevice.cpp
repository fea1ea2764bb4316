#include "ArtNetDevice.h"

#include <QMutexLocker>

QList<ArtNetDevice> OutputDeviceRoot::devicesSnapshot() const
{
    QMutexLocker lock(&m_devicesLock);
    return devices;
}

void OutputDeviceRoot::setDevices(const QList<ArtNetDevice>& list)
{
    QMutexLocker lock(&m_devicesLock);
    devices = list;
}

void OutputDeviceRoot::appendDevice(const ArtNetDevice& device)
{
    QMutexLocker lock(&m_devicesLock);
    devices.append(device);
}

void OutputDeviceRoot::clearDevices()
{
    QMutexLocker lock(&m_devicesLock);
    devices.clear();
}

int OutputDeviceRoot::deviceCount() const
{
    QMutexLocker lock(&m_devicesLock);
    return devices.size();
}

OutputDeviceRoot* outputDeviceRoot()
{
    // Never freed: the sender thread may still read it while the process ends.
    static OutputDeviceRoot* root = new OutputDeviceRoot;
    return root;
}
