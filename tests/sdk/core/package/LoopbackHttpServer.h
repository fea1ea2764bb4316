#pragma once

// A small HTTP server on 127.0.0.1 for the store client's tests. Each path
// has a scripted answer: a status with a body, silence, a head and half a
// body, or a body dripped out slowly.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

class LoopbackHttpServer : public QObject
{
public:
    struct Route
    {
        enum Mode
        {
            Answer,      // head and whole body, then close
            Silent,      // accept the request, never answer
            HalfThenStop, // head and half the body, then nothing
            Drip         // head, then the body in pieces every dripMs
        };
        Mode mode = Answer;
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool sendLength = true;      // Content-Length header (else the body ends at close)
        qint64 declaredLength = -1;  // Content-Length to claim instead of the body's
        int dripMs = 50;
        int dripPieces = 8;
    };

    LoopbackHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
        });
    }

    bool isListening() const { return m_server.isListening(); }

    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    void route(const QString& path, const Route& r) { m_routes.insert(path.toUtf8(), r); }

    static Route ok(const QByteArray& body)
    {
        Route r;
        r.body = body;
        return r;
    }

    static Route status(int code, const QByteArray& reason, const QByteArray& body = QByteArray())
    {
        Route r;
        r.status = code;
        r.reason = reason;
        r.body = body;
        return r;
    }

    static Route redirect(const QString& location, int code = 302)
    {
        Route r = status(code, "Found");
        r.headers.append({"Location", location.toUtf8()});
        return r;
    }

    static Route mode(Route::Mode m, const QByteArray& body = QByteArray())
    {
        Route r;
        r.mode = m;
        r.body = body;
        return r;
    }

    int hits(const QString& path) const { return m_hits.value(path.toUtf8()); }

private:
    void onData(QTcpSocket* socket)
    {
        QByteArray& pending = m_pending[socket];
        pending += socket->readAll();
        const int end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> requestLine = pending.left(pending.indexOf("\r\n")).split(' ');
        m_pending.remove(socket);
        disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
        const QByteArray path = requestLine.value(1);
        ++m_hits[path];
        const Route r = m_routes.value(path, status(404, "Not Found", "no such route"));
        if (r.mode == Route::Silent)
            return;

        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n";
        if (r.sendLength)
            head += "Content-Length: "
                    + QByteArray::number(r.declaredLength >= 0 ? r.declaredLength : qint64(r.body.size())) + "\r\n";
        for (const auto& h : r.headers)
            head += h.first + ": " + h.second + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);

        if (r.mode == Route::HalfThenStop) {
            socket->write(r.body.left(r.body.size() / 2));
            return;
        }
        if (r.mode == Route::Drip) {
            auto* timer = new QTimer(socket);
            const int piece = qMax(1, (r.body.size() + r.dripPieces - 1) / r.dripPieces);
            auto offset = std::make_shared<int>(0);
            const QByteArray body = r.body;
            connect(timer, &QTimer::timeout, socket, [socket, timer, body, piece, offset] {
                socket->write(body.mid(*offset, piece));
                *offset += piece;
                if (*offset >= body.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                }
            });
            timer->start(r.dripMs);
            return;
        }
        socket->write(r.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, Route> m_routes;
    QHash<QByteArray, int> m_hits;
    QHash<QTcpSocket*, QByteArray> m_pending;
};
