// The music-rhythm effect's frame step, its twelve modes and its file form.
#include "EffectLibraryTable.h"
#include "MusicTestSupport.h"

#include <QColor>
#include <QPluginLoader>

#include "PluginInterfaces.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using music_test::Layer;

struct Features
{
    float bands[26] = {};
    float bass = 0, level = 0, beat = 0;
    float wave[96] = {};
};

// The test program's own feature store, on a clock the test moves.
struct Store
{
    Store()
    {
        audioFeatureStore()->setClock([this] { return now; });
    }
    ~Store() { audioFeatureStore()->setClock({}); }
    void publish(const Features& f)
    {
        audioFeatureStore()->publishFeatures(f.bands, 26, f.bass, f.level, f.beat, f.wave, 96);
    }
    qint64 now = 10'000'000;
};

struct Rig
{
    Rig(int x, int y, int z = 1, bool lamps = true)
        : layer(x, y, z, lamps)
    {
        effect.setTmpShape(layer.ptr(), x, y, z);
        effect.setOpacity(200);
    }
    void frame(qint64 dtMs = 33)
    {
        effect.setNextFrameInterval(dtMs);
        effect.RenderFrame();
    }
    // One drawing pass with the given held values.
    void draw(const Features& f, qint64 elapsed = 0)
    {
        layer.clear();
        effect.drawWith(f.bands, f.bass, f.level, f.beat, f.wave, elapsed);
    }
    Layer layer;
    MusicRhythmEffect effect;
};

quint32 hsv(double h, double s, double v)
{
    return QColor::fromHsvF(h, s, v, 1.0).rgb() & 0xFFFFFFu;
}

TEST(MusicRhythmColour, MatchesQColorEverywhere)
{
    for (int h = 0; h <= 400; ++h)
        for (int s = 0; s <= 20; ++s)
            for (int v = 0; v <= 40; ++v) {
                const float hf = h / 400.0f, sf = s / 20.0f, vf = v / 40.0f;
                ASSERT_EQ(musicRhythmHsv(hf, sf, vf), QColor::fromHsvF(hf, sf, vf, 1.0).rgb())
                    << hf << " " << sf << " " << vf;
            }
}

TEST(MusicRhythmFrame, SizeGuardLeavesTheLayerDark)
{
    Store store;
    Features loud;
    loud.level = 1;
    store.publish(loud);
    struct Case
    {
        int x, y, z;
    };
    for (const Case& c : {Case{513, 1, 1}, Case{1, 513, 1}, Case{1, 1, 65}}) {
        SCOPED_TRACE(c.x * 10000 + c.y * 100 + c.z);
        Rig rig(c.x, c.y, c.z);
        rig.effect.setMode(VuMeter);
        rig.frame();
        EXPECT_EQ(rig.layer.colour(0, 0), 0);
        EXPECT_EQ(rig.effect.heldLevel(), 0.0f) << "nothing is read either";
    }
}

TEST(MusicRhythmFrame, HeldValuesFallWithTheFalloffWhileTheStoreIsSilent)
{
    Store store;
    Features full;
    std::fill(full.bands, full.bands + 26, 1.0f);
    full.bass = full.level = 1.0f;
    struct Case
    {
        qint64 dt;
        int frameBelowOnePercent;
    };
    for (const Case& c : {Case{33, 22}, Case{16, 46}}) {
        SCOPED_TRACE(c.dt);
        Rig rig(4, 4);
        store.publish(full);
        rig.frame(c.dt);
        ASSERT_FLOAT_EQ(rig.effect.heldBands()[0], 1.0f);
        store.now += 600; // stale from now on
        int frame = 0;
        while (rig.effect.heldBands()[0] >= 0.01f && frame < 100) {
            rig.frame(c.dt);
            ++frame;
        }
        EXPECT_EQ(frame, c.frameBelowOnePercent);
        EXPECT_LT(rig.effect.heldLevel(), 0.01f);
        store.now += 1000;
    }
}

TEST(MusicRhythmFrame, FreshnessEndsAt600MsAndIntervalsAreClamped)
{
    Store store;
    Rig rig(2, 2);
    Features f;
    f.level = 0.5f;
    store.publish(f);
    store.now += 599;
    rig.frame(0);
    EXPECT_FLOAT_EQ(rig.effect.heldLevel(), 0.5f) << "599 ms is fresh";
    EXPECT_EQ(rig.effect.elapsedMs(), 1) << "0 ms counts as 1";
    store.now += 1;
    rig.frame(5000);
    EXPECT_LT(rig.effect.heldLevel(), 0.5f) << "600 ms is stale";
    EXPECT_EQ(rig.effect.elapsedMs(), 51) << "a long pause counts as 50 ms";
}

TEST(MusicRhythmFrame, SensitivityScalesAndClamps)
{
    Store store;
    Rig rig(2, 2);
    Features f;
    f.bands[3] = 0.3f;
    f.level = 0.4f;
    f.beat = 0.7f;
    f.wave[0] = 0.9f;
    store.publish(f);
    rig.effect.sensitivityControl()->setVal(3.0);
    rig.frame();
    EXPECT_FLOAT_EQ(rig.effect.heldBands()[3], 0.9f);
    EXPECT_FLOAT_EQ(rig.effect.heldLevel(), 1.0f);
    EXPECT_FLOAT_EQ(rig.effect.heldBeat(), 0.7f) << "the beat takes no sensitivity";
}

TEST(MusicRhythmModes, EveryModeOnOneCellAndOnCellsWithoutLamps)
{
    Features f;
    std::fill(f.bands, f.bands + 26, 1.0f);
    f.bass = f.level = f.beat = 1.0f;
    std::fill(f.wave, f.wave + 96, 1.0f);
    for (int mode = 0; mode < 12; ++mode) {
        SCOPED_TRACE(mode);
        Rig one(1, 1);
        one.effect.setMode(mode);
        one.draw(f, 1000);
        for (int i = 0; i < 3; ++i)
            one.draw(f, 1000 + 33 * i);
        EXPECT_EQ(one.layer.lamp(0, 0), 1) << "the lamp mark is never written";

        Rig dark(6, 5, 2, false);
        dark.effect.setMode(mode);
        dark.effect.setPosition(-2, 1, 0);
        dark.draw(f, 500);
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 6; ++x)
                    ASSERT_EQ(dark.layer.colour(x, y, z), 0);
    }
}

TEST(MusicRhythmModes, SpectrumBarsShareColumnsAndRows)
{
    Rig rig(10, 4);
    Features f;
    f.bands[0] = f.bands[1] = f.bands[2] = 1.0f;
    f.bands[3] = 0.5f;
    rig.draw(f);
    // Bands 0..2 all draw into column 0; the later band's colour remains.
    EXPECT_EQ(rig.layer.rgb(0, 3), hsv(2.0 / 26, 1, 1));
    EXPECT_EQ(rig.layer.rgb(0, 0), hsv(2.0 / 26, 1, 1));
    EXPECT_EQ(rig.layer.rgb(1, 3), hsv(3.0 / 26, 1, 0.5)) << "band 3 in column 1";
    EXPECT_EQ(rig.layer.rgb(1, 1), 0u) << "half a bar: two rows of four";
    EXPECT_EQ(quint32(rig.layer.colour(0, 3)) >> 24, 200u) << "opacity in the top byte";

    Rig vertical(3, 26);
    vertical.effect.directionBox()->setCurrentIndex(Vertical);
    Features g;
    g.bands[0] = 1.0f;
    vertical.draw(g);
    EXPECT_EQ(vertical.layer.rgb(2, 0), hsv(0, 1, 1)) << "band 0 fills row 0";
    EXPECT_EQ(vertical.layer.rgb(0, 1), 0u);
}

TEST(MusicRhythmModes, MirrorBarsWidthFollowsTheMatrix)
{
    for (int x : {104, 103}) {
        SCOPED_TRACE(x);
        Rig rig(x, 2);
        rig.effect.setMode(MirrorBars);
        Features f;
        f.bands[0] = 1.0f;
        rig.draw(f);
        const int w = x >= 104 ? 2 : 1;
        const int c = x / 2;
        int lit = 0;
        for (int i = 0; i < x; ++i)
            lit += rig.layer.rgb(i, 1) ? 1 : 0;
        EXPECT_EQ(lit, 2 * w);
        EXPECT_NE(rig.layer.rgb(c, 1), 0u);
        EXPECT_NE(rig.layer.rgb(c - w, 1), 0u);
    }
    Rig one(1, 1);
    one.effect.setMode(MirrorBars);
    Features f;
    f.bands[0] = 1.0f;
    one.draw(f);
    EXPECT_EQ(one.layer.rgb(0, 0), hsv(0, 1, 1));
}

TEST(MusicRhythmModes, WaterfallScrollsLeftAndRestartsOnResize)
{
    Rig rig(10, 26);
    rig.effect.setMode(Waterfall);
    Features f;
    for (int i = 0; i < 26; ++i)
        f.bands[i] = 1.0f;
    rig.draw(f);
    EXPECT_EQ(rig.layer.rgb(9, 0), hsv(25.0 / 26, 1, 1)) << "top row: band 25";
    EXPECT_EQ(rig.layer.rgb(9, 25), hsv(0, 1, 1)) << "bottom row: band 0";
    EXPECT_EQ(rig.layer.rgb(8, 0), 0u);
    for (int i = 0; i < 9; ++i)
        rig.draw(f);
    EXPECT_NE(rig.layer.rgb(0, 0), 0u) << "after 10 frames the history is full";
    Features dark;
    rig.draw(dark);
    EXPECT_EQ(quint32(rig.layer.colour(9, 0)) >> 24, 200u) << "black is drawn too";
    EXPECT_NE(rig.layer.rgb(8, 0), 0u);

    Rig wider(11, 26);
    wider.effect.setMode(Waterfall);
    wider.draw(f);
    EXPECT_EQ(wider.layer.rgb(9, 0), 0u) << "a new size starts empty";
}

TEST(MusicRhythmModes, OscilloscopeAndPulseLine)
{
    Rig rig(96, 10);
    rig.effect.setMode(Oscilloscope);
    Features f;
    f.wave[0] = 1.0f;
    f.wave[95] = -1.0f;
    rig.draw(f);
    EXPECT_NE(rig.layer.rgb(0, 9), 0u);
    EXPECT_EQ(rig.layer.rgb(0, 8), 0u);
    EXPECT_NE(rig.layer.rgb(95, 1), 0u);
    EXPECT_NE(rig.layer.rgb(95, 2), 0u);

    Rig pulse(32, 4);
    pulse.effect.setMode(PulseLine);
    pulse.draw(Features(), 1500);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(pulse.layer.rgb(4, y), quint32(qRgb(40, 220, 140)) & 0xFFFFFFu);
}

TEST(MusicRhythmModes, VuMeterStrobeHueFlowAndColourModes)
{
    Rig vu(3, 10);
    vu.effect.setMode(VuMeter);
    vu.draw(Features());
    EXPECT_EQ(quint32(vu.layer.colour(1, 1)), 200u << 24) << "black with the layer's opacity";
    Features half;
    half.level = 0.5f;
    vu.draw(half);
    EXPECT_NE(vu.layer.rgb(0, 5), 0u);
    EXPECT_EQ(vu.layer.rgb(0, 4), 0u);

    Rig strobe(2, 2);
    strobe.effect.setMode(BeatStrobe);
    Features beat;
    beat.beat = 0.5f;
    strobe.draw(beat);
    EXPECT_EQ(strobe.layer.rgb(1, 1), 0x7F7F7Fu);
    strobe.draw(Features());
    EXPECT_EQ(strobe.layer.colour(1, 1), 0);

    Rig flow(4, 1);
    flow.effect.setMode(HueFlow);
    flow.draw(Features(), 10000); // bass 0: 0.02 per second, so 0.2 after 10 s
    EXPECT_EQ(flow.layer.rgb(0, 0), hsv(0.2, 1, 0.3));

    Rig single(26, 1);
    single.effect.colorBox()->setCurrentIndex(Single);
    Features all;
    std::fill(all.bands, all.bands + 26, 1.0f);
    single.draw(all);
    EXPECT_EQ(single.layer.rgb(0, 0), hsv(0.5, 0.75, 1));
    EXPECT_EQ(single.layer.rgb(25, 0), hsv(0.5, 0.75, 1));
    single.effect.colorBox()->setCurrentIndex(RedBlue);
    single.draw(all);
    EXPECT_EQ(single.layer.rgb(0, 0), hsv(0.62, 1, 1));
    EXPECT_EQ(single.layer.rgb(25, 0), hsv(0, 1, 1));
}

TEST(MusicRhythmModes, ParticlesSpawnOnStrongBeatsUpToTheirBound)
{
    Rig rig(8, 8);
    rig.effect.setMode(ParticleBurst);
    Features f;
    f.beat = 0.95f;
    rig.draw(f);
    EXPECT_EQ(rig.effect.particleCount(), 8);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(rig.layer.rgb(x, 0), 0u) << "moved once before the first draw";
    int frames = 1;
    while (rig.effect.particleCount() < 300 && frames < 200) {
        rig.draw(f);
        ++frames;
    }
    EXPECT_LE(rig.effect.particleCount(), 307);
}

TEST(MusicRhythmFile, WriteThenReadReproducesTheSettings)
{
    MusicRhythmEffect a;
    a.setMode(HueFlow);
    a.sensitivityControl()->setVal(2.5);
    a.falloffControl()->setVal(0.75);
    a.colorBox()->setCurrentIndex(RedBlue);
    a.directionBox()->setCurrentIndex(Vertical);
    a.volumeControl()->setVal(33);
    a.chooseFiles = [] { return QStringList{QStringLiteral("/m/one.mp3"), QStringLiteral("/m/two.wav")}; };
    a.button("musicAdd")->click();
    a.button("musicLoop")->click();
    const QByteArray xml = music_test::written(a);
    EXPECT_TRUE(xml.contains("<Sensitivity>2.5</Sensitivity>"));

    MusicRhythmEffect b;
    music_test::ItemReader r(xml);
    ASSERT_EQ(b.ReadSettingIn(&r.reader), &b);
    EXPECT_TRUE(r.reader.isEndElement());
    EXPECT_EQ(r.reader.name(), QLatin1String("RItem"));
    EXPECT_EQ(b.mode(), int(HueFlow));
    EXPECT_DOUBLE_EQ(b.sensitivity(), 2.5);
    EXPECT_DOUBLE_EQ(b.falloff(), 0.75);
    EXPECT_EQ(b.colorMode(), int(RedBlue));
    EXPECT_EQ(b.musicDirection(), int(Vertical));
    EXPECT_EQ(b.volume(), 33);
    EXPECT_FALSE(b.loop());
    EXPECT_EQ(b.files(), (QStringList{QStringLiteral("/m/one.mp3"), QStringLiteral("/m/two.wav")}));
    EXPECT_EQ(b.fileList()->count(), 2);
    EXPECT_EQ(b.fileList()->item(0)->text(), QStringLiteral("one.mp3"));

    MusicRhythmEffect defaults;
    EXPECT_TRUE(music_test::written(defaults).contains("<Sensitivity>1</Sensitivity>"));
    EXPECT_TRUE(music_test::written(defaults).contains("<Falloff>0.9</Falloff>"));
    QString* error = defaults.WriteSettingOut(nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(*error, QStringLiteral("MusicRhythmEffect xml_w is nullptr"));
    delete error;
    EXPECT_EQ(defaults.cSpeed(), 0.0);
    EXPECT_EQ(defaults.ReadSettingIn(nullptr), nullptr);
}

// Rewrites one element of a written item.
QByteArray edited(QByteArray xml, const char* from, const char* to)
{
    return xml.replace(from, to);
}

TEST(MusicRhythmFile, HostileItems)
{
    MusicRhythmEffect a;
    const QByteArray base = music_test::written(a);
    struct Case
    {
        const char* name;
        QByteArray xml;
        int mode;
        double sensitivity, falloff;
    };
    const Case cases[] = {
        {"mode above 11", edited(base, "<Mode>0</Mode>", "<Mode>15</Mode>"), 11, 1.0, 0.9},
        {"mode below 0", edited(base, "<Mode>0</Mode>", "<Mode>-3</Mode>"), 0, 1.0, 0.9},
        {"falloff above 1 would grow without bound", edited(base, "<Falloff>0.9</Falloff>", "<Falloff>5</Falloff>"),
         0, 1.0, 0.99},
        {"text that is no number", edited(base, "<Sensitivity>1</Sensitivity>", "<Sensitivity>abc</Sensitivity>"), 0,
         0.1, 0.9},
        {"nested unknown elements", edited(base, "<Mode>0</Mode>", "<Extra><Deep>1</Deep><Mode>4</Mode></Extra>"), 4,
         1.0, 0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MusicRhythmEffect b;
        music_test::ItemReader r(c.xml);
        ASSERT_EQ(b.ReadSettingIn(&r.reader), &b);
        EXPECT_EQ(b.mode(), c.mode);
        EXPECT_DOUBLE_EQ(b.sensitivity(), c.sensitivity);
        EXPECT_DOUBLE_EQ(b.falloff(), c.falloff);
        EXPECT_EQ(r.reader.name(), QLatin1String("RItem"));
    }
}

TEST(MusicRhythmFile, AnItemMissingAKeyStopsAtItsOwnEnd)
{
    MusicRhythmEffect a;
    QByteArray first = music_test::written(a);
    first.replace("<Loop>1</Loop>", "");
    // A second item follows; its keys and files must stay its own.
    MusicRhythmEffect other;
    other.setMode(Tunnel);
    other.chooseFiles = [] { return QStringList{QStringLiteral("/x/later.mp3")}; };
    other.button("musicAdd")->click();
    const QByteArray second = music_test::written(other);
    const QByteArray both = first.left(first.lastIndexOf("</Stack>"))
        + second.mid(second.indexOf("<RItem"), second.lastIndexOf("</Stack>") - second.indexOf("<RItem"))
        + "</Stack>";
    MusicRhythmEffect b;
    music_test::ItemReader r(both);
    ASSERT_EQ(b.ReadSettingIn(&r.reader), &b);
    EXPECT_EQ(b.mode(), 0);
    EXPECT_TRUE(b.files().isEmpty());
    EXPECT_TRUE(b.loop());
    // The reader stands on the first item's end; the second is still there.
    EXPECT_EQ(r.reader.name(), QLatin1String("RItem"));
    r.reader.readNext();
    while (!r.reader.atEnd() && !r.reader.isStartElement())
        r.reader.readNext();
    EXPECT_EQ(r.reader.name(), QLatin1String("RItem"));
    MusicRhythmEffect c;
    ASSERT_EQ(c.ReadSettingIn(&r.reader), &c);
    EXPECT_EQ(c.mode(), int(Tunnel));
    EXPECT_EQ(c.files().size(), 1);
}

TEST(MusicRhythmPlugin, TheLibrarysLayerNeverSeesTheProgramsFeatures)
{
    QPluginLoader loader(QStringLiteral(REVUDAZEDE_TEST_MUSIC_PLUGIN));
    auto* plugin = qobject_cast<IEffectPlugin*>(loader.instance());
    ASSERT_NE(plugin, nullptr) << loader.errorString().toStdString();
    const effectlibraries::LibraryRow& row = effectlibraries::library("musicrhythm");
    EXPECT_EQ(plugin->id(), row.id());
    EXPECT_EQ(plugin->legacyRType(), row.rtype);
    EXPECT_EQ(plugin->category(), QLatin1String(row.category));
    EXPECT_EQ(plugin->displayName(), QString::fromUtf8(row.displayName));
    EXPECT_EQ(loader.metaData().value("className").toString(), QLatin1String(row.pluginClass));

    // This program publishes a full level; a VU meter in this program lights
    // up, the library's (own store, nothing published) stays black.
    Store store;
    Features loud;
    loud.level = 1.0f;
    store.publish(loud);
    Rig here(2, 4);
    here.effect.setMode(VuMeter);
    here.frame();
    EXPECT_NE(here.layer.rgb(0, 0), 0u);

    IEffectBase* made = plugin->create();
    auto* effect = dynamic_cast<IEffect*>(made);
    ASSERT_NE(effect, nullptr);
    MusicRhythmEffect vu;
    vu.setMode(VuMeter);
    music_test::ItemReader r(music_test::written(vu));
    ASSERT_NE(effect->ReadSettingIn(&r.reader), nullptr);
    Layer layer(2, 4, 1);
    effect->setTmpShape(layer.ptr(), 2, 4, 1);
    effect->RenderFrame();
    EXPECT_EQ(layer.rgb(0, 0), 0u);
    EXPECT_NE(layer.colour(0, 0), 0) << "the meter drew its black";
    effect->freeMyObject();
    delete effect;
}

} // namespace
