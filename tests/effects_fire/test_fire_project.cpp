// A project's layer stacks naming every fire-and-energy and heavy-dynamics
// effect type are re-created on open: the layer engine's stack reader makes
// each layer through the plug-in that the registry scan found for its type.
#include "EngineTestSupport.h"

#include "EffectRegistry.h"
#include "IEffect.h"
#include "LanguageNotifier.h"
#include "ColorList.h"
#include "HostileInput.h"
#include "KeptLayerRun.h"
#include "LayerReadLimits.h"
#include "MapRender.h"
#include "MapRenderSupport.h"
#include "MusicTracks.h"
#include "XmlFragment.h"
#include "RenderOutput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

using namespace engine_test;

namespace {

struct Layer
{
    int rtype;
    const char* title;
    const char* keys;     // family keys after the common ones
    double cSpeed;        // what the effect reports afterwards
};

// Two stacks (a stack holds ten layers at most).
const Layer kFireStack[] = {
    {8, "Flame", "<Speed>300</Speed><Size>0.25</Size><SpeedUnit>bpm</SpeedUnit>", 300},
    {9, "Dual Flame", "<Speed>0.03</Speed>", 600},  // an old file: a raw step
    {14, "Pulse", "<DetailA>0.9</DetailA><Speed>1200</Speed><SpeedUnit>bpm</SpeedUnit>", 1200},
    {15, "Breath", "", 600},
    {21, "Noise Flicker", "<Direction>1</Direction>", 600},
    {16, "Lightning", "<Hue>0.5</Hue><Speed>45</Speed><SpeedUnit>bpm</SpeedUnit>", 45},
};
const Layer kHeavyStack[] = {
    {24, "MADRIX Explosion", "<Speed>300</Speed><BurstBpm>128</BurstBpm><SpeedUnit>bpm</SpeedUnit>", 128},
    {25, "Plasma Field", "<Colors>ff112233,ff445566</Colors><Speed>900</Speed><SpeedUnit>bpm</SpeedUnit>", 900},
    {26, "Fluid Flame", "<Density>0.1</Density>", 600},
    {27, "Fractal Lightning", "<Speed>0.0125</Speed>", 300},
    {28, "Shock Shatter", "<Speed>20000</Speed><SpeedUnit>bpm</SpeedUnit>", 9999},
};

// A stack with its buffers, stopped, as the project reader finds it.
void readyStopped(MapRender& stack)
{
    stack.StartMapRender(0);
    stack.exitAndWait(1000);
}

template <size_t N>
QString stackXml(const Layer (&layers)[N], const QString& links)
{
    QString xml = QStringLiteral("<MRender Num=\"%1\" Link=\"%2\">").arg(N).arg(links);
    for (const Layer& l : layers)
        xml += QStringLiteral("<RItem RType=\"%1\" MapPos=\"0,0,0\"><Alpha>180</Alpha>"
                              "<OutputBrightness>255</OutputBrightness>%2</RItem>")
                   .arg(l.rtype)
                   .arg(QLatin1String(l.keys));
    return xml + QStringLiteral("<TabProp/></MRender>");
}

class FireProject : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        lumensdk::LanguageNotifier::instance()->setLanguage(0);
        QStringList problems;
        effectRegistry().scanDirectory(QStringLiteral(EFFECTS_DIR), &problems);
        for (const QString& p : problems)
            qWarning().noquote() << "[test] scan:" << p;
    }
    void SetUp() override
    {
        effectsAppClosing() = false;
        rig = std::make_unique<Rig>(8, 4, 1, QVector<Fx>{{1, 1, 1, 1, 1, 2}, {8, 4, 1, 1, 4, 2}});
    }
    void TearDown() override
    {
        rig.reset();
    }

    // Reads the stack part of a project; the reader stops at the owner's
    // element.
    static bool readStack(MapRender& stack, const QString& xml, QString* stoppedAt)
    {
        QXmlStreamReader r(xml);
        while (!r.atEnd() && !(r.isStartElement() && r.name() == QLatin1String("MRender")))
            r.readNext();
        const bool ok = stack.ReadInProp(&r);
        *stoppedAt = r.isStartElement() ? r.name().toString() : QString();
        return ok;
    }

    std::unique_ptr<Rig> rig;
};

template <size_t N>
void expectLayers(MapRender& stack, const Layer (&layers)[N])
{
    ASSERT_EQ(stack.layerCount(), int(N));
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(layers[i].title);
        IEffect* effect = stack.layerAt(int(i));
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->getRType(), layers[i].rtype);
        EXPECT_EQ(effect->effectTitle(), QString::fromUtf8(layers[i].title));
        EXPECT_EQ(effect->Opacity(), 180);
        auto* render = dynamic_cast<IRender*>(effect);
        ASSERT_NE(render, nullptr) << "a preserved layer: no plug-in made it";
        EXPECT_NEAR(render->cSpeed(), layers[i].cSpeed, 1e-9);
    }
}

TEST_F(FireProject, EveryFamilyTypeIsRecreatedFromTheStacks)
{
    for (const Layer& l : kFireStack)
        ASSERT_NE(effectRegistry().pluginByLegacyRType(l.rtype), nullptr) << l.title;
    for (const Layer& l : kHeavyStack)
        ASSERT_NE(effectRegistry().pluginByLegacyRType(l.rtype), nullptr) << l.title;

    MapRender fire;
    readyStopped(fire);
    QString stopped;
    ASSERT_TRUE(readStack(fire, stackXml(kFireStack, QStringLiteral("0,1,0,0,1,0")), &stopped));
    EXPECT_EQ(stopped, QStringLiteral("TabProp"));
    expectLayers(fire, kFireStack);
    EXPECT_TRUE(fire.isLayerLinked(1));
    EXPECT_TRUE(fire.isLayerLinked(4));
    EXPECT_FALSE(fire.isLayerLinked(2));

    MapRender heavy;
    readyStopped(heavy);
    ASSERT_TRUE(readStack(heavy, stackXml(kHeavyStack, QStringLiteral("0,0,0,0,0")), &stopped));
    expectLayers(heavy, kHeavyStack);

    // The stacks render their layers and write the same layers back.
    ASSERT_TRUE(fire.renderFrameSynchronously());
    ASSERT_TRUE(heavy.renderFrameSynchronously());
    QString saved;
    {
        QXmlStreamWriter w(&saved);
        w.writeStartElement(QStringLiteral("MRender"));
        heavy.WriteOutProp(&w);
        w.writeEndElement();
    }
    EXPECT_TRUE(saved.contains(QStringLiteral("<BurstBpm>128</BurstBpm>"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("<Colors>ff112233,ff445566</Colors>")));
    MapRender again;
    readyStopped(again);
    ASSERT_TRUE(readStack(again, saved, &stopped));
    expectLayers(again, kHeavyStack);
}

// What one layer of a file may bring: a palette of a million colours (9 MB)
// is cut to its first lumensdk::kMaxPaletteColours with a notice, and so is
// the colour table's window; a layer of 600,000 unknown children is refused
// whole with a notice, the layers after it read as usual. The same holds
// for a layer stack read at once and for one kept as data (a timeline
// item), which tells it when it is read and not again when it is built.
TEST_F(FireProject, OversizedPalettesAreCutAndOversizedLayersRefusedAtRead)
{
    const int kColours = 1000000;
    QString colours;
    colours.reserve(kColours * 9);
    for (int i = 0; i < kColours; ++i)
        colours += QStringLiteral("ff%1,").arg(i & 0xffffff, 6, 16, QLatin1Char('0'));
    QString xml = QStringLiteral("<MRender Num=\"3\" Link=\"0,0,0\">"
                                 "<RItem RType=\"25\" MapPos=\"0,0,0\"><Alpha>180</Alpha><Colors>%1</Colors></RItem>"
                                 "<RItem RType=\"26\" MapPos=\"0,0,0\"><Alpha>180</Alpha>")
                      .arg(colours);
    colours.clear();
    for (int i = 0; i < 600000; ++i)
        xml += QStringLiteral("<U/>");
    xml += QStringLiteral("</RItem><RItem RType=\"27\" MapPos=\"0,0,0\"><Alpha>180</Alpha></RItem><TabProp/></MRender>");

    const auto coloursWritten = [](MapRender& stack) {
        QString saved;
        QXmlStreamWriter w(&saved);
        w.writeStartElement(QStringLiteral("MRender"));
        stack.WriteOutProp(&w);
        w.writeEndElement();
        const int from = saved.indexOf(QStringLiteral("<Colors>")) + 8;
        return saved.mid(from, saved.indexOf(QStringLiteral("</Colors>")) - from).split(QLatin1Char(',')).size();
    };
    const auto largestColourTable = [] {
        int rows = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* list = qobject_cast<ColorList*>(w);
            if (QTableWidget* table = list ? list->findChild<QTableWidget*>() : nullptr)
                rows = qMax(rows, table->rowCount());
        }
        return rows;
    };
    const QString cut = lumensdk::paletteCutNotice(kColours);
    QStringList notices;
    setStackReadNotice([&](const QString& text) { notices << text.split(QLatin1Char('\n')); });

    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept as data, then built" : "read at once");
        notices.clear();
        QXmlStreamReader r(xml);
        while (!r.atEnd() && !(r.isStartElement() && r.name() == QLatin1String("MRender")))
            r.readNext();
        MapRender stack;
        readyStopped(stack);
        KeptLayerRun run;
        hostile_input::resetPeakResident();
        const qint64 before = hostile_input::peakResidentBytes();
        testing_env::WorkClock clock;
        if (kept) {
            const QStringList links = r.attributes().value(QStringLiteral("Link")).toString().split(QLatin1Char(','));
            r.readNext();
            ASSERT_TRUE(run.read(&r, links));
        } else {
            ASSERT_TRUE(stack.ReadInProp(&r));
        }
        const qint64 readMs = clock.cpuMs();
        EXPECT_EQ(r.name().toString(), QStringLiteral("TabProp"));
        EXPECT_EQ(notices, (QStringList{QStringLiteral("第 1 层：") + cut, QStringLiteral("第 2 层过大（超过 16384 个 XML 项或 16 MB），已跳过。")}));
        if (kept) {
            EXPECT_EQ(run.layerCount(), 2);
            notices.clear();
            ASSERT_TRUE(run.buildInto(&stack));
            EXPECT_TRUE(notices.isEmpty()) << notices.join(QLatin1Char('\n')).toStdString();
        }
        const qint64 ms = clock.cpuMs();
        const qint64 peakMb = (hostile_input::peakResidentBytes() - before) >> 20;
        std::cout << (kept ? "kept then built: " : "read at once: ") << "read " << readMs << " ms, in all " << ms
                  << " ms of work, peak +" << peakMb << " MB" << std::endl;
        ASSERT_EQ(stack.layerCount(), 2);
        EXPECT_EQ(stack.layerAt(0)->getRType(), 25);
        EXPECT_EQ(stack.layerAt(1)->getRType(), 27);
        EXPECT_EQ(coloursWritten(stack), lumensdk::kMaxPaletteColours);
        EXPECT_EQ(largestColourTable(), lumensdk::kMaxPaletteColours);
        // Generous bounds (a build of every colour took 79 s and 3.2 GB;
        // the tokens of every child 2.8 GB).
        EXPECT_TRUE(clock.within(10000));
        EXPECT_LT(peakMb, 400);
    }
    setStackReadNotice(nullptr);
}

// The program's own text of a stack (as a project save writes it, indented).
QString writtenStack(const std::function<void(QXmlStreamWriter*)>& write)
{
    QString text;
    QXmlStreamWriter w(&text);
    w.setAutoFormatting(true);
    w.writeStartElement(QStringLiteral("MRender"));
    write(&w);
    w.writeEndElement();
    return text;
}

int occurrences(const QString& text, const QString& what)
{
    return text.count(what);
}

// The colours of the first "Colors" element.
int coloursIn(const QString& text)
{
    const int from = text.indexOf(QStringLiteral("<Colors>"));
    if (from < 0)
        return 0;
    const int start = from + 8;
    return text.mid(start, text.indexOf(QStringLiteral("</Colors>"), start) - start).split(QLatin1Char(',')).size();
}

// How a stack's text comes in: read at once (a layer stack of the effect
// document or a queue cell), kept as data and built when it plays (a
// timeline item), or kept and saved without ever being built.
enum class Way { AtOnce, KeptThenBuilt, KeptNeverBuilt };

struct StackRead
{
    QStringList toldAtRead;
    QStringList toldAtBuild;
    int layers = 0;
    QString written; // what a save then writes
};

StackRead readStackText(const QString& xml, Way way)
{
    StackRead out;
    QStringList notices;
    setStackReadNotice([&](const QString& text) { notices << text.split(QLatin1Char('\n')); });
    QXmlStreamReader r(xml);
    while (!r.atEnd() && !(r.isStartElement() && r.name() == QLatin1String("MRender")))
        r.readNext();
    MapRender stack;
    stack.StartMapRender(0);
    stack.exitAndWait(1000);
    if (way == Way::AtOnce) {
        EXPECT_TRUE(stack.ReadInProp(&r));
        out.toldAtRead = notices;
        out.layers = stack.layerCount();
        out.written = writtenStack([&](QXmlStreamWriter* w) { stack.WriteOutProp(w); });
    } else {
        const QStringList links = r.attributes().value(QStringLiteral("Link")).toString().split(QLatin1Char(','));
        r.readNext();
        KeptLayerRun run;
        EXPECT_TRUE(run.read(&r, links));
        out.toldAtRead = notices;
        notices.clear();
        if (way == Way::KeptNeverBuilt) {
            out.layers = run.layerCount();
            out.written = writtenStack([&](QXmlStreamWriter* w) { run.write(w); });
        } else {
            EXPECT_TRUE(run.buildInto(&stack));
            out.toldAtBuild = notices;
            out.layers = stack.layerCount();
            out.written = writtenStack([&](QXmlStreamWriter* w) { stack.WriteOutProp(w); });
        }
    }
    setStackReadNotice(nullptr);
    return out;
}

// Anything the program writes it reads back whole, its indentation
// included: a layer at the bound of one layer element (kept as it is, no
// plug-in plays it), a playlist at the cap of "Add", palettes at their cap
// in every colour-list owner. One past the bound is refused or cut, and
// told once: at read, whichever way the stack comes in, and not again when
// it is built. What a save writes after that reads back whole, unchanged.
TEST_F(FireProject, WhatTheProgramWritesReadsBackWholeAndWhatABoundCutsIsToldOnce)
{
    for (const int type : {1, 6, 25, 37})
        ASSERT_NE(effectRegistry().pluginByLegacyRType(type), nullptr) << "effect type " << type;
    ASSERT_EQ(effectRegistry().pluginByLegacyRType(90), nullptr);
    const int kPalette = lumensdk::kMaxPaletteColours;
    const int kPlaylist = lumensdk::kMaxPlaylistFiles;
    const auto decimalColours = [](int n) {
        QStringList words;
        for (int i = 0; i < n; ++i)
            words << QString::number(0xff000000u + quint32(i));
        return words.join(QLatin1Char(','));
    };
    const auto hexColours = [](int n) {
        QStringList words;
        for (int i = 0; i < n; ++i)
            words << QStringLiteral("ff%1").arg(i, 6, 16, QLatin1Char('0'));
        return words.join(QLatin1Char(','));
    };
    const auto files = [](int n) {
        QString text;
        for (int i = 0; i < n; ++i)
            text += QStringLiteral("<File>/music/set %1/track.mp3</File>").arg(i);
        return text;
    };
    // Unindented, as another tool writes it: 2 tokens for the item, 2 for
    // each empty child, 1 for the text.
    const auto keptLayer = [](int children, bool text) {
        return QStringLiteral("<RItem RType=\"90\" MapPos=\"0,0,0\">") + (text ? QStringLiteral("x") : QString())
            + QStringLiteral("<U/>").repeated(children) + QStringLiteral("</RItem>");
    };
    const int atBound = (XmlFragment::kMaxTokens - 2) / 2;
    const auto note = [](const QString& text) { return QStringLiteral("第 1 层：") + text; };
    const QString unplayable = map_render_detail::unplayableLayerNotice(0, 90);

    const struct
    {
        const char* name;
        QString layer;
        QStringList told;      // at the first read
        QStringList toldAgain; // when what a save wrote is read again
        int layers;
        int files;
        int colours;
        int children;
    } cases[] = {
        {"a layer no plug-in plays, at the bound", keptLayer(atBound, false), {unplayable}, {unplayable}, 1, 0, 0, atBound},
        {"a layer no plug-in plays, one past it", keptLayer(atBound, true), {map_render_detail::oversizedLayerNotice(0)}, {}, 0, 0, 0, 0},
        {"a playlist at the cap", QStringLiteral("<RItem RType=\"37\" MapPos=\"0,0,0\"><Alpha>180</Alpha><Loop>1</Loop>%1</RItem>").arg(files(kPlaylist)),
         {}, {}, 1, kPlaylist, 0, 0},
        {"a playlist one past it", QStringLiteral("<RItem RType=\"37\" MapPos=\"0,0,0\"><Alpha>180</Alpha>%1</RItem>").arg(files(kPlaylist + 1)),
         {note(lumensdk::playlistCutNotice(kPlaylist + 1))}, {}, 1, kPlaylist, 0, 0},
        {"a colour change palette at the cap", QStringLiteral("<RItem RType=\"6\" MapPos=\"0,0,0\"><Alpha>180</Alpha><Colors>%1</Colors></RItem>").arg(decimalColours(kPalette)),
         {}, {}, 1, 0, kPalette, 0},
        {"a colour change palette one past it", QStringLiteral("<RItem RType=\"6\" MapPos=\"0,0,0\"><Alpha>180</Alpha><Colors>%1</Colors></RItem>").arg(decimalColours(kPalette + 1)),
         {note(lumensdk::paletteCutNotice(kPalette + 1))}, {}, 1, 0, kPalette, 0},
        {"a gradual change palette one past it", QStringLiteral("<RItem RType=\"1\" MapPos=\"0,0,0\"><Alpha>180</Alpha><Colors>%1</Colors></RItem>").arg(decimalColours(kPalette + 1)),
         {note(lumensdk::paletteCutNotice(kPalette + 1))}, {}, 1, 0, kPalette, 0},
        {"a plasma field palette one past it", QStringLiteral("<RItem RType=\"25\" MapPos=\"0,0,0\"><Alpha>180</Alpha><Colors>%1</Colors></RItem>").arg(hexColours(kPalette + 1)),
         {note(lumensdk::paletteCutNotice(kPalette + 1))}, {}, 1, 0, kPalette, 0},
    };
    for (const auto& c : cases) {
        const QString xml = QStringLiteral("<MRender Num=\"1\" Link=\"0\">") + c.layer + QStringLiteral("<TabProp/></MRender>");
        for (const Way way : {Way::AtOnce, Way::KeptThenBuilt, Way::KeptNeverBuilt}) {
            SCOPED_TRACE(std::string(c.name) + (way == Way::AtOnce ? ", read at once"
                                                : way == Way::KeptThenBuilt ? ", kept then built" : ", kept never built"));
            const StackRead first = readStackText(xml, way);
            EXPECT_EQ(first.toldAtRead, c.told);
            EXPECT_TRUE(first.toldAtBuild.isEmpty()) << first.toldAtBuild.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(first.layers, c.layers);
            // Kept never built, a layer is saved as it was read (cuts are
            // a player's, not the file's).
            if (way != Way::KeptNeverBuilt) {
                EXPECT_EQ(occurrences(first.written, QStringLiteral("<File>")), c.files);
                EXPECT_EQ(coloursIn(first.written), c.colours);
            }
            EXPECT_EQ(occurrences(first.written, QStringLiteral("<U/>")), c.children);

            const StackRead again = readStackText(first.written, Way::AtOnce);
            // A layer kept as read is told again; one refused is gone.
            EXPECT_EQ(again.toldAtRead, way == Way::KeptNeverBuilt && c.layers > 0 ? c.told : c.toldAgain);
            EXPECT_EQ(again.layers, c.layers);
            if (way != Way::KeptNeverBuilt) {
                EXPECT_EQ(again.written, first.written);
            }
        }
    }
}

// One layer whose settings grow while its timeline item is built. When
// the item is released, every layer is kept: a layer past what a read
// takes keeps the text it wrote and the user is told. A playlist at its cap
// and a palette at its cap, edited while built, are saved with every
// layer and read back whole.
TEST_F(FireProject, AnItemEditedWhileBuiltIsReleasedWithEveryLayer)
{
    class WordyEffect : public FakeEffect
    {
    public:
        int notes = 0;
        QString* WriteSettingOut(QXmlStreamWriter* w) override
        {
            delete IRender::WriteSettingOut(w);
            for (int i = 0; i < notes; ++i)
                w->writeEmptyElement(QStringLiteral("Note"));
            w->writeEndElement();
            return nullptr;
        }
    };
    QStringList notices;
    setStackReadNotice([&](const QString& text) { notices << text.split(QLatin1Char('\n')); });

    QStringList files;
    for (int i = 0; i < lumensdk::kMaxPlaylistFiles; ++i)
        files << QStringLiteral("<File>/music/%1.mp3</File>").arg(i);
    QStringList colours;
    for (int i = 0; i < lumensdk::kMaxPaletteColours; ++i)
        colours << QStringLiteral("ff%1").arg(i, 6, 16, QLatin1Char('0'));
    const QString item = QStringLiteral("<MRender Num=\"2\" Link=\"0,0\">"
                                        "<RItem RType=\"37\" MapPos=\"0,0,0\"><Alpha>180</Alpha>%1</RItem>"
                                        "<RItem RType=\"25\" MapPos=\"0,0,0\"><Alpha>180</Alpha><Colors>%2</Colors></RItem></MRender>")
                             .arg(files.join(QString()), colours.join(QLatin1Char(',')));
    MusicEffectItem timelineItem;
    {
        QXmlStreamReader r(item);
        r.readNextStartElement();
        r.readNext();
        ASSERT_TRUE(timelineItem.kept.read(&r, {QStringLiteral("0"), QStringLiteral("0")}));
    }
    MapRender* built = timelineItem.stack();
    ASSERT_EQ(built->layerCount(), 2);
    built->layerAt(0)->setOpacity(120);
    built->layerAt(1)->setOpacity(130);
    notices.clear();
    timelineItem.release();
    EXPECT_TRUE(notices.isEmpty()) << notices.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(timelineItem.kept.layerCount(), 2);
    const QString saved = writtenStack([&](QXmlStreamWriter* w) { timelineItem.kept.write(w); });
    const StackRead back = readStackText(saved, Way::KeptThenBuilt);
    EXPECT_TRUE(back.toldAtRead.isEmpty()) << back.toldAtRead.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(back.layers, 2);
    EXPECT_EQ(occurrences(back.written, QStringLiteral("<File>")), lumensdk::kMaxPlaylistFiles);
    EXPECT_EQ(coloursIn(back.written), lumensdk::kMaxPaletteColours);
    EXPECT_EQ(occurrences(back.written, QStringLiteral("<Alpha>120</Alpha>")), 1);

    // A stack with a layer that writes past the bound.
    auto* wordy = new WordyEffect;
    wordy->notes = XmlFragment::kMaxTokens;
    MusicEffectItem grown;
    grown.render = new MapRender(nullptr);
    ASSERT_TRUE(grown.render->AddRender(new FakeEffect(3)));
    ASSERT_TRUE(grown.render->AddRender(wordy));
    ASSERT_TRUE(grown.render->AddRender(new FakeEffect(3)));
    notices.clear();
    setStackReadNotice([&](const QString& text) { notices << text.split(QLatin1Char('\n')); });
    grown.release();
    EXPECT_EQ(notices, QStringList{map_render_detail::oversizedBuiltLayerNotice(1)});
    ASSERT_EQ(grown.kept.layerCount(), 3);
    const QString grownSaved = writtenStack([&](QXmlStreamWriter* w) { grown.kept.write(w); });
    EXPECT_EQ(occurrences(grownSaved, QStringLiteral("<Note/>")), XmlFragment::kMaxTokens);
    EXPECT_EQ(occurrences(grownSaved, QStringLiteral("<RItem")), 3);
    setStackReadNotice(nullptr);
}

} // namespace
