#include "XmlData.h"

const char* const XmlData::kSheetRowKeys[XmlData::SheetRowCount] = {
    "Name", "Model", "Web", "Voltage", "PixelQty", "LedQty",
    "Power", "BeamAngle", "Greyscale", "Size", "IPGrade", "Description",
};

bool XmlDataChannel::operator==(const XmlDataChannel& o) const
{
    return version == o.version && name == o.name && number == o.number
        && color_channel == o.color_channel && x == o.x && y == o.y && z == o.z;
}

bool XmlData::operator==(const XmlData& o) const
{
    return manufacturer == o.manufacturer && homepage == o.homepage && unit_name == o.unit_name
        && short_name == o.short_name && protocol_name == o.protocol_name
        && sheetLabels == o.sheetLabels && sheetValues == o.sheetValues
        && PictureOne == o.PictureOne && PictureTwo == o.PictureTwo && file_path == o.file_path
        && pixel_count_x == o.pixel_count_x && pixel_count_y == o.pixel_count_y
        && pixel_count_z == o.pixel_count_z && dmx_channel_count == o.dmx_channel_count
        && color_depth == o.color_depth && channels == o.channels;
}

XmlData XmlData::singlePixel(int channels)
{
    XmlData e;
    e.pixel_count_x = 1;
    e.pixel_count_y = 1;
    e.pixel_count_z = 1;
    e.dmx_channel_count = channels;
    e.color_depth = channels;
    return e;
}

XmlData XmlData::singlePixelRgb(const QString& model)
{
    XmlData e = singlePixel(3);
    e.sheetValues[SheetModel] = model;
    const char* const names[3] = {"Red", "Green", "Blue"};
    for (int i = 0; i < 3; ++i) {
        XmlDataChannel channel;
        channel.name = QString::fromLatin1(names[i]);
        channel.number = i + 1;
        channel.color_channel = i + 1;
        e.channels.append(channel);
    }
    return e;
}
