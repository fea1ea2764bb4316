// The preview benchmark's run: start, step schedule, frame counting,
// evaluation, end and stop.
#include "PreviewBenchmarkRunner.h"
#include "PreviewBenchmarkTexts.h"

#include "CL_ShowWindow.h"
#include "EffectRegistry.h"
#include "EffectSendManager.h"
#include "Effectsform.h"
#include "IEffect.h"
#include "LayoutFlags.h"
#include "MapLayout.h"
#include "MapRender.h"
#include "OutputFlags.h"
#include "SdkFlags.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>

#include <cmath>
#include <limits>

namespace preview_benchmark {

QString pick(const char* zh, const char* en)
{
    return isChineseUi() ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

bool isChineseUi()
{
    return topLevel() && topLevel()->language == 1;
}

QString fpsText(double fps)
{
    return QString::number(fps, 'f', 1);
}

QString megabytes(qint64 bytes)
{
    return QStringLiteral("%1 MB").arg(QString::number(double(bytes) / 1048576.0, 'f', 0));
}

// One value of /proc/self/status or /proc/meminfo in bytes ("kB" lines);
// -1 when absent.
qint64 procKiloBytes(const QString& path, const QByteArray& key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (!line.startsWith(key))
            continue;
        const QList<QByteArray> parts = line.mid(key.size()).simplified().split(' ');
        bool ok = false;
        const qint64 kb = parts.value(0).toLongLong(&ok);
        return ok ? kb * 1024 : -1;
    }
    return -1;
}

} // namespace preview_benchmark

int lampCellFromItemCoordinate(const QVariant& value)
{
    const double v = value.toDouble();
    const qint64 r = qint64(std::floor(v + 0.5));
    if (std::fabs(v - double(r)) <= 0.000001)
        return int(r);
    return int(std::floor((v - kCellInset) / kCellPitch + 0.5));
}

QVector<int> previewBenchmarkSteps(const QByteArray& maxSideVariable)
{
    int maxSide = kPreviewBenchmarkMaxSide;
    if (!maxSideVariable.isNull()) {
        bool ok = false;
        const int value = maxSideVariable.trimmed().toInt(&ok, 0);
        if (ok)
            maxSide = qBound(4, value, kPreviewBenchmarkMaxSide);
    }
    QVector<int> steps;
    for (int side = 4; side <= maxSide; side += 4)
        steps.append(side);
    return steps;
}

bool readPreviewBenchmarkMemory(PreviewBenchmarkMemory* out)
{
    using preview_benchmark::procKiloBytes;
    const qint64 available = qint64(qMin<quint64>(availableMemoryBytes(), quint64(std::numeric_limits<qint64>::max())));
    if (available <= 0)
        return false;
    qint64 virtualBytes = -1;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const qint64 used = procKiloBytes(QStringLiteral("/proc/self/status"), "VmSize:");
        if (used < 0)
            return false;
        const qint64 cap = limit.rlim_cur > quint64(std::numeric_limits<qint64>::max())
            ? std::numeric_limits<qint64>::max() : qint64(limit.rlim_cur);
        virtualBytes = qMax<qint64>(0, cap - used);
    } else {
        const qint64 swapFree = procKiloBytes(QStringLiteral("/proc/meminfo"), "SwapFree:");
        virtualBytes = available + qMax<qint64>(0, swapFree);
    }
    out->availablePhysical = available;
    out->availableVirtual = virtualBytes;
    return true;
}

PreviewBenchmarkRunner::PreviewBenchmarkRunner(MapLayout* layout, Effectsform* effects,
    EffectSendManager* sendManager, CL_ShowWindow* preview, UdpSendThread* frameSender, QObject* parent)
    : QObject(parent)
    , m_layout(layout)
    , m_effects(effects)
    , m_sendManager(sendManager)
    , m_preview(preview)
    , m_frameSender(frameSender)
{
    qRegisterMetaType<PreviewBenchmarkLogRow>("PreviewBenchmarkLogRow");
    qRegisterMetaType<PreviewBenchmarkResult>("PreviewBenchmarkResult");
    m_sampleTimer = new QTimer(this);
    m_sampleTimer->setInterval(100);
    connect(m_sampleTimer, &QTimer::timeout, this, &PreviewBenchmarkRunner::onSampleTick);
}

PreviewBenchmarkRunner::~PreviewBenchmarkRunner()
{
    // A runner that goes during a run leaves no suspension of its own behind.
    while (m_ownSuspensions > 0)
        closeSuspension();
}

MapRender* PreviewBenchmarkRunner::benchmarkStack() const
{
    return m_benchmarkStack.data();
}

double PreviewBenchmarkRunner::stepFps(int frames, qint64 elapsedMs)
{
    return frames * 1000.0 / double(qMax<qint64>(1, elapsedMs));
}

qint64 PreviewBenchmarkRunner::now() const
{
    return clockMs ? clockMs() : QDateTime::currentMSecsSinceEpoch();
}

void PreviewBenchmarkRunner::openSuspension()
{
    beginOutputSuspend();
    ++m_ownSuspensions;
}

void PreviewBenchmarkRunner::closeSuspension()
{
    // A suspension the end of the run closed already is not closed again.
    if (m_ownSuspensions <= 0)
        return;
    --m_ownSuspensions;
    endOutputSuspend();
}

void PreviewBenchmarkRunner::emitRefusal(const QString& summary)
{
    PreviewBenchmarkResult result;
    result.summary = summary;
    emit finished(result);
}

void PreviewBenchmarkRunner::start(bool includeUdp)
{
    using preview_benchmark::pick;
    if (m_running)
        return;
    if (!m_layout || !m_effects || !m_sendManager || !m_preview) {
        emitRefusal(pick("基准测试初始化失败：缺少布局或预览组件。", "Benchmark init failed: missing layout or preview."));
        return;
    }
    if (m_restorePending) {
        // A new snapshot would replace the user's layout with the cube.
        emitRefusal(pick("基准测试初始化失败：请先点击「确认」恢复原有布局与特效。",
            "Benchmark init failed: click OK first to restore your layout and effects."));
        return;
    }
    m_benchmarkStack = m_effects->defaultRender();
    if (!m_benchmarkStack) {
        emitRefusal(pick("基准测试初始化失败：MapRender 不可用。", "Benchmark init failed: MapRender unavailable."));
        return;
    }

    m_includeUdp = includeUdp;
    g_previewBenchmarkUdpOutput() = includeUdp;
    g_previewBenchmarkActive() = true;
    m_savedDelay = m_sendManager->delay();
    m_savedRunState = m_sendManager->runStata();

    m_running = true;
    m_phase = PreviewBenchmarkPhase::Configuring;
    m_maxCubeSide = 0;
    m_maxPixels = 0;
    m_stepIndex = 0;
    m_completedSteps = 0;
    m_loadLayer = nullptr;
    m_fixtureReady = false;
    m_loadLayerAdded = false;
    m_cubeSide = 0;
    m_snapshotPending = false;
    m_restorePending = false;
    m_activeStackSaved = false;
    m_memoryStop = false;
    m_memoryMessage.clear();
    m_savedActiveStack = nullptr;

    if (!saveUserSnapshot()) {
        g_previewBenchmarkActive() = false;
        g_previewBenchmarkUdpOutput() = true;
        m_snapshotPending = false;
        m_running = false;
        m_phase = PreviewBenchmarkPhase::Idle;
        emitRefusal(pick("基准测试初始化失败：无法保存当前布局与特效。",
            "Benchmark init failed: could not save current layout and effects."));
        return;
    }

    stopAllLayerStacks();
    buildStepSchedule();
    m_totalSteps = m_steps.size();

    emit summaryChanged(pick("正在配置测试用的预览…", "Configuring preview for benchmark…"));
    emit hudUpdate(pick("基准测试", "Benchmark"), QStringLiteral("—"), QStringLiteral("FPS : —"));
    emit progressChanged(0, m_totalSteps);
    emit currentStepChanged(0, 0, pick("预览基准测试开始！", "Preview benchmark started!"));

    m_sendManager->setDelay(0);
    if (m_benchmarkStack)
        m_benchmarkStack->setFrameDelay(0);
    m_preview->switchTo3DView();
    m_preview->setPreviewActive(true);

    if (!prepareLayoutFixture() || !prepareLoadStack()) {
        finish(false, false);
        return;
    }
    if (!m_running)
        return; // stopped while the layout was cleared
    m_rendEndConnection = connect(m_benchmarkStack.data(), &MapRender::rendEnd, this, &PreviewBenchmarkRunner::onRendEnd,
        Qt::UniqueConnection);
    nextStep();
}

void PreviewBenchmarkRunner::buildStepSchedule()
{
    m_steps = previewBenchmarkSteps(qgetenv("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_MAX_SIDE"));
}

void PreviewBenchmarkRunner::nextStep()
{
    if (!m_running)
        return;
    if (m_stepIndex < m_steps.size())
        beginStep(m_steps.at(m_stepIndex));
    else
        finish(true, false);
}

void PreviewBenchmarkRunner::beginStep(int side)
{
    using preview_benchmark::pick;
    m_stepSide = side;
    m_phase = PreviewBenchmarkPhase::StepAnnounced;
    m_frameCount = 0;
    m_liveFps = 0;
    m_sampleStart = 0;
    const int pixels = side * side * side;
    emit currentStepChanged(side, pixels,
        pick("正在测量 %1 个像素的预览性能…", "Measuring preview performance for %1 pixels…").arg(pixels));
    emit hudUpdate(pick("基准测试", "Benchmark"), QStringLiteral("%1×%2×%3").arg(side).arg(side).arg(side),
        QStringLiteral("FPS : —"));
    QTimer::singleShot(0, this, [this, side] { runStep(side); });
}

void PreviewBenchmarkRunner::runStep(int side)
{
    using preview_benchmark::pick;
    if (!m_running)
        return;
    m_sendManager->setRunStata(0);
    if (m_benchmarkStack)
        m_benchmarkStack->waitUntilIdle(2000);
    const int pixels = side * side * side;
    QString reason;
    if (!hasMemoryForStep(side, &reason)) {
        m_memoryStop = true;
        m_memoryMessage = reason;
        emitLogRow(false, side, pixels, 0, reason);
        ++m_completedSteps;
        emit progressChanged(m_completedSteps, m_totalSteps);
        finish(m_maxPixels > 0, false);
        return;
    }
    if (!growCubeLayoutTo(side)) {
        if (!m_running)
            return;
        emitLogRow(false, side, pixels, 0,
            pick("%1×%2×%2 · %3 px · 布局失败", "%1×%2×%2 · %3 px · layout failed").arg(side).arg(side).arg(pixels));
        ++m_completedSteps;
        emit progressChanged(m_completedSteps, m_totalSteps);
        finish(m_maxPixels > 0, false);
        return;
    }
    if (!m_running)
        return;
    m_phase = PreviewBenchmarkPhase::WarmUp;
    m_sendManager->setRunStata(1);
    QTimer::singleShot(50, this, [this] {
        if (m_running)
            startSampling();
    });
}

bool PreviewBenchmarkRunner::hasMemoryForStep(int side, QString* reason)
{
    using preview_benchmark::megabytes;
    using preview_benchmark::pick;
    const qint64 target = qint64(side) * side * side;
    const qint64 current = m_cubeSide >= 1 ? qint64(m_cubeSide) * m_cubeSide * m_cubeSide : 0;
    const qint64 additional = qMax<qint64>(0, target - current);
    const qint64 need = (additional + 65536) * 4096;
    PreviewBenchmarkMemory memory;
    const bool read = memoryProbe ? memoryProbe(&memory) : readPreviewBenchmarkMemory(&memory);
    if (!read)
        return true; // unknown: the step goes ahead unchecked
    if (need <= memory.availableVirtual && memory.availablePhysical >= 268435456)
        return true;
    if (reason)
        *reason = pick("%1×%2×%2 · %3 px · 内存不足，已停止测试（可用虚拟内存约 %4，下一档预估需要 %5）",
            "%1×%2×%2 · %3 px · memory is low, benchmark stopped (available virtual memory ~%4, next step needs ~%5)")
                      .arg(side)
                      .arg(side)
                      .arg(target)
                      .arg(megabytes(memory.availableVirtual))
                      .arg(megabytes(need));
    return false;
}

void PreviewBenchmarkRunner::startSampling()
{
    m_phase = PreviewBenchmarkPhase::Sampling;
    m_frameCount = 0;
    m_sampleStart = now();
    m_sampleTimer->start();
    if (m_benchmarkStack)
        m_benchmarkStack->RendFrame();
}

void PreviewBenchmarkRunner::onRendEnd()
{
    if (!m_running || m_phase != PreviewBenchmarkPhase::Sampling)
        return;
    ++m_frameCount;
    updateLiveFps();
}

void PreviewBenchmarkRunner::onSampleTick()
{
    if (!m_running || m_phase != PreviewBenchmarkPhase::Sampling)
        return;
    updateLiveFps();
    if (now() - m_sampleStart >= 2500)
        evaluateStep();
}

void PreviewBenchmarkRunner::updateLiveFps()
{
    using preview_benchmark::pick;
    m_liveFps = stepFps(m_frameCount, now() - m_sampleStart);
    const int side = m_stepSide;
    const int pixels = side * side * side;
    emit hudUpdate(pick("基准测试", "Benchmark"), QStringLiteral("%1×%2×%3").arg(side).arg(side).arg(side),
        QStringLiteral("FPS : %1").arg(preview_benchmark::fpsText(m_liveFps)));
    emit currentStepChanged(side, pixels,
        pick("正在测量 %1 个像素的预览性能…", "Measuring preview performance for %1 pixels…").arg(pixels));
}

void PreviewBenchmarkRunner::evaluateStep()
{
    m_sampleTimer->stop();
    m_phase = PreviewBenchmarkPhase::Evaluating;
    const double fps = stepFps(m_frameCount, now() - m_sampleStart);
    const bool passed = stepPasses(fps);
    const int side = m_stepSide;
    emitLogRow(passed, side, side * side * side, fps, QString());
    ++m_completedSteps;
    if (!passed) {
        emit progressChanged(m_completedSteps, m_totalSteps);
        finish(m_maxPixels > 0, false);
        return;
    }
    if (m_maxCubeSide < side) {
        m_maxCubeSide = side;
        m_maxPixels = side * side * side;
    }
    ++m_stepIndex;
    emit progressChanged(m_completedSteps, m_totalSteps);
    QTimer::singleShot(80, this, &PreviewBenchmarkRunner::nextStep);
}

void PreviewBenchmarkRunner::emitLogRow(bool passed, int side, int pixels, double fps, const QString& text)
{
    PreviewBenchmarkLogRow row;
    row.passed = passed;
    row.cubeSide = side;
    row.pixelCount = pixels;
    row.fps = fps;
    row.text = text;
    if (row.text.isEmpty()) {
        row.text = (passed ? QStringLiteral("%1×%2×%2 · %3 px · %4 FPS") : QStringLiteral("%1×%2×%2 · %3 px · %4 FPS (<30)"))
                       .arg(side)
                       .arg(side)
                       .arg(pixels)
                       .arg(preview_benchmark::fpsText(fps));
    }
    emit logRowAdded(row);
}

void PreviewBenchmarkRunner::finish(bool success, bool cancelled)
{
    using preview_benchmark::pick;
    m_running = false;
    m_phase = PreviewBenchmarkPhase::Finished;
    m_sampleTimer->stop();
    if (m_rendEndConnection)
        disconnect(m_rendEndConnection);
    m_rendEndConnection = QMetaObject::Connection();

    restoreOutputState();

    PreviewBenchmarkResult result;
    result.success = success && m_maxPixels > 0;
    result.cancelled = cancelled;
    result.maxPixels = m_maxPixels;
    result.maxCubeSide = m_maxCubeSide;
    if (cancelled) {
        result.summary = pick("预览基准测试已停止。", "Preview benchmark stopped.");
    } else if (m_memoryStop) {
        result.summary = m_maxPixels > 0
            ? pick("内存不足，已停止测试。本机 3D 预览适用于最多 %1 个像素。",
                "Memory is low, benchmark stopped. This PC's 3D preview supports up to %1 pixels.")
                  .arg(m_maxPixels)
            : pick("内存不足，已停止测试。", "Memory is low, benchmark stopped.");
    } else if (m_maxPixels <= 0) {
        result.summary = pick("未能达到 30 FPS 的像素规模，请减小矩阵或关闭其他负载。",
            "Could not reach 30 FPS at tested sizes; reduce matrix or close other load.");
    } else {
        result.summary = pick("本机 3D 预览适用于最多 %1 个像素！", "This PC's 3D preview supports up to %1 pixels!")
                             .arg(m_maxPixels);
    }
    if (m_snapshotPending)
        m_restorePending = true;
    emit summaryChanged(result.summary);
    emit hudUpdate(QString(), QString(), QString());
    emit finished(result);
}

void PreviewBenchmarkRunner::restoreOutputState()
{
    g_previewBenchmarkActive() = false;
    g_previewBenchmarkUdpOutput() = true;
    while (m_ownSuspensions > 0)
        closeSuspension();
    if (m_sendManager) {
        m_sendManager->setDelay(m_savedDelay);
        m_sendManager->setRunStata(m_savedRunState);
    }
    if (m_benchmarkStack)
        m_benchmarkStack->setFrameDelay(m_savedDelay);
    m_loadLayer = nullptr;
    m_loadLayerAdded = false;
    m_cubeSide = 0;
}

void PreviewBenchmarkRunner::stop()
{
    if (m_running)
        finish(m_maxPixels > 0, true);
}

void PreviewBenchmarkRunner::removeAllLamps(int settleMs)
{
    QMetaObject::invokeMethod(m_layout, "on_pushButton_delete_clicked", Qt::DirectConnection);
    QCoreApplication::processEvents(QEventLoop::AllEvents, settleMs);
}

bool PreviewBenchmarkRunner::prepareLoadStack()
{
    if (!m_layout || !m_benchmarkStack || !m_effects || !m_fixtureReady)
        return false;
    openSuspension();
    m_sendManager->setRunStata(0);
    m_benchmarkStack->waitUntilIdle(3000);
    m_savedAllowOverlap = m_layout->overlapAllowed;
    m_layout->overlapAllowed = true;
    removeAllLamps(200);
    m_cubeSide = 0;
    m_nextUniverse = 1;
    m_nextChannel = 1;
    const bool ok = addLoadLayer();
    if (ok && m_benchmarkStack) {
        m_effects->attachRenderView(m_benchmarkStack);
        m_sendManager->setRunStata(1);
        m_benchmarkStack->StartMapRender(0);
    }
    closeSuspension();
    return ok;
}

bool PreviewBenchmarkRunner::addLoadLayer()
{
    if (!m_benchmarkStack)
        return false;
    if (m_loadLayerAdded && m_loadLayer)
        return true;
    // The breath effect comes from its plug-in library; the program holds no
    // copy of it.
    IEffect* effect = nullptr;
    if (IEffectPlugin* plugin = effectRegistry().pluginByLegacyRType(15)) {
        IEffectBase* object = plugin->create();
        effect = dynamic_cast<IEffect*>(object);
        if (!effect)
            delete object;
    }
    if (!effect) {
        qWarning().noquote() << QStringLiteral("PreviewBenchmark: the breath effect plug-in is not loaded");
        m_loadLayer = nullptr;
        m_loadLayerAdded = false;
        return false;
    }
    // A value this small is taken as a raw speed.
    if (auto* render = dynamic_cast<IRender*>(effect))
        render->setSpeed(0.012);
    if (!m_benchmarkStack->AddRender(effect)) {
        effect->freeMyObject();
        delete effect;
        m_loadLayer = nullptr;
        m_loadLayerAdded = false;
        return false;
    }
    m_loadLayer = effect;
    m_loadLayerAdded = true;
    return true;
}
