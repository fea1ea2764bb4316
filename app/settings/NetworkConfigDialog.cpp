#include "NetworkConfigDialog.h"

#include "BindSettings.h"
#include "SettingsDialogFrame.h"
#include "TopLevel.h"
#include "UiLanguageText.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QNetworkInterface>
#include <QPushButton>
#include <QVBoxLayout>

QList<NetworkInterfaceDescription> systemNetworkInterfaces()
{
    QList<NetworkInterfaceDescription> out;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        NetworkInterfaceDescription d;
        d.humanName = i.humanReadableName();
        d.name = i.name();
        d.valid = i.isValid();
        d.up = i.flags().testFlag(QNetworkInterface::IsUp);
        d.running = i.flags().testFlag(QNetworkInterface::IsRunning);
        d.loopback = i.flags().testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry& e : i.addressEntries())
            d.addresses.append({e.ip(), e.broadcast(), e.prefixLength()});
        out.append(d);
    }
    return out;
}

QList<NetworkInterfaceEntry> networkInterfaceEntries(const QList<NetworkInterfaceDescription>& interfaces)
{
    QList<NetworkInterfaceEntry> out;
    for (const NetworkInterfaceDescription& i : interfaces) {
        if (!i.valid || !i.up || !i.running || i.loopback)
            continue;
        const QString name = i.humanName.isEmpty() ? i.name : i.humanName;
        for (const auto& a : i.addresses) {
            if (a.ip.protocol() != QAbstractSocket::IPv4Protocol || a.ip.isLoopback())
                continue;
            NetworkInterfaceEntry e;
            e.address = a.ip.toString();
            e.label = QStringLiteral("%1 — %2 /%3  broadcast %4")
                          .arg(name, e.address)
                          .arg(a.prefixLength)
                          .arg(a.broadcast.isNull() ? QStringLiteral("-") : a.broadcast.toString());
            out.append(e);
        }
    }
    return out;
}

NetworkConfigDialog::NetworkConfigDialog(QWidget* parent)
    : NetworkConfigDialog(InterfaceSource(), parent)
{
}

NetworkConfigDialog::NetworkConfigDialog(InterfaceSource source, QWidget* parent)
    : QDialog(parent)
    , m_source(source ? std::move(source) : InterfaceSource(&systemNetworkInterfaces))
{
    setObjectName(QStringLiteral("NetworkConfigDialog"));
    build();
    refillInterfaces();
    settings_dialog::installChrome(this);
    retranslateUi();
    applyThemeStyle();
    // Also when no catalogue was installed (which sends no language event).
    if (topLevel())
        connect(topLevel(), &TopLevel::LanguageChange, this, [this] { retranslateUi(); });
}

void NetworkConfigDialog::build()
{
    setMinimumWidth(520);
    setModal(false);
    const settings_dialog::Body body =
        settings_dialog::buildBody(this, "networkConfigContent", "networkConfigDivider", 10);
    QWidget* content = body.content;
    QVBoxLayout* column = body.column;
    m_intro = body.intro;

    m_udpGroup = new QGroupBox(content);
    auto* udp = new QVBoxLayout(m_udpGroup);
    udp->setSpacing(8);
    m_udpSubtitle = new QLabel(m_udpGroup);
    m_udpSubtitle->setObjectName(QStringLiteral("networkConfigSubtitle"));
    m_udpSubtitle->setWordWrap(true);
    udp->addWidget(m_udpSubtitle);
    m_list = new QListWidget(m_udpGroup);
    m_list->setMinimumHeight(96);
    m_list->setAlternatingRowColors(true);
    udp->addWidget(m_list);
    column->addWidget(m_udpGroup);

    m_aiGroup = new QGroupBox(content);
    auto* ai = new QVBoxLayout(m_aiGroup);
    ai->setSpacing(8);
    m_aiSubtitle = new QLabel(m_aiGroup);
    m_aiSubtitle->setObjectName(QStringLiteral("networkConfigSubtitle"));
    m_aiSubtitle->setWordWrap(true);
    ai->addWidget(m_aiSubtitle);
    m_aiHint = new QLabel(m_aiGroup);
    m_aiHint->setObjectName(QStringLiteral("networkConfigHint"));
    m_aiHint->setWordWrap(true);
    ai->addWidget(m_aiHint);
    m_aiCombo = new QComboBox(m_aiGroup);
    m_aiCombo->setMinimumContentsLength(42);
    m_aiCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ai->addWidget(m_aiCombo);
    column->addWidget(m_aiGroup);
    column->addStretch(1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(12);
    m_refresh = new QPushButton(content);
    bottom->addWidget(m_refresh);
    bottom->addStretch(1);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, content);
    bottom->addWidget(m_buttons);
    column->addLayout(bottom);

    connect(m_refresh, &QPushButton::clicked, this, &NetworkConfigDialog::refillInterfaces);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &NetworkConfigDialog::onAcceptClicked);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void NetworkConfigDialog::refillInterfaces()
{
    const QStringList stored = loadUdpBindIpv4List();
    const QString ai = loadAiBindIpv4();
    const QList<NetworkInterfaceEntry> entries = networkInterfaceEntries(m_source());
    fillUdpInterfaceList(entries, stored);
    fillAiInterfaceCombo(entries, ai);
    retranslateUi();
}

void NetworkConfigDialog::fillUdpInterfaceList(const QList<NetworkInterfaceEntry>& entries, const QStringList& stored)
{
    m_list->clear();
    for (const NetworkInterfaceEntry& e : entries) {
        auto* item = new QListWidgetItem(e.label, m_list);
        item->setData(Qt::UserRole, e.address);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(stored.contains(e.address) ? Qt::Checked : Qt::Unchecked);
    }
    if (entries.isEmpty()) {
        auto* item = new QListWidgetItem(uiText("未检测到可用 IPv4 网卡", "No usable IPv4 NIC detected"), m_list);
        item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    }
}

void NetworkConfigDialog::fillAiInterfaceCombo(const QList<NetworkInterfaceEntry>& entries, const QString& stored)
{
    m_aiCombo->clear();
    m_aiCombo->addItem(uiText("系统默认（任意网卡）", "System Default (any NIC)"), QString());
    for (const NetworkInterfaceEntry& e : entries)
        m_aiCombo->addItem(e.label, e.address);
    const int i = m_aiCombo->findData(stored, Qt::UserRole, Qt::MatchExactly);
    m_aiCombo->setCurrentIndex(i >= 0 ? i : 0);
}

void NetworkConfigDialog::onAcceptClicked()
{
    QStringList chosen;
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem* item = m_list->item(i);
        if (item->checkState() == Qt::Checked)
            chosen.append(item->data(Qt::UserRole).toString().trimmed());
    }
    saveUdpBindIpv4List(chosen);
    saveAiBindIpv4(m_aiCombo->currentData().toString().trimmed());
    emit bindSettingsChanged();
    accept();
}

void NetworkConfigDialog::retranslateUi()
{
    setWindowTitle(uiText("网络配置", "Network Config"));
    m_intro->setText(uiText(
        "分别为「控制器 UDP」与「AI 联网」指定出站网卡；二者互不影响。本地 127.0.0.1 请求始终走系统路由。",
        "Assign outbound NICs for controller UDP and AI networking respectively; the two do not affect each other. "
        "Local 127.0.0.1 always uses system routing."));
    m_udpGroup->setTitle(uiText("控制器 / UDP（Art-Net）", "Controller / UDP (Art-Net)"));
    m_udpSubtitle->setText(uiText(
        "可为灯具控制器选择多个 UDP 出站网卡；不勾选时使用系统默认路由。跨网段控制器应勾选对应网段的本机 IPv4。",
        "Select one or more UDP outbound NICs for lighting controllers; uncheck to use system default routing. For "
        "cross-subnet controllers, select the local IPv4 on the corresponding subnet."));
    m_aiGroup->setTitle(uiText("AI 联网（HTTPS）", "AI Networking (HTTPS)"));
    m_aiSubtitle->setText(uiText(
        "DeepSeek、在线图片与图片搜索等对外 HTTPS 请求将优先从所选网卡出站（不含本机 Stable Diffusion）。",
        "Outbound HTTPS requests (DeepSeek, online images, image search) will prefer the selected NIC (local Stable "
        "Diffusion excluded)."));
    m_aiHint->setText(uiText(
        "提示：若指定了 AI 网卡但环境缺少 SSL，DeepSeek 可能无法绑定网卡；请安装 OpenSSL 或将此项设为「系统默认」。",
        "Note: If an AI NIC is specified but the environment lacks SSL, DeepSeek may fail to bind. Install OpenSSL or "
        "set this to \"System Default\"."));
    m_refresh->setText(uiText("刷新网卡列表", "Refresh NIC List"));
    settings_dialog::translateOkCancel(m_buttons);
    if (m_aiCombo->count() > 0 && m_aiCombo->itemData(0).toString().isEmpty())
        m_aiCombo->setItemText(0, uiText("系统默认（任意网卡）", "System Default (any NIC)"));
    if (m_list->count() == 1 && !(m_list->item(0)->flags() & Qt::ItemIsEnabled))
        m_list->item(0)->setText(uiText("未检测到可用 IPv4 网卡", "No usable IPv4 NIC detected"));
    // A hidden dialog is sized when it shows.
    if (isVisible())
        settings_dialog::fitToText(this);
}

void NetworkConfigDialog::applyThemeStyle()
{
    settings_dialog::applyThemeSheet(this);
    if (isVisible())
        settings_dialog::fitToText(this);
}

void NetworkConfigDialog::showEvent(QShowEvent* event)
{
    applyThemeStyle();
    retranslateUi();
    QDialog::showEvent(event);
    settings_dialog::fitToText(this);
}

void NetworkConfigDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        applyThemeStyle();
    else if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}
