#pragma once

// The stages of the Neon category, in alphabetical order. Seeded layouts are
// public so that their tests can compare them.

#include "StageWidget.h"

#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QStringList>
#include <QVector>

class CircuitStage : public StageWidget
{
    Q_OBJECT
public:
    explicit CircuitStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void resized(const QSizeF& size) override;
    void buildTraces();
    struct CircuitTrace
    {
        QPainterPath path;
        double length;
        double speed;
        double phase;
    };
    QVector<CircuitTrace> traces;
    QSize builtSize;
};

class CityStage : public StageWidget
{
    Q_OBJECT
public:
    explicit CityStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void resized(const QSizeF& size) override;
    void buildSkyline();
    // The hash of a building's window at (row, col): lit when it is at most
    // 35 modulo 100; it also sets the window's flicker.
    static quint32 windowHash(int row, int col, int rowStep, int colStep, quint32 seed);
    // Window pitch (columns, rows) at a density.
    static QSize windowPitch(double density);
    struct CityBuilding
    {
        double x;
        double width;
        double height;
        quint32 seed;
    };
    QVector<CityBuilding> buildings;
    QVector<QPointF> stars;
};

class LightStreamStage : public StageWidget
{
    Q_OBJECT
public:
    explicit LightStreamStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    struct LightStream
    {
        double y;
        double speed;
        double length;
        double phase;
        double width;
        int colourIndex;
    };
    QVector<LightStream> streams;
};

class MatrixRainStage : public StageWidget
{
    Q_OBJECT
public:
    explicit MatrixRainStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    void resized(const QSizeF& size) override;
    void buildColumns();
    struct RainColumn
    {
        double x;
        double y;
        double speed;
        double changeTimer;
        double boost;
        int glyph;
    };
    void respawnColumn(RainColumn& c);
    // The 68 glyphs the columns draw from.
    static const QString& glyphs();
    // The rain font for the installed families; the process-wide one is
    // built from them once and copied out per frame.
    static QFont rainFontFor(const QStringList& families);
    static QFont rainFont();
    // The faint horizontal scan lines over the rain.
    void paintScanLines(QPainter* painter, const QRectF& rect) const;
    QImage trailImage;
    QVector<RainColumn> columns;
    QSize builtSize;
};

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
