#include "LampSampler.h"

#include <algorithm>
#include <cmath>

namespace vududozev_sampler {

SampleTap tapFor(int index, int count, int size)
{
    const double u = std::clamp((index + 0.5) / count, 0.0, 1.0);
    const double p = u * (size - 1);
    SampleTap t;
    t.i0 = int(std::floor(p));
    t.i1 = std::min(t.i0 + 1, size - 1);
    t.f = p - t.i0;
    t.f16 = quint32(t.f * 65536.0 + 0.5);
    return t;
}

inline int channelByte(double c)
{
    return std::clamp(int(c * 255.0 + 0.5), 0, 255);
}

} // namespace vududozev_sampler

bool samplerFactorIsOne(double k)
{
    return std::fabs(k - 1.0) * 1e12 <= std::min(std::fabs(k), 1.0);
}

LampSampler::LampSampler(QSize picture, int w, int h, int d, int op, double c, double s, double g)
    : columns(w)
    , rows(h)
    , planes(d)
    , opacity(op)
    , contrast(c)
    , saturation(s)
    , gamma(g)
    , pictureSize(picture)
{
    plain = samplerFactorIsOne(g) && samplerFactorIsOne(c) && samplerFactorIsOne(s);
    toneOnly = samplerFactorIsOne(s);
    const double e = 1.0 / std::max(g, 0.05);
    for (int i = 0; i < 256; ++i) {
        double v = i / 255.0;
        if (!samplerFactorIsOne(g))
            v = std::pow(std::max(v, 0.0), e);
        if (!samplerFactorIsOne(c))
            v = std::clamp((v - 0.5) * c + 0.5, 0.0, 1.0);
        toneTable[i] = v;
        toneBytes[i] = quint8(vududozev_sampler::channelByte(v));
    }
    const int W = picture.width();
    const int H = picture.height();
    if (W > 0 && H > 0 && w > 0 && h > 0 && d == 1) {
        xTaps.resize(w);
        yTaps.resize(h);
        for (int x = 0; x < w; ++x)
            xTaps[x] = vududozev_sampler::tapFor(x, w, W);
        for (int y = 0; y < h; ++y)
            yTaps[y] = vududozev_sampler::tapFor(y, h, H);
        tableReady = true;
    }
}

quint32 LampSampler::lampWord(const QImage& picture, int x, int y, int z) const
{
    const int W = picture.width();
    const int H = picture.height();
    if (W <= 0 || H <= 0 || columns <= 0 || rows <= 0 || planes <= 0)
        return 0;
    SampleTap tx, ty;
    if (tableReady && picture.size() == pictureSize && x < xTaps.size() && y < yTaps.size()) {
        tx = xTaps[x];
        ty = yTaps[y];
    } else {
        const double u = std::clamp((x + 0.5) / columns, 0.0, 1.0);
        double v = (y + 0.5) / rows;
        if (planes > 1)
            v = (v + z) / planes;
        v = std::clamp(v, 0.0, 1.0);
        const double px = u * (W - 1);
        const double py = v * (H - 1);
        tx.i0 = int(std::floor(px));
        tx.i1 = std::min(tx.i0 + 1, W - 1);
        tx.f = px - tx.i0;
        ty.i0 = int(std::floor(py));
        ty.i1 = std::min(ty.i0 + 1, H - 1);
        ty.f = py - ty.i0;
    }
    const QRgb* line0 = reinterpret_cast<const QRgb*>(picture.constScanLine(ty.i0));
    const QRgb* line1 = reinterpret_cast<const QRgb*>(picture.constScanLine(ty.i1));
    return blend(line0[tx.i0], line0[tx.i1], line1[tx.i0], line1[tx.i1], quint64(tx.f * 65536.0 + 0.5),
                 quint64(ty.f * 65536.0 + 0.5));
}

quint32 LampSampler::blend(QRgb p00, QRgb p10, QRgb p01, QRgb p11, quint64 ax, quint64 ay) const
{
    // Weights in 1/2^16 steps per axis, sums in 64 bits: the same bytes as
    // the real-valued blend except on exact halves.
    const quint64 w00 = (65536 - ax) * (65536 - ay), w10 = ax * (65536 - ay), w01 = (65536 - ax) * ay,
                  w11 = ax * ay;
    auto channel = [&](int shift) {
        const quint64 v = ((p00 >> shift) & 0xFF) * w00 + ((p10 >> shift) & 0xFF) * w10 +
                          ((p01 >> shift) & 0xFF) * w01 + ((p11 >> shift) & 0xFF) * w11;
        return uint((v + (quint64(1) << 31)) >> 32);
    };
    // Four opaque pixels (most of a stage's picture): alpha 255, colour as is.
    if ((p00 & p10 & p01 & p11) >> 24 == 0xFF)
        return finish(int(channel(16)), int(channel(8)), int(channel(0)));
    const uint a = channel(24);
    if (a == 0)
        return 0;  // transparent: black, so the word is 0
    const QRgb straight = qUnpremultiply(qRgba(int(channel(16)), int(channel(8)), int(channel(0)), int(a)));
    return finish(qRed(straight), qGreen(straight), qBlue(straight));
}

quint32 LampSampler::finish(int r, int g, int b) const
{
    if (!plain) {
        if (toneOnly) {
            r = toneBytes[r];
            g = toneBytes[g];
            b = toneBytes[b];
        } else {
            double c[3] = {toneTable[r], toneTable[g], toneTable[b]};
            const double L = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
            for (double& v : c)
                v = std::clamp((v - L) * saturation + L, 0.0, 1.0);
            r = vududozev_sampler::channelByte(c[0]);
            g = vududozev_sampler::channelByte(c[1]);
            b = vududozev_sampler::channelByte(c[2]);
        }
    }
    const int m = std::max({r, g, b});
    if (m == 0)
        return 0;
    const int a = std::clamp(opacity, 0, 255) * m / 255;
    if (a == 0 && planes == 1)
        return 0;
    return (quint32(a) << 24) | (quint32(r) << 16) | (quint32(g) << 8) | quint32(b);
}

void LampSampler::fill(const QImage& picture, int*** buffer, int ox, int oy, int oz,
                       const std::atomic<bool>* freed) const
{
    if (!buffer || picture.isNull())
        return;
    auto stop = [freed] { return freed && freed->load(std::memory_order_relaxed); };
    for (int z = 0; z < planes; ++z) {
        const int tz = z + oz;
        for (int y = 0; y < rows; ++y) {
            if (stop())
                return;
            const int ty = y + oy;
            if (tz < 0 || tz >= planes || ty < 0 || ty >= rows)
                continue;
            int* row = buffer[tz][ty];
            if (tableReady && picture.size() == pictureSize) {
                // One-plane matrix: both scan lines and the row weight once per row.
                const SampleTap& yt = yTaps[y];
                const QRgb* line0 = reinterpret_cast<const QRgb*>(picture.constScanLine(yt.i0));
                const QRgb* line1 = reinterpret_cast<const QRgb*>(picture.constScanLine(yt.i1));
                for (int x = 0; x < columns; ++x) {
                    const int tx = x + ox;
                    if (tx >= 0 && tx < columns && row[columns + tx] != 0) {
                        const SampleTap& xt = xTaps[x];
                        row[tx] = int(blend(line0[xt.i0], line0[xt.i1], line1[xt.i0], line1[xt.i1], xt.f16, yt.f16));
                    }
                    if (stop())
                        return;
                }
                continue;
            }
            for (int x = 0; x < columns; ++x) {
                const int tx = x + ox;
                if (tx >= 0 && tx < columns && row[columns + tx] != 0)
                    row[tx] = int(lampWord(picture, x, y, z));
                if (stop())
                    return;
            }
        }
    }
}
