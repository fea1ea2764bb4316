#include "DmxViewInformation.h"

#include "ThemeManager.h"
#include "TopLevel.h"
#include "UdpSendThread.h"
#include "UiLanguageText.h"
#include "WindowChrome.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

namespace {

const char kWindowSheet[] = R"(
QMainWindow#DmxViewInformation, QMainWindow#DmxViewInformation QWidget#centralwidget { background-color: @WINDOW_BG@; color: @TEXT@; }
QWidget#childTitleBar, QWidget#childTitleDragSpace, QLabel#childTitleIconLabel { background-color: @WINDOW_BG@; border: none; }
QWidget#childTitleBarBottomLine { background-color: @BORDER@; }
QWidget#widget { background-color: @PANEL_BG@; border: 1px solid @BORDER@; border-radius: 6px; }
QWidget#widget_2 { background-color: @WINDOW_BG@; }
QMainWindow#DmxViewInformation QLabel { background: transparent; color: @TEXT@; }
)";

const char kButtonSheet[] = R"(
QPushButton { background-color: @ELEVATED_BG@; color: @TEXT@; border: 1px solid @BORDER@; border-radius: 6px; padding: 2px 10px; }
QPushButton:hover { background-color: @HOVER_BG@; border-color: @ACCENT@; }
QPushButton:pressed, QPushButton:disabled { background-color: @ACCENT@; border-color: @ACCENT@; color: @ACCENT_FG@; }
)";

const char kSpinSheet[] = R"(
QSpinBox { background-color: @ELEVATED_BG@; color: @TEXT@; border: 1px solid @BORDER@; border-radius: 6px; padding: 1px 18px 1px 6px; }
QSpinBox:hover, QSpinBox:focus { border-color: @ACCENT@; }
QSpinBox::up-button, QSpinBox::down-button { width: 14px; background: transparent; border: none; }
QSpinBox::up-arrow { image: url(@SPIN_UP@); }
QSpinBox::down-arrow { image: url(@SPIN_DOWN@); }
)";

const char kTableSheet[] = R"(
QTableView#dmxTableView { background-color: @TABLE_BG@; alternate-background-color: @TABLE_ALT_BG@; color: @TEXT@; gridline-color: @TABLE_GRID@; border: 1px solid @BORDER@; selection-background-color: @ACCENT@; selection-color: @ACCENT_FG@; }
QTableView#dmxTableView QTableCornerButton::section, QTableView#dmxTableView QHeaderView::section { background-color: @TABLE_HEADER_BG@; color: @MUTED_TEXT@; border: none; border-right: 1px solid @TABLE_GRID@; border-bottom: 1px solid @TABLE_GRID@; padding: 2px 4px; }
QTableView#dmxTableView::item { padding-left: 4px; }
)";

} // namespace

DmxViewInformation::DmxViewInformation(QWidget* parent)
    : DmxViewInformation(udpSendThreadInstance(), {}, parent)
{
}

DmxViewInformation::DmxViewInformation(UdpSendThread* sender, std::function<qint64()> clockMs, QWidget* parent)
    : QMainWindow(parent)
    , m_sender(sender)
    , m_clockMs(std::move(clockMs))
{
    m_realClock.start();
    build();
    WindowChrome::Options chrome;
    chrome.showMinimize = false;
    chrome.showMaximize = false;
    chrome.resizable = false;
    WindowChrome::install(this, chrome);

    applyThemeStyle();
    m_spinBox->setRange(1, 1024);
    m_spinBox->setValue(1);
    m_selectedUniverse = 1;
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(1000);
    connect(m_refreshTimer, &QTimer::timeout, this, &DmxViewInformation::handleTimeout);
    m_rate1->setEnabled(false);
    m_rate10->setEnabled(true);
    m_rate50->setEnabled(true);

    connect(m_spinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &DmxViewInformation::on_spinBox_valueChanged);
    connect(m_pushButton, &QPushButton::clicked, this, &DmxViewInformation::on_pushButton_clicked);
    connect(m_rate1, &QPushButton::clicked, this, &DmxViewInformation::on_pushButton_RefreshRate1Hz_clicked);
    connect(m_rate10, &QPushButton::clicked, this, &DmxViewInformation::on_pushButton_RefreshRate10Hz_clicked);
    connect(m_rate50, &QPushButton::clicked, this, &DmxViewInformation::on_pushButton_RefreshRate50Hz_clicked);
    if (topLevel())
        connect(topLevel(), SIGNAL(LanguageChange(int)), this, SLOT(LanguageChange(int)));
    LanguageChange(topLevel() ? topLevel()->language : 1);
    attachToSender();
}

DmxViewInformation::~DmxViewInformation()
{
    if (m_sender)
        m_sender->setFrameViewer(nullptr, 0);
    if (dmxViewInformation() == this)
        dmxViewInformation() = nullptr;
}

void DmxViewInformation::build()
{
    setObjectName(QStringLiteral("DmxViewInformation"));
    setFixedSize(610, 740);
    QFont f = font();
    f.setPointSize(9);
    setFont(f);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto* grid = new QGridLayout(central);
    grid->setObjectName(QStringLiteral("gridLayout"));

    m_bar = new QWidget(central);
    m_bar->setObjectName(QStringLiteral("widget_2"));
    m_bar->setMinimumHeight(40);
    m_bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(m_bar);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setContentsMargins(6, 4, 6, 4);
    // At least 80 x 25, wider when a text needs it ("Stop Refresh" in a
    // theme's font and padding).
    auto sized = [](QWidget* w) {
        w->setMinimumSize(80, 25);
        w->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        return w;
    };
    m_pushButton = new QPushButton(m_bar);
    m_pushButton->setObjectName(QStringLiteral("pushButton"));
    m_spinBox = new QSpinBox(m_bar);
    m_spinBox->setObjectName(QStringLiteral("spinBox"));
    m_rate1 = new QPushButton(QStringLiteral("1HZ"), m_bar);
    m_rate1->setObjectName(QStringLiteral("pushButton_RefreshRate1Hz"));
    m_rate10 = new QPushButton(QStringLiteral("10HZ"), m_bar);
    m_rate10->setObjectName(QStringLiteral("pushButton_RefreshRate10Hz"));
    m_rate50 = new QPushButton(QStringLiteral("50HZ"), m_bar);
    m_rate50->setObjectName(QStringLiteral("pushButton_RefreshRate50Hz"));
    for (QWidget* w : {static_cast<QWidget*>(m_pushButton), static_cast<QWidget*>(m_spinBox),
             static_cast<QWidget*>(m_rate1), static_cast<QWidget*>(m_rate10), static_cast<QWidget*>(m_rate50)})
        row->addWidget(sized(w));
    grid->addWidget(m_bar, 0, 0);

    m_frame = new QWidget(central);
    m_frame->setObjectName(QStringLiteral("widget"));
    m_frame->setFixedSize(580, 667);
    auto* frameLayout = new QHBoxLayout(m_frame);
    frameLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    frameLayout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(m_frame);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setFixedSize(580, 667);
    frameLayout->addWidget(m_label);
    grid->addWidget(m_frame, 1, 0);
    setCentralWidget(central);

    m_table = new QTableView(m_label);
    m_table->setObjectName(QStringLiteral("dmxTableView"));
    m_model = new QStandardItemModel(kRows, kColumns, this);
    m_table->setModel(m_model);
    m_table->resize(580, 667);
    m_table->setShowGrid(true);
    m_table->setGridStyle(Qt::SolidLine);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setAlternatingRowColors(true);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            auto* item = new QStandardItem(QStringLiteral("0"));
            item->setEditable(false);
            m_model->setItem(r, c, item);
        }
    }
    m_table->verticalHeader()->setDefaultSectionSize(10);
    m_table->verticalHeader()->setMinimumSectionSize(10);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setDefaultSectionSize(35);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

qint64 DmxViewInformation::nowMs() const
{
    return m_clockMs ? m_clockMs() : m_realClock.elapsed();
}

void DmxViewInformation::attachToSender()
{
    if (m_sender)
        m_sender->setFrameViewer(this, m_selectedUniverse);
}

QString DmxViewInformation::cellText(int row, int column) const
{
    const QStandardItem* item = m_model->item(row, column);
    return item ? item->text() : QString();
}

void DmxViewInformation::enqueueFrame(QByteArray data, int universe)
{
    if (universe != m_selectedUniverse)
        return;
    const qint64 now = nowMs();
    if (m_lastAcceptMs >= 0 && now - m_lastAcceptMs < kAcceptIntervalMs)
        return;
    m_lastAcceptMs = now;
    m_heldFrame = data.left(kRows * kColumns);
    m_heldUniverse = universe;
}

void DmxViewInformation::handleTimeout()
{
    if (m_heldUniverse != m_selectedUniverse || m_heldFrame.isEmpty())
        return;
    const QByteArray hex = m_heldFrame.toHex().toUpper();
    const int bytes = qMin(m_heldFrame.size(), kRows * kColumns);
    for (int i = 0; i < bytes; ++i) {
        if (QStandardItem* item = m_model->item(i / kColumns, i % kColumns))
            item->setText(QString::fromLatin1(hex.mid(2 * i, 2)));
    }
    m_table->viewport()->update();
}

void DmxViewInformation::on_spinBox_valueChanged(int value)
{
    m_selectedUniverse = qBound(1, value, 1024);
    resetChannelTable();
    attachToSender();
}

void DmxViewInformation::resetChannelTable()
{
    m_heldFrame.clear();
    m_heldUniverse = m_selectedUniverse;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            if (QStandardItem* item = m_model->item(r, c))
                item->setText(QStringLiteral("0"));
        }
    }
    m_table->viewport()->update();
}

void DmxViewInformation::updateStartStopText()
{
    if (m_refreshStopped)
        m_pushButton->setText(uiText("开始刷新", "Start Refresh"));
    else
        m_pushButton->setText(uiText("停止刷新", "Stop Refresh"));
}

void DmxViewInformation::on_pushButton_clicked()
{
    if (m_refreshStopped) {
        m_refreshStopped = false;
        m_refreshTimer->start(m_refreshIntervalMs);
    } else {
        m_refreshStopped = true;
        m_refreshTimer->stop();
    }
    updateStartStopText();
}

void DmxViewInformation::setRate(int intervalMs, QPushButton* chosen)
{
    m_refreshIntervalMs = intervalMs;
    m_refreshTimer->setInterval(intervalMs);
    for (QPushButton* b : {m_rate1, m_rate10, m_rate50})
        b->setEnabled(b != chosen);
}

void DmxViewInformation::on_pushButton_RefreshRate1Hz_clicked()
{
    setRate(1000, m_rate1);
}

void DmxViewInformation::on_pushButton_RefreshRate10Hz_clicked()
{
    setRate(100, m_rate10);
}

void DmxViewInformation::on_pushButton_RefreshRate50Hz_clicked()
{
    setRate(20, m_rate50);
}

void DmxViewInformation::LanguageChange(int)
{
    setWindowTitle(uiText("DMX查看器", "DMX Viewer"));
    m_rate1->setText(QStringLiteral("1HZ"));
    m_rate10->setText(QStringLiteral("10HZ"));
    m_rate50->setText(QStringLiteral("50HZ"));
    updateStartStopText();
}

void DmxViewInformation::openFromMenu()
{
    WindowChrome::activateForeground(this);
    applyThemeStyle();
    WindowChrome::prepareTopLevel(this, false);
    show();
    resetChannelTable();
    m_refreshStopped = true;
    on_pushButton_clicked();
}

void DmxViewInformation::closeEvent(QCloseEvent* event)
{
    m_refreshStopped = false;
    m_refreshTimer->stop();
    event->accept();
    QMainWindow::closeEvent(event);
}

void DmxViewInformation::showEvent(QShowEvent* event)
{
    applyThemeStyle();
    QMainWindow::showEvent(event);
}

void DmxViewInformation::changeEvent(QEvent* event)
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

void DmxViewInformation::paintEvent(QPaintEvent*)
{
}

void DmxViewInformation::applyThemeStyle()
{
    if (m_themeApplying || !m_table || !m_model)
        return;
    m_themeApplying = true;
    const bool light = ThemeManager::isLightTheme();
    const ThemeManager::StyleTokens tokens = {
        {"@TABLE_BG@", light ? QStringLiteral("#f8fbff") : QStringLiteral("#10283a")},
        {"@TABLE_ALT_BG@", light ? QStringLiteral("#eaf4ff") : QStringLiteral("#0d5f8a")},
        {"@TABLE_HEADER_BG@", light ? QStringLiteral("#e8f2fc") : QStringLiteral("#182f42")},
        {"@TABLE_GRID@", light ? QStringLiteral("#93b8d6") : QStringLiteral("#2786b8")},
    };
    auto fill = [&tokens](const char* templ) { return ThemeManager::fillStyleTemplate(templ, tokens); };
    QPalette pal = palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Window, QColor(ThemeManager::windowBackgroundColor()));
        pal.setColor(g, QPalette::WindowText, QColor(ThemeManager::textColor()));
        pal.setColor(g, QPalette::Base, QColor(ThemeManager::panelBackgroundColor()));
        pal.setColor(g, QPalette::Text, QColor(ThemeManager::textColor()));
    }
    setPalette(pal);
    auto setIfChanged = [](QWidget* w, const QString& sheet) {
        if (w->styleSheet() != sheet)
            w->setStyleSheet(sheet);
    };
    setIfChanged(this, fill(kWindowSheet));
    const QString buttons = fill(kButtonSheet);
    for (QWidget* b : {m_pushButton, m_rate1, m_rate10, m_rate50})
        setIfChanged(b, buttons);
    setIfChanged(m_spinBox, fill(kSpinSheet));
    setIfChanged(m_table, fill(kTableSheet));
    update();
    m_table->viewport()->update();
    m_themeApplying = false;
}

DmxViewInformation*& dmxViewInformation()
{
    static DmxViewInformation* viewer = nullptr;
    return viewer;
}
