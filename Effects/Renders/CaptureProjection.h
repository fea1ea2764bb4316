#pragma once

// How a picture lies on a plane of the pixel map (plane, fit, offset, scale,
// rotation, tiling) and the colour adjustment made once per picture. Pure
// functions, so the projection is tested without a screen.

#include <QImage>

namespace captureproj {

struct Projection
{
    int direction = 1;   // 1 X, 2 Y, 4 Z
    int fitMode = 0;     // 0 stretch, 1 contain, 2 cover
    int sourceTile = 0;  // 0 none, 1 repeat, 2 mirror
    double offsetX = 0.0;
    double offsetY = 0.0;
    double scale = 100.0; // percent
    double rotation = 0.0; // degrees
};

struct ColourAdjust
{
    int brightness = 100; // percent, 0..300
    int contrast = 100;
    int saturation = 100;
    bool grayscale = false;
    bool neutral() const { return brightness == 100 && contrast == 100 && saturation == 100 && !grayscale; }
};

// The ARGB value the picture shows at cell (x, y, z) of an X × Y × Z
// matrix; 0 when nothing lies there.
unsigned int sample(const QImage& picture, const Projection& p, int x, int y, int z, int X, int Y, int Z);

// The same for a whole frame: what depends only on the frame is worked out
// once. The picture must outlive the sampler.
class Sampler
{
public:
    Sampler(const QImage& picture, const Projection& p, int X, int Y, int Z);
    unsigned int at(int x, int y, int z) const;

private:
    QImage m_picture; // 32-bit ARGB
    const uchar* m_bits = nullptr;
    qsizetype m_stride = 0;
    Projection m_p;
    int m_X, m_Y, m_Z;
    int m_W = 0, m_H = 0;
    double m_sc = 1.0, m_cos = 1.0, m_sin = 0.0;
    double m_fitP[2] = {1.0, 1.0}; // divisors of P for the two plane shapes
    double m_fitQ[2] = {1.0, 1.0};
};

// The picture with the adjustment applied (unchanged when neutral or null).
QImage adjusted(const QImage& picture, const ColourAdjust& a);

} // namespace captureproj
