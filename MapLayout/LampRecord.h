#pragma once

#include <QList>
#include <QMap>
#include <QRectF>
#include <QString>
#include <QVector>
#include <QtGlobal>

// Records and constants of the pixel-map model that the layout, its files,
// its editors and its readers on other threads share.

// Colour type of a fixture: the number of DMX channels it takes is type + 1.
enum LampColorType : int {
    LampRGB = 2,  // three channels, "RGB"
    LampRGBW = 3, // four channels, "RGBW"
};

// What kind of fixture a cell is.
enum LampKind : int {
    LampPlain = 3,        // a plain fixture
    LampPatchGroup = 4,   // member of groups read from a MADRIX patch (groups in groupIds)
    LampGroupMember = 10, // member of a fixture group (its own group in groupId)
};

// Data roles of a fixture cell item. The comment names the attribute of the
// layout section that stores the role.
enum LampItemRole : int {
    RoleColorText = 0,    // RGB: "RGB" or "RGBW" ("RBG" also marks a fixture cell)
    RoleId = 1,           // ID
    RoleAX = 2,           // AX: column * 10 + 2.75 (double)
    RoleAY = 3,           // AY: row * 10 + 2.75 (double)
    RoleZ = 4,            // AZ: layer, 1-based
    RoleRX = 5,           // RX: column, 1-based
    RoleRY = 6,           // RY: row, 1-based
    RoleChannel = 7,      // DC: DMX start channel
    RoleUniverse = 8,     // DS: DMX universe
    RoleX = 9,            // X: column
    RoleY = 10,           // Y: row
    RoleColorType = 11,   // RT: LampColorType
    RoleKind = 12,        // GT: LampKind
    RoleGroupId = 13,     // GI: own group id (kind 10), else 0
    RoleGroupSerial = 14, // GS: serial inside the placed block
    RoleDisplayName = 15, // DN
    RoleGroupIds = 16,    // QList<int>: every group the cell belongs to
    RoleGroupName = 17,   // QString
    RoleRotation = 18,    // 0, 90, 180 or 270
};

// Cell geometry of the canvas: 10 scene units per cell, grid origin (2, 2),
// the fixture rectangle of cell (c, r) at ((c-1)*10 + 2.75, (r-1)*10 + 2.75),
// 8.6 units square.
constexpr double kCellPitch = 10.0;
constexpr double kCellInset = 2.75;
constexpr double kCellSize = 8.6;
constexpr double kGridOrigin = 2.0;

// The cell under scene coordinate v (the centre of a fixture rectangle):
// floor((v - 2.75 - 4.3) / 10 + 0.5) + 1, at least 1. Same rule on both axes.
int sceneToCell(double v);
inline int cellOfPoint(double v) { return sceneToCell(v); }
// The fixture rectangle of a cell.
QRectF cellRect(int column, int row, double size = kCellSize);
// AX / AY of a cell: column * 10 + 2.75.
inline double cellAnchor(int cell) { return cell * kCellPitch + kCellInset; }

// The DMX rules of a fixture's address. A fixture takes colour type + 1
// channels and its last channel is at most 512: RGB starts at 1..510, RGBW at
// 1..509.
constexpr int kDmxChannels = 512;
constexpr int kMaxUniverse = 1024;
int fixtureChannelWidth(int colorType);
// Highest start channel a fixture of that colour type may have.
int lastStartChannel(int colorType);
// True when start channel and colour type keep the fixture inside 1..512.
bool fixtureChannelsFit(int channel, int colorType);

// The name a fixture gets when none is given: colour text + "_light #" + the
// ID as printf's "%04d" writes it ("RGB_light #0042", "RGB_light #-001").
QString defaultLampName(const QString& colorText, int id);

// The occupancy hash key of a cell: (column << 42) | (row << 21) | layer.
// Coordinates are kept to 21 bits each (the matrix stays below 2^21 per axis).
inline quint64 occupancyKey(int column, int row, int layer)
{
    const quint64 mask = (quint64(1) << 21) - 1;
    return ((quint64(column) & mask) << 42) | ((quint64(row) & mask) << 21) | (quint64(layer) & mask);
}

// One fixture of the pixel map, as the model keeps it in the universe lists.
// A value type; copies are member-wise.
struct LampRecord
{
    int x = 0;           // column, 1-based
    int y = 0;           // row, 1-based
    int z = 0;           // layer, 1-based
    int id = 0;          // fixture ID, unique in the layout
    int universe = 0;    // 1..1024 (0 only from a file)
    int channel = 0;     // DMX start channel
    int colorType = 0;   // LampColorType
    int kind = 0;        // LampKind
    int groupId = 0;     // group of a kind-10 fixture, 0 otherwise
    int groupSerial = 0; // serial inside the block it was placed with
    double ax = 0;       // column * 10 + 2.75
    double ay = 0;       // row * 10 + 2.75
    double rx = 0;       // recorded column
    double ry = 0;       // recorded row
    QString colorText;   // "RGB" or "RGBW"
    QString groupName;
    QString displayName;
    QList<int> groupIds;              // every group the fixture belongs to
    QMap<int, QList<int>> groupColors; // group id -> red, green, blue, level, level

    // The slot of this fixture in its universe's patch row as of the last
    // addressing pass, -1 when it was not patched. Lets the group-level
    // refresh find the fixture's own slot even when fixtures share a cell.
    int patchSlot = -1;

    bool inGroup(int group) const { return groupIds.contains(group); }
    void setGroupColor(int group, const QList<int>& values) { groupColors.insert(group, values); }
};
// Every member is a plain value or an implicitly shared Qt handle, so a record
// may be moved in memory as bytes: growing a list of 174,080 records then
// moves memory instead of copying and destroying each record.
Q_DECLARE_TYPEINFO(LampRecord, Q_MOVABLE_TYPE);

// One universe of the model: the fixtures placed in it (insertion order,
// channel order after an addressing pass) and the ones the last pass patched.
struct UniverseBucket
{
    QVector<LampRecord> placedFixtures;
    // Rebuilt by the addressing pass under the patch table's write lock;
    // other threads read it only under the read lock.
    QVector<LampRecord> patchedFixtures;
};
Q_DECLARE_TYPEINFO(UniverseBucket, Q_MOVABLE_TYPE);

// Undo history.
enum UndoOperation : int {
    UndoAdd = 1,
    UndoDelete = 2,
    UndoModify = 4,
    // A file import that replaced the whole layout: phase 0 the fixtures
    // before, phase 1 those after; the matrix sizes are kept beside.
    UndoReplace = 8,
};

struct UndoEntry
{
    int step = 0;
    int operation = 0; // UndoOperation
    int phase = 0;     // 0 before (the only record of Add and Delete), 1 after (Modify)
    LampRecord record;
};
Q_DECLARE_TYPEINFO(UndoEntry, Q_MOVABLE_TYPE);

// The DMX patch table: 1025 universe rows x 171 slots x 10 ints.
constexpr int kPatchRows = kMaxUniverse + 1;
constexpr int kPatchSlots = 171;
constexpr int kPatchInts = 10;
constexpr int kPatchCountSlot = 170; // int 0 holds the number of patched fixtures
constexpr int kMaxPatchedPerUniverse = 170;

enum PatchInt : int {
    PatchX = 0,
    PatchY = 1,
    PatchZ = 2,
    PatchRed = 3,
    PatchGreen = 4,
    PatchBlue = 5,
    PatchChannel = 6,
    PatchLevel = 7,
    PatchWhite = 8,
    PatchColorType = 9,
};

// How many slots of a patch row a reader may walk: the count in slot 170,
// never more than the universe's patched list holds nor than 170. Call with
// the read lock held.
int patchRowCount(int* const* row, int listLength);
