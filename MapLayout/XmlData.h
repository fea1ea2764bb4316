#pragma once

#include <QList>
#include <QString>

#include <array>

// One pixel of a fixture type: where it sits relative to the fixture's anchor
// cell and where its channels start relative to the fixture's start channel.
struct XmlDataChannel
{
    QString version;
    QString name;
    int number = 0;        // offset of the pixel's first DMX channel
    int color_channel = 0; // colour channel index stored with the entry
    int x = 0;
    int y = 0;
    int z = 0;

    bool operator==(const XmlDataChannel& o) const;
    bool operator!=(const XmlDataChannel& o) const { return !(*this == o); }
};

// One fixture type of the fixture library. A plain value: copies copy every
// field and refer to nothing outside the record.
struct XmlData
{
    // Rows of the product sheet, in their order in the library file.
    enum SheetRow {
        SheetName,
        SheetModel,
        SheetWeb,
        SheetVoltage,
        SheetPixelQty,
        SheetLedQty,
        SheetPower,
        SheetBeamAngle,
        SheetGreyscale,
        SheetSize,
        SheetIPGrade,
        SheetDescription,
        SheetRowCount
    };
    // The row keys of the library file, indexed by SheetRow.
    static const char* const kSheetRowKeys[SheetRowCount];

    // The entry of a single-pixel fixture with `channels` colour channels
    // (3 RGB, 4 RGBW), as the point tool and the default layout place it.
    static XmlData singlePixel(int channels = 3);
    // A one-pixel RGB fixture-library record of the given model: three
    // channels "Red", "Green", "Blue" (numbers and colour channels 1..3),
    // depth 3, every other text empty. The layout-preview fixture file holds it.
    static XmlData singlePixelRgb(const QString& model);

    QString manufacturer;
    QString homepage;
    QString unit_name;
    QString short_name;
    QString protocol_name;
    std::array<QString, SheetRowCount> sheetLabels; // text shown before each value
    std::array<QString, SheetRowCount> sheetValues; // may hold line breaks
    QString PictureOne;
    QString PictureTwo;
    QString file_path; // the library file the record was read from
    int pixel_count_x = 0;
    int pixel_count_y = 0;
    int pixel_count_z = 1;
    int dmx_channel_count = 0;
    int color_depth = 3; // 3 RGB, 4 RGBW
    QList<XmlDataChannel> channels;

    bool operator==(const XmlData& o) const;
    bool operator!=(const XmlData& o) const { return !(*this == o); }
};
