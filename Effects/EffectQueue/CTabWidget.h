#pragma once

// The effect queue grid window: 6 × 20 cells over EffectQueueModel. Effects
// dropped from the effects list fill a cell's layer stack; selecting a cell
// makes its stack live; cells are dragged onto each other to exchange them,
// emptied from their context menu and renamed by a double click. The
// schedule plays cells by position through IScheduleQueue.

#include "EffectQueueModel.h"
#include "ScheduleModel.h"

#include <QLabel>
#include <QSet>
#include <QTableWidget>

class CTabWidget;
class Effectsform;
class IEffect;
class MapRender;
class QLineEdit;
class QMenu;
class QMimeData;
class QVBoxLayout;
class QXmlStreamReader;
class QXmlStreamWriter;

// Mime types of an effect from the effects list and of a cell of the grid.
namespace QueueMime {
constexpr const char* Effect = "clen-effect";
constexpr const char* Cell = "wclen-effect";
} // namespace QueueMime

// A cover made half-transparent: scaled into size (keeping its aspect) and
// its alpha multiplied by 128/255, so the grid item's background shows. A
// null or empty source stands for a gray square of kMissingCoverSide.
constexpr int kMissingCoverSide = 70;
QPixmap translucentCover(const QPixmap& source, const QSize& size, Qt::TransformationMode mode);

class CTabWidgetItem : public QLabel
{
    Q_OBJECT
public:
    explicit CTabWidgetItem(QWidget* parent = nullptr);
    ~CTabWidgetItem() override;

    // Adds a copy of prototype (with settingsSource's common settings, the
    // prototype's when null) as a new layer of the cell's stack.
    bool addEffect(IEffect* prototype, IEffect* settingsSource);
    void updateIndexLabel();

    int row = 0;
    int column = 0;
    CTabWidget* owner = nullptr;
    QTableWidgetItem* tableItem = nullptr;

    QLabel* titleLabel() const { return m_title; }
    QLabel* indexLabel() const { return m_index; }
    QLineEdit* titleEditor() const { return m_editor; }
    QMenu* contextMenu() const { return m_menu; }
    // Shows the model's cell (cover, title).
    void refresh();
    // The "Remove" entry (asks nothing; refused while the queue plays).
    void removeTriggered();
    void startRename();
    void finishRename();

    // self-test
    // Marks the cell filled and switched on with prototypes and a layer
    // count, without building a stack: cover and title from the first
    // prototype. Only for a non-empty list and count > 0.
    bool setDeferredFill(const QList<IEffect*>& prototypes, int count);
    bool hasDeferredFill() const;
    QList<IEffect*> deferredPrototypes() const;
    int deferredCount() const;

signals:
    void changeSetOn_off(bool on);
    void activeChanged(bool active);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int index() const;

    QVBoxLayout* m_layout = nullptr;
    QLineEdit* m_editor = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_index = nullptr;
    QMenu* m_menu = nullptr;
};

class CTabWidget : public QTableWidget, public IScheduleQueue
{
    Q_OBJECT
public:
    explicit CTabWidget(QWidget* parent = nullptr, QueueStackFactory factory = QueueStackFactory());
    ~CTabWidget() override;

    EffectQueueModel* model() { return &m_model; }
    void setRenderHost(IQueueRenderHost* host) { m_model.setRenderHost(host); }

    CTabWidgetItem* cellAtIndex(int index) const;
    int is_play() const { return m_model.playState(); }
    void setPlayState(int state) { m_model.setPlayState(state); }
    void runPlay(int type) { m_model.runPlay(type); }
    bool playIndex(int index, int seconds, bool autoAdvance) { return m_model.playIndex(index, seconds, autoAdvance); }
    // Stops playing, unsets the live render, releases the self-test's
    // scratch stack, then empties every cell.
    bool clearAllCells(QJsonArray* report);

    // IScheduleQueue
    bool playPosition(int position, int seconds, bool autoAdvance) override;
    void stopPlayback() override;
    int cellCount() const override { return rowCount() * columnCount(); }

    // A drop of the given data onto a cell; true when accepted.
    bool dropOnCell(int index, const QMimeData* data);
    // The data a drag of the cell carries; null unless the cell is filled
    // and the queue is stopped.
    QMimeData* cellMimeData(int index) const;
    // Warning box of a refused remove; tests put their own here.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> showWarning;

    // self-test: unattended fills, switches and layout rebuilds; each
    // appends its records to report (none when null) and is true only when
    // every step succeeded. GUI thread; the waits keep the event loop turning.
    Effectsform* automationForm() const; // the render host as the effects panel
    MapRender* scratchStack() const;
    bool ensureScratchStack();
    bool loadScratchStack(CTabWidgetItem* cell);
    void releaseScratchStack();
    bool automationFillAllCells(const QList<IEffect*>& prototypes, int itemsPerCell, QJsonArray* report);
    bool automationSwitchAllCells(int intervalMs, int cycles, QJsonArray* report);
    bool automationManualSwitchPhase(const QList<IEffect*>& common, const QList<IEffect*>& video, int itemsPerCell,
                                     int switchMs, int cycles, QJsonArray* report);
    bool automationFullGridPhase(const QList<IEffect*>& common, const QList<IEffect*>& video, int itemsPerCell,
                                 int switchMs, int cycles, QJsonArray* report);
    bool automationLayoutRebuildPhase(const QList<IEffect*>& common, const QList<IEffect*>& video, int itemsPerCell,
                                      int switchMs, int switchesBeforeLayoutOp, int cycles, QJsonArray* report);
    bool automationFullGridLayoutRebuildPhase(const QList<IEffect*>& common, const QList<IEffect*>& video,
                                              int itemsPerCell, int switchMs, int cycles, QJsonArray* report);
    bool automationSwitchToCell(CTabWidgetItem* cell, int cycle, int switchIndex, const QString& phase, int switchMs,
                                QJsonArray* report);
    bool automationSwitchToCellSampled(CTabWidgetItem* cell, int cycle, int switchIndex, int listed,
                                       const QString& phase, int switchMs, QJsonArray* report);
    bool automationFillManualCell(CTabWidgetItem* cell, const QList<IEffect*>& prototypes, const QString& label,
                                  int itemsPerCell, QJsonArray* report);
    bool automationFillLayoutCell(CTabWidgetItem* cell, const QList<IEffect*>& prototypes, const QString& label,
                                  int itemsPerCell, QJsonArray* report);

public slots:
    void WriteInProp(QXmlStreamWriter* xml_writer);
    void ReadOutProp(QXmlStreamReader* xml_reader);

signals:
    void playStateChanged(int state);
    void tableChanged();
    // A cell was selected or filled (the effects panel's currentActived).
    void currentActived();

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refreshSelectionMarks();
    void followSelection();
    void showHighlight(int index, int seconds);
    void followLayers(int index);

    EffectQueueModel m_model;
    QSet<const QObject*> m_followedStacks; // stacks whose layer changes refresh their cell
    // self-test: the stack shared by every deferred cell; null otherwise.
    IQueueStack* m_scratch = nullptr;
};

// The process-wide queue grid (null until the main window makes it).
CTabWidget*& g_effectQueueTable();
