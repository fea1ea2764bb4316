// The colour-table editor driven through its window: table cells, line
// edits, swatch, buttons, gradient box, import and save.

#include "CColorWidget.h"
#include "DrawableText.h"
#include "ChooserFolder.h"
#include "CGradientColorBox.h"
#include "ColorList.h"
#include "LanguageNotifier.h"

#include "TestEnv.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using widget_test::LanguageGuard;
using widget_test::ThemeGuard;

ColorTableEntry entry(int r, int g, int b, int w = 0, int a = 0, double pos = 0.0, int fade = 1)
{
    ColorTableEntry e;
    e.r = r;
    e.g = g;
    e.b = b;
    e.w = w;
    e.a = a;
    e.pos = pos;
    e.fade = fade;
    return e;
}

QString writeTable(const QString& path, const QVector<ColorTableEntry>& rows)
{
    QString error;
    EXPECT_TRUE(colortable::writeFile(path, rows, QDateTime::currentDateTime(), &error));
    return path;
}

struct Warning
{
    QString title;
    QString text;
};

// One editor on screen with scripted file dialogs.
struct Editor
{
    Editor()
        : list(std::make_unique<ColorList>())
        , changed(list.get(), &ColorList::colorListChanged)
    {
        table = list->findChild<QTableWidget*>(QStringLiteral("colorTableWidget"));
        rowLabel = list->findChild<QLabel*>(QStringLiteral("colorTableRowLabel"));
        swatch = list->findChild<CColorWidget*>(QStringLiteral("label"));
        const char* const names[] = {"lineEdit", "lineEdit_2", "lineEdit_3", "lineEdit_4", "lineEdit_5"};
        for (const char* n : names)
            edits.append(list->findChild<QLineEdit*>(QString::fromLatin1(n)));
        ColorList::FileDialogs dialogs;
        dialogs.saveFileName = [this](QWidget*, const QString& title, const QString& proposed,
                                      const QString& filter) {
            dialogTitles.append(title);
            proposedNames.append(proposed);
            filters.append(filter);
            return savePath;
        };
        dialogs.openFileName = [this](QWidget*, const QString& title, const QString& filter) {
            dialogTitles.append(title);
            filters.append(filter);
            return openPath;
        };
        dialogs.warning = [this](QWidget*, const QString& title, const QString& text) {
            warnings.append({title, text});
        };
        list->setFileDialogs(dialogs);
        list->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }

    QPushButton* button(const char* name) const
    {
        auto* b = list->findChild<QPushButton*>(QString::fromLatin1(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }

    void clickRow(int row)
    {
        const QRect r = table->visualRect(table->model()->index(row, 1));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }

    QLineEdit* cellEditor() const { return table->viewport()->findChild<QLineEdit*>(); }

    // Clicks a cell of a selected row (selecting the row first), which opens
    // the cell's editor once the double-click time has passed; then types
    // and presses Return.
    void typeIntoCell(int row, int column, const QString& text)
    {
        const QRect r = table->visualRect(table->model()->index(row, column));
        if (!table->selectionModel()->isRowSelected(row, QModelIndex()))
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        // Keep the double-click time short so the editor opens quickly.
        const int savedInterval = QApplication::doubleClickInterval();
        QApplication::setDoubleClickInterval(40);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        (void)QTest::qWaitFor([this] { return cellEditor() != nullptr; }, 3000);
        QApplication::setDoubleClickInterval(savedInterval);
        QLineEdit* editor = cellEditor();
        ASSERT_NE(editor, nullptr) << "no cell editor opened";
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([this] { return cellEditor() == nullptr; }, 2000));
    }

    void typeIntoEdit(int channel, const QString& text)
    {
        QLineEdit* e = edits.at(channel);
        e->setFocus();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
    }

    QStringList editTexts() const
    {
        QStringList out;
        for (QLineEdit* e : edits)
            out.append(e->text());
        return out;
    }
    QVector<QRgb> colours() const { return *list->cvector; }

    std::unique_ptr<ColorList> list;
    QSignalSpy changed;
    QTableWidget* table = nullptr;
    QLabel* rowLabel = nullptr;
    CColorWidget* swatch = nullptr;
    QList<QLineEdit*> edits;
    QString savePath;
    QString openPath;
    QStringList dialogTitles;
    QStringList proposedNames;
    QStringList filters;
    QList<Warning> warnings;
};

const QVector<QRgb> kDefaultColours = {0xFFFF0000, 0xFFFFFF00, 0xFF00FF00,
                                       0xFF00FFFF, 0xFF0000FF, 0xFFFF00FF};

// ---------------------------------------------------------------------------

TEST(ColorTableEditor, OpensWithTheDefaultTable)
{
    Editor e;
    ASSERT_TRUE(e.table && e.rowLabel && e.swatch);
    EXPECT_EQ(e.table->rowCount(), 6);
    EXPECT_EQ(e.list->currentRow(), 0);
    EXPECT_EQ(e.rowLabel->text(), QStringLiteral("# 1"));
    EXPECT_EQ(e.editTexts(), (QStringList{"255", "0", "0", "0", "0"}));
    EXPECT_EQ(e.swatch->ccor(), QColor(255, 0, 0));
    EXPECT_EQ(e.colours(), kDefaultColours);
    EXPECT_TRUE(e.edits.at(3)->isHidden());
    EXPECT_TRUE(e.edits.at(4)->isHidden());
    EXPECT_EQ(e.table->item(1, 0)->background().color(), QColor(255, 255, 0));
    EXPECT_EQ(e.table->item(1, 2)->text(), QStringLiteral("255"));
    EXPECT_EQ(e.list->size(), QSize(452, 483));
}

TEST(ColorTableEditor, PanelColoursLoadSilentlyAndBecomeTheDefault)
{
    Editor e;
    QVector<QRgb> panel = {0x80102030, 0xFF405060, 0x00708090};
    e.list->setDefaultColorList(&panel);
    e.list->setDefaultColorList(nullptr);
    EXPECT_TRUE(e.changed.isEmpty());
    EXPECT_EQ(e.table->rowCount(), 3);
    EXPECT_EQ(e.colours(), (QVector<QRgb>{0xFF102030, 0xFF405060, 0xFF708090}));
    for (const ColorTableEntry& row : e.list->entries())
        EXPECT_EQ(row.pos, 0.0);

    e.click("colorInvertButton");
    EXPECT_EQ(e.changed.count(), 1);
    EXPECT_EQ(e.colours().at(0), 0xFFEFDFCFu);
    e.click("colorDefaultButton");
    EXPECT_EQ(e.changed.count(), 2);
    EXPECT_EQ(e.colours(), (QVector<QRgb>{0xFF102030, 0xFF405060, 0xFF708090}));
    EXPECT_EQ(e.list->currentRow(), 0);
}

TEST(ColorTableEditor, RemovingTheOnlyRowLeavesAnEmptyTable)
{
    Editor e;
    QVector<QRgb> one = {0xFF112233};
    e.list->setDefaultColorList(&one);
    e.click("colorRemoveButton");
    EXPECT_EQ(e.table->rowCount(), 0);
    EXPECT_EQ(e.editTexts(), (QStringList{"0", "0", "0", "0", "0"}));
    EXPECT_EQ(e.rowLabel->text(), QStringLiteral("# 0"));
    EXPECT_TRUE(e.colours().isEmpty());
    EXPECT_EQ(e.changed.count(), 1);
    EXPECT_EQ(e.changed.at(0).at(0).value<QVector<QRgb>*>(), e.list->cvector);

    // Nothing left to remove, copy or move.
    for (const char* b : {"colorRemoveButton", "colorDuplicateButton", "colorUpButton", "colorDownButton"})
        e.click(b);
    EXPECT_EQ(e.changed.count(), 1);

    // "+" adds what the editors show.
    e.click("colorAddButton");
    EXPECT_EQ(e.list->entries(), (QVector<ColorTableEntry>{entry(0, 0, 0)}));
}

TEST(ColorTableEditor, TypedCellsAreClampedAndNonNumbersIgnored)
{
    Editor e;
    e.typeIntoCell(0, 2, QStringLiteral("300"));
    EXPECT_EQ(e.table->item(0, 2)->text(), QStringLiteral("255"));
    EXPECT_EQ(e.edits.at(1)->text(), QStringLiteral("255"));
    EXPECT_EQ(e.colours().at(0), 0xFFFFFF00u);
    EXPECT_EQ(e.table->item(0, 0)->background().color(), QColor(255, 255, 0));
    EXPECT_EQ(e.changed.count(), 1);

    const auto before = e.list->entries();
    e.typeIntoCell(2, 3, QStringLiteral("abc"));
    EXPECT_EQ(e.list->entries(), before);
    EXPECT_EQ(e.changed.count(), 1);

    // The hidden channels are edited in the table.
    e.typeIntoCell(4, 5, QStringLiteral("77"));
    EXPECT_EQ(e.list->entries().at(4).a, 77);
    EXPECT_EQ(e.changed.count(), 2);
}

TEST(ColorTableEditor, LineEditsAndSwatchEditTheSelectedRow)
{
    Editor e;
    e.clickRow(3);
    EXPECT_EQ(e.rowLabel->text(), QStringLiteral("# 4"));
    EXPECT_EQ(e.editTexts(), (QStringList{"0", "255", "255", "0", "0"}));

    QTest::mouseClick(e.swatch, Qt::LeftButton);
    ASSERT_TRUE(e.swatch->colorDialog->isVisible());
    e.swatch->colorDialog->setCurrentColor(QColor(1, 2, 3));
    e.swatch->colorDialog->accept();
    EXPECT_EQ(e.list->entries().at(3), entry(1, 2, 3, 0, 0, 0.6)) << "pos kept from the row";
    EXPECT_EQ(e.editTexts(), (QStringList{"1", "2", "3", "0", "0"}));
    EXPECT_EQ(e.swatch->ccor(), QColor(1, 2, 3));
    EXPECT_EQ(e.colours().at(3), 0xFF010203u);
    EXPECT_EQ(e.changed.count(), 1);

    e.typeIntoEdit(0, QStringLiteral("12"));
    EXPECT_EQ(e.list->entries().at(3), entry(12, 2, 3, 0, 0, 0.6));
    EXPECT_EQ(e.colours().at(3), 0xFF0C0203u);
    EXPECT_EQ(e.table->item(3, 1)->text(), QStringLiteral("12"));
    EXPECT_EQ(e.table->item(3, 0)->background().color(), QColor(12, 2, 3));
    EXPECT_GE(e.changed.count(), 2);
}

TEST(ColorTableEditor, ClosingTheEditorWhileTypingReportsNothing)
{
    Editor e;
    e.clickRow(3);
    // A colour picked in the swatch dialog hands the activation back to the
    // editor window, so tearing the window down later deactivates it.
    QTest::mouseClick(e.swatch, Qt::LeftButton);
    e.swatch->colorDialog->accept();
    e.typeIntoEdit(0, QStringLiteral("12"));
    e.changed.clear();
    // The focused line edit loses the focus while the window is torn down
    // and finishes its editing; the half-destroyed editor must not act on it.
    e.list.reset();
    EXPECT_TRUE(e.changed.isEmpty());
}

TEST(ColorTableEditor, RowButtonsCopyMoveAndAdd)
{
    Editor e;
    // Moving past either end does nothing.
    e.click("colorUpButton");
    e.clickRow(5);
    e.click("colorDownButton");
    EXPECT_TRUE(e.changed.isEmpty());
    EXPECT_EQ(e.colours(), kDefaultColours);

    e.clickRow(1);
    e.click("colorDuplicateButton");
    EXPECT_EQ(e.table->rowCount(), 7);
    EXPECT_EQ(e.list->currentRow(), 2);
    EXPECT_EQ(e.rowLabel->text(), QStringLiteral("# 3"));
    EXPECT_EQ(e.list->entries().at(2), e.list->entries().at(1));
    EXPECT_EQ(e.changed.count(), 1);

    e.clickRow(3); // green
    e.click("colorUpButton");
    EXPECT_EQ(e.list->currentRow(), 2);
    EXPECT_EQ(e.colours().mid(1, 3), (QVector<QRgb>{0xFFFFFF00, 0xFF00FF00, 0xFFFFFF00}));
    e.click("colorDownButton");
    EXPECT_EQ(e.list->currentRow(), 3);
    EXPECT_EQ(e.colours().at(3), 0xFF00FF00u);

    e.click("colorAddButton");
    EXPECT_EQ(e.table->rowCount(), 8);
    EXPECT_EQ(e.list->currentRow(), 7);
    EXPECT_EQ(e.list->entries().at(7), e.list->entries().at(3)) << "with pos and fade of the row";

    e.list->AddColorToList(QColor(9, 8, 7));
    EXPECT_EQ(e.list->currentRow(), 8);
    EXPECT_EQ(e.colours().last(), 0xFF090807u);
    e.list->RemoveColorByRowIndex(99);
    e.list->RemoveColorByRowIndex(-1);
    EXPECT_EQ(e.table->rowCount(), 9);
    e.list->RemoveColorByRowIndex(8);
    EXPECT_EQ(e.list->currentRow(), 7);
}

// Every button of the editor shows a text the installed fonts can draw, in
// both languages: a symbol no font has (the copy button's "⧉" was one)
// shows as an empty box.
TEST(ColorTableEditor, EveryButtonsTextIsDrawable)
{
    const char* const symbols[] = {"colorAddButton", "colorRemoveButton", "colorDuplicateButton",
                                   "colorGradientButton", "colorUpButton", "colorDownButton"};
    for (int language : {1, 2}) {
        SCOPED_TRACE(language);
        lumensdk::LanguageNotifier::instance()->setLanguage(language);
        Editor e;
        for (const char* name : symbols)
            EXPECT_FALSE(e.button(name)->text().isEmpty()) << name;
        const QList<QPushButton*> buttons = e.list->findChildren<QPushButton*>();
        ASSERT_GE(buttons.size(), 12);
        for (QPushButton* b : buttons) {
            SCOPED_TRACE(qPrintable(b->objectName()));
            EXPECT_EQ(drawable_text::undrawable(b->font(), b->text()).toStdString(), "") << qPrintable(b->text());
        }
    }
}

TEST(ColorTableEditor, SavedTableReadsBackEqual)
{
    QTemporaryDir dir;
    Editor e;
    e.savePath = dir.filePath(QStringLiteral("defaults.xml"));
    // The name is proposed in the folder of the last colour table (home
    // before any), not in the working folder; the save becomes the last.
    const QString proposed = QDir(lumensdk::chooserFolder(QStringLiteral("color-table")))
                                 .filePath(QStringLiteral("color_table.xml"));
    e.click("colorSaveButton");
    ASSERT_TRUE(e.warnings.isEmpty());
    EXPECT_EQ(e.proposedNames, QStringList{proposed});
    EXPECT_EQ(lumensdk::chooserFolder(QStringLiteral("color-table")), dir.path());
    // The filter's descriptions in the UI language, its patterns as they are.
    EXPECT_EQ(e.filters.value(0), lumensdk::isChineseLanguage()
            ? QString::fromUtf8("MADRIX 颜色表 (*.xml);;XML 文件 (*.xml);;所有文件 (*)")
            : QStringLiteral("MADRIX Color Table (*.xml);;XML (*.xml);;All Files (*)"));
    QFile f(e.savePath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray xml = f.readAll();
    EXPECT_EQ(xml.count("<color "), 6);
    EXPECT_TRUE(xml.contains("info=\"6 entries\""));
    int from = 0;
    for (const char* pos : {"pos=\"0\"", "pos=\"0.2\"", "pos=\"0.4\"", "pos=\"0.6\"", "pos=\"0.8\"", "pos=\"1\""}) {
        const int at = xml.indexOf(pos, from);
        EXPECT_GT(at, from - 1) << pos;
        from = at + 1;
    }

    // An edited table with all five channels, positions and fades survives
    // a save and an import in another editor.
    const QVector<ColorTableEntry> odd = {entry(0, 128, 255, 7, 9, 0.125, 3), entry(10, 20, 40, 250, 1, 0.9, -2)};
    e.openPath = writeTable(dir.filePath(QStringLiteral("odd.xml")), odd);
    e.click("colorImportButton");
    e.typeIntoCell(1, 4, QStringLiteral("33"));
    e.savePath = dir.filePath(QStringLiteral("edited.xml"));
    e.click("colorSaveButton");
    ASSERT_TRUE(e.warnings.isEmpty());

    Editor other;
    other.openPath = e.savePath;
    other.click("colorImportButton");
    EXPECT_EQ(other.list->entries(), e.list->entries());
    EXPECT_EQ(other.list->entries().at(1), entry(10, 20, 40, 33, 1, 0.9, -2));
    EXPECT_EQ(other.changed.count(), 1);
}

TEST(ColorTableEditor, FailedSaveIsReportedNotSaved)
{
    const LanguageGuard language;
    QTemporaryDir dir;
    struct Case
    {
        int language;
        const char* title;
    };
    for (const Case& c : {Case{2, "Save Failed"}, Case{1, "保存失败"}}) {
        lumensdk::LanguageNotifier::instance()->setLanguage(c.language);
        Editor e;
        e.savePath = dir.filePath(QStringLiteral("missing/table.xml"));
        EXPECT_FALSE(e.list->saveColorTable());
        ASSERT_EQ(e.warnings.size(), 1);
        EXPECT_EQ(e.warnings.at(0).title, QString::fromUtf8(c.title));
        EXPECT_FALSE(e.warnings.at(0).text.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(e.savePath));

        // A cancelled dialog is no failure and writes nothing.
        e.savePath.clear();
        EXPECT_FALSE(e.list->saveColorTable());
        EXPECT_EQ(e.warnings.size(), 1);
    }
}

TEST(ColorTableEditor, ImportReplacesTableAndDefaultOrReportsAndKeepsIt)
{
    const LanguageGuard language;
    QTemporaryDir dir;
    const QString truncated = dir.filePath(QStringLiteral("truncated.xml"));
    {
        QFile f(truncated);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?><madrix_color_table><color_list><color r=\"1\"/><color r=\"2\"/>");
    }
    const QString empty = dir.filePath(QStringLiteral("empty.xml"));
    {
        QFile f(empty);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?><madrix_color_table version=\"0x05000000\"><color_list/></madrix_color_table>");
    }
    const QString foreign = dir.filePath(QStringLiteral("foreign.xml"));
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<palette><color r=\"10\" g=\"20\" b=\"30\" pos=\"0.5\"/><x><color r=\"1\"/></x></palette>");
    }

    struct Case
    {
        const char* name;
        int language;
        QString path;
        const char* title; // null: the import succeeds
        const char* text;  // null: any non-empty text
    };
    const Case cases[] = {
        {"foreign root, colours anywhere", 2, foreign, nullptr, nullptr},
        {"truncated file", 2, truncated, "Import Failed", nullptr},
        {"no colours", 2, empty, "Import Failed", "No color_list/color nodes found in file."},
        {"no colours, Chinese", 1, empty, "导入失败", "文件中没有找到 color_list/color 节点。"},
        {"missing file", 2, dir.filePath(QStringLiteral("nope.xml")), "Import Failed", nullptr},
    };
    for (const auto& c : cases) {
        lumensdk::LanguageNotifier::instance()->setLanguage(c.language);
        Editor e;
        e.openPath = c.path;
        const bool ok = e.list->importColorTable();
        if (!c.title) {
            EXPECT_TRUE(ok) << c.name;
            EXPECT_TRUE(e.warnings.isEmpty()) << c.name;
            EXPECT_EQ(e.list->entries(), (QVector<ColorTableEntry>{entry(10, 20, 30, 0, 0, 0.5), entry(1, 0, 0)}))
                << c.name;
            EXPECT_EQ(e.list->defaults(), e.list->entries()) << c.name;
            EXPECT_EQ(e.changed.count(), 1) << c.name;
            continue;
        }
        EXPECT_FALSE(ok) << c.name;
        ASSERT_EQ(e.warnings.size(), 1) << c.name;
        EXPECT_EQ(e.warnings.at(0).title, QString::fromUtf8(c.title)) << c.name;
        if (c.text) {
            EXPECT_EQ(e.warnings.at(0).text, QString::fromUtf8(c.text)) << c.name;
        } else {
            EXPECT_FALSE(e.warnings.at(0).text.isEmpty()) << c.name;
        }
        EXPECT_EQ(e.colours(), kDefaultColours) << c.name << ": table kept";
        EXPECT_EQ(e.list->defaults(), colortable::defaultEntries()) << c.name;
        EXPECT_TRUE(e.changed.isEmpty()) << c.name;
    }
}

TEST(ColorTableEditor, InvertAndGrayscaleButtons)
{
    QTemporaryDir dir;
    Editor e;
    e.openPath = writeTable(dir.filePath(QStringLiteral("t.xml")),
                            {entry(0, 128, 255, 7, 9, 0.5, 4), entry(10, 20, 40)});
    e.click("colorImportButton");
    e.clickRow(1);
    e.changed.clear();

    e.click("colorInvertButton");
    EXPECT_EQ(e.list->entries().at(0), entry(255, 127, 0, 248, 246, 0.5, 4));
    EXPECT_EQ(e.table->item(0, 4)->text(), QStringLiteral("248"));
    EXPECT_EQ(e.table->item(0, 5)->text(), QStringLiteral("246"));
    EXPECT_EQ(e.list->currentRow(), 1) << "the selection stays";
    EXPECT_EQ(e.changed.count(), 1);

    e.click("colorInvertButton");
    e.click("colorGrayscaleButton");
    EXPECT_EQ(e.list->entries().at(1), entry(23, 23, 23));
    EXPECT_EQ(e.list->entries().at(0), entry(127, 127, 127, 7, 9, 0.5, 4));
    EXPECT_EQ(e.editTexts(), (QStringList{"23", "23", "23", "0", "0"}));
}

TEST(ColorTableEditor, GradientBoxEditsLiveAndNotifiesOnRelease)
{
    QPointer<CGradientColorBox> box;
    {
        Editor e;
        e.clickRow(1); // yellow
        e.changed.clear();
        e.click("colorGradientButton");
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* b = qobject_cast<CGradientColorBox*>(w))
                box = b;
        }
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->parent(), nullptr);
        const QList<QSlider*> sliders = box->findChildren<QSlider*>();
        ASSERT_EQ(sliders.size(), 5);
        EXPECT_EQ(sliders.at(0)->value(), 255);
        EXPECT_EQ(sliders.at(1)->value(), 255);
        EXPECT_EQ(sliders.at(2)->value(), 0);

        QSlider* red = sliders.at(0);
        red->setFocus();
        QTest::keyClick(red, Qt::Key_Down);
        QTest::keyClick(red, Qt::Key_Down);
        EXPECT_EQ(e.list->entries().at(1).r, 253);
        EXPECT_EQ(e.edits.at(0)->text(), QStringLiteral("253"));
        EXPECT_EQ(e.table->item(1, 0)->background().color(), QColor(253, 255, 0));
        EXPECT_TRUE(e.changed.isEmpty()) << "no notice while dragging";
        EXPECT_EQ(e.colours().at(1), 0xFFFDFF00u) << "the list itself follows at once";

        const QPoint handle = widget_test::sliderHandleCentre(red);
        QTest::mousePress(red, Qt::LeftButton, Qt::NoModifier, handle);
        QTest::mouseRelease(red, Qt::LeftButton, Qt::NoModifier, handle);
        EXPECT_EQ(e.changed.count(), 1);
        EXPECT_EQ(e.colours().at(1), QRgb(0xFF000000u | (uint(red->value()) << 16) | 0xFF00u));

        // Selecting another row moves the open box to it.
        e.clickRow(4);
        EXPECT_EQ(sliders.at(0)->value(), 0);
        EXPECT_EQ(sliders.at(2)->value(), 255);
    }
    EXPECT_TRUE(box.isNull()) << "the box goes with its editor";
}

TEST(ColorTableEditor, TextsFollowTheLanguage)
{
    const LanguageGuard language;
    Editor e;
    struct Case
    {
        int language;
        const char* title;
        const char* close;
        const char* invert;
        const char* gray;
        const char* deflt;
        const char* imp;
        const char* save;
    };
    const Case cases[] = {
        {2, "Color Table", "Close", "Invert", "Grayscale", "Default", "Import", "Save"},
        {1, "颜色表", "关闭", "反转颜色", "灰阶", "默认", "导入", "保存"},
    };
    for (const auto& c : cases) {
        lumensdk::LanguageNotifier::instance()->setLanguage(c.language);
        EXPECT_EQ(e.list->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(e.button("colorCloseButton")->text(), QString::fromUtf8(c.close));
        EXPECT_EQ(e.button("colorInvertButton")->text(), QString::fromUtf8(c.invert));
        EXPECT_EQ(e.button("colorGrayscaleButton")->text(), QString::fromUtf8(c.gray));
        EXPECT_EQ(e.button("colorDefaultButton")->text(), QString::fromUtf8(c.deflt));
        EXPECT_EQ(e.button("colorImportButton")->text(), QString::fromUtf8(c.imp));
        EXPECT_EQ(e.button("colorSaveButton")->text(), QString::fromUtf8(c.save));
    }
    e.savePath.clear();
    e.list->saveColorTable();
    e.list->importColorTable();
    EXPECT_EQ(e.dialogTitles, (QStringList{QStringLiteral("保存颜色表"), QStringLiteral("导入颜色表")}));
}

TEST(ColorTableEditor, ClosingHidesAndARestyleIsNoEdit)
{
    const ThemeGuard theme;
    Editor e;
    EXPECT_FALSE(e.list->close());
    EXPECT_FALSE(e.list->isVisible());
    e.list->show();
    e.click("colorCloseButton");
    EXPECT_FALSE(e.list->isVisible());

    qApp->setProperty("RevudazedeTheme", QStringLiteral("dark"));
    QEvent styleChange(QEvent::StyleChange);
    QApplication::sendEvent(e.list.get(), &styleChange);
    EXPECT_EQ(e.table->item(0, 1)->foreground().color(), QColor("#edf5ff"));
    EXPECT_EQ(e.table->item(0, 4)->foreground().color(), QColor("#aebdcc"));
    EXPECT_EQ(e.table->item(0, 1)->background().color(), QColor("#181818"));
    EXPECT_EQ(e.list->palette().color(QPalette::Window), QColor("#181818"));
    EXPECT_TRUE(e.changed.isEmpty());
}

} // namespace
