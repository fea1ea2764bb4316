#pragma once

#include "LampRecord.h"

#include <QVector>

#include <functional>

// The MADRIX patch document written as plain text in large pieces, byte for
// byte what QXmlStreamWriter with automatic formatting (four-space indent,
// UTF-8, XML declaration) writes for it: the usual attribute values are
// copied as they are, and only a value with characters XML must escape goes
// through QXmlStreamWriter. A full pixel map is some 200 MB of text, which
// the stream writer needs seconds for.

namespace mpx_text {
// The document's fixed text, as the stream writer lays it out, in the
// pieces between the values. Names and fixed values are those of mpx_xml;
// they are spelled out here because the pieces are copied whole (and matched
// whole by the reader of the program's own patch files).
inline constexpr char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<madrix_patch version=\"0x05000000\" product_version=\"0x0500001e\">\n"
                         "    <product>";
inline constexpr char kSaveDateOpen[] = "</product>\n    <save_date>";
inline constexpr char kPatchOpen[] = "</save_date>\n"
                              "    <patch version=\"0x03000000\">\n"
                              "        <is_patched value=\"1\"/>\n"
                              "        <matrix_preferences version=\"0x03000000\" "
                              "unit_uuid=\"943737d5-ac41-49ae-ad6c-54e4c781b2f4\">\n"
                              "            <start_fixture_id value=\"0\"/>\n"
                              "            <fixture_count version=\"0x03000000\" x=\"50\" y=\"50\" z=\"1\"/>\n"
                              "        </matrix_preferences>\n"
                              "        <virtual_matrix_preferences version=\"0x03000000\">\n"
                              "            <matrix_size version=\"0x03000000\" x=\"";
inline constexpr char kSizeY[] = "\" y=\"";
inline constexpr char kSizeZ[] = "\" z=\"";
inline constexpr char kColorCount[] = "\"/>\n            <color_channel_count value=\"";
inline constexpr char kFixtureListOpen[] = "\"/>\n"
                                    "        </virtual_matrix_preferences>\n"
                                    "        <fixture_list version=\"0x05000000\"";
inline constexpr char kFixtureOpen[] = "\n            <fixture version=\"0x05000000\" "
                                "fixture_uuid=\"943737d5-ac41-49ae-ad6c-54e4c781b2f4\">\n"
                                "                <fixture_specification version=\"0x05000000\">\n"
                                "                    <manufacturer value=\"!generic\"/>\n"
                                "                    <fixture_name value=\"RGB Light\"/>\n"
                                "                    <display_name value=\"RGB_light\"/>\n"
                                "                    <operation_mode value=\"1 pixel\"/>\n"
                                "                    <color_depth value=\"";
inline constexpr char kChannelCount[] = "\"/>\n                    <dmx_channel_count value=\"";
inline constexpr char kRgbChannels[] = "\"/>\n"
                                "                    <channel version=\"0x05000000\" name=\"Color Red\" number=\"0\" "
                                "color_channel=\"0\"/>\n"
                                "                    <channel version=\"0x05000000\" name=\"Color Green\" number=\"1\" "
                                "color_channel=\"1\"/>\n"
                                "                    <channel version=\"0x05000000\" name=\"Color Blue\" number=\"2\" "
                                "color_channel=\"2\"/>\n";
inline constexpr char kWhiteChannel[] = "                    <channel version=\"0x05000000\" name=\"Color White\" "
                                 "number=\"3\" color_channel=\"3\"/>\n";
inline constexpr char kSettingsOpen[] = "                </fixture_specification>\n"
                                 "                <fixture_settings version=\"0x05000000\">\n"
                                 "                    <fixture_id value=\"";
inline constexpr char kUserName[] = "\"/>\n                    <display_name_user value=\"";
inline constexpr char kPosition[] = "\"/>\n                    <position version=\"0x03000000\" x=\"";
inline constexpr char kY[] = "\" y=\"";
inline constexpr char kZ[] = "\" z=\"";
inline constexpr char kUniverse[] = "\"/>\n                    <dmx_universe value=\"";
inline constexpr char kChannel[] = "\"/>\n                    <dmx_channel value=\"";
inline constexpr char kFixtureClose[] = "\"/>\n                </fixture_settings>\n            </fixture>";
inline constexpr char kGroupListOpen[] = "\n        <fixture_group_list version=\"0x03040000\"";
inline constexpr char kGroupOpen[] = "\n            <fixture_group version=\"0x03040000\">\n"
                              "                <group_id value=\"";
inline constexpr char kGroupName[] = "\"/>\n                <display_name value=\"";
inline constexpr char kColorR[] = "\"/>\n                <display_color r=\"";
inline constexpr char kColorG[] = "\" g=\"";
inline constexpr char kColorB[] = "\" b=\"";
inline constexpr char kColorW[] = "\" w=\"";
inline constexpr char kColorA[] = "\" a=\"";
inline constexpr char kMember[] = "\"/>\n                <fixture_id value=\"";
inline constexpr char kGroupClose[] = "\"/>\n            </fixture_group>";
inline constexpr char kFixtureListClose[] = "\n        </fixture_list>";
inline constexpr char kGroupListClose[] = "\n        </fixture_group_list>";
inline constexpr char kTail[] = "\n    </patch>\n</madrix_patch>\n";
} // namespace mpx_text

// What the document is written from. The buckets are implicitly shared:
// taking them costs nothing, and edits of the layout while the document is
// written (events run between the pieces) leave this copy as it was.
struct MpxDocumentSource
{
    int lengthX = 0;
    int widthY = 0;
    int heightZ = 0;
    int colorCount = 3;
    qint64 saveTimeMs = 0; // local time of writing, ms since the epoch
    QVector<UniverseBucket> buckets;
};

// Takes each piece of the document; false stops the writing.
using MpxPieceSink = std::function<bool(const char* data, qint64 size)>;

// Size of a piece handed to the sink.
constexpr int kMpxPieceBytes = 1 << 20;

// Writes the whole document through the sink, calling betweenPieces (when
// set) between two pieces. False when the sink refused a piece or a text could
// not be written as XML (nothing more is written then).
bool writeMpxDocument(const MpxDocumentSource& source, const MpxPieceSink& sink,
    const std::function<void()>& betweenPieces = {});
