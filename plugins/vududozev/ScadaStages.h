#pragma once

// The stages of the SCADA category, in alphabetical order. Layouts and
// simulation lists are public so that their tests can check them.

#include "StageWidget.h"

#include <QTime>
#include <QVector>

#include <functional>

struct FlipDigit
{
    int current = 0;
    int target = 0;
    double flip = 0;
    double wait = 0;
};

struct GlobePoint
{
    double x, y, z;
};

struct GlobeArc
{
    int from, to;
    double phase;
};

struct RadarTarget
{
    double angle, radius, size;
};

struct SonarPulse
{
    double age, life;
};

struct SonarTarget
{
    double x, y, phase;
    int group;
};

class AlarmStage : public StageWidget
{
    Q_OBJECT
public:
    explicit AlarmStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class AlarmRowsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit AlarmRowsStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class BorderLightStage : public StageWidget
{
    Q_OBJECT
public:
    explicit BorderLightStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class ClockStage : public StageWidget
{
    Q_OBJECT
public:
    explicit ClockStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    // The local time of day; tests put a fixed time here.
    std::function<QTime()> timeSource;
};

class CompassStage : public StageWidget
{
    Q_OBJECT
public:
    explicit CompassStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class ConveyorStage : public StageWidget
{
    Q_OBJECT
public:
    explicit ConveyorStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class DataColumnsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit DataColumnsStage(QObject* parent = nullptr);
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class DigitFlipStage : public StageWidget
{
    Q_OBJECT
public:
    explicit DigitFlipStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    QVector<FlipDigit> digits;
    bool initialised = false;
    double cachedDensity = -1.0;
};

class DotGridStage : public StageWidget
{
    Q_OBJECT
public:
    explicit DotGridStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class FlowMeterStage : public StageWidget
{
    Q_OBJECT
public:
    explicit FlowMeterStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class GaugeStage : public StageWidget
{
    Q_OBJECT
public:
    explicit GaugeStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class GlobeStage : public StageWidget
{
    Q_OBJECT
public:
    explicit GlobeStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<GlobePoint> points;
    QVector<GlobeArc> arcs;
    bool initialised = false;
    double cachedDensity = -1.0;

private:
    void ensureGeometry();
};

class HudStage : public StageWidget
{
    Q_OBJECT
public:
    explicit HudStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class LampsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit LampsStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class MagneticFieldStage : public StageWidget
{
    Q_OBJECT
public:
    explicit MagneticFieldStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class MotorStage : public StageWidget
{
    Q_OBJECT
public:
    explicit MotorStage(QObject* parent = nullptr);
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class OdometerStage : public StageWidget
{
    Q_OBJECT
public:
    explicit OdometerStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PipeElbowStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PipeElbowStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PipeFlowStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PipeFlowStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class ProgressRingsStage : public StageWidget
{
    Q_OBJECT
public:
    explicit ProgressRingsStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PumpStage : public StageWidget
{
    Q_OBJECT
public:
    explicit PumpStage(QObject* parent = nullptr);
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class RadarStage : public StageWidget
{
    Q_OBJECT
public:
    explicit RadarStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<RadarTarget> targets;
    bool initialised = false;
    double cachedDensity = -1.0;

private:
    void ensureTargets();
};

class RulerStage : public StageWidget
{
    Q_OBJECT
public:
    explicit RulerStage(QObject* parent = nullptr);
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class SiloStage : public StageWidget
{
    Q_OBJECT
public:
    explicit SiloStage(QObject* parent = nullptr);
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class SonarStage : public StageWidget
{
    Q_OBJECT
public:
    explicit SonarStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    QVector<SonarPulse> pulses;
    QVector<SonarTarget> targets;
    double spawnTimer = 0.2;
    bool initialised = false;
    double cachedDensity = -1.0;

private:
    void ensureTargets();
};

class SweepBarStage : public StageWidget
{
    Q_OBJECT
public:
    explicit SweepBarStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class TankStage : public StageWidget
{
    Q_OBJECT
public:
    explicit TankStage(QObject* parent = nullptr);
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class ThermometerStage : public StageWidget
{
    Q_OBJECT
public:
    explicit ThermometerStage(QObject* parent = nullptr);
    bool supportsCount() const override;
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class TrendStage : public StageWidget
{
    Q_OBJECT
public:
    explicit TrendStage(QObject* parent = nullptr);
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class ValveStage : public StageWidget
{
    Q_OBJECT
public:
    explicit ValveStage(QObject* parent = nullptr);
    bool supportsValue() const override;
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};
