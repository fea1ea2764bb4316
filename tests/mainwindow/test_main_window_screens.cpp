// Screenshots of the main window in every theme and both languages, taken on
// a real X server (Xvfb) so the window manager-less chrome is what a user
// sees. The pictures land in <build>/tests/screenshots/ for a person to judge;
// the test itself only rules out blank or unstyled windows.
#include "MainWindowTestSupport.h"
#include "ContrastRatio.h"
#include "Dxf.h"
#include "IEffect.h"
#include "MainWindow.h"
#include "MapLayout.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "UpdateWindow.h"
#include "EffectScheduleListWidget.h"
#include "Music.h"
#include "MusicTrackTabs.h"
#include "MusicTracks.h"
#include "VqzCustomPlot.h"
#include "ScheduleDate.h"
#include "CSliderSpinbox.h"
#include "ControllerFileManagerDialog.h"
#include "DmxViewInformation.h"
#include "Effectsform.h"
#include "effectSet.h"
#include "CListWidget.h"
#include "GroupControlPanel.h"
#include "PreviewStrips.h"
#include "RgbSdUploadDialog.h"
#include "RdmTimerClock.h"
#include "rdm.h"
#include "AboutDialog.h"
#include "AiEffectDialog.h"
#include "AiDynamicEffect.h"
#include "AiEffectSpec.h"
#include "AiLayoutDialog.h"
#include "ControllerRecordDialog.h"
#include "PreviewBenchmarkDialog.h"
#include "ScheduleTableModel.h"
#include "MapRender.h"
#include "AppSettingsDialog.h"
#include "ColorList.h"
#include "DeviceManager.h"
#include "EffectRegistry.h"
#include "PluginInterfaces.h"
#include "RdmUpgrade.h"
#include "WheelGuard.h"
#include "UserSettings.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDateEdit>
#include <QGraphicsView>
#include <QFileDialog>
#include <QMessageBox>
#include <QGroupBox>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDial>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <QItemSelectionModel>
#include <QTabBar>
#include <QTabWidget>
#include <QWheelEvent>
#include <qpa/qwindowsysteminterface.h>
#include <private/qhighdpiscaling_p.h>
#include <QGuiApplication>
#include <QMenu>
#include <QStyleOptionButton>
#include <QTableWidgetItem>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStyleOption>
#include <QAbstractItemView>
#include <QMouseEvent>
#include <QSplitterHandle>
#include <QTimer>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>

#include "WheelGuard.h"

#include <gtest/gtest.h>

using namespace mainwindow_test;

namespace {

// The main window with the default project, shown on the X server at the
// size it takes on this screen (or at a size of the test's).
bool showQuietly(MainWindow& window, QSize size = QSize(1400, 860))
{
    silence(window);
    window.openInitialProject(QString());
    if (size.isValid())
        window.resize(size);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

} // namespace

TEST(MainWindowScreens, EveryThemeInBothLanguages)
{
    ensureTopLevel();
    MainWindow window(quietOptions());
    ASSERT_TRUE(showQuietly(window));

    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    QSet<QRgb> backgrounds;
    for (const QString& theme : ThemeManager::themeIds()) {
        for (int language : {1, 2}) {
            SCOPED_TRACE(theme.toStdString() + (language == 1 ? " zh" : " en"));
            ASSERT_TRUE(ThemeManager::applyTheme(theme, false));
            topLevel()->switchLanguage(language);
            QTest::qWait(150);
            const QImage shot = window.grab().toImage();
            ASSERT_FALSE(shot.isNull());
            const QString file = folder + QStringLiteral("/main_%1_%2.png").arg(theme, language == 1 ? "zh" : "en");
            EXPECT_TRUE(shot.save(file));
            // A finished window has text, frames and panels: many colours.
            QSet<QRgb> colours;
            for (int y = 0; y < shot.height(); y += 3)
                for (int x = 0; x < shot.width(); x += 3)
                    colours.insert(shot.pixel(x, y));
            EXPECT_GT(colours.size(), 20);
            backgrounds.insert(shot.pixel(shot.width() / 2, shot.height() - 40));
        }
    }
    // The themes differ where the panels are.
    EXPECT_GT(backgrounds.size(), 1);
    topLevel()->switchLanguage(1);
    window.close();
    effectsAppClosing() = false;
}

TEST(MainWindowScreens, UpdateWindowInBothLanguages)
{
    ensureTopLevel();
    UpdateRelease release;
    VersionNumber::parse("2.0.0", &release.version);
    release.notes = QStringLiteral("Faster output; new effects.");
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    for (int language : {1, 2}) {
        for (bool verified : {true, false}) {
            topLevel()->switchLanguage(language);
            release.sha256 = verified ? QByteArray(64, 'a') : QByteArray();
            UpdateWindow window(release, UpdateFlowOptions());
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            QTest::qWait(100);
            const QImage shot = window.grab().toImage();
            ASSERT_FALSE(shot.isNull());
            EXPECT_TRUE(shot.save(folder + QStringLiteral("/update_%1_%2.png")
                                              .arg(language == 1 ? "zh" : "en", verified ? "verified" : "unverified")));
            // Every text fits: the window is at least as large as it asks for.
            EXPECT_GE(window.width(), window.sizeHint().width());
        }
    }
    topLevel()->switchLanguage(1);
}

// The tool-row button opens the DXF window; an import fills the pixel map.
TEST(MainWindowScreens, DxfButtonOpensTheWindowAndAnImportFillsTheLayout)
{
    ensureTopLevel();
    MainWindow window(quietOptions());
    ASSERT_TRUE(showQuietly(window));
    auto* button = window.findChild<QToolButton*>(QStringLiteral("toolButton_DxfLayout"));
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_NE(g_dxfLayout(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(g_dxfLayout()));
    EXPECT_TRUE(g_dxfLayout()->isVisible());
    EXPECT_TRUE(button->isChecked());

    g_dxfLayout()->ui->comboBox_Ratio->setCurrentIndex(9); // 1：10
    ASSERT_TRUE(g_dxfLayout()->importDxfFileForAutomation(QStringLiteral(DXF_TEST_DATA "/six_lamps_r2000.dxf"), true));
    QTest::qWait(200);
    ASSERT_NE(g_mapLayout(), nullptr);
    EXPECT_EQ(g_mapLayout()->fixtureCount(), 6);
    EXPECT_EQ(g_mapLayout()->LengthX, 3);

    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    g_dxfLayout()->resize(1026, 684);
    QTest::qWait(150);
    const QImage shot = g_dxfLayout()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/dxf_window.png")));
    g_dxfLayout()->close();
    EXPECT_FALSE(button->isChecked());
    window.close();
    effectsAppClosing() = false;
}

namespace {

// The part of the screen a window may take: the whole screen less a 40-pixel
// panel along its bottom edge.
QRect usableScreen()
{
    QRect area = QGuiApplication::primaryScreen()->geometry();
    area.setHeight(area.height() - 40);
    return area;
}

// Whether a window fits: its least size (its minimum, or for a fixed window
// its size, plus the frame the window manager adds) within the screen less a
// panel, and the window as shown within that area too.
void expectFits(QWidget* window, const QString& what)
{
    SCOPED_TRACE(what.toStdString());
    const QRect area = usableScreen();
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint()) + frame;
    EXPECT_LE(least.width(), area.width());
    EXPECT_LE(least.height(), area.height());
    EXPECT_TRUE(area.contains(window->frameGeometry())) << window->frameGeometry().x() << ','
        << window->frameGeometry().y() << ' ' << window->frameGeometry().width() << 'x'
        << window->frameGeometry().height();
}

// Every event already posted (layout requests, queued calls) handled: what
// a user sees once the window is idle, whatever the machine's speed.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The items of a window's shown combo boxes that would be cut were they
// chosen: a combo box shows any of its items whole in its text field.
QStringList cutComboItems(QWidget* root)
{
    QStringList out;
    QList<QComboBox*> combos = root->findChildren<QComboBox*>();
    if (auto* self = qobject_cast<QComboBox*>(root))
        combos << self;
    for (QComboBox* combo : combos) {
        if (!combo->isVisible() || combo->isEditable() || combo->window() != root->window())
            continue;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        option.frame = combo->hasFrame();
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        // A box its parent cuts (and no scroll area moves into sight) hides
        // its arrow and the end of its text, however wide its field.
        bool scrolled = false;
        for (QWidget* p = combo->parentWidget(); p && !scrolled; p = p->parentWidget())
            scrolled = qobject_cast<QAbstractScrollArea*>(p) != nullptr;
        const QRect seen = combo->visibleRegion().boundingRect();
        if (!scrolled && seen != combo->rect() && !seen.isEmpty())
            out << QStringLiteral("combo box \"%1\": only %2 x %3 of %4 x %5 px in sight")
                       .arg(combo->currentText())
                       .arg(seen.width())
                       .arg(seen.height())
                       .arg(combo->width())
                       .arg(combo->height());
        for (int i = 0; i < combo->count(); ++i) {
            const QString text = combo->itemText(i);
            int needs = combo->fontMetrics().horizontalAdvance(text);
            if (!combo->itemIcon(i).isNull())
                needs += combo->iconSize().width() + 4;
            if (field.width() + 4 < needs)
                out << QStringLiteral("combo box \"%1\": %2 px for %3").arg(text).arg(field.width()).arg(needs);
        }
    }
    return out;
}

// Brings forward the page of a tab widget that holds a widget (a page may
// hold it in a scroll area of its own).
void showPageHolding(QTabWidget* tabs, QWidget* held)
{
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i) == held || tabs->widget(i)->isAncestorOf(held))
            tabs->setCurrentIndex(i);
}

// Whether the whole of a widget can be seen on the screen now (no parent
// clips any of it).
bool wholeOnScreen(QWidget* w)
{
    return w->isVisible() && w->visibleRegion().boundingRect() == w->rect() && w->visibleRegion().rectCount() >= 1;
}

// A wheel step handed to the window system as a mouse's driver hands it:
// in the screen's own pixels, which the application maps to its scaled
// ones (the program scales its windows by the screen's dots per inch).
void sendWheel(QWidget* top, const QPoint& local, const QPoint& global, int dy)
{
    QWindow* window = top->windowHandle();
    QWindowSystemInterface::handleWheelEvent(window, QHighDpi::toNativeLocalPosition(QPointF(local), window),
                                             QHighDpi::toNativePixels(QPointF(global), window), QPoint(),
                                             QPoint(0, dy));
    QWindowSystemInterface::flushWindowSystemEvents();
}

// The controls a user works with: buttons, boxes, fields, sliders and tab
// bars (the editors inside spin and combo boxes, scroll bars and what an
// item view shows in its cells are parts of their owners).
QList<QWidget*> userControls(QWidget* window)
{
    QList<QWidget*> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window)
            continue;
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)
                             || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QLineEdit*>(w)
                             || (qobject_cast<QAbstractSlider*>(w) && !qobject_cast<QScrollBar*>(w))
                             || qobject_cast<QTabBar*>(w);
        if (!control)
            continue;
        QWidget* parent = w->parentWidget();
        if (qobject_cast<QAbstractSpinBox*>(parent) || qobject_cast<QComboBox*>(parent)
            || qobject_cast<QTabBar*>(parent))
            continue;
        bool inItemView = false;
        for (QWidget* p = parent; p && p != window && !inItemView; p = p->parentWidget())
            inItemView = qobject_cast<QAbstractItemView*>(p) != nullptr;
        if (!inItemView)
            out << w;
    }
    return out;
}

// Scrolls a control whole into sight, as a user does with the bars
// (ensureWidgetVisible shows only the text cursor of a field, a spin box
// or an editable combo box).
void scrollWholeIntoView(QScrollArea* area, QWidget* c)
{
    const QPoint centre = c->mapTo(area->widget(), c->rect().center());
    area->ensureVisible(centre.x(), centre.y(), c->width() / 2 + 1, c->height() / 2 + 1);
}

// Whether a control can be brought whole into sight as a user does it: the
// scroll areas around it move to it only by bars that are shown; then no
// parent clips it and it lies within the screen's free area.
::testing::AssertionResult controlReachable(QWidget* window, QWidget* c)
{
    QString why;
    for (QWidget* p = c->parentWidget(); p && p != window && why.isEmpty(); p = p->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(p);
        if (!area || !area->widget())
            continue;
        QScrollBar* bars[2] = {area->horizontalScrollBar(), area->verticalScrollBar()};
        const int before[2] = {bars[0]->value(), bars[1]->value()};
        scrollWholeIntoView(area, c);
        for (int i = 0; i < 2; ++i)
            if (bars[i]->value() != before[i] && !bars[i]->isVisible())
                why = QStringLiteral("reached only by a hidden %1 bar of \"%2\"")
                          .arg(i == 0 ? "horizontal" : "vertical", area->objectName());
        // Content wider or taller than the area where no bar is shown.
        const QWidget* content = area->widget();
        if (why.isEmpty() && !bars[0]->isVisible() && content->width() > area->viewport()->width())
            why = QStringLiteral("\"%1\" is %2 px wide in a view of %3 px with no bar")
                      .arg(area->objectName()).arg(content->width()).arg(area->viewport()->width());
        if (why.isEmpty() && !bars[1]->isVisible() && content->height() > area->viewport()->height())
            why = QStringLiteral("\"%1\" is %2 px high in a view of %3 px with no bar")
                      .arg(area->objectName()).arg(content->height()).arg(area->viewport()->height());
    }
    if (why.isEmpty() && c->visibleRegion().boundingRect() != c->rect())
        why = QStringLiteral("clipped to %1 of %2 px").arg(c->visibleRegion().boundingRect().width()).arg(c->width());
    const QRect onScreen(c->mapToGlobal(QPoint(0, 0)), c->size());
    if (why.isEmpty() && !usableScreen().contains(onScreen))
        why = QStringLiteral("at %1,%2 %3x%4, outside the screen's free area")
                  .arg(onScreen.x()).arg(onScreen.y()).arg(onScreen.width()).arg(onScreen.height());
    if (why.isEmpty())
        return ::testing::AssertionSuccess();
    QString text = c->property("text").toString();
    if (auto* combo = qobject_cast<QComboBox*>(c))
        text = combo->currentText();
    return ::testing::AssertionFailure() << c->metaObject()->className() << ' ' << c->objectName().toStdString()
                                         << " \"" << text.toStdString() << "\": " << why.toStdString();
}

// Every control of a window as it is shown now can be reached.
// A word-wrapped label shown is as tall as its text needs at its width, and
// lies whole inside the window: else its last line is cut.
void expectWrappedTextsWhole(QWidget* window, const QString& what)
{
    SCOPED_TRACE(what.toStdString());
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty())
            continue;
        const int needs = label->heightForWidth(label->width());
        EXPECT_GE(label->height(), needs) << label->objectName().toStdString() << ": "
                                          << label->text().left(60).toStdString();
        // In a scroll area it is reached by scrolling.
        bool scrolled = false;
        for (QWidget* p = label->parentWidget(); p && p != window && !scrolled; p = p->parentWidget())
            scrolled = qobject_cast<QAbstractScrollArea*>(p) != nullptr;
        const QRect inWindow(label->mapTo(window, QPoint(0, 0)), label->size());
        EXPECT_TRUE(scrolled || window->rect().contains(inWindow)) << label->objectName().toStdString();
    }
}

void expectControlsReachable(QWidget* window, const QString& what)
{
    SCOPED_TRACE(what.toStdString());
    const QList<QWidget*> controls = userControls(window);
    EXPECT_FALSE(controls.isEmpty());
    for (QWidget* c : controls)
        EXPECT_TRUE(controlReachable(window, c));
}

// Whether a cell of the layout canvas can be brought into sight as a user
// does it: the canvas, and the window's own scroll area where it has one,
// move to it only by bars that are shown; then the cell lies whole in the
// canvas's view, unclipped, on the screen.
::testing::AssertionResult cellReachable(MapLayout* layout, int column, int row)
{
    QGraphicsView* view = layout->layoutGraphicsView;
    const QRectF cell = cellRect(column, row);
    auto scrollTo = [](QAbstractScrollArea* area, const std::function<void()>& ensure) -> QString {
        QScrollBar* bars[2] = {area->horizontalScrollBar(), area->verticalScrollBar()};
        const int before[2] = {bars[0]->value(), bars[1]->value()};
        ensure();
        for (int i = 0; i < 2; ++i)
            if (bars[i]->value() != before[i] && !bars[i]->isVisible())
                return QStringLiteral("reached only by a hidden %1 bar of a %2")
                    .arg(i == 0 ? "horizontal" : "vertical", QString::fromLatin1(area->metaObject()->className()));
        return QString();
    };
    QString why = scrollTo(view, [&] { view->ensureVisible(cell, 1, 1); });
    const QRect inPort = view->mapFromScene(cell).boundingRect();
    if (why.isEmpty() && !view->viewport()->rect().contains(inPort))
        why = QStringLiteral("not within the canvas's view after scrolling");
    for (QWidget* w = view->parentWidget(); w && why.isEmpty(); w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        if (!area || !area->widget())
            continue;
        const QPoint at = view->viewport()->mapTo(area->widget(), inPort.center());
        why = scrollTo(area, [&] { area->ensureVisible(at.x(), at.y(), inPort.width(), inPort.height()); });
    }
    if (why.isEmpty() && !(QRegion(inPort) - view->viewport()->visibleRegion()).isEmpty())
        why = QStringLiteral("clipped by the window");
    const QRect onScreen(view->viewport()->mapToGlobal(inPort.topLeft()), inPort.size());
    if (why.isEmpty() && !QGuiApplication::primaryScreen()->geometry().contains(onScreen))
        why = QStringLiteral("off the screen");
    if (why.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "column " << column << ", row " << row << ": " << why.toStdString();
}

// Every column of the layout's map, and every row, can be reached; the
// canvas is left at its first cell.
void expectEveryCellReachable(MapLayout* layout, const QString& what)
{
    SCOPED_TRACE(what.toStdString());
    // A map of a hundred columns and rows (an earlier test may have left
    // another size).
    if (layout->LengthX != 100 || layout->WidthY != 100) {
        ASSERT_TRUE(layout->ResizeMatrix(100, 100, layout->HeightZ));
    }
    settle();
    for (int column = 1; column <= layout->LengthX; ++column)
        EXPECT_TRUE(cellReachable(layout, column, 1));
    for (int row = 1; row <= layout->WidthY; ++row)
        EXPECT_TRUE(cellReachable(layout, layout->LengthX, row));
    cellReachable(layout, 1, 1);
}

// Where a widget lies across a scroll area's viewport, as the area scrolls
// now.
QRect inViewport(QWidget* w, QAbstractScrollArea* area)
{
    return QRect(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
}

// The middle column at this screen: the strip under the preview keeps its
// Audio In column whichever page is shown (the Schedule page once scrolled
// to included), every control of the Schedule page can be brought into view,
// and the wheel over a slider scrolls the column unless the slider has the
// focus.
void checkMiddleColumn(MainWindow& window, const QString& stem)
{
    auto* column = window.findChild<QScrollArea*>(QStringLiteral("workspaceScroll"));
    auto* strip = window.findChild<PreviewControlStrip*>();
    QTabWidget* tabs = window.workspaceTabs();
    ASSERT_TRUE(column && strip && tabs);
    auto audioInShown = [&](const char* when) {
        SCOPED_TRACE(when);
        const QRect in = inViewport(strip->audioInColumn(), column);
        EXPECT_TRUE(strip->audioInColumn()->isVisible());
        EXPECT_GE(in.left(), 0);
        EXPECT_LE(in.right(), column->viewport()->width() - 1)
            << "the Audio In column ends at " << in.right() << " in a viewport " << column->viewport()->width()
            << " wide";
        EXPECT_LE(column->widget()->width(), column->viewport()->width()) << "the column's content is wider than it";
    };
    audioInShown("the queue page at first");

    // Scrolled down, then the Schedule tab clicked, as a user does.
    column->verticalScrollBar()->setValue(column->verticalScrollBar()->maximum());
    QTest::qWait(50);
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
    QTest::qWait(150);
    ASSERT_EQ(tabs->currentIndex(), 1);
    audioInShown("the Schedule page");
    EXPECT_TRUE(window.grab().save(stem + QStringLiteral("schedule.png")));

    // Every control of the Schedule page comes whole into view by scrolling
    // the page and the column; the table's last column header too.
    auto* page = window.findChild<QScrollArea*>(QStringLiteral("schedulePanelScroll"));
    ASSERT_NE(page, nullptr);
    auto* schedule = page->findChild<EffectScheduleListWidget*>();
    ASSERT_NE(schedule, nullptr);
    // The side buttons show without scrolling sideways: the page is no
    // wider than its view.
    EXPECT_LE(schedule->width(), page->viewport()->width()) << "the schedule page scrolls sideways";
    for (const char* name : {"scheduleAddButton", "scheduleRemoveButton", "scheduleImportButton",
             "scheduleExportButton", "scheduleClearButton"}) {
        auto* side = schedule->findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(side, nullptr) << name;
        const QRect in = inViewport(side, page);
        EXPECT_GE(in.left(), 0) << name;
        EXPECT_LE(in.right(), page->viewport()->width() - 1) << name << " is cut at the page's right edge";
    }
    QList<QWidget*> controls;
    for (QPushButton* b : schedule->findChildren<QPushButton*>())
        controls << b;
    for (QComboBox* b : schedule->findChildren<QComboBox*>())
        controls << b;
    for (QSpinBox* b : schedule->findChildren<QSpinBox*>())
        controls << b;
    EXPECT_GE(controls.size(), 14);
    for (QWidget* c : controls) {
        if (!c->isVisibleTo(schedule))
            continue;
        scrollWholeIntoView(page, c);
        scrollWholeIntoView(column, c);
        QTest::qWait(20);
        EXPECT_TRUE(wholeOnScreen(c)) << c->metaObject()->className() << " \"" << c->property("text").toString().toStdString()
                                      << "\" cannot be brought whole into view";
    }
    auto* table = schedule->findChild<QTableView*>(QStringLiteral("scheduleTable"));
    ASSERT_NE(table, nullptr);
    QHeaderView* header = table->horizontalHeader();
    const int last = header->logicalIndex(header->count() - 1);
    page->ensureWidgetVisible(table, 0, 0);
    column->ensureWidgetVisible(header, 0, 0);
    table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
    QTest::qWait(30);
    const int x = header->sectionViewportPosition(last);
    EXPECT_GE(x, 0);
    EXPECT_LE(x + header->sectionSize(last), header->viewport()->width()) << "the last column header runs past its view";
    QRegion seen = header->visibleRegion();
    EXPECT_TRUE(seen.contains(QRect(x, 0, header->sectionSize(last), header->height())))
        << "the last column header is cut by the column";
    page->horizontalScrollBar()->setValue(0);

    // Back to the queue: the strip is as it was.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
    QTest::qWait(150);
    audioInShown("back on the queue page");

    // The wheel over the Audio Out slider leaves the volume (and scrolls the
    // column where the screen is too low for it); once the slider has the
    // focus it takes the wheel.
    QSlider* volume = strip->volumeSlider();
    const bool columnScrolls = column->verticalScrollBar()->maximum() > 0;
    column->ensureWidgetVisible(volume, 0, 0);
    window.setFocus();
    QTest::qWait(30);
    ASSERT_FALSE(volume->hasFocus());
    const int before = volume->value();
    column->verticalScrollBar()->setValue(column->verticalScrollBar()->maximum());
    const int scrolled = column->verticalScrollBar()->value();
    const QPoint at = volume->rect().center();
    auto wheel = [&](int dy) {
        QWheelEvent event(QPointF(at), QPointF(volume->mapToGlobal(at)), QPoint(), QPoint(0, dy), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(volume, &event);
    };
    wheel(120);
    EXPECT_EQ(volume->value(), before) << "the wheel moved an unfocused slider";
    if (columnScrolls) {
        EXPECT_LT(column->verticalScrollBar()->value(), scrolled) << "the wheel did not scroll the column";
    }
    volume->setValue(50);
    QApplication::setActiveWindow(&window);
    volume->setFocus(Qt::MouseFocusReason);
    QTest::qWait(30);
    ASSERT_TRUE(volume->hasFocus());
    wheel(-120);
    EXPECT_NE(volume->value(), 50) << "a focused slider takes the wheel";
    volume->setValue(before);
}

// The inspector toolbar at a window width: the Frequency slider and its
// number box show whole.
void checkInspectorToolbar(MainWindow& window, int width)
{
    SCOPED_TRACE(width);
    auto* frequency = window.findChild<CSliderSpinbox*>(QStringLiteral("frequencyControl"));
    ASSERT_NE(frequency, nullptr);
    QSpinBox* box = nullptr;
    for (QSpinBox* b : frequency->findChildren<QSpinBox*>())
        if (b->isVisibleTo(frequency))
            box = b;
    ASSERT_NE(box, nullptr);
    auto* slider = frequency->findChild<QSlider*>();
    ASSERT_NE(slider, nullptr);
    QWidget* toolbar = window.findChild<QWidget*>(QStringLiteral("inspectorToolbar"));
    ASSERT_NE(toolbar, nullptr);
    // Within the toolbar, with room for its digits.
    const QRect boxIn(box->mapTo(toolbar, QPoint(0, 0)), box->size());
    const QRect sliderIn(slider->mapTo(toolbar, QPoint(0, 0)), slider->size());
    EXPECT_TRUE(toolbar->rect().contains(boxIn)) << "number box at " << boxIn.x() << " of " << toolbar->width();
    EXPECT_TRUE(toolbar->rect().contains(sliderIn));
    EXPECT_GE(box->width(), box->minimumSizeHint().width());
    EXPECT_GE(slider->width(), 60);
    EXPECT_TRUE(wholeOnScreen(box) || width > QGuiApplication::primaryScreen()->size().width());
    for (QPushButton* b : toolbar->findChildren<QPushButton*>())
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
}

// Every action under a menu, sub-menus included.
void collectActions(QMenu* menu, QList<QAction*>* out)
{
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu())
            collectActions(sub, out);
        else if (!action->isSeparator())
            *out << action;
    }
}

} // namespace

// On a 1366 x 768 screen with a panel, the main window and whatever its menus
// open fit and can be reached whole. The test runs on that screen; run on
// a larger one (xvfb-run -s "-screen 0 1920x1080x24") it leaves pictures
// of that size too.
TEST(MainWindowScreens, WindowsFitASmallScreen)
{
    ensureTopLevel();
    for (int language : {1, 2}) {
        topLevel()->switchLanguage(language);
        MainWindow window(quietOptions());
        ASSERT_TRUE(showQuietly(window, QSize()));
        QTest::qWait(100);
        expectFits(&window, QStringLiteral("main window"));
        // Pictures for a person to judge, named by screen size and language.
        const QString folder = QStringLiteral(SCREENSHOT_DIR);
        QDir().mkpath(folder);
        const QSize screen = QGuiApplication::primaryScreen()->size();
        const QString stem = folder + QStringLiteral("/fit_%1x%2_%3_").arg(screen.width()).arg(screen.height())
                                          .arg(language == 1 ? "zh" : "en");
        EXPECT_TRUE(window.grab().save(stem + QStringLiteral("main.png")));
        // The middle column and the inspector toolbar; the toolbar also as
        // wide as a 1920-pixel screen gives.
        checkMiddleColumn(window, stem);
        checkInspectorToolbar(window, window.width());
        const QSize shown = window.size();
        window.resize(1920, 1080);
        QTest::qWait(100);
        checkInspectorToolbar(window, 1920);
        window.resize(shown);
        QTest::qWait(100);
        // A modal box that an action might raise is closed, so the walk goes on.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        closer.start(200);

        QList<QAction*> actions;
        for (QAction* top : window.findChild<QMenuBar*>()->actions())
            if (QMenu* menu = top->menu())
                collectActions(menu, &actions);
        const QStringList skipped = {QStringLiteral("action_Open"), QStringLiteral("action_Save"),
            QStringLiteral("action_SaveAs"), QStringLiteral("action_Exit"), QStringLiteral("action_Chinese"),
            QStringLiteral("action_English")};
        auto otherWindows = [&window] {
            QList<QWidget*> out;
            for (QWidget* shown : QApplication::topLevelWidgets()) {
                if (shown != &window && shown->isVisible() && shown->windowType() != Qt::Popup
                    && shown->windowType() != Qt::ToolTip)
                    out << shown;
            }
            return out;
        };
        auto named = [](QAction* action, QWidget* shown, const char* when) -> QString {
            return action->objectName() + QLatin1Char(' ') + QString::fromLatin1(shown->metaObject()->className())
                   + QLatin1Char(' ') + QLatin1String(when);
        };
        for (QAction* action : actions) {
            if (!action->isVisible() || !action->isEnabled() || skipped.contains(action->objectName()))
                continue;
            action->trigger();
            // As first shown, before any later event could fit it ...
            for (QWidget* shown : otherWindows())
                expectFits(shown, named(action, shown, "when shown"));
            QTest::qWait(150);
            // ... and once its own events have run.
            settle();
            for (QWidget* shown : otherWindows()) {
                expectFits(shown, named(action, shown, "once settled"));
                expectControlsReachable(shown, named(action, shown, "once settled"));
                // Every window grows with its wrapped texts.
                expectWrappedTextsWhole(shown, named(action, shown, "once settled"));
                shown->grab().save(stem + action->objectName() + QStringLiteral(".png"));
                shown->hide();
            }
        }
        // The layout window while it is open through a change of language,
        // both ways (its toolbar is wider in English).
        auto* openLayout = window.findChild<QAction*>(QStringLiteral("action_MapLayout"));
        ASSERT_NE(openLayout, nullptr);
        openLayout->trigger();
        ASSERT_NE(g_mapLayout(), nullptr);
        ASSERT_TRUE(g_mapLayout()->isVisible());
        settle();
        expectEveryCellReachable(g_mapLayout(), QStringLiteral("layout window in language %1").arg(language));
        g_mapLayout()->grab().save(stem + QStringLiteral("layout_100x100.png"));
        // A fixture selected, so the side column shows its parameter panel
        // (DMX addressing at its foot).
        {
            MapLayout* layout = g_mapLayout();
            const int id = layout->nextFixtureId++;
            const bool overlap = layout->overlapAllowed;
            layout->overlapAllowed = true;
            ASSERT_NE(layout->createLampItem(3, 3, 1, 1, 1, LampRGB, id, LampPlain, nullptr, 0, false), nullptr);
            layout->overlapAllowed = overlap;
            layout->rebuildPatchTable(false);
            layout->clearLayoutSelection();
            layout->selectFixturesByIds({id});
            layout->fillFixturePanelFromSelection();
            settle();
            ASSERT_TRUE(layout->fixturePanel && layout->fixturePanel->isVisible());
            g_mapLayout()->grab().save(stem + QStringLiteral("layout_fixture.png"));
            // The screen as a user sees it (parts past its edge are not in it).
            QGuiApplication::primaryScreen()->grabWindow(0).save(stem + QStringLiteral("layout_fixture_screen.png"));
        }
        for (int other : {3 - language, language}) {
            topLevel()->switchLanguage(other);
            settle();
            expectFits(g_mapLayout(), QStringLiteral("layout window open through a switch to language %1").arg(other));
            expectControlsReachable(g_mapLayout(),
                QStringLiteral("layout window open through a switch to language %1").arg(other));
            expectEveryCellReachable(g_mapLayout(), QStringLiteral("layout window switched to language %1").arg(other));
        }
        // The windows of the layout window's toolbar.
        for (const char* name : {"pushButton_Matrix", "pushButton_MatrixGenerator"}) {
            const QList<QWidget*> before = otherWindows();
            auto* opener = g_mapLayout()->findChild<QPushButton*>(QLatin1String(name));
            ASSERT_NE(opener, nullptr) << name;
            opener->click();
            QTest::qWait(150);
            settle();
            for (QWidget* shown : otherWindows()) {
                if (before.contains(shown))
                    continue;
                const QString what = QString::fromLatin1(name) + QLatin1Char(' ')
                                     + QString::fromLatin1(shown->metaObject()->className());
                expectFits(shown, what);
                expectControlsReachable(shown, what);
                shown->grab().save(stem + QString::fromLatin1(name) + QStringLiteral(".png"));
                shown->hide();
            }
        }
        g_mapLayout()->hide();
        closer.stop();
        window.close();
        effectsAppClosing() = false;
    }
    topLevel()->switchLanguage(1);
}

namespace {

// Whether a widget shows its whole text: a label as wide as its text and
// clear of the widgets beside it; a button at least as wide as it asks,
// with the text inside its content box and, where it has a menu, clear of
// the menu's arrow.
::testing::AssertionResult textFits(QWidget* w, const QString& text)
{
    if (!w || !w->isVisible())
        return ::testing::AssertionFailure() << "not shown";
    const int advance = w->fontMetrics().horizontalAdvance(text);
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (!label->wordWrap() && label->contentsRect().width() < advance)
            return ::testing::AssertionFailure() << label->contentsRect().width() << " px for " << advance;
        for (QWidget* sibling : label->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (sibling == label || !sibling->isVisible())
                continue;
            QRect textBox = label->geometry();
            textBox.setWidth(qMin(textBox.width(), advance));
            if (label->alignment() & Qt::AlignRight)
                textBox.moveRight(label->geometry().right());
            if (sibling->geometry().intersects(textBox))
                return ::testing::AssertionFailure() << "runs into a " << sibling->metaObject()->className();
        }
        return ::testing::AssertionSuccess();
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        if (button->width() < button->sizeHint().width())
            return ::testing::AssertionFailure() << button->width() << " px, asks " << button->sizeHint().width();
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        if (button->menu())
            option.features |= QStyleOptionButton::HasMenu;
        const QRect box = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        if (box.width() < advance)
            return ::testing::AssertionFailure() << "content box " << box.width() << " px for " << advance;
        // Beside the text: the theme's 14-pixel padding on the left, and on
        // the right the arrow (9 pixels, 5 from the edge) with a gap.
        if (button->menu() && button->width() - advance < 14 + 5 + 9 + 12)
            return ::testing::AssertionFailure() << "text reaches the menu arrow: " << button->width() << " px for "
                                                 << advance;
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no rule for a " << w->metaObject()->className();
}

// The texts users found cut or left in English, in both languages.
struct ShownText
{
    const char* what;
    const char* zh;
    const char* en;
    // The widget showing it (null for a header or menu entry, checked by
    // the text alone), and the text it shows.
    std::function<QWidget*(MainWindow&)> widget;
    std::function<QString(MainWindow&)> shown;
};

QLabel* labelWithText(QWidget* root, const QString& text)
{
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->text() == text)
            return l;
    return nullptr;
}

// The label or button under root that shows either text.
QWidget* widgetWithText(QWidget* root, const char* zh, const char* en)
{
    if (!root)
        return nullptr;
    const QString a = QString::fromUtf8(zh), b = QString::fromUtf8(en);
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->text() == a || l->text() == b)
            return l;
    for (QAbstractButton* w : root->findChildren<QAbstractButton*>())
        if (w->text() == a || w->text() == b)
            return w;
    return nullptr;
}

// Which of the two texts root shows anywhere (a label, a button, a group's
// title, a combo box item); empty when neither.
QString shownIn(QWidget* root, const char* zh, const char* en)
{
    if (!root)
        return QString();
    const QString a = QString::fromUtf8(zh), b = QString::fromUtf8(en);
    QStringList texts;
    if (QWidget* w = widgetWithText(root, zh, en))
        texts << (qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : qobject_cast<QAbstractButton*>(w)->text());
    for (QGroupBox* g : root->findChildren<QGroupBox*>())
        texts << g->title();
    for (QComboBox* c : root->findChildren<QComboBox*>())
        for (int i = 0; i < c->count(); ++i)
            texts << c->itemText(i);
    for (const QString& t : texts)
        if (t == a || t == b)
            return t;
    return QString();
}

// The combo box items under root that are not in the language: in Chinese
// an item with no Chinese character (an axis order such as "XYZ" reads the
// same in both), in English one with a Chinese character. Empty when all
// are; "no boxes" when root has none.
QString comboItemsNotIn(QWidget* root, bool zh)
{
    if (!root)
        return QStringLiteral("no panel");
    const QList<QComboBox*> boxes = root->findChildren<QComboBox*>();
    if (boxes.isEmpty())
        return QStringLiteral("no boxes");
    const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    const QRegularExpression axes(QStringLiteral("^[XYZ]{3}$"));
    QStringList wrong;
    for (QComboBox* box : boxes)
        for (int i = 0; i < box->count(); ++i) {
            const QString item = box->itemText(i);
            const bool chinese = item.contains(han);
            if (zh ? !chinese && !axes.match(item).hasMatch() : chinese)
                wrong << item;
        }
    return wrong.join(QLatin1Char('|'));
}

// The labels and check boxes under root whose text stands out from the
// background behind it by less than 3 : 1 (the most contrasting pixel of
// the text's box against the box's commonest colour), as root shows them.
QString faintTexts(QWidget* root)
{
    if (!root)
        return QStringLiteral("no panel");
    QStringList faint;
    auto check = [&](QWidget* w, const QString& text, QRect box) {
        if (text.isEmpty() || !w->isVisibleTo(root) || box.isEmpty())
            return;
        // Scrolled into sight where the panel scrolls.
        for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p))
                area->ensureWidgetVisible(w, 0, 0);
        if (!(QRegion(box) - w->visibleRegion()).isEmpty()) {
            faint << QStringLiteral("%1 (out of sight)").arg(text);
            return;
        }
        const QImage shot = root->grab(QRect(w->mapTo(root, box.topLeft()), box.size())).toImage();
        QHash<QRgb, int> count;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                ++count[shot.pixel(x, y)];
        QRgb background = 0;
        int most = -1;
        for (auto it = count.cbegin(); it != count.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                background = it.key();
            }
        double best = 1.0;
        for (auto it = count.cbegin(); it != count.cend(); ++it)
            best = std::max(best, testing_env::contrastRatio(it.key(), background));
        if (best < 3.0)
            faint << QStringLiteral("%1 (%2 : 1)").arg(text).arg(best, 0, 'f', 1);
    };
    for (QLabel* label : root->findChildren<QLabel*>())
        check(label, label->text(), label->contentsRect());
    for (QCheckBox* box : root->findChildren<QCheckBox*>()) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        check(box, box->text(), box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box));
    }
    return faint.join(QLatin1Char('|'));
}

} // namespace

// On a laptop screen every control of the Schedule page can be brought into
// sight under the preview (the page scrolls inside itself, the column never
// does), whatever was done before it was shown: another page
// shown first (the group control panel is taller than the page), the split
// dragged as far up or down as it goes, the language or the theme switched.
TEST(MainWindowScreens, TheSchedulePageShowsWholeOnASmallScreen)
{
    ensureTopLevel();
    for (int language : {1, 2}) {
        SCOPED_TRACE(language == 1 ? "Chinese" : "English");
        topLevel()->switchLanguage(language);
        // The split as a first start has it (the previous window's drags
        // are kept for the next start).
        lumensdk::removeUserSetting(QStringLiteral("MainWindow/workspacePagesHeight"));
        MainWindow window(quietOptions());
        ASSERT_TRUE(showQuietly(window, QSize()));
        settle();
        auto* column = window.findChild<QScrollArea*>(QStringLiteral("workspaceScroll"));
        auto* split = column ? qobject_cast<QSplitter*>(column->widget()) : nullptr;
        QTabWidget* tabs = window.workspaceTabs();
        auto* page = window.findChild<QScrollArea*>(QStringLiteral("schedulePanelScroll"));
        auto* schedule = page ? page->findChild<EffectScheduleListWidget*>() : nullptr;
        ASSERT_TRUE(column && split && tabs && page && schedule && split->count() == 2);
        auto pageNamed = [tabs](const char* name) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)->objectName() == QLatin1String(name))
                    return i;
            return -1;
        };
        const int groupsAt = pageNamed("groupControlPage");
        const int recordingAt = pageNamed("recordPanelScroll");
        ASSERT_TRUE(groupsAt >= 0 && recordingAt >= 0);
        auto showPage = [tabs](int index) {
            QTabBar* bar = tabs->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
            settle();
        };
        // The split's handle dragged by the mouse, by dy pixels.
        auto drag = [split](int dy) {
            QSplitterHandle* handle = split->handle(1);
            const QPoint from = handle->rect().center();
            const QPoint to = from + QPoint(0, dy);
            auto send = [handle](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
                QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
                QApplication::sendEvent(handle, &event);
            };
            send(QEvent::MouseButtonPress, from, Qt::LeftButton);
            send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
            send(QEvent::MouseMove, to, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, to, Qt::NoButton);
            settle();
        };
        struct Step
        {
            QString what;
            std::function<void()> act;
            bool whole; // the page shows whole (a split the user moved down is theirs)
        };
        std::vector<Step> steps = {
            {QStringLiteral("as the window opens"), [] {}, true},
            {QStringLiteral("after the group control page"), [&] { showPage(groupsAt); }, true},
            {QStringLiteral("after the recording page"), [&] { showPage(recordingAt); }, true},
            {QStringLiteral("in the other language"), [&] { topLevel()->switchLanguage(3 - language); }, true},
            {QStringLiteral("back in its own language"), [&] { topLevel()->switchLanguage(language); }, true},
        };
        for (const QString& theme : ThemeManager::themeIds())
            steps.push_back({QStringLiteral("in the theme ") + theme,
                             [theme] { ASSERT_TRUE(ThemeManager::applyTheme(theme, false)); }, true});
        steps.push_back({QStringLiteral("with the split dragged as far up as it goes"), [&] { drag(-2000); }, true});
        steps.push_back({QStringLiteral("with the split dragged down"), [&] { drag(2000); }, false});
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what.toStdString());
            step.act();
            showPage(tabs->indexOf(page));
            QTest::qWait(50);
            settle();
            EXPECT_EQ(column->verticalScrollBar()->maximum(), 0) << "the column scrolls";
            EXPECT_GT(split->sizes().value(0), 0) << "the preview is gone";
            if (!step.whole)
                continue;
            int controls = 0;
            for (QWidget* c : schedule->findChildren<QWidget*>()) {
                const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QComboBox*>(c)
                                     || qobject_cast<QAbstractSpinBox*>(c);
                if (!control || !c->isVisibleTo(schedule))
                    continue;
                ++controls;
                scrollWholeIntoView(page, c);
                settle();
                const QRect inWindow(c->mapTo(&window, QPoint(0, 0)), c->size());
                EXPECT_TRUE(wholeOnScreen(c) && window.rect().contains(inWindow))
                    << c->metaObject()->className() << " \"" << c->property("text").toString().toStdString()
                    << "\" at " << inWindow.y() << ".." << inWindow.bottom() << " of a window "
                    << window.height() << " high";
            }
            EXPECT_GE(controls, 14);
            // Its boxes show each of their items whole ("Loop" once kept the
            // width "循环" had).
            const QStringList cut = cutComboItems(schedule);
            EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        }
        if (HasFailure())
            window.grab().save(QStringLiteral(SCREENSHOT_DIR) + QStringLiteral("/schedule_whole_%1.png")
                                                                    .arg(language == 1 ? "zh" : "en"));
        ThemeManager::applyTheme(ThemeManager::defaultThemeId(), false);
        window.close();
        effectsAppClosing() = false;
    }
    topLevel()->switchLanguage(1);
}

TEST(MainWindowScreens, TextsShowWholeInTheirLanguage)
{
    ensureTopLevel();
    MainWindow window(quietOptions());
    ASSERT_TRUE(showQuietly(window));
    RgbSdUploadDialog upload;
    ControllerFileManagerDialog files;
    RDM rdm(nullptr);
    rdm.setMessageHook([](const QString&, const QString&) { return true; });
    // The video list's menu: what it offers, read while it is open.
    QStringList menuTexts;
    auto videoMenu = [&menuTexts](MainWindow&) {
        menuTexts.clear();
        CListWidget* list = g_effectsform() ? g_effectsform()->VideoWidget : nullptr;
        if (!list)
            return QString();
        QTimer::singleShot(300, [&menuTexts] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions())
                    menuTexts << a->text();
                menu->close();
            }
        });
        emit list->customContextMenuRequested(QPoint(4, 4));
        return menuTexts.join(QLatin1Char('|'));
    };
    auto uploadLabel = [&upload](const char* zh, const char* en) {
        return [&upload, zh, en](MainWindow&) -> QWidget* {
            QLabel* l = labelWithText(&upload, QString::fromUtf8(zh));
            return l ? l : labelWithText(&upload, QString::fromUtf8(en));
        };
    };
    auto textOf = [](QWidget* w) {
        if (auto* l = qobject_cast<QLabel*>(w))
            return l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            return b->text();
        return QString();
    };
    // The refresh button while refreshing, when it reads "Stop Refresh".
    auto viewer = [](MainWindow&) -> QWidget* {
        DmxViewInformation* v = dmxViewInformation();
        auto* b = v ? v->findChild<QPushButton*>(QStringLiteral("pushButton")) : nullptr;
        if (b && !b->text().contains(QStringLiteral("Stop")) && !b->text().contains(QStringLiteral("停止")))
            b->click();
        return b;
    };
    auto presetTitle = [](MainWindow& w) -> QWidget* {
        GroupControlPanel* panel = w.ensureGroupControlPanel();
        showPageHolding(w.workspaceTabs(), panel);
        return panel->findChild<QLabel*>(QStringLiteral("groupControlPresetTitle"));
    };
    auto brightness = [](MainWindow& w) -> QWidget* {
        auto* control = w.findChild<CSliderSpinbox*>(QStringLiteral("globalBrightness"));
        return control ? control->TextLabel() : nullptr;
    };
    // Windows and effect panels of the texts below. An effect panel made
    // anew for a row is made in the language of that moment.
    RdmUpgrade upgrade;
    AppSettingsDialog settings;
    ColorList colours(nullptr);
    if (!effectRegistry().pluginByLegacyRType(99))
        effectRegistry().scanDirectory(QStringLiteral(EFFECTS_DIR));
    std::vector<IEffect*> effects;
    auto newPanel = [&effects](int rtype) -> QWidget* {
        IEffectPlugin* plugin = effectRegistry().pluginByLegacyRType(rtype);
        auto* effect = plugin ? dynamic_cast<IEffect*>(plugin->create()) : nullptr;
        if (!effect || !effect->TabWidgetUI())
            return nullptr;
        effects.push_back(effect);
        QWidget* panel = effect->TabWidgetUI();
        panel->resize(460, 900);
        panel->show();
        return panel;
    };
    // The blend button as the inspector shows it for a new layer (normal
    // mode) of the live stack.
    auto blend = [&effects](MainWindow& w) -> QWidget* {
        Effectsform* panel = g_effectsform();
        IEffectPlugin* plugin = effectRegistry().pluginByLegacyRType(99);
        if (panel && plugin && !g_effectSet()->currentEffect()) {
            auto* prototype = dynamic_cast<IEffect*>(plugin->create());
            if (prototype) {
                effects.push_back(prototype);
                panel->addEffectToLiveStack(prototype);
            }
        }
        QTest::qWait(50);
        return w.findChild<QPushButton*>(QStringLiteral("btnBlendMode"));
    };
    QWidget* videoPanel = newPanel(99); // made once: it follows the language switches
    IEffect* videoLayer = effects.empty() ? nullptr : effects.back();
    auto inNewPanel = [&newPanel](int rtype, const char* zh, const char* en) {
        return [&newPanel, rtype, zh, en](MainWindow&) -> QWidget* { return widgetWithText(newPanel(rtype), zh, en); };
    };
    auto shownInNewPanel = [&newPanel](int rtype, const char* zh, const char* en) {
        return [&newPanel, rtype, zh, en](MainWindow&) { return shownIn(newPanel(rtype), zh, en); };
    };
    auto inVideo = [&videoPanel](const char* zh, const char* en) {
        return [&videoPanel, zh, en](MainWindow&) -> QWidget* { return widgetWithText(videoPanel, zh, en); };
    };
    auto shownInVideo = [&videoPanel](const char* zh, const char* en) {
        return [&videoPanel, zh, en](MainWindow&) { return shownIn(videoPanel, zh, en); };
    };
    auto upgradeWidget = [&upgrade](const char* name) {
        return [&upgrade, name](MainWindow&) { return upgrade.findChild<QWidget*>(QString::fromLatin1(name)); };
    };
    auto settingsLabel = [&settings](const char* zh, const char* en) {
        return [&settings, zh, en](MainWindow&) { return widgetWithText(&settings, zh, en); };
    };
    // A text shown whole in a label of a fixed size that is a window of its
    // own: the text, or what is wrong with it.
    auto wholeIn = [](QLabel* label) {
        if (!label)
            return QStringLiteral("no label");
        const int advance = label->fontMetrics().horizontalAdvance(label->text());
        if (label->contentsRect().width() < advance)
            return QStringLiteral("cut: %1 px for %2").arg(label->contentsRect().width()).arg(advance);
        return label->text();
    };
    // A Schedule table header: its text when its column is as wide as the
    // header asks.
    auto scheduleHeader = [](int column) {
        return [column](MainWindow& w) {
            auto* table = w.findChild<QTableView*>(QStringLiteral("scheduleTable"));
            if (!table)
                return QStringLiteral("no table");
            w.workspaceTabs()->setCurrentIndex(1);
            QHeaderView* header = table->horizontalHeader();
            const QString text = table->model()->headerData(column, Qt::Horizontal).toString();
            if (header->sectionSize(column) < header->sectionSizeHint(column))
                return QStringLiteral("cut: %1 px for %2").arg(header->sectionSize(column)).arg(header->sectionSizeHint(column));
            return text;
        };
    };
    const std::vector<ShownText> table = {
        {"Controller Update's Search IP", "搜索IP", "Search IP", upgradeWidget("pushButton_SearchIp"), {}},
        {"Controller Update's server firmware", "服务器固件版本：", "Server Firmware:",
         upgradeWidget("label_FirmwareVersion"), {}},
        {"Controller Update's Get Firmware", "获取固件", "Get Firmware", upgradeWidget("pushButton_Type"), {}},
        {"Controller Update's Online Upgrade", "在线升级", "Online Upgrade", upgradeWidget("pushButton_Download"), {}},
        {"Controller Update's local firmware", "本地固件：", "Local Firmware:", upgradeWidget("label_LocalFile"), {}},
        {"Controller Update's Select File", "选择文件", "Select File", upgradeWidget("pushButton_Browse"), {}},
        {"Controller Update's Local Upgrade", "本地升级", "Local Upgrade", upgradeWidget("pushButton_LocalUpgrade"), {}},
        {"Controller Update's package title", "本地包信息：", "Package Info:", upgradeWidget("label_LocalInfoTitle"), {}},
        {"Controller Update's package info", "未选择本地固件", "No local firmware selected",
         upgradeWidget("label_LocalInfo"), {}},
        {"Controller Update's address hint", "点击搜索IP或手动输入", "Search, or type an IP", {},
         [&upgrade](MainWindow&) {
             auto* box = upgrade.findChild<QComboBox*>(QStringLiteral("comboBox_IP"));
             QLineEdit* edit = box ? box->lineEdit() : nullptr;
             if (!edit)
                 return QStringLiteral("no box");
             // As the field paints it: two pixels either side of the text.
             const QString hint = edit->placeholderText();
             const int room = edit->contentsRect().width() - edit->textMargins().left() - edit->textMargins().right() - 4;
             const QString painted = edit->fontMetrics().elidedText(hint, Qt::ElideRight, room);
             return painted == hint ? hint : QStringLiteral("cut to \"%1\"").arg(painted);
         }},
        {"Settings' AI group", "AI 配置", "AI Settings", {},
         [&settings](MainWindow&) { return shownIn(&settings, "AI 配置", "AI Settings"); }},
        {"Settings' model", "模型", "Model", settingsLabel("模型", "Model"), {}},
        {"Settings' image endpoint", "图片接口", "Image Endpoint", settingsLabel("图片接口", "Image Endpoint"), {}},
        {"Settings' image key", "图片 API Key", "Image API Key", settingsLabel("图片 API Key", "Image API Key"), {}},
        {"Settings' image model", "图片模型", "Image Model", settingsLabel("图片模型", "Image Model"), {}},
        {"Create Group's hint", "请先在画布中选中灯具", "Select fixtures on the canvas first", {},
         [&wholeIn](MainWindow&) {
             MapLayout* layout = g_mapLayout();
             if (!layout)
                 return QStringLiteral("no layout");
             layout->clearLayoutSelection();
             layout->createGroupFromSelection();
             return wholeIn(layout->hintLabel);
         }},
        {"layout's side panel with nothing selected", "在画布上选中灯具，或在左侧选中灯具组，即可在此编辑其参数。",
         "Select a fixture on the canvas or a group on the left to edit it here.", {},
         [](MainWindow&) {
             MapLayout* layout = g_mapLayout();
             if (!layout)
                 return QStringLiteral("no layout");
             layout->clearLayoutSelection();
             auto* hint = layout->findChild<QLabel*>(QStringLiteral("fixturePanelEmptyHint"));
             if (!hint || !hint->isVisibleTo(layout))
                 return QStringLiteral("no hint shown");
             return hint->text();
         }},
        {"AI dialog's example", "生成一个粉紫色爱心特效，爱心有呼吸跳动和轻微旋转，边缘发光。",
         "A pink-purple heart that breathes, beats and turns slightly, with glowing edges.", {},
         [](MainWindow&) {
             AiEffectDialog dialog(nullptr);
             return dialog.promptEdit()->toPlainText();
         }},
        {"video layer's range group", "播放范围", "Playback Range", {}, shownInVideo("播放范围", "Playback Range")},
        {"video layer's start", "开始 (ms)", "Start (ms)", inVideo("开始 (ms)", "Start (ms)"), {}},
        {"video layer's fit mode", "适配模式", "Fit Mode", inVideo("适配模式", "Fit Mode"), {}},
        {"video layer's loop range", "循环范围", "Loop range", {}, shownInVideo("循环范围", "Loop range")},
        {"video layer's fit", "拉伸", "Stretch", {}, shownInVideo("拉伸", "Stretch")},
        {"video layer's brightness map", "亮度映射", "Brightness Map", inVideo("亮度映射", "Brightness Map"), {}},
        // Every item of every box of the panel in the language: none left over.
        {"video layer's box items", "", "", {},
         [&videoPanel](MainWindow&) { return comboItemsNotIn(videoPanel, topLevel()->language == 1); }},
        {"screen capture's box items", "", "", {},
         [&newPanel](MainWindow&) { return comboItemsNotIn(newPanel(36), topLevel()->language == 1); }},
        // Every label and check box of the panel stands out from its background.
        {"video layer's faint texts", "", "", {}, [&videoPanel](MainWindow&) { return faintTexts(videoPanel); }},
        {"video layer's map rotation", "地图旋转 X", "Map Rot X", inVideo("地图旋转 X", "Map Rot X"), {}},
        {"Magic Ellipsoid's animation group", "动画设置", "Set Animate", {}, shownInNewPanel(5, "动画设置", "Set Animate")},
        {"Magic Ellipsoid's Animated", "动画", "Animated", {}, shownInNewPanel(5, "动画", "Animated")},
        {"Magic Ellipsoid's BPM", "速度", "BPM", inNewPanel(5, "速度", "BPM"), {}},
        {"Magic Ellipsoid's Type", "运动类型", "Type", inNewPanel(5, "运动类型", "Type"), {}},
        {"Magic Ellipsoid's Bounce", "弹跳", "Bounce", {}, shownInNewPanel(5, "弹跳", "Bounce")},
        {"Color Scroll's title chip", "颜色滚动", "Color Scroll", inNewPanel(1, "颜色滚动", "Color Scroll"), {}},
        {"Live Text's font button", "设置字体", "FontFamily", inNewPanel(4, "设置字体", "FontFamily"), {}},
        // The axis and count captions shared by the procedural and particle families.
        {"Ripple's direction", "方向:", "Direction:", inNewPanel(17, "方向:", "Direction:"), {}},
        {"Firework's direction", "方向:", "Direction:", inNewPanel(10, "方向:", "Direction:"), {}},
        {"Firework's count", "数量:", "Count:", inNewPanel(10, "数量:", "Count:"), {}},
        // Qt's own texts come from Qt's translations for the UI language.
        {"a question's Cancel button", "取消", "Cancel", {},
         [](MainWindow&) {
             QMessageBox box;
             box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
             return box.button(QMessageBox::Cancel)->text();
         }},
        {"a file chooser's Look in", "查找范围：", "Look in:", {},
         [](MainWindow&) {
             QFileDialog dialog;
             dialog.setOption(QFileDialog::DontUseNativeDialog);
             auto* label = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
             return label ? label->text() : QStringLiteral("no label");
         }},
        {"layout import dialog's title", "选择布局文件", "Select Layout File", {},
         [](MainWindow&) {
             QString title;
             QTimer::singleShot(300, [&title] {
                 if (QWidget* dialog = QApplication::activeModalWidget()) {
                     title = dialog->windowTitle();
                     dialog->close();
                 }
             });
             QMetaObject::invokeMethod(g_mapLayout(), "on_pushButton_Import_clicked");
             return title;
         }},
        {"Map Settings' rotation mode", "X: 固定", "X: Fixed", {},
         [&videoLayer](MainWindow&) {
             if (!videoLayer || !IEffect::mapDialogOpener())
                 return QString();
             IEffect::mapDialogOpener()(videoLayer);
             QString found;
             if (QDialog* dialog = videoLayer->mapDialog) {
                 for (QComboBox* c : dialog->findChildren<QComboBox*>())
                     if (c->count() > 0 && c->itemText(0).startsWith(QStringLiteral("X: ")))
                         found = c->itemText(0);
                 dialog->hide();
             }
             return found;
         }},
        {"Device Manager's universe", "空间：", "Universe:", {},
         [](MainWindow&) { return shownIn(deviceManager(), "空间：", "Universe:"); }},
        {"Color Table's Import", "导入", "Import", [&colours](MainWindow&) -> QWidget* {
             return colours.findChild<QPushButton*>(QStringLiteral("colorImportButton"));
         }, {}},
        {"Color Table's Save", "保存", "Save", [&colours](MainWindow&) -> QWidget* {
             return colours.findChild<QPushButton*>(QStringLiteral("colorSaveButton"));
         }, {}},
        {"Schedule's Note header", "说明", "Note", {}, scheduleHeader(1)},
        {"Schedule's Date header", "日期", "Date", {}, scheduleHeader(2)},
        {"group preset grid's fourth column", "4", "4", {},
         [](MainWindow& w) {
             GroupControlPanel* panel = w.ensureGroupControlPanel();
             showPageHolding(w.workspaceTabs(), panel);
             auto* scroll = panel->findChild<QScrollArea*>(QStringLiteral("groupControlPresetScrollArea"));
             if (!scroll)
                 return QStringLiteral("no grid");
             for (QPushButton* b : scroll->findChildren<QPushButton*>()) {
                 if (b->property("presetSlot").toInt() != 4)
                     continue;
                 const QRect in(b->mapTo(scroll->viewport(), QPoint(0, 0)), b->size());
                 if (in.right() >= scroll->viewport()->width())
                     return QStringLiteral("under the scroll bar: ends at %1 of %2").arg(in.right()).arg(scroll->viewport()->width());
                 return b->text();
             }
             return QStringLiteral("no fourth button");
         }},
        {"DMX Viewer's refresh button", "停止刷新", "Stop Refresh", viewer, {}},
        {"Group Control's preset title", "组预设", "Group Preset", presetTitle, {}},
        {"inspector's blend button", "混合: 正常", "Blend: Normal", blend, {}},
        {"Global Brightness caption", "全局亮度", "Global Brightness", brightness, {}},
        {"RDM's empty list title", "连接控制器后，可展示类目", "Categories appear after connecting a controller",
         [&rdm](MainWindow&) -> QWidget* { return rdm.emptyOverlayTitle(); }, {}},
        {"RDM's empty list hint", "控制器连接后，即可显示类目",
         "Once the controller is connected, the class can be displayed", {},
         [&rdm](MainWindow&) { return rdm.emptyOverlayHint() ? rdm.emptyOverlayHint()->text() : QString(); }},
        {"Upload RGB's Universe Count", "Universe 数量", "Universe Count", uploadLabel("Universe 数量", "Universe Count"), {}},
        {"Upload RGB's Color Mode", "颜色模式", "Color Mode", uploadLabel("颜色模式", "Color Mode"), {}},
        {"File Manager's File column", "文件", "File", {},
         [&files](MainWindow&) {
             QTableWidgetItem* item = files.slotTable()->horizontalHeaderItem(1);
             return item ? item->text() : QString();
         }},
        {"video list menu", "添加视频|移除视频", "Add video|Remove video", {}, videoMenu},
    };
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    for (int language : {1, 2}) {
        const bool zh = language == 1;
        SCOPED_TRACE(zh ? "zh" : "en");
        topLevel()->switchLanguage(language);
        QMetaObject::invokeMethod(&rdm, "LanguageChange", Q_ARG(int, language));
        upload.retranslateUi();
        files.retranslateUi();
        dmxViewInformation()->show();
        upload.show();
        files.show();
        rdm.show();
        upgrade.show();
        settings.show();
        colours.show();
        if (deviceManager())
            deviceManager()->show();
        QTest::qWait(300);
        for (const ShownText& row : table) {
            SCOPED_TRACE(row.what);
            const QString want = QString::fromUtf8(zh ? row.zh : row.en);
            QWidget* w = row.widget ? row.widget(window) : nullptr;
            if (row.widget) {
                ASSERT_NE(w, nullptr);
                QTest::qWait(100);
            }
            const QString got = row.shown ? row.shown(window) : textOf(w);
            EXPECT_EQ(got.toStdString(), want.toStdString());
            if (w) {
                EXPECT_TRUE(textFits(w, want));
            }
        }
        dmxViewInformation()->grab().save(folder + QStringLiteral("/texts_dmxviewer_%1.png").arg(zh ? "zh" : "en"));
        upload.grab().save(folder + QStringLiteral("/texts_upload_rgb_%1.png").arg(zh ? "zh" : "en"));
        window.grab().save(folder + QStringLiteral("/texts_main_%1.png").arg(zh ? "zh" : "en"));
        upgrade.grab().save(folder + QStringLiteral("/texts_controller_update_%1.png").arg(zh ? "zh" : "en"));
        settings.grab().save(folder + QStringLiteral("/texts_settings_%1.png").arg(zh ? "zh" : "en"));
        if (videoPanel) {
            // The panel from its top, then scrolled to its end.
            QList<QAbstractScrollArea*> areas = videoPanel->findChildren<QAbstractScrollArea*>();
            if (auto* self = qobject_cast<QAbstractScrollArea*>(videoPanel))
                areas << self;
            for (QAbstractScrollArea* a : areas)
                a->verticalScrollBar()->setValue(0);
            videoPanel->grab().save(folder + QStringLiteral("/texts_video_layer_%1.png").arg(zh ? "zh" : "en"));
            for (QAbstractScrollArea* a : areas)
                a->verticalScrollBar()->setValue(a->verticalScrollBar()->maximum());
            videoPanel->grab().save(folder + QStringLiteral("/texts_video_layer_end_%1.png").arg(zh ? "zh" : "en"));
        }
    }
    for (IEffect* e : effects)
        delete e;
    if (deviceManager())
        deviceManager()->hide();
    dmxViewInformation()->hide();
    rdm.autoRefreshTimerObject()->stop();
    topLevel()->switchLanguage(1);
    window.close();
    effectsAppClosing() = false;
}

// The wheel over a value control of the middle column that has no focus
// scrolls the column and leaves the value; once the control has the focus it
// takes the wheel. Every kind of value control: the Schedule page's boxes,
// the page tab bar, the Audio Out slider, and the kinds a page may make later
// (a dial, a decimal box, a date box, an editable combo box), placed at the
// column's foot. The wheel comes as a mouse sends it.
TEST(MainWindowScreens, WheelOverTheColumnLeavesUnfocusedControls)
{
    ensureTopLevel();
    MainWindow window(quietOptions());
    ASSERT_TRUE(showQuietly(window));
    auto* column = window.findChild<QScrollArea*>(QStringLiteral("workspaceScroll"));
    auto* strip = window.findChild<PreviewControlStrip*>();
    QTabWidget* tabs = window.workspaceTabs();
    auto* schedule = window.findChild<EffectScheduleListWidget*>();
    ASSERT_TRUE(column && column->widget() && strip && tabs && schedule);
    auto* columnSplitter = qobject_cast<QSplitter*>(column->widget());
    ASSERT_TRUE(columnSplitter || column->widget()->layout());
    auto* later = new QWidget;
    auto* laterRow = new QHBoxLayout(later);
    auto* dial = new QDial(later);
    dial->setRange(0, 99);
    auto* decimal = new QDoubleSpinBox(later);
    decimal->setRange(0, 99);
    auto* date = new QDateTimeEdit(QDateTime(QDate(2026, 6, 1), QTime(12, 0)), later);
    auto* editable = new QComboBox(later);
    editable->setEditable(true);
    editable->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    laterRow->addWidget(dial);
    laterRow->addWidget(decimal);
    laterRow->addWidget(date);
    laterRow->addWidget(editable);
    if (columnSplitter)
        columnSplitter->addWidget(later);
    else
        column->widget()->layout()->addWidget(later);
    QSpinBox* jump = nullptr;
    for (QSpinBox* b : schedule->findChildren<QSpinBox*>())
        if (b->maximum() == 9999)
            jump = b;
    ASSERT_NE(jump, nullptr);

    struct WheelCase
    {
        const char* what;
        int page; // the workspace page that shows the control
        QWidget* control;
        std::function<QVariant()> value;
        int focusedDelta; // a wheel step that changes the value once focused
    };
    auto* mode = schedule->findChild<QComboBox*>(QStringLiteral("schedulePlaybackMode"));
    auto* scope = schedule->findChild<QComboBox*>(QStringLiteral("scheduleRecordScope"));
    ASSERT_TRUE(mode && scope);
    QSlider* volume = strip->volumeSlider();
    const std::vector<WheelCase> cases = {
        {"Schedule mode box", 1, mode, [mode] { return QVariant(mode->currentIndex()); }, -120},
        {"Schedule record box", 1, scope, [scope] { return QVariant(scope->currentIndex()); }, -120},
        {"Schedule jump box", 1, jump, [jump] { return QVariant(jump->value()); }, 120},
        {"page tab bar", 0, tabs->tabBar(), [tabs] { return QVariant(tabs->currentIndex()); }, -120},
        {"Audio Out slider", 0, volume, [volume] { return QVariant(volume->value()); }, 120},
        {"dial", 0, dial, [dial] { return QVariant(dial->value()); }, 120},
        {"decimal box", 0, decimal, [decimal] { return QVariant(decimal->value()); }, 120},
        {"date box", 0, date, [date] { return QVariant(date->dateTime()); }, 120},
        {"editable combo box", 0, editable, [editable] { return QVariant(editable->currentIndex()); }, -120},
    };
    // A wheel step as a mouse sends it: through the window system to the
    // window under the pointer, which first gives the focus to a control
    // that asks for it on a wheel, then hands the step to the widget there
    // (a spin box's text field, a combo box) and, unaccepted, up its parents.
    auto wheel = [](QWidget* control, int dy) {
        const QPoint at = control->rect().center();
        QWidget* top = control->window();
        const QPoint local = control->mapTo(top, at);
        QWidget* under = top->childAt(local);
        if (under != control && !control->isAncestorOf(under))
            return QStringLiteral("under the pointer at %3,%4 of a %5x%6 %7: %1 \"%2\"")
                .arg(under ? QString::fromLatin1(under->metaObject()->className()) : QStringLiteral("nothing"),
                     under ? under->objectName() : QString())
                .arg(local.x()).arg(local.y()).arg(top->width()).arg(top->height())
                .arg(QString::fromLatin1(top->metaObject()->className()));
        sendWheel(top, local, control->mapToGlobal(at), dy);
        return QString();
    };
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.what);
        tabs->setCurrentIndex(c.page);
        // The window is the active one, as it is under a user's mouse.
        QApplication::setActiveWindow(&window);
        window.setFocus();
        settle();
        // Into sight in the column and in the window's own scroll area
        // where the screen is small, once the page's layout has settled;
        // again before each step, as an unfocused control's step scrolls.
        auto bringIntoView = [&c] {
            for (int pass = 0; pass < 2; ++pass) {
                for (QWidget* p = c.control->parentWidget(); p; p = p->parentWidget())
                    if (auto* area = qobject_cast<QScrollArea*>(p))
                        area->ensureWidgetVisible(c.control, 0, 0);
                settle();
            }
        };
        bringIntoView();
        ASSERT_FALSE(c.control->hasFocus());
        const QVariant before = c.value();
        for (int dy : {120, -120, -120}) {
            bringIntoView();
            ASSERT_EQ(wheel(c.control, dy).toStdString(), "");
            EXPECT_EQ(c.value(), before) << "a wheel step of " << dy << " changed an unfocused control";
            EXPECT_FALSE(c.control->hasFocus()) << "the wheel gave the control the focus";
        }
        EXPECT_EQ(tabs->currentIndex(), c.page) << "the page changed";
        QApplication::setActiveWindow(&window);
        c.control->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.control->hasFocus(); }, 2000));
        bringIntoView();
        ASSERT_EQ(wheel(c.control, c.focusedDelta).toStdString(), "");
        EXPECT_NE(c.value(), before) << "a focused control does not take the wheel";
    }
    window.close();
    effectsAppClosing() = false;
}

namespace {

// A wheel step as a mouse sends it: through the window system to the window
// under the pointer, which first gives the focus to a control that asks for
// it on a wheel, then hands the step to the widget there and, unaccepted,
// up its parents. Empty, or what is under the pointer instead.
QString wheelOver(QWidget* control, int dy)
{
    const QPoint at = control->rect().center();
    QWidget* top = control->window();
    const QPoint local = control->mapTo(top, at);
    QWidget* under = top->childAt(local);
    if (under != control && !control->isAncestorOf(under))
        return QStringLiteral("under the pointer: %1").arg(
            under ? QString::fromLatin1(under->metaObject()->className()) : QStringLiteral("nothing"));
    sendWheel(top, local, control->mapToGlobal(at), dy);
    return QString();
}

// The value a wheel step would change.
QVariant valueOf(QWidget* control)
{
    if (auto* box = qobject_cast<QComboBox*>(control))
        return box->currentIndex();
    if (auto* date = qobject_cast<QDateTimeEdit*>(control))
        return date->dateTime();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(control))
        return spin->text();
    if (auto* slider = qobject_cast<QAbstractSlider*>(control))
        return slider->value();
    if (auto* bar = qobject_cast<QTabBar*>(control))
        return bar->currentIndex();
    return QVariant();
}

// The first shown, enabled control of a kind under root (root itself too).
template <typename T>
T* shownControl(QWidget* root)
{
    if (!root)
        return nullptr;
    if (auto* self = qobject_cast<T*>(root); self && self->isVisible() && self->isEnabled())
        return self;
    for (T* c : root->findChildren<T*>())
        if (c->isVisible() && c->isEnabled() && c->width() > 8 && c->height() > 8)
            return c;
    return nullptr;
}

// A video layer on the live stack, the inspector showing its panel.
IEffect* liveVideoLayer(std::vector<IEffect*>& prototypes)
{
    if (!effectRegistry().pluginByLegacyRType(99))
        effectRegistry().scanDirectory(QStringLiteral(EFFECTS_DIR));
    Effectsform* panel = g_effectsform();
    IEffectPlugin* plugin = effectRegistry().pluginByLegacyRType(99);
    if (!panel || !plugin)
        return nullptr;
    if (!g_effectSet()->currentEffect() || g_effectSet()->currentEffect()->getRType() != 99) {
        auto* prototype = dynamic_cast<IEffect*>(plugin->create());
        if (!prototype)
            return nullptr;
        prototypes.push_back(prototype);
        panel->addEffectToLiveStack(prototype);
    }
    settle();
    return g_effectSet()->currentEffect();
}

// An Aurora layer of the Vududo Zev library, made anew (owned by the caller).
IEffect* newAurora()
{
    if (!effectRegistry().pluginByLegacyRType(99))
        effectRegistry().scanDirectory(QStringLiteral(EFFECTS_DIR));
    for (const EffectRegistry::Entry& entry : effectRegistry().entries()) {
        auto* object = dynamic_cast<QObject*>(entry.plugin);
        auto* presets = object ? qobject_cast<IEffectPresetPlugin*>(object) : nullptr;
        for (int i = 0; presets && i < presets->presetCount(); ++i) {
            // A preset is a list entry; the layer a user adds is its copy.
            std::unique_ptr<IEffectBase> made(presets->createPreset(i));
            auto* entryEffect = dynamic_cast<IEffect*>(made.get());
            if (IEffect* layer = entryEffect ? entryEffect->cloneNewObj() : nullptr) {
                entryEffect->copyCommonSettingsTo(layer);
                return layer;
            }
        }
    }
    return nullptr;
}

} // namespace

// The wheel rule holds in every window the program opens, not only in the
// middle column: a wheel step over an unfocused value control of each
// window changes nothing and gives it no focus (the step scrolls the
// window's scrolled area where it has one).
TEST(MainWindowScreens, WheelOverEveryWindowLeavesUnfocusedControls)
{
    ensureTopLevel();
    topLevel()->switchLanguage(1);
    MainWindow window(quietOptions());
    ASSERT_TRUE(showQuietly(window));
    std::vector<IEffect*> prototypes;
    AppSettingsDialog settings;
    ScheduleDateDialog dateDialog(ScheduleDate(QDate(2026, 6, 1)), true, &window);
    dateDialog.setModal(false);
    AiEffectDialog ai(nullptr);
    std::unique_ptr<IEffect> aurora(newAurora());
    auto trigger = [&window](const char* action) {
        if (auto* a = window.findChild<QAction*>(QString::fromLatin1(action)))
            a->trigger();
        settle();
    };
    struct WheelCase
    {
        const char* what;
        std::function<QWidget*()> control; // opens its window; null when it cannot
    };
    const std::vector<WheelCase> cases = {
        {"inspector: video layer's box",
         [&] {
             IEffect* layer = liveVideoLayer(prototypes);
             return layer ? static_cast<QWidget*>(shownControl<QComboBox>(layer->TabWidgetUI())) : nullptr;
         }},
        {"inspector: video layer's slider",
         [&] {
             IEffect* layer = liveVideoLayer(prototypes);
             return layer ? static_cast<QWidget*>(shownControl<QSlider>(layer->TabWidgetUI())) : nullptr;
         }},
        {"inspector: Aurora's background box",
         [&]() -> QWidget* {
             if (!aurora || !aurora->TabWidgetUI())
                 return nullptr;
             QWidget* panel = aurora->TabWidgetUI();
             panel->resize(460, 600);
             panel->show();
             return panel->findChild<QComboBox*>(QStringLiteral("auroraBackgroundBox"));
         }},
        {"Map Settings' slider",
         [&]() -> QWidget* {
             IEffect* layer = liveVideoLayer(prototypes);
             if (!layer || !IEffect::mapDialogOpener())
                 return nullptr;
             IEffect::mapDialogOpener()(layer);
             settle();
             if (!layer->mapDialog)
                 return nullptr;
             layer->mapDialog->show();
             settle();
             return shownControl<QSlider>(layer->mapDialog);
         }},
        {"Settings' box",
         [&]() -> QWidget* {
             settings.show();
             settle();
             return shownControl<QComboBox>(&settings);
         }},
        {"layout window's side panel",
         [&]() -> QWidget* {
             trigger("action_MapLayout");
             MapLayout* layout = g_mapLayout();
             if (!layout || layout->itemsById.isEmpty())
                 return nullptr;
             layout->selectFixturesByIds({layout->itemsById.firstKey()});
             settle();
             return shownControl<QAbstractSpinBox>(layout->fixturePanel);
         }},
        {"music window's track tab bar",
         [&]() -> QWidget* {
             trigger("action_MusicEffects");
             Music* music = g_musicWindow();
             return music && music->trackTabs ? music->trackTabs->tabBar() : nullptr;
         }},
        {"Device Manager's Send Interval",
         [&]() -> QWidget* {
             trigger("action_DeviceManager");
             return deviceManager() ? deviceManager()->findChild<QSpinBox*>(QStringLiteral("spinBox_FrameInterval"))
                                    : nullptr;
         }},
        {"Global Brightness",
         [&]() -> QWidget* {
             auto* control = window.findChild<CSliderSpinbox*>(QStringLiteral("globalBrightness"));
             return control ? shownControl<QSlider>(control) : nullptr;
         }},
        {"Date and Time dialog's mode box",
         [&]() -> QWidget* {
             dateDialog.show();
             settle();
             return shownControl<QComboBox>(&dateDialog);
         }},
        {"Date and Time dialog's date box",
         [&]() -> QWidget* {
             dateDialog.show();
             auto* mode = dateDialog.findChild<QComboBox*>();
             if (mode)
                 mode->setCurrentIndex(mode->findData(int(DateRange)));
             settle();
             return shownControl<QDateEdit>(&dateDialog);
         }},
        {"AI dialog's type box",
         [&]() -> QWidget* {
             ai.show();
             settle();
             return ai.typeBox();
         }},
    };
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* control = c.control();
        ASSERT_NE(control, nullptr);
        QWidget* top = control->window();
        top->show();
        top->raise();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
        QApplication::setActiveWindow(top);
        top->setFocus();
        settle();
        for (QWidget* p = control->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p))
                area->ensureWidgetVisible(control, 0, 0);
        settle();
        ASSERT_FALSE(control->hasFocus());
        const QVariant before = valueOf(control);
        ASSERT_TRUE(before.isValid());
        for (int dy : {-120, 120, -120}) {
            for (QWidget* p = control->parentWidget(); p; p = p->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(p))
                    area->ensureWidgetVisible(control, 0, 0);
            settle();
            ASSERT_EQ(wheelOver(control, dy).toStdString(), "");
            settle();
            EXPECT_EQ(valueOf(control), before) << "a wheel step of " << dy << " changed an unfocused control";
            EXPECT_FALSE(control->hasFocus()) << "the wheel gave the control the focus";
        }
        auto intoView = [control] {
            for (QWidget* p = control->parentWidget(); p; p = p->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(p))
                    area->ensureWidgetVisible(control, 0, 0);
            settle();
        };
        // Focus its window gave it (opening, activation) or code set is not
        // the user's: the control still leaves the wheel alone.
        for (Qt::FocusReason given : {Qt::ActiveWindowFocusReason, Qt::OtherFocusReason}) {
            top->setFocus();
            control->setFocus(given);
            // The inspector gives focus that comes with the activation to its
            // area unless it is the field the user chose.
            auto* area = top->findChild<QScrollArea*>(QStringLiteral("inspectorScrollArea"));
            const bool toInspectorArea = given == Qt::ActiveWindowFocusReason && area && area->isAncestorOf(control);
            if (toInspectorArea) {
                ASSERT_TRUE(area->hasFocus());
            } else {
                ASSERT_TRUE(control->hasFocus());
            }
            for (int dy : {-120, 120}) {
                intoView();
                ASSERT_EQ(wheelOver(control, dy).toStdString(), "");
                settle();
                EXPECT_EQ(valueOf(control), before) << "focused by its window (" << int(given) << "), it took the wheel";
            }
        }
        // Clicked or tabbed into, it takes the wheel (and gives the step back);
        // a slider with nowhere to go (a video's Start without a file) has
        // nothing to take.
        auto* slider = qobject_cast<QAbstractSlider*>(control);
        for (Qt::FocusReason user : {Qt::MouseFocusReason, Qt::TabFocusReason}) {
            if (slider && slider->minimum() == slider->maximum())
                break;
            top->setFocus();
            control->setFocus(user);
            ASSERT_TRUE(control->hasFocus());
            int dy = -120;
            intoView();
            ASSERT_EQ(wheelOver(control, dy).toStdString(), "");
            settle();
            if (valueOf(control) == before) {
                dy = 120;
                intoView();
                ASSERT_EQ(wheelOver(control, dy).toStdString(), "");
                settle();
            }
            EXPECT_NE(valueOf(control), before) << "focused by the user (" << int(user) << "), it left the wheel";
            intoView();
            ASSERT_EQ(wheelOver(control, -dy).toStdString(), "");
            settle();
        }
        top->setFocus();
    }
    dateDialog.hide();
    ai.hide();
    settings.hide();
    if (g_mapLayout())
        g_mapLayout()->hide();
    if (deviceManager())
        deviceManager()->hide();
    if (Music* music = g_musicWindow())
        music->hide();
    aurora.reset();
    window.close();
    for (IEffect* e : prototypes)
        delete e;
    effectsAppClosing() = false;
}

// A dialog gives its first control the focus when it opens; the user did
// not, so a wheel step over that control while the pointer passes changes
// nothing (the Date and Time dialog's mode turned Manual into Daily).
TEST(MainWindowScreens, OpeningAWindowLeavesItsFirstControlToTheUser)
{
    ensureTopLevel();
    topLevel()->switchLanguage(1);
    MainWindow window(quietOptions());
    ASSERT_TRUE(showQuietly(window));
    struct OpenCase
    {
        const char* what;
        std::function<QWidget*()> open; // the window, shown
    };
    std::unique_ptr<ScheduleDateDialog> dateDialog;
    std::unique_ptr<AppSettingsDialog> settings;
    std::unique_ptr<AiEffectDialog> ai;
    const std::vector<OpenCase> cases = {
        {"Date and Time dialog",
         [&]() -> QWidget* {
             dateDialog = std::make_unique<ScheduleDateDialog>(ScheduleDate(QDate(2026, 6, 1)), true, &window);
             dateDialog->setModal(false);
             dateDialog->show();
             return dateDialog.get();
         }},
        {"Application Settings",
         [&]() -> QWidget* {
             settings = std::make_unique<AppSettingsDialog>();
             settings->show();
             return settings.get();
         }},
        {"AI dialog",
         [&]() -> QWidget* {
             ai = std::make_unique<AiEffectDialog>(nullptr);
             ai->show();
             return ai.get();
         }},
        {"Device Manager",
         [&]() -> QWidget* {
             if (auto* a = window.findChild<QAction*>(QStringLiteral("action_DeviceManager")))
                 a->trigger();
             return deviceManager();
         }},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* top = c.open();
        ASSERT_NE(top, nullptr);
        top->raise();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
        QApplication::setActiveWindow(top);
        settle();
        // The control the window focused on opening, as a user finds it.
        QWidget* control = QApplication::focusWidget();
        while (control && !lumensdk::isWheelValueControl(control) && control != top)
            control = control->parentWidget();
        if (!control || control == top) {
            // Focus on something else: the first value control, focused the
            // way the window does it on opening.
            control = shownControl<QComboBox>(top);
            if (!control)
                control = shownControl<QTabBar>(top);
            ASSERT_NE(control, nullptr);
            control->setFocus(Qt::ActiveWindowFocusReason);
        }
        ASSERT_TRUE(control->hasFocus());
        const QVariant before = valueOf(control);
        for (int dy : {-120, 120, -120}) {
            ASSERT_EQ(wheelOver(control, dy).toStdString(), "");
            settle();
            EXPECT_EQ(valueOf(control), before) << "focused by its window's opening, it took a wheel step of " << dy;
        }
        top->hide();
    }
    window.close();
    effectsAppClosing() = false;
}

// A language switch reaches the windows that are open: each shows its texts
// in the new language at once, both ways, and the music window keeps the
// theme's look.
TEST(MainWindowScreens, LanguageSwitchReachesOpenWindows)
{
    ensureTopLevel();
    topLevel()->switchLanguage(1);
    MainWindow window(quietOptions());
    ASSERT_TRUE(showQuietly(window));
    std::vector<IEffect*> prototypes;
    IEffect* video = liveVideoLayer(prototypes);
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(IEffect::mapDialogOpener());
    IEffect::mapDialogOpener()(video);
    ASSERT_NE(video->mapDialog, nullptr);
    ControllerFileManagerDialog files;
    files.show();
    RgbSdUploadDialog upload;
    upload.show();
    std::unique_ptr<IEffect> aurora(newAurora());
    ASSERT_TRUE(aurora && aurora->TabWidgetUI());
    aurora->TabWidgetUI()->show();
    ControllerRecordDialog recording;
    recording.show();
    AiLayoutDialog aiLayout(g_mapLayout());
    aiLayout.show();
    AppSettingsDialog settings;
    settings.show();
    window.findChild<QAction*>(QStringLiteral("action_PreviewBenchmark"))->trigger();
    ASSERT_NE(window.previewBenchmarkDialog(), nullptr);
    auto* schedule = window.findChild<EffectScheduleListWidget*>();
    ASSERT_NE(schedule, nullptr);
    schedule->model()->addRow();
    window.findChild<QAction*>(QStringLiteral("action_MusicEffects"))->trigger();
    Music* music = g_musicWindow();
    ASSERT_NE(music, nullptr);
    settle();
    const QString musicSheet = music->styleSheet();
    ASSERT_FALSE(musicSheet.isEmpty());

    auto groupTitles = [](QWidget* root) {
        QStringList out;
        for (QGroupBox* g : root->findChildren<QGroupBox*>())
            out << g->title();
        return out.join(QLatin1Char('|'));
    };
    auto labels = [](QWidget* root) {
        QStringList out;
        for (QLabel* l : root->findChildren<QLabel*>())
            if (!l->text().isEmpty())
                out << l->text();
        return out.join(QLatin1Char('|'));
    };
    struct Seen
    {
        const char* what;
        std::function<QString()> text;
        const char* zh; // a text it shows in Chinese
        const char* en; // the same in English
    };
    const std::vector<Seen> rows = {
        {"Map Settings' groups", [&] { return groupTitles(video->mapDialog); }, "旋转(度)", "Rotation"},
        {"Map Settings' buttons",
         [&] {
             QStringList out;
             for (QPushButton* b : video->mapDialog->findChildren<QPushButton*>())
                 out << b->text();
             return out.join(QLatin1Char('|'));
         },
         "关闭", "Close"},
        {"File Manager's detail labels", [&] { return labels(&files); }, "修改时间", "Modified"},
        {"Upload RGB's status", [&] { return upload.statusLabel()->text(); }, "就绪", "Ready"},
        {"Aurora's background box",
         [&] {
             auto* box = aurora->TabWidgetUI()->findChild<QComboBox*>(QStringLiteral("auroraBackgroundBox"));
             return box ? box->itemText(1) : QString();
         },
         "深空", "Deep Space"},
        {"File Manager's local caption", [&] { return labels(&files); }, "本地 RGB 文件", "Local RGB Files"},
        {"File Manager's status", [&] { return files.statusLabel()->text(); }, "点击“搜索设备”发现控制器。",
         "Click Search Devices to discover controllers."},
        {"Upload RGB's file hint", [&] { return labels(&upload); },
         "尚未选择 RGB 文件。文件名必须是 001.rgb 到 032.rgb。",
         "No RGB files selected. File names must be 001.rgb to 032.rgb."},
        {"Controller Recording's status", [&] { return recording.statusLabel()->text(); },
         "点击“搜索设备”发现控制器。", "Click Search Devices to discover controllers."},
        {"AI Layout's check box", [&] { return aiLayout.clearBox()->text(); }, "生成前清空现有布局",
         "Clear the layout before generating"},
        {"Preview Benchmark's headline",
         [&] {
             auto* headline = window.previewBenchmarkDialog()->findChild<QLabel*>(
                 QStringLiteral("previewBenchmarkSummary"));
             return headline ? headline->text() : QString();
         },
         "3D 预览适用于最多 — 个像素！", "3D preview supports up to — pixels!"},
        {"Schedule's Date cell",
         [&] {
             auto* table = schedule->findChild<QTableView*>();
             return table ? table->model()->index(0, ScheduleTableModel::DateColumn).data().toString() : QString();
         },
         "手动", "Manual"},
        {"Settings' Language box",
         [&] {
             auto* box = settings.findChild<QComboBox*>(QStringLiteral("appSettingsLanguageCombo"));
             return box ? box->currentText() : QString();
         },
         "简体中文", "English"},
    };
    for (int language : {2, 1}) {
        SCOPED_TRACE(language == 1 ? "to Chinese" : "to English");
        topLevel()->switchLanguage(language);
        settle();
        for (const Seen& row : rows) {
            SCOPED_TRACE(row.what);
            const QString shown = row.text();
            const QString want = QString::fromUtf8(language == 1 ? row.zh : row.en);
            const QString old = QString::fromUtf8(language == 1 ? row.en : row.zh);
            EXPECT_TRUE(shown.split(QLatin1Char('|')).contains(want)) << shown.toStdString();
            EXPECT_FALSE(shown.split(QLatin1Char('|')).contains(old)) << shown.toStdString();
        }
        EXPECT_EQ(music->styleSheet(), musicSheet) << "the music window lost its theme";
    }
    music->hide();
    video->mapDialog->hide();
    window.previewBenchmarkDialog()->hide();
    schedule->model()->clearRows();
    aurora.reset();
    window.close();
    for (IEffect* e : prototypes)
        delete e;
    effectsAppClosing() = false;
}

namespace {

// How far the most different colour within box of w stands out from the
// commonest one there (the background), as w's window shows it now (with
// whatever its parents paint behind it).
double contrastIn(QWidget* w, QRect box)
{
    QWidget* top = w->window();
    const QImage shot = top->grab(QRect(w->mapTo(top, box.topLeft()), box.size())).toImage();
    QHash<QRgb, int> count;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ++count[shot.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    double best = 1.0;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        best = std::max(best, testing_env::contrastRatio(it.key(), background));
    return best;
}

// The text field of a spin, date or time box.
QRect textFieldOf(QAbstractSpinBox* box)
{
    QLineEdit* edit = box->findChild<QLineEdit*>();
    return edit ? edit->geometry() : box->rect();
}

} // namespace

// Controls users could not read, in every theme: the Date and Time dialog's
// boxes once enabled, the layer tabs' close buttons, AI Layout's check box
// and the AI layer panel's description (at least 3 : 1 against what is
// behind them).
TEST(MainWindowScreens, ReportedControlsAreReadableInEveryTheme)
{
    ensureTopLevel();
    MainWindow window(quietOptions());
    ASSERT_TRUE(showQuietly(window));
    std::vector<IEffect*> prototypes;
    ASSERT_NE(liveVideoLayer(prototypes), nullptr);
    MapRender* stack = g_effectSet()->render();
    ASSERT_NE(stack, nullptr);
    ScheduleDateDialog dateDialog(ScheduleDate(QDate(2026, 6, 1)), true, &window);
    dateDialog.setModal(false);
    auto* mode = dateDialog.findChild<QComboBox*>();
    ASSERT_NE(mode, nullptr);
    AiLayoutDialog aiLayout(g_mapLayout());
    std::unique_ptr<AiDynamicEffect> aiLayer(new AiDynamicEffect(AiEffectSpec::defaultSpec(), QString(), QString()));
    QWidget* aiPanel = aiLayer->TabWidgetUI();
    ASSERT_NE(aiPanel, nullptr);
    aiPanel->resize(360, 600);

    struct Readable
    {
        const char* what;
        std::function<double()> contrast;
    };
    auto dateBoxes = [&](int scheduleMode) {
        return [&, scheduleMode] {
            mode->setCurrentIndex(mode->findData(scheduleMode));
            dateDialog.show();
            settle();
            double worst = 21.0;
            int enabled = 0;
            for (QAbstractSpinBox* box : dateDialog.findChildren<QAbstractSpinBox*>()) {
                if (!box->isEnabled())
                    continue;
                ++enabled;
                worst = std::min(worst, contrastIn(box, textFieldOf(box)));
            }
            return enabled > 0 ? worst : 0.0;
        };
    };
    const std::vector<Readable> rows = {
        {"Date and Time dialog's time box (Daily)", dateBoxes(Daily)},
        {"Date and Time dialog's dates and time (Date range)", dateBoxes(DateRange)},
        {"layer tab's close button",
         [&] {
             QWidget* close = stack->tabBar()->tabButton(0, QTabBar::RightSide);
             return close && close->isVisible() ? contrastIn(close, close->rect()) : 0.0;
         }},
        {"AI Layout's check box",
         [&] {
             aiLayout.show();
             settle();
             QCheckBox* box = aiLayout.clearBox();
             QStyleOptionButton option;
             option.initFrom(box);
             option.text = box->text();
             return contrastIn(box, box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box));
         }},
        {"AI layer panel's description",
         [&] {
             aiPanel->show();
             settle();
             return contrastIn(aiLayer->infoLabel(), aiLayer->infoLabel()->contentsRect());
         }},
    };
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    for (const QString& theme : ThemeManager::themeIds()) {
        SCOPED_TRACE(theme.toStdString());
        ASSERT_TRUE(ThemeManager::applyTheme(theme, false));
        settle();
        for (const Readable& row : rows) {
            SCOPED_TRACE(row.what);
            EXPECT_GE(row.contrast(), 3.0);
        }
        mode->setCurrentIndex(mode->findData(int(DateRange)));
        settle();
        dateDialog.grab().save(folder + QStringLiteral("/date_dialog_%1.png").arg(theme));
        aiLayout.grab().save(folder + QStringLiteral("/ai_layout_%1.png").arg(theme));
        aiPanel->grab().save(folder + QStringLiteral("/ai_layer_panel_%1.png").arg(theme));
        stack->grab().save(folder + QStringLiteral("/layer_tabs_%1.png").arg(theme));
    }
    ThemeManager::applyTheme(ThemeManager::defaultThemeId(), false);
    dateDialog.hide();
    aiLayout.hide();
    aiLayer.reset();
    window.close();
    for (IEffect* e : prototypes)
        delete e;
    effectsAppClosing() = false;
}

// On a laptop screen the inspector scrolls an effect panel that is taller
// than its room: every row keeps the height it needs, so no two number
// boxes or sliders overlap. Every effect kind of the libraries, in the
// inspector as a user adds it.
TEST(MainWindowScreens, EffectPanelsScrollOnASmallScreen)
{
    ensureTopLevel();
    topLevel()->switchLanguage(1);
    MainWindow window(quietOptions());
    silence(window);
    window.openInitialProject(QString());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    if (!effectRegistry().pluginByLegacyRType(99))
        effectRegistry().scanDirectory(QStringLiteral(EFFECTS_DIR));
    Effectsform* panel = g_effectsform();
    ASSERT_NE(panel, nullptr);
    MapRender* stack = panel->defaultRender();
    auto* area = window.findChild<QScrollArea*>(QStringLiteral("inspectorScrollArea"));
    ASSERT_NE(area, nullptr);
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    int checked = 0;
    QStringList squeezed;
    for (const EffectRegistry::Entry& entry : effectRegistry().entries()) {
        IEffectBase* made = entry.plugin ? entry.plugin->create() : nullptr;
        auto* prototype = dynamic_cast<IEffect*>(made);
        if (!prototype) {
            delete made;
            continue;
        }
        std::unique_ptr<IEffect> owned(prototype);
        if (!panel->addEffectToLiveStack(prototype))
            continue;
        settle();
        QWidget* page = stack->currentWidget();
        ASSERT_NE(page, nullptr);
        ++checked;
        // Rows as the layout placed them, in the panel's own coordinates.
        QList<QWidget*> rows;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(page) || w->window() != page->window())
                continue;
            if (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w)
                || (qobject_cast<QSlider*>(w) && !qobject_cast<QScrollBar*>(w)))
                rows << w;
        }
        for (int i = 0; i < rows.size(); ++i) {
            const QRect a(rows[i]->mapTo(page, QPoint(0, 0)), rows[i]->size());
            for (int j = i + 1; j < rows.size(); ++j) {
                const QRect b(rows[j]->mapTo(page, QPoint(0, 0)), rows[j]->size());
                if (a.intersects(b) && !rows[i]->isAncestorOf(rows[j]) && !rows[j]->isAncestorOf(rows[i]))
                    squeezed << QStringLiteral("%1: a %2 overlaps a %3")
                                    .arg(entry.displayName, QString::fromLatin1(rows[i]->metaObject()->className()),
                                         QString::fromLatin1(rows[j]->metaObject()->className()));
            }
        }
        if (checked <= 3 || entry.legacyRType == 99)
            window.grab().save(folder + QStringLiteral("/panel_small_%1.png").arg(entry.legacyRType));
        emit stack->tabCloseRequested(stack->count() - 1);
        settle();
    }
    EXPECT_GT(checked, 0);
    EXPECT_TRUE(squeezed.isEmpty()) << squeezed.join(QLatin1Char('\n')).toStdString();
    window.close();
    effectsAppClosing() = false;
}

// Map Settings opened for the first time in the program, on a 1366 x 768
// screen: it fits, and its rows keep the height they need (squeezed, the
// Mapping group's sliders drew their handles over the number boxes and cut
// the Reset buttons); where the height runs out its columns scroll.
TEST(MainWindowScreens, MapSettingsKeepsItsRowsOnASmallScreen)
{
    ensureTopLevel();
    topLevel()->switchLanguage(1);
    MainWindow window(quietOptions());
    silence(window);
    window.openInitialProject(QString());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::vector<IEffect*> prototypes;
    IEffect* layer = liveVideoLayer(prototypes);
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(IEffect::mapDialogOpener());
    IEffect::mapDialogOpener()(layer);
    QDialog* dialog = layer->mapDialog;
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    for (const char* when : {"as first shown", "once settled"}) {
        SCOPED_TRACE(when);
        if (std::string(when) == "once settled") {
            QTest::qWait(150);
            settle();
        }
        expectFits(dialog, QStringLiteral("Map Settings"));
        QStringList squeezed;
        QList<QWidget*> rows;
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(dialog))
                continue;
            if (auto* row = qobject_cast<CSliderSpinbox*>(w); row && row->height() < row->minimumSizeHint().height())
                squeezed << QStringLiteral("%1 is %2 high, needs %3")
                                .arg(row->objectName())
                                .arg(row->height())
                                .arg(row->minimumSizeHint().height());
            if (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QPushButton*>(w)
                || (qobject_cast<QSlider*>(w) && !qobject_cast<QScrollBar*>(w)))
                rows << w;
        }
        for (int i = 0; i < rows.size(); ++i) {
            // What can be seen of each (a scrolled column hides some rows).
            const QRect a = rows[i]->visibleRegion().boundingRect().translated(rows[i]->mapTo(dialog, QPoint(0, 0)));
            for (int j = i + 1; j < rows.size(); ++j) {
                const QRect b =
                    rows[j]->visibleRegion().boundingRect().translated(rows[j]->mapTo(dialog, QPoint(0, 0)));
                if (a.intersects(b) && !rows[i]->isAncestorOf(rows[j]) && !rows[j]->isAncestorOf(rows[i]))
                    squeezed << QStringLiteral("a %1 overlaps a %2")
                                    .arg(QString::fromLatin1(rows[i]->metaObject()->className()),
                                         QString::fromLatin1(rows[j]->metaObject()->className()));
            }
        }
        EXPECT_TRUE(squeezed.isEmpty()) << dialog->width() << 'x' << dialog->height() << '\n'
                                        << squeezed.join(QLatin1Char('\n')).toStdString();
    }
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    dialog->grab().save(folder + QStringLiteral("/map_settings_small_first.png"));
    dialog->hide();
    window.close();
    for (IEffect* e : prototypes)
        delete e;
    effectsAppClosing() = false;
}

// The About window opened for the first time shows whole: its rounded
// outline is as large as the window, not the strip a window has before its
// first show. Pictures of it in both languages.
TEST(MainWindowScreens, AboutWindowShowsWholeWhenFirstOpened)
{
    ensureTopLevel();
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    for (int language : {1, 2}) {
        SCOPED_TRACE(language == 1 ? "zh" : "en");
        topLevel()->switchLanguage(language);
        MainWindow window(quietOptions());
        ASSERT_TRUE(showQuietly(window));
        auto* about = window.findChild<QAction*>(QStringLiteral("action_versions"));
        ASSERT_NE(about, nullptr);
        ASSERT_EQ(window.aboutDialog(), nullptr);
        about->trigger();
        QWidget* dialog = window.aboutDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        EXPECT_GE(dialog->height(), dialog->minimumSizeHint().height());
        const QRegion mask = dialog->mask();
        EXPECT_TRUE(mask.isEmpty() || mask.boundingRect() == dialog->rect())
            << "the window shows " << mask.boundingRect().width() << 'x' << mask.boundingRect().height() << " of "
            << dialog->width() << 'x' << dialog->height();
        // What the screen shows where the window is.
        const QImage shot = dialog->screen()->grabWindow(0, dialog->x(), dialog->y(), dialog->width(),
                                                         dialog->height()).toImage();
        EXPECT_TRUE(shot.save(folder + QStringLiteral("/about_%1.png").arg(language == 1 ? "zh" : "en")));
        dialog->close();
        window.close();
        effectsAppClosing() = false;
    }
    topLevel()->switchLanguage(1);
}

namespace {

// The commonest colour in a picture (what stands behind a text) and how far
// the most different colour in it stands out from that.
double contrastInShot(const QImage& shot)
{
    QHash<QRgb, int> count;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ++count[shot.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    int most = -1;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    double best = 1.0;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        best = std::max(best, testing_env::contrastRatio(it.key(), background));
    return best;
}

// The text a widget shows and the box it is drawn in (empty when it shows
// none a user reads: disabled controls, pictures, icon-only buttons).
QString shownTextBox(QWidget* w, QRect* box)
{
    if (!w->isEnabled())
        return QString();
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().trimmed().isEmpty() || label->textFormat() == Qt::RichText)
            return QString();
        *box = label->contentsRect();
        return label->text();
    }
    if (auto* check = qobject_cast<QCheckBox*>(w)) {
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        *box = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
        return check->text();
    }
    if (auto* radio = qobject_cast<QRadioButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(radio);
        option.text = radio->text();
        *box = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
        return radio->text();
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        *box = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        return button->text();
    }
    if (auto* tool = qobject_cast<QToolButton*>(w)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly || tool->autoRaise())
            return QString();
        *box = tool->rect().adjusted(2, 2, -2, -2);
        return tool->text();
    }
    return QString();
}

QString plainText(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text.simplified();
}

// The texts a widget draws beyond a label's or a button's, each in its box
// in the widget's coordinates: a group box's title (a theme may colour it
// with the accent), the texts of an item view's cells (a delegate or an
// item's own foreground colour) and a tab bar's tab texts (a tab may carry
// a colour of its own).
QList<QPair<QRect, QString>> paintedTexts(QWidget* w)
{
    QList<QPair<QRect, QString>> out;
    if (!w->isEnabled())
        return out;
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
        if (group->title().trimmed().isEmpty())
            return out;
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.lineWidth = 1;
        option.textAlignment = group->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (group->isCheckable())
            option.subControls |= QStyle::SC_GroupBoxCheckBox;
        if (group->isFlat())
            option.features |= QStyleOptionFrame::Flat;
        const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        out << qMakePair(label, group->title());
        return out;
    }
    if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabEnabled(i) && tabs->isTabVisible(i) && !tabs->tabText(i).trimmed().isEmpty())
                out << qMakePair(tabs->tabRect(i).adjusted(3, 3, -3, -3), tabs->tabText(i));
        return out;
    }
    auto* view = qobject_cast<QAbstractItemView*>(w);
    if (!view || qobject_cast<QHeaderView*>(w) || !view->model())
        return out;
    QAbstractItemModel* model = view->model();
    const QRect room = view->viewport()->rect();
    const QPoint offset = view->viewport()->mapTo(view, QPoint(0, 0));
    for (int r = 0; r < std::min(model->rowCount(view->rootIndex()), 40); ++r)
        for (int c = 0; c < model->columnCount(view->rootIndex()); ++c) {
            const QModelIndex index = model->index(r, c, view->rootIndex());
            const QString text = index.data(Qt::DisplayRole).toString();
            // A cell under a widget of its own shows that widget, not its text.
            if (text.trimmed().isEmpty() || !(model->flags(index) & Qt::ItemIsEnabled) || view->indexWidget(index))
                continue;
            // Only cells shown whole: a row half scrolled out shows a strip.
            const QRect cell = view->visualRect(index).adjusted(1, 1, -1, -1);
            if (room.contains(cell) && cell.width() >= 4 && cell.height() >= 4)
                out << qMakePair(cell.translated(offset), text);
        }
    return out;
}

// The texts of a window, as it shows them now, that read at less than
// 4.5 : 1 against what is behind them.
QStringList unreadableTexts(QWidget* window)
{
    QStringList out;
    const QImage shot = window->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window)
            continue;
        QRect shownBox;
        QList<QPair<QRect, QString>> texts = paintedTexts(w);
        const QString shown = shownTextBox(w, &shownBox);
        if (!shown.isEmpty())
            texts << qMakePair(shownBox, shown);
        for (const auto& entry : texts) {
            const QRect box = entry.first;
            const QString text = plainText(entry.second);
            if (text.isEmpty() || box.width() < 4 || box.height() < 4)
                continue;
            // Only what can be seen of it now, and only a whole line of it (a
            // scroll area may show a strip of a label's padding).
            const QRect seen = w->visibleRegion().boundingRect() & box;
            if (seen.width() < 4 || seen.height() < std::min(box.height(), w->fontMetrics().height()))
                continue;
            const QRect inWindow(w->mapTo(window, seen.topLeft()), seen.size());
            const QImage part = shot.copy(QRect((inWindow.topLeft() * ratio), inWindow.size() * ratio));
            const double contrast = contrastInShot(part);
            if (contrast < 4.5)
                out << QStringLiteral("%1 \"%2\" %3:1").arg(QString::fromLatin1(w->metaObject()->className()), text.left(40))
                           .arg(contrast, 0, 'f', 2);
        }
    }
    return out;
}

// Whether a scroll area's page would fit whole in the area as it is now,
// at its least size, yet is laid out taller or wider than the area.
bool pageFitsButAsksForMore(QAbstractScrollArea* area)
{
    auto* scroll = qobject_cast<QScrollArea*>(area);
    QWidget* page = scroll ? scroll->widget() : nullptr;
    QLayout* layout = page ? page->layout() : nullptr;
    if (!layout || !scroll->widgetResizable())
        return false;
    const QSize room = scroll->viewport()->size();
    const QMargins margins = page->contentsMargins();
    const int width = room.width() - margins.left() - margins.right();
    const int least = (layout->hasHeightForWidth() ? layout->minimumHeightForWidth(width) : layout->minimumSize().height())
                    + margins.top() + margins.bottom();
    const bool fits = least <= room.height() && layout->minimumSize().width() + margins.left() + margins.right() <= room.width();
    return fits && (page->height() > room.height() || page->width() > room.width());
}

// A push or tool button's text against the box its style leaves it: empty
// when it shows whole, else what it has and needs. The contents box is
// inside the padding (a menu button's arrow sits in its own padding,
// outside the box); the first and last glyphs' bearings may reach two
// pixels into it unseen.
QString buttonTextCut(QAbstractButton* button, const QRect& box)
{
    const QString shown = plainText(button->text());
    int needs = button->fontMetrics().horizontalAdvance(shown);
    auto* tool = qobject_cast<QToolButton*>(button);
    if (!button->icon().isNull() && !(tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon))
        needs += button->iconSize().width() + 4;
    if (box.width() + 4 >= needs)
        return QString();
    return QStringLiteral("%1 \"%2\": %3 px for %4")
        .arg(QString::fromLatin1(button->metaObject()->className()), shown)
        .arg(box.width())
        .arg(needs);
}

// The button texts of a window, as it shows them now, that are cut: a
// button narrower than its text needs, a tab that shows less than its
// text, or a button that lies partly outside the window or beyond its
// parents where no scroll area moves it into sight.
QStringList cutTexts(QWidget* window)
{
    QStringList out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window)
            continue;
        if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                const QString text = plainText(tabs->tabText(i));
                if (text.isEmpty() || !tabs->isTabVisible(i))
                    continue;
                int needs = tabs->fontMetrics().horizontalAdvance(text);
                for (QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide})
                    if (QWidget* b = tabs->tabButton(i, side))
                        needs += b->width();
                if (!tabs->tabIcon(i).isNull())
                    needs += tabs->iconSize().width();
                if (tabs->tabRect(i).width() < needs)
                    out << QStringLiteral("tab \"%1\": %2 px for %3").arg(text).arg(tabs->tabRect(i).width()).arg(needs);
            }
            continue;
        }
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (!button)
            continue;
        QRect box;
        const QString text = plainText(shownTextBox(button, &box));
        if (text.isEmpty() && !button->isEnabled() && !button->text().isEmpty()) {
            // A disabled button's text is cut all the same.
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            box = qobject_cast<QPushButton*>(button)
                ? button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button)
                : QRect();
        }
        const QString shown = plainText(button->text());
        if (shown.isEmpty() || box.isEmpty())
            continue;
        if (qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button)) {
            const QString cut = buttonTextCut(button, box);
            if (!cut.isEmpty()) {
                out << cut;
                continue;
            }
        }
        // Cut by the window's edge or a parent. A scroll area excuses it
        // only when its page needs more room than the area has: a page that
        // would fit whole but asks for more hides its rows for nothing.
        if (button->visibleRegion().boundingRect() == button->rect())
            continue;
        QAbstractScrollArea* area = nullptr;
        for (QWidget* p = button->parentWidget(); p && p != window && !area; p = p->parentWidget())
            area = qobject_cast<QAbstractScrollArea*>(p);
        const QString where = pageFitsButAsksForMore(area) ? QStringLiteral("scrolled away in a page that has room for it")
                            : area                         ? QString()
                                                           : QStringLiteral("cut by the window");
        if (!where.isEmpty())
            out << QStringLiteral("%1 \"%2\": only %3 of %4 px high in sight, %5")
                       .arg(QString::fromLatin1(button->metaObject()->className()), shown)
                       .arg(button->visibleRegion().boundingRect().height())
                       .arg(button->height())
                       .arg(where);
    }
    return out;
}

// Checks a window as it shows now and with each other page of its tab
// widgets in front (a page behind a tab is as much a part of it).
void checkEveryPage(QWidget* window, const std::function<void(const QString&)>& check)
{
    check(QString());
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        if (!tabs->isVisible() || tabs->window() != window)
            continue;
        const int shown = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == shown || !tabs->isTabEnabled(i) || !tabs->isTabVisible(i))
                continue;
            tabs->setCurrentIndex(i);
            settle();
            check(QStringLiteral("_%1_%2").arg(tabs->objectName()).arg(i));
        }
        tabs->setCurrentIndex(shown);
        settle();
    }
}

} // namespace

// Every text of the main window and of every window its menus open reads
// at least 4.5 : 1 against what is behind it, and no button text is cut,
// in all three themes and both languages, on a 1366 x 768 screen.
TEST(MainWindowScreens, EveryWindowsTextsReadAndShowWholeOnASmallScreen)
{
    ensureTopLevel();
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    for (int language : {1, 2}) {
        SCOPED_TRACE(language == 1 ? "Chinese" : "English");
        topLevel()->switchLanguage(language);
        MainWindow window(quietOptions());
        ASSERT_TRUE(showQuietly(window, QSize()));
        // Five layers in the live stack, three of them effects with a title
        // (as the panel's list adds them) and a video layer: their tabs keep
        // their names.
        std::vector<IEffect*> prototypes;
        ASSERT_NE(liveVideoLayer(prototypes), nullptr);
        for (const EffectRegistry::Entry& entry : effectRegistry().entries()) {
            if (prototypes.size() >= 4 || entry.legacyRType == 99 || !entry.plugin)
                continue;
            auto* prototype = dynamic_cast<IEffect*>(entry.plugin->create());
            if (!prototype)
                continue;
            prototypes.push_back(prototype);
            if (prototype->effectTitle().trimmed().isEmpty() || !g_effectsform()->addEffectToLiveStack(prototype))
                prototypes.pop_back(), delete prototype;
        }
        settle();
        int named = 0;
        for (QTabBar* bar : g_effectSet()->findChildren<QTabBar*>())
            for (int i = 0; i < bar->count(); ++i)
                named += bar->isVisible() && !bar->tabText(i).trimmed().isEmpty();
        EXPECT_GE(named, 3) << "the layer tabs show no names to check";
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        closer.start(200);
        QList<QAction*> actions;
        for (QAction* top : window.findChild<QMenuBar*>()->actions())
            if (QMenu* menu = top->menu())
                collectActions(menu, &actions);
        const QStringList skipped = {QStringLiteral("action_Open"), QStringLiteral("action_Save"),
            QStringLiteral("action_SaveAs"), QStringLiteral("action_Exit"), QStringLiteral("action_Chinese"),
            QStringLiteral("action_English")};
        for (const QString& theme : ThemeManager::themeIds()) {
            SCOPED_TRACE(theme.toStdString());
            ASSERT_TRUE(ThemeManager::applyTheme(theme, false));
            settle();
            const QSize screen = QGuiApplication::primaryScreen()->size();
            const QString stem = folder + QStringLiteral("/texts_%1x%2_%3_%4_").arg(screen.width()).arg(screen.height())
                                              .arg(language == 1 ? "zh" : "en", theme);
            auto check = [&](QWidget* shown, const QString& what) {
                checkEveryPage(shown, [&](const QString& page) {
                    SCOPED_TRACE((what + page).toStdString());
                    const QStringList faint = unreadableTexts(shown);
                    EXPECT_TRUE(faint.isEmpty()) << faint.join(QStringLiteral("\n")).toStdString();
                    const QStringList cut = cutTexts(shown) + cutComboItems(shown);
                    EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("\n")).toStdString();
                    if (!faint.isEmpty() || !cut.isEmpty())
                        shown->grab().save(stem + what + page + QStringLiteral(".png"));
                });
            };
            check(&window, QStringLiteral("main"));
            for (QAction* action : actions) {
                // The DXF and music windows open from the tool bar; their
                // actions stay out of the menus.
                const bool toolBarWindow = action->objectName() == QLatin1String("action_DxfLayout")
                    || action->objectName() == QLatin1String("action_MusicEffects");
                if ((!action->isVisible() && !toolBarWindow) || !action->isEnabled()
                    || skipped.contains(action->objectName()))
                    continue;
                action->trigger();
                settle();
                for (QWidget* shown : QApplication::topLevelWidgets()) {
                    if (shown == &window || !shown->isVisible() || shown->windowType() == Qt::Popup
                        || shown->windowType() == Qt::ToolTip)
                        continue;
                    check(shown, action->objectName());
                    shown->hide();
                }
            }
        }
        ThemeManager::applyTheme(ThemeManager::defaultThemeId(), false);
        closer.stop();
        window.close();
        for (IEffect* e : prototypes)
            delete e;
        effectsAppClosing() = false;
    }
    topLevel()->switchLanguage(1);
}

namespace {

// Push and tool buttons of an effect panel whose text is wider than the
// contents box their style leaves them (measured as cutTexts does).
QStringList cutButtonTexts(QWidget* page)
{
    QStringList out;
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(page) || !button->isEnabled())
            continue;
        if (!qobject_cast<QPushButton*>(button) && !qobject_cast<QToolButton*>(button))
            continue;
        if (plainText(button->text()).isEmpty())
            continue;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QString cut
            = buttonTextCut(button, button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button));
        if (!cut.isEmpty())
            out << cut;
    }
    return out;
}

} // namespace

// Every effect kind's panel in the inspector at 1366 x 768: in both languages
// no button shows its text cut (the music layer's transport row once showed
// "·" for "|‹" and "ɔo" for "Loop"), and after each theme switch no panel's
// own style sheets keep another theme's accent (the colour-scroll panel kept
// the previous theme's title tag and direction buttons).
TEST(MainWindowScreens, EffectPanelsShowWholeAndFollowTheThemeOnASmallScreen)
{
    ensureTopLevel();
    topLevel()->switchLanguage(1);
    MainWindow window(quietOptions());
    ASSERT_TRUE(showQuietly(window, QSize(1366, 768)));
    if (!effectRegistry().pluginByLegacyRType(99))
        effectRegistry().scanDirectory(QStringLiteral(EFFECTS_DIR));
    Effectsform* panel = g_effectsform();
    ASSERT_NE(panel, nullptr);
    MapRender* stack = panel->defaultRender();
    std::vector<std::unique_ptr<IEffect>> prototypes;
    for (const EffectRegistry::Entry& entry : effectRegistry().entries()) {
        IEffectBase* made = entry.plugin ? entry.plugin->create() : nullptr;
        if (auto* prototype = dynamic_cast<IEffect*>(made))
            prototypes.emplace_back(prototype);
        else
            delete made;
    }
    ASSERT_FALSE(prototypes.empty());
    QStringList cut;
    QStringList stale;
    int checked = 0;
    // The stack holds ten layers: the kinds go through it ten at a time.
    for (size_t next = 0; next < prototypes.size();) {
        // A layer is refused while the engine is busy adding the one before.
        auto add = [&](IEffect* prototype) {
            // Bounded by tries, not by time: a busy machine only takes longer.
            for (int tries = 0; tries < 600 && stack->count() < 10; ++tries) {
                if (panel->addEffectToLiveStack(prototype))
                    return true;
                QTest::qWait(50);
            }
            return false;
        };
        while (next < prototypes.size() && add(prototypes[next].get())) {
            ++next;
            settle();
        }
        ASSERT_GT(stack->count(), 0);
        checked += stack->count();
        for (int language : {1, 2}) {
            topLevel()->switchLanguage(language);
            settle();
            for (int i = 0; i < stack->count(); ++i) {
                stack->setCurrentIndex(i);
                settle();
                QWidget* page = stack->currentWidget();
                // Closed groups too: their buttons show when the group opens.
                for (QGroupBox* group : page->findChildren<QGroupBox*>())
                    group->show();
                settle();
                for (const QString& c : cutButtonTexts(page))
                    cut << QStringLiteral("%1 (%2): %3").arg(stack->tabText(i)).arg(language).arg(c);
            }
        }
        for (const QString& theme : ThemeManager::themeIds()) {
            ASSERT_TRUE(ThemeManager::applyTheme(theme, false));
            settle();
            const QString accent = ThemeManager::paletteFor(theme).accent.toLower();
            for (int i = 0; i < stack->layerCount(); ++i) {
                IEffect* layer = stack->layerAt(i);
                QWidget* page = layer ? layer->TabWidgetUI() : nullptr;
                if (!page)
                    continue;
                QString sheets;
                for (QWidget* w : page->findChildren<QWidget*>())
                    sheets += w->styleSheet().toLower();
                for (const QString& other : ThemeManager::themeIds()) {
                    const QString old = ThemeManager::paletteFor(other).accent.toLower();
                    if (other != theme && old != accent && sheets.contains(old))
                        stale << QStringLiteral("%1 in %2 keeps %3's accent %4")
                                     .arg(layer->effectTitle(), theme, other, old);
                }
            }
        }
        ThemeManager::applyTheme(ThemeManager::defaultThemeId(), false);
        topLevel()->switchLanguage(1);
        while (stack->count() > 0) {
            const int before = stack->count();
            emit stack->tabCloseRequested(before - 1);
            settle();
            ASSERT_LT(stack->count(), before);
        }
    }
    EXPECT_EQ(checked, int(prototypes.size()));
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(stale.isEmpty()) << stale.join(QLatin1Char('\n')).toStdString();
    ThemeManager::applyTheme(ThemeManager::defaultThemeId(), false);
    topLevel()->switchLanguage(1);
    window.close();
    effectsAppClosing() = false;
}

namespace {

// The contrast of the text in a cell of an item view as the view shows it.
double cellContrast(QAbstractItemView* view, const QModelIndex& index)
{
    const QRect cell = view->visualRect(index).adjusted(1, 1, -1, -1);
    return contrastIn(view->viewport(), cell);
}

} // namespace

// Text drawn in the theme's accent reads at 4.5 : 1 in every theme: the
// Device Manager's group titles and its rows (active, selected, idle), the
// Preview Benchmark's pass and fail marks (selected or not), the timeline's
// item numbers on their bars (every shade, one selected), and the scroll
// buttons of the inspector's layer tabs show their arrows (3 : 1).
TEST(MainWindowScreens, AccentTextReadsInEveryTheme)
{
    ensureTopLevel();
    topLevel()->switchLanguage(2);
    MainWindow window(quietOptions());
    ASSERT_TRUE(showQuietly(window));

    window.findChild<QAction*>(QStringLiteral("action_DeviceManager"))->trigger();
    settle();
    DeviceManager* devices = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<DeviceManager*>(w))
            devices = d;
    ASSERT_NE(devices, nullptr);
    ArtNetDevice holder;
    for (const char* name : {"Active", "Picked", "Idle", "Idle picked"}) {
        ArtNetDevice d;
        d.name = QString::fromLatin1(name);
        d.count = QStringLiteral("1");
        d.universes = QString::number(holder.devices.size() + 1);
        d.ip = QStringLiteral("127.0.0.%1").arg(holder.devices.size() + 1);
        d.mac = QStringLiteral("00:00:00:00:00:0%1").arg(holder.devices.size() + 1);
        holder.devices.append(d);
    }
    devices->replaceArtNetRows(holder);
    QStandardItemModel* rows = devices->artNetItemModel();
    ASSERT_EQ(rows->rowCount(), 4);

    window.findChild<QAction*>(QStringLiteral("action_PreviewBenchmark"))->trigger();
    settle();
    PreviewBenchmarkDialog* benchmark = window.previewBenchmarkDialog();
    ASSERT_NE(benchmark, nullptr);
    for (bool passed : {true, false}) {
        PreviewBenchmarkLogRow row;
        row.passed = passed;
        row.cubeSide = 4;
        row.text = QStringLiteral("4×4×4 · 64 px");
        emit window.previewBenchmarkRunner()->logRowAdded(row);
    }
    QTableWidget* log = benchmark->logTable();
    ASSERT_EQ(log->rowCount(), 2);

    window.findChild<QAction*>(QStringLiteral("action_MusicEffects"))->trigger();
    Music* music = g_musicWindow();
    ASSERT_NE(music, nullptr);
    music->resize(1100, 700);
    settle();
    const int track = music->currentTrack();
    EffectDataManager* items = musicTracks()->value(track);
    ASSERT_NE(items, nullptr);
    const int before = items->items->size();
    {
        std::lock_guard<std::mutex> lock(musicTracksMutex());
        for (int i = 0; i < 5; ++i)
            items->items->append(new MusicEffectItem{2000});
    }
    music->RebuildTrackBars(track);
    VqzCustomPlot* plot = currentMusicPlot();
    ASSERT_NE(plot, nullptr);
    // The item numbers of each bar: the top of the bar, where its number is.
    auto numbers = [&]() {
        plot->replot();
        settle();
        double worst = 21.0;
        const QRect area = plot->axisRect()->rect();
        int seen = 0;
        for (CustomBars* bar : *music->effectBars) {
            if (bar->index < before)
                continue;
            const double key = bar->data()->at(0)->key;
            const int left = int(plot->xAxis->coordToPixel(key - bar->width() / 2)) + 3;
            const int right = int(plot->xAxis->coordToPixel(key + bar->width() / 2)) - 3;
            const int top = std::max(area.top(), int(plot->yAxis->coordToPixel(bar->data()->at(0)->value)));
            const QRect label = QRect(QPoint(left, top + 2), QPoint(right, top + 30)) & area;
            if (label.width() < 8)
                continue;
            ++seen;
            worst = std::min(worst, contrastIn(plot, label));
        }
        return seen >= 3 ? worst : 0.0;
    };

    struct Readable
    {
        const char* what;
        double least;
        std::function<double()> contrast;
    };
    const std::vector<Readable> checks = {
        {"Device Manager's group titles", 4.5,
         [&] {
             devices->show();
             settle();
             double worst = 21.0;
             int titles = 0;
             for (QGroupBox* group : devices->findChildren<QGroupBox*>()) {
                 for (const auto& title : paintedTexts(group)) {
                     ++titles;
                     worst = std::min(worst, contrastIn(group, title.first));
                 }
             }
             return titles > 0 ? worst : 0.0;
         }},
        {"Device Manager's rows", 4.5,
         [&] {
             devices->show();
             QTreeView* tree = devices->artNetTree();
             devices->tabWidget()->setCurrentIndex(devices->tabWidget()->indexOf(tree->parentWidget()) >= 0
                     ? devices->tabWidget()->indexOf(tree->parentWidget())
                     : devices->tabWidget()->currentIndex());
             for (int r = 0; r < rows->rowCount(); ++r)
                 for (int c = 0; c < rows->columnCount(); ++c)
                     rows->item(r, c)->setData(r < 2, DeviceEnabledRole);
             tree->selectionModel()->clearSelection();
             for (int r : {1, 3})
                 tree->selectionModel()->select(rows->index(r, 0),
                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
             settle();
             double worst = 21.0;
             for (int r = 0; r < rows->rowCount(); ++r)
                 worst = std::min(worst, cellContrast(tree, rows->index(r, 0)));
             return worst;
         }},
        {"Preview Benchmark's marks", 4.5,
         [&] {
             benchmark->show();
             log->clearSelection();
             settle();
             double worst = 21.0;
             for (int r = 0; r < log->rowCount(); ++r)
                 worst = std::min(worst, cellContrast(log, log->model()->index(r, 0)));
             log->selectRow(0);
             settle();
             return std::min(worst, cellContrast(log, log->model()->index(0, 0)));
         }},
        {"timeline's item numbers", 4.5,
         [&] {
             music->show();
             for (CustomBars* bar : *music->effectBars)
                 bar->setSelection(QCPDataSelection());
             return numbers();
         }},
        {"timeline's selected item number", 4.5,
         [&] {
             music->show();
             for (CustomBars* bar : *music->effectBars)
                 if (bar->index == before)
                     bar->setSelection(QCPDataSelection(QCPDataRange(0, 1)));
             return numbers();
         }},
        {"layer tabs' scroll arrows", 3.0,
         [&] {
             MapRender* stack = g_effectSet()->render();
             QTabBar* bar = stack->tabBar();
             double worst = 21.0;
             int buttons = 0;
             for (QToolButton* scroll : bar->findChildren<QToolButton*>()) {
                 if (!scroll->isVisible() || scroll->arrowType() == Qt::NoArrow)
                     continue;
                 ++buttons;
                 const QRect inside = scroll->rect().adjusted(3, 3, -3, -3);
                 worst = std::min(worst, contrastIn(scroll, inside));
             }
             return buttons >= 2 ? worst : 0.0;
         }},
    };
    // Enough layers that their tabs need the scroll buttons.
    std::vector<IEffect*> prototypes;
    ASSERT_NE(liveVideoLayer(prototypes), nullptr);
    MapRender* stack = g_effectSet()->render();
    for (const EffectRegistry::Entry& entry : effectRegistry().entries()) {
        if (stack->count() >= 8 || entry.legacyRType == 99 || !entry.plugin)
            continue;
        auto* prototype = dynamic_cast<IEffect*>(entry.plugin->create());
        if (!prototype)
            continue;
        prototypes.push_back(prototype);
        // A layer is refused while the engine is busy adding the one before.
        for (int tries = 0; tries < 600 && !g_effectsform()->addEffectToLiveStack(prototype); ++tries)
            QTest::qWait(50);
        settle();
    }
    ASSERT_GE(stack->count(), 6);
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    for (const QString& theme : ThemeManager::themeIds()) {
        SCOPED_TRACE(theme.toStdString());
        ASSERT_TRUE(ThemeManager::applyTheme(theme, false));
        settle();
        for (const Readable& row : checks) {
            SCOPED_TRACE(row.what);
            EXPECT_GE(row.contrast(), row.least);
        }
        if (HasFailure()) {
            devices->grab().save(folder + QStringLiteral("/accent_devices_%1.png").arg(theme));
            benchmark->grab().save(folder + QStringLiteral("/accent_benchmark_%1.png").arg(theme));
            plot->grab().save(folder + QStringLiteral("/accent_timeline_%1.png").arg(theme));
            stack->tabBar()->grab().save(folder + QStringLiteral("/accent_layer_tabs_%1.png").arg(theme));
        }
    }
    ThemeManager::applyTheme(ThemeManager::defaultThemeId(), false);
    {
        std::lock_guard<std::mutex> lock(musicTracksMutex());
        while (items->items->size() > before)
            delete items->items->takeLast();
    }
    music->RebuildTrackBars(track);
    music->hide();
    benchmark->hide();
    devices->hide();
    window.close();
    for (IEffect* e : prototypes)
        delete e;
    effectsAppClosing() = false;
    topLevel()->switchLanguage(1);
}
