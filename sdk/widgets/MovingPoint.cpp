#include "MovingPoint.h"

CPointF::CPointF()
    : CPointF(0.0, 0.0)
{
}

CPointF::CPointF(double x, double y)
    : pointX(x)
    , pointY(y)
    , xofs(0.0)
    , yofs(0.0)
    , runX(0.0)
    , runY(0.0)
    , opacity(0.0)
    , alphaOpacity(0.0)
    , drawLevel(0)
    , started(false)
{
}

void CPointF::setXofs(double step)
{
    xofs = step;
}

void CPointF::setYofs(double step)
{
    yofs = step;
}

double CPointF::getXofs() const
{
    return xofs;
}

double CPointF::getYofs() const
{
    return yofs;
}

double CPointF::next_x()
{
    runX += xofs;
    return runX;
}

double CPointF::next_y()
{
    runY += yofs;
    return runY;
}

QPointF CPointF::nextPoint(bool hold)
{
    if (!hold) {
        runX += xofs;
        runY += yofs;
    }
    return QPointF(runX, runY);
}

void CPointF::set_begin_point(const QPointF& p)
{
    beginPoint = p;
}

void CPointF::set_begin_point(double x, double y)
{
    beginPoint = QPointF(x, y);
}

QPointF CPointF::get_begin_point() const
{
    return beginPoint;
}

void CPointF::set_cur_point(const QPointF& p)
{
    curPoint = p;
}

void CPointF::set_cur_point(double x, double y)
{
    curPoint = QPointF(x, y);
}

QPointF CPointF::get_cur_p() const
{
    return curPoint;
}

QColor CPointF::get_set_color(const QColor& c)
{
    if (c != QColor())
        pointColor = c;
    return pointColor;
}

double CPointF::opc(double delta)
{
    if (delta == 0.0)
        return opacity;
    opacity += delta;
    return opacity;
}

void CPointF::set_opc(double value)
{
    opacity = value;
}

double CPointF::a_opc(double delta)
{
    if (delta == 0.0)
        return alphaOpacity;
    const double next = alphaOpacity + delta;
    if (next >= 0.0 && next <= 1.0)
        alphaOpacity = next;
    return alphaOpacity;
}

int CPointF::draw_leve(int level)
{
    if (level >= 0)
        drawLevel = level;
    return drawLevel;
}

CVector::CVector(QVector<CPointF>* pointList)
    : points(pointList)
    , level(-1)
    , is_out(false)
{
}

CVector::~CVector()
{
    delete points;
}

void CVector::setLeve(int value)
{
    level = value;
}

int CVector::getLevel() const
{
    return level;
}

void CVector::set_is_out(bool value)
{
    is_out = value;
}

bool CVector::get_is_out() const
{
    return is_out;
}
