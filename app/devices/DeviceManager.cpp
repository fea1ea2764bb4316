#include "DeviceManager.h"

#include "BlendColor.h"
#include "BuiltinFeaturePlugins.h"
#include "OutputFlags.h"
#include "MainWindowAutomation.h"
#include "ReplyDispatcher.h"
#include "SacnAddDialog.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "Udp.h"
#include "UdpSendThread.h"
#include "UiLanguageText.h"
#include "WindowChrome.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

// ---------------------------------------------------------------------------
// Helpers

quint32 ipv4SortValue(const QString& text)
{
    const QHostAddress address(text.trimmed());
    bool ok = false;
    const quint32 value = address.toIPv4Address(&ok);
    return ok && address.protocol() == QAbstractSocket::IPv4Protocol ? value : 0;
}

void setDeviceSortKey(QStandardItem* item, int column, const QString& text)
{
    if (!item)
        return;
    if (column == 1 || column == 2) {
        bool ok = false;
        const int n = text.trimmed().toInt(&ok);
        item->setData(ok ? n : 0, DeviceSortRole);
    } else if (column == 3) {
        item->setData(ipv4SortValue(text), DeviceSortRole);
    } else {
        item->setData(text, DeviceSortRole);
    }
}

QString deviceUniverseKey(const QString& ip, const QString& universe)
{
    return ip.trimmed() + QLatin1Char('\n') + universe.trimmed();
}

QStringList splitUniverseList(const QString& text)
{
    QStringList out;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

bool sameArtNetDevice(const ArtNetDevice& a, const ArtNetDevice& b)
{
    return a.name == b.name && a.count == b.count && a.universes == b.universes && a.ip == b.ip && a.mac == b.mac;
}

// ---------------------------------------------------------------------------
// Progress strip over the search button

class SeekProgressStrip : public QWidget
{
public:
    explicit SeekProgressStrip(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setAutoFillBackground(false);
        hide();
    }
    ~SeekProgressStrip() override = default;

    double progress = 0.0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (progress <= 0.0)
            return;
        QPainter p(this);
        QColor accent(ThemeManager::accentColor());
        accent.setAlpha(150);
        p.fillRect(QRect(0, 0, int(width() * progress + 0.5), height()), accent);
    }
};

// ---------------------------------------------------------------------------
// Delegate

DeviceTreeDelegate::~DeviceTreeDelegate() = default;

DeviceTreeDelegate::Colours DeviceTreeDelegate::coloursFor(bool enabled, bool selected, bool hover)
{
    const QColor accent(ThemeManager::accentColor());
    const QColor dark(20, 20, 20);
    Colours c;
    QColor resting;
    if (enabled && !selected) {
        resting = blendColor(accent, Qt::black, 100);
        c.background = hover ? blendColor(resting, Qt::white, 46) : resting;
        c.text = QColor(ThemeManager::textColor());
    } else if (enabled) {
        resting = accent;
        c.background = hover ? blendColor(accent, Qt::white, 22) : accent;
        c.text = dark;
        c.bar = true;
    } else if (!selected) {
        resting = QColor(ThemeManager::panelBackgroundColor());
        c.background = QColor(hover ? ThemeManager::hoverColor() : ThemeManager::panelBackgroundColor());
        c.text = QColor(ThemeManager::mutedTextColor());
    } else {
        resting = accent;
        c.background = hover ? blendColor(accent, Qt::white, 18) : accent;
        c.text = dark;
        c.bar = true;
    }
    // The text reads at 4.5 : 1 in every theme: its colour is the one that
    // reads on the row at rest, and the row under the mouse keeps it, its
    // shade moved just as far as that takes.
    c.text = ThemeManager::readableTextOn(resting, c.text);
    c.background = ThemeManager::withContrast(c.background, c.text);
    return c;
}

void DeviceTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!painter || index.row() < 0 || index.column() < 0 || !index.model())
        return;
    const bool enabled = index.data(DeviceEnabledRole).toBool();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool hover = option.state.testFlag(QStyle::State_MouseOver);
    const Colours c = coloursFor(enabled, selected, hover);
    painter->save();
    painter->fillRect(option.rect, c.background);
    if (c.bar) {
        const QRect bar(option.rect.left(), option.rect.top(), 3, option.rect.height());
        painter->fillRect(bar, ThemeManager::accentBrush(bar));
    }
    const QRect textRect = option.rect.adjusted(c.bar ? 11 : 8, 0, -8, 0);
    const QVariant align = index.data(Qt::TextAlignmentRole);
    const int flags = align.isValid() ? align.toInt() : int(Qt::AlignCenter);
    painter->setPen(c.text);
    painter->setFont(option.font);
    painter->drawText(textRect, flags, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QSize DeviceTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(qMax(s.height(), 28));
    return s;
}

// ---------------------------------------------------------------------------
// Construction

namespace {

const char kEnabledDevice[] = "EnabledDevice";
const char kStopDevice[] = "StopDevice";

QStandardItem* centredItem(const QString& text, int column, bool editable)
{
    auto* item = new QStandardItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    item->setEditable(editable);
    setDeviceSortKey(item, column, text);
    return item;
}

QLabel* namedLabel(const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

void setCentredHeaderLabels(QStandardItemModel* model, const QStringList& labels)
{
    model->setHorizontalHeaderLabels(labels);
    for (int c = 0; c < labels.size(); ++c) {
        if (QStandardItem* h = model->horizontalHeaderItem(c))
            h->setTextAlignment(Qt::AlignCenter);
    }
}

// Columns narrower than their header's text (in either language, with the
// theme's padding and the sort mark) are widened to it; wider ones stay.
void widenColumnsToHeaders(QTreeView* tree)
{
    if (!tree || !tree->model())
        return;
    QHeaderView* header = tree->header();
    header->ensurePolished();
    const int last = header->count() - 1;
    for (int c = 0; c < last; ++c) {
        const int hint = header->sectionSizeHint(c);
        if (hint > header->sectionSize(c))
            header->resizeSection(c, hint);
    }
}

// The five text columns of an Art-Net row (the model has at least five).
ArtNetDevice artNetDeviceAt(const QStandardItemModel* model, int row)
{
    ArtNetDevice device;
    device.name = model->index(row, 0).data().toString();
    device.count = model->index(row, 1).data().toString();
    device.universes = model->index(row, 2).data().toString();
    device.ip = model->index(row, 3).data().toString();
    device.mac = model->index(row, 4).data().toString();
    return device;
}

const char kStyleTemplate[] = R"(
QMainWindow#DeviceManager, QMainWindow#DeviceManager QWidget { background-color: @WINDOW_BG@; color: @TEXT@; }
QMainWindow#DeviceManager QWidget#centralwidget { background-color: @WINDOW_BG@; }
QMainWindow#DeviceManager QTreeView { background-color: @PANEL_BG@; alternate-background-color: @ELEVATED_BG@; color: @TEXT@; border: 1px solid @BORDER@; border-radius: 8px; outline: none; selection-background-color: @ACCENT@; selection-color: @ACCENT_FG@; }
QMainWindow#DeviceManager QTreeView::item { min-height: 26px; }
QMainWindow#DeviceManager QTreeView::item:hover { background-color: @HOVER_BG@; }
QMainWindow#DeviceManager QHeaderView::section { background-color: @ELEVATED_BG@; color: @TEXT@; border: none; border-right: 1px solid @BORDER@; border-bottom: 1px solid @BORDER@; padding: 6px; }
QMainWindow#DeviceManager QPushButton { background-color: @ELEVATED_BG@; color: @TEXT@; border: 1px solid @BORDER@; border-radius: 6px; min-height: 24px; padding: 3px 12px; }
QMainWindow#DeviceManager QPushButton:hover { background-color: @HOVER_BG@; border-color: @ACCENT@; }
QMainWindow#DeviceManager QPushButton:pressed, QMainWindow#DeviceManager QPushButton:checked { background-color: @ACCENT@; color: @ACCENT_FG@; border-color: @ACCENT@; }
QMainWindow#DeviceManager QPushButton:disabled { color: @MUTED_TEXT@; background-color: @HOVER_BG@; border-color: @BORDER@; }
QMainWindow#DeviceManager QGroupBox { background-color: @PANEL_BG@; border: 1px solid @BORDER@; border-radius: 8px; margin-top: 14px; padding: 12px 10px 10px 10px; font-weight: bold; color: @TEXT@; }
QMainWindow#DeviceManager QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; padding: 0 6px; color: @ACCENT_TEXT@; }
QMainWindow#DeviceManager QWidget#widget_DeviceDetail { background-color: @WINDOW_BG@; border: 1px solid @BORDER@; border-radius: 8px; padding: 6px; }
QMainWindow#DeviceManager QWidget#widget_DeviceDetail QLabel { background: transparent; color: @TEXT@; }
QMainWindow#DeviceManager QLabel#label_DeviceName, QMainWindow#DeviceManager QLabel#label_DeviceIP, QMainWindow#DeviceManager QLabel#label_DeviceMAC, QMainWindow#DeviceManager QLabel#label_DeviceUniverse, QMainWindow#DeviceManager QLabel#label_DevicePortCount { background-color: @ELEVATED_BG@; border: 1px solid @BORDER@; border-radius: 4px; padding: 2px 6px; min-height: 18px; }
QMainWindow#DeviceManager QSpinBox { background-color: @ELEVATED_BG@; color: @TEXT@; border: 1px solid @BORDER@; border-radius: 6px; padding: 1px 18px 1px 6px; min-height: 20px; }
QMainWindow#DeviceManager QSpinBox:hover, QMainWindow#DeviceManager QSpinBox:focus { border-color: @ACCENT@; }
QMainWindow#DeviceManager QSpinBox::up-button, QMainWindow#DeviceManager QSpinBox::down-button { width: 14px; subcontrol-origin: border; background: transparent; border: none; }
QMainWindow#DeviceManager QSpinBox::up-button { subcontrol-position: top right; }
QMainWindow#DeviceManager QSpinBox::down-button { subcontrol-position: bottom right; }
QMainWindow#DeviceManager QSpinBox::up-button:hover, QMainWindow#DeviceManager QSpinBox::down-button:hover { background-color: @HOVER_BG@; }
QMainWindow#DeviceManager QSpinBox::up-arrow { image: url(@SPIN_UP@); width: 8px; height: 5px; }
QMainWindow#DeviceManager QSpinBox::down-arrow { image: url(@SPIN_DOWN@); width: 8px; height: 5px; }
QMainWindow#DeviceManager QLabel#label_FpsHint { color: @MUTED_TEXT@; font-size: 11px; }
QMainWindow#DeviceManager QTabWidget::pane { border: 1px solid @BORDER@; border-radius: 8px; background-color: @WINDOW_BG@; }
QMainWindow#DeviceManager QTabBar::tab { background-color: @PANEL_BG@; color: @MUTED_TEXT@; border: 1px solid @BORDER@; border-bottom: none; border-top-left-radius: 6px; border-top-right-radius: 6px; padding: 5px 14px; margin-right: 2px; min-width: 64px; }
QMainWindow#DeviceManager QTabBar::tab:selected { background-color: @ACCENT@; color: @ACCENT_FG@; font-weight: bold; }
QMainWindow#DeviceManager QTabBar::tab:hover:!selected { background-color: @HOVER_BG@; color: @TEXT@; }
QMainWindow#DeviceManager QScrollBar:vertical { background: @WINDOW_BG@; width: 8px; border-radius: 4px; }
QMainWindow#DeviceManager QScrollBar::handle:vertical { background: @BORDER@; border-radius: 4px; min-height: 30px; }
QMainWindow#DeviceManager QScrollBar::handle:vertical:hover { background: @MUTED_TEXT@; }
QMainWindow#DeviceManager QScrollBar::add-line:vertical, QMainWindow#DeviceManager QScrollBar::sub-line:vertical { height: 0px; }
)";

} // namespace

DeviceManager::DeviceManager(QWidget* parent)
    : DeviceManager(Environment(), parent)
{
}

DeviceManager::DeviceManager(const Environment& environment, QWidget* parent)
    : QMainWindow(parent)
    , m_env(environment)
{
    m_outputs = m_env.processWide ? DeviceOutputContext::processWideWithNetwork() : m_env.outputs;
    m_realClock.start();
    setObjectName(QStringLiteral("DeviceManager"));
    buildForm();

    setProperty("RevudazedeWindowChromeRoundedMask", true);
    WindowChrome::install(this, WindowChrome::Options::fixedDialog());

    m_dispatcher = new ReplyDispatcher(m_outputs.udp, this);
    forwardDispatcherSignals();
    connect(&m_dispatcher->discoveryMergeTimer(), &QTimer::timeout, this, &DeviceManager::mergeDiscoveredDevices);

    // Art-Net list.
    m_artNetModel = new QStandardItemModel(0, 5, this);
    setArtNetHeaderLabels();
    m_tree->setModel(m_artNetModel);
    const int widths[] = {170, 100, 120, 140};
    for (int c = 0; c < 4; ++c)
        m_tree->setColumnWidth(c, widths[c]);
    m_tree->header()->setStretchLastSection(true);
    m_tree->header()->setDefaultAlignment(Qt::AlignCenter);
    setupDeviceTreeSorting(m_tree, m_artNetModel);
    widenColumnsToHeaders(m_tree);
    m_tree->setAnimated(true);
    // Every row is one line: the list lays out thousands of rows without
    // asking each one for its height.
    m_tree->setUniformRowHeights(true);
    m_tree->setItemDelegate(new DeviceTreeDelegate(m_tree));
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setFocusPolicy(Qt::StrongFocus);
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &DeviceManager::slotSelectionChanged);

    connectReceiveSockets();

    m_start->setEnabled(false);
    if (m_outputs.sender)
        m_outputs.sender->setArtSyncEnabled(false);

    // sACN list.
    m_sacnModel = new QStandardItemModel(0, 5, this);
    setSacnHeaderLabels();
    m_treeSacn->setModel(m_sacnModel);
    m_treeSacn->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_treeSacn->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_treeSacn->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_treeSacn->setItemDelegate(new DeviceTreeDelegate(m_treeSacn));
    const int sacnWidths[] = {150, 110, 80, 80, 160};
    for (int c = 0; c < 5; ++c)
        m_treeSacn->setColumnWidth(c, sacnWidths[c]);
    m_treeSacn->header()->setStretchLastSection(true);
    m_treeSacn->header()->setDefaultAlignment(Qt::AlignCenter);
    setupDeviceTreeSorting(m_treeSacn, m_sacnModel);
    widenColumnsToHeaders(m_treeSacn);
    connect(m_treeSacn->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &DeviceManager::slotSacnSelectionChanged);

    connect(m_tabs, &QTabWidget::currentChanged, this, &DeviceManager::onTabChanged);
    rebuildSacnRows();
    updateDeviceCountLabel();

    if (topLevel())
        connect(topLevel(), SIGNAL(LanguageChange(int)), this, SLOT(LanguageChange(int)));

    m_seekProgressStrip = new SeekProgressStrip(m_seek);
    m_seek->installEventFilter(this);
    positionSeekProgressStrip();

    m_artNetViewRefresh = new QTimer(this);
    m_artNetViewRefresh->setSingleShot(true);
    connect(m_artNetViewRefresh, &QTimer::timeout, this, &DeviceManager::refreshArtNetView);

    m_searchTickTimer = new QTimer(this);
    m_searchTickTimer->setInterval(kSearchTickMs);
    connect(m_searchTickTimer, &QTimer::timeout, this, [this] {
        if (m_searchActive)
            onSearchTick();
    });

    applyThemeStyle();

    m_spinFrameInterval->setRange(1, 1000);
    m_spinFrameInterval->setSingleStep(1);
    m_spinFrameInterval->setValue(m_frameIntervalMs);
    m_spinFrameInterval->setSuffix(QStringLiteral(" ms"));
    g_frameIntervalMs = m_frameIntervalMs;
    connect(m_spinFrameInterval, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &DeviceManager::onDetailFrameIntervalChanged);

    updateFpsHint();
    clearDeviceDetails();
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &DeviceManager::onDetailSelectionChanged);

    connect(m_seek, &QPushButton::clicked, this, &DeviceManager::on_Seek_clicked);
    connect(m_delete, &QPushButton::clicked, this, &DeviceManager::on_pushButton_Delete_clicked);
    connect(m_start, &QPushButton::clicked, this, &DeviceManager::on_pushButton_Start_clicked);
    connect(m_artSync, &QPushButton::toggled, this, &DeviceManager::on_pushButton_ArtSync_toggled);

    applyLanguageTexts();
    updateStartButtonText();
}

DeviceManager::~DeviceManager()
{
    if (m_searchTickTimer)
        m_searchTickTimer->stop();
    m_searchActive = false;
    if (deviceManager() == this)
        deviceManager() = nullptr;
}

void DeviceManager::buildForm()
{
    setFixedSize(1050, 600);
    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("centralwidget"));
    auto* column = new QVBoxLayout(m_central);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(10);

    auto* split = new QHBoxLayout;
    split->setSpacing(12);
    column->addLayout(split, 1);

    m_tabs = new QTabWidget(m_central);
    m_tabs->setObjectName(QStringLiteral("tabWidget"));
    auto* tabArtNet = new QWidget;
    tabArtNet->setObjectName(QStringLiteral("tab_4"));
    auto* artNetLayout = new QVBoxLayout(tabArtNet);
    artNetLayout->setContentsMargins(6, 6, 6, 6);
    m_tree = new QTreeView(tabArtNet);
    m_tree->setObjectName(QStringLiteral("treeView"));
    m_tree->setIndentation(0);
    m_tree->setRootIsDecorated(false);
    artNetLayout->addWidget(m_tree);
    m_tabs->addTab(tabArtNet, QStringLiteral("ArtNet"));

    auto* tabSacn = new QWidget;
    tabSacn->setObjectName(QStringLiteral("tab_sACN"));
    auto* sacnLayout = new QVBoxLayout(tabSacn);
    sacnLayout->setContentsMargins(6, 6, 6, 6);
    m_treeSacn = new QTreeView(tabSacn);
    m_treeSacn->setObjectName(QStringLiteral("treeViewSacn"));
    m_treeSacn->setIndentation(0);
    m_treeSacn->setRootIsDecorated(false);
    sacnLayout->addWidget(m_treeSacn);
    m_labelSacnHint = namedLabel("labelSacnHint", tabSacn);
    m_labelSacnHint->setWordWrap(true);
    sacnLayout->addWidget(m_labelSacnHint);
    m_tabs->addTab(tabSacn, QStringLiteral("sACN"));
    m_tabs->setCurrentIndex(0);
    split->addWidget(m_tabs, 1);

    m_detail = new QWidget(m_central);
    m_detail->setObjectName(QStringLiteral("widget_DeviceDetail"));
    m_detail->setFixedWidth(250);
    auto* detailLayout = new QVBoxLayout(m_detail);
    detailLayout->setContentsMargins(4, 4, 4, 4);
    detailLayout->setSpacing(6);

    m_groupInfo = new QGroupBox(m_detail);
    m_groupInfo->setObjectName(QStringLiteral("groupBox_DeviceInfo"));
    auto* info = new QFormLayout(m_groupInfo);
    info->setVerticalSpacing(2);
    // Titles above their values, so an address or a MAC fits the panel.
    info->setRowWrapPolicy(QFormLayout::WrapAllRows);
    auto addInfoRow = [&](QLabel*& title, const char* titleName, QLabel*& value, const char* valueName) {
        title = namedLabel(titleName, m_groupInfo);
        value = namedLabel(valueName, m_groupInfo);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setMinimumHeight(26);
        info->addRow(title, value);
    };
    addInfoRow(m_labelNameTitle, "label_DeviceNameTitle", m_labelDeviceName, "label_DeviceName");
    addInfoRow(m_labelIpTitle, "label_DeviceIPTitle", m_labelDeviceIp, "label_DeviceIP");
    addInfoRow(m_labelMacTitle, "label_DeviceMACTitle", m_labelDeviceMac, "label_DeviceMAC");
    addInfoRow(m_labelUniverseTitle, "label_DeviceUniverseTitle", m_labelDeviceUniverse, "label_DeviceUniverse");
    addInfoRow(
        m_labelPortCountTitle, "label_DevicePortCountTitle", m_labelDevicePortCount, "label_DevicePortCount");
    detailLayout->addWidget(m_groupInfo);

    m_groupSettings = new QGroupBox(m_detail);
    m_groupSettings->setObjectName(QStringLiteral("groupBox_Settings"));
    auto* settings = new QVBoxLayout(m_groupSettings);
    settings->setSpacing(4);
    m_labelFrameIntervalTitle = namedLabel("label_FrameIntervalTitle", m_groupSettings);
    settings->addWidget(m_labelFrameIntervalTitle);
    auto* intervalRow = new QHBoxLayout;
    m_spinFrameInterval = new QSpinBox(m_groupSettings);
    m_spinFrameInterval->setObjectName(QStringLiteral("spinBox_FrameInterval"));
    m_spinFrameInterval->setMinimumWidth(96);
    m_labelFpsHint = namedLabel("label_FpsHint", m_groupSettings);
    intervalRow->addWidget(m_spinFrameInterval);
    intervalRow->addWidget(m_labelFpsHint);
    intervalRow->addStretch(1);
    settings->addLayout(intervalRow);
    auto* countRow = new QHBoxLayout;
    m_labelDeviceCountTitle = namedLabel("label_DeviceCountTitle", m_groupSettings);
    m_labelDeviceCount = namedLabel("label_DeviceCount", m_groupSettings);
    countRow->addWidget(m_labelDeviceCountTitle);
    countRow->addWidget(m_labelDeviceCount, 1);
    settings->addLayout(countRow);
    detailLayout->addWidget(m_groupSettings);
    detailLayout->addStretch(1);
    split->addWidget(m_detail);

    auto* bar = new QWidget(m_central);
    bar->setObjectName(QStringLiteral("widget"));
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    auto button = [&](const char* name) {
        auto* b = new QPushButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setMinimumWidth(96);
        return b;
    };
    m_seek = button("Seek");
    m_delete = button("pushButton_Delete");
    m_artSync = button("pushButton_ArtSync");
    m_artSync->setCheckable(true);
    m_artSync->setChecked(false);
    m_start = button("pushButton_Start");
    buttons->addWidget(m_seek);
    buttons->addWidget(m_delete);
    buttons->addWidget(m_artSync);
    buttons->addStretch(1);
    buttons->addWidget(m_start);
    column->addWidget(bar);

    setCentralWidget(m_central);
}

void DeviceManager::forwardDispatcherSignals()
{
    using R = ReplyDispatcher;
    using D = DeviceManager;
    connect(m_dispatcher, &R::SingalRefreshData, this, &D::SingalRefreshData);
    connect(m_dispatcher, &R::RdmDiscoveryDataReceived, this, &D::RdmDiscoveryDataReceived);
    connect(m_dispatcher, &R::RdmStateChanged, this, &D::RdmStateChanged);
    connect(m_dispatcher, &R::ControllerUpgradeDeviceFound, this, &D::ControllerUpgradeDeviceFound);
    connect(m_dispatcher, &R::ControllerUpgradeStartTransfer, this, &D::ControllerUpgradeStartTransfer);
    connect(m_dispatcher, &R::ControllerUpgradeContinueTransfer, this, &D::ControllerUpgradeContinueTransfer);
    connect(m_dispatcher, &R::ControllerUpgradeJumpResult, this, &D::ControllerUpgradeJumpResult);
    connect(m_dispatcher, &R::ControllerUpgradeFinished, this, &D::ControllerUpgradeFinished);
    connect(m_dispatcher, &R::ControllerUpgradeError, this, &D::ControllerUpgradeError);
    connect(m_dispatcher, &R::ControllerRecordReply, this, &D::ControllerRecordReply);
    connect(m_dispatcher, &R::ControllerAsciiRecordReply, this, &D::ControllerAsciiRecordReply);
    connect(m_dispatcher, &R::ControllerAsciiSdPlayReply, this, &D::ControllerAsciiSdPlayReply);
    connect(m_dispatcher, &R::SendFirstFrame, this, &D::SendFirstFrame);
    connect(m_dispatcher, &R::ContinueSend, this, &D::ContinueSend);
}

void DeviceManager::setupDeviceTreeSorting(QTreeView* tree, QStandardItemModel* model)
{
    model->setSortRole(DeviceSortRole);
    tree->header()->setSectionsClickable(true);
    tree->header()->setSortIndicatorShown(true);
    tree->header()->setSortIndicator(-1, Qt::AscendingOrder);
    tree->setSortingEnabled(true);
}

void DeviceManager::setArtNetHeaderLabels()
{
    const bool zh = uiChinese();
    const QStringList labels = zh
        ? QStringList{QStringLiteral("设备"), QStringLiteral("设备数量"), QStringLiteral("空间"),
            QStringLiteral("IP地址"), QStringLiteral("MAC地址")}
        : QStringList{QStringLiteral("Device"), QStringLiteral("Device Number"), QStringLiteral("Universe"),
            QStringLiteral("IP Address"), QStringLiteral("Mac Address")};
    setCentredHeaderLabels(m_artNetModel, labels);
    widenColumnsToHeaders(m_tree);
}

void DeviceManager::setSacnHeaderLabels()
{
    const bool zh = uiChinese();
    const QStringList labels = zh
        ? QStringList{QStringLiteral("设备名称"), QStringLiteral("空间"), QStringLiteral("Priority"),
            QStringLiteral("Mode"), QStringLiteral("IP地址")}
        : QStringList{QStringLiteral("Device Name"), QStringLiteral("Universe"), QStringLiteral("Priority"),
            QStringLiteral("Mode"), QStringLiteral("IP Address")};
    setCentredHeaderLabels(m_sacnModel, labels);
    widenColumnsToHeaders(m_treeSacn);
}

// ---------------------------------------------------------------------------
// Theme and texts

void DeviceManager::applyThemeStyle()
{
    QPalette pal = palette();
    const QColor window(ThemeManager::windowBackgroundColor());
    const QColor panel(ThemeManager::panelBackgroundColor());
    const QColor elevated(ThemeManager::elevatedPanelColor());
    const QColor text(ThemeManager::textColor());
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Window, window);
        pal.setColor(g, QPalette::Base, panel);
        pal.setColor(g, QPalette::AlternateBase, elevated);
        pal.setColor(g, QPalette::Text, text);
        pal.setColor(g, QPalette::WindowText, text);
        pal.setColor(g, QPalette::ButtonText, text);
        pal.setColor(g, QPalette::Button, elevated);
    }
    setPalette(pal);
    setAutoFillBackground(true);

    const QString sheet = ThemeManager::fillStyleTemplate(kStyleTemplate);
    if (styleSheet() != sheet) {
        setStyleSheet(sheet);
        if (m_tree)
            m_tree->viewport()->update();
        // The sheet's header padding counts in the headers' widths.
        widenColumnsToHeaders(m_tree);
        widenColumnsToHeaders(m_treeSacn);
    }
}

void DeviceManager::applyLanguageTexts()
{
    setWindowTitle(uiText("设备管理器", "Device Manager"));
    if (m_tabs->count() > 0)
        m_tabs->setTabText(0, QStringLiteral("ArtNet"));
    if (m_tabs->count() > 1)
        m_tabs->setTabText(1, QStringLiteral("sACN"));
    m_groupInfo->setTitle(uiText("设备信息", "Device Information"));
    m_groupSettings->setTitle(uiText("设置", "Settings"));
    m_labelNameTitle->setText(uiText("设备名称：", "Device Name:"));
    m_labelIpTitle->setText(uiText("IP 地址：", "IP Address:"));
    m_labelMacTitle->setText(uiText("MAC 地址：", "MAC Address:"));
    m_labelUniverseTitle->setText(uiText("空间：", "Universe:"));
    m_labelPortCountTitle->setText(uiText("端口数量：", "Port Count:"));
    m_labelFrameIntervalTitle->setText(uiText("发送间隔：", "Send Interval:"));
    m_labelDeviceCountTitle->setText(uiText("设备总数：", "Total Devices:"));
    m_delete->setText(uiText("删除", "Delete"));
    m_artSync->setText(QStringLiteral("ArtSync"));
    m_artSync->setToolTip(uiText("每帧 ArtDMX 发送完成后发送 ArtSync，同步支持 ArtSync 的控制器锁存输出",
        "Send ArtSync after each ArtDMX frame to latch output on ArtSync-capable controllers"));
    m_labelSacnHint->setText(uiText("点击左下角「添加」新建 sACN 设备；选中后点「启用设备」开始输出（端口 5568）",
        "Click \"Add\" to create a sACN device; select it and click \"Enable Device\" to stream (port 5568)"));
    updateSeekButtonForTab();
    setSacnHeaderLabels();
}

void DeviceManager::updateStartButtonText()
{
    if (m_startButtonState == QLatin1String(kStopDevice))
        m_start->setText(uiText("停止设备", "Stop Device"));
    else
        m_start->setText(uiText("启用设备", "Enable Device"));
}

void DeviceManager::updateSeekButtonForTab()
{
    const bool sacnTab = m_tabs->currentIndex() == 1;
    m_seek->setText(sacnTab ? uiText("添加", "Add") : uiText("搜索设备", "Search Devices"));
    if (m_seekProgressStrip) {
        const bool show = !sacnTab && m_searchActive;
        m_seekProgressStrip->setVisible(show);
        if (show)
            positionSeekProgressStrip();
    }
    m_artSync->setVisible(!sacnTab);
}

void DeviceManager::updateDeviceCountLabel()
{
    if (!m_labelDeviceCount)
        return;
    QStandardItemModel* model = m_tabs->currentIndex() == 1 ? m_sacnModel : m_artNetModel;
    m_labelDeviceCount->setText(QString::number(model ? model->rowCount() : 0));
}

void DeviceManager::updateFpsHint()
{
    if (!m_labelFpsHint)
        return;
    const int interval = m_spinFrameInterval ? m_spinFrameInterval->value() : m_frameIntervalMs;
    const int fps = interval <= 0 ? 0 : qMax(1, 1000 / interval);
    m_labelFpsHint->setText(QStringLiteral(" %1 fps").arg(fps));
}

void DeviceManager::LanguageChange(int language)
{
    if (ThemeManager::isUiTransitionActive()) {
        QTimer::singleShot(0, this, [this, language] { LanguageChange(language); });
        return;
    }
    setArtNetHeaderLabels();
    setSacnHeaderLabels();
    // What the form's retranslation resets.
    m_detailUpdating = true;
    for (QLabel* l : {m_labelDeviceName, m_labelDeviceIp, m_labelDeviceMac, m_labelDeviceUniverse, m_labelDevicePortCount})
        l->setText(QStringLiteral("-"));
    m_detailUpdating = false;
    applyLanguageTexts();
    updateFpsHint();
    updateStartButtonText();
    rebuildSacnRows();
}

void DeviceManager::onTabChanged(int)
{
    updateSeekButtonForTab();
    m_start->setEnabled(false);
    updateDeviceCountLabel();
    QTreeView* tree = m_tabs->currentIndex() == 1 ? m_treeSacn : m_tree;
    tree->doItemsLayout();
    tree->viewport()->update();
}

bool DeviceManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_seek && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        positionSeekProgressStrip();
    return QMainWindow::eventFilter(watched, event);
}

void DeviceManager::closeEvent(QCloseEvent* event)
{
    if (m_searchActive)
        finishDeviceSearch();
    emit closeEvent();
    QMainWindow::closeEvent(event);
}

void DeviceManager::contextMenuEvent(QContextMenuEvent*)
{
}

void DeviceManager::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::StyleChange)
        return;
    if (!ThemeManager::isUiTransitionActive()) {
        applyThemeStyle();
    } else if (!m_themeRefreshQueued) {
        m_themeRefreshQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_themeRefreshQueued = false;
            applyThemeStyle();
        });
    }
}

void DeviceManager::positionSeekProgressStrip()
{
    if (!m_seekProgressStrip || !m_seek)
        return;
    m_seekProgressStrip->setGeometry(0, 0, m_seek->width(), m_seek->height());
    m_seekProgressStrip->raise();
}

void DeviceManager::setSearchProgress(double progress)
{
    if (!m_seekProgressStrip)
        return;
    if (!qFuzzyCompare(m_seekProgressStrip->progress + 1.0, progress + 1.0)) {
        m_seekProgressStrip->progress = progress;
        m_seekProgressStrip->update();
    }
}

double DeviceManager::searchProgress() const
{
    return m_seekProgressStrip ? m_seekProgressStrip->progress : 0.0;
}

bool DeviceManager::searchProgressVisible() const
{
    return m_seekProgressStrip && !m_seekProgressStrip->isHidden();
}

// ---------------------------------------------------------------------------
// Search and merge

ArtNetDevice& DeviceManager::pendingDiscoveredDevices()
{
    return m_dispatcher->pendingDiscoveredDevices();
}

QTimer* DeviceManager::discoveryMergeTimer() const
{
    return &m_dispatcher->discoveryMergeTimer();
}

qint64 DeviceManager::nowMs() const
{
    return m_env.clockMs ? m_env.clockMs() : m_realClock.elapsed();
}

void DeviceManager::Udpread()
{
    m_dispatcher->Udpread();
}

void DeviceManager::connectReceiveSockets()
{
    m_dispatcher->connectReceiveSockets();
}

void DeviceManager::on_Seek_clicked()
{
    if (m_tabs->currentIndex() == 1) {
        addSacnDevices();
        return;
    }
    if (!m_searchActive)
        startDeviceSearch();
}

void DeviceManager::startDeviceSearch()
{
    connectReceiveSockets();
    m_searchActive = true;
    m_searchMergePending = true;
    m_secondPollSent = false;
    m_dispatcher->setSearchActive(true);
    if (m_seekProgressStrip) {
        setSearchProgress(0.0);
        m_seekProgressStrip->show();
        positionSeekProgressStrip();
        m_seekProgressStrip->update();
        m_seek->update();
    }
    m_searchStartedMs = nowMs();
    m_searchTickTimer->start();
    if (m_outputs.udp)
        m_outputs.udp->BroadcastArtPoll();
}

void DeviceManager::onSearchTick()
{
    if (!m_searchActive)
        return;
    const qint64 t = nowMs() - m_searchStartedMs;
    setSearchProgress(qBound(0.0, double(t) / kSearchMs, 1.0));
    if (!m_secondPollSent && t >= kSecondPollMs) {
        m_secondPollSent = true;
        QTimer::singleShot(0, this, [this] {
            if (m_searchActive && m_outputs.udp)
                m_outputs.udp->BroadcastArtPoll();
        });
    }
    if (t >= kSearchMs)
        finishDeviceSearch();
}

void DeviceManager::finishDeviceSearch()
{
    m_searchActive = false;
    m_secondPollSent = false;
    m_dispatcher->setSearchActive(false);
    m_searchTickTimer->stop();
    if (m_seekProgressStrip) {
        setSearchProgress(0.0);
        m_seekProgressStrip->hide();
    }
    mergeDiscoveredDevices();
}

void DeviceManager::applyPendingReplacement()
{
    if (!m_replacementPending)
        return;
    ArtNetDevice holder;
    holder.devices = m_pendingReplacement;
    m_replacementPending = false;
    m_pendingReplacement.clear();
    replaceArtNetRows(holder);
}

void DeviceManager::mergeDiscoveredDevices()
{
    if (m_listUpdateBusy || ThemeManager::isUiTransitionActive()) {
        discoveryMergeTimer()->start(kRetryMergeMs);
        return;
    }
    // A replacement that had to wait comes first: it sets the whole list,
    // then what was found since is merged into it.
    if (m_replacementPending) {
        const QList<ArtNetDevice> found = pendingDiscoveredDevices().devices;
        applyPendingReplacement();
        pendingDiscoveredDevices().devices = found;
    }

    QSet<QString> known;
    if (m_artNetModel->columnCount() >= 5) {
        for (int r = 0; r < m_artNetModel->rowCount(); ++r) {
            const QString ip = m_artNetModel->index(r, 3).data().toString();
            if (!isUsableIpv4Text(ip))
                continue;
            for (const QString& u : splitUniverseList(m_artNetModel->index(r, 2).data().toString()))
                known.insert(deviceUniverseKey(ip, u));
        }
    }

    // Rows a search the user started finds are the user's change; replies
    // nobody asked for fill the list but leave the project unmodified.
    const bool fromUserSearch = m_searchActive || m_searchMergePending;
    int dropped = 0;
    QList<ArtNetDevice> rows;
    const QList<ArtNetDevice> pending = pendingDiscoveredDevices().devices;
    for (const ArtNetDevice& d : pending) {
        if (!isUsableIpv4Text(d.ip))
            continue;
        QStringList us = splitUniverseList(d.universes);
        if (us.isEmpty())
            us = QStringList{QStringLiteral("1")};
        for (const QString& u : us) {
            const QString key = deviceUniverseKey(d.ip, u);
            if (known.contains(key))
                continue;
            if (m_artNetModel->rowCount() + rows.size() >= kMaxDiscoveredRows) {
                ++dropped;
                continue;
            }
            known.insert(key);
            ArtNetDevice copy = d;
            copy.count = QStringLiteral("1");
            copy.universes = u;
            rows.append(copy);
        }
    }
    pendingDiscoveredDevices().devices.clear();
    const int added = rows.size();

    // A merge that adds nothing (replies of listed controllers, or a flood
    // past the bound) leaves the list and its view alone.
    if (added > 0) {
        m_listUpdateBusy = true;
        const bool sorting = m_tree->isSortingEnabled();
        m_tree->setSortingEnabled(false);
        m_tree->setUpdatesEnabled(false);
        const bool wasBlocked = m_artNetModel->blockSignals(true);
        for (const ArtNetDevice& d : qAsConst(rows))
            appendArtNetRow(d);
        m_artNetModel->blockSignals(wasBlocked);
        m_listUpdateBusy = false;
        updateDeviceCountLabel();
        // Turning sorting back on sorts by the header's column and order.
        m_tree->setSortingEnabled(sorting);
        scheduleArtNetViewRefresh();
    }
    if (dropped > 0) {
        qWarning().noquote() << QStringLiteral("[devices] the device list holds %1 rows; %2 found by discovery were not added")
                                    .arg(kMaxDiscoveredRows)
                                    .arg(dropped);
    }
    if (!m_searchActive)
        m_searchMergePending = false;
    if (added > 0 && fromUserSearch)
        emit deviceStateModified();
}

void DeviceManager::scheduleArtNetViewRefresh()
{
    if (!m_artNetViewRefresh->isActive())
        m_artNetViewRefresh->start(qBound(1, m_frameIntervalMs, 1000));
}

void DeviceManager::refreshArtNetView()
{
    m_artNetViewRefresh->stop();
    m_tree->setUpdatesEnabled(true);
    m_tree->doItemsLayout();
    m_tree->reset();
    m_tree->viewport()->update();
}

void DeviceManager::appendArtNetRow(const ArtNetDevice& d)
{
    const QStringList texts{d.name, d.count, d.universes, d.ip, d.mac};
    QList<QStandardItem*> row;
    for (int c = 0; c < 5; ++c)
        row.append(centredItem(texts.at(c), c, false));
    m_artNetModel->appendRow(row);
    setArtNetRowEnabled(m_artNetModel->rowCount() - 1, false);
}

void DeviceManager::setArtNetRowEnabled(int row, bool enabled)
{
    if (row < 0 || row >= m_artNetModel->rowCount())
        return;
    for (int c = 0; c < m_artNetModel->columnCount() && c < 5; ++c) {
        if (QStandardItem* item = m_artNetModel->item(row, c)) {
            item->setData(enabled, DeviceEnabledRole);
            item->setData(QVariant(), Qt::BackgroundRole);
            item->setData(QVariant(), Qt::ForegroundRole);
        }
    }
}

void DeviceManager::replaceArtNetRows(ArtNetDevice& holder)
{
    discoveryMergeTimer()->stop();
    if (m_listUpdateBusy || ThemeManager::isUiTransitionActive()) {
        // Kept, so a project loaded during a transition does not lose its
        // rows (which the next save would then write as an empty list).
        m_pendingReplacement = holder.devices;
        m_replacementPending = true;
        discoveryMergeTimer()->start(kRetryMergeMs);
        return;
    }
    m_replacementPending = false;
    m_pendingReplacement.clear();
    m_listUpdateBusy = true;
    QItemSelectionModel* selection = m_tree->selectionModel();
    const bool wasBlocked = selection ? selection->blockSignals(true) : false;
    m_tree->setUpdatesEnabled(false);

    QList<ArtNetDevice>& list = holder.devices;
    for (int i = 0; i < list.size(); ++i) {
        for (int j = list.size() - 1; j > i; --j) {
            if (sameArtNetDevice(list.at(i), list.at(j)))
                list.removeAt(j);
        }
    }

    const bool sorting = m_tree->isSortingEnabled();
    m_tree->setSortingEnabled(false);
    m_artNetModel->removeRows(0, m_artNetModel->rowCount());
    m_artNetModel->setRowCount(list.size());
    for (int j = 0; j < list.size(); ++j) {
        const ArtNetDevice& d = list.at(j);
        const QStringList texts{d.name, d.count, d.universes, d.ip, d.mac};
        for (int c = 0; c < 5; ++c)
            m_artNetModel->setItem(j, c, centredItem(texts.at(c), c, false));
    }
    for (int c = 0; c < 5; ++c) {
        if (QStandardItem* h = m_artNetModel->horizontalHeaderItem(c))
            h->setTextAlignment(Qt::AlignCenter);
    }
    m_tree->setSortingEnabled(sorting);

    pendingDiscoveredDevices().devices.clear();
    syncArtNetEnabledRoles();
    refreshArtNetView();
    updateDeviceCountLabel();
    m_listUpdateBusy = false;
    if (selection)
        selection->blockSignals(wasBlocked);
}

void DeviceManager::syncArtNetEnabledRoles()
{
    const QList<ArtNetDevice> outputs = m_outputs.root ? m_outputs.root->devicesSnapshot() : QList<ArtNetDevice>();
    for (int r = 0; r < m_artNetModel->rowCount(); ++r) {
        bool found = false;
        if (m_artNetModel->columnCount() >= 5) {
            const ArtNetDevice row = artNetDeviceAt(m_artNetModel, r);
            for (const ArtNetDevice& d : outputs) {
                if (sameArtNetDevice(d, row)) {
                    found = true;
                    break;
                }
            }
        }
        setArtNetRowEnabled(r, found);
    }
    m_tree->viewport()->update();
}

QList<ArtNetDevice> DeviceManager::readableArtNetRows(const QList<int>& rows) const
{
    QList<ArtNetDevice> devices;
    for (int r : rows) {
        ArtNetDevice d;
        if (readArtNetRow(r, &d))
            devices.append(d);
    }
    return devices;
}

bool DeviceManager::readArtNetRow(int row, ArtNetDevice* device) const
{
    if (!device || row < 0 || row >= m_artNetModel->rowCount() || m_artNetModel->columnCount() < 5)
        return false;
    *device = artNetDeviceAt(m_artNetModel, row);
    device->localIp = m_outputs.localIpv4For(device->ip);
    return !device->name.isEmpty() && !device->ip.isEmpty();
}

QList<int> DeviceManager::selectedRows(QTreeView* tree) const
{
    QList<int> rows;
    if (!tree || !tree->selectionModel() || !tree->model())
        return rows;
    for (const QModelIndex& i : tree->selectionModel()->selectedIndexes()) {
        if (i.row() < 0 || i.column() < 0)
            continue;
        if (!rows.contains(i.row()))
            rows.append(i.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// ---------------------------------------------------------------------------
// Selection and details

void DeviceManager::slotSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    const QList<int> rows = selectedRows(m_tree);
    if (rows.isEmpty() || m_artNetModel->columnCount() < 5) {
        m_start->setEnabled(false);
        return;
    }
    m_start->setEnabled(!m_artNetModel->index(rows.first(), 3).data().toString().isEmpty());
    const QList<ArtNetDevice> outputs = m_outputs.root ? m_outputs.root->devicesSnapshot() : QList<ArtNetDevice>();
    bool anyOutput = false;
    for (int r : rows) {
        ArtNetDevice d;
        d.name = m_artNetModel->index(r, 0).data().toString();
        d.count = m_artNetModel->index(r, 1).data().toString();
        d.universes = m_artNetModel->index(r, 2).data().toString();
        d.ip = m_artNetModel->index(r, 3).data().toString();
        d.mac = m_artNetModel->index(r, 4).data().toString();
        for (const ArtNetDevice& o : outputs) {
            if (sameArtNetDevice(o, d)) {
                anyOutput = true;
                break;
            }
        }
        if (anyOutput)
            break;
    }
    m_startButtonState = QLatin1String(anyOutput ? kStopDevice : kEnabledDevice);
    updateStartButtonText();
}

void DeviceManager::slotSacnSelectionChanged()
{
    const QList<int> rows = selectedRows(m_treeSacn);
    if (rows.isEmpty()) {
        m_start->setEnabled(false);
        m_startButtonState = QLatin1String(kEnabledDevice);
        updateStartButtonText();
        return;
    }
    const QList<SacnDevice> devices = m_outputs.sacn ? m_outputs.sacn->devicesSnapshot() : QList<SacnDevice>();
    bool named = false;
    bool anyEnabled = false;
    for (int r : rows) {
        if (r >= m_sacnModel->rowCount())
            continue;
        if (!m_sacnModel->index(r, 0).data().toString().isEmpty())
            named = true;
        if (r < devices.size() && devices.at(r).enabled)
            anyEnabled = true;
    }
    m_start->setEnabled(named);
    m_startButtonState = QLatin1String(anyEnabled ? kStopDevice : kEnabledDevice);
    updateStartButtonText();
}

void DeviceManager::onDetailSelectionChanged()
{
    const QList<int> rows = selectedRows(m_tree);
    if (rows.isEmpty() || m_artNetModel->columnCount() < 5 || rows.first() >= m_artNetModel->rowCount()) {
        clearDeviceDetails();
        return;
    }
    const int r = rows.first();
    QStringList t;
    for (int c = 0; c < 5; ++c)
        t.append(m_artNetModel->index(r, c).data().toString());
    if (t.at(0).isEmpty() && t.at(3).isEmpty()) {
        clearDeviceDetails();
        return;
    }
    m_detailUpdating = true;
    m_labelDeviceName->setText(t.at(0));
    m_labelDeviceIp->setText(t.at(3));
    m_labelDeviceMac->setText(t.at(4));
    m_labelDeviceUniverse->setText(t.at(2));
    m_labelDevicePortCount->setText(t.at(1));
    m_spinFrameInterval->setEnabled(true);
    updateFpsHint();
    m_detailUpdating = false;
}

void DeviceManager::clearDeviceDetails()
{
    m_detailUpdating = true;
    for (QLabel* l : {m_labelDeviceName, m_labelDeviceIp, m_labelDeviceMac, m_labelDeviceUniverse, m_labelDevicePortCount})
        l->setText(QStringLiteral("-"));
    m_detailUpdating = false;
}

void DeviceManager::showFrameInterval(int ms)
{
    if (ms < 1 || ms > 1000)
        return;
    m_detailUpdating = true;
    m_frameIntervalMs = ms;
    m_spinFrameInterval->setValue(ms);
    m_detailUpdating = false;
    updateFpsHint();
}

void DeviceManager::onDetailFrameIntervalChanged(int ms)
{
    if (m_detailUpdating)
        return;
    m_frameIntervalMs = ms;
    g_frameIntervalMs = ms;
    updateFpsHint();
}

// ---------------------------------------------------------------------------
// Start, stop, delete

void DeviceManager::on_pushButton_Start_clicked()
{
    if (m_tabs->currentIndex() == 1) {
        toggleSacnOutput();
        return;
    }
    if (!m_outputs.root)
        return;
    if (m_startButtonState == QLatin1String(kEnabledDevice))
        startSelectedArtNetRows();
    else
        stopSelectedArtNetRows();
}

void DeviceManager::startSelectedArtNetRows()
{
    m_startButtonState = QLatin1String(kStopDevice);
    updateStartButtonText();
    const QList<int> rows = selectedRows(m_tree);
    {
        OutputHold hold(m_outputs, OutputHold::RestartWhenOutputs);
        QList<ArtNetDevice> outputs = m_outputs.root->devicesSnapshot();
        for (const ArtNetDevice& d : readableArtNetRows(rows)) {
            const bool known = std::any_of(
                outputs.cbegin(), outputs.cend(), [&d](const ArtNetDevice& o) { return sameArtNetDevice(o, d); });
            if (!known)
                outputs.append(d);
        }
        m_outputs.root->setDevices(outputs);
        m_outputs.rebuildRouting();
        for (int r : rows)
            setArtNetRowEnabled(r, true);
        m_tree->viewport()->update();
    }
    emit deviceStateModified();
}

void DeviceManager::stopSelectedArtNetRows()
{
    m_startButtonState = QLatin1String(kEnabledDevice);
    updateStartButtonText();
    const QList<int> rows = selectedRows(m_tree);
    m_keepRowsOnDelete = true;
    deleteArtNetStep();
    for (int r : rows)
        setArtNetRowEnabled(r, false);
    m_tree->viewport()->update();
    // The delete step left the sender stopped unless an output remains; an
    // enabled sACN output keeps it running.
    emit deviceStateModified();
}

void DeviceManager::on_pushButton_Delete_clicked()
{
    if (m_tabs->currentIndex() == 1) {
        deleteSacnDevices();
        return;
    }
    if (!m_outputs.root)
        return;
    deleteArtNetStep();
    emit deviceStateModified();
}

void DeviceManager::deleteArtNetStep()
{
    const QList<int> rows = selectedRows(m_tree);
    {
        OutputHold hold(m_outputs, OutputHold::RestartWhenOutputs);
        QList<ArtNetDevice> outputs = m_outputs.root->devicesSnapshot();
        for (const ArtNetDevice& d : readableArtNetRows(rows)) {
            for (int i = outputs.size() - 1; i >= 0; --i) {
                if (sameArtNetDevice(outputs.at(i), d))
                    outputs.removeAt(i);
            }
        }
        m_outputs.root->setDevices(outputs);
        m_outputs.rebuildRouting();
        if (!m_keepRowsOnDelete) {
            for (int i = rows.size() - 1; i >= 0; --i)
                m_artNetModel->removeRow(rows.at(i));
        }
        m_keepRowsOnDelete = false;
    }
    updateDeviceCountLabel();
}

void DeviceManager::on_pushButton_ArtSync_toggled(bool checked)
{
    if (m_outputs.sender)
        m_outputs.sender->setArtSyncEnabled(checked);
    emit deviceStateModified();
}

// ---------------------------------------------------------------------------
// sACN

void DeviceManager::addSacnDevices()
{
    if (!m_outputs.sacn)
        return;
    QList<SacnDevice> added;
    bool accepted = false;
    if (m_env.askSacnDevices) {
        accepted = m_env.askSacnDevices(this, &added);
    } else {
        SacnAddDialog dialog(this);
        accepted = dialog.exec() == QDialog::Accepted;
        added = dialog.devices();
    }
    if (!accepted || added.isEmpty())
        return;

    int next = 1;
    const QList<SacnDevice> existing = m_outputs.sacn->devicesSnapshot();
    for (const SacnDevice& d : existing) {
        bool ok = false;
        const int n = d.name.mid(5).toInt(&ok);
        if (ok && n >= next && n < 1000000000)
            next = n + 1;
    }
    {
        OutputHold hold(m_outputs, OutputHold::RestartWhenOutputs);
        for (SacnDevice d : added) {
            d.name = QStringLiteral("sACN %1").arg(next++, 4, 10, QLatin1Char('0'));
            d.enabled = false;
            m_outputs.sacn->appendDevice(d);
        }
    }
    rebuildSacnRows();
    emit deviceStateModified();
}

void DeviceManager::toggleSacnOutput()
{
    if (!m_outputs.sacn)
        return;
    const bool enable = m_startButtonState == QLatin1String(kEnabledDevice);
    const int count = m_outputs.sacn->deviceCount();
    const QList<SacnDevice> devices = m_outputs.sacn->devicesSnapshot();
    for (int r : selectedRows(m_treeSacn)) {
        if (r >= count || r >= devices.size())
            continue;
        SacnDevice d = devices.at(r);
        d.enabled = enable;
        m_outputs.sacn->replaceDevice(r, d);
    }
    refreshSacnEnabledRoles();
    const bool anySacn = anyEnabledSacnDevice(*m_outputs.sacn);
    if (enable && anySacn)
        m_outputs.startSender();
    else if (!anySacn && (!m_outputs.root || m_outputs.root->deviceCount() == 0))
        m_outputs.stopSender();
    m_startButtonState = QLatin1String(enable ? kStopDevice : kEnabledDevice);
    updateStartButtonText();
    emit deviceStateModified();
}

void DeviceManager::deleteSacnDevices()
{
    if (!m_outputs.sacn)
        return;
    {
        OutputHold hold(m_outputs, OutputHold::RestartWhenOutputs);
        const QList<int> rows = selectedRows(m_treeSacn);
        for (int i = rows.size() - 1; i >= 0; --i)
            m_outputs.sacn->removeDevice(rows.at(i));
    }
    rebuildSacnRows();
    emit deviceStateModified();
}

void DeviceManager::rebuildSacnRows()
{
    if (!m_sacnModel)
        return;
    const bool sorting = m_treeSacn->isSortingEnabled();
    m_treeSacn->setSortingEnabled(false);
    m_sacnModel->removeRows(0, m_sacnModel->rowCount());
    const QList<SacnDevice> devices = m_outputs.sacn ? m_outputs.sacn->devicesSnapshot() : QList<SacnDevice>();
    for (const SacnDevice& d : devices) {
        const QString mode = d.mode != 0 ? uiText("单播", "Unicast") : uiText("组播", "Multicast");
        const QString address = d.mode != 0 ? d.destination : sacnMulticastText(d.universe);
        const QStringList texts{d.name, QString::number(d.universe), QString::number(d.priority), mode, address};
        QList<QStandardItem*> row;
        for (int c = 0; c < 5; ++c) {
            QStandardItem* item = centredItem(texts.at(c), c, false);
            if (c == 2)
                item->setData(d.priority, DeviceSortRole);
            item->setData(d.enabled, DeviceEnabledRole);
            row.append(item);
        }
        m_sacnModel->appendRow(row);
    }
    m_treeSacn->setSortingEnabled(sorting);
    refreshSacnEnabledRoles();
    updateDeviceCountLabel();
}

void DeviceManager::refreshSacnEnabledRoles()
{
    const QList<SacnDevice> devices = m_outputs.sacn ? m_outputs.sacn->devicesSnapshot() : QList<SacnDevice>();
    for (int r = 0; r < m_sacnModel->rowCount(); ++r) {
        const bool enabled = r < devices.size() && devices.at(r).enabled;
        for (int c = 0; c < m_sacnModel->columnCount(); ++c) {
            if (QStandardItem* item = m_sacnModel->item(r, c))
                item->setData(enabled, DeviceEnabledRole);
        }
    }
    m_treeSacn->viewport()->update();
}

// ---------------------------------------------------------------------------
// Self-test hooks

int DeviceManager::deviceRowCount() const
{
    return m_artNetModel ? m_artNetModel->rowCount() : 0;
}

int DeviceManager::outputDeviceCount() const
{
    return m_outputs.root ? m_outputs.root->deviceCount() : 0;
}

bool DeviceManager::selectAllDevices()
{
    if (!m_tree || !m_artNetModel || m_artNetModel->rowCount() == 0)
        return false;
    m_tree->selectAll();
    QCoreApplication::processEvents();
    QItemSelectionModel* selection = m_tree->selectionModel();
    return selection && !selection->selectedRows().isEmpty();
}

bool DeviceManager::envFlag(const char* name) const
{
    const QByteArray value = m_env.environment ? m_env.environment(name) : qgetenv(name);
    return value == "1";
}

void DeviceManager::pollStep()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(50);
}

QList<ArtNetDevice> DeviceManager::automationDevices(int count) const
{
    QList<ArtNetDevice> out;
    const QString local = m_outputs.localIpv4For(QStringLiteral("127.0.0.1"));
    for (int i = 1; i <= count; ++i) {
        ArtNetDevice d;
        d.name = QStringLiteral("Automation ArtNet Device %1").arg(i);
        d.count = QStringLiteral("1");
        d.universes = QString::number(i);
        d.ip = QStringLiteral("127.0.0.1");
        d.localIp = local;
        d.mac = QStringLiteral("00:00:00:00:%1:%2")
                    .arg((i - 1) >> 8, 2, 16, QLatin1Char('0'))
                    .arg((i - 1) & 0xFF, 2, 16, QLatin1Char('0'));
        out.append(d);
    }
    return out;
}

bool DeviceManager::automationWaitForDevice(int timeoutMs, bool addTestDevice)
{
    if (!m_artNetModel)
        return false;
    const bool real = envFlag("REVUDAZEDE_AUTOMATION_REAL_EXTERNAL");
    const bool simulator = envFlag("REVUDAZEDE_AUTOMATION_SIMULATOR");
    QElapsedTimer clock;
    clock.start();
    // A halted self-test (a stop signal) waits no longer.
    while (clock.elapsed() < timeoutMs && !automationHalted()) {
        if (deviceRowCount() > 0)
            return true;
        pollStep();
    }
    if (addTestDevice && !real && !simulator && deviceRowCount() == 0) {
        ArtNetDevice& pending = pendingDiscoveredDevices();
        pending.devices.clear();
        ArtNetDevice d;
        d.name = QStringLiteral("Automation ArtNet Device");
        d.count = QStringLiteral("1");
        d.universes = QStringLiteral("1");
        d.ip = QStringLiteral("127.0.0.1");
        d.localIp = m_outputs.localIpv4For(d.ip);
        d.mac = QStringLiteral("00:00:00:00:00:01");
        pending.devices.append(d);
        replaceArtNetRows(pending);
        QCoreApplication::processEvents();
    }
    return deviceRowCount() > 0;
}

bool DeviceManager::automationEnsureDevices(int count, int searchIntervalMs, int maxWaitMs, int* searchCount)
{
    if (!m_artNetModel || count < 1)
        return false;
    const bool real = envFlag("REVUDAZEDE_AUTOMATION_REAL_EXTERNAL");
    const bool simulator = envFlag("REVUDAZEDE_AUTOMATION_SIMULATOR");
    const int interval = qMax(searchIntervalMs, 1000);
    const int limit = qMax(maxWaitMs, interval);
    QElapsedTimer clock;
    clock.start();
    if (real || simulator) {
        int searches = 0;
        while (clock.elapsed() < limit && !automationHalted()) {
            QMetaObject::invokeMethod(this, "on_Seek_clicked", Qt::DirectConnection);
            ++searches;
            QElapsedTimer round;
            round.start();
            while (round.elapsed() < interval && deviceRowCount() < count && !automationHalted())
                pollStep();
            if (deviceRowCount() >= count) {
                if (searchCount)
                    *searchCount = searches;
                return true;
            }
        }
        if (searchCount)
            *searchCount = searches;
        return deviceRowCount() >= count;
    }
    QMetaObject::invokeMethod(this, "on_Seek_clicked", Qt::DirectConnection);
    if (deviceRowCount() < count) {
        ArtNetDevice& pending = pendingDiscoveredDevices();
        pending.devices = automationDevices(count);
        replaceArtNetRows(pending);
        QCoreApplication::processEvents();
    }
    if (searchCount)
        *searchCount = 1;
    return deviceRowCount() >= count;
}

// ---------------------------------------------------------------------------
// Process-wide window

DeviceManager*& deviceManager()
{
    static DeviceManager* window = nullptr;
    return window;
}

void installDeviceManagerFeature()
{
    // One device manager per process, kept in deviceManager().
    setFeatureWidgetFactory(QStringLiteral("core.devicemanager"), []() -> QWidget* {
        if (!deviceManager())
            deviceManager() = new DeviceManager(nullptr);
        return deviceManager();
    });
}
