// The layout window's side panels: the fixture parameter panel (fill and
// apply), the group side panel and the group inspector, and the Create Group
// dialog.

#include "MapLayout.h"

#include <memory>

#include "FixtureGroup.h"
#include "GraphicsView.h"
#include "GroupInspectorPanel.h"
#include "GroupSidePanel.h"
#include "MapLayoutForm.h"
#include "ThemeManager.h"
#include "TopLevel.h"

#include <QAbstractItemView>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString kFixtureInput = QStringLiteral("fixtureParameterInput");

// One edit the parameter panel is about to make.
struct FixtureEdit
{
    QGraphicsItem* item = nullptr;
    LampRecord before;
    LampRecord after;
    int idBefore = 0;
    int rotation = 0;
};

int roundHalfUp(double v)
{
    return int(std::floor(v + 0.5));
}

void setAllGroups(QPalette& pal, QPalette::ColorRole role, const QColor& color)
{
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(g, role, color);
}

bool chineseWindow(const Ui_MapLayout* ui)
{
    if (ui)
        return ui->language == 1;
    return !topLevel() || topLevel()->language == 1;
}

} // namespace

// ---------------------------------------------------------------------------
// Building blocks of the parameter panel
// ---------------------------------------------------------------------------

QLabel* MapLayout::makeFixtureSectionTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("fixtureParameterTitle"));
    label->setMinimumHeight(24);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QWidget* MapLayout::makeFixtureFieldRow(const QString& text, QWidget* input, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("fixtureParameterRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(4);
    auto* label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("fixtureParameterFieldLabel"));
    label->setMinimumWidth(58);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(label, 0);
    if (input) {
        input->setParent(row);
        layout->addWidget(input, 1);
    }
    return row;
}

QWidget* MapLayout::makeFixtureButtonRow(QPushButton* button, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("fixtureParameterRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(80, 2, 6, 0);
    layout->setSpacing(6);
    if (button) {
        button->setParent(row);
        layout->addWidget(button);
    }
    return row;
}

QSpinBox* MapLayout::makeFixtureSpinBox(QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setRange(1, 99999);
    spin->setMinimumWidth(58);
    spin->setMaximumWidth(82);
    spin->setMinimumHeight(22);
    spin->setAlignment(Qt::AlignCenter);
    spin->setFrame(true);
    styleFixtureInput(spin);
    return spin;
}

void MapLayout::styleFixtureInput(QWidget* widget)
{
    if (!widget)
        return;
    widget->setObjectName(kFixtureInput);
    const QColor elevated(ThemeManager::elevatedPanelColor());
    const QColor text(ThemeManager::textColor());
    QPalette pal = widget->palette();
    setAllGroups(pal, QPalette::Base, elevated);
    setAllGroups(pal, QPalette::Text, text);
    setAllGroups(pal, QPalette::Button, elevated);
    setAllGroups(pal, QPalette::ButtonText, text);
    setAllGroups(pal, QPalette::Window, elevated);
    setAllGroups(pal, QPalette::WindowText, text);
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        combo->setStyleSheet(
            QStringLiteral("QComboBox {background-color: %1;color: %2;border: 1px solid %3;border-radius: 4px;"
                           "padding: 2px 22px 2px 4px;min-height: 22px;}QComboBox::drop-down {border: none;"
                           "background-color: %1;width: 18px;}QComboBox::down-arrow {image: url(%5);width: 9px;"
                           "height: 6px;}QComboBox QAbstractItemView {background-color: %1;color: %2;border: 1px "
                           "solid %3;selection-background-color: %4;selection-color: %6;outline: none;}")
                .arg(ThemeManager::elevatedPanelColor(), ThemeManager::textColor(), ThemeManager::borderColor(),
                    ThemeManager::accentColor(), ThemeManager::comboDownArrowUrl(),
                    ThemeManager::accentForegroundColor()));
        if (QAbstractItemView* popup = combo->view()) {
            QPalette list = popup->palette();
            setAllGroups(list, QPalette::Base, elevated);
            setAllGroups(list, QPalette::Text, text);
            setAllGroups(list, QPalette::Highlight, QColor(ThemeManager::accentColor()));
            setAllGroups(list, QPalette::HighlightedText, QColor(ThemeManager::accentForegroundColor()));
            popup->setPalette(list);
            popup->setAutoFillBackground(true);
        }
    }
    repolish(widget);
}

void MapLayout::themeFixtureParameterInputs()
{
    const QList<QWidget*> inputs = {panelNameEdit, panelIdSpin, panelFlipCombo, panelRotateCombo, panelXSpin,
        panelYSpin, panelZSpin, panelUniverseSpin, panelChannelSpin};
    for (QWidget* w : inputs)
        styleFixtureInput(w);
    for (QPushButton* b : qAsConst(panelApplyButtons)) {
        b->setObjectName(QStringLiteral("fixtureParameterButton"));
        QPalette pal = b->palette();
        setAllGroups(pal, QPalette::Button, QColor(ThemeManager::elevatedPanelColor()));
        setAllGroups(pal, QPalette::ButtonText, QColor(ThemeManager::textColor()));
        b->setPalette(pal);
        b->setAutoFillBackground(true);
        repolish(b);
    }
}

void MapLayout::buildFixturePanels()
{
    if (!ui || !ui->widget_3 || fixturePanel)
        return;
    QWidget* host = ui->widget_3;
    host->setFixedWidth(260);
    auto* column = qobject_cast<QVBoxLayout*>(host->layout());
    if (!column)
        column = new QVBoxLayout(host);
    // The form's fields leave the column; they stay hidden children of the
    // window because the model still writes into them.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(this);
        }
        delete item;
    }
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    fixtureScrollArea = new QScrollArea(host);
    fixtureScrollArea->setObjectName(QStringLiteral("fixtureParameterScrollArea"));
    fixtureScrollArea->setFrameShape(QFrame::NoFrame);
    fixtureScrollArea->setWidgetResizable(true);
    fixtureScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fixtureScrollArea->viewport()->setObjectName(QStringLiteral("fixtureParameterViewport"));
    fixtureContent = new QWidget();
    fixtureContent->setObjectName(QStringLiteral("fixtureParameterContent"));
    auto* content = new QVBoxLayout(fixtureContent);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);

    fixturePanel = new QWidget(fixtureContent);
    fixturePanel->setObjectName(QStringLiteral("fixtureSinglePanelContainer"));
    auto* single = new QVBoxLayout(fixturePanel);
    single->setContentsMargins(0, 0, 0, 0);
    single->setSpacing(0);
    auto section = [&]() {
        auto* w = new QWidget(fixturePanel);
        w->setObjectName(QStringLiteral("fixtureParameterPanel"));
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 5, 0, 5);
        l->setSpacing(4);
        single->addWidget(w);
        return w;
    };
    auto applyButton = [&](QWidget* parent) {
        auto* b = new QPushButton(QStringLiteral("应用"), parent);
        panelApplyButtons.append(b);
        return b;
    };

    QWidget* general = section();
    general->layout()->addWidget(makeFixtureSectionTitle(QStringLiteral("常规灯具设置"), general));
    panelNameEdit = new QLineEdit(general);
    panelNameEdit->setMinimumWidth(90);
    general->layout()->addWidget(makeFixtureFieldRow(QStringLiteral("显示名称："), panelNameEdit, general));
    panelIdSpin = makeFixtureSpinBox(general);
    general->layout()->addWidget(makeFixtureFieldRow(QStringLiteral("灯具 ID："), panelIdSpin, general));
    general->layout()->addWidget(makeFixtureButtonRow(applyButton(general), general));

    QWidget* mapping = section();
    mapping->layout()->addWidget(makeFixtureSectionTitle(QStringLiteral("像素映射"), mapping));
    panelFlipCombo = new QComboBox(mapping);
    panelFlipCombo->addItems({QStringLiteral("原始"), QStringLiteral("水平"), QStringLiteral("垂直")});
    mapping->layout()->addWidget(makeFixtureFieldRow(QStringLiteral("翻转："), panelFlipCombo, mapping));
    panelRotateCombo = new QComboBox(mapping);
    panelRotateCombo->addItems({QStringLiteral("原始"), QStringLiteral("90"), QStringLiteral("180"), QStringLiteral("270")});
    mapping->layout()->addWidget(makeFixtureFieldRow(QStringLiteral("旋转："), panelRotateCombo, mapping));
    panelXSpin = makeFixtureSpinBox(mapping);
    mapping->layout()->addWidget(makeFixtureFieldRow(QStringLiteral("位置 X："), panelXSpin, mapping));
    panelYSpin = makeFixtureSpinBox(mapping);
    mapping->layout()->addWidget(makeFixtureFieldRow(QStringLiteral("位置 Y："), panelYSpin, mapping));
    panelZSpin = makeFixtureSpinBox(mapping);
    mapping->layout()->addWidget(makeFixtureFieldRow(QStringLiteral("位置 Z："), panelZSpin, mapping));
    mapping->layout()->addWidget(makeFixtureButtonRow(applyButton(mapping), mapping));

    QWidget* dmx = section();
    dmx->layout()->addWidget(makeFixtureSectionTitle(QStringLiteral("DMX 寻址"), dmx));
    panelUniverseSpin = makeFixtureSpinBox(dmx);
    dmx->layout()->addWidget(makeFixtureFieldRow(QStringLiteral("DMX 空间："), panelUniverseSpin, dmx));
    panelChannelSpin = makeFixtureSpinBox(dmx);
    dmx->layout()->addWidget(makeFixtureFieldRow(QStringLiteral("DMX 通道："), panelChannelSpin, dmx));
    dmx->layout()->addWidget(makeFixtureButtonRow(applyButton(dmx), dmx));

    fixtureGroupPanel = new QWidget(fixtureContent);
    fixtureGroupPanel->setObjectName(QStringLiteral("fixtureGroupPanelContainer"));
    auto* groupColumn = new QVBoxLayout(fixtureGroupPanel);
    groupColumn->setContentsMargins(0, 0, 0, 0);
    groupColumn->setSpacing(0);
    groupInspector = new GroupInspectorPanel(fixtureGroupPanel);
    groupColumn->addWidget(groupInspector);

    // While nothing is selected the column says what it is for, rather
    // than standing as an empty band beside the canvas.
    auto* emptyHint = new QLabel(fixtureContent);
    emptyHint->setObjectName(QStringLiteral("fixturePanelEmptyHint"));
    emptyHint->setWordWrap(true);
    emptyHint->setAlignment(Qt::AlignCenter);

    content->addWidget(fixturePanel);
    content->addWidget(fixtureGroupPanel);
    content->addWidget(emptyHint);
    content->addStretch(1);
    fixtureScrollArea->setWidget(fixtureContent);
    column->addWidget(fixtureScrollArea);

    const QString windowBg = ThemeManager::windowBackgroundColor();
    setWidgetBackground(host, windowBg);
    setWidgetBackground(fixtureScrollArea, windowBg);
    setWidgetBackground(fixtureScrollArea->viewport(), windowBg);
    setWidgetBackground(fixtureContent, windowBg);
    themeFixtureParameterInputs();

    for (QPushButton* b : qAsConst(panelApplyButtons))
        connect(b, &QPushButton::clicked, this, [this] { applyFixturePanel(); });
    connect(groupInspector, &GroupInspectorPanel::generalApplyRequested, this, &MapLayout::onGroupGeneralApply);
    connect(groupInspector, &GroupInspectorPanel::controlApplyRequested, this, &MapLayout::onGroupControlApply);

    refreshFixturePanelTexts();
    fillFixturePanelFromSelection();
    setPanelMode(0);
    refreshGroupInspector();
}

void MapLayout::refreshFixturePanelTexts()
{
    if (!fixturePanel)
        return;
    const bool zh = chineseWindow(ui);
    QList<QLabel*> titles;
    QList<QLabel*> labels;
    for (QLabel* label : fixturePanel->findChildren<QLabel*>()) {
        if (label->objectName() == QLatin1String("fixtureParameterTitle"))
            titles.append(label);
        else if (label->objectName() == QLatin1String("fixtureParameterFieldLabel"))
            labels.append(label);
    }
    if (titles.size() > 2) {
        titles.at(0)->setText(zh ? QStringLiteral("常规灯具设置") : QStringLiteral("General Fixture Settings"));
        titles.at(1)->setText(zh ? QStringLiteral("像素映射") : QStringLiteral("Pixel Mapping"));
        titles.at(2)->setText(zh ? QStringLiteral("DMX 寻址") : QStringLiteral("DMX Addressing"));
    }
    static const char* const kEnglish[] = {"Name:", "Fixture ID:", "Flip:", "Rotate:", "Pos X:", "Pos Y:", "Pos Z:",
        "DMX Universe:", "DMX Channel:"};
    static const char* const kChinese[] = {"显示名称：", "灯具 ID：", "翻转：", "旋转：", "位置 X：", "位置 Y：",
        "位置 Z：", "DMX 空间：", "DMX 通道："};
    for (int i = 0; i < labels.size() && i < 9; ++i) {
        labels.at(i)->setText(QString::fromUtf8(zh ? kChinese[i] : kEnglish[i]));
        labels.at(i)->setMinimumWidth(zh ? 58 : 92);
    }
    if (auto* hint = fixtureContent ? fixtureContent->findChild<QLabel*>(QStringLiteral("fixturePanelEmptyHint")) : nullptr)
        hint->setText(zh ? QStringLiteral("在画布上选中灯具，或在左侧选中灯具组，即可在此编辑其参数。")
                         : QStringLiteral("Select a fixture on the canvas or a group on the left to edit it here."));
    if (panelFlipCombo && panelFlipCombo->count() > 2) {
        panelFlipCombo->setItemText(0, zh ? QStringLiteral("原始") : QStringLiteral("Original"));
        panelFlipCombo->setItemText(1, zh ? QStringLiteral("水平") : QStringLiteral("Horizontal"));
        panelFlipCombo->setItemText(2, zh ? QStringLiteral("垂直") : QStringLiteral("Vertical"));
    }
    if (panelRotateCombo && panelRotateCombo->count() > 0)
        panelRotateCombo->setItemText(0, zh ? QStringLiteral("原始") : QStringLiteral("Original"));
    for (QPushButton* b : qAsConst(panelApplyButtons))
        b->setText(zh ? QStringLiteral("应用") : QStringLiteral("Apply"));
}

// ---------------------------------------------------------------------------
// Parameter panel: fill and apply
// ---------------------------------------------------------------------------

QList<QGraphicsItem*> MapLayout::selectedLampItems() const
{
    QList<QGraphicsItem*> out;
    if (panelMode == 1 && shownFixtureId > 0) {
        if (QGraphicsItem* item = itemsById.value(shownFixtureId, nullptr)) {
            out.append(item);
            return out;
        }
    }
    QGraphicsScene* scene = layoutGraphicsView ? layoutGraphicsView->scene() : nullptr;
    if (!scene && !layerScenes.isEmpty())
        scene = layerScenes.at(qBound(0, currentLayer, layerScenes.size() - 1));
    // The scene keeps no selection order; ascending fixture IDs give the
    // same reference fixture and the same name numbering every time.
    out = selectedCells(scene);
    std::stable_sort(out.begin(), out.end(), [](const QGraphicsItem* a, const QGraphicsItem* b) {
        return itemRole(a, RoleId).toInt() < itemRole(b, RoleId).toInt();
    });
    return out;
}

void MapLayout::fillFixturePanel(QGraphicsItem* item)
{
    if (!item || !fixturePanel)
        return;
    panelFilling = true;
    panelNameEdit->setText(itemRole(item, RoleDisplayName).toString());
    panelNameEdit->setCursorPosition(0);
    panelIdSpin->setValue(itemRole(item, RoleId).toInt());
    panelFlipCombo->setCurrentIndex(0);
    panelRotateCombo->setCurrentIndex(((itemRole(item, RoleRotation).toInt() / 90) % 4 + 4) % 4);
    for (QSpinBox* s : {panelXSpin, panelYSpin, panelZSpin})
        s->setMaximum(99999);
    panelXSpin->setValue(itemCellX(item));
    panelYSpin->setValue(itemCellY(item));
    panelZSpin->setValue(itemRole(item, RoleZ).toInt());
    panelUniverseSpin->setValue(itemRole(item, RoleUniverse).toInt());
    panelChannelSpin->setValue(itemRole(item, RoleChannel).toInt());
    panelFilling = false;
}

void MapLayout::resetFixturePanel()
{
    if (!fixturePanel)
        return;
    panelFilling = true;
    panelNameEdit->clear();
    panelIdSpin->setValue(1);
    panelFlipCombo->setCurrentIndex(0);
    panelRotateCombo->setCurrentIndex(0);
    for (QSpinBox* s : {panelXSpin, panelYSpin, panelZSpin, panelUniverseSpin, panelChannelSpin}) {
        s->setMaximum(99999);
        s->setValue(1);
    }
    panelFilling = false;
}

void MapLayout::fillFixturePanelFromSelection()
{
    const QList<QGraphicsItem*> selection = selectedLampItems();
    if (selection.isEmpty())
        resetFixturePanel();
    else
        fillFixturePanel(selection.first());
}

bool MapLayout::applyFixturePanel()
{
    if (panelFilling || !fixturePanel)
        return false;
    const QList<QGraphicsItem*> selection = selectedLampItems();
    if (selection.isEmpty()) {
        ShowHint(chineseWindow(ui) ? QStringLiteral("请选择灯具") : QStringLiteral("Select a fixture"));
        return false;
    }

    QGraphicsItem* first = selection.first();
    const int id0 = itemRole(first, RoleId).toInt();
    const int x0 = itemCellX(first);
    const int y0 = itemCellY(first);
    const int z0 = itemRole(first, RoleZ).toInt();
    const int u0 = itemRole(first, RoleUniverse).toInt();
    const int c0 = itemRole(first, RoleChannel).toInt();
    int left = x0, right = x0, top = y0, bottom = y0;
    QSet<int> selectedIds;
    for (QGraphicsItem* item : selection) {
        left = qMin(left, itemCellX(item));
        right = qMax(right, itemCellX(item));
        top = qMin(top, itemCellY(item));
        bottom = qMax(bottom, itemCellY(item));
        selectedIds.insert(itemRole(item, RoleId).toInt());
    }
    const int dId = panelIdSpin->value() - id0;
    const int dX = panelXSpin->value() - x0;
    const int dY = panelYSpin->value() - y0;
    const int dZ = panelZSpin->value() - z0;
    const int dU = panelUniverseSpin->value() - u0;
    const int dC = panelChannelSpin->value() - c0;
    const int rotationChoice = ((panelRotateCombo->currentIndex() % 4) + 4) % 4;
    const int flip = panelFlipCombo->currentIndex();
    const QString name = panelNameEdit->text().trimmed();
    const double mx = (left + right) / 2.0;
    const double my = (top + bottom) / 2.0;

    QList<FixtureEdit> edits;
    QSet<int> newIds;
    QVector<int> selectionIds;
    selectionIds.reserve(selection.size());
    for (const QGraphicsItem* item : selection)
        selectionIds.append(itemRole(item, RoleId).toInt());
    const QHash<int, LampRecord> listed = firstRecordsById(selectionIds);
    // The checks below ask once per fixture; nothing moves until the commit.
    auto lookups = std::make_unique<ItemCellScope>(this);
    for (int k = 0; k < selection.size(); ++k) {
        QGraphicsItem* item = selection.at(k);
        const int id = itemRole(item, RoleId).toInt();
        FixtureEdit edit;
        edit.item = item;
        edit.idBefore = id;
        edit.before = listed.contains(id) ? listed.value(id) : recordFromItem(item);

        int cx = itemCellX(item);
        int cy = itemCellY(item);
        if (flip == 1)
            cx = right + left - cx;
        else if (flip == 2)
            cy = bottom + top - cy;
        const int current = ((itemRole(item, RoleRotation).toInt() / 90) % 4 + 4) % 4;
        const int d = (rotationChoice - current + 4) % 4;
        if (d == 1) {
            const int nx = roundHalfUp(mx - (cy - my));
            const int ny = roundHalfUp(my + (cx - mx));
            cx = nx;
            cy = ny;
        } else if (d == 2) {
            const int nx = roundHalfUp(2 * mx - cx);
            const int ny = roundHalfUp(2 * my - cy);
            cx = nx;
            cy = ny;
        } else if (d == 3) {
            const int nx = roundHalfUp(mx + (cy - my));
            const int ny = roundHalfUp(my - (cx - mx));
            cx = nx;
            cy = ny;
        }

        LampRecord after = edit.before;
        after.id = id + dId;
        after.x = cx + dX;
        after.y = cy + dY;
        after.z = itemRole(item, RoleZ).toInt() + dZ;
        after.universe = itemRole(item, RoleUniverse).toInt() + dU;
        after.channel = itemRole(item, RoleChannel).toInt() + dC;
        after.rx = after.x;
        after.ry = after.y;
        after.ax = cellAnchor(after.x);
        after.ay = cellAnchor(after.y);
        if (name.isEmpty())
            after.displayName = itemRole(item, RoleDisplayName).toString();
        else if (selection.size() > 1 && k > 0)
            after.displayName = name + QStringLiteral(" #") + QString::number(k + 1);
        else
            after.displayName = name;
        if (flip == 1)
            edit.rotation = (360 - 90 * rotationChoice) % 360;
        else if (flip == 2)
            edit.rotation = (540 - 90 * rotationChoice) % 360;
        else
            edit.rotation = 90 * rotationChoice;

        // Checks: the first failure refuses the whole apply.
        if (after.id < 1 || newIds.contains(after.id)
            || (itemsById.contains(after.id) && !selectedIds.contains(after.id))) {
            ShowHint(chineseWindow(ui) ? QStringLiteral("灯具 ID 冲突") : QStringLiteral("Fixture ID already in use"));
            return false;
        }
        if (after.universe < 1 || after.universe > kMaxUniverse) {
            ShowHint(chineseWindow(ui) ? QStringLiteral("DMX 空间超出范围") : QStringLiteral("DMX universe out of range"));
            return false;
        }
        // A fixture's last channel stays at or below 512: RGB starts at
        // 1..510, RGBW at 1..509.
        if (!fixtureChannelsFit(after.channel, after.colorType == LampRGBW ? int(LampRGBW) : int(LampRGB))) {
            ShowHint(chineseWindow(ui) ? QStringLiteral("DMX 通道超出范围") : QStringLiteral("DMX channel out of range"));
            return false;
        }
        // Cells left of or above the grid, and layers without a scene, have
        // no place on the canvas.
        if (after.x < 1 || after.y < 1 || after.z < 1 || after.z > layerScenes.size()) {
            ShowHint(chineseWindow(ui) ? QStringLiteral("目标位置超出范围") : QStringLiteral("Target position out of range"));
            return false;
        }
        if (!overlapAllowed && isPositionOccupied(after.x, after.y, after.z, selectedIds)) {
            ShowHint(chineseWindow(ui) ? QStringLiteral("目标位置已有灯具") : QStringLiteral("A fixture is already at the target position"));
            return false;
        }
        newIds.insert(after.id);
        edit.after = after;
        edits.append(edit);
    }

    lookups.reset();

    // Commit, as one undo step.
    const int step = undoStep;
    openUndoStep();
    for (const FixtureEdit& e : qAsConst(edits)) {
        if (e.idBefore != e.after.id)
            removeOccupancyOf(e.idBefore);
    }
    for (const FixtureEdit& e : qAsConst(edits)) {
        pushUndoRecord(e.before, step, UndoModify, 0);
        applyEditedRecord(e.item, e.before, e.after, e.idBefore, e.idBefore != e.after.id);
        setItemRole(e.item, RoleRotation, e.rotation);
        refreshItem(e.item);
        pushUndoRecord(e.after, step, UndoModify, 1);
    }
    undoStep = step + 1;
    if (shownFixtureId > 0 && edits.size() == 1 && edits.first().idBefore == shownFixtureId)
        shownFixtureId = edits.first().after.id;

    rebuildPatchTable(false);
    emitMatrixSizeIfIdle(LengthX, WidthY, HeightZ);
    emit layoutModified();
    fillFixturePanel(edits.first().item);
    return true;
}

// ---------------------------------------------------------------------------
// Group side panel
// ---------------------------------------------------------------------------

void MapLayout::installGroupSidePanel()
{
    if (!ui || !ui->widget_11)
        return;
    auto* box = qobject_cast<QBoxLayout*>(ui->widget_11->layout());
    if (!box)
        return;
    if (groupSidePanel) {
        box->removeWidget(groupSidePanel);
        groupSidePanel->deleteLater();
        groupSidePanel = nullptr;
    }
    box->removeWidget(ui->widget_14);
    groupSidePanel = new GroupSidePanel(ui->widget_11);
    groupSidePanel->setObjectName(QStringLiteral("groupSidePanel"));
    groupSidePanel->setMinimumWidth(240);
    groupSidePanel->setMaximumWidth(240);
    box->insertWidget(0, groupSidePanel);
    box->insertWidget(1, ui->widget_14, 1);

    connect(groupSidePanel, &GroupSidePanel::previousUniverseRequested, this, [this] {
        if (sidePanelUniverse > 1)
            showSidePanelUniverse(sidePanelUniverse - 1);
    });
    connect(groupSidePanel, &GroupSidePanel::nextUniverseRequested, this, [this] {
        if (sidePanelUniverse < kMaxUniverse)
            showSidePanelUniverse(sidePanelUniverse + 1);
    });
    connect(groupSidePanel, &GroupSidePanel::universeRequested, this, &MapLayout::showSidePanelUniverse);
    connect(groupSidePanel, &GroupSidePanel::lampSelectionChanged, this, &MapLayout::selectFixturesByIds);
    connect(groupSidePanel, &GroupSidePanel::groupActivated, this, [this](int id) { selectGroup(id, true); });
    connect(groupSidePanel, &GroupSidePanel::selectionCleared, this, &MapLayout::clearLayoutSelection);
}

QSet<int> MapLayout::occupiedUniverses() const
{
    QSet<int> out;
    if (fixturesByUniverse.isEmpty())
        return out;
    for (int u = 0; u < fixturesByUniverse.size(); ++u) {
        for (const LampRecord& r : fixturesByUniverse.at(u).placedFixtures) {
            if (itemsById.contains(r.id)) {
                out.insert(u);
                break;
            }
        }
    }
    return out;
}

void MapLayout::showSidePanelUniverse(int universe)
{
    if (!groupSidePanel)
        return;
    sidePanelUniverse = qBound(1, universe, kMaxUniverse);
    QList<GroupSideLampEntry> rows;
    if (sidePanelUniverse < fixturesByUniverse.size()) {
        for (const LampRecord& r : fixturesByUniverse.at(sidePanelUniverse).placedFixtures) {
            GroupSideLampEntry row;
            row.lampId = r.id;
            row.groupId = r.groupId;
            row.universe = r.universe;
            row.channel = r.channel;
            row.name = r.displayName;
            row.placed = itemsById.contains(r.id);
            rows.append(row);
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const GroupSideLampEntry& a, const GroupSideLampEntry& b) {
        return a.channel != b.channel ? a.channel < b.channel : a.lampId < b.lampId;
    });
    quint32 h = 2166136261u;
    for (const GroupSideLampEntry& r : qAsConst(rows)) {
        h ^= quint32(r.lampId);
        h *= 16777619u;
        h ^= quint32(r.channel);
        h *= 16777619u;
        h ^= quint32(qHash(r.name, 0));
        h *= 16777619u;
        // The rows carry the group and the placed state too (roles, muted text).
        h ^= quint32(r.groupId);
        h *= 16777619u;
        h ^= r.placed ? 1u : 2u;
        h *= 16777619u;
    }
    groupSidePanel->setOccupiedUniverses(occupiedUniverses());
    groupSidePanel->setCurrentUniverse(sidePanelUniverse);
    if (sidePanelUniverse != shownRowsUniverse || h != shownRowsHash) {
        shownRowsUniverse = sidePanelUniverse;
        shownRowsHash = h;
        groupSidePanel->setFixtureRows(rows);
    }
    if (shownFixtureId > 0)
        groupSidePanel->selectLamp(shownFixtureId);
}

void MapLayout::refreshGroupTree()
{
    if (!groupSidePanel)
        return;
    QList<GroupSideGroupEntry> nodes;
    if (groupItems) {
        const QList<int> ids = groupItems->keys();
        for (int id : ids) {
            ensureGroup(id);
            const FixtureGroup g = group(id);
            GroupSideGroupEntry node;
            node.groupId = id;
            node.name = g.name;
            node.color = g.color;
            if (const CustomGraphicsItemGroup* item = groupItems->value(id, nullptr)) {
                for (const QGraphicsItem* m : item->members) {
                    GroupSideLampEntry row;
                    row.lampId = itemRole(m, RoleId).toInt();
                    row.groupId = id;
                    row.universe = itemRole(m, RoleUniverse).toInt();
                    row.channel = itemRole(m, RoleChannel).toInt();
                    row.name = itemRole(m, RoleDisplayName).toString();
                    row.placed = true;
                    node.lamps.append(row);
                }
            }
            std::stable_sort(node.lamps.begin(), node.lamps.end(),
                [](const GroupSideLampEntry& a, const GroupSideLampEntry& b) {
                    return a.channel != b.channel ? a.channel < b.channel : a.lampId < b.lampId;
                });
            nodes.append(node);
        }
    }
    groupSidePanel->setGroupTree(nodes);
    if (shownGroupId > 0)
        groupSidePanel->selectGroup(shownGroupId);
}

void MapLayout::refreshGroupInspector()
{
    if (!groupInspector)
        return;
    if (shownGroupId <= 0) {
        groupInspector->clearGroup();
        return;
    }
    ensureGroup(shownGroupId);
    int count = 0;
    if (groupItems && groupItems->contains(shownGroupId)) {
        const CustomGraphicsItemGroup* item = groupItems->value(shownGroupId, nullptr);
        count = item ? item->members.size() : 0;
    } else {
        for (const UniverseBucket& bucket : qAsConst(fixturesByUniverse)) {
            for (const LampRecord& r : bucket.placedFixtures) {
                if (r.kind == LampGroupMember && r.groupId == shownGroupId)
                    ++count;
            }
        }
    }
    groupInspector->setGroup(group(shownGroupId), count, true);
}

void MapLayout::selectFixturesByIds(const QList<int>& ids)
{
    if (ids.isEmpty())
        return;
    if (ids.size() == 1) {
        if (QGraphicsItem* cell = itemsById.value(ids.first(), nullptr)) {
            focusFixtureItem(cell, true, true);
            return;
        }
        shownGroupId = 0;
        shownFixtureId = 0;
        const bool was = selectionSyncing;
        selectionSyncing = true;
        deselectAllItems();
        for (QGraphicsScene* scene : qAsConst(layerScenes)) {
            if (scene) {
                scene->clearSelection();
                scene->update();
            }
        }
        selectionSyncing = was;
        resetSelectionPanels();
        setPanelMode(0);
        return;
    }
    const bool was = selectionSyncing;
    selectionSyncing = true;
    shownGroupId = 0;
    shownFixtureId = 0;
    deselectAllItems();
    QList<QGraphicsItem*> cells;
    for (int id : ids) {
        if (QGraphicsItem* cell = itemsById.value(id, nullptr))
            cells.append(cell);
    }
    if (!cells.isEmpty()) {
        const int layer = itemRole(cells.first(), RoleZ).toInt();
        if (layer >= 1 && layer - 1 != currentLayer) {
            if (layerSelector && layer - 1 < layerSelector->count())
                layerSelector->setCurrentIndex(layer - 1);
            if (layer - 1 != currentLayer)
                showLayer(layer - 1);
        }
        for (QGraphicsItem* cell : qAsConst(cells)) {
            if (auto* rect = dynamic_cast<CustomRectItem*>(cell))
                rect->setHighlight(0);
            cell->setSelected(true);
            refreshItem(cell);
        }
    }
    selectionSyncing = was;
    resetSelectionPanels();
    setPanelMode(0);
}

void MapLayout::selectGroup(int groupId, bool fromSidePanel)
{
    if (fromSidePanel && groupId == shownGroupId && shownFixtureId <= 0) {
        clearLayoutSelection();
        return;
    }
    shownGroupId = groupId;
    ensureGroup(groupId);
    const CustomGraphicsItemGroup* groupItem = groupItems ? groupItems->value(groupId, nullptr) : nullptr;
    if (groupItem && !groupItem->members.isEmpty()) {
        QGraphicsItem* member = groupItem->members.first();
        shownFixtureId = 0;
        const int universe = itemRole(member, RoleUniverse).toInt();
        sidePanelUniverse = universe > 0 ? universe : 1;
        const bool was = selectionSyncing;
        selectionSyncing = true;
        deselectAllItems();
        for (QGraphicsScene* scene : qAsConst(layerScenes)) {
            if (scene)
                scene->clearSelection();
        }
        const int layer = itemRole(member, RoleZ).toInt();
        if (layer >= 1 && layer - 1 != currentLayer) {
            if (layerSelector && layer - 1 < layerSelector->count())
                layerSelector->setCurrentIndex(layer - 1);
            if (layer - 1 != currentLayer)
                showLayer(layer - 1);
        }
        selectionSyncing = was;
        if (layoutGraphicsView && member->scene() == layoutGraphicsView->scene()) {
            layoutGraphicsView->centerOn(member);
            layoutGraphicsView->ensureVisible(member, 50, 50);
        }
        clearFixtureFields();
        fillFixturePanelFromSelection();
        setPanelMode(2);
        showSidePanelUniverse(sidePanelUniverse);
        if (groupSidePanel) {
            groupSidePanel->clearSelection();
            groupSidePanel->selectGroup(groupId);
        }
    }
    refreshGroupInspector();
}

void MapLayout::onGroupGeneralApply(const QString& name, const QColor& color, int groupId)
{
    if (!applyGroupGeneral(name, color, groupId))
        return;
    if (shownFixtureId <= 0)
        selectGroup(shownGroupId);
    else
        selectFixturesByIds(QList<int>{shownFixtureId});
}

void MapLayout::onGroupControlApply(int defaultValue, int minValue, int maxValue)
{
    applyGroupControl(defaultValue, minValue, maxValue);
}

// ---------------------------------------------------------------------------
// Create Group
// ---------------------------------------------------------------------------

void MapLayout::createGroupFromSelection()
{
    QList<QGraphicsItem*> selection;
    for (QGraphicsScene* scene : qAsConst(layerScenes)) {
        if (scene)
            selection += scene->selectedItems();
    }
    QList<QGraphicsItem*> cells;
    for (QGraphicsItem* item : qAsConst(selection)) {
        if (isFixtureCell(item))
            cells.append(item);
    }
    // A clicked fixture is shown (highlighted) rather than selected: it is
    // the group's one member.
    if (cells.isEmpty() && shownFixtureId > 0) {
        if (QGraphicsItem* shown = itemsById.value(shownFixtureId, nullptr)) {
            selection.append(shown);
            cells.append(shown);
        }
    }
    const bool zh = chineseWindow(ui);
    if (cells.isEmpty()) {
        ShowHint(zh ? QStringLiteral("请先在画布中选中灯具") : QStringLiteral("Select fixtures on the canvas first"));
        return;
    }
    const int layer = itemRole(cells.first(), RoleZ).toInt();
    for (const QGraphicsItem* c : qAsConst(cells)) {
        if (itemRole(c, RoleZ).toInt() != layer) {
            ShowHint(zh ? QStringLiteral("仅支持同一 Z 层创建灯具组")
                        : QStringLiteral("A group takes fixtures of one Z layer only"));
            return;
        }
    }

    const int proposed = nextFreeGroupId(0);
    QString name = defaultGroupName(proposed);
    QColor color = defaultGroupColor();
    int id = proposed;
    if (createGroupAnswer) {
        if (!createGroupAnswer(&name, &color, &id))
            return;
    } else {
        QDialog dialog(this);
        dialog.setWindowTitle(zh ? QStringLiteral("新建灯具组") : QStringLiteral("New Group"));
        auto* form = new QFormLayout(&dialog);
        auto* nameEdit = new QLineEdit(name, &dialog);
        auto* colorButton = new QPushButton(&dialog);
        colorButton->setMinimumHeight(22);
        auto paint = [colorButton](const QColor& c) {
            colorButton->setText(QString());
            colorButton->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid %2; "
                                                      "border-radius: 4px; }")
                                           .arg(c.name(), ThemeManager::borderColor()));
        };
        paint(color);
        // The colour button's picker: a cancelled pick changes nothing.
        connect(colorButton, &QPushButton::clicked, &dialog, [&color, &dialog, paint, zh] {
            const QColor picked = QColorDialog::getColor(color, &dialog,
                                                         zh ? QStringLiteral("选择显示颜色") : QStringLiteral("Display Color"));
            if (picked.isValid()) {
                color = picked;
                paint(picked);
            }
        });
        auto* idSpin = new QSpinBox(&dialog);
        idSpin->setRange(1, 99999);
        idSpin->setValue(proposed);
        form->addRow(zh ? QStringLiteral("显示名称：") : QStringLiteral("Name:"), nameEdit);
        form->addRow(zh ? QStringLiteral("显示颜色：") : QStringLiteral("Color:"), colorButton);
        form->addRow(zh ? QStringLiteral("灯具组 ID：") : QStringLiteral("Group ID:"), idSpin);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        form->addRow(buttons);
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        if (dialog.exec() != QDialog::Accepted)
            return;
        name = nameEdit->text();
        id = idSpin->value();
    }
    if (createGroupFromItems(selection, id, name, color))
        clearLayoutSelection();
}
