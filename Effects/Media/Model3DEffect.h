#pragma once

// A 3-D model file shown as a cloud of surface points of one colour, turned,
// scaled and moved by the selected motion (RType 97); Model3DAsset is the
// effects panel's entry that loads its model only when asked.

#include "IEffect.h"
#include "ModelMeshReader.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <mutex>

class CSliderSpinbox;
class QComboBox;

struct ModelSample
{
    float x = 0, y = 0, z = 0;
};

class Model3DEffect : public QObject, public IRender
{
public:
    static constexpr int kRType = 97;
    static constexpr int kSampleTarget = 25000;

    explicit Model3DEffect(bool withPanel);
    ~Model3DEffect() override;

    bool loadModel(const QString& path, QString* error = nullptr);
    // Where a model named by path is read from: the path itself when a file
    // is there, else "3DFBX/<file name>" in the data root, else in the program
    // folder, else the path as given. Names split at '/' and '\'.
    static QString resolveModelPath(const QString& path);
    static QString modelFolder();

    bool RenderFrame() override;
    void StopPause(int) override {}
    void StartContinue(int) override {}
    bool isActive() override { return false; }
    IEffect* cloneNewObj() override;
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    QString* WriteSettingOut(QXmlStreamWriter* writer) override;
    void setTmpShape(int*** buffer, int x, int y, int z) override;
    QPixmap coverPixmap() override;
    QString effectTitle() override;
    void freeMyObject() override;
    void AnimateReset() override;
    void designerUi() override;

    void applyBpm(double bpmValue);
    // The speed rule, then the Speed control shows the BPM value it kept.
    void setBpmValue(double bpmValue);
    double bpmValue();
    void syncControls();
    void buildSurfaceSamples();

    QString modelPath() const;
    QString displayName() const;
    ModelMesh mesh() const;
    QVector<ModelSample> samples() const;
    double time() const { return m_time.load(); }
    void setTime(double t) { m_time = t; }
    double tone() const { return m_tone.load(); }
    void setTone(double t) { m_tone = t; }
    double turn(int axis) const { return m_turn[axis].load(); }
    void setTurn(int axis, double radians) { m_turn[axis] = radians; }
    int motion() const { return m_motion.load(); }
    void setMotion(int m) { m_motion = m; }
    double step() const { return m_step.load(); }
    CSliderSpinbox* speedControl() const { return m_speedControl; }
    CSliderSpinbox* colourControl() const { return m_colourControl; }
    CSliderSpinbox* turnControl(int axis) const { return m_turnControl[axis]; }
    QComboBox* motionControl() const { return m_motionControl; }

    static QPixmap placeholderCover();
    static QPixmap sampleCloudCover(const QVector<ModelSample>& samples);

protected:
    void setModelPathOnly(const QString& path);
    void copyInto(Model3DEffect* clone);

    mutable std::mutex m_modelLock; // path, name, mesh and samples
    QString m_modelPath;
    QString m_displayName;
    ModelMesh m_mesh;
    QVector<ModelSample> m_samples;
    std::atomic<double> m_time{0.0};
    std::atomic<double> m_tone{0.55};
    std::atomic<double> m_turn[3];
    std::atomic<int> m_motion{1};
    std::atomic<double> m_step{0.04};
    QVector<quint32> m_grid;
    CSliderSpinbox* m_speedControl = nullptr;
    CSliderSpinbox* m_colourControl = nullptr;
    CSliderSpinbox* m_turnControl[3] = {nullptr, nullptr, nullptr};
    QComboBox* m_motionControl = nullptr;
};

class Model3DAsset : public Model3DEffect
{
public:
    explicit Model3DAsset(const QString& path);
    ~Model3DAsset() override;

    void setModelPath(const QString& path);
    bool ensureModelLoaded(QString* error = nullptr);
    bool loaded() const { return m_loaded; }
    IEffect* cloneNewObj() override;

private:
    bool m_loaded = false;
};

namespace model3dlist {
// The 3-D assets list: one asset per "*.fbx" / "*.obj" file (any case) of
// the model folder, loaded when its entry is activated, and a rescan action.
void install();
} // namespace model3dlist
