#pragma once

// The program's frame sender with tables and a pool of its own, sending one
// layout's frames to controllers on 127.0.0.1 only (tests and benchmarks).
// Build it, then `UdpSendThread sender(rig.deps);` while the rig lives.

#include "ArtNetDevice.h"
#include "OutputRouting.h"
#include "SacnPackets.h"
#include "SenderPool.h"
#include "UdpSendThread.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

struct LoopbackSenderRig
{
    OutputDeviceRoot root;
    OutputRouting routing;
    SacnOutputConfig sacn;
    SenderPool pool;
    UdpSendThread::Dependencies deps;

    LoopbackSenderRig(MapLayout* map, const QList<ArtNetDevice>& devices, int shards = 1,
        quint16 artNetPort = artnet::kPort)
    {
        root.setDevices(devices);
        routing.replace(buildOutputRouting(devices, {}));
        deps.layout = [map] { return map; };
        deps.deviceRoot = &root;
        deps.routing = &routing;
        deps.sacn = &sacn;
        deps.pool = &pool;
        deps.localIpv4ForTarget = [](const QString&) { return QStringLiteral("127.0.0.1"); };
        deps.udpBindList = [] { return QStringList(); };
        deps.poolSettings = [shards](const QStringList&) {
            SenderPoolSettings s;
            s.shardCount = shards;
            s.groups = QStringList{QStringLiteral("127.0.0.1")};
            return s;
        };
        deps.artNetPort = artNetPort;
        deps.loopbackOnly = 1;
    }
    LoopbackSenderRig(const LoopbackSenderRig&) = delete;
    LoopbackSenderRig& operator=(const LoopbackSenderRig&) = delete;
};

// A network namespace starts with its loopback interface down.
inline bool bringLoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}
