#pragma once

// A plain, cell-by-cell account of the stage lighting picture, written from
// the formulas without any of the renderer's shortcuts (no split terms, no
// beam series, no colour arithmetic outside QColor). The tests hold the
// renderer against it.

#include <QColor>

#include <algorithm>
#include <cmath>

namespace stageref {

struct Params
{
    int variant = 0;
    double W = 0, F = 0, Sw = 0, T = 0, B = 0, G = 0, A = 0, D = 0;
    double cr = 0, cg = 0, cb = 0;
    int c = 1;     // repeat count
    int post = 0;  // transform
    double t = 0;
    int opacity = 255;
};

// The expected word of a cell, and whether it sits so close to an edge (the
// visibility threshold, a quantize level) that a last-bit difference of the
// arithmetic may tip it. Channel and alpha steps are left to a tolerance of 1.
struct Cell
{
    unsigned word = 0;
    bool onEdge = false;
};

inline double lim(double x)
{
    return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0;
}

inline bool nearStep(double x)
{
    return std::fabs(x - std::round(x)) < 1e-6;
}

inline Cell cell(const Params& P, int x, int y, int z, int X, int Y, int Z)
{
    const double pi = 3.14159265358979323846;
    const double dX = X >= 2 ? X - 1 : 1, dY = Y >= 2 ? Y - 1 : 1, dZ = Z >= 2 ? Z - 1 : 1;
    const double nx = 2.0 * x / dX - 1, ny = 2.0 * y / dY - 1, nz = 2.0 * z / dZ - 1, v = y / dY;
    const double W = P.W, F = P.F, Sw = P.Sw, T = P.T, A = P.A, D = P.D, G = P.G, t = P.t;
    double p = nx, q = nz, s = ny;
    if (P.c > 1) {
        p = P.c * nx;
        q = P.c * nz;
    }
    if (P.post == 1) {
        const double r = std::sqrt(p * p + q * q);
        const double sector = P.c >= 4 ? 2 * pi / P.c : 2 * pi / 3;
        double a = std::fmod(std::fmod(std::atan2(q, p) + 2 * pi, 2 * pi), sector);
        if (a > sector / 2)
            a = sector - a;
        p = r * std::cos(a);
        q = r * std::sin(a);
    } else if (P.post == 3) {
        const double g = 0.1 + 0.24 * G;
        const double p2 = p + g * std::sin((2.2 + 5 * W) * q + (1.2 + 2 * Sw) * t);
        const double q2 = q + 0.82 * g * std::cos((2 + 4 * F) * p - (1 + 2 * D) * t);
        s = ny + 0.42 * g * std::sin((1.2 + 2.2 * A) * (p2 + q2) + 0.8 * t);
        p = p2;
        q = q2;
    }

    double I = 0, k = 0, hue = 0, sat = 0, m = 0;
    switch (P.variant) {
    case 0: {
        const double u = p - std::sin((1.2 + 2.4 * Sw) * t) * (0.12 + 0.65 * Sw)
                         - (0.18 + 0.1 * A) * std::sin((2.5 + 5 * F + 4 * D) * q + 0.9 * t) * 0.35;
        const double core = std::exp(-(8 + 22 * F + 12 * D) * std::fabs(u));
        const double halo = std::exp(-((0.22 + 0.26 * D) * std::fabs(q) + std::fabs(u)) * (2.2 + 4.5 * W));
        const double fall = lim(std::pow(1 - v, 0.45 + 0.25 * A)
                                * (0.45 + 0.55 * std::exp(-(1.2 + 1.8 * D) * std::fabs(s + 0.9))));
        I = fall * (0.55 * halo + core) * (0.3 + 0.9 * W);
        k = 0.2; hue = 190 + 120 * T; sat = 0.45; m = 0.84;
        break;
    }
    case 1: {
        const double s1 = s - 0.94;
        const double phi = std::atan2(s1, p);
        const double o = std::sin((2 + 5 * Sw) * t);
        const int n = int(7 * A + 4 * F);
        double beams = 0;
        if (n >= -3)
            for (int i = 0; i <= n + 3; ++i)
                beams += std::exp(-(8 + 12 * F + 8 * D)
                                  * std::fabs(phi - (0.35 + 1.1 * Sw) * o
                                              - (0.92 + 1.55 * W + 1.1 * D) * (double(i) / std::max(1, n + 3) - 0.5)));
        const double e1 = std::exp(-(0.18 + 0.55 * W + 0.45 * D) * std::fabs(q));
        const double e2 = std::exp(-(0.16 + 0.48 * W) * std::sqrt(p * p + s1 * s1 + 0.08 * q * q));
        const double e3 = std::exp(-(0.32 + 0.8 * F) * std::fabs(s1));
        const double e4 = std::exp(-(0.16 * q * q + (0.9 + 1.2 * W) * p * p + 0.26 * s1 * s1) * (1 + F));
        I = e3 * e1 * e2 * (0.88 * beams + 0.55 * e4) * (0.86 + 0.42 * F);
        k = 0.2; hue = 120 + 90 * T; sat = 0.95; m = 0.92;
        break;
    }
    case 2: {
        const double pulse = 0.5 + 0.5 * std::sin((14 + 26 * Sw) * t);
        const double h = 0.78 - 0.26 * F - 0.18 * A;
        const double flash = pulse <= h ? 0.0 : lim((pulse - h) / std::max(1 - h, 0.04));
        const double ring = std::exp(-std::fabs(std::sqrt(q * q + s * s + p * p)
                                                - (pulse * (0.2 + 0.55 * W + 0.3 * D) + 0.08))
                                     * (8 + 18 * F + 10 * D));
        const double sp = std::sin((10 + 18 * Sw) * (q + p) + 10 * t);
        I = (0.75 * flash + 0.9 * ring) * (0.6 + 0.4 * sp);
        k = 0.25; hue = 210 + 120 * T; sat = 0.12 + 0.2 * W; m = 0.72;
        break;
    }
    case 3: {
        const double p1 = p - std::sin((1.8 + 3.6 * Sw) * t) * (0.25 + 0.6 * Sw);
        const double q1 = q - std::sin((1.2 + 2.8 * F + 2.2 * A) * t + 1.4) * (0.2 + 0.45 * W);
        const double th = (0.9 + 0.6 * A) * std::sin((1.2 + 1.8 * Sw) * t);
        const double e1 = std::exp(-(10 + 30 * F + 16 * D) * std::fabs(std::cos(th) * p1 + std::sin(th) * q1));
        const double e2 = std::exp(-(q1 * q1 + p1 * p1) * (1.6 + 3.5 * W + 2.2 * D));
        const double fall = lim(std::pow(1 - v, 0.42) * (0.55 + 0.45 * std::sin(6 * t + 5 * s)));
        I = (0.85 * e1 + 0.55 * e2) * fall;
        k = 0.18; hue = 32 + 70 * T; sat = 0.65; m = 0.82;
        break;
    }
    case 4: {
        const double gate = 0.5 + 0.5 * std::sin((9 + 20 * Sw) * t) <= 0.64 - 0.16 * F - 0.16 * D ? 0.18 : 1.0;
        const double cx = 0.5 + 0.5 * std::sin((4 + 7 * W + 10 * A) * (p + 1) * pi);
        const double cy = 0.5 + 0.5 * std::sin((3 + 5 * F + 8 * A) * (s + 1) * pi);
        const double cellTerm = std::pow(cy * cx, 0.45 + 0.6 * W);
        const double glow = std::exp(-(p * p + s * s + 0.6 * q * q) * (0.65 + 1.8 * W + 2.6 * D));
        I = (cellTerm * (0.75 + 0.35 * D) + 0.45 * glow) * gate;
        k = 0.22; hue = 45 + 30 * T; sat = 0.08 + 0.1 * W; m = 0.7;
        break;
    }
    case 5: {
        const double rho = std::sqrt(p * p + q * q);
        const double phi = std::atan2(q, p);
        const double ring = std::exp(-(10 + 20 * W + 16 * D) * std::fabs(rho - (0.42 + 0.2 * std::sin((1.4 + 1.8 * A) * t))));
        const double spoke = std::exp(-(3 + 12 * F)
                                      * std::fabs(std::sin((2 + 4 * F + 4 * A) * (phi - (2.5 + 5 * Sw + 3.5 * D) * t))));
        const double depth = std::exp(-(0.9 + 1.8 * W) * std::fabs(s));
        I = (0.55 * ring + 0.85 * spoke) * depth;
        k = 0.18; hue = 185 + 130 * T; sat = 0.82; m = 0.86;
        break;
    }
    default:
        break;
    }

    Cell out;
    I = lim(I);
    const double value = lim(I + k);
    const QColor hsv = QColor::fromHsvF(lim(hue / 360), lim(sat), value, 1.0);
    const double mm = lim(m);
    double rgb[3] = {lim(lim(P.cr) * mm + hsv.redF() * (1 - mm)), lim(lim(P.cg) * mm + hsv.greenF() * (1 - mm)),
                     lim(lim(P.cb) * mm + hsv.blueF() * (1 - mm))};
    if (P.post == 2) {
        const int L = std::clamp(P.c + 2, 3, 12);
        out.onEdge = out.onEdge || nearStep(I * L);
        I = std::floor(I * L) / double(L - 1);
    }
    const double alphaF = lim(I * P.B);
    const double bright = 0.84 + 0.42 * P.B;
    for (double& ch : rgb)
        ch = lim(ch * bright);
    out.onEdge = out.onEdge || std::fabs(alphaF - 0.01) < 1e-7;
    if (alphaF > 0.01) {
        const double a = std::min(1.0, alphaF * (1.1 + 0.12 * G)) * P.opacity;
        const int alpha = std::clamp(int(a), 0, 255);
        out.word = (unsigned(alpha) << 24) | (QColor::fromRgbF(rgb[0], rgb[1], rgb[2]).rgb() & 0xFFFFFFu);
    }
    return out;
}

} // namespace stageref
