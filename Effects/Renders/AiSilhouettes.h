#pragma once

// Object outlines for the creature, plant and portrait modes of the AI
// layer: each silhouette is a few soft primitives (ellipses, boxes, glowing
// segments and ellipse outlines) in a square frame from -1 to +1 whose
// positive y is the top of the shape. A value is a coverage in [0, 1].

#include <QString>

#include <algorithm>
#include <vector>

double aiEllipseMask(double x, double y, double cx, double cy, double rx, double ry, double s);
double aiBoxMask(double x, double y, double cx, double cy, double hw, double hh, double s);
double aiSegmentGlow(double x, double y, double x1, double y1, double x2, double y2, double w);
double aiEllipseRing(double x, double y, double cx, double cy, double rx, double ry, double w);

// The silhouette to draw: the mask word when there is one, else the mode's
// choice by the rounded variant; empty for modes without silhouettes.
QString aiSilhouetteName(int mode, const QString& maskId, double variant);

// Coverage of the named silhouette at (x, y); t is the line thickness, s the
// edge softness. An unknown name draws the fallback shape.
double aiSilhouetteMask(const QString& name, double x, double y, double t, double s);

// The same by table index, for code that evaluates many cells.
int aiSilhouetteIndex(const QString& name);
double aiSilhouetteValue(int index, double x, double y, double t, double s);
// A radius around the frame's origin beyond which the silhouette's value
// stays below eps (eps > 0).
double aiSilhouetteReach(int index, double t, double s, double eps);

// Where a silhouette (for one thickness and softness) stays at or below
// eps: a coarse grid of upper bounds over its reach, so that cells the
// shape cannot light are passed over without evaluating it.
class AiSilhouetteBounds
{
public:
    AiSilhouetteBounds(int index, double t, double s, double eps);
    // The primitives (bit i for primitive i) that can exceed eps near
    // (x, y); 0 where the whole silhouette stays at or below it.
    quint32 livePrimitives(double x, double y) const
    {
        if (x <= -m_reach || x >= m_reach || y <= -m_reach || y >= m_reach)
            return 0;
        const int i = std::min(int((x + m_reach) * m_scale), kCells - 1);
        const int j = std::min(int((y + m_reach) * m_scale), kCells - 1);
        return m_live[size_t(j * kCells + i)];
    }
    // The silhouette's value at (x, y) from the primitives in live only.
    double value(quint32 live, double x, double y) const;
    int index() const { return m_index; }
    bool sameAs(int index, double t, double s, double eps) const
    {
        return m_index == index && m_t == t && m_s == s && m_eps == eps;
    }

private:
    static constexpr int kCells = 96;
    int m_index;
    double m_t, m_s, m_eps;
    double m_reach;
    double m_scale;
    std::vector<quint32> m_live;
};
