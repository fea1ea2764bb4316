// Renders representative chrome windows in every theme to PNG files under
// <build>/tests/screenshots/ for people to look at, and checks that each
// picture carries its theme's colours where the theme puts them.
#include "ContrastRatio.h"
#include "ThemeScreenshot.h"
#include "ThemeTestSupport.h"
#include "WindowChrome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QTabBar>
#include <QTimeEdit>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <QHash>

#include <cmath>
#include <memory>

namespace {

using theme_test::ThemeStateTest;

QIcon appIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#6366f1"));
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
    p.setBrush(QColor("#ffffff"));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p.drawEllipse(QPointF(18 + 14 * i, 18 + 14 * j), 4, 4);
    return QIcon(pixmap);
}

// A settings dialog of the kind secondary windows are: small title bar,
// inputs, a list and the button row.
std::unique_ptr<QWidget> buildChildWindow()
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Output settings"));
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* content = new QWidget(window.get());
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(16, 14, 16, 16);
    body->setSpacing(12);

    auto* hint = new QLabel(QStringLiteral("Controller and universe used for the live output"), content);
    hint->setProperty("class", QStringLiteral("subtitle"));
    body->addWidget(hint);

    auto* group = new QGroupBox(QStringLiteral("Controller"), content);
    auto* form = new QFormLayout(group);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    form->addRow(QStringLiteral("Name"), new QLineEdit(QStringLiteral("Stage left"), group));
    auto* protocol = new QComboBox(group);
    protocol->addItems({QStringLiteral("Art-Net"), QStringLiteral("sACN"), QStringLiteral("DMX USB")});
    form->addRow(QStringLiteral("Protocol"), protocol);
    auto* numbers = new QHBoxLayout;
    auto* universe = new QSpinBox(group);
    universe->setRange(1, 32768);
    universe->setValue(12);
    auto* level = new QDoubleSpinBox(group);
    level->setRange(0, 1);
    level->setSingleStep(0.05);
    level->setValue(0.85);
    numbers->addWidget(universe);
    numbers->addWidget(new QLabel(QStringLiteral("Level"), group));
    numbers->addWidget(level);
    form->addRow(QStringLiteral("Universe"), numbers);
    auto* speed = new QSlider(Qt::Horizontal, group);
    speed->setRange(0, 100);
    speed->setValue(60);
    form->addRow(QStringLiteral("Speed"), speed);
    auto* checks = new QHBoxLayout;
    auto* sync = new QCheckBox(QStringLiteral("Send sync"), group);
    sync->setChecked(true);
    checks->addWidget(sync);
    checks->addWidget(new QCheckBox(QStringLiteral("Loopback only"), group));
    checks->addStretch();
    form->addRow(QString(), checks);
    body->addWidget(group);

    auto* list = new QListWidget(content);
    list->addItems({QStringLiteral("Breath"), QStringLiteral("Fire"), QStringLiteral("Plasma"),
                    QStringLiteral("Rainbow"), QStringLiteral("Wave")});
    list->setCurrentRow(2);
    list->setFixedHeight(150);
    body->addWidget(list);

    auto* progress = new QProgressBar(content);
    progress->setValue(65);
    progress->setTextVisible(false);
    body->addWidget(progress);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton(QStringLiteral("Reset"), content));
    auto* preview = new QPushButton(QStringLiteral("Preview"), content);
    preview->setCheckable(true);
    preview->setChecked(true);
    buttons->addWidget(preview);
    auto* disabled = new QPushButton(QStringLiteral("Export"), content);
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), content);
    cancel->setObjectName(QStringLiteral("pushButton_Cancel"));
    buttons->addWidget(cancel);
    auto* confirm = new QPushButton(QStringLiteral("OK"), content);
    confirm->setObjectName(QStringLiteral("pushButton_Confirm"));
    buttons->addWidget(confirm);
    body->addLayout(buttons);

    column->addWidget(content);
    WindowChrome::install(window.get(), {});
    window->resize(460, 560);
    return window;
}

// A main window: big title bar with icon and menu bar, panels, tabs, a table.
std::unique_ptr<QMainWindow> buildMainWindow()
{
    auto window = std::make_unique<QMainWindow>();
    window->setObjectName(QStringLiteral("mainWindow"));
    window->setWindowTitle(QStringLiteral("show.LW"));
    QMenuBar* menuBar = window->menuBar();
    for (const char* title : {"File", "Edit", "View", "Help"})
        menuBar->addMenu(QString::fromLatin1(title));

    auto* central = new QWidget(window.get());
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);

    auto* library = new QWidget(central);
    library->setObjectName(QStringLiteral("libraryPanel"));
    auto* libraryColumn = new QVBoxLayout(library);
    libraryColumn->setContentsMargins(10, 10, 10, 10);
    auto* tabs = new QTabWidget(library);
    auto* effects = new QListWidget(tabs);
    effects->setObjectName(QStringLiteral("listWidget"));
    effects->addItems({QStringLiteral("Breath"), QStringLiteral("Fire"), QStringLiteral("Meteor"),
                       QStringLiteral("Plasma"), QStringLiteral("Ripple")});
    effects->setCurrentRow(1);
    tabs->addTab(effects, QStringLiteral("Effects"));
    tabs->addTab(new QWidget(tabs), QStringLiteral("Video"));
    tabs->addTab(new QWidget(tabs), QStringLiteral("AI"));
    libraryColumn->addWidget(tabs);
    row->addWidget(library, 2);

    auto* inspector = new QWidget(central);
    inspector->setObjectName(QStringLiteral("inspectorPanel"));
    auto* inspectorColumn = new QVBoxLayout(inspector);
    inspectorColumn->setContentsMargins(12, 12, 12, 12);
    auto* caption = new QLabel(QStringLiteral("LAYERS"), inspector);
    caption->setObjectName(QStringLiteral("layerStackCaption"));
    inspectorColumn->addWidget(caption);
    auto* table = new QTableWidget(3, 3, inspector);
    table->setHorizontalHeaderLabels({QStringLiteral("Layer"), QStringLiteral("Blend"), QStringLiteral("Opacity")});
    const char* rows[3][3] = {{"Fire", "Add", "100"}, {"Plasma", "Multiply", "60"}, {"Wave", "Normal", "35"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            table->setItem(r, c, new QTableWidgetItem(QString::fromLatin1(rows[r][c])));
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->selectRow(1);
    inspectorColumn->addWidget(table);
    auto* opacity = new QSlider(Qt::Horizontal, inspector);
    opacity->setValue(70);
    inspectorColumn->addWidget(opacity);
    auto* buttons = new QHBoxLayout;
    auto* play = new QPushButton(QStringLiteral("Play"), inspector);
    play->setCheckable(true);
    play->setChecked(true);
    buttons->addWidget(play);
    buttons->addWidget(new QPushButton(QStringLiteral("Stop"), inspector));
    auto* blend = new QComboBox(inspector);
    blend->addItems({QStringLiteral("Add"), QStringLiteral("Multiply")});
    buttons->addWidget(blend);
    inspectorColumn->addLayout(buttons);
    row->addWidget(inspector, 3);

    window->setCentralWidget(central);
    WindowChrome::Options options;
    options.menuBar = menuBar;
    options.useIcon = true;
    options.icon = appIcon();
    options.nativeResize = false;
    options.titleBarHeight = 50;
    WindowChrome::install(window.get(), options);
    window->resize(820, 520);
    return window;
}

TEST_F(ThemeStateTest, ChildWindowInEveryTheme)
{
    for (const QString& id : ThemeManager::themeIds()) {
        auto window = buildChildWindow();
        QImage picture;
        const QString path = theme_screenshot::renderToPng(window.get(), id, QStringLiteral("chrome_child"), &picture);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(id);
        EXPECT_TRUE(QFileInfo(path).size() > 0) << qPrintable(path);
        EXPECT_EQ(picture.size(), window->size() * picture.devicePixelRatio());

        const ThemePalette palette = ThemeManager::paletteFor(id);
        // The margin below the button row shows the child-window background,
        // the title bar the elevated panel colour.
        EXPECT_EQ(QColor(picture.pixel(picture.width() / 2, picture.height() - 4)),
                  QColor(palette.childWindowBackground))
            << qPrintable(id);
        QWidget* drag = window->findChild<QWidget*>(QStringLiteral("childTitleDragSpace"));
        ASSERT_NE(drag, nullptr);
        const QPoint inBar = drag->mapTo(window.get(), drag->rect().center());
        EXPECT_EQ(QColor(picture.pixel(inBar)), QColor(palette.elevatedPanel)) << qPrintable(id);
    }
}

TEST_F(ThemeStateTest, MainWindowInEveryTheme)
{
    for (const QString& id : ThemeManager::themeIds()) {
        auto window = buildMainWindow();
        QImage picture;
        const QString path = theme_screenshot::renderToPng(window.get(), id, QStringLiteral("chrome_main"), &picture);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(id);
        EXPECT_TRUE(QFileInfo(path).size() > 0) << qPrintable(path);

        const ThemePalette palette = ThemeManager::paletteFor(id);
        // Between the two panels lies the window backdrop.
        QWidget* library = window->findChild<QWidget*>(QStringLiteral("libraryPanel"));
        const QPoint gap = library->mapTo(window.get(), QPoint(library->width() + 4, library->height() / 2));
        const QColor backdrop(picture.pixel(gap));
        const QColor expected(palette.backdropGradientStart.isEmpty() ? palette.windowBackground
                                                                       : palette.backdropGradientStart);
        // A vertical gradient in indigo: close to its first stop, not equal.
        EXPECT_LE(qAbs(backdrop.red() - expected.red()) + qAbs(backdrop.green() - expected.green())
                      + qAbs(backdrop.blue() - expected.blue()),
                  24)
            << qPrintable(id) << " " << qPrintable(backdrop.name());
    }
}

// The contrast of a label as drawn: its most common pixel is the background,
// the pixel farthest from it is the core of the text.
double drawnContrast(const QImage& picture, const QRect& rect, QString* colours)
{
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xFF000000u];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    double best = 1.0;
    QRgb text = background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double r = testing_env::contrastRatio(background, it.key());
        if (r > best) {
            best = r;
            text = it.key();
        }
    }
    *colours = QColor(text).name() + QStringLiteral(" on ") + QColor(background).name();
    return best;
}

// The file dialog and a message box, opened from a window whose own sheet
// styles only its own parts (as the feature windows' sheets do), in every
// theme and language: each label is drawn with at least 4.5:1 contrast, and
// the file dialog speaks the program's language.
TEST_F(ThemeStateTest, StandardDialogsAreReadableInEveryThemeAndLanguage)
{
    const QString folder = theme_screenshot::outputDir();
    for (const QString& id : ThemeManager::themeIds()) {
        for (int language : {1, 2}) {
            SCOPED_TRACE(qPrintable(id + QStringLiteral(" language %1").arg(language)));
            lumensdk::LanguageNotifier::instance()->setLanguage(language);
            ASSERT_TRUE(ThemeManager::applyTheme(id, false));
            const ThemePalette palette = ThemeManager::paletteFor(id);
            QWidget opener;
            opener.setObjectName(QStringLiteral("opener"));
            opener.setStyleSheet(QStringLiteral("QWidget { background: %1; } QWidget#opener QLabel { }")
                                     .arg(palette.windowBackground));

            QFileDialog files(&opener, QStringLiteral("Open"), folder, QStringLiteral("Project (*.LW *.lw)"));
            files.setOption(QFileDialog::DontUseNativeDialog);
            files.resize(640, 420);
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Revudazede"),
                QStringLiteral("The patch file holds no fixture; the layout was kept"), QMessageBox::Ok, &opener);
            struct Shown
            {
                QWidget* dialog;
                const char* base;
                QStringList labels;
            };
            const Shown shown[] = {
                {&files, "file_dialog", {"lookInLabel", "fileNameLabel", "fileTypeLabel"}},
                {&box, "message_box", {"qt_msgbox_label"}},
            };
            for (const Shown& s : shown) {
                s.dialog->show();
                for (int i = 0; i < 3; ++i) {
                    QCoreApplication::sendPostedEvents();
                    QCoreApplication::processEvents();
                }
                const QImage picture = s.dialog->grab().toImage();
                const QString path = folder + QStringLiteral("/%1_%2_%3.png")
                                                  .arg(QLatin1String(s.base), id, language == 1 ? "zh" : "en");
                EXPECT_TRUE(picture.save(path, "PNG")) << qPrintable(path);
                const double scale = picture.devicePixelRatio();
                for (const QString& name : s.labels) {
                    auto* label = s.dialog->findChild<QLabel*>(name);
                    ASSERT_NE(label, nullptr) << qPrintable(name);
                    const QRect r(label->mapTo(s.dialog, QPoint(0, 0)) * scale, label->size() * scale);
                    QString colours;
                    const double ratio = drawnContrast(picture, r.intersected(picture.rect()), &colours);
                    EXPECT_GE(ratio, 4.5) << qPrintable(name + QLatin1Char(' ') + colours);
                }
                s.dialog->hide();
            }
            auto* lookIn = files.findChild<QLabel*>(QStringLiteral("lookInLabel"));
            EXPECT_EQ(lookIn->text(), language == 1 ? QStringLiteral("查找范围：") : QStringLiteral("Look in:"));
        }
    }
}


// The box around the pixels of picture (inside the rectangle within) that
// differ clearly from its colour at `background`.
QRect inkBox(const QImage& picture, const QRect& within, const QPoint& background)
{
    const QColor ground = picture.pixelColor(background);
    QRect box;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green())
                    + std::abs(c.blue() - ground.blue()) > 60)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The file dialog's tool buttons (back, forward, parent folder, new folder,
// list and detail view) in every theme: the dialog makes them squares as
// high as its name field, and the padding the themes give tool buttons
// elsewhere left less room than the icon, which was drawn shrunk. Each
// icon is drawn whole, inside its button. The save dialog is kept as a
// picture per theme.
TEST_F(ThemeStateTest, FileDialogToolButtonsDrawTheirIconsWholeInEveryTheme)
{
    const QString folder = theme_screenshot::outputDir();
    const char* const names[] = {"backButton", "forwardButton", "toParentButton",
                                 "newFolderButton", "listModeButton", "detailModeButton"};
    for (const QString& id : ThemeManager::themeIds()) {
        SCOPED_TRACE(qPrintable(id));
        ASSERT_TRUE(ThemeManager::applyTheme(id, false));
        QWidget opener;
        QFileDialog files(&opener, QStringLiteral("Save Recording"), folder,
                          QStringLiteral("Revudazede Recording (*.lwrec)"));
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setAcceptMode(QFileDialog::AcceptSave);
        files.resize(800, 500);
        files.show();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        const QImage picture = files.grab().toImage();
        EXPECT_TRUE(picture.save(folder + QStringLiteral("/save_dialog_%1.png").arg(id), "PNG"));
        const double scale = picture.devicePixelRatio();
        for (const char* name : names) {
            SCOPED_TRACE(name);
            auto* button = files.findChild<QToolButton*>(QLatin1String(name));
            ASSERT_NE(button, nullptr);
            const QSize iconSize = button->iconSize() * scale;
            const QImage icon = button->icon().pixmap(button->iconSize(), QIcon::Disabled).toImage();
            const QImage plain = button->icon().pixmap(button->iconSize()).toImage();
            QRect own;
            for (int y = 0; y < plain.height(); ++y)
                for (int x = 0; x < plain.width(); ++x)
                    if (qAlpha(plain.pixel(x, y)) > 128 || qAlpha(icon.pixel(x, y)) > 128)
                        own |= QRect(x, y, 1, 1);
            ASSERT_FALSE(own.isEmpty());
            const QRect area(button->mapTo(&files, QPoint(0, 0)) * scale, button->size() * scale);
            // Inside the border; the background is read at the left edge's middle.
            const QRect inner = area.adjusted(2, 2, -2, -2);
            const QRect drawn = inkBox(picture, inner, QPoint(inner.left(), inner.center().y()));
            EXPECT_GE(button->width() * scale, iconSize.width() + 4);
            EXPECT_GE(button->height() * scale, iconSize.height() + 4);
            EXPECT_GE(drawn.width(), own.width() * scale - 2)
                << qPrintable(QStringLiteral("icon %1 px wide, drawn %2 px in a %3 px button")
                                  .arg(own.width()).arg(drawn.width()).arg(area.width()));
            EXPECT_GE(drawn.height(), own.height() * scale - 2);
        }
        files.hide();
    }
}

// Date and time boxes (the schedule's Date and Time dialog) and the close
// buttons of closable tabs (the layer tabs), as each theme draws them: an
// enabled box's text and the tab's cross stand out from what is behind them
// by at least 3 : 1.
TEST_F(ThemeStateTest, DateBoxesAndTabCloseButtonsAreReadableInEveryTheme)
{
    const QString folder = theme_screenshot::outputDir();
    for (const QString& id : ThemeManager::themeIds()) {
        SCOPED_TRACE(qPrintable(id));
        ASSERT_TRUE(ThemeManager::applyTheme(id, false));
        QWidget window;
        auto* form = new QFormLayout(&window);
        auto* date = new QDateEdit(QDate(2026, 6, 1), &window);
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        auto* time = new QTimeEdit(QTime(18, 30), &window);
        time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        auto* off = new QDateEdit(QDate(2026, 7, 1), &window);
        off->setEnabled(false);
        form->addRow(QStringLiteral("Start date"), date);
        form->addRow(QStringLiteral("Start time"), time);
        form->addRow(QStringLiteral("End date"), off);
        auto* tabs = new QTabWidget(&window);
        tabs->setTabsClosable(true);
        tabs->addTab(new QWidget, QStringLiteral(" Layer one"));
        tabs->addTab(new QWidget, QStringLiteral(" Layer two"));
        form->addRow(tabs);
        // As the program's windows take the theme, on the panel colour the
        // inspector and the dialogs show.
        window.setObjectName(QStringLiteral("themedPanel"));
        window.setAttribute(Qt::WA_StyledBackground, true);
        window.setStyleSheet(ThemeManager::currentStyleSheet()
                             + QStringLiteral("QWidget#themedPanel { background-color: %1; }")
                                   .arg(ThemeManager::panelBackgroundColor()));
        window.resize(420, 260);
        window.show();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        const QImage picture = window.grab().toImage();
        EXPECT_TRUE(picture.save(folder + QStringLiteral("/date_boxes_and_tabs_%1.png").arg(id), "PNG"));
        const double scale = picture.devicePixelRatio();
        auto contrastOf = [&](QWidget* w, QRect box) {
            const QRect r(w->mapTo(&window, box.topLeft()) * scale, box.size() * scale);
            QString colours;
            const double ratio = drawnContrast(picture, r.intersected(picture.rect()), &colours);
            return std::make_pair(ratio, colours);
        };
        for (QDateTimeEdit* box : {static_cast<QDateTimeEdit*>(date), static_cast<QDateTimeEdit*>(time)}) {
            QLineEdit* edit = box->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            const auto seen = contrastOf(box, edit->geometry());
            EXPECT_GE(seen.first, 3.0) << qPrintable(box->text() + QLatin1Char(' ') + seen.second);
        }
        for (int i = 0; i < tabs->count(); ++i) {
            QWidget* close = tabs->tabBar()->tabButton(i, QTabBar::RightSide);
            ASSERT_NE(close, nullptr);
            const auto seen = contrastOf(close, close->rect());
            EXPECT_GE(seen.first, 3.0) << "tab " << i << ' ' << qPrintable(seen.second);
        }
    }
}

} // namespace
