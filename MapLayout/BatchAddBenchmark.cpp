#include "BatchAddBenchmark.h"

#include "AtomicFileWriter.h"
#include "SelfTestCopy.h"
#include "SelfTestSignals.h"
#include "DataRoot.h"
#include "LayoutFlags.h"
#include "LibraryData.h"
#include "MainWindowAutomation.h"
#include "MapLayout.h"
#include "Xml.h"
#include "XmlData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace batch_add_benchmark {

// round(v): add 0.5 and cut off the fraction.
int roundHalfUp(double v)
{
    return int(std::floor(v + 0.5));
}

void pumpEvents(int ms)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
}

// Clears the running flag on every way out.
struct RunningFlag
{
    RunningFlag() { layoutBenchmarkRunning() = true; }
    ~RunningFlag() { layoutBenchmarkRunning() = false; }
};

} // namespace batch_add_benchmark

QString layoutPreviewFixturePath()
{
    return QDir::cleanPath(lumensdk::dataRoot() + QStringLiteral("/LibraryGenerator/layout_preview_fixture.qnl"));
}

XmlData layoutPreviewFixtureRecord()
{
    return XmlData::singlePixelRgb(QStringLiteral("LW-LAYOUT-PREVIEW"));
}

LayoutPreviewFixtureFile writeLayoutPreviewFixture()
{
    LayoutPreviewFixtureFile out;
    const QString path = layoutPreviewFixturePath();
    // Never through a self-test run's data folder swapped for a link.
    if (!selftest::workingCopyAllowsWrite(path)) {
        out.record = layoutPreviewFixtureRecord();
        return out;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!QFileInfo::exists(path)) {
        QFile empty(path);
        if (empty.open(QIODevice::WriteOnly))
            empty.close();
    }
    const XmlData built = layoutPreviewFixtureRecord();
    Xml xml;
    out.written = xml.WriteXmlData(path, built);
    out.read = xml.readXmlData(path, out.record);
    if (!out.read)
        out.record = built;
    return out;
}

BatchAddMatrix batchAddMatrixFor(int n)
{
    using batch_add_benchmark::roundHalfUp;
    BatchAddMatrix m;
    if (n <= 1) {
        m.x = m.y = m.z = 1;
        return m;
    }
    if (n <= 999) {
        const int c = roundHalfUp(std::cbrt(double(n)));
        if (c <= 1 || qint64(c) * c * c < n) {
            m.x = n;
            m.y = 1;
            m.z = 1;
            return m;
        }
        const int c2 = c * c;
        m.x = m.y = c;
        m.z = qMax(1, (n + c2 - 1) / c2);
        while (c2 * m.z < n)
            ++m.z;
        return m;
    }
    const qint64 a = (qint64(n) + 9) / 10;
    m.x = roundHalfUp(std::sqrt(double(a)));
    if (m.x <= 1) {
        m.x = 1;
        m.y = int(a);
    } else {
        m.y = int(qMax<qint64>(1, (a + m.x - 1) / m.x));
    }
    while (qint64(m.x) * m.y * 10 < n)
        ++m.y;
    m.z = 10;
    return m;
}

bool runLayoutPreviewBenchmark(MapLayout* layout, int pointCount, const QString& reportPath, QString* error,
    bool beforeOptimization)
{
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (!layout || pointCount <= 0)
        return fail(QStringLiteral("Invalid map layout or point count"));
    const batch_add_benchmark::RunningFlag running;

    const QString fixturePath = layoutPreviewFixturePath();
    // A fresh data root has none yet: the scenario makes it, as the other
    // runs that read it do. One that stands there is read as it is, so a
    // broken one still fails.
    const QFileInfo fixtureEntry(fixturePath);
    if (!fixtureEntry.exists() && !fixtureEntry.isSymLink())
        writeLayoutPreviewFixture();
    XmlData entry;
    if (!Xml().readXmlData(fixturePath, entry))
        return fail(QStringLiteral("Failed to read fixture: %1").arg(fixturePath));

    const BatchAddMatrix m = batchAddMatrixFor(pointCount);
    if (m.volume() < pointCount)
        return fail(QStringLiteral("Matrix dimensions do not cover requested point count"));

    const bool overlap = layout->overlapAllowed;
    layout->overlapAllowed = false;
    layout->show();
    batch_add_benchmark::pumpEvents(100);
    QMetaObject::invokeMethod(layout, "on_pushButton_delete_clicked", Qt::DirectConnection);
    batch_add_benchmark::pumpEvents(200);
    layout->ResizeMatrix(qMax(m.x, 10), qMax(m.y, 1), qMax(m.z, 1));
    batch_add_benchmark::pumpEvents(50);

    LibraryData block;
    block.StartX = 1;
    block.StartY = 1;
    block.StartZ = 1;
    block.QuantityX = m.x;
    block.QuantityY = m.y;
    block.QuantityZ = m.z;
    block.StartUniverse = 1;
    block.StartChannel = 1;
    block.IntervalX = block.IntervalY = block.IntervalZ = 0;
    beginBatchAddTiming(pointCount, m.text());
    // For tests of a stop that comes while the fixtures are placed.
    selftest::testStopPoint("placement");
    layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, entry, LampPlain, 0);
    // A refusal ends before the layout closes the measured batch.
    batchAddTimingActive() = false;
    batch_add_benchmark::pumpEvents(50);
    layout->overlapAllowed = overlap;

    // The matrix rounds the points asked for up to whole rows; the block is
    // addressed from universe 1 at 170 lamps a universe, so no more than
    // 1,024 universes' worth are placed (174,080, the most a user may ask
    // for): a request at that bound is met by exactly that many.
    constexpr qint64 kAddressable = qint64(kMaxUniverse) * 170;
    const qint64 expected = qMin(m.volume(), qMax<qint64>(pointCount, kAddressable));
    const qint64 count = layout->itemsById.size();
    if (count != expected)
        return fail(QStringLiteral("Expected %1 items, got %2").arg(expected).arg(count));
    QString why;
    if (!writeBatchAddReport(reportPath, beforeOptimization, &why))
        return fail(QStringLiteral("Failed to write report: %1 (%2)").arg(reportPath, why));
    return true;
}

bool writeBatchAddReport(const QString& path, bool beforeOptimization, QString* why)
{
    const BatchAddTimings t = batchAddTimings();
    QJsonObject timings;
    timings.insert(QStringLiteral("collision"), t.collision);
    timings.insert(QStringLiteral("drawLoop"), t.drawLoop);
    timings.insert(QStringLiteral("sqlInsert"), t.sqlInsert);
    timings.insert(QStringLiteral("sceneAdd"), t.sceneAdd);
    timings.insert(QStringLiteral("chennelSort"), t.chennelSort);
    timings.insert(QStringLiteral("total"), t.total);
    QJsonObject report;
    report.insert(QStringLiteral("scenario"), QStringLiteral("batch_add"));
    report.insert(QStringLiteral("pointCount"), batchAddPointCount());
    report.insert(QStringLiteral("matrix"), batchAddMatrix());
    report.insert(QStringLiteral("beforeOptimization"), beforeOptimization);
    report.insert(QStringLiteral("timingsMs"), timings);
    // A stop that came while the fixtures were placed leaves every one
    // placed when the placement ends within the run's grace: the report
    // still says it was stopped.
    report = automationMarkHalt(report);

    if (selftest::workingCopyAllowsWrite(path, why))
        QDir().mkpath(QFileInfo(path).absolutePath());
    // Whole or not at all: a full disk must not leave a cut report behind as
    // success, nor empty an earlier one.
    // Never through a link, never over a FIFO or anything else a user put there.
    return selftest::writeReportFile(path, QJsonDocument(report).toJson(QJsonDocument::Indented), why);
}
