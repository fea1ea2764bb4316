// The DXF import as the self-test drives it: reader, port chains, drawing and
// placement on the pixel map. The first byte picks the ratio and the colour
// type, the rest is the drawing. One import window and one layout window
// live for the whole run, as in the program.

#include "Dxf.h"
#include "FuzzSupport.h"
#include "LayoutFlags.h"
#include "MapLayout.h"

#include <QComboBox>

#include <cstdint>

namespace {
QString g_folder;
DXF* g_window = nullptr;
MapLayout* g_layout = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    g_folder = fuzz_support::startApplication(argc, argv);
    // A small machine: large matrices are refused, so every input stays quick.
    setAvailableMemoryProbe([] { return quint64(64) << 20; });
    g_layout = new MapLayout();
    g_layout->readerSettleMs = 0;
    g_mapLayout() = g_layout;
    g_window = new DXF(nullptr);
    g_dxfLayout() = g_window;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const int pick = size > 0 ? data[0] : 0;
    g_window->ui->comboBox_Ratio->setCurrentIndex(pick % 12);
    g_window->ui->comboBox_RgbType->setCurrentIndex((pick >> 7) & 1);
    const QString path = fuzz_support::writeInput(g_folder, QStringLiteral("input.dxf"), data + (size > 0 ? 1 : 0),
        size > 0 ? size - 1 : 0);
    g_window->importDxfFileForAutomation(path, true);
    return 0;
}
