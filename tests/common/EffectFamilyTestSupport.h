#pragma once

// Shared by the tests of the effect families: a layer buffer as the engine
// binds it, settings round trips, clones, frames drawn on a worker thread,
// the checks of a plug-in library and strips of pictures to look at.
// Header only; a test program that includes it links Lumenkit.

#include "CSliderSpinbox.h"
#include "EffectLibraryTable.h"
#include "EffectRegistry.h"
#include "IEffect.h"
#include "LanguageNotifier.h"
#include "PluginInterfaces.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QPluginLoader>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace effecttest {

// ---------------------------------------------------------------------------
// Owning effects and parameterised suites

struct EffectDeleter
{
    void operator()(IEffect* e) const { delete e; }
};

template <class Effect>
using Owned = std::unique_ptr<Effect, EffectDeleter>;

// A suite run once for every row of a family's table of kinds; each row
// holds a `make` that creates its effect and a `name` for the test names.
template <class Kind, class Effect>
class KindTest : public ::testing::TestWithParam<Kind>
{
protected:
    Owned<Effect> make() const { return Owned<Effect>(this->GetParam().make()); }
};

template <class Kind>
std::string kindName(const ::testing::TestParamInfo<Kind>& info)
{
    return info.param.name;
}

// Titles and labels are checked in English unless a test switches.
class EnglishUi : public ::testing::Environment
{
public:
    void SetUp() override { lumensdk::LanguageNotifier::instance()->setLanguage(0); }
};
inline ::testing::Environment* const kEnglishUi = ::testing::AddGlobalTestEnvironment(new EnglishUi);

// What every effect of a family starts with: its layer type, variant and
// title, its own step, not yet active, and a cover of 100 × 67.
template <class Effect>
void expectIdentity(Effect* e, int rtype, int variant, const char* title, double step)
{
    EXPECT_EQ(e->getRType(), rtype);
    EXPECT_EQ(e->effectId(), QStringLiteral("legacy.%1").arg(rtype));
    EXPECT_EQ(e->variant(), variant);
    EXPECT_EQ(e->effectTitle(), QString::fromUtf8(title));
    EXPECT_DOUBLE_EQ(e->speedStep(), step);
    EXPECT_DOUBLE_EQ(e->baseStep(), step);
    EXPECT_FALSE(e->isActive());
    EXPECT_EQ(e->coverPixmap().size(), QSize(100, 67));
}

// ---------------------------------------------------------------------------
// The layer buffer

// A layer buffer as the engine binds it: [z][y] rows of X colour words
// followed by X lamp marks (every cell a lamp until a test says otherwise).
class LayerBuffer
{
public:
    LayerBuffer(int x, int y, int z, int fill = 0)
        : m_x(x), m_y(y), m_z(z), m_words(std::size_t(x) * 2 * y * z, 0), m_rows(std::size_t(y) * z),
          m_planes(std::size_t(z))
    {
        for (int k = 0; k < z; ++k) {
            for (int j = 0; j < y; ++j) {
                int* row = &m_words[(std::size_t(k) * y + j) * 2 * x];
                m_rows[std::size_t(k) * y + j] = row;
                for (int i = 0; i < x; ++i) {
                    row[i] = fill;
                    row[x + i] = 1;
                }
            }
            m_planes[k] = &m_rows[std::size_t(k) * y];
        }
    }

    int*** data() { return m_planes.data(); }
    int x() const { return m_x; }
    int y() const { return m_y; }
    int z() const { return m_z; }
    int& colour(int x, int y, int z = 0) { return m_planes[z][y][x]; }
    int colour(int x, int y, int z = 0) const { return m_planes[z][y][x]; }
    int& lamp(int x, int y, int z = 0) { return m_planes[z][y][m_x + x]; }
    int lamp(int x, int y, int z = 0) const { return m_planes[z][y][m_x + x]; }

    // Binds the whole buffer to the effect, as the engine does.
    void bind(IEffect* effect) { effect->setTmpShape(data(), m_x, m_y, m_z); }

    // Takes the lamp from every third cell (by x + 2y + z), so that empty
    // cells stand next to lamps on every row, column and plane.
    void leaveCellsEmpty()
    {
        for (int k = 0; k < m_z; ++k)
            for (int j = 0; j < m_y; ++j)
                for (int i = 0; i < m_x; ++i)
                    lamp(i, j, k) = (i + 2 * j + k) % 3 == 0 ? 0 : 1;
    }

    // Paints every cell of plane 0 with `word`.
    void paint(int word)
    {
        for (int j = 0; j < m_y; ++j)
            for (int i = 0; i < m_x; ++i)
                colour(i, j) = word;
    }

    // The number of lamp cells whose colour word satisfies `lit`.
    int countLampCells(const std::function<bool(int)>& lit) const
    {
        int n = 0;
        for (int k = 0; k < m_z; ++k)
            for (int j = 0; j < m_y; ++j)
                for (int i = 0; i < m_x; ++i)
                    if (lamp(i, j, k) != 0 && lit(colour(i, j, k)))
                        ++n;
        return n;
    }

private:
    int m_x, m_y, m_z;
    std::vector<int> m_words;
    std::vector<int*> m_rows;
    std::vector<int**> m_planes;
};

inline int alphaOf(int word)
{
    return int(unsigned(word) >> 24);
}

// Colour word left in cells without a lamp; no effect may overwrite it.
constexpr int kUntouched = 0x5A5A5A5A;

// Every cell without a lamp still holds `fill`; names the first that does not.
inline ::testing::AssertionResult emptyCellsHold(const LayerBuffer& layer, int fill)
{
    for (int z = 0; z < layer.z(); ++z)
        for (int y = 0; y < layer.y(); ++y)
            for (int x = 0; x < layer.x(); ++x)
                if (layer.lamp(x, y, z) == 0 && layer.colour(x, y, z) != fill)
                    return ::testing::AssertionFailure() << "empty cell " << x << "," << y << "," << z << " written: "
                                                         << layer.colour(x, y, z) << " instead of " << fill;
    return ::testing::AssertionSuccess();
}

// Both buffers hold the same colour words; names the first cell that differs.
inline ::testing::AssertionResult sameColours(const LayerBuffer& a, const LayerBuffer& b)
{
    for (int z = 0; z < a.z(); ++z)
        for (int y = 0; y < a.y(); ++y)
            for (int x = 0; x < a.x(); ++x)
                if (a.colour(x, y, z) != b.colour(x, y, z))
                    return ::testing::AssertionFailure() << "cell " << x << "," << y << "," << z << ": "
                                                         << a.colour(x, y, z) << " vs " << b.colour(x, y, z);
    return ::testing::AssertionSuccess();
}

// `faded` has alpha 0 everywhere, and the colour of `full` in every cell.
inline ::testing::AssertionResult transparentWithTheSameColours(const LayerBuffer& faded, const LayerBuffer& full)
{
    for (int z = 0; z < faded.z(); ++z)
        for (int y = 0; y < faded.y(); ++y)
            for (int x = 0; x < faded.x(); ++x) {
                const int word = faded.colour(x, y, z);
                if (alphaOf(word) != 0 || (word & 0xFFFFFF) != (full.colour(x, y, z) & 0xFFFFFF))
                    return ::testing::AssertionFailure() << "cell " << x << "," << y << "," << z << ": " << word
                                                         << " beside " << full.colour(x, y, z);
            }
    return ::testing::AssertionSuccess();
}

// Draws `frames` frames of every effect, the effects in turn each frame.
inline ::testing::AssertionResult renderFrames(int frames, std::initializer_list<IEffect*> effects)
{
    for (int f = 0; f < frames; ++f) {
        int i = 0;
        for (IEffect* e : effects) {
            if (!e->RenderFrame())
                return ::testing::AssertionFailure() << "effect " << i << " drew no frame " << f;
            ++i;
        }
    }
    return ::testing::AssertionSuccess();
}

// `shifted` stands at map position (dx, dy, 0), `reference` at the origin;
// both are bound to buffers of the same size. After `warmUp` frames the
// shifted layer is painted and one more frame drawn: the cells before the
// shift keep the paint (nothing wraps around), the others show the
// reference moved by (dx, dy).
inline void expectShiftWithoutWrapping(IEffect* reference, LayerBuffer& a, IEffect* shifted, LayerBuffer& b, int dx,
                                       int dy, int warmUp)
{
    ASSERT_TRUE(renderFrames(warmUp, {reference, shifted}));
    const int paint = int(0x11111111);
    b.paint(paint);
    ASSERT_TRUE(renderFrames(1, {reference, shifted}));
    for (int y = 0; y < b.y(); ++y)
        for (int x = 0; x < b.x(); ++x) {
            if (x < dx || y < dy)
                EXPECT_EQ(b.colour(x, y), paint) << "wrapped into " << x << "," << y;
            else
                EXPECT_EQ(b.colour(x, y), a.colour(x - dx, y - dy)) << x << "," << y;
        }
}

// Two effects bound to buffers of x × y × z draw the same `frames` frames
// (a library's effect against the one compiled into the test).
inline void expectSameFrames(IEffect* a, IEffect* b, int x, int y, int z, int frames)
{
    LayerBuffer la(x, y, z);
    LayerBuffer lb(x, y, z);
    la.bind(a);
    lb.bind(b);
    ASSERT_TRUE(renderFrames(frames, {a, b}));
    EXPECT_TRUE(sameColours(la, lb));
}

// `clone` bound to a buffer like `a` (which `source` draws into) draws the
// same next frame as `source`.
inline void expectSameNextFrame(IEffect* source, const LayerBuffer& a, IEffect* clone)
{
    LayerBuffer b(a.x(), a.y(), a.z());
    b.bind(clone);
    ASSERT_TRUE(renderFrames(1, {source, clone}));
    EXPECT_TRUE(sameColours(b, a));
}

// Two effects from `make` on x × y layers, one at opacity 0, drawn `frames`
// frames: the faded one writes alpha 0 and the colours of the other.
template <class Make>
void expectZeroOpacityKeepsTheColours(const Make& make, int x, int y, int frames)
{
    auto full = make();
    auto none = make();
    none->setOpacity(0);
    LayerBuffer a(x, y, 1);
    LayerBuffer b(x, y, 1);
    a.bind(full.get());
    b.bind(none.get());
    ASSERT_TRUE(renderFrames(frames, {full.get(), none.get()}));
    EXPECT_TRUE(transparentWithTheSameColours(b, a));
}

// Two effects from `make` on x × y layers, the second at map position
// (3, 2, 0); see expectShiftWithoutWrapping.
template <class Make>
void expectMapPositionShiftsWithoutWrapping(const Make& make, int x, int y, int warmUp)
{
    auto reference = make();
    auto shifted = make();
    LayerBuffer a(x, y, 1);
    LayerBuffer b(x, y, 1);
    a.bind(reference.get());
    b.bind(shifted.get());
    shifted->setPosition(3, 2, 0);
    expectShiftWithoutWrapping(reference.get(), a, shifted.get(), b, 3, 2, warmUp);
}

// Takes the lamp from every third cell of `layer` (filled with kUntouched),
// binds it and draws `frames` frames: no frame writes an empty cell. Adds
// to `lit` the lamp cells, over all frames, whose colour `isLit` accepts.
inline void expectEmptyCellsNeverWritten(IEffect* e, LayerBuffer& layer, int frames,
                                         const std::function<bool(int)>& isLit = {}, int* lit = nullptr)
{
    layer.leaveCellsEmpty();
    layer.bind(e);
    for (int f = 0; f < frames; ++f) {
        ASSERT_TRUE(e->RenderFrame()) << "frame " << f;
        ASSERT_TRUE(emptyCellsHold(layer, kUntouched)) << "frame " << f;
        if (lit)
            *lit += layer.countLampCells(isLit);
    }
}

// Marks the layer released as the engine does, under the settings lock.
inline void releaseLayer(IEffect* e)
{
    auto lock = e->lockSettings();
    e->spareFlag = true;
}

// After one frame on an x × y layer the layer is released: the next frame
// stops at once, leaves the layer alone and keeps the clock (`timeOf`).
template <class Effect, class TimeOf>
void expectReleasedLayerStops(Effect* e, int x, int y, const TimeOf& timeOf)
{
    LayerBuffer layer(x, y, 1);
    layer.bind(e);
    ASSERT_TRUE(e->RenderFrame());
    const double time = timeOf(e);
    layer.colour(x / 2, y / 2) = 77;
    releaseLayer(e);
    EXPECT_FALSE(e->RenderFrame());
    EXPECT_DOUBLE_EQ(timeOf(e), time);
    EXPECT_EQ(layer.colour(x / 2, y / 2), 77);
}

// The same for a family whose clock is `time()`.
template <class Effect>
void expectReleasedLayerStops(Effect* e, int x, int y)
{
    expectReleasedLayerStops(e, x, y, [](Effect* f) { return f->time(); });
}

// ---------------------------------------------------------------------------
// Settings documents and clones

inline QString writeXml(IEffect* effect)
{
    QString xml;
    QXmlStreamWriter w(&xml);
    w.writeStartDocument();
    EXPECT_EQ(effect->WriteSettingOut(&w), nullptr);
    w.writeEndDocument();
    return xml;
}

inline IEffect* readXml(IEffect* effect, const QString& xml)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd() && !r.isStartElement())
        r.readNext();
    return effect->ReadSettingIn(&r);
}

// The saved form of a layer with the family keys given.
inline QString layerXml(int rtype, const QString& keys)
{
    return QStringLiteral("<RItem RType=\"%1\" MapPos=\"0,0,0\"><Alpha>255</Alpha>"
                          "<OutputBrightness>255</OutputBrightness>%2</RItem>")
        .arg(rtype)
        .arg(keys);
}

// `source` writes its settings, `copy` reads them and writes the very same
// document; `first` receives what `source` wrote.
inline ::testing::AssertionResult rewritesTheSameDocument(IEffect* source, IEffect* copy, QString* first = nullptr)
{
    const QString written = writeXml(source);
    if (first)
        *first = written;
    if (readXml(copy, written) != copy)
        return ::testing::AssertionFailure() << "the copy did not read " << written.toStdString();
    const QString again = writeXml(copy);
    if (again != written)
        return ::testing::AssertionFailure() << "written " << written.toStdString() << "\nrewritten "
                                             << again.toStdString();
    return ::testing::AssertionSuccess();
}

// A fresh effect from `make`, given its settings by `prepare`, writes a
// document that a second fresh effect reads and writes again unchanged;
// returns the second (null after a failure). `first` receives the document.
template <class Make, class Prepare>
auto rewrittenCopy(const Make& make, const Prepare& prepare, QString* first = nullptr) -> decltype(make())
{
    auto source = make();
    prepare(source.get());
    auto copy = make();
    const ::testing::AssertionResult same = rewritesTheSameDocument(source.get(), copy.get(), first);
    if (!same) {
        ADD_FAILURE() << same.message();
        return nullptr;
    }
    return copy;
}

// The clone of `source` as its own type; null (and the clone deleted) when
// the clone is of another type.
template <class Effect>
Owned<Effect> cloneOf(Effect* source)
{
    Owned<IEffect> any(source->cloneNewObj());
    auto* typed = dynamic_cast<Effect*>(any.get());
    if (typed)
        any.release();
    return Owned<Effect>(typed);
}

// Draws `frames` frames of `source` into `a`, then clones it: the clone is
// of the same type, for the same layer type, with the same settings
// document. Null (after a failure) when a frame or the clone fails.
template <class Effect>
Owned<Effect> cloneAfterFrames(Effect* source, LayerBuffer& a, int frames)
{
    a.bind(source);
    const ::testing::AssertionResult drawn = renderFrames(frames, {source});
    if (!drawn) {
        ADD_FAILURE() << drawn.message();
        return nullptr;
    }
    Owned<Effect> clone = cloneOf(source);
    if (!clone) {
        ADD_FAILURE() << "no clone of the source's type";
        return nullptr;
    }
    EXPECT_EQ(typeid(*clone.get()), typeid(*source));
    EXPECT_EQ(clone->getRType(), source->getRType());
    EXPECT_EQ(writeXml(clone.get()), writeXml(source));
    return clone;
}

// The clone test of a family: a fresh effect from `make`, given its settings
// by `prepare`, drawn `frames` frames on `a` and cloned (see
// cloneAfterFrames); `check(source, clone)` looks at what the clone
// carries, then the clone draws the same next frame as the source.
template <class Make, class Prepare, class Check>
void expectCloneDrawsTheSameNextFrame(const Make& make, const Prepare& prepare, LayerBuffer& a, int frames,
                                      const Check& check)
{
    auto source = make();
    prepare(source.get());
    auto clone = cloneAfterFrames(source.get(), a, frames);
    ASSERT_NE(clone, nullptr);
    check(source.get(), clone.get());
    expectSameNextFrame(source.get(), a, clone.get());
}

// Writing without a writer reports `message` instead of writing.
inline ::testing::AssertionResult writeWithoutWriterReports(IEffect* e, const QString& message)
{
    std::unique_ptr<QString> error(e->WriteSettingOut(nullptr));
    if (!error)
        return ::testing::AssertionFailure() << "nothing reported";
    if (*error != message)
        return ::testing::AssertionFailure() << "reported " << error->toStdString();
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Speed

// The speed rule every family shares: a value of 2 or less is a raw step,
// anything above a BPM, capped at six times the base step.
struct SpeedCase
{
    double given;
    double bpm;
    double step;
};

inline std::vector<SpeedCase> speedRuleCases(double base)
{
    return {
        {base * 1.2, 720.0, base * 1.2},  // a raw step
        {2.5, 2.5, base * 2.5 / 600.0},   // above 2: a BPM
        {300.0, 300.0, base * 0.5},
        {3600.0, 3600.0, base * 6.0},
        {20000.0, 9999.0, base * 6.0},    // capped at six times the base step
        {-5.0, 0.0, 0.0},
    };
}

// Every case of the rule on a fresh effect from `make`: the BPM, the step
// and the speed slider.
template <class Make>
void expectSpeedRule(const Make& make, double base)
{
    for (const SpeedCase& c : speedRuleCases(base)) {
        auto e = make();
        e->setSpeed(c.given);
        EXPECT_NEAR(e->cSpeed(), c.bpm, 1e-9) << c.given;
        EXPECT_NEAR(e->speedStep(), c.step, 1e-12) << c.given;
        EXPECT_NEAR(e->speedControl()->val(), c.bpm, 1e-9) << c.given;
    }
}

// A BPM of 2 or less used to come back as a raw step (BPM 1 as 9999): set
// through the slider as the user does, it survives saving and cloning.
// `bpmOf` reads the frame BPM of an effect of the family.
template <class Make, class BpmOf>
void expectSmallBpmSurvivesSavingAndCloning(const Make& make, const BpmOf& bpmOf)
{
    for (double bpm : {0.0, 1.0, 2.0, 2.5}) {
        auto source = make();
        source->speedControl()->setVal(bpm);
        ASSERT_DOUBLE_EQ(bpmOf(source.get()), bpm);

        auto read = make();
        ASSERT_NE(readXml(read.get(), writeXml(source.get())), nullptr);
        EXPECT_DOUBLE_EQ(bpmOf(read.get()), bpm) << "reloaded";
        EXPECT_DOUBLE_EQ(read->speedStep(), source->speedStep());

        auto copy = cloneOf(source.get());
        ASSERT_NE(copy, nullptr);
        EXPECT_DOUBLE_EQ(bpmOf(copy.get()), bpm) << "cloned";
        EXPECT_DOUBLE_EQ(copy->speedStep(), source->speedStep());
    }
}

template <class Make>
void expectSmallBpmSurvivesSavingAndCloning(const Make& make)
{
    expectSmallBpmSurvivesSavingAndCloning(make, [](auto* e) { return e->cSpeed(); });
}

// Files written before the unit marker hold a Speed of 2 or less as a raw
// step: each case read into a fresh effect from `make` (a layer of type
// `rtype`) gives its BPM. With the marker, `markedSpeed` is read as a BPM.
struct RawStepCase
{
    QString speed;
    double bpm;
};

template <class Make>
void expectOldFilesHoldRawSteps(const Make& make, int rtype, const std::vector<RawStepCase>& cases, double markedSpeed)
{
    for (const RawStepCase& c : cases) {
        auto e = make();
        ASSERT_NE(readXml(e.get(), layerXml(rtype, QStringLiteral("<Speed>%1</Speed>").arg(c.speed))), nullptr);
        EXPECT_DOUBLE_EQ(e->cSpeed(), c.bpm) << c.speed.toStdString();
    }
    auto marked = make();
    const QString keys = QStringLiteral("<Speed>%1</Speed><SpeedUnit>bpm</SpeedUnit>").arg(markedSpeed);
    readXml(marked.get(), layerXml(rtype, keys));
    EXPECT_DOUBLE_EQ(marked->cSpeed(), markedSpeed);
}

// ---------------------------------------------------------------------------
// Frames on a worker thread

// Draws frames on a thread of its own, as the engine's frame thread does,
// while the test edits, saves and clones on the GUI thread.
class FrameWorker
{
public:
    explicit FrameWorker(IEffect* effect)
        : m_thread([this, effect] {
              while (!m_stop.load())
                  if (effect->RenderFrame())
                      ++m_frames;
          })
    {
    }
    ~FrameWorker() { stop(); }
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }

    // Waits until n more frames have been drawn.
    void waitFrames(int n)
    {
        const int target = m_frames.load() + n;
        while (m_frames.load() < target)
            std::this_thread::yield();
    }

    // Waits until at least n frames were drawn in all, then stops the
    // thread; returns the number drawn.
    int finishAfter(int n)
    {
        while (m_frames.load() < n)
            std::this_thread::yield();
        stop();
        return frames();
    }

    int frames() const { return m_frames.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_frames{0};
    std::thread m_thread;  // last: it starts once the counters exist
};

// ---------------------------------------------------------------------------
// Plug-in libraries

// What a family's test knows of a library beyond the shared table of
// libraries: its word and the title of the effect it creates.
struct LibraryFacts
{
    QString word;         // revudazede_effect_<word>.so, com.revudazede.effects.<word>.dll
    QString title;        // of the effect it creates
};

// An effect created by a library, with its owner.
struct LibraryEffect
{
    std::unique_ptr<IEffectBase> owner;
    IEffect* effect = nullptr;
};

// The plug-in libraries found in one folder, as the program scans them.
class LibraryScan
{
public:
    explicit LibraryScan(const QString& dir)
        : m_dir(dir)
    {
        m_registry.scanDirectory(dir, &m_problems);
    }

    // Checks what the registry and the library file say of the library,
    // and that it creates a new effect of the right type each time;
    // returns one of those effects (none after a failure).
    LibraryEffect check(const LibraryFacts& facts) const
    {
        const effectlibraries::LibraryRow* row = effectlibraries::findLibrary(facts.word.toLatin1().constData());
        if (!row) {
            ADD_FAILURE() << "no library " << facts.word.toStdString() << " in the table of libraries";
            return {};
        }
        const QString id = row->id();
        const QString displayName = QString::fromUtf8(row->displayName);
        const QString category = QLatin1String(row->category);
        const int rtype = row->rtype;
        IEffectPlugin* plugin = m_registry.pluginById(id);
        if (!plugin) {
            ADD_FAILURE() << "no library " << id.toStdString() << " " << m_problems.join('\n').toStdString();
            return {};
        }
        EXPECT_EQ(plugin->id(), id);
        EXPECT_EQ(plugin->displayName(), displayName);
        EXPECT_EQ(plugin->category(), category);
        EXPECT_EQ(plugin->legacyRType(), rtype);
        EXPECT_TRUE(plugin->icon().isNull());
        EXPECT_EQ(m_registry.pluginByLegacyRType(rtype), plugin);

        QPluginLoader loader(
            QDir(m_dir).absoluteFilePath(QStringLiteral("revudazede_effect_%1.so").arg(facts.word)));
        const QJsonObject meta = loader.metaData().value(QStringLiteral("MetaData")).toObject();
        EXPECT_EQ(meta.value(QStringLiteral("id")).toString(), id);
        EXPECT_EQ(meta.value(QStringLiteral("kind")).toString(), QStringLiteral("effect"));
        EXPECT_EQ(meta.value(QStringLiteral("sdkAbi")).toInt(), 1);
        EXPECT_EQ(loader.metaData().value(QStringLiteral("IID")).toString(),
                  QStringLiteral("com.revudazede.IEffectPlugin/1.0"));

        LibraryEffect created;
        created.owner.reset(plugin->create());
        std::unique_ptr<IEffectBase> second(plugin->create());
        EXPECT_NE(created.owner.get(), second.get());
        created.effect = dynamic_cast<IEffect*>(created.owner.get());
        if (!created.effect) {
            ADD_FAILURE() << id.toStdString() << " creates no effect";
            return {};
        }
        EXPECT_EQ(created.effect->getRType(), rtype);
        EXPECT_EQ(created.effect->title(), facts.title);
        return created;
    }

private:
    QString m_dir;
    EffectRegistry m_registry;
    QStringList m_problems;
};

// ---------------------------------------------------------------------------
// Pictures to look at

// A picture of w × h colour words, each with its alpha applied.
inline QImage pictureOf(int w, int h, const std::function<int(int, int)>& word)
{
    QImage picture(w, h, QImage::Format_RGB32);
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            const unsigned c = unsigned(word(u, v));
            const double a = (c >> 24) / 255.0;
            picture.setPixel(u, v, qRgb(int(((c >> 16) & 0xFF) * a), int(((c >> 8) & 0xFF) * a), int((c & 0xFF) * a)));
        }
    return picture;
}

// One plane of a layer as a picture.
inline QImage planePicture(const LayerBuffer& layer, int z = 0)
{
    return pictureOf(layer.x(), layer.y(), [&](int x, int y) { return layer.colour(x, y, z); });
}

// Frames of w × h side by side, each scaled up, with a gap between them.
class PictureStrip
{
public:
    PictureStrip(int w, int h, int scale, int frames)
        : m_w(w * scale), m_h(h * scale), m_strip(m_w * frames + (frames - 1) * kGap, m_h, QImage::Format_RGB32)
    {
        m_strip.fill(Qt::darkGray);
    }

    void place(int frame, const QImage& picture)
    {
        QPainter painter(&m_strip);
        painter.drawImage(QRect(frame * (m_w + kGap), 0, m_w, m_h), picture);
    }

    bool save(const QString& path) const { return m_strip.save(path); }

private:
    static constexpr int kGap = 4;
    int m_w, m_h;
    QImage m_strip;
};

// The axis an effect runs along in a strip, and the file name's suffix.
struct StripAxis
{
    int direction;
    const char* suffix;
};

// Takes `frames` pictures of `e`, `between` frames apart, and saves them
// side by side, scaled up, at `path`.
inline ::testing::AssertionResult saveStrip(IEffect* e, int frames, int between, int scale,
                                            const std::function<QImage()>& picture, const QString& path)
{
    std::unique_ptr<PictureStrip> strip;
    for (int f = 0; f < frames; ++f) {
        const ::testing::AssertionResult drawn = renderFrames(between, {e});
        if (!drawn)
            return drawn;
        const QImage shot = picture();
        if (!strip)
            strip = std::make_unique<PictureStrip>(shot.width(), shot.height(), scale, frames);
        strip->place(f, shot);
    }
    if (!strip || !strip->save(path))
        return ::testing::AssertionFailure() << "not saved: " << path.toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace effecttest
