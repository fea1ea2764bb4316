// The SCADA stages: the kit's table at three values, what the instruments
// draw (through a recording device), seeded layouts against the reference
// generator, the sonar and flip-card simulations and the clock on an
// injected time.
#include <QPainterPath>

#include "PainterCatalogue.h"
#include "ScadaStages.h"
#include "StageTestKit.h"

#include <QImage>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <memory>

using stagetestkit::ReferenceRandom;

namespace {

PresetTable scadaRows()
{
    PresetTable t;
    appendScadaPresets(t);
    return t;
}

// What reached the paint engine, with the pen of each line.
struct Recorded
{
    struct Line
    {
        QLineF line;
        double width;
        Qt::PenCapStyle cap;
    };
    QVector<Line> lines;
    QVector<int> pointCalls;
    QVector<QPolygonF> polygons;
    QStringList texts;
    QVector<QRectF> paths;
    QVector<int> pathSizes;
    QVector<Qt::BrushStyle> pathBrushes;
    int ellipses = 0;
};

class RecordingEngine : public QPaintEngine
{
public:
    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
    Recorded rec;
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & QPaintEngine::DirtyPen)
            m_pen = state.pen();
        if (state.state() & QPaintEngine::DirtyBrush)
            m_brush = state.brush().style();
        if (state.state() & QPaintEngine::DirtyTransform)
            m_transform = state.transform();
    }
    void drawLines(const QLineF* lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            rec.lines.append({m_transform.map(lines[i]), m_pen.widthF(), m_pen.capStyle()});
    }
    void drawPoints(const QPointF*, int count) override { rec.pointCalls.append(count); }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override
    {
        rec.polygons.append(m_transform.map(QPolygonF(QVector<QPointF>(points, points + count))));
    }
    void drawEllipse(const QRectF&) override { ++rec.ellipses; }
    void drawPath(const QPainterPath& path) override
    {
        rec.paths.append(m_transform.mapRect(path.boundingRect()));
        rec.pathSizes.append(path.elementCount());
        rec.pathBrushes.append(m_brush);
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { rec.texts << item.text(); }

private:
    QPen m_pen;
    Qt::BrushStyle m_brush = Qt::NoBrush;
    QTransform m_transform;
};

// The kit's device with a recording engine in place of the checking one.
class RecordingDevice : public stagetestkit::CheckingDevice
{
public:
    explicit RecordingDevice(QSize size)
        : CheckingDevice(size, 0)
    {
    }
    QPaintEngine* paintEngine() const override { return const_cast<RecordingEngine*>(&m_engine); }
    const Recorded& recorded() const { return m_engine.rec; }

private:
    RecordingEngine m_engine;
};

Recorded record(StageWidget* stage, double t, QSize size = QSize(320, 180))
{
    stage->setCanvasSize(size);
    RecordingDevice device(size);
    {
        QPainter painter(&device);
        stage->paint(&painter, QRectF(0, 0, size.width(), size.height()), t);
    }
    return device.recorded();
}

int linesOfWidth(const Recorded& r, double width)
{
    return int(std::count_if(r.lines.begin(), r.lines.end(), [&](const Recorded::Line& l) { return qFuzzyCompare(l.width, width); }));
}

// The kit's rows with the value slider set before each case.
PresetTable atValue(const PresetTable& rows, double v)
{
    PresetTable out;
    for (const Preset& row : rows) {
        Preset copy = row;
        const auto make = row.factory;
        copy.factory = [make, v](QObject* parent) {
            StageWidget* s = make(parent);
            s->setValue(v);
            return s;
        };
        out.append(copy);
    }
    return out;
}

} // namespace

TEST(ScadaStages, CountAndValueAnswers)
{
    const QSet<QString> noCount{"gauge", "compass", "clock", "flowmeter", "pipeelbow", "thermometer", "progressrings", "sweepbar"};
    const QSet<QString> value{"gauge", "compass", "flowmeter", "odometer", "digitflip", "pipeflow", "pipeelbow", "conveyor",
                              "magnetic", "thermometer", "progressrings", "ruler", "sweepbar", "trend", "datacolumns",
                              "tank", "silo", "pump", "motor", "valve"};
    const PresetTable rows = scadaRows();
    ASSERT_EQ(rows.size(), 30);
    QSet<QString> classes;
    for (const Preset& row : rows) {
        std::unique_ptr<StageWidget> stage(row.factory(nullptr));
        classes << QString::fromLatin1(stage->metaObject()->className());
        EXPECT_FALSE(stage->inherits("PlaceholderStage")) << row.id.toStdString();
        EXPECT_EQ(stage->parent(), nullptr);
        EXPECT_EQ(stage->supportsCount(), !noCount.contains(row.id)) << row.id.toStdString();
        EXPECT_EQ(stage->supportsValue(), value.contains(row.id)) << row.id.toStdString();
    }
    EXPECT_EQ(classes.size(), 30);
}

// The kit's table at the three ends of the value slider.
TEST(ScadaKit, AtValues)
{
    stagetestkit::KitOptions o;
    o.canvases = {QSize(1, 1), QSize(32, 540), QSize(960, 32), QSize(320, 180)};
    for (double v : {0.0, 0.5, 1.0})
        stagetestkit::runStageKit(atValue(scadaRows(), v), o);
}

TEST(ScadaDials, GaugeAndFlowMeterTicks)
{
    GaugeStage gauge;
    const Recorded g = record(&gauge, 1.3);
    // Three rings of 31 ticks, every fifth major.
    EXPECT_EQ(linesOfWidth(g, 1.4), 3 * 7);
    EXPECT_EQ(linesOfWidth(g, 0.9), 3 * 24);
    EXPECT_EQ(g.lines.size(), 93);

    FlowMeterStage meter;
    const Recorded m = record(&meter, 1.3);
    EXPECT_EQ(linesOfWidth(m, 1.8), 9);
    EXPECT_EQ(linesOfWidth(m, 1.0), 32);
    EXPECT_EQ(linesOfWidth(m, 2.6), 1);
}

TEST(ScadaDials, FlowMeterReadoutAtTheEndsOfTheSlider)
{
    const struct
    {
        double value, t;
        const char* text;
    } cases[] = {{1.0, 0.0, "999.0"}, {1.0, 2.0, "999.0"}, {1.0, 4.4, "999.0"}, {0.0, 4.6, "0.0"}, {0.0, 8.0, "0.0"},
                 {0.5, 0.0, "499.5"}};
    for (const auto& c : cases) {
        FlowMeterStage meter;
        meter.setValue(c.value);
        EXPECT_EQ(record(&meter, c.t).texts, QStringList{c.text}) << c.value << " " << c.t;
    }
}

TEST(ScadaDials, ClockHandsFollowTheInjectedTime)
{
    const struct
    {
        QTime time;
        double hourDeg, minuteDeg, secondDeg;
    } cases[] = {{QTime(12, 0, 0), -90, -90, -90}, {QTime(3, 0, 0), 0, -90, -90}, {QTime(15, 0, 0), 0, -90, -90},
                 {QTime(6, 30, 15), 105.125, 91.5, 0}};
    for (const auto& c : cases) {
        ClockStage clock;
        clock.timeSource = [&c] { return c.time; };
        // t and speed play no part.
        clock.setSpeed(4);
        const Recorded r = record(&clock, 123.4);
        const QPointF centre(160, 90);
        const struct
        {
            double width, deg;
        } hands[] = {{5, c.hourDeg}, {3.2, c.minuteDeg}, {1.4, c.secondDeg}};
        for (const auto& h : hands) {
            const auto it = std::find_if(r.lines.begin(), r.lines.end(),
                                         [&](const Recorded::Line& l) { return qFuzzyCompare(l.width, h.width); });
            ASSERT_NE(it, r.lines.end());
            EXPECT_EQ(it->cap, Qt::RoundCap);
            EXPECT_EQ(it->line.p1(), centre);
            const QPointF d = it->line.p2() - centre;
            const double a = h.deg * 3.14159265358979323846 / 180.0;
            EXPECT_NEAR(d.x() / std::hypot(d.x(), d.y()), std::cos(a), 1e-6) << c.time.toString().toStdString() << " " << h.width;
            EXPECT_NEAR(d.y() / std::hypot(d.x(), d.y()), std::sin(a), 1e-6) << c.time.toString().toStdString() << " " << h.width;
        }
    }
}

TEST(ScadaDials, CompassNeedleAtHalfValuePointsUp)
{
    const struct
    {
        double value;
        double dy;
    } cases[] = {{0.5, -1}, {0.0, 1}, {1.0, 1}};
    for (const auto& c : cases) {
        CompassStage compass;
        compass.setValue(c.value);
        const Recorded r = record(&compass, 0.0);
        ASSERT_EQ(r.polygons.size(), 1);
        const QPointF d = r.polygons[0].first() - QPointF(160, 90);
        EXPECT_NEAR(d.x(), 0, 1e-9) << c.value;
        EXPECT_NEAR(d.y(), c.dy * 0.72 * 0.36 * 180, 1e-9) << c.value;
    }
}

TEST(ScadaCounts, ElementsScaleWithDensity)
{
    const struct
    {
        double density;
        int radar, sonar, points, arcs, hudLines, dots, drums;
    } cases[] = {{0.25, 3, 3, 190, 2, 3 + 1, 7 * 4, 2}, {1.0, 11, 12, 760, 8, 15 + 8, 26 * 14, 6},
                 {3.0, 33, 36, 2280, 24, 47 + 26, 78 * 42, 18}};
    for (const auto& c : cases) {
        RadarStage radar;
        radar.setDensity(c.density);
        record(&radar, 0);
        EXPECT_EQ(radar.targets.size(), c.radar);
        SonarStage sonar;
        sonar.setDensity(c.density);
        record(&sonar, 0);
        EXPECT_EQ(sonar.targets.size(), c.sonar);
        GlobeStage globe;
        globe.setDensity(c.density);
        const Recorded g = record(&globe, 1.7);
        EXPECT_EQ(globe.points.size(), c.points);
        EXPECT_EQ(globe.arcs.size(), c.arcs);
        // All points in exactly two calls, back and front.
        ASSERT_EQ(g.pointCalls.size(), 2);
        EXPECT_EQ(g.pointCalls[0] + g.pointCalls[1], c.points);

        HudStage hud;
        hud.setDensity(c.density);
        // Grid lines (width 1) other than the 45 scan lines and the cross.
        const Recorded h = record(&hud, 0);
        EXPECT_EQ(linesOfWidth(h, 1.0), c.hudLines + 180 / 4 + 2) << c.density;

        DotGridStage dots;
        dots.setDensity(c.density);
        EXPECT_EQ(record(&dots, 0).ellipses, c.dots);

        OdometerStage odo;
        odo.setDensity(c.density);
        EXPECT_EQ(record(&odo, 0).texts.size(), 2 * c.drums);
        DigitFlipStage flip;
        flip.setDensity(c.density);
        record(&flip, 0);
        EXPECT_EQ(flip.digits.size(), c.drums);
    }
}

TEST(ScadaLayouts, RadarAndSonarTargetsMatchTheReferenceGenerator)
{
    for (double density : {0.25, 1.0, 3.0}) {
        RadarStage radar;
        radar.setDensity(density);
        record(&radar, 0);
        ReferenceRandom rr(15060);
        for (const RadarTarget& t : radar.targets) {
            EXPECT_EQ(t.angle, rr.bounded(628) / 100.0);
            EXPECT_EQ(t.radius, rr.bounded(7200) / 10000.0 * 0.78 + 0.18);
            EXPECT_EQ(t.size, rr.bounded(100) / 100.0 + 0.6);
        }
        SonarStage sonar;
        sonar.setDensity(density);
        record(&sonar, 0);
        ReferenceRandom rs(20647);
        for (int i = 0; i < sonar.targets.size(); ++i) {
            const double a = rs.bounded(7000), b = rs.bounded(7000), p = rs.bounded(628);
            EXPECT_EQ(sonar.targets[i].x, b / 10000.0 + 0.15);
            EXPECT_EQ(sonar.targets[i].y, a / 10000.0 + 0.15);
            EXPECT_EQ(sonar.targets[i].phase, p / 100.0);
            EXPECT_EQ(sonar.targets[i].group, i % 3);
        }
    }
}

TEST(ScadaLayouts, GlobeIsAFibonacciSphereWithSeededArcs)
{
    for (double density : {0.25, 1.0, 3.0}) {
        GlobeStage globe;
        globe.setDensity(density);
        record(&globe, 0);
        const int n = globe.points.size();
        for (int i = 0; i < n; ++i) {
            const double y = 1.0 - 2.0 * i / (n - 1);
            const double r = std::sqrt(std::max(0.0, 1 - y * y));
            EXPECT_NEAR(globe.points[i].x, r * std::cos(i * 2.399963229728653), 1e-12);
            EXPECT_NEAR(globe.points[i].y, y, 1e-12);
            EXPECT_NEAR(globe.points[i].z, r * std::sin(i * 2.399963229728653), 1e-12);
        }
        ReferenceRandom ref(24081);
        for (const GlobeArc& a : globe.arcs) {
            EXPECT_EQ(a.from, int(ref.bounded(quint32(n))));
            EXPECT_EQ(a.to, int(ref.bounded(quint32(n))));
            EXPECT_EQ(a.phase, ref.bounded(1000) / 1000.0);
        }
    }
}

TEST(ScadaLayouts, DensityChangeRebuildsAndAReturnGivesTheFirstLayout)
{
    RadarStage radar;
    SonarStage sonar;
    GlobeStage globe;
    record(&radar, 0);
    record(&sonar, 0);
    record(&globe, 0);
    const int radarFirst = radar.targets.size();
    const double sonarX = sonar.targets.last().x;
    const int arcTo = globe.arcs.last().to;
    for (StageWidget* s : std::initializer_list<StageWidget*>{&radar, &sonar, &globe})
        s->setDensity(2);
    record(&radar, 0);
    record(&sonar, 0);
    record(&globe, 0);
    EXPECT_EQ(radar.targets.size(), 22);
    EXPECT_EQ(sonar.targets.size(), 24);
    EXPECT_EQ(globe.points.size(), 1520);
    for (StageWidget* s : std::initializer_list<StageWidget*>{&radar, &sonar, &globe})
        s->setDensity(1);
    record(&radar, 0);
    record(&sonar, 0);
    record(&globe, 0);
    EXPECT_EQ(radar.targets.size(), radarFirst);
    EXPECT_EQ(sonar.targets.last().x, sonarX);
    EXPECT_EQ(globe.points.size(), 760);
    EXPECT_EQ(globe.arcs.last().to, arcTo);
}

TEST(ScadaGlobe, ArcsAreStrokedNotFilled)
{
    GlobeStage globe;
    const Recorded r = record(&globe, 2.5);
    int arcs = 0;
    for (int i = 0; i < r.paths.size(); ++i) {
        if (r.pathSizes[i] != 29)
            continue;
        ++arcs;
        EXPECT_EQ(r.pathBrushes[i], Qt::NoBrush) << i;
    }
    EXPECT_GE(arcs, 2);
}

TEST(ScadaGlobe, ArcBetweenThePolesIsSkipped)
{
    for (double density : {0.25, 1.0, 3.0}) {
        GlobeStage globe;
        globe.setDensity(density);
        globe.setCanvasSize(QSize(320, 180));
        ASSERT_TRUE(stagetestkit::paintChecked(&globe, 0).isEmpty());
        const int n = globe.points.size();
        globe.arcs = {{0, n - 1, 0.5}, {n - 1, 0, 0.2}};
        for (double t : {0.0, 1.3, 2.5})
            EXPECT_TRUE(stagetestkit::paintChecked(&globe, t).isEmpty()) << density << " " << t;
        // Neither the arc nor its head is drawn: only the latitude rings' and
        // the halo's paths remain, and the halo circle.
        EXPECT_EQ(record(&globe, 1.3).ellipses, 1);
    }
}

TEST(Simulations, SonarPulsesOnASteppedClock)
{
    SonarStage sonar;
    const double dt = 1.0 / 64;
    QVector<double> spawns;
    double clock = 0;
    for (int i = 0; i < 64 * 20; ++i) {
        sonar.step(dt);
        clock += dt;
        ASSERT_LE(sonar.pulses.size(), 5);
        if (sonar.spawnTimer == 0.9)
            spawns.append(clock);
        for (const SonarPulse& p : sonar.pulses) {
            EXPECT_LT(p.age, 3.4);
            EXPECT_EQ(p.life, 3.4);
        }
        if (clock > 5) {
            EXPECT_TRUE(sonar.pulses.size() == 3 || sonar.pulses.size() == 4) << clock;
        }
    }
    ASSERT_GE(spawns.size(), 20);
    EXPECT_NEAR(spawns[0], 0.2, dt);
    for (int i = 1; i < spawns.size(); ++i)
        EXPECT_NEAR(spawns[i] - spawns[i - 1], 0.9, dt);

    // A pulse spawned at age 0 is gone once 3.4 s have passed.
    SonarStage one;
    one.step(0.2);
    ASSERT_EQ(one.pulses.size(), 1);
    one.pulses.first().age = 3.35;
    one.step(0.1);
    EXPECT_TRUE(one.pulses.isEmpty());
}

TEST(Simulations, FlipCardsFlipAtTheValueRateAndKeepTheirDigits)
{
    for (double v : {0.0, 0.5, 1.0}) {
        DigitFlipStage stage;
        stage.setValue(v);
        stage.step(0.1);  // no cards yet: nothing happens
        EXPECT_TRUE(stage.digits.isEmpty());
        record(&stage, 0);
        ASSERT_EQ(stage.digits.size(), 6);
        stage.step(0.05);  // every card starts its first flip
        for (const FlipDigit& d : stage.digits)
            EXPECT_EQ(d.flip, 0.26);
        stage.step(0.1);
        for (const FlipDigit& d : stage.digits)
            EXPECT_NEAR(d.flip, 0.26 - 2 * v * 0.1, 1e-12) << v;
        for (int i = 0; i < 400; ++i) {
            stage.step(0.02);
            for (const FlipDigit& d : stage.digits) {
                ASSERT_GE(d.current, 0);
                ASSERT_LE(d.current, 9);
                ASSERT_GE(d.target, 0);
                ASSERT_LE(d.target, 9);
                if (d.flip == 0) {
                    ASSERT_LE(d.wait, 1.44 + 1e-12);
                }
            }
            if (i % 50 == 0) {
                EXPECT_TRUE(stagetestkit::paintChecked(&stage, 0).isEmpty());
            }
        }
        // Density change: every card back to 0.
        stage.setDensity(0.5);
        record(&stage, 0);
        ASSERT_EQ(stage.digits.size(), 3);
        for (const FlipDigit& d : stage.digits)
            EXPECT_TRUE(d.current == 0 && d.target == 0 && d.flip == 0 && d.wait == 0);
    }
}

TEST(ScadaDials, OdometerAtValueZeroRests)
{
    OdometerStage odo;
    odo.setValue(0);
    // Drums at u = 1.7·i: digits 0, 1, 3, 5, 6, 8, each followed by its next.
    EXPECT_EQ(record(&odo, 37.0).texts,
              (QStringList{"0", "1", "1", "2", "3", "4", "5", "6", "6", "7", "8", "9"}));
}

// The stage painted onto an image at time t.
QImage picture(StageWidget* stage, double t, QSize size = QSize(320, 180))
{
    stage->setCanvasSize(size);
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing, true);
    stage->paint(&painter, QRectF(0, 0, size.width(), size.height()), t);
    return img;
}

TEST(ScadaFlow, ValueZeroFreezesAndValueOneMoves)
{
    for (const char* id : {"pipeflow", "pipeelbow", "conveyor", "magnetic", "odometer"}) {
        for (const Preset& row : scadaRows()) {
            if (row.id != id)
                continue;
            std::unique_ptr<StageWidget> stage(row.factory(nullptr));
            stage->setValue(0);
            EXPECT_EQ(picture(stage.get(), 0.0), picture(stage.get(), 7.3)) << id;
            stage->setValue(1);
            EXPECT_NE(picture(stage.get(), 0.0), picture(stage.get(), 7.3)) << id;
        }
    }
}

TEST(ScadaFlow, PipesLieAtTheirShareOfTheHeight)
{
    const struct
    {
        double density;
        QVector<double> shares;
    } cases[] = {{0.25, {0.24}}, {0.5, {0.24, 0.78}}, {1.0, {0.24, 0.42, 0.60, 0.78}}};
    for (const auto& c : cases) {
        PipeFlowStage pipes;
        pipes.setDensity(c.density);
        const Recorded r = record(&pipes, 1.0);
        // Pipe bodies are the rounded rectangles 0.075·h high.
        QVector<double> axes;
        for (const QRectF& b : r.paths)
            if (std::fabs(b.height() - 0.075 * 180) < 1.0)
                axes.append(b.center().y() / 180);
        ASSERT_EQ(axes.size(), c.shares.size()) << c.density;
        for (int i = 0; i < axes.size(); ++i)
            EXPECT_NEAR(axes[i], c.shares[i], 0.01) << c.density;
    }
}

template <class S>
Recorded recordAt(double density, double t = 1.3, QSize size = QSize(320, 180))
{
    S stage;
    stage.setDensity(density);
    return record(&stage, t, size);
}

TEST(ScadaCounts, MoreElementsScaleWithDensity)
{
    const struct
    {
        double density;
        int rays, rows, runners, lamps, trendPoints, bubbles, grainsAndDrops, arrows, blades, spokes, dots;
    } cases[] = {{0.25, 3, 2, 1, 2, 23, 2, 10 + 3, 1, 2, 1, 2}, {1.0, 10, 6, 3, 9, 89, 7, 40 + 10, 3, 6, 5, 6},
                 {3.0, 30, 18, 9, 27, 265, 21, 120 + 30, 9, 18, 15, 18}};
    for (const auto& c : cases) {
        EXPECT_EQ(linesOfWidth(recordAt<AlarmStage>(c.density), 2.0), c.rays) << c.density;
        EXPECT_EQ(recordAt<AlarmRowsStage>(c.density).texts.size(), c.rows) << c.density;
        // Runners and the four studs.
        EXPECT_EQ(recordAt<BorderLightStage>(c.density).ellipses, c.runners + 4) << c.density;
        // Per lamp the bezel, the lens and the glint, plus a halo when lit.
        const int lampEllipses = recordAt<LampsStage>(c.density, 0.0).ellipses;
        EXPECT_GE(lampEllipses, 3 * c.lamps);
        EXPECT_LE(lampEllipses, 4 * c.lamps);
        // The curve (twice) and the area: n + 1 points each.
        const Recorded trend = recordAt<TrendStage>(c.density);
        EXPECT_EQ(std::count(trend.pathSizes.begin(), trend.pathSizes.end(), c.trendPoints), 2) << c.density;
        EXPECT_EQ(recordAt<TankStage>(c.density).ellipses, c.bubbles) << c.density;
        EXPECT_EQ(recordAt<SiloStage>(c.density).ellipses, c.grainsAndDrops) << c.density;
        EXPECT_EQ(recordAt<PumpStage>(c.density).polygons.size(), c.arrows) << c.density;
        // The blades, besides the background and the vignette fills.
        EXPECT_EQ(recordAt<MotorStage>(c.density).paths.size(), c.blades + 2) << c.density;
        EXPECT_EQ(linesOfWidth(recordAt<ValveStage>(c.density), 1.4), c.spokes) << c.density;
        EXPECT_EQ(recordAt<ValveStage>(c.density).ellipses, 2 + c.dots) << c.density;
    }
}

TEST(ScadaAlarms, RowsReadTheirNumbersAndLabels)
{
    AlarmRowsStage rows;
    rows.setDensity(3);
    const QStringList texts = record(&rows, 0).texts;
    ASSERT_EQ(texts.size(), 18);
    EXPECT_EQ(texts[0], "ALM-01  OVER TEMP");
    EXPECT_EQ(texts[1], "ALM-02  LOW FLOW");
    EXPECT_EQ(texts[2], "ALM-03  DOOR OPEN");
    EXPECT_EQ(texts[3], "ALM-04  OVER TEMP");
    EXPECT_EQ(texts[17], "ALM-18  DOOR OPEN");
}

TEST(ScadaScales, RulerLabelsAndReadout)
{
    const struct
    {
        double density, t;
        QStringList texts;
        QVector<double> majors;
    } cases[] = {{1.0, 0.0, {"0", "1", "2", "3", "-5.56"}, {59, 149, 239, 329}},
                 {2.0, 0.0, {"-1", "0", "1", "2", "3", "4", "5", "6", "-11.11"}, {}},
                 {1.0, 9.0 / 26.0, {"0", "1", "2", "3", "-4.56"}, {}},
                 // Long uptimes: the tick numbers pass the int range at
                 // density 3 and t = 1e9, and still count on by one.
                 {1.0, 1e8, {"28888889", "28888890", "28888891", "288888883.33"}, {60, 150, 240}},
                 {3.0, 1e9,
                  {"866666665", "866666666", "866666667", "866666668", "866666669", "866666670", "866666671",
                   "866666672", "866666673", "866666674", "866666675", "8666666650.00"},
                  {0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300}}};
    for (const auto& c : cases) {
        RulerStage ruler;
        ruler.setValue(0);
        ruler.setDensity(c.density);
        const Recorded r = record(&ruler, c.t);
        EXPECT_EQ(r.texts, c.texts) << c.density << " " << c.t;
        QVector<double> majors;
        for (const Recorded::Line& l : r.lines)
            if (qFuzzyCompare(l.width, 1.4))
                majors.append(l.line.x1());
        if (!c.majors.isEmpty()) {
            EXPECT_EQ(majors, c.majors);
        }
    }
}

// The liquid fills the tank from the floor to its surface across the whole
// width, whatever the canvas: each column of the tank is brighter just below
// the lowest point the surface reaches than just above its highest.
TEST(ScadaVessels, TankIsFilledBelowTheSurfaceAcrossItsWidth)
{
    const struct
    {
        QSize size;
        double value, t;
    } cases[] = {{QSize(320, 180), 0.5, 0.0}, {QSize(918, 540), 0.5, 1.3}, {QSize(918, 540), 0.3, 4.0},
                 {QSize(160, 320), 0.6, 2.0}};
    for (const auto& c : cases) {
        TankStage tank;
        tank.setValue(c.value);
        tank.setCanvasSize(c.size);
        QImage image(c.size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        {
            QPainter painter(&image);
            tank.paint(&painter, QRectF(QPointF(0, 0), c.size), c.t);
        }
        const QRectF T(0.3 * c.size.width(), 0.17 * c.size.height(), 0.4 * c.size.width(), 0.66 * c.size.height());
        const double level = std::clamp(0.56 + 0.16 * std::sin(0.45 * c.t) + (c.value - 0.5), 0.0, 1.0);
        const double ys = T.bottom() - level * T.height();
        // The surface waves at most 4.6 px about ys; the bubbles only brighten.
        const int below = int(std::ceil(ys + 6));
        const int above = int(std::floor(ys - 6));
        ASSERT_LT(below, int(T.bottom()) - 2) << c.size.width() << "x" << c.size.height();
        ASSERT_GT(above, int(T.top()) + 2);
        auto brightness = [&](int x, int y) {
            const QRgb px = image.pixel(x, y);
            return qRed(px) + qGreen(px) + qBlue(px);
        };
        int emptyColumns = 0;
        // Clear of the rounded corners (radius 18) and of the outline.
        for (int x = int(T.left()) + 3; x <= int(T.right()) - 3; ++x) {
            if (brightness(x, below) <= brightness(x, above) + 30)
                ++emptyColumns;
        }
        EXPECT_EQ(emptyColumns, 0) << c.size.width() << "x" << c.size.height() << " value " << c.value << " t " << c.t;
        // The floor too, between the corners.
        int emptyFloor = 0;
        for (int x = int(T.left()) + 19; x <= int(T.right()) - 19; ++x)
            if (brightness(x, int(T.bottom()) - 3) <= brightness(x, above) + 30)
                ++emptyFloor;
        EXPECT_EQ(emptyFloor, 0) << c.size.width() << "x" << c.size.height();
    }
}
