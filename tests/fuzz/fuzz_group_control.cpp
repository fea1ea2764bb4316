// The ".gctl.json" reader, through the import the layout window runs, so the
// decoded document is also applied to a layout with groups.

#include "FuzzSupport.h"
#include "MapLayout.h"

#include <cstdint>

namespace {
QString g_folder;
MapLayout* g_layout = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    g_folder = fuzz_support::startApplication(argc, argv);
    g_layout = new MapLayout();
    g_layout->readerSettleMs = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz_support::writeInput(g_folder, QStringLiteral("input.gctl.json"), data, size);
    QString error;
    QStringList notices;
    g_layout->importGroupControl(path, &error, false, &notices);
    return 0;
}
