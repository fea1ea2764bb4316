#pragma once

#include "RecordingManager.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace recording_test {

inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

inline UniversePayload universe(int spaceId, const QByteArray& payload, const QString& ip = QString())
{
    UniversePayload u;
    u.spaceId = spaceId;
    u.payload = payload;
    u.targetIp = ip;
    return u;
}

inline RecordedFrame frame(qint64 timeMs, const QVector<UniversePayload>& universes)
{
    RecordedFrame f;
    f.timeMs = timeMs;
    f.universes = universes;
    return f;
}

// The two-frame recording the file tests share: a three-byte universe to
// a controller, then a single 0xFF byte without an address.
inline QVector<RecordedFrame> twoFrames()
{
    return {frame(0, {universe(1, hex("010203"), QStringLiteral("127.0.0.1"))}),
        frame(25, {universe(1, hex("ff"))})};
}

// Each test starts and ends with an idle, empty document that plays to the
// network object (the process has one document, shared by every test).
class CleanDocumentTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override
    {
        reset();
        RecordingManager::instance().setDatagramSink({});
    }
    static void reset()
    {
        RecordingManager::instance().stopRecording();
        RecordingManager::instance().setFrames({});
    }
};

} // namespace recording_test

inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << bytes.toHex(' ').toStdString();
}
