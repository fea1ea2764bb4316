#include "MapLayout.h"
#include "FileFilters.h"
#include "FileFilterText.h"

#include "ArtNetDevice.h"
#include "FixtureGroup.h"
#include "GraphicsView.h"
#include "LayerNumberModel.h"
#include "LayoutFlags.h"
#include "ReadableFile.h"
#include "TopLevel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include "ChooserFolder.h"
#include <QFileDialog>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QPen>
#include <QPixmap>
#include <QSignalBlocker>
#include <QFontMetrics>
#include <QTimer>
#include <QTransform>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/mman.h>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLayoutItem>
#include <QPalette>
#include <QWidget>

MapLayout*& g_mapLayout()
{
    static MapLayout* layout = nullptr;
    return layout;
}

int itemCellX(const QGraphicsItem* item)
{
    if (!item)
        return 0;
    return sceneToCell(item->mapToScene(item->boundingRect().center()).x());
}

int itemCellY(const QGraphicsItem* item)
{
    if (!item)
        return 0;
    return sceneToCell(item->mapToScene(item->boundingRect().center()).y());
}

bool lessByChannel(const QGraphicsItem* a, const QGraphicsItem* b)
{
    return itemRole(a, RoleChannel).toInt() < itemRole(b, RoleChannel).toInt();
}

void removeOccupancyOfFixture(OccupancyIndex& index, int id)
{
    index.removeFixture(id);
}

void clearLayoutWidgets(QLayout* layout)
{
    if (!layout)
        return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
        }
        if (QLayout* child = item->layout())
            clearLayoutWidgets(child);
        delete item;
    }
}

void setWidgetBackground(QWidget* widget, const QString& colorName)
{
    if (!widget)
        return;
    QPalette pal = widget->palette();
    const QColor color(colorName);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setBrush(group, QPalette::Window, color);
        pal.setBrush(group, QPalette::Base, color);
    }
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
}

bool containsAnyOf(const QString& text, const QStringList& words)
{
    for (const QString& word : words) {
        if (text.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

MapLayout::MapLayout(QWidget* parent)
    : QMainWindow(parent)
{
    fixturesByUniverse.resize(kPatchRows);
    patchByUniverse.resize(kPatchRows);
    allocatePatchTable();

    QVector<UniverseSummaryEntry>& summary = universeSummary();
    summary.fill(UniverseSummaryEntry(), kMaxUniverse);
    for (int i = 0; i < kMaxUniverse; ++i)
        summary[i].universe = i + 1;

    hintLabel = new QLabel(this);
    hintLabel->hide();
    createWaitIndicator();

    layerScenes.append(newLayerScene());
    baseScene = new QGraphicsScene(this);

    setUndoEnabled(false);
    setRedoEnabled(false);

    // Created last: group operations do nothing while it is missing.
    groupItems = new QMap<int, CustomGraphicsItemGroup*>();
}

MapLayout::~MapLayout()
{
    if (g_mapLayout() == this)
        g_mapLayout() = nullptr;
    // layout window: form and parentless dialogs
    destroyWindowParts();

    // Group items are not owned by any scene; members are not their Qt
    // children, but a cell parented to a group must not go down with it.
    if (groupItems) {
        for (CustomGraphicsItemGroup* group : qAsConst(*groupItems)) {
            if (!group)
                continue;
            for (QGraphicsItem* child : group->childItems())
                group->removeFromGroup(child);
            if (group->scene())
                group->scene()->removeItem(group);
            delete group;
        }
        delete groupItems;
        groupItems = nullptr;
    }
    gridLines.clear();
    backgroundItems.clear();
    deleteOffCanvasCells(false);
    qDeleteAll(layerScenes);
    layerScenes.clear();
    itemsById.clear();
    delete waitMovie;
    waitMovie = nullptr;
    freePatchTable();
}

namespace {

// A zeroed block, aligned to and rounded up to 2 MiB, advised for huge pages.
void* allocatePatchBlock(size_t bytes)
{
    constexpr size_t kHuge = size_t(2) << 20;
    const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    void* block = std::aligned_alloc(kHuge, rounded);
    Q_CHECK_PTR(block); // as new[] would fail
    ::madvise(block, rounded, MADV_HUGEPAGE);
    std::memset(block, 0, rounded);
    return block;
}

} // namespace

void MapLayout::allocatePatchTable()
{
    // One block of ints with row and slot pointers into it; the shape never
    // changes, so readers may keep row pointers.
    // Both blocks on huge pages where the system gives them: the output and
    // the compose step visit every row each frame, and with 4 KiB pages
    // each row costs a page-table walk of its own.
    int* ints = static_cast<int*>(allocatePatchBlock(sizeof(int) * size_t(kPatchRows) * kPatchSlots * kPatchInts));
    int** slotPtrs = static_cast<int**>(allocatePatchBlock(sizeof(int*) * size_t(kPatchRows) * kPatchSlots));
    patchTable = new int**[kPatchRows];
    for (int r = 0; r < kPatchRows; ++r) {
        patchTable[r] = slotPtrs + size_t(r) * kPatchSlots;
        for (int s = 0; s < kPatchSlots; ++s)
            patchTable[r][s] = ints + (size_t(r) * kPatchSlots + s) * kPatchInts;
    }
}

void MapLayout::freePatchTable()
{
    if (!patchTable)
        return;
    PatchWriteLocker lock(&patchLock);
    std::free(patchTable[0][0]);
    std::free(patchTable[0]);
    delete[] patchTable;
    patchTable = nullptr;
}

QVector<UniverseSummaryEntry>& MapLayout::universeSummary()
{
    static QVector<UniverseSummaryEntry> summary;
    return summary;
}

QGraphicsScene* MapLayout::newLayerScene()
{
    QGraphicsScene* scene = layerSceneFactory ? layerSceneFactory() : nullptr;
    if (!scene)
        scene = new QGraphicsScene();
    // Past the limit a layer gets no index: each index runs a timer, and tens
    // of thousands of timers make every event pass quadratic.
    if (layerScenes.size() >= kIndexedLayerLimit)
        scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    return scene;
}

void MapLayout::closeEvent(QCloseEvent* event)
{
    // layout window: its dialogs close with it
    closeWindowDialogs();
    QMainWindow::closeEvent(event);
    emit closeEvent();
}

// ---------------------------------------------------------------------------
// Signals, output pause, hints and wait indicator
// ---------------------------------------------------------------------------

bool MapLayout::pauseOutput()
{
    return !outputDeviceRoot()->pauseFlag().exchange(true);
}

void MapLayout::resumeOutput(bool pausedHere)
{
    if (pausedHere)
        outputDeviceRoot()->pauseFlag() = false;
}

bool MapLayout::sizeAnnouncementAllowed() const
{
    if (g_layoutQuietRebuild())
        return false;
    return !layoutBenchmarkRunning() || batchAddTimingActive();
}

void MapLayout::emitMatrixSizeChanged(int x, int y, int z)
{
    // The layer stacks allocate ten buffers of this size on the signal.
    QString why;
    if (!matrixSizeAcceptable(x, y, z, &why)) {
        qWarning().noquote() << "[layout] matrix size" << x << y << z << "not announced:" << why;
        return;
    }
    emit MatrixSizeChanged(x, y, z);
}

void MapLayout::emitMatrixSizeIfIdle(int x, int y, int z)
{
    if (sizeAnnouncementAllowed())
        emitMatrixSizeChanged(x, y, z);
}

void MapLayout::ShowHint(const QString& text)
{
    if (!hintLabel)
        return;
    hintLabel->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    hintLabel->setWindowModality(Qt::NonModal);
    hintLabel->setAttribute(Qt::WA_TranslucentBackground);
    QFont font;
    font.setPointSize(15);
    hintLabel->setFont(font);
    hintLabel->setStyleSheet(QStringLiteral("color:red;"));
    hintLabel->setWordWrap(true);
    hintLabel->setAlignment(Qt::AlignCenter);
    hintLabel->setText(text);
    // The whole text shows (a save error's reason is longer than a line of
    // 300 pixels): as wide as its line needs, up to most of the window, and
    // as tall as its wrapped lines.
    const QRect frame = frameGeometry();
    const int widest = qMax(300, frame.width() - 80);
    const int width = qBound(300, QFontMetrics(font).horizontalAdvance(text) + 24, widest);
    hintLabel->setMinimumSize(0, 0);
    hintLabel->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    hintLabel->setFixedWidth(width);
    const int height = qMax(30, hintLabel->heightForWidth(width));
    hintLabel->setFixedHeight(height);
    const int x = qMin(frame.x() + (frame.width() - width) / 2 + 100, frame.x() + frame.width() - width);
    hintLabel->move(qMax(frame.x(), x), frame.y() + (frame.height() - height) / 2 + 15);
    hintLabel->show();
    // Every hint starts its own timer; an earlier timer hides a later hint.
    QTimer::singleShot(3000, this, &MapLayout::HideHint);
}

void MapLayout::HideHint()
{
    if (hintLabel)
        hintLabel->hide();
}

void MapLayout::createWaitIndicator()
{
    waitLabel = new QLabel(this);
    waitLabel->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    waitLabel->setWindowModality(Qt::WindowModal);
    waitLabel->setAttribute(Qt::WA_TranslucentBackground);
    waitMovie = new QMovie(QStringLiteral(":/Image/MapLayout/MapWindow/Wait.gif"));
    waitLabel->setFixedSize(100, 100);
    waitLabel->setScaledContents(true);
    waitLabel->setMovie(waitMovie);
    const QRect frame = frameGeometry();
    waitLabel->move(frame.x() + (frame.width() - 100) / 2 + 100, frame.y() + (frame.height() - 100) / 2 + 15);
    waitLabel->hide();
}

void MapLayout::showWaitIndicator()
{
    if (!waitLabel)
        return;
    const QRect frame = frameGeometry();
    waitLabel->move(frame.x() + (frame.width() - waitLabel->width()) / 2 + 100,
        frame.y() + (frame.height() - waitLabel->height()) / 2 + 15);
    waitLabel->show();
    if (waitMovie)
        waitMovie->start();
    // Paint the indicator before the caller's long operation starts.
    QCoreApplication::processEvents();
}

void MapLayout::hideWaitIndicator()
{
    if (waitLabel)
        waitLabel->hide();
    if (waitMovie)
        waitMovie->stop();
}

// ---------------------------------------------------------------------------
// Matrix size
// ---------------------------------------------------------------------------

bool MapLayout::matrixSizeInLimits(qint64 x, qint64 y, qint64 z)
{
    if (x < 1 || y < 1 || z < 1 || x > kMaxMatrixAxis || y > kMaxMatrixAxis || z > kMaxMatrixAxis)
        return false;
    // Each factor is at most 2^16, so the product fits 64 bits.
    return x * y * z <= kMaxMatrixCells;
}

quint64 MapLayout::layerBufferBytes(qint64 x, qint64 y, qint64 z)
{
    if (x < 1 || y < 1 || z < 1)
        return 0;
    const long double bytes = 10.0L * z * y * 2.0L * x * 4.0L;
    if (bytes >= 1.8e19L)
        return std::numeric_limits<quint64>::max();
    return quint64(bytes);
}

quint64 MapLayout::matrixBytes(qint64 x, qint64 y, qint64 z)
{
    if (x < 1 || y < 1 || z < 1)
        return 0;
    const long double bytes = (long double)(kMatrixCellBytes) * x * y * z + (long double)(kMatrixRowBytes) * y * z
        + (long double)(kMatrixLayerBytes) * z;
    if (bytes >= 1.8e19L)
        return std::numeric_limits<quint64>::max();
    return quint64(bytes);
}

bool MapLayout::matrixSizeAcceptable(qint64 x, qint64 y, qint64 z, QString* hint)
{
    const bool chinese = !topLevel() || topLevel()->language == 1;
    if (!matrixSizeInLimits(x, y, z)) {
        if (hint)
            *hint = chinese ? QStringLiteral("矩阵大小超出范围") : QStringLiteral("Matrix Size Out Of Range");
        return false;
    }
    const quint64 needed = matrixBytes(x, y, z);
    if (needed > kMatrixBudgetBytes) {
        if (hint) {
            const QString size = QStringLiteral("%1 x %2 x %3").arg(x).arg(y).arg(z);
            const QString mb = QString::number((needed + (1u << 20) - 1) >> 20);
            const QString budget = QString::number(kMatrixBudgetBytes >> 20);
            *hint = chinese ? QStringLiteral("矩阵过大：%1 需要 %2 MB，超过 %3 MB 的上限").arg(size, mb, budget)
                            : QStringLiteral("Matrix Too Large: %1 needs %2 MB, above the %3 MB limit").arg(size, mb, budget);
        }
        return false;
    }
    return true;
}

bool MapLayout::matrixSizeFitsOrTell(qint64 x, qint64 y, qint64 z, const QString& source)
{
    QString why;
    if (matrixSizeAcceptable(x, y, z, &why))
        return true;
    qWarning().noquote() << "[layout]" << source << "refused: matrix" << x << y << z << "-" << why;
    ShowHint(why);
    return false;
}

bool MapLayout::ResizeMatrix(int x, int y, int z)
{
    QString why;
    if (!matrixSizeAcceptable(x, y, z, &why)) {
        // Keep the layout as it was, including fields a reader may have set.
        qWarning().noquote() << "[layout] matrix size" << x << y << z << "refused:" << why;
        LengthX = appliedX;
        WidthY = appliedY;
        HeightZ = appliedZ;
        ShowHint(why);
        return false;
    }

    if (layerSelector && nextLayerButton && layerSelector->currentIndex() + 1 < z)
        nextLayerButton->setEnabled(true);
    const bool pausedHere = pauseOutput();

    if (x > 500 || y > 500) {
        viewSceneRect = QRectF(0, 0, x > 500 ? 10.0 * x + 200 : 5200, y > 500 ? 10.0 * y + 200 : 5200);
        sceneRectEnlarged = true;
        if (layoutGraphicsView)
            layoutGraphicsView->setSceneRect(viewSceneRect);
    } else if (sceneRectEnlarged) {
        viewSceneRect = QRectF(0, 0, 5200, 5200);
        sceneRectEnlarged = false;
        if (layoutGraphicsView)
            layoutGraphicsView->setSceneRect(viewSceneRect);
    }

    if (layerScenes.size() > z)
        trimLayers(z);
    while (layerScenes.size() < z)
        layerScenes.append(newLayerScene());
    if (offCanvasCells > 0)
        placeOffCanvasCells();
    updateCellPainting();

    const bool wasClearing = g_layoutClearing().exchange(true);
    LengthX = x;
    WidthY = y;
    HeightZ = z;
    appliedX = x;
    appliedY = y;
    appliedZ = z;

    if (layerSelector) {
        const QSignalBlocker blocker(layerSelector);
        auto* numbers = dynamic_cast<LayerNumberModel*>(layerSelector->model());
        if (!numbers) {
            numbers = new LayerNumberModel(layerSelector);
            layerSelector->setModel(numbers);
        }
        numbers->setCount(z);
    }
    currentLayer = layerScenes.isEmpty() ? 0 : qBound(0, currentLayer, layerScenes.size() - 1);
    if (layerSelector) {
        const QSignalBlocker blocker(layerSelector);
        layerSelector->setCurrentIndex(currentLayer);
    }
    drawGrid();
    moveGridToLayer(currentLayer);
    refreshBackgroundImage();
    g_layoutClearing() = wasClearing;
    showLayer(currentLayer);
    // Nothing painted for the old size stays: the rulers count to the new
    // size and the whole canvas loses the old grid's edge.
    if (layoutGraphicsView)
        layoutGraphicsView->viewport()->update();
    if (axisLabelX)
        axisLabelX->update();
    if (axisLabelY)
        axisLabelY->update();
    resumeOutput(pausedHere);

    if (!g_layoutQuietRebuild()) {
        rebuildPatchTable(false);
        QMetaObject::invokeMethod(this, "emitMatrixSizeIfIdle", Qt::QueuedConnection,
            Q_ARG(int, x), Q_ARG(int, y), Q_ARG(int, z));
    }
    return true;
}

void MapLayout::drawGrid()
{
    for (QGraphicsLineItem* line : qAsConst(gridLines)) {
        if (line->scene())
            line->scene()->removeItem(line);
        delete line;
    }
    gridLines.clear();
    if (layerScenes.isEmpty())
        return;
    QGraphicsScene* scene = layerScenes.at(qBound(0, currentLayer, layerScenes.size() - 1));
    if (!scene)
        return;
    QPen pen(QColor(100, 100, 100));
    pen.setWidthF(1.0);
    pen.setStyle(Qt::SolidLine);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    const double right = kCellPitch * LengthX + kGridOrigin;
    const double bottom = kCellPitch * WidthY + kGridOrigin;
    gridLines.reserve(LengthX + WidthY + 2);
    for (int i = 0; i <= LengthX; ++i) {
        const double gx = kGridOrigin + kCellPitch * i;
        auto* line = new QGraphicsLineItem(gx, 0, gx, bottom);
        line->setPen(pen);
        scene->addItem(line);
        gridLines.append(line);
    }
    for (int j = 0; j <= WidthY; ++j) {
        const double gy = kGridOrigin + kCellPitch * j;
        auto* line = new QGraphicsLineItem(0, gy, right, gy);
        line->setPen(pen);
        scene->addItem(line);
        gridLines.append(line);
    }
}

void MapLayout::moveGridToLayer(int index)
{
    if (index < 0 || index >= layerScenes.size() || !layerScenes.at(index))
        return;
    QGraphicsScene* target = layerScenes.at(index);
    for (QGraphicsLineItem* line : qAsConst(gridLines)) {
        if (line->scene() == target)
            continue;
        if (line->scene())
            line->scene()->removeItem(line);
        target->addItem(line);
    }
}

void MapLayout::moveBackgroundToLayer(int index)
{
    if (index < 0 || index >= layerScenes.size() || !layerScenes.at(index))
        return;
    QGraphicsScene* target = layerScenes.at(index);
    for (QGraphicsPixmapItem* item : qAsConst(backgroundItems)) {
        if (item->scene() == target)
            continue;
        if (item->scene())
            item->scene()->removeItem(item);
        target->addItem(item);
    }
}

void MapLayout::showLayer(int index)
{
    if (layerScenes.isEmpty()) {
        currentLayer = 0;
        return;
    }
    currentLayer = qBound(0, index, layerScenes.size() - 1);
    moveGridToLayer(currentLayer);
    moveBackgroundToLayer(currentLayer);
    if (layoutGraphicsView)
        layoutGraphicsView->setScene(layerScenes.at(currentLayer));
    if (previousLayerButton)
        previousLayerButton->setEnabled(currentLayer > 0);
    if (nextLayerButton)
        nextLayerButton->setEnabled(currentLayer + 1 < layerScenes.size());
}

void MapLayout::trimLayers(int count)
{
    while (layerScenes.size() > qMax(0, count)) {
        QGraphicsScene* scene = layerScenes.takeLast();
        if (!scene)
            continue;
        // Grid lines and the background move with the shown layer; they are
        // re-homed later and must not go down with this scene.
        for (QGraphicsLineItem* line : qAsConst(gridLines)) {
            if (line->scene() == scene)
                scene->removeItem(line);
        }
        for (QGraphicsPixmapItem* item : qAsConst(backgroundItems)) {
            if (item->scene() == scene)
                scene->removeItem(item);
        }
        // Group items the scene may hold stay with their groups.
        if (groupItems) {
            for (CustomGraphicsItemGroup* group : qAsConst(*groupItems)) {
                if (group && group->scene() == scene)
                    scene->removeItem(group);
            }
        }
        // The model lets go of the cells; the scene deletes them with itself,
        // all at once (taking them out one by one first costs far more).
        removeFixtureCells(fixtureCellsOf(scene), false, true);
        delete scene;
    }
}

// ---------------------------------------------------------------------------
// Background picture
// ---------------------------------------------------------------------------

void MapLayout::clearBackgroundItems()
{
    for (QGraphicsPixmapItem* item : qAsConst(backgroundItems)) {
        if (item->scene())
            item->scene()->removeItem(item);
        delete item;
    }
    backgroundItems.clear();
}

namespace {
// The most pixels a background picture may hold, as for an image layer:
// checked before it is decoded.
constexpr qint64 kMaxBackgroundPixels = 8192LL * 8192LL;
} // namespace

void MapLayout::refreshBackgroundImage()
{
    clearBackgroundItems();
    if (BackgroundImage.isEmpty() || layerScenes.isEmpty())
        return;
    QGraphicsScene* scene = layerScenes.at(qBound(0, currentLayer, layerScenes.size() - 1));
    if (!scene)
        return;
    // The path comes from the file: only a regular picture file is opened
    // (a FIFO would block this thread for good). A refusal is said once per
    // path, not at every layer switch.
    QString why;
    QImageReader reader;
    bool readable = lumensdk::isReadableRegularFile(BackgroundImage, lumensdk::kMaxPictureFileBytes, &why);
    if (readable) {
        // The size first: a small file may hold a picture of gigabytes.
        reader.setFileName(BackgroundImage);
        const QSize size = reader.size();
        if (!size.isValid()) {
            why = reader.errorString();
            readable = false;
        } else if (qint64(size.width()) * size.height() > kMaxBackgroundPixels) {
            why = QStringLiteral("picture too large (%1 x %2)").arg(size.width()).arg(size.height());
            readable = false;
        }
    }
    if (!readable) {
        if (refusedBackgroundImage != BackgroundImage) {
            refusedBackgroundImage = BackgroundImage;
            qWarning().noquote() << "[layout] background picture" << BackgroundImage << "not opened:" << why;
            const bool chinese = !topLevel() || topLevel()->language == 1;
            ShowHint(chinese ? QStringLiteral("背景图片无法使用：%1").arg(BackgroundImage)
                             : QStringLiteral("The background picture cannot be used: %1").arg(BackgroundImage));
        }
        return;
    }
    const QImage picture = reader.read();
    if (picture.isNull())
        return;
    const qint64 width = qMax<qint64>(1, 10LL * LengthX);
    const qint64 height = qMax<qint64>(1, 10LL * WidthY);
    // A big matrix would ask for a picture of gigabytes: each side is kept
    // at most 8192 pixels and the item stretches it over the grid.
    const int cap = 8192;
    const QSize scaledSize(int(qMin<qint64>(width, cap)), int(qMin<qint64>(height, cap)));
    const QImage scaled = picture.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto* item = new QGraphicsPixmapItem(QPixmap::fromImage(scaled));
    item->setPos(kGridOrigin, kGridOrigin);
    if (scaledSize.width() != width || scaledSize.height() != height)
        item->setTransform(QTransform::fromScale(double(width) / scaledSize.width(), double(height) / scaledSize.height()));
    item->setOpacity(BackgroundOpacity);
    item->setZValue(-500);
    scene->addItem(item);
    backgroundItems.append(item);
}

void MapLayout::chooseBackgroundImage()
{
    QString path;
    if (backgroundFilePicker) {
        path = backgroundFilePicker();
    } else {
        const bool chinese = !topLevel() || topLevel()->language == 1;
        path = QFileDialog::getOpenFileName(this,
            chinese ? QStringLiteral("选择背景图") : QStringLiteral("Select Background Image"),
            lumensdk::chooserFolder(QStringLiteral("picture")),
            lumensdk::fileFilter(lumensdk::file_filters::background));
    }
    if (path.isEmpty())
        return;
    lumensdk::rememberChooserFolder(QStringLiteral("picture"), path);
    BackgroundImage = path;
    refreshBackgroundImage();
}
