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
//      A table of real parameters with their panel controls, keys and
//      labels is a procedural::ParamBank; an X/Y/Z direction row is a
//      procedural::AxisButtons with storeDirection().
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
#include <functional>
#include <initializer_list>
#include <memory>

class CSliderSpinbox;
class QBoxLayout;
class QFont;
class QLabel;
class QPushButton;
class QWidget;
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

// The animation time after a frame: it grows by the step and wraps to 0
// above 1000.
inline double nextTime(double time, double step)
{
    const double next = time + step;
    return next > 1000.0 ? 0.0 : next;
}

// Readies a cover for drawing: 100 × 67, black.
void prepareCover(QPixmap& cover);

// One real parameter of a family's panel and file: its key, labels, control
// range (the control shows value × 1000) and initial value.
struct ParamSpec
{
    QLatin1String key;
    const char* english;
    const char* chinese;
    int min;
    int max;
    double initial;
};

// A family's real parameters and their panel controls. The values are
// atomics a renderer may read at any time; the controls belong to the GUI
// thread.
class ParamBank
{
public:
    // specs must outlive the bank (a family's static table).
    ParamBank(const ParamSpec* specs, int count);
    ~ParamBank();

    int count() const { return m_count; }
    double value(int i, std::memory_order order = std::memory_order_seq_cst) const
    {
        return m_values[size_t(i)].load(order);
    }
    void store(int i, double value) { m_values[size_t(i)].store(value); }
    CSliderSpinbox* control(int i) const;
    // As a file or a clone sets it: through the control (value × 1000),
    // then stored as given (setVal ignores a value equal to the one shown,
    // and value × 1000 / 1000 need not give value back).
    void set(int i, double value);

    // The keys in table order; the index of a key, -1 for none.
    QStringList keys() const;
    int indexOf(const QString& key) const;
    void write(QXmlStreamWriter* writer) const;

    // One control a row, each storing value / 1000 and then calling changed
    // (when given) with its index. showFirst fills a control before its
    // handler is connected, so the initial value stays exact; otherwise
    // filling it goes through the handler.
    void addControls(QWidget* panel, QBoxLayout* layout, QObject* guard, bool showFirst,
                     const std::function<void(int)>& changed = {});
    // A row whose label depends on the variant: texts[0] English,
    // texts[1] Chinese; null texts keep the table's label.
    struct RowLabel
    {
        int row;
        const char* const* texts;
    };
    // Labels the controls in the language, the table's labels but for
    // the rows named in overrides.
    void setLabels(bool chinese, std::initializer_list<RowLabel> overrides = {});

private:
    const ParamSpec* m_specs;
    int m_count;
    std::unique_ptr<std::atomic<double>[]> m_values;
    std::unique_ptr<QPointer<CSliderSpinbox>[]> m_controls;
};

// The "Direction:" row of a panel: a label and X, Y, Z buttons whose bits
// are 1, 2 and 4; the chosen one shows as <X>.
class AxisButtons
{
public:
    // Builds the row in panel; a click calls pick with the button's bit.
    QWidget* build(QWidget* panel, const QFont& font, QObject* guard, const std::function<void(int)>& pick);
    void mark(int direction);
    void refreshLabel();
    // The text of an axis button (0..2); empty when there is none.
    QString buttonText(int axis) const;

private:
    QPointer<QLabel> m_label;
    QPointer<QPushButton> m_buttons[3];
};

// A panel row: a layout without margins, spacing 3.
QBoxLayout* rowLayout(QWidget* row);
// A right-aligned row label at least 60 wide.
QLabel* rowLabel(QWidget* parent, const QFont& font);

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
    // The direction bits, read under the settings lock.
    int directionValue() const;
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
    // Calls refresh now and again whenever the language changes.
    void followLanguage(const std::function<void()>& refresh);
    // The Speed control's label in the current language.
    void refreshSpeedLabel();

    // Keeps d & 7 (0 meaning Y) as the direction and returns it.
    int storeDirection(int d);

    // The common state a renderer needs, copied under the lock.
    procedural::FrameTarget frameTarget() const;
    // The start of a frame: IRender's (the layer cleared when asked), then
    // the target; false when nothing can be drawn.
    bool beginFrame(procedural::FrameTarget& target);

    // Writes word(k, j, i, rowData) into every lamp cell of the target,
    // shifted by the map position; rowData = rowOf(i, j) is taken once a row
    // of the picture. False when the layer was released meanwhile (checked
    // before every row).
    template <class RowOf, class Word>
    bool drawLampCells(const procedural::FrameTarget& t, RowOf&& rowOf, Word&& word) const
    {
        const int X = t.x;
        const int Y = t.y;
        const int Z = t.z;
        for (int i = 0; i < Z; ++i) {
            const int pz = int(float(i) + t.posZ);
            if (pz < 0 || pz >= Z || !t.buffer[pz])
                continue;
            for (int j = 0; j < Y; ++j) {
                if (isReleased())
                    return false;
                const int py = int(float(j) + t.posY);
                if (py < 0 || py >= Y || !t.buffer[pz][py])
                    continue;
                int* row = t.buffer[pz][py];
                const auto rowData = rowOf(i, j);
                for (int k = 0; k < X; ++k) {
                    const int px = int(float(k) + t.posX);
                    if (px < 0 || px >= X || row[X + px] == 0)
                        continue;
                    row[px] = word(k, j, i, rowData);
                }
            }
        }
        return true;
    }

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
