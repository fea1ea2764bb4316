#pragma once

// Putting a picture onto a layer: the projection with fit, source tiling,
// offset, scale and rotation, and the colour adjustment (brightness,
// contrast, saturation, grayscale). Shared by the effects that show a
// picture (video, screen capture, image).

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
    double scale = 100.0;   // percent
    double rotation = 0.0;  // degrees
};

struct Colour
{
    int brightness = 100;
    int contrast = 100;
    int saturation = 100;
    bool grayscale = false;

    bool neutral() const { return brightness == 100 && contrast == 100 && saturation == 100 && !grayscale; }
};

// Samples one picture for a matrix of X × Y cells; the per-frame constants
// are worked out once.
class Sampler
{
public:
    Sampler(const QImage& image, int matrixX, int matrixY, const Mapping& mapping);
    // The ARGB word for cell column x, row y; 0 for nothing.
    quint32 sample(int x, int y) const;

private:
    const QImage& m_image;
    int m_x, m_y, m_w = 0, m_h = 0;
    Mapping m_map;
    double m_zoom = 1.0, m_cos = 1.0, m_sin = 0.0;
    double m_am = 1.0, m_ai = 1.0;
    bool m_valid = false;
};

// The same for one cell without a Sampler.
quint32 samplePixel(const QImage& image, int matrixX, int matrixY, int x, int y, const Mapping& mapping);

// Adjusts the picture's colours in place; nothing at the neutral settings.
void applyColorAdjust(QImage* picture, const Colour& colour);

// Writes the picture onto the effect's bound layer: every plane gets the same
// picture, shifted by the layer position; lamp cells only; alpha 0 gives 0,
// otherwise the layer opacity in the top byte. Stops when the released flag
// is set. False when no buffer is bound.
bool drawPicture(IEffect* effect, const QImage& picture, const Mapping& mapping);

} // namespace picturemap
