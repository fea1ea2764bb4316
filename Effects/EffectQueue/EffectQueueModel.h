#pragma once

// The effect queue's contents without its window: a fixed grid of 6 × 20
// cells, each able to hold one layer stack, with the cells' titles, on
// switches and play times, the play state, and the queue section of the
// project file. The grid window (CTabWidget) shows and edits this model.
//
// Cell addressing: index = row × 20 + column (0..119); position = index + 1
// (1..120) wherever the user or the schedule sees it; the project file uses
// row and column.
//
// GUI thread only.

#include "QueueStack.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QVector>

#include <functional>

class IEffect;
class QXmlStreamReader;
class QXmlStreamWriter;

// What the queue needs of the effects panel: the live output stack. The
// effects panel implements it; tests use their own.
class IQueueRenderHost
{
public:
    virtual ~IQueueRenderHost() = default;
    // The stack whose frames are live now (null: none or not a queue stack).
    virtual IQueueStack* liveStack() const = 0;
    // Makes the stack live at once; null unsets the live render.
    virtual void setLiveStack(IQueueStack* stack) = 0;
    // The panel's debounced switch (selecting a cell).
    virtual void requestStackSwitch(IQueueStack* stack) = 0;
    // Back to the panel's own default stack.
    virtual void restoreDefaultStack() = 0;
    // The stack is about to be stopped for good: a switch to it that is
    // still waiting must not make it live again.
    virtual void forgetStack(IQueueStack*) {}
};

struct QueueCell
{
    IQueueStack* stack = nullptr; // owned by the model
    QString title = QStringLiteral("Effect");
    bool on = true;
    bool active = false; // the cell is filled
    int playTime = 5;    // seconds, 0..9999
    QPixmap cover;       // as the stack gave it; the window makes it translucent
    // self-test: a deferred fill (prototypes and a layer count, no stack);
    // the prototypes belong to the caller.
    QList<IEffect*> deferredPrototypes;
    int deferredCount = 0;
};

class EffectQueueModel : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRows = 6;
    static constexpr int kColumns = 20;
    static constexpr int kCellCount = kRows * kColumns;
    static constexpr int kMaxPlayTime = 9999;

    // The size new stacks get when read from a file; false when there is no
    // pixel map.
    using MatrixSizeProvider = std::function<bool(int& x, int& y, int& z)>;
    // Tells the user what a read skipped (lines separated by '\n').
    using ReadNotice = std::function<void(const QString& text)>;

    // factory null: MapRender stacks; matrix null: the current pixel map's size.
    explicit EffectQueueModel(QueueStackFactory factory = QueueStackFactory(),
                              MatrixSizeProvider matrix = MatrixSizeProvider(), QObject* parent = nullptr);
    ~EffectQueueModel() override;

    // ------------------------------------------------------------------
    // Cells
    // ------------------------------------------------------------------
    static bool isValidIndex(int index) { return index >= 0 && index < kCellCount; }
    static int indexOf(int row, int column) { return row * kColumns + column; }
    // Null for an index outside the grid.
    const QueueCell* cellAt(int index) const;
    IQueueStack* stackAt(int index) const;
    // Index of the cell holding the stack; -1 when none does.
    int indexOfStack(const IQueueStack* stack) const;
    // Filled cells with a stack (or a deferred fill) that are switched on.
    int playableCount() const;

    // The stack of the cell, created first when the cell is empty: the cell
    // is then filled and switched on and takes title and cover. A filled
    // cell keeps its first title and cover. Null outside the grid.
    IQueueStack* ensureStack(int index, const QString& title, const QPixmap& cover);
    // Whether the cell holds anything to show: filled, with layers in its
    // stack (a cell whose last layer was closed shows empty) or a deferred
    // fill.
    bool showsFilled(int index) const;
    // Empties a filled cell (stopping its stack, unsetting it when live).
    // False while the queue plays, for an empty cell or outside the grid.
    bool removeCell(int index);
    // Exchanges two cells' contents. False outside the grid; a cell onto
    // itself changes nothing (true).
    bool swapCells(int a, int b);
    void setTitle(int index, const QString& title);
    void setOn(int index, bool on);
    // Empties every cell; appends {"clearedCells", "ok"} to report when given.
    // Stops the play state, unsets the live render, then runs releaseScratch
    // (the self-test's shared stack), empties the cells and processes the
    // pending events once.
    bool clearAllCells(QJsonArray* report = nullptr, const std::function<void()>& releaseScratch = {});
    // The grid a project read starts from: playback stopped and every cell
    // as new (title, play time, switch included). A live cell's stack hands
    // the output back to the panel's default stack first.
    void resetForRead();

    // self-test
    // Marks an empty cell filled and switched on with prototypes and a layer
    // count but without a stack. False for an empty list, count < 1, a cell
    // that already holds a stack or an index outside the grid.
    bool setDeferredFill(int index, const QList<IEffect*>& prototypes, int count, const QString& title,
                         const QPixmap& cover);
    bool hasDeferredFill(int index) const;

    // ------------------------------------------------------------------
    // Play state
    // ------------------------------------------------------------------
    void setRenderHost(IQueueRenderHost* host) { m_host = host; }
    IQueueRenderHost* renderHost() const { return m_host; }
    int playState() const { return m_playState; }
    void setPlayState(int state);
    // Makes a filled, switched-on cell with a stack live; seconds > 0 sets
    // the cell's and the stack's play time. False (nothing changed) for any
    // other cell.
    bool playIndex(int index, int seconds, bool autoAdvance);
    bool playPosition(int position, int seconds, bool autoAdvance) { return playIndex(position - 1, seconds, autoAdvance); }
    void stopPlayback();
    // Type 1: stop.
    void runPlay(int type);

    // ------------------------------------------------------------------
    // Project file
    // ------------------------------------------------------------------
    // Writes the section (always, also with no filled cell).
    void writeSection(QXmlStreamWriter* writer) const;
    // Reads the section from the reader's position on into the empty,
    // stopped grid. A cell that cannot be read is skipped (log line, user
    // notice) and the reading goes on; an XML error ends the reading and
    // keeps the cells read. False when nothing was read because the queue
    // plays or there is no reader, or when the XML broke off.
    bool readSection(QXmlStreamReader* reader);
    void setReadNotice(ReadNotice notice) { m_notice = std::move(notice); }

signals:
    void playStateChanged(int state);
    void tableChanged();
    // Any content of the cell changed (fill, remove, swap, rename, load).
    void cellChanged(int index);
    // The cell was played by position (the window shows the highlight).
    void cellPlayed(int index, int seconds);
    // Selecting a cell (the window moves its current cell).
    void currentCellRequested(int index);

private:
    // What one section read passed over, told once per kind at its end.
    struct SectionTally;
    bool readCell(QXmlStreamReader* reader, QStringList* notices, int* filled, SectionTally* tally);
    void releaseStack(IQueueStack* stack);
    void emptyCell(int index);

    QueueStackFactory m_factory;
    MatrixSizeProvider m_matrix;
    ReadNotice m_notice;
    IQueueRenderHost* m_host = nullptr;
    QVector<QueueCell> m_cells;
    int m_playState = 0;
};
