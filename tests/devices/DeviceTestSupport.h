#pragma once

// Shared pieces of the device tests: the language in force, a log capture
// and waiting with the event loop running.

#include "LogCapture.h"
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

using LogLines = testing_env::LogCapture;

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
