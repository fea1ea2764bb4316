#include "TamroLib.h"
#include "FileFilters.h"

#include "FixtureLibrary.h"
#include "FixtureWindowStyle.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "WindowChrome.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include "ChooserFolder.h"
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tamro_lib {

void repolishWidget(QWidget* widget)
{
    if (!widget)
        return;
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

int currentLanguage()
{
    return topLevel() ? topLevel()->language : 1;
}

} // namespace tamro_lib

// ---- entry row ---------------------------------------------------------

CustomLabelLampBase::CustomLabelLampBase(QWidget* parent)
    : QLabel(parent)
    , pressTimer(new QTimer(this))
    , menu(new QMenu())
    , readAction(new QAction(this))
    , deleteAction(new QAction(this))
{
    setObjectName(QStringLiteral("lampBaseLabel"));
    pressTimer->setSingleShot(true);
    pressTimer->setInterval(300);
    menu->addAction(readAction);
    menu->setStyleSheet(TamroLib::libraryMenuStyleSheet());
    connect(this, &CustomLabelLampBase::clicked, this, &CustomLabelLampBase::mouseClickedEvent);
    connect(pressTimer, &QTimer::timeout, this, &CustomLabelLampBase::SlotTimerOut);
    connect(readAction, &QAction::triggered, this, &CustomLabelLampBase::ReadActionSlot);
    connect(deleteAction, &QAction::triggered, this, &CustomLabelLampBase::DeleteActionSlot);
    if (topLevel())
        connect(topLevel(), &TopLevel::LanguageChange, this, &CustomLabelLampBase::LanguageChange);
    LanguageChange(tamro_lib::currentLanguage());
}

CustomLabelLampBase::~CustomLabelLampBase()
{
    delete menu;
}

void CustomLabelLampBase::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        menu->popup(event->globalPos());
    else if (event->button() == Qt::LeftButton)
        emit clicked();
    QLabel::mousePressEvent(event);
}

void CustomLabelLampBase::mouseClickedEvent()
{
    pressTimer->start();
    ++pressCount;
}

void CustomLabelLampBase::SlotTimerOut()
{
    if (pressCount == 2)
        emit doubleClickedSignals(filePath);
    pressCount = 0;
}

void CustomLabelLampBase::DeleteActionSlot()
{
    emit deleteActionSignals(filePath);
}

void CustomLabelLampBase::ReadActionSlot()
{
    emit ReadActionSignals(filePath);
}

void CustomLabelLampBase::LanguageChange(int Langu)
{
    if (Langu == 1) {
        readAction->setText(QStringLiteral("读取"));
        deleteAction->setText(QStringLiteral("删除"));
    } else if (Langu == 2) {
        readAction->setText(QStringLiteral("Read"));
        deleteAction->setText(QStringLiteral("Delete"));
    }
}

CustonWidgetLampBase::CustonWidgetLampBase(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("lampBaseItem"));
}

// ---- picture -------------------------------------------------------------

CustomLabelPicture::CustomLabelPicture(QWidget* parent)
    : QLabel(parent)
    , menu(new QMenu())
    , replaceAction(new QAction(this))
{
    menu->addAction(replaceAction);
    menu->setStyleSheet(TamroLib::libraryMenuStyleSheet());
    connect(this, &CustomLabelPicture::clicked, this, &CustomLabelPicture::mouseClickedEvent);
    connect(replaceAction, &QAction::triggered, this, &CustomLabelPicture::PictureActionSlot);
    if (topLevel())
        connect(topLevel(), &TopLevel::LanguageChange, this, &CustomLabelPicture::LanguageChange);
    LanguageChange(tamro_lib::currentLanguage());
}

CustomLabelPicture::~CustomLabelPicture()
{
    delete menu;
}

void CustomLabelPicture::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        menu->popup(event->globalPos());
    else if (event->button() == Qt::LeftButton)
        emit clicked();
    QLabel::mousePressEvent(event);
}

void CustomLabelPicture::mouseClickedEvent()
{
    ++pressCount;
}

void CustomLabelPicture::SlotTimerOut()
{
    pressCount = 0;
}

void CustomLabelPicture::DeleteActionSlot()
{
    emit deleteAction();
}

void CustomLabelPicture::PictureActionSlot()
{
    qDebug() << "Picture";
    emit ChangeAction();
}

void CustomLabelPicture::LanguageChange(int Langu)
{
    if (Langu == 1)
        replaceAction->setText(QStringLiteral("替换图片"));
    else if (Langu == 2)
        replaceAction->setText(QStringLiteral("Replace Image"));
}

// ---- form ------------------------------------------------------------------

void Ui_TamroLib::setupUi(QMainWindow* window)
{
    window->setObjectName(QStringLiteral("TamroLib"));
    window->setMinimumSize(1000, 550);
    window->setMaximumSize(1000, 550);
    window->resize(1000, 550);
    window->setMenuBar(new QMenuBar(window));
    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    auto* columns = new QHBoxLayout(centralwidget);

    widget_LampBase = new QWidget(centralwidget);
    widget_LampBase->setObjectName(QStringLiteral("widget_LampBase"));
    widget_LampBase->setMaximumWidth(230);
    auto* left = new QVBoxLayout(widget_LampBase);
    label_LampBase = new QLabel(widget_LampBase);
    label_LampBase->setObjectName(QStringLiteral("label_LampBase"));
    listWidget_LampBase = new QListWidget(widget_LampBase);
    listWidget_LampBase->setObjectName(QStringLiteral("listWidget_LampBase"));
    left->addWidget(label_LampBase);
    left->addWidget(listWidget_LampBase);
    columns->addWidget(widget_LampBase);

    widget_5 = new QWidget(centralwidget);
    widget_5->setObjectName(QStringLiteral("widget_5"));
    widget_5->setMaximumWidth(460);
    auto* middle = new QVBoxLayout(widget_5);
    tableWidget = new QTableWidget(widget_5);
    tableWidget->setObjectName(QStringLiteral("tableWidget"));
    tableWidget->setFixedWidth(450);
    middle->addWidget(tableWidget);
    columns->addWidget(widget_5);

    auto* right = new QVBoxLayout();
    label = new QLabel(centralwidget);
    label->setObjectName(QStringLiteral("label"));
    label->setMinimumHeight(24);
    label->setAlignment(Qt::AlignCenter);
    QFont bold = label->font();
    bold.setWeight(75);
    label->setFont(bold);
    right->addWidget(label);
    auto box = [this](const char* name, QLabel*& placeholder, const char* placeholderName) {
        auto* w = new QWidget(centralwidget);
        w->setObjectName(QLatin1String(name));
        w->setFixedSize(300, 200);
        auto* grid = new QGridLayout(w);
        placeholder = new QLabel(w);
        placeholder->setObjectName(QLatin1String(placeholderName));
        grid->addWidget(placeholder, 0, 0);
        return w;
    };
    widget_3 = box("widget_3", label_2, "label_2");
    widget_4 = box("widget_4", label_3, "label_3");
    right->addWidget(widget_3);
    right->addWidget(widget_4);
    auto* saveRow = new QHBoxLayout();
    saveRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pushButton_Save = new QPushButton(centralwidget);
    pushButton_Save->setObjectName(QStringLiteral("pushButton_Save"));
    pushButton_Save->setMinimumWidth(100);
    saveRow->addWidget(pushButton_Save);
    right->addLayout(saveRow);
    columns->addLayout(right);
    window->setCentralWidget(centralwidget);
    retranslateUi(window);
}

void Ui_TamroLib::retranslateUi(QMainWindow* window)
{
    window->setWindowTitle(QCoreApplication::translate("TamroLib", "灯库编辑"));
    label_LampBase->setText(QCoreApplication::translate("TamroLib", "灯库列表"));
    label->setText(QCoreApplication::translate("TamroLib", "图片"));
    pushButton_Save->setText(QCoreApplication::translate("TamroLib", "保存"));
}

// ---- window ------------------------------------------------------------------

TamroLib::TamroLib(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui_TamroLib)
{
    ui->setupUi(this);
    fixture_window_style::prepareFixedWindow(this);

    QTableWidget* table = ui->tableWidget;
    table->setRowCount(13);
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Details")});
    table->setRowHeight(12, 100);
    table->setSpan(11, 0, 1, 2);
    table->setSpan(12, 0, 1, 2);
    table->setColumnWidth(0, 140);
    table->setColumnWidth(1, 280);

    picture1 = new CustomLabelPicture(ui->widget_3);
    picture1->setObjectName(QStringLiteral("libraryPicture"));
    ui->widget_3->layout()->replaceWidget(ui->label_2, picture1);
    ui->label_2->hide();
    picture2 = new CustomLabelPicture(ui->widget_4);
    picture2->setObjectName(QStringLiteral("libraryPicture2"));
    ui->widget_4->layout()->replaceWidget(ui->label_3, picture2);
    ui->label_3->hide();

    connect(picture1, &CustomLabelPicture::ChangeAction, this, &TamroLib::ChangeImage);
    connect(picture2, &CustomLabelPicture::ChangeAction, this, &TamroLib::ChangeImage2);
    connect(table, &QTableWidget::cellDoubleClicked, this, &TamroLib::TableChange);
    connect(ui->pushButton_Save, &QPushButton::clicked, this, &TamroLib::on_pushButton_Save_clicked);
    if (topLevel())
        connect(topLevel(), &TopLevel::LanguageChange, this, &TamroLib::LanguageChange);

    ui->pushButton_Save->setEnabled(false);
    ui->pushButton_Save->setShortcut(QKeySequence(QCoreApplication::translate("TamroLib", "CTRL+S")));
    ApplyTheme();
}

TamroLib::~TamroLib()
{
    delete ui;
}

QString TamroLib::text(const char* chinese, const char* english) const
{
    return QString::fromUtf8(tamro_lib::currentLanguage() == 2 ? english : chinese);
}

void TamroLib::tell(const QString& message)
{
    qInfo() << "MapLayout/TamroLib" << message;
    if (messageSink)
        messageSink(message);
    else
        QMessageBox::warning(this, windowTitle(), message);
}

void TamroLib::AddLampBase(XmlData entry, QString filePath)
{
    auto* label = new CustomLabelLampBase();
    lampLabels.append(label);
    label->setProperty("selectedLampBase", false);
    label->setText(entry.sheetValues[XmlData::SheetModel]);
    label->filePath = filePath;
    connect(label, &CustomLabelLampBase::doubleClickedSignals, this, &TamroLib::ReadXmlFile);
    connect(label, &CustomLabelLampBase::ReadActionSignals, this, &TamroLib::ReadXmlFile);
    connect(label, &CustomLabelLampBase::deleteActionSignals, this, &TamroLib::DeleteXmlFile);

    auto* row = new CustonWidgetLampBase(ui->listWidget_LampBase);
    row->setProperty("selectedLampBase", false);
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 5, 0, 5);
    grid->addWidget(label, 0, 0);
    row->setAttribute(Qt::WA_Hover, true);

    auto* item = new QListWidgetItem(ui->listWidget_LampBase);
    item->setSizeHint(QSize(40, 25));
    item->setFlags(Qt::NoItemFlags);
    ui->listWidget_LampBase->setItemWidget(item, row);
    label->menu->setStyleSheet(libraryMenuStyleSheet());
}

void TamroLib::ClearLampBase()
{
    QListWidget* list = ui->listWidget_LampBase;
    while (list->count() > 0) {
        QListWidgetItem* item = list->item(0);
        QWidget* row = list->itemWidget(item);
        list->removeItemWidget(item);
        delete row; // takes the label with it
        delete item;
    }
    lampLabels.clear();
}

void TamroLib::ReadXmlFile(QString FilePath)
{
    currentFilePath = FilePath;
    XmlData entry;
    xml.readXmlData(FilePath, entry);

    QTableWidget* table = ui->tableWidget;
    for (int row = 0; row < XmlData::SheetDescription; ++row) {
        QString value = entry.sheetValues[size_t(row)];
        if (row == XmlData::SheetName)
            value.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        table->setItem(row, 0, new QTableWidgetItem(entry.sheetLabels[size_t(row)]));
        table->setItem(row, 1, new QTableWidgetItem(value));
    }
    QString description = entry.sheetValues[XmlData::SheetDescription];
    description.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    table->setItem(11, 0, new QTableWidgetItem(entry.sheetLabels[XmlData::SheetDescription]));
    table->setItem(12, 0, new QTableWidgetItem(description));

    const QSize shown(kPictureWidth, kPictureHeight);
    picture1->setPixmap(QPixmap::fromImage(
        fixture_library::readPictureScaled(fixture_library::resolvePicturePath(entry.PictureOne), shown)));
    picture2->setPixmap(QPixmap::fromImage(
        fixture_library::readPictureScaled(fixture_library::resolvePicturePath(entry.PictureTwo), shown)));

    // A choice made for the previous entry must not land on this one.
    for (CustomLabelPicture* p : {picture1, picture2}) {
        p->chosenPath.clear();
        p->changed = false;
    }
    ui->pushButton_Save->setEnabled(false);

    for (CustomLabelLampBase* label : qAsConst(lampLabels)) {
        const bool selected = label->filePath == FilePath;
        label->setProperty("selectedLampBase", selected);
        QWidget* row = label->parentWidget();
        if (row)
            row->setProperty("selectedLampBase", selected);
        tamro_lib::repolishWidget(label);
        tamro_lib::repolishWidget(row);
    }
}

void TamroLib::DeleteXmlFile(QString FilePath)
{
    Q_UNUSED(FilePath)
    qDebug() << "删除灯库";
}

void TamroLib::ChangeImage()
{
    chooseInto(picture1);
}

void TamroLib::ChangeImage2()
{
    chooseInto(picture2);
}

void TamroLib::chooseInto(CustomLabelPicture* label)
{
    QString path;
    if (pictureChooser) {
        path = pictureChooser();
    } else {
        path = QFileDialog::getOpenFileName(this, QCoreApplication::translate("Revudazede", "Select Picture File "),
            lumensdk::chooserFolder(QStringLiteral("picture")), lumensdk::fileFilter(lumensdk::file_filters::fixturePicture));
    }
    if (path.isEmpty()) {
        qDebug() << "选择图片文件失败";
        return;
    }
    lumensdk::rememberChooserFolder(QStringLiteral("picture"), path);
    ui->pushButton_Save->setEnabled(true);
    label->chosenPath = path;
    label->changed = true;
    label->setPixmap(QPixmap::fromImage(
        fixture_library::readPictureScaled(path, QSize(kPictureWidth, kPictureHeight))));
}

void TamroLib::TableChange(int row, int column)
{
    Q_UNUSED(row)
    Q_UNUSED(column)
    ui->pushButton_Save->setEnabled(true);
}

bool TamroLib::pictureUsedElsewhere(const QString& absolutePath, const QString& exceptFile) const
{
    for (CustomLabelLampBase* label : lampLabels) {
        if (label->filePath == exceptFile)
            continue;
        XmlData other;
        Xml reader;
        reader.readXmlData(label->filePath, other);
        for (const QString& stored : {other.PictureOne, other.PictureTwo}) {
            if (!stored.isEmpty() && fixture_library::resolvePicturePath(stored) == absolutePath)
                return true;
        }
    }
    return false;
}

QString TamroLib::adoptPicture(const QString& chosen, const QString& entryFolder, const QString& stored)
{
    const QString chosenClean = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
    if (!fixture_library::resolvePicturePath(stored).isEmpty()
        && fixture_library::resolvePicturePath(stored) == chosenClean)
        return stored; // the entry already refers to that very file

    QString target;
    if (QDir::cleanPath(QFileInfo(chosenClean).absolutePath()) == QDir::cleanPath(entryFolder)) {
        target = chosenClean; // already beside the entry: used where it is
    } else {
        // A unique name: a same-named file of another entry is never overwritten.
        const QFileInfo info(chosenClean);
        const QString base = info.completeBaseName();
        const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
        target = entryFolder + QLatin1Char('/') + info.fileName();
        for (int n = 1; QFileInfo::exists(target); ++n)
            target = entryFolder + QLatin1Char('/') + base + QLatin1Char('_') + QString::number(n) + suffix;
        if (!QFile::copy(chosenClean, target) || QFileInfo(target).size() != info.size()) {
            QFile::remove(target);
            qInfo() << "Copy Picture Failed";
            return QString();
        }
    }
    return fixture_library::storedPicturePath(target);
}

void TamroLib::on_pushButton_Save_clicked()
{
    if (currentFilePath.isEmpty()) {
        qDebug() << "xml文件路径为空";
        ui->pushButton_Save->setEnabled(false);
        return;
    }
    XmlData entry;
    bool whole = false;
    if (!xml.readXmlData(currentFilePath, entry, nullptr, &whole) || !whole) {
        // Writing would replace the file's other fields with what little was read.
        tell(text("灯库文件无法读取，未保存：", "The library file cannot be read and was not saved: ") + currentFilePath);
        ui->pushButton_Save->setEnabled(false);
        return;
    }
    const QString oldModel = entry.sheetValues[XmlData::SheetModel];
    QTableWidget* table = ui->tableWidget;
    auto cell = [table](int row, int column) {
        QTableWidgetItem* item = table->item(row, column);
        return item ? item->text() : QString();
    };
    const QString newModel = cell(1, 1);
    const bool modelUnchanged = oldModel == newModel;
    if (!modelUnchanged) {
        for (CustomLabelLampBase* label : qAsConst(lampLabels)) {
            if (label->filePath != currentFilePath && label->text() == newModel) {
                // Two entries under one model: the placement dialog would hide one of them.
                tell(text("型号已被其他灯库使用：", "The model is already used by another library entry: ") + newModel);
                return;
            }
        }
    }

    // Pictures: copy first, switch the record, delete the replaced files only
    // after the new file is written.
    const QString entryFolder = QFileInfo(currentFilePath).absolutePath();
    QStringList replaced;
    struct Slot
    {
        CustomLabelPicture* label;
        QString* stored;
    };
    for (const Slot& slot : {Slot{picture1, &entry.PictureOne}, Slot{picture2, &entry.PictureTwo}}) {
        if (!slot.label->changed)
            continue;
        slot.label->changed = false;
        const QString oldFile = fixture_library::resolvePicturePath(*slot.stored);
        const QString adopted = adoptPicture(slot.label->chosenPath, entryFolder, *slot.stored);
        slot.label->chosenPath.clear();
        if (adopted.isEmpty() || adopted == *slot.stored)
            continue;
        *slot.stored = adopted;
        if (!oldFile.isEmpty())
            replaced.append(oldFile);
    }

    for (int row = 0; row < XmlData::SheetDescription; ++row) {
        entry.sheetLabels[size_t(row)] = cell(row, 0);
        entry.sheetValues[size_t(row)] = cell(row, 1);
    }
    entry.sheetLabels[XmlData::SheetDescription] = cell(11, 0);
    entry.sheetValues[XmlData::SheetDescription] = cell(12, 0);

    QString whyNotWritten;
    const bool written = xml.WriteXmlData(currentFilePath, entry, &whyNotWritten);
    if (!written) {
        tell(text("灯库文件写入失败：", "Writing the library file failed: ") + currentFilePath + QStringLiteral(" (")
             + whyNotWritten + QLatin1Char(')'));
    } else {
        for (const QString& old : qAsConst(replaced)) {
            // Only the user's own library folder is ever cleaned up.
            if (fixture_library::isInWritableLibrary(old)
                && old != fixture_library::resolvePicturePath(entry.PictureOne)
                && old != fixture_library::resolvePicturePath(entry.PictureTwo)
                && !pictureUsedElsewhere(old, currentFilePath))
                QFile::remove(old);
        }
    }

    emit SignalsModelChange(oldModel);
    if (written && !modelUnchanged) {
        // The edited file's own row: another file may list the same old model.
        for (CustomLabelLampBase* label : qAsConst(lampLabels)) {
            if (label->filePath == currentFilePath) {
                label->setText(newModel);
                break;
            }
        }
    }
    ui->pushButton_Save->setEnabled(false);
}

void TamroLib::LanguageChange(int Langu)
{
    Q_UNUSED(Langu)
    ui->retranslateUi(this);
    WindowChrome::updateTitle(this);
    ui->pushButton_Save->setShortcut(QKeySequence(QCoreApplication::translate("TamroLib", "CTRL+S")));
}

QString TamroLib::libraryMenuStyleSheet()
{
    QString sheet = QStringLiteral(
        "QMenu { background-color: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 4px;}"
        "QMenu::item { background-color: transparent; color: %2; padding: 6px 18px; border-radius: 4px;}"
        "QMenu::item:selected, QMenu::item:pressed { background-color: %4; color: @ACCENT_FG@;}")
                        .arg(ThemeManager::panelBackgroundColor(), ThemeManager::textColor(),
                            ThemeManager::borderColor(), ThemeManager::accentColor());
    sheet.replace(QLatin1String("@ACCENT_FG@"), ThemeManager::accentForegroundColor());
    return sheet;
}

void TamroLib::ApplyTheme()
{
    QPalette pal = palette();
    pal.setBrush(QPalette::Window, QColor(ThemeManager::windowBackgroundColor()));
    pal.setBrush(QPalette::Base, QColor(ThemeManager::panelBackgroundColor()));
    pal.setBrush(QPalette::AlternateBase, QColor(ThemeManager::elevatedPanelColor()));
    pal.setBrush(QPalette::Text, QColor(ThemeManager::textColor()));
    pal.setBrush(QPalette::WindowText, QColor(ThemeManager::textColor()));
    pal.setBrush(QPalette::Button, QColor(ThemeManager::elevatedPanelColor()));
    pal.setBrush(QPalette::ButtonText, QColor(ThemeManager::textColor()));
    setPalette(pal);
    setAutoFillBackground(true);

    static const char kTemplate[] =
        "QMainWindow#TamroLib, QMainWindow#TamroLib QWidget { background-color: @WINDOW_BG@; color: @TEXT@; }"
        "QMainWindow#TamroLib QWidget#centralwidget { background-color: @WINDOW_BG@; }"
        "QMainWindow#TamroLib QListWidget { background-color: @PANEL_BG@; border: 1px solid @BORDER@;"
        " border-radius: 8px; outline: none; }"
        "QMainWindow#TamroLib QWidget#lampBaseItem { background-color: transparent; border-radius: 6px; }"
        "QMainWindow#TamroLib QWidget#lampBaseItem:hover { background-color: @HOVER_BG@; }"
        "QMainWindow#TamroLib QWidget#lampBaseItem[selectedLampBase=\"true\"],"
        " QMainWindow#TamroLib QLabel#lampBaseLabel[selectedLampBase=\"true\"] {"
        " background-color: @ACCENT@; color: @ACCENT_FG@; }"
        "QMainWindow#TamroLib QLabel#lampBaseLabel { background-color: transparent; color: @TEXT@;"
        " border-radius: 6px; padding: 3px 8px; }"
        "QMainWindow#TamroLib QTableWidget { background-color: @PANEL_BG@; alternate-background-color: @ELEVATED_BG@;"
        " color: @TEXT@; border: 1px solid @BORDER@; border-radius: 8px; gridline-color: @BORDER@;"
        " selection-background-color: @ACCENT@; selection-color: @ACCENT_FG@; }"
        "QMainWindow#TamroLib QHeaderView::section { background-color: @ELEVATED_BG@; color: @TEXT@; border: none;"
        " border-right: 1px solid @BORDER@; border-bottom: 1px solid @BORDER@; padding: 5px; }"
        "QMainWindow#TamroLib QLabel { background-color: transparent; color: @TEXT@; }"
        "QMainWindow#TamroLib QLabel#libraryPicture, QMainWindow#TamroLib QLabel#libraryPicture2 {"
        " background-color: @ELEVATED_BG@; border: 1px solid @BORDER@; border-radius: 8px; }"
        "QMainWindow#TamroLib QPushButton { background-color: @ELEVATED_BG@; color: @TEXT@; border: 1px solid @BORDER@;"
        " border-radius: 6px; min-height: 24px; padding: 3px 14px; }"
        "QMainWindow#TamroLib QPushButton:hover { background-color: @HOVER_BG@; border-color: @ACCENT@; }"
        "QMainWindow#TamroLib QPushButton:pressed { background-color: @ACCENT@; color: @ACCENT_FG@; }"
        "QMainWindow#TamroLib QPushButton:disabled { background-color: @HOVER_BG@; color: @MUTED_TEXT@; }";
    const QString sheet = ThemeManager::fillStyleTemplate(kTemplate);
    if (styleSheet() != sheet)
        setStyleSheet(sheet);

    const QString menuSheet = libraryMenuStyleSheet();
    for (CustomLabelPicture* p : {picture1, picture2}) {
        if (p)
            p->menu->setStyleSheet(menuSheet);
    }
    for (CustomLabelLampBase* label : qAsConst(lampLabels)) {
        label->menu->setStyleSheet(menuSheet);
        tamro_lib::repolishWidget(label);
        tamro_lib::repolishWidget(label->parentWidget());
    }
}

void TamroLib::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        ApplyTheme();
}
