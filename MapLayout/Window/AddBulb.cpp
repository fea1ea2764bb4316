#include "AddBulb.h"
#include "SelfTestCopy.h"

#include "DirectionPreview.h"
#include "FixtureLibrary.h"
#include "FixtureWindowStyle.h"
#include "LampLibrayDataShow.h"
#include "MapLayout.h"
#include "TamroLib.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "WindowChrome.h"
#include "Xml.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace add_bulb {

// The form's texts: the Chinese source text and the English text that the
// English catalogue carries under the context "AddBulb".
struct FormText
{
    const char* chinese;
    const char* english;
};

// Captions of the controls, in the order Ui_AddBulb::captions holds them.
const FormText kCaptions[] = {
    {"设置数量X：", "Count X:"},
    {"设置数量Y：", "Count Y:"},
    {"设置数量Z：", "Count Z:"},
    {"起始位置X：", "Start Position X:"},
    {"起始位置Y：", "Start Position Y:"},
    {"起始位置Z：", "Start Position Z:"},
    {"间隔X：", "IntervalX:"},
    {"间隔Y：", "IntervalY:"},
    {"间隔Z：", "IntervalZ:"},
    {"   起始位置：", "Start Corner:"},
    {"     主方向：", "Main Orientation:"},
    {"   蛇形模式：", "Snake Mode:"},
    {"DMX起始通道：", "DMX Start Channel:"},
    {"DMX起始空间：", "DMX Start Universe:"},
    {"每个空间灯具数量：", "Fixture Count Limit Universe:"},
    {"灯库：", "lamp Library:"},
    {"旋转角度：", "Rotation Angle:"},
    {"方向预览", "Direction Preview"},
};
const FormText kCorners[] = {{"左上", "Top Left"}, {"右上", "Top Right"}, {"左下", "Bottom Left"}, {"右下", "Bottom Right"}};
const FormText kOrientations[] = {{"水平", "Horizontal"}, {"垂直", "Vertical"}};
const FormText kTitle = {"灯库布局", "Light Library Layout"};
const FormText kHeading = {"放置灯库", "Place Lights Library"};
const FormText kFixture = {"灯具", "Fixture"};
const FormText kAddressing = {"寻址", "Addressing"};
const FormText kTab = {"常规布局", "Convention"};
const FormText kConfirm = {"应用", "Application"};
const FormText kOriginal = {"原始", "Original"};

int currentLanguage()
{
    return topLevel() ? topLevel()->language : 1;
}

// The catalogue's text; the built-in English when no English catalogue is
// installed, so an English UI never shows the Chinese source.
QString formText(const FormText& t, int language)
{
    const QString translated = QCoreApplication::translate("AddBulb", t.chinese);
    if (language == 2 && translated == QString::fromUtf8(t.chinese))
        return QString::fromUtf8(t.english);
    if (language != 2)
        return QString::fromUtf8(t.chinese);
    return translated;
}

} // namespace add_bulb

void Ui_AddBulb::setupUi(QWidget* form)
{
    form->setObjectName(QStringLiteral("AddBulb"));
    form->setFixedSize(650, 600);
    auto* root = new QVBoxLayout(form);
    root->setContentsMargins(10, 6, 10, 10);
    tabWidget = new QTabWidget(form);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tab = new QWidget();
    tab->setObjectName(QStringLiteral("tab"));
    tabWidget->addTab(tab, QString());
    root->addWidget(tabWidget);

    auto* column = new QVBoxLayout(tab);
    widget_35 = new QWidget(tab);
    widget_35->setObjectName(QStringLiteral("widget_35"));
    column->addWidget(widget_35);
    auto* grid = new QGridLayout(widget_35);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);

    auto spin = [form](const char* name) {
        auto* s = new QSpinBox(form);
        s->setObjectName(QLatin1String(name));
        s->setSingleStep(1);
        s->setAlignment(Qt::AlignCenter);
        return s;
    };
    auto combo = [form](const char* name) {
        auto* c = new QComboBox(form);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    auto label = [form](const char* name) {
        auto* l = new QLabel(form);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    spinBox_QuantityX = spin("spinBox_QuantityX");
    spinBox_QuantityY = spin("spinBox_QuantityY");
    spinBox_QuantityZ = spin("spinBox_QuantityZ");
    spinBox_StartX = spin("spinBox_StartX");
    spinBox_StartY = spin("spinBox_StartY");
    spinBox_StartZ = spin("spinBox_StartZ");
    spinBox_IntervalX = spin("spinBox_IntervalX");
    spinBox_IntervalY = spin("spinBox_IntervalY");
    spinBox_IntervalZ = spin("spinBox_IntervalZ");
    comboBox_initialPosition = combo("comboBox_initialPosition");
    comboBox_orientation = combo("comboBox_orientation");
    checkBox_Snakelike = new QCheckBox(form);
    checkBox_Snakelike->setObjectName(QStringLiteral("checkBox_Snakelike"));
    spinBox_DMXStartChannel = spin("spinBox_DMXStartChannel");
    spinBox_DMXStartSpace = spin("spinBox_DMXStartSpace");
    spinBox_SpaceNumber = spin("spinBox_SpaceNumber");
    comboBox_RGB_RGBW = combo("comboBox_RGB_RGBW");
    comboBox_RotationAngle = combo("comboBox_RotationAngle");
    label_Preview = label("label_Preview");
    label_Preview->setFixedSize(120, 100);
    label_NameName = label("label_NameName");
    label_NameModel = label("label_NameModel");
    label_NameWab = label("label_NameWab");
    label_HintMessage = label("label_HintMessage");
    label_Heading = label("label_Heading");
    label_Fixture = label("label_Fixture");
    label_Addressing = label("label_Addressing");
    pushButton_Confirm = new QPushButton(form);
    pushButton_Confirm->setObjectName(QStringLiteral("pushButton_Confirm"));
    QFont bold = label_Heading->font();
    bold.setWeight(75);
    for (QLabel* l : {label_Heading, label_Fixture, label_Addressing})
        l->setFont(bold);

    QWidget* const controls[] = {spinBox_QuantityX, spinBox_QuantityY, spinBox_QuantityZ, spinBox_StartX,
        spinBox_StartY, spinBox_StartZ, spinBox_IntervalX, spinBox_IntervalY, spinBox_IntervalZ,
        comboBox_initialPosition, comboBox_orientation, checkBox_Snakelike, spinBox_DMXStartChannel,
        spinBox_DMXStartSpace, spinBox_SpaceNumber, comboBox_RGB_RGBW, comboBox_RotationAngle, label_Preview};
    for (size_t i = 0; i < sizeof(controls) / sizeof(controls[0]); ++i) {
        auto* caption = new QLabel(form);
        caption->setObjectName(QStringLiteral("label_Caption%1").arg(i));
        captions.append(caption);
    }

    // Fixture column: library choice, rotation and the chosen entry's sheet.
    int row = 0;
    grid->addWidget(label_Heading, row++, 0, 1, 4);
    grid->addWidget(label_Fixture, row++, 0, 1, 2);
    grid->addWidget(captions.at(15), row, 0, Qt::AlignRight);
    grid->addWidget(comboBox_RGB_RGBW, row++, 1);
    grid->addWidget(captions.at(16), row, 0, Qt::AlignRight);
    grid->addWidget(comboBox_RotationAngle, row++, 1);
    grid->addWidget(label_NameName, row++, 0, 1, 2);
    grid->addWidget(label_NameModel, row++, 0, 1, 2);
    grid->addWidget(label_NameWab, row++, 0, 1, 2);
    for (int i = 0; i < 9; ++i) {
        grid->addWidget(captions.at(i), row, 0, Qt::AlignRight);
        grid->addWidget(controls[i], row++, 1);
    }
    // Addressing column.
    int right = 1;
    grid->addWidget(label_Addressing, right++, 2, 1, 2);
    for (int i : {9, 10, 11, 12, 13, 14}) {
        grid->addWidget(captions.at(i), right, 2, Qt::AlignRight);
        grid->addWidget(controls[i], right++, 3);
    }
    grid->addWidget(captions.at(17), right++, 3, Qt::AlignCenter);
    grid->addWidget(label_Preview, right, 3, 4, 1, Qt::AlignCenter);
    grid->setRowStretch(row, 1);

    label_HintMessage->setWordWrap(true);
    column->addWidget(label_HintMessage);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(pushButton_Confirm);
    column->addLayout(buttons);
    retranslateUi(form);
}

void Ui_AddBulb::retranslateUi(QWidget* form)
{
    using namespace add_bulb;
    const int lang = currentLanguage();
    form->setWindowTitle(formText(kTitle, lang));
    label_Heading->setText(formText(kHeading, lang));
    label_Fixture->setText(formText(kFixture, lang));
    label_Addressing->setText(formText(kAddressing, lang));
    tabWidget->setTabText(0, formText(kTab, lang));
    for (int i = 0; i < captions.size(); ++i)
        captions.at(i)->setText(formText(kCaptions[i], lang));
    for (int i = 0; i < 4; ++i) {
        if (comboBox_initialPosition->count() <= i)
            comboBox_initialPosition->addItem(QString());
        comboBox_initialPosition->setItemText(i, formText(kCorners[i], lang));
    }
    for (int i = 0; i < 2; ++i) {
        if (comboBox_orientation->count() <= i)
            comboBox_orientation->addItem(QString());
        comboBox_orientation->setItemText(i, formText(kOrientations[i], lang));
    }
    const QString angles[] = {formText(kOriginal, lang), QStringLiteral("90°"), QStringLiteral("180°"),
        QStringLiteral("270°")};
    for (int i = 0; i < 4; ++i) {
        if (comboBox_RotationAngle->count() <= i)
            comboBox_RotationAngle->addItem(QString());
        comboBox_RotationAngle->setItemText(i, angles[i]);
    }
    pushButton_Confirm->setText(formText(kConfirm, lang));
}

AddBulb::AddBulb(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_AddBulb)
{
    ui->setupUi(this);
    fixture_window_style::prepareFixedWindow(this);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAttribute(Qt::WA_StyledBackground, true);
    clearMask();
    setAutoFillBackground(true);

    lampLibraryEditor = new TamroLib(nullptr);
    connect(lampLibraryEditor, &TamroLib::SignalsModelChange, this, &AddBulb::ModelChangeSlots);

    dataShow = new LampLibrayDataShow(nullptr);
    dataShow->setWindowModality(Qt::NonModal);
    dataShow->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    dataShow->setAttribute(Qt::WA_ShowWithoutActivating, true);
    dataShow->setFocusPolicy(Qt::NoFocus);

    auto range = [](QSpinBox* s, int lo, int hi, int value) {
        s->setRange(lo, hi);
        s->setValue(value);
    };
    range(ui->spinBox_QuantityX, 1, 65536, 100);
    range(ui->spinBox_QuantityY, 1, 65536, 100);
    range(ui->spinBox_QuantityZ, 1, 65536, 1);
    range(ui->spinBox_StartX, 1, 65536, 1);
    range(ui->spinBox_StartY, 1, 65536, 1);
    range(ui->spinBox_StartZ, 1, 65536, 1);
    range(ui->spinBox_IntervalX, 0, 10000, 0);
    range(ui->spinBox_IntervalY, 0, 10000, 0);
    range(ui->spinBox_IntervalZ, 0, 10000, 0);
    range(ui->spinBox_DMXStartChannel, 1, 512, 1);
    // The layout addresses up to 1024 universes; a smaller limit here would
    // offer addresses that are already taken once the layout passes it.
    range(ui->spinBox_DMXStartSpace, 1, kMaxStartUniverse, 1);
    range(ui->spinBox_SpaceNumber, 1, 170, 170);
    ui->comboBox_initialPosition->setCurrentIndex(0);
    ui->comboBox_orientation->setCurrentIndex(0);
    ui->checkBox_Snakelike->setChecked(false);
    ui->comboBox_RGB_RGBW->setEditable(true);
    ui->comboBox_RGB_RGBW->setMaxVisibleItems(30);
    ui->comboBox_RGB_RGBW->setInsertPolicy(QComboBox::NoInsert);
    ui->comboBox_RotationAngle->setEditable(false);
    ui->comboBox_RotationAngle->setMaxVisibleItems(30);
    ui->comboBox_RotationAngle->setCurrentIndex(0);

    ui->label_HintMessage->setStyleSheet(QStringLiteral("color:red;"));
    QPalette hintPalette = ui->label_HintMessage->palette();
    hintPalette.setColor(QPalette::WindowText, Qt::red);
    ui->label_HintMessage->setPalette(hintPalette);
    ui->label_HintMessage->setText(QString());
    ui->tabWidget->tabBar()->hide();

    if (topLevel())
        connect(topLevel(), &TopLevel::LanguageChange, this, &AddBulb::LanguageChange);
    ui->pushButton_Confirm->setShortcut(QKeySequence(Qt::KeypadModifier | Qt::Key_Enter));

    connect(ui->pushButton_Confirm, &QPushButton::clicked, this, &AddBulb::on_pushButton_Confirm_clicked);
    connect(ui->comboBox_initialPosition, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &AddBulb::on_comboBox_initialPosition_currentIndexChanged);
    connect(ui->comboBox_orientation, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &AddBulb::on_comboBox_orientation_currentIndexChanged);
    connect(ui->checkBox_Snakelike, &QCheckBox::stateChanged, this, &AddBulb::on_checkBox_Snakelike_stateChanged);
    connect(ui->comboBox_RGB_RGBW, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &AddBulb::on_comboBox_RGB_RGBW_currentIndexChanged);
    connect(ui->comboBox_RGB_RGBW, &QComboBox::textActivated, this,
        &AddBulb::on_comboBox_RGB_RGBW_activated);
    connect(ui->comboBox_RGB_RGBW, &QComboBox::textHighlighted, this,
        &AddBulb::on_comboBox_RGB_RGBW_highlighted);

    ui->comboBox_RGB_RGBW->installEventFilter(this);
    InitLampLibrary();
    auto* completer = new QCompleter(ui->comboBox_RGB_RGBW->model(), this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    ui->comboBox_RGB_RGBW->setCompleter(completer);

    const QScreen* screen = QGuiApplication::primaryScreen();
    const int dpi = screen ? int(screen->logicalDotsPerInch()) : 96;
    sheetOffset = dpi == 120 ? QPoint(386, 148) : QPoint(392, 138);
    constructed = true;
    ApplyTheme();
}

AddBulb::~AddBulb()
{
    delete lampLibraryEditor;
    delete dataShow;
    delete ui;
}

MapLayout* AddBulb::mapLayout() const
{
    return m_layout ? m_layout.data() : g_mapLayout();
}

bool AddBulb::chinese() const
{
    if (languageOverride)
        return languageOverride == 1;
    return add_bulb::currentLanguage() == 1;
}

QString AddBulb::uiText(const char* chinese, const char* english) const
{
    return QString::fromUtf8(this->chinese() ? chinese : english);
}

void AddBulb::InitLampLibrary()
{
    libraryLoaded = false;
    library.clear();
    skippedEntries = 0;
    QComboBox* combo = ui->comboBox_RGB_RGBW;
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItem(QStringLiteral("RGB"));
    combo->addItem(QStringLiteral("RGBW"));
    lampLibraryEditor->ClearLampBase();

    // The data root's folder first; shipped read-only folders follow.
    QStringList files;
    // A self-test run's data folder swapped for a link is never written
    // through: the library folder is then not made there.
    const QString ownFolder = fixture_library::libraryFolder();
    if (!selftest::workingCopyAllowsWrite(ownFolder) || QDir().mkpath(ownFolder)) {
        for (const QString& folder : fixture_library::libraryFolders())
            files += fixture_library::collectLibraryFiles(folder);
    }
    // What could not be used, or only in part, is named with its reason.
    QStringList skipped;
    QStringList inPart;
    {
        Xml reader;
        for (const QString& path : qAsConst(files)) {
            XmlData entry;
            QString why;
            bool whole = false;
            if (!reader.readXmlData(path, entry, &why, &whole)) {
                ++skippedEntries;
                skipped << QStringLiteral("%1 (%2)").arg(QFileInfo(path).fileName(), why);
                continue;
            }
            if (!whole)
                inPart << QStringLiteral("%1 (%2)").arg(QFileInfo(path).fileName(), why);
            if (!fixture_library::isUsableEntry(entry, &why)) {
                // Such an entry would place nothing sensible (or nothing at all).
                qWarning() << "MapLayout/AddBulb: library file skipped:" << path << why;
                ++skippedEntries;
                skipped << QStringLiteral("%1 (%2)").arg(QFileInfo(path).fileName(), why);
                continue;
            }
            const QString model = entry.sheetValues[XmlData::SheetModel];
            // A shipped entry does not replace the user's own of the same model.
            if (library.contains(model) && fixture_library::isInWritableLibrary(library.value(model).file_path)
                && !fixture_library::isInWritableLibrary(path))
                continue;
            library.insert(model, entry);
            lampLibraryEditor->AddLampBase(entry, path);
            combo->addItem(model, model);
        }
    }
    combo->setCurrentIndex(0);
    on_comboBox_RGB_RGBW_currentIndexChanged(0);
    // A few names each, so that the hint stays a hint; the log has them all.
    const auto named = [this](QStringList files) {
        constexpr int kNamed = 5;
        const int more = files.size() - kNamed;
        if (more > 0) {
            files = files.mid(0, kNamed);
            files << (chinese() ? QStringLiteral("另有 %1 个").arg(more) : QStringLiteral("and %1 more").arg(more));
        }
        return files.join(chinese() ? QStringLiteral("；") : QStringLiteral("; "));
    };
    QStringList hint;
    if (skippedEntries > 0) {
        hint << uiText("部分灯库文件无法使用，已跳过：", "Unusable library files skipped: ")
                + QString::number(skippedEntries) + (chinese() ? QStringLiteral("：") : QStringLiteral(": "))
                + named(skipped);
    }
    if (!inPart.isEmpty()) {
        hint << uiText("以下灯库文件只读取了一部分，可以使用，但不会写回：",
                       "Library files read in part (used, never written back): ")
                + named(inPart);
    }
    if (!hint.isEmpty()) {
        for (const QString& line : qAsConst(skipped) + inPart)
            qWarning().noquote() << "[library]" << line;
        ui->label_HintMessage->setText(hint.join(QLatin1Char('\n')));
    }
    libraryLoaded = true;
    qDebug() << "lamp library loaded" << library.size();
}

void AddBulb::SetStartAddress(int channel, int universe)
{
    ui->spinBox_DMXStartChannel->setValue(channel);
    ui->spinBox_DMXStartSpace->setValue(universe);
}

XmlData AddBulb::entryFor(const QString& model) const
{
    return library.value(model, XmlData());
}

void AddBulb::showEntryLabels(const XmlData& entry)
{
    ui->label_NameName->setText(entry.sheetValues[XmlData::SheetName]);
    ui->label_NameModel->setText(entry.sheetValues[XmlData::SheetModel]);
    ui->label_NameWab->setText(entry.sheetValues[XmlData::SheetWeb]);
}

void AddBulb::on_comboBox_RGB_RGBW_currentIndexChanged(int index)
{
    const int limit = index == 1 ? 128 : 170;
    ui->spinBox_SpaceNumber->setMaximum(limit);
    ui->spinBox_SpaceNumber->setValue(limit);
}

void AddBulb::on_comboBox_RGB_RGBW_highlighted(const QString& text)
{
    const XmlData entry = entryFor(text);
    if (!entry.sheetValues[XmlData::SheetModel].isEmpty()) {
        showEntryLabels(entry);
        dataShow->ShowLibraryData(entry);
        dataShow->show();
        dataShow->move(pos() + sheetOffset);
    } else {
        showEntryLabels(XmlData());
        dataShow->hide();
    }
}

void AddBulb::on_comboBox_RGB_RGBW_activated(const QString& text)
{
    Q_UNUSED(text)
    showEntryLabels(entryFor(ui->comboBox_RGB_RGBW->currentText()));
}

void AddBulb::on_comboBox_initialPosition_currentIndexChanged(int)
{
    UpdateDirectionPreview();
}

void AddBulb::on_comboBox_orientation_currentIndexChanged(int)
{
    UpdateDirectionPreview();
}

void AddBulb::on_checkBox_Snakelike_stateChanged(int)
{
    UpdateDirectionPreview();
}

void AddBulb::UpdateDirectionPreview()
{
    WiringPattern pattern;
    pattern.startCorner = ui->comboBox_initialPosition->currentIndex();
    pattern.orientation = ui->comboBox_orientation->currentIndex();
    pattern.snake = ui->checkBox_Snakelike->isChecked();
    QSize size = ui->label_Preview->size();
    if (size.width() <= 0 || size.height() <= 0)
        size = QSize(120, 100);
    ui->label_Preview->setPixmap(renderDirectionPreview(size, pattern, ui->label_Preview->devicePixelRatioF()));
}

void AddBulb::on_pushButton_Confirm_clicked()
{
    MapLayout* layout = mapLayout();
    if (!layout)
        return;
    if (ui->spinBox_QuantityZ->value() > layout->HeightZ) {
        layout->ShowHint(chinese() ? QStringLiteral("Z层越界") : QStringLiteral("Z Layer Cross-border"));
        return;
    }
    ui->pushButton_Confirm->setEnabled(false);
    const qint64 count
        = qint64(ui->spinBox_QuantityX->value()) * ui->spinBox_QuantityY->value() * ui->spinBox_QuantityZ->value();
    if (count > kMaxBlockFixtures) {
        ui->label_HintMessage->setText(chinese() ? QStringLiteral("灯库数据过多") : QStringLiteral("Too Much Lamp Data"));
        ui->pushButton_Confirm->setEnabled(true);
        return;
    }

    const int index = ui->comboBox_RGB_RGBW->currentIndex();
    const QString text = ui->comboBox_RGB_RGBW->currentText();
    XmlData entry;
    int kind = LampPlain;
    int rotation = 0;
    if (index == 0 || index == 1) {
        entry.pixel_count_x = 1;
        entry.pixel_count_y = 1;
    } else {
        if (!library.contains(text)) {
            // A typed name that names no entry has no footprint to step through.
            ui->label_HintMessage->setText(uiText("灯库中没有该型号：", "No library entry with this model: ") + text);
            ui->pushButton_Confirm->setEnabled(true);
            return;
        }
        entry = library.value(text);
        kind = kLibraryFixtureKind;
        rotation = ui->comboBox_RotationAngle->currentIndex() * 90;
    }
    ui->label_HintMessage->setText(QString());
    block.StartX = ui->spinBox_StartX->value();
    block.StartY = ui->spinBox_StartY->value();
    block.StartZ = ui->spinBox_StartZ->value();
    block.QuantityX = ui->spinBox_QuantityX->value();
    block.QuantityY = ui->spinBox_QuantityY->value();
    block.QuantityZ = ui->spinBox_QuantityZ->value();
    block.StartUniverse = ui->spinBox_DMXStartSpace->value();
    block.StartChannel = ui->spinBox_DMXStartChannel->value();
    block.IntervalX = ui->spinBox_IntervalX->value();
    block.IntervalY = ui->spinBox_IntervalY->value();
    block.IntervalZ = ui->spinBox_IntervalZ->value();
    if (placementSink) {
        placementSink(block, ui->checkBox_Snakelike->isChecked(), ui->comboBox_initialPosition->currentIndex(),
            ui->comboBox_orientation->currentIndex(), index + 2, ui->spinBox_SpaceNumber->value(), entry, kind,
            rotation);
    } else {
        layout->DrawLightLibrary(block, ui->checkBox_Snakelike->isChecked(),
            ui->comboBox_initialPosition->currentIndex(), ui->comboBox_orientation->currentIndex(), index + 2,
            ui->spinBox_SpaceNumber->value(), entry, kind, rotation);
    }
    ui->pushButton_Confirm->setEnabled(true);
}

void AddBulb::ModelChangeSlots(QString model)
{
    if (!library.contains(model))
        return;
    const QString path = library.value(model).file_path;
    XmlData entry;
    Xml reader;
    if (!reader.readXmlData(path, entry))
        return;
    QString why;
    if (!fixture_library::isUsableEntry(entry, &why)) {
        qWarning() << "MapLayout/AddBulb: edited library file no longer usable:" << path << why;
        return;
    }
    library.remove(model);
    const QString newModel = entry.sheetValues[XmlData::SheetModel];
    library.insert(newModel, entry);
    QComboBox* combo = ui->comboBox_RGB_RGBW;
    for (int i = 2; i < combo->count(); ++i) {
        if (combo->itemText(i) == model) {
            combo->setItemText(i, newModel);
            combo->setItemData(i, newModel);
        }
    }
}

void AddBulb::CloseLibraryEditor()
{
    if (lampLibraryEditor)
        lampLibraryEditor->close();
}

void AddBulb::openLibraryEditor()
{
    WindowChrome::activateForeground(lampLibraryEditor);
    lampLibraryEditor->ApplyTheme();
    WindowChrome::prepareTopLevel(lampLibraryEditor, false);
    lampLibraryEditor->show();
}

void AddBulb::setChineseLanguage(bool chinese)
{
    languageOverride = chinese ? 1 : 2;
    LanguageChange(languageOverride);
}

void AddBulb::LanguageChange(int language)
{
    if (topLevel() && sender() == topLevel())
        languageOverride = 0;
    Q_UNUSED(language)
    ui->retranslateUi(this);
    if (languageOverride) {
        // The layout window's own switch: pick the texts by its language.
        const int lang = languageOverride;
        setWindowTitle(add_bulb::formText(add_bulb::kTitle, lang));
        ui->label_Heading->setText(add_bulb::formText(add_bulb::kHeading, lang));
        ui->label_Fixture->setText(add_bulb::formText(add_bulb::kFixture, lang));
        ui->label_Addressing->setText(add_bulb::formText(add_bulb::kAddressing, lang));
        for (int i = 0; i < ui->captions.size(); ++i)
            ui->captions.at(i)->setText(add_bulb::formText(add_bulb::kCaptions[i], lang));
        for (int i = 0; i < 4; ++i)
            ui->comboBox_initialPosition->setItemText(i, add_bulb::formText(add_bulb::kCorners[i], lang));
        for (int i = 0; i < 2; ++i)
            ui->comboBox_orientation->setItemText(i, add_bulb::formText(add_bulb::kOrientations[i], lang));
        ui->comboBox_RotationAngle->setItemText(0, add_bulb::formText(add_bulb::kOriginal, lang));
        ui->pushButton_Confirm->setText(add_bulb::formText(add_bulb::kConfirm, lang));
    }
    WindowChrome::updateTitle(this);
    ui->comboBox_RGB_RGBW->setItemText(0, QStringLiteral("RGB"));
    ui->comboBox_RGB_RGBW->setItemText(1, QStringLiteral("RGBW"));
}

bool AddBulb::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->comboBox_RGB_RGBW && event->type() == QEvent::FocusIn) {
        dataShow->hide();
        showEntryLabels(entryFor(ui->comboBox_RGB_RGBW->currentText()));
    }
    return QWidget::eventFilter(watched, event);
}

void AddBulb::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // The grab keeps Ctrl+1 with the dialog under X11; elsewhere the key
    // reaches the focused dialog without it.
    const bool canGrab = QGuiApplication::platformName() == QLatin1String("xcb");
    if (mods == Qt::ControlModifier) {
        if (canGrab)
            grabKeyboard();
    } else if (canGrab) {
        releaseKeyboard();
    }
    if (mods == Qt::ControlModifier && event->key() == Qt::Key_1)
        openLibraryEditor();
    QWidget::keyPressEvent(event);
}

void AddBulb::keyReleaseEvent(QKeyEvent* event)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")
        && QGuiApplication::keyboardModifiers() == Qt::ControlModifier)
        releaseKeyboard();
    QWidget::keyReleaseEvent(event);
}

void AddBulb::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(ThemeManager::panelBackgroundColor()));
    p.end();
    QWidget::paintEvent(event);
}

void AddBulb::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ApplyTheme();
}

void AddBulb::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::StyleChange)
        return;
    if (ThemeManager::isApplyingTheme() && !refreshPending) {
        // The application style sheet is still being pushed; refresh once after it.
        refreshPending = true;
        QTimer::singleShot(0, this, [this] {
            refreshPending = false;
            ApplyTheme();
        });
        return;
    }
    // A further change while the refresh waits is applied at once; the
    // queued refresh still follows.
    ApplyTheme();
}

void AddBulb::ApplyTheme()
{
    if (!constructed || applyingTheme)
        return;
    applyingTheme = true;
    // Sheets are compared before setting, so clearing the children each time
    // would undo the comparison's stop; clear only what is not ours.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w != ui->label_HintMessage && !w->styleSheet().isEmpty())
            w->setStyleSheet(QString());
    }

    fixture_window_style::applyPanelPalette(this);

    static const char kTemplate[] =
        "QWidget#AddBulb, QWidget#AddBulb QWidget, QWidget#AddBulb QTabWidget, QWidget#AddBulb QStackedWidget,"
        " QWidget#AddBulb QTabBar, QWidget#AddBulb QWidget#tab, QWidget#AddBulb QWidget#widget_35,"
        " QWidget#AddBulb QTabWidget::pane { background: @PANEL_BG@; color: @TEXT@; border: none; border-radius: 0px; }"
        "QWidget#AddBulb QTabWidget::pane { border: 1px solid @BORDER@; border-radius: 8px; top: -1px; }"
        "QWidget#AddBulb QTabWidget::tab-bar, QWidget#AddBulb QTabBar::tab-bar { background: @PANEL_BG@; border: none; }"
        "QWidget#AddBulb QWidget#childTitleBar, QWidget#AddBulb QWidget#childTitleDragSpace,"
        " QWidget#AddBulb QLabel#childTitleIconLabel { background: @PANEL_BG@; border: none; border-radius: 0px; }"
        "QWidget#AddBulb QWidget#childTitleBarBottomLine { background: @BORDER@; border: none; border-radius: 0px; }"
        "QWidget#AddBulb QLabel { background: transparent; color: @TEXT@; }"
        "QWidget#AddBulb QTabBar::tab { background: @ELEVATED_BG@; color: @MUTED_TEXT@; border: 1px solid @BORDER@;"
        " border-bottom: none; border-top-left-radius: 6px; border-top-right-radius: 6px; min-width: 96px;"
        " min-height: 28px; padding: 4px 14px; }"
        "QWidget#AddBulb QTabBar::tab:hover:!selected { background: @HOVER_BG@; color: @TEXT@; }"
        "QWidget#AddBulb QPushButton { background: @ELEVATED_BG@; color: @TEXT@; border: 1px solid @BORDER@;"
        " border-radius: 6px; padding: 5px 14px; }"
        "QWidget#AddBulb QPushButton:hover { background: @HOVER_BG@; border-color: @ACCENT@; }"
        "QWidget#AddBulb QTabBar::tab:selected, QWidget#AddBulb QPushButton#pushButton_Confirm {"
        " background: @ACCENT@; border-color: @ACCENT@; color: @ACCENT_FG@; font-weight: 700; }"
        "QWidget#AddBulb QComboBox { background: @ELEVATED_BG@; color: @TEXT@; border: 1px solid @BORDER@;"
        " border-radius: 6px; min-height: 24px; padding: 2px 24px 2px 8px; }"
        "QWidget#AddBulb QComboBox QAbstractItemView { background: @ELEVATED_BG@; color: @TEXT@;"
        " border: 1px solid @BORDER@; selection-background-color: @ACCENT@; selection-color: @ACCENT_FG@;"
        " outline: none; }"
        "QWidget#AddBulb QComboBox::drop-down { border: none; width: 18px; }"
        "QWidget#AddBulb QComboBox::down-arrow { image: url(@SPIN_DOWN@); width: 9px; height: 6px; }"
        "QWidget#AddBulb QComboBox:hover, QWidget#AddBulb QComboBox:focus, QWidget#AddBulb QSpinBox:hover,"
        " QWidget#AddBulb QSpinBox:focus { border-color: @ACCENT@; }"
        "QWidget#AddBulb QSpinBox { background: @ELEVATED_BG@; color: @TEXT@; border: 1px solid @BORDER@;"
        " border-radius: 6px; min-height: 24px; padding: 1px 20px 1px 6px; }"
        "QWidget#AddBulb QSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 16px;"
        " border: none; background: transparent; }"
        "QWidget#AddBulb QSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right;"
        " width: 16px; border: none; background: transparent; }"
        "QWidget#AddBulb QSpinBox::up-button:hover, QWidget#AddBulb QSpinBox::down-button:hover {"
        " background: @HOVER_BG@; }"
        "QWidget#AddBulb QSpinBox::up-arrow { image: url(@SPIN_UP@); width: 9px; height: 6px; }"
        "QWidget#AddBulb QSpinBox::down-arrow { image: url(@SPIN_DOWN@); width: 9px; height: 6px; }"
        "QWidget#AddBulb QCheckBox { background: transparent; color: @TEXT@; }"
        "QWidget#AddBulb QCheckBox::indicator { background: @ELEVATED_BG@; border: 1px solid @BORDER@;"
        " border-radius: 3px; width: 14px; height: 14px; }"
        "QWidget#AddBulb QCheckBox::indicator:hover { border-color: @ACCENT@; }"
        "QWidget#AddBulb QCheckBox::indicator:checked { background: @ACCENT@; border-color: @ACCENT@; }"
        "QWidget#AddBulb QLabel#label_Preview { background: @PREVIEW_BG@; border: 1px solid @BORDER@;"
        " border-radius: 0px; }";
    const QString sheet = ThemeManager::fillStyleTemplate(kTemplate, {{"@PREVIEW_BG@", ThemeManager::canvasColor()}});
    if (styleSheet() != sheet)
        setStyleSheet(sheet);

    lampLibraryEditor->ApplyTheme();
    dataShow->ApplyTheme();
    ui->label_HintMessage->setStyleSheet(QStringLiteral("color:red;"));
    UpdateDirectionPreview();
    applyingTheme = false;
}
