// The network bind settings: reading the three stored forms, saving, and
// reads from other threads while the GUI thread saves.

#include "AtomicFileWriter.h"
#include "BindSettings.h"

#include <QFile>
#include <QThread>

#include "QtTestPrinters.h"

#include <gtest/gtest.h>

#include <cstring>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Starts each test from an empty group with the given values.
void store(const QVariantMap& values)
{
    lumensdk::waitForLaterCommits(); // saves land on the writers' thread
    QSettings& s = bindSettingsStore();
    s.remove("Network");
    for (auto it = values.begin(); it != values.end(); ++it)
        s.setValue("Network/" + it.key(), it.value());
    s.sync();
    reloadBindSettings();
}

QStringList storedKeys()
{
    lumensdk::waitForLaterCommits();
    QSettings& s = bindSettingsStore();
    // The settings writer replaces the file itself: read it as it is now.
    s.sync();
    s.beginGroup("Network");
    QStringList keys = s.childKeys();
    s.endGroup();
    keys.sort();
    return keys;
}

} // namespace

TEST(BindSettings, ReadingTheStoredForms)
{
    struct Case
    {
        const char* name;
        QVariantMap stored;
        QStringList udp;
        QString ai;
    };
    const Case cases[] = {
        {"nothing", {}, {}, ""},
        {"oldest shared key serves both", {{"bindIpv4", " 192.168.1.10 "}}, {"192.168.1.10"}, "192.168.1.10"},
        {"shared and AI key", {{"bindIpv4", "192.168.1.10"}, {"bindIpv4Ai", " 10.0.0.9 "}}, {}, "10.0.0.9"},
        {"older UDP key", {{"bindIpv4", "192.168.1.10"}, {"bindIpv4Udp", "10.0.0.2"}}, {"10.0.0.2"}, ""},
        {"empty older UDP key", {{"bindIpv4Udp", "  "}}, {}, ""},
        {"list cleaned", {{"bindIpv4UdpList", QStringList{" 10.0.0.2 ", "", "10.0.0.2", "10.0.0.3"}}},
            {"10.0.0.2", "10.0.0.3"}, ""},
        {"list wins over older keys", {{"bindIpv4UdpList", QStringList{"10.0.0.4"}}, {"bindIpv4Udp", "10.0.0.2"}},
            {"10.0.0.4"}, ""},
    };
    for (const Case& c : cases) {
        store(c.stored);
        EXPECT_EQ(loadUdpBindIpv4List(), c.udp) << c.name;
        EXPECT_EQ(loadUdpBindIpv4(), c.udp.isEmpty() ? QString() : c.udp.first()) << c.name;
        EXPECT_EQ(loadAiBindIpv4(), c.ai) << c.name;
    }
}

TEST(BindSettings, SavingRemovesOlderForms)
{
    store({{"bindIpv4", "192.168.1.10"}, {"bindIpv4Udp", "10.0.0.2"}});
    saveUdpBindIpv4List({" 10.0.0.7 ", "", "10.0.0.7", "10.0.0.8"});
    EXPECT_EQ(storedKeys(), QStringList{"bindIpv4UdpList"});
    EXPECT_EQ(loadUdpBindIpv4List(), (QStringList{"10.0.0.7", "10.0.0.8"}));
    EXPECT_EQ(loadAiBindIpv4(), "");

    saveUdpBindIpv4List({"  "});
    EXPECT_TRUE(storedKeys().isEmpty());
    EXPECT_TRUE(loadUdpBindIpv4List().isEmpty());

    store({{"bindIpv4", "192.168.1.10"}});
    saveAiBindIpv4(" 10.0.0.9 ");
    EXPECT_EQ(storedKeys(), QStringList{"bindIpv4Ai"});
    EXPECT_EQ(loadAiBindIpv4(), "10.0.0.9");
    EXPECT_TRUE(loadUdpBindIpv4List().isEmpty()); // saved in the newer form
    saveAiBindIpv4("   ");
    EXPECT_TRUE(storedKeys().isEmpty());
}

TEST(BindSettings, PersistAcrossSettingsObjects)
{
    store({});
    saveUdpBindIpv4List({"10.0.0.2", "10.0.0.3"});
    saveAiBindIpv4("10.0.0.9");
    lumensdk::waitForLaterCommits();
    QSettings other(QSettings::NativeFormat, QSettings::UserScope, "Revudazede", "Revudazede");
    EXPECT_EQ(other.value("Network/bindIpv4UdpList").toStringList(), (QStringList{"10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(other.value("Network/bindIpv4Ai").toString(), "10.0.0.9");
    EXPECT_TRUE(QFile::exists(other.fileName()));
}

TEST(BindSettings, ReadersOnOtherThreadsSeeWholeValues)
{
    const QStringList a{"10.0.0.2", "10.0.0.3"};
    const QStringList b{"192.168.1.10"};
    store({});
    saveUdpBindIpv4List(a);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const QStringList list = loadUdpBindIpv4List();
                if (list != a && list != b)
                    torn.fetch_add(1);
                if (!loadAiBindIpv4().isEmpty())
                    torn.fetch_add(1);
                reads.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 200; ++i)
        saveUdpBindIpv4List(i % 2 ? a : b);
    while (reads.load() < 200)
        QThread::yieldCurrentThread();
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
}
