// Moving-point records of particle effects.
#include "MovingPoint.h"

#include <gtest/gtest.h>

TEST(MovingPoint, StepsAccumulateAndHoldKeepsThePoint)
{
    CPointF p;
    EXPECT_EQ(p.pointX, 0.0);
    EXPECT_FALSE(p.started);
    p.setXofs(2);
    p.setYofs(3);
    EXPECT_EQ(p.next_x(), 2.0);
    EXPECT_EQ(p.next_x(), 4.0);
    EXPECT_EQ(p.nextPoint(false), QPointF(6, 3));  // y has made one step so far
    EXPECT_EQ(p.nextPoint(true), QPointF(6, 3));
    EXPECT_EQ(p.next_y(), 6.0);
    EXPECT_EQ(p.nextPoint(false), QPointF(8, 9));

    const CPointF at(1.5, -2.5);
    EXPECT_EQ(at.pointX, 1.5);
    EXPECT_EQ(at.pointY, -2.5);
    EXPECT_EQ(at.runX, 0.0);
}

TEST(MovingPoint, ColourIsOnlyReplacedByAValidColour)
{
    CPointF p;
    EXPECT_FALSE(p.get_set_color(QColor()).isValid());
    EXPECT_EQ(p.get_set_color(QColor(Qt::red)), QColor(Qt::red));
    EXPECT_EQ(p.get_set_color(QColor()), QColor(Qt::red));
}

TEST(MovingPoint, OpacitiesChangeByDeltas)
{
    const struct { double delta; double alpha; } alphaSteps[] = {
        {0.6, 0.6}, {0.6, 0.6} /* 1.2 would leave 0..1 */, {-0.6, 0.0}, {-0.1, 0.0}, {1.0, 1.0}, {0.0, 1.0},
    };
    CPointF p;
    for (const auto& s : alphaSteps)
        EXPECT_DOUBLE_EQ(p.a_opc(s.delta), s.alpha) << s.delta;

    CPointF q;
    EXPECT_EQ(q.opc(0), 0.0);
    EXPECT_EQ(q.opc(-2), -2.0);  // not limited
    q.set_opc(5);
    EXPECT_EQ(q.opc(0), 5.0);
}

TEST(MovingPoint, DrawLevelReadsOnNegativeArguments)
{
    CPointF p;
    EXPECT_EQ(p.draw_leve(-1), 0);
    EXPECT_EQ(p.draw_leve(5), 5);
    EXPECT_EQ(p.draw_leve(-1), 5);
    EXPECT_EQ(p.draw_leve(0), 0);

    p.set_begin_point(1, 2);
    p.set_cur_point(QPointF(3, 4));
    EXPECT_EQ(p.get_begin_point(), QPointF(1, 2));
    EXPECT_EQ(p.get_cur_p(), QPointF(3, 4));
}

TEST(MovingPoint, VectorOwnsItsPoints)
{
    {
        auto* points = new QVector<CPointF>{CPointF(1, 1), CPointF(2, 2)};
        CVector v(points);  // AddressSanitizer reports a leak if the list is not freed
        EXPECT_EQ(v.points, points);
        EXPECT_EQ(v.getLevel(), -1);
        EXPECT_FALSE(v.get_is_out());
        v.setLeve(3);
        v.set_is_out(true);
        EXPECT_EQ(v.getLevel(), 3);
        EXPECT_TRUE(v.get_is_out());
    }
    CVector empty(nullptr);
    EXPECT_EQ(empty.points, nullptr);
}
