#pragma once

// The stages of the Light category, in alphabetical order. Layouts and
// simulation lists are public so that their tests can check them.

#include "StageWidget.h"

#include <QPainterPath>
#include <QPointF>
#include <QVector>

// Records of the simulating and seeded Light stages.
struct BokehParticle
{
    double fx, fy, rise, phase, wobble, radius, sway;
    int kind;
};

struct EnergyArc
{
    QVector<QPointF> points;
    double age = 0;
    double life = 0;
};

struct OpticFiber
{
    QPainterPath path;
    QPolygonF line;  // the path flattened once, for its strokes
    double speed = 0;
    double phase = 0;
    int kind = 0;
};

struct FireworkRocket
{
    QPointF pos, prev, vel;
    double fuse = 0;
    QColor primary, secondary;
};

struct FireworkSpark
{
    QPointF pos, vel;
    QColor colour;
    double life = 0;
    double maxLife = 1;
    double size = 1;
    double phase = 0;
};

struct FireworkRing
{
    QPointF pos;
    double life = 0;
    double maxLife = 0;
    double radius = 0;
    QColor colour;
};

class ArcSweepStage : public StageWidget
{
    Q_OBJECT
public:
    explicit ArcSweepStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class BeamsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit BeamsStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class BokehRingsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit BokehRingsStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<QPointF> centres;
    QVector<double> sizes;
};

class BokehStage : public StageWidget
{
    Q_OBJECT
public:
    explicit BokehStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<BokehParticle> particles;
};

class BreathStage : public StageWidget
{
    Q_OBJECT
public:
    explicit BreathStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class CrystalBurstStage : public StageWidget
{
    Q_OBJECT
public:
    explicit CrystalBurstStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<double> angles, speeds, sizes, spins;
};

class CrystalRainStage : public StageWidget
{
    Q_OBJECT
public:
    explicit CrystalRainStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<double> columns, speeds, sizes, angles, phases;
};

class DoubleBurstStage : public StageWidget
{
    Q_OBJECT
public:
    explicit DoubleBurstStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class EnergyBurstStage : public StageWidget
{
    Q_OBJECT
public:
    explicit EnergyBurstStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class EnergyOrbStage : public StageWidget
{
    Q_OBJECT
public:
    explicit EnergyOrbStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    QVector<QPointF> spherePoints;
    QVector<EnergyArc> arcs;
    double spawnTimer = 0.1;

private:
    void buildSphere();
    void spawnArc();
};

class EnergyWebStage : public StageWidget
{
    Q_OBJECT
public:
    explicit EnergyWebStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<double> nodeX, nodeY, rates, phases;
};

class FiberOpticsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit FiberOpticsStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void resized(const QSizeF& size) override;
    QVector<OpticFiber> fibers;
    QSize builtFor = QSize(-1, -1);

private:
    void rebuild();
};

class FinaleStage : public StageWidget
{
    Q_OBJECT
public:
    explicit FinaleStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class FireworksStage : public StageWidget
{
    Q_OBJECT
public:
    explicit FireworksStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    void resized(const QSizeF& size) override;
    QImage trail;
    QVector<FireworkRocket> rockets;
    QVector<FireworkSpark> sparks;
    QVector<FireworkRing> rings;
    QVector<QPointF> stars;
    double launchTimer = 0.3;
    QSize trailSize = QSize(-1, -1);

private:
    void spawnRocket();
    void burst(const FireworkRocket& rocket);
    QColor pickColour(bool secondary) const;
};

class GodRaysStage : public StageWidget
{
    Q_OBJECT
public:
    explicit GodRaysStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class LaserGridStage : public StageWidget
{
    Q_OBJECT
public:
    explicit LaserGridStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class LensFlareStage : public StageWidget
{
    Q_OBJECT
public:
    explicit LensFlareStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class LightArrayStage : public StageWidget
{
    Q_OBJECT
public:
    explicit LightArrayStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class LightBloomStage : public StageWidget
{
    Q_OBJECT
public:
    explicit LightBloomStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class LightFanStage : public StageWidget
{
    Q_OBJECT
public:
    explicit LightFanStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class LightPillarsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit LightPillarsStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    struct Pillar
    {
        double x, width, height, phase, speed;
        int kind;
    };
    QVector<Pillar> pillars;
    QVector<QPointF> stars;

private:
    void buildLayout();
};

class LightRainStage : public StageWidget
{
    Q_OBJECT
public:
    explicit LightRainStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<double> dropX, dropSpeed, dropLength, dropTone;
};

class LightRibbonStage : public StageWidget
{
    Q_OBJECT
public:
    explicit LightRibbonStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    bool supportsCount() const override;
};

class LightTunnelStage : public StageWidget
{
    Q_OBJECT
public:
    explicit LightTunnelStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PortalStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PortalStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PrismStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PrismStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class SearchlightsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit SearchlightsStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class WarpGateStage : public StageWidget
{
    Q_OBJECT
public:
    explicit WarpGateStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<double> starAngle, starSpeed, starLength, starPhase;
};

class WarpStormStage : public StageWidget
{
    Q_OBJECT
public:
    explicit WarpStormStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<double> starAngle, starSpeed, starLength, starPhase;
};
