#pragma once

// The stages of the Abstract category, in alphabetical order.

#include "StageWidget.h"

#include <QVector>

class AudioBarsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit AudioBarsStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    void resized(const QSizeF& size) override;
    void ensureBars();
    QVector<double> levels;
    int barCount;
};

class BraidStage : public StageWidget
{
    Q_OBJECT
public:
    explicit BraidStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class ConcentricStage : public StageWidget
{
    Q_OBJECT
public:
    explicit ConcentricStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class DataWaveStage : public StageWidget
{
    Q_OBJECT
public:
    explicit DataWaveStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class FunnelStage : public StageWidget
{
    Q_OBJECT
public:
    explicit FunnelStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class GlassOrbStage : public StageWidget
{
    Q_OBJECT
public:
    explicit GlassOrbStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class GlassShardsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit GlassShardsStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void ensureShards();
    struct Shard
    {
        double x, y, size, angle, spin, drift, phase;
        int colourIndex;
    };
    QVector<Shard> shards;
    int shardCount;
};

class KaleidoscopeStage : public StageWidget
{
    Q_OBJECT
public:
    explicit KaleidoscopeStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QImage image;

private:
    // What each pixel's formula takes from its place alone, kept per image
    // size and wedge count: the radial mask and the sines and cosines of the
    // radial waves and of the wedge fold (the frame's time enters by angle
    // addition).
    struct PixelGeometry
    {
        double mask, s35, c35, s8, c8, s6, c6, sFold, cFold;
    };
    QVector<PixelGeometry> geometry;
    QSize geometrySize;
    int geometryWedges = 0;
};

class LiquidRingStage : public StageWidget
{
    Q_OBJECT
public:
    explicit LiquidRingStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class MandalaStage : public StageWidget
{
    Q_OBJECT
public:
    explicit MandalaStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PinwheelStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PinwheelStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PolarBloomStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PolarBloomStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PolarRibbonStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PolarRibbonStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PolarRingsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PolarRingsStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PulseBlocksStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PulseBlocksStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PulseRingsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PulseRingsStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    struct Pulse
    {
        double x, y, age, life, size, phase;
    };
    QVector<Pulse> pulses;
    double spawnTimer;
};

class RibbonFieldStage : public StageWidget
{
    Q_OBJECT
public:
    explicit RibbonFieldStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class RibbonKnotStage : public StageWidget
{
    Q_OBJECT
public:
    explicit RibbonKnotStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class RibbonNetStage : public StageWidget
{
    Q_OBJECT
public:
    explicit RibbonNetStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class RibbonSphereStage : public StageWidget
{
    Q_OBJECT
public:
    explicit RibbonSphereStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class RibbonStage : public StageWidget
{
    Q_OBJECT
public:
    explicit RibbonStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class RibbonStarStage : public StageWidget
{
    Q_OBJECT
public:
    explicit RibbonStarStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class RibbonVortexStage : public StageWidget
{
    Q_OBJECT
public:
    explicit RibbonVortexStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class RippleStage : public StageWidget
{
    Q_OBJECT
public:
    explicit RippleStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    void resized(const QSizeF& size) override;
    struct Drop
    {
        double x, y, birth, strength;
    };
    QVector<Drop> drops;
    QVector<float> heightField;
    QVector<float> ringKernel;
    int gridCols;
    int gridRows;
    double dropTimer;
    QImage waterImage;

    void buildRingKernel();
    void allocateGrid();
    void spawnDrop(double t);
    void accumulateRings(double t);
    void shadeWater();
};

class SpectrogramStage : public StageWidget
{
    Q_OBJECT
public:
    explicit SpectrogramStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    void resized(const QSizeF& size) override;
    QVector<double> bandCentres;
    QVector<double> baseBands;
    int bandCount;
    QImage historyImage;
    double columnClock;
    int historyCols;
    int historyRows;

    void ensureBands();
    void pushColumn(double t);
    void rebuildHistory();
};

class SpectrumStage : public StageWidget
{
    Q_OBJECT
public:
    explicit SpectrumStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class SpiralRibbonStage : public StageWidget
{
    Q_OBJECT
public:
    explicit SpiralRibbonStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class StreamerStage : public StageWidget
{
    Q_OBJECT
public:
    explicit StreamerStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class ThreadsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit ThreadsStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class WaveBandStage : public StageWidget
{
    Q_OBJECT
public:
    explicit WaveBandStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class WingsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit WingsStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};
