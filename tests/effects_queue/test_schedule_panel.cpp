// The schedule panel over its model: the table follows the rows and edits
// reach the model; file and question boxes take injected answers.

#include "EffectScheduleListWidget.h"
#include "SaverSetting.h"
#include "ScheduleJson.h"
#include "TestEnv.h"
#include "TopLevel.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QScrollBar>
#include <QSpinBox>
#include <QAbstractItemDelegate>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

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
    QAbstractItemModel* cells() const { return panel.table()->model(); }
    QVariant cell(int row, int column, int role = Qt::EditRole) const
    {
        return cells()->index(row, column).data(role);
    }
    QString text(int row, int column) const { return cell(row, column, Qt::DisplayRole).toString(); }
    int rows() const { return cells()->rowCount(); }
    // Edits a cell through the editor the table opens for it.
    void editWith(int row, int column, const std::function<void(QWidget*)>& change)
    {
        QAbstractItemDelegate* delegate = panel.table()->itemDelegate();
        const QModelIndex index = cells()->index(row, column);
        QWidget* editor = delegate->createEditor(panel.table()->viewport(), QStyleOptionViewItem(), index);
        ASSERT_NE(editor, nullptr);
        delegate->setEditorData(editor, index);
        change(editor);
        delegate->setModelData(editor, cells(), index);
        delete editor;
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
    ASSERT_EQ(f.rows(), 3);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(f.cell(2, EffectScheduleListWidget::PositionColumn).toInt(), 3);

    f.editWith(1, EffectScheduleListWidget::PositionColumn, [](QWidget* e) {
        auto* box = qobject_cast<QSpinBox*>(e);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->value(), 2);
        box->setValue(42);
    });
    f.editWith(1, EffectScheduleListWidget::DurationColumn, [](QWidget* e) {
        qobject_cast<QSpinBox*>(e)->setValue(9);
    });
    f.editWith(1, EffectScheduleListWidget::FadeColumn, [](QWidget* e) {
        auto* box = qobject_cast<QComboBox*>(e);
        ASSERT_NE(box, nullptr);
        box->setCurrentIndex(2);
    });
    f.cells()->setData(f.cells()->index(1, EffectScheduleListWidget::NoteColumn), QStringLiteral("Intro"));
    EXPECT_EQ(f.text(1, EffectScheduleListWidget::DurationColumn), QStringLiteral("9 s"));
    const ScheduleRow& row = f.panel.model()->row(1);
    EXPECT_EQ(row.position, 42);
    EXPECT_EQ(row.duration, 9);
    EXPECT_EQ(row.fade, QStringLiteral("BF"));
    EXPECT_EQ(row.description, QStringLiteral("Intro"));

    f.panel.table()->setCurrentIndex(f.cells()->index(0, EffectScheduleListWidget::NoteColumn));
    f.panel.removeCurrentRow();
    ASSERT_EQ(f.rows(), 2);
    EXPECT_EQ(f.text(0, EffectScheduleListWidget::NumberColumn), QStringLiteral("1"));
    EXPECT_EQ(f.text(0, EffectScheduleListWidget::NoteColumn), QStringLiteral("Intro"));
    EXPECT_EQ(f.cell(0, EffectScheduleListWidget::PositionColumn).toInt(), 42);

    f.answerYes = false;
    f.panel.clearRows();
    EXPECT_EQ(f.rows(), 2) << "No keeps the rows";
    f.answerYes = true;
    f.panel.clearRows();
    EXPECT_EQ(f.rows(), 0);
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
    EXPECT_EQ(f.text(0, EffectScheduleListWidget::DateColumn),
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
    EXPECT_EQ(loaded.panel.table()->model()->rowCount(), 2);
    EXPECT_EQ(loaded.panel.model()->rows(), saved.panel.model()->rows());

    const QString bad = folder() + QStringLiteral("/bad.json");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"schedules\": []}");
    file.close();
    loaded.fileAnswer = bad;
    loaded.panel.importList();
    EXPECT_EQ(loaded.warnings, QStringList({QStringLiteral("导入列表: 列表文件格式不正确")}));
    EXPECT_EQ(loaded.panel.table()->model()->rowCount(), 2);

    loaded.fileAnswer = folder() + QStringLiteral("/missing/") + ScheduleJson::ExportFileName;
    loaded.panel.exportList();
    ASSERT_EQ(loaded.warnings.size(), 2);
    EXPECT_TRUE(loaded.warnings.last().startsWith(QStringLiteral("导出列表: ")));

    loaded.fileAnswer.clear(); // cancelled
    loaded.panel.importList();
    EXPECT_EQ(loaded.warnings.size(), 2);
}

// The boxes of the panel's file commands are titled in the UI language, and
// a failed export names the file it could not write.
TEST(SchedulePanel, FileBoxesSpeakTheUiLanguageAndAFailedExportNamesTheFile)
{
    TopLevel language(folder() + QStringLiteral("/Config.list"));
    topLevel() = &language;
    const struct
    {
        int language;
        const char* exportTitle;
        const char* importTitle;
        const char* deleteTitle;
        const char* newNote; // a new row's note
    } cases[] = {
        {1, "导出列表", "导入列表", "删除列表", "颜色"},
        {2, "Export List", "Import List", "Delete List", "Color"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        language.language = c.language;
        PanelFixture f;
        QStringList asked;
        f.panel.askSaveFile = [&](const QString& title, const QString&) {
            asked << title;
            return f.fileAnswer;
        };
        f.panel.askYesNo = [&](const QString& title, const QString&) {
            asked << title;
            return false;
        };
        f.panel.addRow();
        EXPECT_EQ(f.cell(0, EffectScheduleListWidget::NoteColumn).toString(), QString::fromUtf8(c.newNote));
        const QString unwritable = folder() + QStringLiteral("/missing/") + ScheduleJson::ExportFileName;
        f.fileAnswer = unwritable;
        f.panel.exportList();
        f.fileAnswer = folder() + QStringLiteral("/missing.json");
        f.panel.importList();
        f.panel.clearRows();
        EXPECT_EQ(asked, (QStringList{QString::fromUtf8(c.exportTitle), QString::fromUtf8(c.deleteTitle)}));
        ASSERT_EQ(f.warnings.size(), 2);
        EXPECT_TRUE(f.warnings[0].startsWith(QString::fromUtf8(c.exportTitle) + QStringLiteral(": ")))
            << f.warnings[0].toStdString();
        EXPECT_TRUE(f.warnings[0].contains(QDir::toNativeSeparators(unwritable))) << f.warnings[0].toStdString();
        EXPECT_TRUE(f.warnings[1].startsWith(QString::fromUtf8(c.importTitle) + QStringLiteral(": ")))
            << f.warnings[1].toStdString();
    }
    topLevel() = nullptr;
}

// A project section with 10,001 rows: the list keeps its 9,999, says what was
// left out, and the table shows them through its model: no widget per row,
// the last row readable, an edit of it reaching the model.
TEST(SchedulePanel, TenThousandRowsAreShownWithoutAWidgetEach)
{
    PanelFixture f;
    QJsonArray rows;
    f.panel.addRow();
    for (int i = 0; i < 10001; ++i) {
        QJsonObject row = f.panel.model()->rowToJson(0);
        row.insert(QStringLiteral("description"), QStringLiteral("row %1").arg(i + 1));
        rows.append(row);
    }
    const QByteArray json = QJsonDocument(rows).toJson(QJsonDocument::Compact);
    QByteArray section;
    QXmlStreamWriter w(&section);
    w.writeStartElement(ScheduleJson::RootElement);
    w.writeStartElement(ScheduleJson::Section);
    w.writeTextElement(ScheduleJson::Rows, QString::fromUtf8(json));
    w.writeEndElement();
    w.writeEndElement();

    QXmlStreamReader r(section);
    f.panel.ReadOutProp(&r);
    ASSERT_EQ(f.rows(), ScheduleModel::kMaxRows);
    EXPECT_EQ(f.warnings, QStringList({QStringLiteral("导入列表: 列表超过 9999 行，其余 2 行未读取。")}));
    EXPECT_EQ(f.text(9998, EffectScheduleListWidget::NumberColumn), QStringLiteral("9999"));
    EXPECT_EQ(f.text(9998, EffectScheduleListWidget::NoteColumn), QStringLiteral("row 9999"));
    EXPECT_TRUE(f.panel.table()->findChildren<QSpinBox*>().isEmpty());
    EXPECT_TRUE(f.panel.table()->findChildren<QComboBox*>().isEmpty());
    f.editWith(9998, EffectScheduleListWidget::FadeTimeColumn, [](QWidget* e) {
        qobject_cast<QSpinBox*>(e)->setValue(7);
    });
    EXPECT_EQ(f.panel.model()->row(9998).fadeTime, 7);
}

// A project that holds more rows than the list keeps: while the project is
// read nothing is shown (a box would hold a start without a screen); the
// notice joins the load's report instead.
TEST(SchedulePanel, RowCapNoticeOfAProjectJoinsTheLoadReport)
{
    PanelFixture f;
    f.panel.addRow();
    QJsonArray rows;
    for (int i = 0; i < ScheduleModel::kMaxRows + 3; ++i)
        rows.append(f.panel.model()->rowToJson(0));
    QTemporaryDir dir;
    QFile project(dir.filePath(QStringLiteral("many.LW")));
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    {
        QXmlStreamWriter w(&project);
        w.writeStartDocument();
        w.writeStartElement(ScheduleJson::RootElement);
        w.writeStartElement(ScheduleJson::Section);
        w.writeTextElement(ScheduleJson::Rows, QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndDocument();
    }
    project.close();

    QStringList notices;
    QString error;
    EXPECT_TRUE(SaverSetting::ReadProperty(project.fileName(), &notices, &error)) << error.toStdString();
    EXPECT_EQ(f.rows(), ScheduleModel::kMaxRows);
    EXPECT_TRUE(f.warnings.isEmpty());
    EXPECT_EQ(notices, QStringList{QStringLiteral("列表超过 9999 行，其余 3 行未读取。")});
}

// Play on the selected row after the list was scrolled away from it: the row
// that plays is brought into sight (with one row in sight on a small screen,
// the list showed another row than the one playing).
TEST(SchedulePanel, TheRowThatPlaysIsInSight)
{
    struct Queue : IScheduleQueue
    {
        bool playPosition(int, int, bool) override { return true; }
        void stopPlayback() override {}
        int cellCount() const override { return 120; }
    } queue;
    PanelFixture f;
    f.panel.model()->setQueue(&queue);
    for (int i = 0; i < 30; ++i)
        f.panel.addRow();
    f.panel.resize(700, 260);
    f.panel.show();
    QCoreApplication::processEvents();
    QTableView* table = f.panel.table();
    const QModelIndex chosen = f.cells()->index(20, EffectScheduleListWidget::NoteColumn);
    table->setCurrentIndex(chosen);
    table->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    ASSERT_FALSE(table->viewport()->rect().intersects(table->visualRect(chosen))) << "the row is in sight already";
    f.panel.model()->playOrPause();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.panel.model()->selectedRow(), 20);
    EXPECT_TRUE(table->viewport()->rect().contains(table->visualRect(chosen))) << "the row that plays is out of sight";
    f.panel.model()->stopPlayback();
    f.panel.model()->setQueue(nullptr);
}
