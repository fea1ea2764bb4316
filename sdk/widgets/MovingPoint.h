#pragma once

// Value records of moving points for particle effects (falling drops,
// meteors). They only store and step values; the effects keep the motion.

#include "lumenkit_global.h"

#include <QColor>
#include <QPointF>
#include <QVector>

class LUMENKIT_EXPORT CPointF
{
public:
    CPointF();
    CPointF(double x, double y);

    void setXofs(double step);
    void setYofs(double step);
    double getXofs() const;
    double getYofs() const;

    // Advance runX / runY by one step and return the new offset.
    double next_x();
    double next_y();
    // Advance both offsets unless hold; returns (runX, runY).
    QPointF nextPoint(bool hold);

    void set_begin_point(const QPointF& p);
    void set_begin_point(double x, double y);
    QPointF get_begin_point() const;
    void set_cur_point(const QPointF& p);
    void set_cur_point(double x, double y);
    QPointF get_cur_p() const;

    // Stores c unless it is the invalid colour; returns the stored colour.
    QColor get_set_color(const QColor& c);

    // Adds delta (not limited); a delta of 0 only reads.
    double opc(double delta);
    void set_opc(double value);
    // Adds delta when the result stays within 0..1; a delta of 0 only reads.
    double a_opc(double delta);
    // Stores a level of 0 or more; a negative level only reads.
    int draw_leve(int level);

    double pointX;
    double pointY;
    double xofs;
    double yofs;
    double runX;
    double runY;
    QPointF beginPoint;
    QPointF curPoint;
    QColor pointColor;
    double opacity;
    double alphaOpacity;
    int drawLevel;
    bool started;
};

class LUMENKIT_EXPORT CVector
{
public:
    // Takes ownership of points (may be null).
    explicit CVector(QVector<CPointF>* points);
    ~CVector();
    CVector(const CVector&) = delete;
    CVector& operator=(const CVector&) = delete;

    void setLeve(int value);
    int getLevel() const;
    void set_is_out(bool value);
    bool get_is_out() const;

    QVector<CPointF>* points;
    int level;
    bool is_out;
};
