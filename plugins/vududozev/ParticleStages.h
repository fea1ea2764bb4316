#pragma once

// The stages of the Particle category, in alphabetical order. Seeded layouts
// are public so that their tests can compare them.

#include "StageWidget.h"

#include <QPointF>
#include <QStringList>
#include <QVector>

class BubblesStage : public StageWidget
{
    Q_OBJECT
public:
    explicit BubblesStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    void resized(const QSizeF& size) override;
    void rebuildBubbles();
    struct Bubble
    {
        double x, y, radius, speed, phase;
    };
    QVector<Bubble> bubbles;
    QSize builtSize;
};

class DragonFlightStage : public StageWidget
{
    Q_OBJECT
public:
    explicit DragonFlightStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class DragonStage : public StageWidget
{
    Q_OBJECT
public:
    explicit DragonStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class EmberStormStage : public StageWidget
{
    Q_OBJECT
public:
    explicit EmberStormStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<double> emberOrbit, emberAngle, emberSize, emberSpin, emberHeat;
};

// The direction in radians of the flow at canvas point (x, y) and time T.
double flowAngle(double x, double y, double T);

class FlowFieldStage : public StageWidget
{
    Q_OBJECT
public:
    explicit FlowFieldStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    void resized(const QSizeF& size) override;
    void coloursChanged() override;
    struct FlowParticle
    {
        double x, y, prevX, prevY, life, maxLife, speed, tint;
    };
    void rebuildParticles();
    void respawn(FlowParticle& p, bool resetPrevious);
    QImage trail;
    QVector<FlowParticle> particles;
    QVector<QColor> palette;
    QSize builtSize;
};

class FountainStage : public StageWidget
{
    Q_OBJECT
public:
    explicit FountainStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    bool dropsBuilt;
    QSize builtSize;
    QVector<double> dropVx, dropVy, dropPhase;
};

class MetaballStage : public StageWidget
{
    Q_OBJECT
public:
    explicit MetaballStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void rebuildBalls();
    struct MetaBall
    {
        double phase, speed, radius, ampX, ampY;
    };
    struct MetaBlob
    {
        double x, y, radius;
    };
    QVector<MetaBall> balls;
    QVector<MetaBlob> blobs;
    QVector<double> blobRow;
    QImage fieldImage;
};

class NanoSwarmStage : public StageWidget
{
    Q_OBJECT
public:
    explicit NanoSwarmStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<double> botU, botV, botSpeed, botSize, botPhase;
};

class ParticleTextStage : public StageWidget
{
    Q_OBJECT
public:
    explicit ParticleTextStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    void resized(const QSizeF& size) override;
    void rebuildParticles();
    void buildTargets(const QString& text);
    void nextText(double now);
    // The mask a word is sampled from, for a canvas of the given size.
    static QSize maskSize(QSize canvas);
    struct TextParticle
    {
        double x, y, targetX, targetY, seed;
    };
    QVector<TextParticle> particles;
    QVector<QPointF> targets;
    QStringList texts;
    int textIndex;
    double lastSwitchTime;
    int maskWidth, maskHeight;
};

class PhoenixFlightStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PhoenixFlightStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PhoenixStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PhoenixStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PlasmaOrbStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PlasmaOrbStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PlasmaStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PlasmaStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QImage plasmaImage;
    QVector<double> plasmaColumnWave;
    QVector<double> plasmaAngles; // per pixel: sin, cos of its diagonal and radial angle
};

class PlasmaStormStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PlasmaStormStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class VortexStage : public StageWidget
{
    Q_OBJECT
public:
    explicit VortexStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    void resized(const QSizeF& size) override;
    struct VortexParticle
    {
        double x, y, prevX, prevY, angle, radius, speed;
    };
    void spawn(VortexParticle& p, bool initial);
    void rebuildParticles();
    QImage trailImage;
    QVector<VortexParticle> particles;
    int builtWidth, builtHeight;
};

// The warp pulse: between 0.18 and 1, low most of the time, peaking every
// 2π/0.62 seconds.
double warpFactor(double t);

class WarpStage : public StageWidget
{
    Q_OBJECT
public:
    explicit WarpStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    void buildStars();
    struct WarpStar
    {
        double x, y, z;
        QColor colour;
    };
    QVector<WarpStar> stars;
};
