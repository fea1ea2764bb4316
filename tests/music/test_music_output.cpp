// The music timeline on the wire: the effects panel, the real frame sender
// and a listener on loopback. Items whose layers take longer to build than
// the items play keep the output going and changing, in the timeline's
// order; an item whose build completes after a later item is due never
// shows after that one.

#include "ArtNetDevice.h"
#include "CGradientColorBox.h"
#include "CTabWidget.h"
#include "EffectQueueModel.h"
#include "CSliderSpinbox.h"
#include "EffectPalyThread.h"
#include "EffectSendManager.h"
#include "LoopbackSenderRig.h"
#include "Effectsform.h"
#include "FormTestSupport.h"
#include "MapRender.h"
#include "Music.h"
#include "MusicTestSupport.h"
#include "MusicTracks.h"
#include "NetworkTestSupport.h"
#include "OutputRouting.h"
#include "SacnPackets.h"
#include "SenderPool.h"
#include "UdpSendThread.h"
#include "WheelGuard.h"
#include "effectSet.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <mutex>

using engine_test::FakeEffect;

namespace {

// Layers whose making takes a while (an effect that loads or prepares
// much), so that an item's build outlasts its play time.
class SlowPlugin : public engine_test::FakePlugin
{
public:
    SlowPlugin(int type, int makeMs)
        : FakePlugin(type)
        , m_makeMs(makeMs)
    {
    }
    IEffectBase* create() override
    {
        QThread::msleep(quint64(m_makeMs));
        return FakePlugin::create();
    }

private:
    int m_makeMs;
};

constexpr int kSlowType = 3; // 15 ms to make a layer
constexpr int kQuickType = 5;

void registerPlugins()
{
    static SlowPlugin slow(kSlowType, 15);
    static engine_test::FakePlugin quick(kQuickType);
    static bool done = false;
    if (done)
        return;
    done = true;
    effectRegistry().registerPlugin(&slow);
    effectRegistry().registerPlugin(&quick);
}

struct FrameIntervalScope
{
    explicit FrameIntervalScope(int ms)
        : saved(g_frameIntervalMs.load())
    {
        g_frameIntervalMs = ms;
    }
    ~FrameIntervalScope() { g_frameIntervalMs = saved; }
    int saved;
};

// Item i's colour: red tells the item (10 + i), so no two items share one.
quint32 itemColour(int i)
{
    return 0xFF000000u | quint32(10 + i) << 16 | quint32(200 - i % 150) << 8 | 0x40u;
}

// The item whose colour fixture 1 (universe 1, channels 1-3) shows in an
// ArtDmx datagram; -1 for another colour, -2 for no ArtDmx of universe 1.
int itemOnWire(const QByteArray& b, int items)
{
    if (b.size() < 21 || !b.startsWith(QByteArray("Art-Net\0", 8)) || quint8(b[9]) != 0x50 || b[14] != 0 || b[15] != 0)
        return -2;
    const quint32 rgb = quint32(quint8(b[18])) << 16 | quint32(quint8(b[19])) << 8 | quint8(b[20]);
    const int i = int(quint8(b[18])) - 10;
    return i >= 0 && i < items && (itemColour(i) & 0xFFFFFFu) == rgb ? i : -1;
}

class MusicOutput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerPlugins();
        receiver = std::make_unique<net_test::LoopbackReceiver>("127.0.0.1", 0);
        ASSERT_TRUE(receiver->ok());
        rig = std::make_unique<form_test::LayoutRig>(2, 1, 1, QVector<engine_test::Fx>{{1, 1, 1, 1, 1, LampRGB}});
        ArtNetDevice controller;
        controller.ip = QStringLiteral("127.0.0.1");
        controller.universes = QStringLiteral("1");
        senderRig = std::make_unique<LoopbackSenderRig>(rig->layout.get(), QList<ArtNetDevice>{controller}, 1,
                                                        receiver->port());
        senderRig->deps.sequencer = &sequencer;
        senderRig->deps.sendThroughMainSocket = [](const QByteArray&, const QString&, quint16) {};
        sender = std::make_unique<UdpSendThread>(senderRig->deps);

        panel = std::make_unique<Effectsform>();
        g_effectsform() = panel.get();
        panel->setFrameSender(sender.get());
        g_effectSendManager()->setDelay(20);

        music = std::make_unique<Music>();
        music->settleMs = 0;
        music->tellUser = [](const QString&) {};
        music->ResetTrackTabs();
        preview = music->findChild<QRadioButton*>(QStringLiteral("radioButton_Preview"));
        ASSERT_NE(preview, nullptr);
        preview->setChecked(false);
        QObject::connect(music.get(), &Music::timelineItemStarted, music.get(),
                         [this](int, int item, qint64) { shown << item; });
        QObject::connect(music.get(), &Music::timelineItemSkipped, music.get(),
                         [this](int, int item) { skipped << item; });
    }
    void TearDown() override
    {
        if (music)
            music->playThread->SetPlayState(0, 0);
        music.reset();
        g_effectSendManager()->setRunStata(0);
        sender->stopSendThread();
        g_effectsform() = nullptr;
        panel.reset();
        sender.reset();
        rig.reset();
    }

    // Items of one track read from a file, as a show opens: their layers
    // kept as data until they play. Each item: its play time, its layers'
    // type and count, and whether it is built before the play.
    struct ItemSpec
    {
        int playMs;
        int type;
        int layers;
        bool builtBefore;
    };
    void openTrack(const QVector<ItemSpec>& items)
    {
        for (int i = 0; i < items.size(); ++i) {
            auto* stack = new MapRender(nullptr);
            for (int l = 0; l < items[i].layers; ++l)
                EXPECT_TRUE(stack->AddRender(new FakeEffect(items[i].type, itemColour(i))));
            std::lock_guard<std::mutex> lock(musicTracksMutex());
            musicTracks()->value(0)->items->append(new MusicEffectItem{items[i].playMs, stack});
        }
        const QString path = music_test::workDir() + QStringLiteral("/output_track.madsm");
        ASSERT_TRUE(music->WriteMusicEffectsFile(path));
        ASSERT_TRUE(music->ReadMusicEffectsFile(path, true));
        ASSERT_EQ(musicTracks()->value(0)->items->size(), items.size());
        for (int i = 0; i < items.size(); ++i) {
            MusicEffectItem* item = musicTracks()->value(0)->items->at(i);
            ASSERT_FALSE(item->isBuilt());
            if (items[i].builtBefore)
                item->stack();
        }
    }
    void pump(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    std::unique_ptr<net_test::LoopbackReceiver> receiver;
    std::unique_ptr<form_test::LayoutRig> rig;
    FrameIntervalScope interval{10};
    std::unique_ptr<LoopbackSenderRig> senderRig;
    ArtDmxSequencer sequencer;
    std::unique_ptr<UdpSendThread> sender;
    std::unique_ptr<Effectsform> panel;
    std::unique_ptr<Music> music;
    QRadioButton* preview = nullptr;
    QList<int> shown;
    QList<int> skipped;
};

} // namespace

// Items of 20 ms, each of five layers that take 15 ms apiece to make: no
// item can be ready at its turn. Started with the Preview button, the
// timeline keeps ArtDmx leaving, and what they carry moves on from item to
// item in the timeline's order (the pass of 4 s is watched for 3 s, before
// it starts again).
TEST_F(MusicOutput, ItemsShorterThanTheirBuildKeepTheWireChangingInOrder)
{
    const int items = 200;
    openTrack(QVector<ItemSpec>(items, ItemSpec{20, kSlowType, 5, false}));
    receiver->drain();
    QElapsedTimer clock;
    clock.start();
    preview->click();

    struct Arrival
    {
        qint64 at;
        int item;
    };
    QList<Arrival> wire;
    while (clock.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (const auto& d : receiver->receive(0, 2)) {
            const int item = itemOnWire(d.data, items);
            if (item != -2)
                wire << Arrival{clock.elapsed(), item};
        }
    }
    preview->click();

    int first = 0;
    while (first < wire.size() && wire[first].item < 0)
        ++first;
    ASSERT_LT(first, wire.size()) << "no item reached the wire";
    qint64 longestGap = 0;
    int strangers = 0, backwards = 0;
    QSet<int> seen;
    for (int i = first; i < wire.size(); ++i) {
        if (i > first)
            longestGap = qMax(longestGap, wire[i].at - wire[i - 1].at);
        if (wire[i].item < 0) {
            ++strangers; // dark, or a colour no item has
            continue;
        }
        if (!seen.isEmpty() && wire[i].item < *std::max_element(seen.cbegin(), seen.cend()))
            ++backwards;
        seen.insert(wire[i].item);
    }
    longestGap = qMax(longestGap, 3000 - wire.last().at);
    std::cout << wire.size() - first << " ArtDmx from " << wire[first].at << " ms, " << seen.size()
              << " items on the wire, longest gap " << longestGap << " ms; " << shown.size() << " shown, "
              << skipped.size() << " dropped" << std::endl;
    EXPECT_EQ(strangers, 0);
    EXPECT_EQ(backwards, 0);
    // Frames every 20 ms while an item runs; generous for a loaded machine.
    EXPECT_LT(longestGap, 1000);
    EXPECT_GE(wire.size() - first, 20);
    EXPECT_GE(seen.size(), 4);
}

// An item whose build completes after a later item's start was said: shown
// late while the later one is not ready, never once the later one is (or
// has shown), and not at all when the play ended first. The one on show
// stays until another shows, or the play is over.
TEST_F(MusicOutput, AnItemReadyAfterALaterOneIsDueNeverShowsAfterIt)
{
    struct Case
    {
        const char* name;
        QVector<ItemSpec> items;
        bool withMusic; // one pass, ended after the last item
        int stopAfterMs; // the play stopped by the user (0: never)
        int watchMs;
        QList<int> shown;
        QList<int> dropped;
        int onShowAtEnd; // -1: nothing
    };
    // Item 0 takes about 8 × 15 ms to build and plays 30 ms.
    const ItemSpec slowShort{30, kSlowType, 8, false};
    const Case cases[] = {
        {"the later item ready at its turn shows; the earlier is dropped",
         {slowShort, {3000, kQuickType, 1, true}}, true, 0, 1000, {1}, {0}, 1},
        {"the later item not ready: the earlier shows late, then the later",
         {slowShort, {3000, kSlowType, 2, false}}, true, 0, 1500, {0, 1}, {}, 1},
        {"the user stops the play during the build: nothing shows",
         {{3000, kSlowType, 10, false}}, false, 60, 800, {}, {0}, -1},
        {"the pass with music ends during the last item's build: it is dropped and the one on show stops",
         // The pass ends 60 ms in, well before item 1's build can end,
         // even one begun ahead at the play's start.
         {{30, kQuickType, 1, true}, slowShort}, true, 0, 1500, {0}, {1}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openTrack(c.items);
        shown.clear();
        skipped.clear();
        music->playThread->hasMusic = c.withMusic;
        music->playThread->SetPlayState(1, 0);
        if (c.stopAfterMs > 0) {
            pump(c.stopAfterMs);
            music->playThread->SetPlayState(0, 0);
        }
        pump(c.watchMs);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(skipped, c.dropped);
        MapRender* onShow = panel->musicRender;
        MapRender* expected = c.onShowAtEnd >= 0 ? musicTracks()->value(0)->items->at(c.onShowAtEnd)->render : nullptr;
        EXPECT_EQ(onShow, expected);
        music->playThread->SetPlayState(0, 0);
        pump(50);
        music->playThread->hasMusic = false;
        music->ClearAllTracks(false);
    }
}

// A timeline without music plays again from its first item after its last.
// Across the wrap the wire shows the items in the timeline's order, pass
// after pass: the next pass never starts before the last item of the pass
// had its turn, an item left built from the pass before never shows ahead
// of its turn, and an item shows after a later one only where a pass
// begins again.
TEST_F(MusicOutput, ALoopingTimelineShowsEveryPassInOrderAcrossTheWrap)
{
    struct Case
    {
        const char* name;
        QVector<ItemSpec> items;
        int watchMs;
        bool everyItemShown; // builds far quicker than the items play
    };
    const Case cases[] = {
        {"quick items: every item of every pass, in order", QVector<ItemSpec>(8, ItemSpec{150, kQuickType, 1, false}),
         3000, true},
        {"items shorter than their build: in order within a pass, dropped only when overtaken",
         QVector<ItemSpec>(12, ItemSpec{40, kSlowType, 4, false}), 3000, false},
        {"a mix: built before, quick and slow items", QVector<ItemSpec>{{120, kQuickType, 1, true},
                                                                        {60, kSlowType, 6, false},
                                                                        {120, kQuickType, 1, false},
                                                                        {60, kSlowType, 6, false},
                                                                        {120, kQuickType, 1, true},
                                                                        {200, kQuickType, 1, false}},
         3000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.items.size();
        int passMs = 0;
        for (const ItemSpec& s : c.items)
            passMs += s.playMs;
        openTrack(c.items);
        shown.clear();
        skipped.clear();
        receiver->drain();
        music->playThread->hasMusic = false;
        music->playThread->loopTimeline = true;
        QElapsedTimer clock;
        clock.start();
        music->playThread->SetPlayState(1, 0);
        QList<QPair<qint64, int>> wire; // each change of the item on the wire
        while (clock.elapsed() < c.watchMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            for (const auto& d : receiver->receive(0, 2)) {
                const int item = itemOnWire(d.data, n);
                if (item >= 0 && (wire.isEmpty() || wire.last().second != item))
                    wire << qMakePair(clock.elapsed(), item);
            }
        }
        music->playThread->SetPlayState(0, 0);
        pump(50);

        // The pass an item of the wire belongs to: a new pass only where the
        // item number goes back, and never before the pass's time.
        int backwards = 0;
        QStringList order;
        for (int i = 0; i < wire.size(); ++i) {
            order << QString::number(wire[i].second);
            if (i > 0 && wire[i].second < wire[i - 1].second) {
                ++backwards;
                // A new pass begins only after the last item's turn began.
                int beforeLast = 0;
                for (int k = 0; k + 1 < n; ++k)
                    beforeLast += c.items[k].playMs;
                EXPECT_GE(wire[i].first, qint64(backwards - 1) * passMs + beforeLast)
                    << "pass " << backwards + 1 << " on the wire at " << wire[i].first << " ms: "
                    << order.join(QLatin1Char(' ')).toStdString();
            }
        }
        const int passes = int((c.watchMs + passMs - 1) / passMs);
        EXPECT_LE(backwards, passes - 1) << order.join(QLatin1Char(' ')).toStdString();
        // The shown starts, as the window says them, go the same way.
        int shownBackwards = 0;
        for (int i = 1; i < shown.size(); ++i)
            shownBackwards += shown[i] < shown[i - 1] ? 1 : 0;
        EXPECT_LE(shownBackwards, passes - 1);
        if (c.everyItemShown) {
            EXPECT_TRUE(skipped.isEmpty());
            for (int i = 1; i < shown.size(); ++i)
                EXPECT_EQ(shown[i], (shown[i - 1] + 1) % n) << "after " << shown[i - 1];
        }
        std::cout << c.name << ": " << order.join(QLatin1Char(' ')).toStdString() << std::endl;
        music->ClearAllTracks(false);
    }
}

// Turning Preview off stops the timeline, and the panel has no stack of its
// own live: the lights get one frame of zeros after the item's colours, its
// sequence number following theirs, then nothing, also when the sender was
// paused at that moment. Between the items of the play no dark frame goes out.
TEST_F(MusicOutput, PreviewOffSendsOneDarkFrameThenNothing)
{
    struct Case
    {
        const char* name;
        bool paused;
    };
    const Case cases[] = {{"the sender running", false}, {"the sender paused", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openTrack({{150, kQuickType, 1, true}, {150, kQuickType, 1, true}});
        receiver->drain();
        preview->click();
        ASSERT_TRUE(preview->isChecked());
        struct Packet
        {
            quint8 sequence;
            QByteArray data;
        };
        QList<Packet> wire;
        auto take = [&](int ms) {
            QElapsedTimer t;
            t.start();
            do {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                for (const auto& d : receiver->receive(0, 2)) {
                    if (itemOnWire(d.data, 2) == -2)
                        continue;
                    const int length = (quint8(d.data[16]) << 8) | quint8(d.data[17]);
                    wire << Packet{quint8(d.data[12]), d.data.mid(18, length)};
                }
            } while (t.elapsed() < ms);
        };
        // Both items and a wrap of the timeline.
        take(400);
        ASSERT_FALSE(wire.isEmpty()) << "no item reached the wire";

        if (c.paused)
            senderRig->root.pauseFlag() = true;
        preview->click();
        ASSERT_FALSE(preview->isChecked());
        take(60);
        senderRig->root.pauseFlag() = false;
        take(300);

        int dark = 0;
        for (int i = 0; i < wire.size(); ++i) {
            const bool zero = wire[i].data.count('\0') == wire[i].data.size();
            dark += zero ? 1 : 0;
            if (!zero) {
                const quint32 rgb = quint32(quint8(wire[i].data[0])) << 16 | quint32(quint8(wire[i].data[1])) << 8
                    | quint8(wire[i].data[2]);
                EXPECT_TRUE(rgb == (itemColour(0) & 0xFFFFFFu) || rgb == (itemColour(1) & 0xFFFFFFu))
                    << "a colour no item has at " << i;
            }
            if (i > 0) {
                EXPECT_EQ(wire[i].sequence, quint8(wire[i - 1].sequence % 255 + 1)) << "sequence broken at " << i;
            }
        }
        EXPECT_EQ(dark, 1);
        EXPECT_EQ(wire.last().data.count('\0'), wire.last().data.size()) << "the lights keep the last item";
        EXPECT_EQ(panel->musicRender, nullptr);
        const int before = wire.size();
        take(100);
        EXPECT_EQ(wire.size(), before) << "frames after the dark one";
        music->ClearAllTracks(false);
    }
}

namespace {

// A layer whose panel holds a control of each kind the layer panels use: a
// spin box, a slider, a combo box, a slider with its spin box, a colour
// field (the gradient box's sliders) and the opacity control. Whatever any
// of them changes counts as a change of this layer.
class PanelEffect : public FakeEffect
{
public:
    // changes: counts this layer's changes; it outlives the layer (an item
    // that has played may be released).
    explicit PanelEffect(int* changes)
        : FakeEffect(kQuickType)
        , m_changes(changes)
    {
        designerUi();
        QWidget* panel = settingsPanel;
        auto* spin = new QSpinBox(panel);
        spin->setObjectName(QStringLiteral("spin"));
        spin->setRange(0, 255);
        spin->setValue(90);
        panelLayout->addWidget(spin);
        auto* slider = new QSlider(Qt::Horizontal, panel);
        slider->setObjectName(QStringLiteral("slider"));
        slider->setRange(0, 255);
        slider->setValue(90);
        panelLayout->addWidget(slider);
        auto* combo = new QComboBox(panel);
        combo->setObjectName(QStringLiteral("combo"));
        combo->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four")});
        combo->setCurrentIndex(1);
        panelLayout->addWidget(combo);
        auto* pair = new CSliderSpinbox(CSliderSpinbox::IntSpin, panel);
        pair->setObjectName(QStringLiteral("pair"));
        pair->setMinVal(0);
        pair->setMaxVal(255);
        pair->setVal(90);
        panelLayout->addWidget(pair);
        auto* colour = new CGradientColorBox(panel);
        colour->setObjectName(QStringLiteral("colour"));
        colour->setColorValues(90, 90, 90, 90, 90);
        panelLayout->addWidget(colour);
        auto* opacity = new CSliderSpinbox(CSliderSpinbox::IntSpin, panel);
        opacity->setObjectName(QStringLiteral("opacity"));
        opacity->setMinVal(0);
        opacity->setMaxVal(255);
        opacity->setVal(200);
        opacityControl = opacity;
        panelLayout->addWidget(opacity);

        QObject* guard = lifetimeGuard();
        const auto changed = [this] { ++*m_changes; };
        QObject::connect(spin, qOverload<int>(&QSpinBox::valueChanged), guard, changed);
        QObject::connect(slider, &QSlider::valueChanged, guard, changed);
        QObject::connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), guard, changed);
        QObject::connect(pair, &CSliderSpinbox::CSliderSpinboxChanged, guard, changed);
        QObject::connect(colour, &CGradientColorBox::colorValuesChanged, guard, changed);
        QObject::connect(opacity, &CSliderSpinbox::CSliderSpinboxChanged, guard, [this, changed](double v) {
            setOpacity(int(v));
            changed();
        });
    }

private:
    int* m_changes;
};

// The control of a kind in a layer's panel that the user clicks into.
struct FieldKind
{
    const char* name;
    std::function<QWidget*(QWidget* panel)> field;
};

QList<FieldKind> fieldKinds()
{
    const auto named = [](const char* name) {
        return [name](QWidget* panel) -> QWidget* { return panel->findChild<QWidget*>(QLatin1String(name)); };
    };
    // The spin box a slider-spin box shows (it keeps one of each type).
    const auto spinOf = [](const char* name) {
        return [name](QWidget* panel) -> QWidget* {
            auto* pair = panel->findChild<QWidget*>(QLatin1String(name));
            for (QAbstractSpinBox* box : pair ? pair->findChildren<QAbstractSpinBox*>() : QList<QAbstractSpinBox*>()) {
                if (!box->isHidden())
                    return box;
            }
            return nullptr;
        };
    };
    const auto sliderOf = [](const char* name) {
        return [name](QWidget* panel) -> QWidget* {
            auto* pair = panel->findChild<QWidget*>(QLatin1String(name));
            return pair ? pair->findChild<QSlider*>() : nullptr;
        };
    };
    return {
        {"spin box", named("spin")},
        {"slider", named("slider")},
        {"combo box", named("combo")},
        {"slider-spin box's spin box", spinOf("pair")},
        {"slider-spin box's slider", sliderOf("pair")},
        {"colour field (R)", sliderOf("colour")},
        {"opacity's spin box", spinOf("opacity")},
        {"opacity's slider", sliderOf("opacity")},
    };
}

// How the user goes on editing: each call is one more step.
struct EditInput
{
    const char* name;
    std::function<void(QWidget* host, const QPoint& at)> step;
};

QList<EditInput> editInputs()
{
    return {
        {"key Up", [](QWidget* host, const QPoint&) { QTest::keyClick(host->windowHandle(), Qt::Key_Up); }},
        {"typed digits", [](QWidget* host, const QPoint&) {
             QTest::keyClick(host->windowHandle(), Qt::Key_7);
             QTest::keyClick(host->windowHandle(), Qt::Key_Return);
         }},
        // The wheel where the field was: over whatever is shown there now.
        {"wheel", [](QWidget* host, const QPoint& at) {
             QWidget* under = host->childAt(at);
             if (!under)
                 return;
             const QPoint local = under->mapFrom(host, at);
             QWheelEvent wheel(local, under->mapToGlobal(local), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
             QApplication::sendEvent(under, &wheel);
         }},
    };
}

MapRender* panelStack(int* changes, QList<QPointer<QWidget>>* panels)
{
    auto* stack = new MapRender(nullptr);
    auto* layer = new PanelEffect(changes);
    panels->append(layer->settingsPanel);
    EXPECT_TRUE(stack->AddRender(layer));
    return stack;
}

enum class ShowSwitch { TimelineItemEnds, QueueCellSwitched, LayerPageSwitched };

// The shows an edit table switches between, each with one layer whose panel
// counts its changes: timeline items (each joins the track just before its
// turn: the timeline gives built items outside the play's window back to
// their kept form), queue cells, or the layer pages of one stack (the tab
// widget hands the focus to the new page's first field).
struct SwitchingShows
{
    SwitchingShows(ShowSwitch how, int count, Effectsform* panel)
        : how(how)
        , changes(size_t(count), 0)
    {
        if (how == ShowSwitch::QueueCellSwitched) {
            for (int i = 0; i < count; ++i)
                cells.emplace_back(panelStack(&changes[size_t(i)], &panels));
        } else if (how == ShowSwitch::LayerPageSwitched) {
            auto* stack = new MapRender(nullptr);
            for (int i = 0; i < count; ++i) {
                auto* layer = new PanelEffect(&changes[size_t(i)]);
                panels.append(layer->settingsPanel);
                EXPECT_TRUE(stack->AddRender(layer));
            }
            cells.emplace_back(stack);
            stack->setCurrentIndex(0);
            panel->setRender(stack);
        }
    }

    // Shows show i; true once its layer panel is on screen in the inspector.
    bool show(int i, Effectsform* panel, Music* music)
    {
        if (how == ShowSwitch::TimelineItemEnds) {
            {
                std::lock_guard<std::mutex> lock(musicTracksMutex());
                musicTracks()->value(0)->items->append(new MusicEffectItem{1000, panelStack(&changes[size_t(i)], &panels)});
            }
            if (i > 0)
                music->ApplyRenderState(1, 0, 0, i - 1);
            music->ApplyRenderState(0, 1, 0, i);
        } else if (how == ShowSwitch::QueueCellSwitched) {
            panel->setRender(cells[size_t(i)].get());
        } else {
            cells[0]->setCurrentIndex(i);
        }
        return QTest::qWaitFor([&] { return panels[i] && panels[i]->isVisible(); }, 2000);
    }

    const ShowSwitch how;
    std::vector<int> changes;
    QList<QPointer<QWidget>> panels;
    std::vector<std::unique_ptr<MapRender>> cells;
};

} // namespace

// An edit begun in the inspector on a playing item's field and carried on
// across the item's end (the inspector then shows the next items), with
// keys, typed digits or the wheel, on each kind of control: it changes no
// other item. The same for a queue cell the queue switches by itself (the
// schedule or a run) and for the stack's shown layer page switched by code
// while the user edits it.
TEST_F(MusicOutput, AnEditCarriedAcrossTheEndOfItsItemChangesNoOtherItem)
{
    // The program's wheel rule, as the main window installs it.
    lumensdk::installWheelGuard();
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* inspector = new effectSet(&host);
    column->addWidget(inspector);
    host.resize(520, 900);
    panel->setInspector(inspector);
    host.show();
    QApplication::setActiveWindow(&host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));

    using Switch = ShowSwitch;
    for (Switch how : {Switch::TimelineItemEnds, Switch::QueueCellSwitched, Switch::LayerPageSwitched}) {
        for (const FieldKind& kind : fieldKinds()) {
            for (const EditInput& input : editInputs()) {
                SCOPED_TRACE(std::string(how == Switch::TimelineItemEnds    ? "timeline item ends, "
                                         : how == Switch::QueueCellSwitched ? "queue cell switched, "
                                                                            : "layer page switched, ")
                             + kind.name + ", " + input.name);
                const int count = 4;
                SwitchingShows shows(how, count, panel.get());
                std::vector<int>& changes = shows.changes;
                QList<QPointer<QWidget>>& panels = shows.panels;
                const auto show = [&](int i) { return shows.show(i, panel.get(), music.get()); };
                ASSERT_TRUE(show(0));
                QWidget* field = kind.field(panels[0]);
                ASSERT_TRUE(field);
                ASSERT_TRUE(field->isVisible());
                // The user clicks into the field and makes a first change.
                field->setFocus(Qt::MouseFocusReason);
                ASSERT_EQ(QApplication::focusWidget(), field->focusProxy() ? field->focusProxy() : field);
                const QPoint at = field->mapTo(&host, field->rect().center());
                input.step(&host, at);
                pump(10);
                for (int i = 1; i < count; ++i) {
                    ASSERT_TRUE(show(i)) << "item " << i << " is not shown";
                    for (int k = 0; k < 3; ++k)
                        input.step(&host, at);
                    pump(10);
                }
                for (int i = 1; i < count; ++i)
                    EXPECT_EQ(changes[size_t(i)], 0) << "item " << i;
                if (QWidget* focus = QApplication::focusWidget()) {
                    for (int i = 1; i < count; ++i)
                        EXPECT_FALSE(panels[i] && panels[i]->isAncestorOf(focus)) << "item " << i;
                }
                if (how == Switch::TimelineItemEnds) {
                    music->ApplyRenderState(1, 0, 0, count - 1);
                    music->ClearAllTracks(false);
                } else {
                    panel->setRender(nullptr);
                    inspector->setRender(nullptr);
                    shows.cells.clear();
                }
                pump(30);
            }
        }
    }
    panel->setInspector(nullptr);
}

namespace {

// A queue cell's colour: red 0x90 + k, apart from every item's.
quint32 cellColour(int k)
{
    return 0xFF000000u | quint32(0x90 + k) << 16 | 0x3300u | quint32(0x20 + k);
}

// The show a packet's data shows: "item i", "cell k", "dark" or "other".
std::string showOf(const QByteArray& data)
{
    if (data.size() < 3)
        return "other";
    if (data.count('\0') == data.size())
        return "dark";
    const quint32 rgb = quint32(quint8(data[0])) << 16 | quint32(quint8(data[1])) << 8 | quint8(data[2]);
    for (int i = 0; i < 4; ++i)
        if ((itemColour(i) & 0xFFFFFFu) == rgb)
            return "item " + std::to_string(i);
    for (int k = 0; k < 4; ++k)
        if ((cellColour(k) & 0xFFFFFFu) == rgb)
            return "cell " + std::to_string(k);
    return "other";
}

// The frame sender on Art-Net and on sACN unicast to a loopback receiver of
// the test's own, in place of the rig's sender; the rig's sender (without
// sACN) is back when it goes.
struct BothProtocols
{
    BothProtocols(LoopbackSenderRig* rig, UdpSendThread* rigSender, Effectsform* panel)
        : rig(rig)
        , rigSender(rigSender)
        , panel(panel)
        , receiver(std::make_unique<net_test::LoopbackReceiver>("127.0.0.1", 0))
    {
        SacnDevice out;
        out.enabled = true;
        out.universe = 1;
        out.mode = 1;
        out.destination = QStringLiteral("127.0.0.1");
        rig->sacn.setDevices({out});
        rigSender->stopSendThread();
        UdpSendThread::Dependencies d = rig->deps;
        d.sacnPort = receiver->port();
        wire = std::make_unique<UdpSendThread>(d);
        panel->setFrameSender(wire.get());
    }
    ~BothProtocols()
    {
        wire->stopSendThread();
        panel->setFrameSender(rigSender);
        rig->sacn.setDevices({});
    }
    LoopbackSenderRig* rig;
    UdpSendThread* rigSender;
    Effectsform* panel;
    std::unique_ptr<net_test::LoopbackReceiver> receiver;
    std::unique_ptr<UdpSendThread> wire;
};

} // namespace

// One show handing over to the next, between the music timeline and the
// queue grid, as the user and the schedule do it (the timeline settling as
// in the program): on every stream (Art-Net and sACN) the old show's
// frames are followed by the new show's, never by a frame of zeros.
TEST_F(MusicOutput, AHandOverBetweenTheTimelineAndTheQueueSendsNoDarkFrame)
{
    BothProtocols both(senderRig.get(), sender.get(), panel.get());
    net_test::LoopbackReceiver* sacnReceiver = both.receiver.get();
    music->settleMs = 100; // as in the program

    CTabWidget table;
    table.resize(1500, 300);
    table.show();
    panel->setQueueTable(&table);
    // The inspector shows what the rig shows.
    effectSet inspectorView;
    panel->setInspector(&inspectorView);
    for (int k = 0; k < 2; ++k) {
        IQueueStack* cell = table.model()->ensureStack(k, QStringLiteral("cell"), QPixmap());
        ASSERT_TRUE(cell && cell->mapRender());
        ASSERT_TRUE(cell->mapRender()->AddRender(new FakeEffect(kQuickType, cellColour(k))));
    }
    openTrack({{4000, kQuickType, 1, true}, {4000, kQuickType, 1, true}});

    // Every packet of both streams, in order, by the show it carries.
    QList<std::string> artNet;
    QList<std::string> sacnStream;
    auto take = [&](int ms) {
        QElapsedTimer t;
        t.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            for (const auto& got : receiver->receive(0, 2)) {
                const QByteArray& b = got.data;
                if (itemOnWire(b, 2) == -2)
                    continue;
                artNet << showOf(b.mid(18, (quint8(b[16]) << 8) | quint8(b[17])));
            }
            for (const auto& got : sacnReceiver->receive(0, 2)) {
                const QByteArray& b = got.data;
                if (b.size() < 126)
                    continue;
                sacnStream << showOf(b.mid(126, ((quint8(b[123]) << 8) | quint8(b[124])) - 1));
            }
        } while (t.elapsed() < ms);
    };
    // Until both streams carry the show (three packets in a row).
    auto reaches = [&](const std::string& show) {
        QElapsedTimer t;
        t.start();
        auto endsWith = [&](const QList<std::string>& of) {
            return of.size() >= 3 && of[of.size() - 1] == show && of[of.size() - 2] == show && of[of.size() - 3] == show;
        };
        while (t.elapsed() < 5000 && !(endsWith(artNet) && endsWith(sacnStream)))
            take(10);
        return endsWith(artNet) && endsWith(sacnStream);
    };
    auto playCell = [&](int k) { table.setCurrentCell(0, k); };
    auto previewOn = [&] {
        if (!preview->isChecked())
            preview->click();
        ASSERT_TRUE(preview->isChecked());
    };

    const struct HandOver
    {
        const char* name;
        std::function<void()> from;
        std::string fromShow;
        std::function<void()> to;
        std::string toShow;
    } handOvers[] = {
        {"a cell, then the timeline", [&] { playCell(0); }, "cell 0", previewOn, "item 0"},
        {"the timeline, then a cell clicked", previewOn, "item 0", [&] { playCell(1); }, "cell 1"},
        {"the timeline, then the selected cell pressed", [&] {
             playCell(1);
             ASSERT_TRUE(reaches("cell 1"));
             previewOn();
         },
         "item 0",
         [&] {
             const QRect cell = table.visualItemRect(table.item(0, 1));
             QTest::mousePress(table.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
             QTest::mouseRelease(table.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
         },
         "cell 1"},
        {"the timeline, then the schedule's next row", previewOn, "item 0",
         [&] { ASSERT_TRUE(table.model()->playIndex(0, 0, false)); }, "cell 0"},
        {"the timeline, then the schedule's row of the selected cell", [&] {
             playCell(1);
             ASSERT_TRUE(reaches("cell 1"));
             previewOn();
         },
         "item 0", [&] { ASSERT_TRUE(table.model()->playIndex(1, 0, false)); }, "cell 1"},
        {"the timeline restarted", previewOn, "item 0", [&] { emit music->Restart(); }, "item 0"},
        {"the music at its end, starting again", previewOn, "item 0",
         [&] {
             // The player's own signals, as the end of the music gives them
             // (the music plays: the user has not stopped it).
             music->userStopped = false;
             music->MusicStateChanged(QMediaPlayer::StoppedState);
             take(120);
             music->MusicStateChanged(QMediaPlayer::PlayingState);
         },
         "item 0"},
        {"the music at its end, the pass's end heard before the music's",
         [&] {
             previewOn();
             // The music plays (not stopped by the user) and ends with the
             // last item; the last item is on show.
             music->playThread->hasMusic = true;
             music->userStopped = false;
             take(3500);
         },
         "item 1",
         [&] {
             QElapsedTimer t;
             t.start();
             while (!music->playThread->lastStart().ending && t.elapsed() < 10000)
                 take(10);
             ASSERT_TRUE(music->playThread->lastStart().ending) << "the pass did not end";
             take(150);
             music->MusicStateChanged(QMediaPlayer::StoppedState);
             take(120);
             music->MusicStateChanged(QMediaPlayer::PlayingState);
         },
         "item 0"},
    };
    for (const HandOver& h : handOvers) {
        SCOPED_TRACE(h.name);
        h.from();
        ASSERT_TRUE(reaches(h.fromShow));
        // The show before has its frames out; what comes from here on is
        // checked.
        artNet.clear();
        sacnStream.clear();
        h.to();
        ASSERT_TRUE(reaches(h.toShow)) << "the new show never reaches the wire";
        if (h.toShow.rfind("cell ", 0) == 0) {
            IQueueStack* cell = table.model()->stackAt(h.toShow.back() - '0');
            EXPECT_EQ(inspectorView.render(), cell ? cell->mapRender() : nullptr)
                << "the inspector shows another show than the rig's";
            EXPECT_FALSE(preview->isChecked()) << "the timeline stopped but its switch still reads on";
        }
        for (const auto* of : {&artNet, &sacnStream}) {
            const std::string protocol = of == &artNet ? "Art-Net" : "sACN";
            for (int i = 0; i < of->size(); ++i) {
                EXPECT_NE(of->at(i), "dark") << protocol << " packet " << i << " is a frame of zeros";
                EXPECT_TRUE(of->at(i) == h.fromShow || of->at(i) == h.toShow) << protocol << " packet " << i << ": "
                                                                             << of->at(i);
            }
        }
        // Back to no show between the cases.
        music->playThread->hasMusic = false;
        if (preview->isChecked())
            preview->click();
        table.stopPlayback();
        table.clearSelection();
        panel->setRender(nullptr);
        take(100);
    }
    panel->setQueueTable(nullptr);
    panel->setInspector(nullptr);
    senderRig->sacn.setDevices({});
    music->ClearAllTracks(false);
}

// The same edit, but the keyboard leaves the window before the switch and
// comes back after it: activation by another top-level window (the music
// window), a dialog closed, or a menu closed. Qt gives the focus back to the
// window's remembered field, or to the next one in the chain when that went
// out of sight; it must not land on a field of the item or layer shown now.
// Up, typed digits and Tab then change nothing of another item, and a click
// on a field of the one shown gets the keys.
TEST_F(MusicOutput, AnEditLeftForAnotherWindowChangesNoOtherItemWhenTheKeysComeBack)
{
    lumensdk::installWheelGuard();
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* inspector = new effectSet(&host);
    column->addWidget(inspector);
    host.resize(520, 900);
    panel->setInspector(inspector);
    host.show();
    const auto activate = [](QWidget* w) {
        QApplication::setActiveWindow(w);
        w->activateWindow();
        return QTest::qWaitForWindowActive(w);
    };
    ASSERT_TRUE(activate(&host));
    music->show();

    using Switch = ShowSwitch;
    enum class Away { OtherWindow, Dialog, Menu };
    const struct {
        const char* name;
        std::function<void(QWidget* host)> step;
    } inputs[] = {
        {"key Up", [](QWidget* host) {
             for (int k = 0; k < 3; ++k)
                 QTest::keyClick(host->windowHandle(), Qt::Key_Up);
         }},
        {"typed digits", [](QWidget* host) {
             QTest::keyClick(host->windowHandle(), Qt::Key_7);
             QTest::keyClick(host->windowHandle(), Qt::Key_2);
             QTest::keyClick(host->windowHandle(), Qt::Key_Return);
         }},
        {"Tab", [](QWidget* host) { QTest::keyClick(host->windowHandle(), Qt::Key_Tab); }},
    };
    const auto fields = fieldKinds();
    for (Switch how : {Switch::TimelineItemEnds, Switch::QueueCellSwitched, Switch::LayerPageSwitched}) {
        for (Away away : {Away::OtherWindow, Away::Dialog, Away::Menu}) {
            // Each kind of field once, with each way of going on in turn.
            for (int f = 0; f < fields.size(); ++f) {
                const FieldKind& kind = fields[f];
                const size_t way = size_t(f) % std::size(inputs);
                const auto& input = inputs[way];
                SCOPED_TRACE(std::string(how == Switch::TimelineItemEnds    ? "timeline item ends, "
                                         : how == Switch::QueueCellSwitched ? "queue cell switched, "
                                                                            : "layer page switched, ")
                             + (away == Away::OtherWindow ? "music window, " : away == Away::Dialog ? "dialog, " : "menu, ")
                             + kind.name + ", " + input.name);
                const int count = 3;
                SwitchingShows shows(how, count, panel.get());
                std::vector<int>& changes = shows.changes;
                QList<QPointer<QWidget>>& panels = shows.panels;
                const auto show = [&](int i) { return shows.show(i, panel.get(), music.get()); };
                ASSERT_TRUE(show(0));
                QWidget* field = kind.field(panels[0]);
                ASSERT_TRUE(field && field->isVisible());
                field->setFocus(Qt::MouseFocusReason);
                ASSERT_EQ(QApplication::focusWidget(), field->focusProxy() ? field->focusProxy() : field);
                QTest::keyClick(host.windowHandle(), Qt::Key_Up);
                pump(10);
                // (A slider of a slider-spin box tells its pair only when let go.)
                const int first = changes[0];

                for (int i = 1; i < count; ++i) {
                    // Away, the item or page switches, back.
                    QDialog dialog(&host);
                    QMenu menu(&host);
                    menu.addAction(QStringLiteral("Blend"));
                    switch (away) {
                    case Away::OtherWindow:
                        ASSERT_TRUE(activate(music.get()));
                        break;
                    case Away::Dialog: {
                        auto* value = new QSpinBox(&dialog);
                        value->setFocus();
                        dialog.open();
                        ASSERT_TRUE(activate(&dialog));
                        break;
                    }
                    case Away::Menu:
                        menu.popup(host.mapToGlobal(QPoint(10, 10)));
                        ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, 2000));
                        // The test platform activates the popup's window by a
                        // queued event; let it arrive while the menu is open, or
                        // it makes the closed menu the active window later.
                        pump(10);
                        break;
                    }
                    ASSERT_TRUE(show(i)) << "item " << i << " is not shown";
                    switch (away) {
                    case Away::OtherWindow:
                        ASSERT_TRUE(activate(&host));
                        break;
                    case Away::Dialog:
                        dialog.accept();
                        ASSERT_TRUE(activate(&host));
                        break;
                    case Away::Menu:
                        menu.hide();
                        pump(10);
                        // The window system gives the window back its activation.
                        if (!host.isActiveWindow()) {
                            ASSERT_TRUE(activate(&host));
                        }
                        break;
                    }
                    pump(10);
                    input.step(&host);
                    pump(10);
                }
                for (int i = 1; i < count; ++i)
                    EXPECT_EQ(changes[size_t(i)], 0) << "item " << i;
                if (QWidget* focus = QApplication::focusWidget()) {
                    for (int i = 1; i < count; ++i) {
                        // Tab is the user moving on into the panel shown.
                        if (way != 2) {
                            EXPECT_FALSE(panels[i] && panels[i]->isAncestorOf(focus)) << "item " << i;
                        }
                    }
                }
                // No field without the keys shows its text selected, as if
                // it still had them.
                for (int i = 0; i < count; ++i) {
                    if (!panels[i])
                        continue;
                    for (QLineEdit* edit : panels[i]->findChildren<QLineEdit*>())
                        EXPECT_FALSE(edit->hasSelectedText() && !edit->hasFocus())
                            << "item " << i << " keeps " << edit->selectedText().toStdString() << " selected";
                }
                // A click on a field of the one shown now gets the keys.
                QWidget* next = kind.field(panels[count - 1]);
                ASSERT_TRUE(next && next->isVisible());
                const int before = changes[size_t(count - 1)];
                next->setFocus(Qt::MouseFocusReason);
                pump(10);
                QTest::keyClick(host.windowHandle(), Qt::Key_Up);
                pump(10);
                if (first > 0) {
                    EXPECT_GT(changes[size_t(count - 1)], before) << "the clicked field took no key";
                }
                EXPECT_EQ(QApplication::focusWidget(), next->focusProxy() ? next->focusProxy() : next);
                for (int i = 0; i < count - 1; ++i)
                    EXPECT_EQ(changes[size_t(i)], i == 0 ? first : 0) << "item " << i;

                if (how == Switch::TimelineItemEnds) {
                    music->ApplyRenderState(1, 0, 0, count - 1);
                    music->ClearAllTracks(false);
                } else {
                    panel->setRender(nullptr);
                    inspector->setRender(nullptr);
                    shows.cells.clear();
                }
                pump(30);
            }
        }
    }
    music->hide();
    panel->setInspector(nullptr);
}

// The pixel map changed while the timeline's item is on show (the layout
// stops every stack while it rebuilds its patch): the item goes on at once.
// Delete All (or deleting the fixtures) leaves each stream one frame of
// zeros, then nothing; its Undo brings the item back on the wire with no
// frame of zeros before it, in the same item's time.
TEST_F(MusicOutput, ALayoutChangedWhileAnItemShowsGoesDarkOnceAndComesBack)
{
    BothProtocols both(senderRig.get(), sender.get(), panel.get());
    net_test::LoopbackReceiver* sacnReceiver = both.receiver.get();
    openTrack({{8000, kQuickType, 1, true}, {8000, kQuickType, 1, true}});

    QList<std::string> streams[2]; // Art-Net, sACN: the show of each packet
    auto take = [&](int ms) {
        QElapsedTimer t;
        t.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            for (const auto& got : receiver->receive(0, 2)) {
                const QByteArray& b = got.data;
                if (itemOnWire(b, 2) != -2)
                    streams[0] << showOf(b.mid(18, (quint8(b[16]) << 8) | quint8(b[17])));
            }
            for (const auto& got : sacnReceiver->receive(0, 2)) {
                const QByteArray& b = got.data;
                if (b.size() >= 126)
                    streams[1] << showOf(b.mid(126, ((quint8(b[123]) << 8) | quint8(b[124])) - 1));
            }
        } while (t.elapsed() < ms);
    };
    // Until both streams end with the show (or a dark frame and then quiet).
    auto until = [&](const std::string& show) {
        QElapsedTimer t;
        t.start();
        auto ends = [&](const QList<std::string>& of) { return !of.isEmpty() && of.last() == show; };
        while (t.elapsed() < 3000 && !(ends(streams[0]) && ends(streams[1])))
            take(10);
        take(show == "dark" ? 150 : 30);
        return ends(streams[0]) && ends(streams[1]);
    };
    auto darkFrames = [](const QList<std::string>& of) { return int(of.count("dark")); };

    preview->click();
    ASSERT_TRUE(until("item 0"));
    const struct Step
    {
        const char* name;
        std::function<void()> act;
        std::string shows; // what the wire ends with
        int darkFrames;    // on each stream
    } steps[] = {
        {"Delete All", [&] { rig->layout->deleteAllFixtures(); }, "dark", 1},
        {"Undo", [&] { rig->layout->on_pushButton_Revocation_clicked(); }, "item 0", 0},
        {"the fixture deleted", [&] {
             ASSERT_FALSE(rig->layout->itemsById.isEmpty());
             rig->layout->deleteSelectedItems(nullptr, rig->layout->itemsById.values());
         },
         "dark", 1},
        {"Undo again", [&] { rig->layout->on_pushButton_Revocation_clicked(); }, "item 0", 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        streams[0].clear();
        streams[1].clear();
        step.act();
        EXPECT_TRUE(until(step.shows)) << "the wire does not come to " << step.shows;
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k == 0 ? "Art-Net" : "sACN");
            EXPECT_EQ(darkFrames(streams[k]), step.darkFrames);
            if (!streams[k].isEmpty()) {
                EXPECT_EQ(streams[k].last(), step.shows);
            }
        }
    }
    EXPECT_EQ(shown, QList<int>{0}) << "all within the first item's time";
    preview->click();
    take(100);
    music->ClearAllTracks(false);
}
