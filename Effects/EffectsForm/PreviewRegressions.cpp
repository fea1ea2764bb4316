// The effects panel's preview regressions. The layout-preview regression
// deletes every fixture while a layer plays and places them again; the 2-D
// regression lets the preview follow a matrix-only resize and a large
// generated layout, then pans it in its 2-D view.

#include "PreviewRegressions.h"

#include "BatchAddBenchmark.h"
#include "CL_ShowWindow.h"
#include "CListWidget.h"
#include "EffectSendManager.h"
#include "EffectsAutomationContext.h"
#include "EffectsAutomationSupport.h"
#include "Effectsform.h"
#include "IEffect.h"
#include "LampRecord.h"
#include "LibraryData.h"
#include "MainWindowAutomation.h"
#include "SelfTestCopy.h"
#include "MapLayout.h"
#include "MapRender.h"
#include "AddBulb.h"
#include "AtomicFileWriter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

namespace preview_regression {

// The set-up's report goes beside the report the run was given, named after
// it ("run.json" gives "run.layout-setup.json"), and never over a file that
// is not such a report: a name something else holds is passed for the next
// free one.
QString setupReportPath(const QString& reportPath)
{
    const QFileInfo report(reportPath);
    const QString base = report.absolutePath() + QLatin1Char('/') + report.completeBaseName()
                         + QStringLiteral(".layout-setup");
    auto heldByOther = [](const QString& path) {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            return false;
        if (info.isSymLink() || !info.isFile() || info.size() > 1024 * 1024)
            return true;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return true;
        const QJsonObject earlier = QJsonDocument::fromJson(file.readAll()).object();
        return earlier.value(QStringLiteral("scenario")).toString() != QLatin1String("batch_add");
    };
    QString path = base + QStringLiteral(".json");
    for (int n = 2; heldByOther(path) && n < 1000; ++n)
        path = base + QStringLiteral("-%1.json").arg(n);
    return path;
}

int lampCount(const MapLayout* layout)
{
    if (!layout)
        return 0;
    int n = 0;
    const int last = qMin(1024, layout->fixturesByUniverse.size() - 1);
    for (int u = 1; u <= last; ++u)
        n += layout->fixturesByUniverse.at(u).placedFixtures.size();
    return n;
}

QVector3D previewGrid(MapRenderPreview* preview)
{
    return preview ? preview->colorBufferSize() : QVector3D();
}

QString gridText(const QVector3D& grid)
{
    return QStringLiteral("%1,%2,%3")
        .arg(QString::number(double(grid.x())), QString::number(double(grid.y())), QString::number(double(grid.z())));
}

bool gridIs(const QVector3D& grid, int x, int y, int z)
{
    return int(grid.x()) == x && int(grid.y()) == y && int(grid.z()) == z;
}

QVector3D waitForGrid(MapRenderPreview* preview, int x, int y, int z, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    QVector3D grid = previewGrid(preview);
    for (;;) {
        if (clock.elapsed() >= limitMs)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        grid = previewGrid(preview);
        if (gridIs(grid, x, y, z))
            break;
        QThread::msleep(50);
    }
    return grid;
}

void recordFailure(QJsonArray* failures, const char* logPrefix, const QString& scope, const QString& message)
{
    automationAppendFailure(failures, scope, message);
    qDebug().noquote() << QLatin1String(logPrefix) << scope << message;
}

bool writeReport(const QString& path, const QJsonObject& report, const char* run)
{
    QString why;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder) && ::mkdir(QFile::encodeName(folder).constData(), 0777) != 0) {
        // The system's reason for the folder itself (a read-only parent, a
        // file in the way).
        why = QStringLiteral("the folder %1 cannot be made: %2")
                  .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    } else if (selftest::writeReportFile(path,
                                         QJsonDocument(automationMarkHalt(report)).toJson(QJsonDocument::Indented),
                                         &why)) {
        return true;
    }
    automationLogReportNotWritten(QLatin1String(run), path, why);
    return false;
}

// The 4 x 4 block at (2, 2, 1) from universe 1, channel 1, one plain
// fixture per cell.
void placeBlock(MapLayout* layout, const XmlData& fixture)
{
    LibraryData block;
    block.StartX = 2;
    block.StartY = 2;
    block.StartZ = 1;
    block.QuantityX = 4;
    block.QuantityY = 4;
    block.QuantityZ = 1;
    block.StartUniverse = 1;
    block.StartChannel = 1;
    layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, fixture, LampPlain, 0);
}

void pump(int ms)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
}

// One run's failures and report: every failure is logged with the run's
// prefix; finish() completes and writes the report.
struct Regression
{
    const char* runName;
    const char* logPrefix;
    QString reportPath;
    QJsonArray failures;
    QJsonObject report;

    void fail(const QString& scope, const QString& message)
    {
        recordFailure(&failures, logPrefix, scope, message);
    }
    // True only when the run passed and its report is on disk: a report
    // nobody can read passes nothing.
    bool finish()
    {
        report.insert(QStringLiteral("success"), failures.isEmpty());
        report.insert(QStringLiteral("failures"), failures);
        const bool written = writeReport(reportPath, report, runName);
        return written && failures.isEmpty();
    }
    // The default stack made, then the pieces both runs need.
    bool setUp(Effectsform* panel)
    {
        panel->ensureDefaultRender();
        if (g_mapLayout() && panel->MAP_REND && panel->CL_SW && g_effectSendManager())
            return true;
        fail(QStringLiteral("setup"), QStringLiteral("mapLayout/MAP_REND/CL_SW/E_ManagerRef() missing"));
        return false;
    }
};

} // namespace preview_regression

bool Effectsform::runLayoutPreviewRegression(const QString& reportPath)
{
    const EditReportHold selfTest(this, true); // nothing the run changes is the user's
    using namespace preview_regression;
    Regression run{"layout preview regression", "layout preview regression failure:", reportPath, {}, {}};
    QJsonObject& report = run.report;
    auto fail = [&run](const QString& scope, const QString& message) { run.fail(scope, message); };
    if (!run.setUp(this))
        return run.finish();
    MapLayout* layout = g_mapLayout();
    MapRender* stack = MAP_REND;

    layout->show();
    // The map is the run's own: fixtures of the opened project would refuse
    // the block as an overlap and leave the run on the project's layout.
    if (layout->fixtureCount() > 0) {
        automationInvokeSlot(layout, "on_pushButton_delete_clicked");
        pump(200);
    }
    layout->ResizeMatrix(12, 12, 1);
    layout->emitMatrixSizeChanged(12, 12, 1);

    const LayoutPreviewFixtureFile fixture = writeLayoutPreviewFixture();
    if (!fixture.written || !fixture.read)
        fail(QStringLiteral("fixture"), QStringLiteral("failed to prepare layout preview fixture"));
    if (layout->addBulbDialog)
        layout->addBulbDialog->InitLampLibrary();

    placeBlock(layout, fixture.record);
    pump(500);
    const int lampsInitial = lampCount(layout);
    report.insert(QStringLiteral("fixtureWritten"), fixture.written);
    report.insert(QStringLiteral("fixtureRead"), fixture.read);
    report.insert(QStringLiteral("lampsInitial"), lampsInitial);
    report.insert(QStringLiteral("matrixX"), 12);
    report.insert(QStringLiteral("matrixY"), 12);
    report.insert(QStringLiteral("matrixZ"), 1);

    if (!listWidget || listWidget->count() == 0) {
        fail(QStringLiteral("effect"), QStringLiteral("no effect prototype in list"));
        return run.finish();
    }
    IEffect* prototype = listWidget->item(0)->data(Qt::UserRole).value<IEffect*>();
    IEffect* layer = prototype ? prototype->cloneNewObj() : nullptr;
    if (layer)
        prototype->copyCommonSettingsTo(layer);
    attachRenderView(stack);
    curRender = stack;
    if (!layer || !stack->AddRender(layer)) {
        fail(QStringLiteral("effect"), QStringLiteral("AddRender failed"));
        effects_automation::disposeEffect(layer);
        return run.finish();
    }

    stack->StartMapRender(0);
    automationKeepResponsive(800);
    const QVector3D before = previewGrid(CL_SW);
    const int lampsBefore = lampCount(layout);

    automationInvokeSlot(layout, "on_pushButton_delete_clicked");
    pump(300);
    const int lampsAfterDelete = lampCount(layout);

    placeBlock(layout, fixture.record);
    layout->emitMatrixSizeChanged(12, 12, 1);
    stack->resizeMatrix(12, 12, 1);
    pump(500);
    QThread::msleep(300);
    pump(200);

    const QVector3D after = previewGrid(CL_SW);
    if (!gridIs(after, 12, 12, 1))
        fail(QStringLiteral("preview_xyz"),
             QStringLiteral("preview matrix mismatch after relayout got %1").arg(gridText(after)));
    if (after != before && after.x() <= 0)
        fail(QStringLiteral("preview_xyz"), QStringLiteral("preview matrix invalid after relayout"));

    const int lampsAfterAdd = lampCount(layout);
    if (lampsInitial > 0) {
        if (lampsAfterDelete != 0)
            fail(QStringLiteral("delete"), QStringLiteral("lamps remain after DeleteAllLibrary"));
        if (lampsAfterAdd < 1)
            fail(QStringLiteral("relayout"), QStringLiteral("no lamps after re-add"));
    }
    if (IEffect* current = stack->currentEffect()) {
        const QVector3D matrix = current->layoutMatrix();
        if (matrix != after)
            fail(QStringLiteral("effect_matrix"),
                 QStringLiteral("effect layoutMatrix %1 != preview %2").arg(gridText(matrix), gridText(after)));
    }
    report.insert(QStringLiteral("previewBefore"), gridText(before));
    report.insert(QStringLiteral("previewAfter"), gridText(after));
    report.insert(QStringLiteral("lampsBefore"), lampsBefore);
    report.insert(QStringLiteral("lampsAfterDelete"), lampsAfterDelete);
    report.insert(QStringLiteral("lampsAfterAdd"), lampsAfterAdd);
    report.insert(QStringLiteral("layerCount"), stack->layerCount());
    return run.finish();
}

bool Effectsform::runPreview2DRegression(const QString& reportPath)
{
    const EditReportHold selfTest(this, true); // nothing the run changes is the user's
    using namespace preview_regression;
    Regression run{"preview 2D regression", "preview 2D regression failure:", reportPath, {}, {}};
    QJsonObject& report = run.report;
    auto fail = [&run](const QString& scope, const QString& message) { run.fail(scope, message); };
    if (!run.setUp(this))
        return run.finish();
    MapLayout* layout = g_mapLayout();
    MapRender* stack = MAP_REND;
    EffectSendManager* sender = g_effectSendManager();

    qint64 requested = 100000;
    const int points = automationEnvInt("REVUDAZEDE_AUTOMATION_PREVIEW_2D_POINTS", &requested)
        ? int(qBound<qint64>(1, requested, INT_MAX))
        : 100000;

    layout->show();
    automationInvokeSlot(layout, "on_pushButton_delete_clicked");
    pump(200);

    layout->ResizeMatrix(100, 100, 10);
    layout->emitMatrixSizeChanged(100, 100, 10);
    sender->CurMat = QVector3D(100, 100, 10);
    stack->resizeMatrix(100, 100, 10);
    const QVector3D matrixOnly = waitForGrid(CL_SW, 100, 100, 10, 15000);
    report.insert(QStringLiteral("matrixOnlyPreview"), gridText(matrixOnly));
    if (!gridIs(matrixOnly, 100, 100, 10))
        fail(QStringLiteral("matrix_only_resize"),
             QStringLiteral("matrix-only 100x100x10 preview sync failed got %1").arg(gridText(matrixOnly)));

    // The set-up reads the layout-preview fixture: written here, so this run
    // does not depend on the layout-preview regression having run first.
    const LayoutPreviewFixtureFile fixture = writeLayoutPreviewFixture();
    if (!fixture.written || !fixture.read)
        qWarning() << "preview 2D regression: the layout-preview fixture was not written";
    QElapsedTimer clock;
    clock.start();
    QString error;
    const QString setupReport = setupReportPath(reportPath);
    if (!runLayoutPreviewBenchmark(layout, points, setupReport, &error, false))
        fail(QStringLiteral("layout"), error.isEmpty() ? QStringLiteral("batch layout setup failed") : error);
    const qint64 setupMs = clock.elapsed();

    const int x = layout->LengthX;
    const int y = layout->WidthY;
    const int z = layout->HeightZ;
    report.insert(QStringLiteral("pointCount"), points);
    report.insert(QStringLiteral("matrixX"), x);
    report.insert(QStringLiteral("matrixY"), y);
    report.insert(QStringLiteral("matrixZ"), z);

    clock.restart();
    layout->emitMatrixSizeChanged(x, y, z);
    sender->CurMat = QVector3D(x, y, z);
    stack->resizeMatrix(x, y, z);
    pump(200);
    const QVector3D grid = waitForGrid(CL_SW, x, y, z, 30000);
    const qint64 followMs = clock.elapsed();
    report.insert(QStringLiteral("previewXYZ"), gridText(grid));
    if (!gridIs(grid, x, y, z))
        fail(QStringLiteral("preview_xyz"),
             QStringLiteral("preview matrix mismatch expected %1,%2,%3 got %4").arg(x).arg(y).arg(z).arg(gridText(grid)));
    qDebug().noquote() << QStringLiteral("preview 2D regression timings: points=%1 setupMs=%2 previewFollowMs=%3")
                              .arg(points)
                              .arg(setupMs)
                              .arg(followMs);

    const int lamps = lampCount(layout);
    report.insert(QStringLiteral("lampCount"), lamps);
    if (lamps < points)
        fail(QStringLiteral("lamp_count"), QStringLiteral("expected at least %1 lamps, got %2").arg(points).arg(lamps));

    // Only the real preview widget has a 2-D view; a preview without one
    // never enters it and the run records that.
    auto* view = dynamic_cast<CL_ShowWindow*>(CL_SW);
    if (view) {
        if (view->width() < 64 || view->height() < 64)
            view->resize(640, 480);
        pump(100);
        view->switchTo2DView();
        for (int i = 0; i < 30; ++i) {
            view->requestRepaint();
            pump(100);
            QThread::msleep(50);
        }
        for (int i = 0; i < 150; ++i) {
            view->pan2DView(6, 4);
            pump(5);
        }
        view->requestRepaint();
        pump(200);
    }
    const bool in2D = view && view->is2DView();
    report.insert(QStringLiteral("preview2DMode"), in2D);
    report.insert(QStringLiteral("preview2DPanSteps"), 150);
    if (!in2D)
        fail(QStringLiteral("preview_mode"), QStringLiteral("preview did not enter 2D mode"));
    if (view) {
        view->switchTo3DView();
        view->requestRepaint();
        pump(100);
    }
    report.insert(QStringLiteral("preview3DRestored"), view && !view->is2DView());
    return run.finish();
}
