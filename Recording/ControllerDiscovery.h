#pragma once

#include "ControllerFileProtocol.h"
#include "Udp.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

class QDialog;
class QObject;
class QEvent;
class QLabel;
class QThread;
class QUdpSocket;
class QWidget;

// Finding controllers for the windows that manage their SD cards (the file
// manager, the recording dialog, the RGB upload dialog), and the small
// formatting rules those windows share.
//
// Replies: only the reply dispatcher reads the Art-Net port. A window that
// polls by itself does so from a socket on a free port; a controller that
// answers to the source port reaches that socket, one that answers to the
// Art-Net port reaches the dispatcher, whose ArtPollReply signal the window
// also takes while its search runs.
namespace controller_discovery {

constexpr quint16 kArtNetPort = 6454;

// The 14-byte ArtPoll (OpPoll, protocol 14, flags 0x02, priority 0x10).
QByteArray artPollPacket();
// The 25-byte discovery poll: the ArtPoll with 0x64 at byte 21 and 0x54 at
// byte 24.
QByteArray discoveryPollPacket();
// The 22-byte TOD request (OpTodRequest, 0x64 at byte 18, 0x54 at byte 21).
QByteArray todRequestPacket();
// Writes the discovery poll, then the TOD request, to port 6454 of address.
// Nothing else; results ignored.
void sendDiscoveryPair(QUdpSocket* socket, const QHostAddress& address);

// Bytes offset..offset+3 most significant first; bytes past the end are 0.
quint32 readBigEndianUInt32(const QByteArray& bytes, int offset);

// The controller address bytes 10..13 of an ArtPollReply, or empty when the
// datagram is not one (shorter than 14 bytes, no Art-Net id, OpCode not
// 0x2100).
QString artPollReplyAddress(const QByteArray& datagram);

// "REVUDAZEDE_AUTOMATION_SIMULATOR" is "1" (read at every call).
bool simulatorMode();

// The addresses of every valid local interface.
QList<QHostAddress> localInterfaceAddresses();
// Whether text names a controller the windows may talk to. In simulator mode
// only loopback IPv4 addresses qualify (so a self-test never reaches a real
// controller); otherwise a unicast IPv4 address that is none of the local
// ones and none of 0.0.0.0, 2.255.255.255, 255.255.255.255.
bool isUsableControllerAddress(const QString& text);
bool isUsableControllerAddress(const QString& text, bool simulator, const QList<QHostAddress>& localAddresses);
// The controller of a reply: the address field when usable, else the
// datagram's sender (an IPv4-mapped sender as its IPv4 text); empty when
// neither qualifies.
QString controllerAddressOf(const QString& claimed, const QHostAddress& sender);

// Binds a discovery socket on a free port: 127.0.0.1 in simulator mode;
// otherwise the configured bind address, falling back to any IPv4 address.
bool bindDiscoverySocket(QUdpSocket* socket, QString* error);
// A discovery socket, child of owner, bound by bindDiscoverySocket, its
// readyRead going to onReadyRead; null, with the bind error, when no bind
// succeeds. In simulator mode "<purpose> discovery bound" is logged with the
// address and port (purpose null: nothing).
QUdpSocket* openDiscoverySocket(
    QObject* owner, const char* purpose, QString* error, const std::function<void()>& onReadyRead);
// Reads the next pending datagram with its sender; false when the read fails.
bool readPendingDatagram(QUdpSocket* socket, QByteArray* datagram, QHostAddress* sender, quint16* port = nullptr);

// One write of a poll: from the local address source (null: through the
// discovery socket as it is bound) to target, port 6454.
struct PollWrite
{
    QHostAddress source;
    QHostAddress target;
};
// The writes for the interface entries (running, non-loopback, restricted
// to the bind list when one is set): per entry its directed broadcast, which
// is what reaches that interface, and the limited broadcast from its address
// (which leaves by the routing table); finally the limited broadcast through
// the discovery socket. In simulator mode exactly one write, to 127.0.0.1.
QList<PollWrite> pollWrites(const QList<Ipv4InterfaceEntry>& entries, bool simulator);
// Writes packet for every entry of pollWrites over this machine's
// interfaces: the writes with a source through socketFor(source) (a socket
// bound to that address on a free port, kept by the window so that replies
// to it are read; null skips the address), the others through socket.
// Write errors are ignored.
void sendPollOnAllInterfaces(QUdpSocket* socket, const QByteArray& packet,
    const std::function<QUdpSocket*(const QHostAddress& source)>& socketFor);

// --- shared formatting ---
// "%1 B" below 1024, "%1 KB" (one decimal) up to 1048575, else "%1 MB"
// (two decimals).
QString formatSize(quint32 bytes);
// "yyyy-MM-dd HH:mm:ss" of the FAT date and time; "Unknown" (catalogue) when
// both are 0.
QString formatFatDateTime(const ControllerSlotEntry& entry);
// "%1.rgb" with the slot in three digits.
QString slotFileName(int slot);
// The whole-task percentage of a transfer at bytes of total in file
// currentFileIndex (from 1) of totalFiles.
int overallProgress(qint64 bytes, qint64 total, int currentFileIndex, int totalFiles);
// The slot a local file's name gives, 0 when the name is refused.
// File manager: ends with ".rgb" (any case), longer than 6 characters, the
// first three characters a number 1..32 ("005 stage.rgb" is slot 5).
int fileManagerSlotFromName(const QString& fileName);
// RGB upload: exactly three digits and ".rgb" (any case), 1..32.
int rgbUploadSlotFromName(const QString& fileName);

} // namespace controller_discovery

namespace controller_discovery {
// A text of the windows' catalogue (context "Revudazede").
QString uiText(const char* source);
// The UI language is Chinese (topLevel()->language == 1); English otherwise
// and without a TopLevel.
bool chineseUi();
// Runs the event loop for ms milliseconds in slices (up to sliceMs of
// events, then a short sleep), so queued signals and sockets are served
// while a self-test waits. Returns early once done() holds (when given).
bool pumpEvents(int ms, const std::function<bool()>& done = {}, int sleepMs = 20);
// The style sheet's hover and pressed colours of an accent: "#ff9f5c" and
// "#d9671e" in sheet replaced by the theme's hover and pressed shades of
// the accent; "@ACCENT_FG@" by the theme's colour for text on the accent.
QString replaceButtonShades(QString sheet, const QString& accent);
// On a new application style (QEvent::StyleChange) the window's own sheet
// is built again with apply, after the theme switch has finished when one
// is under way; nothing while guard is set (apply's own sheet change).
void followStyleChange(QWidget* window, QEvent* event, bool guard, const std::function<void()>& apply);
// Sets a status label's dynamic property "error" and re-polishes it, so the
// window's [error="true"] rule takes effect.
void setErrorProperty(QLabel* label, bool error);
// The frame of the controller windows: object name, not modal, a styled
// background, and one content widget (returned) filling the window without
// margins.
QWidget* buildWindowFrame(QDialog* dialog, const char* objectName, const char* contentName);
// The rounded chrome with a close button, installed over the finished
// layout (its title bar goes on top).
void installWindowChrome(QDialog* dialog, bool showMinimize, bool resizable);
// Ends a transfer thread when its window goes: asks the worker to stop
// (its requestStop slot), waits at most waitMs, and otherwise leaves the
// thread and the worker running, detached from the window and leaked (never
// freed), with a log line.
void stopWorkerThread(QThread* thread, QObject* worker, int waitMs, const char* what);
} // namespace controller_discovery
