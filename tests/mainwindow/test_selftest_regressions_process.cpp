// The program started with the guided flow, device preview benchmark and
// preview regression switches, in this test's own network namespace; a
// controller simulator on 127.0.0.1:6454 answers polls and counts ArtDmx.

#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Answers ArtPoll on 127.0.0.1:6454 as a one-port controller on universe 1
// and counts the ArtDmx it hears, from a thread of its own.
class Controller
{
public:
    Controller()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        timeval tv{0, 100000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(6454);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_thread = std::thread([this] { loop(); });
    }
    ~Controller()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    int dmx() const { return m_dmx; }

private:
    void loop()
    {
        QByteArray reply(239, '\0');
        std::memcpy(reply.data(), "Art-Net", 7);
        reply[9] = 0x21;
        reply[10] = 127;
        reply[13] = 1;
        std::memcpy(reply.data() + 26, "Simulated", 9);
        reply[173] = 1;
        const char mac[6] = {0x0a, 0, 0, 0, 0, 0x09};
        std::memcpy(reply.data() + 201, mac, 6);
        char buffer[2048];
        while (!m_stop) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 10 || std::memcmp(buffer, "Art-Net", 8) != 0)
                continue;
            const int opcode = quint8(buffer[8]) | (quint8(buffer[9]) << 8);
            if (opcode == 0x2000)
                ::sendto(m_fd, reply.constData(), size_t(reply.size()), 0, reinterpret_cast<sockaddr*>(&from), len);
            else if (opcode == 0x5000)
                ++m_dmx;
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_dmx{0};
    std::thread m_thread;
};

bool inOwnNamespace()
{
    QFile f(QStringLiteral("/proc/net/dev"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.readAll().count(':') <= 3;
}

QJsonObject readJson(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

// The keys of the report's root object as they stand in the file.
QStringList keysInFileOrder(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList keys;
    const QRegularExpression re(QStringLiteral("^    \"([^\"]+)\":"));
    while (!f.atEnd()) {
        const QRegularExpressionMatch m = re.match(QString::fromUtf8(f.readLine()));
        if (m.hasMatch())
            keys << m.captured(1);
    }
    return keys;
}

struct ProgramRun
{
    bool finished = false;
    int exitCode = -1;
    QString workingCopy;
    QString log() const
    {
        QFile f(workingCopy + QStringLiteral("/data/Log/log.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

class RegressionProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!inOwnNamespace())
            GTEST_SKIP() << "not in a network namespace of its own";
        folder = testing_env::tempRoot() + QStringLiteral("/regressions-") + QString::number(++s_counter);
        QDir().mkpath(folder);
    }

    ProgramRun start(const QStringList& vars, int timeoutMs)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("REVUDAZEDE_AUTOMATION_QUIT"), QStringLiteral("1"));
        env.insert(QStringLiteral("REVUDAZEDE_AUTOMATION_STARTUP_SETTLE_MS"), QStringLiteral("500"));
        env.insert(QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_SETTLE_MS"), QStringLiteral("200"));
        for (const QString& v : vars) {
            const int eq = v.indexOf(QLatin1Char('='));
            env.insert(v.left(eq), v.mid(eq + 1));
        }
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PROGRAM_PATH), QStringList());
        ProgramRun run;
        if (!p.waitForStarted(10000))
            return run;
        run.finished = p.waitForFinished(timeoutMs);
        if (!run.finished) {
            p.kill();
            p.waitForFinished(5000);
        }
        run.exitCode = p.exitCode();
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("self-test working copy: (\\S+)"))
                                              .match(QString::fromLocal8Bit(p.readAllStandardError()));
        if (m.hasMatch())
            run.workingCopy = m.captured(1);
        return run;
    }

    static void expectSortedKeys(const QString& report)
    {
        const QStringList keys = keysInFileOrder(report);
        QStringList sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_FALSE(keys.isEmpty()) << report.toStdString();
        EXPECT_EQ(keys, sorted);
    }

    QString folder;
    static int s_counter;
};

int RegressionProcess::s_counter = 0;

QString failuresText(const QJsonObject& report)
{
    return QString::fromUtf8(QJsonDocument(report.value(QStringLiteral("failures")).toArray()).toJson());
}

} // namespace

TEST_F(RegressionProcess, GuidedFlowsPassAllSixChecks)
{
    const QString report = folder + QStringLiteral("/guided.json");
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_GUIDED=1"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_GUIDED_REPORT=") + report},
                                 120000);
    ASSERT_TRUE(run.finished);
    const QJsonObject r = readJson(report);
    EXPECT_EQ(run.exitCode, 0) << QJsonDocument(r).toJson().toStdString() << run.log().right(3000).toStdString();
    QStringList names;
    for (const QJsonValue& v : r.value(QStringLiteral("steps")).toArray()) {
        names << v.toObject().value(QStringLiteral("name")).toString();
        EXPECT_EQ(v.toObject().value(QStringLiteral("status")).toString(), QStringLiteral("passed"))
            << QJsonDocument(v.toObject()).toJson().toStdString();
    }
    EXPECT_EQ(names, (QStringList{"startup_visible", "focus_traversal", "effects_panel", "map_layout_shortcut",
                                  "language_switch", "window_state"}));
    EXPECT_TRUE(r.value(QStringLiteral("success")).toBool());
    expectSortedKeys(report);
    EXPECT_TRUE(run.log().contains(QStringLiteral("guided flow automation completed true")));
}

// The caller's cube limit of 20 is replaced by 8: a short benchmark with
// network output to the simulated controller.
TEST_F(RegressionProcess, DevicePreviewBenchmarkCompletesWithTheSimulatedController)
{
    Controller controller;
    ASSERT_TRUE(controller.ok());
    const QString report = folder + QStringLiteral("/device-preview.json");
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_PREVIEW_BENCHMARK=1"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_SIMULATOR=1"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_MAX_SIDE=20"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_PREVIEW_BENCHMARK_REPORT=") + report},
                                 240000);
    ASSERT_TRUE(run.finished);
    const QJsonObject r = readJson(report);
    EXPECT_EQ(run.exitCode, 0) << failuresText(r).toStdString() << run.log().right(3000).toStdString();
    EXPECT_TRUE(r.value(QStringLiteral("success")).toBool());
    EXPECT_TRUE(r.value(QStringLiteral("benchmarkCompleted")).toBool());
    EXPECT_TRUE(r.value(QStringLiteral("benchmarkSuccess")).toBool());
    QStringList actions;
    QString benchmarkMessage;
    for (const QJsonValue& v : r.value(QStringLiteral("steps")).toArray()) {
        const QJsonObject s = v.toObject();
        actions << s.value(QStringLiteral("action")).toString();
        if (actions.last() == QStringLiteral("preview_benchmark"))
            benchmarkMessage = s.value(QStringLiteral("message")).toString();
    }
    EXPECT_EQ(actions, (QStringList{"device_search", "device_search_settle", "device_select_all", "device_enable",
                                    "udp_send_route_ready", "device_close", "preview_benchmark"}));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^completed=1 cancelled=0 success=1 maxPixels=(\\d+)$")).match(benchmarkMessage);
    ASSERT_TRUE(m.hasMatch()) << benchmarkMessage.toStdString();
    EXPECT_LE(m.captured(1).toInt(), 8 * 8 * 8);
    EXPECT_GT(controller.dmx(), 0);
    expectSortedKeys(report);
}

TEST_F(RegressionProcess, LayoutPreviewThen2DPreviewPass)
{
    const QString layoutReport = folder + QStringLiteral("/layout-preview.json");
    const QString report2D = folder + QStringLiteral("/preview-2d.json");
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_LAYOUT_PREVIEW=1"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_LAYOUT_PREVIEW_REPORT=") + layoutReport,
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_PREVIEW_2D=1"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_PREVIEW_2D_POINTS=2000"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_PREVIEW_2D_REPORT=") + report2D},
                                 240000);
    ASSERT_TRUE(run.finished);
    const QJsonObject layout = readJson(layoutReport);
    const QJsonObject preview = readJson(report2D);
    EXPECT_EQ(run.exitCode, 0) << failuresText(layout).toStdString() << failuresText(preview).toStdString()
                               << run.log().right(3000).toStdString();
    EXPECT_TRUE(layout.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(layout.value(QStringLiteral("lampsInitial")).toInt(), 16);
    EXPECT_EQ(layout.value(QStringLiteral("lampsAfterAdd")).toInt(), 16);
    EXPECT_EQ(layout.value(QStringLiteral("previewAfter")).toString(), QStringLiteral("12,12,1"));
    EXPECT_TRUE(preview.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(preview.value(QStringLiteral("pointCount")).toInt(), 2000);
    EXPECT_GE(preview.value(QStringLiteral("lampCount")).toInt(), 2000);
    EXPECT_EQ(preview.value(QStringLiteral("matrixOnlyPreview")).toString(), QStringLiteral("100,100,10"));
    EXPECT_TRUE(preview.value(QStringLiteral("preview2DMode")).toBool());
    EXPECT_TRUE(preview.value(QStringLiteral("preview3DRestored")).toBool());
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/preview-2d-layout-setup.json")));
    expectSortedKeys(layoutReport);
    expectSortedKeys(report2D);
}

// On a fresh working copy the 2-D regression writes the fixture its layout
// set-up reads itself.
TEST_F(RegressionProcess, The2DPreviewRegressionPassesAlone)
{
    const QString report = folder + QStringLiteral("/preview-2d.json");
    const ProgramRun run = start({QStringLiteral("REVUDAZEDE_AUTOMATION_PREVIEW_2D=1"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_PREVIEW_2D_POINTS=2000"),
                                  QStringLiteral("REVUDAZEDE_AUTOMATION_PREVIEW_2D_REPORT=") + report},
                                 240000);
    ASSERT_TRUE(run.finished);
    const QJsonObject r = readJson(report);
    EXPECT_EQ(run.exitCode, 0) << failuresText(r).toStdString() << run.log().right(3000).toStdString();
    EXPECT_TRUE(r.value(QStringLiteral("success")).toBool());
    EXPECT_TRUE(run.log().contains(QStringLiteral("preview 2D regression timings: points=2000")));
}
