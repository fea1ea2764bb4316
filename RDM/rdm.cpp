#include "rdm.h"

#include "BuiltinFeaturePlugins.h"
#include "DataRoot.h"
#include "DeviceManager.h"
#include "LogMessageHandler.h"
#include "RdmSdModePage.h"
#include "RdmTimerClock.h"
#include "ReplyDispatcher.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "Udp.h"
#include "WindowChrome.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegExpValidator>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace rdm_window {

QString tr(const char* text)
{
    return QCoreApplication::translate("Revudazede", text);
}

bool chinese()
{
    return !topLevel() || topLevel()->language == 1;
}

RDM*& published()
{
    static RDM* instance = nullptr;
    return instance;
}

QString deviceListStyleSheet()
{
    return QStringLiteral("QListWidget{background:%1;color:%2;border:1px solid %3;outline:none;border-radius:6px;}"
                          "QListWidget::item{border:none;padding:2px 0;background:transparent;}"
                          "QListWidget::item:selected{background:transparent;}")
        .arg(ThemeManager::elevatedPanelColor(), ThemeManager::textColor(), ThemeManager::borderColor());
}

QString lineEditStyleSheet()
{
    return QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:3px;padding:0 4px;}"
                          "QLineEdit:read-only{color:%4;background:%5;}QLineEdit:focus{border-color:%6;}")
        .arg(ThemeManager::panelBackgroundColor(), ThemeManager::textColor(), ThemeManager::borderColor(),
             ThemeManager::mutedTextColor(), ThemeManager::elevatedPanelColor(), ThemeManager::accentColor());
}

QString comboStyleSheet()
{
    QString s = QStringLiteral(
        "QComboBox{background:%1;color:%2;border:1px solid %3;border-radius:3px;padding:0 22px 0 4px;}"
        "QComboBox:focus{border-color:%4;}"
        "QComboBox::drop-down{subcontrol-origin:padding;subcontrol-position:top right;width:20px;"
        "border-left:1px solid %3;}"
        "QComboBox::down-arrow{image:url(%5);width:9px;height:6px;}"
        "QComboBox QAbstractItemView{background:%1;color:%2;border:1px solid %3;selection-background-color:%4;"
        "selection-color:@ACCENT_FG@;outline:none;}"
        "QComboBox QAbstractItemView::item:disabled{color:%6;}")
                    .arg(ThemeManager::panelBackgroundColor(), ThemeManager::textColor(), ThemeManager::borderColor(),
                         ThemeManager::accentColor(), ThemeManager::comboDownArrowUrl(), ThemeManager::mutedTextColor());
    s.replace(QStringLiteral("@ACCENT_FG@"), ThemeManager::accentForegroundColor());
    return s;
}

QString spinBoxStyleSheet()
{
    const QString variant = ThemeManager::isLightTheme() ? QStringLiteral("light") : QStringLiteral("dark");
    return QStringLiteral(
               "QSpinBox{background:%1;color:%2;border:1px solid %3;border-radius:6px;padding:1px 18px 1px 6px;}"
               "QSpinBox:hover,QSpinBox:focus{border-color:%4;}"
               "QSpinBox::up-button{subcontrol-origin:border;subcontrol-position:top right;width:14px;"
               "background:transparent;border:none;}"
               "QSpinBox::down-button{subcontrol-origin:border;subcontrol-position:bottom right;width:14px;"
               "background:transparent;border:none;}"
               "QSpinBox::up-button:hover,QSpinBox::down-button:hover{background:%5;}"
               "QSpinBox::up-arrow{image:url(:/qss/spinbox_up_%6.svg);width:8px;height:5px;}"
               "QSpinBox::down-arrow{image:url(:/qss/spinbox_down_%6.svg);width:8px;height:5px;}")
        .arg(ThemeManager::elevatedPanelColor(), ThemeManager::textColor(), ThemeManager::borderColor(),
             ThemeManager::accentColor(), ThemeManager::hoverColor(), variant);
}

QString accentButtonStyleSheet()
{
    const QColor accent(ThemeManager::accentColor());
    return QStringLiteral("QToolButton,QPushButton{background:%1;border:1px solid %1;color:%2;border-radius:4px;"
                          "padding:0 10px;}"
                          "QToolButton:hover,QPushButton:hover{background:%3;}"
                          "QToolButton:pressed,QPushButton:pressed{background:%4;}")
        .arg(accent.name(), ThemeManager::accentForegroundColor(), ThemeManager::accentHoverColor(accent.name()),
             ThemeManager::accentPressedColor(accent.name()));
}

void restyleRunModeItems(QComboBox* combo)
{
    auto* model = combo ? qobject_cast<QStandardItemModel*>(combo->model()) : nullptr;
    if (!model)
        return;
    for (int i = 0; i < model->rowCount(); ++i) {
        QStandardItem* item = model->item(i);
        if (!item)
            continue;
        const bool blocked = i == 1 || i == 3;
        item->setForeground(QColor(blocked ? ThemeManager::mutedTextColor() : ThemeManager::textColor()));
        Qt::ItemFlags f = item->flags();
        if (blocked)
            f &= ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        else
            f |= Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        item->setFlags(f);
    }
}

void setItemEnabled(QComboBox* combo, int index, bool enabled)
{
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    if (!model || !model->item(index))
        return;
    QStandardItem* item = model->item(index);
    item->setFlags(enabled ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::NoItemFlags);
}

void fillIdOptions(QComboBox* combo, const QList<int>& ids, const QStringList& names, int id)
{
    const QSignalBlocker block(combo);
    combo->clear();
    int select = 0;
    for (int i = 0; i < ids.size(); ++i) {
        combo->addItem(names.value(i), ids.at(i));
        if (ids.at(i) == id)
            select = i;
    }
    if (combo->count() > 0)
        combo->setCurrentIndex(select);
}

void fillCountOptions(QComboBox* combo, int n, int index, bool universes)
{
    if (!combo || n <= 0)
        return;
    const QSignalBlocker block(combo);
    if (combo->count() != n) {
        combo->clear();
        for (int i = 1; i <= n; ++i)
            combo->addItem(universes ? RDM::formatUniverseOption(i) : RDM::formatLedPixelOption(i), i);
    }
    if (index >= 0 && index < combo->count())
        combo->setCurrentIndex(index);
}

void selectIdOrIndex(QComboBox* combo, int id, int index)
{
    if (!combo || combo->count() == 0)
        return;
    const int found = combo->findData(id);
    combo->setCurrentIndex(found >= 0 ? found : qBound(0, index, combo->count() - 1));
}

QList<int> rangeIds(int n)
{
    QList<int> ids;
    for (int i = 1; i <= n; ++i)
        ids.append(i);
    return ids;
}

// Re-setting an equal style sheet still re-polishes every child: a list
// with a hundred cards pays for that on every refresh.
void setStyleSheetIfChanged(QWidget* widget, const QString& sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

// The row's combos carry a member named count, which hides the item count.
int itemCount(const QComboBox* combo)
{
    return combo->count();
}

int octetOf(const QString& text)
{
    return text.toInt() & 0xFF;
}

} // namespace rdm_window

// ---- widget classes ----

CustomComblBox::CustomComblBox(int c, QWidget* parent) : QComboBox(parent), count(c)
{
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, &CustomComblBox::CurrentIndexChanged);
}

void CustomComblBox::CurrentIndexChanged(int index)
{
    emit currentIndexChanged(index, count);
}

CustomSpinBox::CustomSpinBox(int c, QWidget* parent) : QSpinBox(parent), count(c)
{
    connect(this, qOverload<int>(&QSpinBox::valueChanged), this, qOverload<int>(&CustomSpinBox::CustomValueChanged));
}

void CustomSpinBox::CustomValueChanged(int value)
{
    emit CustomValueChanged(value, count);
}

CustomToolButton::CustomToolButton(int c, int p, QWidget* parent) : QToolButton(parent), count(c), port(p)
{
    connect(this, &QToolButton::clicked, this, qOverload<>(&CustomToolButton::CustomClicked));
}

void CustomToolButton::CustomClicked()
{
    emit CustomClicked(count, port);
}

bool RunModeComboFilter::eventFilter(QObject* watched, QEvent* event)
{
    auto* combo = qobject_cast<QComboBox*>(watched);
    if (!combo || event->type() != QEvent::Wheel)
        return QObject::eventFilter(watched, event);
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const int step = wheel->angleDelta().y() < 0 ? 1 : -1;
    int index = combo->currentIndex() + step;
    while (index >= 0 && index < combo->count() && index != 0 && index != 2)
        index += step;
    if (index >= 0 && index < combo->count())
        combo->setCurrentIndex(index);
    return true;
}

RDMDataList::~RDMDataList()
{
    qDeleteAll(rows);
}

// ---- form ----

void Ui_RDM::setupUi(QMainWindow* window)
{
    window->setObjectName(QStringLiteral("RDM"));
    window->resize(980, 760);
    window->setMinimumSize(980, 760);
    window->setMaximumSize(16777215, 16777215);
    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    horizontalLayout = new QHBoxLayout(centralwidget);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(12);
    horizontalLayout->setContentsMargins(12, 12, 12, 12);
    widget_18 = new QWidget(centralwidget);
    widget_18->setObjectName(QStringLiteral("widget_18"));
    widget_18->setMinimumSize(280, 0);
    widget_18->setMaximumSize(320, 16777215);
    verticalLayout_5 = new QVBoxLayout(widget_18);
    verticalLayout_5->setObjectName(QStringLiteral("verticalLayout_5"));
    verticalLayout_5->setSpacing(8);
    verticalLayout_5->setContentsMargins(0, 0, 0, 0);
    widget_DeviceListHeader = new QWidget(widget_18);
    widget_DeviceListHeader->setObjectName(QStringLiteral("widget_DeviceListHeader"));
    widget_DeviceListHeader->setMinimumHeight(34);
    horizontalLayout_DeviceListHeader = new QHBoxLayout(widget_DeviceListHeader);
    horizontalLayout_DeviceListHeader->setObjectName(QStringLiteral("horizontalLayout_DeviceListHeader"));
    horizontalLayout_DeviceListHeader->setSpacing(12);
    horizontalLayout_DeviceListHeader->setContentsMargins(12, 0, 12, 0);
    label_DeviceNoHeader = new QLabel(widget_DeviceListHeader);
    label_DeviceNoHeader->setObjectName(QStringLiteral("label_DeviceNoHeader"));
    label_DeviceNoHeader->setFixedWidth(36);
    label_DeviceNoHeader->setAlignment(Qt::AlignCenter);
    label_DeviceNameHeader = new QLabel(widget_DeviceListHeader);
    label_DeviceNameHeader->setObjectName(QStringLiteral("label_DeviceNameHeader"));
    label_DeviceNameHeader->setMinimumWidth(110);
    label_DeviceNameHeader->setAlignment(Qt::AlignCenter);
    label_DeviceIpHeader = new QLabel(widget_DeviceListHeader);
    label_DeviceIpHeader->setObjectName(QStringLiteral("label_DeviceIpHeader"));
    label_DeviceIpHeader->setMinimumWidth(100);
    label_DeviceIpHeader->setAlignment(Qt::AlignCenter);
    horizontalLayout_DeviceListHeader->addWidget(label_DeviceNoHeader);
    horizontalLayout_DeviceListHeader->addWidget(label_DeviceNameHeader, 1);
    horizontalLayout_DeviceListHeader->addWidget(label_DeviceIpHeader, 1);
    listWidget_RDM = new QListWidget(widget_18);
    listWidget_RDM->setObjectName(QStringLiteral("listWidget_RDM"));
    QFont font;
    font.setFamily(QStringLiteral("SimSun-ExtB"));
    listWidget_RDM->setFont(font);
    pushButton_RefreshList = new QPushButton(widget_18);
    pushButton_RefreshList->setObjectName(QStringLiteral("pushButton_RefreshList"));
    pushButton_RefreshList->setMinimumHeight(34);
    verticalLayout_5->addWidget(widget_DeviceListHeader);
    verticalLayout_5->addWidget(listWidget_RDM, 1);
    verticalLayout_5->addWidget(pushButton_RefreshList);
    stackedWidget_RDMDetail = new QStackedWidget(centralwidget);
    stackedWidget_RDMDetail->setObjectName(QStringLiteral("stackedWidget_RDMDetail"));
    horizontalLayout->addWidget(widget_18);
    horizontalLayout->addWidget(stackedWidget_RDMDetail, 1);
    window->setCentralWidget(centralwidget);
    retranslateUi(window);
    QMetaObject::connectSlotsByName(window);
}

void Ui_RDM::retranslateUi(QMainWindow* window)
{
    window->setWindowTitle(QCoreApplication::translate("RDM", "RDM"));
    label_DeviceNoHeader->setText(QCoreApplication::translate("RDM", "序号"));
    label_DeviceNameHeader->setText(QCoreApplication::translate("RDM", "设备名称"));
    label_DeviceIpHeader->setText(QCoreApplication::translate("RDM", "IP地址"));
    pushButton_RefreshList->setText(QCoreApplication::translate("RDM", "刷新列表"));
}

// ---- window ----

RDM::RDM(QWidget* parent) : QMainWindow(parent)
{
    dataList = new RDMDataList;
    ui = new Ui_RDM;
    ui->setupUi(this);
    rdm_window::published() = this;
    ipValidator = new QRegExpValidator(
        QRegExp(QStringLiteral("((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)")), this);

    WindowChrome::Options options;
    options.showMinimize = false;
    options.showMaximize = false;
    options.showClose = true;
    options.resizable = false;
    options.nativeResize = true;
    options.titleBarHeight = 32;
    WindowChrome::install(this, options);

    if (DeviceManager* devices = deviceManager()) {
        connect(devices, &DeviceManager::SingalRefreshData, this, &RDM::RefreshRDMData);
        connect(devices, &DeviceManager::RdmStateChanged, this, &RDM::HandleRdmStateChanged);
        if (devices->dispatcher())
            devices->dispatcher()->setRefreshAccepted(&RDM::IsRefreshAccepted);
    }
    connect(ui->listWidget_RDM, &QListWidget::currentRowChanged, this, &RDM::HandleDeviceSelectionChanged);
    connect(ui->pushButton_RefreshList, &QPushButton::clicked, this, &RDM::RefreshDeviceList);

    ui->listWidget_RDM->setResizeMode(QListView::Adjust);
    ui->listWidget_RDM->setAutoScroll(true);
    ui->listWidget_RDM->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->listWidget_RDM->viewport()->installEventFilter(this);

    emptyDetailPage = new QWidget;
    emptyDetailPage->setObjectName(QStringLiteral("rdmEmptyDetailPage"));
    auto* emptyLayout = new QVBoxLayout(emptyDetailPage);
    emptyLayout->setContentsMargins(48, 48, 48, 48);
    emptyLayout->setSpacing(10);
    emptyDetailTitleLabel = new QLabel(emptyDetailPage);
    QFont titleFont = emptyDetailTitleLabel->font();
    titleFont.setPixelSize(26);
    titleFont.setWeight(75);
    emptyDetailTitleLabel->setFont(titleFont);
    emptyDetailTitleLabel->setAlignment(Qt::AlignCenter);
    emptyDetailHintLabel = new QLabel(emptyDetailPage);
    QFont hintFont = emptyDetailHintLabel->font();
    hintFont.setPixelSize(16);
    emptyDetailHintLabel->setFont(hintFont);
    emptyDetailHintLabel->setAlignment(Qt::AlignCenter);
    emptyDetailHintLabel->setWordWrap(true);
    emptyLayout->addStretch();
    emptyLayout->addWidget(emptyDetailTitleLabel);
    emptyLayout->addWidget(emptyDetailHintLabel);
    emptyLayout->addStretch();
    ui->stackedWidget_RDMDetail->addWidget(emptyDetailPage);
    ui->stackedWidget_RDMDetail->setCurrentWidget(emptyDetailPage);

    buildRightPanel();

    m_clock = systemTimerClock();
    autoRefreshTimer = new ClockTimer(m_clock, this);
    autoRefreshTimer->setInterval(2000);
    connect(autoRefreshTimer, &ClockTimer::timeout, this, &RDM::RdmAutoRefresh);
    rediscoveryTimer = new ClockTimer(m_clock, this);
    rediscoveryTimer->setInterval(1500);
    connect(rediscoveryTimer, &ClockTimer::timeout, this, &RDM::pollRediscovery);

    if (topLevel())
        connect(topLevel(), &TopLevel::LanguageChange, this, &RDM::LanguageChange);
    ApplyTheme();
}

RDM::~RDM()
{
    if (rdm_window::published() == this)
        rdm_window::published() = nullptr;
    autoRefreshTimer->stop();
    clearPendingCommand();
    // Pages are children of the detail stack; the rows only hold pointers.
    delete dataList;
    dataList = nullptr;
    delete ui;
}

bool RDM::IsRefreshAccepted()
{
    RDM* w = rdm_window::published();
    return w && w->isVisible() && !w->resetting;
}

RDM* RDM::publishedInstance()
{
    return rdm_window::published();
}

const QList<RDMDataList*>& RDM::rows() const
{
    return dataList->rows;
}

QString RDM::openTracePath()
{
    return lumensdk::logFolder() + QStringLiteral("/rdm-open-trace.txt");
}

void RDM::appendOpenTrace(const QString& text)
{
    // Appended as the log is: a FIFO in its place is moved aside, not opened.
    applog::appendWithRotation(openTracePath(),
        (QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + text + QLatin1Char('\n')).toUtf8(), 0, 0);
}

void RDM::openWindow()
{
    WindowChrome::prepareTopLevel(this, false);
    show();
    ApplyTheme();
    controllerReplyBatch().replies.clear();
    udpInstance()->SeekRDMDevices();
    autoRefreshTimer->start();
}

QStringList RDM::ListedDeviceIps()
{
    QStringList out;
    RDM* w = rdm_window::published();
    if (!w || !w->dataList)
        return out;
    for (const RDMDataList* row : qAsConst(w->dataList->rows)) {
        QString ip = row->ipAddress.trimmed();
        if (ip.isEmpty() && row->rowIpLabel)
            ip = row->rowIpLabel->text().trimmed();
        if (!ip.isEmpty() && !out.contains(ip))
            out.append(ip);
    }
    return out;
}

bool RDM::LookupDeviceUniverses(const QString& ip, int* universeCount, bool* fourChannel)
{
    RDM* w = rdm_window::published();
    const QString wanted = ip.trimmed();
    if (!w || !w->dataList || wanted.isEmpty())
        return false;
    for (const RDMDataList* row : qAsConst(w->dataList->rows)) {
        QString address = row->ipAddress.trimmed();
        if (address.isEmpty() && row->rowIpLabel)
            address = row->rowIpLabel->text().trimmed();
        if (address != wanted)
            continue;
        const int perPort = row->universesPerPortText.toInt();
        int order = row->rgbOrderIdText.toInt();
        if (order <= 0 && row->rgbOrderCombo)
            order = row->rgbOrderCombo->currentData().toInt();
        if (universeCount)
            *universeCount = qMin(qMax(perPort, 1) * qMax(row->portCount, 1), 64);
        if (fourChannel)
            *fourChannel = order >= 7 && order <= 16;
        return true;
    }
    return false;
}

QString RDM::formatCapacity(int a, int b)
{
    return QStringLiteral("%1MB / %2MB").arg(a).arg(b);
}

QString RDM::formatUniverseOption(int n)
{
    return QStringLiteral("%1 Univ").arg(qMax(n, 1));
}

QString RDM::formatLedPixelOption(int n)
{
    return QStringLiteral("%1 Led/Pix").arg(qMax(n, 1));
}

QString RDM::valuesSignature(const RDMDC& r)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11|%12|%13|%14|%15")
        .arg(r.ipText, r.subnetMaskText)
        .arg(r.runMode)
        .arg(r.icType)
        .arg(r.portUniverses)
        .arg(r.startUniverse)
        .arg(r.startDmx)
        .arg(r.colourOrder)
        .arg(r.ledsPerPixel)
        .arg(r.discardPixels)
        .arg(r.playEffect)
        .arg(r.playSpeed)
        .arg(r.brightness)
        .arg(r.playMode)
        .arg(r.portCount);
}

QString RDM::rowSignature(const RDMDataList* row)
{
    return row ? QStringLiteral("%1|%2|%3").arg(row->deviceName, row->hardwareVersion, row->firmwareVersion) : QString();
}

QString RDM::recordSignature(const RDMDC& r)
{
    return QStringLiteral("%1|%2|%3").arg(r.deviceName, r.hardwareVersion, r.firmwareVersion);
}

int RDM::runModeValue(const QComboBox* combo)
{
    if (!combo)
        return 1;
    const QVariant data = combo->currentData();
    if (data.isValid() && data.toInt() > 0)
        return data.toInt();
    return combo->currentIndex() + 1;
}

const QStringList& RDM::builtinIcTypeNames()
{
    static const QStringList names = {"DMX512",  "SK6812",  "WS2801",  "WS2811", "WS2813", "UCS8903",
                                      "UCS1903", "UCS2905", "UCS9812", "UCS5603", "TM1814", "TM1824",
                                      "TM1914",  "TM1934",  "SM16703", "SM16813", "GS8208", "SK9822",
                                      "APA102",  "APA104",  "LPD6803", "LPD8806"};
    return names;
}

const QStringList& RDM::builtinRgbOrderNames()
{
    static const QStringList names = {"RGB",  "RBG",  "GRB",  "GBR",  "BRG",  "BGR",  "RGBW", "RBGW",
                                      "GRBW", "GBRW", "BRGW", "BGRW", "WRGB", "WGBR", "WRBG", "WBRG"};
    return names;
}

RDMDataList* RDM::currentRowData() const
{
    if (!dataList)
        return nullptr;
    const int r = ui->listWidget_RDM->currentRow();
    return r >= 0 && r < dataList->rows.size() ? dataList->rows.at(r) : nullptr;
}

bool RDM::validRowIndex(int count) const
{
    return count >= 0 && count < dataList->rows.size();
}

// ---- rows ----

int RDM::nextRowNumber()
{
    currentRowNumber = issuedRowNumbers.isEmpty() ? 1 : issuedRowNumbers.last() + 1;
    issuedRowNumbers.append(currentRowNumber);
    return currentRowNumber;
}

void RDM::applyRecordToRow(RDMDataList* row, const RDMDC& r)
{
    row->rawReply = r.raw;
    row->identityKey = r.dedupKey;
    row->deviceName = r.deviceName;
    row->subnetMask = r.subnetMaskText;
    row->firmwareVersion = r.firmwareVersion;
    row->hardwareVersion = r.hardwareVersion;
    row->runModeText = r.runModeText;
    row->playModeText = r.playModeText;
    row->playEffectText = r.playEffectText;
    row->playSpeedText = r.playSpeedText;
    row->brightnessText = r.brightnessText;
    row->capacityFirstText = r.capacityFirstText;
    row->capacitySecondText = r.capacitySecondText;
    row->portCount = qMax(1, r.portCount);
    row->portCountText = r.portCountText;
    row->ipAddress = r.ipText;
    const QString name = r.deviceName.isEmpty() ? QStringLiteral("Controller") : r.deviceName;
    if (row->nameEdit)
        row->nameEdit->setText(r.deviceName);
    if (row->versionEdit)
        row->versionEdit->setText(QStringLiteral("FW %1 / HW %2").arg(r.firmwareVersion, r.hardwareVersion));
    if (row->capacityEdit)
        row->capacityEdit->setText(formatCapacity(r.capacityFirstMb, r.capacitySecondMb));
    if (row->portCountEdit)
        row->portCountEdit->setText(QString::number(row->portCount));
    if (row->titleLabel)
        row->titleLabel->setText(QStringLiteral("【%1】%2 (%3)").arg(row->rowNumber).arg(name, r.ipText));
    if (row->rowNumberLabel)
        row->rowNumberLabel->setText(QString::number(row->rowNumber));
    if (row->rowNameLabel)
        row->rowNameLabel->setText(name);
    if (row->rowIpLabel)
        row->rowIpLabel->setText(r.ipText);
}

void RDM::applyOptionTables(RDMDataList* row, const RDMDC& r, bool always)
{
    const int universes = r.hasCatalogue ? qMax(1, r.maxPortUniverses) : 6;
    const int leds = r.hasCatalogue ? qMax(1, r.maxLedsPerPixel) : 4;
    const bool rebuild = always || r.hasCatalogue != row->hasControllerOptionTables
        || universes != row->universeOptionCount || leds != row->ledPixelOptionCount || r.icTypeIds != row->icTypeIds
        || r.icTypeNames != row->icTypeNames || r.colourOrderIds != row->rgbOrderIds
        || r.colourOrderNames != row->rgbOrderNames;
    row->hasControllerOptionTables = r.hasCatalogue;
    row->universeOptionCount = universes;
    row->ledPixelOptionCount = leds;
    row->icTypeIds = r.icTypeIds;
    row->icTypeNames = r.icTypeNames;
    row->rgbOrderIds = r.colourOrderIds;
    row->rgbOrderNames = r.colourOrderNames;
    if (!rebuild)
        return;
    if (row->icTypeCombo) {
        if (r.hasCatalogue && !r.icTypeIds.isEmpty())
            rdm_window::fillIdOptions(row->icTypeCombo, r.icTypeIds, r.icTypeNames, r.icType + 1);
        else
            rdm_window::fillIdOptions(row->icTypeCombo, rdm_window::rangeIds(22), builtinIcTypeNames(), r.icType + 1);
    }
    if (row->rgbOrderCombo) {
        if (r.hasCatalogue && !r.colourOrderIds.isEmpty())
            rdm_window::fillIdOptions(row->rgbOrderCombo, r.colourOrderIds, r.colourOrderNames, r.colourOrder + 1);
        else
            rdm_window::fillIdOptions(row->rgbOrderCombo, rdm_window::rangeIds(16), builtinRgbOrderNames(),
                                      r.colourOrder + 1);
    }
    rdm_window::fillCountOptions(row->universesPerPortCombo, universes, r.portUniverses, true);
    rdm_window::fillCountOptions(row->ledPixelCombo, leds, r.ledsPerPixel, false);
}

void RDM::applyRecordToEditors(RDMDataList* row, const RDMDC& r)
{
    QList<QWidget*> editors = rowEditors(row);
    QList<bool> previous;
    for (QWidget* w : editors)
        previous.append(w->blockSignals(true));
    if (row->ipEdit)
        row->ipEdit->setText(r.ipText);
    if (row->subnetEdit)
        row->subnetEdit->setText(r.subnetMaskText);
    if (row->runModeCombo)
        row->runModeCombo->setCurrentIndex(r.runMode);
    rdm_window::selectIdOrIndex(row->icTypeCombo, r.icType + 1, r.icType);
    if (row->universesPerPortCombo && rdm_window::itemCount(row->universesPerPortCombo) > 0)
        row->universesPerPortCombo->setCurrentIndex(qBound(0, r.portUniverses, rdm_window::itemCount(row->universesPerPortCombo) - 1));
    if (row->startUniverseSpin)
        row->startUniverseSpin->setValue(r.startUniverse);
    if (row->startDmxSpin)
        row->startDmxSpin->setValue(r.startDmx);
    rdm_window::selectIdOrIndex(row->rgbOrderCombo, r.colourOrder + 1, r.colourOrder);
    if (row->ledPixelCombo && rdm_window::itemCount(row->ledPixelCombo) > 0)
        row->ledPixelCombo->setCurrentIndex(qBound(0, r.ledsPerPixel, rdm_window::itemCount(row->ledPixelCombo) - 1));
    if (row->discardPixelsSpin)
        row->discardPixelsSpin->setValue(r.discardPixels);
    if (row->playEffectSpin)
        row->playEffectSpin->setValue(qMax(1, r.playEffect));
    if (row->playSpeedSpin)
        row->playSpeedSpin->setValue(r.playSpeed);
    if (row->brightnessSpin)
        row->brightnessSpin->setValue(r.brightness);
    if (row->playModeCombo)
        row->playModeCombo->setCurrentIndex(r.playMode);
    for (int i = 0; i < editors.size(); ++i)
        editors.at(i)->blockSignals(previous.at(i));
    row->universesPerPortText = r.portUniversesText;
    row->startUniverseText = r.startUniverseText;
    row->startDmxText = r.startDmxText;
    row->icTypeIdText = r.icTypeText;
    row->rgbOrderIdText = r.colourOrderText;
    row->ledPixelIdText = r.ledsPerPixelText;
    row->discardPixelsText = r.discardPixelsText;
}

void RDM::applyUniverseConstraints(RDMDataList* row)
{
    if (!row->startUniverseSpin || !row->universesPerPortCombo || !row->ledPixelCombo)
        return;
    const int p = row->portCount > 0 ? row->portCount : 1;
    const int u = row->universesPerPortCombo->currentIndex() + 1;
    const int maximum = qMax(1, 8193 - p * u);
    row->startUniverseSpin->setMaximum(maximum);
    CustomComblBox* led = row->ledPixelCombo;
    const int last = rdm_window::itemCount(led) - 1;
    const int highest = u <= 1 ? last : (u == 2 ? qMin(last, 1) : qMin(last, 0));
    for (int i = 0; i < rdm_window::itemCount(led); ++i)
        rdm_window::setItemEnabled(led, i, i <= highest);
    if (highest < led->currentIndex()) {
        const QSignalBlocker block(led);
        led->setCurrentIndex(highest);
    }
    updateUniverseRange(row);
}

void RDM::updateUniverseRange(RDMDataList* row)
{
    if (!row->startUniverseSpin || !row->universeRangeEdit || !row->universesPerPortCombo)
        return;
    const int p = row->portCount > 0 ? row->portCount : 1;
    const int u = row->universesPerPortCombo->currentIndex() + 1;
    const int first = row->startUniverseSpin->value();
    const int maximum = row->startUniverseSpin->maximum() > 0 ? row->startUniverseSpin->maximum() : 1;
    const int last = qMin(first + p * u - 1, maximum);
    row->universeRangeEdit->setText(QStringLiteral("%1-%2").arg(first).arg(last));
}

void RDM::NewPixelCurrentIndexChanged(int, int count)
{
    if (!validRowIndex(count)) {
        qDebug() << "出界count";
        return;
    }
    applyUniverseConstraints(dataList->rows.at(count));
}

void RDM::NewUniverse_valueChanged(int, int count)
{
    if (!validRowIndex(count)) {
        qDebug() << "出界count";
        return;
    }
    updateUniverseRange(dataList->rows.at(count));
}

void RDM::NewLedPixel_currentIndexChanged(int index, int count)
{
    if (!validRowIndex(count)) {
        qDebug() << "出界count";
        return;
    }
    RDMDataList* row = dataList->rows.at(count);
    CustomComblBox* universes = row->universesPerPortCombo;
    if (universes) {
        const int highest = index == 0 ? rdm_window::itemCount(universes) - 1 : (index == 1 ? 1 : 0);
        for (int i = 0; i < rdm_window::itemCount(universes); ++i)
            rdm_window::setItemEnabled(universes, i, i <= highest);
        if (universes->currentIndex() > highest) {
            const QSignalBlocker block(universes);
            universes->setCurrentIndex(highest);
        }
    }
    applyUniverseConstraints(row);
}

QList<QWidget*> RDM::rowEditors(const RDMDataList* row) const
{
    QList<QWidget*> out;
    const QList<QWidget*> all = {row->ipEdit,         row->subnetEdit,        row->runModeCombo,
                                 row->universesPerPortCombo, row->startUniverseSpin, row->startDmxSpin,
                                 row->icTypeCombo,    row->rgbOrderCombo,     row->ledPixelCombo,
                                 row->discardPixelsSpin, row->playEffectSpin, row->playSpeedSpin,
                                 row->brightnessSpin, row->playModeCombo};
    for (QWidget* w : all)
        if (w)
            out.append(w);
    return out;
}

void RDM::markRowEdited(RDMDataList* row)
{
    if (row && !row->applyingValues)
        row->edited = true;
}

void RDM::watchRowEditors(RDMDataList* row)
{
    auto mark = [this, row] { markRowEdited(row); };
    connect(row->ipEdit, &QLineEdit::textEdited, this, mark);
    connect(row->subnetEdit, &QLineEdit::textEdited, this, mark);
    for (QComboBox* c : {static_cast<QComboBox*>(row->runModeCombo), static_cast<QComboBox*>(row->universesPerPortCombo),
                         static_cast<QComboBox*>(row->icTypeCombo), static_cast<QComboBox*>(row->rgbOrderCombo),
                         static_cast<QComboBox*>(row->ledPixelCombo), static_cast<QComboBox*>(row->playModeCombo)})
        connect(c, qOverload<int>(&QComboBox::currentIndexChanged), this, mark);
    for (QSpinBox* s : {static_cast<QSpinBox*>(row->startUniverseSpin), static_cast<QSpinBox*>(row->startDmxSpin),
                        static_cast<QSpinBox*>(row->discardPixelsSpin), static_cast<QSpinBox*>(row->playEffectSpin),
                        static_cast<QSpinBox*>(row->playSpeedSpin), static_cast<QSpinBox*>(row->brightnessSpin)})
        connect(s, qOverload<int>(&QSpinBox::valueChanged), this, mark);
    for (QWidget* w : rowEditors(row)) {
        w->setProperty("rdmRowPtr", QVariant::fromValue<quint64>(quint64(quintptr(row))));
        w->installEventFilter(this);
    }
}

void RDM::mountRowButtons(RDMDataList* row)
{
    if (!row->actionArea)
        return;
    auto* layout = new QHBoxLayout(row->actionArea);
    layout->setContentsMargins(0, 0, 12, 0);
    layout->setSpacing(0);
    layout->addStretch();
    layout->addWidget(row->factoryResetButton);
    layout->addSpacing(8);
    layout->addWidget(row->rebootButton);
    layout->addSpacing(8);
    layout->addWidget(row->okButton);
}

void RDM::buildDeviceRow(const RDMDC& record, int position)
{
    appendOpenTrace(QStringLiteral("AddRDMDataShow build row index=%1 device=%2").arg(position).arg(record.ipText));
    const int number = nextRowNumber();
    const int count = number - 1;
    auto* row = new RDMDataList;
    row->rowNumber = number;
    applyRecordToRow(row, record);

    auto field = [](int w) {
        auto* e = new QLineEdit;
        e->setMinimumSize(w, 28);
        return e;
    };
    row->nameEdit = field(220);
    row->nameEdit->setReadOnly(true);
    row->versionEdit = field(220);
    row->versionEdit->setReadOnly(true);
    row->capacityEdit = field(220);
    row->capacityEdit->setReadOnly(true);
    row->ipEdit = field(160);
    row->ipEdit->setValidator(ipValidator);
    row->subnetEdit = field(160);
    row->subnetEdit->setValidator(ipValidator);
    row->portCountEdit = field(100);
    row->portCountEdit->setReadOnly(true);
    row->universeRangeEdit = field(92);
    row->universeRangeEdit->setReadOnly(true);

    row->runModeCombo = new QComboBox;
    row->runModeCombo->setMinimumSize(160, 28);
    row->runModeCombo->addItems({"ArtNet", "sACN", "SDCard", "DMX512"});
    row->runModeCombo->installEventFilter(new RunModeComboFilter(row->runModeCombo));
    row->universesPerPortCombo = new CustomComblBox(count);
    row->universesPerPortCombo->setMinimumSize(160, 28);
    row->icTypeCombo = new QComboBox;
    row->icTypeCombo->setMinimumSize(160, 28);
    row->rgbOrderCombo = new QComboBox;
    row->rgbOrderCombo->setMinimumSize(160, 28);
    row->ledPixelCombo = new CustomComblBox(count);
    row->ledPixelCombo->setMinimumSize(160, 28);
    row->playModeCombo = new QComboBox;
    row->playModeCombo->setMinimumSize(160, 28);
    row->playModeCombo->addItems({rdm_window::tr("Single Loop"), rdm_window::tr("Sequence Loop")});

    auto spin = [](QSpinBox* s, int lo, int hi) {
        s->setMinimumSize(160, 28);
        s->setRange(lo, hi);
        return s;
    };
    row->startUniverseSpin = new CustomSpinBox(count);
    row->startUniverseSpin->setRange(1, 8192);
    row->startUniverseSpin->setMinimumSize(72, 28);
    row->startDmxSpin = spin(new QSpinBox, 1, 512);
    row->discardPixelsSpin = spin(new QSpinBox, 0, 45);
    row->playEffectSpin = spin(new QSpinBox, 1, 32);
    row->playSpeedSpin = spin(new QSpinBox, 0, 60);
    row->brightnessSpin = spin(new QSpinBox, 0, 100);

    row->okButton = new CustomToolButton(count, 0);
    row->okButton->setText(rdm_window::tr("OK"));
    row->okButton->setMinimumSize(90, 28);
    row->factoryResetButton = new CustomToolButton(count, 0);
    row->factoryResetButton->setText(rdm_window::tr("Factory Reset"));
    row->rebootButton = new CustomToolButton(count, 0);
    row->rebootButton->setText(rdm_window::tr("Reboot"));
    // 92 wide at least, wider where the styled text needs it (set with the
    // style, applyRowTheme).
    for (CustomToolButton* button : {row->factoryResetButton, row->rebootButton}) {
        button->setMinimumSize(92, 28);
        button->setMaximumHeight(28);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    connect(row->universesPerPortCombo, qOverload<int, int>(&CustomComblBox::currentIndexChanged), this,
            &RDM::NewPixelCurrentIndexChanged);
    connect(row->startUniverseSpin, qOverload<int, int>(&CustomSpinBox::CustomValueChanged), this,
            &RDM::NewUniverse_valueChanged);
    connect(row->ledPixelCombo, qOverload<int, int>(&CustomComblBox::currentIndexChanged), this,
            &RDM::NewLedPixel_currentIndexChanged);
    connect(row->okButton, qOverload<int, int>(&CustomToolButton::CustomClicked), this,
            [this](int c, int) { UpdateAcknowledge(c); });
    connect(row->factoryResetButton, qOverload<int, int>(&CustomToolButton::CustomClicked), this,
            [this](int c, int) { RequestFactoryReset(c); });
    connect(row->rebootButton, qOverload<int, int>(&CustomToolButton::CustomClicked), this,
            [this](int c, int) { RequestControllerReboot(c); });
    appendOpenTrace(QStringLiteral("AddRDMDataShow row %1 buttons ready").arg(number));

    row->detailPage = new QWidget(ui->stackedWidget_RDMDetail);
    row->detailPage->setObjectName(QStringLiteral("rdmDetailPage"));
    auto* pageLayout = new QVBoxLayout(row->detailPage);
    pageLayout->setContentsMargins(24, 20, 24, 24);
    pageLayout->setSpacing(10);
    row->titleLabel = new QLabel;
    row->titleLabel->setMinimumHeight(32);
    pageLayout->addWidget(row->titleLabel);
    auto caption = [row](const char* text, int width) {
        auto* l = new QLabel(rdm_window::tr(text));
        // At least the form's width, wider where the text needs it (a cut
        // caption reads as another word).
        width = qMax(width, l->fontMetrics().horizontalAdvance(l->text()) + 4);
        l->setMinimumSize(width, 28);
        l->setMaximumSize(width, 28);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->captions.append(l);
        return l;
    };
    auto block = [pageLayout](bool first) {
        auto* w = new QWidget;
        w->setMinimumHeight(34);
        auto* g = new QGridLayout(w);
        g->setContentsMargins(0, 0, 0, 0);
        g->setHorizontalSpacing(12);
        g->setVerticalSpacing(8);
        if (first) {
            g->setColumnMinimumWidth(0, 92);
            g->setColumnMinimumWidth(2, 92);
            g->setColumnMinimumWidth(4, 76);
            g->setColumnStretch(1, 1);
            g->setColumnStretch(3, 1);
            g->setColumnStretch(5, 1);
        } else {
            g->setColumnMinimumWidth(0, 104);
            g->setColumnMinimumWidth(2, 104);
            g->setColumnStretch(1, 1);
            g->setColumnStretch(3, 1);
        }
        pageLayout->addWidget(w);
        return g;
    };
    QGridLayout* g = block(true);
    g->addWidget(caption("Device Name：", 92), 0, 0);
    g->addWidget(row->nameEdit, 0, 1, 1, 3);
    g->addWidget(caption("Capacity：", 92), 0, 4);
    g->addWidget(row->capacityEdit, 0, 5);
    g->addWidget(caption("Versions：", 92), 1, 0);
    g->addWidget(row->versionEdit, 1, 1, 1, 5);
    auto pair = [&](const char* a, QWidget* wa, const char* b, QWidget* wb) {
        QGridLayout* grid = block(false);
        grid->addWidget(caption(a, 104), 0, 0);
        grid->addWidget(wa, 0, 1);
        if (b) {
            grid->addWidget(caption(b, 104), 0, 2);
            grid->addWidget(wb, 0, 3);
        }
        return grid;
    };
    pair("IP Address：", row->ipEdit, "Subnet Mask：", row->subnetEdit);
    pair("Run Mode：", row->runModeCombo, "Port Count：", row->portCountEdit);
    auto* universeBox = new QWidget;
    auto* universeLayout = new QHBoxLayout(universeBox);
    universeLayout->setContentsMargins(0, 0, 0, 0);
    universeLayout->setSpacing(6);
    universeLayout->addWidget(row->universeRangeEdit, 1);
    universeLayout->addWidget(row->startUniverseSpin);
    pair("Port Univ：", row->universesPerPortCombo, "Start Univ：", universeBox);
    pair("Start DMX：", row->startDmxSpin, "IC Type：", row->icTypeCombo);
    pair("RGB Order：", row->rgbOrderCombo, "LED/Pixel：", row->ledPixelCombo);
    pair("Discard Pixels：", row->discardPixelsSpin, "Play Mode：", row->playModeCombo);
    pair("Play Effect：", row->playEffectSpin, "Play Speed：", row->playSpeedSpin);
    QGridLayout* last = pair("Brightness：", row->brightnessSpin, nullptr, nullptr);
    row->actionArea = new QWidget;
    row->actionArea->setMinimumHeight(32);
    row->actionArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    last->addWidget(row->actionArea, 0, 2, 1, 2);
    appendOpenTrace(QStringLiteral("AddRDMDataShow row %1 action widget ready").arg(number));
    pageLayout->addStretch();
    appendOpenTrace(QStringLiteral("AddRDMDataShow row %1 before stack add").arg(number));
    ui->stackedWidget_RDMDetail->addWidget(row->detailPage);
    appendOpenTrace(QStringLiteral("AddRDMDataShow row %1 after stack add").arg(number));
    appendOpenTrace(QStringLiteral("AddRDMDataShow row %1 before list item").arg(number));

    QListWidget* list = ui->listWidget_RDM;
    const int currentBefore = list->currentRow();
    row->listItem = new QListWidgetItem;
    row->listItem->setSizeHint(QSize(0, 54));
    styleListItem(row->listItem, list->count() % 2 == 0);
    appendOpenTrace(QStringLiteral("AddRDMDataShow row %1 list item detached ready").arg(number));

    row->rowWidget = new QWidget;
    row->rowWidget->setMinimumHeight(42);
    auto* rowLayout = new QHBoxLayout(row->rowWidget);
    rowLayout->setContentsMargins(12, 0, 12, 0);
    rowLayout->setSpacing(12);
    row->rowNumberLabel = new QLabel(row->rowWidget);
    row->rowNumberLabel->setObjectName(QStringLiteral("rdmDeviceRowNumber"));
    row->rowNumberLabel->setAlignment(Qt::AlignCenter);
    row->rowNumberLabel->setFixedWidth(36);
    row->rowNameLabel = new QLabel(row->rowWidget);
    row->rowNameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->rowNameLabel->setMinimumWidth(110);
    row->rowIpLabel = new QLabel(row->rowWidget);
    row->rowIpLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->rowIpLabel->setMinimumWidth(100);
    rowLayout->addWidget(row->rowNumberLabel, 0);
    rowLayout->addWidget(row->rowNameLabel, 1);
    rowLayout->addWidget(row->rowIpLabel, 1);
    appendOpenTrace(QStringLiteral("AddRDMDataShow row %1 list widget ready").arg(number));

    appendOpenTrace(QStringLiteral("AddRDMDataShow row %1 before constraints").arg(number));
    // Labels and title now exist: fill them.
    applyRecordToRow(row, record);
    row->applyingValues = true;
    applyOptionTables(row, record, true);
    applyRecordToEditors(row, record);
    applyUniverseConstraints(row);
    row->applyingValues = false;
    row->appliedValuesSignature = valuesSignature(record);
    applyRowTheme(row);
    watchRowEditors(row);
    appendOpenTrace(QStringLiteral("AddRDMDataShow row %1 after constraints").arg(number));

    dataList->rows.append(row);
    appendOpenTrace(QStringLiteral("AddRDMDataShow row %1 appended").arg(number));
    {
        const QSignalBlocker blockList(list);
        list->addItem(row->listItem);
        list->setItemWidget(row->listItem, row->rowWidget);
    }
    appendOpenTrace(QStringLiteral("AddRDMDataShow row %1 item inserted").arg(number));
    QPointer<QWidget> area = row->actionArea;
    QTimer::singleShot(0, area.data(), [this, row, number] {
        mountRowButtons(row);
        appendOpenTrace(QStringLiteral("AddRDMDataShow row %1 deferred buttons mounted").arg(number));
    });
    if (currentBefore < 0)
        list->setCurrentRow(0);
    restyleDeviceRows();
}

void RDM::refreshDeviceRow(RDMDataList* row, const RDMDC& record, bool forced)
{
    applyRecordToRow(row, record);
    if (row->edited || row->editorHasFocus)
        return;
    const QString signature = valuesSignature(record);
    if (signature == row->appliedValuesSignature && !forced)
        return;
    row->applyingValues = true;
    applyOptionTables(row, record, false);
    applyRecordToEditors(row, record);
    applyUniverseConstraints(row);
    row->applyingValues = false;
    row->appliedValuesSignature = signature;
}

void RDM::styleListItem(QListWidgetItem* item, bool even)
{
    if (!item)
        return;
    item->setData(Qt::UserRole, even ? 2 : 1);
    const QString background = even ? ThemeManager::panelBackgroundColor() : ThemeManager::elevatedPanelColor();
    if (background.isEmpty())
        item->setData(Qt::BackgroundRole, QVariant());
    else
        item->setBackground(QBrush(QColor(background)));
    const QString text = ThemeManager::textColor();
    if (text.isEmpty())
        item->setData(Qt::ForegroundRole, QVariant());
    else
        item->setForeground(QBrush(QColor(text)));
}

void RDM::styleDeviceRow(RDMDataList* row, bool selected)
{
    if (!row || !row->rowWidget)
        return;
    row->rowWidget->setAttribute(Qt::WA_StyledBackground, true);
    const QString sheet =
        QStringLiteral("QWidget{background:%1;border:1px solid %2;border-radius:6px;}"
                       "QLabel{background:transparent;border:none;color:%3;}"
                       "QLabel#rdmDeviceRowNumber{color:%4;font-weight:600;}")
            .arg(selected ? ThemeManager::elevatedPanelColor() : ThemeManager::panelBackgroundColor(),
                 selected ? ThemeManager::accentColor() : ThemeManager::borderColor(),
                 selected ? ThemeManager::textColor() : ThemeManager::mutedTextColor(), ThemeManager::textColor());
    if (sheet == row->cardStyle)
        return;
    row->cardStyle = sheet;
    row->rowWidget->setStyleSheet(sheet);
}

void RDM::restyleDeviceRows()
{
    const int current = ui->listWidget_RDM->currentRow();
    for (int i = 0; i < dataList->rows.size(); ++i)
        styleDeviceRow(dataList->rows.at(i), i == current);
}

void RDM::applyRowTheme(RDMDataList* row)
{
    const QString captionStyle = QStringLiteral("color:%1;").arg(ThemeManager::textColor());
    for (const QPointer<QLabel>& l : qAsConst(row->captions))
        if (l)
            l->setStyleSheet(captionStyle);
    const QString lineStyle = rdm_window::lineEditStyleSheet();
    for (QLineEdit* e : {row->nameEdit.data(), row->versionEdit.data(), row->capacityEdit.data(), row->ipEdit.data(),
                         row->subnetEdit.data(), row->portCountEdit.data(), row->universeRangeEdit.data()})
        if (e)
            e->setStyleSheet(lineStyle);
    const QString comboStyle = rdm_window::comboStyleSheet();
    for (QComboBox* c : {row->runModeCombo.data(), static_cast<QComboBox*>(row->universesPerPortCombo.data()),
                         row->icTypeCombo.data(), row->rgbOrderCombo.data(),
                         static_cast<QComboBox*>(row->ledPixelCombo.data()), row->playModeCombo.data()})
        if (c)
            c->setStyleSheet(comboStyle);
    rdm_window::restyleRunModeItems(row->runModeCombo);
    const QString spinStyle = rdm_window::spinBoxStyleSheet();
    for (QSpinBox* s : {static_cast<QSpinBox*>(row->startUniverseSpin.data()), row->startDmxSpin.data(),
                        row->discardPixelsSpin.data(), row->playEffectSpin.data(), row->playSpeedSpin.data(),
                        row->brightnessSpin.data()})
        if (s)
            s->setStyleSheet(spinStyle);
    const QString buttonStyle = rdm_window::accentButtonStyleSheet();
    for (QToolButton* b : {static_cast<QToolButton*>(row->okButton.data()),
                           static_cast<QToolButton*>(row->factoryResetButton.data()),
                           static_cast<QToolButton*>(row->rebootButton.data())})
        if (b)
            b->setStyleSheet(buttonStyle);
    for (QToolButton* b : {static_cast<QToolButton*>(row->factoryResetButton.data()),
                           static_cast<QToolButton*>(row->rebootButton.data())}) {
        if (b) {
            b->ensurePolished();
            b->setMinimumWidth(qMax(92, b->sizeHint().width()));
        }
    }
    if (row->detailPage)
        row->detailPage->setStyleSheet(QStringLiteral("background:%1;").arg(ThemeManager::panelBackgroundColor()));
    styleDeviceRow(row, row->listItem && row->listItem->isSelected());
}

void RDM::restylePageButtons()
{
    if (!configPageButton || !sdPageButton)
        return;
    const bool sd = pageButtonGroup && pageButtonGroup->checkedId() == 1;
    QPushButton* on = sd ? sdPageButton : configPageButton;
    QPushButton* off = sd ? configPageButton : sdPageButton;
    on->setStyleSheet(rdm_window::accentButtonStyleSheet());
    off->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:4px;"
                                      "padding:0 10px;}QPushButton:hover{background:%4;}")
                           .arg(ThemeManager::panelBackgroundColor(), ThemeManager::textColor(),
                                ThemeManager::borderColor(), ThemeManager::elevatedPanelColor()));
}

RDMDataList* RDM::rowForObject(QObject* object) const
{
    if (!dataList || !object)
        return nullptr;
    const QVariant v = object->property("rdmRowPtr");
    if (!v.isValid())
        return nullptr;
    auto* row = reinterpret_cast<RDMDataList*>(quintptr(v.toULongLong()));
    return dataList->rows.contains(row) ? row : nullptr;
}

void RDM::discardAllRows()
{
    // A row may be dropped from inside one of its own buttons' signals:
    // its widgets and the record go only when control is back in the loop.
    for (RDMDataList* row : qAsConst(dataList->rows))
        row->deleteLater();
    dataList->rows.clear();
}

// ---- merge ----

void RDM::RefreshRDMData(const QString& senderIp, RDMDC Rdm)
{
    Q_UNUSED(senderIp)
    const bool visibleNow = isVisible() && !resetting;
    appendOpenTrace(QStringLiteral("RefreshRDMData count=%1 visible=%2 resetting=%3")
                        .arg(Rdm.replies.size())
                        .arg(visibleNow ? 1 : 0)
                        .arg(resetting ? 1 : 0));
    if (!isVisible() || resetting || ThemeManager::isUiTransitionActive()) {
        appendOpenTrace(QStringLiteral("RefreshRDMData skipped"));
        return;
    }
    bool recognised = false;
    // Replies heard before the first rediscovery poll goes out answer a poll
    // sent before the command (each poll leaves by several sockets, so its
    // answers come in more than one batch, some late): the controller has
    // not come back yet.
    const bool beforeFirstPoll = commandState == 2 && rediscoveryStartPending;
    if (awaitingTarget && !beforeFirstPoll) {
        recognised = refreshMatchesTarget(Rdm)
            || (targetKind == 3 && dataList->rows.size() == 1 && Rdm.replies.size() == 1);
    }
    unansweredRefreshCount = 0;
    AddRDMDataShow(Rdm);
    if (recognised && awaitingTarget)
        finishPendingCommand(true, false);
}

void RDM::AddRDMDataShow(RDMDC Rdm)
{
    appendOpenTrace(QStringLiteral("AddRDMDataShow enter count=%1").arg(Rdm.replies.size()));
    if (!isVisible() || resetting || ThemeManager::isUiTransitionActive()) {
        appendOpenTrace(QStringLiteral("AddRDMDataShow skipped"));
        return;
    }
    if (Rdm.replies.isEmpty()) {
        qDebug() << "没有数据";
        if (ui->listWidget_RDM->count() == 0)
            showEmptyListState();
        return;
    }
    hideEmptyListState();
    autoRefreshTimer->stop();
    if (!prefilterBatch(Rdm))
        return;

    for (int i = 0; i < Rdm.replies.size();) {
        const RDMDC& record = Rdm.replies.at(i);
        bool paired = false;
        for (RDMDataList* row : qAsConst(dataList->rows)) {
            bool pair = false;
            bool forced = false;
            const bool sameIp = record.ipText == row->ipAddress;
            if (rowMatchesTarget(row) && recordMatchesTarget(record)) {
                pair = forced = true;
            } else if (!awaitingTarget || targetKind != 3) {
                pair = sameIp;
            } else if (dataList->rows.size() == 1) {
                if (Rdm.replies.size() == 1 && rowMatchesTarget(row))
                    pair = forced = true;
                else
                    pair = sameIp;
            } else {
                pair = sameIp;
            }
            if (pair) {
                refreshDeviceRow(row, record, forced);
                paired = true;
                break;
            }
        }
        if (paired)
            Rdm.replies.removeAt(i);
        else
            ++i;
    }
    for (int i = 0; i < Rdm.replies.size(); ++i)
        buildDeviceRow(Rdm.replies.at(i), i);
    Rdm.replies.clear();
    if (commandState == 0) {
        autoRefreshWanted = true;
        scheduleAutoRefreshResume();
    }
}

bool RDM::prefilterBatch(RDMDC& batch)
{
    auto sees = [](const RDMDC& r, const RDMDataList* row) {
        return (!r.dedupKey.isEmpty() && r.dedupKey == row->identityKey) || r.ipText == row->ipAddress;
    };
    for (RDMDataList* row : qAsConst(dataList->rows)) {
        bool seen = false;
        for (const RDMDC& r : qAsConst(batch.replies))
            if (sees(r, row)) {
                seen = true;
                break;
            }
        if (seen)
            row->missedRefreshCount = 0;
        else if (!(commandState == 2 && rowMatchesTarget(row)))
            ++row->missedRefreshCount;
    }
    for (RDMDataList* row : qAsConst(dataList->rows)) {
        if (row->missedRefreshCount > 2 && !(commandState == 2 && rowMatchesTarget(row))) {
            controllerReplyBatch().replies.clear();
            batch.replies.clear();
            if (!resetting)
                resetDeviceList(true, true);
            return false;
        }
    }
    // A repeat is a record whose controller is listed showing the same
    // values: a changed value must reach the row, so the identity alone never
    // drops it; nor does a record the row held back while its editors were
    // in use, so that it shows once they are left.
    for (int i = 0; i < batch.replies.size();) {
        const RDMDC& r = batch.replies.at(i);
        const QString values = valuesSignature(r);
        bool drop = false;
        for (const RDMDataList* row : qAsConst(dataList->rows)) {
            const bool sameController = !r.dedupKey.isEmpty() ? r.dedupKey == row->identityKey
                                                              : r.ipText == row->ipAddress;
            if (sameController && values == row->appliedValuesSignature) {
                drop = true;
                break;
            }
        }
        if (drop)
            batch.replies.removeAt(i);
        else
            ++i;
    }
    return true;
}

bool RDM::rowMatchesTarget(const RDMDataList* row) const
{
    if (!row || !awaitingTarget)
        return false;
    if ((targetRowNumber >= 0 && targetRowNumber == row->rowNumber)
        || (!targetOldIp.isEmpty() && targetOldIp == row->ipAddress)
        || (!targetNewIp.isEmpty() && targetNewIp == row->ipAddress))
        return true;
    return !targetSignature.isEmpty() && rowSignature(row) == targetSignature;
}

bool RDM::recordMatchesTarget(const RDMDC& r) const
{
    if (!awaitingTarget)
        return false;
    if ((!targetNewIp.isEmpty() && targetNewIp == r.ipText) || (!targetOldIp.isEmpty() && targetOldIp == r.ipText))
        return true;
    return !targetSignature.isEmpty() && recordSignature(r) == targetSignature;
}

bool RDM::refreshMatchesTarget(const RDMDC& batch) const
{
    for (const RDMDC& r : batch.replies)
        if (recordMatchesTarget(r))
            return true;
    return false;
}

void RDM::clearDeviceViews()
{
    ui->listWidget_RDM->clear();
    QStackedWidget* stack = ui->stackedWidget_RDMDetail;
    while (stack->count() > 1) {
        QWidget* page = stack->widget(1);
        stack->removeWidget(page);
        page->hide();
        page->deleteLater();
    }
    if (emptyDetailPage)
        stack->setCurrentWidget(emptyDetailPage);
}

void RDM::scheduleAutoRefreshResume()
{
    if (!autoRefreshWanted || autoRefreshResumeQueued || !autoRefreshTimer)
        return;
    autoRefreshResumeQueued = true;
    QTimer::singleShot(0, this, [this] {
        autoRefreshResumeQueued = false;
        if (isVisible() && !resetting)
            autoRefreshTimer->start();
    });
}

void RDM::showEmptyListState()
{
    ensureEmptyListOverlay();
    rdm_window::setStyleSheetIfChanged(ui->listWidget_RDM, rdm_window::deviceListStyleSheet());
    applyLanguageTexts();
    layoutEmptyListOverlay();
    const QString labelStyle = QStringLiteral("color:%1;background:transparent;border:none;");
    emptyListOverlay->setStyleSheet(QStringLiteral("background-color:%1;").arg(ThemeManager::windowBackgroundColor()));
    emptyListTitleLabel->setStyleSheet(labelStyle.arg(ThemeManager::textColor()));
    emptyListHintLabel->setStyleSheet(labelStyle.arg(ThemeManager::mutedTextColor()));
    emptyListOverlay->show();
    emptyListOverlay->raise();
    if (emptyDetailPage) {
        emptyDetailPage->setStyleSheet(QStringLiteral("background:%1;border:1px solid %2;border-radius:4px;")
                                           .arg(ThemeManager::panelBackgroundColor(), ThemeManager::borderColor()));
        emptyDetailTitleLabel->setStyleSheet(labelStyle.arg(ThemeManager::textColor()));
        emptyDetailHintLabel->setStyleSheet(labelStyle.arg(ThemeManager::mutedTextColor()));
        ui->stackedWidget_RDMDetail->setCurrentWidget(emptyDetailPage);
    }
}

void RDM::hideEmptyListState()
{
    if (emptyListOverlay)
        emptyListOverlay->hide();
    rdm_window::setStyleSheetIfChanged(ui->listWidget_RDM, rdm_window::deviceListStyleSheet());
    if (ui->listWidget_RDM->count() > 0 && ui->listWidget_RDM->currentRow() < 0)
        ui->listWidget_RDM->setCurrentRow(0);
}

// ---- refresh cycle ----

void RDM::RdmAutoRefresh()
{
    if (!isVisible() || resetting) {
        autoRefreshResumeQueued = false;
        autoRefreshWanted = false;
        autoRefreshTimer->stop();
        return;
    }
    if (commandState != 0 || ThemeManager::isUiTransitionActive())
        return;
    controllerReplyBatch().replies.clear();
    udpInstance()->SeekRDMDevices();
    ++unansweredRefreshCount;
    if (unansweredRefreshCount > 3 && !resetting)
        resetDeviceList(true, true);
}

void RDM::RefreshDeviceList()
{
    if (!resetting)
        resetDeviceList(true, true);
}

void RDM::resetDeviceList(bool rediscover, bool resumeAutoRefresh)
{
    const bool wasRunning = resumeAutoRefresh && autoRefreshTimer->isActive();
    resetting = true;
    clearPendingCommand();
    lastWriteKind = 0;
    autoRefreshResumeQueued = false;
    autoRefreshWanted = false;
    autoRefreshTimer->stop();
    autoRefreshWanted = wasRunning;
    controllerReplyBatch().replies.clear();
    clearDeviceViews();
    discardAllRows();
    issuedRowNumbers.clear();
    currentRowNumber = 0;
    unansweredRefreshCount = 0;
    showEmptyListState();
    resetting = false;
    if (rediscover && isVisible() && udpInstanceIfCreated())
        udpInstanceIfCreated()->SeekRDMDevices();
    scheduleAutoRefreshResume();
}

// ---- window ----

void RDM::buildRightPanel()
{
    rightPanelHost = new QWidget(ui->centralwidget);
    rightPanelHost->setObjectName(QStringLiteral("rdmRightPanelHost"));
    rightPanelHost->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* hostLayout = new QVBoxLayout(rightPanelHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(8);
    pageSwitchBar = new QWidget(rightPanelHost);
    pageSwitchBar->setObjectName(QStringLiteral("rdmPageSwitchBar"));
    auto* barLayout = new QHBoxLayout(pageSwitchBar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(8);
    configPageButton = new QPushButton(pageSwitchBar);
    configPageButton->setObjectName(QStringLiteral("rdmConfigPageButton"));
    sdPageButton = new QPushButton(pageSwitchBar);
    sdPageButton->setObjectName(QStringLiteral("rdmSdPageButton"));
    for (QPushButton* b : {configPageButton, sdPageButton}) {
        b->setCheckable(true);
        b->setMinimumHeight(34);
        barLayout->addWidget(b, 1);
    }
    pageButtonGroup = new QButtonGroup(this);
    pageButtonGroup->setExclusive(true);
    pageButtonGroup->addButton(configPageButton, 0);
    pageButtonGroup->addButton(sdPageButton, 1);
    configPageButton->setChecked(true);

    rightPageStack = new QStackedWidget(rightPanelHost);
    rightPageStack->setObjectName(QStringLiteral("rdmRightPageStack"));
    rightPageStack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->horizontalLayout->removeWidget(ui->stackedWidget_RDMDetail);
    ui->stackedWidget_RDMDetail->setParent(rightPageStack);
    rightPageStack->addWidget(ui->stackedWidget_RDMDetail);
    sdModePage = new RdmSdModePage(rightPageStack);
    rightPageStack->addWidget(sdModePage);
    rightPageStack->setCurrentIndex(0);
    hostLayout->addWidget(pageSwitchBar, 0);
    hostLayout->addWidget(rightPageStack, 1);
    ui->horizontalLayout->addWidget(rightPanelHost, 1);

    connect(pageButtonGroup, &QButtonGroup::idClicked, this, &RDM::HandleRightPageChanged);
    connect(sdModePage, &RdmSdModePage::PlaybackApplied, this, &RDM::HandleSdPlaybackApplied);
    applyLanguageTexts();
    restylePageButtons();
}

void RDM::HandleRightPageChanged(int pageIndex)
{
    if (!rightPageStack)
        return;
    if (pageIndex == 1) {
        rightPageStack->setCurrentIndex(1);
        restylePageButtons();
        syncSdModePage();
    } else {
        rightPageStack->setCurrentIndex(0);
        restylePageButtons();
    }
}

void RDM::HandleDeviceSelectionChanged(int row)
{
    if (row < 0 || row >= dataList->rows.size()) {
        if (emptyDetailPage)
            ui->stackedWidget_RDMDetail->setCurrentWidget(emptyDetailPage);
    } else if (RDMDataList* r = dataList->rows.at(row)) {
        if (r->detailPage)
            ui->stackedWidget_RDMDetail->setCurrentWidget(r->detailPage);
    }
    restyleDeviceRows();
    syncSdModePage();
}

void RDM::syncSdModePage()
{
    if (!sdModePage)
        return;
    RDMDataList* row = currentRowData();
    if (!row) {
        sdModePage->clearController();
        return;
    }
    QString ip = row->ipEdit ? row->ipEdit->text().trimmed() : QString();
    if (ip.isEmpty())
        ip = row->ipAddress.trimmed();
    sdModePage->setController(ip, row->playEffectSpin ? row->playEffectSpin->value() : 1,
                              row->playSpeedSpin ? row->playSpeedSpin->value() : 0,
                              row->brightnessSpin ? row->brightnessSpin->value() : 100,
                              row->runModeCombo && row->runModeCombo->currentIndex() == 2);
}

void RDM::HandleSdPlaybackApplied(int playFile, int speed, int brightness)
{
    RDMDataList* row = currentRowData();
    if (!row)
        return;
    auto set = [](QSpinBox* s, int v) {
        if (!s)
            return;
        const QSignalBlocker block(s);
        s->setValue(v);
    };
    set(row->playEffectSpin, qBound(1, playFile, 32));
    set(row->playSpeedSpin, qBound(0, speed, 50));
    set(row->brightnessSpin, qBound(0, brightness, 100));
}

void RDM::ensureEmptyListOverlay()
{
    if (emptyListOverlay)
        return;
    emptyListOverlay = new QWidget(ui->listWidget_RDM->viewport());
    emptyListOverlay->setAttribute(Qt::WA_StyledBackground, true);
    emptyListOverlay->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(emptyListOverlay);
    layout->setContentsMargins(24, 48, 24, 48);
    layout->setSpacing(8);
    emptyListTitleLabel = new QLabel(emptyListOverlay);
    QFont f = emptyListTitleLabel->font();
    f.setPixelSize(16);
    f.setWeight(75);
    emptyListTitleLabel->setFont(f);
    emptyListTitleLabel->setAlignment(Qt::AlignCenter);
    emptyListTitleLabel->setWordWrap(true);
    emptyListHintLabel = new QLabel(emptyListOverlay);
    QFont h = emptyListHintLabel->font();
    h.setPixelSize(11);
    emptyListHintLabel->setFont(h);
    emptyListHintLabel->setAlignment(Qt::AlignCenter);
    emptyListHintLabel->setWordWrap(true);
    // No cap of whole lines by the font's rounded spacing: on a scaled
    // screen a line is a fraction taller and the last one would be cut.
    layout->addStretch();
    layout->addWidget(emptyListTitleLabel);
    layout->addWidget(emptyListHintLabel);
    layout->addStretch();
    layoutEmptyListOverlay();
    applyLanguageTexts();
}

void RDM::layoutEmptyListOverlay()
{
    if (!emptyListOverlay)
        return;
    const QSize s = ui->listWidget_RDM->viewport()->size();
    emptyListOverlay->setGeometry(0, 0, s.width(), s.height());
}

void RDM::applyLanguageTexts()
{
    ensureEmptyListOverlay();
    const bool zh = rdm_window::chinese();
    auto pick = [zh](const char* a, const char* b) { return QString::fromUtf8(zh ? a : b); };
    ui->label_DeviceNoHeader->setText(pick("序号", "No."));
    ui->label_DeviceNameHeader->setText(pick("设备名称", "Device Name"));
    ui->label_DeviceIpHeader->setText(pick("IP地址", "IP Address"));
    ui->pushButton_RefreshList->setText(pick("刷新列表", "Refresh List"));
    if (configPageButton)
        configPageButton->setText(pick("设备配置", "Device Config"));
    if (sdPageButton)
        sdPageButton->setText(pick("SD卡模式", "SD Card Mode"));
    if (emptyListTitleLabel)
        emptyListTitleLabel->setText(pick("连接控制器后，可展示类目", "Categories appear after connecting a controller"));
    if (emptyListHintLabel)
        emptyListHintLabel->setText(pick("控制器连接后，即可显示类目",
                                         "Once the controller is connected, the class can be displayed"));
    if (emptyDetailTitleLabel)
        emptyDetailTitleLabel->setText(pick("请选择左侧设备", "Select a device from the list"));
    if (emptyDetailHintLabel)
        emptyDetailHintLabel->setText(pick("搜索到控制器后，右侧会显示当前设备的固定详情面板。",
                                           "The fixed detail panel on the right will show the selected controller."));
}

void RDM::LanguageChange(int Langu)
{
    if ((Langu == 1 || Langu == 2) && !resetting)
        resetDeviceList(false, true);
    ui->retranslateUi(this);
    showEmptyListState();
    applyLanguageTexts();
    if (sdModePage) {
        sdModePage->retranslateUi();
        syncSdModePage();
    }
    restylePageButtons();
    if (isVisible() && !resetting && udpInstanceIfCreated())
        udpInstanceIfCreated()->SeekRDMDevices();
}

void RDM::ApplyTheme()
{
    if (themeApplying)
        return;
    themeApplying = true;
    const QString sheet = QStringLiteral(
        "QMainWindow#RDM,QWidget#centralwidget,QWidget#widget_18{background:%1;color:%2;}"
        "QWidget#widget_DeviceListHeader{background:%4;border:1px solid %3;border-radius:6px;}"
        "QLabel#label_DeviceNoHeader,QLabel#label_DeviceNameHeader,QLabel#label_DeviceIpHeader{background:transparent;"
        "color:%2;font-weight:600;border:none;}"
        "QStackedWidget#stackedWidget_RDMDetail,QStackedWidget#rdmRightPageStack,QWidget#rdmRightPanelHost,"
        "QWidget#rdmPageSwitchBar{background:%5;border:none;}"
        "QWidget#RdmSdModePage{background:%5;border:1px solid %3;border-radius:4px;}"
        "QMainWindow#RDM QWidget#childTitleBar,QMainWindow#RDM QWidget#childTitleDragSpace,QMainWindow#RDM "
        "QLabel#childTitleIconLabel{background:%1;border:none;border-radius:0;}"
        "QMainWindow#RDM QWidget#childTitleBarBottomLine{background:%3;border:none;border-radius:0;}"
        "QMainWindow#RDM QLabel{color:%2;}"
        "QMainWindow#RDM QScrollBar:vertical{background:%1;width:8px;border-radius:4px;}"
        "QMainWindow#RDM QScrollBar::handle:vertical{background:%3;border-radius:4px;min-height:30px;}"
        "QMainWindow#RDM QScrollBar::handle:vertical:hover{background:%6;}"
        "QMainWindow#RDM QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"
        "QMainWindow#RDM QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}"
        "QMainWindow#RDM QScrollBar:horizontal{height:0px;}");
    setStyleSheet(sheet.arg(ThemeManager::windowBackgroundColor(), ThemeManager::textColor(),
                            ThemeManager::borderColor(), ThemeManager::panelBackgroundColor(),
                            ThemeManager::elevatedPanelColor(), ThemeManager::mutedTextColor()));
    rdm_window::setStyleSheetIfChanged(ui->listWidget_RDM, rdm_window::deviceListStyleSheet());
    ui->pushButton_RefreshList->setStyleSheet(rdm_window::accentButtonStyleSheet());
    restylePageButtons();
    if (sdModePage)
        sdModePage->applyTheme();
    QListWidget* list = ui->listWidget_RDM;
    for (int i = 0; i < list->count(); ++i) {
        const int parity = list->item(i)->data(Qt::UserRole).toInt();
        if (parity == 1 || parity == 2)
            styleListItem(list->item(i), parity == 2);
    }
    for (RDMDataList* row : qAsConst(dataList->rows))
        applyRowTheme(row);
    restyleDeviceRows();
    if (list->count() > 0)
        hideEmptyListState();
    else
        showEmptyListState();
    style()->unpolish(this);
    style()->polish(this);
    update();
    themeApplying = false;
}

void RDM::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::StyleChange)
        return;
    if (ThemeManager::isUiTransitionActive()) {
        if (themePending)
            return;
        themePending = true;
        QTimer::singleShot(0, this, [this] {
            themePending = false;
            if (!resetting)
                ApplyTheme();
        });
        return;
    }
    if (!resetting && !themeApplying)
        ApplyTheme();
}

bool RDM::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (RDMDataList* row = rowForObject(watched))
            row->editorHasFocus = true;
    } else if (event->type() == QEvent::FocusOut) {
        if (RDMDataList* row = rowForObject(watched)) {
            QTimer::singleShot(0, this, [this, row] {
                if (!dataList->rows.contains(row))
                    return;
                bool focused = false;
                for (QWidget* w : rowEditors(row))
                    focused = focused || w->hasFocus();
                row->editorHasFocus = focused;
            });
        }
    } else if (event->type() == QEvent::Resize && watched == ui->listWidget_RDM->viewport()) {
        layoutEmptyListOverlay();
    }
    return QMainWindow::eventFilter(watched, event);
}

void RDM::closeEvent(QCloseEvent* event)
{
    clearPendingCommand();
    lastWriteKind = 0;
    autoRefreshResumeQueued = false;
    autoRefreshWanted = false;
    autoRefreshTimer->stop();
    if (!resetting)
        resetDeviceList(false, false);
    event->accept();
    emit closeEvent();
}

// ---- commands ----

void RDM::showInformation(const QString& title, const QString& text)
{
    if (messageHook) {
        messageHook(title, text);
        return;
    }
    QMessageBox::information(this, title, text, QMessageBox::Ok);
}

bool RDM::askQuestion(const QString& title, const QString& text)
{
    if (messageHook)
        return messageHook(title, text);
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void RDM::UpdateAcknowledge(int count)
{
    RequestUpdateAcknowledge(count, 1, 0, 0, 0);
}

void RDM::RequestFactoryReset(int count)
{
    if (!isVisible() || resetting || !validRowIndex(count))
        return;
    if (askQuestion(rdm_window::tr("Factory Reset"),
                    rdm_window::tr("Reset the current controller to factory defaults? This may erase its current "
                                   "settings.")))
        RequestUpdateAcknowledge(count, 3, 0, 0, 0);
}

void RDM::RequestControllerReboot(int count)
{
    if (!isVisible() || resetting || !validRowIndex(count))
        return;
    if (askQuestion(rdm_window::tr("Reboot Controller"),
                    rdm_window::tr("Reboot the current controller now? The device will go offline briefly.")))
        RequestUpdateAcknowledge(count, 4, 0, 0, 0);
}

void RDM::RequestUpdateAcknowledge(int count, int type, int a, int b, int c)
{
    if (!validRowIndex(count)) {
        qDebug() << "索引出界RequestUpdateAcknowledge" << dataList->rows.size() << count;
        controllerReplyBatch().replies.clear();
        if (isVisible() && !resetting && udpInstanceIfCreated())
            udpInstanceIfCreated()->SeekRDMDevices();
        clearDeviceViews();
        discardAllRows();
        currentRowNumber = 0;
        issuedRowNumbers.clear();
        return;
    }
    RDMDataList* row = dataList->rows.at(count);
    if (type == 3 || type == 4) {
        row->edited = false;
        row->editorHasFocus = false;
    }
    const QString ip = row->ipEdit ? row->ipEdit->text().trimmed() : QString();
    const QString current = row->ipAddress.trimmed();
    if (ip.isEmpty() || current.isEmpty())
        return;
    const QStringList octets = ip.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (octets.size() != 4)
        return;
    const QByteArray raw = row->rawReply;
    const bool stored = raw.size() > 70 && quint8(raw.at(8)) == 0xA0 && raw.startsWith(QByteArray("Art-Net", 7));
    if (!stored && type == 1 && row->startUniverseSpin && row->startUniverseSpin->value() > 255) {
        // The short form has one byte for the start universe: a larger one
        // would be written as its low byte, a different universe.
        showInformation(rdm_window::tr("RDM Status"),
                        rdm_window::tr("This controller cannot take a start universe above 255 from this window."));
        return;
    }
    autoRefreshTimer->stop();
    const int number = row->rowNumber;
    const QString signature = rowSignature(row);
    const QString expected = type == 3 ? QStringLiteral("2.0.0.6") : (type == 4 ? current : ip);
    Q_UNUSED(expected)
    clearPendingCommand();
    if (type == 1) {
        commandState = 1;
        targetKind = 1;
        targetRowNumber = number;
        targetOldIp = current;
        targetNewIp = ip;
        targetSignature = signature;
        awaitingTarget = true;
        lastWriteKind = 1;
    } else {
        lastWriteKind = 0;
    }

    QByteArray d;
    if (stored) {
        d = raw;
        d[9] = char(type == 1 ? 0x81 : (type == 3 ? 0x85 : 0x84));
        if (type == 1) {
            for (int i = 0; i < 4; ++i)
                d[10 + i] = char(rdm_window::octetOf(octets.at(i)));
            const QStringList mask =
                row->subnetEdit ? row->subnetEdit->text().trimmed().split(QLatin1Char('.'), Qt::KeepEmptyParts)
                                : QStringList();
            if (mask.size() == 4)
                for (int i = 0; i < 4; ++i)
                    d[14 + i] = char(rdm_window::octetOf(mask.at(i)));
            d[45] = char((row->runModeCombo ? row->runModeCombo->currentIndex() : 0) + 1);
            d[46] = char(runModeValue(row->icTypeCombo));
            d[47] = char(runModeValue(row->universesPerPortCombo));
            d[49] = char(runModeValue(row->rgbOrderCombo));
            d[50] = char(row->playEffectSpin ? row->playEffectSpin->value() : 0);
            d[51] = char(row->playSpeedSpin ? row->playSpeedSpin->value() : 0);
            d[52] = char(runModeValue(row->ledPixelCombo));
            d[53] = char(row->discardPixelsSpin ? row->discardPixelsSpin->value() : 0);
            const int start = row->startUniverseSpin ? row->startUniverseSpin->value() : 0;
            d[54] = char((start >> 8) & 0xFF);
            d[55] = char(start & 0xFF);
            const int dmx = row->startDmxSpin ? row->startDmxSpin->value() : 0;
            d[57] = char((dmx >> 8) & 0xFF);
            d[58] = char(dmx & 0xFF);
            d[65] = char(row->brightnessSpin ? row->brightnessSpin->value() : 0);
            d[66] = char((row->playModeCombo ? row->playModeCombo->currentIndex() : 0) + 1);
            d[67] = char(row->portCount);
        }
        row->rawReply = d;
    } else {
        d = QByteArray(21, '\0');
        for (int i = 0; i < 4; ++i)
            d[i] = char(rdm_window::octetOf(octets.at(i)));
        d[4] = char(runModeValue(row->universesPerPortCombo));
        d[5] = char((row->startUniverseSpin ? row->startUniverseSpin->value() : 0) & 0xFF);
        const int dmx = row->startDmxSpin ? row->startDmxSpin->value() : 0;
        d[6] = char((dmx >> 8) & 0xFF);
        d[7] = char(dmx & 0xFF);
        d[8] = char(runModeValue(row->icTypeCombo));
        d[9] = char(runModeValue(row->rgbOrderCombo));
        d[10] = char(runModeValue(row->ledPixelCombo));
        d[11] = char(row->discardPixelsSpin ? row->discardPixelsSpin->value() : 0);
        d[17] = char(type);
        d[18] = char(a & 0xFF);
        d[19] = char(b & 0xFF);
        d[20] = char(c & 0xFF);
    }

    if (type == 1 && ip != current) {
        autoRefreshTimer->stop();
        clearDeviceViews();
        discardAllRows();
        issuedRowNumbers.clear();
    }
    udpInstance()->SeekRDMUpdate(current, d);

    if (type == 1) {
        if (stored && isVisible() && !resetting && udpInstanceIfCreated()) {
            ClockTimer::singleShot(m_clock, 2000, this, [this, current, d] {
                if (isVisible() && !resetting)
                    udpInstance()->SeekRDMUpdate(current, d);
            });
        }
    } else if (type == 3) {
        clearDeviceViews();
        discardAllRows();
        issuedRowNumbers.clear();
        currentRowNumber = 0;
        unansweredRefreshCount = 0;
        showEmptyListState();
        beginAwaitRediscovery(3, number, current, QStringLiteral("2.0.0.6"), signature, 1500, 8);
    } else if (type == 4) {
        beginAwaitRediscovery(4, number, current, current, signature, 1500, 5);
    }
}

void RDM::HandleRdmStateChanged(const QString& senderIp, int code)
{
    if (!isVisible() || resetting)
        return;
    // Only the controller a save was sent to may answer it.
    const bool awaited = commandState == 1 && lastWriteKind == 1
        && ((!targetOldIp.isEmpty() && senderIp == targetOldIp) || (!targetNewIp.isEmpty() && senderIp == targetNewIp));
    if (!awaited) {
        qDebug().noquote() << QStringLiteral("RDM state reply from %1 ignored: no save awaits it").arg(senderIp);
        return;
    }
    const int kind = lastWriteKind;
    lastWriteKind = 0;
    const QString command = QStringLiteral("parameter save");
    const QString title = rdm_window::tr("RDM Status");
    if (code != 0) {
        finishPendingCommand(true, false);
        showInformation(title, (rdm_window::chinese() ? QStringLiteral("%1失败，控制器返回错误码：%2")
                                                     : QStringLiteral("%1 failed, controller returned error code: %2"))
                                   .arg(command)
                                   .arg(code));
        return;
    }
    RDMDataList* target = nullptr;
    for (RDMDataList* row : qAsConst(dataList->rows)) {
        if ((targetRowNumber >= 0 && targetRowNumber == row->rowNumber)
            || (!targetOldIp.isEmpty() && targetOldIp == row->ipAddress)) {
            target = row;
            break;
        }
    }
    if (target) {
        target->edited = false;
        target->editorHasFocus = false;
    }
    if (kind == 1) {
        const int number = target ? target->rowNumber : targetRowNumber;
        const QString oldIp = target ? target->ipAddress : targetOldIp;
        const QString signature = target ? rowSignature(target) : targetSignature;
        const QString newIp = !targetNewIp.isEmpty() ? targetNewIp : oldIp;
        beginAwaitRediscovery(1, number, oldIp, newIp, signature, 1000, 4);
    } else {
        finishPendingCommand(true, false);
    }
    showInformation(title, rdm_window::tr("Controller settings saved."));
}

void RDM::clearPendingCommand()
{
    rediscoveryStartPending = false;
    if (rediscoveryTimer)
        rediscoveryTimer->stop();
    commandState = 0;
    targetKind = 0;
    rediscoveryAttemptsLeft = 0;
    targetRowNumber = -1;
    targetOldIp.clear();
    targetNewIp.clear();
    targetSignature.clear();
    awaitingTarget = false;
}

void RDM::beginAwaitRediscovery(int kind, int rowNumber, const QString& oldIp, const QString& newIp,
                                const QString& signature, int delayMs, int attempts)
{
    clearPendingCommand();
    autoRefreshResumeQueued = false;
    autoRefreshWanted = false;
    autoRefreshTimer->stop();
    targetKind = kind;
    targetRowNumber = rowNumber;
    commandState = 2;
    targetOldIp = oldIp;
    targetNewIp = newIp;
    targetSignature = signature;
    awaitingTarget = true;
    rediscoveryStartPending = true;
    rediscoveryAttemptsLeft = qMax(attempts, 1);
    ClockTimer::singleShot(m_clock, qMax(delayMs, 0), this, [this] {
        if (!rediscoveryStartPending || commandState != 2)
            return;
        // Replies that came in while the window thread was busy answer a
        // poll sent before the command: they are read now, while they still
        // count as such, not after the poll as the controller coming back.
        if (DeviceManager* devices = deviceManager()) {
            ReplyDispatcher* dispatcher = devices->dispatcher();
            for (int pass = 0; dispatcher && pass < 16 && dispatcher->hasPendingDatagrams(); ++pass)
                dispatcher->Udpread();
        }
        if (!rediscoveryStartPending || commandState != 2)
            return;
        rediscoveryStartPending = false;
        pollRediscovery();
        if (commandState == 2)
            rediscoveryTimer->start();
    });
}

void RDM::finishPendingCommand(bool restartAutoRefresh, bool keepTarget)
{
    rediscoveryStartPending = false;
    rediscoveryTimer->stop();
    commandState = 0;
    rediscoveryAttemptsLeft = 0;
    if (!keepTarget) {
        targetKind = 0;
        targetRowNumber = -1;
        targetOldIp.clear();
        targetNewIp.clear();
        targetSignature.clear();
        awaitingTarget = false;
    }
    if (restartAutoRefresh && isVisible() && !resetting)
        autoRefreshTimer->start();
}

void RDM::pollRediscovery()
{
    if (commandState != 2) {
        rediscoveryTimer->stop();
        return;
    }
    if (!isVisible() || resetting) {
        finishPendingCommand(false, false);
        return;
    }
    if (rediscoveryAttemptsLeft <= 0) {
        const int kind = targetKind;
        showNotRediscoveredNotice();
        finishPendingCommand(true, true);
        if (kind == 3 && ui->listWidget_RDM->count() == 0)
            showEmptyListState();
        return;
    }
    controllerReplyBatch().replies.clear();
    udpInstance()->SeekRDMDevices();
    --rediscoveryAttemptsLeft;
}

void RDM::showNotRediscoveredNotice()
{
    if (!isVisible() || resetting)
        return;
    const QString what = targetKind == 3 ? QStringLiteral("factory reset")
                                         : (targetKind == 4 ? QStringLiteral("controller reboot")
                                                            : QStringLiteral("parameter save"));
    showInformation(rdm_window::tr("RDM Status"),
                    rdm_window::tr("The %1 command was sent, but the controller has not been rediscovered yet.")
                        .arg(what));
}

void RDM::setTimerClock(TimerClock* clock)
{
    m_clock = clock ? clock : systemTimerClock();
    autoRefreshTimer->setClock(m_clock);
    rediscoveryTimer->setClock(m_clock);
}

void installRdmFeature()
{
    setFeatureWidgetFactory(QStringLiteral("core.rdm"), []() -> QWidget* {
        if (!RDM::publishedInstance())
            return new RDM(nullptr);
        return RDM::publishedInstance();
    });
}
