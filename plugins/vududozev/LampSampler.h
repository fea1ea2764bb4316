#pragma once

// Turns a stage picture into the colour words of a layer's lamps: bilinear
// sampling, straight colour, gamma, contrast and saturation, and an alpha
// taken from the brightest channel and the layer's opacity.

#include <QImage>
#include <QSize>
#include <QVector>

#include <atomic>

struct SampleTap
{
    int i0 = 0;
    int i1 = 0;
    double f = 0.0;
    quint32 f16 = 0;  // f in 1/65536 steps, for the sampling loop
};

class LampSampler
{
public:
    LampSampler(QSize picture, int w, int h, int d, int opacity, double contrast, double saturation, double gamma);

    quint32 lampWord(const QImage& picture, int x, int y, int z) const;
    // Writes the word of lamp (x, y, z) into cell (x + ox, y + oy, z + oz)
    // when that cell is in the matrix and occupied. Stops as soon as freed is
    // set (checked before each row and after each cell).
    void fill(const QImage& picture, int*** buffer, int ox, int oy, int oz, const std::atomic<bool>* freed) const;

    bool tableReady = false;
    bool plain = true;
    int columns = 0;
    int rows = 0;
    int planes = 0;
    QVector<SampleTap> xTaps;
    QVector<SampleTap> yTaps;
    int opacity = 255;
    double contrast = 1.0;
    double saturation = 1.0;
    double gamma = 1.0;

private:
    quint32 finish(int r, int g, int b) const;
    quint32 blend(QRgb p00, QRgb p10, QRgb p01, QRgb p11, quint64 ax, quint64 ay) const;

    // Gamma and contrast depend on the channel byte alone: one table each run.
    double toneTable[256];
    quint8 toneBytes[256];
    bool toneOnly = false;
    QSize pictureSize;
};

// True when k counts as 1 (fuzzy comparison).
bool samplerFactorIsOne(double k);
