// The layout readers: the layout section of project and snapshot files, and
// the patch files (".mpx", and ".mpz" when the bytes are gzip). One layout
// window lives for the whole run, as in the program.

#include "FuzzSupport.h"
#include "LayoutFlags.h"
#include "MapLayout.h"

#include <QFile>

#include <cstdint>

namespace {
QString g_folder;
MapLayout* g_layout = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    g_folder = fuzz_support::startApplication(argc, argv);
    // A small machine: sizes past 32 MB of layer buffers are refused, so
    // every input stays quick.
    setAvailableMemoryProbe([] { return quint64(64) << 20; });
    g_layout = new MapLayout();
    g_layout->readerSettleMs = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // The first byte picks the reader, so one corpus reaches both.
    const bool patch = size > 0 && (data[0] & 1);
    const QString path = fuzz_support::writeInput(g_folder, patch ? QStringLiteral("input.mpx") : QStringLiteral("input.LW"),
        data + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    QString hint;
    if (patch) {
        g_layout->readMpxFile(path);
    } else {
        MapLayout::layoutFileFitsMemory(path, &hint);
        g_layout->ReadLayoutFile(path);
    }
    // Keep the next input's start small, whatever this one built.
    if (g_layout->LengthX * qint64(g_layout->WidthY) * g_layout->HeightZ > 4096)
        g_layout->ResizeMatrix(10, 10, 1);
    return 0;
}
