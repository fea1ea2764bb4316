// The program started as a new user would, with self-test switches, inside
// this test's own network namespace: a controller simulator answers polls
// on 127.0.0.1:6454 and counts the ArtDmx frames it hears; a receiver on a
// dummy interface of the namespace must hear nothing.

#include "SelfTestProcessSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using namespace selftest_process;

// A blocking UDP socket on one address and port; false when it cannot bind.
int bindUdp(const char* address, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    timeval tv{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// An ArtPollReply of a one-port controller on universe 1 (port address 0).
QByteArray pollReply()
{
    QByteArray d(239, '\0');
    std::memcpy(d.data(), "Art-Net", 7);
    d[8] = 0x00;
    d[9] = 0x21;
    d[10] = 127;
    d[13] = 1;
    std::memcpy(d.data() + 26, "Simulated", 9);
    d[173] = 1;
    d[190] = 0;
    const char mac[6] = {0x0a, 0, 0, 0, 0, 0x07};
    std::memcpy(d.data() + 201, mac, 6);
    return d;
}

// Listens on address:6454 from a thread of its own; answers ArtPoll when
// answering is on and counts ArtDmx and everything else it hears.
class Listener
{
public:
    Listener(const char* address, bool answer)
        : m_answer(answer)
    {
        m_fd = bindUdp(address, 6454);
        if (m_fd >= 0)
            m_thread = std::thread([this] { loop(); });
    }
    ~Listener()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    int polls() const { return m_polls; }
    int dmx() const { return m_dmx; }
    int datagrams() const { return m_all; }

private:
    void loop()
    {
        char buffer[2048];
        while (!m_stop) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0)
                continue;
            ++m_all;
            if (n < 10 || std::memcmp(buffer, "Art-Net", 8) != 0)
                continue;
            const int opcode = quint8(buffer[8]) | (quint8(buffer[9]) << 8);
            if (opcode == 0x2000) {
                ++m_polls;
                if (m_answer) {
                    const QByteArray reply = pollReply();
                    ::sendto(m_fd, reply.constData(), size_t(reply.size()), 0, reinterpret_cast<sockaddr*>(&from), len);
                }
            } else if (opcode == 0x5000) {
                ++m_dmx;
            }
        }
    }

    int m_fd = -1;
    bool m_answer;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_polls{0};
    std::atomic<int> m_dmx{0};
    std::atomic<int> m_all{0};
    std::thread m_thread;
};

// Every file below root with its SHA-256, for a before/after comparison.
QMap<QString, QByteArray> fingerprint(const QString& root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            out.insert(QDir(root).relativeFilePath(path), QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
    }
    return out;
}

class SelfTestProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!inOwnNamespace())
            GTEST_SKIP() << "not in a network namespace of its own";
        folder = testing_env::tempRoot() + QStringLiteral("/run-") + QString::number(++s_counter);
        QDir().mkpath(folder);
    }

    ProgramRun start(const QStringList& vars, int timeoutMs, const std::function<void(QProcess&)>& during = {})
    {
        return startProgram(QStringLiteral(PROGRAM_PATH), vars, timeoutMs, during);
    }

    QString folder;
    static int s_counter;
};

int SelfTestProcess::s_counter = 0;

} // namespace

// The effects run against the simulated controller with two brutal layers:
// exit 0, a report with sorted keys, and checkpoints and progress rows that
// read line by line. The data root and settings it started from stay as
// they were, and a receiver on a dummy interface hears nothing.
TEST_F(SelfTestProcess, EffectsRunWithTheSimulatorPassesAndTouchesNothingOutside)
{
    Listener controller("127.0.0.1", true);
    ASSERT_TRUE(controller.ok());
    // An interface of the namespace that is not loopback: a veth pair (the
    // dummy link type needs a kernel module that may be missing).
    auto ip = [](const QString& args) { return QProcess::execute(QStringLiteral("ip"), args.split(QLatin1Char(' '))) == 0; };
    const bool dummy = ip(QStringLiteral("link add st0 type veth peer name st1"))
        && ip(QStringLiteral("addr add 10.77.0.1/24 dev st0")) && ip(QStringLiteral("link set st0 up"))
        && ip(QStringLiteral("link set st1 up"));
    std::unique_ptr<Listener> outside;
    std::unique_ptr<Listener> outsideBroadcast;
    if (dummy) {
        outside = std::make_unique<Listener>("10.77.0.1", false);
        outsideBroadcast = std::make_unique<Listener>("10.77.0.255", false);
    }

    const QString dataRoot = qEnvironmentVariable("REVUDAZEDE_DATA_ROOT");
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    QDir().mkpath(configHome + QStringLiteral("/Revudazede"));
    {
        QFile settings(configHome + QStringLiteral("/Revudazede/Revudazede.conf"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nlanguage=2\n");
    }
    QDir().mkpath(dataRoot + QStringLiteral("/Config"));
    const auto dataBefore = fingerprint(dataRoot);
    const auto configBefore = fingerprint(configHome);

    const QString report = folder + QStringLiteral("/effects.json");
    const QString progress = folder + QStringLiteral("/progress.jsonl");
    QElapsedTimer clock;
    clock.start();
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_SIMULATOR=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_REPORT=") + report,
                           QStringLiteral("REVUDAZEDE_AUTOMATION_PROGRESS=") + progress,
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION=commonEffects:1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL_LAYERS=2"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL_PLAYBACK_MS=300")},
                          240000);
    std::printf("effects run: %lld ms\n", static_cast<long long>(clock.elapsed()));
    ASSERT_TRUE(run.finished) << run.stderrText.toStdString();
    const QJsonObject r = readJson(report);
    EXPECT_EQ(run.exitCode, 0) << QJsonDocument(r.value(QStringLiteral("failures")).toArray()).toJson().toStdString()
                               << run.log().right(4000).toStdString();
    EXPECT_TRUE(r.value(QStringLiteral("success")).toBool());
    const QStringList keys = keysInFileOrder(report);
    ASSERT_FALSE(keys.isEmpty());
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted);
    const QJsonObject device = r.value(QStringLiteral("deviceConnect")).toObject();
    EXPECT_TRUE(device.value(QStringLiteral("ok")).toBool());
    EXPECT_GT(controller.polls(), 0);
    const QJsonObject brutal = r.value(QStringLiteral("brutal")).toObject();
    EXPECT_TRUE(brutal.value(QStringLiteral("enabled")).toBool());
    EXPECT_EQ(brutal.value(QStringLiteral("finalLayerCount")).toInt(-1), 0);
    // The run's own map: the start-up project's 100 fixtures gave way to the
    // 3 x 2 block (the placement draws a cell per channel entry of the
    // fixture, so six fixtures may show as more cells).
    const QJsonObject setup = r.value(QStringLiteral("realMatrixSetup")).toObject();
    EXPECT_TRUE(setup.value(QStringLiteral("ok")).toBool());
    EXPECT_GE(setup.value(QStringLiteral("lampItems")).toInt(), 6);
    EXPECT_LT(setup.value(QStringLiteral("lampItems")).toInt(), 100);

    const QStringList rows = readLines(progress);
    ASSERT_GE(rows.size(), 3);
    for (const QString& row : rows)
        EXPECT_FALSE(QJsonDocument::fromJson(row.toUtf8()).object().isEmpty()) << row.toStdString();
    const QJsonObject last = QJsonDocument::fromJson(rows.last().toUtf8()).object();
    EXPECT_EQ(last.value(QStringLiteral("status")).toString(), QStringLiteral("passed"));
    const QStringList checkpoints = readLines(folder + QStringLiteral("/effects-checkpoint.txt"));
    ASSERT_FALSE(checkpoints.isEmpty());
    EXPECT_TRUE(checkpoints.first().endsWith(QStringLiteral(" begin")));

    EXPECT_EQ(fingerprint(dataRoot), dataBefore);
    EXPECT_EQ(fingerprint(configHome), configBefore);
    EXPECT_FALSE(run.workingCopy.isEmpty());
    EXPECT_TRUE(run.workingCopy.startsWith(qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/Revudazede/selftest/")));
    EXPECT_TRUE(run.log().contains(QStringLiteral("self-test working copy")));
    if (dummy) {
        EXPECT_EQ(outside->datagrams(), 0);
        EXPECT_EQ(outsideBroadcast->datagrams(), 0);
    }
    if (dummy)
        ip(QStringLiteral("link del st0"));
}

// Simulator mode with no controller answering: device_connect fails, exit 1.
TEST_F(SelfTestProcess, SimulatorModeWithoutAControllerFails)
{
    const QString report = folder + QStringLiteral("/effects.json");
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_SIMULATOR=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_REPORT=") + report,
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SKIP_LISTS=1")},
                          120000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    const QJsonObject r = readJson(report);
    EXPECT_FALSE(r.value(QStringLiteral("success")).toBool());
    bool deviceFailure = false;
    for (const QJsonValue& f : r.value(QStringLiteral("failures")).toArray())
        deviceFailure = deviceFailure || f.toObject().value(QStringLiteral("scope")).toString() == QStringLiteral("device_connect");
    EXPECT_TRUE(deviceFailure);
}

// A control file paused, then stopped: "paused" rows about every 300 ms,
// then exit 1 with "stopped".
TEST_F(SelfTestProcess, APausedThenStoppedRunEndsStopped)
{
    const QString report = folder + QStringLiteral("/effects.json");
    const QString progress = folder + QStringLiteral("/progress.jsonl");
    const QString control = folder + QStringLiteral("/control.json");
    {
        QFile f(control);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"paused\": true}");
    }
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_REPORT=") + report,
                           QStringLiteral("REVUDAZEDE_AUTOMATION_PROGRESS=") + progress,
                           QStringLiteral("REVUDAZEDE_AUTOMATION_CONTROL=") + control,
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION=commonEffects:1")},
                          120000, [&](QProcess&) {
                              // Wait for the first pause row, let it pause a while, then stop.
                              QElapsedTimer t;
                              t.start();
                              while (t.elapsed() < 90000 && readLines(progress).filter(QStringLiteral("\"paused\"")).isEmpty())
                                  QThread::msleep(100);
                              QThread::msleep(1500);
                              QFile f(control);
                              if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                                  f.write("{\"paused\": true, \"stopRequested\": true}");
                          });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    const QJsonObject r = readJson(report);
    EXPECT_TRUE(r.value(QStringLiteral("stopped")).toBool());
    const QStringList rows = readLines(progress);
    QList<QDateTime> pauses;
    for (const QString& row : rows) {
        const QJsonObject o = QJsonDocument::fromJson(row.toUtf8()).object();
        if (o.value(QStringLiteral("status")).toString() == QStringLiteral("paused"))
            pauses << QDateTime::fromString(o.value(QStringLiteral("timestamp")).toString(), Qt::ISODate);
    }
    // About 1.5 s of pause at one row every 300 ms.
    EXPECT_GE(pauses.size(), 3);
    EXPECT_LE(pauses.size(), 10);
    const QJsonObject last = QJsonDocument::fromJson(rows.last().toUtf8()).object();
    EXPECT_EQ(last.value(QStringLiteral("status")).toString(), QStringLiteral("stopped"));
}

// The device effects run in stress mode: frames reach the simulated
// controller while the effects play.
TEST_F(SelfTestProcess, DeviceEffectsStressDeliversArtDmx)
{
    Listener controller("127.0.0.1", true);
    ASSERT_TRUE(controller.ok());
    const QString report = folder + QStringLiteral("/device.json");
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_SIMULATOR=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_STRESS=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_REPORT=") + report,
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL_LAYERS=2"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_BRUTAL_PLAYBACK_MS=400"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_BATCH_START=0")},
                          300000);
    ASSERT_TRUE(run.finished);
    const QJsonObject r = readJson(report);
    EXPECT_EQ(r.value(QStringLiteral("featureId")).toString(), QStringLiteral("device.effects.full_stress"));
    QStringList actions;
    for (const QJsonValue& s : r.value(QStringLiteral("steps")).toArray())
        if (s.toObject().value(QStringLiteral("ok")).toBool())
            actions << s.toObject().value(QStringLiteral("action")).toString();
    EXPECT_TRUE(actions.contains(QStringLiteral("device_enable"))) << run.log().right(3000).toStdString();
    EXPECT_TRUE(actions.contains(QStringLiteral("udp_send_route_ready")));
    EXPECT_GT(controller.dmx(), 0);
    EXPECT_EQ(run.exitCode, r.value(QStringLiteral("success")).toBool() ? 0 : 1);
}

// Two switches under QUIT: both reports, the second run after the first,
// one exit code for both.
TEST_F(SelfTestProcess, TwoSwitchesRunOneAfterTheOther)
{
    const QString effects = folder + QStringLiteral("/effects.json");
    const QString batch = folder + QStringLiteral("/batch.json");
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS=1"),
                           QStringLiteral("REVUDAZEDE_AUTOMATION_REPORT=") + effects,
                           QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SKIP_LISTS=1"),
                           QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK=4"),
                           QStringLiteral("REVUDAZEDE_BATCH_ADD_BENCHMARK_REPORT=") + batch},
                          120000);
    ASSERT_TRUE(run.finished);
    const QString log = run.log();
    const int effectsDone = log.indexOf(QStringLiteral("effects automation completed"));
    const int batchDone = log.indexOf(QStringLiteral("batch add benchmark"));
    ASSERT_GE(effectsDone, 0) << log.right(3000).toStdString();
    ASSERT_GE(batchDone, 0);
    EXPECT_LT(effectsDone, batchDone) << "the second run started inside the first";
    const bool effectsOk = readJson(effects).value(QStringLiteral("success")).toBool();
    const bool batchOk = QFile::exists(batch) && log.contains(QStringLiteral("batch add benchmark completed"));
    EXPECT_TRUE(QFile::exists(effects));
    EXPECT_EQ(run.exitCode, effectsOk && batchOk ? 0 : 1);
    EXPECT_EQ(log.count(QStringLiteral("self-test runs finished")), 1);
}
