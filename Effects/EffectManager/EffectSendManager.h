#pragma once

// Ties the layer stacks to the output: run state and frame delay of the frame
// loop, the matrix size the stacks allocate for, and the fixture grid that
// maps every matrix cell to the DMX patch slot of the fixture in it.
//
// One instance lives as long as the effects panel, which creates it and
// stores it in g_effectSendManager(); every new stack binds to it.

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector3D>

#include <atomic>

class MapLayout;
class OutputDeviceRoot;
class QScrollArea;

class EffectSendManager : public QThread
{
    Q_OBJECT
public:
    // Never run as a thread: the QThread base only gives the object its
    // signals. deviceRoot is kept for the effects panel, unused here.
    explicit EffectSendManager(OutputDeviceRoot* deviceRoot = nullptr);
    // Sets the run state to 0 (emitting RunStataChanged(0)), unbinds every
    // stack and frees the grid.
    ~EffectSendManager() override;

    // The layer inspector's scroll area, which shows the active stack; stacks
    // take themselves out of it when paused or emptied. GUI thread.
    QScrollArea* inspectorArea = nullptr;
    OutputDeviceRoot* deviceRoot = nullptr;
    // The matrix size the stacks allocate their buffers for; the effects
    // panel copies the layout's size here, a stack fills it when unset.
    QVector3D CurMat;

    // Frame delay in ms (default 20). A change is announced with
    // delayChanged; every bound stack takes it as its frame delay.
    void setDelay(int ms);
    int delay() const;

    // 0 stops every looping stack after its current frame; any other value
    // lets them loop. Always emits RunStataChanged. Read by render workers.
    void setRunStata(int sta);
    int runStata() const;

    // (Re)builds the fixture grid for the size from the layout's patch table
    // (universe rows 1..rows-1) and returns it. A grid of the same size is
    // kept and refilled. Null while another call is running, or without
    // layout or table. Call with renderOutputMutex() held (the compose step
    // reads the grid under it); takes the patch table's read lock itself.
    int**** SetXYZ_Row(const QVector3D& size, int*** table, int rows, MapLayout* layout);

    // The grid and its size; read by compose steps under renderOutputMutex().
    int**** fixtureGrid() const { return m_grid.load(); }
    int gridX() const { return m_gridX.load(); }
    int gridY() const { return m_gridY.load(); }
    int gridZ() const { return m_gridZ.load(); }
    // The layout whose patch table the grid points into.
    MapLayout* gridLayout() const { return m_gridLayout.load(); }

signals:
    void FinishedRend();
    void RunStataChanged(int sta);
    void delayChanged(int delay);

private:
    void forgetLayout(QObject* layout);

    std::atomic<int> m_runState{1};
    std::atomic<int> m_gridX{0};
    std::atomic<int> m_gridY{0};
    std::atomic<int> m_gridZ{0};
    // Atomic: compose steps of other stacks may read them while the GUI
    // thread rebuilds the grid (both under renderOutputMutex, a Qt lock).
    std::atomic<int****> m_grid{nullptr};
    std::atomic<MapLayout*> m_gridLayout{nullptr};
    std::atomic<int> m_delay{20};
};

// The process-wide manager; null until the effects panel creates it. GUI
// thread only (render workers use the manager their stack is bound to).
EffectSendManager*& g_effectSendManager();

// The output brightness every fixture is scaled by, 0..255 (default 255).
// Read by compose steps on render workers.
void setGlobalOutputBrightness(int value);
int globalOutputBrightness();

// True when text contains at least one non-empty keyword (case-sensitive).
bool containsAnyKeyword(const QString& text, const QStringList& keywords);
