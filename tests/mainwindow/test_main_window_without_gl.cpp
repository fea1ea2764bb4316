// A machine without OpenGL (the offscreen platform has none): a project with
// a shader layer and a Vududo Zev preset layer plays for five seconds. The
// log says once that OpenGL is missing and what falls back, instead of a
// line per repaint, per shader worker or per frame.
#include "MainWindowTestSupport.h"
#include "CListWidget.h"
#include "EffectRegistry.h"
#include "Effectsform.h"
#include "IEffect.h"
#include "MapRender.h"
#include "OpenGlAvailability.h"
#include "TestEnv.h"

#include <QLabel>
#include <QMutex>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace mainwindow_test;

namespace {

QMutex& linesMutex()
{
    static QMutex mutex;
    return mutex;
}

QStringList& lines()
{
    static QStringList list;
    return list;
}

QtMessageHandler& previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

// Every message of any thread, as the log file would get it.
void collect(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        QMutexLocker lock(&linesMutex());
        lines() << text;
    }
    if (previousHandler())
        previousHandler()(type, context, text);
}

QStringList openGlLines()
{
    static const QRegularExpression about(QStringLiteral("OpenGL|makeCurrent|GLX|EGL|\\[gl\\]"),
                                          QRegularExpression::CaseInsensitiveOption);
    QMutexLocker lock(&linesMutex());
    return lines().filter(about);
}

int layerCount(MapRender* stack)
{
    return stack ? stack->count() : 0;
}

} // namespace

TEST(MainWindowWithoutOpenGl, AShaderAndPresetProjectSaysSoOnceWhileItPlays)
{
    qputenv("REVUDAZEDE_AUTOMATION_EFFECTS", "1");
    previousHandler() = qInstallMessageHandler(collect);
    lumensdk::setOpenGlAvailabilityForTesting(-1); // this run probes for itself
    ensureTopLevel();
    QStringList problems;
    effectRegistry().scanDirectory(QStringLiteral(EFFECTS_DIR), &problems);

    MainWindow window(quietOptions());
    silence(window);
    window.openInitialProject(QString());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    if (lumensdk::openGlAvailable())
        GTEST_SKIP() << "this platform has OpenGL";
    // The preview's place says why it is empty.
    auto* notice = window.findChild<QLabel*>(QStringLiteral("previewGlNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains(QStringLiteral("OpenGL")));
    ASSERT_TRUE(placePlainBlock(g_mapLayout(), 32, 16));

    Effectsform* panel = g_effectsform();
    ASSERT_GT(panel->ShaderWidget->count(), 0);
    ASSERT_GT(panel->VodovaVoziroWidget->count(), 0) << problems.join(QLatin1Char('\n')).toStdString();
    MapRender* stack = panel->defaultRender();
    ASSERT_GE(stack->removeAllLayersSynchronously(true), 0);
    panel->restoreDefaultRender();
    ASSERT_TRUE(panel->addEffectToLiveStack(panel->ShaderWidget->item(0)->data(Qt::UserRole).value<IEffect*>()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return layerCount(stack) == 1; }, 5000));
    IEffect* preset = panel->VodovaVoziroWidget->item(0)->data(Qt::UserRole).value<IEffect*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->addEffectToLiveStack(preset); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return layerCount(stack) == 2; }, 5000));

    // As a project: saved, opened again, then played for five seconds.
    const QString path = testing_env::tempRoot() + QStringLiteral("/shader_preset.LW");
    QString error;
    ASSERT_TRUE(window.saveProject(path, &error)) << error.toStdString();
    QStringList notices;
    ASSERT_TRUE(window.loadProject(path, &notices)) << notices.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(layerCount(panel->defaultRender()), 2);
    QTest::qWait(5000);

    const QStringList said = openGlLines();
    EXPECT_LE(said.size(), 3) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(said.filter(QStringLiteral("[gl] OpenGL is unavailable")).size(), 1)
        << said.join(QLatin1Char('\n')).toStdString();

    ASSERT_GE(panel->defaultRender()->removeAllLayersSynchronously(true), 0);
    window.close();
    effectsAppClosing() = false;
    qInstallMessageHandler(previousHandler());
    qunsetenv("REVUDAZEDE_AUTOMATION_EFFECTS");
}
