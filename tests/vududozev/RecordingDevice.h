#pragma once

// A paint device that records what reaches its engine: lines, ellipses
// (with their rectangles) and paths, for tests that count what a stage
// draws.

#include "StageWidget.h"

#include <QPaintEngine>
#include <QPainterPath>

namespace recording {

// Counts what reaches the engine: lines, ellipses (with their rectangles)
// and paths.
class CountingEngine : public QPaintEngine
{
public:
    CountingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
    int lines = 0;
    int paths = 0;
    QVector<int> polygons;  // point counts
    QVector<double> penWidths;
    QVector<QRectF> ellipses;
    // Every path with the brush it was filled with.
    QVector<QPair<QPainterPath, QBrush>> filledPaths;
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & QPaintEngine::DirtyPen && state.pen().style() != Qt::NoPen)
            penWidths.append(state.pen().widthF());
        if (state.state() & QPaintEngine::DirtyBrush)
            m_brush = state.brush();
    }
    void drawLines(const QLineF*, int count) override { lines += count; }
    void drawLines(const QLine*, int count) override { lines += count; }
    void drawEllipse(const QRectF& r) override { ellipses.append(r); }
    void drawEllipse(const QRect& r) override { ellipses.append(QRectF(r)); }
    void drawPath(const QPainterPath& path) override
    {
        ++paths;
        filledPaths.append(qMakePair(path, m_brush));
    }
    void drawPolygon(const QPointF*, int count, PolygonDrawMode) override { polygons.append(count); }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}

private:
    QBrush m_brush;
};

class CountingDevice : public QPaintDevice
{
public:
    explicit CountingDevice(QSize size)
        : m_size(size)
    {
    }
    QPaintEngine* paintEngine() const override { return const_cast<CountingEngine*>(&engine); }
    CountingEngine engine;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return m_size.width() / 4;
        }
    }

private:
    QSize m_size;
};

struct Drawn
{
    int lines;
    QVector<QRectF> ellipses;
    QVector<int> polygons;
    QVector<double> penWidths;
};

inline Drawn drawnBy(StageWidget& stage, double t, double density = 1.0, QSize size = QSize(320, 180))
{
    stage.setDensity(density);
    stage.setCanvasSize(size);
    CountingDevice device(size);
    {
        QPainter p(&device);
        stage.paint(&p, QRectF(0, 0, size.width(), size.height()), t);
    }
    return {device.engine.lines, device.engine.ellipses, device.engine.polygons, device.engine.penWidths};
}

} // namespace recording
