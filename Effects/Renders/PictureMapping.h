#pragma once

// Putting a picture onto a layer: the projection onto a plane of the matrix
// with fit, source tiling, offset, scale and rotation, and the colour
// adjustment (brightness, contrast, saturation, grayscale) made once per
// picture. Shared by the effects that show a picture (video, screen
// capture). Pure functions apart from drawPicture, so the projection is
// tested without a screen.

#include <QImage>
#include <QtGlobal>

class IEffect;

namespace picturemap {

struct Mapping
{
    int fitMode = 0;  // 0 stretch, 1 contain, 2 cover
    int tileMode = 0; // 0 none, 1 repeat, 2 mirror
    double xOffset = 0.0;
    double yOffset = 0.0;
    double scale = 100.0;  // percent
    double rotation = 0.0; // degrees
    // The matrix plane the picture lies on: 1 X (horizontal along X, vertical
    // along Y), 2 Y (horizontal along Y, vertical along X), 4 Z (horizontal
    // along X, vertical along Z; as 1 on a matrix with Z <= 1). Any other
    // value is 1.
    int direction = 1;
};

struct Colour
{
    int brightness = 100; // percent, 0..300
    int contrast = 100;
    int saturation = 100;
    bool grayscale = false;

    bool neutral() const { return brightness == 100 && contrast == 100 && saturation == 100 && !grayscale; }
};

// Samples one picture for an X × Y × Z matrix; what depends only on the
// frame is worked out once. Holds a shallow copy of the picture.
class Sampler
{
public:
    Sampler(const QImage& picture, const Mapping& mapping, int X, int Y, int Z = 1);
    // The ARGB word for cell (x, y, z); 0 for nothing.
    quint32 sample(int x, int y, int z = 0) const;

private:
    QImage m_picture; // 32-bit (A)RGB
    const uchar* m_bits = nullptr;
    qsizetype m_stride = 0;
    bool m_opaque = false; // RGB32: the top byte is not alpha
    Mapping m_map;
    int m_X, m_Y, m_Z;
    int m_W = 0, m_H = 0;
    double m_zoom = 1.0, m_cos = 1.0, m_sin = 0.0;
};

// The same for one cell without a Sampler: on an X × Y plane (the plane of
// the mapping's direction 1) and on an X × Y × Z matrix.
quint32 samplePixel(const QImage& picture, int X, int Y, int x, int y, const Mapping& mapping);
quint32 samplePixel(const QImage& picture, int X, int Y, int Z, int x, int y, int z, const Mapping& mapping);

// Adjusts the picture's colours in place; nothing at the neutral settings.
void applyColorAdjust(QImage* picture, const Colour& colour);
// The picture with the adjustment applied (unchanged when neutral or null).
QImage adjusted(const QImage& picture, const Colour& colour);

// Writes the picture onto the effect's bound layer: each cell gets the sample
// for its own (x, y, z), shifted by the layer position; lamp cells only;
// alpha 0 gives 0, otherwise the layer opacity in the top byte. Stops when
// the released flag is set. False when no buffer is bound or the picture is
// null.
bool drawPicture(IEffect* effect, const QImage& picture, const Mapping& mapping);

} // namespace picturemap
