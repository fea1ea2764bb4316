#include "Xml.h"

#include "AtomicFileWriter.h"
#include "LanguageNotifier.h"
#include "UserSettings.h"

#include "ReadCuts.h"
#include "ReadableFile.h"
#include "XmlTokenBounds.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace fixture_xml {

// Missing, empty or non-decimal attributes read as 0.
int intAttribute(const QXmlStreamAttributes& attrs, const char* name)
{
    bool ok = false;
    const int v = attrs.value(QLatin1String(name)).toInt(&ok, 10);
    return ok ? v : 0;
}

QString textAttribute(const QXmlStreamAttributes& attrs, const char* name)
{
    return attrs.value(QLatin1String(name)).toString();
}

// The two multi-line rows store their breaks as a backslash and "n".
QString expandLineBreaks(QString text)
{
    return text.replace(QLatin1String("\\n"), QLatin1String("\n"));
}

} // namespace fixture_xml

QString Xml::homepageAddress()
{
    return lumensdk::userSetting(QStringLiteral("FixtureLibrary/homepage")).toString();
}

bool Xml::readXmlData(QString fileName, XmlData& entry, QString* why, bool* whole)
{
    const bool zh = lumensdk::isChineseLanguage();
    if (whole)
        *whole = false;
    const auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (why)
        why->clear();
    QFile file(fileName);
    if (!file.exists()) {
        qDebug() << "bool Xml::readXmlData(QString, XmlData&)" << "文件不存在" << fileName;
        return fail(zh ? QStringLiteral("文件不存在") : QStringLiteral("the file does not exist"));
    }
    // Only a regular library file of a sane size is opened: a FIFO would
    // hold the library window for good.
    QString notRegular;
    if (!lumensdk::isReadableRegularFile(fileName, lumensdk::kMaxLibraryFileBytes, &notRegular)) {
        qWarning().noquote() << "[library]" << fileName << "not read:" << notRegular;
        return fail(zh ? QStringLiteral("不是可读取的普通文件或过大") : notRegular);
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "bool Xml::readXmlData(QString, XmlData&)" << "文件打开失败" << fileName;
        return fail(zh ? QStringLiteral("无法打开：%1").arg(file.errorString())
                       : QStringLiteral("cannot be opened: %1").arg(file.errorString()));
    }
    entry.file_path = fileName;

    using namespace fixture_xml;
    // Every token held to what a reader keeps before the XML reader builds
    // it: an attribute of 60 MB costs a scan, not a decoded copy, and a
    // name too long for the reader is an element passed over, not the end.
    xmltokens::BoundedFile bounded(&file);
    QXmlStreamReader xml(bounded.device());
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = xml.name();
        const QXmlStreamAttributes attrs = xml.attributes();
        if (name == QLatin1String("manufacturer")) {
            entry.manufacturer = textAttribute(attrs, "value");
        } else if (name == QLatin1String("homepage")) {
            entry.homepage = textAttribute(attrs, "value");
        } else if (name == QLatin1String("unit_name")) {
            entry.unit_name = textAttribute(attrs, "value");
        } else if (name == QLatin1String("short_name")) {
            entry.short_name = textAttribute(attrs, "value");
        } else if (name == QLatin1String("protocol_name")) {
            entry.protocol_name = textAttribute(attrs, "value");
        } else if (name == QLatin1String("pixel_count")) {
            entry.pixel_count_x = intAttribute(attrs, "x");
            entry.pixel_count_y = intAttribute(attrs, "y");
            entry.pixel_count_z = intAttribute(attrs, "z");
        } else if (name == QLatin1String("color_depth")) {
            entry.color_depth = intAttribute(attrs, "value");
        } else if (name == QLatin1String("dmx_channel_count")) {
            entry.dmx_channel_count = intAttribute(attrs, "value");
        } else if (name == QLatin1String("channel")) {
            XmlDataChannel ch;
            ch.version = textAttribute(attrs, "version");
            ch.name = textAttribute(attrs, "name");
            ch.number = intAttribute(attrs, "number");
            ch.color_channel = intAttribute(attrs, "color_channel");
            ch.x = intAttribute(attrs, "x");
            ch.y = intAttribute(attrs, "y");
            ch.z = intAttribute(attrs, "z");
            entry.channels.append(ch);
        } else if (name == QLatin1String("PictureOne")) {
            entry.PictureOne = textAttribute(attrs, "value");
        } else if (name == QLatin1String("PictureTwo")) {
            entry.PictureTwo = textAttribute(attrs, "value");
        } else {
            for (int row = 0; row < XmlData::SheetRowCount; ++row) {
                if (name != QLatin1String(XmlData::kSheetRowKeys[row]))
                    continue;
                entry.sheetLabels[size_t(row)] = textAttribute(attrs, "name");
                const QString value = textAttribute(attrs, "value");
                const bool multiLine = row == XmlData::SheetName || row == XmlData::SheetDescription;
                entry.sheetValues[size_t(row)] = multiLine ? expandLineBreaks(value) : value;
                break;
            }
        }
    }
    if (xml.hasError()) {
        // What was read stays; the caller decides whether a partial entry is usable.
        qDebug() << "bool Xml::readXmlData(QString, XmlData&)" << "XML error" << fileName << "line"
                 << xml.lineNumber() << xml.errorString();
        return fail(zh ? QStringLiteral("第 %1 行起不是有效的 XML").arg(xml.lineNumber())
                       : QStringLiteral("not well-formed XML from line %1").arg(xml.lineNumber()));
    }
    if (bounded.result().cut > 0) {
        // Read in part: what was read is used, and the entry is not written
        // back over the file.
        qWarning().noquote() << "[library]" << fileName << "not read whole:" << bounded.result().cut
                             << "names or texts longer than a reader keeps were cut, the first at line"
                             << bounded.result().firstLine;
        lumensdk::noteReadCut();
        if (why)
            *why = zh ? QStringLiteral("%1 个过长的名称或文本已截短或跳过（首个在第 %2 行）")
                            .arg(bounded.result().cut)
                            .arg(bounded.result().firstLine)
                      : QStringLiteral("%1 name(s) or text(s) too long to keep were cut or passed over (the first at line %2)")
                            .arg(bounded.result().cut)
                            .arg(bounded.result().firstLine);
        return true;
    }
    if (whole)
        *whole = true;
    return true;
}

bool Xml::WriteXmlData(QString fileName, XmlData entry, QString* error)
{
    // Callers create the file first; a missing file means the entry's file
    // went away, and a new one must not appear in its place.
    if (!QFileInfo::exists(fileName)) {
        qDebug() << "bool Xml::WriteXmlData(QString, XmlData)" << "file does not exist" << fileName;
        if (error)
            *error = QStringLiteral("the file does not exist");
        return false;
    }
    lumensdk::AtomicFileWriter file(fileName);
    if (!file.open()) {
        qDebug() << "bool Xml::WriteXmlData(QString, XmlData)" << "failed to open .madL" << fileName << file.errorString();
        if (error)
            *error = file.errorString();
        return false;
    }
    QXmlStreamWriter w(file.device());
    w.setCodec("UTF-8");
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(4);
    w.writeStartDocument(QStringLiteral("1.0"));

    const QString maker = QLatin1String(kMaker);
    const QString version = QLatin1String(kFormatVersion);
    w.writeStartElement(QLatin1String(kRoot));
    w.writeAttribute(QStringLiteral("version"), version);
    w.writeAttribute(QStringLiteral("product_version"), QLatin1String(kProductVersion));
    w.writeTextElement(QStringLiteral("save_date"),
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz")));
    w.writeStartElement(QStringLiteral("fixture"));
    w.writeAttribute(QStringLiteral("version"), version);
    w.writeAttribute(QStringLiteral("unit_uuid"), QStringLiteral("00000-00000-00000-00000-00000"));
    w.writeStartElement(QStringLiteral("unit_specification"));
    w.writeAttribute(QStringLiteral("version"), version);

    auto valueElement = [&w](const QString& element, const QString& value) {
        w.writeEmptyElement(element);
        w.writeAttribute(QStringLiteral("value"), value);
    };
    valueElement(QStringLiteral("manufacturer"), maker);
    valueElement(QStringLiteral("homepage"), homepageAddress());
    valueElement(QStringLiteral("unit_name"), maker);
    valueElement(QStringLiteral("short_name"), maker);
    valueElement(QStringLiteral("protocol_name"), maker);
    valueElement(QStringLiteral("unit_name"), maker);

    w.writeEmptyElement(QStringLiteral("pixel_count"));
    w.writeAttribute(QStringLiteral("value"), version);
    w.writeAttribute(QStringLiteral("x"), QString::number(entry.pixel_count_x));
    w.writeAttribute(QStringLiteral("y"), QString::number(entry.pixel_count_y));
    w.writeAttribute(QStringLiteral("z"), QString::number(entry.pixel_count_z));
    valueElement(QStringLiteral("color_depth"), QString::number(entry.color_depth));
    valueElement(QStringLiteral("dmx_channel_count"), QString::number(entry.dmx_channel_count));
    for (const XmlDataChannel& ch : qAsConst(entry.channels)) {
        w.writeEmptyElement(QStringLiteral("channel"));
        w.writeAttribute(QStringLiteral("version"), ch.version);
        w.writeAttribute(QStringLiteral("name"), ch.name);
        w.writeAttribute(QStringLiteral("number"), QString::number(ch.number));
        w.writeAttribute(QStringLiteral("color_channel"), QString::number(ch.color_channel));
        w.writeAttribute(QStringLiteral("x"), QString::number(ch.x));
        w.writeAttribute(QStringLiteral("y"), QString::number(ch.y));
        w.writeAttribute(QStringLiteral("z"), QString::number(ch.z));
    }
    for (int row = 0; row < XmlData::SheetRowCount; ++row) {
        w.writeEmptyElement(QLatin1String(XmlData::kSheetRowKeys[row]));
        w.writeAttribute(QStringLiteral("name"), entry.sheetLabels[size_t(row)]);
        w.writeAttribute(QStringLiteral("value"), entry.sheetValues[size_t(row)]);
    }
    valueElement(QStringLiteral("PictureOne"), entry.PictureOne);
    valueElement(QStringLiteral("PictureTwo"), entry.PictureTwo);
    w.writeEndElement(); // unit_specification
    w.writeEndElement(); // fixture
    // The root's end tag ends the file without a line break, so no writeEndDocument.
    w.writeEndElement();

    if (w.hasError() || !file.commit()) {
        const QString why = file.errorString().isEmpty() ? QStringLiteral("write failed") : file.errorString();
        qDebug() << "bool Xml::WriteXmlData(QString, XmlData)" << "failed to write" << fileName << why;
        if (error)
            *error = why;
        return false;
    }
    return true;
}
