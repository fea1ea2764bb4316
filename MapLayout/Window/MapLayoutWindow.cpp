// The layout window around the pixel-map model: construction, tool bar,
// layer switch, rulers, language, theme and closing.

#include "MapLayout.h"
#include "SaveFileDialog.h"

#include "AddBulb.h"
#include "CustomGraphicsScene.h"
#include "FlowLayout.h"
#include "GraphicsView.h"
#include "GroupInspectorPanel.h"
#include "GroupSidePanel.h"
#include "MapLayoutForm.h"
#include "MatrixSet.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "WindowChrome.h"

#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QEvent>
#include "ChooserFolder.h"
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The window's style sheet; every @TOKEN@ is a colour of the current theme.
const char kWindowTemplate[] = R"(
QMainWindow#MapLayout, QMainWindow#MapLayout QWidget#centralwidget { background-color: @WINDOW_BG@; color: @TEXT@; border-radius: 12px; }
QMainWindow#MapLayout QWidget#widget_8 { background-color: @PANEL_BG@; color: @TEXT@; border-bottom-left-radius: 12px; border-bottom-right-radius: 12px; }
QMainWindow#MapLayout QWidget#widget_11, QMainWindow#MapLayout QWidget#widget_3 { background-color: @WINDOW_BG@; }
QMainWindow#MapLayout QWidget#widget, QMainWindow#MapLayout QWidget#widget_Lamp, QMainWindow#MapLayout QWidget#widget_DMX,
QMainWindow#MapLayout QWidget#widget_2, QMainWindow#MapLayout QWidget#fixtureParameterPanel, QMainWindow#MapLayout QWidget#widget_14 { background-color: @PANEL_BG@; border: 1px solid @BORDER@; }
QMainWindow#MapLayout QWidget#widget_4, QMainWindow#MapLayout QWidget#widget_5, QMainWindow#MapLayout QWidget#widget_6, QMainWindow#MapLayout QWidget#widget_7,
QMainWindow#MapLayout QWidget#widget_9, QMainWindow#MapLayout QWidget#widget_10, QMainWindow#MapLayout QWidget#widget_13, QMainWindow#MapLayout QWidget#widget_12,
QMainWindow#MapLayout QWidget#widget_16, QMainWindow#MapLayout QWidget#widget_17, QMainWindow#MapLayout QWidget#widget_18, QMainWindow#MapLayout QWidget#widget_19,
QMainWindow#MapLayout QWidget#widget_20, QMainWindow#MapLayout QWidget#widget_21, QMainWindow#MapLayout QWidget#widget_22, QMainWindow#MapLayout QWidget#widget_23,
QMainWindow#MapLayout QWidget#fixtureParameterRow { background: transparent; border: none; }
QMainWindow#MapLayout QGraphicsView#graphicsView, QMainWindow#MapLayout QGraphicsView#layoutGraphicsView { background-color: @CANVAS_BG@; border: none; }
QMainWindow#MapLayout QWidget#widget_15, QMainWindow#MapLayout QLabel#label, QMainWindow#MapLayout QLabel#label_AxialX, QMainWindow#MapLayout QLabel#label_AxialY,
QMainWindow#MapLayout QWidget#widget_24 { background-color: @PANEL_BG@; border: none; color: @TEXT@; }
QMainWindow#MapLayout QLabel { color: @TEXT@; background: transparent; }
QMainWindow#MapLayout QLabel#label_Lamp, QMainWindow#MapLayout QLabel#label_2, QMainWindow#MapLayout QLabel#label_3, QMainWindow#MapLayout QLabel#label_4 { font-weight: 600; }
QMainWindow#MapLayout QLabel#fixtureParameterTitle { font-weight: 600; background-color: @HOVER@; border: none; padding-left: 12px; }
QMainWindow#MapLayout QLabel#fixturePanelEmptyHint { color: @MUTED_TEXT@; padding: 40px 18px 16px 18px; }
QMainWindow#MapLayout QLineEdit, QMainWindow#MapLayout QComboBox { background-color: @INPUT_BG@; color: @TEXT@; border: 1px solid @BORDER@; border-radius: 4px; padding: 2px 6px; selection-background-color: @ACCENT@; selection-color: @ACCENT_FG@; }
QMainWindow#MapLayout QLineEdit[readOnly="true"] { color: @MUTED_TEXT@; }
QMainWindow#MapLayout QSpinBox { background-color: @INPUT_BG@; color: @TEXT@; border: 1px solid @BORDER@; border-radius: 6px; padding: 1px 18px 1px 6px; selection-background-color: @ACCENT@; selection-color: @ACCENT_FG@; }
QMainWindow#MapLayout QSpinBox:hover, QMainWindow#MapLayout QSpinBox:focus { border-color: @ACCENT@; }
QMainWindow#MapLayout QSpinBox::up-button, QMainWindow#MapLayout QSpinBox::down-button { width: 14px; background: transparent; border: none; }
QMainWindow#MapLayout QSpinBox::up-button:hover, QMainWindow#MapLayout QSpinBox::down-button:hover { background-color: @HOVER@; }
QMainWindow#MapLayout QSpinBox::up-arrow { image: url(@SPIN_UP@); width: 8px; height: 5px; }
QMainWindow#MapLayout QSpinBox::down-arrow { image: url(@SPIN_DOWN@); width: 8px; height: 5px; }
QMainWindow#MapLayout QWidget#widget_3 *[objectName="fixtureParameterInput"] { min-height: 22px; }
QMainWindow#MapLayout QWidget#widget_3 QComboBox#fixtureParameterInput { padding: 2px 22px 2px 8px; }
QMainWindow#MapLayout QWidget#widget_3 QComboBox#fixtureParameterInput::drop-down { width: 18px; border: none; background-color: @BUTTON_BG@; }
QMainWindow#MapLayout QWidget#widget_3 QComboBox#fixtureParameterInput::down-arrow { image: url(@SPIN_DOWN@); width: 9px; height: 6px; }
QMainWindow#MapLayout QWidget#widget_3 QComboBox#fixtureParameterInput QAbstractItemView { background-color: @INPUT_BG@; selection-background-color: @ACCENT@; selection-color: @ACCENT_FG@; }
QMainWindow#MapLayout QWidget#widget_3 QPushButton#fixtureParameterButton { background-color: @BUTTON_BG@; border: 1px solid @BORDER@; border-radius: 4px; padding: 3px 10px; min-height: 22px; }
QMainWindow#MapLayout QWidget#widget_3 QPushButton#fixtureParameterButton:hover { background-color: @HOVER@; border-color: @ACCENT@; }
QMainWindow#MapLayout QComboBox::drop-down { width: 18px; border: none; }
QMainWindow#MapLayout QComboBox::down-arrow { image: url(@SPIN_DOWN@); width: 9px; height: 6px; }
QMainWindow#MapLayout QComboBox QAbstractItemView { background-color: @INPUT_BG@; color: @TEXT@; selection-background-color: @ACCENT@; selection-color: @ACCENT_FG@; }
QMainWindow#MapLayout QPushButton { background-color: @BUTTON_BG@; color: @TEXT@; border: 1px solid @BORDER@; border-radius: 5px; padding: 3px 10px; min-height: 21px; }
QMainWindow#MapLayout QPushButton:hover { background-color: @HOVER@; border-color: @ACCENT@; }
QMainWindow#MapLayout QPushButton:pressed, QMainWindow#MapLayout QPushButton[active="true"] { background-color: @ACCENT@; border-color: @ACCENT@; color: @ACCENT_FG@; }
QMainWindow#MapLayout QPushButton:disabled { background-color: @DISABLED_BG@; border-color: @BORDER@; color: @MUTED_TEXT@; }
QMainWindow#MapLayout QPushButton#pushButton_Revocation, QMainWindow#MapLayout QPushButton#pushButton_Recover { font-weight: 700; padding: 0px; }
QMainWindow#MapLayout QScrollBar:horizontal { background: @SCROLL_TRACK@; height: 10px; border: none; }
QMainWindow#MapLayout QScrollBar:vertical { background: @SCROLL_TRACK@; width: 10px; border: none; }
QMainWindow#MapLayout QScrollBar::handle { background: @SCROLL_HANDLE@; border-radius: 6px; }
QMainWindow#MapLayout QScrollBar::handle:horizontal { min-width: 50px; }
QMainWindow#MapLayout QScrollBar::handle:vertical { min-height: 50px; }
QMainWindow#MapLayout QScrollBar::handle:hover { background: @ACCENT@; }
QMainWindow#MapLayout QScrollBar::add-line, QMainWindow#MapLayout QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }
QMainWindow#MapLayout QScrollBar::add-page, QMainWindow#MapLayout QScrollBar::sub-page { background: transparent; }
QMainWindow#MapLayout QAbstractScrollArea::corner { background: @SCROLL_TRACK@; }
QMainWindow#MapLayout QScrollArea#fixtureParameterScrollArea, QMainWindow#MapLayout QWidget#fixtureParameterViewport,
QMainWindow#MapLayout QWidget#fixtureParameterContent { background-color: @WINDOW_BG@; border: none; }
)";

QWidget* fillPlaceholder(QWidget* placeholder, QWidget* child)
{
    auto* box = new QVBoxLayout(placeholder);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(child);
    return child;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

void MapLayout::buildWindow()
{
    if (ui)
        return;
    ui = new Ui_MapLayout;
    ui->setupUi(this);

    WindowChrome::Options chrome;
    chrome.showMinimize = true;
    chrome.showMaximize = true;
    chrome.showClose = true;
    chrome.resizable = true;
    chrome.nativeResize = true;
    chrome.titleBarHeight = 32;
    // The layout window asks for rounded corners; the chrome reads its own
    // property for that, so both are set before it is installed.
    setProperty("RevudazedeChromeRoundedMask", true);
    setProperty("RevudazedeWindowChromeRoundedMask", true);
    WindowChrome::install(this, chrome);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    ui->pushButton_Revocation->setText(QStringLiteral("↶"));
    ui->pushButton_Recover->setText(QStringLiteral("↷"));

    // The two dialogs are windows of their own; the layout deletes them.
    matrixSetDialog = new MatrixSet(nullptr);
    matrixSetDialog->setMapLayout(this);
    addBulbDialog = new AddBulb(nullptr);
    addBulbDialog->setMapLayout(this);

    // Canvas view and rulers fill their placeholders.
    layoutView = new GraphicsView(ui->graphicsView);
    layoutView->setObjectName(QStringLiteral("layoutGraphicsView"));
    layoutView->setMapLayout(this);
    fillPlaceholder(ui->graphicsView, layoutView);
    axisLabelX = new CustomLabelAxialX(ui->label_AxialX);
    axisLabelX->setMapLayout(this);
    fillPlaceholder(ui->label_AxialX, axisLabelX);
    axisLabelY = new CustomLabelAxialY(ui->label_AxialY);
    axisLabelY->setMapLayout(this);
    fillPlaceholder(ui->label_AxialY, axisLabelY);
    ui->label->setText(QString());

    // The model's window parts.
    layoutGraphicsView = layoutView;
    layerSelector = ui->comboBox_Z;
    undoButton = ui->pushButton_Revocation;
    redoButton = ui->pushButton_Recover;
    previousLayerButton = ui->pushButton_Subtract;
    nextLayerButton = ui->pushButton_Add;
    startChannelEdit = ui->lineEdit_arbitrary_channel;
    startUniverseEdit = ui->lineEdit_arbitrary_space;
    fixtureTypeSelector = ui->comboBox_arbitrary_type;
    startChannelEdit->setText(QString::number(shownNextChannel));
    startUniverseEdit->setText(QString::number(shownNextUniverse));

    // The scroll bars show whenever the canvas is larger than its view, so
    // every column and row can be reached whatever room the window leaves
    // (a small screen, the longer texts of a language); their values drive
    // the rulers.
    layoutView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layoutView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(layoutView->horizontalScrollBar(), &QScrollBar::valueChanged, this, &MapLayout::ProgressSignalChangeX);
    connect(layoutView->verticalScrollBar(), &QScrollBar::valueChanged, this, &MapLayout::ProgressSignalChangeY);
    // The view draws its own crosshair under the pointer.
    layoutView->viewport()->setCursor(Qt::BlankCursor);
    layoutView->horizontalScrollBar()->setCursor(Qt::ArrowCursor);
    layoutView->verticalScrollBar()->setCursor(Qt::ArrowCursor);
    layoutView->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    layoutView->setResizeAnchor(QGraphicsView::AnchorUnderMouse);
    layoutView->setMinimumSize(100, 100);
    layoutView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layoutView->setMouseTracking(true);
    layoutView->viewport()->setMouseTracking(true);
    layoutView->setRenderHint(QPainter::Antialiasing, false);

    // Every layer scene becomes a canvas scene editing this layout.
    installLayoutCanvas(this, layoutView, axisLabelX, axisLabelY);
    layoutView->setSceneRect(viewSceneRect);

    // The form's own fixture fields: shown nowhere, read-only.
    const QList<QPair<QLineEdit*, QString>> fields = {
        {ui->lineEdit_ID, QStringLiteral("1")},
        {ui->lineEdit_X, QStringLiteral("100")},
        {ui->lineEdit_Y, QStringLiteral("100")},
        {ui->lineEdit_Z, QStringLiteral("1")},
        {ui->lineEdit_DMXSpace, QStringLiteral("1")},
        {ui->lineEdit_DMXChennel, QStringLiteral("1")},
    };
    for (const auto& f : fields) {
        f.first->setText(f.second);
        f.first->setReadOnly(true);
    }

    buildFixturePanels();
    installGroupSidePanel();

    // Grid, layer scenes and the layer selector for the current size.
    ResizeMatrix(LengthX, WidthY, HeightZ);
    layoutView->setFocus();

    connect(this, &MapLayout::layoutModified, this, &MapLayout::refreshGroups, Qt::DirectConnection);
    if (topLevel())
        connect(topLevel(), &TopLevel::LanguageChange, this, &MapLayout::LanguageChange);
    ui->pushButton_Bulb->hide();

    insertToolbarButtons();

    setUndoEnabled(undoEnabled);
    setRedoEnabled(redoEnabled);
    connectWindowSeams();
    on_comboBox_Z_currentIndexChanged(ui->comboBox_Z->currentIndex());
    refreshGroups();
    LanguageChange(topLevel() ? topLevel()->language : 1);
    uiReady = true;
    applyTheme();
}

void MapLayout::insertToolbarButtons()
{
    auto* bar = dynamic_cast<FlowLayout*>(ui->widget->layout());
    auto make = [this](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumSize(ui->pushButton_Matrix->minimumSize());
        b->setMaximumSize(ui->pushButton_Matrix->maximumSize());
        b->setFont(ui->pushButton_Matrix->font());
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    matrixGeneratorButton = make("pushButton_MatrixGenerator");
    backgroundImageButton = make("pushButton_BackgroundImage");
    createGroupButton = make("pushButton_CreateGroup");
    aiLayoutButton = make("pushButton_AiLayout");
    if (bar) {
        bar->insertWidget(1, matrixGeneratorButton);
        bar->insertWidget(7, backgroundImageButton);
        bar->insertWidget(2, createGroupButton);
        bar->insertWidget(3, aiLayoutButton);
    }
    connect(matrixGeneratorButton, &QPushButton::clicked, this, [this] { on_pushButton_Bulb_clicked(); });
    connect(backgroundImageButton, &QPushButton::clicked, this, [this] { chooseBackgroundImage(); });
    connect(createGroupButton, &QPushButton::clicked, this, [this] { createGroupFromSelection(); });
    connect(aiLayoutButton, &QPushButton::clicked, this, [this] { onAiLayoutButtonClicked(); });
}

void MapLayout::connectWindowSeams()
{
    placementStartAddressSink = [this](int channel, int universe) {
        if (addBulbDialog)
            addBulbDialog->SetStartAddress(channel, universe);
    };
    groupPanelsRefresh = [this] {
        showSidePanelUniverse(sidePanelUniverse);
        refreshGroupTree();
        refreshGroupInspector();
        int mode = panelMode;
        if ((mode == 1 && shownFixtureId <= 0) || (mode == 2 && shownGroupId <= 0) || (mode != 1 && mode != 2))
            mode = 0;
        setPanelMode(mode);
    };
    fixtureFieldsSink = [this](const FixtureFields& f, bool cleared) {
        if (!ui)
            return;
        auto put = [cleared](QLineEdit* edit, const QString& text) {
            edit->setText(cleared ? QString() : text);
        };
        put(ui->lineEdit_LampName, f.name);
        put(ui->lineEdit_ID, QString::number(f.id));
        put(ui->lineEdit_X, QString::number(f.x));
        put(ui->lineEdit_Y, QString::number(f.y));
        put(ui->lineEdit_Z, QString::number(f.z));
        put(ui->lineEdit_DMXSpace, QString::number(f.universe));
        put(ui->lineEdit_DMXChennel, QString::number(f.channel));
    };
    singleFixturePanelRefresh = [this] { fillFixturePanel(itemsById.value(shownFixtureId, nullptr)); };
    selectionPanelsReset = [this] {
        resetFixturePanel();
        if (groupInspector)
            groupInspector->clearGroup();
    };
    fixtureFocusPanels = [this](QGraphicsItem*) {
        showSidePanelUniverse(sidePanelUniverse);
        if (groupSidePanel) {
            groupSidePanel->clearSelection();
            groupSidePanel->selectLamp(shownFixtureId);
        }
        refreshGroupInspector();
    };
    sidePanelSelectLamps = [this](const QList<int>& ids) {
        if (groupSidePanel)
            groupSidePanel->selectLamps(ids);
    };
    sidePanelClearSelection = [this] {
        if (groupSidePanel)
            groupSidePanel->clearSelection();
    };
    panelModeSink = [this](int mode) {
        if (fixturePanel)
            fixturePanel->setVisible(mode == 1);
        if (fixtureGroupPanel)
            fixtureGroupPanel->setVisible(mode == 2);
        if (auto* hint = fixtureContent ? fixtureContent->findChild<QLabel*>(QStringLiteral("fixturePanelEmptyHint")) : nullptr)
            hint->setVisible(mode != 1 && mode != 2);
    };
}

void MapLayout::destroyWindowParts()
{
    if (!ui)
        return;
    // The seams point into widgets that go now.
    placementStartAddressSink = nullptr;
    groupPanelsRefresh = nullptr;
    fixtureFieldsSink = nullptr;
    singleFixturePanelRefresh = nullptr;
    selectionPanelsReset = nullptr;
    fixtureFocusPanels = nullptr;
    sidePanelSelectLamps = nullptr;
    sidePanelClearSelection = nullptr;
    panelModeSink = nullptr;
    if (aiLayoutDialog)
        delete aiLayoutDialog;
    aiLayoutDialog = nullptr;
    delete matrixSetDialog;
    matrixSetDialog = nullptr;
    delete addBulbDialog;
    addBulbDialog = nullptr;
    // The widgets go while the layout is still whole: nothing they emit on
    // the way may reach a half-destroyed window.
    layoutGraphicsView = nullptr;
    layerSelector = nullptr;
    undoButton = redoButton = previousLayerButton = nextLayerButton = nullptr;
    startChannelEdit = startUniverseEdit = nullptr;
    fixtureTypeSelector = nullptr;
    layoutView = nullptr;
    axisLabelX = nullptr;
    axisLabelY = nullptr;
    groupSidePanel = nullptr;
    groupInspector = nullptr;
    fixturePanel = fixtureGroupPanel = fixtureContent = nullptr;
    fixtureScrollArea = nullptr;
    panelNameEdit = nullptr;
    panelIdSpin = panelXSpin = panelYSpin = panelZSpin = panelUniverseSpin = panelChannelSpin = nullptr;
    panelFlipCombo = panelRotateCombo = nullptr;
    panelApplyButtons.clear();
    matrixGeneratorButton = backgroundImageButton = createGroupButton = aiLayoutButton = nullptr;
    delete takeCentralWidget();
    delete ui;
    ui = nullptr;
}

void MapLayout::closeWindowDialogs()
{
    if (matrixSetDialog)
        matrixSetDialog->close();
    if (addBulbDialog) {
        addBulbDialog->CloseLibraryEditor();
        addBulbDialog->close();
    }
}

// ---------------------------------------------------------------------------
// Tool bar
// ---------------------------------------------------------------------------

void MapLayout::on_pushButton_Matrix_clicked()
{
    if (!matrixSetDialog)
        return;
    WindowChrome::activateForeground(matrixSetDialog);
    WindowChrome::prepareTopLevel(matrixSetDialog, false);
    matrixSetDialog->show();
    matrixSetDialog->loadCurrentSize();
}

void MapLayout::on_pushButton_Bulb_clicked()
{
    if (!addBulbDialog)
        return;
    WindowChrome::activateForeground(addBulbDialog);
    addBulbDialog->ApplyTheme();
    WindowChrome::prepareTopLevel(addBulbDialog, false);
    addBulbDialog->show();
    addBulbDialog->UpdateDirectionPreview();
}

void MapLayout::on_pushButton_Add_clicked()
{
    if (layerSelector && layerSelector->currentIndex() + 1 < layerScenes.size())
        layerSelector->setCurrentIndex(layerSelector->currentIndex() + 1);
}

void MapLayout::on_pushButton_Subtract_clicked()
{
    if (layerSelector && layerSelector->currentIndex() > 0)
        layerSelector->setCurrentIndex(layerSelector->currentIndex() - 1);
}

void MapLayout::on_comboBox_Z_currentIndexChanged(int)
{
    const int index = layerSelector ? layerSelector->currentIndex() : currentLayer;
    const int n = layerScenes.size();
    const int layer = n < 2 ? 0 : qBound(0, index, n - 1);
    // The view draws the guide lines itself (the crosshair under the
    // pointer), over whichever scene it shows, so they need no moving.
    if (layer < n && layerScenes.at(layer)) {
        showLayer(layer);
        if (previousLayerButton)
            previousLayerButton->setEnabled(index > 0);
        if (nextLayerButton)
            nextLayerButton->setEnabled(index + 1 < n);
    } else {
        if (layoutGraphicsView && baseScene)
            layoutGraphicsView->setScene(baseScene);
        if (previousLayerButton && index > 0)
            previousLayerButton->setEnabled(true);
        if (nextLayerButton)
            nextLayerButton->setEnabled(false);
    }
}

void MapLayout::on_pushButton_delete_clicked()
{
    deleteAllFixtures();
}

// The file dialogs' title, in the language the filter is in.
QString MapLayout::layoutFileDialogTitle(bool saving)
{
    if (topLevel() && topLevel()->language == 1)
        return saving ? QStringLiteral("保存布局文件") : QStringLiteral("选择布局文件");
    return saving ? QStringLiteral("Save Layout File") : QStringLiteral("Select Layout File");
}

void MapLayout::on_pushButton_Save_clicked()
{
    QString filter;
    const QString name = lumensdk::getSaveFileName(this, layoutFileDialogTitle(true),
                                                   lumensdk::chooserFolder(QStringLiteral("layout")), patchFileFilter(), &filter);
    if (name.isEmpty()) {
        qDebug().noquote() << "选择保存布局文件失败";
        return;
    }
    lumensdk::rememberChooserFolder(QStringLiteral("layout"), name);
    qDebug().noquote() << "保存布局文件" << name;
    savePatchFile(name, filter);
}

void MapLayout::on_pushButton_Import_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, layoutFileDialogTitle(false),
                                                      lumensdk::chooserFolder(QStringLiteral("layout")), patchFileFilter());
    if (path.isEmpty()) {
        qDebug().noquote() << "选择布局文件失败";
        return;
    }
    lumensdk::rememberChooserFolder(QStringLiteral("layout"), path);
    qDebug().noquote() << "选择布局文件" << path;
    importPatchFile(path);
}

void MapLayout::repolish(QWidget* widget)
{
    if (!widget)
        return;
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

void MapLayout::on_pushButton_Overlap_clicked()
{
    overlapAllowed = !overlapAllowed;
    if (ui) {
        ui->pushButton_Overlap->setProperty("active", overlapAllowed);
        repolish(ui->pushButton_Overlap);
    }
}

void MapLayout::clearPendingShapes()
{
    endShapeDrawing();
}

void MapLayout::on_pushButton_arbitrary_clicked()
{
    arbitraryMode = !arbitraryMode;
    if (arbitraryMode) {
        alienMode = false;
        if (ui) {
            ui->pushButton_alien->setProperty("active", false);
            repolish(ui->pushButton_alien);
        }
        clearPendingShapes();
    }
    if (ui) {
        ui->pushButton_arbitrary->setProperty("active", arbitraryMode);
        repolish(ui->pushButton_arbitrary);
    }
}

void MapLayout::on_pushButton_alien_clicked()
{
    alienMode = !alienMode;
    if (!alienMode) {
        clearPendingShapes();
    } else {
        arbitraryMode = false;
        if (ui) {
            ui->pushButton_arbitrary->setProperty("active", false);
            repolish(ui->pushButton_arbitrary);
        }
    }
    if (ui) {
        ui->pushButton_alien->setProperty("active", alienMode);
        repolish(ui->pushButton_alien);
    }
}

void MapLayout::onAiLayoutButtonClicked()
{
    if (!aiLayoutDialog) {
        if (!aiLayoutDialogFactory) {
            const bool zh = !ui || ui->language == 1;
            ShowHint(zh ? QStringLiteral("AI 布局不可用") : QStringLiteral("AI Layout Not Available"));
            return;
        }
        aiLayoutDialog = aiLayoutDialogFactory(this, this);
        if (!aiLayoutDialog)
            return;
        aiLayoutDialog->setWindowModality(Qt::NonModal);
        QDialog* dialog = aiLayoutDialog;
        connect(dialog, &QDialog::finished, this, [this, dialog] {
            dialog->deleteLater();
            if (aiLayoutDialog == dialog)
                aiLayoutDialog = nullptr;
        });
    }
    // The dialog's own theme function, when it has one.
    QMetaObject::invokeMethod(aiLayoutDialog, "applyTheme");
    aiLayoutDialog->show();
    aiLayoutDialog->raise();
    aiLayoutDialog->activateWindow();
}

void MapLayout::ProgressSignalChangeX(int count)
{
    scrollOffsetX = count;
    if (axisLabelX)
        axisLabelX->update();
}

void MapLayout::ProgressSignalChangeY(int count)
{
    scrollOffsetY = count;
    if (axisLabelY)
        axisLabelY->update();
}

// ---------------------------------------------------------------------------
// Language
// ---------------------------------------------------------------------------

void MapLayout::LanguageChange(int Langu)
{
    if (!ui)
        return;
    const bool zh = Langu == 1;
    ui->language = zh ? 1 : 2;
    ui->retranslateUi(this);
    ui->pushButton_Revocation->setText(QStringLiteral("↶"));
    ui->pushButton_Recover->setText(QStringLiteral("↷"));
    WindowChrome::updateTitle(this);
    if (matrixGeneratorButton) {
        matrixGeneratorButton->setText(zh ? QStringLiteral("矩阵生成器") : QStringLiteral("Matrix Generator"));
        backgroundImageButton->setText(zh ? QStringLiteral("背景图") : QStringLiteral("Background"));
        createGroupButton->setText(zh ? QStringLiteral("创建灯具组") : QStringLiteral("Create Group"));
        aiLayoutButton->setText(zh ? QStringLiteral("AI 布局") : QStringLiteral("AI Layout"));
    }
    if (groupSidePanel)
        groupSidePanel->setChineseLanguage(zh);
    if (groupInspector)
        groupInspector->setChineseLanguage(zh);
    if (addBulbDialog)
        addBulbDialog->setChineseLanguage(zh);
    refreshFixturePanelTexts();
    applyToolbarWidths(zh);
    applyToolbarShortcuts();
}

void MapLayout::applyToolbarShortcuts()
{
    // A button's new text replaces its shortcut with the text's mnemonic,
    // so the shortcuts are set again after every change of texts.
    ui->pushButton_Revocation->setShortcut(QKeySequence(tr("Ctrl+Z")));
    ui->pushButton_Recover->setShortcut(QKeySequence(tr("Ctrl+Y")));
    ui->pushButton_Matrix->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    ui->pushButton_Import->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    ui->pushButton_Save->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    if (matrixGeneratorButton)
        matrixGeneratorButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
}

void MapLayout::applyToolbarWidths(bool chinese)
{
    // The AI Layout button too: at a fixed 83 pixels its English text is cut.
    const QList<QPushButton*> buttons = {ui->pushButton_Matrix, ui->pushButton_Bulb, ui->pushButton_delete,
        ui->pushButton_Import, ui->pushButton_Save, ui->pushButton_Overlap, ui->pushButton_arbitrary,
        ui->pushButton_alien, matrixGeneratorButton, backgroundImageButton, createGroupButton, aiLayoutButton};
    const int floor = chinese ? 83 : 100;
    for (QPushButton* b : buttons) {
        if (!b)
            continue;
        const int width = qMax(floor, b->fontMetrics().horizontalAdvance(b->text()) + 20);
        b->setMinimumWidth(width);
        b->setMaximumWidth(width);
    }
}

// ---------------------------------------------------------------------------
// Theme
// ---------------------------------------------------------------------------

void MapLayout::applyTheme()
{
    if (!uiReady || themeApplying || !ui)
        return;
    themeApplying = true;
    if (!themeCleared) {
        // Sheets set by the form are dropped once; the window's sheet below
        // styles everything from then on.
        for (QWidget* w : centralWidget()->findChildren<QWidget*>())
            w->setStyleSheet(QString());
        setStyleSheet(QString());
        themeCleared = true;
    }

    const QString sheet = ThemeManager::fillStyleTemplate(kWindowTemplate,
        {
            {"@INPUT_BG@", ThemeManager::elevatedPanelColor()},
            {"@BUTTON_BG@", ThemeManager::elevatedPanelColor()},
            {"@DISABLED_BG@", ThemeManager::hoverColor()},
            {"@CANVAS_BG@", QStringLiteral("#000000")},
            {"@SCROLL_TRACK@", ThemeManager::hoverColor()},
            {"@SCROLL_HANDLE@", ThemeManager::mutedTextColor()},
            {"@HOVER@", ThemeManager::hoverColor()},
        });
    if (styleSheet() != sheet)
        setStyleSheet(sheet);

    const QString windowBg = ThemeManager::windowBackgroundColor();
    setWidgetBackground(ui->widget_3, windowBg);
    if (fixtureScrollArea) {
        setWidgetBackground(fixtureScrollArea, windowBg);
        setWidgetBackground(fixtureScrollArea->viewport(), windowBg);
    }
    setWidgetBackground(fixtureContent, windowBg);
    themeFixtureParameterInputs();
    if (groupSidePanel) {
        setWidgetBackground(groupSidePanel, windowBg);
        groupSidePanel->applyTheme();
    }
    if (groupInspector) {
        setWidgetBackground(groupInspector, windowBg);
        groupInspector->applyTheme();
    }

    ui->pushButton_Overlap->setProperty("active", overlapAllowed);
    ui->pushButton_arbitrary->setProperty("active", arbitraryMode);
    ui->pushButton_alien->setProperty("active", alienMode);
    repolish(ui->pushButton_Overlap);
    repolish(ui->pushButton_arbitrary);
    repolish(ui->pushButton_alien);
    if (addBulbDialog)
        addBulbDialog->ApplyTheme();
    themeApplying = false;
}

void MapLayout::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A view starts centred on its 5200-unit scene, far from the grid; the
    // first showing starts at the grid's top-left corner instead.
    if (layoutView && !canvasPlaced) {
        canvasPlaced = true;
        layoutView->horizontalScrollBar()->setValue(layoutView->horizontalScrollBar()->minimum());
        layoutView->verticalScrollBar()->setValue(layoutView->verticalScrollBar()->minimum());
    }
}

void MapLayout::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::StyleChange && uiReady)
        applyTheme();
}
