// The three style-sheet templates and their pictures: finished sheets hold
// no placeholder, every picture they name exists and looks as drawn, Qt
// accepts every rule, and every object name the windows carry is styled.
#include "ThemeTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>

namespace {

QString rawTemplate(const QString& id)
{
    QFile f(ThemeManager::qssPathForTheme(id));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QSet<QString> tokensIn(const QString& text, const QRegularExpression& re)
{
    QSet<QString> found;
    auto it = re.globalMatch(text);
    while (it.hasNext())
        found.insert(it.next().captured(0));
    return found;
}

TEST(ThemeTemplates, FinishedSheetsHoldNoPlaceholderLeft)
{
    const QRegularExpression anyToken(QStringLiteral("@[A-Z][A-Z0-9_]*@"));
    for (const QString& id : ThemeManager::themeIds()) {
        const QString sheet = ThemeManager::styleSheetForTheme(id);
        ASSERT_FALSE(sheet.isEmpty()) << qPrintable(id);
        EXPECT_TRUE(tokensIn(sheet, anyToken).isEmpty())
            << qPrintable(id) << ": " << qPrintable(QStringList(tokensIn(sheet, anyToken).values()).join(", "));
        EXPECT_TRUE(sheet.contains(ThemeManager::paletteFor(id).accent)) << qPrintable(id);
        EXPECT_TRUE(sheet.contains(ThemeManager::paletteFor(id).text)) << qPrintable(id);
    }
}

TEST(ThemeTemplates, EachTemplateUsesItsOwnSetOfPaletteTokens)
{
    const QSet<QString> darkSet = {
        "@THEME_ACCENT@", "@THEME_ACCENT_BORDER_SUBTLE@", "@THEME_ACCENT_SOFT@", "@THEME_BORDER@",
        "@THEME_COMBO_DOWN_ARROW@", "@THEME_HOVER@", "@THEME_PANEL_BG@", "@THEME_PANEL_ELEVATED@",
        "@THEME_TEXT@", "@THEME_TEXT_MUTED@", "@THEME_WINDOW_BG@", "@THEME_ACCENT_TEXT@"};
    QSet<QString> lightSet = darkSet;
    lightSet.remove("@THEME_ACCENT_BORDER_SUBTLE@");
    QSet<QString> indigoSet = darkSet;
    indigoSet.remove("@THEME_WINDOW_BG@");
    indigoSet += {"@THEME_ACCENT_BG@", "@THEME_ACCENT_FG@", "@THEME_BACKDROP@", "@THEME_PANEL_BG_GRADIENT@"};

    const QRegularExpression token(QStringLiteral("@THEME_[A-Z_]+@"));
    const struct { const char* id; QSet<QString> expected; } cases[] = {
        {"dark", darkSet}, {"light", lightSet}, {"indigo", indigoSet},
    };
    for (const auto& c : cases) {
        const QString raw = rawTemplate(c.id);
        ASSERT_FALSE(raw.isEmpty()) << c.id;
        const QSet<QString> found = tokensIn(raw, token);
        EXPECT_EQ(found, c.expected) << c.id << ": found " << qPrintable(QStringList(found.values()).join(", "));
    }
}

TEST(ThemeTemplates, EveryPictureASheetNamesExists)
{
    const QRegularExpression url(QStringLiteral("url\\(([^)]+)\\)"));
    for (const QString& id : ThemeManager::themeIds()) {
        const QString sheet = ThemeManager::styleSheetForTheme(id);
        int checked = 0;
        auto it = url.globalMatch(sheet);
        while (it.hasNext()) {
            const QString path = it.next().captured(1).trimmed();
            // The main tool-button pictures belong to the main program.
            if (path.startsWith(QLatin1String(":/Image/")))
                continue;
            ++checked;
            EXPECT_TRUE(path.startsWith(QLatin1String(":/qss/"))) << qPrintable(id) << ": " << qPrintable(path);
            EXPECT_FALSE(QImage(path).isNull()) << qPrintable(id) << ": " << qPrintable(path);
        }
        EXPECT_GT(checked, 3) << qPrintable(id);
    }
}

TEST(ThemeTemplates, ArrowPicturesAreTrianglesOfTheThemeInk)
{
    const QRgb darkInk = QColor("#dbe7f3").rgb();
    const QRgb lightInk = QColor("#202733").rgb();
    // inside: a point well inside the triangle; outside: a corner it leaves empty.
    const struct { const char* path; QSize size; QPoint inside; QPoint outside; QRgb ink; } cases[] = {
        {":/qss/spinbox_down_dark.svg", {9, 6}, {4, 1}, {0, 5}, darkInk},
        {":/qss/spinbox_up_dark.svg", {9, 6}, {4, 4}, {0, 0}, darkInk},
        {":/qss/spinbox_down_light.svg", {9, 6}, {4, 1}, {8, 5}, lightInk},
        {":/qss/spinbox_up_light.svg", {9, 6}, {4, 4}, {8, 0}, lightInk},
        {":/qss/spinbox_down_dark_lg.svg", {16, 10}, {8, 2}, {0, 9}, darkInk},
        {":/qss/spinbox_up_dark_lg.svg", {16, 10}, {8, 8}, {0, 0}, darkInk},
        {":/qss/spinbox_down_light_lg.svg", {16, 10}, {8, 2}, {15, 9}, lightInk},
        {":/qss/spinbox_up_light_lg.svg", {16, 10}, {8, 8}, {15, 0}, lightInk},
        // Dimmed, for an arrow at its limit or a disabled box.
        {":/qss/spinbox_down_dark_off.svg", {9, 6}, {4, 1}, {0, 5}, QColor("#5f6873").rgb()},
        {":/qss/spinbox_up_dark_off.svg", {9, 6}, {4, 4}, {0, 0}, QColor("#5f6873").rgb()},
        {":/qss/spinbox_down_light_off.svg", {9, 6}, {4, 1}, {8, 5}, QColor("#a3aebd").rgb()},
        {":/qss/spinbox_up_light_off.svg", {9, 6}, {4, 4}, {8, 0}, QColor("#a3aebd").rgb()},
    };
    for (const auto& c : cases) {
        const QImage image = QImage(c.path).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << c.path;
        EXPECT_EQ(image.size(), c.size) << c.path;
        EXPECT_EQ(image.pixel(c.inside), c.ink | 0xff000000u) << c.path;
        EXPECT_EQ(qAlpha(image.pixel(c.outside)), 0) << c.path;
    }
}

// A spin box at its limit still shows both arrows, the one it cannot go
// further dimmed: with one arrow missing the box looked broken.
TEST(ThemeTemplates, ASpinBoxAtItsLimitShowsBothArrows)
{
    for (const QString& id : ThemeManager::themeIds()) {
        for (const bool atTop : {false, true}) {
            QWidget window;
            window.setStyleSheet(ThemeManager::styleSheetForTheme(id));
            auto* box = new QSpinBox(&window);
            box->setRange(1, 3);
            box->setValue(atTop ? 3 : 1);
            box->setGeometry(0, 0, 90, 30);
            window.resize(100, 40);
            window.show();
            QCoreApplication::processEvents();
            const QImage shot = box->grab().toImage();
            QStyleOptionSpinBox option;
            option.initFrom(box);
            option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
            option.stepEnabled = atTop ? QAbstractSpinBox::StepDownEnabled : QAbstractSpinBox::StepUpEnabled;
            for (const auto sub : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
                // Inside the button's border lines.
                const QRect r = box->style()->subControlRect(QStyle::CC_SpinBox, &option, sub, box).adjusted(4, 2, -3, -2);
                ASSERT_TRUE(r.isValid()) << qPrintable(id);
                // The arrow is the only ink inside its button: some pixel
                // there differs clearly from the button's corner.
                const QColor ground = shot.pixelColor(r.right() - 1, sub == QStyle::SC_SpinBoxUp ? r.bottom() - 1 : r.top() + 1);
                int inked = 0;
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x) {
                        const QColor c = shot.pixelColor(x, y);
                        if (std::abs(c.lightness() - ground.lightness()) > 40)
                            ++inked;
                    }
                EXPECT_GT(inked, 6) << qPrintable(id) << (atTop ? " at its top, " : " at its bottom, ")
                                    << (sub == QStyle::SC_SpinBoxUp ? "up arrow" : "down arrow");
            }
        }
    }
}

// A slider's track shows on every surface a slider sits on: in indigo it
// had the elevated panels' colour, and a slider's length could not be seen.
TEST(ThemeTemplates, ASlidersTrackShowsOnEverySurface)
{
    const QRegularExpression groove(QStringLiteral("QSlider::groove:(horizontal|vertical)\\s*\\{[^}]*background-color:\\s*(#[0-9a-fA-F]{6})"));
    for (const QString& id : ThemeManager::themeIds()) {
        const ThemePalette p = ThemeManager::paletteFor(id);
        auto it = groove.globalMatch(ThemeManager::styleSheetForTheme(id));
        int tracks = 0;
        while (it.hasNext()) {
            const auto m = it.next();
            ++tracks;
            const QColor track(m.captured(2));
            for (const QString& surface : {p.panelBackground, p.elevatedPanel, p.hover, p.childWindowBackground}) {
                if (surface.isEmpty())
                    continue;
                EXPECT_GE(std::abs(track.lightness() - QColor(surface).lightness()), 10)
                    << qPrintable(id) << " " << qPrintable(m.captured(1)) << " track " << qPrintable(m.captured(2))
                    << " on " << qPrintable(surface);
            }
        }
        EXPECT_EQ(tracks, 2) << qPrintable(id);
    }
}

// Collects the warnings Qt prints while it parses and draws a sheet.
class WarningTrap
{
public:
    WarningTrap()
    {
        messages().clear();
        previous = qInstallMessageHandler(&WarningTrap::handler);
    }
    ~WarningTrap() { qInstallMessageHandler(previous); }
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& msg)
    {
        // The offscreen platform reports what it cannot do (masks, size
        // hints); that says nothing about the sheet.
        if (type != QtDebugMsg && type != QtInfoMsg && !msg.startsWith(QLatin1String("This plugin does not support")))
            messages().append(msg);
    }
    QtMessageHandler previous = nullptr;
};

// One widget of every class the templates style, inside a chrome-like window.
QWidget* buildSampleWindow()
{
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("chromeWindow"));
    window->setProperty("RevudazedeChromeWindow", true);
    window->setProperty("RevudazedeChildChromeWindow", true);
    auto* column = new QVBoxLayout(window);
    auto* menuBar = new QMenuBar(window);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    menuBar->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Open"));
    column->addWidget(menuBar);
    auto* group = new QGroupBox(QStringLiteral("Group"), window);
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(new QLabel(QStringLiteral("Label"), group));
    auto* subtitle = new QLabel(QStringLiteral("Subtitle"), group);
    subtitle->setProperty("class", QStringLiteral("subtitle"));
    inner->addWidget(subtitle);
    auto* checked = new QPushButton(QStringLiteral("Checked"), group);
    checked->setCheckable(true);
    checked->setChecked(true);
    inner->addWidget(checked);
    auto* tool = new QToolButton(group);
    tool->setObjectName(QStringLiteral("toolButton_MapLayout"));
    inner->addWidget(tool);
    inner->addWidget(new QLineEdit(QStringLiteral("text"), group));
    inner->addWidget(new QTextEdit(group));
    auto* combo = new QComboBox(group);
    combo->addItems({QStringLiteral("One"), QStringLiteral("Two")});
    inner->addWidget(combo);
    inner->addWidget(new QSpinBox(group));
    inner->addWidget(new QDoubleSpinBox(group));
    auto* box = new QCheckBox(QStringLiteral("Check"), group);
    box->setChecked(true);
    inner->addWidget(box);
    inner->addWidget(new QSlider(Qt::Horizontal, group));
    auto* progress = new QProgressBar(group);
    progress->setValue(40);
    inner->addWidget(progress);
    column->addWidget(group);
    auto* tabs = new QTabWidget(window);
    auto* list = new QListWidget(tabs);
    list->addItems({QStringLiteral("a"), QStringLiteral("b")});
    list->setCurrentRow(1);
    tabs->addTab(list, QStringLiteral("List"));
    auto* table = new QTableWidget(3, 2, tabs);
    table->setObjectName(QStringLiteral("queueTable"));
    tabs->addTab(table, QStringLiteral("Table"));
    auto* tree = new QTreeWidget(tabs);
    new QTreeWidgetItem(new QTreeWidgetItem(tree, {QStringLiteral("root")}), {QStringLiteral("leaf")});
    tabs->addTab(tree, QStringLiteral("Tree"));
    column->addWidget(tabs);
    auto* toolBox = new QToolBox(window);
    toolBox->addItem(new QLabel(QStringLiteral("page")), QStringLiteral("Page"));
    column->addWidget(toolBox);
    auto* cell = new QLabel(window);
    cell->setObjectName(QStringLiteral("Ctab_item"));
    cell->setProperty("queueCell", true);
    cell->setProperty("queueSelected", true);
    column->addWidget(cell);
    window->resize(420, 900);
    return window;
}

TEST(ThemeTemplates, QtAcceptsEveryRuleOfEverySheet)
{
    for (const QString& id : ThemeManager::themeIds()) {
        std::unique_ptr<QWidget> window(buildSampleWindow());
        QStringList warnings;
        {
            WarningTrap trap;
            window->setStyleSheet(ThemeManager::styleSheetForTheme(id));
            window->ensurePolished();
            for (QWidget* w : window->findChildren<QWidget*>())
                w->ensurePolished();
            window->show();
            QCoreApplication::processEvents();
            (void)window->grab();
            warnings = WarningTrap::messages();
        }
        EXPECT_TRUE(warnings.isEmpty()) << qPrintable(id) << ":\n" << qPrintable(warnings.join('\n'));
    }
}

TEST(ThemeTemplates, EveryObjectNameOfTheWindowsIsStyledInEveryTheme)
{
    const QStringList names = QStringLiteral(
        "AddBulb AiWidget AppSettingsDialog CTable Ctab_item DeviceManager EftsForm ExitMessageBox "
        "LampLibrayDataShow MagicWidget MapForm MapPreviewFrame MapSidebar MatrixSet TamroLib NetworkConfigDialog "
        "PreviewBenchmarkDialog VideoWidget appRoot appSettingsContent appSettingsDivider appSettingsHint "
        "centralWidget centralwidget childTitleBar childTitleBarBottomLine childTitleButtonClose "
        "childTitleButtonMaximize childTitleButtonMinimize childTitleDragSpace childTitleIconLabel "
        "childTitleTextLabel chromeWindow customTitleBar effectInspector effectInspectorBody effectLibraryHost "
        "effectScheduleList groupMasterButton groupMasterPopup inspectorContent inspectorPanel inspectorRail "
        "inspectorToolbar label_12 label_2 label_3 label_5 label_Picture label_Picture2 label_Preview label_X "
        "label_Y label_Z lampBaseItem lampBaseLabel layerStackCaption layerStackList layoutData libraryContent "
        "libraryFrame libraryPanel libraryRail libraryTabsFrame listWidget listWidget_LampBase mainWindow menuBar "
        "networkConfigContent networkConfigDivider networkConfigHint networkConfigSubtitle previewAndQueuePanel "
        "previewBenchmarkBody previewBenchmarkHint previewBenchmarkLeft previewBenchmarkLog previewBenchmarkPrimary "
        "previewBenchmarkProgress previewBenchmarkRight previewBenchmarkStatus previewBenchmarkSummary "
        "previewCanvasFrame previewControlColumn previewControlHeaderLabel previewControlSlider "
        "previewControlStripInner previewControlToggleButton previewControlValueLabel previewHudOverlay "
        "previewInputLevelBar previewLeftControlHeader previewLeftControlStrip previewPanel previewStack "
        "pushButton_Cancel pushButton_Confirm pushButton_MatchPixelMapArea queueCellIndex queueCellTitle queueHost "
        "queuePanel queueTable queueTabs scheduleStatusLabel scheduleTable scrollAreaWidgetContents2 scrollArea_2 "
        "spinBox_IntervalX spinBox_IntervalY spinBox_IntervalZ spinBox_QuantityX spinBox_QuantityY "
        "spinBox_QuantityZ spinBox_StartX spinBox_StartY spinBox_StartZ tabWidget tab_4 themeToggleButton "
        "titleAppNameLabel titleBar titleBarBottomLine titleButtonClose titleButtonMaximize titleButtonMinimize "
        "titleDragSpace titleIconLabel titleTextLabel toolButton_ConfigControl toolButton_DeviceManage "
        "toolButton_DxfLayout toolButton_MapLayout toolButton_MusicEffects treeView widget widget_2 widget_3 "
        "widget_32 widget_38 widget_4 widget_40 widget_41 widget_7 widget_8 widget_Effects widget_Effects_Show "
        "widget_IntensityControl widget_LampBase widget_Main widget_Music widget_Music_2 widget_Shortcut_3 "
        "widget_Shortcut_4 widget_eff workspaceBadgeLabel workspacePanel").split(' ');
    const QStringList properties = {
        QStringLiteral("[RevudazedeChromeWindow=\"true\"]"), QStringLiteral("[RevudazedeChildChromeWindow=\"true\"]"),
        QStringLiteral("[RevudazedeChromeTitleBar=\"true\"]"), QStringLiteral("[class=\"subtitle\"]"),
        QStringLiteral("[selectedLampBase=\"true\"]"), QStringLiteral("[queueCell=\"true\"]"),
        QStringLiteral("[queueSelected=\"true\"]")};
    for (const QString& id : ThemeManager::themeIds()) {
        const QString sheet = ThemeManager::styleSheetForTheme(id);
        QStringList missing;
        for (const QString& name : names) {
            const QRegularExpression selector(QLatin1Char('#') + QRegularExpression::escape(name)
                                              + QStringLiteral("(?![A-Za-z0-9_])"));
            if (!selector.match(sheet).hasMatch())
                missing << name;
        }
        for (const QString& p : properties) {
            if (!sheet.contains(p))
                missing << p;
        }
        EXPECT_TRUE(missing.isEmpty()) << qPrintable(id) << ": " << qPrintable(missing.join(", "));
    }
}

} // namespace
