#pragma once

// A scripted HTTP/1.1 server on 127.0.0.1 for download tests: each path has
// a canned answer, and every request path is recorded.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class LoopbackHttpServer : public QObject
{
public:
    enum class Ending {
        Complete,  // the whole body, then close
        CloseEarly, // announce the whole body, send the first half, close
        Stall,     // announce the whole body, send the first half, then nothing
    };

    struct Route
    {
        int status = 200;
        QByteArray reason = "OK";
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        Ending ending = Ending::Complete;
    };

    LoopbackHttpServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s]() { onData(s); });
            }
        });
        m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
    }

    bool isListening() const { return m_server.isListening(); }
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    void route(const QByteArray& path, const Route& r) { m_routes.insert(path, r); }
    void ok(const QByteArray& path, const QByteArray& body)
    {
        Route r;
        r.body = body;
        route(path, r);
    }
    void redirect(const QByteArray& path, int status, const QByteArray& location)
    {
        Route r;
        r.status = status;
        r.reason = "Moved";
        r.headers << qMakePair(QByteArray("Location"), location);
        r.body = "moved";
        route(path, r);
    }

    QStringList requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

private:
    void onData(QTcpSocket* s)
    {
        QByteArray& buf = m_buffers[s];
        buf += s->readAll();
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> requestLine = buf.left(buf.indexOf("\r\n")).split(' ');
        buf.clear();
        const QByteArray path = requestLine.value(1);
        m_requests << QString::fromLatin1(path);

        Route r;
        if (m_routes.contains(path)) {
            r = m_routes.value(path);
        } else {
            r.status = 404;
            r.reason = "Not Found";
            r.body = "no such file";
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n";
        head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        head += "Connection: close\r\n";
        for (const auto& h : qAsConst(r.headers))
            head += h.first + ": " + h.second + "\r\n";
        head += "\r\n";
        s->write(head);
        switch (r.ending) {
        case Ending::Complete:
            s->write(r.body);
            s->disconnectFromHost();
            break;
        case Ending::CloseEarly:
            s->write(r.body.left(r.body.size() / 2));
            s->disconnectFromHost();
            break;
        case Ending::Stall:
            s->write(r.body.left(r.body.size() / 2));
            s->flush();
            break;
        }
    }

    QTcpServer m_server;
    QHash<QByteArray, Route> m_routes;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QStringList m_requests;
};
