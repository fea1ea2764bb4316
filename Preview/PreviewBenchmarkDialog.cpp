#include "PreviewBenchmarkDialog.h"
#include "PreviewBenchmarkTexts.h"

#include "ThemeManager.h"
#include "WindowChrome.h"

#include <QBrush>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace preview_benchmark {

// The panel colour as the window brush of every colour group.
void paintPanelBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::Window, QBrush(colour));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    widget->setAttribute(Qt::WA_StyledBackground, true);
}

} // namespace preview_benchmark

PreviewBenchmarkDialog::PreviewBenchmarkDialog(PreviewBenchmarkRunner* runner, QWidget* parent)
    : QDialog(parent)
    , m_runner(runner)
{
    using preview_benchmark::pick;
    setObjectName(QStringLiteral("PreviewBenchmarkDialog"));
    setWindowTitle(pick("预览基准测试", "Preview Benchmark"));
    setMinimumSize(820, 520);
    setModal(false);
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("previewBenchmarkBody"));
    outer->addWidget(body, 1);
    auto* columns = new QHBoxLayout(body);
    columns->setContentsMargins(16, 12, 16, 16);
    columns->setSpacing(16);

    auto* left = new QWidget(body);
    left->setObjectName(QStringLiteral("previewBenchmarkLeft"));
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setSpacing(12);
    m_summary = new QLabel(pick("3D 预览适用于最多 — 个像素！", "3D preview supports up to — pixels!"), left);
    m_summary->setObjectName(QStringLiteral("previewBenchmarkSummary"));
    m_summary->setWordWrap(true);
    m_hint = new QLabel(left);
    m_hint->setObjectName(QStringLiteral("previewBenchmarkHint"));
    m_hint->setWordWrap(true);
    m_status = new QLabel(left);
    m_status->setObjectName(QStringLiteral("previewBenchmarkStatus"));
    m_status->setWordWrap(true);
    m_udp = new QCheckBox(left);
    m_udp->setObjectName(QStringLiteral("previewBenchmarkUdp"));
    m_udp->setChecked(true);
    m_progress = new QProgressBar(left);
    m_progress->setObjectName(QStringLiteral("previewBenchmarkProgress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_primary = new QPushButton(left);
    m_primary->setObjectName(QStringLiteral("previewBenchmarkPrimary"));
    m_primary->setMinimumHeight(40);
    leftLayout->addWidget(m_summary);
    leftLayout->addWidget(m_hint);
    leftLayout->addWidget(m_status);
    leftLayout->addWidget(m_udp);
    leftLayout->addStretch(1);
    leftLayout->addWidget(m_progress);
    leftLayout->addWidget(m_primary);

    auto* right = new QWidget(body);
    right->setObjectName(QStringLiteral("previewBenchmarkRight"));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    m_log = new QTableWidget(0, 2, right);
    m_log->setObjectName(QStringLiteral("previewBenchmarkLog"));
    m_log->horizontalHeader()->setStretchLastSection(true);
    m_log->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_log->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_log->verticalHeader()->setVisible(false);
    m_log->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_log->setWordWrap(true);
    m_log->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_log->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_log->setSelectionMode(QAbstractItemView::SingleSelection);
    m_log->setShowGrid(false);
    rightLayout->addWidget(m_log);

    columns->addWidget(left, 2);
    columns->addWidget(right, 3);

    connect(m_primary, &QPushButton::clicked, this, &PreviewBenchmarkDialog::onPrimaryClicked);
    if (m_runner) {
        connect(m_runner, &PreviewBenchmarkRunner::logRowAdded, this, &PreviewBenchmarkDialog::onLogRowAdded);
        connect(m_runner, &PreviewBenchmarkRunner::summaryChanged, this, &PreviewBenchmarkDialog::onSummaryChanged);
        connect(m_runner, &PreviewBenchmarkRunner::progressChanged, this, &PreviewBenchmarkDialog::onProgressChanged);
        connect(m_runner, &PreviewBenchmarkRunner::finished, this, &PreviewBenchmarkDialog::onFinished);
        connect(m_runner, &PreviewBenchmarkRunner::currentStepChanged, this,
            [this](int, int, const QString& statusMessage) { m_status->setText(statusMessage); });
    }

    // The language signal reaches the dialog also when no translator changes.
    if (topLevel())
        connect(topLevel(), &TopLevel::LanguageChange, this, [this](int) { retranslateTexts(); });

    setProperty("RevudazedeWindowChromeRoundedMask", true);
    WindowChrome::Options chrome;
    chrome.title = windowTitle();
    chrome.useIcon = false;
    chrome.menuBar = nullptr;
    chrome.showMinimize = true;
    chrome.showMaximize = true;
    chrome.showClose = true;
    chrome.resizable = true;
    chrome.nativeResize = true;
    chrome.titleBarHeight = 32;
    WindowChrome::install(this, chrome);
    retranslateTexts();
    applyTheme();
}

PreviewBenchmarkDialog::~PreviewBenchmarkDialog() = default;

void PreviewBenchmarkDialog::retranslateTexts()
{
    using preview_benchmark::pick;
    setWindowTitle(pick("预览基准测试", "Preview Benchmark"));
    // The largest cube the 1024 universes hold is 52³ = 140,608 lamps.
    m_hint->setText(pick("⚠ 点击「启动」逐级测量预览性能（最高约 14 万像素），约需数分钟。结果为本机实测上限，不同电脑数值不同。"
                         "测试期间请勿修改设置或运行其他高负载任务；布局与特效会被临时替换，完成后请点击「确认」恢复。",
        "⚠ Click Start to measure preview performance step by step (up to ~140,000 pixels); takes several minutes. "
        "The result is this PC's measured limit and varies by machine. Do not change settings or run heavy tasks. "
        "Layout and effects are temporarily replaced; click OK when done to restore."));
    if (!summaryFromRun)
        m_summary->setText(pick("3D 预览适用于最多 — 个像素！", "3D preview supports up to — pixels!"));
    m_udp->setText(pick("包含 UDP 发包", "Include UDP output"));
    m_log->setHorizontalHeaderLabels({pick("状态", "Status"), pick("进程", "Process")});
    if (awaitingConfirm)
        m_primary->setText(pick("确认", "OK"));
    else if (running)
        m_primary->setText(pick("停止", "Stop"));
    else
        m_primary->setText(pick("启动", "Start"));
}

void PreviewBenchmarkDialog::setRunning(bool on)
{
    running = on;
    m_udp->setEnabled(!running && !awaitingConfirm);
    retranslateTexts();
}

void PreviewBenchmarkDialog::applyTheme()
{
    const QString sheet = ThemeManager::currentStyleSheet();
    if (!sheet.isEmpty() && sheet != styleSheet())
        setStyleSheet(sheet);
    const QColor panel(ThemeManager::panelBackgroundColor());
    preview_benchmark::paintPanelBackground(this, panel);
    if (auto* body = findChild<QWidget*>(QStringLiteral("previewBenchmarkBody")))
        preview_benchmark::paintPanelBackground(body, panel);
    // The rows already logged take the new theme's status colours.
    for (int r = 0; m_log && r < m_log->rowCount(); ++r)
        if (QTableWidgetItem* status = m_log->item(r, 0))
            status->setForeground(QBrush(statusColour(status->data(Qt::UserRole).toBool())));
}

// A row's status in a colour that reads at 4.5 : 1 on every background of
// the theme: the accent's text shade for a pass, a red for a failure.
QColor PreviewBenchmarkDialog::statusColour(bool passed)
{
    if (passed)
        return QColor(ThemeManager::accentTextColor());
    return ThemeManager::withContrast(QColor(QStringLiteral("#e74c3c")), QColor(ThemeManager::windowBackgroundColor()),
        4.5, {QColor(ThemeManager::panelBackgroundColor()), QColor(ThemeManager::elevatedPanelColor()),
                 QColor(ThemeManager::hoverColor())});
}

void PreviewBenchmarkDialog::onPrimaryClicked()
{
    using preview_benchmark::pick;
    if (!m_runner)
        return;
    if (awaitingConfirm) {
        m_runner->confirmAndRestore();
        // A restore that could not read the snapshot stays pending: the
        // button keeps offering it.
        if (m_runner->isRestorePending())
            return;
        awaitingConfirm = false;
        setRunning(false);
        return;
    }
    if (running) {
        m_runner->stop();
        return;
    }
    const QMessageBox::StandardButton answer = confirmAnswer
        ? confirmAnswer()
        : QMessageBox::warning(this, pick("预览基准测试", "Preview Benchmark"),
            pick("测试将临时清空当前布局并自动铺点，完成后点击「确认」可恢复原有布局与特效。是否继续？",
                "The test temporarily clears the layout and auto-fills lamps. Click OK when finished to restore your "
                "layout and effects. Continue?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    m_log->setRowCount(0);
    m_progress->setValue(0);
    awaitingConfirm = false;
    setRunning(true);
    m_runner->start(m_udp->isChecked());
}

void PreviewBenchmarkDialog::onLogRowAdded(PreviewBenchmarkLogRow row)
{
    using preview_benchmark::pick;
    m_log->insertRow(0);
    auto* status = new QTableWidgetItem(row.passed ? pick("● 确定", "● OK") : pick("● 失败", "● Fail"));
    status->setData(Qt::UserRole, row.passed);
    status->setForeground(QBrush(statusColour(row.passed)));
    m_log->setItem(0, 0, status);
    auto* text = new QTableWidgetItem(row.text);
    text->setToolTip(row.text);
    text->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_log->setItem(0, 1, text);
    m_log->resizeColumnToContents(0);
    m_log->resizeRowToContents(0);
    m_log->selectRow(0);
}

void PreviewBenchmarkDialog::onSummaryChanged(QString text)
{
    summaryFromRun = true;
    m_summary->setText(text);
}

void PreviewBenchmarkDialog::onProgressChanged(int completed, int total)
{
    if (total > 0) {
        m_progress->setMaximum(total);
        m_progress->setValue(completed);
    } else {
        m_progress->setValue(0);
    }
}

void PreviewBenchmarkDialog::onFinished(PreviewBenchmarkResult result)
{
    setRunning(false);
    m_status->clear();
    // A refused start sends no summaryChanged: its reason is only in the result.
    if (!result.summary.isEmpty()) {
        summaryFromRun = true;
        m_summary->setText(result.summary);
    }
    if (m_runner && m_runner->isRestorePending()) {
        awaitingConfirm = true;
        m_udp->setEnabled(false);
        retranslateTexts();
    }
}

void PreviewBenchmarkDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        applyTheme();
    else if (event->type() == QEvent::LanguageChange)
        retranslateTexts();
}

// Stops a run and puts the user's layout back, however the window goes.
void PreviewBenchmarkDialog::endRunOnClose()
{
    if (m_runner) {
        if (m_runner->isRunning())
            m_runner->stop();
        if (m_runner->isRestorePending())
            m_runner->confirmAndRestore();
    }
}

void PreviewBenchmarkDialog::closeEvent(QCloseEvent* event)
{
    endRunOnClose();
    QDialog::closeEvent(event);
}

// Escape hides the dialog through reject(), past closeEvent: the run went on
// behind no window (growing cubes, nested event loops on the GUI thread) and
// the benchmark layout stayed, so windows opened later were not painted.
void PreviewBenchmarkDialog::reject()
{
    endRunOnClose();
    QDialog::reject();
}
