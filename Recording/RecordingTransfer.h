#pragma once

#include "RecordingManager.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class DatagramSocket;
class DatagramSocketFactory;
struct OutgoingDatagram;

// Sends recordings to controllers and holds the vocabulary of the
// subsystem's messages. Producers write their messages in one fixed language;
// the window that shows one passes it through localizeMessage first.
//
// A recording goes to each controller its universes name, split by address,
// in the recording file's byte form: a start packet (size, CRC-32, kind),
// numbered data packets of at most 512 bytes 2 ms apart, an end packet. The
// controller answers nothing; success means every datagram left whole.
class RecordingTransfer : public QObject
{
    Q_OBJECT

public:
    // What the sender is made with; empty members take the real ones.
    struct Environment
    {
        DatagramSocketFactory* sockets = nullptr; // posixDatagramSockets()
        std::function<void(int)> sleepMs;
        std::function<QString()> bindAddress;     // loadUdpBindIpv4()
        // Controller address -> run mode, copied on the GUI thread by the
        // worker's creator (the device code's table is GUI-thread only).
        QHash<QString, int> runModes;
        int simulator = -1; // -1: simulator mode as the network object sees it
        // Set from any thread to end a send between two datagrams.
        std::shared_ptr<std::atomic<bool>> stopRequested;
    };

    enum PayloadKind
    {
        RawRgbPayload = 1,
        RecordingPayload = 2,
    };
    static constexpr int kChunkBytes = 512;
    static constexpr int kChunkGapMs = 2;
    static constexpr int kSendAttempts = 8;

    explicit RecordingTransfer(QObject* parent = nullptr);
    explicit RecordingTransfer(const Environment& environment, QObject* parent = nullptr);
    ~RecordingTransfer() override;

    // The message in the current UI language (topLevel()->language: 1
    // Chinese, 2 English; none or 0: unchanged). Any thread.
    static QString localizeMessage(const QString& message);

    bool sendRecording(const QVector<RecordedFrame>& recording, QString* error);
    bool sendPayload(const QByteArray& payload, const QString& deviceIp, int kind, DatagramSocket* socket,
        QString* error);
    // Binds to the chosen local address with an ephemeral port, else to any
    // address; the error is the system's text.
    bool bindUdpSocket(std::unique_ptr<DatagramSocket>* socket, QString* error);

    // Each controller's share of a recording, in order of first appearance;
    // a controller's frames keep the recorded times and hold only its
    // universes.
    static QVector<QPair<QString, QVector<RecordedFrame>>> splitByController(const QVector<RecordedFrame>& recording);

    static QByteArray buildStartPacket(quint32 size, quint32 crc, int kind);
    static QByteArray buildDataPacket(quint16 sequence, quint32 offset, const QByteArray& chunk);
    static QByteArray buildEndPacket(quint32 crc);
    // 5568 for run mode 1, else 6454.
    static quint16 portForRunMode(int runMode);
    // A full dotted quad (four parts, each 0..255); false otherwise.
    static bool parseDeviceAddress(const QString& text, quint32* hostOrder);

    // Writes one datagram whole. A full send buffer (ENOBUFS, EAGAIN) is
    // retried after 1, 1, 1, 1, 2, 2, 2 ms; the eighth failure gives up as
    // ENOBUFS. A datagram that left short fails at once.
    static bool sendWhole(DatagramSocket& socket, const OutgoingDatagram& datagram,
        const std::function<void(int)>& sleepMs, QString* error);
    // "<the system's text> (<errno>)", the %1 of the socket messages.
    static QString socketErrorText(int code);

signals:
    void progressChanged(int sentBytes, int totalBytes);

private:
    void reportProgress(int sent, int total);

    Environment m_env;
};
