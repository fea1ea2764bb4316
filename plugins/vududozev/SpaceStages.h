#pragma once

// The stages of the Space category, in alphabetical order. Seeded layouts
// are public so that their tests can compare them.

#include "StageWidget.h"

#include <QPointF>
#include <QVector>

class BlackHoleStage : public StageWidget
{
    Q_OBJECT
public:
    explicit BlackHoleStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    // The outline of the ring being stroked, kept between frames.
    QVector<QPointF> ringPoints;
};

class CometStage : public StageWidget
{
    Q_OBJECT
public:
    explicit CometStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<QPointF> stars;
};

class ConstellationStage : public StageWidget
{
    Q_OBJECT
public:
    explicit ConstellationStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    struct Node
    {
        double x, y, phase, speed, size;
    };
    QVector<Node> nodes;
};

class CoronaStage : public StageWidget
{
    Q_OBJECT
public:
    explicit CoronaStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class DustBandStage : public StageWidget
{
    Q_OBJECT
public:
    explicit DustBandStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<QPointF> motes;
};

class DustStage : public StageWidget
{
    Q_OBJECT
public:
    explicit DustStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    struct Mote
    {
        double x, y, weight, speed, phase;
    };
    QVector<Mote> motes;
};

class DustVortexStage : public StageWidget
{
    Q_OBJECT
public:
    explicit DustVortexStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<double> phases, angles, speeds;
};

class GalaVortexStage : public StageWidget
{
    Q_OBJECT
public:
    explicit GalaVortexStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<double> radii, angles, sizes, tones, spins;
};

class GalaxyCollisionStage : public StageWidget
{
    Q_OBJECT
public:
    explicit GalaxyCollisionStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<double> radii, angles, sizes;
};

class GalaxyStage : public StageWidget
{
    Q_OBJECT
public:
    explicit GalaxyStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void coloursChanged() override;
    struct Particle
    {
        double radius;
        double angle;
        int colour;
    };
    QVector<Particle> particles;
    QVector<QPointF> stars;
    QColor palette[6];

private:
    void buildParticles();
};

class GravityLensStage : public StageWidget
{
    Q_OBJECT
public:
    explicit GravityLensStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<double> starX, starY;
};

class LinksStage : public StageWidget
{
    Q_OBJECT
public:
    explicit LinksStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    struct Point
    {
        double x, y, vx, vy, tone;
    };
    QVector<Point> points;
};

class MeteorImpactStage : public StageWidget
{
    Q_OBJECT
public:
    explicit MeteorImpactStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class MeteorShowerStage : public StageWidget
{
    Q_OBJECT
public:
    explicit MeteorShowerStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<double> starts, speeds, lengths, widths, phases;
};

class MeteorStage : public StageWidget
{
    Q_OBJECT
public:
    explicit MeteorStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double d) override;
    void resized(const QSizeF& size) override;
    struct Meteor
    {
        double x, y, dirX, dirY, speed, length, life, maxLife;
        QColor colour;
    };
    QVector<Meteor> meteors;
    QVector<QPointF> stars;
    QVector<double> starPhases;
    double spawnTimer = 0.5;
    QSize seededSize = QSize(-1, -1);

private:
    void spawnMeteor(bool initial);
    void reseed();
};

class NebulaBurstStage : public StageWidget
{
    Q_OBJECT
public:
    explicit NebulaBurstStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<double> angles, radii, sizes, tones;
};

class NebulaPulseStage : public StageWidget
{
    Q_OBJECT
public:
    explicit NebulaPulseStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class NebulaRingStage : public StageWidget
{
    Q_OBJECT
public:
    explicit NebulaRingStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<double> angles, radii, sizes, tones;
};

class NebulaStage : public StageWidget
{
    Q_OBJECT
public:
    explicit NebulaStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void resized(const QSizeF& size) override;
    void coloursChanged() override;
    QImage noiseImage;

private:
    void buildNoiseImage();
};

class OrbitDotsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit OrbitDotsStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class OrbitRingStage : public StageWidget
{
    Q_OBJECT
public:
    explicit OrbitRingStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class OrbitStage : public StageWidget
{
    Q_OBJECT
public:
    explicit OrbitStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    struct Planet
    {
        double radius, speed, phase, body;
        int colour;
    };
    QVector<Planet> planets;
    QVector<QPointF> stars;

private:
    void buildLayout();
};

class ParallaxStage : public StageWidget
{
    Q_OBJECT
public:
    explicit ParallaxStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    struct Layer
    {
        QVector<QPointF> stars;
        double speed, radius;
        int peak;
    };
    QVector<Layer> layers;

private:
    void buildLayers();
};

class ParticleNebulaStage : public StageWidget
{
    Q_OBJECT
public:
    explicit ParticleNebulaStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<double> radii, angles, sizes, tones;
};

class PulsarStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PulsarStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class SolarFlareStage : public StageWidget
{
    Q_OBJECT
public:
    explicit SolarFlareStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class SpinDiskStage : public StageWidget
{
    Q_OBJECT
public:
    explicit SpinDiskStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class StardustStormStage : public StageWidget
{
    Q_OBJECT
public:
    explicit StardustStormStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<double> radii, angles, sizes, tones, speeds;
};

class StarfallStage : public StageWidget
{
    Q_OBJECT
public:
    explicit StarfallStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<double> starts, speeds, lengths, phases;
};

class StartrailRingStage : public StageWidget
{
    Q_OBJECT
public:
    explicit StartrailRingStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class StarTrailsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit StarTrailsStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    struct Trail
    {
        double phase, radius, speed, width;
        int colour;
    };
    QVector<Trail> trails;
};

class SupernovaRingStage : public StageWidget
{
    Q_OBJECT
public:
    explicit SupernovaRingStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class SupernovaStage : public StageWidget
{
    Q_OBJECT
public:
    explicit SupernovaStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};
