#pragma once

// The stages of the Particle category, in alphabetical order. Seeded layouts
// are public so that their tests can compare them.

#include "StageWidget.h"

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
