#pragma once

// The device connection of the self-test runs that play to controllers: the
// device manager shown, its list emptied, one search (each run searches its
// own way), then settle, select all, start output, wait for the routes and
// close; every stage one step record. GUI thread.

#include <QJsonArray>

#include <functional>

class DeviceManager;

// A search of the device manager: records its "device_search" step and
// returns whether it found what the run needs.
using AutomationDeviceSearch = std::function<bool(DeviceManager* devices, QJsonArray* steps, QJsonArray* failures)>;

// One search and a wait of timeoutMs for a first row (the device manager
// adds a simulated device when no controller is expected); step "rows=%1".
AutomationDeviceSearch automationSingleDeviceSearch(int timeoutMs);

// The steps after the search, chained on found: "device_search_settle",
// "device_select_all", "device_enable", "udp_send_route_ready" and
// "device_close". Returns whether the routes were ready.
bool automationRecordDeviceOutputSteps(DeviceManager* devices, bool found, QJsonArray* steps, QJsonArray* failures);

// The whole connection through deviceManager(): shown and themed, list
// emptied (so a row proves an answer, not the opened project), search, then
// the output steps. Without a device manager only the failed step
// "device_manager". Returns whether the routes were ready.
bool automationConnectDevices(const AutomationDeviceSearch& search, QJsonArray* steps, QJsonArray* failures);
