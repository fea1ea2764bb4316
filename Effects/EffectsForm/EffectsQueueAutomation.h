#pragma once

// The queue self-test of the effects panel: the fixture layout it places and
// rebuilds, its phase list and the bounded wait for the output pause flag.
// The run itself is Effectsform::runQueueTableAutomation. GUI thread only.

#include <QString>
#include <QStringList>

class MapLayout;
struct XmlData;

namespace queue_run {

// Matrix and fixture counts of the queue layout, read from the
// "REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_*" and "_LAMPS_*" variables.
struct LayoutSizes
{
    int matrixX = 100;
    int matrixY = 100;
    int matrixZ = 1;
    int lampsX = 100;
    int lampsY = 100;
    int lampsZ = 1;
};
// Matrix 100 x 100 x 1 unless set (at least 1 each); fixtures along X and Y
// default to the smaller of the matrix side and 100, along Z to the matrix
// height. With keptMatrix (the preset keeps the map's size) the matrix is
// that size and the fixture defaults follow it, so a kept 32 x 32 map gets a
// 32 x 32 block rather than one it cannot hold.
LayoutSizes readLayoutSizes(const LayoutSizes* keptMatrix = nullptr);

// The phase list: parts of "REVUDAZEDE_AUTOMATION_QUEUE_PHASES" trimmed,
// empty ones dropped, "video" and "common" when nothing is left. Names are
// case-sensitive; unknown holds the parts that name no phase.
struct PhaseList
{
    QStringList names;
    QStringList unknown;
    bool has(const char* name) const { return names.contains(QLatin1String(name)); }
};
PhaseList parsePhases(const QString& value);

// How long a placement waits for the output pause flag to clear.
constexpr int kPauseWaitMs = 5000;
// Waits, processing events, until the output pause flag is down. Inside an
// enclosing output suspension the flag belongs to its owner, who clears it
// only after this call returns: no wait then. False when the flag is still
// set after boundMs; *message then tells why.
bool waitOutputPauseCleared(int boundMs, QString* message);

// The automation RGB fixture with the given description, written to
// "automation_rgb_fixture.qnl" in the fixture library folder and read back;
// the placement dialog's library is reloaded.
struct FixtureFile
{
    bool writeOk = false;
    bool readOk = false;
    QString path;
};
FixtureFile writeFixtureFile(MapLayout* layout, const QString& description, XmlData* placed);

// Places the block (one fixture per matrix cell from universe 1, channel 1)
// while output is suspended and the map rebuilds quietly.
void placeBlock(MapLayout* layout, const LayoutSizes& sizes, const XmlData& fixture);

} // namespace queue_run
