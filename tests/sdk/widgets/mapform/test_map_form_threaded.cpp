// Render tasks read an effect's common settings on a worker thread while the
// user works the map-settings dialog on the GUI thread. Every write of the
// dialog goes through the effect's settings lock, so the sanitizer build with
// thread checking sees no race.
#include "MapFormTestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace mapform_test;

TEST(MapFormThreaded, RenderTasksReadWhileTheDialogWrites)
{
    lumensdk::LanguageNotifier::instance()->setLanguage(0);
    const int x = 16, y = 8;
    std::vector<int> words(size_t(2 * x * y), 0);
    std::vector<int*> rows(y);
    for (int r = 0; r < y; ++r) {
        rows[r] = &words[size_t(r) * 2 * x];
        for (int c = 0; c < x; ++c)
            rows[r][x + c] = 1;  // every cell has a lamp
    }
    int** plane = rows.data();

    FakeLayerStack stack;
    PanelEffect other;
    other.setTmpShape(nullptr, x, y, 1);
    PanelEffect effect;
    effect.setTmpShape(&plane, x, y, 1);
    stack.hold(&other);
    stack.hold(&effect);
    effect.MapButton()->click();
    settle();
    QDialog* dialog = effect.mapDialog;
    ASSERT_NE(dialog, nullptr);
    MapPreviewWidget* preview = previewOf(dialog);
    QComboBox* placement = boxesOf(groupTitled(dialog, QStringLiteral("Mapping"))).at(0);
    QComboBox* region = boxesOf(groupTitled(dialog, QStringLiteral("Flat"))).at(0);
    QComboBox* aa = boxesOf(groupTitled(dialog, QStringLiteral("Rotation"))).at(3);

    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread render([&] {
        while (!stop.load()) {
            if (effect.RenderFrame())
                effect.applyCommonPostProcess();
            ++frames;
        }
    });

    for (int round = 0; round < 4; ++round) {
        typeInto(slider(dialog, "mapOffsetXSlider"), QString::number(10 * round - 15));
        typeInto(slider(dialog, "mapSizeYSlider"), QString::number(40 + round));
        typeInto(slider(dialog, "mapTileCountSlider"), QString::number(round + 1));
        typeInto(slider(dialog, "mapTileOffsetXSlider"), QString::number(round));
        typeInto(slidersOf(groupTitled(dialog, QStringLiteral("Rotation"))).at(2), QString::number(30 * round));
        pickItem(placement, round + 1);
        pickItem(region, 5 - round);
        pickItem(aa, round % 3);
        clickButton(dialog, round % 2 ? QStringLiteral("%") : QStringLiteral("Pixel"));
        const QPoint centre = toPixel(preview, 0.5, 0.5);
        pressAt(preview, centre);
        dragTo(preview, centre + QPoint(7 * round, 3));
        releaseAt(preview, centre + QPoint(7 * round, 3));
        clickButton(dialog, QStringLiteral("Defaults"));
    }

    stop = true;
    render.join();
    EXPECT_GT(frames.load(), 0);
    EXPECT_EQ(effect.commonFxSettings().MapTileCount, 1);
}

} // namespace
