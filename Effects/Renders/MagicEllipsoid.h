#pragma once

#include "IEffect.h"

#include <QEasingCurve>
#include <QObject>

#include <atomic>
#include <mutex>

class CSliderSpinbox;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;

// A hollow ellipsoid in one colour: an outer solid ellipsoid is painted and
// an inner one cleared out of it, optionally moving between two points.
class MagicEllipsoid : public IRender, public QObject
{
public:
    // Octant switches, in declared order.
    enum Area { ArD1, ArD4, ArD2, ArU1, ArD3, ArU4, ArU3, ArU2, AreaCount };

    // One shell's parameters as a pass takes them.
    struct Shell
    {
        float r[3] = {0, 0, 0};
        double scale = 1.0;
        float centre[3] = {0, 0, 0};
        int doubled[3] = {0, 0, 0}; // x, z, y
        double a2 = 0, b2 = 0, c2 = 0, a2b2 = 0, b2c2 = 0;
    };

    MagicEllipsoid();
    ~MagicEllipsoid() override;

    bool RenderFrame() override;
    IEffect* cloneNewObj() override;
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    QString* WriteSettingOut(QXmlStreamWriter* writer) override;
    void setTmpShape(int*** buffer, int x, int y, int z) override;
    QPixmap coverPixmap() override;
    QString effectTitle() override;
    void SetRPlayTime(int time) override;
    int RPlayTime() override;
    void freeMyObject() override;
    void AnimateReset() override;
    void designerUi() override;
    void setSpeed(double value) override;
    double cSpeed() override;

    // Sets the BPM as given, without the old raw-step reading.
    void setBpm(double beats);
    void renderShell(int shell);

    // --- parameters (GUI thread) ----------------------------------------------
    void setRadii(int shell, float rx, float ry, float rz);
    void setScale(int shell, double scale);
    void setCentre(float cx, float cy, float cz);
    void setArea(int area, bool on);
    void setAnimated(bool on);
    void setMotionType(int index);
    void setMotionPoints(const QVector3D& p1, const QVector3D& p2);
    void setColour(unsigned argb);

    Shell shell(int index) const;
    bool area(int index) const;
    bool animated() const { return m_animated.load(); }
    int motionType() const { return m_motionType.load(); }
    QVector3D p1() const;
    QVector3D p2() const;
    unsigned colour() const;
    double step() const { return m_step.load(); }
    QEasingCurve::Type easingType() const;

    // Panel access (tests).
    QRadioButton* outerRadio() const { return m_outerRadio; }
    QRadioButton* innerRadio() const { return m_innerRadio; }
    CSliderSpinbox* radiusControl(int axis) const { return m_radius[axis]; }
    CSliderSpinbox* scaleControl() const { return m_scale; }
    QPushButton* hollowButton(int index) const { return m_hollow[index]; }
    QCheckBox* animatedBox() const { return m_animatedBox; }
    QWidget* pointRow() const { return m_pointRow; }

private:
    static void updateTerms(Shell& s);
    static void updateDoubled(Shell& s);
    void applyBpm(double beats);
    void requestClear();
    int editedShell() const;
    void retranslate();
    void placeForSize(int x, int y, int z);
    void applyPositionOffset(int axis, int offset);

    mutable std::mutex m_mutex; // guards the shells, points, colour, curve, switches, progress
    Shell m_shells[2];
    bool m_areas[AreaCount];
    QVector3D m_p1;
    QVector3D m_p2;
    unsigned m_colour = 0xFF00FFFFu;
    QEasingCurve m_curve;
    double m_progress = 0.0;
    double m_spanX = 0.0;
    double m_spanY = 0.0;
    int m_offsets[3] = {0, 0, 0};   // position-slider values
    // The layer size the centre and motion points were placed for; zero
    // while they come from a file or a clone (kept at the first binding).
    int m_placedFor[3] = {0, 0, 0};
    bool m_placed = false;

    std::atomic<bool> m_animated{true};
    std::atomic<int> m_motionType{0};
    std::atomic<double> m_step{0.2};
    std::atomic<double> m_bpm{600.0};
    int m_playTime = 0;

    QRadioButton* m_outerRadio = nullptr;
    QRadioButton* m_innerRadio = nullptr;
    CSliderSpinbox* m_radius[3] = {nullptr, nullptr, nullptr};
    CSliderSpinbox* m_scale = nullptr;
    QPushButton* m_hollow[4] = {nullptr, nullptr, nullptr, nullptr};
    QCheckBox* m_areaBoxes[AreaCount] = {};
    CSliderSpinbox* m_position[3] = {nullptr, nullptr, nullptr};
    QCheckBox* m_animatedBox = nullptr;
    QDoubleSpinBox* m_bpmBox = nullptr;
    QComboBox* m_typeBox = nullptr;
    QWidget* m_pointRow = nullptr;
    QSpinBox* m_pointBoxes[6] = {};
    QGroupBox* m_groups[4] = {};
    QPushButton* m_toggles[4] = {};
    QLabel* m_scaleLabel = nullptr;
    QLabel* m_bpmLabel = nullptr;
    QLabel* m_typeLabel = nullptr;
    QLabel* m_p1Label = nullptr;
    QLabel* m_p2Label = nullptr;
};
