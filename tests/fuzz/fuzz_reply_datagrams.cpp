// The reply dispatcher's datagram parser: a run of datagrams from loopback
// senders through the dispatcher's pass, over a fake socket layer (nothing
// reaches a network). Input: [sender byte][length 2 bytes][datagram] ...

#include "FakeReceiveSockets.h"
#include "FuzzSupport.h"
#include "ReplyDispatcher.h"

#include <cstdint>

namespace {
fake_net::FakeUdp* g_net = nullptr;
ReplyDispatcher* g_dispatcher = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz_support::startApplication(argc, argv);
    g_net = new fake_net::FakeUdp();
    g_net->udp->applyBindSettings();
    g_dispatcher = new ReplyDispatcher(g_net->udp.get());
    g_dispatcher->connectReceiveSockets();
    g_dispatcher->setTraceFilePath(QString());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    int count = 0;
    while (at + 3 <= size && count < 256) {
        const int sender = data[at];
        const size_t length = (size_t(data[at + 1]) << 8) | data[at + 2];
        at += 3;
        const size_t take = qMin(length, size - at);
        const QByteArray datagram(reinterpret_cast<const char*>(data + at), int(take));
        at += take;
        g_net->main()->deliver(datagram, QStringLiteral("127.0.0.%1").arg(1 + sender % 250));
        ++count;
    }
    g_dispatcher->Udpread();
    // The device list takes what discovery found, as its merge timer would.
    g_dispatcher->pendingDiscoveredDevices().devices.clear();
    return 0;
}
