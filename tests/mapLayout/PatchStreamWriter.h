#pragma once

// The patch document as QXmlStreamWriter writes it, field for field as the
// program wrote it before its own text writer: the reference that writer's
// output is compared with.

#include "LayoutXml.h"
#include "MapLayout.h"

#include <QBuffer>
#include <QDateTime>
#include <QMap>
#include <QXmlStreamWriter>

inline QByteArray streamWriterMpxBytes(MapLayout& layout)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QBuffer* device = &buffer;
    namespace mx = mpx_xml;

    QXmlStreamWriter w(device);
    w.setCodec("UTF-8");
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(mx::kRoot);
    w.writeAttribute(mx::kVersion, mx::kDocVersion);
    w.writeAttribute(mx::kProductVersion, mx::kDocProductVersion);
    w.writeTextElement(mx::kProduct, mx::kProductBanner);
    const qint64 nowMs = layout.patchClockMs ? layout.patchClockMs() : QDateTime::currentMSecsSinceEpoch();
    w.writeTextElement(mx::kSaveDate, QDateTime::fromMSecsSinceEpoch(nowMs).toString(mx::kSaveDateFormat));

    w.writeStartElement(mx::kPatch);
    w.writeAttribute(mx::kVersion, mx::kV3);
    w.writeEmptyElement(mx::kIsPatched);
    w.writeAttribute(mx::kValue, QStringLiteral("1"));

    w.writeStartElement(mx::kMatrixPreferences);
    w.writeAttribute(mx::kVersion, mx::kV3);
    w.writeAttribute(mx::kUnitUuid, mx::kUuid);
    w.writeEmptyElement(mx::kStartFixtureId);
    w.writeAttribute(mx::kValue, QStringLiteral("0"));
    w.writeEmptyElement(mx::kFixtureCount);
    w.writeAttribute(mx::kVersion, mx::kV3);
    w.writeAttribute(mx::kX, QStringLiteral("50"));
    w.writeAttribute(mx::kY, QStringLiteral("50"));
    w.writeAttribute(mx::kZ, QStringLiteral("1"));
    w.writeEndElement();

    w.writeStartElement(mx::kVirtualMatrixPreferences);
    w.writeAttribute(mx::kVersion, mx::kV3);
    w.writeEmptyElement(mx::kMatrixSize);
    w.writeAttribute(mx::kVersion, mx::kV3);
    w.writeAttribute(mx::kX, QString::number(layout.LengthX));
    w.writeAttribute(mx::kY, QString::number(layout.WidthY));
    w.writeAttribute(mx::kZ, QString::number(layout.HeightZ));
    w.writeEmptyElement(mx::kColorChannelCount);
    w.writeAttribute(mx::kValue, QString::number(qBound(1, layout.ColorCount, 4)));
    w.writeEndElement();

    static const char* const kChannelNames[] = {"Color Red", "Color Green", "Color Blue", "Color White"};
    const QString unnamedPrefix = layout.ColorCount >= 4 ? QStringLiteral("RGBW_light #") : QStringLiteral("RGB_light #");
    QVector<const LampRecord*> patchGroupMembers; // kind 4, in list order

    w.writeStartElement(mx::kFixtureList);
    w.writeAttribute(mx::kVersion, mx::kV5);
    for (const UniverseBucket& bucket : qAsConst(layout.fixturesByUniverse)) {
        for (const LampRecord& r : bucket.placedFixtures) {
            if (r.kind == LampPatchGroup)
                patchGroupMembers.append(&r);
            w.writeStartElement(mx::kFixture);
            w.writeAttribute(mx::kVersion, mx::kV5);
            w.writeAttribute(mx::kFixtureUuid, mx::kUuid);

            w.writeStartElement(mx::kFixtureSpecification);
            w.writeAttribute(mx::kVersion, mx::kV5);
            w.writeEmptyElement(mx::kManufacturer);
            w.writeAttribute(mx::kValue, QStringLiteral("!generic"));
            w.writeEmptyElement(mx::kFixtureName);
            w.writeAttribute(mx::kValue, QStringLiteral("RGB Light"));
            w.writeEmptyElement(mx::kDisplayName);
            w.writeAttribute(mx::kValue, QStringLiteral("RGB_light"));
            w.writeEmptyElement(mx::kOperationMode);
            w.writeAttribute(mx::kValue, QStringLiteral("1 pixel"));
            const QString width = QString::number(qint64(r.colorType) + 1);
            w.writeEmptyElement(mx::kColorDepth);
            w.writeAttribute(mx::kValue, width);
            w.writeEmptyElement(mx::kDmxChannelCount);
            w.writeAttribute(mx::kValue, width);
            const int colourChannels = r.colorType == LampRGBW ? 4 : 3;
            for (int c = 0; c < colourChannels; ++c) {
                w.writeEmptyElement(mx::kChannel);
                w.writeAttribute(mx::kVersion, mx::kV5);
                w.writeAttribute(mx::kNameAttr, QLatin1String(kChannelNames[c]));
                w.writeAttribute(mx::kNumber, QString::number(c));
                w.writeAttribute(mx::kColorChannel, QString::number(c));
            }
            w.writeEndElement(); // fixture_specification

            w.writeStartElement(mx::kFixtureSettings);
            w.writeAttribute(mx::kVersion, mx::kV5);
            w.writeEmptyElement(mx::kFixtureId);
            w.writeAttribute(mx::kValue, QString::number(qint64(r.id) - 1));
            w.writeEmptyElement(mx::kDisplayNameUser);
            w.writeAttribute(mx::kValue, r.displayName.isEmpty()
                    ? unnamedPrefix + QString::asprintf("%04d", r.id)
                    : r.displayName);
            w.writeEmptyElement(mx::kPosition);
            w.writeAttribute(mx::kVersion, mx::kV3);
            w.writeAttribute(mx::kX, QString::number(qint64(r.x) - 1));
            w.writeAttribute(mx::kY, QString::number(qint64(r.y) - 1));
            w.writeAttribute(mx::kZ, QString::number(qint64(r.z) - 1));
            if (r.universe > 1) {
                w.writeEmptyElement(mx::kDmxUniverse);
                w.writeAttribute(mx::kValue, QString::number(r.universe));
            }
            if (r.channel > 1) {
                w.writeEmptyElement(mx::kDmxChannel);
                w.writeAttribute(mx::kValue, QString::number(qint64(r.channel) - 1));
            }
            w.writeEndElement(); // fixture_settings
            w.writeEndElement(); // fixture
        }
    }
    w.writeEndElement(); // fixture_list

    // Patch groups: members of each group id, listed last-read first.
    QMap<int, QVector<const LampRecord*>> groups;
    for (auto r = patchGroupMembers.crbegin(); r != patchGroupMembers.crend(); ++r) {
        for (int gid : (*r)->groupIds)
            groups[gid].append(*r);
    }
    w.writeStartElement(mx::kFixtureGroupList);
    w.writeAttribute(mx::kVersion, mx::kGroupListVersion);
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        const QVector<const LampRecord*>& members = it.value();
        w.writeStartElement(mx::kFixtureGroup);
        w.writeAttribute(mx::kVersion, mx::kGroupListVersion);
        w.writeEmptyElement(mx::kGroupId);
        w.writeAttribute(mx::kValue, QString::number(it.key()));
        w.writeEmptyElement(mx::kDisplayName);
        w.writeAttribute(mx::kValue, members.first()->groupName);
        for (const LampRecord* m : members) {
            const QList<int> c = m->groupColors.value(it.key());
            if (c.size() > 4) {
                w.writeEmptyElement(mx::kDisplayColor);
                w.writeAttribute(mx::kR, QString::number(c.at(0)));
                w.writeAttribute(mx::kG, QString::number(c.at(1)));
                w.writeAttribute(mx::kB, QString::number(c.at(2)));
                w.writeAttribute(mx::kW, QString::number(c.at(3)));
                w.writeAttribute(mx::kA, QString::number(c.at(4)));
            }
        }
        for (const LampRecord* m : members) {
            w.writeEmptyElement(mx::kFixtureId);
            w.writeAttribute(mx::kValue, QString::number(qint64(m->id) - 1));
        }
        w.writeEndElement(); // fixture_group
    }
    w.writeEndElement(); // fixture_group_list
    w.writeEndElement(); // patch
    w.writeEndElement(); // madrix_patch
    w.writeEndDocument();
    return w.hasError() ? QByteArray() : bytes;
}

