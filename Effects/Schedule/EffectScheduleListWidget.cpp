#include "EffectScheduleListWidget.h"
#include "FileFilters.h"
#include "SaveFileDialog.h"
#include "FileFilterText.h"
#include "FlowLayout.h"

#include "ScheduleJson.h"
#include "SteadyControls.h"
#include "ThemeManager.h"
#include "TopLevel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include "ChooserFolder.h"
#include <QFileDialog>
#include "FlowLayout.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const kContext = "Revudazede";

QString tr_(const char* text)
{
    return QCoreApplication::translate(kContext, text);
}

QString pick(bool chinese, const char* zh, const char* en)
{
    return QString::fromUtf8(chinese ? zh : en);
}

} // namespace

EffectScheduleListWidget*& g_effectScheduleList()
{
    static EffectScheduleListWidget* panel = nullptr;
    return panel;
}

bool EffectScheduleListWidget::chinese()
{
    return !topLevel() || topLevel()->language == 1;
}

EffectScheduleListWidget::EffectScheduleListWidget(QWidget* parent, ScheduleModel::Clock clock)
    : QWidget(parent)
    , m_model(std::move(clock))
{
    askSaveFile = [this](const QString& title, const QString& suggested) {
        return lumensdk::getSaveFileName(this, title, suggested, lumensdk::fileFilter(lumensdk::file_filters::schedule));
    };
    askOpenFile = [this](const QString& title) {
        const QString path = QFileDialog::getOpenFileName(this, title, lumensdk::chooserFolder(QStringLiteral("schedule")),
                                                          lumensdk::fileFilter(lumensdk::file_filters::schedule));
        lumensdk::rememberChooserFolder(QStringLiteral("schedule"), path);
        return path;
    };
    askYesNo = [this](const QString& title, const QString& text) {
        return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes;
    };
    showWarning = [this](const QString& title, const QString& text) {
        QMessageBox::warning(this, title, text, QMessageBox::Ok);
    };
    runDateDialog = [](ScheduleDateDialog& dialog) { return dialog.exec() == QDialog::Accepted; };

    m_model.setLanguage([] { return chinese(); });
    buildUi();
    g_effectScheduleList() = this;

    connect(&m_model, &ScheduleModel::scheduleChanged, this, &EffectScheduleListWidget::scheduleChanged);
    connect(&m_model, &ScheduleModel::rowsReset, this, &EffectScheduleListWidget::rowsWereReset);
    connect(&m_model, &ScheduleModel::statusChanged, m_status, &StatusLine::setStatus);
    connect(&m_model, &ScheduleModel::stateChanged, this, &EffectScheduleListWidget::refreshButtons);
    connect(&m_model, &ScheduleModel::rowSelected, this, [this](int row) {
        if (row < 0 || row >= m_model.rowCount())
            return;
        const QModelIndex index = m_tableModel->index(row, NoteColumn);
        m_table->setCurrentIndex(index);
        // The row that plays is the row in sight, also when it was the
        // selected one already and the list had been scrolled away from it.
        m_table->scrollTo(index);
    });
    connect(&m_model, &ScheduleModel::notice, this, [this](const QString& text) {
        // A project being opened reports after loading: a modal box here
        // would hold the load (and a start without a screen) for good.
        if (m_loadNotices)
            *m_loadNotices << text;
        else
            showWarning(pick(chinese(), "导入列表", "Import List"), text);
    });
    if (topLevel())
        connect(topLevel(), &TopLevel::LanguageChange, this, &EffectScheduleListWidget::retranslateUi);
    m_model.startClock();
}

EffectScheduleListWidget::~EffectScheduleListWidget()
{
    if (g_effectScheduleList() == this)
        g_effectScheduleList() = nullptr;
}

void EffectScheduleListWidget::buildUi()
{
    setObjectName(QStringLiteral("effectScheduleList"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(6);
    // The table below asks for no height, the rows of controls wrap: the
    // column still asks the scroll area for both their least heights.
    auto* left = new LeastHeightBoxLayout(QBoxLayout::TopToBottom);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(4);

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("scheduleTable"));
    m_tableModel = new ScheduleTableModel(&m_model, [] { return chinese(); }, this);
    m_table->setModel(m_tableModel);
    m_table->setItemDelegate(new ScheduleCellDelegate(&m_model, m_table));
    // Rows of one height: the view never measures ten thousand rows.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                             | QAbstractItemView::EditKeyPressed);
    m_table->verticalHeader()->hide();
    QHeaderView* header = m_table->horizontalHeader();
    // Fixed widths (ResizeToContents would measure every row).
    for (int c : {NumberColumn, DurationColumn, PositionColumn, FadeColumn, FadeTimeColumn})
        header->setSectionResizeMode(c, QHeaderView::Interactive);
    header->resizeSection(NumberColumn, 50);
    for (int c : {DurationColumn, PositionColumn, FadeColumn, FadeTimeColumn})
        header->resizeSection(c, 80);
    header->setSectionResizeMode(NoteColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(DateColumn, QHeaderView::Stretch);
    header->setStretchLastSection(false);
    // The table takes the height the page has left and asks for none: its
    // preferred height (a scroll area's fixed 192 px) would make the page
    // taller than the tab on a small screen, and the rows of buttons below
    // it would lie past the window's edge until scrolled to. Two rows stay
    // in sight however low the tab is (the main window gives the page the
    // height its rows need, taking it from the preview on a low screen).
    m_table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    m_table->setMinimumHeight(m_table->horizontalHeader()->sizeHint().height()
                              + 2 * m_table->verticalHeader()->defaultSectionSize() + 2 * m_table->frameWidth());
    left->addWidget(m_table, 1);

    // The rows of controls wrap where the page is narrow (a small screen,
    // longer texts), so they never make it wider than the column and the
    // side buttons stay in sight.
    auto* controls = new FlowLayout(nullptr, 4, 4);
    m_play = new QPushButton(this);
    m_stop = new QPushButton(this);
    m_mode = new QComboBox(this);
    m_mode->setObjectName(QStringLiteral("schedulePlaybackMode"));
    m_mode->addItem(QString(), ScheduleModel::Once);
    m_mode->addItem(QString(), ScheduleModel::Loop);
    m_previous = new QPushButton(QStringLiteral("<"), this);
    m_next = new QPushButton(QStringLiteral(">"), this);
    m_jump = new QPushButton(this);
    m_jumpValue = new QSpinBox(this);
    m_jumpValue->setRange(1, 9999);
    m_jumpValue->setValue(1);
    m_scope = new QComboBox(this);
    m_scope->setObjectName(QStringLiteral("scheduleRecordScope"));
    m_scope->addItem(QString(), ScheduleModel::RecordOne);
    m_scope->addItem(QString(), ScheduleModel::RecordList);
    m_record = new QPushButton(this);
    m_record->setObjectName(QStringLiteral("scheduleRecordButton"));
    // One flow, playback then recording: on a narrow page the jump box and
    // the recording controls share a row instead of each taking one, so the
    // page stays low enough to show whole under the preview.
    for (QWidget* w : {static_cast<QWidget*>(m_play), static_cast<QWidget*>(m_stop), static_cast<QWidget*>(m_mode),
                       static_cast<QWidget*>(m_previous), static_cast<QWidget*>(m_next), static_cast<QWidget*>(m_jump),
                       static_cast<QWidget*>(m_jumpValue), static_cast<QWidget*>(m_scope),
                       static_cast<QWidget*>(m_record)})
        controls->addWidget(w);
    left->addLayout(controls);
    // The status has a line of its own under the controls: a longer text
    // (playing, a take that ended) never moves a button under the pointer.
    m_status = new StatusLine(this);
    m_status->setObjectName(QStringLiteral("scheduleStatusLabel"));
    left->addWidget(m_status);
    outer->addLayout(left, 1);

    auto* buttons = new QVBoxLayout();
    buttons->setSpacing(4);
    m_add = new QPushButton(QStringLiteral("+"), this);
    m_add->setObjectName(QStringLiteral("scheduleAddButton"));
    m_remove = new QPushButton(QStringLiteral("-"), this);
    m_remove->setObjectName(QStringLiteral("scheduleRemoveButton"));
    m_import = new QPushButton(this);
    m_import->setObjectName(QStringLiteral("scheduleImportButton"));
    m_export = new QPushButton(this);
    m_export->setObjectName(QStringLiteral("scheduleExportButton"));
    m_clear = new QPushButton(this);
    m_clear->setObjectName(QStringLiteral("scheduleClearButton"));
    for (QPushButton* b : {m_add, m_remove, m_import, m_export, m_clear})
        buttons->addWidget(b);
    buttons->addStretch();
    outer->addLayout(buttons);

    connect(m_add, &QPushButton::clicked, this, &EffectScheduleListWidget::addRow);
    connect(m_remove, &QPushButton::clicked, this, &EffectScheduleListWidget::removeCurrentRow);
    connect(m_clear, &QPushButton::clicked, this, &EffectScheduleListWidget::clearRows);
    connect(m_import, &QPushButton::clicked, this, &EffectScheduleListWidget::importList);
    connect(m_export, &QPushButton::clicked, this, &EffectScheduleListWidget::exportList);
    connect(m_table, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { editDateForCell(index.row(), index.column()); });
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { m_model.setSelectedRow(current.isValid() ? current.row() : -1); });
    connect(m_play, &QPushButton::clicked, this, &EffectScheduleListWidget::playOrPause);
    connect(m_stop, &QPushButton::clicked, &m_model, &ScheduleModel::stopPlayback);
    connect(m_previous, &QPushButton::clicked, this, &EffectScheduleListWidget::playPrevious);
    connect(m_next, &QPushButton::clicked, this, &EffectScheduleListWidget::playNext);
    connect(m_jump, &QPushButton::clicked, this, &EffectScheduleListWidget::jumpToRow);
    connect(m_record, &QPushButton::clicked, this, &EffectScheduleListWidget::toggleRecord);
    connect(m_mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        m_model.setPlaybackMode(m_mode->currentData().toInt());
        if (!m_model.isLoading())
            emit scheduleChanged();
    });
    connect(m_scope, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        m_model.setRecordScope(m_scope->currentData().toInt());
        if (!m_model.isLoading())
            emit scheduleChanged();
    });

    retranslateUi();
    applyThemeStyle();
}

void EffectScheduleListWidget::setQueueTable(IScheduleQueue* queue)
{
    // The position editor takes its range from the queue when it opens.
    m_model.setQueue(queue);
}

void EffectScheduleListWidget::applyThemeStyle()
{
    setStyleSheet(QStringLiteral("#effectScheduleList { background:%1; color:%2; }QTableView { background:%3; "
                                 "color:%2; gridline-color:%4; selection-background-color:%6; selection-color:%7; }QHeaderView::section { background:%3; color:%2; "
                                 "border:1px solid %4; }QPushButton, QComboBox { background:%3; color:%2; border:1px "
                                 "solid %4; }#scheduleStatusLabel { color:%5; }")
                      .arg(ThemeManager::panelBackgroundColor(), ThemeManager::textColor(),
                           ThemeManager::elevatedPanelColor(), ThemeManager::borderColor(),
                           ThemeManager::mutedTextColor(), ThemeManager::accentColor(),
                           ThemeManager::accentForegroundColor()));
}

// ---------------------------------------------------------------------------
// Rows: the model's rows shown in the table

void EffectScheduleListWidget::rowsWereReset()
{
    // The jump box keeps the width of its widest number whatever the list
    // holds: a list that grows or shrinks never moves the controls after it.
    m_jumpValue->setMinimumWidth(0);
    m_jumpValue->setMaximum(9999);
    m_jumpValue->setMinimumWidth(m_jumpValue->sizeHint().width());
    m_jumpValue->setMaximum(qMax(1, m_model.rowCount()));
    const int selected = m_model.selectedRow();
    if (selected >= 0 && selected < m_model.rowCount())
        m_table->setCurrentIndex(m_tableModel->index(selected, NoteColumn));
}

// ---------------------------------------------------------------------------
// Slots

void EffectScheduleListWidget::WriteInProp(QXmlStreamWriter* writer)
{
    m_model.writeSection(writer);
}

void EffectScheduleListWidget::ReadOutProp(QXmlStreamReader* reader, QStringList* notices)
{
    QStringList collected;
    QScopedValueRollback<QStringList*> collect(m_loadNotices, &collected);
    m_model.readSection(reader);
    if (notices)
        *notices << collected;
    else
        for (const QString& text : collected)
            showWarning(pick(chinese(), "导入列表", "Import List"), text);
}

void EffectScheduleListWidget::addRow()
{
    m_model.addRow();
}

void EffectScheduleListWidget::removeCurrentRow()
{
    const int row = m_table->currentIndex().isValid() ? m_table->currentIndex().row() : -1;
    if (m_model.rowCount() == 0 || row < 0)
        return;
    m_model.removeRow(row);
}

void EffectScheduleListWidget::clearRows()
{
    if (m_model.rowCount() == 0)
        return;
    if (askYesNo(pick(chinese(), "删除列表", "Delete List"),
                 pick(chinese(), "确定删除全部排程列表吗？", "Delete the whole schedule list?")))
        m_model.clearRows();
}

void EffectScheduleListWidget::exportList()
{
    const QString title = pick(chinese(), "导出列表", "Export List");
    const QString path = lumensdk::withFilterSuffix(
        askSaveFile(title, lumensdk::chooserPath(QStringLiteral("schedule"), ScheduleJson::ExportFileName)),
        QString::fromUtf8(lumensdk::file_filters::schedule.source));
    if (path.isEmpty())
        return;
    lumensdk::rememberChooserFolder(QStringLiteral("schedule"), path);
    QString error;
    // The box names the file: the system's reason alone ("Permission
    // denied") does not say which one.
    if (!m_model.exportToFile(path, &error))
        showWarning(title, pick(chinese(), "无法导出到 %1：%2", "Could not export to %1: %2")
                               .arg(QDir::toNativeSeparators(path), error));
}

void EffectScheduleListWidget::importList()
{
    const QString title = pick(chinese(), "导入列表", "Import List");
    const QString path = askOpenFile(title);
    if (path.isEmpty())
        return;
    QString error;
    if (m_model.importFromFile(path, &error) != ScheduleModel::ImportResult::Loaded)
        showWarning(title, error);
}

void EffectScheduleListWidget::editDateForCell(int row, int column)
{
    if (column != DateColumn || row < 0 || row >= m_model.rowCount())
        return;
    ScheduleDateDialog dialog(m_model.row(row).date, chinese(), this);
    if (!runDateDialog(dialog))
        return;
    ScheduleRow updated = m_model.row(row);
    updated.date = dialog.result();
    m_model.setRow(row, updated);
}

void EffectScheduleListWidget::playOrPause()
{
    m_model.playOrPause();
}

void EffectScheduleListWidget::playPrevious()
{
    m_model.playPrevious();
}

void EffectScheduleListWidget::playNext()
{
    m_model.playNext();
}

void EffectScheduleListWidget::jumpToRow()
{
    m_model.jumpToRow(m_jumpValue->value());
}

void EffectScheduleListWidget::toggleRecord()
{
    m_model.toggleRecord();
}

void EffectScheduleListWidget::refreshButtons()
{
    const bool zh = chinese();
    m_play->setText(m_model.isPaused()    ? pick(zh, "继续", "Resume")
                    : m_model.isPlaying() ? pick(zh, "暂停", "Pause")
                                          : pick(zh, "播放", "Play"));
    m_stop->setText(pick(zh, "停止", "Stop"));
    m_jump->setText(pick(zh, "跳转", "Jump"));
    m_record->setText(m_model.isRecording() ? pick(zh, "停止录制", "Stop Rec") : pick(zh, "录制", "Record"));
}

// The buttons whose text follows the playback keep the width of their
// widest text: pressing Play or Record moves nothing beside them.
void EffectScheduleListWidget::holdButtonWidths()
{
    const bool zh = chinese();
    holdWidthForTexts(m_play, {pick(zh, "播放", "Play"), pick(zh, "暂停", "Pause"), pick(zh, "继续", "Resume")});
    holdWidthForTexts(m_record, {pick(zh, "录制", "Record"), pick(zh, "停止录制", "Stop Rec")});
}

// Every header shows its whole text in either language: the stretched Note
// and Date columns shrink no further than theirs (the table scrolls
// sideways instead), the fixed ones widen to theirs.
void EffectScheduleListWidget::fitColumnsToHeaders()
{
    QHeaderView* header = m_table->horizontalHeader();
    header->ensurePolished();
    header->setMinimumSectionSize(std::max(header->sectionSizeHint(NoteColumn), header->sectionSizeHint(DateColumn)));
    for (int c : {DurationColumn, PositionColumn, FadeColumn, FadeTimeColumn})
        header->resizeSection(c, std::max(80, header->sectionSizeHint(c)));
}

void EffectScheduleListWidget::retranslateUi()
{
    m_tableModel->setHeaderLabels({QStringLiteral("#"), tr_("Note"), tr_("Date"), tr_("Duration"), tr_("Position"),
                                   tr_("Fade"), tr_("Fade Time")});
    fitColumnsToHeaders();
    m_mode->setItemText(0, tr_("Once"));
    m_mode->setItemText(1, tr_("Loop"));
    m_scope->setItemText(0, tr_("Record One"));
    m_scope->setItemText(1, tr_("Record List"));
    m_import->setText(tr_("Import List"));
    m_export->setText(tr_("Export List"));
    m_clear->setText(tr_("Clear All"));
    refreshButtons();
    holdButtonWidths();
    // What the status says, in the new language (not "Ready" over a row
    // that plays).
    const QString status = m_model.statusText();
    m_status->setStatus(status.isEmpty() ? tr_("Ready") : status);
}

// ---------------------------------------------------------------------------
// Date dialog

ScheduleDateDialog::ScheduleDateDialog(const ScheduleDate& date, bool zh, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("scheduleDateDialog"));
    setModal(true);
    setWindowTitle(pick(zh, "日期和时间", "Date and Time"));
    auto* form = new QFormLayout(this);
    m_mode = new QComboBox(this);
    m_mode->addItem(pick(zh, "手动", "Manual"), Manual);
    m_mode->addItem(pick(zh, "每天", "Daily"), Daily);
    m_mode->addItem(pick(zh, "每月几号", "Day of month"), DayOfMonth);
    m_mode->addItem(pick(zh, "几号到几号", "Date range"), DateRange);
    m_mode->addItem(pick(zh, "指定年月日", "Exact date"), ExactDate);
    m_mode->setCurrentIndex(qBound(0, date.mode, 4));
    m_start = new QDateEdit(date.startDate, this);
    m_end = new QDateEdit(date.endDate, this);
    for (QDateEdit* e : {m_start, m_end}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat(ScheduleJson::DateFormat);
    }
    m_day = new QSpinBox(this);
    m_day->setRange(1, 31);
    m_day->setValue(qBound(1, date.dayOfMonth, 31));
    m_time = new QTimeEdit(date.startTime.isValid() ? date.startTime : QTime(0, 0), this);
    m_time->setDisplayFormat(ScheduleJson::TimeFormat);
    form->addRow(pick(zh, "日期", "Date"), m_mode);
    form->addRow(pick(zh, "开始日期", "Start date"), m_start);
    form->addRow(pick(zh, "结束日期", "End date"), m_end);
    form->addRow(pick(zh, "每月日期", "Day of month"), m_day);
    form->addRow(pick(zh, "开始时间", "Start time"), m_time);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(pick(zh, "确定", "OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(pick(zh, "取消", "Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    connect(m_mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ScheduleDateDialog::updateEnabled);
    updateEnabled();
}

void ScheduleDateDialog::updateEnabled()
{
    const int mode = m_mode->currentData().toInt();
    m_start->setEnabled(mode == DateRange || mode == ExactDate);
    m_end->setEnabled(mode == DateRange);
    m_day->setEnabled(mode == DayOfMonth);
    m_time->setEnabled(mode != Manual);
}

ScheduleDate ScheduleDateDialog::result() const
{
    ScheduleDate d(m_start->date());
    d.mode = m_mode->currentData().toInt();
    d.startDate = m_start->date();
    d.endDate = m_end->date();
    if (d.endDate < d.startDate)
        std::swap(d.startDate, d.endDate);
    d.dayOfMonth = m_day->value();
    d.startTime = m_time->time();
    return d;
}
