#include "LampRecord.h"

#include <cmath>

int sceneToCell(double v)
{
    const int n = int(std::floor((v - kCellInset - kCellSize / 2) / kCellPitch + 0.5)) + 1;
    return n < 1 ? 1 : n;
}

QRectF cellRect(int column, int row, double size)
{
    return QRectF((column - 1) * kCellPitch + kCellInset, (row - 1) * kCellPitch + kCellInset, size, size);
}

int fixtureChannelWidth(int colorType)
{
    return colorType >= 1 ? colorType + 1 : 1;
}

int lastStartChannel(int colorType)
{
    return kDmxChannels - fixtureChannelWidth(colorType) + 1;
}

bool fixtureChannelsFit(int channel, int colorType)
{
    return channel >= 1 && channel <= lastStartChannel(colorType);
}

int patchRowCount(int* const* row, int listLength)
{
    if (!row || listLength <= 0)
        return 0;
    const int count = row[kPatchCountSlot][0];
    return qBound(0, qMin(count, listLength), kMaxPatchedPerUniverse);
}
