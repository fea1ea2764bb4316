// The DXF import window: its form, the interactive and the scripted import,
// the drawing view, the message view and the theme.

#include "BusyStep.h"
#include "Dxf.h"
#include "FileFilters.h"
#include "UiLanguageText.h"
#include "FileFilterText.h"

#include "ArtNetDevice.h"
#include "BuiltinFeaturePlugins.h"
#include "DxfCanvas.h"
#include "DxfImportData.h"
#include "MapLayout.h"
#include "ReadableFile.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "WindowChrome.h"
#include "datacentre.h"

#include <QComboBox>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include "ChooserFolder.h"
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsItemGroup>
#include <QGraphicsRectItem>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

DXF*& g_dxfLayout()
{
    static DXF* window = nullptr;
    return window;
}

void installDxfViewFeature()
{
    setFeatureWidgetFactory(QStringLiteral("core.dxfview"), []() -> QWidget* {
        if (DXF* window = g_dxfLayout())
            return window;
        return new DXF(nullptr);
    });
}

// ---------------------------------------------------------------------------
// Form
// ---------------------------------------------------------------------------

void Ui_DXF::setupUi(QMainWindow* window)
{
    window->setObjectName(QStringLiteral("DXF"));
    window->resize(1026, 684);
    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    auto* grid = new QGridLayout(centralwidget);
    grid->setContentsMargins(6, 6, 6, 6);

    auto* left = new QVBoxLayout();
    widget = new QWidget(centralwidget);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setFixedWidth(150);
    auto* panel = new QVBoxLayout(widget);
    panel->setContentsMargins(0, 0, 0, 0);
    pushButton_ImportDXF = new QPushButton(widget);
    pushButton_ImportDXF->setObjectName(QStringLiteral("pushButton_ImportDXF"));
    pushButton_ImportDXF->setFixedSize(150, 111);
    QFont big = pushButton_ImportDXF->font();
    big.setPointSize(16);
    pushButton_ImportDXF->setFont(big);
    panel->addWidget(pushButton_ImportDXF);

    widget_2 = new QWidget(widget);
    widget_2->setObjectName(QStringLiteral("widget_2"));
    // Each name above its box: beside it, name and box need more than the
    // panel's 150 px and the box was cut at the panel's edge.
    auto* row2 = new QVBoxLayout(widget_2);
    row2->setContentsMargins(4, 4, 4, 4);
    row2->setSpacing(2);
    label_2 = new QLabel(widget_2);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label_2->setFixedHeight(20);
    comboBox_RgbType = new QComboBox(widget_2);
    comboBox_RgbType->setObjectName(QStringLiteral("comboBox_RgbType"));
    comboBox_RgbType->addItems({QString(), QString()});
    row2->addWidget(label_2);
    row2->addWidget(comboBox_RgbType);
    panel->addWidget(widget_2);

    widget_3 = new QWidget(widget);
    widget_3->setObjectName(QStringLiteral("widget_3"));
    auto* row3 = new QVBoxLayout(widget_3);
    row3->setContentsMargins(4, 4, 4, 4);
    row3->setSpacing(2);
    label_Ratio = new QLabel(widget_3);
    label_Ratio->setObjectName(QStringLiteral("label_Ratio"));
    comboBox_Ratio = new QComboBox(widget_3);
    comboBox_Ratio->setObjectName(QStringLiteral("comboBox_Ratio"));
    for (int i = 0; i < 12; ++i)
        comboBox_Ratio->addItem(QString());
    row3->addWidget(label_Ratio);
    row3->addWidget(comboBox_Ratio);
    panel->addWidget(widget_3);
    left->addWidget(widget);

    textEdit = new QTextEdit(centralwidget);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setReadOnly(true);
    textEdit->setMinimumSize(150, 400);
    textEdit->setMaximumWidth(150);
    left->addWidget(textEdit, 1);
    grid->addLayout(left, 0, 0);
    grid->setColumnMinimumWidth(0, 150);

    label = new QLabel(centralwidget);
    label->setObjectName(QStringLiteral("label"));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    grid->addWidget(label, 0, 1);
    grid->setColumnStretch(1, 1);
    window->setCentralWidget(centralwidget);
    retranslateUi(window);
}

void Ui_DXF::retranslateUi(QMainWindow* window)
{
    window->setWindowTitle(uiText("DXF布局", "DXF Layout"));
    pushButton_ImportDXF->setText(uiText("导入", "Import"));
    label_2->setText(uiText("灯库：", "Fixtures:"));
    comboBox_RgbType->setItemText(0, QStringLiteral("RGB"));
    comboBox_RgbType->setItemText(1, QStringLiteral("RGBW"));
    label_Ratio->setText(uiText("比例：", "Scale:"));
    static const char* const ratios[] = {"1：1", "1：2", "1：3", "1：4", "1：5", "1：6", "1：7", "1：8", "1：9",
        "1：10", "1：50", "1：100"};
    for (int i = 0; i < 12; ++i)
        comboBox_Ratio->setItemText(i, QString::fromUtf8(ratios[i]));
    label->setText(QString());
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

DXF::DXF(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui_DXF)
{
    ratioX = ratioY = 1;
    ui->setupUi(this);
    textEdit = ui->textEdit;

    setStyleSheet(QString());
    const QList<QWidget*> children = findChildren<QWidget*>();
    for (QWidget* child : children)
        child->setStyleSheet(QString());

    // The defaults: the window title, no icon, no menu bar, all three
    // buttons, resizable, a 32-pixel title bar.
    WindowChrome::install(this, WindowChrome::Options());

    auto* view = new CustomView(ui->label);
    g_dxfView() = view;
    view->setFixedSize(ui->label->size());
    view->setSceneRect(-1073741824, -1073741824, 2147483647, 2147483647);
    view->setRenderHint(QPainter::Antialiasing, true);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setCursor(Qt::PointingHandCursor);
    view->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    view->setResizeAnchor(QGraphicsView::AnchorUnderMouse);
    view->setMinimumSize(800, 500);
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view->setScene(sqlDataInstance()->dxfScene);
    // The drawing area stays black in every theme: wires and labels are white.
    view->setBackgroundBrush(Qt::black);

    lineList.clear();
    progressDialog = nullptr;
    textEdit->setReadOnly(true);

    if (topLevel())
        connect(topLevel(), &TopLevel::LanguageChange, this, &DXF::LanguageChange);
    connect(ui->pushButton_ImportDXF, &QPushButton::clicked, this, &DXF::on_pushButton_ImportDXF_clicked);
    connect(ui->comboBox_Ratio, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &DXF::on_comboBox_Ratio_currentIndexChanged);

    clearScratchTables();
    applyTheme();
}

DXF::~DXF()
{
    if (g_dxfLayout() == this)
        g_dxfLayout() = nullptr;
    if (g_dxfView() && g_dxfView()->window() == this)
        g_dxfView() = nullptr;
    delete ui;
}

// ---------------------------------------------------------------------------
// Imports
// ---------------------------------------------------------------------------

void DXF::on_pushButton_ImportDXF_clicked()
{
    qDebug() << "导入DXF文件";
    const QString path = fileChooser
        ? fileChooser(this)
        : QFileDialog::getOpenFileName(this, uiText("选择DXF文件", "Select DXF File"), lumensdk::chooserFolder(QStringLiteral("dxf")),
                                       lumensdk::fileFilter(lumensdk::file_filters::dxf));
    if (path.isEmpty()) {
        qDebug() << "选择DXF文件失败";
        return;
    }
    lumensdk::rememberChooserFolder(QStringLiteral("dxf"), path);
    runImport(path, true);
}

bool DXF::importDxfFileForAutomation(const QString& path, bool drawToMapLayout)
{
    qDebug() << "automation import DXF" << path << "drawToMapLayout=" << (drawToMapLayout ? "true" : "false");
    const QFileInfo info(path);
    if (!info.exists()) {
        qWarning() << "automation DXF file does not exist" << path;
        return false;
    }
    if (info.size() > kMaxFileBytes) {
        qWarning() << "automation DXF file is too large" << path;
        return false;
    }
    // A FIFO or a device would block the open or never end.
    QString why;
    if (!lumensdk::isReadableRegularFile(path, kMaxFileBytes, &why)) {
        qWarning() << "automation DXF file cannot be opened" << path << why;
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "automation DXF file cannot be opened" << path << file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.trimmed().isEmpty()) {
        qWarning() << "automation DXF file is empty" << path;
        return false;
    }
    if (!bytes.contains("ENTITIES") || !bytes.contains("EOF")) {
        qWarning() << "automation DXF file is not a recognizable DXF" << path;
        return false;
    }
    return runImport(path, drawToMapLayout);
}

bool DXF::runImport(const QString& path, bool drawToMapLayout)
{
    // Reading, chaining and placing are one step: the reading's progress box
    // lets events in, and a Save then would write the layout being replaced.
    const lumensdk::BusyStep step("正在导入 DXF 布局", "A DXF layout is being imported");
    std::atomic<bool>& pause = outputDeviceRoot()->pauseFlag();
    pause = true;
    QElapsedTimer stage;
    stage.start();
    DeleteItem();
    const qint64 deleteMs = stage.restart();
    if (!ReadDxfFiel(path)) {
        // Nothing of the previous drawing goes onto the map again.
        pause = false;
        textEdit->clear();
        textEdit->append(uiText("DXF 导入失败：%1", "DXF import failed: %1").arg(lastReadError));
        return false;
    }
    const qint64 readMs = stage.restart();
    DxfDataDispose();
    showDxfScene();
    const qint64 chainsMs = stage.restart();
    // Placing replaces the layout and its undo history, so it happens only
    // when there is a chain to place.
    const bool nothing = dxfImportData().chains.isEmpty();
    if (nothing) {
        qWarning().noquote() << "[dxf] nothing imported from" << path
                             << "- no complete port chain; the layout stays as it was";
        textEdit->append(uiText("未导入任何灯具：%1 中没有完整的端口链，布局保持不变",
                                    "Nothing imported: %1 holds no complete port chain; the layout stays as it was")
                             .arg(QFileInfo(path).fileName()));
    } else if (drawToMapLayout && g_mapLayout()) {
        g_mapLayout()->DrawDxfLayout(cellsX, cellsY, ui->comboBox_RgbType->currentIndex() + 2);
    }
    const qint64 placeMs = stage.elapsed();
    qInfo().noquote() << QStringLiteral("[dxf] import stages: remove %1 ms, read %2 ms, chains and drawing %3 ms, "
                                        "placement %4 ms")
                             .arg(deleteMs)
                             .arg(readMs)
                             .arg(chainsMs)
                             .arg(placeMs);
    pause = false;
    // The file was read: callers (the self-test) count that as an import,
    // whatever it placed.
    return true;
}

void DXF::warnAboutSharedUniverses()
{
    // Chains whose universe ranges overlap would share DMX addresses.
    const DxfImportData& data = dxfImportData();
    const int perUniverse = ui->comboBox_RgbType->currentIndex() == 1 ? 128 : 170;
    struct Span
    {
        int chain, first, last;
    };
    QVector<Span> spans;
    for (auto it = data.chains.constBegin(); it != data.chains.constEnd(); ++it) {
        const DxfLampEntry* lamp = data.lamp(it.key(), 0);
        const int m = qMin(it.value().size(), DxfImportData::kLampsPerChain);
        if (!lamp || m <= 0)
            continue;
        spans.append({it.key(), lamp->port, lamp->port + (m - 1) / perUniverse});
    }
    for (int a = 0; a < spans.size(); ++a)
        for (int b = a + 1; b < spans.size(); ++b) {
            const int lo = qMax(spans.at(a).first, spans.at(b).first);
            const int hi = qMin(spans.at(a).last, spans.at(b).last);
            if (lo > hi)
                continue;
            const QString range = lo == hi ? QString::number(lo) : QStringLiteral("%1..%2").arg(lo).arg(hi);
            qWarning().noquote() << QStringLiteral("[dxf] chains %1 and %2 share universe %3")
                                        .arg(spans.at(a).chain + 1)
                                        .arg(spans.at(b).chain + 1)
                                        .arg(range);
            importNotes.append(uiText("地址重叠：第 %1 条与第 %2 条（univ %3）", "Addresses overlap: chains %1 and %2 (univ %3)")
                                   .arg(spans.at(a).chain + 1)
                                   .arg(spans.at(b).chain + 1)
                                   .arg(range));
        }
}

// ---------------------------------------------------------------------------
// Drawing and messages
// ---------------------------------------------------------------------------

void DXF::DeleteItem()
{
    SqlData* store = sqlDataInstance();
    QGraphicsScene* scene = g_dxfView() ? g_dxfView()->scene() : store->dxfScene;
    if (scene) {
        // The scene's index is brought up to date over the drawing's real
        // extent first (asking for the scene's rectangle settles it; listing
        // the items indexes them), so that taking an item out below is a
        // short lookup, not a search through every item.
        scene->sceneRect();
        qDebug() << "ItemList=" << scene->items().size();
    }
    // The items of the last drawing are deleted in bulk; the groups stay for
    // the next analysis, which adds them to the scene again. Taking items out
    // of a group one by one would recompute the group's bounds each time.
    for (QGraphicsItemGroup* group : {store->dxfLineGroup, store->dxfCircleGroup, store->dxfLabelGroup}) {
        if (!group)
            continue;
        if (group->scene())
            group->scene()->removeItem(group); // with all its items
        const QList<QGraphicsItem*> children = group->childItems();
        // In list order: each child is then found first in its parent's
        // list and leaves its front, both at constant cost.
        for (QGraphicsItem* child : children)
            delete child;
        // The group's bounds still cover the deleted items; a group recomputes
        // them when an item leaves it, so one passing item resets them.
        QGraphicsRectItem marker;
        group->addToGroup(&marker);
        group->removeFromGroup(&marker);
    }
    if (scene) {
        const QList<QGraphicsItem*> rest = scene->items();
        for (QGraphicsItem* item : rest)
            if (!item->parentItem()) {
                scene->removeItem(item);
                delete item;
            }
    }
}

void DXF::showDxfScene()
{
    SqlData* store = sqlDataInstance();
    if (!g_dxfView())
        return;
    g_dxfView()->setScene(store->dxfScene);
    if (store->dxfLabelGroup)
        g_dxfView()->centerOn(store->dxfLabelGroup);
}

void DXF::showMessages(const QStringList& entries)
{
    textEdit->clear();
    for (const QString& entry : entries) {
        const QStringList parts = entry.split(QStringLiteral("##"), Qt::KeepEmptyParts);
        const int shown = parts.size() == 1 ? 1 : parts.size() - 1;
        for (int i = 0; i < shown; ++i) {
            const QString& part = parts.at(i);
            const int eq = part.indexOf(QLatin1Char('='));
            textEdit->append(eq >= 0 ? part.mid(eq + 1) : part);
        }
    }
}

void DXF::on_comboBox_Ratio_currentIndexChanged(int)
{
    const QStringList parts = ui->comboBox_Ratio->currentText().split(QStringLiteral("："));
    if (parts.size() != 2)
        return;
    bool ok = false;
    const int ratio = parts.at(1).toInt(&ok);
    if (!ok || ratio < 1)
        return;
    ratioX = ratioY = ratio;
}

void DXF::LanguageChange(int)
{
    ui->retranslateUi(this);
}

// ---------------------------------------------------------------------------
// Events and theme
// ---------------------------------------------------------------------------

void DXF::paintEvent(QPaintEvent* event)
{
    const QSize size = ui->label->size();
    if (size != recordedLabelSize && g_dxfView()) {
        g_dxfView()->setFixedSize(size);
        recordedLabelSize = size;
    }
    QMainWindow::paintEvent(event);
}

void DXF::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
}

void DXF::closeEvent(QCloseEvent* event)
{
    emit closeEvent();
    QMainWindow::closeEvent(event);
}

void DXF::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::StyleChange)
        applyTheme();
    QMainWindow::changeEvent(event);
}

QString DXF::themeStyleSheet() const
{
    static const char kTemplate[] = R"(
QMainWindow#DXF, QMainWindow#DXF QWidget { background: @WINDOW_BG@; color: @TEXT@; }
QMainWindow#DXF QWidget#centralwidget { background: @WINDOW_BG@; }
QMainWindow#DXF QWidget#widget, QMainWindow#DXF QWidget#widget_2 { background: @PANEL_BG@; border: 1px solid @BORDER@; border-radius: 8px; }
QMainWindow#DXF QLabel { background: transparent; color: @TEXT@; }
QMainWindow#DXF QLabel#label { background: #000000; border: 1px solid @BORDER@; }
QMainWindow#DXF QTextEdit, QMainWindow#DXF QPlainTextEdit { background: @PANEL_BG@; color: @TEXT@; border: 1px solid @BORDER@; border-radius: 8px; selection-background-color: @ACCENT@; selection-color: @ACCENT_FG@; }
QMainWindow#DXF QComboBox, QMainWindow#DXF QLineEdit { background: @ELEVATED_BG@; color: @TEXT@; border: 1px solid @BORDER@; border-radius: 6px; min-height: 24px; padding: 2px 8px; }
QMainWindow#DXF QSpinBox { background: @ELEVATED_BG@; color: @TEXT@; border: 1px solid @BORDER@; border-radius: 6px; padding: 1px 18px 1px 6px; }
QMainWindow#DXF QSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 14px; background: transparent; border: none; }
QMainWindow#DXF QSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 14px; background: transparent; border: none; }
QMainWindow#DXF QSpinBox::up-button:hover, QMainWindow#DXF QSpinBox::down-button:hover { background: @HOVER_BG@; }
QMainWindow#DXF QSpinBox::up-arrow { image: url(@SPIN_UP@); width: 8px; height: 5px; }
QMainWindow#DXF QSpinBox::down-arrow { image: url(@SPIN_DOWN@); width: 8px; height: 5px; }
QMainWindow#DXF QComboBox:hover, QMainWindow#DXF QComboBox:focus, QMainWindow#DXF QSpinBox:hover, QMainWindow#DXF QSpinBox:focus, QMainWindow#DXF QLineEdit:hover, QMainWindow#DXF QLineEdit:focus { border-color: @ACCENT@; }
QMainWindow#DXF QComboBox QAbstractItemView { background: @PANEL_BG@; color: @TEXT@; border: 1px solid @BORDER@; selection-background-color: @ACCENT@; selection-color: @ACCENT_FG@; }
QMainWindow#DXF QPushButton { background: @ELEVATED_BG@; color: @TEXT@; border: 1px solid @BORDER@; border-radius: 6px; min-height: 24px; padding: 3px 14px; }
QMainWindow#DXF QPushButton:hover { background: @HOVER_BG@; border-color: @ACCENT@; }
QMainWindow#DXF QPushButton:pressed { background: @ACCENT@; color: @ACCENT_FG@; }
QMainWindow#DXF QPushButton:disabled { background: @HOVER_BG@; color: @MUTED_TEXT@; }
)";
    const bool light = ThemeManager::isLightTheme();
    QString sheet = QString::fromLatin1(kTemplate);
    const struct
    {
        const char* token;
        QString value;
    } tokens[] = {
        {"@WINDOW_BG@", ThemeManager::windowBackgroundColor()},
        {"@PANEL_BG@", ThemeManager::panelBackgroundColor()},
        {"@ELEVATED_BG@", ThemeManager::elevatedPanelColor()},
        {"@BORDER@", ThemeManager::borderColor()},
        {"@TEXT@", ThemeManager::textColor()},
        {"@MUTED_TEXT@", ThemeManager::mutedTextColor()},
        {"@HOVER_BG@", ThemeManager::hoverColor()},
        {"@ACCENT_FG@", ThemeManager::accentForegroundColor()},
        {"@ACCENT@", ThemeManager::accentColor()},
        {"@SPIN_UP@",
            light ? QStringLiteral(":/qss/spinbox_up_light.svg") : QStringLiteral(":/qss/spinbox_up_dark.svg")},
        {"@SPIN_DOWN@",
            light ? QStringLiteral(":/qss/spinbox_down_light.svg") : QStringLiteral(":/qss/spinbox_down_dark.svg")},
    };
    for (const auto& t : tokens)
        sheet.replace(QLatin1String(t.token), t.value);
    return sheet;
}

void DXF::applyTheme()
{
    QPalette pal = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Window, QColor(ThemeManager::windowBackgroundColor()));
        pal.setColor(group, QPalette::Base, QColor(ThemeManager::panelBackgroundColor()));
        pal.setColor(group, QPalette::Text, QColor(ThemeManager::textColor()));
        pal.setColor(group, QPalette::WindowText, QColor(ThemeManager::textColor()));
        pal.setColor(group, QPalette::ButtonText, QColor(ThemeManager::textColor()));
        pal.setColor(group, QPalette::Button, QColor(ThemeManager::elevatedPanelColor()));
    }
    setPalette(pal);
    setAutoFillBackground(true);
    const QString sheet = themeStyleSheet();
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
}
