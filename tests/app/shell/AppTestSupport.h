#pragma once

// Helpers shared by the program's shell tests.
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace apptest {

// Collects the messages of its lifetime instead of printing or logging them.
class MessageCapture
{
public:
    struct Message
    {
        QtMsgType type;
        QString text;
    };

    MessageCapture() { s_current = this; m_previous = qInstallMessageHandler(&MessageCapture::handler); }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    const QList<Message>& messages() const { return m_messages; }

    // Texts of the messages of one kind that contain part.
    QStringList matching(QtMsgType type, const QString& part) const
    {
        QStringList out;
        for (const Message& m : m_messages)
            if (m.type == type && m.text.contains(part))
                out << m.text;
        return out;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (s_current)
            s_current->m_messages.append({type, text});
    }

    static inline MessageCapture* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QList<Message> m_messages;
};

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace apptest
