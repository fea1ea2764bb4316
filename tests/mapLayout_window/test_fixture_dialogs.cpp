// The fixture-library windows: the wiring-direction preview, the product
// sheet, the placement dialog with its library, and the library editor.

#include "WindowTestSupport.h"

#include "AddBulb.h"
#include "DirectionPreview.h"
#include "FixtureLibrary.h"
#include "LampLibrayDataShow.h"
#include "LibraryData.h"
#include "TamroLib.h"
#include "ThemeManager.h"
#include "Xml.h"

#include <gtest/gtest.h>

#include <memory>

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QTimer>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmapCache>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

using namespace window_test;

namespace {

QString libDir()
{
    return fixture_library::libraryFolder();
}

// A usable library entry with the given model, written below the library folder.
XmlData libraryEntry(const QString& model, int width = 1, int height = 1)
{
    XmlData e;
    e.pixel_count_x = width;
    e.pixel_count_y = height;
    e.pixel_count_z = 1;
    e.dmx_channel_count = 3 * width * height;
    e.color_depth = 3;
    for (int row = 0; row < XmlData::SheetRowCount; ++row)
        e.sheetLabels[size_t(row)] = QLatin1String(XmlData::kSheetRowKeys[row]);
    e.sheetValues[XmlData::SheetModel] = model;
    e.sheetValues[XmlData::SheetName] = QStringLiteral("Name of ") + model;
    e.sheetValues[XmlData::SheetWeb] = QStringLiteral("web ") + model;
    return e;
}

QString writeEntry(const QString& relPath, const XmlData& e)
{
    const QString path = libDir() + QLatin1Char('/') + relPath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.close();
    EXPECT_TRUE(Xml().WriteXmlData(path, e));
    return path;
}

void resetLibrary()
{
    QDir(libDir()).removeRecursively();
    QDir().mkpath(libDir());
}

QString writePicture(const QString& path, Qt::GlobalColor colour, QSize size = QSize(40, 20))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    EXPECT_TRUE(img.save(path));
    return path;
}

struct Placement
{
    LibraryData block;
    bool snake;
    int corner, orientation, colorType, perUniverse;
    XmlData entry;
    int kind, rotation;
};

// Records what the dialog would hand to the layout.
QList<Placement>* record(AddBulb* dialog)
{
    auto* calls = new QList<Placement>();
    dialog->placementSink = [calls](const LibraryData& b, bool snake, int corner, int orientation, int colorType,
                                int perUniverse, const XmlData& entry, int kind, int rotation) {
        calls->append({b, snake, corner, orientation, colorType, perUniverse, entry, kind, rotation});
    };
    return calls;
}

QColor pixelAt(const QPixmap& pm, double fx, double fy)
{
    const QImage img = pm.toImage();
    return img.pixelColor(int(fx * (img.width() - 1)), int(fy * (img.height() - 1)));
}

} // namespace

// ---- direction preview ------------------------------------------------------

TEST(DirectionPreview, KeysSizesAndRatios)
{
    ThemeManager::applyTheme(QStringLiteral("dark"), false);
    const QString theme = ThemeManager::currentThemeId();
    struct Case
    {
        QSize size;
        double ratio;
        WiringPattern pattern;
        QSize pixels;
        const char* keyTail;
    };
    const Case cases[] = {
        {QSize(0, 0), 1.0, {0, 0, false}, QSize(120, 100), "/0/0/0/120x100@1.00"},
        {QSize(120, 100), 1.5, {1, 1, true}, QSize(180, 150), "/1/1/1/120x100@1.50"},
        {QSize(120, 100), 0.0, {2, 0, false}, QSize(120, 100), "/2/0/0/120x100@1.00"},
        {QSize(120, 100), -2.0, {3, 1, false}, QSize(120, 100), "/3/1/0/120x100@1.00"},
        {QSize(10, 3), 1.25, {7, 4, true}, QSize(13, 4), "/7/4/1/10x3@1.25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyTail);
        QPixmapCache::clear();
        const QPixmap pm = renderDirectionPreview(c.size, c.pattern, c.ratio);
        EXPECT_EQ(pm.size(), c.pixels);
        QSize logical = c.size.isEmpty() ? QSize(120, 100) : c.size;
        const double ratio = c.ratio > 0 ? c.ratio : 1.0;
        const QString key = directionPreviewCacheKey(theme, c.pattern, logical, ratio);
        EXPECT_EQ(key, QStringLiteral("Revudazede/DirectionPreview/") + theme + QLatin1String(c.keyTail));
        QPixmap cached;
        EXPECT_TRUE(QPixmapCache::find(key, &cached));
        EXPECT_DOUBLE_EQ(pm.devicePixelRatio(), ratio);
    }
}

// Sampled pixels: the start dot in the accent colour at the start corner, the
// runs in the muted colour, canvas elsewhere; all 16 pictures are saved for a look.
TEST(DirectionPreview, StartDotAndRunsLandWhereTheWiringStarts)
{
    ThemeManager::applyTheme(QStringLiteral("dark"), false);
    QPixmapCache::clear();
    const QColor canvas(ThemeManager::canvasColor());
    const QColor muted(ThemeManager::mutedTextColor());
    const QString dir = QStringLiteral(SCREENSHOT_DIR "/direction_preview");
    QDir().mkpath(dir);
    // Area from 0.12 to 0.88 across and 0.10 to 0.90 down.
    const QPointF corners[] = {{0.12, 0.10}, {0.88, 0.10}, {0.12, 0.90}, {0.88, 0.90}};
    for (int corner = 0; corner < 4; ++corner) {
        for (int orientation = 0; orientation < 2; ++orientation) {
            for (bool snake : {false, true}) {
                SCOPED_TRACE(QStringLiteral("corner %1 orientation %2 snake %3").arg(corner).arg(orientation).arg(snake).toStdString());
                const QPixmap pm = renderDirectionPreview(QSize(240, 200), {corner, orientation, snake}, 1.0);
                pm.save(dir + QStringLiteral("/c%1_o%2_s%3.png").arg(corner).arg(orientation).arg(int(snake)));
                const QColor dot = pixelAt(pm, corners[corner].x(), corners[corner].y());
                EXPECT_NE(dot, canvas);
                EXPECT_NE(dot, muted);
                // The corner diagonally opposite holds a run end, never the dot.
                const QPointF far = corners[3 - corner];
                EXPECT_EQ(pixelAt(pm, far.x(), far.y()), muted);
                // Between two runs there is only canvas.
                const QColor gap = orientation == 0 ? pixelAt(pm, 0.5, 0.10 + 0.8 / 8) : pixelAt(pm, 0.12 + 0.76 / 8, 0.5);
                EXPECT_EQ(gap, canvas);
                // Snake joins neighbouring runs at the edge; separate runs leave it open.
                // The join of the first two runs lies at the far end of the first run.
                const bool fromRight = corner == 1 || corner == 3;
                const bool fromBottom = corner >= 2;
                const QColor join = orientation == 0
                    ? pixelAt(pm, fromRight ? 0.12 : 0.88, fromBottom ? 0.90 - 0.1 : 0.10 + 0.1)
                    : pixelAt(pm, fromRight ? 0.88 - 0.095 : 0.12 + 0.095, fromBottom ? 0.10 : 0.90);
                EXPECT_EQ(join == muted, snake);
            }
        }
    }
}

TEST(DirectionPreview, ThemeSwitchGivesANewPicture)
{
    QPixmapCache::clear();
    ThemeManager::applyTheme(QStringLiteral("dark"), false);
    const QPixmap dark = renderDirectionPreview(QSize(120, 100), {0, 0, false}, 1.0);
    ThemeManager::applyTheme(QStringLiteral("light"), false);
    const QPixmap light = renderDirectionPreview(QSize(120, 100), {0, 0, false}, 1.0);
    EXPECT_NE(dark.cacheKey(), light.cacheKey());
    EXPECT_NE(pixelAt(dark, 0.5, 0.5), pixelAt(light, 0.5, 0.5));
    ThemeManager::applyTheme(QStringLiteral("dark"), false);
    EXPECT_EQ(renderDirectionPreview(QSize(120, 100), {0, 0, false}, 1.0).cacheKey(), dark.cacheKey());
}

// ---- product sheet -------------------------------------------------------------

TEST(ProductSheet, ShowsTheEntryAndStretchesPictures)
{
    ensureTopLevel(1);
    resetLibrary();
    writePicture(libDir() + QStringLiteral("/wide.png"), Qt::red, QSize(1000, 200));
    LampLibrayDataShow sheet;
    XmlData e = libraryEntry(QStringLiteral("M-1"));
    e.sheetValues[XmlData::SheetName] = QStringLiteral("line one\nline two");
    e.PictureOne = QStringLiteral("/LibraryGenerator/wide.png");
    e.PictureTwo = QStringLiteral("\\LibraryGenerator\\wide.png");
    sheet.ShowLibraryData(e);
    Ui_LampLibrayDataShow* ui = sheet.form();
    EXPECT_EQ(ui->label_ValueName->text(), QStringLiteral("line one\nline two"));
    EXPECT_EQ(ui->label_ValueModel->text(), QStringLiteral("M-1"));
    EXPECT_EQ(ui->label_NameWab->text(), QStringLiteral("Web"));
    EXPECT_EQ(ui->label_Picture->pixmap(Qt::ReturnByValue).size(), QSize(260, 120));
    EXPECT_EQ(ui->label_Picture2->pixmap(Qt::ReturnByValue).size(), QSize(260, 120));

    // Empty or hostile paths leave the frame empty, replacing the old picture.
    e.PictureTwo.clear();
    e.PictureOne = QStringLiteral("/../../x");
    sheet.ShowLibraryData(e);
    EXPECT_TRUE(ui->label_Picture->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(ui->label_Picture2->pixmap(Qt::ReturnByValue).isNull());

    EXPECT_GE(sheet.width(), 630);
    EXPECT_LE(sheet.width(), 640);
    EXPECT_EQ(sheet.height(), 370);

    const QString before = sheet.styleSheet();
    sheet.ApplyTheme();
    sheet.ApplyTheme();
    EXPECT_EQ(sheet.styleSheet(), before);

    QEvent language(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&sheet, &language);
    EXPECT_EQ(ui->label_NameWab->text(), QStringLiteral("TextLabel"));
    EXPECT_EQ(ui->label_NameName->text(), QStringLiteral("Name 名称"));
}

// ---- placement dialog ------------------------------------------------------------

TEST(PlacementDialog, BuiltWithTheFormsRangesAndDefaults)
{
    resetLibrary();
    auto layout = makeWindow(1);
    AddBulb* d = layout->addBulbDialog;
    Ui_AddBulb* ui = d->form();
    EXPECT_EQ(d->size(), QSize(650, 600));
    struct Spin
    {
        QSpinBox* box;
        int lo, hi, value;
    };
    const Spin spins[] = {{ui->spinBox_QuantityX, 1, 65536, 100}, {ui->spinBox_QuantityY, 1, 65536, 100},
        {ui->spinBox_QuantityZ, 1, 65536, 1}, {ui->spinBox_StartX, 1, 65536, 1}, {ui->spinBox_StartY, 1, 65536, 1},
        {ui->spinBox_StartZ, 1, 65536, 1}, {ui->spinBox_IntervalX, 0, 10000, 0},
        {ui->spinBox_IntervalY, 0, 10000, 0}, {ui->spinBox_IntervalZ, 0, 10000, 0},
        {ui->spinBox_DMXStartChannel, 1, 512, 1}, {ui->spinBox_DMXStartSpace, 1, 1024, 1},
        {ui->spinBox_SpaceNumber, 1, 170, 170}};
    for (const Spin& s : spins) {
        SCOPED_TRACE(s.box->objectName().toStdString());
        EXPECT_EQ(s.box->minimum(), s.lo);
        EXPECT_EQ(s.box->maximum(), s.hi);
        EXPECT_EQ(s.box->value(), s.value);
    }
    EXPECT_EQ(ui->comboBox_RGB_RGBW->count(), 2);
    EXPECT_TRUE(ui->comboBox_RGB_RGBW->isEditable());
    EXPECT_NE(ui->comboBox_RGB_RGBW->completer(), nullptr);
    EXPECT_EQ(ui->comboBox_RotationAngle->count(), 4);
    EXPECT_EQ(ui->comboBox_RotationAngle->itemText(0), QStringLiteral("原始"));
    EXPECT_EQ(ui->pushButton_Confirm->text(), QStringLiteral("应用"));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("灯库布局"));
    EXPECT_TRUE(d->libraryLoaded);
    EXPECT_EQ(d->LibraryCount(), 0);
    EXPECT_FALSE(ui->tabWidget->tabBar()->isVisible());

    d->SetStartAddress(600, 2000);
    EXPECT_EQ(ui->spinBox_DMXStartChannel->value(), 512);
    EXPECT_EQ(ui->spinBox_DMXStartSpace->value(), 1024);
}

TEST(PlacementDialog, ConfirmHandsTheBlockToTheLayout)
{
    resetLibrary();
    writeEntry(QStringLiteral("bar.qnl"), libraryEntry(QStringLiteral("BAR-3"), 3, 1));
    auto layout = makeWindow(1);
    AddBulb* d = layout->addBulbDialog;
    Ui_AddBulb* ui = d->form();
    std::unique_ptr<QList<Placement>> calls(record(d));

    // 100 x 100 x 1 RGB at (1, 1, 1), universe 1, channel 1.
    ui->pushButton_Confirm->click();
    ASSERT_EQ(calls->size(), 1);
    const Placement& p = calls->at(0);
    EXPECT_EQ(p.block.QuantityX, 100);
    EXPECT_EQ(p.block.QuantityY, 100);
    EXPECT_EQ(p.block.StartUniverse, 1);
    EXPECT_EQ(p.block.StartChannel, 1);
    EXPECT_EQ(p.colorType, 2);
    EXPECT_EQ(p.perUniverse, 170);
    EXPECT_EQ(p.kind, 3);
    EXPECT_EQ(p.rotation, 0);
    EXPECT_EQ(p.entry.pixel_count_x, 1);
    EXPECT_EQ(p.entry.pixel_count_y, 1);
    EXPECT_EQ(p.entry.pixel_count_z, 1);

    // RGBW limits the fixtures per universe to 128; the rotation is ignored.
    ui->comboBox_RGB_RGBW->setCurrentIndex(1);
    EXPECT_EQ(ui->spinBox_SpaceNumber->maximum(), 128);
    EXPECT_EQ(ui->spinBox_SpaceNumber->value(), 128);
    ui->comboBox_RotationAngle->setCurrentIndex(3);
    ui->checkBox_Snakelike->setChecked(true);
    ui->comboBox_initialPosition->setCurrentIndex(3);
    ui->comboBox_orientation->setCurrentIndex(1);
    ui->pushButton_Confirm->click();
    ASSERT_EQ(calls->size(), 2);
    EXPECT_EQ(calls->at(1).colorType, 3);
    EXPECT_EQ(calls->at(1).rotation, 0);
    EXPECT_EQ(calls->at(1).kind, 3);
    EXPECT_TRUE(calls->at(1).snake);
    EXPECT_EQ(calls->at(1).corner, 3);
    EXPECT_EQ(calls->at(1).orientation, 1);

    // A library entry at 270 degrees: kind 10, its own entry, 170 per universe again.
    ui->comboBox_RGB_RGBW->setCurrentIndex(2);
    EXPECT_EQ(ui->spinBox_SpaceNumber->value(), 170);
    ui->pushButton_Confirm->click();
    ASSERT_EQ(calls->size(), 3);
    EXPECT_EQ(calls->at(2).kind, 10);
    EXPECT_EQ(calls->at(2).rotation, 270);
    EXPECT_EQ(calls->at(2).colorType, 4);
    EXPECT_EQ(calls->at(2).entry.pixel_count_x, 3);
    EXPECT_EQ(calls->at(2).entry.sheetValues[XmlData::SheetModel], QStringLiteral("BAR-3"));

    // A typed name that names no entry is refused in the dialog's hint line.
    ui->comboBox_RGB_RGBW->setEditText(QStringLiteral("NO-SUCH"));
    ui->pushButton_Confirm->click();
    EXPECT_EQ(calls->size(), 3);
    EXPECT_TRUE(ui->label_HintMessage->text().contains(QStringLiteral("NO-SUCH")));
    EXPECT_TRUE(ui->pushButton_Confirm->isEnabled());
}

TEST(PlacementDialog, BlockLimits)
{
    resetLibrary();
    auto layout = makeWindow(2);
    AddBulb* d = layout->addBulbDialog;
    Ui_AddBulb* ui = d->form();
    std::unique_ptr<QList<Placement>> calls(record(d));
    layout->ResizeMatrix(10, 10, 3);
    struct Case
    {
        int x, y, z;
        bool placed;
        const char* hint;
        const char* layoutHint;
    };
    const Case cases[] = {
        {10, 10, 3, true, "", ""},
        {10, 10, 4, false, "", "Z Layer Cross-border"},
        {340, 512, 1, true, "", ""},           // 174080
        {174081, 1, 1, false, "Too Much Lamp Data", ""},
        {65536, 65536, 1, false, "Too Much Lamp Data", ""}, // the product does not wrap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2x%3").arg(c.x).arg(c.y).arg(c.z).toStdString());
        const int before = calls->size();
        ui->spinBox_QuantityX->setMaximum(200000);
        ui->spinBox_QuantityX->setValue(c.x);
        ui->spinBox_QuantityY->setValue(c.y);
        ui->spinBox_QuantityZ->setValue(c.z);
        ui->spinBox_StartZ->setValue(3);
        layout->hintLabel->hide();
        ui->pushButton_Confirm->click();
        EXPECT_EQ(calls->size() - before, c.placed ? 1 : 0);
        EXPECT_EQ(ui->label_HintMessage->text(), QString::fromUtf8(c.hint));
        EXPECT_EQ(hint(*layout), QString::fromUtf8(c.layoutHint));
        EXPECT_TRUE(ui->pushButton_Confirm->isEnabled());
    }
}

TEST(PlacementDialog, LoadsTheLibraryFolder)
{
    resetLibrary();
    writeEntry(QStringLiteral("UPPER.QNL"), libraryEntry(QStringLiteral("UP")));
    writeEntry(QStringLiteral("sub/lower.qnl"), libraryEntry(QStringLiteral("LOW")));
    writeEntry(QStringLiteral("a_first.qnl"), libraryEntry(QStringLiteral("DUP"), 1, 1));
    writeEntry(QStringLiteral("b_second.qnl"), libraryEntry(QStringLiteral("DUP"), 2, 1));
    XmlData broken = libraryEntry(QStringLiteral("BROKEN"));
    broken.color_depth = 9;
    writeEntry(QStringLiteral("broken.qnl"), broken);
    {
        QFile text(libDir() + QStringLiteral("/notes.txt"));
        text.open(QIODevice::WriteOnly);
        text.write("<Model value=\"TXT\"/>");
    }
    {
        QFile bad(libDir() + QStringLiteral("/truncated.qnl"));
        bad.open(QIODevice::WriteOnly);
        bad.write("<r><Model name=\"m\" value=\"HALF\"/><pixel_count x=\"1\"");
    }
    auto layout = makeWindow(2);
    AddBulb* d = layout->addBulbDialog;
    QComboBox* combo = d->form()->comboBox_RGB_RGBW;
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    // Upper case sorts first; "sub" is walked where it sorts.
    EXPECT_EQ(items, (QStringList{"RGB", "RGBW", "UP", "DUP", "DUP", "LOW"}));
    EXPECT_EQ(d->LibraryCount(), 3);
    EXPECT_EQ(d->libraryEntries().value(QStringLiteral("DUP")).pixel_count_x, 2);
    EXPECT_EQ(d->libraryEditor()->entryLabels().size(), 4);
    EXPECT_TRUE(d->form()->label_HintMessage->text().contains(QStringLiteral("2")));

    // A second scan lists every file once.
    d->InitLampLibrary();
    EXPECT_EQ(combo->count(), 6);
    EXPECT_EQ(d->libraryEditor()->entryLabels().size(), 4);

    // A language change keeps the two built-in items.
    ensureTopLevel(1)->switchLanguage(1);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("RGB"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("RGBW"));
    EXPECT_EQ(d->form()->pushButton_Confirm->text(), QStringLiteral("应用"));
    ensureTopLevel(2)->switchLanguage(2);
    EXPECT_EQ(d->form()->pushButton_Confirm->text(), QStringLiteral("Application"));
    EXPECT_EQ(combo->itemText(0), QStringLiteral("RGB"));
}

// The hint names each library file that was skipped or read only in part,
// with its reason, in the UI language; an entry with an unknown element whose
// name is too long to keep loses only that element and is offered.
TEST(PlacementDialog, NamesTheLibraryFilesItSkipsOrReadsInPart)
{
    resetLibrary();
    writeEntry(QStringLiteral("good.qnl"), libraryEntry(QStringLiteral("GOOD")));
    XmlData broken = libraryEntry(QStringLiteral("BROKEN"));
    broken.color_depth = 9;
    writeEntry(QStringLiteral("broken.qnl"), broken);
    {
        QFile bad(libDir() + QStringLiteral("/truncated.qnl"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("<r><Model name=\"m\" value=\"HALF\"/><pixel_count x=\"1\"");
    }
    {
        const QString path = writeEntry(QStringLiteral("future.qnl"), libraryEntry(QStringLiteral("FUTURE")));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        const int at = bytes.indexOf("<Model");
        ASSERT_GT(at, 0);
        bytes.insert(at, "<" + QByteArray(1100, 'f') + "/>");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    auto layout = makeWindow(2);
    AddBulb* d = layout->addBulbDialog;
    struct Case
    {
        int language;
        const char* skipped;
        const char* inPart;
        const char* notXml;
    };
    const Case cases[] = {
        {2, "Unusable library files skipped: 2", "Library files read in part", "not well-formed XML"},
        {1, "部分灯库文件无法使用，已跳过：2", "只读取了一部分", "不是有效的 XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        ensureTopLevel(c.language)->switchLanguage(c.language);
        d->InitLampLibrary();
        EXPECT_TRUE(d->libraryEntries().contains(QStringLiteral("FUTURE")));
        EXPECT_TRUE(d->libraryEntries().contains(QStringLiteral("GOOD")));
        EXPECT_EQ(d->LibraryCount(), 2);
        const QString hint = d->form()->label_HintMessage->text();
        for (const char* part : {c.skipped, c.inPart, c.notXml, "broken.qnl", "truncated.qnl", "future.qnl"})
            EXPECT_TRUE(hint.contains(QString::fromUtf8(part))) << part << " not in: " << hint.toStdString();
        EXPECT_FALSE(hint.contains(QStringLiteral("good.qnl")));
    }
    ensureTopLevel(2)->switchLanguage(2);
}

TEST(PlacementDialog, HighlightShowsTheSheetAndCtrl1OpensTheEditor)
{
    resetLibrary();
    writeEntry(QStringLiteral("one.qnl"), libraryEntry(QStringLiteral("ONE")));
    auto layout = makeWindow(1);
    AddBulb* d = layout->addBulbDialog;
    Ui_AddBulb* ui = d->form();
    d->show();
    emit ui->comboBox_RGB_RGBW->textHighlighted(QStringLiteral("ONE"));
    EXPECT_TRUE(d->productSheet()->isVisible());
    EXPECT_EQ(ui->label_NameModel->text(), QStringLiteral("ONE"));
    EXPECT_EQ(ui->label_NameWab->text(), QStringLiteral("web ONE"));
    EXPECT_EQ(d->productSheet()->pos(), d->pos() + d->productSheetOffset());
    emit ui->comboBox_RGB_RGBW->textHighlighted(QStringLiteral("RGB"));
    EXPECT_FALSE(d->productSheet()->isVisible());
    EXPECT_TRUE(ui->label_NameModel->text().isEmpty());

    QTest::keyClick(d, Qt::Key_1);
    EXPECT_FALSE(d->libraryEditor()->isVisible());
    QTest::keyClick(d, Qt::Key_1, Qt::ControlModifier);
    EXPECT_TRUE(d->libraryEditor()->isVisible());
    d->libraryEditor()->hide();
    d->hide();
}

TEST(PlacementDialog, AStyleChangeDuringAThemeSwitchQueuesOneRefresh)
{
    resetLibrary();
    auto layout = makeWindow(1);
    AddBulb* d = layout->addBulbDialog;
    // The application's sheet change reaches the dialog while the switch runs.
    ThemeManager::applyTheme(QStringLiteral("light"), false);
    EXPECT_TRUE(d->themeRefreshPending());
    settle();
    EXPECT_FALSE(d->themeRefreshPending());
    EXPECT_TRUE(d->styleSheet().contains(ThemeManager::panelBackgroundColor()));
    ThemeManager::applyTheme(QStringLiteral("dark"), false);
    settle();
}

namespace {

// Sends a window two more style changes whenever the theme switch reaches
// the window this watches.
struct StyleChangeRelay : QObject
{
    QWidget* target = nullptr;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange && target) {
            for (int i = 0; i < 2; ++i) {
                QEvent again(QEvent::StyleChange);
                QCoreApplication::sendEvent(target, &again);
            }
        }
        return false;
    }
};

} // namespace

TEST(PlacementDialog, AFurtherStyleChangeWhileTheRefreshWaitsAppliesAtOnce)
{
    resetLibrary();
    ensureTopLevel(1);
    // A dialog of its own: a layout window would re-theme its dialog itself.
    std::unique_ptr<AddBulb> dialog(new AddBulb(nullptr));
    AddBulb* d = dialog.get();
    ThemeManager::applyTheme(QStringLiteral("dark"), false);
    settle();
    const QString darkPanel = ThemeManager::panelBackgroundColor();
    QWidget other;
    StyleChangeRelay relay;
    relay.target = d;
    other.installEventFilter(&relay);

    ThemeManager::applyTheme(QStringLiteral("light"), false);
    const QString lightPanel = ThemeManager::panelBackgroundColor();
    ASSERT_NE(lightPanel, darkPanel);
    // One refresh waits; the dialog already wears the new theme.
    EXPECT_TRUE(d->themeRefreshPending());
    EXPECT_TRUE(d->styleSheet().contains(lightPanel));
    settle();
    EXPECT_FALSE(d->themeRefreshPending());
    EXPECT_TRUE(d->styleSheet().contains(lightPanel));
    other.removeEventFilter(&relay);
    ThemeManager::applyTheme(QStringLiteral("dark"), false);
    settle();
}

// ---- library editor ----------------------------------------------------------------

namespace {

struct EditorFixture
{
    std::unique_ptr<TamroLib> editor;
    QStringList messages;
    QString chosen;

    EditorFixture()
    {
        ensureTopLevel(2);
        editor.reset(new TamroLib());
        editor->messageSink = [this](const QString& m) { messages << m; };
        editor->pictureChooser = [this] { return chosen; };
    }
    void add(const QString& path)
    {
        XmlData e;
        Xml().readXmlData(path, e);
        editor->AddLampBase(e, path);
    }
    QTableWidget* table() const { return editor->form()->tableWidget; }
    void setCell(int row, int column, const QString& text) { table()->item(row, column)->setText(text); }
};

XmlData readBack(const QString& path)
{
    XmlData e;
    Xml().readXmlData(path, e);
    return e;
}

} // namespace

TEST(LibraryEditor, DoubleClickLoadsAndMarksTheRow)
{
    resetLibrary();
    EditorFixture f;
    XmlData e = libraryEntry(QStringLiteral("A"));
    e.sheetValues[XmlData::SheetDescription] = QStringLiteral("one\ntwo");
    const QString a = writeEntry(QStringLiteral("a.qnl"), e);
    const QString b = writeEntry(QStringLiteral("b.qnl"), libraryEntry(QStringLiteral("B")));
    f.add(a);
    f.add(b);
    CustomLabelLampBase* rowA = f.editor->entryLabels().at(0);
    QSignalSpy loads(rowA, &CustomLabelLampBase::doubleClickedSignals);
    struct Case
    {
        int presses;
        int loads;
    };
    for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{3, 0}}) {
        loads.clear();
        for (int i = 0; i < c.presses; ++i)
            QTest::mouseClick(rowA, Qt::LeftButton);
        EXPECT_TRUE(rowA->pressTimer->isActive());
        rowA->pressTimer->stop();
        rowA->SlotTimerOut();
        EXPECT_EQ(loads.size(), c.loads) << c.presses;
        EXPECT_EQ(rowA->pressCount, 0);
    }
    EXPECT_EQ(f.editor->currentPath(), a);
    EXPECT_EQ(f.table()->item(12, 0)->text(), QStringLiteral("one\\ntwo"));
    EXPECT_TRUE(rowA->property("selectedLampBase").toBool());
    EXPECT_TRUE(rowA->parentWidget()->property("selectedLampBase").toBool());

    f.editor->entryLabels().at(1)->readAction->trigger();
    EXPECT_EQ(f.editor->currentPath(), b);
    EXPECT_FALSE(rowA->property("selectedLampBase").toBool());
    EXPECT_TRUE(f.editor->entryLabels().at(1)->property("selectedLampBase").toBool());
    EXPECT_EQ(rowA->readAction->text(), QStringLiteral("Read"));
    EXPECT_EQ(rowA->menu->actions().size(), 1);
}

TEST(LibraryEditor, SaveKeepsLineBreaksAndRenamesTheModel)
{
    resetLibrary();
    EditorFixture f;
    XmlData e = libraryEntry(QStringLiteral("OLD"));
    e.sheetValues[XmlData::SheetName] = QStringLiteral("a\nb");
    const QString path = writeEntry(QStringLiteral("e.qnl"), e);
    const QString other = writeEntry(QStringLiteral("f.qnl"), libraryEntry(QStringLiteral("TAKEN")));
    f.add(path);
    f.add(other);
    f.editor->readEntry(path);
    EXPECT_EQ(f.table()->item(0, 1)->text(), QStringLiteral("a\\nb"));

    QSignalSpy changes(f.editor.get(), &TamroLib::SignalsModelChange);
    emit f.table()->cellDoubleClicked(1, 1);
    EXPECT_TRUE(f.editor->form()->pushButton_Save->isEnabled());
    f.editor->save();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toString(), QStringLiteral("OLD"));
    EXPECT_EQ(readBack(path).sheetValues[XmlData::SheetName], QStringLiteral("a\nb"));
    EXPECT_FALSE(f.editor->form()->pushButton_Save->isEnabled());

    // A model another entry holds is refused with a message; nothing written.
    f.setCell(1, 1, QStringLiteral("TAKEN"));
    f.editor->save();
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(f.messages.size(), 1);
    EXPECT_EQ(readBack(path).sheetValues[XmlData::SheetModel], QStringLiteral("OLD"));

    f.setCell(1, 1, QStringLiteral("NEW"));
    f.setCell(3, 1, QStringLiteral("24 V"));
    f.editor->save();
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(1).at(0).toString(), QStringLiteral("OLD"));
    const XmlData saved = readBack(path);
    EXPECT_EQ(saved.sheetValues[XmlData::SheetModel], QStringLiteral("NEW"));
    EXPECT_EQ(saved.sheetValues[XmlData::SheetVoltage], QStringLiteral("24 V"));
    EXPECT_EQ(saved.pixel_count_x, 1);
    EXPECT_EQ(f.editor->entryLabels().at(0)->text(), QStringLiteral("NEW"));
}

TEST(LibraryEditor, ARenamedModelRenamesTheEditedFilesRowOnly)
{
    resetLibrary();
    EditorFixture f;
    const QString first = writeEntry(QStringLiteral("a.qnl"), libraryEntry(QStringLiteral("SAME")));
    const QString second = writeEntry(QStringLiteral("b.qnl"), libraryEntry(QStringLiteral("SAME")));
    f.add(first);
    f.add(second);
    f.editor->readEntry(second);
    f.setCell(1, 1, QStringLiteral("RENAMED"));
    f.editor->save();
    EXPECT_EQ(readBack(second).sheetValues[XmlData::SheetModel], QStringLiteral("RENAMED"));
    EXPECT_EQ(readBack(first).sheetValues[XmlData::SheetModel], QStringLiteral("SAME"));
    ASSERT_EQ(f.editor->entryLabels().size(), 2);
    EXPECT_EQ(f.editor->entryLabels().at(0)->text(), QStringLiteral("SAME"));
    EXPECT_EQ(f.editor->entryLabels().at(1)->text(), QStringLiteral("RENAMED"));
}

TEST(LibraryEditor, RefusesToSaveOverAnUnreadableFile)
{
    resetLibrary();
    EditorFixture f;
    const QString path = writeEntry(QStringLiteral("e.qnl"), libraryEntry(QStringLiteral("E")));
    f.add(path);
    f.editor->readEntry(path);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("<r><Model name=\"m\" value=\"E\"/><pixel_count x=");
    file.close();
    QSignalSpy changes(f.editor.get(), &TamroLib::SignalsModelChange);
    f.editor->save();
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(f.messages.size(), 1);
    QFile again(path);
    again.open(QIODevice::ReadOnly);
    EXPECT_TRUE(again.readAll().endsWith("x="));

    // Nothing loaded: only the log line, the button goes off.
    EditorFixture empty;
    emit empty.table()->cellDoubleClicked(0, 0);
    empty.editor->save();
    EXPECT_FALSE(empty.editor->form()->pushButton_Save->isEnabled());
}

// The picture procedure: unique copies, the old file deleted only when no
// other entry uses it, hostile stored paths never deleted.
TEST(LibraryEditor, PictureReplacement)
{
    resetLibrary();
    const QString outside = writePicture(testing_env::tempRoot() + QStringLiteral("/pick/shared.png"), Qt::green);
    const QString victim = writePicture(testing_env::tempRoot() + QStringLiteral("/data/victim.png"), Qt::blue);
    struct Case
    {
        const char* name;
        QString storedOne;   // PictureOne before the save
        QString otherUses;   // PictureOne of a second entry
        QString chosen;
        QString expectStored;
        bool oldFileStays;
    };
    const QString lib = libDir();
    const Case cases[] = {
        {"new picture, old one unused", "/LibraryGenerator/old.png", "", outside,
            "/LibraryGenerator/shared.png", false},
        {"old one used by another entry", "/LibraryGenerator/old.png", "/LibraryGenerator/old.png", outside,
            "/LibraryGenerator/shared.png", true},
        {"same-named file beside it is kept", "/LibraryGenerator/old.png", "/LibraryGenerator/shared.png", outside,
            "/LibraryGenerator/shared_1.png", false},
        {"the very same file", "/LibraryGenerator/old.png", "", lib + "/old.png", "/LibraryGenerator/old.png", true},
        {"a picture already beside the entry is used where it is", "/LibraryGenerator/old.png", "",
            lib + "/beside.png", "/LibraryGenerator/beside.png", false},
        {"a hostile stored path is never deleted", "/../victim.png", "", outside, "/LibraryGenerator/shared.png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetLibrary();
        writePicture(lib + QStringLiteral("/old.png"), Qt::red);
        writePicture(lib + QStringLiteral("/beside.png"), Qt::gray);
        if (QString::fromUtf8(c.name).startsWith(QStringLiteral("same-named")))
            writePicture(lib + QStringLiteral("/shared.png"), Qt::yellow);
        EditorFixture f;
        XmlData e = libraryEntry(QStringLiteral("E"));
        e.PictureOne = c.storedOne;
        const QString path = writeEntry(QStringLiteral("e.qnl"), e);
        f.add(path);
        XmlData other = libraryEntry(QStringLiteral("O"));
        other.PictureOne = c.otherUses;
        f.add(writeEntry(QStringLiteral("o.qnl"), other));
        f.editor->readEntry(path);
        f.chosen = c.chosen;
        f.editor->choosePicture(1);
        EXPECT_TRUE(f.editor->form()->pushButton_Save->isEnabled());
        f.editor->save();
        const XmlData saved = readBack(path);
        EXPECT_EQ(saved.PictureOne, c.expectStored);
        EXPECT_TRUE(QFileInfo::exists(fixture_library::resolvePicturePath(saved.PictureOne)));
        const QString oldFile = fixture_library::resolvePicturePath(c.storedOne);
        if (!oldFile.isEmpty()) {
            EXPECT_EQ(QFileInfo::exists(oldFile), c.oldFileStays);
        }
        EXPECT_TRUE(QFileInfo::exists(victim));
        EXPECT_TRUE(QFileInfo::exists(outside));
        if (QString::fromUtf8(c.name).startsWith(QStringLiteral("same-named"))) {
            QImage kept(lib + QStringLiteral("/shared.png"));
            EXPECT_EQ(kept.pixelColor(0, 0), QColor(Qt::yellow));
        }
    }
}

TEST(LibraryEditor, ALoadDiscardsAPendingPicture)
{
    resetLibrary();
    const QString outside = writePicture(testing_env::tempRoot() + QStringLiteral("/pick/p.png"), Qt::green);
    writePicture(libDir() + QStringLiteral("/b.png"), Qt::red);
    EditorFixture f;
    const QString a = writeEntry(QStringLiteral("a.qnl"), libraryEntry(QStringLiteral("A")));
    XmlData eb = libraryEntry(QStringLiteral("B"));
    eb.PictureOne = QStringLiteral("/LibraryGenerator/b.png");
    const QString b = writeEntry(QStringLiteral("b.qnl"), eb);
    f.add(a);
    f.add(b);
    f.editor->readEntry(a);
    f.chosen = outside;
    f.editor->choosePicture(1);
    f.editor->readEntry(b);
    emit f.table()->cellDoubleClicked(0, 0);
    f.editor->save();
    EXPECT_EQ(readBack(b).PictureOne, QStringLiteral("/LibraryGenerator/b.png"));
    EXPECT_TRUE(QFileInfo::exists(libDir() + QStringLiteral("/b.png")));

    // A cancelled dialog changes nothing.
    f.chosen.clear();
    f.editor->choosePicture(2);
    EXPECT_FALSE(f.editor->pictureLabel2()->changed);
    EXPECT_FALSE(f.editor->form()->pushButton_Save->isEnabled());
}

// The dialog follows an edit in the editor: the entry is filed under its new
// model and every list item with the old text shows the new one.
TEST(PlacementDialog, FollowsAModelRenameInTheEditor)
{
    resetLibrary();
    const QString path = writeEntry(QStringLiteral("m.qnl"), libraryEntry(QStringLiteral("OLD")));
    auto layout = makeWindow(1);
    AddBulb* d = layout->addBulbDialog;
    TamroLib* editor = d->libraryEditor();
    editor->messageSink = [](const QString&) {};
    editor->readEntry(path);
    editor->form()->tableWidget->item(1, 1)->setText(QStringLiteral("NEW"));
    editor->save();
    EXPECT_TRUE(d->libraryEntries().contains(QStringLiteral("NEW")));
    EXPECT_FALSE(d->libraryEntries().contains(QStringLiteral("OLD")));
    EXPECT_EQ(d->form()->comboBox_RGB_RGBW->itemText(2), QStringLiteral("NEW"));

    // A file that can no longer be read leaves map and items as they are.
    QFile::remove(path);
    d->ModelChangeSlots(QStringLiteral("NEW"));
    EXPECT_TRUE(d->libraryEntries().contains(QStringLiteral("NEW")));
}

// Pictures of the fixture-library windows for a person to look at:
// <build>/tests/screenshots/fixture_*.png.
TEST(FixtureWindowsScreenshot, DialogEditorAndSheet)
{
    ThemeManager::applyTheme(ThemeManager::defaultThemeId(), false);
    resetLibrary();
    writePicture(libDir() + QStringLiteral("/bar.png"), Qt::darkCyan, QSize(600, 300));
    XmlData e = libraryEntry(QStringLiteral("LW-BAR-3"), 3, 1);
    e.sheetValues[XmlData::SheetName] = QStringLiteral("Pixel bar\n3 cells");
    e.sheetValues[XmlData::SheetDescription] = QStringLiteral("Three RGB cells in a row.\n三个像素。");
    e.PictureOne = QStringLiteral("/LibraryGenerator/bar.png");
    const QString path = writeEntry(QStringLiteral("bar.qnl"), e);
    writeEntry(QStringLiteral("dot.qnl"), libraryEntry(QStringLiteral("LW-DOT")));
    auto layout = makeWindow(2);
    AddBulb* d = layout->addBulbDialog;
    d->InitLampLibrary();
    d->show();
    d->form()->comboBox_RGB_RGBW->setCurrentIndex(2);
    d->form()->checkBox_Snakelike->setChecked(true);
    emit d->form()->comboBox_RGB_RGBW->textActivated(QStringLiteral("LW-BAR-3"));
    settle();
    const QString dir = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(d->grab().save(dir + QStringLiteral("/fixture_placement_dialog.png")));
    d->productSheet()->ShowLibraryData(e);
    EXPECT_TRUE(d->productSheet()->grab().save(dir + QStringLiteral("/fixture_product_sheet.png")));
    TamroLib* editor = d->libraryEditor();
    editor->readEntry(path);
    editor->show();
    settle();
    EXPECT_TRUE(editor->grab().save(dir + QStringLiteral("/fixture_library_editor.png")));
    editor->hide();
    d->hide();
}

// Shipped read-only libraries are listed after the user's own; the user's
// entry of a model wins, and shipped pictures show from where they lie but
// are never deleted.
TEST(PlacementDialog, ShippedLibrariesFollowTheUsersOwn)
{
    resetLibrary();
    const QString shippedRoot = testing_env::tempRoot() + QStringLiteral("/shipped");
    QDir(shippedRoot).removeRecursively();
    fixture_library::setShippedLibraryRoots({shippedRoot});
    const QString shippedLib = shippedRoot + QStringLiteral("/LibraryGenerator");
    QDir().mkpath(shippedLib);
    writePicture(shippedLib + QStringLiteral("/ship.png"), Qt::magenta);
    auto writeAt = [](const QString& path, const XmlData& e) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.close();
        EXPECT_TRUE(Xml().WriteXmlData(path, e));
    };
    XmlData ship = libraryEntry(QStringLiteral("SHIP"));
    ship.PictureOne = QStringLiteral("/LibraryGenerator/ship.png");
    writeAt(shippedLib + QStringLiteral("/ship.qnl"), ship);
    writeAt(shippedLib + QStringLiteral("/dup.qnl"), libraryEntry(QStringLiteral("DUP"), 2, 1));
    writeEntry(QStringLiteral("mine.qnl"), libraryEntry(QStringLiteral("DUP"), 1, 1));

    auto layout = makeWindow(2);
    AddBulb* d = layout->addBulbDialog;
    QComboBox* combo = d->form()->comboBox_RGB_RGBW;
    ASSERT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->itemText(2), QStringLiteral("DUP"));
    EXPECT_EQ(combo->itemText(3), QStringLiteral("SHIP"));
    EXPECT_EQ(d->libraryEntries().value(QStringLiteral("DUP")).pixel_count_x, 1);
    EXPECT_EQ(fixture_library::resolvePicturePath(ship.PictureOne), shippedLib + QStringLiteral("/ship.png"));
    EXPECT_FALSE(fixture_library::isInWritableLibrary(shippedLib + QStringLiteral("/ship.png")));

    // Replacing the picture of the shipped entry keeps the shipped file.
    TamroLib* editor = d->libraryEditor();
    editor->messageSink = [](const QString&) {};
    const QString chosen = writePicture(testing_env::tempRoot() + QStringLiteral("/pick/new.png"), Qt::green);
    editor->pictureChooser = [chosen] { return chosen; };
    editor->readEntry(shippedLib + QStringLiteral("/ship.qnl"));
    editor->choosePicture(1);
    editor->save();
    EXPECT_TRUE(QFileInfo::exists(shippedLib + QStringLiteral("/ship.png")));
    fixture_library::setShippedLibraryRoots({});
}

TEST(LibraryEditor, LanguageRetitlesAndRenamesActions)
{
    resetLibrary();
    EditorFixture f;
    f.add(writeEntry(QStringLiteral("a.qnl"), libraryEntry(QStringLiteral("A"))));
    ensureTopLevel(1)->switchLanguage(1);
    EXPECT_EQ(f.editor->windowTitle(), QStringLiteral("灯库编辑"));
    EXPECT_EQ(f.editor->entryLabels().at(0)->readAction->text(), QStringLiteral("读取"));
    EXPECT_EQ(f.editor->pictureLabel1()->replaceAction->text(), QStringLiteral("替换图片"));
    ensureTopLevel(2)->switchLanguage(2);
    EXPECT_EQ(f.editor->windowTitle(), QStringLiteral("lamp Library Editor"));
    EXPECT_EQ(f.editor->form()->pushButton_Save->text(), QStringLiteral("Save"));
    EXPECT_EQ(f.editor->entryLabels().at(0)->readAction->text(), QStringLiteral("Read"));
    EXPECT_EQ(f.editor->pictureLabel2()->replaceAction->text(), QStringLiteral("Replace Image"));
    EXPECT_EQ(QCoreApplication::translate("Revudazede", "Select Picture File "), QStringLiteral("Select Picture File "));
}

TEST(PlacementDialog, FocusOnTheListHidesTheSheetAndShowsTheChoice)
{
    resetLibrary();
    writeEntry(QStringLiteral("one.qnl"), libraryEntry(QStringLiteral("ONE")));
    auto layout = makeWindow(2);
    AddBulb* d = layout->addBulbDialog;
    Ui_AddBulb* ui = d->form();
    ui->comboBox_RGB_RGBW->setCurrentIndex(2);
    d->productSheet()->show();
    QFocusEvent focus(QEvent::FocusIn);
    QCoreApplication::sendEvent(ui->comboBox_RGB_RGBW, &focus);
    EXPECT_FALSE(d->productSheet()->isVisible());
    EXPECT_EQ(ui->label_NameName->text(), QStringLiteral("Name of ONE"));
    // Keypad Ctrl+1 opens the editor too.
    QTest::keyClick(d, Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_TRUE(d->libraryEditor()->isVisible());
    d->libraryEditor()->hide();
}
