// A project with a shader layer and a screen capture layer on a 64 x 32 map
// of fixtures: it plays, saves, opens again with both layers restored (the
// shader one through the program's hidden plug-in) and plays again.
#include "EffectLibraryTable.h"
#include "MainWindowTestSupport.h"
#include "CListWidget.h"
#include "EffectRegistry.h"
#include "Effectsform.h"
#include "IEffect.h"
#include "LampRecord.h"
#include "LibraryData.h"
#include "MainWindow.h"
#include "MapLayout.h"
#include "MapRender.h"
#include "PatchLock.h"
#include "PluginInterfaces.h"
#include "ShaderEffect.h"
#include "ShaderLibrary.h"
#include "TestEnv.h"
#include "TopLevel.h"
#include "XmlData.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace mainwindow_test;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 32;

QList<int> layerTypes(MapRender* stack)
{
    QList<int> types;
    for (int i = 0; i < stack->count(); ++i)
        types << stack->layerAt(i)->getRType();
    return types;
}

} // namespace

TEST(ShaderCaptureProject, SavesOpensAndPlays)
{
    qputenv("REVUDAZEDE_AUTOMATION_EFFECTS", "1"); // the capture layer shows the test picture
    ensureTopLevel();
    QStringList problems;
    effectRegistry().scanDirectory(QStringLiteral(EFFECTS_DIR), &problems);
    const effectlibraries::LibraryRow& captureRow = effectlibraries::library("screencapture");
    IEffectPlugin* capturePlugin = effectRegistry().pluginByLegacyRType(captureRow.rtype);
    ASSERT_NE(capturePlugin, nullptr) << problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(capturePlugin->id(), captureRow.id());
    EXPECT_EQ(capturePlugin->displayName(), QString::fromUtf8(captureRow.displayName));
    EXPECT_EQ(capturePlugin->category(), QLatin1String(captureRow.category));

    MainWindow window(quietOptions());
    silence(window);
    window.openInitialProject(QString());
    window.show();
    MapLayout* layout = g_mapLayout();
    ASSERT_TRUE(placePlainBlock(layout, kWidth, kHeight));

    // The shader list was filled from the seeded library.
    EXPECT_EQ(g_effectsform()->ShaderWidget->count(), 30);

    MapRender* stack = g_effectsform()->defaultRender();
    ASSERT_GE(stack->removeAllLayersSynchronously(true), 0);
    g_effectsform()->restoreDefaultRender();
    // What a double-click on the first shader entry does.
    IEffect* prototype = g_effectsform()->ShaderWidget->item(0)->data(Qt::UserRole).value<IEffect*>();
    ASSERT_NE(prototype, nullptr);
    prototype->setOpacity(128);
    ASSERT_TRUE(g_effectsform()->addEffectToLiveStack(prototype));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->count() == 1; }, 5000));
    ASSERT_EQ(layerTypes(stack), QList<int>{75});
    // A playing stack takes one change at a time: the add waits for the last.
    auto* capture = dynamic_cast<IEffect*>(capturePlugin->create());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->AddRender(capture); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->count() == 2; }, 5000));
    // Frames take longer on a loaded machine: wait for the picture, bounded.
    EXPECT_TRUE(QTest::qWaitFor([&] { return litFixtures(layout) > kWidth * kHeight / 2; }, 10000))
        << litFixtures(layout);

    const QString path = testing_env::tempRoot() + QStringLiteral("/shader_capture.lw");
    QString error;
    ASSERT_TRUE(window.saveProject(path, &error)) << error.toStdString();
    ASSERT_GE(stack->removeAllLayersSynchronously(true), 0);
    QStringList notices;
    ASSERT_TRUE(window.loadProject(path, &notices)) << notices.join(QLatin1Char('\n')).toStdString();

    MapRender* reopened = g_effectsform()->defaultRender();
    (void)QTest::qWaitFor(
        [&] {
            const QList<int> now = layerTypes(reopened);
            return now.contains(75) && now.contains(captureRow.rtype);
        },
        10000);
    const QList<int> types = layerTypes(reopened);
    EXPECT_TRUE(types.contains(75)) << types.size();
    EXPECT_TRUE(types.contains(captureRow.rtype));
    for (int i = 0; i < reopened->count(); ++i) {
        if (auto* s = dynamic_cast<ShaderEffect*>(reopened->layerAt(i))) {
            EXPECT_EQ(s->paramDefs().size(), 1);
            EXPECT_EQ(s->Opacity(), 128);
        }
    }
    // Plays again: blank the fixtures first, then let the stack run.
    g_effectsform()->restoreDefaultRender();
    EXPECT_TRUE(QTest::qWaitFor([&] { return litFixtures(layout) > kWidth * kHeight / 2; }, 10000))
        << litFixtures(layout);
    ASSERT_GE(reopened->removeAllLayersSynchronously(true), 0);
    window.close();
    effectsAppClosing() = false;
    qunsetenv("REVUDAZEDE_AUTOMATION_EFFECTS");
}
