// The RItem reader: the shared part every layer reads from the project,
// into a pixel effect and a video effect, then written back out.

#include "FuzzSupport.h"
#include "IEffect.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz_support::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QXmlStreamReader reader(bytes);
    // The reader starts on an RItem, as the project reader hands it over.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("RItem"))
            break;
    }
    if (!reader.isStartElement())
        return 0;
    IRender effect;
    effect.ReadSettingIn(&reader);
    QString out;
    QXmlStreamWriter writer(&out);
    std::unique_ptr<QString> status(effect.WriteSettingOut(&writer));
    return 0;
}
