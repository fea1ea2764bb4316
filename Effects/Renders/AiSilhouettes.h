#pragma once

// Object outlines for the creature, plant and portrait modes of the AI
// layer: each silhouette is a few soft primitives (ellipses, boxes, glowing
// segments and ellipse outlines) in a square frame from -1 to +1 whose
// positive y is the top of the shape. A value is a coverage in [0, 1].

#include <QString>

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
