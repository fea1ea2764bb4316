// The SD upload worker: its packets, the checks before a run, the pacing of
// each profile on a virtual clock, acknowledgements (from the target only),
// a full send buffer, the socket's binds, stop and pause.

#include "HostileInput.h"
#include "RecordingManager.h"
#include "RgbSdUploadWorker.h"
#include "TransferTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

using transfer_test::Packet;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// One worker on fake sockets and a virtual clock; run() on the test thread
// unless a test starts it on a thread of its own.
class Upload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        config.deviceIp = QStringLiteral("127.0.0.2");
        config.frameSize = 6;
        config.universeCount = 1;
        config.startUniverse = 1;
    }

    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    // On the fixture's clock and sockets unless others are given.
    RgbSdUploadWorker::Environment environment(bool simulator = true, transfer_test::VirtualClock* onClock = nullptr,
        transfer_test::Sockets* onSockets = nullptr)
    {
        transfer_test::VirtualClock* c = onClock ? onClock : &clock;
        RgbSdUploadWorker::Environment e;
        e.sockets = onSockets ? onSockets : &sockets;
        e.clockMs = [c] { return c->now(); };
        e.sleepMs = [c](int ms) { c->sleep(ms); };
        e.waitMs = [c](std::unique_lock<std::mutex>& l, std::condition_variable& v, int ms) { c->wait(l, v, ms); };
        e.replySource = &replies;
        e.simulator = simulator ? 1 : 0;
        e.bindAddress = [] { return QStringLiteral("192.0.2.10"); };
        return e;
    }

    // Runs to the end; the finished() arguments.
    std::pair<bool, QString> run(RgbSdUploadWorker& worker)
    {
        std::pair<bool, QString> result{false, QStringLiteral("<no finished>")};
        int count = 0;
        QObject::connect(&worker, &RgbSdUploadWorker::finished, [&](bool ok, const QString& m) {
            result = {ok, m};
            ++count;
        });
        worker.run();
        EXPECT_EQ(count, 1);
        return result;
    }

    std::pair<bool, QString> runWith(const RgbSdUploadConfig& c, bool simulator = true)
    {
        RgbSdUploadWorker worker(c, environment(simulator));
        return run(worker);
    }

    // Acknowledges the last universe of every frame, from `from`.
    void ackEveryFrame(const QString& from, int code = 0x16, int status = 0)
    {
        sockets.onSent = [this, from, code, status](const Packet& p) {
            if (p.data.startsWith("Art-Ne") && p.data.at(6) != 'T' && quint8(p.data.at(9)) == 0x61) {
                const int universe = quint8(p.data.at(14)) | (quint8(p.data.at(15)) << 8);
                if (universe == config.startUniverse - 1 + config.universeCount - 1)
                    replies.reply(from, code, status);
            }
        };
    }

    static QList<Packet> dataPackets(const QList<Packet>& all)
    {
        QList<Packet> out;
        for (const Packet& p : all)
            if (quint8(p.data.at(9)) == 0x61)
                out.append(p);
        return out;
    }

    QTemporaryDir dir;
    RgbSdUploadConfig config;
    transfer_test::VirtualClock clock;
    transfer_test::Sockets sockets{&clock};
    transfer_test::ReplySource replies;
};

} // namespace

TEST(SdUploadPackets, CommandAndDataLayout)
{
    EXPECT_EQ(RgbSdUploadWorker::buildCommand(0x60, 7), hex("4172742d4e657400c0600700000000"));
    EXPECT_EQ(RgbSdUploadWorker::buildCommand(0x62, 0), hex("4172742d4e657400c0620000000000"));
    // Universe little-endian, length big-endian.
    EXPECT_EQ(RgbSdUploadWorker::buildDataPacket(0x0102, true, 100, hex("aabbcc")),
        hex("4172742d4e650164c06100000000020100" "03aabbcc"));
    EXPECT_EQ(RgbSdUploadWorker::buildDataPacket(0, false, 0, QByteArray()).size(), 18);
    EXPECT_EQ(RgbSdUploadWorker::buildDataPacket(0, false, 0, QByteArray(512, 'x')).mid(16, 2), hex("0200"));
}

TEST(SdUploadPackets, FrameSlices)
{
    struct Case
    {
        int frameSize, universes, perUniverse;
        QList<int> sizes;
    };
    const Case cases[] = {
        {1530, 3, 510, {510, 510, 510}},
        {1000, 3, 510, {510, 490, 0}},
        {1024, 2, 512, {512, 512}}, // RGBW
        {600, 4, 512, {512, 88, 0, 0}},
    };
    for (const Case& c : cases) {
        QByteArray frame(c.frameSize, '\0');
        for (int i = 0; i < frame.size(); ++i)
            frame[i] = char(i % 251);
        const QList<QByteArray> slices = RgbSdUploadWorker::frameSlices(frame, c.universes, c.perUniverse);
        QList<int> sizes;
        QByteArray joined;
        for (const QByteArray& s : slices) {
            sizes.append(s.size());
            joined += s;
        }
        EXPECT_EQ(sizes, c.sizes) << c.frameSize;
        EXPECT_EQ(joined, frame);
    }
}

TEST(SdUploadPacing, ProfileTable)
{
    const RgbSdPacing fast = RgbSdPacing::forProfile(0);
    const RgbSdPacing balanced = RgbSdPacing::forProfile(1);
    const RgbSdPacing conservative = RgbSdPacing::forProfile(7);
    EXPECT_FALSE(fast.waitsForAcks);
    EXPECT_EQ(fast.endCommands, 3);
    EXPECT_EQ(balanced.ackTimeoutMs, 250);
    EXPECT_EQ(QString::fromLatin1(conservative.name), QStringLiteral("conservative"));
    EXPECT_EQ(conservative.settleMs, 520);
}

TEST_F(Upload, ChecksInOrder)
{
    const QString ok = file(QStringLiteral("001.rgb"), QByteArray(6, '\1'));
    struct Case
    {
        const char* what;
        std::function<void(RgbSdUploadConfig&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"no device", [](RgbSdUploadConfig& c) { c.deviceIp = QStringLiteral("controller"); }, "Invalid device IP"},
        {"off loopback in simulator mode", [](RgbSdUploadConfig& c) { c.deviceIp = QStringLiteral("10.0.0.2"); },
            "Invalid device IP"},
        {"no files, and nothing else right", [](RgbSdUploadConfig& c) {
             c.files.clear();
             c.frameSize = 0;
         },
            "No RGB files selected"},
        {"frame size", [](RgbSdUploadConfig& c) { c.frameSize = 0; c.universeCount = 0; },
            "Frame size must be greater than zero"},
        {"universe count", [](RgbSdUploadConfig& c) { c.universeCount = 0; }, "Universe count must be greater than zero"},
        {"start 0", [](RgbSdUploadConfig& c) { c.startUniverse = 0; }, "Start universe is out of range"},
        {"start 8193", [](RgbSdUploadConfig& c) { c.startUniverse = 8193; }, "Start universe is out of range"},
        {"pixels", [](RgbSdUploadConfig& c) { c.pixelCount = 3; }, "Frame size is smaller than the required pixel payload"},
        {"pixels RGBW", [](RgbSdUploadConfig& c) { c.pixelCount = 2; c.colorMode = 1; },
            "Frame size is smaller than the required pixel payload"},
        {"capacity", [](RgbSdUploadConfig& c) { c.frameSize = 511; }, "Frame size exceeds the configured universe range capacity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RgbSdUploadConfig changed = config;
        changed.files = {{ok, 1}};
        c.change(changed);
        const auto result = runWith(changed);
        EXPECT_FALSE(result.first);
        EXPECT_EQ(result.second, QString::fromUtf8(c.message));
    }
    EXPECT_TRUE(sockets.opened().isEmpty());

    // RGBW takes 512 bytes per universe; 2 pixels of RGB fit 6 bytes.
    RgbSdUploadConfig rgbw = config;
    rgbw.files = {{file(QStringLiteral("002.rgb"), QByteArray(512, '\1')), 2}};
    rgbw.frameSize = 512;
    rgbw.colorMode = 1;
    EXPECT_TRUE(runWith(rgbw).first);
    RgbSdUploadConfig pixels = config;
    pixels.files = {{ok, 1}};
    pixels.pixelCount = 2;
    EXPECT_TRUE(runWith(pixels).first);

    // Without the device manager the run does not start.
    RgbSdUploadWorker::Environment e = environment();
    e.communicationReady = [] { return false; };
    RgbSdUploadConfig c = config;
    c.files = {{ok, 1}};
    RgbSdUploadWorker worker(c, e);
    EXPECT_EQ(run(worker).second, QStringLiteral("Controller communication objects are not ready"));
}

TEST_F(Upload, FastProfileStreamsBlindWithPercentAndLastFlag)
{
    // Two frames of two universes, starting at universe 5.
    config.frameSize = 1020;
    config.universeCount = 2;
    config.startUniverse = 5;
    QByteArray bytes(2040, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 253);
    config.files = {{file(QStringLiteral("003.rgb"), bytes), 3}};
    QList<int> progress;
    RgbSdUploadWorker worker(config, environment());
    QObject::connect(&worker, &RgbSdUploadWorker::progressChanged,
        [&](QString name, int index, int total, int frame, int frames, int percent) {
            EXPECT_EQ(name, QStringLiteral("003.rgb"));
            EXPECT_EQ(index, 1);
            EXPECT_EQ(total, 1);
            EXPECT_EQ(frames, 2);
            progress << frame << percent;
        });
    const auto result = run(worker);
    EXPECT_TRUE(result.first);
    EXPECT_EQ(result.second,
        QStringLiteral("RGB files uploaded to controller SD successfully (blind transfer, fast profile)"));
    EXPECT_EQ(progress, (QList<int>{0, 0, 1, 50, 2, 100}));

    const QList<Packet> all = sockets.packets();
    ASSERT_EQ(all.size(), 1 + 4 + 3);
    EXPECT_EQ(all.first().data, RgbSdUploadWorker::buildCommand(0x60, 3));
    EXPECT_EQ(all.first().at, 0);
    QByteArray sent;
    const QList<Packet> data = dataPackets(all);
    ASSERT_EQ(data.size(), 4);
    const int percents[] = {25, 50, 75, 100};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(quint8(data[i].data.at(7)), percents[i]);
        EXPECT_EQ(data[i].data.at(6), char(i == 3 ? 1 : 0));
        EXPECT_EQ(quint8(data[i].data.at(14)), 4 + i % 2);
        EXPECT_EQ(data[i].at, 180); // no pacing between frames
        sent += data[i].data.mid(18);
    }
    EXPECT_EQ(sent, bytes);
    // Three end commands: 25 ms after the last frame, 12 ms apart.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(all[5 + i].data, RgbSdUploadWorker::buildCommand(0x62, 0));
        EXPECT_EQ(all[5 + i].at, 205 + 12 * i);
    }
    EXPECT_EQ(clock.now(), 229 + 80);
    for (const Packet& p : all) {
        EXPECT_EQ(p.to, QStringLiteral("127.0.0.2"));
        EXPECT_EQ(p.port, 6454);
    }
}

TEST_F(Upload, BalancedGoesBlindAfterTheFirstMissedAcknowledgement)
{
    // Three frames in each of two files; the controller never answers.
    config.pacingProfile = RgbSdPacingBalanced;
    config.files = {{file(QStringLiteral("001.rgb"), QByteArray(18, '\1')), 1},
        {file(QStringLiteral("002.rgb"), QByteArray(18, '\2')), 2}};
    const auto result = runWith(config);
    EXPECT_TRUE(result.first);
    EXPECT_EQ(result.second,
        QStringLiteral("RGB files uploaded to controller SD successfully (blind transfer, balanced profile)"));
    const QList<Packet> data = dataPackets(sockets.packets());
    ASSERT_EQ(data.size(), 6);
    // File 1: settle 430, a 250 ms wait, 12 ms, then 12 ms per frame.
    EXPECT_EQ(data[0].at, 430);
    EXPECT_EQ(data[1].at, 430 + 250 + 12);
    EXPECT_EQ(data[2].at, 430 + 250 + 24);
    // Two end commands 18 ms apart, 80 ms, then file 2 never waits.
    const qint64 file2 = 430 + 250 + 36 + 12 + 18 + 80;
    EXPECT_EQ(data[3].at, file2 + 430);
    EXPECT_EQ(data[4].at, file2 + 430 + 12);
    EXPECT_EQ(data[5].at, file2 + 430 + 24);
}

TEST_F(Upload, AcknowledgementsFromTheTargetOnly)
{
    const QString rgb = file(QStringLiteral("001.rgb"), QByteArray(12, '\1'));
    struct Case
    {
        const char* what;
        int profile;
        const char* from;
        int code;
        int status;
        bool ok;
        const char* message;
        qint64 secondFrameAt;
    };
    const Case cases[] = {
        {"acknowledged", RgbSdPacingConservative, "127.0.0.2", 0x16, 0, true,
            "RGB files uploaded to controller SD successfully", 520},
        {"mapped sender text", RgbSdPacingConservative, "::ffff:127.0.0.2", 0x16, 0, true,
            "RGB files uploaded to controller SD successfully", 520},
        {"another sender", RgbSdPacingConservative, "127.0.0.3", 0x16, 0, true,
            "RGB files uploaded to controller SD successfully (blind transfer, conservative profile)", 520 + 450 + 20},
        {"record reply code", RgbSdPacingBalanced, "127.0.0.2", 0x06, 0, true,
            "RGB files uploaded to controller SD successfully (blind transfer, balanced profile)", 430 + 250 + 12},
        {"status 3", RgbSdPacingBalanced, "127.0.0.2", 0x16, 3, false, "001.rgb: Controller returned error code 3", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        transfer_test::VirtualClock freshClock;
        transfer_test::Sockets freshSockets(&freshClock);
        RgbSdUploadConfig cfg = config;
        cfg.files = {{rgb, 1}};
        cfg.pacingProfile = c.profile;
        RgbSdUploadWorker::Environment e = environment(true, &freshClock, &freshSockets);
        const QString from = QString::fromLatin1(c.from);
        freshSockets.onSent = [&](const Packet& p) {
            if (quint8(p.data.at(9)) == 0x61)
                replies.reply(from, c.code, c.status);
        };
        RgbSdUploadWorker worker(cfg, e);
        const auto result = run(worker);
        EXPECT_EQ(result.first, c.ok);
        EXPECT_EQ(result.second, QString::fromLatin1(c.message));
        const QList<Packet> data = dataPackets(freshSockets.packets());
        if (c.secondFrameAt < 0) {
            EXPECT_EQ(data.size(), 1);
            // The file was left as it came: no end command.
            EXPECT_EQ(freshSockets.packets().size(), 2);
        } else {
            ASSERT_EQ(data.size(), 2);
            EXPECT_EQ(data[1].at, c.secondFrameAt);
        }
    }
}

TEST_F(Upload, FullSendBufferAndFailedWrites)
{
    const QString rgb = file(QStringLiteral("001.rgb"), QByteArray(6, '\1'));
    struct Case
    {
        const char* what;
        std::deque<int> failures;
        bool ok;
        QString message;
        std::deque<int> retrySleeps;
    };
    const QString full = QStringLiteral("001.rgb: UDP send failed: %1 (%2)")
                             .arg(QString::fromLocal8Bit(std::strerror(ENOBUFS)))
                             .arg(ENOBUFS);
    const Case cases[] = {
        {"retried until it leaves", {EAGAIN, ENOBUFS, EAGAIN}, true,
            QStringLiteral("RGB files uploaded to controller SD successfully (blind transfer, fast profile)"), {1, 1, 1}},
        {"eight full buffers", std::deque<int>(8, EWOULDBLOCK), false, full, {1, 1, 1, 1, 2, 2, 2}},
        {"another error at once", {EPERM}, false,
            QStringLiteral("001.rgb: UDP send failed: %1 (%2)").arg(QString::fromLocal8Bit(std::strerror(EPERM))).arg(EPERM),
            {}},
        {"a datagram that left short", {0}, false, QStringLiteral("001.rgb: UDP datagram was not sent completely"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RgbSdUploadConfig cfg = config;
        cfg.files = {{rgb, 1}};
        sockets.writeFailures = c.failures;
        clock.sleeps.clear();
        const auto result = runWith(cfg);
        EXPECT_EQ(result.first, c.ok);
        EXPECT_EQ(result.second, c.message);
        // The begin command met the failures: the retry sleeps come first.
        std::deque<int> first(clock.sleeps.begin(), clock.sleeps.begin() + qMin<size_t>(c.retrySleeps.size(), clock.sleeps.size()));
        EXPECT_EQ(first, c.retrySleeps);
    }
}

TEST_F(Upload, SocketBinds)
{
    config.files = {{file(QStringLiteral("001.rgb"), QByteArray(6, '\1')), 1}};
    // Simulator mode: loopback with an ephemeral port, the buffer and reuse.
    EXPECT_TRUE(runWith(config, true).first);
    ASSERT_EQ(sockets.opened().size(), 1);
    EXPECT_EQ(sockets.opened()[0].localAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(sockets.opened()[0].localPort, 0);
    EXPECT_EQ(sockets.opened()[0].sendBufferBytes, 4 * 1024 * 1024);
    EXPECT_TRUE(sockets.opened()[0].reuseAddress);

    // Otherwise the chosen address on 6454, then any address on 6454.
    transfer_test::Sockets second(&clock);
    second.failBind.insert(QStringLiteral("192.0.2.10"), EADDRNOTAVAIL);
    RgbSdUploadWorker::Environment e = environment(false);
    e.sockets = &second;
    config.deviceIp = QStringLiteral("192.0.2.20");
    {
        RgbSdUploadWorker worker(config, e);
        EXPECT_TRUE(run(worker).first);
    }
    ASSERT_EQ(second.opened().size(), 2);
    EXPECT_EQ(second.opened()[0].localPort, 6454);
    EXPECT_EQ(second.opened()[1].localAddress, QString());
    EXPECT_EQ(second.opened()[1].localPort, 6454);

    second.failBind.insert(QString(), EADDRINUSE);
    {
        RgbSdUploadWorker worker(config, e);
        EXPECT_EQ(run(worker).second, QStringLiteral("UDP bind failed: %1 (%2)")
                                          .arg(QString::fromLocal8Bit(std::strerror(EADDRINUSE)))
                                          .arg(EADDRINUSE));
    }
    second.failCreate = EMFILE;
    {
        RgbSdUploadWorker worker(config, e);
        EXPECT_TRUE(run(worker).second.startsWith(QStringLiteral("UDP socket failed: ")));
    }
}

TEST_F(Upload, FileProblemsEndTheRunAfterEarlierFiles)
{
    config.files = {{file(QStringLiteral("001.rgb"), QByteArray(6, '\1')), 1},
        {file(QStringLiteral("002.rgb"), QByteArray()), 2}};
    EXPECT_EQ(runWith(config).second, QStringLiteral("002.rgb is empty"));
    // The first file went out whole: begin, data, three end commands; and
    // its 80 ms pause ran before the second was read.
    const QList<Packet> first = sockets.packets();
    ASSERT_EQ(first.size(), 5);
    EXPECT_EQ(clock.now(), 180 + 25 + 24 + 80);

    config.files = {{file(QStringLiteral("003.rgb"), QByteArray(7, '\1')), 3}};
    EXPECT_EQ(runWith(config).second, QStringLiteral("003.rgb size does not match the configured frame size"));
    config.files = {{dir.filePath(QStringLiteral("missing.rgb")), 4}};
    const auto missing = runWith(config);
    EXPECT_FALSE(missing.first);
    EXPECT_FALSE(missing.second.isEmpty());

    // A FIFO (the worker would wait on it for good) and a file past the
    // recording cap (sparse) are refused before anything is read.
    ASSERT_TRUE(hostile_input::makeFifo(dir.filePath(QStringLiteral("005.rgb"))));
    config.files = {{dir.filePath(QStringLiteral("005.rgb")), 5}};
    EXPECT_EQ(runWith(config).second, QStringLiteral("not a regular file"));
    QFile huge(dir.filePath(QStringLiteral("006.rgb")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(RecordingManager::kMaxDocumentBytes + 6));
    huge.close();
    config.files = {{huge.fileName(), 6}};
    EXPECT_EQ(runWith(config).second, QStringLiteral("006.rgb is too large"));
}

TEST_F(Upload, StopEndsEveryWaitWithThePlainMessage)
{
    // A stop at a given virtual time: in the settle time, in a blind delay,
    // in an acknowledgement wait.
    config.files = {{file(QStringLiteral("001.rgb"), QByteArray(60, '\1')), 1}};
    struct Case
    {
        const char* what;
        int profile;
        qint64 stopAt;
        int dataPacketsBefore;
    };
    const Case cases[] = {
        {"settle", RgbSdPacingFast, 100, 0},
        {"blind delay", RgbSdPacingConservative, 520 + 450 + 5, 1},
        {"acknowledgement wait", RgbSdPacingBalanced, 430 + 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        transfer_test::VirtualClock freshClock;
        transfer_test::Sockets freshSockets(&freshClock);
        RgbSdUploadConfig cfg = config;
        cfg.pacingProfile = c.profile;
        RgbSdUploadWorker::Environment e = environment(true, &freshClock, &freshSockets);
        RgbSdUploadWorker worker(cfg, e);
        bool stopped = false;
        freshClock.onAdvance = [&](qint64 now) {
            if (!stopped && now >= c.stopAt) {
                stopped = true;
                worker.requestStop();
            }
        };
        const auto result = run(worker);
        EXPECT_FALSE(result.first);
        EXPECT_EQ(result.second, QStringLiteral("Upload stopped by user"));
        EXPECT_EQ(dataPackets(freshSockets.packets()).size(), c.dataPacketsBefore);
        // Within one 10 ms sleep slice or one 20 ms wait slice.
        EXPECT_LE(freshClock.now(), c.stopAt + 20);
    }
}

TEST_F(Upload, PauseParksTheWorkerUntilResumed)
{
    // Real time here: the worker parks on its own thread.
    config.files = {{file(QStringLiteral("001.rgb"), QByteArray(600, '\1')), 1}};
    RgbSdUploadWorker::Environment e = environment();
    e.clockMs = nullptr;
    e.waitMs = nullptr;
    std::atomic<int> sleeps{0};
    e.sleepMs = [&](int) { ++sleeps; };
    RgbSdUploadWorker worker(config, e);
    std::mutex lock;
    std::condition_variable changed;
    QList<bool> states;
    QObject::connect(&worker, &RgbSdUploadWorker::pauseStateChanged, &worker, [&](bool paused) {
        std::lock_guard<std::mutex> l(lock);
        states.append(paused);
        changed.notify_all();
    }, Qt::DirectConnection);
    std::atomic<bool> ended{false};
    QString message;
    QObject::connect(&worker, &RgbSdUploadWorker::finished, &worker, [&](bool, const QString& m) {
        message = m;
        ended = true;
    }, Qt::DirectConnection);

    worker.requestPause(true);
    std::thread runner([&] { worker.run(); });
    {
        std::unique_lock<std::mutex> l(lock);
        ASSERT_TRUE(changed.wait_for(l, std::chrono::seconds(5), [&] { return states.size() >= 2; }));
    }
    // Parked before the first file: nothing sent, nothing slept.
    EXPECT_TRUE(sockets.packets().isEmpty());
    EXPECT_FALSE(ended.load());
    worker.requestPause(false);
    runner.join();
    EXPECT_TRUE(ended.load());
    EXPECT_TRUE(message.startsWith(QStringLiteral("RGB files uploaded")));
    QList<bool> sorted = states;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (QList<bool>{false, false, true, true}));
    EXPECT_EQ(states.mid(0, 2), (QList<bool>{true, true}));
    EXPECT_GT(sleeps.load(), 0);
}

TEST_F(Upload, AWorkerMadeBeforeTheDeviceManagerRunsBlind)
{
    // No acknowledgement source when made; the objects exist when it runs.
    config.files = {{file(QStringLiteral("001.rgb"), QByteArray(12, '\1')), 1}};
    config.pacingProfile = RgbSdPacingBalanced;
    RgbSdUploadWorker::Environment e = environment();
    e.replySource = nullptr;
    e.communicationReady = [] { return true; };
    ackEveryFrame(QStringLiteral("127.0.0.2"));
    RgbSdUploadWorker worker(config, e);
    const auto result = run(worker);
    EXPECT_TRUE(result.first);
    EXPECT_EQ(result.second,
        QStringLiteral("RGB files uploaded to controller SD successfully (blind transfer, balanced profile)"));
}
