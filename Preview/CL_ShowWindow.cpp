#include "CL_ShowWindow.h"

#include "PatchLock.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <memory>

#ifndef GL_QUADS
#define GL_QUADS 0x0007
#endif

namespace cl_show_window_detail {

// The cube: six faces of four vertices, each counter-clockwise seen from
// outside, at half-size 0.05 before rescaling.
const float kCubeTemplate[72] = {
    0.05f,  0.05f,  0.05f,  0.05f,  -0.05f, 0.05f,  0.05f,  -0.05f, -0.05f, 0.05f,  0.05f,  -0.05f, // +X
    -0.05f, 0.05f,  -0.05f, -0.05f, -0.05f, -0.05f, -0.05f, -0.05f, 0.05f,  -0.05f, 0.05f,  0.05f,  // -X
    -0.05f, 0.05f,  -0.05f, -0.05f, 0.05f,  0.05f,  0.05f,  0.05f,  0.05f,  0.05f,  0.05f,  -0.05f, // +Y
    0.05f,  -0.05f, -0.05f, 0.05f,  -0.05f, 0.05f,  -0.05f, -0.05f, 0.05f,  -0.05f, -0.05f, -0.05f, // -Y
    -0.05f, 0.05f,  0.05f,  -0.05f, -0.05f, 0.05f,  0.05f,  -0.05f, 0.05f,  0.05f,  0.05f,  0.05f,  // +Z
    0.05f,  0.05f,  -0.05f, 0.05f,  -0.05f, -0.05f, -0.05f, -0.05f, -0.05f, -0.05f, 0.05f,  -0.05f, // -Z
};

constexpr float kWantedHalfSize = 0.032f;
constexpr float kMaxZoom2D = 80.0f;
constexpr float kCell2D = 14.0f;
constexpr float kLayerGap2D = 18.0f;
constexpr int kImageModeCells = 4999;
// The share of the 3-D view's height or width the fixtures take when fitted.
constexpr float kFill3D = 0.9f;
// The camera's vertical field of view, in degrees.
constexpr float kFieldOfView = 45.0f;
// The farthest the camera goes: inside the far plane.
constexpr float kFarthest = 900.0f;

const char kVertexShader[] =
    "#version 330 core\n"
    "layout(location = 0) in vec3 vertex;\n"
    "layout(location = 1) in vec3 instanceOffset;\n"
    "layout(location = 2) in vec3 instanceColor;\n"
    "uniform mat4 projMatrix;\n"
    "uniform mat4 viewWorldMatrix;\n"
    "out highp vec3 colorS2;\n"
    "void main() {\n"
    "    colorS2 = instanceColor;\n"
    "    colorS2 -= float(int(gl_VertexID / 8)) * 0.05;\n"
    "    mat4 modelMatrix = mat4(1.0);\n"
    "    modelMatrix[3].xyz = instanceOffset;\n"
    "    gl_Position = projMatrix * viewWorldMatrix * modelMatrix * vec4(vertex, 1.0);\n"
    "}\n";

const char kFragmentShader[] =
    "#version 330 core\n"
    "in highp vec3 colorS2;\n"
    "out vec4 fragColor;\n"
    "void main() {\n"
    "   fragColor = vec4(colorS2, 1.0);\n"
    "}\n";

// The edges of an unlit fixture's cube. Its faces are the unlit grey less
// their shading, nearly black toward the viewer; the edges keep an idle map
// readable. Lit fixtures draw no edge.
const char kEdgeVertexShader[] =
    "#version 330 core\n"
    "layout(location = 0) in vec3 vertex;\n"
    "layout(location = 1) in vec3 instanceOffset;\n"
    "layout(location = 2) in vec3 instanceColor;\n"
    "uniform mat4 projMatrix;\n"
    "uniform mat4 viewWorldMatrix;\n"
    "uniform vec3 unlitColor;\n"
    "flat out int unlit;\n"
    "void main() {\n"
    "    unlit = instanceColor == unlitColor ? 1 : 0;\n"
    "    mat4 modelMatrix = mat4(1.0);\n"
    "    modelMatrix[3].xyz = instanceOffset;\n"
    "    gl_Position = projMatrix * viewWorldMatrix * modelMatrix * vec4(vertex, 1.0);\n"
    "}\n";

const char kEdgeFragmentShader[] =
    "#version 330 core\n"
    "flat in int unlit;\n"
    "uniform vec3 edgeColor;\n"
    "out vec4 fragColor;\n"
    "void main() {\n"
    "    if (unlit == 0)\n"
    "        discard;\n"
    "    fragColor = vec4(edgeColor, 1.0);\n"
    "}\n";

// The edges' grey: plainly lighter than the unlit faces, darker than any
// lit colour worth the name.
constexpr float kUnlitEdgeGrey = 95.0f / 255.0f;

QImage startupIcon()
{
    return QImage(QStringLiteral(":/Image/Revudazede.ico"));
}

} // namespace cl_show_window_detail

CL_ShowWindow::CL_ShowWindow(QWidget* parent)
    : QOpenGLWidget(parent)
    , m_colours(cl_show_window_detail::startupIcon())
    , m_cubeBuffer(QOpenGLBuffer::VertexBuffer)
    , m_instanceBuffer(QOpenGLBuffer::VertexBuffer)
    , m_indexBuffer(QOpenGLBuffer::IndexBuffer)
{
    m_cube.resize(72);
    std::copy(std::begin(cl_show_window_detail::kCubeTemplate), std::end(cl_show_window_detail::kCubeTemplate),
              m_cube.begin());
    if (qAbs(cl_show_window_detail::kWantedHalfSize - m_halfSize) > 0.001f)
        setCubeHalfSize(cl_show_window_detail::kWantedHalfSize);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    buildContextMenu();
    connect(this, &CL_ShowWindow::paintSig, this, [this] {
        if (m_active && !m_colours.repaintPending.load())
            requestDeferredRepaint();
    });
}

CL_ShowWindow::~CL_ShowWindow()
{
    detachFromStacks();
    if (m_program)
        cleanup();
    m_active = false;
}

QSurfaceFormat CL_ShowWindow::surfaceFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    // Without this Qt asks GLX for a forward-compatible context, and Mesa
    // then hands out a core one (no quads).
    format.setOption(QSurfaceFormat::DeprecatedFunctions);
    format.setDepthBufferSize(24);
    return format;
}

const char* CL_ShowWindow::vertexShaderSource()
{
    return cl_show_window_detail::kVertexShader;
}

const char* CL_ShowWindow::fragmentShaderSource()
{
    return cl_show_window_detail::kFragmentShader;
}

const char* CL_ShowWindow::edgeVertexShaderSource()
{
    return cl_show_window_detail::kEdgeVertexShader;
}

const char* CL_ShowWindow::edgeFragmentShaderSource()
{
    return cl_show_window_detail::kEdgeFragmentShader;
}

void CL_ShowWindow::setCubeHalfSize(float half)
{
    m_halfSize = half <= 0.0f ? 0.01f : half;
    for (float& v : m_cube)
        v = v >= 0.0f ? m_halfSize : -m_halfSize;
}

// ---------------------------------------------------------------------------
// Colour model

void CL_ShowWindow::setOutputGrid(int**** grid, float x, float y, float z)
{
    m_colours.setOutputGrid(grid, int(x), int(y), int(z));
    forgetLampBounds();
    followMap();
}

void CL_ShowWindow::releaseOutputGrid(int**** grid)
{
    if (grid && m_colours.outputGrid() == grid) {
        m_colours.setOutputGrid(nullptr, 0, 0, 0);
        forgetLampBounds();
    }
}

float*** CL_ShowWindow::rebuildColorBuffers(const QVector3D& size, int*** table, int rows, MapLayout* layout)
{
    if (!table || !layout)
        return nullptr;
    float*** back = m_colours.rebuildColorBuffers(size, table, rows, layout);
    forgetLampBounds();
    followMap();
    return back;
}

float*** CL_ShowWindow::backColorBuffer()
{
    return m_colours.backColorBuffer();
}

QVector3D CL_ShowWindow::colorBufferSize()
{
    return QVector3D(float(m_colours.X()), float(m_colours.Y()), float(m_colours.Z()));
}

void CL_ShowWindow::swapColorBuffers()
{
    m_colours.swapColorBuffers();
}

void CL_ShowWindow::resetColorsToBlack()
{
    {
        // No compose step may write while every fixture turns black.
        QMutexLocker lock(&renderOutputMutex());
        m_colours.resetColorsToBlack();
    }
    if (m_active && !m_colours.repaintPending.load())
        requestDeferredRepaint();
}

void CL_ShowWindow::detachColorBuffers()
{
    QMutexLocker lock(&renderOutputMutex());
    m_colours.detachColorBuffers();
    forgetLampBounds();
}

// ---------------------------------------------------------------------------
// View operations

void CL_ShowWindow::setPreviewActive(bool on)
{
    const bool wasOn = m_active;
    m_active = on;
    if (on && !wasOn)
        update();
}

void CL_ShowWindow::switchTo3DView()
{
    m_viewMode = 0;
    if (m_action3D)
        m_action3D->setChecked(true);
    if (m_action2D)
        m_action2D->setChecked(false);
    update();
}

void CL_ShowWindow::switchTo2DView()
{
    m_viewMode = 1;
    if (m_action3D)
        m_action3D->setChecked(false);
    if (m_action2D)
        m_action2D->setChecked(true);
    m_userView = false;
    followMap();
    m_colours.coloursDirty = true;
    update();
}

void CL_ShowWindow::pan2DView(double dx, double dy)
{
    if (m_viewMode != 1)
        return;
    m_panX += dx;
    m_panY += dy;
    m_userView = true;
    clampPan2D();
    if (m_active && !m_colours.repaintPending.load())
        requestDeferredRepaint();
}

void CL_ShowWindow::resetView()
{
    m_xRot = 2880;
    m_yRot = 0;
    m_zRot = 0;
    m_userView = false;
    followMap();
    update();
}

int CL_ShowWindow::normaliseAngle(int angle)
{
    while (angle < 0)
        angle += 360 * 16;
    while (angle > 360 * 16)
        angle -= 360 * 16;
    return angle;
}

void CL_ShowWindow::storeRotation(int* stored, int angle)
{
    angle = normaliseAngle(angle);
    if (angle != *stored) {
        *stored = angle;
        update();
    }
}

void CL_ShowWindow::setXRotation(int angle)
{
    storeRotation(&m_xRot, angle);
}

void CL_ShowWindow::setYRotation(int angle)
{
    storeRotation(&m_yRot, angle);
}

void CL_ShowWindow::setZRotation(int angle)
{
    storeRotation(&m_zRot, angle);
}

const CL_ShowWindow::LampBounds& CL_ShowWindow::lampBounds()
{
    int x, y, z;
    m_colours.viewSize(&x, &y, &z);
    const bool startup = m_colours.startupMode();
    if (boundsCurrent())
        return m_bounds;
    LampBounds b{x, y, z, -1, -1, -1};
    {
        QReadWriteLock* lock = m_colours.hasOutputGrid() ? m_colours.patchLock() : nullptr;
        std::unique_ptr<PatchReadLocker> reading(lock ? new PatchReadLocker(lock) : nullptr);
        for (int k = 0; k < z; ++k)
            for (int j = 0; j < y; ++j)
                for (int i = 0; i < x; ++i) {
                    if (!m_colours.isLampCell(k, j, i))
                        continue;
                    b.x0 = qMin(b.x0, i);
                    b.y0 = qMin(b.y0, j);
                    b.z0 = qMin(b.z0, k);
                    b.x1 = qMax(b.x1, i);
                    b.y1 = qMax(b.y1, j);
                    b.z1 = qMax(b.z1, k);
                }
    }
    if (b.x1 < 0) // no fixture: the whole matrix
        b = LampBounds{0, 0, 0, qMax(x, 1) - 1, qMax(y, 1) - 1, qMax(z, 1) - 1};
    m_bounds = b;
    m_boundsKnown = true;
    m_boundsStartup = startup;
    m_boundsX = x;
    m_boundsY = y;
    m_boundsZ = z;
    return m_bounds;
}

bool CL_ShowWindow::boundsCurrent() const
{
    int x, y, z;
    m_colours.viewSize(&x, &y, &z);
    return m_boundsKnown && m_colours.startupMode() == m_boundsStartup && x == m_boundsX && y == m_boundsY
           && z == m_boundsZ;
}

void CL_ShowWindow::followMap()
{
    const LampBounds before = m_bounds;
    // The user's view belongs to the fixtures it was chosen on.
    if (!(lampBounds() == before))
        m_userView = false;
    fitCameraDistance();
    if (m_userView) {
        m_zoom = qBound(minZoom2D(), m_zoom, cl_show_window_detail::kMaxZoom2D);
    } else {
        fitZoom();
        m_panX = 0.0;
        m_panY = 0.0;
    }
    clampPan2D();
}

void CL_ShowWindow::fitCameraDistance()
{
    using namespace cl_show_window_detail;
    int x, y, z;
    m_colours.viewSize(&x, &y, &z);
    const LampBounds& b = lampBounds();
    // Cells sit at (i - x / 2) * spacing on each axis (rebuildInstances).
    auto centre = [this](int lo, int hi, int n) { return ((lo + hi) / 2.0f - float(n / 2)) * m_spacing; };
    auto half = [this](int lo, int hi) { return (hi - lo) / 2.0f * m_spacing + m_halfSize; };
    m_lampCentre3D = QVector3D(centre(b.x0, b.x1, x), centre(b.y0, b.y1, y), centre(b.z0, b.z1, z));
    const float ex = half(b.x0, b.x1);
    const float ey = half(b.y0, b.y1);
    const float ez = half(b.z0, b.z1);
    // The corners of the box's face toward the camera reach farthest out:
    // they land inside the fill share of the view at its default angle.
    const float tanV = std::tan(qDegreesToRadians(kFieldOfView / 2.0f)) * kFill3D;
    const float aspect = float(qMax(width(), 1)) / float(qMax(height(), 1));
    const float d = qMin(ez + std::max(ex / (tanV * aspect), ey / tanV), kFarthest);
    const float fit = -d;
    // The user may come closer (to 0.35 from the middle, or the fit where
    // that is nearer still) and step back to four times the fit.
    m_nearDistance = qMax(-0.35f, fit);
    m_farDistance = qMin(fit, qMax(4.0f * fit, -kFarthest));
    if (!m_userView)
        m_camDistance = fit;
    applyCameraDistance();
}

void CL_ShowWindow::applyCameraDistance()
{
    m_camDistance = qBound(m_farDistance, m_camDistance, m_nearDistance);
    m_camera.setToIdentity();
    m_camera.translate(0.0f, 0.0f, m_camDistance);
}

QSizeF CL_ShowWindow::contentSize2D() const
{
    int x, y, z;
    m_colours.viewSize(&x, &y, &z);
    if (x <= 0 || y <= 0 || z <= 0)
        return QSizeF(-1, -1);
    const float cw = float(z - 1) * cl_show_window_detail::kLayerGap2D + float(z) * float(x) * cl_show_window_detail::kCell2D;
    const float ch = float(y) * cl_show_window_detail::kCell2D;
    return QSizeF(cw, ch);
}

QRectF CL_ShowWindow::lampRect2D()
{
    using namespace cl_show_window_detail;
    int x, y, z;
    m_colours.viewSize(&x, &y, &z);
    if (x <= 0 || y <= 0 || z <= 0)
        return QRectF();
    const LampBounds& b = lampBounds();
    // Layers lie side by side, each x cells and a gap wide.
    const double layer = kLayerGap2D + double(x) * kCell2D;
    const double left = b.z0 * layer + b.x0 * double(kCell2D);
    const double right = b.z1 * layer + (b.x1 + 1) * double(kCell2D);
    return QRectF(left, b.y0 * double(kCell2D), right - left, (b.y1 - b.y0 + 1) * double(kCell2D));
}

float CL_ShowWindow::fitZoom2D()
{
    const QRectF c = lampRect2D();
    if (c.width() <= 0 || c.height() <= 0)
        return 0.01f;
    const float zx = float(qMax(width() - 32, 1)) / float(c.width());
    const float zy = float(qMax(height() - 32, 1)) / float(c.height());
    return qMax(qMin(zx, zy), 0.00001f);
}

float CL_ShowWindow::minZoom2D()
{
    return qBound(0.0001f, fitZoom2D() / 4.0f, 1.0f);
}

void CL_ShowWindow::fitZoom()
{
    m_zoom = qMax(qMin(fitZoom2D(), cl_show_window_detail::kMaxZoom2D), minZoom2D());
}

// The pan keeps the fixtures' middle within reach: it may leave the view
// only as far as the fixtures reach past it.
void CL_ShowWindow::clampPan2D()
{
    const QRectF c = lampRect2D();
    if (c.width() <= 0 || c.height() <= 0) {
        m_panX = m_panY = 0.0;
        return;
    }
    auto clampAxis = [this](double pan, int widget, double content) {
        double a = widget - 32;
        double half = a / 2.0;
        if (a <= 1) {
            a = 1;
            half = 0.5;
        }
        const double limit = qMax((double(m_zoom) * content - a) / 2.0, half);
        return qBound(-limit, pan, limit);
    };
    m_panX = clampAxis(m_panX, width(), c.width());
    m_panY = clampAxis(m_panY, height(), c.height());
}

void CL_ShowWindow::requestDeferredRepaint()
{
    m_colours.repaintPending = true;
    QTimer::singleShot(0, this, [this] {
        m_colours.repaintPending = false;
        if (m_active)
            update();
    });
}

// ---------------------------------------------------------------------------
// Menu and input

void CL_ShowWindow::buildContextMenu()
{
    m_menu = new QMenu(this);
    m_action3D = m_menu->addAction(QString());
    m_action3D->setCheckable(true);
    m_action3D->setChecked(true);
    m_action2D = m_menu->addAction(QString());
    m_action2D->setCheckable(true);
    m_menu->addSeparator();
    m_actionReset = m_menu->addAction(QString());
    connect(m_action3D, &QAction::triggered, this, [this] { switchTo3DView(); });
    connect(m_action2D, &QAction::triggered, this, [this] { switchTo2DView(); });
    connect(m_actionReset, &QAction::triggered, this, [this] { resetView(); });
    retranslateMenu();
}

void CL_ShowWindow::retranslateMenu()
{
    m_action3D->setText(tr("3D 模式"));
    m_action2D->setText(tr("2D 模式"));
    m_actionReset->setText(tr("恢复默认查看"));
}

void CL_ShowWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateMenu();
    QOpenGLWidget::changeEvent(event);
}

void CL_ShowWindow::mousePressEvent(QMouseEvent* event)
{
    if (!m_active)
        return;
    m_lastPos = event->localPos().toPoint();
    m_fastZoom = event->buttons() & Qt::MiddleButton;
}

void CL_ShowWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_active)
        return;
    const QPoint pos = event->localPos().toPoint();
    const int dx = pos.x() - m_lastPos.x();
    const int dy = pos.y() - m_lastPos.y();
    if (event->buttons() & Qt::LeftButton) {
        if (m_viewMode == 1) {
            m_panX += dx;
            m_panY += dy;
            m_userView = true;
            clampPan2D();
            if (!m_colours.repaintPending.load())
                requestDeferredRepaint();
        } else {
            setXRotation(m_xRot - 8 * dy);
            setYRotation(m_yRot + 8 * dx);
        }
    }
    m_lastPos = pos;
}

void CL_ShowWindow::wheelEvent(QWheelEvent* event)
{
    if (!m_active)
        return;
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    // The step is the view's: left unaccepted it would also reach the
    // scrolled column around the preview and move it.
    event->accept();
    m_userView = true;
    if (m_viewMode == 0) {
        float factor = m_fastZoom ? 3.24f : 1.8f;
        if (delta > 0)
            factor = 1.0f / factor;
        m_camDistance *= factor;
        applyCameraDistance();
        update();
        return;
    }
    const float step = delta > 0 ? 1.8f : 0.5555556f;
    const float oldZoom = m_zoom;
    const float newZoom = qMax(qMin(m_zoom * step, cl_show_window_detail::kMaxZoom2D), minZoom2D());
    const QPointF at = event->position();
    const double ex = at.x() - width() / 2.0;
    const double ey = at.y() - height() / 2.0;
    m_panX = ex - (ex - m_panX) * double(newZoom) / double(oldZoom);
    m_panY = ey - (ey - m_panY) * double(newZoom) / double(oldZoom);
    m_zoom = newZoom;
    clampPan2D();
    if (!m_colours.repaintPending.load())
        requestDeferredRepaint();
}

void CL_ShowWindow::mouseDoubleClickEvent(QMouseEvent*)
{
    if (m_active)
        resetView();
}

void CL_ShowWindow::contextMenuEvent(QContextMenuEvent* event)
{
    m_menu->exec(event->globalPos());
}

void CL_ShowWindow::showEvent(QShowEvent* event)
{
    QOpenGLWidget::showEvent(event);
    if (!m_firstShowDone && width() >= 2 && height() >= 2) {
        m_firstShowDone = true;
        resetView();
    }
}

// ---------------------------------------------------------------------------
// OpenGL

void CL_ShowWindow::initializeGL()
{
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &CL_ShowWindow::cleanup, Qt::UniqueConnection);
    initializeOpenGLFunctions();
    glClearColor(0, 0, 0, 0);
    m_program = new QOpenGLShaderProgram;
    if (!m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertexShaderSource())
        || !m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragmentShaderSource()))
        qWarning().noquote() << "[preview] shader compile failed:" << m_program->log();
    m_program->bindAttributeLocation("vertex", 0);
    if (!m_program->link())
        qWarning().noquote() << "[preview] shader link failed:" << m_program->log();
    m_program->bind();
    m_projLoc = m_program->uniformLocation("projMatrix");
    m_viewWorldLoc = m_program->uniformLocation("viewWorldMatrix");
    m_vao.create();
    QOpenGLVertexArrayObject::Binder vaoBinder(&m_vao);
    m_cubeBuffer.create();
    m_cubeBuffer.bind();
    m_cubeBuffer.allocate(m_cube.constData(), int(m_cube.size() * int(sizeof(float))));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
    m_cubeBuffer.release();
    // Quads exist only in a compatibility context; elsewhere each face is
    // drawn as two triangles of the same four vertices (gl_VertexID, and so
    // the face shading, stays the same).
    m_quads = context()->format().profile() == QSurfaceFormat::CompatibilityProfile;
    if (!m_quads) {
        GLushort indices[36];
        for (int f = 0; f < 6; ++f) {
            const GLushort b = GLushort(4 * f);
            const GLushort face[6] = {b, GLushort(b + 1), GLushort(b + 2), b, GLushort(b + 2), GLushort(b + 3)};
            std::copy(face, face + 6, indices + 6 * f);
        }
        m_indexBuffer.create();
        m_indexBuffer.bind();
        m_indexBuffer.allocate(indices, int(sizeof indices));
    }
    m_instanceBuffer.create();
    m_instanceBufferCreated = true;
    bindInstanceAttributes();
    m_camera.setToIdentity();
    m_camera.translate(0, 0, m_camDistance);
    m_program->release();

    // The edge pass shares the vertex array; only its lines' indexes are
    // its own (each face's four sides).
    m_edgeProgram = new QOpenGLShaderProgram;
    if (m_edgeProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, edgeVertexShaderSource())
        && m_edgeProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, edgeFragmentShaderSource())
        && m_edgeProgram->link()) {
        m_edgeProjLoc = m_edgeProgram->uniformLocation("projMatrix");
        m_edgeViewWorldLoc = m_edgeProgram->uniformLocation("viewWorldMatrix");
        GLushort lines[48];
        for (int f = 0; f < 6; ++f)
            for (int e = 0; e < 4; ++e) {
                lines[8 * f + 2 * e] = GLushort(4 * f + e);
                lines[8 * f + 2 * e + 1] = GLushort(4 * f + (e + 1) % 4);
            }
        m_edgeBuffer.create();
        m_edgeBuffer.bind();
        m_edgeBuffer.allocate(lines, int(sizeof lines));
        // The vertex array is bound: binding the lines' indexes took the
        // place of the faces' ones, which every frame draws from.
        if (m_quads)
            m_edgeBuffer.release();
        else
            m_indexBuffer.bind();
    } else {
        qWarning().noquote() << "[preview] edge shader failed:" << m_edgeProgram->log();
        delete m_edgeProgram;
        m_edgeProgram = nullptr;
    }
}

void CL_ShowWindow::bindInstanceAttributes()
{
    m_instanceBuffer.bind();
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
    glVertexAttribDivisor(1, 1);
    glVertexAttribDivisor(2, 1);
    m_instanceBuffer.release();
}

void CL_ShowWindow::resizeGL(int w, int h)
{
    if (QOpenGLContext::currentContext())
        glViewport(0, 0, w, h);
    m_proj.setToIdentity();
    m_proj.perspective(cl_show_window_detail::kFieldOfView, GLfloat(w) / GLfloat(qMax(h, 1)), 0.01f, 1000.0f);
}

void CL_ShowWindow::resizeEvent(QResizeEvent* event)
{
    QOpenGLWidget::resizeEvent(event);
    // A new size (the grip, the window, the layout) fits the map again
    // unless the user chose their own view.
    followMap();
}

QVector<int> CL_ShowWindow::centreOutOrder(int size)
{
    QVector<int> order;
    order.reserve(qMax(0, size));
    const int half = size / 2;
    for (int k = 0; order.size() < size; ++k) {
        if (k == 0) {
            if (half < size)
                order << half;
            continue;
        }
        if (half - k >= 0)
            order << half - k;
        if (half + k < size)
            order << half + k;
        if (half - k < 0 && half + k >= size)
            break;
    }
    return order;
}

void CL_ShowWindow::rebuildInstances()
{
    m_instanceData.clear();
    m_instanceCells.clear();
    int x, y, z;
    m_colours.viewSize(&x, &y, &z);
    if (x < 1 || y < 1 || z < 1) {
        m_instanceCount = 0;
        m_colours.geometryDirty = false;
        return;
    }
    const qint64 cells = qint64(x) * y * z;
    m_instanceCells.reserve(int(qMin<qint64>(cells, 1 << 26)));
    m_instanceData.reserve(int(qMin<qint64>(cells * 6, 1 << 28)));
    const QVector<int> ox = centreOutOrder(x);
    const QVector<int> oy = centreOutOrder(y);
    const QVector<int> oz = centreOutOrder(z);
    const int hx = x / 2, hy = y / 2, hz = z / 2;
    QReadWriteLock* lock = m_colours.hasOutputGrid() ? m_colours.patchLock() : nullptr;
    std::unique_ptr<PatchReadLocker> reading(lock ? new PatchReadLocker(lock) : nullptr);
    for (int k : oz) {
        for (int j : oy) {
            for (int i : ox) {
                if (!m_colours.isLampCell(k, j, i))
                    continue;
                m_instanceCells.push_back({k, j, i});
                m_instanceData << float(i - hx) * m_spacing << float(j - hy) * m_spacing << float(k - hz) * m_spacing
                               << 0.0f << 0.0f << 0.0f;
            }
        }
    }
    reading.reset();
    m_instanceCount = m_instanceCells.size();
    m_colours.geometryDirty = false;
    m_instanceAttribsBound = false;
    if (m_instanceCount > 0)
        refreshInstanceColors();
}

void CL_ShowWindow::refreshInstanceColors()
{
    float*** front = m_colours.frontBuffer();
    QReadWriteLock* lock = m_colours.hasOutputGrid() ? m_colours.patchLock() : nullptr;
    std::unique_ptr<PatchReadLocker> reading(lock ? new PatchReadLocker(lock) : nullptr);
    float* out = m_instanceData.data();
    const float unlit = PreviewColorBuffers::kUnlitGreyF;
    int unlitCount = 0;
    for (const auto& c : qAsConst(m_instanceCells)) {
        m_colours.cellColor3D(c[0], c[1], c[2], front, out + 3);
        unlitCount += out[3] == unlit && out[4] == unlit && out[5] == unlit;
        out += 6;
    }
    m_unlitCount = unlitCount;
}

void CL_ShowWindow::uploadInstances()
{
    if (m_instanceCount < 1 || m_instanceData.isEmpty() || !m_instanceBufferCreated)
        return;
    m_instanceBuffer.bind();
    const int bytes = int(m_instanceData.size() * int(sizeof(float)));
    if (bytes == m_allocatedBytes) {
        m_instanceBuffer.write(0, m_instanceData.constData(), bytes);
    } else {
        m_instanceBuffer.allocate(m_instanceData.constData(), bytes);
        m_allocatedBytes = bytes;
        m_instanceAttribsBound = false;
    }
    m_instanceBuffer.release();
}

void CL_ShowWindow::paintGL()
{
    if (!m_active)
        return;
    if (m_colours.busy() > 0) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return;
    }
    if (!boundsCurrent())
        followMap();
    if (m_viewMode == 1) {
        paint2D();
        return;
    }
    if (m_colours.geometryDirty.load())
        rebuildInstances();
    else if (m_instanceCount > 0 && m_instanceCount == m_instanceCells.size())
        refreshInstanceColors();
    uploadInstances();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    m_world.setToIdentity();
    m_world.rotate(float(m_xRot) / 16.0f, 1, 0, 0);
    m_world.rotate(float(m_yRot) / 16.0f, 0, 1, 0);
    m_world.rotate(float(m_zRot) / 16.0f, 0, 0, 1);
    // Turned about the fixtures' middle, which the camera faces.
    m_world.translate(-m_lampCentre3D);
    if (m_instanceCount <= 0 || !m_program)
        return;
    if (!m_vao.isCreated())
        m_vao.create();
    QOpenGLVertexArrayObject::Binder vaoBinder(&m_vao);
    m_program->bind();
    m_program->setUniformValue(m_projLoc, m_proj);
    m_program->setUniformValue(m_viewWorldLoc, m_camera * m_world);
    if (!m_instanceAttribsBound && m_instanceBufferCreated) {
        bindInstanceAttributes();
        m_instanceAttribsBound = true;
    }
    const bool edges = m_edgeProgram && m_unlitCount > 0;
    if (edges) {
        // The faces sit a step back so that their edges win the depth test.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 1.0f);
    }
    if (m_quads)
        glDrawArraysInstanced(GL_QUADS, 0, m_cube.size() / 3, m_instanceCount);
    else
        glDrawElementsInstanced(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr, m_instanceCount);
    m_program->release();
    if (!edges)
        return;
    glDisable(GL_POLYGON_OFFSET_FILL);
    using cl_show_window_detail::kUnlitEdgeGrey;
    const float unlit = PreviewColorBuffers::kUnlitGreyF;
    m_edgeProgram->bind();
    m_edgeProgram->setUniformValue(m_edgeProjLoc, m_proj);
    m_edgeProgram->setUniformValue(m_edgeViewWorldLoc, m_camera * m_world);
    m_edgeProgram->setUniformValue("unlitColor", QVector3D(unlit, unlit, unlit));
    m_edgeProgram->setUniformValue("edgeColor", QVector3D(kUnlitEdgeGrey, kUnlitEdgeGrey, kUnlitEdgeGrey));
    m_edgeBuffer.bind();
    glDrawElementsInstanced(GL_LINES, 48, GL_UNSIGNED_SHORT, nullptr, m_instanceCount);
    // The vertex array keeps the faces' triangle indexes where they are used.
    if (!m_quads)
        m_indexBuffer.bind();
    m_edgeProgram->release();
}

void CL_ShowWindow::rebuild2DImage(float*** front)
{
    int x, y, z;
    m_colours.viewSize(&x, &y, &z);
    m_image2D = QImage(z * x, y, QImage::Format_RGB32);
    if (m_image2D.isNull())
        return;
    m_image2D.fill(Qt::black);
    QReadWriteLock* lock = m_colours.hasOutputGrid() ? m_colours.patchLock() : nullptr;
    std::unique_ptr<PatchReadLocker> reading(lock ? new PatchReadLocker(lock) : nullptr);
    for (int k = 0; k < z; ++k) {
        for (int j = 0; j < y; ++j) {
            auto* line = reinterpret_cast<QRgb*>(m_image2D.scanLine(j)) + k * x;
            for (int i = 0; i < x; ++i) {
                if (m_colours.isLampCell(k, j, i))
                    line[i] = m_colours.cellColor(k, j, i, front).rgb();
            }
        }
    }
    m_imageZ = z;
    m_imageY = y;
    m_imageX = x;
    m_colours.coloursDirty = false;
}

void CL_ShowWindow::paint2D()
{
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    int x, y, z;
    m_colours.viewSize(&x, &y, &z);
    if (x < 1 || y < 1 || z < 1)
        return;
    if (!m_colours.startupMode() && !m_colours.hasOutputGrid() && !m_colours.hasBackBuffer())
        return;
    const QSizeF content = contentSize2D();
    const double cw = content.width();
    const double ch = content.height();
    const QPointF middle = lampRect2D().center();
    float*** front = m_colours.frontBuffer();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.translate(width() / 2.0 + m_panX, height() / 2.0 + m_panY);
    painter.scale(m_zoom, m_zoom);
    painter.translate(-middle);
    const float s = m_zoom * cl_show_window_detail::kCell2D;
    const double cell = cl_show_window_detail::kCell2D;
    const double layerWidth = cl_show_window_detail::kLayerGap2D + x * cell;
    // The cells within the view, per layer [i0, i1) x [j0, j1): a fit to a
    // few fixtures in a large matrix shows few cells, and those are painted
    // one by one as in a small matrix.
    const QRectF seen(middle.x() - (width() / 2.0 + m_panX) / m_zoom, middle.y() - (height() / 2.0 + m_panY) / m_zoom,
                      width() / double(m_zoom), height() / double(m_zoom));
    const int j0 = qBound(0, int(std::floor(seen.top() / cell)), y);
    const int j1 = qBound(0, int(std::ceil(seen.bottom() / cell)), y);
    auto columns = [&](int k) {
        const double left = k * layerWidth;
        return qMakePair(qBound(0, int(std::floor((seen.left() - left) / cell)), x),
                         qBound(0, int(std::ceil((seen.right() - left) / cell)), x));
    };
    qint64 cells = 0;
    for (int k = 0; k < z; ++k) {
        const auto cols = columns(k);
        cells += qint64(cols.second - cols.first) * (j1 - j0);
    }
    m_lastPaintImage = cells > cl_show_window_detail::kImageModeCells || s < 6.0f;
    if (m_lastPaintImage) {
        if (m_colours.coloursDirty.load() || m_image2D.isNull() || m_imageZ != z || m_imageY != y || m_imageX != x)
            rebuild2DImage(front);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, s < 2.0f);
        painter.drawImage(QRectF(0, 0, cw, ch), m_image2D, QRectF(m_image2D.rect()));
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    QReadWriteLock* lock = m_colours.hasOutputGrid() ? m_colours.patchLock() : nullptr;
    std::unique_ptr<PatchReadLocker> reading(lock ? new PatchReadLocker(lock) : nullptr);
    for (int k = 0; k < z; ++k) {
        const double left = k * layerWidth;
        painter.setPen(QPen(QColor(28, 28, 28), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(left, 0, x * cell, y * cell));
        painter.setPen(Qt::NoPen);
        const auto cols = columns(k);
        for (int j = j0; j < j1; ++j) {
            for (int i = cols.first; i < cols.second; ++i) {
                if (!m_colours.isLampCell(k, j, i))
                    continue;
                painter.setBrush(m_colours.cellColor(k, j, i, front));
                painter.drawRect(QRectF(left + i * cell + 3, j * cell + 3, 8, 8));
            }
        }
    }
}

void CL_ShowWindow::paintNow()
{
    makeCurrent();
    paintGL();
    glFinish();
    doneCurrent();
}

void CL_ShowWindow::refreshColoursAndUpload()
{
    makeCurrent();
    refreshInstanceColors();
    uploadInstances();
    glFinish();
    doneCurrent();
}

void CL_ShowWindow::cleanup()
{
    if (!m_program)
        return;
    makeCurrent();
    m_cubeBuffer.destroy();
    m_indexBuffer.destroy();
    m_edgeBuffer.destroy();
    delete m_edgeProgram;
    m_edgeProgram = nullptr;
    if (m_instanceBufferCreated) {
        m_instanceBuffer.destroy();
        m_instanceBufferCreated = false;
    }
    delete m_program;
    m_program = nullptr;
    doneCurrent();
}
