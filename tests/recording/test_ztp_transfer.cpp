// The ZTP1 upload and download workers: whole files through a lossy
// loopback controller simulator, and the exact steps (windows, acks, pacing,
// commit, recovery) against the controller model on a simulated clock.

#include "ControllerFileTransferWorker.h"
#include "FakeZtp.h"
#include "RecordingTestSupport.h"
#include "ZtpControllerSimulator.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace recording_test;
namespace ztp = ControllerFileProtocol;
using Upload = ControllerFileTransferWorker;
using Download = ControllerFileDownloadWorker;

namespace {

QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = char(random.bounded(256));
    return bytes;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct Result
{
    bool ok = false;
    QString message;
    int finishedCount = 0;
};

template <typename Worker>
Result runWorker(Worker& worker)
{
    Result r;
    QObject::connect(&worker, &Worker::finished, [&r](bool ok, const QString& message) {
        r.ok = ok;
        r.message = message;
        ++r.finishedCount;
    });
    worker.run();
    return r;
}

} // namespace

// ---------------------------------------------------------------------------
// Loopback simulator

TEST(ZtpLoopback, FilesGoUpAndComeBackByteIdentical)
{
    QTemporaryDir dir;
    ztp_sim::ZtpControllerSimulator controller;
    ztp_sim::Faults faults;
    faults.lossPercent = 5;
    faults.duplicatePercent = 5;
    faults.reorderPercent = 10;
    faults.busyPercent = 5;
    faults.strayPercent = 5;
    faults.badOffsetPercent = 10;
    faults.seed = 42;
    controller.setFaults(faults);

    const QVector<int> sizes = {0, 1, 2500, 100000};
    for (int i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        const int slot = i + 1;
        const QByteArray bytes = randomBytes(sizes[i], quint32(sizes[i] + 3));
        Upload::Config up;
        up.controllerIp = QStringLiteral("127.0.0.1");
        up.port = controller.port();
        up.jobs = {{writeFile(dir, QStringLiteral("up%1.rgb").arg(slot), bytes), QStringLiteral("00%1.rgb").arg(slot),
            slot, sizes[i], QString()}};
        Upload uploader(up);
        const Result sent = runWorker(uploader);
        EXPECT_TRUE(sent.ok) << sent.message.toStdString();
        EXPECT_EQ(sent.finishedCount, 1);
        EXPECT_EQ(controller.files().value(slot), bytes);

        Download::Config down;
        down.controllerIp = QStringLiteral("127.0.0.1");
        down.port = controller.port();
        const QString target = dir.filePath(QStringLiteral("down%1.rgb").arg(slot));
        down.jobs = {{slot, target}};
        Download downloader(down);
        const Result got = runWorker(downloader);
        EXPECT_TRUE(got.ok) << got.message.toStdString();
        EXPECT_EQ(got.message, QString::fromUtf8("导出完成"));
        EXPECT_EQ(readFile(target), bytes);
    }
}

TEST(ZtpLoopback, StopMidRunEndsWithTheStopText)
{
    QTemporaryDir dir;
    ztp_sim::ZtpControllerSimulator controller;
    Upload::Config up;
    up.controllerIp = QStringLiteral("127.0.0.1");
    up.port = controller.port();
    up.jobs = {{writeFile(dir, "big.rgb", randomBytes(4000000, 9)), "001.rgb", 1, 4000000, QString()}};
    auto* worker = new Upload(up);
    QThread thread;
    worker->moveToThread(&thread);
    Result r;
    // Asked from another thread once data flows, as the windows do.
    QThread* stopper = QThread::create([&controller, worker] {
        while (controller.requestCount() < 40)
            QThread::msleep(1);
        worker->requestStop();
    });
    stopper->start();
    QObject::connect(worker, &Upload::finished, worker,
        [&r](bool ok, QString message) {
            r.ok = ok;
            r.message = message;
            ++r.finishedCount;
        },
        Qt::DirectConnection);
    QObject::connect(&thread, &QThread::started, worker, &Upload::run);
    QObject::connect(worker, &Upload::finished, &thread, &QThread::quit, Qt::DirectConnection);
    thread.start();
    ASSERT_TRUE(thread.wait(30000));
    stopper->wait();
    delete stopper;
    delete worker;
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.finishedCount, 1);
    EXPECT_EQ(r.message, QString::fromUtf8("上传已由用户停止"));
    EXPECT_FALSE(controller.files().contains(1));
}

// ---------------------------------------------------------------------------
// Controller model on a simulated clock

namespace {

class Scripted : public ::testing::Test
{
protected:
    void SetUp() override
    {
        socket.responder = [this](const fake_ztp::Sent& s) {
            if (intercept && intercept(s))
                return;
            for (const QByteArray& reply : model.handle(s.datagram, faults, random))
                socket.reply(reply, 1, qPrintable(s.target.toString()), s.port);
        };
    }
    ZtpTransport transport()
    {
        ZtpTransport t;
        t.clock = &clock;
        t.openSocket = [this](QString*) {
            // The worker owns what it opens: hand it a forwarder.
            struct Forward final : ZtpSocket
            {
                fake_ztp::Socket& s;
                explicit Forward(fake_ztp::Socket& socket)
                    : s(socket)
                {
                }
                qint64 writeDatagram(const QByteArray& d, const QHostAddress& t, quint16 p) override
                {
                    return s.writeDatagram(d, t, p);
                }
                bool waitForReadyRead(int ms) override { return s.waitForReadyRead(ms); }
                bool hasPendingDatagrams() override { return s.hasPendingDatagrams(); }
                QByteArray readDatagram(QHostAddress* a, quint16* p) override { return s.readDatagram(a, p); }
                QString errorString() const override { return s.errorString(); }
            };
            return std::unique_ptr<ZtpSocket>(new Forward(socket));
        };
        return t;
    }
    Result upload(const QList<Upload::UploadJob>& jobs, const QString& ip = QStringLiteral("127.0.0.1"))
    {
        Upload worker({ip, 6455, jobs});
        worker.setTransport(transport());
        QObject::connect(&worker, &Upload::progressChanged,
            [this](QString, int, int, qint64 sent, qint64 total, double) { progress.append({sent, total}); });
        return runWorker(worker);
    }
    Result download(const QList<Download::DownloadJob>& jobs)
    {
        Download worker({QStringLiteral("127.0.0.1"), 6455, jobs});
        worker.setTransport(transport());
        return runWorker(worker);
    }
    // The requests of one command, as (seq, value, payload size).
    QVector<std::array<qint64, 3>> requests(quint8 command) const
    {
        QVector<std::array<qint64, 3>> out;
        for (const fake_ztp::Sent& s : socket.sent) {
            quint8 c = 0;
            quint32 seq = 0, value = 0;
            QByteArray payload;
            ztp::parsePacket(s.datagram, &c, nullptr, &seq, &value, &payload);
            if (c == command)
                out.append({qint64(seq), qint64(value), qint64(payload.size())});
        }
        return out;
    }
    QString file(const QString& name, const QByteArray& bytes) { return writeFile(dir, name, bytes); }

    QTemporaryDir dir;
    fake_ztp::Clock clock;
    fake_ztp::Socket socket{clock};
    ztp_sim::ZtpControllerModel model;
    ztp_sim::Faults faults;
    QRandomGenerator random{5};
    std::function<bool(const fake_ztp::Sent&)> intercept; // true: answered here
    QVector<QPair<qint64, qint64>> progress;
};

std::array<qint64, 3> req(qint64 seq, qint64 value, qint64 size)
{
    return {seq, value, size};
}

} // namespace

TEST_F(Scripted, A2500ByteFileGoesInWindowsOfOneThenSixteen)
{
    const QByteArray bytes = randomBytes(2500, 1);
    const Result r = upload({{file("a.rgb", bytes), "001.rgb", 7, 2500, QString()}});
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.message, QString::fromUtf8("上传完成"));
    EXPECT_EQ(model.files.value(7), bytes);
    EXPECT_EQ(requests(0x10), (QVector<std::array<qint64, 3>>{req(0x526428C4, 2500, 0)}));
    EXPECT_EQ(requests(0x11), (QVector<std::array<qint64, 3>>{req(0, 0, 1024), req(1, 1024, 1024), req(2, 2048, 452)}));
    EXPECT_EQ(requests(0x12), (QVector<std::array<qint64, 3>>{req(3, 2500, 0)}));
    // Packet 1 leaves only after packet 0 was acknowledged.
    qint64 data0 = -1, data1 = -1;
    for (const fake_ztp::Sent& s : socket.sent) {
        if (s.datagram.at(4) == 0x11 && data0 < 0)
            data0 = s.atMs;
        else if (s.datagram.at(4) == 0x11 && data1 < 0)
            data1 = s.atMs;
    }
    EXPECT_GT(data1, data0);
    EXPECT_EQ(progress.last(), qMakePair(qint64(2500), qint64(2500)));
    EXPECT_EQ(socket.sent.first().datagram, ztp::buildPacket(0x01, 0, 0, 0)); // the wake-up
}

TEST_F(Scripted, EmptyFileAndJobErrors)
{
    Result r = upload({{file("e.rgb", QByteArray()), "001.rgb", 1, 0, QString()}});
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(requests(0x10), (QVector<std::array<qint64, 3>>{req(0x526428C4, 0, 0)}));
    EXPECT_TRUE(requests(0x11).isEmpty());
    EXPECT_EQ(requests(0x12), (QVector<std::array<qint64, 3>>{req(0, 0, 0)}));

    socket.sent.clear();
    r = upload({});
    EXPECT_EQ(r.message, QString::fromUtf8("未选择本地文件"));
    EXPECT_TRUE(socket.sent.isEmpty());
    r = upload({{file("x.rgb", "x"), "001.rgb", 1, 1, QString()}}, QString());
    EXPECT_EQ(r.message, QString::fromUtf8("未选择控制器"));

    // Slot 33 ends the run after the earlier file was stored.
    socket.sent.clear();
    r = upload({{file("b.rgb", "abc"), "001.rgb", 2, 3, QString()}, {file("c.rgb", "def"), "002.rgb", 33, 3, QString()}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, QString::fromUtf8("无效的目标槽位"));
    EXPECT_EQ(model.files.value(2), QByteArray("abc"));
    EXPECT_EQ(requests(0x10).size(), 1);

    Result d = download({});
    EXPECT_EQ(d.message, QString::fromUtf8("未选择控制器文件"));
}

TEST_F(Scripted, AcknowledgementRules)
{
    // An ack for a packet never sent fails every attempt.
    intercept = [this](const fake_ztp::Sent& s) {
        quint8 c = 0;
        quint32 seq = 0;
        ztp::parsePacket(s.datagram, &c, nullptr, &seq, nullptr, nullptr);
        if (c == 0x11 && seq == 1) {
            socket.reply(ztp::buildPacket(0x90, 0, 5, 0));
            return true;
        }
        return false;
    };
    Result r = upload({{file("f.rgb", randomBytes(4000, 2)), "001.rgb", 1, 4000, QString()}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, QString::fromUtf8("文件 001.rgb 重试失败: 控制器确认了意外的数据块"));
    EXPECT_EQ(requests(0x10).size(), 3);
    EXPECT_EQ(requests(0x13).size(), 3); // one UploadClose per failed attempt

    // Acks for 3 and 2 before 1 keep all three outstanding; 1 releases them.
    socket.sent.clear();
    model = ztp_sim::ZtpControllerModel();
    bool answeredOne = false;
    intercept = [&](const fake_ztp::Sent& s) {
        quint8 c = 0;
        quint32 seq = 0;
        ztp::parsePacket(s.datagram, &c, nullptr, &seq, nullptr, nullptr);
        if (c != 0x11 || seq == 0)
            return false;
        const QVector<QByteArray> replies = model.handle(s.datagram, faults, random);
        if (seq == 1 && !answeredOne) {
            if (requests(0x11).size() >= 8) { // after a few resends of packet 1
                answeredOne = true;
                socket.reply(replies.value(0), 1);
            }
            return true;
        }
        socket.reply(replies.value(0), 1);
        return true;
    };
    r = upload({{file("g.rgb", randomBytes(4000, 3)), "001.rgb", 1, 4000, QString()}});
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    int copies[4] = {0, 0, 0, 0};
    for (const auto& q : requests(0x11))
        ++copies[q[0]];
    EXPECT_EQ(copies[2], 1); // acknowledged: never resent
    EXPECT_EQ(copies[3], 1);
    EXPECT_GT(copies[1], 1);
}

TEST_F(Scripted, BusyWindowsGrowThePause)
{
    // Busy once per window (on its first packet), then the ack.
    QSet<quint32> busied;
    intercept = [&](const fake_ztp::Sent& s) {
        quint8 c = 0;
        quint32 seq = 0;
        ztp::parsePacket(s.datagram, &c, nullptr, &seq, nullptr, nullptr);
        if (c == 0x11 && (seq == 0 || seq % 16 == 1) && !busied.contains(seq)) {
            busied.insert(seq);
            socket.reply(ztp::buildPacket(0xE0, 0, 0, 1));
            return true;
        }
        return false;
    };
    // Which sleep comes right before each window's first packet.
    QVector<int> pauses;
    int lastSleep = 0;
    clock.onSleep = [&](int ms) { lastSleep = ms; };
    const auto before = socket.responder;
    socket.responder = [&](const fake_ztp::Sent& s) {
        quint8 c = 0;
        quint32 seq = 0;
        ztp::parsePacket(s.datagram, &c, nullptr, &seq, nullptr, nullptr);
        if (c == 0x11 && seq % 16 == 1 && !busied.contains(seq))
            pauses.append(lastSleep);
        lastSleep = 0;
        before(s);
    };
    const Result r = upload({{file("p.rgb", randomBytes(1024 * (1 + 16 * 5), 4)), "001.rgb", 1, 0, QString()}});
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(pauses, (QVector<int>{2, 4, 6, 8, 8}));
}

TEST_F(Scripted, CommitReplies)
{
    faults.commitValue = 0;
    Result r = upload({{file("c0.rgb", "12345"), "001.rgb", 1, 5, QString()}});
    EXPECT_TRUE(r.ok) << r.message.toStdString();
    faults.commitValue = 7;
    r = upload({{file("c7.rgb", "12345"), "001.rgb", 1, 5, QString()}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, QString::fromUtf8("文件 001.rgb 重试失败: 上传文件大小不匹配"));
}

TEST_F(Scripted, TwoControllersAreWokenAndCheckedInTurn)
{
    const Result r = upload({{file("a.rgb", "aaa"), "001.rgb", 1, 3, QStringLiteral("127.0.0.2")},
        {file("b.rgb", "bbb"), "002.rgb", 2, 3, QStringLiteral("127.0.0.3")}});
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    QStringList lists;
    qint64 beforeB = -1;
    for (const fake_ztp::Sent& s : socket.sent) {
        if (s.datagram.at(4) == 0x01)
            lists << s.target.toString();
        if (s.datagram.at(4) == 0x10 && s.target.toString() == QLatin1String("127.0.0.3") && beforeB < 0)
            beforeB = lists.size();
    }
    ASSERT_GE(lists.size(), 5);
    EXPECT_EQ(lists.mid(0, 2), (QStringList{"127.0.0.2", "127.0.0.3"})); // woken at the start
    EXPECT_EQ(lists.at(int(beforeB) - 1), QStringLiteral("127.0.0.2"));  // A told before B's file
    EXPECT_TRUE(lists.mid(int(beforeB)).contains("127.0.0.2"));           // both exit-checked
    EXPECT_TRUE(lists.mid(int(beforeB)).contains("127.0.0.3"));
    EXPECT_TRUE(clock.sleeps.contains(500));
}

TEST_F(Scripted, DownloadCases)
{
    // A 0-byte slot: no block requests, DownloadEnd with 0 and 0.
    model.files[4] = QByteArray();
    Result r = download({{4, dir.filePath("zero.rgb")}});
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_TRUE(requests(0x21).isEmpty());
    EXPECT_EQ(requests(0x22), (QVector<std::array<qint64, 3>>{req(0, 0, 0)}));

    // A block at a wrong offset, a duplicate and a block of wrong length
    // are not written.
    socket.sent.clear();
    model.files[5] = randomBytes(3000, 6);
    intercept = [&](const fake_ztp::Sent& s) {
        quint8 c = 0;
        quint32 seq = 0;
        ztp::parsePacket(s.datagram, &c, nullptr, &seq, nullptr, nullptr);
        if (c != 0x21)
            return false;
        socket.reply(ztp::buildPacket(0xA1, 0, seq, seq * 1024 + 512, QByteArray(1024, 'X')));
        socket.reply(ztp::buildPacket(0xA1, 0, seq, seq * 1024, QByteArray(1500, 'Y')));
        for (const QByteArray& reply : model.handle(s.datagram, faults, random)) {
            socket.reply(reply, 2);
            socket.reply(reply, 3);
        }
        return true;
    };
    r = download({{5, dir.filePath("five.rgb")}});
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(readFile(dir.filePath("five.rgb")), model.files.value(5));
    intercept = nullptr;

    // A DownloadEnd reply of another size fails and removes the partial file.
    faults.endValue = 99;
    r = download({{5, dir.filePath("bad.rgb")}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, QString::fromUtf8("文件 bad.rgb 导出失败: 未知控制器错误 (99)"));
    EXPECT_FALSE(QFile::exists(dir.filePath("bad.rgb")));
    faults.endValue = -1;

    // No recovery probe answered: the reason gets the suffix, one attempt.
    socket.sent.clear();
    faults.failCommand = 0x01;
    faults.failCode = 8;
    r = download({{9, dir.filePath("nine.rgb")}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, QString::fromUtf8("文件 nine.rgb 导出失败: 文件不存在 [3]；控制器未从下载状态恢复"));
    EXPECT_EQ(requests(0x20).size(), 1);
    EXPECT_EQ(requests(0x23).size(), 3);
}

TEST_F(Scripted, SilentControllerTimesOutOnTheInjectedClock)
{
    faults.silent = true;
    const qint64 start = clock.now;
    const Result r = upload({{file("s.rgb", "abc"), "001.rgb", 1, 3, QString()}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, QString::fromUtf8("文件 001.rgb 重试失败: 等待控制器响应超时（目标 127.0.0.1）"));
    // Wake-up 2.5 s, three begins of 15 s, pauses and exit checks: simulated.
    EXPECT_GT(clock.now - start, 45000);
}

// An export over an existing local file: whatever ends the transfer early,
// the old file stays byte for byte and no partial copy is left beside it;
// only a complete, confirmed transfer replaces it.
TEST_F(Scripted, AnInterruptedDownloadLeavesTheOldFileAsItWas)
{
    const QByteArray old = randomBytes(204800, 11);
    const QByteArray fresh = randomBytes(10000, 12);
    model.files[1] = fresh;
    const QString target = file("001.rgb", old);
    auto folderEntries = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); };

    // The controller answers the first two blocks, then nothing more: either
    // it keeps answering everything else (three attempts, each stalling) or
    // it is gone altogether (the recovery probes fail too).
    int blocksAnswered = 0;
    auto stallAfterTwoBlocks = [&](bool everything) {
        return [&, everything](const fake_ztp::Sent& s) {
            quint8 c = 0;
            ztp::parsePacket(s.datagram, &c, nullptr, nullptr, nullptr, nullptr);
            if (c == 0x21 && blocksAnswered < 2) {
                ++blocksAnswered;
                return false;
            }
            return c == 0x21 || (everything && blocksAnswered >= 2);
        };
    };
    Download* running = nullptr;
    const struct
    {
        const char* name;
        std::function<void()> arrange;
        const char* reason;
    } cases[] = {
        {"blocks stop", [&] { intercept = stallAfterTwoBlocks(false); }, "等待控制器响应超时（目标 127.0.0.1）"},
        {"controller gone", [&] { intercept = stallAfterTwoBlocks(true); },
         "等待控制器响应超时（目标 127.0.0.1）；控制器未从下载状态恢复"},
        {"wrong end size", [&] { faults.endValue = 99; }, "未知控制器错误 (99)"},
        {"stopped by the user", [&] {
             intercept = [&](const fake_ztp::Sent& s) {
                 quint8 c = 0;
                 ztp::parsePacket(s.datagram, &c, nullptr, nullptr, nullptr, nullptr);
                 if (c == 0x21 && ++blocksAnswered == 3)
                     running->requestStop();
                 return false;
             };
         },
         "导出已由用户停止"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        blocksAnswered = 0;
        intercept = nullptr;
        faults = ztp_sim::Faults();
        c.arrange();
        Download worker({QStringLiteral("127.0.0.1"), 6455, {{1, target}}});
        worker.setTransport(transport());
        running = &worker;
        const Result r = runWorker(worker);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, QString::fromUtf8("文件 001.rgb 导出失败: %1").arg(QString::fromUtf8(c.reason)));
        EXPECT_EQ(readFile(target), old);
        EXPECT_EQ(folderEntries(), QStringList{"001.rgb"});
    }

    // A transfer that completes replaces the old file, keeping its mode.
    intercept = nullptr;
    faults = ztp_sim::Faults();
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    const QFile::Permissions modeBits = mode | QFile::ExeOwner | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    QFile::setPermissions(target, mode);
    const Result r = download({{1, target}});
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(readFile(target), fresh);
    EXPECT_EQ(QFile::permissions(target) & modeBits, mode);
    EXPECT_EQ(folderEntries(), QStringList{"001.rgb"});
}
