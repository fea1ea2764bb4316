#pragma once

#include <QtGlobal>

// The launch clock of self-test runs: started once in the main window's
// constructor, read by the runs for their timings.
void automationMarkLaunchTime();
// Milliseconds since automationMarkLaunchTime, -1 before it.
qint64 automationMsSinceLaunch();

class QString;

// The video layer benchmark of the media effects; null until they provide
// it. Returns true when the benchmark passed; the report goes to reportPath.
using VideoLayerBenchmarkRunner = bool (*)(const QString& reportPath);
VideoLayerBenchmarkRunner& videoLayerBenchmarkRunner();
