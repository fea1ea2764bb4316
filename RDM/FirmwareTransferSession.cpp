#include "FirmwareTransferSession.h"
#include "UiLanguageText.h"

#include "AesCipher.h"
#include "ControllerIdentity.h"
#include "UpdateSettings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>

#include <cstring>


const char* const kFirmwarePacketKey = "QuillBrookfen_ovx!!%$PanelSketch";

QByteArray firmwarePacketKey()
{
    const QString custom = loadUpdateSettings().firmwarePacketKey;
    return custom.isEmpty() ? QByteArray(kFirmwarePacketKey) : custom.toLatin1();
}

QByteArray buildFirmwarePacket(int family, int subCommand, const QString& ip)
{
    QByteArray d(19, '\0');
    d.replace(0, 8, QByteArray("Art-Net\0", 8));
    d[8] = char(family);
    d[9] = char(subCommand);
    const QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.size() == 4)
        for (int i = 0; i < 4; ++i)
            d[10 + i] = char(parts.at(i).toInt() & 0xFF);
    return d;
}

QString upgradeErrorText(int code)
{
    switch (code) {
    case 1:
        return QCoreApplication::translate("QObject", "产品型号不匹配。");
    case 2:
        return QCoreApplication::translate("QObject", "硬件版本不匹配。");
    case 3:
        return QCoreApplication::translate("QObject", "产品型号和硬件版本都不匹配。");
    case 4:
        return QCoreApplication::translate("QObject", "设备拒绝升级请求。");
    case 5:
        return QCoreApplication::translate("QObject", "固件文件无效。");
    default:
        return QCoreApplication::translate("QObject", "控制器返回错误码 %1。").arg(code);
    }
}

QString firmwarePayloadProblem(int payloadSize)
{
    const int tail = payloadSize % FirmwareTransferSession::kBlockBytes;
    if (tail >= 1 && tail <= 15)
        return uiText("固件数据的最后一块只有 %1 字节（少于 16 字节），无法正确加密写入，已阻止升级。", "The last block of the firmware data holds only %1 bytes (fewer than 16) and cannot be encrypted correctly; the upgrade is blocked.").arg(tail);
    const qint64 blocks = (qint64(payloadSize) + FirmwareTransferSession::kBlockBytes - 1) / FirmwareTransferSession::kBlockBytes;
    if (blocks > 65535)
        return uiText("固件数据共 %1 块，超过 65535 块，无法写入，已阻止升级。", "The firmware data has %1 blocks, more than 65535, and cannot be written; the upgrade is blocked.").arg(blocks);
    return QString();
}

FirmwareTransferSession::FirmwareTransferSession(Host* host, TimerClock* clock, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_clock(clock ? clock : systemTimerClock())
    , m_packetKey(kFirmwarePacketKey)
{
    introRetryTimer = new ClockTimer(m_clock, this);
    introRetryTimer->setSingleShot(true);
    connect(introRetryTimer, &ClockTimer::timeout, this, &FirmwareTransferSession::onIntroRetryTimeout);
    ackTimer = new ClockTimer(m_clock, this);
    ackTimer->setSingleShot(true);
    connect(ackTimer, &ClockTimer::timeout, this, &FirmwareTransferSession::onAckTimeout);
    finalizeRetryTimer = new ClockTimer(m_clock, this);
    connect(finalizeRetryTimer, &ClockTimer::timeout, this, &FirmwareTransferSession::onFinalizeRetryTimeout);
    firstBlockTimer = new ClockTimer(m_clock, this);
    firstBlockTimer->setSingleShot(true);
    connect(firstBlockTimer, &ClockTimer::timeout, this, &FirmwareTransferSession::startFirstBlock);
}

void FirmwareTransferSession::logUpgrade(const QString& text) const
{
    qDebug().noquote() << QStringLiteral("[upgrade]") << text;
}

int FirmwareTransferSession::family() const
{
    return sessionPackage.header.size() > 5 && quint8(sessionPackage.header.at(5)) == 1 ? 0xBB : 0xBA;
}

QString FirmwareTransferSession::packageModel() const
{
    return decodeHeaderText(sessionPackage.header.constData() + 6, 20);
}

bool FirmwareTransferSession::fromTarget(const QString& senderIp, int replyFamily, const char* what) const
{
    if (m_target.isEmpty() || senderIp != m_target) {
        logUpgrade(QStringLiteral("ignore %1 from %2 (target %3)").arg(QLatin1String(what), senderIp, m_target));
        return false;
    }
    // A reply of the other family answers another image, not this transfer.
    if (replyFamily != family()) {
        logUpgrade(QStringLiteral("ignore %1 of family 0x%2 (session 0x%3)")
                       .arg(QLatin1String(what))
                       .arg(replyFamily, 2, 16, QLatin1Char('0'))
                       .arg(family(), 2, 16, QLatin1Char('0')));
        return false;
    }
    return true;
}

bool FirmwareTransferSession::beginUpgradeSession(const ParsedFwxPackage& package, const QString& sourceLabel)
{
    const QString ip = m_host->selectedControllerIp();
    if (ip.isEmpty()) {
        m_host->setUpgradeState(UpgradeStates::Idle, QString());
        m_host->showStatus(uiText("请输入有效的控制器 IP。", "Enter a valid controller IP."), true);
        return false;
    }
    const QString model = decodeHeaderText(package.header.constData() + 6, 20);
    const QString confirmed = m_host->confirmedModelOfSelectedController();
    if (!model.isEmpty() && !confirmed.isEmpty() && !controllerModelsMatch(confirmed, model)) {
        m_host->setUpgradeState(UpgradeStates::Idle, QString());
        logUpgrade(QStringLiteral("block before intro: package=%1 confirmed=%2").arg(model, confirmed));
        m_host->showStatus(uiText("固件包型号 %1 与控制器型号 %2 不一致，已阻止写入。", "The package's model %1 differs from the controller's model %2; writing blocked.").arg(model, confirmed), true);
        return false;
    }
    const QString problem = firmwarePayloadProblem(package.payload.size());
    if (package.payload.isEmpty() || !problem.isEmpty()) {
        m_host->setUpgradeState(UpgradeStates::Idle, QString());
        m_host->showStatus(problem.isEmpty() ? QStringLiteral("Firmware payload is empty.") : problem, true);
        return false;
    }
    // Nothing is written before the user has seen what goes where.
    const QString question =
        uiText("确认向控制器 %1 写入固件？\n控制器型号：%2\n固件包：%3（%4）\n固件版本：%5  硬件版本：%6\nMD5：%7\n来源：%8", "Write the firmware to controller %1?\nController model: %2\nPackage: %3 (%4)\nFirmware version: %5  Hardware version: %6\nMD5: %7\nSource: %8")
            .arg(ip, confirmed.isEmpty() ? uiText("未确认", "not confirmed") : confirmed, model,
                 quint8(package.header.at(5)) == 1 ? QStringLiteral("Bootloader") : QStringLiteral("App"),
                 formatFirmwareVersion(quint8(package.header.at(26)), quint8(package.header.at(27))),
                 formatFirmwareVersion(quint8(package.header.at(28)), quint8(package.header.at(29))),
                 QString::fromLatin1(QCryptographicHash::hash(package.payload, QCryptographicHash::Md5).toHex()),
                 sourceLabel);
    if (!m_host->confirmFlash(question)) {
        m_host->setUpgradeState(UpgradeStates::Idle, QString());
        m_host->showStatus(uiText("已取消升级。", "Upgrade cancelled."), false);
        return false;
    }

    m_target = ip;
    sessionPackage = package;
    transferData = package.payload;
    blocksSent = nextOffset = 0;
    totalBlocks = qMax(1, (transferData.size() + kBlockBytes - 1) / kBlockBytes);
    blockRetries = ackCount = totalRetries = finalizeAttempts = introAttempts = 0;
    finalizing = awaitingBoot = transferStarted = false;
    inFlightOffset = -1;
    inFlightLength = 0;
    introRetryTimer->stop();
    ackTimer->stop();
    finalizeRetryTimer->stop();
    firstBlockTimer->stop();
    m_host->resetProgressBar();
    sessionStart = m_clock->nowMs();
    bootWaitStart = -1;
    finalizeStart = -1;
    logUpgrade(QStringLiteral("session begin ip=%1 confirmed=%2 package=%3 family=0x%4 size=%5 blocks=%6")
                   .arg(ip, confirmed.isEmpty() ? QStringLiteral("<unconfirmed>") : confirmed, model)
                   .arg(family(), 0, 16)
                   .arg(transferData.size())
                   .arg(totalBlocks));
    m_host->setUpgradeState(UpgradeStates::Transferring, uiText("%1已就绪，正在请求控制器进入升级模式...", "%1 ready; asking the controller to enter upgrade mode...").arg(sourceLabel));
    sendIntroPacket();
    introRetryTimer->start(1500);
    return true;
}

void FirmwareTransferSession::sendIntroPacket()
{
    QByteArray d = buildFirmwarePacket(family(), 0xB0, m_target);
    d.resize(47);
    const QByteArray& h = sessionPackage.header;
    d.replace(14, 2, h.mid(28, 2));
    d.replace(16, 2, h.mid(26, 2));
    d.replace(18, 20, h.mid(6, 20));
    d.replace(38, 8, h.mid(30, 8));
    d[46] = 0;
    m_host->sendDatagram(d, m_target);
}

void FirmwareTransferSession::onIntroRetryTimeout()
{
    if (m_host->upgradeState() != UpgradeStates::Transferring || transferStarted)
        return;
    if (elapsed(sessionStart) > kIntroLimitMs) {
        endUpgradeSession(false, uiText("等待控制器进入升级模式超时（%1 秒）。请确认设备在线后重试。", "The controller did not enter upgrade mode in time (%1 s); the upgrade failed. Check that the device is online and try again.").arg(45));
        return;
    }
    ++introAttempts;
    const int interval = bootWaitStart < 0 ? 1500 : (elapsed(bootWaitStart) <= 4999 ? 400 : 1200);
    m_host->showStatus((awaitingBoot ? uiText("控制器升级模式就绪中，正在重新请求开始传输...（第 %1 次）", "The controller is getting ready for the upgrade; asking again to start the transfer... (try %1)")
                                     : uiText("正在重新请求控制器进入升级模式...（第 %1 次）", "Asking the controller again to enter upgrade mode... (try %1)"))
                           .arg(introAttempts),
                       false);
    logUpgrade(QStringLiteral("intro retry %1 interval=%2 awaitingBoot=%3")
                   .arg(introAttempts)
                   .arg(interval)
                   .arg(awaitingBoot ? 1 : 0));
    sendIntroPacket();
    introRetryTimer->start(interval);
}

void FirmwareTransferSession::onUpgradeJumpResult(const QString& senderIp, int code, int replyFamily)
{
    const int state = m_host->upgradeState();
    if (state == UpgradeStates::Idle) {
        logUpgrade(QStringLiteral("ignore 0x0D in idle code=%1").arg(code));
        return;
    }
    if (state < UpgradeStates::Transferring || !fromTarget(senderIp, replyFamily, "0x0D"))
        return;
    if (code != 0) {
        endUpgradeSession(false, upgradeErrorText(code));
        return;
    }
    if (state == UpgradeStates::Verifying) {
        m_host->showStatus(uiText("控制器正在重启，等待完成确认...", "The controller is restarting; waiting for its confirmation..."), false);
        return;
    }
    if (state == UpgradeStates::Transferring && !transferStarted) {
        const QString model = packageModel();
        m_host->markSelectedControllerBootMode(false);
        if (!model.isEmpty())
            storeConfirmedModel(model, QStringLiteral("app-validated"));
        awaitingBoot = true;
        if (bootWaitStart < 0)
            bootWaitStart = m_clock->nowMs();
        m_host->showStatus(uiText("控制器正在进入升级模式，等待重启后继续...", "The controller is entering upgrade mode; going on after its restart..."), false);
        logUpgrade(QStringLiteral("app accepted intro model=%1, fast intro retry").arg(model));
        introRetryTimer->start(400);
    }
}

void FirmwareTransferSession::onUpgradeStartTransfer(const QString& senderIp, int replyFamily)
{
    if (m_host->upgradeState() != UpgradeStates::Transferring || transferStarted || !fromTarget(senderIp, replyFamily, "0x0B"))
        return;
    introRetryTimer->stop();
    introAttempts = 0;
    awaitingBoot = false;
    m_host->markSelectedControllerBootMode(true);
    const QString confirmed = m_host->confirmedModelOfSelectedController();
    const QString model = packageModel();
    if (confirmed.isEmpty()) {
        blockUnconfirmedBootloader();
        return;
    }
    if (!model.isEmpty() && !controllerModelsMatch(confirmed, model)) {
        logUpgrade(QStringLiteral("block: bootloader model=%1 package=%2").arg(confirmed, model));
        endUpgradeSession(false, uiText("固件包型号 %1 与控制器记录型号 %2 不一致，已阻止写入。", "The package's model %1 differs from the controller's recorded model %2; writing blocked.").arg(model, confirmed));
        return;
    }
    transferStarted = true;
    bootWaitStart = -1;
    sessionStart = m_clock->nowMs();
    storeConfirmedModel(confirmed, QStringLiteral("boot-mode"));
    logUpgrade(QStringLiteral("start transfer model=%1 package=%2 blocks=%3").arg(confirmed, model).arg(totalBlocks));
    m_host->showStatus(uiText("控制器已就绪，正在准备写入...", "The controller is ready; preparing to write..."), false);
    firstBlockTimer->start(1500);
}

void FirmwareTransferSession::startFirstBlock()
{
    if (m_host->upgradeState() == UpgradeStates::Transferring && transferStarted && blocksSent == 0)
        sendNextBlock();
}

void FirmwareTransferSession::blockUnconfirmedBootloader()
{
    logUpgrade(QStringLiteral("block: bootloader without confirmed model; no data sent"));
    endUpgradeSession(false, uiText("控制器处于 Bootloader 模式，无法确认实际型号，已阻止写入任何数据。", "The controller is in Bootloader mode and its real model cannot be confirmed; writing blocked, no data written."));
    QString model;
    if (m_host->confirmControllerModel(model) && !model.trimmed().isEmpty()) {
        storeConfirmedModel(model, QStringLiteral("user-confirmed"));
        m_host->matchCatalogueToController(true);
        m_host->showStatus(uiText("已记录控制器型号 %1，请重新选择对应固件后再升级。", "Recorded controller model %1; select the matching firmware again and upgrade.").arg(model.trimmed()), false);
    }
}

void FirmwareTransferSession::sendNextBlock()
{
    const int offset = nextOffset;
    if (offset >= transferData.size()) {
        enterFinalize();
        return;
    }
    const int n = qMin(kBlockBytes, transferData.size() - offset);
    inFlightOffset = offset;
    const int percent = qBound(0, blocksSent * 100 / qMax(totalBlocks, 1), 99);
    sendDataBlock(offset, percent, totalBlocks);
    inFlightLength = n;
    nextOffset += n;
    ++blocksSent;
    m_host->setProgressValue(qBound(1, blocksSent * 100 / qMax(totalBlocks, 1), 99));
    const bool last = nextOffset >= transferData.size();
    if (blocksSent == 1 || blocksSent % 64 == 0 || last) {
        m_host->showStatus(blocksSent == 1
                               ? uiText("正在写入首块数据，控制器可能需要先擦除 Flash，请稍候...", "Writing the first block; the controller may erase its flash first, please wait...")
                               : uiText("正在传输固件 %1/%2 块...", "Transferring firmware block %1/%2...").arg(blocksSent).arg(totalBlocks),
                           false);
        logUpgrade(QStringLiteral("tx block %1/%2 offset=%3 len=%4 percent=%5")
                       .arg(blocksSent)
                       .arg(totalBlocks)
                       .arg(offset)
                       .arg(n)
                       .arg(percent));
    }
    ackTimer->start(blocksSent == 1 ? 8000 : 3000);
    if (last)
        m_host->setUpgradeState(UpgradeStates::Verifying, uiText("数据发送完成，等待控制器校验...", "All data sent; waiting for the controller's check..."));
}

void FirmwareTransferSession::sendDataBlock(int offset, int percent, int blockCount)
{
    if (offset < 0 || offset >= transferData.size())
        return;
    QByteArray chunk = transferData.mid(offset, kBlockBytes);
    const int n = chunk.size();
    const int k = qMin(n, 16);
    uint8_t block[16] = {};
    std::memcpy(block, chunk.constData(), size_t(k));
    uint8_t cipher[16];
    AesCipher::encrypt256(m_packetKey.constData(), m_packetKey.size(), block, cipher);
    std::memcpy(chunk.data(), cipher, size_t(k));
    QByteArray d = buildFirmwarePacket(family(), 0xB1, m_target);
    d[14] = char(qBound(0, percent, 99));
    d[15] = char((n >> 8) & 0xFF);
    d[16] = char(n & 0xFF);
    d[17] = char((blockCount >> 8) & 0xFF);
    d[18] = char(blockCount & 0xFF);
    d.append(chunk);
    m_host->sendDatagram(d, m_target);
}

void FirmwareTransferSession::onUpgradeContinueTransfer(const QString& senderIp, int replyFamily)
{
    if (!fromTarget(senderIp, replyFamily, "0x1B"))
        return;
    if (inFlightOffset < 0) {
        logUpgrade(QStringLiteral("ignore unexpected 0x1B (no block in flight)"));
        return;
    }
    ackTimer->stop();
    inFlightOffset = -1;
    inFlightLength = 0;
    blockRetries = 0;
    ++ackCount;
    const int state = m_host->upgradeState();
    if (state == UpgradeStates::Transferring)
        sendNextBlock();
    else if (state == UpgradeStates::Verifying && !finalizing)
        enterFinalize();
}

void FirmwareTransferSession::onAckTimeout()
{
    const int state = m_host->upgradeState();
    if ((state != UpgradeStates::Transferring && state != UpgradeStates::Verifying) || inFlightOffset < 0)
        return;
    const int blockNumber = qMax(blocksSent, 1);
    if (blockRetries > 1) {
        logUpgrade(QStringLiteral("ack timeout exhausted block=%1 offset=%2").arg(blockNumber).arg(inFlightOffset));
        endUpgradeSession(false,
                          uiText("控制器未确认第 %1 块数据，升级已中止。请确认设备在线后重试。", "The controller did not confirm block %1; the upgrade was aborted. Check that the device is online and try again.").arg(blockNumber));
        return;
    }
    ++blockRetries;
    ++totalRetries;
    const int percent = qBound(0, (blocksSent - 1) * 100 / qMax(totalBlocks, 1), 99);
    logUpgrade(QStringLiteral("ack timeout block=%1 retry=%2/%3 offset=%4")
                   .arg(blockNumber)
                   .arg(blockRetries)
                   .arg(2)
                   .arg(inFlightOffset));
    m_host->showStatus(
        uiText("控制器未确认第 %1 块，正在重发（%2/%3）...", "The controller did not confirm block %1; sending it again (%2/%3)...").arg(blockNumber).arg(blockRetries).arg(2), false);
    sendDataBlock(inFlightOffset, percent, totalBlocks);
    ackTimer->start(3000);
}

void FirmwareTransferSession::enterFinalize()
{
    finalizing = true;
    inFlightOffset = -1;
    inFlightLength = 0;
    ackTimer->stop();
    finalizeStart = m_clock->nowMs();
    finalizeAttempts = 0;
    sendFinalizePacket();
    m_host->setProgressValue(99);
    m_host->showStatus(uiText("已发送校验包，等待控制器完成升级...", "Check packet sent; waiting for the controller to finish the upgrade..."), false);
    finalizeRetryTimer->start(2000);
}

void FirmwareTransferSession::sendFinalizePacket()
{
    QByteArray d = buildFirmwarePacket(family(), 0xBE, m_target);
    d.resize(52);
    for (int i = 14; i < 20; ++i)
        d[i] = 0;
    d.replace(20, 32, sessionPackage.header.mid(39, 32));
    m_host->sendDatagram(d, m_target);
    logUpgrade(QStringLiteral("tx finalize attempt=%1").arg(finalizeAttempts));
}

void FirmwareTransferSession::onFinalizeRetryTimeout()
{
    if (m_host->upgradeState() != UpgradeStates::Verifying || !finalizing)
        return;
    if (elapsed(finalizeStart) > kFinalizeLimitMs) {
        finalizeRetryTimer->stop();
        endUpgradeSession(false, uiText("控制器未回传校验结果，升级已中止。请确认设备在线后重试。", "The controller sent no check result; the upgrade was aborted. Check that the device is online and try again."));
        return;
    }
    ++finalizeAttempts;
    logUpgrade(QStringLiteral("finalize retry attempt=%1").arg(finalizeAttempts));
    sendFinalizePacket();
    m_host->showStatus(uiText("等待控制器校验结果，正在重发校验包（%1）...", "Waiting for the controller's check result; sending the check packet again (%1)...").arg(finalizeAttempts), false);
}

void FirmwareTransferSession::onUpgradeFinished(const QString& senderIp, int replyFamily)
{
    const int state = m_host->upgradeState();
    // Success only once every block is acknowledged and the digest was sent.
    if (state != UpgradeStates::Verifying || !finalizing) {
        logUpgrade(QStringLiteral("ignore 0xEB outside finish wait, state=%1").arg(state));
        return;
    }
    if (!fromTarget(senderIp, replyFamily, "0xEB"))
        return;
    const QString model = packageModel();
    if (!model.isEmpty())
        storeConfirmedModel(model, QStringLiteral("upgrade-success"));
    m_host->markSelectedControllerBootMode(false);
    endUpgradeSession(true, uiText("控制器升级完成。", "Controller upgrade complete."));
}

void FirmwareTransferSession::onUpgradeError(const QString& senderIp, int code, int replyFamily)
{
    const int state = m_host->upgradeState();
    if (state == UpgradeStates::Idle) {
        logUpgrade(QStringLiteral("ignore upgrade error in idle code=%1").arg(code));
        return;
    }
    if (state < UpgradeStates::Transferring || !fromTarget(senderIp, replyFamily, "error"))
        return;
    endUpgradeSession(false, upgradeErrorText(code));
}

void FirmwareTransferSession::endUpgradeSession(bool success, const QString& message)
{
    const int state = m_host->upgradeState();
    introRetryTimer->stop();
    introAttempts = 0;
    ackTimer->stop();
    finalizeRetryTimer->stop();
    firstBlockTimer->stop();
    m_host->resetProgressBar();
    m_host->setProgressValue(success ? 100 : 0);
    if (state != UpgradeStates::Idle)
        logUpgrade(QStringLiteral("session end success=%1 blocks=%2 acks=%3 retries=%4 elapsedMs=%5 msg=%6")
                       .arg(success ? 1 : 0)
                       .arg(blocksSent)
                       .arg(ackCount)
                       .arg(totalRetries)
                       .arg(elapsed(sessionStart))
                       .arg(message));
    transferData.clear();
    inFlightOffset = -1;
    inFlightLength = 0;
    finalizing = awaitingBoot = transferStarted = false;
    blockRetries = finalizeAttempts = 0;
    sessionPackage = ParsedFwxPackage();
    m_host->setUpgradeState(UpgradeStates::Idle, QString());
    m_host->showStatus(message, !success);
}

void FirmwareTransferSession::storeConfirmedModel(const QString& model, const QString& source)
{
    const QString m = model.trimmed();
    if (m.isEmpty())
        return;
    const QStringList macs = m_host->selectedControllerMacs();
    if (macs.isEmpty()) {
        const QString ip = m_host->selectedControllerIp();
        if (!ip.isEmpty()) {
            sessionModelByIp.insert(ip, m);
            logUpgrade(QStringLiteral("identity stored in session model=%1 source=%2 ip=%3 (no mac)").arg(m, source, ip));
        }
        return;
    }
    saveControllerIdentity(macs, m, source, m_identityStore);
    m_host->refreshModelLabels();
    logUpgrade(QStringLiteral("identity stored model=%1 source=%2 macs=%3").arg(m, source, macs.join(QLatin1Char(','))));
}
