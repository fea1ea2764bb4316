#pragma once

// What the tests of the program's self-test runs share: the namespace check,
// reading reports, progress and checkpoint files, and starting the program
// with self-test switches (offscreen, QUIT set, short waits).

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <functional>

namespace selftest_process {

inline bool inOwnNamespace()
{
    // The test runs through in_netns.sh; without namespaces the program
    // would share the machine's network, which these tests never use.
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
    bool finished = false;
    QString stderrText;
    QString workingCopy;
    QString log() const
    {
        QFile f(workingCopy + QStringLiteral("/data/Log/log.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// Starts the program with the given "NAME=value" variables and waits up to
// timeoutMs for it to end (killed after that); during runs meanwhile.
inline ProgramRun startProgram(const QString& program, const QStringList& vars, int timeoutMs,
                               const std::function<void(QProcess&)>& during = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("REVUDAZEDE_AUTOMATION_QUIT"), QStringLiteral("1"));
    env.insert(QStringLiteral("REVUDAZEDE_AUTOMATION_FOREGROUND_TIMEOUT_MS"), QStringLiteral("3000"));
    env.insert(QStringLiteral("REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_SETTLE_MS"), QStringLiteral("200"));
    // Two controls of each type per panel keep every run short.
    env.insert(QStringLiteral("REVUDAZEDE_AUTOMATION_MAX_CONTROLS_PER_TYPE"), QStringLiteral("2"));
    for (const QString& v : vars) {
        const int eq = v.indexOf(QLatin1Char('='));
        env.insert(v.left(eq), v.mid(eq + 1));
    }
    p.setProcessEnvironment(env);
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

} // namespace selftest_process
