#include "ColorList.h"
#include "FileFilters.h"
#include "SaveFileDialog.h"
#include "FileFilterText.h"

#include "CColorWidget.h"
#include "CGradientColorBox.h"
#include "LanguageNotifier.h"
#include "LayerReadLimits.h"
#include "ThemeManager.h"
#include "WindowOwner.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include "ChooserFolder.h"
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kColumns = 6;

// The table holds one palette: past lumensdk::kMaxPaletteColours rows it
// takes no more (each row is a set of cell widgets).
void capEntries(QVector<ColorTableEntry>* rows)
{
    if (rows->size() <= lumensdk::kMaxPaletteColours)
        return;
    qWarning().noquote() << QStringLiteral("[widgets] colour table of %1 colours cut to %2")
                                .arg(rows->size())
                                .arg(lumensdk::kMaxPaletteColours);
    rows->resize(lumensdk::kMaxPaletteColours);
}
constexpr int kChannelCount = 5;

// The number fields in the text colour (the accent on a field reads at
// 2.25 : 1 in the light theme), and no border on a table cell: a cell
// rule with a border paints over the colour a swatch cell is given.
const char kStyleTemplate[] =
    "QWidget{background-color:%1; color:%4;}"
    "QPushButton{background-color:%2; color:%4; border:1px solid %3; border-radius:6px; "
    "min-height:22px; padding:2px 8px;}"
    "QPushButton:hover{background-color:%6; border-color:%7;}"
    "QPushButton:pressed{background-color:%7; color:%8;}"
    "QLineEdit{background-color:%2; color:%4; border:1px solid %3; border-radius:6px; "
    "font-weight:bold; padding:2px 4px;}"
    "QLineEdit:focus{border-color:%7;}"
    "QTableWidget{background-color:%1; color:%4; gridline-color:%3; border:0; outline:none; "
    "selection-background-color:%7; selection-color:%8;}"
    "QTableWidget::item{padding:0;}"
    "QTableWidget::item:selected{background-color:%7; color:%8;}"
    "QHeaderView::section{background-color:%2; color:%5; border:1px solid %3;}"
    "QLabel{background-color:transparent; color:%4;}"
    "QLabel#colorTableRowLabel{background-color:%2; color:%4; border:1px solid %3; "
    "border-radius:2px; min-height:16px;}";

// Panels keep an editor's cvector after the editor is gone, so those lists
// live until the process ends. Holding them here keeps them reachable, which
// is what they are (leak checkers would otherwise report them).
QVector<QVector<QRgb>*>* s_keptColorVectors = nullptr;

QVector<QRgb>* newKeptColorVector()
{
    if (!s_keptColorVectors)
        s_keptColorVectors = new QVector<QVector<QRgb>*>();
    auto* v = new QVector<QRgb>();
    s_keptColorVectors->append(v);
    return v;
}

QString tr2(const char* english, const char* chinese)
{
    return lumensdk::isChineseLanguage() ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

int channelOf(const ColorTableEntry& e, int channel)
{
    switch (channel) {
    case 0: return e.r;
    case 1: return e.g;
    case 2: return e.b;
    case 3: return e.w;
    default: return e.a;
    }
}

void setChannel(ColorTableEntry* e, int channel, int value)
{
    switch (channel) {
    case 0: e->r = value; break;
    case 1: e->g = value; break;
    case 2: e->b = value; break;
    case 3: e->w = value; break;
    default: e->a = value; break;
    }
}

} // namespace

ColorList::ColorList(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    cvector = newKeptColorVector();
    initializeDefaultEntries();
    buildWindow();

    for (QLineEdit* edit : channelEdits)
        connect(edit, &QLineEdit::editingFinished, this, &ColorList::updateCurrentEntryFromEditors);
    connect(colorTableWidget, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { syncEditorsFromRow(row); });
    connect(colorTableWidget, &QTableWidget::itemChanged, this, &ColorList::onCellEdited);
    connect(swatch->colorDialog, &QColorDialog::colorSelected, this,
            &ColorList::onSwatchColorSelected);
    connect(addButton, &QPushButton::clicked, this, [this] { addFromEditors(); });
    connect(removeButton, &QPushButton::clicked, this,
            [this] { RemoveColorByRowIndex(currentRow()); });
    connect(duplicateButton, &QPushButton::clicked, this, [this] { duplicateCurrentRow(); });
    connect(upButton, &QPushButton::clicked, this, [this] { moveCurrentRow(-1); });
    connect(downButton, &QPushButton::clicked, this, [this] { moveCurrentRow(1); });
    connect(invertButton, &QPushButton::clicked, this, [this] { invertAll(); });
    connect(grayscaleButton, &QPushButton::clicked, this, [this] { grayscaleAll(); });
    connect(defaultButton, &QPushButton::clicked, this, [this] { restoreDefaults(); });
    connect(closeButton, &QPushButton::clicked, this, &QWidget::hide);
    connect(importButton, &QPushButton::clicked, this, [this] { importColorTable(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { saveColorTable(); });
    connect(gradientButton, &QPushButton::clicked, this, [this] { openGradientBox(); });
    connect(lumensdk::LanguageNotifier::instance(), &lumensdk::LanguageNotifier::languageChanged,
            this, [this](int) { retranslateTexts(); });

    retranslateTexts();
    ApplyThemeStyles();
    tableEntries = defaultEntries;
    refreshColorTable(0);
    syncLegacyVector(false);
}

ColorList::~ColorList()
{
    // The children outlive this part of the object: a focused line edit
    // reports editingFinished while it is torn down, which must not reach
    // handlers of an editor that is already half destroyed.
    const QList<QObject*> children = findChildren<QObject*>();
    for (QObject* child : children)
        child->disconnect(this);
    delete gradientBox.data();
}

void ColorList::buildWindow()
{
    setFixedSize(452, 483);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setVerticalSpacing(4);
    grid->setHorizontalSpacing(6);
    grid->setContentsMargins(6, 8, 6, 8);

    // Editor row.
    auto* editorRow = new QWidget(this);
    editorRow->setObjectName(QStringLiteral("widget_2"));
    editorRow->setMinimumSize(350, 28);
    auto* editorLayout = new QHBoxLayout(editorRow);
    editorLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorLayout->setSpacing(4);

    swatch = new CColorWidget(editorRow);
    swatch->setObjectName(QStringLiteral("label"));
    swatch->setFixedSize(50, 24);
    swatch->setFocusPolicy(Qt::StrongFocus);
    editorLayout->addWidget(swatch);

    static const char* const labelNames[kChannelCount] = {"lb_R", "lb_R_2", "lb_R_3", "lb_W", "lb_A"};
    static const char* const labelTexts[kChannelCount] = {"R", "G", "B", "W", "A"};
    static const char* const editNames[kChannelCount] = {"lineEdit", "lineEdit_2", "lineEdit_3",
                                                          "lineEdit_4", "lineEdit_5"};
    for (int i = 0; i < kChannelCount; ++i) {
        auto* label = new QLabel(QString::fromLatin1(labelTexts[i]), editorRow);
        label->setObjectName(QString::fromLatin1(labelNames[i]));
        label->setMinimumWidth(8);
        auto* edit = new QLineEdit(editorRow);
        edit->setObjectName(QString::fromLatin1(editNames[i]));
        edit->setMinimumSize(48, 22);
        edit->setAlignment(Qt::AlignCenter);
        edit->setValidator(new QIntValidator(0, 255, edit));
        editorLayout->addWidget(label);
        editorLayout->addWidget(edit);
        channelLabels[i] = label;
        channelEdits[i] = edit;
        if (i >= 3) {
            label->hide();
            edit->hide();
        }
    }
    gradientButton = new QPushButton(QStringLiteral("≋"), editorRow);
    gradientButton->setObjectName(QStringLiteral("colorGradientButton"));
    gradientButton->setFixedSize(28, 24);
    editorLayout->addWidget(gradientButton);
    grid->addWidget(editorRow, 0, 0);

    // Whole-table actions.
    auto* actionRow = new QHBoxLayout();
    actionRow->setSpacing(6);
    invertButton = new QPushButton(this);
    invertButton->setObjectName(QStringLiteral("colorInvertButton"));
    grayscaleButton = new QPushButton(this);
    grayscaleButton->setObjectName(QStringLiteral("colorGrayscaleButton"));
    actionRow->addWidget(invertButton);
    actionRow->addWidget(grayscaleButton);
    grid->addLayout(actionRow, 1, 0);

    // Table and side column.
    auto* tableRow = new QHBoxLayout();
    colorTableWidget = new QTableWidget(this);
    colorTableWidget->setObjectName(QStringLiteral("colorTableWidget"));
    colorTableWidget->setColumnCount(kColumns);
    colorTableWidget->setHorizontalHeaderLabels({QString(), QStringLiteral("R"), QStringLiteral("G"),
                                                 QStringLiteral("B"), QStringLiteral("W"),
                                                 QStringLiteral("A")});
    colorTableWidget->horizontalHeader()->hide();
    colorTableWidget->verticalHeader()->hide();
    colorTableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    colorTableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    colorTableWidget->setEditTriggers(QAbstractItemView::DoubleClicked
                                      | QAbstractItemView::SelectedClicked
                                      | QAbstractItemView::EditKeyPressed);
    colorTableWidget->setFixedSize(350, 342);
    colorTableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    colorTableWidget->setColumnWidth(0, 58);
    for (int c = 1; c < kColumns; ++c)
        colorTableWidget->setColumnWidth(c, 55);
    colorTableWidget->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    colorTableWidget->verticalHeader()->setDefaultSectionSize(25);
    colorTableWidget->setAlternatingRowColors(false);
    colorTableWidget->setFrameShape(QFrame::NoFrame);
    colorTableWidget->setShowGrid(false);
    colorTableWidget->setFocusPolicy(Qt::NoFocus);
    tableRow->addWidget(colorTableWidget);

    auto* side = new QVBoxLayout();
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(6);
    auto sideButton = [this](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(34, 24);
        return b;
    };
    addButton = sideButton(QStringLiteral("+"), "colorAddButton");
    removeButton = sideButton(QStringLiteral("-"), "colorRemoveButton");
    duplicateButton = sideButton(QStringLiteral("❐"), "colorDuplicateButton");
    colorTableRowLabel = new QLabel(QStringLiteral("# 0"), this);
    colorTableRowLabel->setObjectName(QStringLiteral("colorTableRowLabel"));
    colorTableRowLabel->setAlignment(Qt::AlignCenter);
    importButton = sideButton(QString(), "colorImportButton");
    saveButton = sideButton(QString(), "colorSaveButton");
    upButton = sideButton(QStringLiteral("▲"), "colorUpButton");
    downButton = sideButton(QStringLiteral("▼"), "colorDownButton");
    side->addWidget(addButton);
    side->addWidget(removeButton);
    side->addWidget(duplicateButton);
    side->addWidget(colorTableRowLabel);
    side->addStretch();
    side->addWidget(importButton);
    side->addWidget(saveButton);
    side->addSpacing(80);
    side->addWidget(upButton);
    side->addWidget(downButton);
    tableRow->addLayout(side);
    grid->addLayout(tableRow, 2, 0);

    // Bottom row.
    auto* bottom = new QHBoxLayout();
    bottom->setObjectName(QStringLiteral("horizontalLayout_4"));
    defaultButton = new QPushButton(this);
    defaultButton->setObjectName(QStringLiteral("colorDefaultButton"));
    closeButton = new QPushButton(this);
    closeButton->setObjectName(QStringLiteral("colorCloseButton"));
    bottom->addWidget(defaultButton);
    bottom->addStretch();
    bottom->addWidget(closeButton);
    grid->addLayout(bottom, 3, 0);
}

// ---------------------------------------------------------------------------
// Public operations

void ColorList::setDefaultColorList(QVector<QRgb>* colors)
{
    if (!colors || !cvector)
        return;
    QVector<ColorTableEntry> rows;
    const int n = qMin(colors->size(), lumensdk::kMaxPaletteColours);
    if (n < colors->size())
        qWarning().noquote() << QStringLiteral("[widgets] colour table of %1 colours cut to %2")
                                    .arg(colors->size())
                                    .arg(n);
    rows.reserve(n);
    for (int i = 0; i < n; ++i)
        rows.append(colortable::entryFromRgb(colors->at(i)));
    tableEntries = rows;
    defaultEntries = tableEntries;
    refreshColorTable(0);
    syncLegacyVector(false);
}

void ColorList::AddColorToList(const QColor& c)
{
    if (!cvector || tableEntries.size() >= lumensdk::kMaxPaletteColours)
        return;
    tableEntries.append(entryFromColor(c));
    refreshColorTable(tableEntries.size() - 1);
    syncLegacyVector(true);
}

void ColorList::RemoveColorByRowIndex(int row)
{
    if (!cvector || row < 0 || row >= tableEntries.size())
        return;
    tableEntries.remove(row);
    refreshColorTable(qMin(row, tableEntries.size() - 1));
    syncLegacyVector(true);
}

void ColorList::notifyColorListChanged()
{
    if (cvector)
        emit colorListChanged(cvector);
}

int ColorList::currentRow() const
{
    return colorTableWidget ? colorTableWidget->currentRow() : -1;
}

int ColorList::clampChannel(int v)
{
    return colortable::clampChannel(v);
}

ColorTableEntry ColorList::entryFromColor(const QColor& c)
{
    return colortable::entryFromColor(c);
}

QString ColorList::formatPosition(double pos)
{
    return colortable::formatPosition(pos);
}

ColorTableEntry ColorList::entryFromEditors() const
{
    ColorTableEntry e;
    for (int i = 0; i < kChannelCount; ++i) {
        bool ok = false;
        const int v = channelEdits[i] ? channelEdits[i]->text().toInt(&ok, 10) : 0;
        setChannel(&e, i, ok ? clampChannel(v) : 0);
    }
    const int row = currentRow();
    if (row >= 0 && row < tableEntries.size()) {
        e.pos = tableEntries.at(row).pos;
        e.fade = tableEntries.at(row).fade;
    }
    return e;
}

void ColorList::syncLegacyVector(bool notify)
{
    if (!cvector)
        return;
    *cvector = colortable::rgbList(tableEntries);
    if (notify)
        emit colorListChanged(cvector);
}

void ColorList::initializeDefaultEntries()
{
    defaultEntries = colortable::defaultEntries();
}

// ---------------------------------------------------------------------------
// Table and editors

void ColorList::refreshColorRow(int row)
{
    if (!colorTableWidget || row < 0 || row >= colorTableWidget->rowCount()
        || row >= tableEntries.size())
        return;
    const ColorTableEntry& e = tableEntries.at(row);
    for (int c = 0; c < kColumns; ++c) {
        if (!colorTableWidget->item(row, c))
            colorTableWidget->setItem(row, c, new QTableWidgetItem());
    }
    QTableWidgetItem* swatchCell = colorTableWidget->item(row, 0);
    swatchCell->setText(QString());
    swatchCell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    swatchCell->setBackground(QColor(clampChannel(e.r), clampChannel(e.g), clampChannel(e.b)));
    const QColor text(ThemeManager::textColor());
    const QColor muted(ThemeManager::mutedTextColor());
    const QColor background(ThemeManager::panelBackgroundColor());
    for (int c = 1; c < kColumns; ++c) {
        QTableWidgetItem* cell = colorTableWidget->item(row, c);
        cell->setText(QString::number(channelOf(e, c - 1)));
        cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
        cell->setTextAlignment(Qt::AlignCenter);
        cell->setForeground(c <= 3 ? text : muted);
        cell->setBackground(background);
    }
}

void ColorList::refreshColorTable(int select)
{
    if (!colorTableWidget)
        return;
    refreshingTable = true;
    updatingTable = true;
    const bool wasBlocked = colorTableWidget->blockSignals(true);

    colorTableWidget->clearContents();
    colorTableWidget->setRowCount(tableEntries.size());
    for (int row = 0; row < tableEntries.size(); ++row) {
        for (int c = 0; c < kColumns; ++c)
            colorTableWidget->setItem(row, c, new QTableWidgetItem());
        refreshColorRow(row);
    }
    updatingTable = false;

    const int rows = colorTableWidget->rowCount();
    if (rows > 0) {
        refreshingTable = false;
        selectRow(select >= 0 ? qMin(select, rows - 1) : 0);
    } else {
        setEditorValues(ColorTableEntry());
        setRowLabel(0);
        refreshingTable = false;
    }
    colorTableWidget->blockSignals(wasBlocked);
}

void ColorList::selectRow(int row)
{
    if (!colorTableWidget || row < 0 || row >= colorTableWidget->rowCount())
        return;
    colorTableWidget->setCurrentCell(row, 1);
    colorTableWidget->selectRow(row);
    syncEditorsFromRow(row);
}

void ColorList::syncEditorsFromRow(int row)
{
    if (refreshingTable || row < 0 || row >= tableEntries.size())
        return;
    if (colorTableWidget && row >= colorTableWidget->rowCount())
        return;
    const ColorTableEntry& e = tableEntries.at(row);
    setEditorValues(e);
    setRowLabel(row + 1);
    if (gradientBox && gradientBox->isVisible())
        gradientBox->setColorValues(e.r, e.g, e.b, e.w, e.a);
}

void ColorList::setEditorValues(const ColorTableEntry& entry)
{
    updatingTable = true;
    bool wasBlocked[kChannelCount];
    for (int i = 0; i < kChannelCount; ++i)
        wasBlocked[i] = channelEdits[i]->blockSignals(true);
    const bool swatchBlocked = swatch->blockSignals(true);
    for (int i = 0; i < kChannelCount; ++i)
        channelEdits[i]->setText(QString::number(clampChannel(channelOf(entry, i))));
    swatch->setCColr(
        QColor(clampChannel(entry.r), clampChannel(entry.g), clampChannel(entry.b)));
    swatch->blockSignals(swatchBlocked);
    for (int i = 0; i < kChannelCount; ++i)
        channelEdits[i]->blockSignals(wasBlocked[i]);
    updatingTable = false;
}

void ColorList::applyEntryToRow(int row, const ColorTableEntry& entry, bool notify)
{
    if (row < 0 || row >= tableEntries.size())
        return;
    colortable::setEntry(&tableEntries, row, entry);
    {
        const QSignalBlocker block(colorTableWidget);
        const bool wasUpdating = updatingTable;
        updatingTable = true;
        refreshColorRow(row);
        updatingTable = wasUpdating;
    }
    setEditorValues(entry);
    setRowLabel(row + 1);
    syncLegacyVector(notify);
}

void ColorList::updateCurrentEntryFromEditors()
{
    const int row = currentRow();
    if (row >= 0 && row < tableEntries.size())
        applyEntryToRow(row, entryFromEditors(), true);
}

void ColorList::setRowLabel(int number)
{
    colorTableRowLabel->setText(QStringLiteral("# %1").arg(number));
}

void ColorList::onCellEdited(QTableWidgetItem* item)
{
    if (updatingTable || !item)
        return;
    const int column = item->column();
    const int row = item->row();
    if (column <= 0 || column >= kColumns || row < 0 || row >= tableEntries.size())
        return;
    bool ok = false;
    const int typed = item->text().toInt(&ok, 10);
    if (!ok)
        return;
    const int value = clampChannel(typed);
    const QString clampedText = QString::number(value);
    if (item->text() != clampedText) {
        updatingTable = true;
        item->setText(clampedText);
        updatingTable = false;
    }
    ColorTableEntry entry = tableEntries.at(row);
    setChannel(&entry, column - 1, value);
    applyEntryToRow(row, entry, true);
    syncEditorsFromRow(row);
}

void ColorList::onSwatchColorSelected(const QColor& c)
{
    ColorTableEntry entry = entryFromEditors();
    entry.r = c.red();
    entry.g = c.green();
    entry.b = c.blue();
    setEditorValues(entry);
    updateCurrentEntryFromEditors();
}

// ---------------------------------------------------------------------------
// Buttons

void ColorList::addFromEditors()
{
    if (tableEntries.size() >= lumensdk::kMaxPaletteColours)
        return;
    tableEntries.append(entryFromEditors());
    refreshColorTable(tableEntries.size() - 1);
    syncLegacyVector(true);
}

void ColorList::duplicateCurrentRow()
{
    const int row = currentRow();
    if (row < 0 || row >= tableEntries.size() || tableEntries.size() >= lumensdk::kMaxPaletteColours)
        return;
    tableEntries.insert(row + 1, tableEntries.at(row));
    refreshColorTable(row + 1);
    syncLegacyVector(true);
}

void ColorList::moveCurrentRow(int delta)
{
    const int row = currentRow();
    const int other = row + delta;
    if (row < 0 || row >= tableEntries.size() || other < 0 || other >= tableEntries.size())
        return;
    colortable::swapEntries(&tableEntries, row, other);
    refreshColorTable(other);
    syncLegacyVector(true);
}

void ColorList::invertAll()
{
    colortable::invertEntries(&tableEntries);
    refreshColorTable(currentRow());
    syncLegacyVector(true);
}

void ColorList::grayscaleAll()
{
    colortable::grayscaleEntries(&tableEntries);
    refreshColorTable(currentRow());
    syncLegacyVector(true);
}

void ColorList::restoreDefaults()
{
    tableEntries = defaultEntries;
    refreshColorTable(0);
    syncLegacyVector(true);
}

// ---------------------------------------------------------------------------
// Gradient box

void ColorList::openGradientBox()
{
    if (!gradientBox) {
        gradientBox = new CGradientColorBox(nullptr);
        lumensdk::setWindowOwner(gradientBox.data(), this);
        connect(gradientBox.data(), &CGradientColorBox::colorValuesChanged, this,
                &ColorList::onGradientValues);
        connect(gradientBox.data(), &CGradientColorBox::colorValuesCommitted, this,
                [this] { syncLegacyVector(true); });
    }
    const ColorTableEntry e = entryFromEditors();
    gradientBox->setColorValues(e.r, e.g, e.b, e.w, e.a);
    gradientBox->move(QCursor::pos());
    gradientBox->show();
    gradientBox->activateWindow();
}

void ColorList::onGradientValues(int r, int g, int b, int w, int a)
{
    if (applyingGradient)
        return;
    applyingGradient = true;
    ColorTableEntry entry = entryFromEditors();
    entry.r = clampChannel(r);
    entry.g = clampChannel(g);
    entry.b = clampChannel(b);
    entry.w = clampChannel(w);
    entry.a = clampChannel(a);
    setEditorValues(entry);
    const int row = currentRow();
    if (row >= 0 && row < tableEntries.size())
        applyEntryToRow(row, entry, false);
    applyingGradient = false;
}

// ---------------------------------------------------------------------------
// Files

void ColorList::warn(const QString& title, const QString& text)
{
    if (fileDialogs.warning)
        fileDialogs.warning(this, title, text);
    else
        QMessageBox::warning(this, title, text, QMessageBox::Ok);
}

bool ColorList::saveColorTable()
{
    const QString title = tr2("Save Color Table", "保存颜色表");
    const QString filter = lumensdk::fileFilter(lumensdk::file_filters::colourTable);
    const QString proposed = lumensdk::chooserPath(QStringLiteral("color-table"), QStringLiteral("color_table.xml"));
    const QString path = lumensdk::withFilterSuffix(fileDialogs.saveFileName
                                                        ? fileDialogs.saveFileName(this, title, proposed, filter)
                                                        : lumensdk::getSaveFileName(this, title, proposed, filter),
                                                    filter);
    if (path.isEmpty())
        return false;
    lumensdk::rememberChooserFolder(QStringLiteral("color-table"), path);
    QString error;
    if (!colortable::writeFile(path, tableEntries, QDateTime::currentDateTime(), &error)) {
        qWarning().noquote() << "[widgets] colour table not saved:" << path << error;
        warn(tr2("Save Failed", "保存失败"), error);
        return false;
    }
    return true;
}

bool ColorList::importColorTable()
{
    const QString title = tr2("Import Color Table", "导入颜色表");
    const QString filter = lumensdk::fileFilter(lumensdk::file_filters::colourTable);
    const QString path = fileDialogs.openFileName
                             ? fileDialogs.openFileName(this, title, filter)
                             : QFileDialog::getOpenFileName(this, title, lumensdk::chooserFolder(QStringLiteral("color-table")), filter);
    if (path.isEmpty())
        return false;
    lumensdk::rememberChooserFolder(QStringLiteral("color-table"), path);
    QVector<ColorTableEntry> read;
    QString error;
    switch (colortable::readFile(path, &read, &error)) {
    case colortable::ReadStatus::Ok:
        break;
    case colortable::ReadStatus::NoColors:
        warn(tr2("Import Failed", "导入失败"),
             tr2("No color_list/color nodes found in file.", "文件中没有找到 color_list/color 节点。"));
        return false;
    case colortable::ReadStatus::OpenFailed:
    case colortable::ReadStatus::XmlError:
        warn(tr2("Import Failed", "导入失败"), error);
        return false;
    }
    const int total = read.size();
    capEntries(&read);
    tableEntries = read;
    defaultEntries = read;
    refreshColorTable(0);
    syncLegacyVector(true);
    if (total > read.size())
        warn(tr2("Import Color Table", "导入颜色表"), lumensdk::paletteCutNotice(total));
    return true;
}

// ---------------------------------------------------------------------------
// Language, theme and window

void ColorList::retranslateTexts()
{
    setWindowTitle(tr2("Color Table", "颜色表"));
    closeButton->setText(tr2("Close", "关闭"));
    invertButton->setText(tr2("Invert", "反转颜色"));
    grayscaleButton->setText(tr2("Grayscale", "灰阶"));
    defaultButton->setText(tr2("Default", "默认"));
    importButton->setText(tr2("Import", "导入"));
    saveButton->setText(tr2("Save", "保存"));
    // Words, not symbols: as wide as the text of this language asks.
    for (QPushButton* b : {importButton, saveButton})
        b->setFixedWidth(qMax(34, b->sizeHint().width()));
    if (gradientBox)
        gradientBox->retranslateTexts();
}

void ColorList::ApplyThemeStyles()
{
    ThemeManager::applyPanelStyle(this, ThemeManager::panelBackgroundColor(), kStyleTemplate);

    if (gradientBox)
        gradientBox->ApplyThemeStyles();
    if (colorTableWidget) {
        // Recolouring cells is no edit of the table.
        const QSignalBlocker block(colorTableWidget);
        const bool wasUpdating = updatingTable;
        updatingTable = true;
        for (int row = 0; row < colorTableWidget->rowCount(); ++row)
            refreshColorRow(row);
        updatingTable = wasUpdating;
    }
    update();
}

bool ColorList::event(QEvent* event)
{
    if (event->type() == QEvent::StyleChange)
        ApplyThemeStyles();
    else if (event->type() == QEvent::Show && swatch)
        swatch->setFocus(Qt::OtherFocusReason);
    return QWidget::event(event);
}

void ColorList::closeEvent(QCloseEvent* event)
{
    hide();
    event->ignore();
}
