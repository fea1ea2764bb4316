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

// The base of the SCADA stages: constant answers for the count and value
// sliders. The factory's parent is not passed on: a stage has no parent.
template <bool Count, bool Value>
class ScadaStage : public StageWidget
{
public:
    explicit ScadaStage(QObject*)
        : StageWidget(nullptr)
    {
    }
    bool supportsCount() const override { return Count; }
    bool supportsValue() const override { return Value; }
};

class AlarmStage : public ScadaStage<true, false>
{
    Q_OBJECT
public:
    explicit AlarmStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class AlarmRowsStage : public ScadaStage<true, false>
{
    Q_OBJECT
public:
    explicit AlarmRowsStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class BorderLightStage : public ScadaStage<true, false>
{
    Q_OBJECT
public:
    explicit BorderLightStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class ClockStage : public ScadaStage<false, false>
{
    Q_OBJECT
public:
    explicit ClockStage(QObject* parent = nullptr);
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    // The local time of day; tests put a fixed time here.
    std::function<QTime()> timeSource;
};

class CompassStage : public ScadaStage<false, true>
{
    Q_OBJECT
public:
    explicit CompassStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class ConveyorStage : public ScadaStage<true, true>
{
    Q_OBJECT
public:
    explicit ConveyorStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class DataColumnsStage : public ScadaStage<true, true>
{
    Q_OBJECT
public:
    explicit DataColumnsStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class DigitFlipStage : public ScadaStage<true, true>
{
    Q_OBJECT
public:
    explicit DigitFlipStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    void step(double dt) override;
    QVector<FlipDigit> digits;
    bool initialised = false;
    double cachedDensity = -1.0;
};

class DotGridStage : public ScadaStage<true, false>
{
    Q_OBJECT
public:
    explicit DotGridStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class FlowMeterStage : public ScadaStage<false, true>
{
    Q_OBJECT
public:
    explicit FlowMeterStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class GaugeStage : public ScadaStage<false, true>
{
    Q_OBJECT
public:
    explicit GaugeStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class GlobeStage : public ScadaStage<true, false>
{
    Q_OBJECT
public:
    explicit GlobeStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<GlobePoint> points;
    QVector<GlobeArc> arcs;
    bool initialised = false;
    double cachedDensity = -1.0;

private:
    void ensureGeometry();
};

class HudStage : public ScadaStage<true, false>
{
    Q_OBJECT
public:
    explicit HudStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class LampsStage : public ScadaStage<true, false>
{
    Q_OBJECT
public:
    explicit LampsStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class MagneticFieldStage : public ScadaStage<true, true>
{
    Q_OBJECT
public:
    explicit MagneticFieldStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class MotorStage : public ScadaStage<true, true>
{
    Q_OBJECT
public:
    explicit MotorStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class OdometerStage : public ScadaStage<true, true>
{
    Q_OBJECT
public:
    explicit OdometerStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PipeElbowStage : public ScadaStage<false, true>
{
    Q_OBJECT
public:
    explicit PipeElbowStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PipeFlowStage : public ScadaStage<true, true>
{
    Q_OBJECT
public:
    explicit PipeFlowStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class ProgressRingsStage : public ScadaStage<false, true>
{
    Q_OBJECT
public:
    explicit ProgressRingsStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class PumpStage : public ScadaStage<true, true>
{
    Q_OBJECT
public:
    explicit PumpStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class RadarStage : public ScadaStage<true, false>
{
    Q_OBJECT
public:
    explicit RadarStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
    QVector<RadarTarget> targets;
    bool initialised = false;
    double cachedDensity = -1.0;

private:
    void ensureTargets();
};

class RulerStage : public ScadaStage<true, true>
{
    Q_OBJECT
public:
    explicit RulerStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class SiloStage : public ScadaStage<true, true>
{
    Q_OBJECT
public:
    explicit SiloStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class SonarStage : public ScadaStage<true, false>
{
    Q_OBJECT
public:
    explicit SonarStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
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

class SweepBarStage : public ScadaStage<false, true>
{
    Q_OBJECT
public:
    explicit SweepBarStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class TankStage : public ScadaStage<true, true>
{
    Q_OBJECT
public:
    explicit TankStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class ThermometerStage : public ScadaStage<false, true>
{
    Q_OBJECT
public:
    explicit ThermometerStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class TrendStage : public ScadaStage<true, true>
{
    Q_OBJECT
public:
    explicit TrendStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};

class ValveStage : public ScadaStage<true, true>
{
    Q_OBJECT
public:
    explicit ValveStage(QObject* parent = nullptr)
        : ScadaStage(parent)
    {
    }
    void paint(QPainter* painter, const QRectF& rect, double t) override;
};
