#include "ColorTableFile.h"

#include "LanguageNotifier.h"
#include "XmlTokenBounds.h"

#include "AtomicFileWriter.h"

#include "ReadableFile.h"
#include "RegularFileOpen.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace colortable {

int clampChannel(int v)
{
    return qBound(0, v, 255);
}

QRgb entryRgb(const ColorTableEntry& e)
{
    return 0xFF000000u | (QRgb(e.r & 0xFF) << 16) | (QRgb(e.g & 0xFF) << 8) | QRgb(e.b & 0xFF);
}

ColorTableEntry entryFromColor(const QColor& c)
{
    ColorTableEntry e;
    e.r = c.red();
    e.g = c.green();
    e.b = c.blue();
    return e;
}

ColorTableEntry entryFromRgb(QRgb rgb)
{
    ColorTableEntry e;
    e.r = qRed(rgb);
    e.g = qGreen(rgb);
    e.b = qBlue(rgb);
    return e;
}

QVector<ColorTableEntry> defaultEntries()
{
    static const int rgb[][3] = {
        {255, 0, 0}, {255, 255, 0}, {0, 255, 0}, {0, 255, 255}, {0, 0, 255}, {255, 0, 255},
    };
    const int n = int(sizeof(rgb) / sizeof(rgb[0]));
    QVector<ColorTableEntry> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        ColorTableEntry e;
        e.r = rgb[i][0];
        e.g = rgb[i][1];
        e.b = rgb[i][2];
        e.pos = double(i) / double(n - 1);
        out.append(e);
    }
    return out;
}

void invertEntries(QVector<ColorTableEntry>* entries)
{
    for (ColorTableEntry& e : *entries) {
        e.r = 255 - e.r;
        e.g = 255 - e.g;
        e.b = 255 - e.b;
        e.w = 255 - e.w;
        e.a = 255 - e.a;
    }
}

void grayscaleEntries(QVector<ColorTableEntry>* entries)
{
    for (ColorTableEntry& e : *entries) {
        const int gray = (e.r + e.g + e.b) / 3;
        e.r = e.g = e.b = gray;
    }
}

// Both build a new vector instead of writing into the old one in place:
// GCC 12 misreads QVector's in-place write after detaching as a write into
// the shared empty header and stops the build (-Wstringop-overflow). Colour
// tables are short.
void setEntry(QVector<ColorTableEntry>* entries, int row, const ColorTableEntry& e)
{
    const int n = entries->size();
    if (row < 0 || row >= n)
        return;
    QVector<ColorTableEntry> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(i == row ? e : entries->at(i));
    *entries = out;
}

void swapEntries(QVector<ColorTableEntry>* entries, int a, int b)
{
    const int n = entries->size();
    if (a < 0 || b < 0 || a >= n || b >= n || a == b)
        return;
    QVector<ColorTableEntry> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(entries->at(i == a ? b : (i == b ? a : i)));
    *entries = out;
}

QVector<QRgb> rgbList(const QVector<ColorTableEntry>& entries)
{
    QVector<QRgb> out;
    out.reserve(entries.size());
    for (const ColorTableEntry& e : entries)
        out.append(entryRgb(e));
    return out;
}

QString formatPosition(double pos)
{
    QString text = QString::number(pos, 'f', 6);
    while (text.contains(QLatin1Char('.')) && text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (text.isEmpty())
        text = QStringLiteral("0");
    return text;
}

namespace {

void writeDocument(QXmlStreamWriter& w, const QVector<ColorTableEntry>& entries,
                   const QDateTime& saved)
{
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(4);
    w.writeStartDocument(QStringLiteral("1.0"));
    w.writeStartElement(QLatin1String(xml::kRoot));
    w.writeAttribute(QLatin1String(xml::kAttrVersion), QLatin1String(xml::kRootVersion));
    w.writeAttribute(QLatin1String(xml::kAttrProductVersion), QLatin1String(xml::kProductVersion));
    w.writeTextElement(QLatin1String(xml::kProduct), QLatin1String(xml::kProductName));
    w.writeTextElement(QLatin1String(xml::kSaveDate),
                       saved.toString(QLatin1String(xml::kSaveDateFormat)));
    w.writeStartElement(QLatin1String(xml::kColorList));
    w.writeAttribute(QLatin1String(xml::kAttrVersion), QLatin1String(xml::kListVersion));
    w.writeAttribute(QLatin1String(xml::kAttrInfo),
                     QStringLiteral("%1 entries").arg(entries.size()));
    for (const ColorTableEntry& e : entries) {
        w.writeEmptyElement(QLatin1String(xml::kColor));
        w.writeAttribute(QLatin1String(xml::kAttrVersion), QLatin1String(xml::kListVersion));
        w.writeAttribute(QLatin1String(xml::kAttrR), QString::number(clampChannel(e.r)));
        w.writeAttribute(QLatin1String(xml::kAttrG), QString::number(clampChannel(e.g)));
        w.writeAttribute(QLatin1String(xml::kAttrB), QString::number(clampChannel(e.b)));
        w.writeAttribute(QLatin1String(xml::kAttrW), QString::number(clampChannel(e.w)));
        w.writeAttribute(QLatin1String(xml::kAttrA), QString::number(clampChannel(e.a)));
        w.writeAttribute(QLatin1String(xml::kAttrPos), formatPosition(e.pos));
        w.writeAttribute(QLatin1String(xml::kAttrFade), QString::number(e.fade));
    }
    w.writeEndElement(); // color_list
    w.writeEndElement(); // root
    w.writeEndDocument();
}

int channelAttr(const QXmlStreamAttributes& attrs, const char* name)
{
    bool ok = false;
    const int v = attrs.value(QLatin1String(name)).toInt(&ok, 10);
    return ok ? clampChannel(v) : 0;
}

} // namespace

QByteArray toXml(const QVector<ColorTableEntry>& entries, const QDateTime& saved)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly | QIODevice::Text);
    QXmlStreamWriter w(&buffer);
    writeDocument(w, entries, saved);
    return bytes;
}

bool writeFile(const QString& path, const QVector<ColorTableEntry>& entries,
               const QDateTime& saved, QString* error)
{
    lumensdk::AtomicFileWriter file(path);
    if (!file.open()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QXmlStreamWriter w(file.device());
    writeDocument(w, entries, saved);
    if (w.hasError() || !file.commit()) {
        if (error)
            *error = file.errorString().isEmpty() ? QStringLiteral("write error") : file.errorString();
        file.cancel();
        return false;
    }
    return true;
}

ReadStatus readXml(QIODevice* device, QVector<ColorTableEntry>* entries, QString* error)
{
    QVector<ColorTableEntry> read;
    QXmlStreamReader reader(device);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() != QLatin1String(xml::kColor))
            continue;
        const QXmlStreamAttributes attrs = reader.attributes();
        ColorTableEntry e;
        e.r = channelAttr(attrs, xml::kAttrR);
        e.g = channelAttr(attrs, xml::kAttrG);
        e.b = channelAttr(attrs, xml::kAttrB);
        e.w = channelAttr(attrs, xml::kAttrW);
        e.a = channelAttr(attrs, xml::kAttrA);
        bool ok = false;
        const double pos = attrs.value(QLatin1String(xml::kAttrPos)).toDouble(&ok);
        // "nan" and "inf" parse as doubles but are no position along a table.
        e.pos = (ok && std::isfinite(pos)) ? pos : 0.0;
        const int fade = attrs.value(QLatin1String(xml::kAttrFade)).toInt(&ok, 10);
        e.fade = ok ? fade : 1;
        read.append(e);
    }
    if (reader.hasError()) {
        if (error)
            *error = reader.errorString();
        return ReadStatus::XmlError;
    }
    if (read.isEmpty()) {
        if (error)
            error->clear();
        return ReadStatus::NoColors;
    }
    *entries = read;
    return ReadStatus::Ok;
}

ReadStatus readXml(const QByteArray& data, QVector<ColorTableEntry>* entries, QString* error)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    return readXml(&buffer, entries, error);
}

ReadStatus readFile(const QString& path, QVector<ColorTableEntry>* entries, QString* error)
{
    QFile file(path);
    // Only a regular file is opened: a FIFO would wait for a writer for good.
    QString notRegular;
    if (QFileInfo::exists(path) && !lumensdk::isReadableRegularFile(path, -1, &notRegular)) {
        if (error)
            *error = QStringLiteral("%1 %2").arg(path, notRegular);
        return ReadStatus::OpenFailed;
    }
    if (!lumensdk::openRegularFile(&file, -1, &notRegular)) {
        if (error)
            *error = QStringLiteral("%1 %2").arg(path, notRegular);
        return ReadStatus::OpenFailed;
    }
    // Every token held to what a reader keeps before the XML reader builds
    // it: a value of a gigabyte costs a scan of its bytes. A colour table
    // holds numbers; a file with a token that long is no colour table.
    xmltokens::BoundedFile bounded(&file);
    const xmltokens::Result& cut = bounded.result();
    if (cut.cut > 0 || cut.damagedLine > 0) {
        if (error) {
            *error = cut.cut > 0 ? (lumensdk::isChineseLanguage() ? QStringLiteral("第 %1 行有超过 %2 个字符的名称或数值，文件未导入")
                                                        : QStringLiteral("line %1 holds a name or value longer than %2 "
                                                                         "characters; the file was not imported"))
                                       .arg(cut.firstLine)
                                       .arg(xmltokens::kMaxTokenChars)
                                 : (lumensdk::isChineseLanguage() ? QStringLiteral("第 %1 行的字节不是 UTF-8，文件未导入")
                                                        : QStringLiteral("the bytes at line %1 are not UTF-8; the file "
                                                                         "was not imported"))
                                       .arg(cut.damagedLine);
        }
        return ReadStatus::XmlError;
    }
    return readXml(bounded.device(), entries, error);
}

} // namespace colortable
