#pragma once

// The stages of the Neon category, in alphabetical order. Seeded layouts are
// public so that their tests can compare them.

#include "StageWidget.h"

#include <QPainterPath>
#include <QPointF>
#include <QVector>

class NeonRingStage : public StageWidget
{
    Q_OBJECT
public:
    explicit NeonRingStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class NeonTubesStage : public StageWidget
{
    Q_OBJECT
public:
    explicit NeonTubesStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void resized(const QSizeF& size) override;
    void buildTubes();
    struct NeonTube
    {
        QPainterPath path;
        double length;
        double phase;
        int colourIndex;
    };
    QVector<NeonTube> tubes;
    QSize builtSize;
};

class RingTunnelStage : public StageWidget
{
    Q_OBJECT
public:
    explicit RingTunnelStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class SpiralTowerStage : public StageWidget
{
    Q_OBJECT
public:
    explicit SpiralTowerStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class SynthwaveStage : public StageWidget
{
    Q_OBJECT
public:
    explicit SynthwaveStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void resized(const QSizeF& size) override;
    void coloursChanged() override;
    void ensureScene();
    void buildScene();
    void buildRidges();
    void ensureSun();
    QImage sunImage;
    QVector<double> frontRidge, backRidge;
    QVector<QPointF> stars;
    QSize sunSize;
    bool sceneBuilt;
};

class TunnelStage : public StageWidget
{
    Q_OBJECT
public:
    explicit TunnelStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<QPointF> stars;
};

class WormholeStage : public StageWidget
{
    Q_OBJECT
public:
    explicit WormholeStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};
