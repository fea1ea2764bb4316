#include "EffectsAudioSettings.h"

namespace {

EffectsAudioMemory& memoryStore()
{
    static EffectsAudioMemory store;
    return store;
}

EffectsAudioSettings*& installed()
{
    static EffectsAudioSettings* settings = nullptr;
    return settings;
}

} // namespace

EffectsAudioSettings* effectsAudioSettings()
{
    EffectsAudioSettings* s = installed();
    return s ? s : &memoryStore();
}

void setEffectsAudioSettings(EffectsAudioSettings* settings)
{
    installed() = settings;
}
