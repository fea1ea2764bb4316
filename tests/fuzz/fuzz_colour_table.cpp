// The colour-table reader, from bytes and from a file.

#include "ColorTableFile.h"
#include "FuzzSupport.h"

#include <cstdint>

namespace {
QString g_folder;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    g_folder = fuzz_support::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QVector<ColorTableEntry> entries = colortable::defaultEntries();
    QString error;
    colortable::readXml(bytes, &entries, &error);
    // Whatever was read must survive the table's own operations.
    colortable::rgbList(entries);
    colortable::invertEntries(&entries);
    const QString path = fuzz_support::writeInput(g_folder, QStringLiteral("input.clt"), data, size);
    colortable::readFile(path, &entries, &error);
    return 0;
}
