// The preview benchmark dialog offscreen, with the confirmation answered by
// the test: its states, the log's order and colours, its texts in both
// languages, and a close that puts the user's layout back.

#include "BenchmarkTestSupport.h"
#include "DataRoot.h"
#include "PreviewBenchmarkDialog.h"
#include "ThemeManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace benchmark_test;
using engine_test::pumpUntil;

namespace {

PreviewBenchmarkLogRow row(bool passed, int side, double fps, const QString& text)
{
    PreviewBenchmarkLogRow r;
    r.passed = passed;
    r.cubeSide = side;
    r.pixelCount = side * side * side;
    r.fps = fps;
    r.text = text;
    return r;
}

struct State
{
    bool running;
    bool awaiting;
    const char* button;
    bool udpEnabled;
};

void expectState(PreviewBenchmarkDialog& d, const State& s)
{
    EXPECT_EQ(d.isRunningState(), s.running);
    EXPECT_EQ(d.isAwaitingConfirm(), s.awaiting);
    EXPECT_EQ(d.primaryButton()->text(), QString::fromUtf8(s.button));
    EXPECT_EQ(d.udpOption()->isEnabled(), s.udpEnabled);
}

TEST(PreviewBenchmarkDialog, StatesFollowTheAnswerAndTheRunnerThroughTheRestore)
{
    EnvScope maxSide("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_MAX_SIDE", "4");
    Rig rig(false);
    PreviewBenchmarkDialog dialog(rig.runner.get());
    QMessageBox::StandardButton answer = QMessageBox::No;
    int asked = 0;
    dialog.confirmAnswer = [&] {
        ++asked;
        return answer;
    };
    expectState(dialog, {false, false, "Start", true});
    EXPECT_EQ(dialog.summaryLabel()->text(), QStringLiteral("3D preview supports up to — pixels!"));
    EXPECT_TRUE(dialog.hintLabel()->text().contains(QStringLiteral("up to ~140,000 pixels")));
    EXPECT_EQ(dialog.logTable()->horizontalHeaderItem(1)->text(), QStringLiteral("Process"));
    EXPECT_EQ(dialog.objectName(), QStringLiteral("PreviewBenchmarkDialog"));
    EXPECT_EQ(dialog.minimumSize(), QSize(820, 520));

    // No: the log, the progress and the state stay as they are.
    dialog.logTable()->insertRow(0);
    dialog.progressBar()->setValue(7);
    dialog.primaryButton()->click();
    EXPECT_EQ(asked, 1);
    expectState(dialog, {false, false, "Start", true});
    EXPECT_EQ(dialog.logTable()->rowCount(), 1);
    EXPECT_EQ(dialog.progressBar()->value(), 7);
    EXPECT_FALSE(rig.runner->isRunning());

    // Yes without UDP: the run starts with the option as ticked.
    dialog.udpOption()->setChecked(false);
    answer = QMessageBox::Yes;
    dialog.primaryButton()->click();
    expectState(dialog, {true, false, "Stop", false});
    EXPECT_EQ(dialog.logTable()->rowCount(), 0);
    EXPECT_TRUE(rig.runner->isRunning());
    EXPECT_FALSE(g_previewBenchmarkUdpOutput().load());
    // A language change during the run turns the button at once.
    setUiLanguage(1);
    emit topLevel()->LanguageChange(1);
    EXPECT_EQ(dialog.primaryButton()->text(), QStringLiteral("停止"));
    setUiLanguage(2);
    emit topLevel()->LanguageChange(2);
    EXPECT_EQ(dialog.primaryButton()->text(), QStringLiteral("Stop"));

    ASSERT_TRUE(pumpUntil([&] { return !rig.runner->isRunning(); }, 30000));
    expectState(dialog, {false, true, "OK", false});
    EXPECT_TRUE(dialog.statusLabel()->text().isEmpty());
    EXPECT_EQ(dialog.logTable()->rowCount(), 1);
    EXPECT_EQ(dialog.progressBar()->maximum(), 1);
    EXPECT_EQ(dialog.progressBar()->value(), 1);
    EXPECT_EQ(dialog.summaryLabel()->text(), QStringLiteral("This PC's 3D preview supports up to 64 pixels!"));
    EXPECT_EQ(rig.map()->fixtureCount(), 64);

    dialog.primaryButton()->click();
    expectState(dialog, {false, false, "Start", true});
    EXPECT_EQ(rig.map()->fixtureCount(), 3);
    EXPECT_EQ(asked, 2);
}

TEST(PreviewBenchmarkDialog, StopDuringARunAndCloseRestores)
{
    EnvScope maxSide("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_MAX_SIDE", "8");
    Rig rig(false);
    PreviewBenchmarkDialog dialog(rig.runner.get());
    dialog.confirmAnswer = [] { return QMessageBox::Yes; };
    dialog.primaryButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return rig.runner->phase() == PreviewBenchmarkPhase::Sampling; }));
    dialog.primaryButton()->click(); // Stop
    expectState(dialog, {false, true, "OK", false});
    EXPECT_EQ(dialog.summaryLabel()->text(), QStringLiteral("Preview benchmark stopped."));

    // Closing restores through the runner; the dialog keeps its state.
    dialog.show();
    dialog.close();
    EXPECT_FALSE(rig.runner->isRestorePending());
    EXPECT_EQ(rig.map()->fixtureCount(), 3);
    expectState(dialog, {false, true, "OK", false});
    dialog.primaryButton()->click(); // nothing left to restore: back to idle
    expectState(dialog, {false, false, "Start", true});

    // A close during a run stops it and restores at once, by the window's
    // close and by Escape (which hides a dialog past its close event).
    struct Way
    {
        const char* name;
        std::function<void()> close;
    };
    const Way ways[] = {
        {"close", [&] { dialog.close(); }},
        {"Escape", [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        dialog.show();
        if (dialog.isAwaitingConfirm())
            dialog.primaryButton()->click();
        dialog.primaryButton()->click();
        ASSERT_TRUE(rig.runner->isRunning());
        way.close();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(rig.runner->isRunning());
        EXPECT_FALSE(rig.runner->isRestorePending());
        EXPECT_EQ(rig.map()->fixtureCount(), 3);
    }
}

// A refused start emits only finished: its reason must still reach the
// summary, in the language of the moment.
TEST(PreviewBenchmarkDialog, ARefusedStartShowsItsReason)
{
    EnvScope maxSide("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_MAX_SIDE", "4");
    const QString folder = lumensdk::dataRoot() + QStringLiteral("/LibraryGenerator/preview_benchmark_snapshot");
    struct Case
    {
        int language;
        const char* snapshotRefused;
        const char* restorePending;
    };
    const Case cases[] = {
        {2, "Benchmark init failed: could not save current layout and effects.",
            "Benchmark init failed: click OK first to restore your layout and effects."},
        {1, "基准测试初始化失败：无法保存当前布局与特效。", "基准测试初始化失败：请先点击「确认」恢复原有布局与特效。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Rig rig(false);
        setUiLanguage(c.language);
        const bool zh = c.language == 1;

        // The snapshot cannot be written: a file stands where its folder goes.
        QDir(folder).removeRecursively();
        QDir().mkpath(QFileInfo(folder).absolutePath());
        {
            QFile blocker(folder);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        {
            PreviewBenchmarkDialog dialog(rig.runner.get());
            dialog.confirmAnswer = [] { return QMessageBox::Yes; };
            dialog.primaryButton()->click();
            EXPECT_EQ(dialog.summaryLabel()->text(), QString::fromUtf8(c.snapshotRefused));
            expectState(dialog, {false, false, zh ? "启动" : "Start", true});
            EXPECT_EQ(rig.map()->fixtureCount(), 3);
        }
        ASSERT_TRUE(QFile::remove(folder));

        // A run ended by another driver left its restore pending: a start
        // from a fresh dialog is refused and the dialog offers the restore.
        rig.runner->start(false);
        ASSERT_TRUE(pumpUntil([&] { return !rig.runner->isRunning(); }, 30000));
        ASSERT_TRUE(rig.runner->isRestorePending());
        PreviewBenchmarkDialog dialog(rig.runner.get());
        dialog.confirmAnswer = [] { return QMessageBox::Yes; };
        dialog.primaryButton()->click();
        EXPECT_EQ(dialog.summaryLabel()->text(), QString::fromUtf8(c.restorePending));
        expectState(dialog, {false, true, zh ? "确认" : "OK", false});
        dialog.primaryButton()->click();
        EXPECT_FALSE(rig.runner->isRestorePending());
        EXPECT_EQ(rig.map()->fixtureCount(), 3);
    }
    setUiLanguage(2);
}

TEST(PreviewBenchmarkDialog, LogRowsNewestFirstWithTheirColoursInBothLanguages)
{
    for (int language : {2, 1}) {
        setUiLanguage(language);
        PreviewBenchmarkRunner runner(nullptr, nullptr, nullptr, nullptr, nullptr);
        PreviewBenchmarkDialog dialog(&runner);
        const bool zh = language == 1;
        EXPECT_EQ(dialog.windowTitle(), zh ? QStringLiteral("预览基准测试") : QStringLiteral("Preview Benchmark"));
        EXPECT_EQ(dialog.udpOption()->text(), zh ? QStringLiteral("包含 UDP 发包") : QStringLiteral("Include UDP output"));
        EXPECT_EQ(dialog.primaryButton()->text(), zh ? QStringLiteral("启动") : QStringLiteral("Start"));
        EXPECT_EQ(dialog.logTable()->horizontalHeaderItem(0)->text(), zh ? QStringLiteral("状态") : QStringLiteral("Status"));
        EXPECT_EQ(dialog.summaryLabel()->text(),
            zh ? QStringLiteral("3D 预览适用于最多 — 个像素！") : QStringLiteral("3D preview supports up to — pixels!"));
        EXPECT_TRUE(dialog.hintLabel()->text().contains(zh ? QStringLiteral("最高约 14 万像素") : QStringLiteral("~140,000")));

        emit runner.logRowAdded(row(true, 4, 61.2, QStringLiteral("4×4×4 · 64 px · 61.2 FPS")));
        emit runner.logRowAdded(row(false, 8, 12.5, QStringLiteral("8×8×8 · 512 px · 12.5 FPS (<30)")));
        QTableWidget* log = dialog.logTable();
        ASSERT_EQ(log->rowCount(), 2);
        EXPECT_EQ(log->item(0, 1)->text(), QStringLiteral("8×8×8 · 512 px · 12.5 FPS (<30)"));
        EXPECT_EQ(log->item(0, 1)->toolTip(), log->item(0, 1)->text());
        EXPECT_EQ(log->item(0, 0)->text(), zh ? QStringLiteral("● 失败") : QStringLiteral("● Fail"));
        EXPECT_EQ(log->item(0, 0)->foreground().color(), PreviewBenchmarkDialog::statusColour(false));
        EXPECT_EQ(log->item(1, 0)->text(), zh ? QStringLiteral("● 确定") : QStringLiteral("● OK"));
        EXPECT_EQ(log->item(1, 0)->foreground().color(), PreviewBenchmarkDialog::statusColour(true));
        // The marks read at 4.5 : 1 on the theme's backgrounds in every theme,
        // the rows already logged recoloured as the theme changes.
        const QString shown = ThemeManager::currentThemeId();
        for (const QString& theme : ThemeManager::themeIds()) {
            SCOPED_TRACE(theme.toStdString());
            ASSERT_TRUE(ThemeManager::applyTheme(theme, false));
            dialog.applyTheme();
            for (int r : {0, 1}) {
                const QColor mark = log->item(r, 0)->foreground().color();
                EXPECT_EQ(mark, PreviewBenchmarkDialog::statusColour(r == 1));
                for (const QString& back : {ThemeManager::windowBackgroundColor(), ThemeManager::panelBackgroundColor(),
                                            ThemeManager::elevatedPanelColor(), ThemeManager::hoverColor()})
                    EXPECT_GE(ThemeManager::contrastRatio(mark, QColor(back)), 4.5) << r << ' ' << back.toStdString();
            }
        }
        ThemeManager::applyTheme(shown, false);
        dialog.applyTheme();
        EXPECT_EQ(log->currentRow(), 0);
        EXPECT_TRUE(log->item(0, 1)->isSelected());

        // Progress: a total of 0 or less sets only the value.
        emit runner.progressChanged(1, 5);
        EXPECT_EQ(dialog.progressBar()->maximum(), 5);
        emit runner.progressChanged(3, 0);
        EXPECT_EQ(dialog.progressBar()->maximum(), 5);
        EXPECT_EQ(dialog.progressBar()->value(), 0);
        emit runner.currentStepChanged(4, 64, QStringLiteral("status text"));
        EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("status text"));
        emit runner.summaryChanged(QStringLiteral("summary text"));
        EXPECT_EQ(dialog.summaryLabel()->text(), QStringLiteral("summary text"));
    }
    setUiLanguage(2);

    // Without a runner the primary button does nothing.
    PreviewBenchmarkDialog lone(nullptr);
    int asked = 0;
    lone.confirmAnswer = [&asked] {
        ++asked;
        return QMessageBox::Yes;
    };
    lone.primaryButton()->click();
    EXPECT_EQ(asked, 0);
    expectState(lone, {false, false, "Start", true});
}

} // namespace
