#pragma once

// A main window as the tests build it: no update check, no self-test
// switches, no message boxes, and the save prompt answered "discard".

#include "LampRecord.h"
#include "LibraryData.h"
#include "MainWindow.h"
#include "MapLayout.h"
#include "PatchLock.h"
#include "TopLevel.h"
#include "XmlData.h"

#include <QApplication>
#include <QImage>
#include <QTest>

namespace mainwindow_test {

// The process-wide language and settings object the windows read.
inline void ensureTopLevel()
{
    if (!topLevel())
        topLevel() = new TopLevel(qApp);
}

inline MainWindow::Options quietOptions()
{
    MainWindow::Options options;
    options.startUpdateCheck = false;
    options.armSelfTests = false;
    return options;
}

inline void silence(MainWindow& window)
{
    window.showMessage = [](const QString&, const QString&) {};
    window.askSaveChanges = [] { return MainWindow::SaveAnswer::Discard; };
    window.askSaveRecordings = [](const QString&) { return MainWindow::SaveAnswer::Discard; };
}

// Replaces the program's layout with a single-layer width × height block of
// plain RGB fixtures, one per cell, and lets the placement settle. False when
// the matrix cannot take that size.
inline bool placePlainBlock(MapLayout* layout, int width, int height)
{
    layout->removeAllFixtures();
    if (!layout->ResizeMatrix(width, height, 1))
        return false;
    LibraryData block;
    block.QuantityX = width;
    block.QuantityY = height;
    layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, XmlData::singlePixel(3), LampPlain, 0);
    layout->RefreshNextAddress();
    QTest::qWait(100);
    return true;
}

// The number of fixtures the compose step has lit (any colour not black).
inline int litFixtures(MapLayout* layout)
{
    int lit = 0;
    PatchReadLocker lock(&layout->patchLock);
    for (int universe = 1; universe <= 1024; ++universe) {
        int** row = layout->patchTable[universe];
        const int count = patchRowCount(row, 170);
        for (int slot = 0; slot < count; ++slot) {
            const int* p = row[slot];
            lit += (p[PatchRed] | p[PatchGreen] | p[PatchBlue]) != 0;
        }
    }
    return lit;
}

// What the fixtures show now, a width x height picture from the patch table
// the compose step writes (fixture x, y from 1).
inline QImage fixtureColours(MapLayout* layout, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    PatchReadLocker lock(&layout->patchLock);
    for (int universe = 1; universe <= 1024; ++universe) {
        int** row = layout->patchTable[universe];
        const int count = patchRowCount(row, 170);
        for (int slot = 0; slot < count; ++slot) {
            const int* p = row[slot];
            const int x = p[PatchX] - 1;
            const int y = p[PatchY] - 1;
            if (x >= 0 && x < width && y >= 0 && y < height)
                image.setPixel(x, y, qRgb(qBound(0, p[PatchRed], 255), qBound(0, p[PatchGreen], 255),
                                          qBound(0, p[PatchBlue], 255)));
        }
    }
    return image;
}

} // namespace mainwindow_test
