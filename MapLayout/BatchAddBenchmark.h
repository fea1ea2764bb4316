#pragma once

#include "XmlData.h"

#include <QString>

class MapLayout;

// The batch-add benchmark: one large block of plain fixtures placed through
// MapLayout::DrawLightLibrary, timed by phase and written as a JSON report.

// The matrix a point count is placed in (X x Y x Z covers at least n points).
struct BatchAddMatrix
{
    int x = 0;
    int y = 0;
    int z = 0;
    qint64 volume() const { return qint64(x) * y * z; }
    QString text() const { return QStringLiteral("%1x%2x%3").arg(x).arg(y).arg(z); }
};
BatchAddMatrix batchAddMatrixFor(int pointCount);

// Clears the layout, places the block for pointCount points with the fixture
// "LibraryGenerator/layout_preview_fixture.qnl", checks the fixture count and
// writes the report. False with a message in `error` on any failure.
bool runLayoutPreviewBenchmark(MapLayout* layout, int pointCount, const QString& reportPath, QString* error,
    bool beforeOptimization);

// Writes the last measured batch as JSON, whole or not at all; false (why
// says the system's reason) when path keeps what it held.
bool writeBatchAddReport(const QString& path, bool beforeOptimization, QString* why = nullptr);

// The fixture file the scenario reads.
QString layoutPreviewFixturePath();

// The one-pixel RGB fixture of that file, model "LW-LAYOUT-PREVIEW", depth 3
// like its three channels (depth 4 would make it RGBW wherever a placement
// takes the colour type from the record).
XmlData layoutPreviewFixtureRecord();

// Writes the record into the fixture file (its folder made, the file made
// empty first when missing, since the library writer only replaces an
// existing file) and reads it back. `record` is the read-back record, or the
// one built in memory when the read failed.
struct LayoutPreviewFixtureFile
{
    bool written = false;
    bool read = false;
    XmlData record;
};
LayoutPreviewFixtureFile writeLayoutPreviewFixture();
