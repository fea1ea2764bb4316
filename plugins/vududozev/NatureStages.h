#pragma once

// The stages of the Nature category, in alphabetical order. Seeded layouts
// are public so that their tests can compare them.

#include "StageWidget.h"

#include <QByteArray>
#include <QLineF>
#include <QPainterPath>
#include <QPointF>
#include <QRandomGenerator>
#include <QVector>

class AuroraCrownStage : public StageWidget
{
    Q_OBJECT
public:
    explicit AuroraCrownStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class AuroraFallStage : public StageWidget
{
    Q_OBJECT
public:
    explicit AuroraFallStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

// One curtain of the aurora: its colour, the rest height of its lower edge
// and the wave that moves it (heights as fractions of the canvas height).
struct AuroraLayer
{
    QColor colour;
    double baseY;
    double amplitude;
    double speed;
    double phase;
    double intensity;
};

// The height of a curtain's lower edge, as a fraction of the height, at the
// horizontal fraction X.
double curtainEdge(double X, const AuroraLayer& L, double t);

class AuroraStage : public StageWidget
{
    Q_OBJECT
public:
    explicit AuroraStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void resized(const QSizeF& size) override;
    void coloursChanged() override;

    void ensureTables();
    void rebuildLayers();
    void rebuildSky();
    // The curtain field of one frame at the buffer's size, before its blur.
    void fillCurtains(QImage& buffer, double t) const;
    // The [1 2 1] blur across, then down, with the edges clamped.
    static void blurCurtains(QImage& buffer);

    QImage skyImage;
    QSize skySize;
    double skyRatio;
    QImage curtainImage;
    QVector<double> decayTable;
    QVector<AuroraLayer> layers;
    QVector<QPointF> starPositions;
    QVector<double> starBrightness;
    QVector<double> sparkleSeeds;
};

class AuroraStormStage : public StageWidget
{
    Q_OBJECT
public:
    explicit AuroraStormStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class DunesStage : public StageWidget
{
    Q_OBJECT
public:
    explicit DunesStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void buildStars(int n);
    QVector<QPointF> stars;
};

// A cellular heat simulation mapped through a fire palette.
class FireStage : public StageWidget
{
    Q_OBJECT
public:
    explicit FireStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    void resized(const QSizeF& size) override;
    void coloursChanged() override;

    void buildPalette();
    void rebuildGrid();
    void stepHeat();

    QByteArray heat;
    QImage fireImage;
    QVector<quint32> palette;
    int cols;
    int rows;
    double tickTime;

private:
    // Seeded once from the process-wide generator: the cells draw without
    // its lock (no caller can tell the difference).
    QRandomGenerator m_cells;
};

class FireTornadoStage : public StageWidget
{
    Q_OBJECT
public:
    explicit FireTornadoStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void ensureParticles();
    QVector<double> heights, radii, speeds, sizes;
};

class FractalTreeStage : public StageWidget
{
    Q_OBJECT
public:
    explicit FractalTreeStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;

private:
    void drawBranch(QPainter* p, const QPointF& from, double angle, double length, int depth, int maxDepth, double t,
                    bool glowPass);
};

struct LightningDrop
{
    double x, y, speed, length;
};

// A storm sky: noise clouds, slanted rain and random branching strikes.
class LightningStage : public StageWidget
{
    Q_OBJECT
public:
    explicit LightningStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    void resized(const QSizeF& size) override;

    void ensureDrops();
    void subdivideBolt(QVector<QLineF>& out, QPointF p0, QPointF p1, int depth, double jitter);
    void strike();
    void ensureCloudTexture();

    QVector<QLineF> boltSegments;
    QVector<LightningDrop> rainDrops;
    QImage cloudTexture;
    double flash;
    double strikeTimer;
    double sinceStrike;
    double cloudDrift;
    double strikeX;
    double flashY;
};

// A bolt of 15 points from start toward end, wavering with t (offsets in
// pixels).
QPainterPath thunderBoltPath(QPointF start, QPointF end, int seed, double t);

class ThunderCloudStage : public StageWidget
{
    Q_OBJECT
public:
    explicit ThunderCloudStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void ensurePuffs();
    QVector<double> puffX, puffY, puffSize, puffPhase;
};

class ThunderStage : public StageWidget
{
    Q_OBJECT
public:
    explicit ThunderStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class LavaFallStage : public StageWidget
{
    Q_OBJECT
public:
    explicit LavaFallStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void ensureDroplets();
    QVector<double> dropletOffsets, dropletSpeeds, dropletSizes, dropletPhases;
};

class LavaStage : public StageWidget
{
    Q_OBJECT
public:
    explicit LavaStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void ensureCracks(const QRectF& rect);
    QVector<QPainterPath> crackPaths;
    double cracksWidth;
    double cracksHeight;
};

class LowPolyStage : public StageWidget
{
    Q_OBJECT
public:
    explicit LowPolyStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void buildStars(int n);
    QVector<QPointF> starPoints;
};

class RainbowAuroraStage : public StageWidget
{
    Q_OBJECT
public:
    explicit RainbowAuroraStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

struct RainDrop
{
    double x, y, radius, speed, trail, phase;
};

class RainStage : public StageWidget
{
    Q_OBJECT
public:
    explicit RainStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    void resized(const QSizeF& size) override;
    void rebuildDrops();
    QVector<RainDrop> drops;
    QSize layoutSize;
};

struct SmokePuff
{
    double x, y, vx, vy, age, life, size, phase;
};

class SmokeStage : public StageWidget
{
    Q_OBJECT
public:
    explicit SmokeStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    void resized(const QSizeF& size) override;
    void spawnPuff(SmokePuff& puff, bool initial);
    void rebuildPuffs();
    QVector<SmokePuff> puffs;
    QSize layoutSize;
    QImage puffLayer;  // the puffs at a quarter of the canvas, reused
};

struct WaterParticle
{
    double x, y, prevX, prevY, vy, phase;
};

class WaterfallStage : public StageWidget
{
    Q_OBJECT
public:
    explicit WaterfallStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    void resized(const QSizeF& size) override;
    void rebuildParticles();
    QImage trailImage;
    QVector<WaterParticle> particles;
    QSize layoutSize;
};
