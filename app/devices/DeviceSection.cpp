#include "DeviceSection.h"

#include "DeviceManager.h"
#include "Ipv4Text.h"
#include "OutputFlags.h"
#include "ReadCuts.h"
#include "SkippedElements.h"
#include "ReadableFile.h"
#include "RegularFileOpen.h"
#include "ReplyDispatcher.h"
#include "UiLanguageText.h"
#include "ScheduleJson.h"
#include "XmlTokenBounds.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSet>
#include <QStandardItemModel>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

using namespace device_section;

namespace {

// XML 1.0 cannot carry most control characters, lone surrogates or the two
// non-characters; a name that holds one would make the whole project
// unreadable, so such a character is written as U+FFFD.
QString xmlSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(text.at(++i));
            continue;
        }
        const bool bad = (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || c.isSurrogate() || u == 0xFFFE
            || u == 0xFFFF;
        out.append(bad ? QChar(0xFFFD) : c);
    }
    return out;
}

bool isIpv4(const QString& text)
{
    return isDottedIpv4(text);
}

int decimal(const QString& text, bool* ok = nullptr)
{
    bool good = false;
    const int v = text.trimmed().toInt(&good, 10);
    if (ok)
        *ok = good;
    return good ? v : 0;
}

struct Problems
{
    QStringList* hints;
    // Passed over and told once per read: elements the reader does not
    // know, and names longer than a name may be.
    lumensdk::SkippedElements unknown{"[devices]", "unknown element in the device section:"};
    int namesCut = 0;
    // The log line in English; the hint wholly in the interface's language.
    void add(const QString& log, const QString& zh, const QString& en)
    {
        qWarning().noquote() << "[devices]" << log;
        if (hints)
            hints->append(uiChinese() ? zh : en);
    }
    QString name(const QString& text)
    {
        if (text.size() > lumensdk::kMaxDisplayTextChars)
            ++namesCut;
        return lumensdk::cappedDisplayText(text);
    }
    void tellOnce()
    {
        if (unknown.count() > 0) {
            unknown.logTotal();
            if (hints)
                hints->append(uiText("设备部分中有 %1 个未知元素（第一个是“%2”），已跳过。",
                                     unknown.count() == 1 ? "%1 unknown element in the device section (\"%2\") was skipped."
                                 : "%1 unknown elements in the device section (the first: \"%2\") were skipped.")
                                  .arg(unknown.count())
                                  .arg(unknown.first()));
        }
        if (namesCut > 0) {
            lumensdk::noteReadCut();
            add(QStringLiteral("%1 device names longer than %2 characters cut").arg(namesCut).arg(lumensdk::kMaxDisplayTextChars),
                QStringLiteral("%1 个设备名称超过 %2 个字符，已截断。").arg(namesCut).arg(lumensdk::kMaxDisplayTextChars),
                QString::fromLatin1(namesCut == 1 ? "%1 device name was longer than %2 characters and was cut."
                                                  : "%1 device names were longer than %2 characters and were cut.")
                    .arg(namesCut)
                    .arg(lumensdk::kMaxDisplayTextChars));
        }
    }
};

// Steps to the next child element called name, passing over any other
// (counted as unknown); false at the end of the parent.
bool nextChildNamed(QXmlStreamReader& r, const char* name, Problems& p)
{
    while (r.readNextStartElement()) {
        if (r.name() == QLatin1String(name))
            return true;
        p.unknown.add(r.name().toString());
        r.skipCurrentElement();
    }
    return false;
}

void readArtNetRows(QXmlStreamReader& r, DeviceSectionData* out, Problems& p)
{
    bool capped = false;
    while (nextChildNamed(r, kDevice, p)) {
        const QXmlStreamAttributes a = r.attributes();
        ArtNetDeviceRow row;
        row.name = p.name(a.value(QLatin1String(kName)).toString());
        row.count = a.value(QLatin1String(kCount)).toString();
        row.space = a.value(QLatin1String(kSpace)).toString();
        row.ip = a.value(QLatin1String(kIp)).toString();
        row.mac = a.value(QLatin1String(kMac)).toString();
        row.enabled = a.value(QLatin1String(kEnabled)) == QLatin1String("1");
        r.skipCurrentElement();

        const QString who = QStringLiteral("Art-Net device \"%1\" (%2)").arg(row.name, row.ip);
        const QString whoZh = QStringLiteral("Art-Net 设备“%1”（%2）").arg(row.name, row.ip);
        if (out->artNet.size() >= kMaxArtNetRows) {
            if (!capped)
                p.add(QStringLiteral("Art-Net devices from %1 on skipped: more than %2").arg(who).arg(kMaxArtNetRows),
                    QStringLiteral("Art-Net 设备超过 %1 个，其余已跳过。").arg(kMaxArtNetRows),
                    QStringLiteral("More than %1 Art-Net devices; the rest were skipped.").arg(kMaxArtNetRows));
            capped = true;
            lumensdk::noteReadCut();
            continue;
        }
        if (row.name.isEmpty() || !isIpv4(row.ip)) {
            p.add(QStringLiteral("%1 skipped: it needs a name and an IPv4 address").arg(who),
                QStringLiteral("%1 缺少名称或有效的 IPv4 地址，已跳过。").arg(whoZh),
                QStringLiteral("%1 has no name or no valid IPv4 address and was skipped.").arg(who));
            lumensdk::noteReadCut();
            continue;
        }
        bool universesOk = true;
        for (const QString& part : splitUniverseList(row.space)) {
            bool ok = false;
            const int u = decimal(part, &ok);
            if (!ok || u < 1 || u > kMaxOutputUniverse)
                universesOk = false;
        }
        if (!universesOk && row.enabled) {
            row.enabled = false;
            p.add(QStringLiteral("%1 kept disabled: universes \"%2\" are not all within 1..%3")
                      .arg(who, row.space)
                      .arg(kMaxOutputUniverse),
                QStringLiteral("%1 的空间超出 1 到 1024，已保留但停用。").arg(whoZh),
                QStringLiteral("%1 lists universes outside 1 to 1024; it was kept but not enabled.").arg(who));
        }
        bool countOk = false;
        const int count = decimal(row.count, &countOk);
        if (!row.count.isEmpty() && (!countOk || count < 1 || count > kMaxPortCount)) {
            const int clamped = countOk ? qBound(1, count, kMaxPortCount)
                                        : qBound(1, splitUniverseList(row.space).size(), kMaxPortCount);
            p.add(QStringLiteral("%1: port count \"%2\" replaced by %3").arg(who, row.count).arg(clamped),
                QStringLiteral("%1 的端口数量无效，已改为 %2。").arg(whoZh).arg(clamped),
                QStringLiteral("%1 had an invalid port count; it is now %2.").arg(who).arg(clamped));
            row.count = QString::number(clamped);
        }
        out->artNet.append(row);
    }
}

void readSacnDevices(QXmlStreamReader& r, DeviceSectionData* out, Problems& p)
{
    bool capped = false;
    while (nextChildNamed(r, kDevice, p)) {
        const QXmlStreamAttributes a = r.attributes();
        SacnDevice d;
        d.name = p.name(a.value(QLatin1String(kName)).toString());
        d.localIp = a.value(QLatin1String(kLocalIp)).toString();
        d.universe = decimal(a.value(QLatin1String(kUniverse)).toString());
        d.mode = decimal(a.value(QLatin1String(kMode)).toString());
        d.destination = a.value(QLatin1String(kDestination)).toString();
        d.priority = decimal(a.value(QLatin1String(kPriority)).toString());
        d.enabled = a.value(QLatin1String(kEnabled)) == QLatin1String("1");
        r.skipCurrentElement();

        const QString who = QStringLiteral("sACN device \"%1\" (universe %2)").arg(d.name).arg(d.universe);
        const QString whoZh = QStringLiteral("sACN 设备“%1”（空间 %2）").arg(d.name).arg(d.universe);
        if (out->sacn.size() >= kMaxSacnDevices) {
            if (!capped)
                p.add(QStringLiteral("sACN devices from %1 on skipped: more than %2").arg(who).arg(kMaxSacnDevices),
                    QStringLiteral("sACN 设备超过 %1 个，其余已跳过。").arg(kMaxSacnDevices),
                    QStringLiteral("More than %1 sACN devices; the rest were skipped.").arg(kMaxSacnDevices));
            capped = true;
            lumensdk::noteReadCut();
            continue;
        }
        if (d.universe < 1 || d.universe > kMaxOutputUniverse) {
            if (d.enabled) {
                d.enabled = false;
                p.add(QStringLiteral("%1 kept disabled: the output sends universes 1..%2 only")
                          .arg(who)
                          .arg(kMaxOutputUniverse),
                    QStringLiteral("%1：输出只发送空间 1 到 1024，已保留但停用。").arg(whoZh),
                    QStringLiteral("%1: the output sends universes 1 to 1024 only; the device was kept but not "
                                   "enabled.")
                        .arg(who));
            } else {
                qDebug().noquote() << "[devices]" << who << "lies outside universes 1.." << kMaxOutputUniverse
                                   << "and stays disabled";
            }
        }
        if (d.mode != 0 && !isIpv4(d.destination) && d.enabled) {
            d.enabled = false;
            p.add(QStringLiteral("%1 kept disabled: unicast destination \"%2\" is no IPv4 address").arg(who, d.destination),
                QStringLiteral("%1 没有有效的单播 IPv4 地址，已保留但停用。").arg(whoZh),
                QStringLiteral("%1 has no valid unicast IPv4 address; it was kept but not enabled.").arg(who));
        }
        if (!d.localIp.trimmed().isEmpty() && !isIpv4(d.localIp)) {
            p.add(QStringLiteral("%1: local address \"%2\" is no IPv4 address; the system chooses").arg(who, d.localIp),
                QStringLiteral("%1 的本地地址无效，改由系统选择。").arg(whoZh),
                QStringLiteral("%1 had an invalid local address; the system chooses one now.").arg(who));
            d.localIp.clear();
        }
        if (d.priority < 0 || d.priority > sacn::kMaxPriority) {
            const int clamped = qBound(0, d.priority, sacn::kMaxPriority);
            p.add(QStringLiteral("%1: priority %2 clamped to %3").arg(who).arg(d.priority).arg(clamped),
                QStringLiteral("%1 的优先级超出 0 到 200，已改为 %2。").arg(whoZh).arg(clamped),
                QStringLiteral("%1 had a priority outside 0 to 200; it is now %2.").arg(who).arg(clamped));
            d.priority = clamped;
        }
        out->sacn.append(d);
    }
}

void readRunModes(QXmlStreamReader& r, DeviceSectionData* out, Problems& p)
{
    bool capped = false;
    while (nextChildNamed(r, kController, p)) {
        const QXmlStreamAttributes a = r.attributes();
        bool modeOk = false;
        const int mode = decimal(a.value(QLatin1String(kMode)).toString(), &modeOk);
        const QString ip = a.value(QLatin1String(kIp)).toString().trimmed();
        r.skipCurrentElement();
        if (ip.isEmpty())
            continue;
        if (out->runModes.size() >= kMaxRunModes) {
            if (!capped)
                qWarning().noquote() << "[devices] run modes from" << ip << "on skipped: more than" << kMaxRunModes;
            capped = true;
            lumensdk::noteReadCut();
            continue;
        }
        if (!isIpv4(ip) || !modeOk || mode < 0 || mode > 3) {
            p.add(QStringLiteral("run mode \"%1\" of controller \"%2\" skipped").arg(a.value(QLatin1String(kMode)).toString(), ip),
                QStringLiteral("控制器 %1 的运行模式无效，已跳过。").arg(ip),
                QStringLiteral("The run mode of controller %1 was invalid and was skipped.").arg(ip));
            lumensdk::noteReadCut();
            continue;
        }
        out->runModes.append({ip, mode});
    }
}

} // namespace

void writeDeviceSection(QXmlStreamWriter& w, const DeviceSectionData& data)
{
    w.writeStartElement(QLatin1String(kRoot));

    w.writeStartElement(QLatin1String(kArtNet));
    for (const ArtNetDeviceRow& row : data.artNet) {
        w.writeStartElement(QLatin1String(kDevice));
        w.writeAttribute(QLatin1String(kName), xmlSafe(row.name));
        w.writeAttribute(QLatin1String(kCount), xmlSafe(row.count));
        w.writeAttribute(QLatin1String(kSpace), xmlSafe(row.space));
        w.writeAttribute(QLatin1String(kIp), xmlSafe(row.ip));
        w.writeAttribute(QLatin1String(kMac), xmlSafe(row.mac));
        w.writeAttribute(QLatin1String(kEnabled), row.enabled ? QStringLiteral("1") : QStringLiteral("0"));
        w.writeEndElement();
    }
    w.writeEndElement();

    w.writeStartElement(QLatin1String(kSacn));
    for (const SacnDevice& d : data.sacn) {
        w.writeStartElement(QLatin1String(kDevice));
        w.writeAttribute(QLatin1String(kName), xmlSafe(d.name));
        w.writeAttribute(QLatin1String(kLocalIp), xmlSafe(d.localIp));
        w.writeAttribute(QLatin1String(kUniverse), QString::number(d.universe));
        w.writeAttribute(QLatin1String(kMode), QString::number(d.mode));
        w.writeAttribute(QLatin1String(kDestination), xmlSafe(d.destination));
        w.writeAttribute(QLatin1String(kPriority), QString::number(d.priority));
        w.writeAttribute(QLatin1String(kEnabled), d.enabled ? QStringLiteral("1") : QStringLiteral("0"));
        w.writeEndElement();
    }
    w.writeEndElement();

    // Address order, so that saving the same state gives the same bytes.
    QList<QPair<QString, int>> modes;
    QHash<QString, int> latest;
    for (const auto& m : data.runModes)
        latest.insert(m.first, m.second);
    for (auto it = latest.cbegin(); it != latest.cend(); ++it)
        modes.append({it.key(), it.value()});
    std::sort(modes.begin(), modes.end(), [](const QPair<QString, int>& a, const QPair<QString, int>& b) {
        const quint32 va = ipv4SortValue(a.first);
        const quint32 vb = ipv4SortValue(b.first);
        return va != vb ? va < vb : a.first < b.first;
    });
    w.writeStartElement(QLatin1String(kRunModes));
    for (const auto& m : modes) {
        w.writeStartElement(QLatin1String(kController));
        w.writeAttribute(QLatin1String(kIp), xmlSafe(m.first));
        w.writeAttribute(QLatin1String(kMode), QString::number(m.second));
        w.writeEndElement();
    }
    w.writeEndElement();

    w.writeTextElement(QLatin1String(kFrameInterval), QString::number(data.frameIntervalMs));
    w.writeEndElement();
}

bool readDeviceSection(QXmlStreamReader& r, DeviceSectionData* out, QStringList* hints)
{
    Problems p{hints};
    while (r.readNextStartElement()) {
        const QStringRef name = r.name();
        if (name == QLatin1String(kArtNet)) {
            readArtNetRows(r, out, p);
        } else if (name == QLatin1String(kSacn)) {
            readSacnDevices(r, out, p);
        } else if (name == QLatin1String(kRunModes)) {
            readRunModes(r, out, p);
        } else if (name == QLatin1String(kFrameInterval)) {
            const QString text = r.readElementText(QXmlStreamReader::SkipChildElements);
            bool ok = false;
            const int ms = decimal(text, &ok);
            if (!ok || ms <= 0) {
                qWarning().noquote() << "[devices] frame interval" << text.trimmed()
                                     << "is no positive number; the current interval stays";
            } else if (ms > kMaxFrameIntervalMs) {
                p.add(QStringLiteral("frame interval %1 ms clamped to %2 ms").arg(ms).arg(kMaxFrameIntervalMs),
                    QStringLiteral("发送间隔 %1 毫秒超过 1000 毫秒，已改为 1000 毫秒。").arg(ms),
                    QStringLiteral("The frame interval of %1 ms was above 1000 ms; it is now 1000 ms.").arg(ms));
                out->frameIntervalMs = kMaxFrameIntervalMs;
            } else {
                out->frameIntervalMs = ms;
            }
        } else {
            p.unknown.add(r.name().toString());
            r.skipCurrentElement();
        }
    }
    p.tellOnce();
    if (r.hasError()) {
        p.add(QStringLiteral("the device section ends in malformed XML (%1, line %2); what was read before is used")
                  .arg(r.errorString())
                  .arg(r.lineNumber()),
            QStringLiteral("工程的设备部分已损坏（第 %1 行），只载入了损坏之前的设备。").arg(r.lineNumber()),
            QStringLiteral("The device section of the project is damaged (line %1); only the devices before the "
                           "damage were loaded.")
                .arg(r.lineNumber()));
        return false;
    }
    return true;
}

QList<ArtNetDeviceRow> collectArtNetDeviceRows(DeviceManager* manager)
{
    QList<ArtNetDeviceRow> rows;
    QStandardItemModel* model = manager ? manager->artNetItemModel() : nullptr;
    if (!model || model->columnCount() < 5)
        return rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        ArtNetDeviceRow row;
        row.name = model->index(r, 0).data().toString();
        row.count = model->index(r, 1).data().toString();
        row.space = model->index(r, 2).data().toString();
        row.ip = model->index(r, 3).data().toString();
        row.mac = model->index(r, 4).data().toString();
        row.enabled = model->index(r, 0).data(DeviceEnabledRole).toBool();
        if (!row.name.isEmpty() && !row.ip.isEmpty())
            rows.append(row);
    }
    return rows;
}

DeviceSectionData collectDeviceSection(DeviceManager* manager, const DeviceOutputContext& context)
{
    DeviceSectionData d;
    d.artNet = collectArtNetDeviceRows(manager);
    if (context.sacn)
        d.sacn = context.sacn->devicesSnapshot();
    const QHash<QString, int>& modes = controllerRunModes();
    for (auto it = modes.cbegin(); it != modes.cend(); ++it)
        d.runModes.append({it.key(), it.value()});
    d.frameIntervalMs = g_frameIntervalMs.load();
    return d;
}

void applyLoadedArtNetDevices(DeviceManager* manager, const QList<ArtNetDeviceRow>& rows)
{
    applyLoadedArtNetDevices(
        manager, rows, manager ? manager->outputContext() : DeviceOutputContext::processWide());
}

void applyLoadedArtNetDevices(
    DeviceManager* manager, const QList<ArtNetDeviceRow>& rows, const DeviceOutputContext& context)
{
    ArtNetDevice holder;
    QList<ArtNetDevice> outputs;
    for (const ArtNetDeviceRow& row : rows) {
        ArtNetDevice d;
        d.name = row.name;
        d.count = row.count;
        d.universes = row.space;
        d.ip = row.ip;
        d.mac = row.mac;
        d.localIp = context.localIpv4For(row.ip);
        holder.devices.append(d);
        if (row.enabled)
            outputs.append(d);
    }
    if (context.root)
        context.root->setDevices(outputs);
    context.rebuildRouting();
    if (manager) {
        manager->replaceArtNetRows(holder);
        manager->rebuildSacnRows();
        manager->updateDeviceCountLabel();
    }
}

void writeDeviceProperty(QXmlStreamWriter* writer)
{
    DeviceManager* manager = deviceManager();
    writeDeviceProperty(writer, manager, manager ? manager->outputContext() : DeviceOutputContext::processWide());
}

void writeDeviceProperty(QXmlStreamWriter* writer, DeviceManager* manager, const DeviceOutputContext& context)
{
    if (!writer)
        return;
    writeDeviceSection(*writer, collectDeviceSection(manager, context));
}

bool readDeviceProperty(const QString& projectPath, QStringList* hints)
{
    DeviceManager* manager = deviceManager();
    return readDeviceProperty(
        projectPath, manager, manager ? manager->outputContext() : DeviceOutputContext::processWide(), hints);
}

bool readDeviceProperty(
    const QString& projectPath, DeviceManager* manager, const DeviceOutputContext& context, QStringList* hints)
{
    QFile file(projectPath);
    // Only a regular file is opened: a FIFO would hold the load for good.
    QString notRegular;
    if (QFileInfo::exists(projectPath) && !lumensdk::isReadableRegularFile(projectPath, -1, &notRegular)) {
        qWarning().noquote() << "[devices]" << projectPath << "not read:" << notRegular;
        return false;
    }
    if (!lumensdk::openRegularFile(&file, -1, &notRegular)) {
        qWarning().noquote() << "[devices] cannot open" << projectPath << "to read its devices:" << notRegular;
        return false;
    }
    // Tokens bounded before the reader builds them; the project's read
    // tells what was cut.
    xmltokens::BoundedFile bounded(&file, ScheduleJson::projectPassOvers());
    QXmlStreamReader reader(bounded.device());
    bool found = false;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String(kRoot)) {
            found = true;
            break;
        }
    }
    if (!found) {
        qDebug().noquote() << "[devices]" << projectPath << "has no device section; the devices stay";
        return false;
    }

    OutputHold hold(context, OutputHold::AlwaysRestart);
    DeviceSectionData data;
    readDeviceSection(reader, &data, hints);
    // A project holds one device section: a further one is not read, and
    // saving would drop it.
    int further = 0;
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String(kRoot)) {
            ++further;
            reader.skipCurrentElement();
        }
    }
    if (further > 0) {
        lumensdk::noteReadCut();
        qWarning().noquote() << "[devices]" << projectPath << "holds" << further << "further device sections; not read";
        if (hints)
            hints->append(uiText("工程中有 %1 个多余的设备部分，未读取（只读取第一个）。",
                                 further == 1 ? "%1 further device section of the project was not read (only the "
                                                "first is read)."
                                              : "%1 further device sections of the project were not read (only the "
                                                "first is read).")
                              .arg(further));
    }

    if (context.sacn)
        context.sacn->setDevices(data.sacn);
    QHash<QString, int>& modes = controllerRunModes();
    modes.clear();
    for (const auto& m : data.runModes)
        modes.insert(m.first, m.second);
    if (data.frameIntervalMs > 0) {
        g_frameIntervalMs = data.frameIntervalMs;
        // The window shows the interval in force, not its start value.
        if (manager)
            manager->showFrameInterval(data.frameIntervalMs);
    }
    if (manager)
        applyLoadedArtNetDevices(manager, data.artNet, context);
    else if (!data.artNet.isEmpty())
        qDebug().noquote() << "[devices] no device manager: the" << data.artNet.size()
                           << "Art-Net rows of the project are not listed";
    hold.release();
    return true;
}
