#pragma once

// The colour model behind the preview: two float colour buffers of the
// matrix size that the compose step writes in turn while the views paint
// from the other one, the optional output grid through which the views read
// each fixture's last output from the patch table, and the startup picture
// shown before any layout exists. No OpenGL here, so the model is tested
// without a screen.
//
// A colour buffer is indexed buffer[z][y][3x + c]; -1 in all three
// components marks a cell without a fixture, red 0 with green and blue -1 a
// fixture no frame has written yet, 0..1 the last written colour.
//
// Threads: the compose step (pool thread) calls backColorBuffer and
// swapColorBuffers under renderOutputMutex(); rebuildColorBuffers runs on the
// GUI thread under the same mutex; everything else runs on the GUI thread.
// The write index, the back pointer and the flags the two sides share are
// atomics; the views take the front buffer once per paint and read only it.

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QVector3D>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

class MapLayout;
class QReadWriteLock;

class PreviewColorBuffers
{
public:
    // The unlit grey of fixtures whose colour is exactly black.
    static constexpr int kUnlitGrey = 35;
    static constexpr float kUnlitGreyF = 35.0f / 255.0f;
    // Layers of the startup picture.
    static constexpr int kStartupDepth = 5;

    // Builds the startup picture from icon (5 layers of the icon's pixels);
    // a null icon gives an empty one.
    explicit PreviewColorBuffers(const QImage& icon);
    ~PreviewColorBuffers();
    PreviewColorBuffers(const PreviewColorBuffers&) = delete;
    PreviewColorBuffers& operator=(const PreviewColorBuffers&) = delete;

    // --- buffer operations ---
    float*** backColorBuffer();
    void swapColorBuffers();
    // Rows 1..universeCount of the patch table (at most 1024) whose universe
    // holds fixtures are marked. Null without table or layout.
    float*** rebuildColorBuffers(const QVector3D& size, int*** patchTable, int universeCount, MapLayout* layout);
    void setOutputGrid(int**** grid, int x, int y, int z);
    void resetColorsToBlack();
    void detachColorBuffers();

    // --- state the views read ---
    int X() const { return m_x.load(); }
    int Y() const { return m_y.load(); }
    int Z() const { return m_z.load(); }
    int writeIndex() const { return m_writeIndex.load(); }
    bool startupMode() const { return m_startupMode.load(); }
    bool showBlack() const { return m_showBlack.load(); }
    bool hasPair() const { return m_pairView[0].load() != nullptr; }
    bool hasOutputGrid() const { return m_grid != nullptr; }
    int**** outputGrid() const { return m_grid; }
    int busy() const { return m_busy.load(); }
    // The size the views draw: the startup picture's in startup mode.
    void viewSize(int* x, int* y, int* z) const;
    // The buffer the views paint (the back pointer while no pair exists).
    float*** frontBuffer() const;
    // Whether the back buffer exists (the 2-D view also needs it or a grid).
    bool hasBackBuffer() const { return m_back.load() != nullptr; }

    std::atomic<bool> geometryDirty{true};
    std::atomic<bool> coloursDirty{true};
    std::atomic<bool> repaintPending{false};

    // Lookups of both views; indexes at least 0. front is the buffer taken
    // at the start of the paint. Grid reads need the patch lock (patchLock()).
    bool isLampCell(int z, int y, int x) const;
    QColor cellColor(int z, int y, int x, float*** front) const;
    void cellColor3D(int z, int y, int x, float*** front, float* rgb) const;
    // The lock that guards the slots the grid points at (null: none known).
    QReadWriteLock* patchLock() const;

private:
    struct Buffer
    {
        Buffer(int x, int y, int z);
        std::vector<float> data;
        std::vector<float*> rows;
        std::vector<float**> planes;
        float*** ptr() { return planes.data(); }
        void fill(float v) { std::fill(data.begin(), data.end(), v); }
    };
    Buffer* bufferOf(float*** p) const;
    void markFixtures(Buffer* b, int*** table, int universeCount, MapLayout* layout);
    static void blackenFixtures(Buffer* b);

    std::unique_ptr<Buffer> m_pair[2];
    // What the views read of the pair: the compose thread may adopt the
    // startup copy as buffer 0 while the GUI thread paints.
    std::atomic<Buffer*> m_pairView[2] = {{nullptr}, {nullptr}};
    void publishPair()
    {
        m_pairView[0] = m_pair[0].get();
        m_pairView[1] = m_pair[1].get();
    }
    std::unique_ptr<Buffer> m_single; // the startup copy until adopted
    std::unique_ptr<Buffer> m_startup;
    std::vector<std::unique_ptr<Buffer>> m_detached; // writers may still hold them
    std::atomic<Buffer*> m_back{nullptr};
    std::atomic<int> m_writeIndex{0};
    std::atomic<int> m_x{0};
    std::atomic<int> m_y{0};
    std::atomic<int> m_z{0};
    int m_startupX = 0;
    int m_startupY = 0;
    int m_startupZ = 0;
    std::atomic<bool> m_startupMode{true};
    std::atomic<bool> m_showBlack{false};
    std::atomic<int> m_busy{0};
    int**** m_grid = nullptr;
    int m_gridX = 0;
    int m_gridY = 0;
    int m_gridZ = 0;
    QPointer<MapLayout> m_layout;
};
