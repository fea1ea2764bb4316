// The schedule panel over its model: the table follows the rows and edits
// reach the model; file and question boxes take injected answers.

#include "EffectScheduleListWidget.h"
#include "ScheduleJson.h"
#include "TestEnv.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

struct PanelFixture
{
    QDateTime clock = QDateTime(QDate(2024, 5, 1), QTime(8, 0));
    EffectScheduleListWidget panel{nullptr, [this] { return clock; }};
    QStringList warnings;
    bool answerYes = false;
    QString fileAnswer;

    PanelFixture()
    {
        panel.askSaveFile = [this](const QString&, const QString&) { return fileAnswer; };
        panel.askOpenFile = [this](const QString&) { return fileAnswer; };
        panel.askYesNo = [this](const QString&, const QString&) { return answerYes; };
        panel.showWarning = [this](const QString& title, const QString& text) { warnings << title + ": " + text; };
    }
    QSpinBox* spin(int row, int column) const
    {
        return qobject_cast<QSpinBox*>(panel.table()->cellWidget(row, column));
    }
};

QString folder()
{
    const QString dir = testing_env::tempRoot() + QStringLiteral("/panel");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

TEST(SchedulePanel, TableFollowsTheRowsAndEditsReachTheModel)
{
    PanelFixture f;
    EXPECT_EQ(g_effectScheduleList(), &f.panel);
    QSignalSpy changed(&f.panel, &EffectScheduleListWidget::scheduleChanged);
    f.panel.addRow();
    f.panel.addRow();
    f.panel.addRow();
    ASSERT_EQ(f.panel.table()->rowCount(), 3);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(f.spin(2, EffectScheduleListWidget::PositionColumn)->value(), 3);

    f.spin(1, EffectScheduleListWidget::PositionColumn)->setValue(42);
    f.spin(1, EffectScheduleListWidget::DurationColumn)->setValue(9);
    qobject_cast<QComboBox*>(f.panel.table()->cellWidget(1, EffectScheduleListWidget::FadeColumn))->setCurrentIndex(2);
    f.panel.table()->item(1, EffectScheduleListWidget::NoteColumn)->setText(QStringLiteral("Intro"));
    const ScheduleRow& row = f.panel.model()->row(1);
    EXPECT_EQ(row.position, 42);
    EXPECT_EQ(row.duration, 9);
    EXPECT_EQ(row.fade, QStringLiteral("BF"));
    EXPECT_EQ(row.description, QStringLiteral("Intro"));

    f.panel.table()->setCurrentCell(0, EffectScheduleListWidget::NoteColumn);
    f.panel.removeCurrentRow();
    ASSERT_EQ(f.panel.table()->rowCount(), 2);
    EXPECT_EQ(f.panel.table()->item(0, EffectScheduleListWidget::NumberColumn)->text(), QStringLiteral("1"));
    EXPECT_EQ(f.panel.table()->item(0, EffectScheduleListWidget::NoteColumn)->text(), QStringLiteral("Intro"));
    EXPECT_EQ(f.spin(0, EffectScheduleListWidget::PositionColumn)->value(), 42);

    f.answerYes = false;
    f.panel.clearRows();
    EXPECT_EQ(f.panel.table()->rowCount(), 2) << "No keeps the rows";
    f.answerYes = true;
    f.panel.clearRows();
    EXPECT_EQ(f.panel.table()->rowCount(), 0);
}

TEST(SchedulePanel, DateDialogStoresARangeInOrder)
{
    PanelFixture f;
    f.panel.addRow();
    f.panel.runDateDialog = [](ScheduleDateDialog& dialog) {
        dialog.modeBox()->setCurrentIndex(DateRange);
        EXPECT_TRUE(dialog.endDateEdit()->isEnabled());
        dialog.startDateEdit()->setDate(QDate(2024, 6, 9));
        dialog.endDateEdit()->setDate(QDate(2024, 6, 1));
        return true;
    };
    f.panel.editDateForCell(0, EffectScheduleListWidget::NoteColumn); // only the Date column opens it
    EXPECT_EQ(f.panel.model()->row(0).date.mode, Manual);
    f.panel.editDateForCell(0, EffectScheduleListWidget::DateColumn);
    const ScheduleDate& d = f.panel.model()->row(0).date;
    EXPECT_EQ(d.mode, DateRange);
    EXPECT_EQ(d.startDate, QDate(2024, 6, 1));
    EXPECT_EQ(d.endDate, QDate(2024, 6, 9));
    EXPECT_EQ(f.panel.table()->item(0, EffectScheduleListWidget::DateColumn)->text(),
              QStringLiteral("2024-06-01 到 2024-06-09 00:00:00.000"));
}

TEST(SchedulePanel, ExportAndImportThroughTheButtons)
{
    PanelFixture saved;
    saved.panel.addRow();
    saved.panel.addRow();
    saved.fileAnswer = folder() + QLatin1Char('/') + ScheduleJson::ExportFileName;
    saved.panel.exportList();
    EXPECT_TRUE(saved.warnings.isEmpty());

    PanelFixture loaded;
    loaded.fileAnswer = saved.fileAnswer;
    loaded.panel.importList();
    EXPECT_EQ(loaded.panel.table()->rowCount(), 2);
    EXPECT_EQ(loaded.panel.model()->rows(), saved.panel.model()->rows());

    const QString bad = folder() + QStringLiteral("/bad.json");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"schedules\": []}");
    file.close();
    loaded.fileAnswer = bad;
    loaded.panel.importList();
    EXPECT_EQ(loaded.warnings, QStringList({QStringLiteral("导入列表: 列表文件格式不正确")}));
    EXPECT_EQ(loaded.panel.table()->rowCount(), 2);

    loaded.fileAnswer = folder() + QStringLiteral("/missing/") + ScheduleJson::ExportFileName;
    loaded.panel.exportList();
    ASSERT_EQ(loaded.warnings.size(), 2);
    EXPECT_TRUE(loaded.warnings.last().startsWith(QStringLiteral("导出列表: ")));

    loaded.fileAnswer.clear(); // cancelled
    loaded.panel.importList();
    EXPECT_EQ(loaded.warnings.size(), 2);
}
