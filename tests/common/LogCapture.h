#pragma once

// Collects the log lines written while it lives (one at a time per process).

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace testing_env {

class LogCapture
{
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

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
    static inline LogCapture* s_current = nullptr;
    QtMessageHandler m_previous;
};

} // namespace testing_env
