// The settings panel base, the map-dialog links of an effect, and the rule
// that no panel or dialog handler reaches an effect after it is freed.
#include "EffectTestSupport.h"
#include "IEffect.h"
#include "LanguageNotifier.h"
#include "PluginInterfaces.h"

#if __has_include("CSliderSpinbox.h")
#include "CSliderSpinbox.h"
#endif

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>
#include <functional>
#include <vector>

using effect_test::LayerBuffer;

namespace {

void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

struct LanguageGuard
{
    int saved = lumensdk::appLanguage();
    ~LanguageGuard() { lumensdk::appLanguage() = saved; }
};

std::vector<IEffect*> g_opened;
void recordOpen(IEffect* e)
{
    g_opened.push_back(e);
}

struct OpenerGuard
{
    OpenerGuard()
    {
        g_opened.clear();
        IEffect::setMapDialogOpener(&recordOpen);
    }
    ~OpenerGuard()
    {
        IEffect::setMapDialogOpener(nullptr);
        IEffect::setMapFormStyleSheetProvider(nullptr);
        g_opened.clear();
    }
};

// A pixel effect whose panel adds two rows of its own below the base's.
class TwoRowEffect : public IRender
{
public:
    void designerUi() override
    {
        IRender::designerUi();
        panelLayout->addWidget(new QLabel(QStringLiteral("row 1"), settingsPanel));
        panelLayout->addWidget(new QLabel(QStringLiteral("row 2"), settingsPanel));
    }
};

class FakeHost : public QWidget, public IMapPreviewHost
{
public:
    int layerCount() const override { return 0; }
    IEffect* layerAt(int) const override { return nullptr; }
    bool RendFrame() override { return true; }
};

QString sheetForTest()
{
    return QStringLiteral("QDialog#MapForm { color: red; }");
}

} // namespace

TEST(EffectPanel, NothingExistsBeforeDesignerUi)
{
    IRender e;
    EXPECT_EQ(e.TabWidgetUI(), nullptr);
    EXPECT_EQ(e.MapButton(), nullptr);
    EXPECT_EQ(e.panelLayout, nullptr);
}

TEST(EffectPanel, BaseBuildsTheNamedPanelWithAHiddenMapRow)
{
    LanguageGuard lang;
    const struct { int language; const char* text; } cases[] = {{1, "地图"}, {2, "Map"}, {0, "Map"}};
    for (const auto& c : cases) {
        lumensdk::appLanguage() = c.language;
        TwoRowEffect e;
        e.designerUi();
        QWidget* panel = e.TabWidgetUI();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->parent(), nullptr);
        EXPECT_EQ(panel->objectName(), QStringLiteral("widgetMainEffect"));
        EXPECT_EQ(panel->minimumSize(), QSize(260, 0));
        EXPECT_EQ(panel->maximumSize(), QSize(352, 9999));
        EXPECT_EQ(panel->layout(), e.panelLayout);
        EXPECT_EQ(e.panelLayout->spacing(), 1);
        EXPECT_EQ(e.panelLayout->contentsMargins(), QMargins(1, 1, 1, 1));

        ASSERT_EQ(e.panelLayout->count(), 3);
        QWidget* mapRow = e.panelLayout->itemAt(0)->widget();
        ASSERT_NE(mapRow, nullptr);
        EXPECT_EQ(mapRow->objectName(), QStringLiteral("widgetOpc"));
        EXPECT_TRUE(mapRow->isHidden());
        EXPECT_EQ(static_cast<QHBoxLayout*>(mapRow->layout())->spacing(), 3);
        EXPECT_EQ(qobject_cast<QLabel*>(e.panelLayout->itemAt(1)->widget())->text(), QStringLiteral("row 1"));
        EXPECT_EQ(qobject_cast<QLabel*>(e.panelLayout->itemAt(2)->widget())->text(), QStringLiteral("row 2"));

        QPushButton* button = e.MapButton();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->parentWidget(), mapRow);
        EXPECT_TRUE(button->isHidden());
        EXPECT_EQ(button->text(), QString::fromUtf8(c.text)) << c.language;
        EXPECT_EQ(button->font().pointSize(), 8);
        EXPECT_TRUE(e.panelFont.kerning());
        EXPECT_EQ(e.panelFont.pointSize(), 8);

        panel->resize(2000, 40);
        EXPECT_EQ(panel->width(), 352);
        panel->resize(10, 40);
        EXPECT_EQ(panel->width(), 260);
    }
}

TEST(EffectPanel, DestroyingThePanelClearsTheWidgetMembers)
{
    IRender e;
    e.designerUi();
    delete e.TabWidgetUI();
    EXPECT_EQ(e.TabWidgetUI(), nullptr);
    EXPECT_EQ(e.MapButton(), nullptr);
    EXPECT_EQ(e.opacityControl, nullptr);
    EXPECT_EQ(e.panelLayout, nullptr);
    e.setOpacity(12);
    EXPECT_EQ(e.Opacity(), 12);
}

#if __has_include("CSliderSpinbox.h")
TEST(EffectPanel, SettersMirrorIntoTheSliders)
{
    IRender e;
    LayerBuffer buf(40, 20, 0);  // a depth of 0 counts as 1 for the conversion
    buf.bindTo(e);
    e.designerUi();
    auto* alpha = new CSliderSpinbox(CSliderSpinbox::IntSpin, e.TabWidgetUI());
    e.opacityControl = alpha;
    QSignalSpy alphaChanged(alpha, &CSliderSpinbox::CSliderSpinboxChanged);
    e.setOpacity(99);
    EXPECT_EQ(alpha->val(), 99.0);
    EXPECT_EQ(alphaChanged.count(), 1) << "the opacity mirror notifies like a user edit";

    CSliderSpinbox pos[3] = {CSliderSpinbox(CSliderSpinbox::IntSpin), CSliderSpinbox(CSliderSpinbox::IntSpin),
                             CSliderSpinbox(CSliderSpinbox::IntSpin)};
    QSignalSpy posChanged(&pos[0], &CSliderSpinbox::CSliderSpinboxChanged);
    for (int i = 0; i < 3; ++i)
        e.mapPosSlider[i] = &pos[i];
    const struct { int unit; int x, y, z; double sx, sy, sz; } cases[] = {
        {0, 20, -5, 2, 50.0, -25.0, 200.0},  // percent of 40 × 20 × (1)
        {1, 20, -5, 2, 20.0, -5.0, 2.0},     // pixels as given
    };
    for (const auto& c : cases) {
        {
            auto lock = e.lockSettings();
            e.MapUnitMode = c.unit;
        }
        e.setPosition(c.x, c.y, c.z);
        EXPECT_DOUBLE_EQ(pos[0].val(), c.sx) << c.unit;
        EXPECT_DOUBLE_EQ(pos[1].val(), c.sy) << c.unit;
        EXPECT_DOUBLE_EQ(pos[2].val(), c.sz) << c.unit;
    }
    EXPECT_EQ(posChanged.count(), 0) << "position sliders are set with their signals blocked";
    EXPECT_FALSE(pos[0].signalsBlocked());

    e.detachMapPreviewUi();
    e.setPosition(1, 1, 1);
    EXPECT_DOUBLE_EQ(pos[0].val(), 20.0) << "no slider is touched after the dialog is gone";
}
#endif

TEST(EffectPanel, AReplacedPanelDoesNotClearItsSuccessor)
{
    IRender e;
    e.designerUi();
    QWidget* first = e.TabWidgetUI();
    e.designerUi();
    QWidget* second = e.TabWidgetUI();
    ASSERT_NE(first, second);
    delete first;
    EXPECT_EQ(e.TabWidgetUI(), second);
    EXPECT_NE(e.MapButton(), nullptr);
}

TEST(EffectPanel, ClickingTheHiddenMapButtonOpensTheMapDialog)
{
    OpenerGuard hooks;
    IRender e;
    e.designerUi();
    ASSERT_TRUE(e.MapButton()->isHidden());
    e.MapButton()->click();
    e.MapButton()->click();
    EXPECT_EQ(g_opened, (std::vector<IEffect*>{&e, &e}));

    IEffect::setMapDialogOpener(nullptr);
    e.MapButton()->click();  // nobody to open a dialog: nothing happens
    EXPECT_EQ(g_opened.size(), 2u);
}

TEST(EffectMapLinks, ThemeStylesReachOnlyAnExistingDialog)
{
    OpenerGuard hooks;
    IEffect::setMapFormStyleSheetProvider(&sheetForTest);
    IRender e;
    e.ApplyMapFormThemeStyles();  // no dialog: nothing to do

    auto* dialog = new QDialog;
    e.adoptMapDialog(dialog);
    e.ApplyMapFormThemeStyles();
    EXPECT_EQ(dialog->styleSheet(), sheetForTest());
    delete dialog;
    EXPECT_EQ(e.mapDialog, nullptr);
}

TEST(EffectMapLinks, PreviewHostIsGuardedAndSeenThroughItsInterface)
{
    IRender e;
    auto* host = new FakeHost;
    e.setMapPreviewRender(host);
    EXPECT_EQ(e.previewHost.data(), host);
    EXPECT_EQ(e.previewHostInterface, static_cast<IMapPreviewHost*>(host));

    QObject plain;
    e.setMapPreviewRender(&plain);
    EXPECT_EQ(e.previewHost.data(), &plain);
    EXPECT_EQ(e.previewHostInterface, nullptr);

    e.setMapPreviewRender(host);
    delete host;
    EXPECT_TRUE(e.previewHost.isNull());

    e.setMapPreviewRender(nullptr);
    EXPECT_EQ(e.previewHostInterface, nullptr);
}

TEST(EffectMapLinks, DetachDeletesTheDialogLaterAndResetsTheLinks)
{
    IRender e;
    FakeHost host;
    QPointer<QDialog> dialog = new QDialog;
    e.adoptMapDialog(dialog);
    e.setMapPreviewRender(&host);
    int refreshes = 0;
    e.stackChangeConnection = QObject::connect(&host, &QObject::objectNameChanged, dialog, [&] { ++refreshes; });
    e.tabChangeConnection = QObject::connect(&host, &QWidget::windowTitleChanged, dialog, [&] { ++refreshes; });

    e.detachMapPreviewUi();
    EXPECT_EQ(e.mapDialog, nullptr);
    EXPECT_FALSE(dialog.isNull()) << "deleted on the next event-loop pass, not inside the call";
    EXPECT_TRUE(e.previewHost.isNull());
    EXPECT_EQ(e.previewHostInterface, nullptr);
    EXPECT_FALSE(bool(e.stackChangeConnection));
    host.setObjectName(QStringLiteral("changed"));
    host.setWindowTitle(QStringLiteral("changed"));
    EXPECT_EQ(refreshes, 0);

    flushDeferredDeletes();
    EXPECT_TRUE(dialog.isNull());
    e.detachMapPreviewUi();  // nothing left: only resets
}

TEST(EffectMapLinks, AnOldDialogDyingLateLeavesTheNewDialogInPlace)
{
    IRender e;
    QPointer<QDialog> oldDialog = new QDialog;
    e.adoptMapDialog(oldDialog);
    e.detachMapPreviewUi();

    auto* newDialog = new QDialog;  // built by the next click, same event-loop pass
    e.adoptMapDialog(newDialog);
    FakeHost host;
    e.setMapPreviewRender(&host);
    flushDeferredDeletes();
    ASSERT_TRUE(oldDialog.isNull());
    EXPECT_EQ(e.mapDialog, newDialog);
    EXPECT_EQ(e.previewHost.data(), &host);

    delete newDialog;  // the current dialog's own clean-up still runs
    EXPECT_EQ(e.mapDialog, nullptr);
    EXPECT_TRUE(e.previewHost.isNull());
}

// ---------------------------------------------------------------------------
// Freed effects: handlers of widgets that outlive their effect must not touch
// it. The effects below live in pages of their own that become inaccessible
// when the effect is deleted, so any late read or write ends the test at once
// in any build.

namespace {

struct Graveyard
{
    struct Grave
    {
        void* p;
        size_t n;
    };
    static std::vector<Grave>& graves()
    {
        static std::vector<Grave> g;
        return g;
    }
    static size_t pages(size_t n)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        return (n + page - 1) / page * page;
    }
    static void* allocate(size_t n)
    {
        void* p = mmap(nullptr, pages(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            std::abort();
        return p;
    }
    static void bury(void* p, size_t n)
    {
        mprotect(p, pages(n), PROT_NONE);
        graves().push_back({p, n});
    }
    static void release()
    {
        for (const Grave& g : graves())
            munmap(g.p, pages(g.n));
        graves().clear();
    }
};

template <class Base>
class Buried : public Base
{
public:
    static void* operator new(size_t n) { return Graveyard::allocate(n); }
    static void operator delete(void* p, size_t n) { Graveyard::bury(p, n); }
};

using BuriedRender = Buried<IRender>;
using BuriedVideo = Buried<effect_test::TestVideoEffect>;

struct Scenario
{
    const char* what;
    std::function<IEffect*()> make;
    bool appClosing;
};

} // namespace

TEST(EffectLifetime, WidgetsThatOutliveTheirEffectNeverWriteIntoIt)
{
    OpenerGuard hooks;
    const Scenario scenarios[] = {
        {"pixel effect", [] { return new BuriedRender; }, false},
        {"pixel effect at application exit", [] { return new BuriedRender; }, true},
        {"video effect", [] { return new BuriedVideo; }, false},
    };
    for (const Scenario& s : scenarios) {
        FakeHost host;
        QObject languageSource;
        IEffect* e = s.make();
        e->designerUi();
        QPointer<QWidget> panel = e->TabWidgetUI();
        QPointer<QPushButton> button = e->MapButton();
        QPointer<QDialog> dialog = new QDialog;
        e->adoptMapDialog(dialog);
        e->setMapPreviewRender(&host);
        auto* relay = new QObject(dialog);
        e->stackChangeConnection =
            QObject::connect(&host, &QObject::objectNameChanged, relay, [e] { ++e->spareInt; });
        e->languageConnection =
            QObject::connect(&languageSource, &QObject::objectNameChanged, panel, [e] { ++e->spareInt; });

        effectsAppClosing() = s.appClosing;
        delete e;
        effectsAppClosing() = false;

        // Everything the freed effect was linked to fires or dies now.
        if (button)
            button->click();
        host.setObjectName(QStringLiteral("stack changed"));
        languageSource.setObjectName(QStringLiteral("language changed"));
        flushDeferredDeletes();
        delete panel.data();
        delete dialog.data();

        EXPECT_TRUE(g_opened.empty()) << s.what << ": the map button opened a dialog for a freed effect";
        Graveyard::release();
        g_opened.clear();
    }
}

TEST(EffectLifetime, DeletingAnEffectWithLiveDialogAndPanelIsClean)
{
    // Plain heap objects: AddressSanitizer reports any late access.
    for (bool video : {false, true}) {
        IEffect* e = video ? static_cast<IEffect*>(new effect_test::TestVideoEffect) : new IRender;
        e->designerUi();
        QPointer<QWidget> panel = e->TabWidgetUI();
        QPointer<QDialog> dialog = new QDialog;
        e->adoptMapDialog(dialog);
        delete e;
        delete panel.data();
        delete dialog.data();
        flushDeferredDeletes();
        EXPECT_TRUE(panel.isNull());
        EXPECT_TRUE(dialog.isNull());
    }
}
