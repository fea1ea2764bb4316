#pragma once

// The colour table of the colour-table editor and its file, the colour-table
// XML of MADRIX (so tables can be exchanged with that product). Kept free of
// widgets so the format and the table operations are checked without a screen.

#include "lumenkit_global.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QVector>

class QIODevice;

// One row of a colour table: five channels 0..255, a position along the table
// and a fade value. Position and fade are carried unchanged by the editor.
struct ColorTableEntry
{
    int r = 0;
    int g = 0;
    int b = 0;
    int w = 0;
    int a = 0;
    double pos = 0.0;
    int fade = 1;

    bool operator==(const ColorTableEntry& o) const
    {
        return r == o.r && g == o.g && b == o.b && w == o.w && a == o.a && pos == o.pos
            && fade == o.fade;
    }
    bool operator!=(const ColorTableEntry& o) const { return !(*this == o); }
};

namespace colortable {

// Names of the file format, declared once for reader and writer.
namespace xml {
constexpr const char* kRoot = "madrix_color_table";
constexpr const char* kRootVersion = "0x05000000";
constexpr const char* kProductVersion = "0x0500001e";
constexpr const char* kProduct = "product";
constexpr const char* kProductName = "Revudazede";
constexpr const char* kSaveDate = "save_date";
constexpr const char* kSaveDateFormat = "yyyy/MM/dd HH:mm:ss";
constexpr const char* kColorList = "color_list";
constexpr const char* kColor = "color";
constexpr const char* kListVersion = "0x03000000";
constexpr const char* kAttrVersion = "version";
constexpr const char* kAttrProductVersion = "product_version";
constexpr const char* kAttrInfo = "info";
constexpr const char* kAttrR = "r";
constexpr const char* kAttrG = "g";
constexpr const char* kAttrB = "b";
constexpr const char* kAttrW = "w";
constexpr const char* kAttrA = "a";
constexpr const char* kAttrPos = "pos";
constexpr const char* kAttrFade = "fade";
} // namespace xml

LUMENKIT_EXPORT int clampChannel(int v);
// 0xFF000000 | r << 16 | g << 8 | b, the form effects read.
LUMENKIT_EXPORT QRgb entryRgb(const ColorTableEntry& e);
// r, g, b of the colour; w = a = 0, pos 0, fade 1.
LUMENKIT_EXPORT ColorTableEntry entryFromColor(const QColor& c);
LUMENKIT_EXPORT ColorTableEntry entryFromRgb(QRgb rgb);
// Red, yellow, green, cyan, blue, magenta at evenly spaced positions.
LUMENKIT_EXPORT QVector<ColorTableEntry> defaultEntries();
// Every channel (w and a included) becomes 255 - value.
LUMENKIT_EXPORT void invertEntries(QVector<ColorTableEntry>* entries);
// r, g, b become their integer mean; w and a stay.
LUMENKIT_EXPORT void grayscaleEntries(QVector<ColorTableEntry>* entries);
// Row edits; indexes outside the table change nothing.
LUMENKIT_EXPORT void setEntry(QVector<ColorTableEntry>* entries, int row, const ColorTableEntry& e);
LUMENKIT_EXPORT void swapEntries(QVector<ColorTableEntry>* entries, int a, int b);
LUMENKIT_EXPORT QVector<QRgb> rgbList(const QVector<ColorTableEntry>& entries);

// Fixed six decimals without trailing zeros or point: 0.2 -> "0.2", 1 -> "1".
LUMENKIT_EXPORT QString formatPosition(double pos);

// The whole document for a table saved at the given local time.
LUMENKIT_EXPORT QByteArray toXml(const QVector<ColorTableEntry>& entries, const QDateTime& saved);
// Writes the file as a whole (lumensdk::AtomicFileWriter): either the new file is in place or
// the old one is untouched. False with the reason when anything failed.
LUMENKIT_EXPORT bool writeFile(const QString& path, const QVector<ColorTableEntry>& entries,
                               const QDateTime& saved, QString* error);

enum class ReadStatus {
    Ok,
    OpenFailed, // error: the file's error text
    XmlError,   // error: the XML reader's error text
    NoColors,   // a well-formed document without any colour element
};

// Reads every colour element wherever it stands in the document. On anything
// but Ok, *entries is left as it was.
LUMENKIT_EXPORT ReadStatus readXml(QIODevice* device, QVector<ColorTableEntry>* entries,
                                   QString* error);
LUMENKIT_EXPORT ReadStatus readXml(const QByteArray& data, QVector<ColorTableEntry>* entries,
                                   QString* error);
LUMENKIT_EXPORT ReadStatus readFile(const QString& path, QVector<ColorTableEntry>* entries,
                                    QString* error);

} // namespace colortable
