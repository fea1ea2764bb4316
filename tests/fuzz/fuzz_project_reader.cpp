// The project reader's sections that stand without the main window: the
// size check that runs before anything is cleared, the layout section, the
// device section and the schedule section, each over the same document.

#include "DeviceSection.h"
#include "FuzzSupport.h"
#include "LayoutFlags.h"
#include "MapLayout.h"
#include "ScheduleModel.h"

#include <QXmlStreamReader>

#include <cstdint>

namespace {
QString g_folder;
MapLayout* g_layout = nullptr;
ScheduleModel* g_schedule = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    g_folder = fuzz_support::startApplication(argc, argv);
    setAvailableMemoryProbe([] { return quint64(64) << 20; });
    g_layout = new MapLayout();
    g_layout->readerSettleMs = 0;
    g_schedule = new ScheduleModel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const QString path = fuzz_support::writeInput(g_folder, QStringLiteral("input.LW"), data, size);
    QString hint;
    if (MapLayout::layoutFileFitsMemory(path, &hint))
        g_layout->ReadLayoutFile(path);
    if (g_layout->LengthX * qint64(g_layout->WidthY) * g_layout->HeightZ > 4096)
        g_layout->ResizeMatrix(10, 10, 1);

    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    {
        QXmlStreamReader reader(bytes);
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement() && reader.name() == QLatin1String("Device_Property"))
                break;
        }
        if (reader.isStartElement()) {
            DeviceSectionData devices;
            QStringList hints;
            readDeviceSection(reader, &devices, &hints);
        }
    }
    {
        QXmlStreamReader reader(bytes);
        g_schedule->readSection(&reader);
    }
    return 0;
}
