// The preview benchmark's snapshot of the user's layout and layer stacks,
// and its restore.
#include "PreviewBenchmarkRunner.h"
#include "PreviewBenchmarkTexts.h"

#include "AtomicFileWriter.h"
#include "BusyStep.h"
#include "CL_ShowWindow.h"
#include "DataRoot.h"
#include "EffectSendManager.h"
#include "Effectsform.h"
#include "LayoutFlags.h"
#include "MapLayout.h"
#include "MapRender.h"
#include "XmlTokenBounds.h"
#include "OutputFlags.h"
#include "QuickXmlReader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVector3D>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <limits>

namespace preview_benchmark {

// True when the file is a well-formed XML document whose root is `root`
// (any root when empty). Our own writers' documents are checked by the
// quick reader on the mapped file: the snapshot's layout is tens of
// megabytes and QXmlStreamReader took a third of the restore on it.
bool xmlDocumentReadable(const QString& path, const QString& root)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size > 0 && size < std::numeric_limits<int>::max()) {
        if (const uchar* mapped = file.map(0, size)) {
            const char* bytes = reinterpret_cast<const char*>(mapped);
            if (QuickXmlReader::check(bytes, size)) {
                QuickXmlReader reader(bytes, size);
                if (reader.readNext() != QXmlStreamReader::StartElement)
                    return false;
                return root.isEmpty() || reader.name() == root;
            }
        }
    }
    xmltokens::BoundedFile bounded(&file); // tokens bounded before the reader builds them
    QXmlStreamReader reader(bounded.device());
    bool sawRoot = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && !sawRoot) {
            if (!root.isEmpty() && reader.name() != root)
                return false;
            sawRoot = true;
        }
    }
    return sawRoot && !reader.hasError();
}

} // namespace preview_benchmark

bool PreviewBenchmarkRunner::writeLayerStackFile(MapRender* stack, const QString& path)
{
    if (!stack)
        return false;
    // Whole or not at all: the snapshot is what puts the user's stack back.
    lumensdk::AtomicFileWriter file(path);
    if (!file.open()) {
        qWarning().noquote() << QStringLiteral("preview benchmark: layer stack not written: \"%1\" (%2)")
                                    .arg(path, file.errorString());
        return false;
    }
    QXmlStreamWriter writer(file.device());
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("MRender"));
    if (stack->layerCount() > 0)
        stack->WriteOutProp(&writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    if (!writer.hasError() && file.commit())
        return true;
    qWarning().noquote() << QStringLiteral("preview benchmark: layer stack not written: \"%1\" (%2)")
                                .arg(path, file.errorString());
    return false;
}

bool PreviewBenchmarkRunner::readLayerStackFile(MapRender* stack, const QString& path)
{
    if (!stack || !QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    xmltokens::BoundedFile bounded(&file); // tokens bounded before the reader builds them
    QXmlStreamReader reader(bounded.device());
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("MRender")) {
            bool ok = false;
            const int num = reader.attributes().value(QStringLiteral("Num")).toInt(&ok, 10);
            if (ok && num > 0)
                return stack->ReadInProp(&reader);
            return true;
        }
    }
    // A document that breaks off before its stack is a failed read.
    return !reader.hasError();
}

bool PreviewBenchmarkRunner::saveUserSnapshot()
{
    if (!m_layout || !m_effects)
        return false;
    m_snapshotFolder = QDir::cleanPath(lumensdk::dataRoot() + QStringLiteral("/LibraryGenerator/preview_benchmark_snapshot"));
    m_layoutFile = m_snapshotFolder + QStringLiteral("/layout.xml");
    m_patchFile = m_snapshotFolder + QStringLiteral("/layout.mpx");
    m_presetFile = m_snapshotFolder + QStringLiteral("/effects_preset.xml");
    m_activeFile = m_snapshotFolder + QStringLiteral("/effects_active.xml");
    if (!QDir().mkpath(m_snapshotFolder)) {
        qWarning().noquote() << QStringLiteral("PreviewBenchmark snapshot: cannot create") << m_snapshotFolder;
        return false;
    }

    // Every file is written whole and checked: the user's lamps are deleted
    // only after the snapshot is known to be on disk.
    QString error;
    if (!m_layout->WriteLayoutFile(m_layoutFile, &error) || !m_layout->WriteMpxFile(m_patchFile, &error)) {
        qWarning().noquote() << QStringLiteral("PreviewBenchmark snapshot: layout not written:") << error;
        return false;
    }
    MapRender* current = m_effects->curRender.data();
    MapRender* defaultStack = m_effects->MAP_REND;
    MapRender* presetSource = current && current->layerCount() > 0 ? current : defaultStack;
    if (presetSource && !writeLayerStackFile(presetSource, m_presetFile)) {
        qWarning().noquote() << QStringLiteral("PreviewBenchmark snapshot: cannot write") << m_presetFile;
        return false;
    }
    m_presetSaved = presetSource != nullptr;
    if (!presetSource)
        QFile::remove(m_presetFile); // a stale stack of an earlier run must not come back
    m_savedActiveStack = current;
    if (current && current != defaultStack && current->layerCount() > 0) {
        m_activeStackSaved = true;
        if (!writeLayerStackFile(current, m_activeFile)) {
            qWarning().noquote() << QStringLiteral("PreviewBenchmark snapshot: cannot write") << m_activeFile;
            return false;
        }
    } else {
        m_activeStackSaved = false;
    }
    QString failure;
    if (!snapshotReadable(&failure)) {
        qWarning().noquote() << QStringLiteral("PreviewBenchmark snapshot: not readable back:") << failure;
        return false;
    }
    m_snapshotPending = true;
    return true;
}

bool PreviewBenchmarkRunner::snapshotReadable(QString* failure) const
{
    using preview_benchmark::xmlDocumentReadable;
    QStringList files{m_layoutFile};
    if (m_presetSaved)
        files << m_presetFile;
    if (m_activeStackSaved)
        files << m_activeFile;
    for (const QString& path : qAsConst(files)) {
        const QString root = path == m_layoutFile ? QString() : QStringLiteral("MRender");
        if (!xmlDocumentReadable(path, root)) {
            if (failure)
                *failure = path;
            return false;
        }
    }
    return true;
}

void PreviewBenchmarkRunner::stopAllLayerStacks()
{
    if (m_sendManager)
        m_sendManager->setRunStata(0);
    QList<MapRender*> stacks;
    auto collect = [&stacks](MapRender* stack) {
        if (stack && !stacks.contains(stack))
            stacks.append(stack);
    };
    collect(m_benchmarkStack.data());
    if (m_effects) {
        collect(m_effects->curRender.data());
        collect(m_effects->MAP_REND);
        collect(m_effects->musicRender.data());
    }
    for (MapRender* stack : qAsConst(stacks)) {
        stack->stopAndWait(3000);
        stack->waitUntilIdle(3000);
        stack->PauseMapRender(0);
    }
    if (m_benchmarkStack) {
        m_benchmarkStack->releaseAllLayers();
        m_benchmarkStack->waitUntilIdle(1000);
    }
    m_loadLayer = nullptr;
    m_loadLayerAdded = false;
}

void PreviewBenchmarkRunner::confirmAndRestore()
{
    if (m_restorePending)
        restoreUserSnapshot();
}

bool PreviewBenchmarkRunner::restoreUserSnapshot()
{
    using preview_benchmark::pick;
    if (!m_snapshotPending || !m_layout)
        return false;
    const QString failedText = pick("无法恢复原有布局与特效，快照已保留，请再次点击「确认」重试。",
        "Could not restore your layout and effects; the snapshot is kept. Click OK to try again.");
    QString failure;
    if (!snapshotReadable(&failure)) {
        // Nothing is changed: the cube stays and the snapshot waits.
        qWarning().noquote() << QStringLiteral("PreviewBenchmark restore: snapshot not readable:") << failure;
        emit summaryChanged(failedText);
        return false;
    }
    // The layout and the stacks are emptied and read back between event
    // turns: one step for the user's commands.
    const lumensdk::BusyStep step("正在恢复基准测试前的布局与特效", "Your layout and effects are being restored");
    bool ok = true;
    if (m_sendManager)
        m_sendManager->setRunStata(0);
    if (m_benchmarkStack)
        m_benchmarkStack->waitUntilIdle(3000);
    openSuspension();

    MapRender* target = m_effects ? m_effects->MAP_REND : m_benchmarkStack.data();
    g_layoutQuietRebuild() = true;
    if (!m_layout->ReadLayoutFile(m_layoutFile))
        ok = false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    g_layoutQuietRebuild() = false;
    m_layout->overlapAllowed = m_savedAllowOverlap;
    const int x = qMax(1, m_layout->LengthX);
    const int y = qMax(1, m_layout->WidthY);
    const int z = qMax(1, m_layout->HeightZ);

    if (m_benchmarkStack) {
        m_benchmarkStack->waitUntilIdle(5000);
        if (target && target != m_benchmarkStack)
            target->waitUntilIdle(3000);
    } else if (target) {
        target->waitUntilIdle(3000);
    }
    if (m_preview) {
        m_preview->detachColorBuffers();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    }
    g_layoutQuietRebuild() = true;
    m_layout->ResizeMatrix(x, y, z);
    g_layoutQuietRebuild() = false;
    m_layout->emitMatrixSizeChanged(x, y, z);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    if (m_sendManager)
        m_sendManager->CurMat = QVector3D(float(x), float(y), float(z));
    if (m_benchmarkStack)
        m_benchmarkStack->resizeMatrix(x, y, z);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);

    if (target) {
        target->releaseAllLayers();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        if (!readLayerStackFile(target, m_presetFile))
            ok = false;
    }
    MapRender* savedActive = m_savedActiveStack.data();
    MapRender* live = nullptr; // the stack the user had live, back again
    if (m_activeStackSaved && savedActive && savedActive != target) {
        savedActive->releaseAllLayers();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        if (!readLayerStackFile(savedActive, m_activeFile))
            ok = false;
        if (m_effects) {
            m_effects->curRender = savedActive;
            m_effects->attachRenderView(savedActive);
            live = savedActive;
        }
    } else if (m_effects && (savedActive || target)) {
        MapRender* stack = savedActive ? savedActive : target;
        m_effects->curRender = stack;
        m_effects->attachRenderView(stack);
        live = stack;
    }
    m_layout->update();
    if (m_sendManager)
        m_sendManager->setRunStata(m_savedRunState);
    // The restored show plays again, so its frames take the wire back from
    // the benchmark's last picture; the benchmark's own stack plays only
    // when it is that show.
    if (live && live->layerCount() >= 1)
        live->StartMapRender(0);
    if (m_benchmarkStack && m_benchmarkStack != live) {
        if (m_benchmarkStack->layerCount() < 1)
            m_benchmarkStack->resizeMatrix(x, y, z);
        else if (!m_effects)
            m_benchmarkStack->StartMapRender(0);
    }
    m_loadLayer = nullptr;
    if (ok) {
        m_snapshotPending = false;
        m_restorePending = false;
        m_activeStackSaved = false;
        m_savedActiveStack = nullptr;
    } else {
        // The snapshot stays on disk and the restore stays pending, so the
        // user can try again; a new run is refused meanwhile.
        qWarning().noquote() << QStringLiteral("PreviewBenchmark restore: a snapshot file could not be read back");
        emit summaryChanged(failedText);
    }
    closeSuspension();
    // A restored panel with nothing to show leaves the rig dark, not on
    // the benchmark's picture.
    if (m_effects)
        m_effects->darkenEmptiedOutput();
    return ok;
}
