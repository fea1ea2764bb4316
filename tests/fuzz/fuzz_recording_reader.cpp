// The recording readers: the ".lwrec" document (each universe block unpacked
// and checked) and the block codec on its own, with the stated size taken
// from the input's first bytes. Every size a block states is bounded before
// anything is allocated, so no input may take more than a frame's memory.

#include "FuzzSupport.h"
#include "RecordingCodec.h"
#include "RecordingManager.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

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
    if (size > (1u << 22))
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QVector<RecordedFrame> frames;
        QString error;
        if (RecordingManager::parseRecording(&buffer, &frames, &error)) {
            // What was read writes out and reads back to the same image.
            QByteArray image = RecordingManager::serializeRecording(frames);
            QBuffer again(&image);
            again.open(QIODevice::ReadOnly);
            QVector<RecordedFrame> back;
            if (!RecordingManager::parseRecording(&again, &back, &error)
                || RecordingManager::serializeRecording(back) != image)
                std::abort();
        }
    }
    if (size >= 3) {
        // The first three bytes state the unpacked size (up to a frame's most).
        const int stated = int((data[0] << 16 | data[1] << 8 | data[2]) % (RecordingManager::kMaxFrameBytes + 1));
        QByteArray out;
        if (recording_codec::unpackUniversePayload(bytes.mid(3), stated, &out) && out.size() > stated)
            std::abort();
    }
    return 0;
}
