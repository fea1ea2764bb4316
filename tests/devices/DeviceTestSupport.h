#pragma once

// Shared pieces of the device tests: the language in force, a log capture
// and waiting with the event loop running.

#include "TestEnv.h"
#include "TopLevel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

namespace device_test {

// Makes a language state with the given language the process-wide one.
class LanguageScope
{
public:
    explicit LanguageScope(int language)
    {
        static int counter = 0;
        m_top = std::make_unique<TopLevel>(
            testing_env::tempRoot() + QStringLiteral("/lang-%1.list").arg(++counter));
        m_top->language = language;
        m_previous = topLevel();
        topLevel() = m_top.get();
    }
    ~LanguageScope() { topLevel() = m_previous; }
    TopLevel* get() const { return m_top.get(); }

private:
    std::unique_ptr<TopLevel> m_top;
    TopLevel* m_previous = nullptr;
};

// Collects log lines while it lives.
class LogLines
{
public:
    LogLines()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogLines::handler);
    }
    ~LogLines()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    bool contains(const QString& text) const
    {
        for (const QString& l : lines) {
            if (l.contains(text))
                return true;
        }
        return false;
    }
    QStringList lines;

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (s_current)
            s_current->lines.append(message);
    }
    static inline LogLines* s_current = nullptr;
    QtMessageHandler m_previous;
};

inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}

} // namespace device_test
