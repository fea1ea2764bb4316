#pragma once

// The small widgets around the preview: the benchmark's heads-up line, the
// control strip under the preview (global brightness with blackout, audio
// output volume and mute, audio input gain, mute, AGC and level meter) and
// the "Master" button of the layer inspector with its brightness popup.
// They only show values and emit signals; the main window connects them.

#include <QFrame>
#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

// The one-line overlay over the preview's top edge.
class PreviewHudOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewHudOverlay(QWidget* parent = nullptr);

    void setHudVisible(bool visible);
    void setHudTexts(const QString& left, const QString& centre, const QString& right);
    void applyTheme();
    QLabel* leftLabel() const { return m_left; }
    QLabel* centreLabel() const { return m_centre; }
    QLabel* rightLabel() const { return m_right; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_left = nullptr;
    QLabel* m_centre = nullptr;
    QLabel* m_right = nullptr;
};

// The vertical input level bar.
class InputLevelMeter : public QWidget
{
    Q_OBJECT
public:
    explicit InputLevelMeter(QWidget* parent = nullptr);
    void setLevel(float level);
    float level() const { return m_level; }
    // Repaints asked for by setLevel (tests).
    int repaintRequests() const { return m_repaints; }
    // The bar's height in pixels for the current level and size.
    int barHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_level = 0.0f;
    int m_repaints = 0;
};

class PreviewControlStrip : public QWidget
{
    Q_OBJECT
public:
    // The strip's height with its faders at their full length, and how
    // short the faders may get where the window is low.
    static constexpr int kTallest = 244;
    static constexpr int kFaderTallest = 136;
    static constexpr int kFaderShortest = 56;

    explicit PreviewControlStrip(QWidget* parent = nullptr);

    // Asks for its full height (a low window gives it less).
    QSize sizeHint() const override;

    void setGlobalBrightness(int value);
    int globalBrightness() const;
    bool isBlackout() const { return m_blackout; }
    void setAudioOutputVolume(int value);
    void setAudioInputGain(int value);
    void setAudioOutputMuted(bool muted);
    void setAudioInputMuted(bool muted);
    void setAgcEnabled(bool enabled);
    void setInputLevel(float level);
    void enableAudioOutputControls();
    void enableAudioInputControls();

    QSlider* brightnessSlider() const { return m_brightness; }
    QSlider* volumeSlider() const { return m_volume; }
    QSlider* gainSlider() const { return m_gain; }
    QLabel* brightnessValueLabel() const { return m_brightnessValue; }
    QLabel* volumeValueLabel() const { return m_volumeValue; }
    QLabel* gainValueLabel() const { return m_gainValue; }
    QToolButton* blackoutButton() const { return m_blackoutButton; }
    QToolButton* outputMuteButton() const { return m_outputMute; }
    QToolButton* inputMuteButton() const { return m_inputMute; }
    QToolButton* agcButton() const { return m_agc; }
    InputLevelMeter* levelMeter() const { return m_meter; }
    QLabel* brightnessHeader() const { return m_brightnessHeader; }
    QLabel* audioOutHeader() const { return m_outHeader; }
    QLabel* audioInHeader() const { return m_inHeader; }
    QWidget* audioOutColumn() const { return m_outColumn; }
    QWidget* audioInColumn() const { return m_inColumn; }

signals:
    void globalBrightnessChanged(int value);
    void audioOutputVolumeChanged(int value);
    void audioOutputMuteToggled(bool muted);
    void audioInputGainChanged(int value);
    void audioInputMuteToggled(bool muted);
    void agcToggled(bool enabled);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void retranslate();

    QLabel* m_brightnessHeader = nullptr;
    QLabel* m_outHeader = nullptr;
    QLabel* m_inHeader = nullptr;
    QSlider* m_brightness = nullptr;
    QLabel* m_brightnessValue = nullptr;
    QToolButton* m_blackoutButton = nullptr;
    int m_remembered = 255;
    bool m_blackout = false;
    QWidget* m_outColumn = nullptr;
    QWidget* m_inColumn = nullptr;
    QSlider* m_volume = nullptr;
    QLabel* m_volumeValue = nullptr;
    QToolButton* m_outputMute = nullptr;
    QSlider* m_gain = nullptr;
    QLabel* m_gainValue = nullptr;
    QToolButton* m_inputMute = nullptr;
    QToolButton* m_agc = nullptr;
    InputLevelMeter* m_meter = nullptr;
};

class CurrentEffectBrightnessStrip : public QWidget
{
    Q_OBJECT
public:
    explicit CurrentEffectBrightnessStrip(QWidget* parent = nullptr);

    void setBrightness(int value);
    void enableControls();
    QToolButton* masterButton() const { return m_button; }
    QFrame* popup() const { return m_popup; }
    QSlider* slider() const { return m_slider; }
    QLabel* valueLabel() const { return m_value; }
    bool popupJustClosed() const { return m_justClosed; }

signals:
    void brightnessChanged(int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onToggled(bool checked);
    void retranslate();

    QToolButton* m_button = nullptr;
    QFrame* m_popup = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_value = nullptr;
    bool m_justClosed = false;
};
