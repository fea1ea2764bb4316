#pragma once

#include "IEffect.h"
#include "ShaderToyGl.h"

#include <QList>
#include <mutex>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

class CSliderSpinbox;
class QLabel;
class QJsonArray;

// One shader parameter: the uniform it drives ("uA".."uF"; anything else
// drives nothing), its labels and its range.
struct ShaderParamDef
{
    QString uniform;
    QString name;   // Chinese label
    QString nameEn; // English label
    double min = 0.0;
    double max = 1.0;
    double def = 0.5;
};

// "uA" → 0 … "uF" → 5, anything else −1 (exact, case-sensitive).
int shaderUniformIndex(const QString& uniform);
// The slider position (0..1000) a definition starts at.
int shaderParamInitialPosition(const ShaderParamDef& def);
// The parameter value of a slider position.
float shaderParamValueAt(const ShaderParamDef& def, int position);
// The uniforms of a frame: tone, then up to six definitions' values.
ShaderToyParams shaderParamsFor(double tone, const QList<ShaderParamDef>& defs, const QVector<float>& values);
// The rate rule: the speed per frame for a rate, from the base step.
double shaderSpeedForRate(double rate, double baseStep, double* clampedRate);
// Parameter definitions as JSON objects and back; numbers that are missing,
// of another type or not finite take the defaults.
QJsonArray shaderParamsToJson(const QList<ShaderParamDef>& defs);
QList<ShaderParamDef> shaderParamsFromJson(const QJsonArray& array);
// Rendered whenever a shader's source is empty.
QString shaderDefaultSource();
QPixmap shaderDefaultCover();

// A pixel layer that plays a GLSL mainImage source through its own offscreen
// render worker.
class ShaderEffect : public QObject, public IRender
{
public:
    static constexpr int kRType = 75;

    ShaderEffect(const QString& title, const QString& source);
    ~ShaderEffect() override;

    bool RenderFrame() override;
    void StopPause(int) override;
    void StartContinue(int) override;
    bool isActive() override;
    IEffect* cloneNewObj() override;
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    QString* WriteSettingOut(QXmlStreamWriter* writer) override;
    void setTmpShape(int*** buffer, int x, int y, int z) override;
    QPixmap coverPixmap() override;
    QString effectTitle() override;
    void freeMyObject() override;
    void AnimateReset() override;
    void designerUi() override;

    void setParamDefs(const QList<ShaderParamDef>& defs);
    QList<ShaderParamDef> paramDefs() const;
    QVector<float> paramValues() const;
    QString source() const;
    QString shaderTitle() const;
    double phase() const { return m_phase.load(); }
    double tone() const { return m_tone.load() / 1000.0; }
    double rate() const { return m_rate.load(); }

    CSliderSpinbox* speedControl() const { return m_speedControl; }
    CSliderSpinbox* toneControl() const { return m_toneControl; }
    QList<CSliderSpinbox*> paramControls() const { return m_paramControls; }
    QLabel* statusLabel() const { return m_status; }
    // The render front (null before the first render request).
    ShaderToyGl* renderFront() const { return m_front.get(); }

    // The phase step of one frame at the given rate (the rate rule).
    void applyRate(double rate);

private:
    void rebuildParamControls();
    void renderCover();
    void setParamPosition(int index, int position);
    // Each parameter slider shows where its value lies within min..max.
    void showParamValues();
    ShaderToyGl* front();
    void reportFailure(const QString& reason);

    mutable std::mutex m_dataMutex; // title, source, definitions, values, pixels
    QString m_title;
    QString m_source;
    QList<ShaderParamDef> m_defs;
    QVector<float> m_values;
    std::atomic<double> m_phase{0.0};
    std::atomic<int> m_tone{500};     // per mille of a turn
    std::atomic<double> m_rate{600.0};
    std::atomic<double> m_step{0.05}; // phase per frame
    bool m_coverRendered = false;

    std::mutex m_frontCreate;
    std::unique_ptr<ShaderToyGl> m_front;
    QVector<unsigned int> m_pixels; // render thread only
    QVector<unsigned int> m_spare;  // render thread only

    CSliderSpinbox* m_speedControl = nullptr;
    CSliderSpinbox* m_toneControl = nullptr;
    QList<CSliderSpinbox*> m_paramControls;
    QLabel* m_status = nullptr;
    std::atomic<bool> m_failureShown{false};
};
