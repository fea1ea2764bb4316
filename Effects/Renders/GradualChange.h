#pragma once

#include "IEffect.h"

#include <QObject>
#include <QSharedPointer>
#include <QVector>

#include <atomic>
#include <mutex>

class CColorWidget;
class ColorList;
class CSliderSpinbox;
class QLabel;
class QPushButton;
class QWidget;

// Parallel bands of palette colours moving across the matrix in one of
// eight directions.
class GradualChange : public IRender, public QObject
{
public:
    using Palette = QVector<unsigned int>;

    GradualChange();
    ~GradualChange() override;

    bool RenderFrame() override;
    IEffect* cloneNewObj() override;
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    QString* WriteSettingOut(QXmlStreamWriter* writer) override;
    void setTmpShape(int*** buffer, int x, int y, int z) override;
    QPixmap coverPixmap() override;
    QString effectTitle() override;
    void freeMyObject() override;
    void AnimateReset() override;
    void designerUi() override;
    void setSpeed(double value) override;
    void setDirection(int value) override;
    double cSpeed() override;
    void setVectorColor(QVector<unsigned int>* colors) override;

    static Palette defaultPalette();

    // --- parameters (as the controls set them) ----------------------------------
    void setBpm(double v);
    void setStepWidth(double v);
    void setColourWidth(double v);
    void setCrossWidthPercent(double v);
    void setShiftPercent(double v);
    void setGradient(bool on);
    void setCrossMode(bool on);

    int directionIndex() const { return m_directionIndex.load(); }
    bool crossMode() const { return m_crossMode.load(); }
    bool gradient() const { return m_gradient.load(); }
    double stepWidth() const { return m_stepWidth.load(); }
    double colourWidth() const { return m_colourWidth.load(); }
    double crossWidth() const { return m_crossWidth.load(); }
    double shift() const { return m_shift.load(); }
    double phase() const { return m_phase.load(); }
    Palette palette() const;
    ColorList* colourTable() const { return m_table; }

private:
    void takePalette(const QVector<unsigned int>* colors);
    void refreshSwatches();
    void refreshDirectionButtons();
    void applyStyles();
    void retranslate();

    std::atomic<int> m_directionIndex{5};
    std::atomic<bool> m_crossMode{false};
    std::atomic<double> m_speed{600.0};
    std::atomic<double> m_stepWidth{2.0};
    std::atomic<double> m_colourWidth{29.0};
    std::atomic<double> m_edgeSoftness{0.0};
    std::atomic<double> m_crossWidth{0.5};
    std::atomic<double> m_shift{0.0};
    std::atomic<double> m_phase{0.0};
    std::atomic<bool> m_gradient{false};

    // The frame takes its own reference to an immutable palette; a change
    // replaces the whole vector under the settings lock.
    QSharedPointer<const Palette> m_palette;

    QWidget* m_header = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_paletteLabel = nullptr;
    QLabel* m_directionLabel = nullptr;
    CSliderSpinbox* m_speedControl = nullptr;
    CSliderSpinbox* m_stepControl = nullptr;
    CSliderSpinbox* m_colourControl = nullptr;
    CSliderSpinbox* m_softControl = nullptr;
    CSliderSpinbox* m_crossControl = nullptr;
    CSliderSpinbox* m_shiftControl = nullptr;
    QPushButton* m_editButton = nullptr;
    QPushButton* m_gradientButton = nullptr;
    QPushButton* m_centreButton = nullptr;
    QVector<CColorWidget*> m_swatches;
    QVector<QPushButton*> m_directionButtons;
    ColorList* m_table = nullptr;
};
