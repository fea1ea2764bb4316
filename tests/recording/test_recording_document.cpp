// The recording document: recording states, edits and re-timing, the
// compose step's frames, playback as ArtDmx and the preview of a frame.

#include "ArtNetPackets.h"
#include "RecordingLayoutRig.h"
#include "RecordingManager.h"
#include "RecordingTestSupport.h"
#include "RenderOutput.h"

#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QVector3D>

#include <vector>

#include <gtest/gtest.h>

using namespace recording_test;

namespace {

class Document : public CleanDocumentTest
{
protected:
    static RecordingManager& doc() { return RecordingManager::instance(); }

    // n frames at 0, 25, 50, ... each with universe i + 1 holding byte i.
    static void fill(int n)
    {
        QVector<RecordedFrame> frames;
        for (int i = 0; i < n; ++i)
            frames.append(frame(25 * i, {universe(i + 1, QByteArray(1, char(i)))}));
        doc().setFrames(frames);
    }
    static QVector<int> order()
    {
        QVector<int> ids;
        for (const RecordedFrame& f : doc().frames())
            ids.append(f.universes.value(0).spaceId - 1);
        return ids;
    }
    static QVector<qint64> times()
    {
        QVector<qint64> t;
        for (const RecordedFrame& f : doc().frames())
            t.append(f.timeMs);
        return t;
    }
};

} // namespace

TEST_F(Document, RecordingStatesAndFrames)
{
    QSignalSpy stats(&doc(), &RecordingManager::statsChanged);
    QSignalSpy changed(&doc(), &RecordingManager::documentChanged);
    doc().startRecording();
    EXPECT_TRUE(doc().isRecording());
    EXPECT_EQ(changed.count(), 0);
    ASSERT_EQ(stats.count(), 1);

    doc().beginFrame();
    doc().addUniversePayload(1, hex("01"), QStringLiteral("10.0.0.1"));
    doc().addUniversePayload(1, hex("02"), QStringLiteral(" 10.0.0.1 ")); // same key: first wins
    doc().addUniversePayload(2, QByteArray(), QStringLiteral("10.0.0.1")); // empty: dropped
    doc().addUniversePayload(1, hex("03"), QStringLiteral("10.0.0.2"));
    doc().endFrame();
    ASSERT_EQ(doc().frameCount(), 1);
    const RecordedFrame first = doc().frameAt(0);
    ASSERT_EQ(first.universes.size(), 2);
    EXPECT_EQ(first.universes[0].payload, hex("01"));
    EXPECT_EQ(first.universes[1].targetIp, QStringLiteral("10.0.0.2"));

    // A frame without universes is not stored; outside a frame nothing adds.
    doc().beginFrame();
    doc().endFrame();
    doc().addUniversePayload(1, hex("01"));
    EXPECT_EQ(doc().frameCount(), 1);

    // Paused: nothing recorded.
    doc().pauseRecording();
    EXPECT_TRUE(doc().isPaused());
    doc().beginFrame();
    doc().addUniversePayload(1, hex("01"));
    doc().endFrame();
    EXPECT_EQ(doc().frameCount(), 1);
    doc().resumeRecording();

    // Stopping keeps an open frame with universes: it is the capture's last
    // one, whichever window pressed Stop.
    doc().beginFrame();
    doc().addUniversePayload(5, hex("05"));
    doc().stopRecording();
    ASSERT_EQ(doc().frameCount(), 2);
    EXPECT_EQ(doc().frameAt(1).universes.value(0).payload, hex("05"));
    EXPECT_FALSE(doc().isRecording());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(doc().frameBytes(), 2);

    // Pausing while idle changes nothing but still reports.
    const int before = stats.count();
    doc().pauseRecording();
    EXPECT_FALSE(doc().isPaused());
    EXPECT_EQ(stats.count(), before + 1);
}

TEST_F(Document, EditsRetimeAndRefuseBadRanges)
{
    struct Case
    {
        const char* name;
        std::function<bool()> edit;
        bool result;
        QVector<int> order;
        QVector<qint64> times;
        bool notifies;
    };
    const QVector<Case> cases = {
        {"move 2 to 3: no change", [] { return doc().moveFrame(2, 3); }, true, {0, 1, 2, 3, 4}, {0, 25, 50, 75, 100},
            false},
        {"move 0 to end", [] { return doc().moveFrame(0, 5); }, true, {1, 2, 3, 4, 0}, {0, 25, 50, 75, 100}, true},
        // The step comes from the new first two frames (0 - 100 gives 1).
        {"move 4 to front", [] { return doc().moveFrame(4, 0); }, true, {4, 0, 1, 2, 3}, {0, 1, 2, 3, 4}, true},
        {"move block 1..2 past 3", [] { return doc().moveFrameRange(1, 2, 4); }, true, {0, 3, 1, 2, 4},
            {0, 75, 150, 225, 300}, true},
        {"move clamps to", [] { return doc().moveFrame(1, 99); }, true, {0, 2, 3, 4, 1}, {0, 50, 100, 150, 200},
            true},
        {"trim 1..3", [] { return doc().trimToRange(1, 3); }, true, {1, 2, 3}, {0, 25, 50}, true},
        {"delete 0..1", [] { return doc().deleteFrameRange(0, 1); }, true, {2, 3, 4}, {0, 25, 50}, true},
        {"delete 3..2", [] { return doc().deleteFrameRange(3, 2); }, false, {0, 1, 2, 3, 4}, {0, 25, 50, 75, 100},
            false},
        {"delete -1", [] { return doc().deleteFrame(-1); }, false, {0, 1, 2, 3, 4}, {0, 25, 50, 75, 100}, false},
        {"trim past end", [] { return doc().trimToRange(2, 5); }, false, {0, 1, 2, 3, 4}, {0, 25, 50, 75, 100},
            false},
        {"move from past end", [] { return doc().moveFrame(5, 0); }, false, {0, 1, 2, 3, 4}, {0, 25, 50, 75, 100},
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill(5);
        QSignalSpy changed(&doc(), &RecordingManager::documentChanged);
        EXPECT_EQ(c.edit(), c.result);
        EXPECT_EQ(order(), c.order);
        EXPECT_EQ(times(), c.times);
        EXPECT_EQ(changed.count() > 0, c.notifies);
    }

    // Two frames at the same time still step by at least 1 ms.
    doc().setFrames({frame(7, {universe(1, hex("01"))}), frame(7, {universe(2, hex("02"))}),
        frame(9, {universe(3, hex("03"))})});
    ASSERT_TRUE(doc().deleteFrame(2));
    EXPECT_EQ(times(), (QVector<qint64>{0, 1}));
}

TEST_F(Document, FrameBytesAndImages)
{
    const RecordedFrame f = frame(0, {universe(2, hex("0405")), universe(1, hex("010203"))});
    EXPECT_EQ(RecordingManager::flattenFrame(f), hex("0102030405"));
    EXPECT_EQ(RecordingManager::frameRgbBytes(f), hex("010203"));

    // No layout: a grid of the frame's RGB bytes (10 bytes: three pixels on 2 x 2).
    ASSERT_EQ(g_mapLayout(), nullptr);
    doc().setFrames({frame(0, {universe(1, hex("ff0000" "00ff00" "0000ff" "99"))})});
    const QImage image = doc().framePreviewImage(0, QSize());
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(doc().framePreviewImage(0, QSize(8, 8)).size(), QSize(8, 8));
    EXPECT_TRUE(doc().framePreviewImage(1, QSize()).isNull());
    EXPECT_FALSE(doc().previewFrame(0));
}

TEST_F(Document, CapturesTheComposedOutput)
{
    LayoutRig rig({
        {1, 1, 1, 1, 4, LampRGB, 10, 20, 30, 0},       // first fixture at channel 4: three leading zeros
        {2, 1, 1, 1, 7, LampRGB, 11, 21, 31, 0},
        {1, 2, 1, 2, 1, LampRGBW, 12, 22, 32, 42},     // RGBW adds its white
        {2, 2, 1, 2, 7, LampRGBW, 13, 23, 33, 43},     // a gap of two zeros
        {3, 3, 1, 3, 1, LampRGB, 99, 99, 99, 0},       // universe 3: not routed
    });
    LayoutRig::route({{1, QStringLiteral("10.0.0.1")}, {1, QStringLiteral("10.0.0.9")},
        {2, QStringLiteral("10.0.0.2")}, {7, QStringLiteral("10.0.0.7")}});

    RecordingManager::installProducers();
    ASSERT_NE(outputFrameCapture(), nullptr);
    doc().captureOutputFrame(); // not recording: nothing
    doc().startRecording();
    {
        PatchWriteLocker lock(&rig.layout->patchLock);
        outputFrameCapture()();
    }
    doc().pauseRecording();
    doc().captureOutputFrame();
    doc().stopRecording();
    setOutputFrameCapture(nullptr);

    ASSERT_EQ(doc().frameCount(), 1);
    const RecordedFrame f = doc().frameAt(0);
    ASSERT_EQ(f.universes.size(), 2);
    EXPECT_EQ(f.universes[0].spaceId, 1);
    // The routing's first target of universe 1 (the latest added).
    EXPECT_EQ(f.universes[0].targetIp, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(f.universes[0].payload, hex("000000" "0a141e" "0b151f"));
    EXPECT_EQ(f.universes[1].spaceId, 2);
    EXPECT_EQ(f.universes[1].payload, hex("0c16202a" "0000" "0d17212b"));
}

// Frames composed one after another, as the compose step runs them: the
// capture under the patch lock, its storage step after the locks (or not,
// when a frame follows before it ran).
class ComposedFrames
{
public:
    ComposedFrames()
        : rig(fixtures(0))
    {
        RecordingManager::installProducers();
    }
    ~ComposedFrames() { setOutputFrameCapture(nullptr); }

    // Universes 1 and 2 at channel 1, universe 3 at channel 4.
    static QVector<Fixture> fixtures(int shade)
    {
        return {{1, 1, 1, 1, 1, LampRGB, shade, shade + 1, shade + 2, 0},
            {1, 2, 1, 2, 1, LampRGB, shade + 3, shade + 4, shade + 5, 0},
            {1, 3, 1, 3, 4, LampRGB, shade + 6, shade + 7, shade + 8, 0}};
    }
    void compose(int shade, bool storageStep = true)
    {
        rig.setOutputs(fixtures(shade));
        {
            PatchWriteLocker lock(&rig.layout->patchLock);
            outputFrameCapture()();
        }
        if (storageStep)
            outputFrameCaptureAfterLocks()();
    }

    LayoutRig rig;
};

TEST_F(Document, EachCapturedFrameKeepsItsOwnBytes)
{
    ComposedFrames composer;
    const QString ip = QStringLiteral("10.0.0.1");
    LayoutRig::route({{1, ip}, {2, ip}});
    doc().startRecording();
    composer.compose(0x10);
    composer.compose(0x20);
    LayoutRig::route({{1, ip}, {2, ip}, {3, ip}}); // one universe more than made ready
    composer.compose(0x30);
    LayoutRig::route({{3, ip}}); // fewer, and larger than universe 1's
    composer.compose(0x40);
    composer.compose(0x50, false);
    composer.compose(0x60);
    doc().stopRecording();

    auto rgb = [](int u, int shade) {
        const int base = shade + 3 * (u - 1);
        QByteArray bytes = u == 3 ? QByteArray(3, '\0') : QByteArray();
        return bytes + QByteArray(1, char(base)) + QByteArray(1, char(base + 1)) + QByteArray(1, char(base + 2));
    };
    const QVector<QVector<int>> universes = {{1, 2}, {1, 2}, {1, 2, 3}, {3}, {3}, {3}};
    const QVector<RecordedFrame> frames = doc().frames();
    ASSERT_EQ(frames.size(), universes.size());
    for (int f = 0; f < frames.size(); ++f) {
        const int shade = 0x10 * (f + 1);
        ASSERT_EQ(frames[f].universes.size(), universes[f].size()) << "frame " << f;
        for (int i = 0; i < universes[f].size(); ++i) {
            const UniversePayload& u = frames[f].universes[i];
            EXPECT_EQ(u.spaceId, universes[f][i]) << "frame " << f;
            EXPECT_EQ(u.targetIp, ip);
            EXPECT_EQ(u.payload, rgb(u.spaceId, shade)) << "frame " << f << " universe " << u.spaceId;
        }
    }
    EXPECT_EQ(doc().frameBytes(), 12);
}

TEST_F(Document, CapturedFramesAreAllExported)
{
    // Three universes recorded, exported into frames of four: every frame
    // ends when the universe number falls, the last one with the end of
    // the recording; each has its fourth universe black.
    ComposedFrames composer;
    LayoutRig::route({{1, QStringLiteral("10.0.0.1")}, {2, QStringLiteral("10.0.0.1")}, {3, QStringLiteral("10.0.0.1")}});
    doc().startRecording();
    for (int f = 0; f < 5; ++f)
        composer.compose(0x10 * (f + 1));
    doc().stopRecording();
    ASSERT_EQ(doc().frameCount(), 5);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("show.rgb"));
    QString error;
    ASSERT_TRUE(RecordingManager::exportRgbFile(doc().frames(), 0, 4, false, path, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), 5 * 4 * 510);
    const QByteArray last = bytes.right(4 * 510);
    EXPECT_EQ(last.left(3), QByteArray("\x50\x51\x52", 3));
    EXPECT_EQ(last.mid(2 * 510, 6), QByteArray("\0\0\0\x56\x57\x58", 6));
    EXPECT_EQ(last.mid(3 * 510), QByteArray(510, '\0'));
}

TEST_F(Document, PreviewWritesThePatchTable)
{
    LayoutRig rig({{1, 1, 1, 1, 1, LampRGB, 5, 5, 5, 0}, {2, 1, 1, 1, 4, LampRGB, 5, 5, 5, 0},
        {1, 3, 1, 2, 1, LampRGB, 7, 7, 7, 0}, {3, 1, 1, 3, 1, LampRGBW, 5, 5, 5, 5}});
    doc().setFrames({frame(0, {universe(1, hex("010203" "040506")), universe(3, hex("0a0b0c0d"))}),
        frame(25, {universe(1, hex("0102"))}), frame(50, {universe(9, hex("010203"))})});

    ASSERT_TRUE(doc().previewFrame(0));
    auto slot = [&](int universe, int i) { return rig.layout->patchTable[universe][i]; };
    EXPECT_EQ(slot(1, 0)[PatchRed], 1);
    EXPECT_EQ(slot(1, 0)[PatchGreen], 2);
    EXPECT_EQ(slot(1, 0)[PatchBlue], 3);
    EXPECT_EQ(slot(1, 1)[PatchRed], 4);
    EXPECT_EQ(slot(1, 1)[PatchBlue], 6);
    EXPECT_EQ(slot(3, 0)[PatchWhite], 0x0d);
    EXPECT_EQ(slot(2, 0)[PatchRed], 0); // blanked: not in the frame

    // Two bytes fit no fixture, yet the universe exists: true, all black.
    ASSERT_TRUE(doc().previewFrame(1));
    EXPECT_EQ(slot(1, 0)[PatchRed], 0);
    EXPECT_EQ(slot(3, 0)[PatchWhite], 0);
    // Universe 9 is a row of the map without fixtures.
    EXPECT_TRUE(doc().previewFrame(2));
    EXPECT_FALSE(doc().previewFrame(3));

    // The thumbnail places fixtures by their cells.
    const QImage image = doc().framePreviewImage(0, QSize());
    ASSERT_EQ(image.size(), QSize(3, 1));
    EXPECT_EQ(image.pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(image.pixel(1, 0), qRgb(4, 5, 6));
    EXPECT_EQ(image.pixel(2, 0), qRgb(10, 11, 12));
}

namespace {

// A preview of its own: colour buffers of a given grid, filled with -1
// (no fixture), and a count of what the document asked of it.
class FakePreview : public MapRenderPreview
{
public:
    FakePreview(int x, int y, int z)
        : m_size(x, y, z)
        , m_cells(size_t(x * y * z * 3), -1.f)
    {
        for (int k = 0; k < z; ++k) {
            QVector<float*> rows;
            for (int j = 0; j < y; ++j)
                rows.append(&m_cells[size_t(((k * y) + j) * 3 * x)]);
            m_rows.append(rows);
        }
        for (QVector<float*>& rows : m_rows)
            m_planes.append(rows.data());
    }
    ~FakePreview() override { detachFromStacks(); }

    void setOutputGrid(int****, float, float, float) override {}
    float*** rebuildColorBuffers(const QVector3D&, int***, int, MapLayout*) override { return m_planes.data(); }
    float*** backColorBuffer() override { return m_planes.data(); }
    QVector3D colorBufferSize() override { return m_size; }
    void swapColorBuffers() override { ++swaps; }
    void requestRepaint() override { ++repaints; }
    void setPreviewActive(bool on) override { active = on; }

    // R, G, B of the cell at 1-based x, y, z.
    QVector<float> cell(int x, int y, int z) const
    {
        const float* c = &m_planes[z - 1][y - 1][3 * (x - 1)];
        return {c[0], c[1], c[2]};
    }

    int swaps = 0;
    int repaints = 0;
    bool active = false;

private:
    QVector3D m_size;
    std::vector<float> m_cells;
    QVector<QVector<float*>> m_rows;
    QVector<float**> m_planes;
};

} // namespace

TEST_F(Document, PreviewPaintsThePreviewAndSwitchesItOn)
{
    LayoutRig rig({{1, 1, 1, 1, 1, LampRGB, 5, 5, 5, 0}, {2, 1, 1, 1, 4, LampRGB, 5, 5, 5, 0},
        {1, 3, 1, 2, 1, LampRGB, 7, 7, 7, 0}, {3, 2, 1, 3, 1, LampRGBW, 5, 5, 5, 5}});
    // Two rows only: the fixture at y 3 lies outside the preview's grid.
    FakePreview preview(3, 2, 1);
    g_renderPreview() = &preview;
    doc().setFrames({frame(0, {universe(1, hex("ff0000" "00ff00")), universe(3, hex("0000ff00"))}),
        frame(25, {universe(1, hex("0102"))})});

    ASSERT_TRUE(doc().previewFrame(0));
    const float one = 1.f;
    EXPECT_EQ(preview.cell(1, 1, 1), (QVector<float>{one, 0, 0}));
    EXPECT_EQ(preview.cell(2, 1, 1), (QVector<float>{0, one, 0}));
    EXPECT_EQ(preview.cell(3, 2, 1), (QVector<float>{0, 0, one}));
    EXPECT_EQ(preview.cell(1, 2, 1), (QVector<float>{-1, -1, -1})); // no fixture there
    EXPECT_EQ(preview.swaps, 1);
    EXPECT_TRUE(preview.active);
    EXPECT_GE(preview.repaints, 1);

    // A frame whose bytes fit no fixture shows black, and is shown.
    preview.active = false;
    ASSERT_TRUE(doc().previewFrame(1));
    EXPECT_EQ(preview.cell(1, 1, 1), (QVector<float>{0, 0, 0}));
    EXPECT_EQ(preview.swaps, 2);
    EXPECT_TRUE(preview.active);

    // Nothing for an index out of range.
    preview.active = false;
    EXPECT_FALSE(doc().previewFrame(2));
    EXPECT_EQ(preview.swaps, 2);
    EXPECT_FALSE(preview.active);
    g_renderPreview() = nullptr;
}

TEST_F(Document, PlaybackSendsArtDmxOnLoopback)
{
    QUdpSocket listener;
    ASSERT_TRUE(listener.bind(QHostAddress(QHostAddress::LocalHost), quint16(0)));
    QUdpSocket sender;
    const quint16 port = listener.localPort();
    QVector<quint16> ports;
    doc().setDatagramSink([&](const QByteArray& datagram, const QHostAddress& target, quint16 p) {
        ports.append(p);
        sender.writeDatagram(datagram, target, port);
    });

    const quint8 before257 = artDmxSequencer().last(257);
    const quint8 before1024 = artDmxSequencer().last(1024);
    doc().setFrames({frame(0,
                         {universe(1, hex("0102")), // no address: not sent
                             universe(257, hex("030405"), QStringLiteral(" 127.0.0.1 ")),
                             universe(1024, hex("06"), QStringLiteral("127.0.0.1")),
                             universe(5, QByteArray(513, 'x'), QStringLiteral("127.0.0.1"))}), // too large
        frame(0, {universe(1, hex("0708"), QStringLiteral("127.0.0.1"))}), frame(0, {})});
    doc().beginPlayback();
    ASSERT_TRUE(doc().sendFrameToUdp(0));
    ASSERT_TRUE(doc().sendFrameToUdp(1));
    EXPECT_FALSE(doc().sendFrameToUdp(2));
    EXPECT_FALSE(doc().sendFrameToUdp(3));

    QVector<QByteArray> received;
    for (int i = 0; i < 100 && received.size() < 3; ++i) {
        listener.waitForReadyRead(20);
        while (listener.hasPendingDatagrams()) {
            QByteArray d(int(listener.pendingDatagramSize()), '\0');
            listener.readDatagram(d.data(), d.size());
            received.append(d);
        }
    }
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(ports, (QVector<quint16>{6454, 6454, 6454}));
    const auto seq = [](quint8 last) { return QByteArray(1, char(last == 255 ? 1 : last + 1)).toHex(); };
    // "Art-Net", OpDmx, version 14, sequence, physical, SubUni, Net, length (even), data
    EXPECT_EQ(received[0].toHex(), "4172742d4e657400" "0050" "000e" + seq(before257) + "00" "00" "01" "0004" "03040500");
    EXPECT_EQ(received[1].toHex(), "4172742d4e657400" "0050" "000e" + seq(before1024) + "00" "ff" "03" "0002" "0600");
    EXPECT_EQ(quint8(received[2][12]), artDmxSequencer().last(1));
    EXPECT_EQ(received[2].mid(14).toHex(), QByteArray("0000" "0002" "0708"));
}
