// Opening, re-opening, detaching and freeing: the dialog is built once per
// effect, shown again with fresh values, follows positions set elsewhere, and
// once detached or orphaned never writes into an effect again.
#include "MapFormTestSupport.h"

#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace {

using namespace mapform_test;

TEST_F(MapFormTest, FirstClickBuildsTheDialogAndLaterClicksReuseIt)
{
    {
        IEffect::SettingsLock lock = effect->lockSettings();
        effect->MapRotation[2] = 30;
    }
    QDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->objectName(), QStringLiteral("MapForm"));
    EXPECT_GE(dialog->minimumWidth(), 980);
    EXPECT_EQ(dialog->parent(), nullptr);
    EXPECT_EQ(effect->mapPosSlider[0], slider(dialog, "mapOffsetXSlider"));
    EXPECT_EQ(effect->mapPosSlider[2], slider(dialog, "mapOffsetZSlider"));
    EXPECT_DOUBLE_EQ(slidersOf(groupTitled(dialog, QStringLiteral("Rotation"))).at(2)->val(), 30.0);
    EXPECT_EQ(effect->previewHost.data(), stack.get());

    effect->MapButton()->click();
    EXPECT_EQ(effect->mapDialog, dialog);
    EXPECT_EQ(QApplication::topLevelWidgets().count(dialog), 1);
}

TEST_F(MapFormTest, ClosingHidesAndTheNextOpeningReloadsTheValues)
{
    QDialog* dialog = open();
    QToolButton* titleClose = dialog->findChild<QToolButton*>(QStringLiteral("childTitleButtonClose"));
    ASSERT_NE(titleClose, nullptr);
    QTest::mouseClick(titleClose, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());

    {
        IEffect::SettingsLock lock = effect->lockSettings();
        effect->MapTileCount = 5;
        effect->MapSize[1] = 50;
    }
    effect->MapButton()->click();
    EXPECT_EQ(effect->mapDialog, dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_DOUBLE_EQ(slider(dialog, "mapTileCountSlider")->val(), 5.0);
    EXPECT_EQ(spinOf(slider(dialog, "mapOffsetYSlider"))->maximum(), 125);
}

TEST_F(MapFormTest, PositionsSetElsewhereShowInTheOpenDialogWithoutStoringAgain)
{
    QDialog* dialog = open();
    clearFlag();
    effect->setPosition(10, 5, 0);
    EXPECT_DOUBLE_EQ(slider(dialog, "mapOffsetXSlider")->val(), 25.0);
    EXPECT_DOUBLE_EQ(slider(dialog, "mapOffsetYSlider")->val(), 25.0);

    clickButton(dialog, QStringLiteral("Pixel"));
    effect->setPosition(-3, 4, 0);
    EXPECT_DOUBLE_EQ(slider(dialog, "mapOffsetXSlider")->val(), -3.0);
    EXPECT_DOUBLE_EQ(slider(dialog, "mapOffsetYSlider")->val(), 4.0);
    EXPECT_FALSE(clearFlagSet()) << "mirroring a position runs no handler";
}

TEST_F(MapFormTest, DetachedDialogGoesOnTheNextPassAndAFreshOneIsBuilt)
{
    QPointer<QDialog> old = open();
    effect->detachMapPreviewUi();
    EXPECT_EQ(effect->mapDialog, nullptr);
    EXPECT_EQ(effect->mapPosSlider[0], nullptr);
    EXPECT_TRUE(effect->previewHost.isNull());
    EXPECT_FALSE(bool(effect->stackChangeConnection));
    EXPECT_FALSE(old.isNull()) << "deleted later, not inside the call";

    // The detached dialog's controls edit nothing any more.
    typeInto(slider(old, "mapOffsetXSlider"), QStringLiteral("50"));
    clickButton(old, QStringLiteral("Pixel"));
    EXPECT_EQ(effect->mapPos, QVector3D(0, 0, 0));
    EXPECT_EQ(effect->MapUnitMode, 0);

    flushDeferredDeletes();
    EXPECT_TRUE(old.isNull());

    effect->setPosition(5, 0, 0);
    EXPECT_FLOAT_EQ(effect->mapPos.x(), 5.f);

    QDialog* fresh = open();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->isVisible());
    EXPECT_DOUBLE_EQ(slider(fresh, "mapOffsetXSlider")->val(), 12.5);
    addLayer();
    emit stack->layerStackChanged();
    EXPECT_EQ(previewOf(fresh)->rects().size(), 2) << "the fresh dialog follows the stack";
}

TEST_F(MapFormTest, ContextMenuOfTheMapButtonOpensTheDialog)
{
    QDialog* dialog = open();
    clickButton(dialog, QStringLiteral("Close"));
    QPushButton* mapButton = effect->MapButton();
    ASSERT_EQ(mapButton->contextMenuPolicy(), Qt::CustomContextMenu);
    emit mapButton->customContextMenuRequested(QPoint(2, 2));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Edit..."));
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
}

// A video layer whose panel comes from the effect base directly.
class PanelVideoEffect : public IVRender
{
public:
    PanelVideoEffect() { IEffect::designerUi(); }
    void StopPause(int) override {}
    void StartContinue(int) override {}
    bool isActive() override { return false; }
    IEffect* cloneNewObj() override { return nullptr; }
    QPixmap coverPixmap() override { return QPixmap(); }
    QString effectTitle() override { return QStringLiteral("video"); }
    void SetRPlayTime(int) override {}
    int RPlayTime() override { return 0; }
    QWidget* TabWidgetUI() override { return settingsPanel; }
    void setVideoPath(const QString&) override {}
    void ActiveLoadFile(const QString&) override {}
};

// The effect is freed while its dialog is on screen, with or without being
// detached first; until the dialog's deferred deletion the user and the
// stack keep poking at it. Nothing may reach the freed effect (the
// sanitizer build turns any such access into a failure).
struct FreedCase
{
    const char* what;
    bool video;
    bool detachFirst;
};

class MapFormFreedEffectTest : public ::testing::TestWithParam<FreedCase>
{
};

TEST_P(MapFormFreedEffectTest, OrphanedDialogReachesNothing)
{
    const FreedCase& c = GetParam();
    lumensdk::LanguageNotifier::instance()->setLanguage(0);
    FakeLayerStack stack;
    IEffect* effect = c.video ? static_cast<IEffect*>(new PanelVideoEffect) : new PanelEffect;
    effect->setTmpShape(nullptr, 40, 20, 1);
    PanelEffect neighbour;
    neighbour.setTmpShape(nullptr, 40, 20, 1);
    stack.hold(&neighbour);
    stack.hold(effect);
    effect->MapButton()->click();
    settle();

    QPointer<QDialog> dialog = effect->mapDialog;
    ASSERT_FALSE(dialog.isNull());
    QPointer<QPushButton> mapButton = effect->MapButton();
    MapPreviewWidget* preview = previewOf(dialog);
    CSliderSpinbox* pos = slider(dialog, "mapOffsetXSlider");
    CSliderSpinbox* tileCount = slider(dialog, "mapTileCountSlider");
    QComboBox* placement = boxesOf(groupTitled(dialog, QStringLiteral("Mapping"))).at(0);

    // The stack lets go of the layer, then frees it.
    stack.layers.removeOne(effect);
    if (c.detachFirst)
        effect->detachMapPreviewUi();
    delete effect;

    typeInto(pos, QStringLiteral("30"));
    typeInto(tileCount, QStringLiteral("4"));
    pickItem(placement, 2);
    clickButton(dialog, QStringLiteral("Defaults"));
    clickButton(dialog, QStringLiteral("Pixel"));
    clickButton(dialog, QStringLiteral("[]"));
    const QPoint centre = toPixel(preview, 0.5, 0.5);
    pressAt(preview, centre);
    dragTo(preview, centre + QPoint(25, 5));
    releaseAt(preview, centre + QPoint(25, 5));
    emit stack.layerStackChanged();
    emit stack.currentChanged(0);
    lumensdk::LanguageNotifier::instance()->setLanguage(1);
    lumensdk::LanguageNotifier::instance()->setLanguage(0);
    if (mapButton) {
        mapButton->click();
        emit mapButton->customContextMenuRequested(QPoint(1, 1));
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }

    EXPECT_EQ(stack.renders, 0);
    EXPECT_EQ(neighbour.mapPos, QVector3D(0, 0, 0));
    flushDeferredDeletes();
    EXPECT_TRUE(dialog.isNull());
    if (!c.video) {
        EXPECT_TRUE(mapButton.isNull()) << "a pixel effect's orphaned panel goes too";
    }
}

INSTANTIATE_TEST_SUITE_P(Lifetime, MapFormFreedEffectTest,
                         ::testing::Values(FreedCase{"pixel_detached", false, true},
                                           FreedCase{"pixel_freed_while_shown", false, false},
                                           FreedCase{"video_detached", true, true},
                                           FreedCase{"video_freed_while_shown", true, false}),
                         [](const ::testing::TestParamInfo<FreedCase>& info) { return std::string(info.param.what); });

} // namespace
