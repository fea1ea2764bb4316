#pragma once

// The audio settings the effects panel saves in the project: the playlist
// output's volume and mute, and the live input's gain, mute and automatic
// gain control. The audio engine installs itself here when it exists; until
// then (and in tests) the values live in a small store in memory.
//
// GUI thread only.

class EffectsAudioSettings
{
public:
    virtual ~EffectsAudioSettings() = default;

    virtual int outputVolume() const = 0;
    virtual bool outputMuted() const = 0;
    virtual int inputGain() const = 0;
    virtual bool inputMuted() const = 0;
    virtual bool agcEnabled() const = 0;

    virtual void setOutputVolume(int volume) = 0;
    virtual void setOutputMuted(bool muted) = 0;
    virtual void setInputGain(int gain) = 0;
    virtual void setInputMuted(bool muted) = 0;
    virtual void setAgcEnabled(bool enabled) = 0;
    // The settings a project starts with (the program's own at its start).
    virtual void restoreDefaults() = 0;
};

// The store in memory: volume and gain 100, the flags off.
class EffectsAudioMemory : public EffectsAudioSettings
{
public:
    int outputVolume() const override { return m_volume; }
    bool outputMuted() const override { return m_outputMuted; }
    int inputGain() const override { return m_gain; }
    bool inputMuted() const override { return m_inputMuted; }
    bool agcEnabled() const override { return m_agc; }

    void setOutputVolume(int volume) override { m_volume = volume; }
    void setOutputMuted(bool muted) override { m_outputMuted = muted; }
    void setInputGain(int gain) override { m_gain = gain; }
    void setInputMuted(bool muted) override { m_inputMuted = muted; }
    void setAgcEnabled(bool enabled) override { m_agc = enabled; }
    void restoreDefaults() override { *this = EffectsAudioMemory(); }

private:
    int m_volume = 100;
    bool m_outputMuted = false;
    int m_gain = 100;
    bool m_inputMuted = false;
    bool m_agc = false;
};

// The installed settings (never null).
EffectsAudioSettings* effectsAudioSettings();
// Installs the audio engine's settings (not owned); null restores the store
// in memory.
void setEffectsAudioSettings(EffectsAudioSettings* settings);
