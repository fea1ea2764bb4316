// The automation run of the layout window's newer panels.

#include "MapLayout.h"

#include "GroupInspectorPanel.h"
#include "GroupSidePanel.h"
#include "LibraryData.h"
#include "XmlData.h"

#include <QCoreApplication>
#include <QPushButton>

bool MapLayout::runGroupPanelSelfTest(QString* details)
{
    QStringList notes;
    showSidePanelUniverse(sidePanelUniverse);
    refreshGroupTree();
    if (!groupSidePanel) {
        if (details)
            *details = QStringLiteral("groupSidePanel is null");
        return false;
    }

    groupSidePanel->applyTheme();
    for (QPushButton* b : groupSidePanel->findChildren<QPushButton*>(QStringLiteral("groupSideNavButton"))) {
        if (b->isEnabled())
            b->click();
    }
    const int lowestId = itemsById.isEmpty() ? 0 : itemsById.firstKey();
    if (lowestId > 0)
        groupSidePanel->selectLamp(lowestId);
    notes << QStringLiteral("groupSide=1");

    if (groupInspector) {
        groupInspector->applyTheme();
        FixtureGroup sample;
        sample.id = 1;
        sample.name = QStringLiteral("Automation Group");
        sample.color = defaultGroupColor();
        groupInspector->setGroup(sample, fixtureCount(), true);
        groupInspector->clearGroup();
        notes << QStringLiteral("groupInspector=1");
    }

    const int before = fixtureCount();
    if (before > 0 && lowestId > 0) {
        fillFixturePanel(itemsById.value(lowestId, nullptr));
        for (QPushButton* b : qAsConst(panelApplyButtons))
            b->click();
        notes << QStringLiteral("fixturePanel=1");
    }

    QMetaObject::invokeMethod(this, "on_pushButton_delete_clicked", Qt::DirectConnection);
    QCoreApplication::processEvents();
    const int left = fixtureCount();
    notes << QStringLiteral("deleted=%1 from=%2").arg(left == 0 ? 1 : 0).arg(before);

    LibraryData block;
    block.StartX = 1;
    block.StartY = 1;
    block.StartZ = 1;
    block.QuantityX = 3;
    block.QuantityY = 2;
    block.QuantityZ = 1;
    block.StartUniverse = 1;
    block.StartChannel = 1;
    const XmlData entry = XmlData::singlePixel();
    DrawLightLibrary(block, false, 0, 0, LampRGB, 170, entry, LampPlain, 0);

    showSidePanelUniverse(sidePanelUniverse);
    refreshGroupTree();
    const int redrawn = fixtureCount();
    notes << QStringLiteral("redrawn=%1").arg(redrawn);
    if (details)
        *details = notes.join(QLatin1Char(';'));
    return left == 0 && redrawn > 0;
}
