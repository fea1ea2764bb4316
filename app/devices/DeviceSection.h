#pragma once

#include "DeviceOutputs.h"
#include "SacnPackets.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class DeviceManager;
class QXmlStreamReader;
class QXmlStreamWriter;

// The device section of the project file: the Art-Net rows of the device
// manager with their enabled state, the sACN outputs, the controllers' run
// modes and the frame interval.
namespace device_section {
constexpr const char* kRoot = "Device_Property";
constexpr const char* kArtNet = "ArtNet";
constexpr const char* kSacn = "sACN";
constexpr const char* kRunModes = "RunModes";
constexpr const char* kFrameInterval = "FrameInterval";
constexpr const char* kDevice = "Device";
constexpr const char* kController = "Controller";

constexpr const char* kName = "name";
constexpr const char* kCount = "count";
constexpr const char* kSpace = "space";
constexpr const char* kIp = "ip";
constexpr const char* kMac = "mac";
constexpr const char* kEnabled = "enabled";
constexpr const char* kLocalIp = "localIp";
constexpr const char* kUniverse = "universe";
constexpr const char* kMode = "mode";
constexpr const char* kDestination = "destination";
constexpr const char* kPriority = "priority";

// Limits of what a file may ask for. The output sends universes 1..1024 (the
// rows of the DMX patch table) and waits at most a second between frames.
constexpr int kMaxFrameIntervalMs = 1000;
constexpr int kMaxOutputUniverse = 1024;
constexpr int kMaxArtNetRows = 16384;
constexpr int kMaxSacnDevices = 4096;
constexpr int kMaxRunModes = 4096;
constexpr int kMaxPortCount = 1024;
} // namespace device_section

// One row of the device manager's Art-Net list, as the section stores it.
struct ArtNetDeviceRow
{
    QString name;
    QString count;
    QString space; // comma-separated universe numbers
    QString ip;
    QString mac;
    bool enabled = false;

    bool operator==(const ArtNetDeviceRow& o) const
    {
        return name == o.name && count == o.count && space == o.space && ip == o.ip && mac == o.mac
            && enabled == o.enabled;
    }
};

// The section as values, without touching any process-wide object.
struct DeviceSectionData
{
    QList<ArtNetDeviceRow> artNet;
    QList<SacnDevice> sacn;
    // In document order; a later entry for the same address wins.
    QList<QPair<QString, int>> runModes;
    // 0: the section gives no usable interval (the current one stays).
    int frameIntervalMs = 0;
};

// Writes the whole element at the writer's position. Run modes go out in
// address order, so the same state always gives the same bytes. Characters
// XML cannot carry are replaced, so a name a controller sent can never make
// the project unreadable.
void writeDeviceSection(QXmlStreamWriter& writer, const DeviceSectionData& data);

// Reads from the start element "Device_Property" (the reader stands on it) to
// its end. Hostile values are clamped or the record is kept in a safe form,
// each with a log line and a hint for the user (in the language in force):
// - a frame interval above 1000 ms becomes 1000; 0, less or no number keeps
//   the current interval;
// - an sACN output with a universe outside 1..1024 (the output never sends
//   it) or a unicast output without a valid IPv4 destination is kept,
//   disabled; a local address that is no IPv4 address is cleared; a priority
//   outside 0..200 is clamped;
// - an Art-Net row without a name or a valid IPv4 address is skipped; a row
//   whose universes are not all in 1..1024 is kept, disabled; a port count
//   outside 1..1024 is clamped;
// - run modes of no valid IPv4 address or outside 0..3 are skipped;
// - records beyond the caps of device_section are skipped.
// Returns false when the XML was malformed (what was read is kept).
bool readDeviceSection(QXmlStreamReader& reader, DeviceSectionData* out, QStringList* hints);

// The state the section saves, taken from the device manager's Art-Net list
// (without one, no rows), the context's sACN outputs, the run modes and the
// frame interval.
DeviceSectionData collectDeviceSection(DeviceManager* manager, const DeviceOutputContext& context);

// The device manager's Art-Net rows whose name and address are not empty.
QList<ArtNetDeviceRow> collectArtNetDeviceRows(DeviceManager* manager);

// Rebuilds the output device list from loaded rows (enabled rows become
// outputs), the routing, and the device manager's lists.
void applyLoadedArtNetDevices(DeviceManager* manager, const QList<ArtNetDeviceRow>& rows);
void applyLoadedArtNetDevices(DeviceManager* manager, const QList<ArtNetDeviceRow>& rows,
    const DeviceOutputContext& context);

// What the main window calls while saving: the section of the current state
// (deviceManager() and the process-wide outputs). Nothing for a null writer.
void writeDeviceProperty(QXmlStreamWriter* writer);
void writeDeviceProperty(QXmlStreamWriter* writer, DeviceManager* manager, const DeviceOutputContext& context);

// What the main window calls while opening: reads the section of the project
// file and applies it with output held. An unreadable file or one without the
// section changes nothing and returns false. hints (optional) receives what
// the user should be told about skipped or changed values.
bool readDeviceProperty(const QString& projectPath, QStringList* hints = nullptr);
bool readDeviceProperty(const QString& projectPath, DeviceManager* manager, const DeviceOutputContext& context,
    QStringList* hints);
