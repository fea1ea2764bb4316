#include "SpectrumFft.h"

#include <QtGlobal>

#include <cmath>

SpectrumFft::SpectrumFft()
    : m_bitReverse(kHalf)
    , m_twiddleRe(kHalf / 2)
    , m_twiddleIm(kHalf / 2)
    , m_splitRe(kHalf)
    , m_splitIm(kHalf)
    , m_re(kHalf)
    , m_im(kHalf)
{
    int bits = 0;
    while ((1 << bits) < kHalf)
        ++bits;
    for (int i = 0; i < kHalf; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        m_bitReverse[size_t(i)] = r;
    }
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < kHalf / 2; ++k) {
        m_twiddleRe[size_t(k)] = float(std::cos(2.0 * pi * k / kHalf));
        m_twiddleIm[size_t(k)] = float(-std::sin(2.0 * pi * k / kHalf));
    }
    for (int k = 0; k < kHalf; ++k) {
        m_splitRe[size_t(k)] = float(std::cos(2.0 * pi * k / kLength));
        m_splitIm[size_t(k)] = float(-std::sin(2.0 * pi * k / kLength));
    }
}

void SpectrumFft::transform(const float* in, float* out)
{
    Q_ASSERT_X(in != nullptr, "SpectrumFft::transform", "x != 0");
    Q_ASSERT_X(out != nullptr, "SpectrumFft::transform", "f != 0");
    Q_ASSERT_X(in != out, "SpectrumFft::transform", "x != f");
    float* re = m_re.data();
    float* im = m_im.data();
    // Even samples as the real part, odd ones as the imaginary part of a
    // half-length complex signal, stored in bit-reversed order.
    for (int i = 0; i < kHalf; ++i) {
        const int r = m_bitReverse[size_t(i)];
        re[r] = in[2 * i];
        im[r] = in[2 * i + 1];
    }
    // Radix-2 butterflies.
    for (int len = 2; len <= kHalf; len <<= 1) {
        const int half = len >> 1;
        const int step = kHalf / len;
        for (int start = 0; start < kHalf; start += len) {
            for (int j = 0; j < half; ++j) {
                const float wr = m_twiddleRe[size_t(j * step)];
                const float wi = m_twiddleIm[size_t(j * step)];
                const int a = start + j;
                const int b = a + half;
                const float tr = re[b] * wr - im[b] * wi;
                const float ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
    // Split into the spectrum of the real signal:
    // X[k] = (Z[k] + conj Z[M-k]) / 2 - i·W^k (Z[k] - conj Z[M-k]) / 2.
    out[0] = re[0] + im[0];
    out[kHalf] = re[0] - im[0];
    for (int k = 1; k < kHalf; ++k) {
        const float ar = re[k], ai = im[k];
        const float br = re[kHalf - k], bi = -im[kHalf - k];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float dr = 0.5f * (ar - br), di = 0.5f * (ai - bi);
        // -i·(dr + i·di) = di - i·dr
        const float qr = di, qi = -dr;
        const float wr = m_splitRe[size_t(k)], wi = m_splitIm[size_t(k)];
        const float xr = er + (qr * wr - qi * wi);
        const float xi = ei + (qr * wi + qi * wr);
        out[k] = xr;
        out[kHalf + k] = -xi;
    }
}
