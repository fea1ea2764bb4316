#pragma once

// The preview benchmark: grows cube layouts of one-pixel RGB fixtures (4, 8,
// 12, … lamps per edge), runs one light layer on them at full speed and
// counts the frames the layer engine finishes in 2.5 s; the run ends at the
// first size below 30 FPS. The user's layout and layer stacks are written to
// a snapshot folder first and put back on confirmation.
//
// The work is spread over three source files: the run
// (PreviewBenchmarkRunner.cpp), the snapshot and restore
// (PreviewBenchmarkSnapshot.cpp) and the cube layouts with the layout
// self-test (PreviewBenchmarkLayout.cpp). GUI thread only.

#include <QJsonArray>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>

class CL_ShowWindow;
class EffectSendManager;
class Effectsform;
class IEffect;
class MapLayout;
class MapRender;
class QTimer;
class UdpSendThread;

enum class PreviewBenchmarkPhase : int {
    Idle = 0,
    Configuring = 1,
    StepAnnounced = 2,
    WarmUp = 3,
    Sampling = 4,
    Evaluating = 5,
    Finished = 6,
};

// One row of the benchmark log.
struct PreviewBenchmarkLogRow
{
    bool passed = false; // the step reached 30 FPS
    int cubeSide = 0;
    int pixelCount = 0; // cubeSide³
    double fps = 0;     // 0 when the step failed before it was measured
    QString text;
};

// The outcome of a run.
struct PreviewBenchmarkResult
{
    bool success = false;
    bool cancelled = false; // ended by stop()
    int maxPixels = 0;
    int maxCubeSide = 0;
    QJsonArray details; // always empty
    QString summary;
};

Q_DECLARE_METATYPE(PreviewBenchmarkLogRow)
Q_DECLARE_METATYPE(PreviewBenchmarkResult)

// A lamp item's stored X or Y as a cell index: a whole number is a cell, any
// other value a scene coordinate (10 units per cell, 2.75 inside it).
int lampCellFromItemCoordinate(const QVariant& value);

// Largest cube side of a run: 52³ = 140,608 lamps is the last cube that fits
// the 1024 universes of 170 RGB lamps (174,080).
constexpr int kPreviewBenchmarkMaxSide = 52;
// The step sides of a run: 4, 8, … up to the largest side, which the variable
// "REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_MAX_SIDE" may lower (an integer in
// C notation, raised to at least 4, cut to kPreviewBenchmarkMaxSide).
QVector<int> previewBenchmarkSteps(const QByteArray& maxSideVariable);

// What the memory test reads; false when the status cannot be read.
struct PreviewBenchmarkMemory
{
    qint64 availableVirtual = 0;
    qint64 availablePhysical = 0;
};
// Linux: physical = MemAvailable; virtual = the address-space limit minus
// VmSize when a limit is set, else MemAvailable + SwapFree.
bool readPreviewBenchmarkMemory(PreviewBenchmarkMemory* out);

class PreviewBenchmarkRunner : public QObject
{
    Q_OBJECT
public:
    PreviewBenchmarkRunner(MapLayout* layout, Effectsform* effects, EffectSendManager* sendManager,
        CL_ShowWindow* preview, UdpSendThread* frameSender, QObject* parent = nullptr);
    ~PreviewBenchmarkRunner() override;

    bool isRunning() const { return m_running; }
    bool isRestorePending() const { return m_restorePending; }
    PreviewBenchmarkPhase phase() const { return m_phase; }
    int cubeSide() const { return m_cubeSide; }
    int nextUniverse() const { return m_nextUniverse; }
    int nextChannel() const { return m_nextChannel; }
    MapRender* benchmarkStack() const;
    QString snapshotFolder() const { return m_snapshotFolder; }

    // Tests: the memory status (default readPreviewBenchmarkMemory) and the
    // clock of the sampling window (default the system clock, ms since epoch).
    std::function<bool(PreviewBenchmarkMemory*)> memoryProbe;
    std::function<qint64()> clockMs;
    // The FPS rule of a step: frames × 1000 ÷ max(1, elapsed ms) ≥ 30.
    static double stepFps(int frames, qint64 elapsedMs);
    static bool stepPasses(double fps) { return fps >= 30.0; }

    // Cube layouts (also used by the self-test and the benchmarks).
    bool prepareLayoutFixture();
    bool growCubeLayoutTo(int side);
    bool placeFixtureBlock(int startX, int startY, int startZ, int countX, int countY, int countZ);
    bool growCubeShell(int fromSide, int toSide);
    bool regrowCube(int side);
    int countLampsInCube() const;
    void advanceNextAddress();

    // Snapshot and restore.
    bool saveUserSnapshot();
    void stopAllLayerStacks();
    bool restoreUserSnapshot();
    static bool writeLayerStackFile(MapRender* stack, const QString& path);
    static bool readLayerStackFile(MapRender* stack, const QString& path);

    // Whether the memory allows a step of that side (reason: the log text).
    bool hasMemoryForStep(int side, QString* reason);

public slots:
    void start(bool includeUdp);
    void stop();
    void confirmAndRestore();
    bool runLayoutGrowthSelfTest(QString* errorMessage = nullptr);

signals:
    void logRowAdded(PreviewBenchmarkLogRow row);
    void currentStepChanged(int cubeSide, int pixelCount, QString statusMessage);
    void progressChanged(int completedSteps, int totalSteps);
    void hudUpdate(QString left, QString center, QString right);
    void summaryChanged(QString text);
    void finished(PreviewBenchmarkResult result);

private slots:
    void onRendEnd();
    void onSampleTick();

private:
    void buildStepSchedule();
    void beginStep(int side);
    void runStep(int side);
    void startSampling();
    void updateLiveFps();
    void evaluateStep();
    void nextStep();
    void emitLogRow(bool passed, int side, int pixels, double fps, const QString& text);
    void finish(bool success, bool cancelled);
    void restoreOutputState();
    bool prepareLoadStack();
    bool addLoadLayer();
    void removeAllLamps(int settleMs);
    void emitRefusal(const QString& summary);
    qint64 now() const;
    // The runner's own output suspensions: the reset at the end of a run
    // closes exactly these, never one another part of the program opened.
    void openSuspension();
    void closeSuspension();
    bool snapshotReadable(QString* failure) const;

    MapLayout* m_layout = nullptr;
    Effectsform* m_effects = nullptr;
    EffectSendManager* m_sendManager = nullptr;
    CL_ShowWindow* m_preview = nullptr;
    UdpSendThread* m_frameSender = nullptr;
    QPointer<MapRender> m_benchmarkStack;
    IEffect* m_loadLayer = nullptr;
    bool m_running = false;
    bool m_includeUdp = true;
    PreviewBenchmarkPhase m_phase = PreviewBenchmarkPhase::Idle;
    int m_savedDelay = 20;
    int m_savedRunState = 1;
    QVector<int> m_steps;
    int m_stepIndex = 0;
    int m_totalSteps = 0;
    int m_completedSteps = 0;
    int m_stepSide = 0;
    int m_frameCount = 0;
    qint64 m_sampleStart = 0;
    double m_liveFps = 0;
    int m_maxCubeSide = 0;
    int m_maxPixels = 0;
    QMetaObject::Connection m_rendEndConnection;
    QTimer* m_sampleTimer = nullptr;
    bool m_fixtureReady = false;
    bool m_loadLayerAdded = false;
    int m_cubeSide = 0;
    int m_nextUniverse = 1;
    int m_nextChannel = 1;
    bool m_savedAllowOverlap = false;
    bool m_memoryStop = false;
    QString m_memoryMessage;
    bool m_snapshotPending = false;
    bool m_restorePending = false;
    bool m_activeStackSaved = false;
    bool m_presetSaved = false; // the snapshot holds a preset stack file
    QString m_snapshotFolder;
    QString m_layoutFile;
    QString m_patchFile;
    QString m_presetFile;
    QString m_activeFile;
    QPointer<MapRender> m_savedActiveStack;
    int m_ownSuspensions = 0;
};
