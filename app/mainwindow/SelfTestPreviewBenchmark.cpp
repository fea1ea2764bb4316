// The bounded wait on the preview benchmark that the self-test runs share,
// the full benchmark switch, and the device preview benchmark run: find a
// controller, enable it, route universes to it, then measure the preview
// with network output on.

#include "AutomationDevices.h"
#include "MainWindow.h"
#include "MainWindowAutomation.h"

#include "DeviceManager.h"
#include "OutputRouting.h"
#include "PreviewBenchmarkRunner.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <memory>

PreviewBenchmarkHooks previewBenchmarkHooksFor(PreviewBenchmarkRunner* runner)
{
    PreviewBenchmarkHooks hooks;
    if (!runner)
        return hooks;
    const QPointer<PreviewBenchmarkRunner> r(runner);
    hooks.start = [r](bool includeUdp, const std::function<void(const PreviewBenchmarkOutcome&)>& done) {
        if (!r)
            return;
        // Lives for one run: the first finished signal reports and ends it.
        auto* receiver = new QObject(r);
        QObject::connect(r, &PreviewBenchmarkRunner::finished, receiver,
                         [receiver, done](const PreviewBenchmarkResult& result) {
                             if (receiver->property("reported").toBool())
                                 return;
                             receiver->setProperty("reported", true);
                             receiver->deleteLater();
                             PreviewBenchmarkOutcome outcome;
                             outcome.completed = true;
                             outcome.success = result.success;
                             outcome.cancelled = result.cancelled;
                             outcome.maxPixels = result.maxPixels;
                             outcome.bestCubeSide = result.maxCubeSide;
                             outcome.summary = result.summary;
                             done(outcome);
                         });
        r->start(includeUdp);
    };
    hooks.cancel = [r] {
        if (r)
            r->stop();
    };
    hooks.snapshotPending = [r] { return r && r->isRestorePending(); };
    hooks.restore = [r] {
        if (r)
            r->confirmAndRestore();
    };
    return hooks;
}

int automationPreviewBenchmarkTimeoutMs()
{
    return automationEnvIntBounded("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_TIMEOUT_MS", 600000, 1, INT_MAX);
}

PreviewBenchmarkOutcome automationAwaitPreviewBenchmark(const PreviewBenchmarkHooks& hooks, bool includeUdp,
                                                        int timeoutMs)
{
    PreviewBenchmarkOutcome outcome;
    if (!hooks.start)
        return outcome;
    // Shared with the callback: a runner that reports after the bound (its
    // cancel still reports) finds the state alive and the loop gone.
    struct State
    {
        bool closed = false;
        PreviewBenchmarkOutcome outcome;
        QPointer<QEventLoop> loop;
    };
    auto state = std::make_shared<State>();
    QEventLoop loop;
    state->loop = &loop;
    hooks.start(includeUdp, [state](const PreviewBenchmarkOutcome& reported) {
        if (state->closed)
            return;
        state->closed = true;
        state->outcome = reported;
        state->outcome.completed = true;
        if (state->loop)
            state->loop->quit();
    });
    if (!state->closed) {
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        bound.start(timeoutMs);
        loop.exec();
    }
    const bool completed = state->closed;
    state->closed = true; // later reports are ignored
    if (completed) {
        outcome = state->outcome;
    } else {
        qWarning().noquote() << QStringLiteral("preview benchmark: no result within %1 ms, cancelled").arg(timeoutMs);
        outcome.timedOut = true;
        if (hooks.cancel)
            hooks.cancel();
    }
    if (hooks.restore && (!hooks.snapshotPending || hooks.snapshotPending()))
        hooks.restore();
    return outcome;
}

bool automationRunPreviewBenchmarkFull(const PreviewBenchmarkHooks& hooks, int timeoutMs)
{
    if (!hooks.start) {
        qWarning() << "preview benchmark full run: no preview benchmark runner";
        return false;
    }
    const bool includeUdp = qgetenv("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_UDP") != "0";
    const PreviewBenchmarkOutcome o = automationAwaitPreviewBenchmark(hooks, includeUdp, timeoutMs);
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    qInfo().noquote() << QStringLiteral("Preview benchmark full run: success=%1 maxPixelsAt30Fps=%2 bestCubeSide=%3 "
                                        "summary=\"%4\"")
                             .arg(flag(o.success))
                             .arg(o.maxPixels)
                             .arg(o.bestCubeSide)
                             .arg(o.timedOut ? QStringLiteral("no result within %1 ms").arg(timeoutMs) : o.summary);
    return o.completed && o.success && !o.cancelled;
}

// ---------------------------------------------------------------------------
// The device preview benchmark run

namespace device_preview_benchmark {

// Search, settle, select all, enable and the route check, one step each; the
// device manager is shown at the start and closed at the end.

} // namespace device_preview_benchmark

bool MainWindow::runDevicePreviewBenchmarkAutomation(const QString& reportPath, bool realExternal)
{
    QJsonArray steps;
    QJsonArray failures;
    QJsonObject report{{QStringLiteral("featureId"), QStringLiteral("device.preview_benchmark")},
                       {QStringLiteral("realExternal"), realExternal}};

    automationConnectDevices(automationSingleDeviceSearch(realExternal ? 10000 : 1500), &steps, &failures);

    // The cube sides 4 and 8 only: a short measurement, whatever the caller set.
    qputenv("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_MAX_SIDE", "8");
    const QString target = QStringLiteral("PreviewBenchmarkRunner");
    PreviewBenchmarkOutcome outcome;
    if (previewBenchmarkHooks.start) {
        const int bound = automationPreviewBenchmarkTimeoutMs();
        outcome = automationAwaitPreviewBenchmark(previewBenchmarkHooks, true, bound);
        // A benchmark that failed, was cancelled or never ended is no pass.
        const bool ok = outcome.completed && outcome.success && !outcome.cancelled;
        QString message = QStringLiteral("completed=%1 cancelled=%2 success=%3 maxPixels=%4")
                              .arg(outcome.completed ? 1 : 0)
                              .arg(outcome.cancelled ? 1 : 0)
                              .arg(outcome.success ? 1 : 0)
                              .arg(outcome.maxPixels);
        if (outcome.timedOut)
            message += QStringLiteral(" timeoutMs=%1").arg(bound);
        appendStep(&steps, &failures, QStringLiteral("preview_benchmark"), target, ok, message);
    } else {
        appendStep(&steps, &failures, QStringLiteral("preview_benchmark"), target, false,
                   QStringLiteral("runner is null"));
    }

    const bool success = failures.isEmpty() && outcome.completed;
    report.insert(QStringLiteral("steps"), steps);
    report.insert(QStringLiteral("failures"), failures);
    report.insert(QStringLiteral("benchmarkCompleted"), outcome.completed);
    report.insert(QStringLiteral("benchmarkSuccess"), outcome.success);
    report.insert(QStringLiteral("success"), success);

    QDir().mkpath(QFileInfo(reportPath).absolutePath());
    const bool written =
        automationWriteReport(reportPath, report, QStringLiteral("device preview benchmark automation"));
    return written && success;
}
