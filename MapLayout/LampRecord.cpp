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

QString defaultLampName(const QString& colorText, int id)
{
    // Built by hand: a block placement names up to 174,080 fixtures, and
    // asprintf parses its format every time.
    static const QLatin1String infix("_light #");
    const bool negative = id < 0;
    quint64 magnitude = negative ? quint64(-qint64(id)) : quint64(id);
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const int width = negative ? 3 : 4; // "%04d" counts the sign in its width
    QString name;
    name.reserve(colorText.size() + infix.size() + 1 + qMax(count, width));
    name += colorText;
    name += infix;
    if (negative)
        name += QLatin1Char('-');
    for (int i = count; i < width; ++i)
        name += QLatin1Char('0');
    while (count > 0)
        name += QLatin1Char(digits[--count]);
    return name;
}

int patchRowCount(int* const* row, int listLength)
{
    if (!row || listLength <= 0)
        return 0;
    const int count = row[kPatchCountSlot][0];
    return qBound(0, qMin(count, listLength), kMaxPatchedPerUniverse);
}
