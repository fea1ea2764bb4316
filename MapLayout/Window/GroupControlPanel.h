#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class MapLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;

// The group control panel: one fader per fixture group (its live level), the
// default levels, and presets recalled with a timed fade.
//
// This is the panel's minimal form; the preset buttons, file import and
// export and the panel's final look come with the group control feature.
class GroupControlPanel : public QWidget
{
    Q_OBJECT
public:
    explicit GroupControlPanel(MapLayout* layout = nullptr, QWidget* parent = nullptr);

    // Binds the panel to a layout (connections made once per layout).
    void setMapLayout(MapLayout* layout);
    MapLayout* mapLayout() const { return m_layout; }

    // Time source of fades in ms (tests inject one); empty: a steady clock.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    static constexpr int kFadeIntervalMs = 33;

    QSlider* fader(int groupId) const { return m_faders.value(groupId, nullptr); }
    QSpinBox* slotSpin() const { return m_slot; }
    QLineEdit* presetNameEdit() const { return m_presetName; }
    QSpinBox* transitionSpin() const { return m_transition; }
    QLabel* statusLabel() const { return m_status; }
    bool fading() const { return m_fadeTimer.isActive(); }

public slots:
    // Faders from the layout's groups.
    void refresh();
    void applyDefaults();
    // Selects the slot and recalls its levels (fading when it has a time).
    void recallPreset(int slot);
    void savePreset();
    void clearPreset();
    // One step of a running fade.
    void fadeTick();

private:
    qint64 now() const;

    QPointer<MapLayout> m_layout;
    std::function<qint64()> m_clock;
    QElapsedTimer m_steady;
    QVBoxLayout* m_faderColumn = nullptr;
    QMap<int, QSlider*> m_faders;
    QSpinBox* m_slot = nullptr;
    QLineEdit* m_presetName = nullptr;
    QSpinBox* m_transition = nullptr;
    QLabel* m_status = nullptr;
    QTimer m_fadeTimer;
    qint64 m_fadeStart = 0;
    int m_fadeMs = 0;
    bool m_firstTick = true;
    QMap<int, int> m_fadeFrom;
    QMap<int, int> m_fadeTo;
};
