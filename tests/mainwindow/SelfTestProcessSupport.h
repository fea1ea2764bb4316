#pragma once

// Runs of the program itself for the self-test process tests, inside the
// test's own network namespace: a start with self-test switches and QUIT,
// the report, log, progress and checkpoint files read back, controllers
// simulated on loopback addresses that answer polls and count the ArtDmx
// frames they hear, and the controller simulator program.

#include "TestEnv.h"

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
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace selftest_process {

// A blocking UDP socket on one address and port; false when it cannot bind.
inline int bindUdp(const char* address, quint16 port)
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

// An ArtPollReply of a one-port controller on universe 1 (port address 0)
// at 127.0.0.host, with a MAC address of its own.
inline QByteArray pollReply(int host = 1)
{
    QByteArray d(239, '\0');
    std::memcpy(d.data(), "Art-Net", 7);
    d[8] = 0x00;
    d[9] = 0x21;
    d[10] = 127;
    d[13] = char(host);
    std::memcpy(d.data() + 26, "Simulated", 9);
    d[173] = 1;
    d[190] = 0;
    const char mac[6] = {0x0a, 0, 0, 0, char(host), 0x07};
    std::memcpy(d.data() + 201, mac, 6);
    return d;
}

// Listens on address:6454 from a thread of its own; answers ArtPoll when
// answering is on and counts ArtDmx and everything else it hears. Simulator
// mode polls 127.0.0.1 only: controllers on further loopback addresses
// answer the poll that reached it, as controllers on one network all answer
// one broadcast (partners, each answering from its own socket).
class Listener
{
public:
    Listener(const char* address, bool answer, std::vector<Listener*> partners = {})
        : m_answer(answer)
        , m_host(QByteArray(address).split('.').value(3).toInt())
        , m_partners(std::move(partners))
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
                    const QByteArray reply = pollReply(m_host);
                    ::sendto(m_fd, reply.constData(), size_t(reply.size()), 0, reinterpret_cast<sockaddr*>(&from), len);
                }
                for (Listener* other : m_partners) {
                    const QByteArray reply = pollReply(other->m_host);
                    ::sendto(other->m_fd, reply.constData(), size_t(reply.size()), 0,
                             reinterpret_cast<sockaddr*>(&from), len);
                }
            } else if (opcode == 0x5000) {
                ++m_dmx;
            }
        }
    }

    int m_fd = -1;
    bool m_answer;
    int m_host;
    std::vector<Listener*> m_partners;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_polls{0};
    std::atomic<int> m_dmx{0};
    std::atomic<int> m_all{0};
    std::thread m_thread;
};

inline bool inOwnNamespace()
{
    // The test runs through in_netns.sh; without namespaces the program
    // would share the machine's network, which this test never uses.
    QFile f(QStringLiteral("/proc/net/dev"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = f.readAll().split('\n');
    int interfaces = 0;
    for (const QByteArray& l : lines)
        if (l.contains(':'))
            ++interfaces;
    return interfaces <= 3; // lo and at most the veth pair of a previous test
}

// Every file below root with its SHA-256, for a before/after comparison.
inline QMap<QString, QByteArray> fingerprint(const QString& root)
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

inline QJsonObject readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

inline QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList out;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (!line.isEmpty())
            out << line;
    }
    return out;
}

// Waits up to ms for done() (checked every 20 ms); whether it came.
inline bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The rows of a progress file, each parsed.
inline QList<QJsonObject> readRows(const QString& path)
{
    QList<QJsonObject> rows;
    for (const QString& line : readLines(path))
        rows << QJsonDocument::fromJson(line.toUtf8()).object();
    return rows;
}

// The keys of the report's root object as they stand in the file.
inline QStringList keysInFileOrder(const QString& path)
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
    int exitCode = -1;
    // CrashExit when a signal ended it (exitCode is then the signal).
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    bool finished = false;
    QString stderrText;
    QString workingCopy;
    // The run's log stays in its run folder's Log when the copy is gone.
    QString log() const
    {
        QFile f(workingCopy + QStringLiteral("/Log/log.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// The environment a run of the program gets: offscreen, QUIT, short waits,
// then the given "NAME=value" variables ("NAME" alone: unset).
inline QProcessEnvironment programEnvironment(const QStringList& vars)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("REVUDAZEDE_AUTOMATION_QUIT"), QStringLiteral("1"));
    env.insert(QStringLiteral("REVUDAZEDE_AUTOMATION_FOREGROUND_TIMEOUT_MS"), QStringLiteral("3000"));
    env.insert(QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_SETTLE_MS"), QStringLiteral("200"));
    // Two controls of each type per panel keep every run short.
    env.insert(QStringLiteral("REVUDAZEDE_AUTOMATION_MAX_CONTROLS_PER_TYPE"), QStringLiteral("2"));
    for (const QString& v : vars) {
        const int eq = v.indexOf(QLatin1Char('='));
        if (eq < 0)
            env.remove(v);
        else
            env.insert(v.left(eq), v.mid(eq + 1));
    }
    return env;
}

// Starts the program with the given "NAME=value" variables and waits up to
// timeoutMs for it to end (killed after that); during runs meanwhile.
inline ProgramRun startProgram(const QString& program, const QStringList& vars, int timeoutMs,
                               const std::function<void(QProcess&)>& during = {})
{
    QProcess p;
    p.setProcessEnvironment(programEnvironment(vars));
    p.start(program, QStringList());
    ProgramRun run;
    if (!p.waitForStarted(10000))
        return run;
    if (during)
        during(p);
    run.finished = p.waitForFinished(timeoutMs);
    if (!run.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    run.exitCode = p.exitCode();
    run.exitStatus = p.exitStatus();
    run.stderrText = QString::fromLocal8Bit(p.readAllStandardError());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("self-test working copy: (\\S+)")).match(run.stderrText);
    if (m.hasMatch())
        run.workingCopy = m.captured(1);
    return run;
}

// The controller simulator program, started with options and stopped at the
// end.
class SimulatorProgram
{
public:
    SimulatorProgram(const QString& program, const QStringList& arguments)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, arguments);
        m_ready = m_process.waitForStarted(5000) && m_process.waitForReadyRead(5000)
            && m_process.readAll().contains("ready");
    }
    ~SimulatorProgram()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool ready() const { return m_ready; }

private:
    QProcess m_process;
    bool m_ready = false;
};

#ifdef PROGRAM_PATH
// A run of the program this test was built beside, in a folder of its own.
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
    static inline int s_counter = 0;
};
#endif

} // namespace selftest_process
