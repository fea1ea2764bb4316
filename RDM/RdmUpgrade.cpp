#include "RdmUpgrade.h"
#include "FileFilters.h"

#include "AsyncFileDownloader.h"
#include "ControllerDiscovery.h"
#include "ControllerIdentity.h"
#include "DataRoot.h"
#include "DeviceManager.h"
#include "ThemeManager.h"
#include "UiLanguageText.h"
#include "TopLevel.h"
#include "Udp.h"
#include "UpdateSettings.h"
#include "WindowChrome.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include "ChooserFolder.h"
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHostAddress>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

namespace rdm_upgrade {

QString tr(const char* text)
{
    return QCoreApplication::translate("RdmUpgrade", text);
}

bool isAddress(const QString& text)
{
    QHostAddress a;
    return !text.isEmpty() && a.setAddress(text);
}

bool isLoopbackText(const QString& text)
{
    QHostAddress a;
    return a.setAddress(text) && a.isLoopback();
}

} // namespace rdm_upgrade

void Ui_RdmUpgrade::setupUi(QMainWindow* window)
{
    window->setObjectName(QStringLiteral("RdmUpgrade"));
    window->setMinimumSize(520, 320);
    window->setMaximumSize(520, 320);
    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    auto* grid = new QGridLayout(centralwidget);
    grid->setObjectName(QStringLiteral("gridLayout"));
    widget_5 = new QWidget(centralwidget);
    widget_5->setObjectName(QStringLiteral("widget_5"));
    formGrid = new QGridLayout(widget_5);
    formGrid->setObjectName(QStringLiteral("formGrid"));
    formGrid->setSpacing(6);
    formGrid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(widget_5, 0, 0);
    auto label = [this](const char* name) {
        auto* l = new QLabel(widget_5);
        l->setObjectName(QString::fromLatin1(name));
        l->setMinimumSize(120, 24);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return l;
    };
    auto button = [this](const char* name) {
        auto* b = new QPushButton(widget_5);
        b->setObjectName(QString::fromLatin1(name));
        // As wide as its text asks: English texts are longer.
        b->setFixedHeight(24);
        b->setMinimumWidth(80);
        return b;
    };
    auto expanding = [](QWidget* w) {
        QSizePolicy p(QSizePolicy::Expanding, QSizePolicy::Fixed);
        p.setHorizontalStretch(1);
        w->setSizePolicy(p);
        w->setMinimumHeight(24);
    };
    label_IP = label("label_IP");
    comboBox_IP = new QComboBox(widget_5);
    comboBox_IP->setObjectName(QStringLiteral("comboBox_IP"));
    comboBox_IP->setEditable(true);
    expanding(comboBox_IP);
    pushButton_SearchIp = button("pushButton_SearchIp");
    label_FirmwareVersion = label("label_FirmwareVersion");
    comboBox_Version = new QComboBox(widget_5);
    comboBox_Version->setObjectName(QStringLiteral("comboBox_Version"));
    expanding(comboBox_Version);
    pushButton_Type = button("pushButton_Type");
    pushButton_Download = button("pushButton_Download");
    label_LocalFile = label("label_LocalFile");
    lineEdit_LocalFile = new QLineEdit(widget_5);
    lineEdit_LocalFile->setObjectName(QStringLiteral("lineEdit_LocalFile"));
    lineEdit_LocalFile->setReadOnly(true);
    expanding(lineEdit_LocalFile);
    pushButton_Browse = button("pushButton_Browse");
    pushButton_LocalUpgrade = button("pushButton_LocalUpgrade");
    label_LocalInfoTitle = label("label_LocalInfoTitle");
    label_LocalInfoTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_LocalInfo = new QLabel(widget_5);
    label_LocalInfo->setObjectName(QStringLiteral("label_LocalInfo"));
    QSizePolicy info(QSizePolicy::Expanding, QSizePolicy::Preferred);
    info.setHorizontalStretch(1);
    label_LocalInfo->setSizePolicy(info);
    label_LocalInfo->setMinimumHeight(72);
    label_LocalInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_LocalInfo->setWordWrap(true);
    progressBar_Download = new QProgressBar(widget_5);
    progressBar_Download->setObjectName(QStringLiteral("progressBar_Download"));
    progressBar_Download->setValue(0);
    progressBar_Download->setAlignment(Qt::AlignCenter);
    label_Tip = new QLabel(widget_5);
    label_Tip->setObjectName(QStringLiteral("label_Tip"));
    label_Tip->setWordWrap(true);
    formGrid->addWidget(label_IP, 0, 0);
    formGrid->addWidget(comboBox_IP, 0, 1);
    formGrid->addWidget(pushButton_SearchIp, 0, 2);
    formGrid->addWidget(label_FirmwareVersion, 1, 0);
    formGrid->addWidget(comboBox_Version, 1, 1);
    formGrid->addWidget(pushButton_Type, 1, 2);
    formGrid->addWidget(pushButton_Download, 1, 3);
    formGrid->addWidget(label_LocalFile, 2, 0);
    formGrid->addWidget(lineEdit_LocalFile, 2, 1);
    formGrid->addWidget(pushButton_Browse, 2, 2);
    formGrid->addWidget(pushButton_LocalUpgrade, 2, 3);
    formGrid->addWidget(label_LocalInfoTitle, 3, 0, Qt::AlignTop);
    formGrid->addWidget(label_LocalInfo, 3, 1);
    formGrid->addWidget(progressBar_Download, 4, 0, 1, 4);
    formGrid->addWidget(label_Tip, 5, 0, 1, 4);
    formGrid->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding), 6, 0, 1, 4);
    formGrid->setColumnStretch(1, 1);
    window->setCentralWidget(centralwidget);
    auto* menubar = new QMenuBar(window);
    menubar->setObjectName(QStringLiteral("menubar"));
    menubar->setGeometry(0, 0, 520, 24);
    window->setMenuBar(menubar);
    retranslateUi(window);
    QMetaObject::connectSlotsByName(window);
}

void Ui_RdmUpgrade::retranslateUi(QMainWindow* window)
{
    using rdm_upgrade::tr;
    window->setWindowTitle(tr("控制器升级"));
    label_IP->setText(tr("控制器IP："));
    pushButton_SearchIp->setText(tr("搜索IP"));
    label_FirmwareVersion->setText(tr("服务器固件版本："));
    pushButton_Type->setText(tr("获取固件"));
    pushButton_Download->setText(tr("在线升级"));
    label_LocalFile->setText(tr("本地固件："));
    pushButton_Browse->setText(tr("选择文件"));
    pushButton_LocalUpgrade->setText(tr("本地升级"));
    label_LocalInfoTitle->setText(tr("本地包信息："));
    progressBar_Download->setFormat(tr("%p%"));
}

RdmUpgrade::RdmUpgrade(QWidget* parent) : QMainWindow(parent)
{
    ui = new Ui_RdmUpgrade;
    ui->setupUi(this);
    WindowChrome::Options options = WindowChrome::Options::fixedDialog();
    options.titleBarHeight = 32;
    WindowChrome::install(this, options);
    ui->comboBox_IP->setEditable(true);
    ui->comboBox_IP->clear();
    ui->comboBox_IP->setEditText(QString());
    ui->comboBox_IP->lineEdit()->setPlaceholderText(rdm_upgrade::tr("点击搜索IP或手动输入"));
    m_session = new FirmwareTransferSession(this, nullptr, this);
    m_session->setPacketKey(firmwarePacketKey());
    searchTimer = new QTimer(this);
    searchTimer->setSingleShot(true);
    connect(searchTimer, &QTimer::timeout, this, &RdmUpgrade::onSearchTimeout);
    connectUpgradeSignals();
    connect(ui->comboBox_IP, qOverload<int>(&QComboBox::currentIndexChanged), this, &RdmUpgrade::onIpSelectionChanged);
    connect(ui->comboBox_IP->lineEdit(), &QLineEdit::textChanged, this, &RdmUpgrade::updateControlsEnabled);
    if (topLevel())
        connect(topLevel(), &TopLevel::LanguageChange, this, [this](int) {
            ui->retranslateUi(this);
            ui->comboBox_IP->lineEdit()->setPlaceholderText(rdm_upgrade::tr("点击搜索IP或手动输入"));
            refreshLocalPackageInfo();
            applyTheme();
            fitAddressHint();
        });
    resetProgressBar();
    refreshLocalPackageInfo();
    applyTheme();
    fitAddressHint();
    updateControlsEnabled();
}

void RdmUpgrade::fitAddressHint()
{
    QComboBox* box = ui->comboBox_IP;
    QLineEdit* edit = box->lineEdit();
    if (!edit)
        return;
    box->ensurePolished();
    edit->ensurePolished();
    // What the box keeps around its text field (frame, padding, arrow), as
    // its style draws it.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = true;
    option.frame = box->hasFrame();
    option.subControls = QStyle::SC_All;
    option.rect = QRect(0, 0, 400, qMax(box->height(), box->minimumHeight()));
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    const QMargins margins = edit->textMargins();
    // A line edit keeps two pixels either side of its text.
    const int text = edit->fontMetrics().horizontalAdvance(edit->placeholderText()) + 4 + margins.left()
                     + margins.right() + 2;
    box->setMinimumWidth(text + option.rect.width() - field.width());
    // The window keeps its usual width unless the rows need more; every
    // layout from the box up forgets the sizes it measured before.
    for (QWidget* w = box; w; w = w->parentWidget()) {
        if (w->layout())
            w->layout()->invalidate();
        if (w == this)
            break;
    }
    // (the rows as they ask to be: the buttons' least width is below their
    // texts').
    const int width = qMax(520, sizeHint().width());
    setMinimumWidth(width);
    setMaximumWidth(width);
}

RdmUpgrade::~RdmUpgrade()
{
    delete ui;
}

void RdmUpgrade::setIdentityStorePath(const QString& path)
{
    m_identityStore = path;
    m_session->setIdentityStorePath(path);
}

void RdmUpgrade::logUpgrade(const QString& text) const
{
    qDebug().noquote() << QStringLiteral("[upgrade]") << text;
}

void RdmUpgrade::connectUpgradeSignals()
{
    DeviceManager* devices = deviceManager();
    if (!devices)
        return;
    connect(devices, &DeviceManager::ControllerUpgradeDeviceFound, this, &RdmUpgrade::onControllerUpgradeDeviceFound,
            Qt::UniqueConnection);
    FirmwareTransferSession* s = m_session;
    connect(devices, &DeviceManager::ControllerUpgradeStartTransfer, s, &FirmwareTransferSession::onUpgradeStartTransfer);
    connect(devices, &DeviceManager::ControllerUpgradeContinueTransfer, s,
            &FirmwareTransferSession::onUpgradeContinueTransfer);
    connect(devices, &DeviceManager::ControllerUpgradeJumpResult, this,
            [this](const QString& sender, int code, int family) {
                if (code != 0 && endFlowOnControllerError(sender, code))
                    return;
                m_session->onUpgradeJumpResult(sender, code, family);
            });
    connect(devices, &DeviceManager::ControllerUpgradeFinished, s, &FirmwareTransferSession::onUpgradeFinished);
    connect(devices, &DeviceManager::ControllerUpgradeError, this, [this](const QString& sender, int code, int family) {
        if (endFlowOnControllerError(sender, code))
            return;
        m_session->onUpgradeError(sender, code, family);
    });
}

bool RdmUpgrade::endFlowOnControllerError(const QString& senderIp, int code)
{
    if (state < UpgradeStates::FetchingCatalogue || state > UpgradeStates::CheckingPackage)
        return false;
    // Before the transfer only the chosen controller's error ends the
    // catalogue fetch, download or check; the flow's later results then
    // start nothing. Anyone else's is passed over.
    const QString target = selectedControllerIp();
    if (target.isEmpty() || senderIp != target) {
        logUpgrade(QStringLiteral("ignore error %1 from %2 in state %3 (target %4)")
                       .arg(code)
                       .arg(senderIp)
                       .arg(state)
                       .arg(target));
        return true;
    }
    ++m_flow;
    m_session->endUpgradeSession(false, upgradeErrorText(code));
    return true;
}

QString RdmUpgrade::controllerDirectory()
{
    return lumensdk::dataRoot() + QStringLiteral("/Controller");
}

void RdmUpgrade::clearControllerDirectory()
{
    QDir dir(controllerDirectory());
    if (!dir.exists())
        return;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (!QFile::remove(entry.absoluteFilePath()))
            QDir(entry.absoluteFilePath()).removeRecursively();
    }
}

// ---- state, status, progress ----

void RdmUpgrade::setUpgradeState(int s, const QString& status)
{
    state = s;
    if (!status.isEmpty())
        showStatus(status, false);
    updateControlsEnabled();
}

void RdmUpgrade::showStatus(const QString& text, bool error)
{
    ui->label_Tip->setText(text);
    ui->label_Tip->setStyleSheet(
        // The light theme's red is a deeper one: #ff6b6b on its panel reads
        // at 2.49 : 1.
        QStringLiteral("color:%1;").arg(error ? (ThemeManager::isLightTheme() ? QStringLiteral("#c62828")
                                                                              : QStringLiteral("#ff6b6b"))
                                              : ThemeManager::mutedTextColor()));
}

void RdmUpgrade::resetProgressBar()
{
    ui->progressBar_Download->setRange(0, 100);
    ui->progressBar_Download->setValue(0);
    ui->progressBar_Download->setFormat(QStringLiteral("%p%"));
}

void RdmUpgrade::setProgressValue(int value)
{
    ui->progressBar_Download->setRange(0, 100);
    ui->progressBar_Download->setValue(value);
}

void RdmUpgrade::updateControlsEnabled()
{
    const bool idle = state == UpgradeStates::Idle;
    const bool ip = !selectedControllerIp().isEmpty();
    ui->comboBox_IP->setEnabled(idle);
    ui->pushButton_SearchIp->setEnabled(idle);
    ui->pushButton_Type->setEnabled(idle);
    ui->lineEdit_LocalFile->setEnabled(idle);
    ui->pushButton_Browse->setEnabled(idle);
    ui->comboBox_Version->setEnabled(idle && ui->comboBox_Version->count() > 0);
    ui->pushButton_Download->setEnabled(idle && ip);
    ui->pushButton_LocalUpgrade->setEnabled(idle && ip && localPackage.ok);
}

// ---- the controller list ----

int RdmUpgrade::selectedControllerIndex() const
{
    const int i = ui->comboBox_IP->currentIndex();
    if (i < 0)
        return -1;
    const QString text = ui->comboBox_IP->currentText().trimmed();
    const QString itemIp = ui->comboBox_IP->itemData(i, Qt::UserRole).toString().trimmed();
    const QString itemText = ui->comboBox_IP->itemText(i).trimmed();
    if (text.isEmpty() || text == itemText || text == itemIp || text.startsWith(itemIp))
        return i;
    return -1;
}

QString RdmUpgrade::selectedControllerIp() const
{
    const int i = selectedControllerIndex();
    if (i >= 0) {
        const QString itemIp = ui->comboBox_IP->itemData(i, Qt::UserRole).toString().trimmed();
        if (rdm_upgrade::isAddress(itemIp))
            return itemIp;
    }
    const QString text = ui->comboBox_IP->currentText().trimmed();
    if (rdm_upgrade::isAddress(text))
        return text;
    const QString first = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).value(0);
    return rdm_upgrade::isAddress(first) ? first : QString();
}

QStringList RdmUpgrade::selectedControllerMacs() const
{
    const int i = selectedControllerIndex();
    return i >= 0 ? ui->comboBox_IP->itemData(i, Qt::UserRole + 2).toStringList() : QStringList();
}

QString RdmUpgrade::advertisedModelOfSelectedController() const
{
    const int i = selectedControllerIndex();
    return i >= 0 ? ui->comboBox_IP->itemData(i, Qt::UserRole + 1).toString().trimmed() : QString();
}

QString RdmUpgrade::confirmedModelOfSelectedController() const
{
    const QStringList macs = selectedControllerMacs();
    if (macs.isEmpty())
        return m_session->modelForIp(selectedControllerIp()).trimmed();
    return loadControllerIdentity(macs, m_identityStore).model.trimmed();
}

QString RdmUpgrade::controllerItemLabel(const QString& ip, const QString& advertised, const QString& confirmed)
{
    QString name = confirmed.trimmed();
    if (name.isEmpty())
        name = advertised.trimmed();
    if (name.isEmpty() || isNimbusControllerName(name))
        return ip;
    return ip + QStringLiteral("  ") + name;
}

QString RdmUpgrade::controllerToolTip(const QString& ip, const QString& advertised, const QString& confirmed, bool boot)
{
    QStringList lines{uiText("控制器 IP：%1", "Controller IP: %1").arg(ip)};
    if (!confirmed.isEmpty()) {
        lines << uiText("使用型号：%1（本机已记录）", "Model used: %1 (recorded on this computer)").arg(confirmed);
        if (!advertised.isEmpty() && !controllerModelsMatch(confirmed, advertised))
            lines << uiText("设备广播型号：%1（Bootloader 下不可信，按记录升级）", "Model the device announces: %1 (not reliable in Bootloader; the recorded one is used)").arg(advertised);
    } else {
        lines << uiText("型号未确认", "Model not confirmed");
        if (!advertised.isEmpty() && !isNimbusControllerName(advertised))
            lines << uiText("设备广播型号：%1（Bootloader 下不可信）", "Model the device announces: %1 (not reliable in Bootloader)").arg(advertised);
        lines << uiText("写入数据前会要求确认实际型号（4 端口 = VEX-4PT，8 端口 = VEX-8PT）", "You will be asked for the real model before data is written (4 ports = VEX-4PT, 8 ports = VEX-8PT)");
    }
    if (boot)
        lines << uiText("设备当前处于 Bootloader 模式", "The device is in Bootloader mode");
    return lines.join(QLatin1Char('\n'));
}

void RdmUpgrade::refreshModelLabels()
{
    const int i = selectedControllerIndex();
    if (i < 0)
        return;
    QComboBox* c = ui->comboBox_IP;
    const QString ip = c->itemData(i, Qt::UserRole).toString();
    const QString advertised = c->itemData(i, Qt::UserRole + 1).toString();
    const QStringList macs = c->itemData(i, Qt::UserRole + 2).toStringList();
    const QString confirmed = macs.isEmpty() ? m_session->modelForIp(ip)
                                             : loadControllerIdentity(macs, m_identityStore).model.trimmed();
    c->setItemText(i, controllerItemLabel(ip, advertised, confirmed));
    c->setItemData(i, !confirmed.isEmpty(), Qt::UserRole + 3);
    c->setItemData(i, controllerToolTip(ip, advertised, confirmed, c->itemData(i, Qt::UserRole + 4).toBool()),
                   Qt::ToolTipRole);
    c->lineEdit()->setCursorPosition(0);
}

void RdmUpgrade::markSelectedControllerBootMode(bool bootMode)
{
    const int i = selectedControllerIndex();
    if (i < 0)
        return;
    ui->comboBox_IP->setItemData(i, bootMode, Qt::UserRole + 4);
    refreshModelLabels();
    if (i == ui->comboBox_IP->currentIndex())
        ui->comboBox_IP->setToolTip(ui->comboBox_IP->itemData(i, Qt::ToolTipRole).toString());
}

void RdmUpgrade::on_pushButton_SearchIp_clicked()
{
    searching = true;
    foundControllerCount = 0;
    ui->comboBox_IP->clear();
    ui->comboBox_IP->setEditText(QString());
    showStatus(uiText("正在搜索控制器...", "Searching for controllers..."), false);
    sendControllerDiscovery();
    QTimer::singleShot(180, this, [this] {
        if (searching)
            sendControllerDiscovery();
    });
    searchTimer->start(1800);
    updateControlsEnabled();
}

void RdmUpgrade::sendControllerDiscovery()
{
    UDP* udp = udpInstanceIfCreated();
    if (!udp)
        return;
    udp->BroadcastArtPoll();
    const QByteArray poll = controller_discovery::discoveryPollPacket();
    udp->EmitUdpData(poll.constData(), poll.size(), QHostAddress::Broadcast, 6454);
}

void RdmUpgrade::onSearchTimeout()
{
    searching = false;
    if (foundControllerCount <= 0)
        showStatus(uiText("未发现控制器，请检查网络或手动输入 IP。", "No controller found; check the network or enter the IP by hand."), true);
    else
        showStatus(uiText("搜索完成，共发现 %1 台控制器。", "Search finished: %1 controllers found.").arg(foundControllerCount), false);
    updateControlsEnabled();
}

void RdmUpgrade::onControllerUpgradeDeviceFound(const QString&, const QString& ipIn, const QString& model,
                                                const QString& mac)
{
    const QString ip = ipIn.trimmed();
    const QString advertised = model.trimmed();
    const QString macText = mac.trimmed();
    if (ip.isEmpty())
        return;
    QComboBox* c = ui->comboBox_IP;
    const int existing = c->findData(ip, Qt::UserRole);
    if (existing >= 0) {
        QStringList macs = c->itemData(existing, Qt::UserRole + 2).toStringList();
        if (!macText.isEmpty() && !macs.contains(macText, Qt::CaseInsensitive))
            macs.append(macText);
        const QString confirmed = loadControllerIdentity(macs, m_identityStore).model.trimmed();
        c->setItemText(existing, controllerItemLabel(ip, advertised, confirmed));
        c->setItemData(existing, advertised, Qt::UserRole + 1);
        c->setItemData(existing, macs, Qt::UserRole + 2);
        c->setItemData(existing, !confirmed.isEmpty(), Qt::UserRole + 3);
        c->setItemData(existing,
                       controllerToolTip(ip, advertised, confirmed, c->itemData(existing, Qt::UserRole + 4).toBool()),
                       Qt::ToolTipRole);
        if (existing == c->currentIndex())
            onIpSelectionChanged();
        return;
    }
    const QStringList macs = macText.isEmpty() ? QStringList() : QStringList{macText};
    const QString confirmed = macs.isEmpty() ? QString() : loadControllerIdentity(macs, m_identityStore).model.trimmed();
    {
        const QSignalBlocker block(c);
        const QString typed = c->currentText();
        const int keep = c->currentIndex();
        c->addItem(controllerItemLabel(ip, advertised, confirmed), ip);
        const int i = c->count() - 1;
        c->setItemData(i, advertised, Qt::UserRole + 1);
        c->setItemData(i, macs, Qt::UserRole + 2);
        c->setItemData(i, !confirmed.isEmpty(), Qt::UserRole + 3);
        c->setItemData(i, false, Qt::UserRole + 4);
        c->setItemData(i, controllerToolTip(ip, advertised, confirmed, false), Qt::ToolTipRole);
        c->setCurrentIndex(keep);
        c->setEditText(typed);
    }
    ++foundControllerCount;
    if (foundControllerCount == 1 || selectedControllerIp().isEmpty())
        c->setCurrentIndex(c->count() - 1);
    c->lineEdit()->setCursorPosition(0);
    if (searching) {
        QString display = confirmed;
        if (display.isEmpty() && !advertised.isEmpty() && !isNimbusControllerName(advertised))
            display = advertised;
        showStatus(display.isEmpty()
                       ? uiText("已发现控制器：%1（共 %2 台）", "Controller found: %1 (%2 in all)").arg(ip).arg(foundControllerCount)
                       : uiText("已发现控制器：%1 %2（共 %3 台）", "Controller found: %1 %2 (%3 in all)").arg(ip, display).arg(foundControllerCount),
                   false);
    }
    logUpgrade(QStringLiteral("discovered ip=%1 advertised=%2 macs=%3 confirmed=%4")
                   .arg(ip, advertised, macs.join(QLatin1Char(',')), confirmed));
    updateControlsEnabled();
}

void RdmUpgrade::onIpSelectionChanged()
{
    ui->comboBox_IP->lineEdit()->setCursorPosition(0);
    const int i = selectedControllerIndex();
    ui->comboBox_IP->setToolTip(i >= 0 ? ui->comboBox_IP->itemData(i, Qt::ToolTipRole).toString() : QString());
    updateControlsEnabled();
    if (state != UpgradeStates::Idle || firmwareCatalogue.isEmpty())
        return;
    matchCatalogueToController(!searching || !confirmedModelOfSelectedController().isEmpty());
}

// ---- catalogue and versions ----

QList<int> RdmUpgrade::matchingCatalogueIndices(const QString& modelIn) const
{
    QList<int> out;
    const QString model = modelIn.trimmed();
    if (model.isEmpty() || isNimbusControllerName(model))
        return out;
    for (int i = 0; i < firmwareCatalogue.size(); ++i) {
        const QString m = firmwareCatalogue.at(i).model.trimmed();
        if (!m.isEmpty() && m.compare(model, Qt::CaseInsensitive) == 0)
            out.append(i);
    }
    if (!out.isEmpty())
        return out;
    for (int i = 0; i < firmwareCatalogue.size(); ++i)
        if (controllerModelsMatch(firmwareCatalogue.at(i).model, model))
            out.append(i);
    return out;
}

bool RdmUpgrade::matchCatalogueToController(bool reportErrors)
{
    QComboBox* v = ui->comboBox_Version;
    const QSignalBlocker block(v);
    v->clear();
    if (firmwareCatalogue.isEmpty()) {
        updateControlsEnabled();
        return false;
    }
    const QString confirmed = confirmedModelOfSelectedController();
    const QString advertised = advertisedModelOfSelectedController();
    const bool unconfirmed = confirmed.isEmpty();
    const QString model = unconfirmed ? advertised : confirmed;
    if (model.isEmpty()) {
        if (reportErrors)
            showStatus(uiText("无法确认控制器型号（Bootloader 广播不可信），升级时请按实际硬件确认。", "The controller's model cannot be confirmed (a Bootloader announcement is not reliable); confirm it by the real hardware when upgrading."), true);
        updateControlsEnabled();
        return false;
    }
    QList<int> indices = matchingCatalogueIndices(model);
    const bool listAll = unconfirmed && indices.isEmpty();
    if (listAll)
        for (int i = 0; i < firmwareCatalogue.size(); ++i)
            indices.append(i);
    if (indices.isEmpty()) {
        if (reportErrors)
            showStatus(uiText("服务器目录中未找到型号 %1。", "Model %1 is not in the server's catalogue.").arg(model), true);
        updateControlsEnabled();
        return false;
    }
    for (int index : qAsConst(indices)) {
        const ControllerFirmwareEntry& e = firmwareCatalogue.at(index);
        const QString fw = e.firmwareVersion.trimmed();
        const QString hw = e.hardwareVersion.trimmed();
        QString text = !fw.isEmpty() && !hw.isEmpty() ? uiText("固件 %1  硬件 %2", "Firmware %1  Hardware %2").arg(fw, hw)
                       : !fw.isEmpty()                 ? fw
                       : !hw.isEmpty()                 ? uiText("硬件 %1", "Hardware %1").arg(hw)
                                                       : e.model;
        if (unconfirmed)
            text += uiText("（型号未确认）", " (model not confirmed)");
        v->addItem(text, index);
    }
    v->setCurrentIndex(0);
    if (unconfirmed)
        showStatus(listAll ? uiText("无法自动匹配控制器型号，已列出全部固件；升级时会要求确认实际型号。", "The controller's model could not be matched; all firmware is listed, and the real model is asked for when upgrading.")
                           : uiText("控制器型号来自广播，Bootloader 下可能不准；升级时会再次确认。", "The controller's model comes from its announcement and may be wrong in Bootloader; it is confirmed again when upgrading."),
                   false);
    updateControlsEnabled();
    return true;
}

void RdmUpgrade::on_comboBox_Version_currentIndexChanged(int)
{
    updateControlsEnabled();
}

void RdmUpgrade::runDownload(const QUrl& url, const QString& path, std::function<void(bool, QString, QString)> done)
{
    const UpdateSettings settings = loadUpdateSettings();
    auto* thread = new QThread(this);
    FileDownloadWorker* worker = m_downloaderFactory ? m_downloaderFactory() : new AsyncFileDownloader;
    worker->moveToThread(thread);
    const int timeout = settings.transferTimeoutMs;
    connect(thread, &QThread::started, worker, [worker, timeout, url, path] {
        worker->setTransferTimeout(timeout);
        worker->start(url, path);
    });
    connect(worker, &FileDownloadWorker::progress, this, [this](qint64 read, qint64 total) {
        if (total > 0)
            setProgressValue(int(qMin<qint64>(read * 100 / total, 100)));
    });
    connect(worker, &FileDownloadWorker::finished, thread, &QThread::quit);
    connect(worker, &FileDownloadWorker::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(worker, &FileDownloadWorker::finished, this,
            [done](bool ok, const QString& file, const QString& error) { done(ok, file, error); });
    thread->start();
}

void RdmUpgrade::fetchFirmwareCatalogue()
{
    const UpdateSettings settings = loadUpdateSettings();
    firmwareCatalogue.clear();
    ui->comboBox_Version->clear();
    resetProgressBar();
    ui->progressBar_Download->setRange(0, 0);
    setUpgradeState(UpgradeStates::FetchingCatalogue, uiText("正在获取固件列表...", "Fetching the firmware list..."));
    QDir().mkpath(controllerDirectory());
    const QString target = QDir(controllerDirectory()).absoluteFilePath(QStringLiteral("config.txt"));
    const int flow = ++m_flow;
    runDownload(settings.controllerCatalogUrl, target, [this, flow](bool ok, const QString& file, const QString& error) {
        if (flow != m_flow)
            return;
        if (!ok) {
            resetProgressBar();
            setUpgradeState(UpgradeStates::Idle, QString());
            showStatus(uiText("获取固件列表失败：%1", "Fetching the firmware list failed: %1").arg(error), true);
            return;
        }
        auto* watcher = new QFutureWatcher<ParsedControllerConfig>(this);
        connect(watcher, &QFutureWatcher<ParsedControllerConfig>::finished, this, [this, watcher, flow] {
            const ParsedControllerConfig r = watcher->result();
            watcher->deleteLater();
            if (flow != m_flow)
                return;
            resetProgressBar();
            if (!r.ok) {
                setUpgradeState(UpgradeStates::Idle, QString());
                showStatus(uiText("固件列表解析失败：%1", "The firmware list cannot be read: %1").arg(r.error), true);
                return;
            }
            firmwareCatalogue = r.entries;
            setUpgradeState(UpgradeStates::Idle, QString());
            if (matchCatalogueToController(true)) {
                QString model = confirmedModelOfSelectedController();
                if (model.isEmpty())
                    model = advertisedModelOfSelectedController();
                showStatus(uiText("已匹配设备型号 %1，共 %2 个固件版本。", "Matched device model %1: %2 firmware versions.").arg(model).arg(ui->comboBox_Version->count()),
                           false);
            }
        });
        const QString app = lumensdk::dataRoot();
        watcher->setFuture(QtConcurrent::run([file, app] { return decryptAndParseControllerConfig(file, app); }));
    });
}

void RdmUpgrade::on_pushButton_Type_clicked()
{
    fetchFirmwareCatalogue();
}

void RdmUpgrade::on_pushButton_Download_clicked()
{
    const int current = ui->comboBox_Version->currentIndex();
    const int index = current >= 0 ? ui->comboBox_Version->itemData(current, Qt::UserRole).toInt() : -1;
    if (current < 0 || index < 0 || index >= firmwareCatalogue.size()) {
        showStatus(uiText("请先获取并选择服务器固件版本。", "Fetch and select a server firmware version first."), true);
        return;
    }
    downloadServerFirmware(firmwareCatalogue.at(index));
}

void RdmUpgrade::downloadServerFirmware(const ControllerFirmwareEntry& entry)
{
    resetProgressBar();
    ui->progressBar_Download->setRange(0, 0);
    setUpgradeState(UpgradeStates::Downloading, uiText("正在下载服务器固件...", "Downloading the server firmware..."));
    QDir().mkpath(QFileInfo(entry.localPath).absolutePath());
    const int flow = ++m_flow;
    const QString sha = entry.sha256;
    runDownload(QUrl(entry.url), entry.localPath, [this, flow, sha](bool ok, const QString& file, const QString& error) {
        if (flow != m_flow)
            return;
        if (!ok) {
            resetProgressBar();
            setUpgradeState(UpgradeStates::Idle, QString());
            showStatus(uiText("服务器固件下载失败：%1", "Downloading the server firmware failed: %1").arg(error), true);
            return;
        }
        if (!firmwarePackageMatchesSha256(file, sha)) {
            resetProgressBar();
            setUpgradeState(UpgradeStates::Idle, QString());
            showStatus(uiText("固件校验失败：SHA-256 与固件列表不符。",
                              "Firmware check failed: SHA-256 does not match the catalogue."),
                       true);
            return;
        }
        startPackageParse(file, true);
    });
}

void RdmUpgrade::startPackageParse(const QString& path, bool autoStart)
{
    setUpgradeState(UpgradeStates::CheckingPackage, uiText("正在校验固件包...", "Checking the firmware package..."));
    ui->progressBar_Download->setRange(0, 0);
    const int flow = autoStart ? m_flow : ++m_flow;
    const QString key = loadUpdateSettings().firmwarePackageKey;
    auto* watcher = new QFutureWatcher<ParsedFwxPackage>(this);
    connect(watcher, &QFutureWatcher<ParsedFwxPackage>::finished, this, [this, watcher, autoStart, flow] {
        const ParsedFwxPackage p = watcher->result();
        watcher->deleteLater();
        onPackageParsed(p, autoStart, flow);
    });
    watcher->setFuture(QtConcurrent::run([path, key] { return parseFwxPackage(path, key); }));
}

void RdmUpgrade::onPackageParsed(const ParsedFwxPackage& package, bool autoStart, int flow)
{
    // A result of a flow that has ended (a reply error, another flow) or that
    // arrives outside the check starts nothing.
    if (flow != m_flow || state != UpgradeStates::CheckingPackage) {
        logUpgrade(QStringLiteral("package check of an ended flow ignored: %1").arg(package.filePath));
        return;
    }
    resetProgressBar();
    if (package.ok && autoStart) {
        if (!m_session->beginUpgradeSession(package, rdm_upgrade::tr("服务器固件")))
            updateControlsEnabled();
        return;
    }
    if (package.ok) {
        localPackage = package;
        refreshLocalPackageInfo();
        setUpgradeState(UpgradeStates::Idle, QString());
        showStatus(uiText("已加载本地固件：%1", "Local firmware loaded: %1").arg(package.name), false);
        return;
    }
    if (!autoStart) {
        localPackage = ParsedFwxPackage();
        refreshLocalPackageInfo();
    }
    setUpgradeState(UpgradeStates::Idle, QString());
    showStatus(uiChinese() && !package.errorChinese.isEmpty()
                   ? QStringLiteral("固件校验失败：%1").arg(package.errorChinese)
                   : uiText("固件校验失败：%1", "Firmware check failed: %1").arg(package.error),
               true);
}

void RdmUpgrade::on_pushButton_Browse_clicked()
{
    // An empty field would start in the working folder.
    const QString start = lumensdk::chooserFolderFor(QStringLiteral("firmware"), ui->lineEdit_LocalFile->text());
    const QString path = QFileDialog::getOpenFileName(this, rdm_upgrade::tr("选择控制器固件"), start,
                                                      lumensdk::fileFilter(lumensdk::file_filters::firmware));
    if (path.isEmpty())
        return;
    lumensdk::rememberChooserFolder(QStringLiteral("firmware"), path);
    ui->lineEdit_LocalFile->setText(QDir::toNativeSeparators(path));
    startPackageParse(path, false);
}

void RdmUpgrade::on_pushButton_LocalUpgrade_clicked()
{
    if (!localPackage.ok) {
        showStatus(uiText("请先选择有效的本地 .fwx 固件。", "Select a valid local .fwx firmware first."), true);
        return;
    }
    m_session->beginUpgradeSession(localPackage, rdm_upgrade::tr("本地固件"));
}

void RdmUpgrade::refreshLocalPackageInfo()
{
    if (localPackage.ok)
        ui->label_LocalInfo->setText(rdm_upgrade::tr("%1（%2）\n固件 %3\n硬件 %4")
                                         .arg(localPackage.name, localPackage.typeName, localPackage.firmwareVersion,
                                              localPackage.hardwareVersion));
    else
        ui->label_LocalInfo->setText(rdm_upgrade::tr("未选择本地固件"));
}

// ---- dialogs and sending ----

bool RdmUpgrade::confirmControllerModel(QString& model)
{
    model.clear();
    QString answer = qEnvironmentVariable("REVUDAZEDE_AUTOMATION_UPGRADE_CONFIRM_MODEL",
                                          qEnvironmentVariable("REVUDAZEDE_AUTOMATION_UPGRADE_MODEL"))
                         .trimmed();
    if (!answer.isEmpty() && answer.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0) {
        model = answer;
        logUpgrade(QStringLiteral("model confirmed by automation: %1").arg(model));
        return true;
    }
    QStringList choices;
    auto add = [&choices](const QString& m) {
        const QString t = m.trimmed();
        if (!t.isEmpty() && !choices.contains(t, Qt::CaseInsensitive))
            choices.append(t);
    };
    for (const ControllerFirmwareEntry& e : qAsConst(firmwareCatalogue))
        add(e.model);
    for (const QString& m : listControllerIdentityModels(m_identityStore))
        add(m);
    add(QStringLiteral("VEX-4PT"));
    add(QStringLiteral("VEX-8PT"));
    std::sort(choices.begin(), choices.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    choices.prepend(uiText("— 请选择实际型号 —", "— Select the real model —"));
    bool ok = false;
    const QString choice = QInputDialog::getItem(
        this, uiText("确认控制器型号", "Confirm the controller model"),
        uiText("该控制器可能处于 Bootloader 模式，广播的型号不可信。\n请按实际硬件选择：4 端口 = VEX-4PT，8 端口 = "
               "VEX-8PT。\n型号选错会把不匹配的固件写入控制器。",
               "The controller may be in Bootloader mode: the model it announces is not reliable.\nSelect by the real "
               "hardware: 4 ports = VEX-4PT, 8 ports = VEX-8PT.\nA wrong model writes firmware that does not match "
               "the controller."),
        choices, 0, false, &ok);
    if (!ok || choice.trimmed().isEmpty() || choice == choices.first())
        return false;
    model = choice.trimmed();
    logUpgrade(QStringLiteral("model confirmed by user: %1").arg(model));
    return true;
}

bool RdmUpgrade::confirmFlash(const QString& question)
{
    if (m_flashAnswer)
        return m_flashAnswer(question);
    return QMessageBox::question(this, uiText("确认升级", "Confirm the upgrade"), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
        == QMessageBox::Yes;
}

void RdmUpgrade::sendDatagram(const QByteArray& datagram, const QString& ip)
{
    udpInstance()->EmitUdpData(datagram.constData(), datagram.size(), QHostAddress(ip), 6454);
}

// ---- theme ----

void RdmUpgrade::applyTheme()
{
    if (themeApplying)
        return;
    themeApplying = true;
    const QString bg = ThemeManager::windowBackgroundColor();
    const QString text = ThemeManager::textColor();
    const QString border = ThemeManager::borderColor();
    const QString panel = ThemeManager::panelBackgroundColor();
    const QString accent = ThemeManager::accentColor();
    const QString fg = ThemeManager::accentForegroundColor();
    setStyleSheet(QStringLiteral("QMainWindow#RdmUpgrade,QWidget#centralwidget,QWidget#widget_5{background:%1;color:%2;}"
                                 "QMainWindow#RdmUpgrade QWidget#childTitleBar,QMainWindow#RdmUpgrade "
                                 "QWidget#childTitleDragSpace,QMainWindow#RdmUpgrade "
                                 "QLabel#childTitleIconLabel{background:%1;border:none;border-radius:0;}"
                                 "QMainWindow#RdmUpgrade QWidget#childTitleBarBottomLine{background:%3;border:none;"
                                 "border-radius:0;}QLabel{color:%2;}")
                      .arg(bg, text, border));
    ui->lineEdit_LocalFile->setStyleSheet(
        QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:3px;padding:0 4px;}"
                       "QLineEdit:focus{border-color:%4;}")
            .arg(panel, text, border, accent));
    ui->label_LocalInfo->setStyleSheet(QStringLiteral("QLabel#label_LocalInfo{background:%1;color:%2;border:1px solid "
                                                      "%3;border-radius:3px;padding:4px;}")
                                           .arg(panel, text, border));
    QString combo = QStringLiteral(
                        "QComboBox{background:%1;color:%2;border:1px solid %3;border-radius:3px;padding:0 22px 0 4px;}"
                        "QComboBox:focus{border-color:%4;}QComboBox::drop-down{subcontrol-origin:padding;"
                        "subcontrol-position:top right;width:20px;border:none;border-left:1px solid %3;}"
                        "QComboBox::down-arrow{image:url(%5);width:9px;height:6px;}QComboBox "
                        "QAbstractItemView{background:%1;color:%2;border:1px solid %3;selection-background-color:%4;"
                        "selection-color:@ACCENT_FG@;outline:0px;}")
                        .arg(panel, text, border, accent, ThemeManager::comboDownArrowUrl());
    combo.replace(QStringLiteral("@ACCENT_FG@"), fg);
    ui->comboBox_IP->setStyleSheet(combo);
    ui->comboBox_Version->setStyleSheet(combo);
    QString button = QStringLiteral("QPushButton{background:%1;color:@ACCENT_FG@;border:1px solid %1;border-radius:4px;"
                                    "padding:0 10px;}QPushButton:hover{background:%2;}QPushButton:pressed{background:%"
                                    "3;}QPushButton:disabled{background:%4;color:%5;border-color:%3;}")
                         .arg(accent, ThemeManager::accentHoverColor(accent), ThemeManager::accentPressedColor(accent),
                              ThemeManager::elevatedPanelColor(),
                              ThemeManager::mutedTextColor());
    button.replace(QStringLiteral("@ACCENT_FG@"), fg);
    for (QPushButton* b : {ui->pushButton_SearchIp, ui->pushButton_Type, ui->pushButton_Download,
                           ui->pushButton_Browse, ui->pushButton_LocalUpgrade})
        b->setStyleSheet(button);
    ui->progressBar_Download->setStyleSheet(
        QStringLiteral("QProgressBar{background:%1;color:%2;border:1px solid %3;border-radius:5px;text-align:center;}"
                       "QProgressBar::chunk{background:%4;border-radius:4px;}")
            .arg(panel, text, border, accent));
    ui->label_Tip->setStyleSheet(QStringLiteral("color:%1;").arg(ThemeManager::mutedTextColor()));
    for (QWidget* w : findChildren<QWidget*>()) {
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    }
    update();
    themeApplying = false;
}

void RdmUpgrade::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::StyleChange || themeApplying)
        return;
    if (!ThemeManager::isApplyingTheme()) {
        applyTheme();
        return;
    }
    if (themePending)
        return;
    themePending = true;
    QTimer::singleShot(0, this, [this] {
        themePending = false;
        applyTheme();
    });
}

// ---- self-test ----

bool RdmUpgrade::automationFindController(int waitMs)
{
    on_pushButton_SearchIp_clicked();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < qMax(waitMs, 500)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
        if (foundControllerCount > 0 || !selectedControllerIp().isEmpty())
            break;
    }
    if (foundControllerCount <= 0 && selectedControllerIp().isEmpty())
        ui->comboBox_IP->setEditText(QStringLiteral("127.0.0.1"));
    return !selectedControllerIp().isEmpty();
}

bool RdmUpgrade::runAutomationUpgrade(const QString& outputFolder, QString* result)
{
    QString dummy;
    QString& out = result ? *result : dummy;
    // A self-test writes firmware: only into a simulated controller here.
    if (!isAutomationSimulator()) {
        out = QStringLiteral("refused: the upgrade self-test runs only in simulator mode");
        return false;
    }
    QDir().mkpath(outputFolder);
    const QString model = qEnvironmentVariable("REVUDAZEDE_AUTOMATION_UPGRADE_MODEL", QStringLiteral("VEX-8PT")).trimmed();
    const bool noModel = model.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0;
    const QString packageModel =
        qEnvironmentVariable("REVUDAZEDE_AUTOMATION_UPGRADE_PACKAGE_MODEL",
                             noModel ? QStringLiteral("VEX-8PT") : model)
            .trimmed();
    const bool boot = qEnvironmentVariable("REVUDAZEDE_AUTOMATION_UPGRADE_TYPE", QStringLiteral("app"))
                          .trimmed()
                          .compare(QLatin1String("boot"), Qt::CaseInsensitive)
        == 0;
    const bool expectBlocked = qEnvironmentVariable("REVUDAZEDE_AUTOMATION_UPGRADE_EXPECT", QStringLiteral("success"))
                                   .trimmed()
                                   .compare(QLatin1String("blocked"), Qt::CaseInsensitive)
        == 0;
    const bool resetIdentity = qEnvironmentVariable("REVUDAZEDE_AUTOMATION_RESET_IDENTITY").trimmed().toInt() == 1;

    // The package is scrambled with a key of this run, which the check then uses.
    const QString key = QStringLiteral("selftest-%1").arg(QCoreApplication::applicationPid());
    const QByteArray payload(16384, char(0x55));
    QByteArray header(ParsedFwxPackage::kHeaderBytes, '\0');
    header.replace(0, 3, "FWX");
    header[4] = 1;
    header[5] = char(boot ? 1 : 0);
    const QByteArray name = packageModel.toLatin1().left(19);
    header.replace(6, name.size(), name);
    header[26] = 1;
    header[28] = 1;
    header.replace(30, 8, "20260817");
    header.replace(39, 32, QCryptographicHash::hash(payload, QCryptographicHash::Md5).toHex());
    const QString path = QDir(outputFolder).filePath(QStringLiteral("sim-upgrade.fwx"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        out = file.errorString();
        return false;
    }
    file.write(descrambleFirmwareBytes(header, key));
    file.write(descrambleFirmwareBytes(payload, key));
    file.close();

    if (!automationFindController(5000)) {
        out = QStringLiteral("search failed");
        return false;
    }
    const QString target = selectedControllerIp();
    if (!rdm_upgrade::isLoopbackText(target)) {
        out = QStringLiteral("refused: the self-test writes only to a controller on this machine, not %1").arg(target);
        return false;
    }
    if (resetIdentity) {
        clearControllerIdentity(selectedControllerMacs(), m_identityStore);
        refreshModelLabels();
        matchCatalogueToController(false);
    }
    if (!model.isEmpty() && !noModel)
        m_session->storeConfirmedModel(model, QStringLiteral("automation"));

    // The confirmation before the write answers from the environment here.
    auto previous = m_flashAnswer;
    m_flashAnswer = [](const QString&) { return true; };
    setUpgradeState(UpgradeStates::CheckingPackage, QString());
    const int flow = ++m_flow;
    {
        const ParsedFwxPackage parsed = parseFwxPackage(path, key);
        QTimer::singleShot(0, this, [this, parsed, flow] { onPackageParsed(parsed, true, flow); });
    }
    QElapsedTimer t;
    t.start();
    const int limit = expectBlocked ? 60000 : 30000;
    bool reached = false;
    QString text;
    while (t.elapsed() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
        text = ui->label_Tip->text();
        if (!expectBlocked) {
            if (text.contains(QStringLiteral("升级完成")) || text.contains(QStringLiteral("upgrade complete"))) {
                out = QStringLiteral("ip=%1 %2").arg(target, text);
                reached = true;
                break;
            }
            static const char* const failures[] = {"失败", "超时", "校验失败", "固件文件无效", "已中止", "已阻止写入",
                                                   "请输入有效", "failed", "cannot be read", "aborted", "blocked",
                                                   "Enter a valid", "invalid"};
            bool failed = false;
            for (const char* f : failures)
                failed = failed || text.contains(QString::fromUtf8(f), Qt::CaseInsensitive);
            if (failed) {
                out = text;
                break;
            }
        } else {
            if (text.contains(QStringLiteral("已阻止写入")) || text.contains(QStringLiteral("已记录控制器型号"))
                || text.contains(QStringLiteral("writing blocked"))
                || text.contains(QStringLiteral("Recorded controller model"))) {
                out = QStringLiteral("blocked ip=%1 %2").arg(target, text);
                reached = true;
                break;
            }
            if (text.contains(QStringLiteral("升级完成")) || text.contains(QStringLiteral("upgrade complete"))) {
                out = QStringLiteral("unexpected success: %1").arg(text);
                break;
            }
        }
    }
    if (!reached && out.isEmpty())
        out = text;
    m_flashAnswer = previous;
    return reached;
}
