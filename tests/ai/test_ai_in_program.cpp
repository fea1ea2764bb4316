// The running program's AI list on Xvfb: the default layer first, then one
// layer per library entry; a double-click plays the entry on the fixtures,
// and the project keeps the layer.
#include "EffectLibraryTable.h"
#include "MainWindowTestSupport.h"

#include "AiDynamicEffect.h"
#include "AiEffectDialog.h"
#include "AiLayoutDialog.h"
#include "AiEffectLibrary.h"
#include "CListWidget.h"
#include "EffectRegistry.h"
#include "Effectsform.h"
#include "TestEnv.h"
#include "MainWindow.h"
#include "MapLayout.h"
#include "MapRender.h"
#include "PatchLock.h"
#include "effectSet.h"

#include <QDir>
#include <QImage>
#include <QTest>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

using namespace mainwindow_test;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 32;

} // namespace

TEST(AiInProgram, ListHoldsTheDefaultLayerAndEachEntryAndPlaysIt)
{
    ensureTopLevel();
    QDir(QFileInfo(AiEffectLibrary::filePath()).absolutePath()).removeRecursively();
    AiEffectSpec crab = AiEffectSpec::defaultSpec();
    crab.title = QStringLiteral("Crab");
    crab.mode = 10;
    crab.maskId = QStringLiteral("crab");
    crab.setParamValue(QStringLiteral("count"), 4);
    ASSERT_TRUE(AiEffectLibrary::append(AiEffectLibrary::makeEntry(crab, QStringLiteral("crabs"), QString(), nullptr),
                                        nullptr));
    AiEffectSpec heart = AiEffectSpec::defaultSpec();
    heart.title = QStringLiteral("Heart");
    heart.mode = 6;
    ASSERT_TRUE(AiEffectLibrary::append(AiEffectLibrary::makeEntry(heart, QString(), QString(), nullptr), nullptr));

    MainWindow window(quietOptions());
    silence(window);
    window.openInitialProject(QString());
    window.show();
    MapLayout* layout = g_mapLayout();
    ASSERT_TRUE(placePlainBlock(layout, kWidth, kHeight));

    CListWidget* list = g_effectsform()->AiWidget;
    ASSERT_EQ(list->count(), 3);
    EXPECT_TRUE(list->item(0)->text() == QStringLiteral("AI Ripple") || list->item(0)->text() == QStringLiteral("AI 波纹"))
        << list->item(0)->text().toStdString();
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Crab"));
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("Heart"));

    // The default stack plays; the double-click adds to it.
    MapRender* stack = g_effectsform()->defaultRender();
    ASSERT_GE(stack->removeAllLayersSynchronously(true), 0);
    g_effectsform()->restoreDefaultRender();
    const int before = stack->layerCount();
    emit list->itemDoubleClicked(list->item(1));
    ASSERT_EQ(stack->layerCount(), before + 1);
    auto* layer = dynamic_cast<AiDynamicEffect*>(stack->layerAt(stack->layerCount() - 1));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->spec().maskId, QStringLiteral("crab"));
    int lit = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (lit = litFixtures(layout)) > 0; }, 10000));
    EXPECT_GT(lit, 0) << "the fixtures stayed dark";

    // Saved by the program and opened again: the layer comes back through
    // the aidynamic library with its description, prompt and model.
    QStringList problems;
    effectRegistry().scanDirectory(QStringLiteral(EFFECTS_DIR), &problems);
    ASSERT_NE(effectRegistry().pluginByLegacyRType(effectlibraries::library("aidynamic").rtype), nullptr) << problems.join(QLatin1Char('\n')).toStdString();
    const AiEffectSpec saved = layer->spec();
    const QString path = testing_env::tempRoot() + QStringLiteral("/ai_layer.lw");
    QString error;
    ASSERT_TRUE(window.saveProject(path, &error)) << error.toStdString();
    ASSERT_GE(stack->removeAllLayersSynchronously(true), 0);
    QStringList notices;
    ASSERT_TRUE(window.loadProject(path, &notices)) << notices.join(QLatin1Char('\n')).toStdString();
    MapRender* reopened = g_effectsform()->defaultRender();
    IEffect* back = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (int i = 0; i < reopened->count(); ++i) {
                if (reopened->layerAt(i) && reopened->layerAt(i)->getRType() == 35)
                    back = reopened->layerAt(i);
            }
            return back != nullptr;
        },
        10000);
    ASSERT_NE(back, nullptr);
    QString xml;
    {
        QXmlStreamWriter w(&xml);
        delete back->WriteSettingOut(&w);
    }
    QXmlStreamReader r(xml);
    QString json, prompt;
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement) {
            if (r.name() == QLatin1String("AiJson"))
                json = r.readElementText();
            else if (r.name() == QLatin1String("AiPrompt"))
                prompt = r.readElementText();
        }
    }
    EXPECT_EQ(json, saved.toJsonText(QJsonDocument::Compact));
    EXPECT_EQ(prompt, QStringLiteral("crabs"));
    ASSERT_GE(reopened->removeAllLayersSynchronously(true), 0);
    window.close();
    effectsAppClosing() = false;
}

TEST(AiInProgram, InspectorAndLayoutButtonsOpenTheDialogs)
{
    ensureTopLevel();
    MainWindow window(quietOptions());
    silence(window);
    window.openInitialProject(QString());
    window.show();

    ASSERT_NE(g_effectSet(), nullptr);
    ASSERT_NE(g_effectSet()->aiButton(), nullptr);
    g_effectSet()->aiButton()->click();
    auto* effectDialog = dynamic_cast<AiEffectDialog*>(g_effectSet()->aiEffectDialog());
    ASSERT_NE(effectDialog, nullptr);
    EXPECT_TRUE(effectDialog->isVisible());
    effectDialog->reject();
    g_effectSet()->aiButton()->click();
    EXPECT_EQ(g_effectSet()->aiEffectDialog(), effectDialog) << "one dialog, shown again";

    MapLayout* layout = g_mapLayout();
    ASSERT_NE(layout, nullptr);
    ASSERT_NE(layout->aiLayoutButton, nullptr);
    layout->aiLayoutButton->click();
    auto* layoutDialog = layout->findChild<AiLayoutDialog*>();
    ASSERT_NE(layoutDialog, nullptr);
    EXPECT_TRUE(layoutDialog->isVisible());
    layoutDialog->reject();
    (void)QTest::qWaitFor([&] { return layout->findChild<AiLayoutDialog*>() == nullptr; }, 5000);
    EXPECT_EQ(layout->findChild<AiLayoutDialog*>(), nullptr) << "closing the layout dialog deletes it";

    window.close();
    effectsAppClosing() = false;
}
