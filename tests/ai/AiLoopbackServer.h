#pragma once

// An HTTP server of the test's own on a loopback address, plain or TLS. Each
// connection reads one request (head + Content-Length body), keeps its bytes
// and plays the reply script: pieces sent on separate turns of the event
// loop, then an orderly close, a reset, or nothing (the connection is held).

#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <sys/socket.h>

class AiLoopbackServer : public QTcpServer
{
public:
    enum class End { Close, Reset, Hold };

    QList<QByteArray> pieces;
    End end = End::Close;
    QList<QByteArray> requests;
    int connections = 0;
    // TLS: the PEM files of the certificate and key (empty: plain TCP).
    QString certFile;
    QString keyFile;

    bool start(const QString& address = QStringLiteral("127.0.0.2"))
    {
        return listen(QHostAddress(address), 0);
    }

    QString url(const QString& path, bool tls = false) const
    {
        return QStringLiteral("%1://%2:%3%4")
            .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), serverAddress().toString())
            .arg(serverPort())
            .arg(path);
    }

    // A whole reply in one piece.
    void reply(int status, const QByteArray& body, const QByteArray& extraHead = QByteArray())
    {
        // The connection ends after each reply; a client must not reuse it.
        pieces = {QByteArray("HTTP/1.1 ") + QByteArray::number(status) + " X\r\nConnection: close\r\nContent-Type: application/json\r\n"
                  + extraHead + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body};
        end = End::Close;
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++connections;
        QTcpSocket* socket = nullptr;
        if (!certFile.isEmpty()) {
            auto* ssl = new QSslSocket(this);
            ssl->setSocketDescriptor(descriptor);
            QFile c(certFile), k(keyFile);
            c.open(QIODevice::ReadOnly);
            k.open(QIODevice::ReadOnly);
            ssl->setLocalCertificate(QSslCertificate(c.readAll(), QSsl::Pem));
            ssl->setPrivateKey(QSslKey(k.readAll(), QSsl::Ec, QSsl::Pem));
            ssl->startServerEncryption();
            socket = ssl;
        } else {
            socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
        }
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answered] {
            buffer->append(socket->readAll());
            const int head = buffer->indexOf("\r\n\r\n");
            if (head < 0 || *answered)
                return;
            int length = 0;
            for (const QByteArray& line : buffer->left(head).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toInt();
            if (buffer->size() < head + 4 + length)
                return;
            *answered = true;
            requests.append(*buffer);
            play(socket, 0);
        });
    }

private:
    void play(QTcpSocket* socket, int index)
    {
        QPointer<QTcpSocket> guard(socket);
        if (index < pieces.size()) {
            socket->write(pieces.at(index));
            socket->flush();
            QTimer::singleShot(3, this, [this, guard, index] {
                if (guard)
                    play(guard, index + 1);
            });
            return;
        }
        if (end == End::Close) {
            socket->disconnectFromHost();
        } else if (end == End::Reset) {
            struct linger l { 1, 0 };
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
            socket->abort();
        }
    }
};
