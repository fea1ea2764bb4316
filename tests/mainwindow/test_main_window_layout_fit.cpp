// The main window's middle column on the screen it opens on (Xvfb at a
// laptop's 1366 x 768 and at 1920 x 1080): the preview's height, every
// control of each workspace page within reach, the split's grip, and the
// schedule's controls staying under the pointer while it plays and records.
#include "MainWindowTestSupport.h"
#include "BuiltinEffectPlugins.h"
#include "CL_ShowWindow.h"
#include "EffectRegistry.h"
#include "EffectScheduleListWidget.h"
#include "FlowLayout.h"
#include "IEffect.h"
#include "RecordPanel.h"
#include "RecordingManager.h"
#include "ScheduleModel.h"
#include "SteadyControls.h"
#include "ThemeManager.h"
#include "UserSettings.h"
#include "WorkspaceColumnFit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTableView>
#include <QTabBar>
#include <QTabWidget>
#include <QWheelEvent>

#include <functional>

#include <gtest/gtest.h>

using namespace mainwindow_test;

namespace {

const char* const kSplitKey = "MainWindow/workspacePagesHeight";

// Every event already posted handled: what a user sees once the window is
// idle.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The window as the program opens it: its own size on this screen, with the
// effect libraries, shown before the project is read, and the shipped
// example the program opens when it is given none (its layer's controls
// widen the inspector beside the pages; without the libraries or the
// project the pages had more width and their rows wrapped less).
bool showAsOpened(MainWindow& window)
{
    // The effect libraries the program finds beside itself, found here in
    // the build's folder of them.
    static const int libraries = scanEffectLibraries(effectRegistry(), QStringLiteral(EFFECTS_DIR));
    Q_UNUSED(libraries);
    silence(window);
    window.expectInitialProject(QStringLiteral(DEFAULT_PROJECT));
    window.show();
    const bool exposed = QTest::qWaitForWindowExposed(&window);
    window.openInitialProject(QStringLiteral(DEFAULT_PROJECT));
    settle();
    return exposed;
}

// The part of the screen a window may take (a screen without a panel keeps
// a strip at its foot free, as the program does).
QRect freeArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    QRect area = screen->availableGeometry();
    if (area == screen->geometry())
        area.setHeight(area.height() - 40);
    return area;
}

bool laptopScreen()
{
    return QGuiApplication::primaryScreen()->size().height() < 1000;
}

struct Column
{
    QScrollArea* scroll = nullptr;
    QSplitter* split = nullptr;
    QTabWidget* tabs = nullptr;
    QWidget* preview = nullptr;
    bool ok() const { return scroll && split && tabs && preview && split->count() == 2; }
    int pagesHeight() const { return split->sizes().value(split->indexOf(tabs)); }
};

Column columnOf(MainWindow& window)
{
    Column c;
    c.scroll = window.findChild<QScrollArea*>(QStringLiteral("workspaceScroll"));
    c.split = c.scroll ? qobject_cast<QSplitter*>(c.scroll->widget()) : nullptr;
    c.tabs = window.workspaceTabs();
    c.preview = window.findChild<QWidget*>(QStringLiteral("previewContainer"));
    return c;
}

// The split's handle dragged by the mouse, by dy pixels.
void dragSplit(QSplitter* split, int dy)
{
    QSplitterHandle* handle = split->handle(1);
    // Screen points fixed where the press was, as a mouse's are (the handle
    // moves under them).
    const QPoint from = handle->mapToGlobal(handle->rect().center());
    const QPoint to = from + QPoint(0, dy);
    auto send = [handle](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, handle->mapFromGlobal(at), at, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    settle();
}

// The controls a user works with under root (the editors of spin and combo
// boxes are parts of their owners).
QList<QWidget*> controlsUnder(QWidget* root)
{
    QList<QWidget*> out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root))
            continue;
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)
                             || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QLineEdit*>(w)
                             || (qobject_cast<QAbstractSlider*>(w) && !qobject_cast<QScrollBar*>(w));
        QWidget* parent = w->parentWidget();
        if (!control || qobject_cast<QAbstractSpinBox*>(parent) || qobject_cast<QComboBox*>(parent)
            || qobject_cast<QTabBar*>(parent) || qobject_cast<QAbstractScrollArea*>(parent))
            continue;
        out << w;
    }
    return out;
}

// The controls of a page that cannot be brought whole into sight inside
// the window by scrolling the page (the column itself must not scroll).
QStringList unreachable(MainWindow& window, QWidget* page)
{
    QStringList out;
    for (QWidget* c : controlsUnder(page)) {
        // Each scroll area on the way scrolled to show the whole control
        // (ensureWidgetVisible shows only a spin box's text cursor). The
        // events are handled only where something scrolled: a page that
        // plays is slow to settle.
        bool scrolled = false;
        for (QWidget* p = c->parentWidget(); p && p != window.centralWidget(); p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p))
                if (area->widget() && area->objectName() != QLatin1String("workspaceScroll")) {
                    const QPoint centre = c->mapTo(area->widget(), c->rect().center());
                    const QPoint before(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
                    area->ensureVisible(centre.x(), centre.y(), c->width() / 2 + 1, c->height() / 2 + 1);
                    scrolled = scrolled
                               || before != QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
                }
        if (scrolled)
            settle();
        const QRect inWindow(c->mapTo(&window, QPoint(0, 0)), c->size());
        const bool whole = c->isVisible() && c->visibleRegion().boundingRect() == c->rect();
        if (!whole || !window.rect().contains(inWindow)) {
            QStringList chain;
            for (QWidget* p = c; p && p != page; p = p->parentWidget())
                chain << QString::fromLatin1(p->metaObject()->className()) + QLatin1Char(' ') + p->objectName();
            out << QStringLiteral("%1 \"%2\" at %3..%4 of a window %5 high, seen %6 (%7)")
                       .arg(QString::fromLatin1(c->metaObject()->className()), c->property("text").toString())
                       .arg(inWindow.y())
                       .arg(inWindow.bottom())
                       .arg(window.height())
                       .arg(QString::number(c->visibleRegion().boundingRect().height()), chain.join(QLatin1String(" < ")));
        }
    }
    return out;
}

// What a user reads or works with on a page: its controls, its lists and
// the labels that say something (captions, a status line). Parts of a
// control (a spin box's editor, a label on a button) come with it.
QList<QWidget*> shownParts(QWidget* root)
{
    QList<QWidget*> out = controlsUnder(root);
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || out.contains(w))
            continue;
        const auto* label = qobject_cast<QLabel*>(w);
        const bool says = label && (!label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull());
        if (!says && !qobject_cast<QAbstractItemView*>(w))
            continue;
        bool part = false;
        for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
            part = part || out.contains(p) || qobject_cast<QAbstractButton*>(p) || qobject_cast<QComboBox*>(p)
                   || qobject_cast<QAbstractSpinBox*>(p);
        if (!part)
            out << w;
    }
    return out;
}

// The part of w a user can see inside upto (an ancestor), in upto's
// coordinates: every widget on the way cuts it (a scroll area's viewport
// shows only what is scrolled into it).
QRect shownIn(QWidget* w, QWidget* upto)
{
    QRect shown(w->mapTo(upto, QPoint(0, 0)), w->size());
    for (QWidget* p = w->parentWidget(); p && p != upto; p = p->parentWidget())
        shown &= QRect(p->mapTo(upto, QPoint(0, 0)), p->size());
    return shown;
}

QString describe(QWidget* w)
{
    QString text = w->property("text").toString();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        text = combo->currentText();
    return QStringLiteral("%1 %2 \"%3\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text);
}

// Every two parts of a page that lie over each other where a user sees them
// (compared inside the nearest widget holding both, so two controls in one
// scrolled area overlap wherever it is scrolled to, and a control scrolled
// out of its area's viewport lies over nothing).
QStringList overlapping(QWidget* page)
{
    QStringList out;
    const QList<QWidget*> parts = shownParts(page);
    for (int i = 0; i < parts.size(); ++i) {
        for (int j = i + 1; j < parts.size(); ++j) {
            QWidget* a = parts.at(i);
            QWidget* b = parts.at(j);
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            QWidget* common = a->parentWidget();
            while (common && !common->isAncestorOf(b))
                common = common->parentWidget();
            if (!common)
                continue;
            const QRect overlap = shownIn(a, common) & shownIn(b, common);
            if (!overlap.isEmpty())
                out << QStringLiteral("%1 at %2,%3 %4x%5 lies over %6 at %7,%8 %9x%10 (%11 x %12 px)")
                           .arg(describe(a))
                           .arg(a->mapTo(page, QPoint(0, 0)).x())
                           .arg(a->mapTo(page, QPoint(0, 0)).y())
                           .arg(a->width())
                           .arg(a->height())
                           .arg(describe(b))
                           .arg(b->mapTo(page, QPoint(0, 0)).x())
                           .arg(b->mapTo(page, QPoint(0, 0)).y())
                           .arg(b->width())
                           .arg(b->height())
                           .arg(overlap.width())
                           .arg(overlap.height());
        }
    }
    return out;
}

} // namespace

// The preview is the main view: on a laptop it keeps at least 200 px with
// the pages shown, where the screen has room its full 320; the strip and the
// pages yield first, every page's controls stay within reach (a page scrolls
// inside itself) and the column never scrolls. Both languages, every theme,
// the window as the program opens it and at the screen's size.
TEST(MainWindowLayoutFit, ThePreviewKeepsItsHeightAndEveryPageStaysWithinReach)
{
    ensureTopLevel();
    lumensdk::removeUserSetting(QLatin1String(kSplitKey));
    const bool laptop = laptopScreen();
    const int previewLeast = laptop ? 200 : 320;
    for (int language : {1, 2}) {
        SCOPED_TRACE(language == 1 ? "Chinese" : "English");
        topLevel()->switchLanguage(language);
        MainWindow window(quietOptions());
        ASSERT_TRUE(showAsOpened(window));
        const Column column = columnOf(window);
        ASSERT_TRUE(column.ok());
        const QRect opened = window.geometry();
        for (const QString& theme : ThemeManager::themeIds()) {
            ASSERT_TRUE(ThemeManager::applyTheme(theme, false));
            // As opened, at the screen's free area, and maximised: a window
            // manager gives a maximised window the whole of a screen that
            // has no panel (the free area keeps a strip at the foot).
            const struct
            {
                const char* what;
                QRect place;
            } places[] = {
                {", as opened", opened},
                {", at the screen's size", freeArea()},
                {", maximised", QGuiApplication::primaryScreen()->availableGeometry()},
            };
            for (const auto& place : places) {
                SCOPED_TRACE(theme.toStdString() + place.what);
                window.setGeometry(place.place);
                settle();
                for (int i = 0; i < column.tabs->count(); ++i) {
                    column.tabs->setCurrentIndex(i);
                    settle();
                    QWidget* page = column.tabs->widget(i); // built when first shown
                    SCOPED_TRACE(column.tabs->tabText(i).toStdString());
                    EXPECT_GE(column.preview->height(), previewLeast)
                        << "in a window " << window.width() << " x " << window.height();
                    EXPECT_GT(column.pagesHeight(), 0) << "the pages are not shown";
                    EXPECT_EQ(column.scroll->verticalScrollBar()->maximum(), 0) << "the column scrolls";
                    const QStringList over = overlapping(page);
                    EXPECT_TRUE(over.isEmpty()) << over.join(QLatin1Char('\n')).toStdString();
                    const QStringList out = unreachable(window, page);
                    EXPECT_TRUE(out.isEmpty()) << out.join(QLatin1Char('\n')).toStdString();
                }
            }
        }
        if (HasFailure())
            window.grab().save(QStringLiteral(SCREENSHOT_DIR "/layout_fit_%1_%2.png")
                                   .arg(laptop ? "laptop" : "fullhd", language == 1 ? "zh" : "en"));
        ThemeManager::applyTheme(ThemeManager::defaultThemeId(), false);
        window.close();
        effectsAppClosing() = false;
    }
    topLevel()->switchLanguage(1);
}

// The grip rests wherever it is let go, anywhere between the preview's floor
// and the pages' least height, and a new main window (the next start) puts
// it back there from the user's settings.
TEST(MainWindowLayoutFit, TheGripRestsWhereLetGoAndComesBackAtTheNextStart)
{
    ensureTopLevel();
    lumensdk::removeUserSetting(QLatin1String(kSplitKey));
    int kept = -1;
    {
        MainWindow window(quietOptions());
        ASSERT_TRUE(showAsOpened(window));
        const Column column = columnOf(window);
        ASSERT_TRUE(column.ok());
        for (int dy : {-37, 23, -11, 15, -5}) {
            SCOPED_TRACE(dy);
            const int before = column.pagesHeight();
            dragSplit(column.split, dy);
            EXPECT_EQ(column.pagesHeight(), before - dy) << "the grip did not rest where it was let go";
            EXPECT_EQ(column.scroll->verticalScrollBar()->maximum(), 0) << "the column scrolls";
        }
        // On every page (short ones leave the preview room for its full
        // height): pulled as far up as it goes, the grip stops where the
        // preview is at its floor; between there and the pages' least height
        // every place is kept, neither collapsing the pages nor snapping back.
        int least = 0, most = 0;
        // The page shown at the start comes last: the place kept is its.
        QList<int> pages;
        for (int page = 0; page < column.tabs->count(); ++page)
            if (page != column.tabs->currentIndex())
                pages << page;
        pages << column.tabs->currentIndex();
        for (int page : pages) {
            SCOPED_TRACE("the page " + column.tabs->tabText(page).toStdString());
            column.tabs->setCurrentIndex(page);
            settle();
            dragSplit(column.split, -column.split->height());
            EXPECT_EQ(column.preview->height(), WorkspaceColumnFit::kPreviewFloor)
                << "the grip stopped short of the floor";
            most = column.pagesHeight();
            least = column.tabs->minimumHeight();
            ASSERT_GT(most, least);
            for (double share : {0.0, 1.0, 0.5, 0.07, 0.93, 0.31, 0.0, 0.77}) {
                const int wanted = least + qRound(share * (most - least));
                SCOPED_TRACE("the pages " + std::to_string(wanted) + " px high, between " + std::to_string(least)
                             + " and " + std::to_string(most));
                dragSplit(column.split, column.pagesHeight() - wanted);
                EXPECT_EQ(column.pagesHeight(), wanted) << "the grip did not rest where it was let go";
                EXPECT_GE(column.preview->height(), WorkspaceColumnFit::kPreviewFloor);
                EXPECT_EQ(column.scroll->verticalScrollBar()->maximum(), 0) << "the column scrolls";
            }
        }
        dragSplit(column.split, column.pagesHeight() - (least + most) / 2);
        kept = column.pagesHeight();
        window.close();
        effectsAppClosing() = false;
    }
    ASSERT_TRUE(lumensdk::waitForUserSettingsWrites(5000));
    QFile file(lumensdk::userSettingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << lumensdk::userSettingsFile().toStdString();
    EXPECT_TRUE(file.readAll().contains("workspacePagesHeight=" + QByteArray::number(kept)));
    lumensdk::reloadUserSettings();
    {
        MainWindow again(quietOptions());
        ASSERT_TRUE(showAsOpened(again));
        const Column column = columnOf(again);
        ASSERT_TRUE(column.ok());
        EXPECT_EQ(column.pagesHeight(), kept);
        again.close();
        effectsAppClosing() = false;
    }
    lumensdk::removeUserSetting(QLatin1String(kSplitKey));
}

namespace {

// The pages' height the grip is let go at on the page shown: a share of the
// way from the pages' least height to where the preview is at its floor.
int letGripGoAt(const Column& column, double share)
{
    dragSplit(column.split, -column.split->height());
    const int most = column.pagesHeight();
    const int least = column.tabs->minimumHeight();
    dragSplit(column.split, column.pagesHeight() - (least + qRound(share * (most - least))));
    return column.pagesHeight();
}

// The window at a size, once the display has made it so.
bool resizeTo(QWidget& window, QSize size)
{
    window.resize(size);
    const bool done = QTest::qWaitFor([&] { return window.size() == size; }, 5000);
    settle();
    return done;
}

// The pages' height on every page in turn, the start page last.
QStringList placesOnEachPage(const Column& column, int kept)
{
    QStringList off;
    const int start = column.tabs->currentIndex();
    for (int i = 0; i <= column.tabs->count(); ++i) {
        const int page = i < column.tabs->count() ? i : start;
        column.tabs->setCurrentIndex(page);
        settle();
        if (column.pagesHeight() != kept)
            off << QStringLiteral("%1 px on the page %2").arg(column.pagesHeight()).arg(column.tabs->tabText(page));
    }
    return off;
}

} // namespace

// Wherever the grip is let go, whichever page is shown then, the next start
// (a new main window) puts it back there however the window came to its
// size, and showing each page moves it not. Each start checks the place the
// one before kept, then lets the grip go on another page: at the pages'
// least height, where the preview is at its floor, or between.
TEST(MainWindowLayoutFit, TheGripComesBackWhereLetGoWhicheverPageWasShown)
{
    ensureTopLevel();
    for (int language : {1, 2}) {
        SCOPED_TRACE(language == 1 ? "Chinese" : "English");
        topLevel()->switchLanguage(language);
        lumensdk::removeUserSetting(QLatin1String(kSplitKey));
        const double shares[] = {language == 1 ? 0.0 : 1.0, 0.5, language == 1 ? 1.0 : 0.0, 0.23};
        int kept = -1;
        std::string letGo;
        int pageCount = 1;
        for (int page = 0; page <= pageCount; ++page) {
            MainWindow window(quietOptions());
            ASSERT_TRUE(showAsOpened(window));
            const Column column = columnOf(window);
            ASSERT_TRUE(column.ok());
            pageCount = column.tabs->count();
            if (kept >= 0) {
                SCOPED_TRACE(letGo);
                EXPECT_EQ(lumensdk::userSetting(QLatin1String(kSplitKey)).toInt(), kept) << "another place was kept";
                EXPECT_EQ(column.pagesHeight(), kept) << "in a window " << window.width() << " x " << window.height();
                QStringList off = placesOnEachPage(column, kept);
                EXPECT_TRUE(off.isEmpty()) << off.join(QLatin1String(", ")).toStdString();
                // On the way to its size the window was lower than the place
                // fits in, then as opened again.
                const QSize opened = window.size();
                const QSize lower = QSize(opened.width() - 200, opened.height() - 300).expandedTo(window.minimumSize());
                if (lower != opened) {
                    EXPECT_TRUE(resizeTo(window, lower));
                    EXPECT_TRUE(resizeTo(window, opened));
                    off = placesOnEachPage(column, kept);
                    EXPECT_TRUE(off.isEmpty()) << "after a lower window: " << off.join(QLatin1String(", ")).toStdString();
                }
            }
            if (page < pageCount) {
                column.tabs->setCurrentIndex(page);
                settle();
                const double share = shares[page % 4];
                kept = letGripGoAt(column, share);
                letGo = "let go at " + std::to_string(kept) + " px (" + std::to_string(share)
                        + " of the way from the pages' least height to the preview's floor) on the page "
                        + column.tabs->tabText(page).toStdString();
            }
            window.close();
            effectsAppClosing() = false;
            ASSERT_TRUE(lumensdk::waitForUserSettingsWrites(5000));
            lumensdk::reloadUserSettings();
        }
    }
    lumensdk::removeUserSetting(QLatin1String(kSplitKey));
    topLevel()->switchLanguage(1);
}

namespace {

// The part of a shot where fixtures are drawn on the black ground: anything
// brighter than the 2-D view's dark outline of the whole matrix (grey 28),
// which reaches past the view when a part of the matrix is fitted.
QRect litBox(const QImage& shot)
{
    QRect box;
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qMax(qRed(line[x]), qMax(qGreen(line[x]), qBlue(line[x]))) > 30)
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

} // namespace

// The example project's hundred lamps (a 10 x 10 block in a corner of a
// 100 x 100 map) fill the preview beside the Effect Queue page, in 3-D and
// 2-D, whole and with a margin, as opened and wherever the grip is let go;
// a zoom of the user's own stays through a move of the grip.
TEST(MainWindowLayoutFit, TheExampleMapFillsThePreview)
{
    ensureTopLevel();
    lumensdk::removeUserSetting(QLatin1String(kSplitKey));
    MainWindow window(quietOptions());
    silence(window);
    window.openInitialProject(QStringLiteral(DEFAULT_PROJECT));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    const Column column = columnOf(window);
    ASSERT_TRUE(column.ok());
    column.tabs->setCurrentIndex(0);
    settle();
    CL_ShowWindow* preview = window.previewWindow();
    if (!preview)
        GTEST_SKIP() << "no OpenGL preview on this display";
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    const struct
    {
        const char* what;
        bool twoD;
        int grip;
    } rows[] = {
        {"3-D as opened", false, 0},        {"2-D as opened", true, 0},
        {"3-D, the grip 60 px up", false, -60}, {"2-D, the grip 60 px up", true, 0},
        {"2-D, the grip 90 px down", true, 90}, {"3-D, the grip 90 px down", false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.twoD)
            preview->switchTo2DView();
        else
            preview->switchTo3DView();
        dragSplit(column.split, row.grip);
        const QImage shot = preview->grabFramebuffer();
        ASSERT_FALSE(shot.isNull());
        const QRect lit = litBox(shot);
        const double shareW = double(lit.width()) / shot.width();
        const double shareH = double(lit.height()) / shot.height();
        EXPECT_GE(qMax(shareW, shareH), 0.75)
            << "the map takes " << lit.width() << " x " << lit.height() << " px of a preview " << shot.width()
            << " x " << shot.height();
        EXPECT_TRUE(lit.left() > 0 && lit.top() > 0 && lit.right() < shot.width() - 1
                    && lit.bottom() < shot.height() - 1)
            << "the map is cut at the preview's edge";
        shot.save(QStringLiteral(SCREENSHOT_DIR "/example_map_%1_%2.png")
                      .arg(laptopScreen() ? "laptop" : "fullhd")
                      .arg(QString::fromLatin1(row.what).replace(QRegularExpression("[^0-9A-Za-z]+"), "_")));
    }
    for (bool twoD : {false, true}) {
        SCOPED_TRACE(twoD ? "a zoom of the user's own in 2-D" : "a zoom of the user's own in 3-D");
        preview->resetView();
        twoD ? preview->switchTo2DView() : preview->switchTo3DView();
        const QPointF middle = QRectF(preview->rect()).center();
        QWheelEvent in(middle, QPointF(preview->mapToGlobal(middle.toPoint())), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(preview, &in);
        const float zoom = twoD ? preview->zoom2D() : preview->cameraDistance();
        dragSplit(column.split, 30);
        EXPECT_FLOAT_EQ(twoD ? preview->zoom2D() : preview->cameraDistance(), zoom);
    }
    preview->resetView();
    window.close();
    effectsAppClosing() = false;
    lumensdk::removeUserSetting(QLatin1String(kSplitKey));
}

namespace {

// A queue whose every cell plays.
class PlayingQueue : public IScheduleQueue
{
public:
    bool playPosition(int, int, bool) override { return true; }
    void stopPlayback() override {}
    int cellCount() const override { return 120; }
};

struct SchedulePage
{
    EffectScheduleListWidget* schedule = nullptr;
    QScrollArea* scroll = nullptr;
    QPushButton* button(const char* name) const { return schedule->findChild<QPushButton*>(QLatin1String(name)); }
    QPushButton* buttonWithText(const QString& text) const
    {
        for (QPushButton* b : schedule->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
};

SchedulePage showSchedulePage(MainWindow& window)
{
    SchedulePage page;
    page.scroll = window.findChild<QScrollArea*>(QStringLiteral("schedulePanelScroll"));
    page.schedule = page.scroll ? page.scroll->findChild<EffectScheduleListWidget*>() : nullptr;
    if (page.scroll)
        window.workspaceTabs()->setCurrentWidget(page.scroll);
    settle();
    return page;
}

void click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

} // namespace

// What the schedule says, what its buttons read and how many rows it holds
// never move a control: each stays where it was before rows are added,
// removed and cleared, Play, Pause, Resume, Stop, Record and a long status,
// so a click aimed at "<" lands on "<".
TEST(MainWindowLayoutFit, TheScheduleControlsStayPutWhileItsTextsChange)
{
    ensureTopLevel();
    PlayingQueue queue;
    for (int language : {1, 2}) {
        SCOPED_TRACE(language == 1 ? "Chinese" : "English");
        topLevel()->switchLanguage(language);
        MainWindow window(quietOptions());
        ASSERT_TRUE(showAsOpened(window));
        const SchedulePage page = showSchedulePage(window);
        ASSERT_TRUE(page.schedule);
        page.schedule->setQueueTable(&queue);
        page.schedule->askYesNo = [](const QString&, const QString&) { return true; };
        for (int i = 0; i < 3; ++i)
            page.schedule->addRow();
        settle();
        auto* status = page.schedule->findChild<QLabel*>(QStringLiteral("scheduleStatusLabel"));
        ASSERT_NE(status, nullptr);
        const bool zh = language == 1;
        auto text = [zh](const char* chinese, const char* english) {
            return QString::fromUtf8(zh ? chinese : english);
        };
        QPushButton* play = page.buttonWithText(text("播放", "Play"));
        QPushButton* stop = page.buttonWithText(text("停止", "Stop"));
        QPushButton* record = page.button("scheduleRecordButton");
        ASSERT_TRUE(play && stop && record);

        for (const QString& theme : ThemeManager::themeIds()) {
            SCOPED_TRACE(theme.toStdString());
            ASSERT_TRUE(ThemeManager::applyTheme(theme, false));
            settle();
            page.schedule->model()->stopPlayback();
            settle();
            QHash<QWidget*, QRect> places;
            for (QWidget* c : controlsUnder(page.schedule))
                places.insert(c, QRect(c->mapTo(&window, QPoint(0, 0)), c->size()));
            ASSERT_GE(places.size(), 14);
            const struct
            {
                const char* what;
                std::function<void()> act;
            } steps[] = {
                {"nine rows added", [&] {
                     for (int i = 0; i < 9; ++i)
                         click(page.button("scheduleAddButton"));
                 }},
                {"nine rows removed", [&] {
                     for (int i = 0; i < 9; ++i)
                         page.schedule->removeCurrentRow();
                     settle();
                 }},
                {"Clear All", [&] { click(page.button("scheduleClearButton")); }},
                {"three rows again", [&] {
                     for (int i = 0; i < 3; ++i)
                         click(page.button("scheduleAddButton"));
                 }},
                {"Play", [&] { click(play); }},
                {"Pause", [&] { click(play); }},
                {"Resume", [&] { click(play); }},
                {"Stop", [&] { click(stop); }},
                {"Record", [&] { click(record); }},
                {"the take stopped in another window",
                 [&] { RecordingManager::instance().stopRecording(); settle(); }},
                {"Play again", [&] { click(play); }},
                {"Stop Rec after a Record", [&] {
                     click(record);
                     click(record);
                 }},
            };
            for (const auto& step : steps) {
                SCOPED_TRACE(step.what);
                step.act();
                for (auto it = places.cbegin(); it != places.cend(); ++it) {
                    QWidget* c = it.key();
                    EXPECT_EQ(QRect(c->mapTo(&window, QPoint(0, 0)), c->size()), it.value())
                        << c->metaObject()->className() << " \"" << c->property("text").toString().toStdString()
                        << "\" moved; the status reads \"" << status->text().toStdString() << '"';
                }
            }
            // The long status is there whole, if not in sight then in the tip.
            RecordingManager::instance().stopRecording();
            page.schedule->model()->recordingEnded({}); // no take of the schedule's is open now
            settle();
        }
        // The status after the take was stopped elsewhere reads whole in
        // the label's text and, where it is cut, in its tip.
        click(record);
        RecordingManager::instance().stopRecording();
        settle();
        EXPECT_FALSE(status->text().isEmpty());
        const int room = status->contentsRect().width();
        if (status->fontMetrics().horizontalAdvance(status->text()) > room) {
            EXPECT_EQ(status->toolTip(), status->text());
        }
        page.schedule->model()->clearRows();
        ThemeManager::applyTheme(ThemeManager::defaultThemeId(), false);
        window.close();
        effectsAppClosing() = false;
    }
    topLevel()->switchLanguage(1);
}

// Clear All during the schedule's take ends the take as the list's end
// does: the button reads Record again and the recording panel may start a
// take of its own.
TEST(MainWindowLayoutFit, ClearAllDuringTheSchedulesTakeEndsIt)
{
    ensureTopLevel();
    topLevel()->switchLanguage(2);
    PlayingQueue queue;
    MainWindow window(quietOptions());
    ASSERT_TRUE(showAsOpened(window));
    const SchedulePage page = showSchedulePage(window);
    ASSERT_TRUE(page.schedule);
    page.schedule->setQueueTable(&queue);
    page.schedule->askYesNo = [](const QString&, const QString&) { return true; };
    for (int i = 0; i < 2; ++i)
        page.schedule->addRow();
    QPushButton* record = page.button("scheduleRecordButton");
    QPushButton* clear = page.button("scheduleClearButton");
    auto* start = window.recordPanel() ? window.recordPanel()->findChild<QPushButton*>(QStringLiteral("btnRecordStart"))
                                       : nullptr;
    ASSERT_TRUE(record && clear && start);
    RecordingManager& manager = RecordingManager::instance();
    click(record);
    ASSERT_TRUE(manager.isRecording());
    EXPECT_EQ(record->text(), QStringLiteral("Stop Rec"));
    EXPECT_FALSE(start->isEnabled());

    click(clear);
    EXPECT_EQ(page.schedule->model()->rowCount(), 0);
    EXPECT_FALSE(manager.isRecording()) << "the take is still open";
    EXPECT_FALSE(page.schedule->model()->isRecording());
    EXPECT_EQ(record->text(), QStringLiteral("Record"));
    EXPECT_TRUE(start->isEnabled());
    // Record with rows again begins a new take; the recording panel's Start
    // is free once it ends.
    page.schedule->addRow();
    click(record);
    EXPECT_TRUE(manager.isRecording());
    click(record);
    EXPECT_FALSE(manager.isRecording());
    EXPECT_TRUE(start->isEnabled());
    page.schedule->model()->clearRows();
    window.close();
    effectsAppClosing() = false;
    topLevel()->switchLanguage(1);
}

// A page in a scroll area whose column holds a list that asks for no height
// (it takes what room is left, down to its least) and rows that wrap: the
// scroll area sizes the page by its height for the width, which must count
// the list's least height and every wrapped row, also where the column sits
// in a row beside another, so nothing lies over the rows or the status under
// the list at any width. The program's pages whose rows wrap, and columns
// made of the same parts.
TEST(MainWindowLayoutFit, AScrolledPageMakesRoomForItsListAndWrappedRows)
{
    ensureTopLevel();
    enum Kind { SchedulePage, RecordingPage, WrappedButtons, WrappedLabel };
    const struct
    {
        const char* what;
        Kind kind;
        bool sideColumn; // beside a column of buttons taller than the list
    } rows[] = {
        {"the schedule's page", SchedulePage, false},
        {"the recording's page", RecordingPage, false},
        {"buttons that wrap under the list", WrappedButtons, false},
        {"buttons that wrap, beside a column", WrappedButtons, true},
        {"a wrapped label under the list", WrappedLabel, false},
        {"a wrapped label, beside a column", WrappedLabel, true},
    };
    for (int language : {1, 2}) {
        SCOPED_TRACE(language == 1 ? "Chinese" : "English");
        topLevel()->switchLanguage(language);
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            QScrollArea area;
            area.setWidgetResizable(true);
            area.setFrameShape(QFrame::NoFrame);
            QWidget* page = nullptr;
            QWidget* list = nullptr;
            if (row.kind == SchedulePage) {
                page = new EffectScheduleListWidget;
                list = page->findChild<QTableView*>(QStringLiteral("scheduleTable"));
            } else if (row.kind == RecordingPage) {
                page = new RecordPanel;
                list = page->findChild<QWidget*>(QStringLiteral("recordFrameTimeline"));
            } else {
                page = new QWidget;
                auto* outer = new QHBoxLayout(page);
                auto* column = new LeastHeightBoxLayout(QBoxLayout::TopToBottom);
                auto* table = new QTableView(page);
                table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
                table->setMinimumHeight(90);
                column->addWidget(table, 1);
                list = table;
                if (row.kind == WrappedLabel) {
                    auto* label = new QLabel(QStringLiteral("A long note that wraps onto several lines where the page "
                                                            "is narrow, and onto fewer where it is wide enough."),
                                             page);
                    label->setWordWrap(true);
                    column->addWidget(label);
                } else {
                    auto* flow = new FlowLayout(nullptr, 4, 4);
                    for (int i = 0; i < 9; ++i)
                        flow->addWidget(new QPushButton(QStringLiteral("Button %1").arg(i + 1), page));
                    column->addLayout(flow);
                }
                auto* status = new StatusLine(page);
                status->setStatus(QStringLiteral("Ready"));
                column->addWidget(status);
                outer->addLayout(column, 1);
                if (row.sideColumn) {
                    auto* side = new QVBoxLayout;
                    for (int i = 0; i < 5; ++i)
                        side->addWidget(new QPushButton(QStringLiteral("Side %1").arg(i + 1), page));
                    side->addStretch();
                    outer->addLayout(side);
                }
            }
            ASSERT_NE(list, nullptr);
            area.setWidget(page);
            area.resize(700, 150);
            area.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
            // Every few pixels: a row of controls wraps at one width and not
            // at the next.
            for (int width = 260; width <= 720; width += 5) {
                area.resize(width, 150);
                settle();
                const QStringList over = overlapping(page);
                EXPECT_TRUE(over.isEmpty()) << width << " px wide:\n" << over.join(QLatin1Char('\n')).toStdString();
                EXPECT_GE(list->height(), list->minimumHeight()) << width << " px wide";
                if (!over.isEmpty())
                    break;
            }
        }
    }
    topLevel()->switchLanguage(1);
}
