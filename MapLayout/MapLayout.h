#pragma once

#include "LampRecord.h"
#include "LayoutItems.h"
#include "OccupancyIndex.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QReadWriteLock>

#include "PatchLock.h"
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>

class QAbstractButton;
class QComboBox;
class QGraphicsItem;
class QGraphicsLineItem;
class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QLayout;
class QLineEdit;
class QMovie;
class QProgressDialog;
class QWidget;

struct FixtureGroup;
struct GroupControlPreset;

// One entry of the universe summary the addressing pass fills.
struct UniverseSummaryEntry
{
    int universe = 0;
    int fixtureCount = 0;
};

// The pixel-map layout: window and model at once; one per run.
//
// The model (fixture records, indexes, the DMX patch table, groups, undo)
// works without a view. The window's canvas fills in the optional pointers
// below (view, layer selector, buttons, fields) and its scene and item
// factories; everything here checks for them.
//
// Threads: everything runs on the GUI thread, except that the output, the
// recording and the compose step use the patch table (and patchByUniverse)
// under patchLock. Lock order: renderOutputMutex -> patchLock -> leaf locks.
// No signal leaves while patchLock is held.
class MapLayout : public QMainWindow
{
    Q_OBJECT
public:
    explicit MapLayout(QWidget* parent = nullptr);
    ~MapLayout() override;

    // ------------------------------------------------------------------
    // Matrix, background and window state
    // ------------------------------------------------------------------
    int LengthX = 100;
    int WidthY = 100;
    int HeightZ = 1;
    int ColorCount = 3; // colour channels of the matrix, 1..4
    QString BackgroundImage;
    static constexpr double kDefaultBackgroundOpacity = 0.38;
    double BackgroundOpacity = kDefaultBackgroundOpacity;

    int zoomLevel = 5;
    double cellSize = kCellSize;
    QColor cellColor = QColor(188, 188, 188);
    int nextFixtureId = 1;
    int currentGroupId = 1;
    int selectedSlot = 1;
    int currentLayer = 0; // index of the shown layer, 0-based
    int shownGroupId = 0;
    int shownFixtureId = 0;
    int clickedFixtureId = 0;
    int sidePanelUniverse = 1;
    int shownRowsUniverse = -1;
    uint shownRowsHash = 0;
    int panelMode = 0;

    bool shiftHeld = false;
    bool leftButtonDown = false;
    bool copyDragActive = false;
    bool itemDragActive = false;
    bool overlapAllowed = false;
    bool arbitraryMode = false;
    bool alienMode = false;
    bool selectionSyncing = false;

    // ------------------------------------------------------------------
    // Fixture records and indexes
    // ------------------------------------------------------------------
    // Fixture ID -> fixture cell, for every cell in a layer scene (ID order).
    QMap<int, QGraphicsItem*> itemsById;
    // Universe 0..1024 -> bucket; 1025 entries from construction, never shrunk.
    // placedFixtures: records of that universe (GUI thread only).
    QVector<UniverseBucket> fixturesByUniverse;
    // Same keys; patchedFixtures is rebuilt by the addressing pass under the
    // write lock of patchLock and read by other threads under its read lock.
    QVector<UniverseBucket> patchByUniverse;
    // occupancyKey(x, y, z) -> fixture ID holding the cell (and back).
    OccupancyIndex occupancy;

    // The layer scenes, index 0 = layer 1.
    QList<QGraphicsScene*> layerScenes;
    // An empty scene of the window's own (made by the constructor, a child
    // of the window), shown when the chosen layer has no scene.
    QGraphicsScene* baseScene = nullptr;

    // ------------------------------------------------------------------
    // DMX patch table
    // ------------------------------------------------------------------
    // 1025 rows x 171 slots x 10 ints (see PatchInt); size fixed for the
    // window's life, so readers may keep row pointers. Written only under the
    // write lock of patchLock: the addressing pass writes ints 0, 1, 2, 6, 7,
    // 9 and slot 170's count, the compose step ints 3, 4, 5, 8. Readers take
    // the read lock (PatchReadLocker) and walk patchRowCount(row, list
    // length) slots; writers take the write lock (PatchWriteLocker).
    int*** patchTable = nullptr;
    mutable QReadWriteLock patchLock;

    // ------------------------------------------------------------------
    // Batches, undo and placement progress
    // ------------------------------------------------------------------
    int batchDepth = 0;           // nesting of batch placements and readers
    // Above this many layers the layer scenes stay unindexed.
    static constexpr int kIndexedLayerLimit = 1024;
    // Nesting of long steps that let events run (placements, file reads): a
    // close request that arrives meanwhile waits until they end.
    int busySteps = 0;
    QVector<LampRecord> batchAdded; // records added inside the current batch
    int batchUndoStep = 0;
    int savedIndexMethod = -1;    // layer scenes' item index method, -1 = none
    bool savedUpdatesEnabled = true;
    bool outputPausedByBatch = false;
    int sceneBatchDepth = 0;      // nesting of scene batches (deletes, clears)
    bool sceneBatchActive = false;
    int savedSceneIndexMethod = -1;
    bool savedSceneUpdatesEnabled = true;

    int undoStep = 0;  // number of the next step to record
    int undoFloor = 0; // oldest step that may still be undone
    QVector<UndoEntry> undoHistory;
    // Lowest and highest step in undoHistory while it holds historyRangeSize
    // entries (otherwise unknown): lets opening a step skip the walk over the
    // history when there is nothing to trim.
    int historyMinStep = 0;
    int historyMaxStep = 0;
    int historyRangeSize = -1;
    // What a step that empties or replaces the whole layout changes besides
    // the fixtures: the groups (levels and limits), live levels, presets,
    // selected slot, the next fixture and group IDs and the next start
    // address shown.
    struct GroupSideState
    {
        QMap<int, FixtureGroup> groups;
        QMap<int, int> liveLevels;
        QMap<int, GroupControlPreset> presets;
        int selectedSlot = 1;
        int nextFixtureId = 1;
        int nextGroupId = 1;
        int nextChannel = 1;
        int nextUniverse = 1;
    };
    // Matrix before and after of each replacing step: x, y, z, colour count;
    // and the group side before and after.
    struct ReplacedMatrix
    {
        int before[4];
        int after[4];
        GroupSideState groupsBefore;
        GroupSideState groupsAfter;
    };
    QHash<int, ReplacedMatrix> replacedMatrices;
    // The group side before each Delete All step: its undo puts it back, its
    // redo clears it again as Delete All does.
    QHash<int, GroupSideState> clearedStates;
    // The live levels of the groups a deleting step took away whole (group
    // id -> level): the refresh after it forgets them, its undo brings them
    // back with the group.
    QHash<int, QMap<int, int>> removedGroupLevels;
    bool rebuildPending = false; // a deferred re-addressing is queued
    bool undoEnabled = false;    // state of the undo button
    bool redoEnabled = false;    // state of the redo button

    int channelsPerUniverse = 510;
    QProgressDialog* progressDialog = nullptr;
    double progressStep = 0;
    double progressPercent = 0;
    int progressCounter = 0;

    // ------------------------------------------------------------------
    // Groups and group control (records kept here, operations below)
    // ------------------------------------------------------------------
    // Group id -> the canvas group item of each group that has cells. Null
    // until the end of construction; group operations do nothing without it.
    QMap<int, CustomGraphicsItemGroup*>* groupItems = nullptr;
    QMap<int, FixtureGroup> fixtureGroups;
    QMap<int, int> liveLevels; // group id -> live level
    QMap<int, GroupControlPreset> groupPresets; // slot -> preset

    // ------------------------------------------------------------------
    // Window parts the canvas provides (null without a canvas)
    // ------------------------------------------------------------------
    QGraphicsView* layoutGraphicsView = nullptr;
    QComboBox* layerSelector = nullptr;       // comboBox_Z
    QAbstractButton* undoButton = nullptr;    // pushButton_Revocation
    QAbstractButton* redoButton = nullptr;    // pushButton_Recover
    QAbstractButton* previousLayerButton = nullptr; // pushButton_Subtract
    QAbstractButton* nextLayerButton = nullptr;     // pushButton_Add
    QLineEdit* startChannelEdit = nullptr;    // lineEdit_arbitrary_channel
    QLineEdit* startUniverseEdit = nullptr;   // lineEdit_arbitrary_space
    QList<QGraphicsLineItem*> gridLines;
    QList<QGraphicsPixmapItem*> backgroundItems;
    QString refusedBackgroundImage; // the last picture path refused, said once
    QRectF viewSceneRect = QRectF(0, 0, 5200, 5200); // the view's scene rectangle

    QLabel* hintLabel = nullptr;
    QLabel* waitLabel = nullptr;
    QMovie* waitMovie = nullptr;

    // The next start address last shown (showNextAddress).
    int shownNextChannel = 1;
    int shownNextUniverse = 1;

    // Seams to windows of other subsystems.
    // The block placement window's SetStartAddress(channel, universe).
    std::function<void(int channel, int universe)> placementStartAddressSink;
    // Answers the background picture question; empty = the file dialog.
    std::function<QString()> backgroundFilePicker;
    // Where a patch save the user started tells that it failed (title,
    // text, in the UI language). Unset: a warning box that stays until it
    // is closed. Tests set it.
    std::function<void(const QString& title, const QString& text)> saveFailureNotice;
    // Progress of a long file import, 0..100; false cancels it and the
    // layout stays as it was. Unset: a progress box with a Cancel button
    // opens for large files. Tests set it.
    std::function<bool(int percent)> fileReadProgress;
    // Creates a layer scene; empty = a plain QGraphicsScene.
    std::function<QGraphicsScene*()> layerSceneFactory;

    // ------------------------------------------------------------------
    // Accessor support, hints and wait indicator
    // ------------------------------------------------------------------
    void emitMatrixSizeChanged(int x, int y, int z);
    void ShowHint(const QString& text);
    void createWaitIndicator();
    void showWaitIndicator();
    void hideWaitIndicator();

    // ------------------------------------------------------------------
    // Fixture records, cells and occupancy
    // ------------------------------------------------------------------
    // The lamp item factory: every placement path creates fixtures here.
    // Null when the cell is taken (outside batches, overlap not allowed).
    CustomRectItem* createLampItem(int x, int y, int z, int universe, int channel, int colorType, int id,
        int kind, CustomGraphicsItemGroup* group, int groupSerial, bool selected,
        const QSet<int>& ignoredIds = QSet<int>());
    void setItemCell(QGraphicsRectItem* item, int x, int y);
    void moveItemToLayerScene(QGraphicsItem* item);
    // Fixture cells a file puts on a layer outside the matrix stay fixtures
    // everywhere but on the canvas: in the ID index, their universe list and
    // the files, on no layer's scene (and, like every cell outside the
    // matrix, out of the patch table). This counts them (0: none to look for).
    int offCanvasCells = 0;
    // Puts each such cell whose layer now exists onto that layer's scene.
    void placeOffCanvasCells();
    // Deletes such cells, which no scene would delete; with recordUndo each
    // goes into the current undo step as a deletion.
    void deleteOffCanvasCells(bool recordUndo);
    // newCell: the cell was just made, so it is in no group item yet and
    // the member list need not be searched (a group of n new cells would
    // otherwise cost n² steps).
    void addItemToGroup(CustomGraphicsItemGroup* group, QGraphicsItem* item, bool newCell = false);
    // Adds many cells to a group item: each leaves the group item its role
    // names (one pass per such group item), and the member list is searched
    // once for all of them.
    void addItemsToGroup(CustomGraphicsItemGroup* group, const QList<QGraphicsItem*>& items);
    void detachFromGroup(QGraphicsItem* item);
    void dissolveGroupItem(int groupId);
    bool isPositionOccupied(int x, int y, int z, const QSet<int>& ignoredIds = QSet<int>()) const;
    // While one lives, isPositionOccupied looks the cells of the indexed
    // items up in a table taken when it began, instead of walking every item
    // per question: for operations that ask once per fixture and move or
    // delete none meanwhile (the fixtures they add register in the occupancy
    // index). Nested scopes share the outer table.
    class ItemCellScope
    {
    public:
        explicit ItemCellScope(MapLayout* layout);
        ~ItemCellScope();
        ItemCellScope(const ItemCellScope&) = delete;
        ItemCellScope& operator=(const ItemCellScope&) = delete;

    private:
        MapLayout* m_layout;
        QMultiHash<quint64, int> m_cells;
        bool m_owner = false;
    };
    const QMultiHash<quint64, int>* itemCellTable = nullptr;
    void rebuildOccupancy();
    void addOccupancy(const LampRecord& record);
    void removeOccupancyOf(int id);
    void clearOccupancyAndLists();
    bool findRecordById(int id, LampRecord* out) const;
    // What findRecordById answers for each of many IDs, in one walk over the
    // lists (IDs without a record are left out).
    QHash<int, LampRecord> firstRecordsById(const QVector<int>& ids) const;
    void restoreItemCells(QList<QGraphicsItem*>& items);
    LampRecord recordFromItem(QGraphicsItem* item) const;
    void reindexItems(QGraphicsItem* a, QGraphicsItem* b);
    int fixtureCount() const; // records in every universe list

    // Undo primitives.
    // Opens the recording of a step at undoStep: drops steps older than 1000
    // and the redo tail, enables undo and disables redo. The caller appends
    // the step's entries and then raises undoStep.
    void openUndoStep();
    void pushUndoRecord(const LampRecord& record, int step, int operation, int phase);
    void clearUndoHistory();
    void trimUndoHistory(int step, bool fromStep);
    // Every fixture in the record lists, in list order.
    QVector<LampRecord> allListedRecords() const;
    // Makes the replacement of the whole layout by a file one undo step.
    void recordReplaceStep(const QVector<LampRecord>& before, const int (&beforeMatrix)[4],
        const GroupSideState& groupsBefore);
    // Undo (toBefore) or redo of a replacing step.
    void applyReplaceStep(int step, bool toBefore);
    GroupSideState groupSideState() const;
    // Puts the group side back; the groups first, so that fixtures made
    // after it take their levels.
    void restoreGroupSide(const GroupSideState& state);
    // Redo of a Delete All step, besides its fixture records.
    void clearAfterRemovingAll();
    void setUndoEnabled(bool enabled);
    void setRedoEnabled(bool enabled);

    // Removes every fixture (cells, records, indexes, groups and group
    // control), as one undo step unless quiet; re-addresses.
    void removeAllFixtures();
    // The "delete all" command: removeAllFixtures with rendering suspended
    // and the layout-clearing flag set; the next address goes back to 1 / 1.
    void clearLayout();
    // Deletes the fixture cells of a scene and everything the model keeps of
    // them (records, indexes, group membership).
    void removeFixtureItems(QGraphicsScene* scene);
    // The bulk form of removing fixtures, for any number of cells at a cost
    // linear in their number: every cell leaves its group item, the ID and
    // occupancy indexes and (unless keepRecords) the universe lists, then is
    // deleted. With leaveInScenes the cells stay in their scenes for the
    // caller to delete (a scene about to be deleted takes them with it).
    void removeFixtureCells(const QVector<QGraphicsItem*>& cells, bool keepRecords, bool leaveInScenes = false);
    // The fixture cells of a scene.
    QVector<QGraphicsItem*> fixtureCellsOf(const QGraphicsScene* scene) const;
    // Takes the cells out of their group items' member lists (one pass per
    // group item); an emptied group item goes, the others take their new
    // first member's roles. alsoLeaving names a further group item per cell.
    void leaveGroupItems(const QVector<QGraphicsItem*>& cells,
        const QHash<QGraphicsItem*, int>* alsoLeaving = nullptr);
    // Takes the cells out of their scenes and deletes them.
    void deleteCellItems(QVector<QGraphicsItem*> cells);
    void trimLayers(int count);
    void removeLayersAbove(int count) { trimLayers(count); }

    // Scene and batch brackets. Callers raise batchDepth / sceneBatchDepth
    // and call begin when it went from 0 to 1, end when it came back to 0.
    void beginBatchPlacement();
    void endBatchPlacement();
    void disableSceneIndexing();
    // Cells of a large layout (above 9999) are painted by one painter per
    // scene; smaller layouts let every cell paint itself.
    void updateCellPainting();
    void beginSceneBatch();
    void endSceneBatch();

    // ------------------------------------------------------------------
    // DMX addressing and the patch table
    // ------------------------------------------------------------------
    void rebuildPatchTable(bool emitSizeSignal);
    // The product of the live levels of the fixture's groups, 0..255.
    int fixtureGroupLevel(const LampRecord& record) const;
    // The same with the level of each group looked up once per cache.
    int fixtureGroupLevel(const LampRecord& record, QHash<int, int>* cache) const;
    // One group's level as the patch table uses it (clamped live level).
    int groupPatchLevel(int id) const;
    void refreshPatchLevels();
    void scanLastAddress(int* universe, int* channel, int* colorType, int* maxId) const;
    void RefreshNextAddress();
    void showNextAddress(int channel, int universe);
    // Number of slots of a universe's row a reader may walk (takes the read lock).
    int patchedCount(int universe) const;
    // Fixtures whose channels pass 512 (or start below 1): they stay on the
    // canvas and in the files but are left out of the patch table. Logs each
    // and shows one hint when there is any; returns their number. File
    // readers call it after a document is read.
    int reportChannelRangeFaults(const QString& source);
    static QVector<UniverseSummaryEntry>& universeSummary();

    // ------------------------------------------------------------------
    // Matrix size, cell geometry and background picture
    // ------------------------------------------------------------------
    // The fixed limits every reader and the dialog use: 1..65536 per axis,
    // product at most 900,000,000.
    static constexpr int kMaxMatrixAxis = 65536;
    static constexpr qint64 kMaxMatrixCells = 900000000;
    static bool matrixSizeInLimits(qint64 x, qint64 y, qint64 z);
    // Bytes the ten layer buffers of that size take: 10 * z * y * 2x * 4.
    static quint64 layerBufferBytes(qint64 x, qint64 y, qint64 z);
    // The matrix budget: what a size costs the program, whatever machine it
    // runs on, must stay within a fixed 1 GiB, so that a show saved on a
    // large machine still opens on a small one, and a size nobody could
    // hold is refused before anything is allocated. Per cell: the ten layer
    // buffers (2 words), the fixture grid (a pointer) and the two preview
    // colour buffers (3 floats each). Per row of a layer: a row pointer in
    // each of those thirteen buffers. Per layer: its scene and the state the
    // window, the layer engine and the preview keep for it, charged so that
    // the deepest stack the budget allows still opens and closes in seconds.
    static constexpr quint64 kMatrixBudgetBytes = quint64(1) << 30;
    static constexpr quint64 kMatrixCellBytes = 10 * 2 * 4 + 8 + 2 * 3 * 4;
    static constexpr quint64 kMatrixRowBytes = 13 * 8;
    static constexpr quint64 kMatrixLayerBytes = quint64(256) << 10;
    // What the size costs by the budget's measure (saturating).
    static quint64 matrixBytes(qint64 x, qint64 y, qint64 z);
    // The one size check of the dialog, every reader and every importer:
    // the fixed limits, then the budget. On refusal the hint says why.
    static bool matrixSizeAcceptable(qint64 x, qint64 y, qint64 z, QString* hint = nullptr);
    // The same for an importer or reader about to replace the layout: on
    // refusal it logs what refused the size, shows the hint and returns
    // false, and the caller leaves the layout as it is.
    bool matrixSizeFitsOrTell(qint64 x, qint64 y, qint64 z, const QString& source);

    // Resizes the matrix. A size outside the limits or too large for memory is
    // refused with a hint; the previous size is kept (false).
    bool ResizeMatrix(int x, int y, int z);
    void refreshBackgroundImage();
    void clearBackgroundItems();
    void chooseBackgroundImage();
    void moveGridToLayer(int index);
    void moveBackgroundToLayer(int index);
    void showLayer(int index);

    // --- files (layout section, patch files) ---
    // Layout section of the project file: appends the Layout_Property
    // element to an open writer (the document around it is the caller's).
    // Creates missing group definitions; changes nothing else.
    void WriteLayoutProperty(class QXmlStreamWriter* writer);
    // Replaces the layout with the layout section of a project or snapshot
    // file. False (layout untouched) when the file is missing or unreadable.
    // A damaged document keeps what was read before the damage; refused
    // sizes, skipped elements and unpatchable fixtures are told as hints.
    // `progress` (optional) hears the share of the file read so far, now and
    // then; when it answers false the read stops there and `cancelled` is set
    // (the layout then holds what was read, the caller puts back its own).
    bool ReadLayoutFile(const QString& path, const std::function<bool(int percent)>& progress = {},
        bool* cancelled = nullptr);
    // False, with the hint, when a layout section of the file asks for a
    // matrix the size check refuses (matrixSizeAcceptable, each axis first
    // kept to its limit); nothing is read or changed.
    static bool layoutFileFitsMemory(const QString& path, QString* hint);
    // After a layout section is read: every record takes the cell, layer and
    // anchor of its item on the canvas; the occupancy index is rebuilt.
    void resyncRecordsFromItems();
    bool recordsMatchItems() const;
    // Writes a document holding only the layout section (root "Effect"),
    // replacing the file as a whole. False with the reason on failure.
    bool WriteLayoutFile(const QString& path, QString* error = nullptr);

    // MADRIX patch document of the layout into an open device; false when
    // the device is not open or a write fails.
    bool writeMpxToDevice(class QIODevice* device);
    // The patch document as bytes; empty when it cannot be built.
    QByteArray buildMpxXmlBytes();
    // Plain (".mpx") and gzip-compressed (".mpz") patch files, each written
    // as a whole. False with the reason on failure.
    bool WriteMpxFile(const QString& path, QString* error = nullptr);
    bool WriteMpzFile(const QString& path, QString* error = nullptr);
    // Replaces the layout with the fixtures of a patch file, plain or gzip
    // (the first two bytes decide). False (layout untouched) when the file is
    // missing, unreadable, or does not decompress within the size limit.
    bool readMpxFile(const QString& path);

    // The Save and Import commands without their dialogs. The save command
    // completes a name without ".mpx"/".mpz" from the chosen filter, writes
    // the file and tells the user when that fails; an empty name is a
    // cancelled dialog.
    bool savePatchFile(const QString& chosenName, const QString& chosenFilter);
    bool importPatchFile(const QString& chosenPath);
    static QString patchSaveName(const QString& chosenName, const QString& chosenFilter);
    // Filter of the Save and Import dialogs, in the UI language.
    static QString patchFileFilter();
    static QString layoutFileDialogTitle(bool saving);

    // How long the readers let pending GUI work run after clearing the
    // layout, in ms (tests set 0).
    int readerSettleMs = 100;
    // Time source of the patch document's save date (ms since the epoch);
    // empty = the system clock.
    std::function<qint64()> patchClockMs;
    // False reads every patch file through QXmlStreamReader, also those the
    // quick reader takes (tests compare both).
    bool patchQuickReader = true;

    // --- placement and undo ---
    // Block placement: fills a box with fixtures in one of sixteen wiring
    // orders (start corner, runs along X or Y, straight or snake), addressed
    // consecutively from the block's start universe and channel. Plain
    // fixtures (kind 3) take one cell; library fixtures (kind 10) draw the
    // entry's cells at their offsets, optionally rotated, as one group. The
    // block is one batch and one undo step; re-addressing follows deferred.
    // Refusals (Z too small, overlap, universe limit) are shown as hints.
    void DrawLightLibrary(const struct LibraryData& data, bool snake, int startCorner, int orientation,
        int colorType, int lampsPerUniverse, const struct XmlData& entry, int kind, int rotation);
    // The sixteen wiring orders; false when the universe limit ended the walk.
    bool HorizontalDrawLibraryUpLeft(const struct LibraryData& data, const struct XmlData& entry, int kind, int colorType, int rotation);
    bool HorizontalDrawLibraryUpRight(const struct LibraryData& data, const struct XmlData& entry, int kind, int colorType, int rotation);
    bool HorizontalDrawLibraryLowLeft(const struct LibraryData& data, const struct XmlData& entry, int kind, int colorType, int rotation);
    bool HorizontalDrawLibraryLowRight(const struct LibraryData& data, const struct XmlData& entry, int kind, int colorType, int rotation);
    bool HorizontalSnakeDrawLibraryUpLeft(const struct LibraryData& data, const struct XmlData& entry, int kind, int colorType, int rotation);
    bool HorizontalSnakeDrawLibraryUpRight(const struct LibraryData& data, const struct XmlData& entry, int kind, int colorType, int rotation);
    bool HorizontalSnakeDrawLibraryLowLeft(const struct LibraryData& data, const struct XmlData& entry, int kind, int colorType, int rotation);
    bool HorizontalSnakeDrawLibraryLowRight(const struct LibraryData& data, const struct XmlData& entry, int kind, int colorType, int rotation);
    bool VerticalDrawLibraryUpLeft(const struct LibraryData& data, const struct XmlData& entry, int kind, int colorType, int rotation);
    bool VerticalDrawLibraryUpRight(const struct LibraryData& data, const struct XmlData& entry, int kind, int colorType, int rotation);
    bool VerticalDrawLibraryLowLeft(const struct LibraryData& data, const struct XmlData& entry, int kind, int colorType, int rotation);
    bool VerticalDrawLibraryLowRight(const struct LibraryData& data, const struct XmlData& entry, int kind, int colorType, int rotation);
    bool VerticalSnakeDrawLibraryUpLeft(const struct LibraryData& data, const struct XmlData& entry, int kind, int colorType, int rotation);
    bool VerticalSnakeDrawLibraryUpRight(const struct LibraryData& data, const struct XmlData& entry, int kind, int colorType, int rotation);
    bool VerticalSnakeDrawLibraryLowLeft(const struct LibraryData& data, const struct XmlData& entry, int kind, int colorType, int rotation);
    bool VerticalSnakeDrawLibraryLowRight(const struct LibraryData& data, const struct XmlData& entry, int kind, int colorType, int rotation);
    // Draws one library fixture anchored at (x, y, z); moves universe and
    // channel to the next universe when the fixture would not fit. False when
    // that passes universe 1024 (nothing drawn).
    bool drawLibraryFixture(const struct XmlData& entry, int x, int y, int z, int& universe, int& channel,
        int colorType, int cellLayout, int rotation);
    // True when a cell of the block is already taken.
    bool blockOverlaps(const struct LibraryData& data, const struct XmlData& entry, int kind, int rotation);
    // Queues the re-addressing that follows additions (one per event-loop turn).
    void scheduleDeferredRebuild();
    void openPlacementProgress();
    void closePlacementProgress();
    // The start channel at or above which a run of fixtures moves on to
    // channel 1 of the next universe.
    int channelWrapLimit(int colorType) const;

    // Undo and redo of recorded steps; they re-address and emit layoutModified.
    bool undoRecordsOf(int step, QVector<LampRecord>& out, int* operation, int phase) const;
    void removeGroupedRecords(QVector<LampRecord>& records);
    void reclaimOccupancy(const LampRecord& record);
    // The forward path of an edit: moves a fixture (cell, record, indexes)
    // from `before` to `after`.
    bool applyEditedRecord(QGraphicsItem* cell, const LampRecord& before, const LampRecord& after, int oldId,
        bool idChanged);
    // Deletes fixture cells and group items (a group goes with its members)
    // as one undo step; re-addresses. Nothing for an empty list.
    void deleteFixtureItems(QList<QGraphicsItem*>& items);
    // Moves fixtures to new cells as one undo step: by a cell offset, to the
    // cell of a drop point (one item), or to the cells under the items.
    // Refused (everything back on its cell) for a target left of or above
    // cell 1 and, without overlap, for a taken or shared target. True when
    // nothing changed.
    bool dropItems(QList<QGraphicsItem*>& items, const QPointF* dropPoint = nullptr,
        const QPoint* cellOffset = nullptr);
    bool isDisplaced(const QGraphicsItem* item) const;
    void snapToCell(QGraphicsItem* item);
    // The end of an undo or redo: groups applied, view repainted,
    // re-addressed, layoutModified.
    void finishUndoRedo();
    // Names other parts of the program use for the same operations.
    void deleteSelectedItems(QGraphicsScene*, const QList<QGraphicsItem*>& items)
    {
        QList<QGraphicsItem*> list = items;
        deleteFixtureItems(list);
    }
    void scheduleLayoutCommit()
    {
        if (!rebuildPending)
            scheduleDeferredRebuild();
    }

public slots:
    void on_pushButton_Revocation_clicked(); // undo
    void on_pushButton_Recover_clicked();    // redo
    // The queued half of scheduleDeferredRebuild.
    void finishDeferredRebuild(int x, int y, int z);

public:

    // --- groups and group control ---
    // A group is in use when groupItems or fixtureGroups holds its id.
    FixtureGroup group(int id) const; // the stored group or a default one
    bool groupIdInUse(int id) const;
    int nextFreeGroupId(int preferred) const;
    int clampGroupLevel(int id, int level) const;
    void ensureGroup(int id);
    void applyGroupToFixtures(int id);
    void markItemGroup(QGraphicsItem* item, int id, bool member);
    void attachToGroup(QGraphicsItem* item, int id, bool newCell = false);
    void removeGroupMember(CustomGraphicsItemGroup* groupItem, QGraphicsItem* item);
    void syncGroupItemRoles(QGraphicsItem* member);
    void rebuildGroupItems();
    void normalizeLiveLevels();
    void syncGroupControl();
    void setGroupLevel(int id, int level, bool emitState, bool emitModified);
    void setGroupLevels(const QMap<int, int>& levels, bool emitState, bool emitModified);
    QMap<int, int> liveGroupLevels() const;
    QMap<int, int> defaultGroupLevels() const;
    GroupControlPreset groupPreset(int slot) const;
    void saveGroupPreset(const GroupControlPreset& preset, bool emitModified);
    void clearGroupPreset(int slot, bool emitModified);
    int selectedPresetSlot() const;
    void setSelectedPresetSlot(int slot, bool emitState, bool emitModified);
    struct GroupControlDocument groupControlDocument() const;
    void applyGroupControlDocument(const struct GroupControlDocument& document, bool emitState, bool emitModified);
    QList<struct GroupControlGroup> groupControlGroups() const;

    // ".gctl.json" files. Failures return false with the message and are
    // shown as a hint. An import that skipped unreadable entries succeeds,
    // applies the rest and tells the user (hint, notices).
    bool exportGroupControl(const QString& path, QString* error = nullptr);
    bool importGroupControl(const QString& path, QString* error = nullptr, bool emitModified = false,
        QStringList* notices = nullptr);

    // The model side of the group commands. Each refuses with a hint (and
    // false) before anything changes.
    // Makes the targets (one Z layer) the members of new group `id`, in order.
    bool createGroupFromItems(const QList<QGraphicsItem*>& targets, int id, const QString& name,
        const QColor& color);
    // Renames, recolours and re-numbers the shown group (shownGroupId).
    bool applyGroupGeneral(const QString& name, const QColor& color, int newId);
    // Stores ordered bounds and the default level of the shown group.
    bool applyGroupControl(int defaultValue, int minValue, int maxValue);
    // Runs on every layoutModified: group items from the records, every group
    // ensured and applied, live levels normalised, currentGroupId past the
    // highest group; then the panels (groupPanelsRefresh) and
    // groupControlStateChanged.
    void refreshGroups();
    // Refreshes the side panel, tree and inspector; set by the window.
    std::function<void()> groupPanelsRefresh;

    // Defines a missing group from its first member (no members touched);
    // true when it was missing.
    bool defineGroup(int id);
    // Applies several groups to their cells and records in one pass.
    void applyGroupsToFixtures(const QList<int>& ids);
    // Groups defined inside a batch are applied together afterwards.
    void flushPendingGroupApply();
    QSet<int> pendingGroupApply;
    int groupApplyDeferDepth = 0; // > 0: ensureGroup defers like a batch

    // Names the group panels and file readers also use.
    void attachToItemGroup(QGraphicsItem* item, int groupId) { attachToGroup(item, groupId); }
    void removeFromItemGroup(CustomGraphicsItemGroup* group, QGraphicsItem* item) { removeGroupMember(group, item); }
    void addToItemGroup(CustomGraphicsItemGroup* group, QGraphicsItem* item) { addItemToGroup(group, item); }
    void setItemGroupMembership(QGraphicsItem* item, int groupId, bool member) { markItemGroup(item, groupId, member); }
    void syncItemGroupData(QGraphicsItem* firstMember) { syncGroupItemRoles(firstMember); }
    void applyGroupLevel(int groupId) { applyGroupToFixtures(groupId); }
    void setGroupControlDocument(const struct GroupControlDocument& document, bool emitState, bool emitModified)
    {
        applyGroupControlDocument(document, emitState, emitModified);
    }

    // ------------------------------------------------------------------
    // canvas editing
    // ------------------------------------------------------------------
    // Where the canvas reads the fixture type of new fixtures (index 0 RGB,
    // 1 RGBW); fixtureTypeChoice without a selector.
    QComboBox* fixtureTypeSelector = nullptr;
    int fixtureTypeChoice = 0;

    // The fixture fields of the window that showFixtureFields fills.
    struct FixtureFields
    {
        int id = 0;
        int x = 0;
        int y = 0;
        int z = 0;
        int channel = 0;
        int universe = 0;
        QString name;
    };
    FixtureFields shownFields; // last shown values (cleared: all 0)
    // Seams to the window's widgets; each may be empty.
    std::function<void(const FixtureFields& fields, bool cleared)> fixtureFieldsSink;
    std::function<void()> singleFixturePanelRefresh;   // parameter panel shows one fixture
    std::function<void()> selectionPanelsReset;        // parameter panel and inspector back to empty
    std::function<void(QGraphicsItem* item)> fixtureFocusPanels; // side panel and inspector follow a focus
    std::function<void(const QList<int>& ids)> sidePanelSelectLamps;
    std::function<void()> sidePanelClearSelection;
    std::function<void(int mode)> panelModeSink;       // shows the panel of a mode

    // The start address and type the canvas places new fixtures with (the
    // window's start fields, else the last address shown).
    int panelStartUniverse() const;
    int panelStartChannel() const;
    int panelFixtureType() const; // LampRGB or LampRGBW
    // Start channel at or above which a new fixture moves to channel 1 of the
    // next universe: 510 for RGB and RGBW (RGBW ends at 512 from 509).
    static int canvasChannelWrap(int colorType);

    // Placement. Each is one undo step; refusals are hints.
    CustomRectItem* addFixtureAt(int x, int y, int universe, int channel, int type, bool select,
        const QSet<int>& ignoredIds = QSet<int>());
    void addPointFixture(int x, int y);
    void addShapeSegment(const QPoint& start, const QPoint& end);
    // Returns the number of fixtures placed.
    int placeFixtureLine(int x0, int y0, int x1, int y1, int universe, int channel, int type);
    // New fixtures (new IDs, next free addresses) on the cells of the given
    // ones, while a copy drag runs; each copy is its own undo step.
    QList<QGraphicsItem*> copyItems(QList<QGraphicsItem*>& items);
    void restoreDisplacedItems(const QList<QGraphicsItem*>& items);
    QPoint cellUnderItem(const QGraphicsItem* item) const;
    void showFixtureFields(QGraphicsItem* item);
    void clearFixtureFields();
    // Delete All (the toolbar command and Delete with every fixture selected).
    void deleteAllFixtures() { clearLayout(); }
    // Ends an open polyline on every layer scene (irregular layout off).
    void endShapeDrawing();

    // Selection from the canvas.
    void clearHighlights();
    void deselectAllItems();
    void highlightOnly(QGraphicsItem* item);
    void resetSelectionPanels();
    void setPanelMode(int mode);
    void revealItem(QGraphicsItem* item);
    void clearLayoutSelection();
    void selectItemsInRect(const QRectF& sceneRect, int layer);
    void toggleItemSelection(QGraphicsItem* item);
    void onFixtureItemClicked(QGraphicsItem* item);
    void focusFixtureItem(QGraphicsItem* item, bool exclusive, bool reveal);
    void selectAllOnCurrentLayer();
    // The selected fixture cells of a scene, one per fixture ID, in selection order.
    static QList<QGraphicsItem*> selectedCells(QGraphicsScene* scene);

public slots:
    void onSceneSelectionChanged();

public:
signals:
    void closeEvent();
    void layoutModified();
    void groupControlStateChanged();
    void groupControlModified();
    void MatrixSizeChanged(int x, int y, int z);
    void OnOff(int state);

public slots:
    void HideHint();
    void emitMatrixSizeIfIdle(int x, int y, int z);

    // ------------------------------------------------------------------
    // layout window
    // ------------------------------------------------------------------
public:
    // Builds the window around the model: form and frameless chrome, tool
    // bar, canvas view and rulers, group side panel, fixture parameter panel
    // with the group inspector, the matrix size and block placement windows,
    // texts in the UI language and the theme. Once per layout; later calls
    // do nothing. createMapLayoutWindow() (MapLayoutWindowFactory.h) makes a
    // layout and builds it in one call.
    void buildWindow();
    bool windowBuilt() const { return ui != nullptr; }
    // Restyles the window from the current theme (also on a style change).
    void applyTheme();

    class Ui_MapLayout* ui = nullptr;
    class MatrixSet* matrixSetDialog = nullptr;
    class AddBulb* addBulbDialog = nullptr;
    class GraphicsView* layoutView = nullptr;
    class CustomLabelAxialX* axisLabelX = nullptr;
    class CustomLabelAxialY* axisLabelY = nullptr;
    class QPushButton* matrixGeneratorButton = nullptr;
    class QPushButton* backgroundImageButton = nullptr;
    class QPushButton* createGroupButton = nullptr;
    class QPushButton* aiLayoutButton = nullptr;
    class GroupSidePanel* groupSidePanel = nullptr;
    class GroupInspectorPanel* groupInspector = nullptr;
    // The AI layout dialog while it is open. The dialog belongs to another
    // part of the program, which installs its factory; without one the AI
    // Layout button tells the user it is not available.
    class QDialog* aiLayoutDialog = nullptr;
    std::function<class QDialog*(MapLayout* layout, QWidget* parent)> aiLayoutDialogFactory;
    // Answers the Create Group dialog (name, colour, id) instead of showing
    // it; false = cancelled. Empty: the dialog is shown.
    std::function<bool(QString* name, QColor* color, int* id)> createGroupAnswer;
    int scrollOffsetX = 0;
    int scrollOffsetY = 0;
    bool uiReady = false;
    bool themeCleared = false;
    bool themeApplying = false;

    // Fixture parameter panel (right column).
    QWidget* fixturePanel = nullptr;      // "fixtureSinglePanelContainer"
    QWidget* fixtureGroupPanel = nullptr; // "fixtureGroupPanelContainer"
    class QScrollArea* fixtureScrollArea = nullptr;
    QWidget* fixtureContent = nullptr;
    QLineEdit* panelNameEdit = nullptr;
    class QSpinBox* panelIdSpin = nullptr;
    QComboBox* panelFlipCombo = nullptr;
    QComboBox* panelRotateCombo = nullptr;
    class QSpinBox* panelXSpin = nullptr;
    class QSpinBox* panelYSpin = nullptr;
    class QSpinBox* panelZSpin = nullptr;
    class QSpinBox* panelUniverseSpin = nullptr;
    class QSpinBox* panelChannelSpin = nullptr;
    QList<class QPushButton*> panelApplyButtons; // general, pixel mapping, DMX
    bool panelFilling = false; // set while the panel is filled by code

    static QLabel* makeFixtureSectionTitle(const QString& text, QWidget* parent);
    static QWidget* makeFixtureFieldRow(const QString& text, QWidget* input, QWidget* parent);
    static QWidget* makeFixtureButtonRow(class QPushButton* button, QWidget* parent);
    static class QSpinBox* makeFixtureSpinBox(QWidget* parent);
    static void styleFixtureInput(QWidget* widget);
    static void repolish(QWidget* widget);
    void buildFixturePanels();
    void buildFixtureParameterPanel() { buildFixturePanels(); }
    void themeFixtureParameterInputs();
    // The fixtures the panel acts on: the shown fixture in single mode, else
    // the selected cells of the shown scene, once per fixture ID.
    QList<QGraphicsItem*> selectedLampItems() const;
    void fillFixturePanel(QGraphicsItem* item);
    void showFixtureInPanel(QGraphicsItem* item) { fillFixturePanel(item); }
    void fillFixturePanelFromSelection();
    void refreshFixturePanel() { fillFixturePanelFromSelection(); }
    void resetFixturePanel();
    // Applies the panel to the selection as one undo step; false (nothing
    // changed, a hint shown) when a check fails.
    bool applyFixturePanel();
    bool applyFixtureParameters() { return applyFixturePanel(); }
    void setParameterPanelMode(int mode) { setPanelMode(mode); }

    // Group side panel and inspector.
    void installGroupSidePanel();
    void createGroupSidePanel() { installGroupSidePanel(); }
    void showSidePanelUniverse(int universe);
    void showSideUniverse(int universe) { showSidePanelUniverse(universe); }
    QSet<int> occupiedUniverses() const;
    void refreshGroupTree();
    void rebuildSideGroupTree() { refreshGroupTree(); }
    void refreshGroupInspector();
    void selectFixturesByIds(const QList<int>& ids);
    // fromSidePanel: activating the shown group again clears the selection.
    void selectGroup(int groupId, bool fromSidePanel = false);
    void onGroupGeneralApply(const QString& name, const QColor& color, int groupId);
    void onGroupControlApply(int defaultValue, int minValue, int maxValue);
    // The Create Group command: a group of the selected cells (one Z layer).
    void createGroupFromSelection();
    void createFixtureGroup() { createGroupFromSelection(); }
    void clearPendingShapes();

    // Runs the newer panels without a person (automation): side panel,
    // inspector, parameter panel, delete all, a 3 x 2 block placed again.
    bool runGroupPanelSelfTest(QString* details);

    // Replaces the layout with the lamp chains of the DXF import
    // (dxfImportData()), one Z layer, each chain from its start universe.
    void DrawDxfLayout(int lengthX, int widthY, int colourType);
    // Reverses the order of the rows along each chain of the DXF import.
    void ExchangeCoord();
    // Places the fixtures of a layout description; true when at least one
    // fixture was placed. The message tells the outcome.
    bool applyLayoutSpec(const struct AiLayoutSpec& spec, QString* message);
    // Reads a short free-text description (Chinese or English words, Arabic
    // digits) into a layout description; sizes the text leaves open come
    // from the current matrix. False with the reason; the description is unchanged then.
    bool parseLayoutDescription(const QString& text, struct AiLayoutSpec* spec, QString* error) const;

public slots:
    void on_pushButton_Bulb_clicked();
    void ProgressSignalChangeX(int count);
    void ProgressSignalChangeY(int count);
    void on_pushButton_Matrix_clicked();
    void on_pushButton_Add_clicked();
    void on_pushButton_Subtract_clicked();
    void on_comboBox_Z_currentIndexChanged(int index);
    void on_pushButton_delete_clicked();
    void on_pushButton_Save_clicked();
    void on_pushButton_Import_clicked();
    void on_pushButton_Overlap_clicked();
    void LanguageChange(int Langu);
    void refreshFixturePanelTexts();
    void on_pushButton_arbitrary_clicked();
    void on_pushButton_alien_clicked();
    void onAiLayoutButtonClicked();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(class QShowEvent* event) override;

private:
    bool canvasPlaced = false; // the canvas was put at the grid's corner
    void closeWindowDialogs();
    void destroyWindowParts();
    void connectWindowSeams();
    void insertToolbarButtons();
    void applyToolbarWidths(bool chinese);
    void applyToolbarShortcuts();
    // layout window (end)

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void allocatePatchTable();
    void freePatchTable();
    QGraphicsScene* newLayerScene();
    void drawGrid();
    // Pauses output while an object lives, when the flag was clear.
    bool pauseOutput();
    void resumeOutput(bool pausedHere);
    bool sizeAnnouncementAllowed() const;
    // Takes a fixture cell out of every index, its group and its scene and
    // deletes it; its records go too unless keepRecords.
    void discardFixtureItem(QGraphicsItem* item, bool keepRecords);

    // Matrix size last applied by ResizeMatrix (the size kept on refusal).
    int appliedX = 100;
    int appliedY = 100;
    int appliedZ = 1;
    bool sceneRectEnlarged = false;
};

// The process-wide layout; null until the main window stores it.
MapLayout*& g_mapLayout();

// The cell under an item (the centre of its bounding rectangle in the
// scene); 0 for a null item.
int itemCellX(const QGraphicsItem* item);
int itemCellY(const QGraphicsItem* item);
// True when a's start channel (role 7) is below b's.
bool lessByChannel(const QGraphicsItem* a, const QGraphicsItem* b);
// Removes every entry of the occupancy index whose value is id; costs the
// fixture's own entries, not a walk over the index.
void removeOccupancyOfFixture(OccupancyIndex& index, int id);
// Empties a layout recursively: widgets hidden and unparented, child layouts
// emptied, items deleted.
void clearLayoutWidgets(QLayout* layout);
// The named colour as the Window and Base brush of every colour group, with
// background auto-fill on.
void setWidgetBackground(QWidget* widget, const QString& colorName);
// True when text contains any of the words, case-insensitively; an empty word
// always matches.
bool containsAnyOf(const QString& text, const QStringList& words);

// Marks a long layout step that lets events run for its whole extent.
// Holds the scene rectangle of every layer scene while many cells are added:
// a scene without one recomputes the bounds of all its items whenever events
// run (a progress dialog's, every thousand cells), which made adding cells
// quadratic. The scenes grow to their items again afterwards.
class FrozenSceneRects
{
public:
    explicit FrozenSceneRects(MapLayout* layout);
    ~FrozenSceneRects();
    FrozenSceneRects(const FrozenSceneRects&) = delete;
    FrozenSceneRects& operator=(const FrozenSceneRects&) = delete;

private:
    MapLayout* m_layout;
    QList<QGraphicsScene*> m_scenes;
};

class LayoutBusyStep
{
public:
    explicit LayoutBusyStep(MapLayout* layout)
        : m_layout(layout)
    {
        ++m_layout->busySteps;
    }
    ~LayoutBusyStep() { --m_layout->busySteps; }
    LayoutBusyStep(const LayoutBusyStep&) = delete;
    LayoutBusyStep& operator=(const LayoutBusyStep&) = delete;

private:
    MapLayout* m_layout;
};
