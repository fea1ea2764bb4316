#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class MapLayout;
class QLabel;
class QLineEdit;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QSlider;
class QSpinBox;
class QToolButton;

// The widgets of one group's fader card.
struct GroupControlFader
{
    QWidget* card = nullptr;
    QSlider* slider = nullptr;
    QLabel* valueLabel = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* metaLabel = nullptr;
};

// The operator's desk for fixture groups: one fader per group, 255 preset
// slots and timed transitions between them. Holds no group state: levels,
// presets and the selected slot belong to the layout.
class GroupControlPanel : public QWidget
{
    Q_OBJECT
public:
    explicit GroupControlPanel(MapLayout* layout = nullptr, QWidget* parent = nullptr);
    ~GroupControlPanel() override;

    // Null binds the global layout.
    void setMapLayout(MapLayout* layout);
    MapLayout* mapLayout() const { return m_layout; }

    // Time source of transitions in ms (tests inject one); empty: a steady clock.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // Seams for tests: the file dialogs (save: the export dialog) and the warning box.
    std::function<QString(bool save)> fileChooser;
    std::function<void(const QString& title, const QString& text)> warningSink;

    static constexpr int kTransitionIntervalMs = 33;

    // Widgets as tests and the self-test reach them. Each reader first
    // catches up with layout changes the panel has not shown yet.
    QSlider* fader(int groupId) const;
    QPushButton* presetButton(int slot) const;
    QLineEdit* presetNameEdit() const { return caughtUp(nameEdit); }
    QSpinBox* transitionSpin() const { return caughtUp(timeSpin); }
    QLabel* statusLabel() const { return caughtUp(statusText); }
    QLabel* presetSummary() const { return caughtUp(summaryLabel); }
    QLabel* noGroupsText() const { return caughtUp(noGroupsLabel); }
    QPushButton* actionButton(const QString& englishText) const;
    QPushButton* editButton() const { return caughtUp(lockButton); }
    QToolButton* settingsToggle() const { return caughtUp(settingsButton); }
    QWidget* settingsArea() const { return caughtUp(settingsPanel); }
    bool editing() const;
    bool transitionRunning() const;
    // How often the fader cards were built (tests count them).
    int faderRebuilds() const { return rebuildCount; }

public slots:
    void refreshFromLayout();
    void retranslateTexts();
    void refreshThemeStyle();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void selectPresetSlot();
    void saveCurrentPreset();
    void clearCurrentPreset();
    void importPresets();
    void exportPresets();
    void applyDefaultPreset();
    void toggleEditMode();
    void toggleSettingsPanel();
    void advanceTransition();
    void followLayout();

private:
    void buildPresetButtons();
    QPushButton* slotButton(int slot) const { return slot >= 1 && slot <= presetButtons.size() ? presetButtons.at(slot - 1) : nullptr; }
    void refreshPresetButton(int slot);
    void refreshPresetEditor();
    void rebuildFaders();
    void clearFaders();
    void setEditMode(bool on);
    void showFaderLevels(const QMap<int, int>& levels);
    void applyPresetLevels(const QMap<int, int>& levels, int transitionMs);
    void stopTransition();
    QPalette themedInputPalette() const;
    void onFaderMoved(int groupId, int value);
    int currentSlot() const;
    void warn(const QString& title, const QString& text);
    qint64 elapsedMs() const;
    void catchUp() const;
    void queueRefresh();
    // The member is read after the catch-up, which may replace it.
    template<typename T>
    T* caughtUp(T* const& member) const
    {
        catchUp();
        return member;
    }

    QPointer<MapLayout> m_layout;
    bool refreshing = false;
    // The layout changed since the last refresh; a queued refresh is pending.
    bool stale = false;
    bool refreshQueued = false;
    int rebuildCount = 0;
    bool editMode = true;
    bool styleGuard = false;
    QList<QPushButton*> presetButtons;
    QMap<int, GroupControlFader> faders;
    QLabel* noGroupsLabel = nullptr;
    QTimer transitionTimer;
    QElapsedTimer transitionClock;
    qint64 transitionStart = 0;
    int transitionMs = 0;
    QMap<int, int> startLevels;
    QMap<int, int> targetLevels;
    bool modifiedReported = false;
    std::function<qint64()> m_clock;

    QWidget* presetPanel = nullptr;
    QLabel* presetTitle = nullptr;
    QToolButton* settingsButton = nullptr;
    QWidget* settingsPanel = nullptr;
    QLabel* nameCaption = nullptr;
    QLineEdit* nameEdit = nullptr;
    QScrollArea* presetScroll = nullptr;
    QWidget* presetContainer = nullptr;
    QLabel* summaryLabel = nullptr;
    QLabel* editorTitle = nullptr;
    QScrollArea* faderScroll = nullptr;
    QWidget* faderContainer = nullptr;
    QHBoxLayout* faderRow = nullptr;
    QPushButton* defaultButton = nullptr;
    QPushButton* lockButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* importButton = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* clearButton = nullptr;
    QLabel* timeLabel = nullptr;
    QSpinBox* timeSpin = nullptr;
    QLabel* statusText = nullptr;
};
