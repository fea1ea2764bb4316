// The output device record, the process-wide root and its pause flag, and
// the colour blend.
#include <gtest/gtest.h>

#include <QThread>

#include <type_traits>
#include <utility>

#include "ArtNetDevice.h"
#include "BlendColor.h"

namespace {

template <typename T, typename = void>
struct ReachesRecordFlag : std::false_type
{
};
template <typename T>
struct ReachesRecordFlag<T, std::void_t<decltype(std::declval<T&>().flag)>> : std::true_type
{
};
template <typename T, typename = void>
struct ReachesRecordList : std::false_type
{
};
template <typename T>
struct ReachesRecordList<T, std::void_t<decltype(std::declval<T&>().devices)>> : std::true_type
{
};

// On the root only the atomic pause flag and the locked list are reachable.
static_assert(ReachesRecordFlag<ArtNetDevice>::value, "records keep their flag");
static_assert(!ReachesRecordFlag<OutputDeviceRoot>::value, "the root pauses through pauseFlag()");
static_assert(!ReachesRecordList<OutputDeviceRoot>::value, "the root's list is read through devicesSnapshot()");

ArtNetDevice device(const QString& ip, const QString& universes)
{
    ArtNetDevice d;
    d.name = "Controller";
    d.count = "1";
    d.ip = ip;
    d.universes = universes;
    return d;
}

TEST(ArtNetDeviceRecord, DefaultsAndDeepCopies)
{
    const ArtNetDevice empty;
    EXPECT_FALSE(empty.flag);
    EXPECT_TRUE(empty.name.isEmpty() && empty.count.isEmpty() && empty.ip.isEmpty() && empty.localIp.isEmpty()
                && empty.mac.isEmpty() && empty.universes.isEmpty());
    EXPECT_TRUE(empty.devices.isEmpty());

    ArtNetDevice holder;
    holder.devices << device("10.0.0.2", "1") << device("10.0.0.3", "2");
    ArtNetDevice copy = holder;
    copy.devices[0].ip = "10.0.0.9";
    copy.devices.removeLast();
    EXPECT_EQ(holder.devices.size(), 2);
    EXPECT_EQ(holder.devices.at(0).ip, "10.0.0.2");
}

TEST(OutputRoot, OneRootWhosePauseFlagOtherThreadsSee)
{
    OutputDeviceRoot* root = outputDeviceRoot();
    EXPECT_EQ(root, outputDeviceRoot());
    EXPECT_FALSE(root->pauseFlag());

    root->pauseFlag() = true;
    bool seen = false;
    std::unique_ptr<QThread> reader(QThread::create([&] { seen = outputDeviceRoot()->pauseFlag(); }));
    reader->start();
    reader->wait();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(root->pauseFlag().exchange(false));
    EXPECT_FALSE(root->pauseFlag());
}

TEST(OutputRoot, DeviceListIsReplacedAndReadAsAWhole)
{
    OutputDeviceRoot* root = outputDeviceRoot();
    root->clearDevices();
    root->appendDevice(device("10.0.0.2", "1"));
    QList<ArtNetDevice> snapshot = root->devicesSnapshot();
    root->appendDevice(device("10.0.0.3", "2"));
    EXPECT_EQ(snapshot.size(), 1);
    EXPECT_EQ(root->deviceCount(), 2);

    snapshot[0].ip = "changed";
    EXPECT_EQ(root->devicesSnapshot().at(0).ip, "10.0.0.2");

    root->setDevices({device("10.0.0.4", "3,4")});
    ASSERT_EQ(root->deviceCount(), 1);
    EXPECT_EQ(root->devicesSnapshot().at(0).universes, "3,4");
    root->clearDevices();
    EXPECT_EQ(root->deviceCount(), 0);
}

TEST(BlendColor, IntegerMixWithClampedWeightAndFullAlpha)
{
    const struct
    {
        const char* name;
        QColor a, b;
        int t;
        QColor expected;
    } cases[] = {
        {"weight 0 gives a", QColor(10, 20, 30), QColor(200, 100, 0), 0, QColor(10, 20, 30)},
        {"weight 255 gives b", QColor(10, 20, 30), QColor(200, 100, 0), 255, QColor(200, 100, 0)},
        {"below 0 counts as 0", QColor(10, 20, 30), QColor(200, 100, 0), -40, QColor(10, 20, 30)},
        {"above 255 counts as 255", QColor(10, 20, 30), QColor(200, 100, 0), 999, QColor(200, 100, 0)},
        {"halfway", QColor(255, 0, 0), QColor(0, 0, 255), 128, QColor(127, 0, 128)},
        {"division truncates", QColor(1, 1, 1), QColor(2, 2, 2), 128, QColor(1, 1, 1)},
        {"transparent inputs give an opaque result", QColor(255, 255, 255, 0), QColor(0, 0, 0, 10), 51,
         QColor(204, 204, 204)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor got = blendColor(c.a, c.b, c.t);
        EXPECT_EQ(got, c.expected) << got.name(QColor::HexArgb).toStdString();
        EXPECT_EQ(got.alpha(), 255);
    }
}

} // namespace
