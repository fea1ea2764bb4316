#pragma once

// The preview of the pixel map: every fixture cell of the matrix as a small
// shaded cube in a rotatable 3-D view (instanced drawing), or as coloured
// squares in a 2-D view with the layers side by side. Colours come from the
// colour model (PreviewColorBuffers): the compose step's buffers, the output
// grid or the startup picture. Needs a compatibility-profile context (quads).

#include "PreviewColorBuffers.h"
#include "RenderOutput.h"

#include <QImage>
#include <QMatrix4x4>
#include <QOpenGLBuffer>
#include <QOpenGLExtraFunctions>
#include <QOpenGLVertexArrayObject>
#include <QOpenGLWidget>
#include <QRectF>
#include <QVector>

#include <array>

class QAction;
class QMenu;
class QOpenGLShaderProgram;
class QSurfaceFormat;

class CL_ShowWindow : public QOpenGLWidget, protected QOpenGLExtraFunctions, public MapRenderPreview
{
    Q_OBJECT
public:
    explicit CL_ShowWindow(QWidget* parent = nullptr);
    ~CL_ShowWindow() override;

    // The surface format the application sets as default before it is
    // built: OpenGL 3.3 compatibility profile with a depth buffer.
    static QSurfaceFormat surfaceFormat();
    // The shader sources, as compiled.
    static const char* vertexShaderSource();
    static const char* fragmentShaderSource();
    // The edges drawn around unlit fixtures' cubes.
    static const char* edgeVertexShaderSource();
    static const char* edgeFragmentShaderSource();

    // --- the colour model (MapRenderPreview) ---
    void setOutputGrid(int**** grid, float x, float y, float z) override;
    void releaseOutputGrid(int**** grid) override;
    float*** rebuildColorBuffers(const QVector3D& size, int*** table, int rows, MapLayout* layout) override;
    float*** backColorBuffer() override;
    QVector3D colorBufferSize() override;
    void swapColorBuffers() override;
    void requestRepaint() override { emit paintSig(); }
    void resetColorsToBlack() override;
    void detachColorBuffers();
    PreviewColorBuffers& colours() { return m_colours; }

    // --- view operations ---
    void setPreviewActive(bool on) override;
    bool previewActive() const { return m_active; }
    void switchTo3DView();
    void switchTo2DView();
    bool is2DView() const { return m_viewMode == 1; }
    void pan2DView(double dx, double dy);
    // Fits both views to the map's fixtures again and forgets the user's
    // own zoom and pan (double click, the menu's Reset View).
    void resetView();
    // Whether the user zoomed or panned since the last fit: then a resize
    // or a rebuild of the same map keeps what they chose.
    bool userMovedView() const { return m_userView; }

    // --- view state (read by tests and the benchmark) ---
    int xRotation() const { return m_xRot; }
    int yRotation() const { return m_yRot; }
    int zRotation() const { return m_zRot; }
    float cameraDistance() const { return m_camDistance; }
    float farthestDistance() const { return m_farDistance; }
    float nearestDistance() const { return m_nearDistance; }
    float zoom2D() const { return m_zoom; }
    // Where the middle of the fixtures sits from the view's middle, in pixels.
    QPointF pan2D() const { return QPointF(m_panX, m_panY); }
    int instanceCount() const { return m_instanceCount; }
    const QVector<float>& instanceData() const { return m_instanceData; }
    const QVector<float>& cubeVertices() const { return m_cube; }
    QMenu* viewMenu() const { return m_menu; }
    bool repaintPending() const { return m_colours.repaintPending.load(); }
    // The 2-D content size in cell units, the part of it the fixtures take
    // (the whole content while there is none), and the zoom bounds.
    QSizeF contentSize2D() const;
    QRectF lampRect2D();
    float fitZoom2D();
    float minZoom2D();
    // Whether the last 2-D paint drew the cached image (else cells).
    bool last2DPaintUsedImage() const { return m_lastPaintImage; }
    // Visits indexes 0..size-1 from the middle outwards.
    static QVector<int> centreOutOrder(int size);
    // Paints once into the widget's framebuffer and waits for the GPU; and
    // the per-paint colour refresh with its upload alone (benchmarks; the
    // widget must have been shown).
    void paintNow();
    void refreshColoursAndUpload();
    // Rebuilds the list of drawn cells now (no context needed).
    void rebuildInstances();
    void refreshInstanceColors();

signals:
    void paintSig();

public slots:
    void setXRotation(int angle);
    void setYRotation(int angle);
    void setZRotation(int angle);
    void cleanup();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintGL() override;

private:
    void setCubeHalfSize(float half);
    void buildContextMenu();
    void retranslateMenu();
    // The box of the cells that hold fixtures (all cells while none does),
    // scanned again when the map or its patch changed.
    struct LampBounds
    {
        int x0 = 0, y0 = 0, z0 = 0, x1 = -1, y1 = -1, z1 = -1;
        bool operator==(const LampBounds& o) const
        {
            return x0 == o.x0 && y0 == o.y0 && z0 == o.z0 && x1 == o.x1 && y1 == o.y1 && z1 == o.z1;
        }
    };
    const LampBounds& lampBounds();
    bool boundsCurrent() const;
    void forgetLampBounds() { m_boundsKnown = false; }
    // Both views fitted to the fixtures unless the user chose a view of
    // their own; a map whose fixtures moved is fitted regardless.
    void followMap();
    void fitCameraDistance();
    void applyCameraDistance();
    void clampPan2D();
    void fitZoom();
    void requestDeferredRepaint();
    void uploadInstances();
    void bindInstanceAttributes();
    void paint2D();
    void rebuild2DImage(float*** front);
    static int normaliseAngle(int angle);
    // Stores a normalised angle and repaints when it changed.
    void storeRotation(int* stored, int angle);

    PreviewColorBuffers m_colours;

    QVector<float> m_cube;
    float m_halfSize = 0.05f;
    int m_xRot = 2880;
    int m_yRot = 0;
    int m_zRot = 0;
    float m_camDistance = -20.0f;
    float m_nearDistance = -2.0f;
    float m_farDistance = -500.0f;
    float m_spacing = 0.15f;
    int m_viewMode = 0;
    double m_panX = 0.0;
    double m_panY = 0.0;
    float m_zoom = 1.0f;
    bool m_userView = false;
    LampBounds m_bounds;
    bool m_boundsKnown = false;
    bool m_boundsStartup = true;
    int m_boundsX = 0, m_boundsY = 0, m_boundsZ = 0; // the map size they were scanned in
    QVector3D m_lampCentre3D;
    QPoint m_lastPos;
    bool m_fastZoom = false;
    QAction* m_action3D = nullptr;
    QAction* m_action2D = nullptr;
    QAction* m_actionReset = nullptr;
    QMenu* m_menu = nullptr;

    QOpenGLVertexArrayObject m_vao;
    QOpenGLBuffer m_cubeBuffer;
    QOpenGLShaderProgram* m_program = nullptr;
    int m_projLoc = -1;
    int m_viewWorldLoc = -1;
    QMatrix4x4 m_proj;
    QMatrix4x4 m_camera;
    QMatrix4x4 m_world;
    QOpenGLBuffer m_instanceBuffer;
    QOpenGLBuffer m_indexBuffer; // triangle indices where quads are missing
    QOpenGLShaderProgram* m_edgeProgram = nullptr;
    int m_edgeProjLoc = -1;
    int m_edgeViewWorldLoc = -1;
    QOpenGLBuffer m_edgeBuffer{QOpenGLBuffer::IndexBuffer};
    int m_unlitCount = 0; // fixtures drawn unlit at the last colour refresh
    bool m_quads = true;
    bool m_instanceBufferCreated = false;
    bool m_instanceAttribsBound = false;
    int m_instanceCount = 0;
    int m_allocatedBytes = 0;
    QVector<float> m_instanceData;
    QVector<std::array<int, 3>> m_instanceCells;
    QImage m_image2D;
    int m_imageZ = 0;
    int m_imageY = 0;
    int m_imageX = 0;
    bool m_active = true;
    bool m_firstShowDone = false;
    bool m_lastPaintImage = false;
};
