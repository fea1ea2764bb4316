// The program as a user runs it (on a real X server when the test runs under
// xvfb-run), sending the shipped project's frames to a controller on
// loopback, while forged controller replies (ArtPollReply) arrive from
// thousands of senders at the rate of 20,000 in 30 s. Discovery takes them
// on the window thread; output must go on without a gap of more than three
// frame intervals. The frames are read on the test's own socket.

#include "SelfTestProcessSupport.h"

#include <QDir>
#include <QFile>

#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <mutex>

using namespace selftest_process;

namespace {

using Clock = std::chrono::steady_clock;

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Arrival times of ArtDmx frames of universe 1 (port address 0) on
// 127.0.0.1:6454, read from a thread of its own.
class FrameClock
{
public:
    FrameClock()
    {
        m_fd = bindUdp("127.0.0.1", 6454);
        if (m_fd >= 0)
            m_thread = std::thread([this] { loop(); });
    }
    ~FrameClock()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    std::vector<qint64> arrivals()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrivals;
    }

private:
    void loop()
    {
        char buffer[2048];
        while (!m_stop) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n < 18 || std::memcmp(buffer, "Art-Net", 8) != 0 || quint8(buffer[8]) != 0x00
                || quint8(buffer[9]) != 0x50 || buffer[14] != 0 || buffer[15] != 0)
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_arrivals.push_back(nowMs());
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<qint64> m_arrivals;
    std::thread m_thread;
};

// Sends an ArtPollReply that claims to come from 127.1.a.b (the source set
// per datagram, so every reply names another controller) to the program's
// discovery port on a loopback address other than the frame clock's.
class ReplyFlood
{
public:
    ReplyFlood() { m_fd = ::socket(AF_INET, SOCK_DGRAM, 0); }
    ~ReplyFlood()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool send(int n)
    {
        const int a = 1 + (n / 250) % 250;
        const int b = 1 + n % 250;
        QByteArray d = pollReply(b);
        d[11] = 1;
        d[12] = char(a);
        d[204] = char(a);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(6454);
        ::inet_pton(AF_INET, "127.0.0.2", &to.sin_addr);
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = htonl((127u << 24) | (1u << 16) | (quint32(a) << 8) | quint32(b));
        char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        iovec io{d.data(), size_t(d.size())};
        msghdr m{};
        m.msg_name = &to;
        m.msg_namelen = sizeof to;
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
        return ::sendmsg(m_fd, &m, 0) == d.size();
    }

private:
    int m_fd = -1;
};

qint64 largestGap(const std::vector<qint64>& arrivals, qint64 from, qint64 to, int* frames)
{
    qint64 largest = 0;
    qint64 last = -1;
    *frames = 0;
    for (qint64 t : arrivals) {
        if (t < from || t > to)
            continue;
        ++*frames;
        if (last >= 0)
            largest = std::max(largest, t - last);
        last = t;
    }
    // A stall at either end of the window counts too.
    if (last >= 0)
        largest = std::max(largest, to - last);
    return largest;
}

} // namespace

TEST_F(SelfTestProcess, AFloodOfControllerRepliesLeavesNoGapInTheOutput)
{
    // The shipped project (a playing layer, one controller on 127.0.0.1) at
    // ten frames a second: three intervals leave room for a loaded test
    // machine's jitter, while a stall of the window thread (seconds, as
    // found) still shows.
    constexpr int kIntervalMs = 100;
    const QString dataRoot = qEnvironmentVariable("REVUDAZEDE_DATA_ROOT");
    QDir().mkpath(dataRoot + QStringLiteral("/Config"));
    QFile shipped(QStringLiteral(SHIPPED_PROJECT));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QByteArray project = shipped.readAll();
    const int at = project.indexOf("<FrameInterval>");
    ASSERT_GE(at, 0);
    project.replace(at, project.indexOf("</FrameInterval>", at) - at,
                    "<FrameInterval>" + QByteArray::number(kIntervalMs));
    QFile target(dataRoot + QStringLiteral("/Config/LW001.LW"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
    target.write(project);
    target.close();

    FrameClock frames;
    ASSERT_TRUE(frames.ok()) << "127.0.0.1:6454 cannot be bound";
    ReplyFlood flood;
    // 4,000 replies in 6 s: the rate of 20,000 in 30 s.
    constexpr int kReplies = 4000;
    constexpr int kFloodMs = 6000;
    qint64 floodFrom = 0;
    qint64 floodTo = 0;
    bool started = false;
    int sent = 0;
    const ProgramRun run = start({QStringLiteral("QT_QPA_PLATFORM=")
                                      + qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_QUIT=0"),
                                  QStringLiteral("REVUDAZEDE_EXIT_AFTER_SHOWN_MS=120000")},
        180000, [&](QProcess& program) {
            // Output runs steadily first.
            const qint64 begin = nowMs();
            while (nowMs() - begin < 90000 && !started) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                const std::vector<qint64> seen = frames.arrivals();
                started = seen.size() >= 20 && nowMs() - seen.back() < 2 * kIntervalMs
                          && seen.back() - seen[seen.size() - 10] < 12 * kIntervalMs;
            }
            if (!started) {
                program.terminate();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            floodFrom = nowMs();
            for (int i = 0; i < kReplies; ++i) {
                sent += flood.send(i) ? 1 : 0;
                const qint64 due = floodFrom + qint64(i + 1) * kFloodMs / kReplies;
                const qint64 wait = due - nowMs();
                if (wait > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            }
            // The replies still queued at the end are taken too.
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            floodTo = nowMs();
            program.terminate();
        });
    QFile logFile(dataRoot + QStringLiteral("/Log/log.txt"));
    const QString log = logFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(logFile.readAll()) : QString();
    ASSERT_TRUE(run.finished) << run.stderrText.right(2000).toStdString();
    ASSERT_TRUE(started) << "no steady output before the flood; " << frames.arrivals().size() << " frames\n"
                         << log.right(3000).toStdString();
    EXPECT_EQ(sent, kReplies);
    // The replies reached discovery: it capped what waits for the list.
    EXPECT_TRUE(log.contains(QStringLiteral("controllers waiting for the device list"))) << log.right(3000).toStdString();
    int count = 0;
    const qint64 gap = largestGap(frames.arrivals(), floodFrom, floodTo, &count);
    std::cout << kReplies << " replies in " << kFloodMs << " ms: " << count << " frames, largest gap " << gap
              << " ms (interval " << kIntervalMs << " ms)" << std::endl;
    EXPECT_LE(gap, 3 * kIntervalMs);
    EXPECT_GE(count, int((floodTo - floodFrom) / kIntervalMs * 9 / 10));
}
