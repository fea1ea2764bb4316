#pragma once

// The guided flow checks: a short smoke test of the main window's everyday
// flows, one check each: "startup_visible", "focus_traversal",
// "effects_panel", "map_layout_shortcut", "language_switch" and
// "window_state". GUI thread.

#include <QJsonObject>
#include <QString>

class QMainWindow;

// Runs the checks on the window (its map, English and Chinese slots invoked
// by name); returns {steps, success}. Leaves the window shown normal, the
// pixel map window closed and the interface in Chinese.
QJsonObject runGuidedFlowChecks(QMainWindow* window);

// Writes the report as indented JSON into an existing folder (the folder is
// not made); false, with a warning that says why, when it cannot be written.
bool writeGuidedFlowReport(const QString& path, const QJsonObject& report);
