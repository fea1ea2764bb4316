#include "ControllerDiscovery.h"

#include "BindSettings.h"
#include "ControllerReply.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkInterface>
#include <QUdpSocket>

namespace controller_discovery {

namespace {

const char kArtNetId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', '\0'};

QByteArray artNetHead(int size, quint8 opLow, quint8 opHigh)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < 8; ++i)
        out[i] = kArtNetId[i];
    out[8] = char(opLow);
    out[9] = char(opHigh);
    out[10] = 0x00; // protocol version 14, high byte first
    out[11] = 0x0E;
    return out;
}

} // namespace

QByteArray artPollPacket()
{
    QByteArray out = artNetHead(14, 0x00, 0x20);
    out[12] = 0x02; // reply on change
    out[13] = 0x10; // diagnostics priority
    return out;
}

QByteArray discoveryPollPacket()
{
    QByteArray out = artPollPacket();
    out.append(QByteArray(11, '\0'));
    out[21] = 0x64;
    out[24] = 0x54;
    return out;
}

QByteArray todRequestPacket()
{
    QByteArray out = artNetHead(22, 0x00, 0x80);
    out[18] = 0x64;
    out[21] = 0x54;
    return out;
}

void sendDiscoveryPair(QUdpSocket* socket, const QHostAddress& address)
{
    if (!socket)
        return;
    socket->writeDatagram(discoveryPollPacket(), address, kArtNetPort);
    socket->writeDatagram(todRequestPacket(), address, kArtNetPort);
}

quint32 readBigEndianUInt32(const QByteArray& bytes, int offset)
{
    return readBigEndian32(bytes, offset);
}

QString artPollReplyAddress(const QByteArray& d)
{
    if (d.size() < 14 || !d.startsWith(QByteArray(kArtNetId, 8)))
        return QString();
    if (quint8(d.at(8)) != 0x00 || quint8(d.at(9)) != 0x21)
        return QString();
    return ipv4TextAt(d, 10);
}

bool simulatorMode()
{
    return qEnvironmentVariable("REVUDAZEDE_AUTOMATION_SIMULATOR") == QLatin1String("1");
}

QList<QHostAddress> localInterfaceAddresses()
{
    QList<QHostAddress> out;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        if (!i.isValid())
            continue;
        for (const QNetworkAddressEntry& e : i.addressEntries())
            out.append(e.ip());
    }
    return out;
}

bool isUsableControllerAddress(const QString& text, bool simulator, const QList<QHostAddress>& localAddresses)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String("-"))
        return false;
    QHostAddress address;
    if (!address.setAddress(t) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    if (simulator)
        return address.isLoopback();
    const quint32 v = address.toIPv4Address();
    if (address.isNull() || address.isLoopback() || address.isMulticast() || v == 0 || v == 0xFFFFFFFFu
        || v == 0x02FFFFFFu)
        return false;
    for (const QHostAddress& local : localAddresses) {
        if (local.protocol() == QAbstractSocket::IPv4Protocol && local.toIPv4Address() == v)
            return false;
    }
    return true;
}

bool isUsableControllerAddress(const QString& text)
{
    const bool simulator = simulatorMode();
    return isUsableControllerAddress(text, simulator, simulator ? QList<QHostAddress>() : localInterfaceAddresses());
}

QString controllerAddressOf(const QString& claimed, const QHostAddress& sender)
{
    if (isUsableControllerAddress(claimed))
        return claimed.trimmed();
    QString s = senderIpv4Text(sender);
    if (s.isEmpty()) {
        s = sender.toString();
        if (s.startsWith(QLatin1String("::ffff:")))
            s = s.mid(7);
    }
    return isUsableControllerAddress(s) ? s : QString();
}

bool bindDiscoverySocket(QUdpSocket* socket, QString* error)
{
    const auto flags = QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint;
    bool ok = false;
    if (simulatorMode()) {
        ok = socket->bind(QHostAddress(QHostAddress::LocalHost), 0, flags);
    } else {
        const QString b = loadUdpBindIpv4().trimmed();
        if (!b.isEmpty())
            ok = socket->bind(QHostAddress(b), 0, flags);
        if (!ok)
            ok = socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0, flags);
    }
    if (!ok && error)
        *error = socket->errorString();
    return ok;
}

QUdpSocket* openDiscoverySocket(
    QObject* owner, const char* purpose, QString* error, const std::function<void()>& onReadyRead)
{
    auto* socket = new QUdpSocket(owner);
    if (!bindDiscoverySocket(socket, error)) {
        socket->deleteLater();
        return nullptr;
    }
    if (purpose && simulatorMode())
        qDebug().noquote() << purpose << "discovery bound" << socket->localAddress().toString() << socket->localPort();
    QObject::connect(socket, &QUdpSocket::readyRead, owner, onReadyRead);
    return socket;
}

bool readPendingDatagram(QUdpSocket* socket, QByteArray* datagram, QHostAddress* sender, quint16* port)
{
    QByteArray d(int(qMax<qint64>(0, socket->pendingDatagramSize())), '\0');
    const qint64 n = socket->readDatagram(d.data(), d.size(), sender, port);
    if (n < 0)
        return false;
    d.truncate(int(n));
    *datagram = d;
    return true;
}

QList<PollWrite> pollWrites(const QList<Ipv4InterfaceEntry>& entries, bool simulator)
{
    if (simulator)
        return {{QHostAddress(), QHostAddress(QHostAddress::LocalHost)}};
    QList<PollWrite> out;
    const QHostAddress limited(QHostAddress::Broadcast);
    for (const Ipv4InterfaceEntry& e : entries) {
        const QHostAddress source(e.ip);
        if (!e.broadcast.isNull())
            out.append({source, e.broadcast});
        out.append({source, limited});
    }
    out.append({QHostAddress(), limited});
    return out;
}

void sendPollOnAllInterfaces(QUdpSocket* socket, const QByteArray& packet,
    const std::function<QUdpSocket*(const QHostAddress& source)>& socketFor)
{
    if (!socket)
        return;
    const bool simulator = simulatorMode();
    const QList<Ipv4InterfaceEntry> entries = simulator
        ? QList<Ipv4InterfaceEntry>()
        : collectIpv4InterfaceEntries(systemLocalInterfaces(), true, loadUdpBindIpv4List(), false);
    for (const PollWrite& w : pollWrites(entries, simulator)) {
        QUdpSocket* through = w.source.isNull() ? socket : (socketFor ? socketFor(w.source) : nullptr);
        if (through)
            through->writeDatagram(packet, w.target, kArtNetPort);
    }
}

QString formatSize(quint32 n)
{
    if (n < 1024)
        return QStringLiteral("%1 B").arg(n);
    if (n <= 1048575)
        return QStringLiteral("%1 KB").arg(double(n) / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(double(n) / 1048576.0, 0, 'f', 2);
}

QString formatFatDateTime(const ControllerSlotEntry& e)
{
    const quint32 v = quint32(e.fatDate) | (quint32(e.fatTime) << 16);
    if (v == 0)
        return QCoreApplication::translate("Revudazede", "Unknown");
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg((e.fatDate >> 9) + 1980, 4, 10, QLatin1Char('0'))
        .arg(two((e.fatDate >> 5) & 15), two(e.fatDate & 31), two(e.fatTime >> 11), two((e.fatTime >> 5) & 63),
            two((e.fatTime & 31) * 2));
}

QString slotFileName(int slot)
{
    return QStringLiteral("%1.rgb").arg(slot, 3, 10, QLatin1Char('0'));
}

int overallProgress(qint64 bytes, qint64 total, int currentFileIndex, int totalFiles)
{
    const int filePercent = total > 0 ? int(qBound<qint64>(0, bytes * 100 / total, 100)) : 0;
    if (totalFiles <= 0)
        return filePercent;
    return qBound(0, ((currentFileIndex - 1) * 100 + filePercent) / totalFiles, 100);
}

int fileManagerSlotFromName(const QString& name)
{
    if (!name.endsWith(QLatin1String(".rgb"), Qt::CaseInsensitive) || name.size() <= 6)
        return 0;
    bool ok = false;
    const int slot = name.left(3).toInt(&ok, 10);
    return ok && slot >= 1 && slot <= 32 ? slot : 0;
}

int rgbUploadSlotFromName(const QString& name)
{
    if (name.size() != 7 || !name.endsWith(QLatin1String(".rgb"), Qt::CaseInsensitive))
        return 0;
    for (int i = 0; i < 3; ++i) {
        if (name.at(i) < QLatin1Char('0') || name.at(i) > QLatin1Char('9'))
            return 0;
    }
    const int slot = name.left(3).toInt();
    return slot >= 1 && slot <= 32 ? slot : 0;
}

} // namespace controller_discovery

#include "ThemeManager.h"
#include "TopLevel.h"
#include "WindowChrome.h"

#include <QElapsedTimer>
#include <QColor>
#include <QDebug>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>
#include <QThread>

namespace controller_discovery {

QString uiText(const char* source)
{
    return QCoreApplication::translate("Revudazede", source);
}

bool chineseUi()
{
    TopLevel* top = topLevel();
    return top && top->language == 1;
}

bool pumpEvents(int ms, const std::function<bool()>& done, int sleepMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (done && done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (done && done())
            return true;
        QThread::msleep(quint32(sleepMs));
    }
    return done && done();
}

QString replaceButtonShades(QString sheet, const QString& accent)
{
    sheet.replace(QLatin1String("#ff9f5c"), ThemeManager::accentHoverColor(accent));
    sheet.replace(QLatin1String("#d9671e"), ThemeManager::accentPressedColor(accent));
    // Text on the accent in the theme's colour for it: white on the orange
    // accent reads at 2.35 : 1.
    sheet.replace(QLatin1String("@ACCENT_FG@"), ThemeManager::accentForegroundColor());
    return sheet;
}

void followStyleChange(QWidget* window, QEvent* event, bool guard, const std::function<void()>& apply)
{
    if (event->type() != QEvent::StyleChange || guard)
        return;
    if (ThemeManager::isApplyingTheme())
        QTimer::singleShot(0, window, apply);
    else
        apply();
}

void setErrorProperty(QLabel* label, bool error)
{
    label->setProperty("error", error);
    label->style()->unpolish(label);
    label->style()->polish(label);
}

QWidget* buildWindowFrame(QDialog* dialog, const char* objectName, const char* contentName)
{
    dialog->setObjectName(QString::fromLatin1(objectName));
    dialog->setModal(false);
    dialog->setAutoFillBackground(true);
    dialog->setAttribute(Qt::WA_StyledBackground, true);
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* content = new QWidget(dialog);
    content->setObjectName(QString::fromLatin1(contentName));
    content->setAutoFillBackground(true);
    content->setAttribute(Qt::WA_StyledBackground, true);
    outer->addWidget(content);
    return content;
}

void installWindowChrome(QDialog* dialog, bool showMinimize, bool resizable)
{
    dialog->setProperty("RevudazedeWindowChromeRoundedMask", true);
    WindowChrome::Options options;
    options.showMinimize = showMinimize;
    options.showMaximize = false;
    options.showClose = true;
    options.resizable = resizable;
    options.nativeResize = true;
    options.titleBarHeight = 32;
    WindowChrome::install(dialog, options);
}

void stopWorkerThread(QThread* thread, QObject* worker, int waitMs, const char* what)
{
    if (!thread)
        return;
    if (worker)
        QMetaObject::invokeMethod(worker, "requestStop", Qt::DirectConnection);
    thread->quit();
    if (!thread->wait(quint32(qMax(0, waitMs)))) {
        // The worker and its thread stay alive, leaked: nothing the worker
        // may still touch is freed under it, the worker itself included.
        qWarning().noquote() << what << "did not stop in time; left running";
        if (worker)
            QObject::disconnect(thread, &QThread::finished, worker, nullptr);
        thread->setParent(nullptr);
    }
}

} // namespace controller_discovery
