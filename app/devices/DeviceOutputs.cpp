#include "DeviceOutputs.h"

#include "OutputRouting.h"
#include "SacnPackets.h"
#include "Udp.h"
#include "UdpSendThread.h"

#include <QDebug>

DeviceOutputContext DeviceOutputContext::processWide()
{
    DeviceOutputContext c;
    c.root = outputDeviceRoot();
    c.routing = &outputRouting();
    c.sacn = &sacnOutputConfig();
    c.udp = udpInstanceIfCreated();
    c.sender = c.udp ? udpSendThreadInstance() : nullptr;
    return c;
}

DeviceOutputContext DeviceOutputContext::processWideWithNetwork()
{
    DeviceOutputContext c;
    c.root = outputDeviceRoot();
    c.routing = &outputRouting();
    c.sacn = &sacnOutputConfig();
    c.udp = udpInstance();
    c.sender = udpSendThreadInstance();
    return c;
}

QString DeviceOutputContext::localIpv4For(const QString& ip) const
{
    return udp ? udp->localIpv4For(ip) : QString();
}

void DeviceOutputContext::rebuildRouting() const
{
    if (!routing || !root)
        return;
    UDP* network = udp;
    routing->replace(buildOutputRouting(root->devicesSnapshot(), [network](const QString& ip) {
        return network ? network->localIpv4For(ip) : QString();
    }));
}

bool DeviceOutputContext::stopSender() const
{
    if (!sender)
        return true;
    const bool stopped = sender->stopSendThread();
    if (!stopped)
        qWarning().noquote() << "[devices] the frame sender did not stop in time; the device lists are changed"
                                " through their locked copies";
    return stopped;
}

void DeviceOutputContext::startSender() const
{
    if (sender)
        sender->startSendThread();
}

bool DeviceOutputContext::anyOutput() const
{
    return (root && root->deviceCount() > 0) || (sacn && anyEnabledSacnDevice(*sacn));
}

OutputHold::OutputHold(const DeviceOutputContext& context, Restart restart)
    : m_context(context)
    , m_restart(restart)
{
    if (m_context.root) {
        bool expected = false;
        m_setPause = m_context.root->pauseFlag().compare_exchange_strong(expected, true);
    }
    m_context.stopSender();
}

OutputHold::~OutputHold()
{
    release();
}

void OutputHold::release()
{
    if (m_released)
        return;
    m_released = true;
    if (m_setPause && m_context.root)
        m_context.root->pauseFlag() = false;
    if (m_restart == AlwaysRestart || (m_restart == RestartWhenOutputs && m_context.anyOutput()))
        m_context.startSender();
}
