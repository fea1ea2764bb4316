#pragma once

// What the effects panel's two preview regressions share: the fixture count,
// the preview's grid and its text, the failure record and the report.
// GUI thread.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector3D>

class MapLayout;
class MapRenderPreview;

namespace preview_regression {

// Fixtures on the map: the per-universe index summed over universes 1..1024.
int lampCount(const MapLayout* layout);
// Where the 2-D regression's layout set-up report goes: beside reportPath,
// named after it, at a name no other file holds (an earlier set-up report
// of the same run is replaced).
QString setupReportPath(const QString& reportPath);
// The preview's grid (the size its colour buffers were last built for);
// zero without a preview.
QVector3D previewGrid(MapRenderPreview* preview);
// "x,y,z", each in the shortest general number form (12 prints as "12").
QString gridText(const QVector3D& grid);
// Whether the grid, each value cut to an integer, is (x, y, z).
bool gridIs(const QVector3D& grid, int x, int y, int z);
// Waits for the grid to become (x, y, z): events for at most 50 ms, a check,
// 50 ms of sleep, until the clock passes limitMs. Returns the last grid.
QVector3D waitForGrid(MapRenderPreview* preview, int x, int y, int z, int limitMs);
// Appends {message, scope} and logs prefix, scope and message.
void recordFailure(QJsonArray* failures, const char* logPrefix, const QString& scope, const QString& message);
// Writes the report as indented JSON, whole or not at all (its folder is
// made); false, with the reason logged under the run's name, when path
// keeps what it held.
bool writeReport(const QString& path, const QJsonObject& report, const char* run);

} // namespace preview_regression
