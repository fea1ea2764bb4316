#pragma once

// The frame shared by the procedural effect families (wave field, particle
// burst, stage lighting, ...). A family is one class derived from
// ProceduralEffectBase that holds every parameter of the family, draws all of
// its variants in one renderer and builds one settings panel; a concrete
// effect (a leaf) only passes its RType, English title and variant index to
// the family constructor and implements createInstance().
//
// What the frame does for every family:
//   - the speed rule (setSpeed/cSpeed, the Speed control of the panel);
//   - persistence: "Speed" first, then the family's keys, then "SpeedUnit";
//     reading takes the keys in any order and stops when all were read or at
//     the end of the RItem element;
//   - cloning: createInstance(), opacity, map position and BPM, then the
//     family's copy, then the common settings;
//   - titles in both languages, the cover picture, freeMyObject, the
//     released flag, and the per-frame snapshot of what a renderer may read.
//
// Writing a family:
//   1. Derive from ProceduralEffectBase. In the constructor set the family
//      defaults, then setChineseTitle() and setDefaultStep() for the variant,
//      then call finishConstruction() (title, cover, designerUi()).
//   2. designerUi(): call IRender::designerUi(), then addSpeedControl(),
//      then add the family's controls to panelLayout. Keep control pointers
//      as QPointer (the host may delete the panel) and connect them with
//      lifetimeGuard() as context.
//   3. Keep every parameter the renderer reads as std::atomic (scalars) or
//      behind lockSettings() (containers: storeColours()/coloursSnapshot()).
//      RenderFrame() takes frameTarget() once, reads the parameters once and
//      never touches a widget.
//   4. Implement the hooks: familyName(), familyKeys(), writeFamilyKeys(),
//      readFamilyKey(), copyFamilyStateTo(), drawCover().
//
// Threads: RenderFrame() runs on a pool thread; everything else on the GUI
// thread.

#include "IEffect.h"

#include <QLatin1String>
#include <QMetaObject>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>

class CSliderSpinbox;
class QXmlStreamReader;
class QXmlStreamWriter;

namespace procedural {

// Element names every family writes besides its own keys.
constexpr QLatin1String kSpeedElement("Speed");
// Marks "Speed" as a BPM value. Files without it may hold a raw per-frame
// step there (any value of 2 or less), which is converted on reading.
constexpr QLatin1String kSpeedUnitElement("SpeedUnit");
constexpr QLatin1String kSpeedUnitBpm("bpm");

// What a renderer needs of the common state, copied once per frame.
struct FrameTarget
{
    int*** buffer = nullptr;  // null when nothing can be drawn
    int x = 0;
    int y = 0;
    int z = 0;
    float posX = 0.0f;        // render position (shifts the picture)
    float posY = 0.0f;
    float posZ = 0.0f;
    int opacity = 255;
    int direction = 0;
    double step = 0.0;        // IRender's per-frame speed step
};

// The BPM rule without the raw-step conversion: the BPM kept (0..9999) and
// the step it gives for baseStep.
struct BpmStep
{
    double bpm = 0.0;
    double step = 0.0;
};
BpmStep bpmToStep(double bpm, double baseStep);

// Real numbers as the families write them.
QString realText(double value);
// Numbers as the families read them: unparsable text reads as 0.
double readReal(const QString& text);
int readInt(const QString& text);

} // namespace procedural

class ProceduralEffectBase : public QObject, public IRender
{
public:
    ~ProceduralEffectBase() override;

    // --- IRender operations shared by every family -------------------------
    QPixmap coverPixmap() override;
    QString effectTitle() override;
    // v ≤ 2 (with a base step) is a raw step and becomes v / base × 600 BPM;
    // the BPM is then kept in 0..9999 and the step follows (at most 6 × base).
    void setSpeed(double value) override;
    // The BPM value, not the step.
    double cSpeed() override;
    void SetRPlayTime(int time) override;
    int RPlayTime() override;
    IEffect* cloneNewObj() override;
    void StopPause(int) override;
    void StartContinue(int) override;
    bool isActive() override;
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    // Null on success; with no writer an error text owned by the caller.
    QString* WriteSettingOut(QXmlStreamWriter* writer) override;
    // Sets the released flag (a frame in progress stops) and deletes later.
    void freeMyObject() override;
    void setTmpShape(int*** buffer, int x, int y, int z) override;
    void setPosition(int x, int y, int z) override;

    // A new default leaf of the same class, owned by the caller.
    virtual ProceduralEffectBase* createInstance() = 0;

    // --- queries ------------------------------------------------------------
    int variant() const { return m_variant; }
    QString englishTitle() const { return m_englishTitle; }
    QString chineseTitle() const { return m_chineseTitle; }
    double bpmValue() const;
    double speedStep() const;
    double baseStep() const;
    // Sets the BPM as it is (no raw-step conversion) and shows it.
    void setBpm(double bpm);
    // The released flag, read under the settings lock.
    bool isReleased() const;
    // The Speed control (null before the panel is built or after it is gone).
    CSliderSpinbox* speedControl() const;

protected:
    ProceduralEffectBase(int rtype, const QString& englishTitle, int variant);

    // --- family hooks ---------------------------------------------------------
    // Class name used in error texts and traces, e.g. "WaveFieldEffectBase".
    virtual QString familyName() const = 0;
    // The family's element names, besides "Speed" and "SpeedUnit".
    virtual QStringList familyKeys() const = 0;
    virtual void writeFamilyKeys(QXmlStreamWriter* writer) = 0;
    // One of familyKeys() with its element text.
    virtual void readFamilyKey(const QString& name, const QString& text) = 0;
    // Everything but opacity, map position, BPM and the common settings,
    // which the frame copies itself.
    virtual void copyFamilyStateTo(ProceduralEffectBase* clone) = 0;
    // Redraws the cover for the current variant into cover (100 × 67).
    virtual void drawCover(QPixmap& cover) = 0;
    // True to write debug lines while cloning.
    virtual bool tracesCloning() const { return false; }

    // --- helpers for family constructors and panels --------------------------
    void setChineseTitle(const QString& title) { m_chineseTitle = title; }
    // The variant's per-frame step at 600 BPM, before the panel exists.
    void setDefaultStep(double step);
    // Title, cover and designerUi(); the last step of a family constructor.
    void finishConstruction();
    // Creates the Speed control (0..9999 BPM) in the panel; the base step
    // takes the current step when that is above 1e-9.
    CSliderSpinbox* addSpeedControl();
    // Kept until the effect is destroyed; a later call replaces it.
    void setLanguageConnection(const QMetaObject::Connection& connection);

    // The common state a renderer needs, copied under the lock.
    procedural::FrameTarget frameTarget() const;

    // Colour lists read by a renderer (palettes shared with a colour-table
    // window): the GUI thread stores its own copy under the lock, the
    // renderer takes an unshared copy once per frame.
    void storeColours(QVector<unsigned int>& member, const QVector<unsigned int>& colours);
    QVector<unsigned int> coloursSnapshot(const QVector<unsigned int>& member) const;

private:
    void applyBpm(double bpm);
    void showBpm(double bpm);

    int m_variant;
    QString m_englishTitle;
    QString m_chineseTitle;
    QPointer<CSliderSpinbox> m_speedControl;
    QMetaObject::Connection m_languageConnection;
};
