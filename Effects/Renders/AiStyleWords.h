#pragma once

// The two short words of an AI effect description that say how its layer combines
// with the layers below (the blend word) and which common post-process
// effects it gets (the preset words), turned into a layer's settings.

#include <QString>

class IEffect;

// The layer blend mode of a blend word, or fallback for a word not known.
int layerBlendModeFromName(const QString& word, int fallback);

// Sets the layer's common kaleidoscope, mirror and style from preset words;
// fields no word names are left as they are. A null layer is allowed.
void applyCommonFxPreset(IEffect* layer, const QString& preset);
