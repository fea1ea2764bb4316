#pragma once

// The effect schedule panel: a table over ScheduleModel with the playback
// controls and the list buttons. The model holds the rows and the playback;
// this window shows and edits them.

#include "ScheduleModel.h"
#include "ScheduleTableModel.h"

#include <QDialog>
#include <QWidget>

#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class StatusLine;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimeEdit;
class QXmlStreamReader;
class QXmlStreamWriter;

class EffectScheduleListWidget : public QWidget
{
    Q_OBJECT
public:
    enum Column {
        NumberColumn = ScheduleTableModel::NumberColumn,
        NoteColumn = ScheduleTableModel::NoteColumn,
        DateColumn = ScheduleTableModel::DateColumn,
        DurationColumn = ScheduleTableModel::DurationColumn,
        PositionColumn = ScheduleTableModel::PositionColumn,
        FadeColumn = ScheduleTableModel::FadeColumn,
        FadeTimeColumn = ScheduleTableModel::FadeTimeColumn,
        ColumnCount = ScheduleTableModel::ColumnCount
    };

    explicit EffectScheduleListWidget(QWidget* parent = nullptr, ScheduleModel::Clock clock = ScheduleModel::Clock());
    ~EffectScheduleListWidget() override;

    ScheduleModel* model() { return &m_model; }
    QTableView* table() const { return m_table; }
    ScheduleTableModel* tableModel() const { return m_tableModel; }

    void setQueueTable(IScheduleQueue* queue);
    void applyThemeStyle();

    // Answers of the file and question boxes; tests set them instead of
    // opening modal boxes. Empty file name: cancelled.
    std::function<QString(const QString& title, const QString& suggested)> askSaveFile;
    std::function<QString(const QString& title)> askOpenFile;
    std::function<bool(const QString& title, const QString& text)> askYesNo;
    std::function<void(const QString& title, const QString& text)> showWarning;
    // Runs the date dialog; true for OK.
    std::function<bool(class ScheduleDateDialog& dialog)> runDateDialog;

public slots:
    void WriteInProp(QXmlStreamWriter* writer);
    // Reads the section of a project being opened. Notices (rows left out)
    // join `notices` when given, for the report after loading; without it
    // they are shown as warnings.
    void ReadOutProp(QXmlStreamReader* reader, QStringList* notices = nullptr);
    void addRow();
    void removeCurrentRow();
    void clearRows();
    void importList();
    void exportList();
    void editDateForCell(int row, int column);
    void playOrPause();
    void playPrevious();
    void playNext();
    void jumpToRow();
    void toggleRecord();
    void retranslateUi();
    void fitColumnsToHeaders();

signals:
    void scheduleChanged();

private:
    void buildUi();
    void rowsWereReset();
    void refreshButtons();
    void holdButtonWidths();
    static bool chinese();

    ScheduleModel m_model;
    // Where notices go while a project's section is read (null: shown).
    QStringList* m_loadNotices = nullptr;

    QTableView* m_table = nullptr;
    ScheduleTableModel* m_tableModel = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_stop = nullptr;
    QComboBox* m_mode = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_jump = nullptr;
    QSpinBox* m_jumpValue = nullptr;
    QComboBox* m_scope = nullptr;
    QPushButton* m_record = nullptr;
    StatusLine* m_status = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_clear = nullptr;
};

// The process-wide schedule panel (null when none exists).
EffectScheduleListWidget*& g_effectScheduleList();

// The date and time dialog of a row's Date cell.
class ScheduleDateDialog : public QDialog
{
    Q_OBJECT
public:
    ScheduleDateDialog(const ScheduleDate& date, bool chinese, QWidget* parent = nullptr);
    // The controls' values; an end date before the start date is swapped.
    ScheduleDate result() const;

    QComboBox* modeBox() const { return m_mode; }
    QDateEdit* startDateEdit() const { return m_start; }
    QDateEdit* endDateEdit() const { return m_end; }
    QSpinBox* dayBox() const { return m_day; }
    QTimeEdit* timeEdit() const { return m_time; }

private:
    void updateEnabled();

    QComboBox* m_mode = nullptr;
    QDateEdit* m_start = nullptr;
    QDateEdit* m_end = nullptr;
    QSpinBox* m_day = nullptr;
    QTimeEdit* m_time = nullptr;
};
