#pragma once

#include "IEffect.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QRandomGenerator64>
#include <QRunnable>
#include <QVector>

#include <atomic>
#include <mutex>

class CSliderSpinbox;
class QCheckBox;
class QLabel;
class QPainter;
class QSpinBox;

// Coloured streaks falling down the matrix. A worker on the global pool draws
// simulation steps into a ring of three images; the frame step samples the
// oldest ready image onto the lamps.
class SnowDropEffect : public QObject, public IRender, public QRunnable
{
public:
    SnowDropEffect();
    ~SnowDropEffect() override;

    bool RenderFrame() override;
    void StopPause(int) override;
    void StartContinue(int) override;
    bool isActive() override;
    IEffect* cloneNewObj() override;
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    QString* WriteSettingOut(QXmlStreamWriter* writer) override;
    void setTmpShape(int*** buffer, int x, int y, int z) override;
    QPixmap coverPixmap() override;
    QString effectTitle() override;
    void freeMyObject() override;
    void AnimateReset() override;
    void designerUi() override;
    void setSpeed(double value) override;
    double cSpeed() override;

    void run() override;

    // The point-count rule. Only records the wish: the worker applies it at
    // the start of its next step, so no frame ever walks a list that changes.
    void setPointCount(int n);
    void setDriftStep(double v);
    void setDensity(int v);
    void setTrailLength(int v);
    void setRepeatMode(bool repeat);
    void setBackgroundClear(bool clear);

    double driftStep() const { return m_drift.load(); }
    int density() const { return m_density.load(); }
    int trailLength() const { return m_trail.load(); }
    int pointCount() const { return m_requestedCount.load(); }
    bool repeatWanted() const { return m_repeatWanted.load(); }
    bool backgroundClear() const { return m_bgClear.load(); }
    // Points the worker holds and draws (for tests; worker-owned otherwise).
    int livePointCount() const { return m_liveCount.load(); }
    int drawnPointCount() const { return m_drawCount.load(); }
    bool workerIdle() const { return m_workerIndex.load() == -1; }

    // Seeds the effect's own random generator (tests).
    void setRandomSeed(quint64 seed);

private:
    struct SnowPoint
    {
        double x = 0.0;
        double y = 0.0;
        double rx = 0.0;
        double ry = 0.0;
        double xStep = 0.0;
        double yStep = 0.0;
        QColor colour;
        int level = 0;
        bool started = false;
    };

    void startWorker(int slot);
    void spawnPoint(int index);
    void drawStep(int slot);
    void rebuildImages(int current);
    void releaseImages();
    void retranslate();
    void giveUp();

    // Frame ring: images are touched by the worker only in state 1 and by the
    // frame step only in state 2; the rebuild excludes sampling via m_imageMutex.
    QImage* m_images[3] = {nullptr, nullptr, nullptr};
    QPainter* m_painters[3] = {nullptr, nullptr, nullptr};
    std::atomic<int> m_slotState[3];
    std::atomic<int> m_writeIndex{0};
    std::atomic<int> m_readIndex{0};
    std::mutex m_imageMutex;

    std::atomic<int> m_x{0};
    std::atomic<int> m_y{0};
    std::atomic<int> m_z{0};
    std::atomic<int> m_canvasWidth{10};
    std::atomic<int> m_imageWidth{0};   // width of the images now in the ring
    std::atomic<int> m_repeatMode{0};   // mode the images are drawn in

    // Worker-owned simulation state.
    QVector<SnowPoint> m_points;
    bool m_havePoints = false;
    int m_frameCounter = 0;
    QRandomGenerator64 m_random;
    double m_appliedFall = 0.5;

    // Settings and requests (set from the GUI thread).
    std::atomic<double> m_fall{0.5};
    std::atomic<double> m_drift{0.0};
    std::atomic<int> m_density{100};
    std::atomic<int> m_trail{1};
    std::atomic<int> m_requestedCount{30};
    std::atomic<bool> m_repeatWanted{false};
    std::atomic<bool> m_bgClear{true};
    std::atomic<int> m_modeRequest{0};
    std::atomic<bool> m_sizeRequest{false};
    std::atomic<bool> m_rebuildRequest{true};
    std::atomic<bool> m_resetRequest{false};
    std::atomic<bool> m_drawing{false};
    std::atomic<bool> m_running{true};
    std::atomic<int> m_workerIndex{-1};
    std::atomic<int> m_liveCount{0};
    std::atomic<int> m_drawCount{0};

    CSliderSpinbox* m_increment = nullptr;
    CSliderSpinbox* m_offset = nullptr;
    QSpinBox* m_densityBox = nullptr;
    QSpinBox* m_quantityBox = nullptr;
    QSpinBox* m_lengthBox = nullptr;
    QCheckBox* m_repeatBox = nullptr;
    QCheckBox* m_bgClearBox = nullptr;
    QLabel* m_labels[7] = {};
};
