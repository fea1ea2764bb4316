#include "OutputRouting.h"

#include "OutputFlags.h"

#include <QStringList>

OutputRoutingTable buildOutputRouting(const QList<ArtNetDevice>& devices,
    const std::function<QString(const QString&)>& localFor)
{
    OutputRoutingTable t;
    for (const ArtNetDevice& device : devices) {
        const QStringList parts = device.universes.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& part : parts) {
            bool ok = false;
            const int universe = part.toInt(&ok, 10);
            t.universeTargets.insert(ok ? universe : 0, device.ip);
        }
        if (!device.ip.isEmpty() && !t.localAddresses.contains(device.ip)) {
            QString local = device.localIp.trimmed();
            if (local.isEmpty() && localFor)
                local = localFor(device.ip);
            t.localAddresses.insert(device.ip, local);
        }
    }
    t.universes = t.universeTargets.uniqueKeys();
    return t;
}

OutputRoutingTable OutputRouting::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_table;
}

void OutputRouting::replace(const OutputRoutingTable& table)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_table = table;
}

OutputRouting& outputRouting()
{
    static OutputRouting* routing = new OutputRouting;
    return *routing;
}

void rebuildOutputRouting()
{
    outputRouting().replace(
        buildOutputRouting(outputDeviceRoot()->devicesSnapshot(), outputNetwork().localIpv4ForTarget));
}
