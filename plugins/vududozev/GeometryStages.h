#pragma once

// The stages of the Geometry category, in alphabetical order: turning solids,
// spheres, lattices, grids and cell arrays. All but the knot draw each frame
// from the time alone; the knot keeps its seeded star field.

#include "StageWidget.h"

#include <QPointF>
#include <QVector>

// A model point placed on the canvas: turned by a about the vertical axis,
// tilted by b about the horizontal one, seen in perspective (f = D / (k·z + D))
// and scaled by S pixels per model unit about the centre. The depth z grows
// away from the eye.
struct TurntablePoint
{
    QPointF screen;
    double depth;
    double factor;
    double denominator;
};

struct Turntable
{
    Turntable(double a, double b, double D, double k, double S, const QPointF& centre);
    TurntablePoint place(double x, double y, double z) const;
    // False for a point too close to the eye's plane to be drawn.
    bool inFront(const TurntablePoint& p) const;
    double ca, sa, cb, sb, D, k, S;
    QPointF centre;
};

class ArcArrayStage : public StageWidget
{
    Q_OBJECT
public:
    explicit ArcArrayStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class BuckyballStage : public StageWidget
{
    Q_OBJECT
public:
    explicit BuckyballStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class CoinSpinStage : public StageWidget
{
    Q_OBJECT
public:
    explicit CoinSpinStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class CubeStage : public StageWidget
{
    Q_OBJECT
public:
    explicit CubeStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class DiamondsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit DiamondsStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class DodecaStage : public StageWidget
{
    Q_OBJECT
public:
    explicit DodecaStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class DotMeshStage : public StageWidget
{
    Q_OBJECT
public:
    explicit DotMeshStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class DotSphereStage : public StageWidget
{
    Q_OBJECT
public:
    explicit DotSphereStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class FlagGridStage : public StageWidget
{
    Q_OBJECT
public:
    explicit FlagGridStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class GridPulseStage : public StageWidget
{
    Q_OBJECT
public:
    explicit GridPulseStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class GridWarpStage : public StageWidget
{
    Q_OBJECT
public:
    explicit GridWarpStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class HaloGridStage : public StageWidget
{
    Q_OBJECT
public:
    explicit HaloGridStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class HelixStage : public StageWidget
{
    Q_OBJECT
public:
    explicit HelixStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class HexPulseStage : public StageWidget
{
    Q_OBJECT
public:
    explicit HexPulseStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class IcosaStage : public StageWidget
{
    Q_OBJECT
public:
    explicit IcosaStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class MeshWaveStage : public StageWidget
{
    Q_OBJECT
public:
    explicit MeshWaveStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class MinimalArrayStage : public StageWidget
{
    Q_OBJECT
public:
    explicit MinimalArrayStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class MobiusStage : public StageWidget
{
    Q_OBJECT
public:
    explicit MobiusStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class OctaStage : public StageWidget
{
    Q_OBJECT
public:
    explicit OctaStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class RingArrayStage : public StageWidget
{
    Q_OBJECT
public:
    explicit RingArrayStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class RingedSphereStage : public StageWidget
{
    Q_OBJECT
public:
    explicit RingedSphereStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class RippleGridStage : public StageWidget
{
    Q_OBJECT
public:
    explicit RippleGridStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class SolidsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit SolidsStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class SpiralArrayStage : public StageWidget
{
    Q_OBJECT
public:
    explicit SpiralArrayStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class SpringCoilStage : public StageWidget
{
    Q_OBJECT
public:
    explicit SpringCoilStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class StellaStage : public StageWidget
{
    Q_OBJECT
public:
    explicit StellaStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class TorusDotsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit TorusDotsStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class TorusKnotStage : public StageWidget
{
    Q_OBJECT
public:
    explicit TorusKnotStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<QPointF> starPositions;
};

class WireGlobeStage : public StageWidget
{
    Q_OBJECT
public:
    explicit WireGlobeStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};
