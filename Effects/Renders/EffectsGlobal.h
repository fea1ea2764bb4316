#pragma once

// Helpers shared by the colour and text effects: the per-frame view of the
// bound layer, the released flag, and the speed-unit marker of saved layers.

#include "IEffect.h"

#include <QString>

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
