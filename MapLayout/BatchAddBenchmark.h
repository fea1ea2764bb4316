#pragma once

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

// Writes the last measured batch as JSON (QSaveFile; false when it cannot be
// written or committed).
bool writeBatchAddReport(const QString& path, bool beforeOptimization);

// The fixture file the scenario reads.
QString layoutPreviewFixturePath();
