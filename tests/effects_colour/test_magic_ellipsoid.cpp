// The magic ellipsoid: rasterised shells, octants, binding, motion and speed.

#include "ColourTestSupport.h"

#include "MagicEllipsoid.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include "CSliderSpinbox.h"

#include <memory>
#include <set>
#include <utility>

using namespace colourtest;

namespace {

using Cells = std::set<std::pair<int, int>>;

Cells litCells(LampGrid& grid)
{
    Cells lit;
    for (int j = 0; j < grid.y(); ++j)
        for (int i = 0; i < grid.x(); ++i)
            if (grid.mark(i, j, 0) && grid.colour(i, j, 0) != 0)
                lit.insert({i, j});
    return lit;
}

// A still ellipsoid bound to a 20 × 20 × 1 layer, centre (10, 10, 0).
std::unique_ptr<MagicEllipsoid> stillEllipsoid(LampGrid& grid)
{
    auto e = std::make_unique<MagicEllipsoid>();
    e->setAnimated(false);
    grid.bind(e.get());
    return e;
}

TEST(MagicEllipsoid, ShellPassesPaintTheExpectedCells)
{
    struct Case
    {
        const char* name;
        float outer[3];
        float inner[3];
        double innerScale;
        int onlyArea; // -1: all switches on
        std::function<bool(int, int)> expected;
    };
    const Case cases[] = {
        {"small solid", {3, 2, 1}, {5, 5, 5}, 0.0, -1,
         [](int x, int y) { return x >= 8 && x <= 12 && y >= 9 && y <= 11; }},
        {"no z extent", {3, 3, 0}, {5, 5, 5}, 0.0, -1, [](int, int) { return false; }},
        {"inner equals outer", {4, 4, 1}, {4, 4, 1}, 1.0, -1, [](int, int) { return false; }},
        {"only Ar-D1", {3, 2, 1}, {5, 5, 5}, 0.0, MagicEllipsoid::ArD1,
         [](int x, int y) { return x >= 10 && x <= 12 && y >= 10 && y <= 11; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LampGrid grid(20, 20, 1);
        auto e = stillEllipsoid(grid);
        e->setRadii(0, c.outer[0], c.outer[1], c.outer[2]);
        e->setRadii(1, c.inner[0], c.inner[1], c.inner[2]);
        e->setScale(1, c.innerScale);
        if (c.onlyArea >= 0)
            for (int a = 0; a < MagicEllipsoid::AreaCount; ++a)
                e->setArea(a, a == c.onlyArea);
        e->RenderFrame();
        Cells expected;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                if (c.expected(x, y))
                    expected.insert({x, y});
        EXPECT_EQ(litCells(grid), expected);
    }
}

TEST(MagicEllipsoid, DefaultShellIsCyanRingAroundTheCentre)
{
    LampGrid grid(30, 30, 1, [](int x, int y, int) { return x == 15 && y == 22; });
    auto e = stillEllipsoid(grid);
    e->setOpacity(200);
    e->RenderFrame();
    EXPECT_EQ(unsigned(grid.colour(15, 23, 0)), 0xC800FFFFu);   // inside the outer radius 10
    EXPECT_EQ(grid.colour(15, 15, 0), 0);                       // carved out by the inner radius 5
    EXPECT_EQ(grid.colour(15, 26, 0), 0);                       // beyond the outer radius
    EXPECT_EQ(grid.touchedHoles(), 0);
}

TEST(MagicEllipsoid, MapOffsetShiftsAndDropsCells)
{
    LampGrid grid(20, 20, 1);
    auto e = stillEllipsoid(grid);
    e->setRadii(0, 3, 2, 1);
    e->setScale(1, 0.0);
    e->setPosition(5, 0, 0);
    e->RenderFrame();
    Cells expected;
    for (int y = 9; y <= 11; ++y)
        for (int x = 13; x <= 17; ++x)
            expected.insert({x, y});
    EXPECT_EQ(litCells(grid), expected);
}

TEST(MagicEllipsoid, RebindingAtTheSameSizeKeepsCentreAndPoints)
{
    LampGrid grid(20, 20, 1);
    MagicEllipsoid e;
    grid.bind(&e);
    e.setCentre(4, 6, 0);
    e.setMotionPoints(QVector3D(2, 3, 0), QVector3D(15, 16, 0));
    grid.bind(&e); // the engine binds again when it restarts
    EXPECT_EQ(e.shell(0).centre[0], 4.0f);
    EXPECT_EQ(e.shell(0).centre[1], 6.0f);
    EXPECT_EQ(e.p1(), QVector3D(2, 3, 0));
    EXPECT_EQ(e.p2(), QVector3D(15, 16, 0));

    LampGrid larger(30, 10, 1);
    larger.bind(&e); // a real resize places the ellipsoid anew
    EXPECT_EQ(e.shell(0).centre[0], 15.0f);
    EXPECT_EQ(e.shell(0).centre[1], 5.0f);
    EXPECT_EQ(e.p1(), QVector3D(0, 0, 0));
    EXPECT_EQ(e.p2(), QVector3D(30, 10, 0));
}

TEST(MagicEllipsoid, LoadedCentreAndPointsSurviveTheFirstBinding)
{
    MagicEllipsoid e;
    const QString xml = QStringLiteral(
        "<RItem RType=\"5\"><Alpha>255</Alpha>"
        "<MidPos OMid=\"2,-3,0\" IMid=\"7,4,0\"/>"
        "<AnimateProp Enable=\"0\" Speed=\"600\" Type=\"1\" P1=\"1,2,0\" P2=\"9,8,0\"/>"
        "<SpeedUnit>bpm</SpeedUnit></RItem>");
    ASSERT_TRUE(readSettings(&e, xml));
    LampGrid grid(20, 20, 1);
    grid.bind(&e);
    EXPECT_EQ(e.shell(0).centre[0], 12.0f);
    EXPECT_EQ(e.shell(0).centre[1], 7.0f);
    EXPECT_EQ(e.shell(1).centre[0], 7.0f);
    EXPECT_EQ(e.p1(), QVector3D(1, 2, 0));
    EXPECT_EQ(e.p2(), QVector3D(9, 8, 0));
    EXPECT_FALSE(e.animated());
    EXPECT_EQ(e.easingType(), QEasingCurve::OutBack);
}

TEST(MagicEllipsoid, SpeedRuleAndUnitOnSaveAndClone)
{
    struct Case
    {
        double set;
        double bpm;
    };
    const Case raw[] = {{1, 3000}, {2, 6000}, {0.2, 600}, {0, 0}, {600, 600}, {12000, 9999}};
    for (const Case& c : raw) {
        MagicEllipsoid e;
        e.setSpeed(c.set);
        EXPECT_DOUBLE_EQ(e.cSpeed(), c.bpm) << c.set;
    }
    for (double bpm : {0.5, 1.0, 2.0}) {
        MagicEllipsoid e;
        e.setBpm(bpm);
        MagicEllipsoid reread;
        ASSERT_TRUE(readSettings(&reread, writeSettings(&e)));
        EXPECT_DOUBLE_EQ(reread.cSpeed(), bpm);
        std::unique_ptr<MagicEllipsoid> clone(static_cast<MagicEllipsoid*>(e.cloneNewObj()));
        EXPECT_DOUBLE_EQ(clone->cSpeed(), bpm);
    }
    MagicEllipsoid old;
    ASSERT_TRUE(readSettings(&old, QStringLiteral("<RItem RType=\"5\"><Alpha>255</Alpha>"
                                                  "<AnimateProp Enable=\"1\" Speed=\"1\" Type=\"0\"/></RItem>")));
    EXPECT_DOUBLE_EQ(old.cSpeed(), 3000);
}

TEST(MagicEllipsoid, MotionSweepsAndRecolours)
{
    struct Case
    {
        const char* name;
        QVector3D p1, p2;
        double bpm;
        bool colourChangesEveryFrame;
        bool centreStays;
    };
    const Case cases[] = {
        {"P1.x equals P2.x", {4, 0, 0}, {4, 10, 0}, 600, true, true},
        {"BPM 0", {0, 0, 0}, {20, 20, 0}, 0, false, true},
        {"default sweep", {0, 0, 0}, {20, 20, 0}, 600, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LampGrid grid(20, 20, 1);
        MagicEllipsoid e;
        grid.bind(&e);
        e.setMotionPoints(c.p1, c.p2);
        e.setBpm(c.bpm);
        e.RenderFrame();
        const float startX = e.shell(0).centre[0];
        int colourChanges = 0;
        unsigned last = e.colour();
        for (int frame = 0; frame < 6; ++frame) {
            e.RenderFrame();
            colourChanges += e.colour() != last;
            last = e.colour();
        }
        if (c.colourChangesEveryFrame)
            EXPECT_GE(colourChanges, 5); // a random colour may repeat, rarely
        else
            EXPECT_EQ(colourChanges, 0);
        EXPECT_EQ(e.shell(0).centre[0] == startX, c.centreStays);
    }
}

TEST(MagicEllipsoid, PanelEditsTheChosenShell)
{
    MagicEllipsoid e;
    e.innerRadio()->setChecked(true);
    EXPECT_EQ(e.radiusControl(0)->val(), 5);
    EXPECT_EQ(e.scaleControl()->val(), 100);
    e.radiusControl(1)->setVal(3);
    EXPECT_EQ(e.shell(1).r[1], 3.0f);
    EXPECT_EQ(e.shell(0).r[1], 10.0f);
    e.outerRadio()->setChecked(true);
    e.hollowButton(2)->click(); // outer z 10 → inner z 9
    EXPECT_EQ(e.shell(1).r[2], 9.0f);
    e.animatedBox()->setChecked(false);
    EXPECT_FALSE(e.pointRow()->isHidden());
    e.animatedBox()->setChecked(true);
    EXPECT_TRUE(e.pointRow()->isHidden());
}

TEST(MagicEllipsoid, AttributeListsOfTheWrongLengthAreIgnored)
{
    MagicEllipsoid e;
    ASSERT_TRUE(readSettings(&e, QStringLiteral("<RItem RType=\"5\"><Alpha>255</Alpha>"
                                                "<Radius OD=\"1,2\" ID=\"3,3,3\"/><Area AU=\"0,0,0\" AD=\"0,1,1,1\"/>"
                                                "<AnimateProp Type=\"4\"/></RItem>")));
    EXPECT_EQ(e.shell(0).r[0], 10.0f);
    EXPECT_EQ(e.shell(1).r[0], 3.0f);
    EXPECT_TRUE(e.area(MagicEllipsoid::ArU1));
    EXPECT_FALSE(e.area(MagicEllipsoid::ArD1));
    EXPECT_TRUE(e.area(MagicEllipsoid::ArD2));
    EXPECT_EQ(e.easingType(), QEasingCurve::OutInBack);
}

} // namespace
