#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;
class QSlider;

// The settings window's SD playback page: plays one of the 32 SD files of
// the selected controller live, with a speed (0..50) and a brightness
// (0..100). Every change goes out at once as the ASCII SD play command; the
// controller's answer shows in the status line.
class RdmSdModePage : public QWidget
{
    Q_OBJECT

public:
    explicit RdmSdModePage(QWidget* parent = nullptr);
    ~RdmSdModePage() override;

    void setController(const QString& ip, int playFile, int speed, int brightness, bool sdCardMode);
    void clearController();
    void retranslateUi();
    void applyTheme();

    QString controllerIp() const { return m_controllerIp; }
    int playFile() const { return m_playFile; }
    QPushButton* slotButton(int slot) const { return m_slotButtons.value(slot - 1); }
    QSlider* speedSlider() const { return m_speed; }
    QSlider* brightnessSlider() const { return m_brightness; }
    QLabel* speedValueLabel() const { return m_speedValue; }
    QLabel* brightnessValueLabel() const { return m_brightnessValue; }
    QLabel* statusLabel() const { return m_status; }
    bool statusIsError() const { return m_statusIsError; }
    // How often each button's style sheet was set (tests of the re-style).
    int styleWrites() const { return m_styleWrites; }

signals:
    void PlaybackApplied(int playFile, int speed, int brightness);

public slots:
    void onSlotButtonClicked(int slotNumber);
    void onSpeedSliderChanged(int value);
    void onBrightnessSliderChanged(int value);
    void onSliderReleased();
    void handleAsciiSdPlayReply(QString senderIp, bool fileOk, bool fpsOk, bool lumOk);

private:
    void sendPlayCommand();
    void setStatus(const QString& text, bool error);
    // The status label's "error" property from statusIsError, re-polished.
    void polishStatus();
    void updateValueLabels();
    void refreshSlotButtons();

    QString m_controllerIp;
    bool m_sdCardMode = false;
    bool m_statusIsError = false;
    bool m_updatingControls = false;
    int m_playFile = 1;
    int m_styleWrites = 0;
    QVector<int> m_slotStyleState;
    QVector<QPushButton*> m_slotButtons;
    QButtonGroup* m_slotGroup = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_speedCaption = nullptr;
    QLabel* m_brightnessCaption = nullptr;
    QSlider* m_speed = nullptr;
    QSlider* m_brightness = nullptr;
    QLabel* m_speedValue = nullptr;
    QLabel* m_brightnessValue = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_status = nullptr;
};
