#pragma once

#include <mutex>

#include "ArtNetDevice.h"

#include <QHash>
#include <QList>
#include <QMultiMap>
#include <QString>

#include <functional>

// Which universes leave as Art-Net, to which controllers and from which
// local address.
struct OutputRoutingTable
{
    // Every universe with at least one target, ascending, each once.
    QList<int> universes;
    // Universe -> controller IPv4 text, one entry per universe of every
    // device. Iterating one universe yields the latest added target first.
    QMultiMap<int, QString> universeTargets;
    // Controller IPv4 text -> local IPv4 text to send from (may be empty).
    QHash<QString, QString> localAddresses;
};

// Derives the table from a device list. localFor answers the local address
// that reaches a controller (empty when none); null = no answer.
OutputRoutingTable buildOutputRouting(const QList<ArtNetDevice>& devices,
    const std::function<QString(const QString&)>& localFor);

// The process-wide routing. Rebuilt on the GUI thread, read by the frame
// sender, which takes a copy once per frame; the copy is cheap (implicitly
// shared) and a rebuild never frees what a frame is reading.
class OutputRouting
{
public:
    OutputRouting() = default;
    OutputRouting(const OutputRouting&) = delete;
    OutputRouting& operator=(const OutputRouting&) = delete;

    OutputRoutingTable snapshot() const;
    void replace(const OutputRoutingTable& table);

    // Conveniences over a snapshot.
    QList<int> universes() const { return snapshot().universes; }
    QList<QString> targetsOf(int universe) const { return snapshot().universeTargets.values(universe); }
    QString localAddressFor(const QString& controllerIp) const
    {
        return snapshot().localAddresses.value(controllerIp);
    }

private:
    mutable std::mutex m_lock; // a leaf
    OutputRoutingTable m_table;
};

OutputRouting& outputRouting();

// Rebuilds outputRouting() from the Art-Net devices of outputDeviceRoot(),
// asking the network object for local addresses. GUI thread.
void rebuildOutputRouting();
