#pragma once

#include "XmlData.h"

#include <QString>

// Reads and writes one fixture-library file (".qnl"). Holds no state: make
// one on the stack per call.
class Xml
{
public:
    Xml() = default;

    // Fills `entry` from the file. False when the file is missing, cannot be
    // opened or is not well-formed XML (the fields read stay in the entry).
    // A name or text longer than a reader keeps is cut before the read (an
    // unknown element whose name is too long is passed over alone) and the
    // rest is read: true, with *whole false; such an entry is used but never
    // written back over its file. why, when given, says in the UI language
    // why the read failed or was in part; the line is logged.
    bool readXmlData(QString fileName, XmlData& entry, QString* why = nullptr, bool* whole = nullptr);

    // Replaces the content of an existing file with the entry. Never creates
    // a file: false when the file is missing or cannot be written (error,
    // when given, says why; the file keeps its old content).
    bool WriteXmlData(QString fileName, XmlData entry, QString* error = nullptr);

    // The maker's web address written as `homepage` (setting
    // "FixtureLibrary/homepage", empty by default).
    static QString homepageAddress();

    // Element names of the file format, declared once for reader and writer.
    static constexpr const char* kRoot = "Revudazede_fixture_library";
    static constexpr const char* kFormatVersion = "0x01000000";
    static constexpr const char* kProductVersion = "0x01020500";
    static constexpr const char* kMaker = "Revudazede";
};
