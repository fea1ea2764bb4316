#include "SacnAddDialog.h"

#include "BindSettings.h"
#include "Ipv4Text.h"
#include "UiLanguageText.h"

#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

SacnAddDialog::SacnAddDialog(QWidget* parent)
    : SacnAddDialog(parent, localIpv4Interfaces(), loadUdpBindIpv4())
{
}

SacnAddDialog::SacnAddDialog(QWidget* parent, const QStringList& localAddresses, const QString& bindAddress)
    : QDialog(parent)
{
    build(localAddresses, bindAddress);
}

QString SacnAddDialog::warningTitle()
{
    return uiText("参数错误", "Invalid Input");
}

QString SacnAddDialog::limitText()
{
    return uiText("起始空间 + 空间数量超出 63999 上限。", "Start universe plus universe count exceeds the limit of 63999.");
}

QString SacnAddDialog::outputRangeText()
{
    return uiText("输出只发送空间 1 到 1024：最后一个空间超出 1024，这些 sACN 设备不会有任何输出。",
        "The output sends universes 1 to 1024 only: the last universe lies above 1024, so these sACN devices "
        "would never send anything.");
}

QString SacnAddDialog::unicastText()
{
    return uiText("单播模式需要填写合法的 IPv4 地址。", "Unicast mode needs a valid IPv4 address.");
}

void SacnAddDialog::build(const QStringList& localAddresses, const QString& bindAddress)
{
    setWindowTitle(uiText("添加 sACN 设备", "Add sACN Device"));
    setMinimumWidth(360);

    m_localIp = new QComboBox(this);
    m_localIp->addItems(localAddresses);
    const QString bind = bindAddress.trimmed();
    if (!bind.isEmpty()) {
        const int i = m_localIp->findText(bind, Qt::MatchExactly);
        if (i >= 0)
            m_localIp->setCurrentIndex(i);
    }
    m_start = new QSpinBox(this);
    m_start->setRange(1, kMaxUniverse);
    m_start->setValue(1);
    m_count = new QSpinBox(this);
    m_count->setRange(1, 512);
    m_count->setValue(1);
    m_range = new QLabel(this);
    m_mode = new QComboBox(this);
    m_mode->addItem(uiText("组播", "Multicast"), 0);
    m_mode->addItem(uiText("单播", "Unicast"), 1);
    m_mode->setCurrentIndex(0);
    m_destination = new QLineEdit(this);
    m_destination->setPlaceholderText(uiText("仅单播模式可编辑", "Editable in unicast mode only"));
    m_priority = new QSpinBox(this);
    m_priority->setRange(0, sacn::kMaxPriority);
    m_priority->setValue(100);

    auto* form = new QFormLayout;
    form->addRow(uiText("本地 IP：", "Local IP:"), m_localIp);
    form->addRow(uiText("起始空间：", "Start Universe:"), m_start);
    form->addRow(uiText("空间数量：", "Universe Count:"), m_count);
    form->addRow(uiText("空间范围：", "Universe Range:"), m_range);
    form->addRow(uiText("模式：", "Mode:"), m_mode);
    form->addRow(uiText("IP 地址：", "IP Address:"), m_destination);
    form->addRow(uiText("优先级：", "Priority:"), m_priority);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setText(uiText("添加", "Add"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(uiText("取消", "Cancel"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_buttons);

    connect(m_start, QOverload<int>::of(&QSpinBox::valueChanged), this, &SacnAddDialog::updateRangeLabel);
    connect(m_count, QOverload<int>::of(&QSpinBox::valueChanged), this, &SacnAddDialog::updateRangeLabel);
    connect(m_mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SacnAddDialog::updateIpFieldState);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &SacnAddDialog::onAccept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    updateRangeLabel();
    updateIpFieldState();
}

void SacnAddDialog::updateRangeLabel()
{
    const int s = m_start ? m_start->value() : 1;
    const int n = m_count ? m_count->value() : 1;
    m_range->setText(n > 1 ? QStringLiteral("%1-%2").arg(s).arg(s + n - 1) : QString::number(s));
}

void SacnAddDialog::updateIpFieldState()
{
    const bool unicast = m_mode->currentData().toInt() == 1;
    m_destination->setEnabled(unicast);
    if (!unicast)
        m_destination->clear();
}

void SacnAddDialog::warn(const QString& text)
{
    qDebug().noquote() << "[devices] sACN dialog refused:" << text;
    if (m_warn)
        m_warn(this, warningTitle(), text);
    else
        QMessageBox::warning(this, warningTitle(), text, QMessageBox::Ok);
}

void SacnAddDialog::onAccept()
{
    const int s = m_start->value();
    const int n = m_count->value();
    if (s + n > kMaxUniverse + 1) {
        warn(limitText());
        return;
    }
    if (s + n - 1 > kMaxOutputUniverse) {
        warn(outputRangeText());
        return;
    }
    const QString local = m_localIp->currentText().trimmed();
    const int mode = m_mode->currentData().toInt();
    const QString destination = m_destination->text().trimmed();
    const int priority = m_priority->value();
    if (mode == 1) {
        if (!isDottedIpv4(destination)) {
            warn(unicastText());
            return;
        }
    }
    m_result.clear();
    for (int u = s; u <= s + n - 1; ++u) {
        SacnDevice d;
        d.localIp = local;
        d.universe = u;
        d.mode = mode;
        d.destination = mode == 1 ? destination : QString();
        d.priority = priority;
        d.enabled = false;
        m_result.append(d);
    }
    accept();
}
