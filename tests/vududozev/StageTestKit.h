#pragma once

// The stage test kit: every stage of a list of preset rows is painted over a
// table of canvases, backgrounds, densities and times; what it draws
// reaches a paint engine of our own that rejects non-finite or far-off
// coordinates; any Qt warning while painting (an unbalanced
// save/restore among them) fails the case, and so does a painter state left
// changed by the paint. Also: a reference generator for seeded layouts,
// drawing as QRandomGenerator(seed) does.

#include "PresetRegistry.h"
#include "StageWidget.h"

#include <QPaintEngine>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace stagetestkit {

// QRandomGenerator(seed): std::mt19937 seeded through a one-word
// std::seed_seq; bounded(k) = (32-bit draw × k) >> 32.
class ReferenceRandom
{
public:
    explicit ReferenceRandom(quint32 seed)
    {
        std::seed_seq seq{seed};
        m_engine.seed(seq);
    }
    quint32 bounded(quint32 k) { return quint32((quint64(generate()) * k) >> 32); }
    quint32 generate() { return quint32(m_engine()); }

private:
    std::mt19937 m_engine;
};

// Collects the faults a replayed picture shows.
class CheckingEngine : public QPaintEngine
{
public:
    explicit CheckingEngine(double limit)
        : QPaintEngine(QPaintEngine::AllFeatures)
        , m_limit(limit)
    {
    }

    QStringList faults;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & QPaintEngine::DirtyTransform) {
            const QTransform t = state.transform();
            const qreal v[] = {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()};
            for (qreal x : v)
                check(x, "transform");
            m_transform = t;
        }
        if (state.state() & QPaintEngine::DirtyOpacity)
            check(state.opacity(), "opacity");
        if (state.state() & QPaintEngine::DirtyPen)
            check(state.pen().widthF(), "pen width");
    }

    void drawPath(const QPainterPath& path) override
    {
        for (int i = 0; i < path.elementCount(); ++i)
            point(QPointF(path.elementAt(i).x, path.elementAt(i).y), "path");
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override
    {
        for (int i = 0; i < count; ++i)
            point(points[i], "polygon");
    }
    void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override { rect(r, "pixmap"); }
    void drawImage(const QRectF& r, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { rect(r, "image"); }
    void drawTiledPixmap(const QRectF& r, const QPixmap&, const QPointF&) override { rect(r, "tiled pixmap"); }
    void drawTextItem(const QPointF& p, const QTextItem&) override { point(p, "text"); }

private:
    void check(qreal v, const char* what)
    {
        if (!std::isfinite(v))
            faults << QStringLiteral("non-finite %1").arg(what);
    }
    void point(const QPointF& local, const char* what)
    {
        if (!std::isfinite(local.x()) || !std::isfinite(local.y())) {
            faults << QStringLiteral("non-finite %1 point").arg(what);
            return;
        }
        const QPointF p = m_transform.map(local);
        if (std::fabs(p.x()) > m_limit || std::fabs(p.y()) > m_limit)
            faults << QStringLiteral("far-off %1 point (%2, %3)").arg(what).arg(p.x()).arg(p.y());
    }
    void rect(const QRectF& r, const char* what)
    {
        point(r.topLeft(), what);
        point(r.bottomRight(), what);
    }

    double m_limit;
    QTransform m_transform;
};

class CheckingDevice : public QPaintDevice
{
public:
    CheckingDevice(QSize size, double limit)
        : m_size(size)
        , m_engine(limit)
    {
    }
    QPaintEngine* paintEngine() const override { return const_cast<CheckingEngine*>(&m_engine); }
    const QStringList& faults() const { return m_engine.faults; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() / 4;
        case PdmHeightMM:
            return m_size.height() / 4;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return 1 * int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    CheckingEngine m_engine;
};

// Warnings raised while a case paints.
inline QStringList& caughtWarnings()
{
    static QStringList list;
    return list;
}

inline void catchWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        caughtWarnings() << text;
}

struct KitOptions
{
    QVector<QSize> canvases{QSize(1, 1), QSize(32, 540), QSize(960, 32), QSize(320, 180), QSize(918, 540)};
    QVector<double> densities{0.25, 1.0, 3.0};
    QVector<double> times{0.0, 2.5, 1e7};
    QVector<QColor> accents{QColor(0x4F, 0xD1, 0xFF)};
};

// Paints one stage once at time t straight onto the checking engine, which
// records what reaches it (a QPicture would store every sprite image as a
// PNG, far too slow for the table); returns the faults found.
inline QStringList paintChecked(StageWidget* stage, double t)
{
    const QSize size = stage->canvasSize;
    const QRectF rect(0, 0, size.width(), size.height());
    // Far off: beyond 64 canvases plus a margin for fixed pixel offsets.
    const double limit = 64.0 * std::max(size.width(), size.height()) + 4096.0;
    CheckingDevice device(size, limit);
    caughtWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(catchWarnings);
    QStringList faults;
    {
        QPainter painter(&device);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillRect(rect, stage->bg0);
        const QPainter::CompositionMode mode = painter.compositionMode();
        const QTransform transform = painter.worldTransform();
        stage->paint(&painter, rect, t);
        if (painter.compositionMode() != mode)
            faults << QStringLiteral("composition mode left changed");
        if (painter.worldTransform() != transform)
            faults << QStringLiteral("transform left changed");
        if (painter.opacity() != 1.0)
            faults << QStringLiteral("opacity left at %1").arg(painter.opacity());
    }
    qInstallMessageHandler(previous);
    faults << device.faults();
    for (const QString& w : caughtWarnings())
        faults << QStringLiteral("warning: %1").arg(w);
    faults.removeDuplicates();
    return faults;
}

// The kit's table over the given rows: a fresh stage per case; stages are
// advanced toward t in steps of at most 0.8 s (a few steps only for the
// long-uptime time, which is handed to paint directly).
inline void runStageKit(const PresetTable& rows, const KitOptions& options = KitOptions())
{
    const QColor backgrounds[2][2] = {{QColor(0x05, 0x07, 0x0E), QColor(0x0B, 0x0A, 0x18)},
                                      {QColor(0xF4, 0xF6, 0xFA), QColor(0xE6, 0xEA, 0xF2)}};
    for (const Preset& row : rows) {
        for (const QSize& canvas : options.canvases) {
            for (const auto& bg : backgrounds) {
                for (double density : options.densities) {
                    for (double t : options.times) {
                      for (const QColor& accent : options.accents) {
                        std::unique_ptr<StageWidget> stage(row.factory(nullptr));
                        stage->setAccent(accent);
                        stage->setBackground(bg[0], bg[1]);
                        stage->setCornerRadius(0);
                        stage->setDensity(density);
                        stage->setCanvasSize(canvas);
                        const int steps = t > 100 ? 6 : int(std::ceil(t / 0.1));
                        const double dt = t > 100 ? 0.8 : 0.1;
                        for (int i = 0; i < steps; ++i)
                            stage->advance(dt);
                        const QStringList faults = paintChecked(stage.get(), t);
                        EXPECT_TRUE(faults.isEmpty())
                            << row.id.toStdString() << " " << canvas.width() << "x" << canvas.height() << " light "
                            << stage->lightTheme << " density " << density << " t " << t << " accent "
                            << accent.name().toStdString() << ": " << faults.join("; ").toStdString();
                      }
                    }
                }
            }
        }
    }
}

} // namespace stagetestkit
