#pragma once

#include "AudioEngine.h"
#include "EffectsAudioSettings.h"
#include "PlaylistPlayer.h"

// The effects panel's saved audio settings, kept by the program's audio
// engine.
class EngineAudioSettings : public EffectsAudioSettings
{
public:
    explicit EngineAudioSettings(AudioEngine* engine)
        : m_engine(engine)
    {
    }

    int outputVolume() const override { return m_engine->outputVolume(); }
    bool outputMuted() const override { return m_engine->outputMuted(); }
    int inputGain() const override { return m_engine->inputGain(); }
    bool inputMuted() const override { return m_engine->inputMuted(); }
    bool agcEnabled() const override { return m_engine->agcEnabled(); }

    void setOutputVolume(int volume) override { m_engine->setOutputVolume(volume); }
    void setOutputMuted(bool muted) override { m_engine->setOutputMuted(muted); }
    void setInputGain(int gain) override { m_engine->setInputGain(gain); }
    void setInputMuted(bool muted) override { m_engine->setInputMuted(muted); }
    void setAgcEnabled(bool enabled) override { m_engine->setAgcEnabled(enabled); }
    // As the engine starts: a project without its own settings gets these.
    void restoreDefaults() override
    {
        setOutputVolume(PlaylistPlayer::kDefaultVolume);
        setOutputMuted(false);
        setInputGain(100);
        setInputMuted(false);
        setAgcEnabled(false);
    }

private:
    AudioEngine* m_engine;
};
