#pragma once

// Helpers shared by the colour and text effects: the per-frame view of the
// bound layer, the released flag, and the speed-unit marker of saved layers.

#include "IEffect.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <atomic>

class QXmlStreamReader;

namespace fxcolour {

// Element names shared by the effects' readers and writers.
extern const QString kItemElement;      // "RItem"
extern const QString kSpeedUnitElement; // "SpeedUnit"
extern const QString kSpeedUnitBpm;     // "bpm"

// What one frame needs from the common settings, copied once under the lock.
struct FrameView
{
    int*** buffer = nullptr;
    int x = 0;
    int y = 0;
    int z = 0;
    float px = 0.0f;
    float py = 0.0f;
    float pz = 0.0f;
    int opacity = 255;
};

FrameView takeFrameView(const IEffect* effect);

// The layer's released flag, read under the settings lock.
bool isReleased(const IEffect* effect);

// Sets the released flag under the settings lock, so a frame in progress stops.
void markReleased(IEffect* effect);

// Reads the text of the current start element; the reader ends on its end element.
QString readElementText(QXmlStreamReader* reader);

// The BPM rule of the colour effects: the BPM kept (NaN and negatives 0,
// at most the maximum, whose factor is 16.665) and the per-frame step it
// gives for base, at most the cap multiple of base and never negative.
struct BpmStep
{
    double bpm = 0.0;
    double step = 0.0;
};
BpmStep bpmStep(double beats, double base);
// Applies the rule to the effect's bpm and speed under the lock (the base
// is its baseSpeed); step, when given, takes the new speed under the same
// lock. Returns what was stored.
BpmStep applyBpm(IRender* effect, double beats, std::atomic<double>* step = nullptr);

// A value given to setSpeed: 2 or less (with a base step, read under the
// lock) is an old raw step and becomes the BPM it stands for; anything else
// is a BPM already.
double speedAsBpm(const IRender* effect, double value);

// The last step of a clone: the common settings, then the map position
// truncated to whole cells.
void copyCommonAndPosition(IEffect* from, IEffect* to);

// "Speed" as a reader found it: a BPM when "SpeedUnit" said so, otherwise
// an old raw step. apply() hands it to the effect once the item is read.
struct SpeedReading
{
    bool have = false;
    bool bpmUnit = false;
    double value = 0.0;

    template <typename Effect>
    void apply(Effect* effect) const
    {
        if (!have)
            return;
        if (bpmUnit)
            effect->setBpm(value);
        else
            effect->setSpeed(value);
    }
};

// An A2RGB30 premultiplied pixel as 8-bit straight red, green, blue and alpha.
inline void unpackPixel(quint32 v, int& r, int& g, int& b, int& a)
{
    const int a2 = int(v >> 30);
    a = a2 * 85;
    if (a2 == 0) {
        r = g = b = 0;
        return;
    }
    auto channel = [a2](quint32 c10) { return std::min(1023, int(c10) * 3 / a2) >> 2; };
    r = channel((v >> 20) & 0x3FF);
    g = channel((v >> 10) & 0x3FF);
    b = channel(v & 0x3FF);
}

// Writes an A2RGB30 pixel into a lamp cell with the layer's alpha (already
// in the top byte); with clear a transparent pixel empties the cell.
inline void putPixel(int& cell, quint32 pixel, unsigned alpha, bool clear)
{
    int r, g, b, a;
    unpackPixel(pixel, r, g, b, a);
    if (clear && a == 0)
        cell = 0;
    else
        cell = int(alpha | unsigned(r) << 16 | unsigned(g) << 8 | unsigned(b));
}

// A 100 × 67 cover filled with fill, then a diagonal gradient from one
// corner colour to the other, for an effect to draw its motif on.
QPixmap gradientCover(const QColor& fill, const QColor& from, const QColor& to);

// A colour word: opacity in the top byte, then the low bytes of r, g, b.
inline int colourWord(int opacity, int r, int g, int b)
{
    return int((unsigned(opacity) << 24) | ((unsigned(r) & 0xFFu) << 16)
               | ((unsigned(g) & 0xFFu) << 8) | (unsigned(b) & 0xFFu));
}

// Visits every lamp cell of the view with the map position applied as the
// simple effects do: source index i/j/k shifted by the position, truncated.
// The released flag is checked before every row; false when it stopped there.
template <typename Fn>
bool forEachLampCell(const IEffect* effect, const FrameView& v, Fn&& fn)
{
    for (int i = 0; i < v.z; ++i) {
        const int plane = int(float(i) + v.pz);
        if (plane < 0 || plane >= v.z)
            continue;
        for (int j = 0; j < v.y; ++j) {
            const int row = int(float(j) + v.py);
            if (row < 0 || row >= v.y)
                continue;
            if (isReleased(effect))
                return false;
            int* cells = v.buffer[plane][row];
            for (int k = 0; k < v.x; ++k) {
                const int col = int(float(k) + v.px);
                if (col < 0 || col >= v.x)
                    continue;
                if (cells[v.x + col] != 0)
                    fn(cells[col], i, plane, row, col);
            }
        }
    }
    return true;
}

} // namespace fxcolour
