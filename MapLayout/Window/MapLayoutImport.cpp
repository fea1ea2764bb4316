// Whole-layout placement from imports: the lamp chains of a DXF drawing and
// layout descriptions.

#include "MapLayout.h"
#include "BusyStep.h"

#include "AddBulb.h"
#include "AiLayoutSpec.h"
#include "DxfImportData.h"

#include <QDebug>
#include <QEventLoop>
#include <QTimer>

#include <climits>
#include <cmath>
#include <utility>

namespace {

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(qMax(0, ms), &loop, &QEventLoop::quit);
    loop.exec();
}

// The bulk-edit bracket: the outermost pair opens and closes the batch.
void beginBulk(MapLayout* layout)
{
    if (layout->batchDepth < 0)
        layout->batchDepth = 0;
    if (++layout->batchDepth == 1)
        layout->beginBatchPlacement();
}

void endBulk(MapLayout* layout)
{
    if (layout->batchDepth <= 0)
        return;
    if (--layout->batchDepth == 0)
        layout->endBatchPlacement();
}

void resetUndo(MapLayout* layout)
{
    layout->undoStep = 0;
    layout->undoFloor = 0;
    layout->setUndoEnabled(false);
    layout->setRedoEnabled(false);
    layout->clearUndoHistory();
}

int roundHalfUp(float v)
{
    return int(std::floor(double(v) + 0.5));
}

} // namespace

// ---------------------------------------------------------------------------
// DXF chains
// ---------------------------------------------------------------------------

void MapLayout::DrawDxfLayout(int lengthX, int widthY, int colourType)
{
    // A drawing too large for the matrix limits or for memory leaves the
    // layout as it is (nothing cleared yet).
    QString why;
    if (!matrixSizeAcceptable(lengthX, widthY, 1, &why)) {
        qWarning().noquote() << "[layout] DXF placement refused: matrix" << lengthX << widthY << 1 << why;
        ShowHint(why);
        return;
    }
    const int type = colourType == LampRGBW ? int(LampRGBW) : int(LampRGB);
    const DxfImportData& data = dxfImportData();

    // Emptied and refilled as one step: the pause after the clear lets
    // events run.
    const LayoutBusyStep busy(this);
    const lumensdk::BusyStep step("正在导入 DXF 布局", "A DXF layout is being imported");
    clearLayout();
    settle(readerSettleMs);
    resetUndo(this);

    beginBulk(this);
    // The table holds at most 680 lamps of 1025 chains; a longer chain map
    // is cut there rather than read past the table.
    const int chains = data.hasLampTable() ? qMin(data.chains.size(), DxfImportData::kChains) : 0;
    for (int c = 0; c < chains; ++c) {
        const int count = qMin(data.chains.value(c).size(), DxfImportData::kLampsPerChain);
        if (count <= 0)
            continue;
        int universe = data.lamp(c, 0)->port;
        int channel = 1;
        for (int l = 0; l < count; ++l) {
            if ((type == LampRGB && channel >= 510) || (type == LampRGBW && channel >= 512)) {
                ++universe;
                channel = 1;
            }
            const DxfLampEntry& lamp = *data.lamp(c, l);
            createLampItem(lamp.cellX + 1, lamp.cellY + 1, 1, universe, channel, type, nextFixtureId, LampPlain,
                nullptr, 0, false);
            channel += type == LampRGBW ? 4 : 3;
            ++nextFixtureId;
        }
    }
    endBulk(this);
    ResizeMatrix(lengthX, widthY, 1);
    refreshGroups();
    RefreshNextAddress();
}

void MapLayout::ExchangeCoord()
{
    // Mirrors each chain's rows along the chain: lamp k takes the row of
    // lamp m - 1 - k; columns and ports stay.
    DxfImportData& data = dxfImportData();
    if (!data.hasLampTable())
        return;
    const int chains = qMin(data.chains.size(), DxfImportData::kChains);
    for (int c = 0; c < chains; ++c) {
        const int m = qMin(data.chains.value(c).size(), DxfImportData::kLampsPerChain);
        for (int k = 0; k < m / 2; ++k)
            std::swap(data.lamp(c, k)->cellY, data.lamp(c, m - 1 - k)->cellY);
    }
}

// ---------------------------------------------------------------------------
// Layout descriptions
// ---------------------------------------------------------------------------

bool MapLayout::applyLayoutSpec(const AiLayoutSpec& spec, QString* message)
{
    auto finish = [&](const QString& text, bool result) {
        if (message)
            *message = text;
        return result;
    };

    QString error;
    if (!spec.validate(&error))
        return finish(QStringLiteral("布局规格无效：%1").arg(error), false);
    // R and RG would advance by one channel but be created as three-channel
    // fixtures, so neighbours would share channels.
    if (spec.rgbType != AiLayoutRGB && spec.rgbType != AiLayoutRGBW)
        return finish(QStringLiteral("布局规格无效：灯具类型 R / RG 暂不支持，请使用 RGB 或 RGBW"), false);

    AiLayoutSpec work = spec;
    auto effective = [](bool given, int asked, int current) {
        const int base = qMax(1, current);
        const int size = given ? qMax(qMax(1, asked), base) : base;
        return qBound(1, size, 500);
    };
    const int ex = effective(spec.hasMatrixSize, spec.matrixSize.x, LengthX);
    const int ey = effective(spec.hasMatrixSize, spec.matrixSize.y, WidthY);
    const int ez = effective(spec.hasMatrixSize, spec.matrixSize.z, HeightZ);

    if (!work.hasOrigin) {
        switch (work.type) {
        case AiShapeLine:
            work.origin = QVector3D(1, 1, 1);
            break;
        case AiShapeRect:
        case AiShapeCube:
            work.origin = QVector3D(qMax(1, (ex - work.sizeX) / 2 + 1), qMax(1, (ey - work.sizeY) / 2 + 1), 1);
            break;
        case AiShapePoints:
            work.origin = QVector3D(0, 0, 0);
            break;
        default:
            work.origin = QVector3D((ex + 1) / 2, (ey + 1) / 2, 1);
            break;
        }
    }

    QVector<QVector3D> generated;
    if (!work.generateLampPoints(&generated, &error))
        return finish(QStringLiteral("生成灯位失败：%1").arg(error), false);
    if (generated.isEmpty())
        return finish(QStringLiteral("未生成任何灯位。"), false);

    struct Cell
    {
        int x, y, z;
    };
    QVector<Cell> cells;
    cells.reserve(generated.size());
    int minX = INT_MAX, minY = INT_MAX, minZ = INT_MAX;
    for (const QVector3D& p : qAsConst(generated)) {
        const Cell c{roundHalfUp(p.x()), roundHalfUp(p.y()), roundHalfUp(p.z())};
        minX = qMin(minX, c.x);
        minY = qMin(minY, c.y);
        minZ = qMin(minZ, c.z);
        cells.append(c);
    }
    const int shiftX = minX < 1 ? 1 - minX : 0;
    const int shiftY = minY < 1 ? 1 - minY : 0;
    const int shiftZ = minZ < 1 ? 1 - minZ : 0;
    int maxX = 0, maxY = 0, maxZ = 0;
    for (Cell& c : cells) {
        c.x += shiftX;
        c.y += shiftY;
        c.z += shiftZ;
        maxX = qMax(maxX, c.x);
        maxY = qMax(maxY, c.y);
        maxZ = qMax(maxZ, c.z);
    }
    const int needX = qBound(1, qMax(maxX, ex), 500);
    const int needY = qBound(1, qMax(maxY, ey), 500);
    const int needZ = qBound(1, qMax(maxZ, ez), 500);
    QString growth;
    if (needX > LengthX || needY > WidthY || needZ > HeightZ) {
        const int nx = qMax(LengthX, needX);
        const int ny = qMax(WidthY, needY);
        const int nz = qMax(HeightZ, needZ);
        // A grown matrix past the size check is refused before the layout
        // is cleared or a fixture placed.
        QString why;
        if (!matrixSizeAcceptable(nx, ny, nz, &why)) {
            qWarning().noquote() << "[layout] layout spec refused: matrix" << nx << ny << nz << "-" << why;
            return finish(why, false);
        }
        if (ResizeMatrix(nx, ny, nz))
            growth = QStringLiteral("；矩阵扩为 %1×%2×%3").arg(nx).arg(ny).arg(nz);
    }

    if (work.replaceExisting) {
        clearLayout();
        resetUndo(this);
    }

    int universe = work.universeStart;
    int channel = work.channelStart;
    // A fixture's last channel stays at or below 512: a start that would
    // pass it begins at channel 1 of the next universe.
    if (!fixtureChannelsFit(channel, work.rgbType)) {
        ++universe;
        channel = 1;
    }
    showNextAddress(channel, universe);
    if (placementStartAddressSink)
        placementStartAddressSink(channel, universe);

    int placed = 0;
    int outOfBounds = 0;
    int overlapping = 0;
    int highestUniverse = universe;
    bool stopped = false;
    beginBulk(this);
    for (const Cell& c : qAsConst(cells)) {
        if (c.x < 1 || c.x > LengthX || c.y < 1 || c.y > WidthY || c.z < 1 || c.z > HeightZ) {
            ++outOfBounds;
            continue;
        }
        if (!overlapAllowed && isPositionOccupied(c.x, c.y, c.z)) {
            ++overlapping;
            continue;
        }
        if (universe > kMaxUniverse) {
            stopped = true;
            break;
        }
        if (!createLampItem(c.x, c.y, c.z, universe, channel, work.rgbType, nextFixtureId, LampPlain, nullptr, 0,
                false))
            continue;
        ++placed;
        ++nextFixtureId;
        highestUniverse = qMax(highestUniverse, universe);
        if (work.rgbType == AiLayoutRGBW) {
            channel += 4;
            if (channel > 511) {
                ++universe;
                channel = 1;
            }
        } else {
            channel += 3;
            if (channel > 509) {
                ++universe;
                channel = 1;
            }
        }
        showNextAddress(channel, universe);
        if (placementStartAddressSink)
            placementStartAddressSink(channel, universe);
    }
    endBulk(this);
    scheduleLayoutCommit();

    QString text = QStringLiteral("已生成 %1 盏灯").arg(placed);
    if (highestUniverse > work.universeStart && placed > 0)
        text += QStringLiteral("（univ %1..%2）").arg(work.universeStart).arg(highestUniverse);
    else
        text += QStringLiteral("（univ %1）").arg(work.universeStart);
    text += growth;
    if (outOfBounds > 0)
        text += QStringLiteral("；%1 盏越界跳过").arg(outOfBounds);
    if (overlapping > 0)
        text += QStringLiteral("；%1 盏重叠跳过（如需替换现有布局，请勾选「生成前清空现有布局」）").arg(overlapping);
    if (stopped)
        text += QStringLiteral("；universe 超出上限已停止");
    if (work.replaceExisting)
        text += QStringLiteral("；已清空原布局");
    return finish(text, placed > 0);
}
