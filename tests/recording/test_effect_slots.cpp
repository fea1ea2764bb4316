// The effect slots: their rules, the slot document writer, and the effect
// recording dialog driven in process (offscreen, simulator mode, in a network
// namespace of its own, loopback only): restore, buttons and texts, capture
// controls, the slot menu, exports, search replies, the busy state and the
// download with its stop and the window's end.

#include "ControllerDiscovery.h"
#include "ControllerSimulator.h"
#include "DataRoot.h"
#include "EffectSlotStore.h"
#include "EffectScheduleListWidget.h"
#include "EffectSlotsSupport.h"
#include "KeptTakes.h"
#include "RecordPanel.h"
#include "RecordingTransfer.h"
#include "SmallDisk.h"
#include "ScheduleRecorder.h"
#include "TestEnv.h"
#include "ThemeManager.h"
#include "Udp.h"
#include "UserSettings.h"
#include "ZtpControllerSimulator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

using namespace effect_slots_test;
namespace cd = controller_discovery;
namespace es = effect_slots;

namespace {

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A settings reply of a controller whose frame is ports x universesPerPort
// (byte 47 = ports, byte 64 = universes per port), claiming claimed.
QByteArray settingsReplyFor(int ports, int universesPerPort, int colourOrderByte = 1, const char* claimed = "127.0.0.2")
{
    controller_sim::ControllerOptions o;
    o.claimedIp = QString::fromLatin1(claimed);
    o.portsByte = ports;
    o.universesPerPort = universesPerPort;
    o.colourOrderByte = colourOrderByte;
    return controller_sim::settingsReply(o);
}

} // namespace

TEST(EffectSlotPackets, TodRequestAndDiscoveryPoll)
{
    // "Art-Net" 0, OpTodRequest low byte first, protocol 14, then 0x64 at 18
    // and 0x54 at 21.
    EXPECT_EQ(UdpRecordingBatchDialog::todRequestPacket().toHex(), QByteArray("4172742d4e65740000800" "00e"
                                                                               "000000000000" "64" "0000" "54"));
    // OpPoll, protocol 14, flags 0x02, priority 0x10, 0x64 at 21, 0x54 at 24.
    EXPECT_EQ(cd::discoveryPollPacket().toHex(), QByteArray("4172742d4e6574000020000e0210" "00000000000000" "64"
                                                             "0000" "54"));
}

TEST(EffectSlotRules, CapturedLayout)
{
    struct Case
    {
        const char* name;
        QVector<RecordingFrame> frames;
        int start, count;
        bool fourChannel, valid;
    };
    QVector<RecordingFrame> late = framesTo({{0, "127.0.0.2"}}, 1);
    QVector<RecordingFrame> padded(90, frame(0, {universe(0, QByteArray(3, 1))}));
    padded += late;
    const Case cases[] = {
        {"universes 0..2", framesTo({{0, "a"}, {1, "a"}, {2, "a"}}), 0, 3, false, true},
        {"4 and 7 in one frame", framesTo({{4, "a"}, {7, "a"}}), 4, 4, false, true},
        {"widest frame wins", {frame(0, {universe(1, "x"), universe(1, "y", "b")})}, 0, 2, false, true},
        {"512 bytes stay RGB", framesTo({{0, "a"}}, 1, 512), 0, 1, false, true},
        {"513 bytes are RGBW", framesTo({{0, "a"}}, 1, 513), 0, 1, true, true},
        {"only after frame 90", padded, 0, 1, false, false},
        {"empty payloads only", {frame(0, {universe(3, QByteArray())})}, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EffectSlotLayout l = es::capturedLayout(c.frames);
        EXPECT_EQ(l.valid, c.valid);
        EXPECT_EQ(l.startUniverse, c.start);
        EXPECT_EQ(l.universeCount, c.count);
        EXPECT_EQ(l.capturedUniverseCount, c.valid ? c.count : 0);
        EXPECT_EQ(l.fourChannel, c.fourChannel);
    }
}

TEST(EffectSlotRules, CapturedControllerAddresses)
{
    const QList<QHostAddress> locals = {QHostAddress(QStringLiteral("192.168.1.5"))};
    const auto real = [&locals](const QString& ip) { return cd::isUsableControllerAddress(ip, false, locals); };
    const auto simulator = [](const QString& ip) { return cd::isUsableControllerAddress(ip, true, {}); };
    // Broadcasts and this machine's own address are no controllers.
    EXPECT_TRUE(es::capturedIps(framesTo({{0, "255.255.255.255"}, {1, "2.255.255.255"}, {2, "192.168.1.5"}}), real)
                    .isEmpty());
    // Nine controllers: the first eight in order of appearance.
    QVector<RecordingUniverse> nine;
    for (int i = 0; i < 9; ++i)
        nine.append(universe(1, "x", QStringLiteral(" 10.0.0.%1 ").arg(20 - i)));
    const QStringList eight = es::capturedIps({frame(0, nine)}, real);
    ASSERT_EQ(eight.size(), 8);
    EXPECT_EQ(eight.first(), QStringLiteral("10.0.0.20"));
    EXPECT_EQ(eight.last(), QStringLiteral("10.0.0.13"));
    // Only the first 80 frames count.
    QVector<RecordingFrame> late(80, frame(0, {universe(1, "x", "255.255.255.255")}));
    late.append(frame(1, {universe(1, "x", "10.0.0.1")}));
    EXPECT_TRUE(es::capturedIps(late, real).isEmpty());
    // Simulator mode: loopback only.
    EXPECT_EQ(es::capturedIps(framesTo({{0, "127.0.0.1"}, {1, "10.0.0.1"}}), simulator),
        QStringList{QStringLiteral("127.0.0.1")});
}

TEST(EffectSlotRules, FrameFromSettingsReply)
{
    struct Case
    {
        int portsByte, perPort, colourByte, universes;
        bool fourChannel;
    };
    const Case cases[] = {
        {4, 2, 1, 8, false},   // 4 ports of 2 universes
        {16, 8, 1, 64, false}, // 128, capped
        {0, 0, 1, 1, false},   // empty fields count as 1
        {1, 1, 7, 1, true},    // colour order 6: RGBW
        {1, 1, 6, 1, false},   // colour order 5: BGR
        {1, 1, 16, 1, true},   // the last four-channel order
        {1, 1, 17, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.portsByte * 1000 + c.perPort * 10 + c.colourByte);
        int universes = -1;
        bool fourChannel = !c.fourChannel;
        es::frameFromReply(parseControllerSettingsReply(settingsReplyFor(c.portsByte, c.perPort, c.colourByte)),
            &universes, &fourChannel);
        EXPECT_EQ(universes, c.universes);
        EXPECT_EQ(fourChannel, c.fourChannel);
    }
}

TEST(EffectSlotRules, ClocksWordingAndSizeRule)
{
    EXPECT_EQ(es::formatClock(65250), QStringLiteral("00:01:05.250"));
    EXPECT_EQ(es::formatClock(3723004), QStringLiteral("01:02:03.004"));
    EXPECT_EQ(es::formatSlotDuration(999), QStringLiteral("0:00"));
    EXPECT_EQ(es::formatSlotDuration(65250), QStringLiteral("1:05"));
    EXPECT_EQ(es::formatSlotDuration(3723000), QStringLiteral("1:02:03"));
    EXPECT_EQ(es::downloadWording(u8("上传已由用户停止 Upload upload")), u8("下载已由用户停止 Download download"));
    EXPECT_EQ(es::slotDocumentName(7), QStringLiteral("slot-07.lwrec"));
    EXPECT_EQ(es::exportFileName(1, QStringLiteral("192.168.1.20")), QStringLiteral("001_192_168_1_20.rgb"));
    // A 10 s recording needs 10 raw frames.
    EXPECT_FALSE(es::exportSizePlausible(9, 9 * 510, 10000));
    EXPECT_TRUE(es::exportSizePlausible(10, 10 * 510, 10000));
    EXPECT_TRUE(es::exportSizePlausible(1, 510, 999));
    EXPECT_FALSE(es::exportSizePlausible(1, 509, 10));
    EXPECT_FALSE(es::exportSizePlausible(0, 5100, 10));
}

TEST(EffectSlotRules, DiscoveryBurstTargets)
{
    auto address = [](const char* ip, const char* broadcast) {
        LocalInterface::Address a;
        a.ip = QHostAddress(QString::fromLatin1(ip));
        a.broadcast = broadcast ? QHostAddress(QString::fromLatin1(broadcast)) : QHostAddress();
        a.prefixLength = 24;
        return a;
    };
    LocalInterface lo;
    lo.loopback = true;
    lo.addresses = {address("127.0.0.1", nullptr)};
    LocalInterface eth;
    eth.addresses = {address("192.168.1.5", "192.168.1.255"), address("10.1.0.5", "10.1.0.255")};
    LocalInterface down;
    down.up = false;
    down.addresses = {address("172.16.0.5", "172.16.0.255")};
    const QList<LocalInterface> machine = {lo, eth, down};
    auto texts = [](const QList<QHostAddress>& list) {
        QStringList out;
        for (const QHostAddress& a : list)
            out.append(a.toString());
        return out;
    };
    EXPECT_EQ(texts(es::burstPairTargets(machine, {}, false)),
        (QStringList{"192.168.1.255", "10.1.0.255", "255.255.255.255"}));
    EXPECT_EQ(texts(es::burstPairTargets(machine, {"10.1.0.5"}, false)), (QStringList{"10.1.0.255", "255.255.255.255"}));
    // Simulator mode: loopback alone, whatever the machine has.
    EXPECT_EQ(texts(es::burstPairTargets(machine, {}, true)), QStringList{"127.0.0.1"});
    // TOD requests: the selection, then the captured ones by slot, once each.
    const QMap<int, QStringList> captured = {{3, {"10.0.0.7", "127.0.0.3"}}, {1, {"127.0.0.2", "10.0.0.7"}}};
    EXPECT_EQ(texts(es::todTargets(QStringLiteral("10.0.0.7"), captured, false)),
        (QStringList{"10.0.0.7", "127.0.0.2", "127.0.0.3"}));
    EXPECT_EQ(texts(es::todTargets(QStringLiteral("10.0.0.7"), captured, true)), (QStringList{"127.0.0.2", "127.0.0.3"}));
}

TEST(EffectSlotWriterTest, WritesNeverOverlapAndADeletedSlotStaysDeleted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("slot-01.lwrec"));
    EffectSlotWriter writer;
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> writes{0};
    std::atomic<bool> failNext{false};
    writer.setWriteFunction([&](const QString& p, const QVector<RecordingFrame>& frames, QString* error) {
        const int now = ++inside;
        most.store(qMax(most.load(), now));
        QThread::msleep(60);
        ++writes;
        bool ok = !failNext.exchange(false);
        if (ok)
            ok = writeRecordingFile(p, frames, error);
        else if (error)
            *error = QStringLiteral("disk full");
        --inside;
        return ok;
    });
    QList<std::pair<int, bool>> outcomes;
    QObject::connect(&writer, &EffectSlotWriter::written, [&](int slot, bool ok, const QString&) { outcomes.append({slot, ok}); });
    auto idle = [&] { return ScriptedDialog::waitFor([&] { return writer.isIdle(); }); };

    // Three saves while the first writes: the second waits and is replaced
    // by the third; only the newest outcome comes back.
    auto writing = [&] { return ScriptedDialog::waitFor([&] { return inside.load() == 1; }); };
    writer.save(1, path, framesTo({{0, "a"}}, 1));
    ASSERT_TRUE(writing());
    writer.save(1, path, framesTo({{0, "a"}}, 2));
    writer.save(1, path, framesTo({{0, "a"}}, 3));
    ASSERT_TRUE(idle());
    QCoreApplication::processEvents();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(writes.load(), 2);
    QVector<RecordingFrame> read;
    ASSERT_TRUE(readRecordingFile(path, &read, nullptr));
    EXPECT_EQ(read.size(), 3);
    EXPECT_EQ(outcomes, (QList<std::pair<int, bool>>{{1, true}}));

    // Removed while its write runs: the write ends, then the file goes, and
    // the stale outcome is dropped.
    outcomes.clear();
    writer.save(1, path, framesTo({{0, "a"}}, 4));
    ASSERT_TRUE(writing());
    writer.remove(1, path);
    ASSERT_TRUE(idle());
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(outcomes.isEmpty());

    // A failure comes back as one.
    failNext.store(true);
    writer.save(2, dir.filePath(QStringLiteral("slot-02.lwrec")), framesTo({{0, "a"}}, 1));
    ASSERT_TRUE(idle());
    ScriptedDialog::waitFor([&] { return !outcomes.isEmpty(); }, 1000);
    EXPECT_EQ(outcomes, (QList<std::pair<int, bool>>{{2, false}}));
}

// ---------------------------------------------------------------------------
// The dialog

class EffectSlots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureTopLevel(2);
        removeSlotDocuments();
        RecordingManager::instance().stopRecording();
        RecordingManager::instance().setFrames({});
    }
    void TearDown() override
    {
        RecordingManager::instance().stopRecording();
        RecordingManager::instance().setFrames({});
    }
    // Feeds frames into the running recording as the capture would.
    static void feed(const QVector<RecordingFrame>& frames)
    {
        RecordingManager& m = RecordingManager::instance();
        for (const RecordingFrame& f : frames) {
            m.beginFrame();
            for (const RecordingUniverse& u : f.universes)
                m.addUniversePayload(u.spaceId, u.payload, u.targetIp);
            m.endFrame();
        }
    }
    static void click(UdpRecordingBatchDialog& d, const char* slot)
    {
        QMetaObject::invokeMethod(&d, slot);
    }
};

TEST_F(EffectSlots, RestoresTheDocumentsOnTheFirstShow)
{
    {
        UdpRecordingBatchDialog writerOnly;
        QDir().mkpath(writerOnly.slotDocumentDirectory());
        ASSERT_TRUE(writeRecordingFile(writerOnly.slotDocumentPath(3), framesTo({{0, "127.0.0.3"}}), nullptr));
        ASSERT_TRUE(writeRecordingFile(writerOnly.slotDocumentPath(17), framesTo({{1, "127.0.0.4"}}), nullptr));
        ASSERT_TRUE(writeRecordingFile(writerOnly.slotDocumentPath(5), {}, nullptr)); // no frames
        QFile damaged(writerOnly.slotDocumentPath(6));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("not a recording");
    }
    ScriptedDialog s;
    UdpRecordingBatchDialog& d = s.dialog;
    d.show();
    ASSERT_TRUE(ScriptedDialog::waitFor([&] { return d.recordedSlotCount() == 2 && !d.isRestoring(); }));
    QCoreApplication::processEvents();
    // The damaged document is named, not passed over.
    EXPECT_EQ(d.statusLabel()->text(),
        QStringLiteral("Restored 2 recorded effect slot(s) from last session. The file of slot 6 could not be read "
                       "(invalid recording file); it is kept as it is and is not written over unless you confirm."));
    EXPECT_TRUE(d.statusIsError());
    EXPECT_TRUE(d.hasRecording(3));
    EXPECT_TRUE(d.hasRecording(17));
    EXPECT_FALSE(d.hasRecording(5));
    EXPECT_FALSE(d.hasRecording(6));
    EXPECT_TRUE(d.isSlotUnreadable(6));
    EXPECT_FALSE(d.isSlotUnreadable(5)); // a document of no frames is an empty slot
    EXPECT_EQ(d.deviceIps(), (QStringList{"127.0.0.3", "127.0.0.4"}));
    EXPECT_EQ(d.slotRecording(17), framesTo({{1, "127.0.0.4"}}));
    // Export All names the unreadable slot apart from the empty ones.
    {
        QTemporaryDir out;
        d.setExportDirectory(out.path());
        d.takeSettingsReply(QStringLiteral("127.0.0.3"), settingsReplyFor(1, 1, 1, "127.0.0.3"));
        d.takeSettingsReply(QStringLiteral("127.0.0.4"), settingsReplyFor(1, 1, 1, "127.0.0.4"));
        s.menuChoice = 4;
        d.showSlotMenu(3, QPoint());
        ASSERT_EQ(s.informations.size(), 1) << s.warnings.join('\n').toStdString();
        EXPECT_TRUE(s.informations.first().endsWith(
            QStringLiteral("Empty slots were skipped. Slot(s) 6 could not be read; skipped.")))
            << s.informations.first().toStdString();
        EXPECT_TRUE(d.statusLabel()->text().endsWith(QStringLiteral("Slot(s) 6 could not be read; skipped.")));
        s.informations.clear();
    }

    // A window restores on its first show only.
    d.clearSlot(3);
    d.hide();
    d.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(d.isRestoring());
    EXPECT_EQ(d.recordedSlotCount(), 1);
}

// Slot documents larger than what the window may hold: restoring reads them
// on a thread of its own (the window answers while a read is held up), keeps
// within the memory budget, says which slots stay in their files, and a slot
// left on disk is read again when it is used, other slots making room.
TEST_F(EffectSlots, LargeSlotDocumentsStayWithinTheBudget)
{
    // Four documents of 40 frames of four universes each.
    QVector<QVector<RecordingFrame>> takes;
    qint64 slotBytes = 0;
    {
        UdpRecordingBatchDialog writerOnly;
        QDir().mkpath(writerOnly.slotDocumentDirectory());
        for (int slot = 1; slot <= 4; ++slot) {
            takes.append(framesTo({{0, "127.0.0.2"}, {1, "127.0.0.2"}, {2, "127.0.0.2"}, {3, "127.0.0.2"}}, 40));
            for (RecordingFrame& f : takes.last())
                f.universes.first().payload[0] = char(slot);
            ASSERT_TRUE(writeRecordingFile(writerOnly.slotDocumentPath(slot), takes.last(), nullptr));
        }
        // What one of them costs once read.
        QVector<RecordingFrame> read;
        ASSERT_TRUE(readRecordingFile(writerOnly.slotDocumentPath(1), &read, nullptr));
        for (const RecordingFrame& f : read)
            slotBytes += RecordingManager::frameMemoryBytes(f);
    }
    ScriptedDialog s;
    UdpRecordingBatchDialog& d = s.dialog;
    // Room for two and a half slots.
    const qint64 budget = slotBytes * 5 / 2;
    d.setSlotMemoryBudget(budget);
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool open = false;
    std::atomic<int> reads{0};
    d.setReadHook([&] {
        ++reads;
        std::unique_lock<std::mutex> lock(gateLock);
        gateChanged.wait(lock, [&] { return open; });
    });
    d.show();
    // The first read is held up: the window still answers a click.
    ASSERT_TRUE(ScriptedDialog::waitFor([&] { return reads.load() == 1; }));
    d.slotButton(9)->click();
    EXPECT_EQ(d.selectedSlot(), 9);
    EXPECT_EQ(d.recordedSlotCount(), 0);
    {
        std::lock_guard<std::mutex> lock(gateLock);
        open = true;
    }
    gateChanged.notify_all();
    ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !d.isRestoring() && d.recordedSlotCount() == 4; }));
    QCoreApplication::processEvents();
    EXPECT_LE(d.heldSlotBytes(), budget);
    EXPECT_TRUE(d.isSlotHeld(1));
    EXPECT_TRUE(d.isSlotHeld(2));
    EXPECT_FALSE(d.isSlotHeld(3));
    EXPECT_FALSE(d.isSlotHeld(4));
    EXPECT_EQ(d.statusLabel()->text(),
        QStringLiteral("Restored 4 recorded effect slot(s) from last session. 2 of them stay in their files and are "
                       "read when used, so that the slots held in memory stay within 0 MiB."));
    // What the slots show comes without their frames.
    EXPECT_EQ(d.slotDuration(4), 3900);
    EXPECT_EQ(d.slotButton(4)->text(), QStringLiteral("4\n0:03"));
    EXPECT_EQ(d.deviceIps(), QStringList{"127.0.0.2"});

    // Slot 4 used: read from its document, others making room.
    EXPECT_EQ(d.slotRecording(4), takes.at(3));
    EXPECT_TRUE(d.isSlotHeld(4));
    EXPECT_LE(d.heldSlotBytes(), budget);
    // And exported from what was read.
    QTemporaryDir dir;
    d.setExportDirectory(dir.path());
    d.slotButton(3)->click();
    QString path, error;
    int frames = 0;
    ASSERT_TRUE(d.exportSlotFile(3, &path, &error, &frames, QString())) << error.toStdString();
    EXPECT_EQ(frames, 40);
    EXPECT_EQ(readAll(path).mid(0, 4), QByteArray("\x03\x01\x01\x01", 4));
    EXPECT_LE(d.heldSlotBytes(), budget);
}

namespace {

// A take of a few MB to two controllers: universes 0..3 to 127.0.0.2 and
// 4..5 to 127.0.0.3, payloads of changing length (short, 510, 512, empty
// now and then), the last frame with one universe only.
QVector<RecordingFrame> mixedTake(int count)
{
    QVector<RecordingFrame> out;
    for (int f = 0; f < count; ++f) {
        QVector<RecordingUniverse> us;
        const int universes = f == count - 1 ? 1 : 6;
        for (int u = 0; u < universes; ++u) {
            const int size = f % 7 == 3 && u == 2 ? 0 : (f % 5 == 1 ? 300 : (f % 11 == 4 ? 512 : 510));
            QByteArray payload(size, '\0');
            for (int i = 0; i < size; ++i)
                payload[i] = char(f * 7 + u * 31 + i);
            us.append(universe(u + 1, payload, u < 4 ? "127.0.0.2" : "127.0.0.3"));
        }
        out.append(frame(40 * f, us));
    }
    return out;
}

// What the export from memory writes: the frames to target (when there are
// any), in the layout their first frames give.
QByteArray exportFromMemory(const QVector<RecordingFrame>& take, const QString& target, const QString& path)
{
    QVector<RecordingFrame> source = take;
    const QVector<RecordingFrame> filtered = es::filterFramesByTarget(take, target);
    if (!target.isEmpty() && !filtered.isEmpty())
        source = filtered;
    const EffectSlotLayout layout = es::capturedLayout(source);
    QString error;
    EXPECT_TRUE(exportRgbFrames(source, layout.startUniverse, layout.universeCount, layout.fourChannel, path, &error))
        << error.toStdString();
    return readAll(path);
}

// Slot documents written before the window opens, with a budget that holds
// none of them: every slot stays in its file.
void restoreFileOnly(ScriptedDialog& s, const QMap<int, QVector<RecordingFrame>>& takes)
{
    UdpRecordingBatchDialog& d = s.dialog;
    QDir().mkpath(d.slotDocumentDirectory());
    for (auto it = takes.cbegin(); it != takes.cend(); ++it)
        ASSERT_TRUE(writeRecordingFile(d.slotDocumentPath(it.key()), it.value(), nullptr));
    d.setSlotMemoryBudget(1);
    d.show();
    ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !d.isRestoring() && d.recordedSlotCount() == takes.size(); }));
    QCoreApplication::processEvents();
    for (auto it = takes.cbegin(); it != takes.cend(); ++it)
        ASSERT_FALSE(d.isSlotHeld(it.key()));
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// A slot kept only in its file is exported by walking the file, never read
// into memory: the file written equals, byte for byte, the export of the
// same frames from memory, for each target and mode, and the slot file is
// left as it was. A slot held in memory exports the same bytes.
TEST_F(EffectSlots, ExportOfASlotInItsFileEqualsTheExportFromMemory)
{
    const QVector<RecordingFrame> take = mixedTake(800);
    // A slot whose frames go to a controller the export is not for.
    const QVector<RecordingFrame> other = framesTo({{1, "127.0.0.4"}, {3, "127.0.0.4"}}, 50);
    ScriptedDialog s;
    UdpRecordingBatchDialog& d = s.dialog;
    restoreFileOnly(s, {{1, take}, {2, other}});
    const QByteArray document = readAll(d.slotDocumentPath(1));
    ASSERT_GT(document.size(), 2 << 20);
    const qint64 documentModified = QFileInfo(d.slotDocumentPath(1)).lastModified().toMSecsSinceEpoch();
    QTemporaryDir out, expected;
    d.setExportDirectory(out.path());

    struct Case
    {
        const char* name;
        int slot;
        QString ip;      // asked for
        bool copyMode;
        QString filter;  // the frames the export from memory takes
        const char* file;
    };
    const Case cases[] = {
        {"first controller", 1, QString(), false, "127.0.0.2", "001_127_0_0_2.rgb"},
        {"second controller", 1, "127.0.0.3", false, "127.0.0.3", "001_127_0_0_3.rgb"},
        {"copy mode: everything", 1, QString(), true, QString(), "001.rgb"},
        {"no frames to the controller: everything", 2, "127.0.0.9", false, QString(), "002.rgb"},
    };
    for (bool held : {false, true}) {
        if (held) {
            d.setSlotMemoryBudget(UdpRecordingBatchDialog::kDefaultSlotMemoryBudget);
            ASSERT_EQ(d.slotRecording(1), take);
            ASSERT_EQ(d.slotRecording(2), other);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (held ? ", held" : ", in its file"));
            d.modeToggle()->setChecked(c.copyMode);
            if (c.copyMode)
                d.deviceCombo()->setCurrentIndex(d.deviceCombo()->findText(QStringLiteral("127.0.0.2")));
            QString path, error;
            int frames = 0;
            ASSERT_TRUE(d.exportSlotFile(c.slot, &path, &error, &frames, c.ip)) << error.toStdString();
            EXPECT_EQ(QFileInfo(path).fileName(), QString::fromLatin1(c.file));
            const QByteArray want = exportFromMemory(
                c.slot == 1 ? take : other, c.filter, expected.filePath(QString::fromLatin1(c.file)));
            ASSERT_FALSE(want.isEmpty());
            EXPECT_TRUE(readAll(path) == want) << readAll(path).size() << " bytes against " << want.size();
            const EffectSlotLayout layout = d.exportLayout(c.slot, 0, 0, c.ip);
            EXPECT_EQ(frames, want.size() / (layout.universeCount * (layout.fourChannel ? 512 : 510)));
            EXPECT_EQ(d.isSlotHeld(c.slot), held);
            EXPECT_EQ(d.exportProgressDialog(), nullptr);
        }
        d.modeToggle()->setChecked(false);
    }
    EXPECT_EQ(readAll(d.slotDocumentPath(1)), document);
    EXPECT_EQ(QFileInfo(d.slotDocumentPath(1)).lastModified().toMSecsSinceEpoch(), documentModified);
    // Nothing beside the exports.
    EXPECT_EQ(entriesOf(out.path()),
        (QStringList{"001.rgb", "001_127_0_0_2.rgb", "001_127_0_0_3.rgb", "002.rgb"}));
}

// Cancel, at any step of Export or Export All, leaves no partial file: the
// user's file at the export's name keeps its bytes, files of slots already
// finished are whole, no temporary is left, and the cancel is told in the
// status, not as a fault. A slot file that cannot be read, and a full disk
// at the target, are told and leave nothing either.
TEST_F(EffectSlots, CancelledOrFailedExportLeavesNoPartialFile)
{
    const QVector<RecordingFrame> one = mixedTake(600);
    QVector<RecordingFrame> two = mixedTake(500);
    for (RecordingFrame& f : two)
        for (RecordingUniverse& u : f.universes)
            u.payload = u.payload.left(200);
    const QByteArray userBytes("a user's own file, kept");
    struct Case
    {
        const char* name;
        int menuChoice; // 3 Export (slot 1), 4 Export All; -1 Download, -2 Download All
        int cancelAtWalk; // the walk of a slot file held up and cancelled (scan, write, scan, write)
        QStringList whole; // exported whole before the cancel
        bool chinese = false;
    };
    const Case cases[] = {
        {"Export, while reading", 3, 1, {}},
        {"Export, while writing, Chinese", 3, 2, {}, true},
        // Export All goes controller by controller, slot by slot.
        {"Export All, second slot", 4, 3, {"001_127_0_0_2.rgb"}},
        {"Export All, second controller", 4, 5, {"001_127_0_0_2.rgb", "002_127_0_0_2.rgb"}},
        // The export before a download: no transfer starts.
        {"Download, second controller", -1, 3, {"001_127_0_0_2.rgb"}},
        {"Download All, second slot", -2, 4, {"001_127_0_0_2.rgb"}},
    };
    const QStringList names = {"001_127_0_0_2.rgb", "001_127_0_0_3.rgb", "002_127_0_0_2.rgb", "002_127_0_0_3.rgb"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeSlotDocuments();
        ScriptedDialog s;
        UdpRecordingBatchDialog& d = s.dialog;
        restoreFileOnly(s, {{1, one}, {2, two}});
        // Both controllers answered: no wait before each file.
        d.takeSettingsReply(QStringLiteral("127.0.0.2"), settingsReplyFor(1, 4));
        d.takeSettingsReply(QStringLiteral("127.0.0.3"), settingsReplyFor(1, 2, 1, "127.0.0.3"));
        QTemporaryDir out;
        d.setExportDirectory(out.path());
        for (const QString& name : names)
            ASSERT_TRUE(writeBytes(out.filePath(name), userBytes));
        const QByteArray documents = readAll(d.slotDocumentPath(1)) + readAll(d.slotDocumentPath(2));

        std::atomic<int> walks{0};
        std::atomic<bool> heldUp{false}, released{false};
        d.setReadHook([&] {
            if (++walks != c.cancelAtWalk)
                return;
            heldUp = true;
            while (!released.load())
                QThread::msleep(1);
        });
        // The user presses Cancel while the walk is held up.
        QTimer cancel;
        int progressShown = -1;
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            if (!heldUp.load() || released.load() || !d.exportProgressDialog())
                return;
            progressShown = d.progressBar()->value();
            // Nothing that would end, replace or drop a slot or its file
            // runs meanwhile, and the window stays.
            EXPECT_TRUE(d.isBusy());
            QMetaObject::invokeMethod(&d, "toggleRecord");
            EXPECT_FALSE(RecordingManager::instance().isRecording());
            const int menus = s.menus;
            d.showSlotMenu(2, QPoint());
            EXPECT_EQ(s.menus, menus);
            QMetaObject::invokeMethod(&d, "deleteSelectedSlotData");
            QMetaObject::invokeMethod(&d, "deleteAllSlotData");
            EXPECT_EQ(d.recordedSlotCount(), 2);
            d.close();
            EXPECT_TRUE(d.isVisible());
            QPushButton* button = d.exportProgressDialog()->findChild<QPushButton*>();
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), c.chinese ? u8("取消") : QStringLiteral("Cancel"));
            const QString label = d.exportProgressDialog()->labelText();
            EXPECT_TRUE(label.startsWith(c.chinese ? u8("正在导出 0") : QStringLiteral("Exporting 0"))) << label.toStdString();
            button->click();
            released = true;
        });
        cancel.start(2);
        if (c.chinese)
            topLevel()->switchLanguage(1);
        if (c.menuChoice == -1) {
            d.slotButton(1)->click();
            d.downloadButton()->click();
        } else if (c.menuChoice == -2) {
            d.downloadAllButton()->click();
        } else {
            s.menuChoice = c.menuChoice;
            d.showSlotMenu(1, QPoint());
        }
        cancel.stop();
        EXPECT_FALSE(d.isDownloading());
        const QString cancelled = d.statusLabel()->text();
        if (c.chinese)
            topLevel()->switchLanguage(2);
        EXPECT_TRUE(released.load());
        EXPECT_GE(progressShown, 0);
        EXPECT_TRUE(s.warnings.isEmpty()) << s.warnings.join('\n').toStdString();
        EXPECT_TRUE(s.informations.isEmpty()) << s.informations.join('\n').toStdString();
        EXPECT_EQ(cancelled, c.chinese ? u8("导出已取消。") : QStringLiteral("Export cancelled."));
        EXPECT_FALSE(d.statusIsError());
        EXPECT_EQ(entriesOf(out.path()), names);
        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(readAll(out.filePath(name)) == userBytes, !c.whole.contains(name));
        }
        EXPECT_EQ(readAll(d.slotDocumentPath(1)) + readAll(d.slotDocumentPath(2)), documents);
        EXPECT_FALSE(d.isBusy());
        EXPECT_EQ(d.exportProgressDialog(), nullptr);
        EXPECT_FALSE(d.isSlotHeld(1));
        EXPECT_FALSE(d.isSlotHeld(2));
        d.setReadHook({});
        // The next export runs as if nothing had been cancelled.
        s.menuChoice = 3;
        d.showSlotMenu(2, QPoint());
        EXPECT_TRUE(s.warnings.isEmpty()) << s.warnings.join('\n').toStdString();
        EXPECT_NE(readAll(out.filePath(QStringLiteral("002_127_0_0_2.rgb"))), userBytes);
    }

    // A Cancel landing while a file is committed (its bytes on disk, the
    // rename to come): the file stays and the status says cancelled, or the
    // file is replaced and the status says the Cancel came too late; never
    // one told and the other done.
    struct CommitCase
    {
        const char* name;
        int menuChoice;
        int atFile; // the file whose commit the Cancel lands in
        bool pastCancel; // after its last Cancel check
        QStringList whole;
        QString status;
    };
    const QString tooLate = QStringLiteral(
        "Cancel came too late for %1: it had already been written. Nothing after it was exported.");
    const CommitCase commitCases[] = {
        {"Export, before the rename", 3, 1, false, {}, QStringLiteral("Export cancelled.")},
        {"Export, at the rename", 3, 1, true, {"001_127_0_0_2.rgb"}, tooLate.arg("001_127_0_0_2.rgb")},
        {"Export All, second file before the rename", 4, 2, false, {"001_127_0_0_2.rgb"},
            QStringLiteral("Export cancelled.")},
        {"Export All, second file at the rename", 4, 2, true, {"001_127_0_0_2.rgb", "002_127_0_0_2.rgb"},
            tooLate.arg("002_127_0_0_2.rgb")},
        {"Download, at the rename", -1, 1, true, {"001_127_0_0_2.rgb"}, tooLate.arg("001_127_0_0_2.rgb")},
    };
    for (const CommitCase& c : commitCases) {
        SCOPED_TRACE(c.name);
        removeSlotDocuments();
        ScriptedDialog s;
        UdpRecordingBatchDialog& d = s.dialog;
        restoreFileOnly(s, {{1, one}, {2, two}});
        d.takeSettingsReply(QStringLiteral("127.0.0.2"), settingsReplyFor(1, 4));
        d.takeSettingsReply(QStringLiteral("127.0.0.3"), settingsReplyFor(1, 2, 1, "127.0.0.3"));
        QTemporaryDir out;
        d.setExportDirectory(out.path());
        for (const QString& name : names)
            ASSERT_TRUE(writeBytes(out.filePath(name), userBytes));
        int files = 0; // the export's thread alone counts
        std::atomic<bool> wanted{false};
        std::atomic<bool> clicked{false};
        // The user's Cancel, on the window thread, once the export's thread
        // asks for it (handed over through atomics alone, which the thread
        // checker sees, not a call queued from that thread).
        QTimer press;
        press.setInterval(1);
        QObject::connect(&press, &QTimer::timeout, &d, [&] {
            if (!wanted.load() || clicked.load())
                return;
            if (QProgressDialog* progress = d.exportProgressDialog())
                progress->findChild<QPushButton*>()->click();
            clicked = true;
        });
        press.start();
        d.setCommitHook([&](bool pastCancel) {
            if (!pastCancel)
                ++files;
            if (files != c.atFile || pastCancel != c.pastCancel || clicked.load())
                return;
            // While this file commits.
            wanted = true;
            while (!clicked.load())
                QThread::msleep(1);
        });
        if (c.menuChoice == -1) {
            d.slotButton(1)->click();
            d.downloadButton()->click();
        } else {
            s.menuChoice = c.menuChoice;
            d.showSlotMenu(1, QPoint());
        }
        d.setCommitHook({});
        EXPECT_TRUE(clicked.load());
        EXPECT_FALSE(d.isDownloading());
        EXPECT_TRUE(s.warnings.isEmpty()) << s.warnings.join('\n').toStdString();
        EXPECT_TRUE(s.informations.isEmpty()) << s.informations.join('\n').toStdString();
        EXPECT_EQ(d.statusLabel()->text(), c.status);
        EXPECT_EQ(entriesOf(out.path()), names);
        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(readAll(out.filePath(name)) == userBytes, !c.whole.contains(name));
        }
        EXPECT_FALSE(d.isBusy());
        EXPECT_EQ(d.exportProgressDialog(), nullptr);
    }

    // Failures: the warning names them, the user's file stays, nothing beside.
    removeSlotDocuments();
    ScriptedDialog s;
    UdpRecordingBatchDialog& d = s.dialog;
    restoreFileOnly(s, {{1, one}});
    d.takeSettingsReply(QStringLiteral("127.0.0.2"), settingsReplyFor(1, 4));
    d.takeSettingsReply(QStringLiteral("127.0.0.3"), settingsReplyFor(1, 2, 1, "127.0.0.3"));
    QTemporaryDir out;
    d.setExportDirectory(out.path());
    const QString mine = out.filePath(QStringLiteral("001_127_0_0_2.rgb"));
    ASSERT_TRUE(writeBytes(mine, userBytes));
    // The slot file damaged behind the window's back after the walk began.
    const QString slotFile = d.slotDocumentPath(1);
    d.setReadHook([&] {
        QFile f(slotFile);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() / 2));
    });
    s.menuChoice = 3;
    d.showSlotMenu(1, QPoint());
    ASSERT_EQ(s.warnings.size(), 1);
    EXPECT_TRUE(s.warnings.first().startsWith(QStringLiteral("Export: Failed to read the recording of slot 1: ")))
        << s.warnings.first().toStdString();
    EXPECT_EQ(readAll(mine), userBytes);
    EXPECT_EQ(entriesOf(out.path()), QStringList{"001_127_0_0_2.rgb"});
    EXPECT_FALSE(d.isBusy());
    d.setReadHook({});

    // A target that cannot be written: when the warning shows, the export
    // is over (no progress window in front of the box, the bar back at 0)
    // and the status and the warning name the file and say why, in the
    // window's language.
    struct Unwritable
    {
        const char* name;
        int menuChoice; // 3 Export, -1 Download
        bool folderIsAFile; // else a folder stands at the file's name
        bool chinese;
    };
    const Unwritable unwritable[] = {
        {"Export, a folder at the file's name", 3, false, false},
        {"Export, a folder at the file's name, Chinese", 3, false, true},
        {"Export, the export folder is a file, Chinese", 3, true, true},
        {"Download, the export folder is a file", -1, true, false},
    };
    for (const Unwritable& c : unwritable) {
        SCOPED_TRACE(c.name);
        removeSlotDocuments();
        ScriptedDialog s;
        UdpRecordingBatchDialog& d = s.dialog;
        restoreFileOnly(s, {{1, one}});
        d.takeSettingsReply(QStringLiteral("127.0.0.2"), settingsReplyFor(1, 4));
        QTemporaryDir out;
        const QString folder = c.folderIsAFile ? out.filePath(QStringLiteral("export")) : out.path();
        if (c.folderIsAFile)
            ASSERT_TRUE(writeBytes(folder, userBytes));
        else
            ASSERT_TRUE(QDir(out.path()).mkdir(QStringLiteral("001_127_0_0_2.rgb")));
        d.setExportDirectory(folder);
        const QString target = QDir::toNativeSeparators(folder + QStringLiteral("/001_127_0_0_2.rgb"));
        QStringList warnings;
        bool progressOpen = true;
        int bar = -1;
        QString status;
        UdpRecordingBatchDialog::Prompts prompts;
        prompts.question = [](const QString&, const QString&, bool) { return true; };
        prompts.information = [](const QString&, const QString&) {};
        prompts.menu = [&](const QStringList&, const QList<bool>&, const QPoint&) { return c.menuChoice; };
        prompts.warning = [&](const QString&, const QString& text) {
            warnings.append(text);
            progressOpen = d.exportProgressDialog() != nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                progressOpen = progressOpen || (qobject_cast<QProgressDialog*>(w) && w->isVisible());
            bar = d.progressBar()->value();
            status = d.statusLabel()->text();
        };
        d.setPrompts(prompts);
        if (c.chinese)
            topLevel()->switchLanguage(1);
        if (c.menuChoice == -1) {
            d.slotButton(1)->click();
            d.downloadButton()->click();
        } else {
            d.showSlotMenu(1, QPoint());
        }
        if (c.chinese)
            topLevel()->switchLanguage(2);
        ASSERT_EQ(warnings.size(), 1);
        // A file where the folder should be: the folder is named instead.
        const QString named = c.folderIsAFile
            ? (c.chinese ? u8("创建导出目录 %1 失败。") : QStringLiteral("Failed to create the export directory %1."))
                  .arg(QDir::toNativeSeparators(folder))
            : (c.chinese ? u8("无法将效果位 1 导出到 %1：") : QStringLiteral("Could not export slot 1 to %1: "))
                  .arg(target);
        EXPECT_TRUE(warnings.first().startsWith(named)) << warnings.first().toStdString();
        EXPECT_FALSE(progressOpen);
        EXPECT_EQ(bar, 0);
        EXPECT_EQ(status, (c.chinese ? u8("导出失败：") : QStringLiteral("Export failed: ")) + warnings.first());
        EXPECT_TRUE(d.statusIsError());
        EXPECT_FALSE(d.isBusy());
        EXPECT_FALSE(d.isDownloading());
        EXPECT_TRUE(QFileInfo(out.filePath(QStringLiteral("001_127_0_0_2.rgb"))).isDir() != c.folderIsAFile);
        EXPECT_EQ(readAll(folder) == userBytes, c.folderIsAFile);
    }

    // A disk too small for the export.
    removeSlotDocuments();
    ScriptedDialog full;
    restoreFileOnly(full, {{1, one}});
    full.dialog.takeSettingsReply(QStringLiteral("127.0.0.2"), settingsReplyFor(1, 4));
    full.dialog.takeSettingsReply(QStringLiteral("127.0.0.3"), settingsReplyFor(1, 2, 1, "127.0.0.3"));
    testing_env::SmallDisk disk(out.filePath(QStringLiteral("small")), 256 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    full.dialog.setExportDirectory(disk.path());
    const QString onDisk = disk.path() + QStringLiteral("/001_127_0_0_2.rgb");
    ASSERT_TRUE(writeBytes(onDisk, userBytes));
    full.menuChoice = 3;
    full.dialog.showSlotMenu(1, QPoint());
    ASSERT_EQ(full.warnings.size(), 1);
    EXPECT_TRUE(full.warnings.first().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << full.warnings.first().toStdString();
    EXPECT_EQ(readAll(onDisk), userBytes);
    EXPECT_EQ(entriesOf(disk.path()), QStringList{"001_127_0_0_2.rgb"});
    EXPECT_FALSE(full.dialog.isBusy());
}

// However a capture of this window ends - its Stop, the document's cap, a
// Stop or a new take in another window - the sniffer stops, the take goes
// to its slot when it is still the one started here, and the status says
// why; Record afterwards starts a new take without losing the slot.
TEST_F(EffectSlots, EveryEndOfACaptureStoresItsSlot)
{
    struct Case
    {
        const char* name;
        std::function<void()> end;
        bool stored;
        const char* status; // the start of the status line
    };
    struct LimitReset
    {
        ~LimitReset() { RecordingManager::setDocumentByteLimit(0); }
    } limitReset;
    RecordingManager& m = RecordingManager::instance();
    const QVector<RecordingFrame> take = framesTo({{0, "127.0.0.2"}, {1, "127.0.0.2"}}, 5);
    const QVector<Case> cases = {
        {"Stop here", [] {}, true, "Saved slot 5 from Art-Net"},
        {"the cap",
            [&] {
                // The cap is what two frames cost: the third ends the take.
                RecordingManager::setDocumentByteLimit(m.documentMemoryBytes());
                feed(take.mid(2));
            },
            true, "The capture for slot 5 stopped at the 0 MiB a recording can hold. Saved slot 5 from Art-Net"},
        {"Stop in another window", [&] { m.stopRecording(); }, true,
            "The capture for slot 5 was stopped outside this window. Saved slot 5"},
        {"a new take in another window", [&] { m.startRecording(); }, false,
            "The capture for slot 5 ended: another window began a new recording"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeSlotDocuments();
        ScriptedDialog s;
        UdpRecordingBatchDialog& d = s.dialog;
        d.slotButton(5)->click();
        d.recordButton()->click();
        ASSERT_TRUE(d.capture()->isRunning());
        feed(take.mid(0, 2));
        QCoreApplication::processEvents();
        c.end();
        if (QByteArray(c.name) == "Stop here")
            d.stopButton()->click();
        ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !d.capture()->isRunning(); }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(ArtNetUdpSniffer::isCaptureActive());
        EXPECT_TRUE(d.statusLabel()->text().startsWith(QLatin1String(c.status)))
            << d.statusLabel()->text().toStdString();
        EXPECT_EQ(d.hasRecording(5), c.stored);
        if (c.stored) {
            EXPECT_EQ(d.slotRecording(5).size(), 2);
            EXPECT_FALSE(m.isRecording());
            EXPECT_EQ(d.recordButton()->text(), QStringLiteral("Record"));
            EXPECT_FALSE(d.stopButton()->isEnabled());
            // The next Record is a new take; the slot keeps the last one.
            RecordingManager::setDocumentByteLimit(0);
            d.recordButton()->click();
            EXPECT_TRUE(d.capture()->isRunning());
            EXPECT_EQ(d.slotRecording(5).size(), 2);
            d.stopButton()->click();
            EXPECT_EQ(d.slotRecording(5).size(), 2);
        } else {
            // The other window's take runs on, untouched.
            EXPECT_TRUE(m.isRecording());
            EXPECT_TRUE(d.statusIsError());
            m.stopRecording();
        }
        s.settle();
        RecordingManager::setDocumentByteLimit(0);
    }
}

// A slot document that was not read - damaged, of a newer version, or still
// being read - is named on its button and in the status (in both
// languages), and a take into that slot asks before replacing it: No leaves
// the file byte for byte as it was, Yes records and replaces it.
TEST_F(EffectSlots, UnreadAndUnreadableSlotFilesAreNamedAndReplacedOnlyOnYes)
{
    struct Case
    {
        const char* name;
        std::function<QByteArray(const QByteArray& good)> contents; // the document's bytes
        bool holdRead;       // restoring is held before reading it
        const char* label;   // the button's second line
        const char* status;  // the status once restored (or on selecting the slot)
        const char* labelZh;
    };
    const QVector<Case> cases = {
        {"damaged", [](const QByteArray& good) { QByteArray b = good; b[b.size() - 3] = char(b.at(b.size() - 3) ^ 0x5a); return b; },
            false, "Unreadable",
            "The file of slot 7 could not be read (recording crc mismatch); it is kept as it is and is not written "
            "over unless you confirm.",
            "无法读取"},
        {"newer version", [](const QByteArray& good) { QByteArray b = good; b[5] = 2; return b; }, false,
            "Unreadable",
            "The file of slot 7 could not be read (recording file is from a newer version); it is kept as it is and "
            "is not written over unless you confirm.",
            "无法读取"},
        {"still loading", [](const QByteArray& good) { return good; }, true, "Loading...",
            "The file of slot 7 is still being read.", "读取中..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeSlotDocuments();
        QString path;
        QByteArray original;
        {
            UdpRecordingBatchDialog writerOnly;
            path = writerOnly.slotDocumentPath(7);
            QDir().mkpath(writerOnly.slotDocumentDirectory());
            ASSERT_TRUE(writeRecordingFile(path, framesTo({{0, "127.0.0.2"}}, 4), nullptr));
            original = c.contents(readAll(path));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(original);
        }
        ScriptedDialog s;
        UdpRecordingBatchDialog& d = s.dialog;
        std::mutex gateLock;
        std::condition_variable gateChanged;
        bool open = !c.holdRead;
        std::atomic<int> reads{0};
        d.setReadHook([&] {
            ++reads;
            std::unique_lock<std::mutex> lock(gateLock);
            gateChanged.wait(lock, [&] { return open; });
        });
        const auto release = [&] {
            {
                std::lock_guard<std::mutex> lock(gateLock);
                open = true;
            }
            gateChanged.notify_all();
        };
        d.show();
        QCoreApplication::processEvents(); // restoring begins
        if (c.holdRead) {
            ASSERT_TRUE(ScriptedDialog::waitFor([&] { return reads.load() == 1; }));
            QCoreApplication::processEvents();
            EXPECT_TRUE(d.isSlotLoading(7));
            EXPECT_FALSE(d.isSlotLoading(8)); // no document: known empty at once
            d.slotButton(7)->click();
        } else {
            ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !d.isRestoring(); }));
            QCoreApplication::processEvents();
            EXPECT_TRUE(d.isSlotUnreadable(7));
            EXPECT_FALSE(d.hasRecording(7));
        }
        EXPECT_EQ(d.statusLabel()->text(), QString::fromUtf8(c.status));
        EXPECT_EQ(d.slotButton(7)->text(), QStringLiteral("7\n") + QLatin1String(c.label));
        topLevel()->switchLanguage(1);
        EXPECT_EQ(d.slotButton(7)->text(), QStringLiteral("7\n") + u8(c.labelZh));
        topLevel()->switchLanguage(2);

        // Record into it, answered No: nothing starts, the file is as it was.
        d.slotButton(7)->click();
        ASSERT_EQ(d.selectedSlot(), 7);
        s.answerYes = false;
        s.questions.clear();
        d.recordButton()->click();
        ASSERT_EQ(s.questions.size(), 1);
        EXPECT_TRUE(s.questions.first().startsWith(QStringLiteral("Replace Slot File: The file of slot 7 ")));
        EXPECT_FALSE(RecordingManager::instance().isRecording());
        EXPECT_FALSE(d.capture()->isRunning());
        EXPECT_EQ(readAll(path), original);

        // Yes: the take replaces the document, and the slot is recorded.
        s.answerYes = true;
        d.recordButton()->click();
        ASSERT_TRUE(d.capture()->isRunning());
        feed(framesTo({{3, "127.0.0.2"}}, 2));
        d.stopButton()->click();
        release();
        s.settle();
        ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !d.isRestoring(); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(d.hasRecording(7));
        EXPECT_FALSE(d.isSlotUnreadable(7));
        EXPECT_EQ(d.slotButton(7)->text(), QStringLiteral("7\n0:00"));
        QVector<RecordingFrame> onDisk;
        ASSERT_TRUE(readRecordingFile(path, &onDisk, nullptr));
        ASSERT_EQ(onDisk.size(), 2);
        EXPECT_EQ(onDisk.at(1).universes, framesTo({{3, "127.0.0.2"}}, 2).at(1).universes);
        EXPECT_EQ(d.slotRecording(7), onDisk);
    }
}

// A slot kept only in its file whose file turns out unreadable at a later
// read - Export (before its first walk or between its walks), Export All,
// Download, or its frames read when used - becomes unreadable as at start:
// its length goes, the button says "Unreadable" (both languages) with the
// reason as tooltip, the status says it is kept, the file stays byte for
// byte, and a take into the slot asks first. The other slots go on.
TEST_F(EffectSlots, ASlotFileFoundUnreadableLaterIsNamedAndKeptAsAtStart)
{
    const QVector<RecordingFrame> one = framesTo({{0, "127.0.0.2"}}, 30);
    const QVector<RecordingFrame> two = framesTo({{1, "127.0.0.2"}}, 20);
    const auto truncated = [](const QByteArray& b) { return b.left(b.size() / 2); };
    const auto newer = [](const QByteArray& b) {
        QByteArray out = b;
        out[5] = 2;
        return out;
    };
    struct Case
    {
        const char* name;
        int path;      // 3 Export, 4 Export All (slot menu); -1 Download, -2 Download All; 0 the frames read when used
        int slot;      // the slot whose file is damaged
        int atRead;    // the read of a slot file it is damaged before (1: the first)
        std::function<QByteArray(const QByteArray&)> damage;
        const char* reason; // the reader's, when known
        bool chinese;
        QStringList exported; // files the export still wrote
    };
    const QVector<Case> cases = {
        {"Export, before its first walk", 3, 1, 1, truncated, nullptr, false, {}},
        {"Export, between its walks (while writing)", 3, 1, 2, newer, "recording file is from a newer version",
            false, {}},
        {"Export All, the second slot; the first still exported", 4, 2, 3, truncated, nullptr, false, {"001.rgb"}},
        {"Download, Chinese", -1, 1, 1, newer, "recording file is from a newer version", true, {}},
        {"Download All, the second slot; the first still downloaded", -2, 2, 3, newer,
            "recording file is from a newer version", false, {"001.rgb"}},
        {"the frames read when used", 0, 1, 1, truncated, nullptr, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeSlotDocuments();
        ScriptedDialog s;
        UdpRecordingBatchDialog& d = s.dialog;
        restoreFileOnly(s, {{1, one}, {2, two}});
        d.takeSettingsReply(QStringLiteral("127.0.0.2"), settingsReplyFor(1, 1));
        QStringList downloaded;
        d.setWorkerFactory([&downloaded](const ControllerFileTransferWorker::Config& config) -> QObject* {
            for (const ControllerFileJob& job : config.jobs)
                downloaded << job.fileName;
            return new ScriptedTransfer(config, ScriptedTransfer::Script());
        });
        QTemporaryDir out;
        d.setExportDirectory(out.path());
        const QString file = d.slotDocumentPath(c.slot);
        const QByteArray damaged = c.damage(readAll(file));
        std::atomic<int> reads{0};
        d.setReadHook([&] {
            if (++reads == c.atRead)
                writeBytes(file, damaged);
        });
        topLevel()->switchLanguage(c.chinese ? 1 : 2);
        d.slotButton(1)->click();
        if (c.path > 0) {
            s.menuChoice = c.path;
            d.showSlotMenu(1, QPoint());
        } else if (c.path == -1) {
            d.downloadButton()->click();
        } else if (c.path == -2) {
            d.downloadAllButton()->click();
            ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !d.isDownloading(); }));
            QCoreApplication::processEvents();
        } else {
            EXPECT_TRUE(d.slotRecording(1).isEmpty());
        }
        d.setReadHook({});
        s.menuChoice = -1;
        EXPECT_FALSE(d.isBusy());
        EXPECT_FALSE(d.isDownloading());
        if (c.path != -2) {
            EXPECT_TRUE(downloaded.isEmpty());
        }

        // Named as a file that did not read at start.
        EXPECT_TRUE(d.isSlotUnreadable(c.slot));
        EXPECT_FALSE(d.hasRecording(c.slot));
        EXPECT_NE(d.slotReadError(c.slot), QStringLiteral("read stopped"));
        if (c.reason) {
            EXPECT_EQ(d.slotReadError(c.slot), QLatin1String(c.reason));
        }
        EXPECT_EQ(d.recordedSlotCount(), 1);
        EXPECT_EQ(d.slotButton(c.slot)->text(),
            QStringLiteral("%1\n").arg(c.slot) + (c.chinese ? u8("无法读取") : QStringLiteral("Unreadable")));
        const QString kept = c.chinese ? u8("该文件保持原样，未经确认不会被覆盖。")
                                       : QStringLiteral("It is kept as it is and is not written over unless you confirm.");
        if (c.path == -2) {
            // Download All goes on with the others.
            EXPECT_EQ(downloaded, c.exported);
            EXPECT_TRUE(s.warnings.isEmpty()) << s.warnings.join('\n').toStdString();
        } else if (c.path == 4) {
            // Export All goes on with the others and names the slot apart.
            ASSERT_EQ(s.informations.size(), 1);
            EXPECT_TRUE(s.informations.first().endsWith(QStringLiteral("Slot(s) 2 could not be read; skipped.")))
                << s.informations.first().toStdString();
            EXPECT_TRUE(s.warnings.isEmpty()) << s.warnings.join('\n').toStdString();
        } else {
            EXPECT_TRUE(d.statusLabel()->text().endsWith(kept)) << d.statusLabel()->text().toStdString();
            if (c.path != 0) {
                ASSERT_EQ(s.warnings.size(), 1);
                EXPECT_TRUE(s.warnings.first().endsWith(kept)) << s.warnings.first().toStdString();
            }
        }
        EXPECT_EQ(entriesOf(out.path()), c.exported);
        topLevel()->switchLanguage(2);
        EXPECT_EQ(d.slotButton(c.slot)->toolTip(),
            QStringLiteral("The file of slot %1 could not be read: %2")
                .arg(c.slot)
                .arg(RecordingTransfer::localizeMessage(d.slotReadError(c.slot))));
        // Selecting it says so as at start; the menu exports it no more,
        // and still deletes it (after asking).
        d.slotButton(c.slot)->click();
        EXPECT_TRUE(d.statusLabel()->text().startsWith(
            QStringLiteral("The file of slot %1 could not be read: ").arg(c.slot)));
        d.showSlotMenu(c.slot, QPoint());
        ASSERT_EQ(s.menuEnabled.size(), 5);
        EXPECT_TRUE(s.menuEnabled.at(0));
        EXPECT_FALSE(s.menuEnabled.at(3));

        // A take into it asks; No leaves the file byte for byte.
        s.answerYes = false;
        s.questions.clear();
        d.recordButton()->click();
        ASSERT_EQ(s.questions.size(), 1);
        EXPECT_TRUE(s.questions.first().startsWith(
            QStringLiteral("Replace Slot File: The file of slot %1 could not be read").arg(c.slot)));
        EXPECT_FALSE(d.capture()->isRunning());
        s.settle();
        EXPECT_EQ(readAll(file), damaged);
        // The other slot is as it was.
        EXPECT_TRUE(d.hasRecording(c.slot == 1 ? 2 : 1));
    }
}

// Every path that ends, replaces or drops a take - each window's Record,
// Stop, Load, Import and close, the schedule's switch - either keeps the take
// (in the document or in an effect slot) or asks first; No keeps it, Yes
// lets the path go on. The slot menu's deletes ask (SlotMenuAndDeleting),
// the program's close asks (the main window's tests).
TEST_F(EffectSlots, EveryPathThatWouldDropATakeKeepsItOrAsksFirst)
{
    QTemporaryDir dir;
    const QString lwrec = dir.filePath(QStringLiteral("other.lwrec"));
    ASSERT_TRUE(writeRecordingFile(lwrec, framesTo({{9, "127.0.0.9"}}, 1), nullptr));
    const QString rgb = dir.filePath(QStringLiteral("other.rgb"));
    {
        QFile f(rgb);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2040, 'r'));
    }
    RecordingManager& m = RecordingManager::instance();
    struct World
    {
        ScriptedDialog window;
        RecordPanel panel;
        EffectScheduleListWidget schedule;
        ScheduleRecorder recorder;
        QStringList asked;
        bool answer = false;
        QString lwrec, rgb; // what Load Rec and Import .rgb choose
        World()
            : recorder(schedule.model(), [this](const QString& title, const QString& text) {
                asked << title + QStringLiteral(": ") + text;
                return answer;
            })
        {
            schedule.model()->addRow(); // a list with a row: its Record begins a take
            RecordPanel::Prompts p;
            p.openFile = [this](const QString& title, const QString&) {
                return title == QLatin1String("Import RGB") ? rgb : lwrec;
            };
            p.getInt = [](const QString&, const QString& label, int, int, int, int* out) {
                *out = label == QLatin1String("Playback FPS") ? 40 : 1020;
                return true;
            };
            p.question = [this](const QString& title, const QString& text) {
                asked << title + QStringLiteral(": ") + text;
                return answer;
            };
            panel.setPrompts(p);
            schedule.askYesNo = p.question;
            window.dialog.setPrompts([this] {
                UdpRecordingBatchDialog::Prompts q;
                q.question = [this](const QString& title, const QString& text, bool) {
                    asked << title + QStringLiteral(": ") + text;
                    return answer;
                };
                return q;
            }());
        }
    };
    // InSlot1: the path is about slot 1's recording (the slot menu): No
    // keeps it, Yes deletes it; the document's take is never touched.
    enum class Kept { InDocument, InSlot2, InSlot1 };
    struct Row
    {
        const char* name;
        std::function<void(World&)> take; // the take the path meets
        std::function<void(World&)> path;
        bool asks;
        Kept kept;
        int slotFrames; // InSlot2: the frames slot 2 holds after
    };
    const auto unsaved = [](World& w) {
        QMetaObject::invokeMethod(&w.panel, "startRecording");
        feed(framesTo({{0, "127.0.0.2"}}, 3));
        QMetaObject::invokeMethod(&w.panel, "stopRecording");
    };
    const auto panelRecording = [](World& w) {
        QMetaObject::invokeMethod(&w.panel, "startRecording");
        feed(framesTo({{0, "127.0.0.2"}}, 3));
    };
    const auto scheduleRecording = [](World& w) {
        w.schedule.toggleRecord();
        feed(framesTo({{0, "127.0.0.2"}}, 3));
    };
    const auto capturing = [](World& w) {
        w.window.dialog.slotButton(2)->click();
        w.window.dialog.recordButton()->click();
        feed(framesTo({{0, "127.0.0.2"}}, 3));
    };
    const auto capturingWithAnOpenFrame = [&](World& w) {
        capturing(w);
        // The capture's frame in progress: its universes came, the next
        // frame's first one has not.
        m.beginFrame();
        m.addUniversePayload(1, QByteArray(510, 'o'), QStringLiteral("127.0.0.2"));
    };
    const auto invoke = [](const char* slot) {
        return [slot](World& w) { QMetaObject::invokeMethod(&w.panel, slot); };
    };
    const QVector<Row> rows = {
        {"the panel's Start over an unsaved take", unsaved, invoke("startRecording"), true, Kept::InDocument, 0},
        {"the panel's Load Rec over an unsaved take", unsaved, invoke("loadRecording"), true, Kept::InDocument, 0},
        {"the panel's Load Rec during Effect Recording's capture", capturing, invoke("loadRecording"), true,
            Kept::InDocument, 0},
        {"the panel's Import .rgb during the schedule's take", scheduleRecording, invoke("importRgb"), true,
            Kept::InDocument, 0},
        {"the schedule's Record during the panel's take", panelRecording, [](World& w) { w.schedule.toggleRecord(); },
            true, Kept::InDocument, 0},
        {"the schedule's Record over an unsaved take", unsaved, [](World& w) { w.schedule.toggleRecord(); }, true,
            Kept::InDocument, 0},
        {"Effect Recording's Record over an unsaved take", unsaved,
            [](World& w) { w.window.dialog.recordButton()->click(); }, true, Kept::InDocument, 0},
        {"Effect Recording's Record during the panel's take", panelRecording,
            [](World& w) {
                UdpRecordingBatchDialog& d = w.window.dialog;
                // The other take is shown: its owner named, Record neither
                // pausing nor ending it.
                EXPECT_EQ(d.statusLabel()->text(), QStringLiteral("The Recording panel is recording a take; it is "
                                                                  "shown here, and Record is available once it ends."));
                EXPECT_EQ(d.recordButton()->text(), QStringLiteral("Record"));
                EXPECT_FALSE(d.recordButton()->isEnabled());
                EXPECT_FALSE(d.stopButton()->isEnabled());
                QMetaObject::invokeMethod(&d, "toggleRecord");
                QMetaObject::invokeMethod(&d, "stopRecording");
                EXPECT_FALSE(RecordingManager::instance().isPaused());
            },
            false, Kept::InDocument, 0},
        {"Effect Recording closed during the panel's take", panelRecording,
            [](World& w) {
                w.window.dialog.close();
                EXPECT_FALSE(w.window.dialog.isVisible());
            },
            false, Kept::InDocument, 0},
        {"Effect Recording closed during its capture", capturing, [](World& w) { w.window.dialog.close(); }, false,
            Kept::InSlot2, 3},
        {"the panel's Stop during Effect Recording's capture", capturingWithAnOpenFrame, invoke("stopRecording"),
            false, Kept::InSlot2, 4},
        // The program's close ends this window's capture into its slot
        // before it asks about what is kept nowhere (the main window's tests).
        {"the program's close during Effect Recording's capture", capturing,
            [](World& w) { w.window.dialog.finishForClose(5000); }, false, Kept::InSlot2, 3},
        {"the panel's Start during Effect Recording's capture", capturing, invoke("startRecording"), true,
            Kept::InDocument, 0},
        {"the panel's Import .rgb over an unsaved take", unsaved, invoke("importRgb"), true, Kept::InDocument, 0},
        {"the panel's Load Rec during the schedule's take", scheduleRecording, invoke("loadRecording"), true,
            Kept::InDocument, 0},
        {"the schedule's Record during Effect Recording's capture", capturing,
            [](World& w) { w.schedule.toggleRecord(); }, true, Kept::InDocument, 0},
        {"Effect Recording's Record and Stop during the schedule's take", scheduleRecording,
            [](World& w) {
                UdpRecordingBatchDialog& d = w.window.dialog;
                EXPECT_FALSE(d.recordButton()->isEnabled());
                QMetaObject::invokeMethod(&d, "toggleRecord");
                QMetaObject::invokeMethod(&d, "stopRecording");
                EXPECT_FALSE(RecordingManager::instance().isPaused());
            },
            false, Kept::InDocument, 0},
        {"Effect Recording closed during the schedule's take", scheduleRecording,
            [](World& w) { w.window.dialog.close(); }, false, Kept::InDocument, 0},
        {"the slot menu's Delete of a recorded slot", unsaved,
            [](World& w) { QMetaObject::invokeMethod(&w.window.dialog, "deleteSelectedSlotData"); }, true,
            Kept::InSlot1, 0},
        {"the slot menu's Delete All", unsaved,
            [](World& w) { QMetaObject::invokeMethod(&w.window.dialog, "deleteAllSlotData"); }, true, Kept::InSlot1,
            0},
    };
    for (const Row& row : rows) {
        for (bool yes : {false, true}) {
            if (yes && !row.asks)
                continue;
            SCOPED_TRACE(std::string(row.name) + (yes ? ", Yes" : ", No"));
            m.stopRecording();
            m.setFrames({});
            removeSlotDocuments();
            World w;
            w.lwrec = lwrec;
            w.rgb = rgb;
            w.window.dialog.show();
            QCoreApplication::processEvents(); // restoring begins
            ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !w.window.dialog.isRestoring(); }));
            // Slot 1 is recorded and selected: no path here may touch it.
            w.window.dialog.storeCapture(1, framesTo({{5, "127.0.0.2"}}, 2));
            w.window.settle();
            const QByteArray slotOne = readAll(w.window.dialog.slotDocumentPath(1));
            ASSERT_FALSE(slotOne.isEmpty());
            row.take(w);
            QCoreApplication::processEvents();
            const quint64 take = m.takeNumber();
            const int frames = m.frameCount();
            const bool recording = m.isRecording();
            w.answer = yes;
            row.path(w);
            QCoreApplication::processEvents();
            w.window.settle();
            EXPECT_EQ(w.asked.size(), row.asks ? 1 : 0) << w.asked.join('\n').toStdString();
            if (row.kept == Kept::InSlot1) {
                EXPECT_EQ(m.takeNumber(), take);
                EXPECT_EQ(m.frameCount(), frames);
                EXPECT_TRUE(m.hasUnsavedTake());
                EXPECT_EQ(w.window.dialog.hasRecording(1), !yes);
                EXPECT_EQ(QFileInfo::exists(w.window.dialog.slotDocumentPath(1)), !yes);
                if (yes) {
                    m.stopRecording();
                    continue;
                }
            } else if (row.asks && yes) {
                EXPECT_NE(m.takeNumber(), take); // the path went on
            } else if (row.kept == Kept::InDocument) {
                EXPECT_EQ(m.takeNumber(), take);
                EXPECT_EQ(m.frameCount(), frames);
                EXPECT_EQ(m.isRecording(), recording);
                EXPECT_TRUE(m.hasUnsavedTake());
            } else {
                EXPECT_FALSE(m.isRecording());
                ASSERT_TRUE(w.window.dialog.hasRecording(2));
                EXPECT_EQ(w.window.dialog.slotRecording(2).size(), row.slotFrames);
                QVector<RecordingFrame> onDisk;
                ASSERT_TRUE(readRecordingFile(w.window.dialog.slotDocumentPath(2), &onDisk, nullptr));
                EXPECT_EQ(onDisk.size(), row.slotFrames);
                // Kept in its slot: nothing is asked about it any more.
                EXPECT_FALSE(m.hasUnsavedTake());
            }
            EXPECT_EQ(readAll(w.window.dialog.slotDocumentPath(1)), slotOne);
            EXPECT_EQ(w.window.dialog.slotRecording(1).size(), 2);
            m.stopRecording();
        }
    }
}

// The schedule's switch follows a take that ended without it: stopped in
// another window, replaced, or at the cap, the button leaves "Stop Rec" and
// the status says why, in the window's language.
TEST_F(EffectSlots, TheSchedulesSwitchFollowsItsTakesEnd)
{
    struct LimitReset
    {
        ~LimitReset() { RecordingManager::setDocumentByteLimit(0); }
    } limitReset;
    RecordingManager& m = RecordingManager::instance();
    struct Case
    {
        const char* name;
        std::function<void()> end;
        const char* status;
    };
    const QVector<Case> cases = {
        {"stopped elsewhere", [&] { m.stopRecording(); },
            "The schedule's take was stopped in another window; its frames are kept"},
        {"a new take elsewhere", [&] { m.startRecording(); },
            "The schedule's take ended: another window began a new recording"},
        {"the cap",
            [&] {
                RecordingManager::setDocumentByteLimit(m.documentMemoryBytes());
                feed(framesTo({{0, "127.0.0.2"}}, 1));
            },
            "Recording stopped at the 0 MiB a recording can hold; the frames recorded are kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.stopRecording();
        m.setFrames({});
        EffectScheduleListWidget schedule;
        schedule.model()->addRow();
        ScheduleRecorder recorder(schedule.model(), [](const QString&, const QString&) { return true; });
        auto* button = schedule.findChild<QPushButton*>(QStringLiteral("scheduleRecordButton"));
        ASSERT_NE(button, nullptr);
        auto* status = schedule.findChild<QLabel*>(QStringLiteral("scheduleStatusLabel"));
        ASSERT_NE(status, nullptr);
        schedule.toggleRecord();
        ASSERT_TRUE(m.isRecording());
        EXPECT_EQ(button->text(), QStringLiteral("Stop Rec"));
        feed(framesTo({{0, "127.0.0.2"}}, 2));
        c.end();
        ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !schedule.model()->isRecording(); }, 2000));
        EXPECT_EQ(button->text(), QStringLiteral("Record"));
        EXPECT_EQ(status->text(), QLatin1String(c.status));
        // The switch is off: pressed again it begins a take of its own.
        schedule.toggleRecord();
        EXPECT_TRUE(m.isRecording());
        EXPECT_EQ(m.takeOwner(), RecordingManager::TakeOwner::Schedule);
        schedule.toggleRecord();
        EXPECT_FALSE(m.isRecording());
        RecordingManager::setDocumentByteLimit(0);
    }
    // Its own status follows the language: English words in the English UI.
    m.setFrames({});
    topLevel()->switchLanguage(2);
    EffectScheduleListWidget schedule;
    auto* status = schedule.findChild<QLabel*>(QStringLiteral("scheduleStatusLabel"));
    schedule.model()->stopPlayback();
    EXPECT_EQ(status->text(), QStringLiteral("Stopped"));
    topLevel()->switchLanguage(1);
    schedule.model()->stopPlayback();
    EXPECT_EQ(status->text(), u8("已停止"));
    topLevel()->switchLanguage(2);
}

// A kept take on a disk that fills while it is written: false with the
// system's reason, nothing of it left (the empty name it made goes, proven
// by its identity), and the user's files beside it - one named as the take
// would be this second - stay byte for byte.
TEST_F(EffectSlots, AKeptTakeOnAFullDiskLeavesNothingAndNamesTheReason)
{
    QTemporaryDir out;
    testing_env::SmallDisk disk(out.filePath(QStringLiteral("small")), 64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    const QStringList users = {QDir(disk.path()).filePath(QStringLiteral("Unsaved take %1.lwrec").arg(stamp)),
                               QDir(disk.path()).filePath(QStringLiteral("notes.txt"))};
    for (const QString& file : users) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own");
    }
    // Bytes that do not pack small: far more than the disk holds.
    QVector<RecordedFrame> frames;
    quint32 noise = 12345;
    for (int i = 0; i < 400; ++i) {
        RecordedFrame frame;
        frame.timeMs = i * 33;
        QByteArray payload(512, '\0');
        for (char& c : payload) {
            noise = noise * 1664525u + 1013904223u;
            c = char(noise >> 24);
        }
        frame.universes.append(UniversePayload{1, payload, QString()});
        frames.append(frame);
    }
    QString path;
    QString why;
    EXPECT_FALSE(kept_takes::writeNewFile(disk.path(), QStringLiteral("Unsaved take"), frames, &path, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("No space left on device"))) << why.toStdString();
    QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    left.sort();
    EXPECT_EQ(left, (QStringList{QFileInfo(users.at(0)).fileName(), QStringLiteral("notes.txt")}));
    for (const QString& file : users)
        EXPECT_EQ(readAll(file), QByteArray("the user's own"));
}

// A stop signal (a logout, a service stop) ends the program without a
// question; every take kept nowhere is written first: the document's take
// (the panel's running, paused or stopped take, the schedule's) to a new
// file in the recordings folder that Load Rec reads back frame for frame,
// Effect Recording's capture to its slot, a slot whose write failed to its
// file or, failing again, to a new file beside it. A user's file of the
// same name is never written over; a folder that cannot be written is
// logged and the quit still ends.
TEST_F(EffectSlots, AStopSignalKeepsEveryTakeKeptNowhereInAFileOfItsOwn)
{
    RecordingManager& m = RecordingManager::instance();
    struct World
    {
        ScriptedDialog window;
        RecordPanel panel;
        EffectScheduleListWidget schedule;
        ScheduleRecorder recorder;
        World()
            : recorder(schedule.model(), [](const QString&, const QString&) { return false; })
        {
            schedule.model()->addRow(); // a list with a row: its Record begins a take
        }
    };
    const QVector<RecordingFrame> take = framesTo({{0, "127.0.0.2"}, {1, "127.0.0.3"}}, 4);
    const auto failingWrites = [](World& w) {
        w.window.dialog.slotWriter()->setWriteFunction([](const QString&, const QVector<RecordingFrame>&, QString* e) {
            *e = QStringLiteral("No space left on device");
            return false;
        });
    };
    enum class Where { NewFile, Slot, BesideTheSlot, InTheRecordingsFolder, InTheUsersDataFolder, InTheSettingsFolder, Nowhere };
    struct Row
    {
        const char* name;
        std::function<void(World&)> make;
        Where kept;
    };
    const Row rows[] = {
        {"the panel's take being recorded",
            [&](World& w) {
                QMetaObject::invokeMethod(&w.panel, "startRecording");
                feed(take);
            },
            Where::NewFile},
        {"the panel's take, paused",
            [&](World& w) {
                QMetaObject::invokeMethod(&w.panel, "startRecording");
                feed(take);
                m.pauseRecording();
            },
            Where::NewFile},
        {"the panel's take, stopped and never saved",
            [&](World& w) {
                QMetaObject::invokeMethod(&w.panel, "startRecording");
                feed(take);
                QMetaObject::invokeMethod(&w.panel, "stopRecording");
            },
            Where::NewFile},
        {"the schedule's take",
            [&](World& w) {
                w.schedule.toggleRecord();
                feed(take);
            },
            Where::NewFile},
        {"Effect Recording's capture",
            [&](World& w) {
                w.window.dialog.slotButton(2)->click();
                w.window.dialog.recordButton()->click();
                feed(take);
            },
            Where::Slot},
        {"a slot whose write failed, written now",
            [&](World& w) {
                failingWrites(w);
                w.window.dialog.storeCapture(2, take);
            },
            Where::Slot},
        {"a slot whose write failed and fails again",
            [&](World& w) {
                failingWrites(w);
                w.window.dialog.storeCapture(2, take);
                w.window.settle();
                // Its file's name is taken by a folder: no file goes there.
                ASSERT_TRUE(QDir().mkpath(w.window.dialog.slotDocumentPath(2)));
            },
            Where::BesideTheSlot},
        {"a slot whose write failed and whose file was changed on disk since",
            [&](World& w) {
                failingWrites(w);
                w.window.dialog.storeCapture(2, take);
                w.window.settle();
                ASSERT_TRUE(QDir().mkpath(w.window.dialog.slotDocumentDirectory()));
                QFile user(w.window.dialog.slotDocumentPath(2));
                ASSERT_TRUE(user.open(QIODevice::WriteOnly));
                user.write("the user's own");
            },
            Where::BesideTheSlot},
        {"a slot whose write failed, nothing writable in or beside the slot's folder",
            [&](World& w) {
                failingWrites(w);
                w.window.dialog.storeCapture(2, take);
                w.window.settle();
                // The slots' folder cannot be written (a file holds its name,
                // as a full disk would refuse it): the recordings folder can.
                QDir(w.window.dialog.slotDocumentDirectory()).removeRecursively();
                ASSERT_TRUE(QDir().mkpath(kept_takes::recordingsFolder()));
                QFile block(w.window.dialog.slotDocumentDirectory());
                ASSERT_TRUE(block.open(QIODevice::WriteOnly));
            },
            Where::InTheRecordingsFolder},
        {"the panel's take, the recordings folder unwritable",
            [&](World& w) {
                QMetaObject::invokeMethod(&w.panel, "startRecording");
                feed(take);
                QDir(kept_takes::recordingsFolder()).removeRecursively();
                QFile block(kept_takes::recordingsFolder());
                ASSERT_TRUE(block.open(QIODevice::WriteOnly));
            },
            Where::InTheUsersDataFolder},
        {"the schedule's take, the recordings folder and the user's data folder unwritable",
            [&](World& w) {
                w.schedule.toggleRecord();
                feed(take);
                for (const QString& folder : {kept_takes::recordingsFolder(), kept_takes::fallbackFolders().value(0)}) {
                    QDir(folder).removeRecursively();
                    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
                    QFile block(folder);
                    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
                }
            },
            Where::InTheSettingsFolder},
        {"the panel's take, no folder of the user's writable",
            [&](World& w) {
                QMetaObject::invokeMethod(&w.panel, "startRecording");
                feed(take);
                for (const QString& folder : QStringList{kept_takes::recordingsFolder()} + kept_takes::fallbackFolders()) {
                    QDir(folder).removeRecursively();
                    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
                    QFile block(folder);
                    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
                }
            },
            Where::Nowhere},
    };
    // Tests keep the data root, the user's data folder and the settings
    // apart, so each fallback is a folder of its own.
    ASSERT_EQ(kept_takes::fallbackFolders().size(), 2);
    const auto unblockAll = [] {
        for (const QString& folder : QStringList{kept_takes::recordingsFolder()} + kept_takes::fallbackFolders()) {
            QFile::remove(folder);
            QDir(folder).removeRecursively();
        }
    };
    const auto sameFrames = [](const QVector<RecordingFrame>& got, const QVector<RecordingFrame>& want) {
        if (got.size() != want.size())
            return false;
        for (int i = 0; i < got.size(); ++i) {
            if (got[i].universes.size() != want[i].universes.size())
                return false;
            for (int u = 0; u < got[i].universes.size(); ++u)
                if (got[i].universes[u].spaceId != want[i].universes[u].spaceId
                    || got[i].universes[u].payload != want[i].universes[u].payload)
                    return false;
        }
        return true;
    };
    // A stop signal keeps them pumping events; an exit whose display is
    // gone keeps them the same way without any event loop.
    for (const bool displayGone : {false, true}) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SCOPED_TRACE(displayGone ? "exit with the display gone" : "stop signal");
        m.stopRecording();
        m.setFrames({});
        removeSlotDocuments();
        QFile::remove(kept_takes::recordingsFolder());
        QDir(kept_takes::recordingsFolder()).removeRecursively();
        World w;
        w.window.dialog.show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !w.window.dialog.isRestoring(); }));
        row.make(w);
        QCoreApplication::processEvents();
        // Look-alike files of the user's, named as a kept take would be
        // named this second and the next, stay as they are.
        QStringList userFiles;
        if (row.kept == Where::NewFile) {
            ASSERT_TRUE(QDir().mkpath(kept_takes::recordingsFolder()));
            for (int s : {0, 1}) {
                const QString stamp
                    = QDateTime::currentDateTime().addSecs(s).toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
                userFiles << QDir(kept_takes::recordingsFolder())
                                 .filePath(QStringLiteral("Unsaved take %1.lwrec").arg(stamp));
                QFile f(userFiles.last());
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("the user's own");
            }
        }
        QElapsedTimer clock;
        clock.start();
        const kept_takes::Outcome kept = displayGone ? kept_takes::keepAtUnplannedExit(&w.window.dialog, 3000)
                                                     : kept_takes::keepForQuit(&w.window.dialog, 3000);
        // The hook remembers what it kept for the next start to name.
        if (displayGone) {
            for (const QString& file : kept.files)
                EXPECT_TRUE(kept_takes::toTell().contains(file));
        }
        EXPECT_LT(clock.elapsed(), 4000);
        EXPECT_FALSE(m.isRecording());
        for (const QString& file : userFiles)
            EXPECT_EQ(readAll(file), QByteArray("the user's own"));
        QVector<RecordingFrame> loaded;
        switch (row.kept) {
        case Where::NewFile:
            ASSERT_EQ(kept.files.size(), 1) << kept.failures.join('\n').toStdString();
            EXPECT_EQ(QFileInfo(kept.files.first()).absolutePath(), QFileInfo(kept_takes::recordingsFolder()).absoluteFilePath());
            EXPECT_TRUE(QFileInfo(kept.files.first()).fileName().startsWith(QStringLiteral("Unsaved take ")));
            EXPECT_FALSE(userFiles.contains(kept.files.first()));
            ASSERT_TRUE(readRecordingFile(kept.files.first(), &loaded, nullptr));
            EXPECT_TRUE(sameFrames(loaded, take));
            EXPECT_FALSE(m.hasUnsavedTake());
            break;
        case Where::Slot:
            EXPECT_TRUE(kept.files.isEmpty());
            EXPECT_TRUE(kept.failures.isEmpty()) << kept.failures.join('\n').toStdString();
            ASSERT_TRUE(readRecordingFile(w.window.dialog.slotDocumentPath(2), &loaded, nullptr));
            EXPECT_TRUE(sameFrames(loaded, take));
            EXPECT_TRUE(w.window.dialog.unsavedSlots().isEmpty());
            break;
        case Where::BesideTheSlot:
            ASSERT_EQ(kept.files.size(), 1) << kept.failures.join('\n').toStdString();
            EXPECT_EQ(QFileInfo(kept.files.first()).absolutePath(),
                QFileInfo(w.window.dialog.slotDocumentDirectory()).absoluteFilePath());
            EXPECT_TRUE(QFileInfo(kept.files.first()).fileName().startsWith(QStringLiteral("Slot 2 unsaved take ")));
            ASSERT_TRUE(readRecordingFile(kept.files.first(), &loaded, nullptr));
            EXPECT_TRUE(sameFrames(loaded, take));
            if (QFileInfo(w.window.dialog.slotDocumentPath(2)).isFile()) {
                EXPECT_EQ(readAll(w.window.dialog.slotDocumentPath(2)), QByteArray("the user's own"));
            }
            QDir(w.window.dialog.slotDocumentPath(2)).removeRecursively();
            break;
        case Where::InTheRecordingsFolder:
            ASSERT_EQ(kept.files.size(), 1) << kept.failures.join('\n').toStdString();
            EXPECT_EQ(QFileInfo(kept.files.first()).absolutePath(), QFileInfo(kept_takes::recordingsFolder()).absoluteFilePath());
            EXPECT_TRUE(QFileInfo(kept.files.first()).fileName().startsWith(QStringLiteral("Slot 2 unsaved take ")));
            ASSERT_TRUE(readRecordingFile(kept.files.first(), &loaded, nullptr));
            EXPECT_TRUE(sameFrames(loaded, take));
            QFile::remove(w.window.dialog.slotDocumentDirectory());
            break;
        case Where::InTheUsersDataFolder:
        case Where::InTheSettingsFolder: {
            // Another folder of the user's holds it, and the file's name says where.
            ASSERT_EQ(kept.files.size(), 1) << kept.failures.join('\n').toStdString();
            const QString folder = kept_takes::fallbackFolders().value(row.kept == Where::InTheUsersDataFolder ? 0 : 1);
            EXPECT_EQ(QFileInfo(kept.files.first()).absolutePath(), QFileInfo(folder).absoluteFilePath());
            ASSERT_TRUE(readRecordingFile(kept.files.first(), &loaded, nullptr));
            EXPECT_TRUE(sameFrames(loaded, take));
            EXPECT_FALSE(m.hasUnsavedTake());
            if (displayGone) {
                EXPECT_TRUE(kept_takes::toTell().contains(kept.files.first()));
            }
            unblockAll();
            break;
        }
        case Where::Nowhere:
            EXPECT_TRUE(kept.files.isEmpty());
            ASSERT_EQ(kept.failures.size(), 1);
            EXPECT_TRUE(kept.failures.first().contains(QStringLiteral("4 frames"))) << kept.failures.first().toStdString();
            // A take kept nowhere is named at the next start, not only logged.
            if (displayGone) {
                EXPECT_TRUE(kept_takes::lostToTell().contains(kept.failures.first()));
            }
            unblockAll();
            break;
        }
    }
    }
    // The files are named at the next start until the user has been told.
    kept_takes::markTold(kept_takes::toTell());
    kept_takes::remember({QStringLiteral("/r/a.lwrec"), QStringLiteral("/r/b.lwrec")});
    kept_takes::remember({QStringLiteral("/r/b.lwrec"), QStringLiteral("/r/c.lwrec")});
    EXPECT_EQ(kept_takes::toTell(),
        QStringList({QStringLiteral("/r/a.lwrec"), QStringLiteral("/r/b.lwrec"), QStringLiteral("/r/c.lwrec")}));
    const QString text = kept_takes::noticeText(kept_takes::toTell());
    EXPECT_TRUE(text.contains(QStringLiteral("/r/c.lwrec")) && text.contains(QStringLiteral("Load Rec"))) << text.toStdString();
    kept_takes::markTold({QStringLiteral("/r/a.lwrec"), QStringLiteral("/r/b.lwrec")});
    EXPECT_EQ(kept_takes::toTell(), QStringList({QStringLiteral("/r/c.lwrec")}));
    kept_takes::markTold({QStringLiteral("/r/c.lwrec")});
    EXPECT_TRUE(kept_takes::toTell().isEmpty());
    // Takes kept nowhere are named beside the kept files, or alone.
    kept_takes::markTold({}, kept_takes::lostToTell());
    kept_takes::remember({QStringLiteral("/r/d.lwrec")}, {QStringLiteral("effect slot 3 (9 frames): disk full")});
    const QString both = kept_takes::noticeText(kept_takes::toTell(), kept_takes::lostToTell());
    EXPECT_TRUE(both.contains(QStringLiteral("/r/d.lwrec")) && both.contains(QStringLiteral("could not be kept anywhere"))
        && both.contains(QStringLiteral("effect slot 3 (9 frames): disk full")))
        << both.toStdString();
    const QString lostOnly = kept_takes::noticeText({}, {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_TRUE(lostOnly.contains(QStringLiteral("these takes could not be kept anywhere and are lost")))
        << lostOnly.toStdString();
    kept_takes::markTold(kept_takes::toTell(), kept_takes::lostToTell());
    EXPECT_TRUE(kept_takes::toTell().isEmpty() && kept_takes::lostToTell().isEmpty());
}

namespace {

// The takes a quit by stop signal is writing when its bound ends it, one
// child process each: a capture into a slot, a slot file the slot writer
// was writing, the panel's take.
const char* const kCutQuitRows[] = {"capture", "writer", "panel"};

QVector<RecordingFrame> oldSlotTake()
{
    return framesTo({{9, "127.0.0.4"}}, 2);
}

} // namespace

// Run only as the child of the test below (its root and row in the
// environment): ends inside the write, at the quit's bound.
TEST(QuitCutByTheBound, DISABLED_Child)
{
    const QString row = qEnvironmentVariable("REVUDAZEDE_TEST_CHILD_ROW");
    ASSERT_FALSE(row.isEmpty());
    // The parent reads the settings and the slot's file here afterwards.
    std::printf("child-root=%s\nchild-settings=%s\n", qPrintable(testing_env::tempRoot()),
        qPrintable(lumensdk::userSettingsFile()));
    std::fflush(stdout);
    ensureTopLevel(2);
    removeSlotDocuments();
    QDir().mkpath(lumensdk::dataRoot() + QStringLiteral("/Recordings/effect-slots"));
    RecordingManager& m = RecordingManager::instance();
    const auto hang = [](const QString&, const QVector<RecordingFrame>&, QString*) {
        std::this_thread::sleep_for(std::chrono::minutes(2));
        return false;
    };
    // A write far slower than the bound allows.
    kept_takes::setFileWriter([hang](const QString& path, const QVector<RecordedFrame>& frames, QString* error, bool) {
        return hang(path, frames, error);
    });
    kept_takes::setQuitBoundBase(1500);
    const QVector<RecordingFrame> take = framesTo({{0, "127.0.0.2"}}, 4);
    const auto feed = [&] {
        for (const RecordingFrame& f : take) {
            m.beginFrame();
            for (const RecordingUniverse& u : f.universes)
                m.addUniversePayload(u.spaceId, u.payload, u.targetIp);
            m.endFrame();
        }
    };
    ASSERT_TRUE(writeRecordingFile(lumensdk::dataRoot() + QStringLiteral("/Recordings/effect-slots/")
            + effect_slots::slotDocumentName(2), oldSlotTake(), nullptr));
    ScriptedDialog s;
    UdpRecordingBatchDialog& d = s.dialog;
    d.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !d.isRestoring(); }));
    ASSERT_TRUE(d.hasRecording(2));
    if (row == QLatin1String("capture")) {
        d.slotButton(2)->click();
        d.recordButton()->click();
        ASSERT_TRUE(d.capture()->isRunning());
        feed();
    } else if (row == QLatin1String("writer")) {
        d.slotWriter()->setWriteFunction(hang);
        d.storeCapture(2, take);
    } else {
        m.startTake(RecordingManager::TakeOwner::Panel);
        feed();
    }
    kept_takes::quitKeepingTakes(&d, kept_takes::Events::Pumped, [] { std::_Exit(75); });
    std::_Exit(1); // kept within the bound: not what this child is for
}

// A quit by stop signal whose write outlasts its bound ends the process
// there; the take it was writing is named at the next start as lost, with
// its length, and the slot's old file is left as it was.
TEST(QuitCutByTheBound, TheTakeBeingWrittenIsNamedAtTheNextStart)
{
    struct Child
    {
        QString row;
        std::unique_ptr<QProcess> process;
    };
    std::vector<Child> children;
    for (const char* row : kCutQuitRows) {
        Child c;
        c.row = QLatin1String(row);
        c.process.reset(new QProcess);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("REVUDAZEDE_TEST_CHILD_ROW"), c.row);
        // An ended child removes nothing: its folder is read, then removed here.
        env.insert(QStringLiteral("REVUDAZEDE_KEEP_TEST_ROOT"), QStringLiteral("1"));
        c.process->setProcessEnvironment(env);
        c.process->start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=QuitCutByTheBound.DISABLED_Child")});
        children.push_back(std::move(c));
    }
    for (Child& c : children) {
        SCOPED_TRACE(c.row.toStdString());
        ASSERT_TRUE(c.process->waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(c.process->readAllStandardOutput());
        const auto value = [&output](const QString& key) {
            for (const QString& line : output.split(QLatin1Char('\n')))
                if (line.startsWith(key + QLatin1Char('=')))
                    return line.mid(key.size() + 1);
            return QString();
        };
        const QString root = value(QStringLiteral("child-root"));
        const QString settingsFile = value(QStringLiteral("child-settings"));
        ASSERT_FALSE(root.isEmpty()) << output.toStdString();
        const auto removeRoot = qScopeGuard([root] { QDir(root).removeRecursively(); });
        EXPECT_EQ(c.process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(c.process->exitCode(), 75) << output.toStdString() << c.process->readAllStandardError().toStdString();
        // The next start reads what the settings file holds.
        QSettings settings(settingsFile, QSettings::IniFormat);
        const QStringList lost = settings.value(QStringLiteral("recording/lostTakesToTell")).toStringList();
        EXPECT_TRUE(settings.value(QStringLiteral("recording/keptTakesToTell")).toStringList().isEmpty());
        ASSERT_EQ(lost.size(), 1) << output.toStdString();
        const QString expected = c.row == QLatin1String("panel")
            ? QStringLiteral("the recording document's take (4 frames, ")
            : QStringLiteral("effect slot 2 (4 frames, ");
        EXPECT_TRUE(lost.first().startsWith(expected)) << lost.first().toStdString();
        EXPECT_TRUE(kept_takes::noticeText({}, lost).contains(lost.first()));
        // The slot keeps its old file.
        QVector<RecordingFrame> onDisk;
        ASSERT_TRUE(readRecordingFile(root + QStringLiteral("/data/Recordings/effect-slots/") + effect_slots::slotDocumentName(2),
            &onDisk, nullptr));
        EXPECT_EQ(onDisk, oldSlotTake());
    }
}

// Load Rec (and the panel's other open dialogs) open where the kept takes
// the start notice names are: the recordings folder, or the folder last used.
// Save Rec and the exports open in the folder last used, else the user's
// home: never beside the program (the data folder of a build tree) nor in
// the working folder.
TEST_F(EffectSlots, ThePanelsFileDialogsOpenInTheRecordingsFolderOrTheLastOneUsed)
{
    const QString recordings = kept_takes::recordingsFolder();
    const QString mine = QDir(lumensdk::dataRoot()).filePath(QStringLiteral("my takes"));
    const QString gone = QDir(lumensdk::dataRoot()).filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(mine));
    struct Row
    {
        const char* name;
        bool recordingsExist;
        QString lastUsed;
        QString opens;
        QString saves;
    };
    const QString home = QDir::homePath();
    const Row rows[] = {
        {"nothing used yet", true, QString(), recordings, home},
        {"a folder used before", true, mine, mine, mine},
        {"the folder used before is gone", true, gone, recordings, home},
        {"no recordings folder either", false, gone, home, home},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(recordings);
        if (row.recordingsExist)
            ASSERT_TRUE(QDir().mkpath(recordings));
        else
            QDir(recordings).removeRecursively();
        EXPECT_EQ(RecordPanel::fileDialogFolder(row.lastUsed), row.opens);
        EXPECT_EQ(RecordPanel::fileDialogFolder(row.lastUsed, false), row.saves);
    }
}

// A slot file replaced on disk while the window runs - random bytes, another
// valid take written in place, a file of version 99, one written while the
// window was hidden - is read again before anything writes or deletes it:
// the slot shows what it holds now, and Record, a capture's Stop, Delete and
// Delete All ask first; No leaves the file byte for byte as it was.
TEST_F(EffectSlots, ASlotFileChangedOnDiskIsReadAgainAndReplacedOnlyOnYes)
{
    const QVector<RecordingFrame> ours = framesTo({{0, "127.0.0.2"}}, 4);
    const QVector<RecordingFrame> theirs = framesTo({{6, "127.0.0.2"}}, 4);
    enum class Shows { Unreadable, TheirTake };
    struct Variant
    {
        const char* name;
        std::function<QByteArray(const QByteArray& ours, const QByteArray& theirs)> bytes;
        bool inPlace; // written into the same file (same inode), else a new file renamed over it
        bool hidden;  // written while the window was hidden
        Shows shows;
    };
    const Variant variants[] = {
        {"random bytes", [](const QByteArray& o, const QByteArray&) { return QByteArray(o.size(), char(0xa7)); },
            false, false, Shows::Unreadable},
        {"another valid take, in place", [](const QByteArray&, const QByteArray& t) { return t; }, true, false,
            Shows::TheirTake},
        {"version 99",
            [](const QByteArray& o, const QByteArray&) {
                QByteArray b = o;
                b[5] = char(99);
                return b;
            },
            false, false, Shows::Unreadable},
        {"another valid take, while hidden", [](const QByteArray&, const QByteArray& t) { return t; }, false, true,
            Shows::TheirTake},
    };
    enum class Path { Record, StopOfACapture, Delete, DeleteAll };
    const std::pair<Path, const char*> paths[] = {{Path::Record, "Record"}, {Path::StopOfACapture, "a capture's Stop"},
        {Path::Delete, "Delete"}, {Path::DeleteAll, "Delete All"}};
    QTemporaryDir dir;
    const QString theirFile = dir.filePath(QStringLiteral("theirs.lwrec"));
    ASSERT_TRUE(writeRecordingFile(theirFile, theirs, nullptr));
    const QByteArray theirBytes = readAll(theirFile);
    RecordingManager& m = RecordingManager::instance();
    for (const Variant& v : variants) {
        for (const auto& path : paths) {
            SCOPED_TRACE(std::string(v.name) + ", " + path.second);
            m.stopRecording();
            m.setFrames({});
            removeSlotDocuments();
            ScriptedDialog s;
            UdpRecordingBatchDialog& d = s.dialog;
            d.show();
            QCoreApplication::processEvents();
            ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !d.isRestoring(); }));
            d.storeCapture(5, ours);
            d.storeCapture(6, ours); // a slot nobody touched: Delete All's own
            s.settle();
            const QString file = d.slotDocumentPath(5);
            const QByteArray changed = v.bytes(readAll(file), theirBytes);
            d.slotButton(5)->click();
            if (path.first == Path::StopOfACapture) {
                s.answerYes = true;
                d.recordButton()->click();
                ASSERT_TRUE(d.capture()->isRunning());
                feed(framesTo({{3, "127.0.0.2"}}, 2));
            }
            if (v.hidden)
                d.hide();
            if (v.inPlace) {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                f.write(changed);
                f.resize(changed.size());
            } else {
                const QString aside = file + QStringLiteral(".new");
                QFile f(aside);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(changed);
                f.close();
                ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(file).constData()), 0);
            }
            if (v.hidden) {
                d.show();
                QCoreApplication::processEvents();
            }
            s.answerYes = false;
            s.questions.clear();
            switch (path.first) {
            case Path::Record:
                d.recordButton()->click();
                EXPECT_FALSE(d.capture()->isRunning());
                break;
            case Path::StopOfACapture:
                d.stopButton()->click();
                break;
            case Path::Delete:
                QMetaObject::invokeMethod(&d, "deleteSelectedSlotData");
                break;
            case Path::DeleteAll:
                QMetaObject::invokeMethod(&d, "deleteAllSlotData");
                break;
            }
            s.settle();
            ASSERT_EQ(s.questions.size(), 1);
            EXPECT_TRUE(s.questions.first().contains(QStringLiteral("changed on disk"))) << s.questions.first().toStdString();
            EXPECT_EQ(readAll(file), changed);
            if (path.first == Path::StopOfACapture) {
                // The take stays in the recording document, kept nowhere yet.
                EXPECT_FALSE(m.isRecording());
                EXPECT_EQ(m.frameCount(), 2);
                EXPECT_TRUE(m.hasUnsavedTake());
                continue;
            }
            // Shown as it stands now.
            if (v.shows == Shows::Unreadable) {
                EXPECT_TRUE(d.isSlotUnreadable(5));
                EXPECT_FALSE(d.hasRecording(5));
            } else {
                ASSERT_TRUE(d.hasRecording(5));
                EXPECT_EQ(d.slotRecording(5), theirs);
            }
            EXPECT_TRUE(d.hasRecording(6));
            // Yes replaces (Record) or deletes it.
            s.answerYes = true;
            s.questions.clear();
            if (path.first == Path::Record) {
                d.recordButton()->click();
                ASSERT_TRUE(d.capture()->isRunning());
                feed(framesTo({{3, "127.0.0.2"}}, 2));
                d.stopButton()->click();
                s.settle();
                QVector<RecordingFrame> onDisk;
                ASSERT_TRUE(readRecordingFile(file, &onDisk, nullptr));
                EXPECT_EQ(onDisk.size(), 2);
            } else {
                QMetaObject::invokeMethod(&d, path.first == Path::Delete ? "deleteSelectedSlotData" : "deleteAllSlotData");
                s.settle();
                // Delete All leaves an unreadable file named, as at start.
                const bool stays = path.first == Path::DeleteAll && v.shows == Shows::Unreadable;
                EXPECT_EQ(QFileInfo::exists(file), stays);
                EXPECT_EQ(QFileInfo::exists(d.slotDocumentPath(6)), path.first == Path::Delete);
            }
            // The window's own write is no change.
            EXPECT_LE(s.questions.size(), 1);
        }
    }
}

// A slot file replaced while Delete's or Delete All's question is open is
// not deleted at that Yes: it is read, named and asked about again; No
// leaves it byte for byte.
TEST_F(EffectSlots, AFileChangedWhileDeleteAsksIsNamedAndAskedAgain)
{
    const QVector<RecordingFrame> ours = framesTo({{0, "127.0.0.2"}}, 4);
    const QVector<RecordingFrame> theirs = framesTo({{6, "127.0.0.2"}}, 3);
    QTemporaryDir dir;
    const QString theirFile = dir.filePath(QStringLiteral("theirs.lwrec"));
    ASSERT_TRUE(writeRecordingFile(theirFile, theirs, nullptr));
    const QByteArray theirBytes = readAll(theirFile);
    struct Swap
    {
        const char* name;
        bool inPlace; // the same file rewritten, else a new one renamed over it
    };
    const Swap swaps[] = {{"a new file renamed over it", false}, {"rewritten in place", true}};
    const std::pair<const char*, const char*> paths[] = {
        {"Delete", "deleteSelectedSlotData"}, {"Delete All", "deleteAllSlotData"}};
    for (const Swap& swap : swaps) {
        for (const auto& path : paths) {
            SCOPED_TRACE(std::string(swap.name) + ", " + path.first);
            removeSlotDocuments();
            ScriptedDialog s;
            UdpRecordingBatchDialog& d = s.dialog;
            d.show();
            QCoreApplication::processEvents();
            ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !d.isRestoring(); }));
            d.storeCapture(5, ours);
            d.storeCapture(6, ours);
            s.settle();
            const QString file = d.slotDocumentPath(5);
            d.slotButton(5)->click();
            s.questions.clear();
            s.whileAsked = [&] {
                if (swap.inPlace) {
                    QFile f(file);
                    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                    f.write(theirBytes);
                    f.resize(theirBytes.size());
                } else {
                    const QString aside = file + QStringLiteral(".new");
                    ASSERT_TRUE(QFile::copy(theirFile, aside));
                    ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(file).constData()), 0);
                }
            };
            s.answers = {true, false};
            QMetaObject::invokeMethod(&d, path.second);
            s.settle();
            ASSERT_EQ(s.questions.size(), 2) << s.questions.join('\n').toStdString();
            EXPECT_FALSE(s.questions.first().contains(QStringLiteral("changed on disk")));
            EXPECT_TRUE(s.questions.last().contains(QStringLiteral("changed on disk"))) << s.questions.last().toStdString();
            EXPECT_TRUE(s.questions.last().contains(QStringLiteral("5"))) << s.questions.last().toStdString();
            EXPECT_EQ(readAll(file), theirBytes);
            ASSERT_TRUE(d.hasRecording(5));
            EXPECT_EQ(d.slotRecording(5), theirs);
            EXPECT_TRUE(QFileInfo::exists(d.slotDocumentPath(6)));
            // A Yes to the file as it is now deletes it.
            s.questions.clear();
            s.answers = {true};
            QMetaObject::invokeMethod(&d, path.second);
            s.settle();
            EXPECT_EQ(s.questions.size(), 1);
            EXPECT_FALSE(QFileInfo::exists(file));
            EXPECT_EQ(QFileInfo::exists(d.slotDocumentPath(6)), path.first == std::string("Delete"));
        }
    }
}

// A slot whose file write failed holds a take no file keeps: a take into it
// asks first; No leaves that take in the slot.
TEST_F(EffectSlots, RecordIntoASlotWhoseTakeIsInNoFileAsksFirst)
{
    ScriptedDialog s;
    UdpRecordingBatchDialog& d = s.dialog;
    d.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !d.isRestoring(); }));
    d.slotWriter()->setWriteFunction([](const QString&, const QVector<RecordingFrame>&, QString* e) {
        *e = QStringLiteral("No space left on device");
        return false;
    });
    const QVector<RecordingFrame> kept = framesTo({{0, "127.0.0.2"}}, 4);
    d.storeCapture(4, kept);
    s.settle();
    ASSERT_EQ(d.unsavedSlots(), QList<int>{4});
    d.slotButton(4)->click();
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        s.answerYes = yes;
        s.questions.clear();
        d.recordButton()->click();
        ASSERT_EQ(s.questions.size(), 1);
        EXPECT_TRUE(s.questions.first().startsWith(
            QStringLiteral("Replace Slot File: Slot 4 holds a take that no file keeps")))
            << s.questions.first().toStdString();
        EXPECT_EQ(d.capture()->isRunning(), yes);
        EXPECT_EQ(d.slotRecording(4), kept);
    }
    d.stopButton()->click();
}

// The questions that would drop a take default to the answer that keeps it:
// Enter on the box the window itself shows leaves the take in place (the
// schedule's Record, the panel's Load Rec, Effect Recording's Record, each
// over a take kept nowhere).
TEST_F(EffectSlots, EnterOnAQuestionThatWouldDropATakeKeepsIt)
{
    RecordingManager& m = RecordingManager::instance();
    struct Row
    {
        const char* name;
        std::function<void()> path;
    };
    EffectScheduleListWidget schedule;
    schedule.model()->addRow();
    ScheduleRecorder recorder(schedule.model(),
        [&schedule](const QString& title, const QString& text) { return schedule.askYesNo(title, text); });
    RecordPanel panel;
    UdpRecordingBatchDialog dialog;
    dialog.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !dialog.isRestoring(); }));
    dialog.slotButton(3)->click();
    const Row rows[] = {
        {"the schedule's Record", [&] { schedule.toggleRecord(); }},
        {"the panel's Load Rec", [&] { QMetaObject::invokeMethod(&panel, "loadRecording"); }},
        {"Effect Recording's Record", [&] { dialog.recordButton()->click(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m.stopRecording();
        m.setFrames({});
        m.startTake(RecordingManager::TakeOwner::Panel);
        feed(framesTo({{0, "127.0.0.2"}}, 3));
        m.stopRecording();
        const quint64 take = m.takeNumber();
        int boxes = 0;
        bool defaultKeeps = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            ++boxes;
            defaultKeeps = box->defaultButton() && box->defaultButton() == box->button(QMessageBox::No);
            QTest::keyClick(box, Qt::Key_Return);
        });
        poll.start();
        row.path();
        poll.stop();
        EXPECT_EQ(boxes, 1);
        EXPECT_TRUE(defaultKeeps);
        EXPECT_EQ(m.takeNumber(), take);
        EXPECT_EQ(m.frameCount(), 3);
        EXPECT_TRUE(m.hasUnsavedTake());
        EXPECT_FALSE(m.isRecording());
    }
}

// The status line follows a change of the UI language, also while the
// window is hidden.
TEST_F(EffectSlots, TheStatusFollowsTheLanguageWhileHidden)
{
    ScriptedDialog s;
    UdpRecordingBatchDialog& d = s.dialog;
    d.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !d.isRestoring(); }));
    d.slotButton(3)->click();
    d.recordButton()->click();
    feed(framesTo({{9, "127.0.0.2"}}, 2));
    d.recordButton()->click(); // paused
    EXPECT_EQ(d.statusLabel()->text(), QStringLiteral("Recording paused for slot 3."));
    d.hide();
    topLevel()->switchLanguage(1);
    EXPECT_EQ(d.statusLabel()->text(), u8("已暂停录制效果位 3。"));
    topLevel()->switchLanguage(2);
    d.stopButton()->click();
    s.settle();
    d.hide();
    topLevel()->switchLanguage(1);
    EXPECT_TRUE(d.statusLabel()->text().startsWith(u8("已将 UDP 录制保存到效果位 3")))
        << d.statusLabel()->text().toStdString();
    topLevel()->switchLanguage(2);
    EXPECT_TRUE(d.statusLabel()->text().startsWith(QStringLiteral("Saved"))) << d.statusLabel()->text().toStdString();
}

// The Recording page's and the schedule's status lines say what they said,
// in the language switched to (they kept the old language's words, or went
// back to "Ready" over a row that played).
TEST_F(EffectSlots, ThePagesStatusLinesSayTheirTextAgainInTheNewLanguage)
{
    RecordPanel panel;
    RecordPanel::Prompts prompts;
    prompts.question = [](const QString&, const QString&) { return true; };
    prompts.warning = [](const QString&, const QString&) {};
    panel.setPrompts(prompts);
    EffectScheduleListWidget schedule;
    auto* recordStatus = panel.findChild<QLabel*>(QStringLiteral("recordStatusLabel"));
    auto* scheduleStatus = schedule.findChild<QLabel*>(QStringLiteral("scheduleStatusLabel"));
    ASSERT_TRUE(recordStatus && scheduleStatus);
    const auto click = [&panel](const char* name) {
        auto* b = panel.findChild<QPushButton*>(QLatin1String(name));
        ASSERT_TRUE(b) << name;
        b->click();
    };
    const struct
    {
        const char* name;
        QLabel* status;
        std::function<void()> act;
    } rows[] = {
        {"schedule stopped", scheduleStatus, [&] { schedule.model()->stopPlayback(); }},
        {"schedule with no queue to play", scheduleStatus, [&] {
             schedule.model()->addRow();
             schedule.model()->playRow(0);
         }},
        {"schedule's list empty", scheduleStatus, [&] {
             schedule.model()->clearRows();
             schedule.model()->playOrPause();
         }},
        {"recording stopped", recordStatus, [&] {
             click("btnRecordStart");
             click("btnRecordStop");
         }},
        {"download under way", recordStatus, [&] {
             QMetaObject::invokeMethod(&panel, "onDownloadProgress", Q_ARG(int, 50), Q_ARG(int, 100));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        topLevel()->switchLanguage(1);
        row.act();
        const QString chinese = row.status->text();
        topLevel()->switchLanguage(2);
        const QString switched = row.status->text();
        row.act();
        const QString english = row.status->text();
        EXPECT_NE(chinese, english);
        EXPECT_EQ(switched, english);
        topLevel()->switchLanguage(1);
        EXPECT_EQ(row.status->text(), chinese);
    }
    topLevel()->switchLanguage(2);
}

TEST_F(EffectSlots, NoDocumentsLeaveTheFirstHint)
{
    ScriptedDialog s;
    s.dialog.show();
    ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !s.dialog.recordButton()->text().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(s.dialog.statusLabel()->text(), QStringLiteral("Select an effect slot, then record UDP data for that slot."));
    EXPECT_EQ(s.dialog.summaryLabel()->text(), QStringLiteral("Recorded 0 / 32"));
}

TEST_F(EffectSlots, ButtonStatesAndSlotTexts)
{
    ScriptedDialog s;
    UdpRecordingBatchDialog& d = s.dialog;
    // Nothing recorded.
    EXPECT_EQ(d.recordButton()->text(), QStringLiteral("Record"));
    EXPECT_TRUE(d.recordButton()->isEnabled());
    EXPECT_FALSE(d.stopButton()->isEnabled());
    EXPECT_FALSE(d.downloadButton()->isEnabled());
    EXPECT_FALSE(d.downloadAllButton()->isEnabled());
    EXPECT_FALSE(d.stopDownloadButton()->isEnabled());
    EXPECT_EQ(d.slotButton(3)->text(), QStringLiteral("3"));

    // Slot 3 recorded for 65 250 ms, slot 7 selected.
    QVector<RecordingFrame> frames = framesTo({{0, "127.0.0.2"}}, 1);
    frames.append(frame(65250, {universe(1, "x", QStringLiteral("127.0.0.2"))}));
    d.storeCapture(3, frames);
    d.slotButton(7)->click();
    d.refreshSlotButtons();
    EXPECT_EQ(d.selectedSlot(), 7);
    EXPECT_EQ(d.slotButton(3)->text(), QStringLiteral("3\n1:05"));
    EXPECT_TRUE(d.slotButton(3)->styleSheet().contains(QStringLiteral("rgba(255,138,51,0.30)")));
    EXPECT_TRUE(d.slotButton(7)->styleSheet().contains(QStringLiteral("color:") + ThemeManager::accentForegroundColor()));
    EXPECT_TRUE(d.slotButton(8)->styleSheet().contains(ThemeManager::mutedTextColor()));
    EXPECT_EQ(d.displayLabel()->text(), QStringLiteral("00:00:00.000"));
    EXPECT_EQ(d.selectedEffectLabel()->text(), QStringLiteral("Effect 7"));
    EXPECT_EQ(d.summaryLabel()->text(), QStringLiteral("Recorded 1 / 32"));
    EXPECT_FALSE(d.downloadButton()->isEnabled());
    EXPECT_TRUE(d.downloadAllButton()->isEnabled());
    d.slotButton(3)->click();
    EXPECT_TRUE(d.downloadButton()->isEnabled());
    EXPECT_EQ(d.displayLabel()->text(), QStringLiteral("00:01:05.250"));
    // Mode hint follows the toggle.
    EXPECT_TRUE(d.hintLabel()->text().startsWith(QStringLiteral("Regular mode")));
    d.modeToggle()->setChecked(true);
    EXPECT_TRUE(d.hintLabel()->text().startsWith(QStringLiteral("Copy mode")));
    EXPECT_TRUE(d.hintLabel()->text().contains(QStringLiteral("CAP_NET_RAW")));
}

TEST_F(EffectSlots, RecordPauseContinueAndStop)
{
    ScriptedDialog s;
    UdpRecordingBatchDialog& d = s.dialog;
    d.slotButton(5)->click();
    d.recordButton()->click();
    ASSERT_TRUE(RecordingManager::instance().isRecording());
    EXPECT_EQ(d.statusLabel()->text(),
        QStringLiteral("Capturing Art-Net on the local NIC for slot 5 (needs root or the CAP_NET_RAW capability)."));
    EXPECT_EQ(d.recordButton()->text(), QStringLiteral("Pause"));
    EXPECT_TRUE(d.stopButton()->isEnabled());
    EXPECT_FALSE(d.slotButton(6)->isEnabled());
    EXPECT_FALSE(d.modeToggle()->isEnabled());
    d.slotButton(6)->click();
    EXPECT_EQ(d.selectedSlot(), 5);

    d.recordButton()->click();
    EXPECT_EQ(d.statusLabel()->text(), QStringLiteral("Recording paused for slot 5."));
    EXPECT_EQ(d.recordButton()->text(), QStringLiteral("Continue"));
    // A language change while paused relabels the button.
    topLevel()->switchLanguage(1);
    EXPECT_EQ(d.recordButton()->text(), u8("继续"));
    EXPECT_EQ(d.windowTitle(), u8("效果录制"));
    topLevel()->switchLanguage(2);
    d.recordButton()->click();
    EXPECT_EQ(d.statusLabel()->text(), QStringLiteral("Recording resumed for slot 5."));
    EXPECT_EQ(d.recordButton()->text(), QStringLiteral("Pause"));

    // Nothing captured: an error, the slot stays empty.
    d.stopButton()->click();
    EXPECT_FALSE(RecordingManager::instance().isRecording());
    EXPECT_EQ(d.statusLabel()->text(), QStringLiteral("No UDP frame was captured for slot 5."));
    EXPECT_TRUE(d.statusIsError());
    EXPECT_FALSE(d.hasRecording(5));

    // Frames to two controllers: saved with both addresses, the first one
    // selected in the device list.
    d.recordButton()->click();
    feed(framesTo({{0, "127.0.0.2"}, {1, "127.0.0.2"}, {2, "127.0.0.3"}}));
    d.addDeviceIp(QStringLiteral("127.0.0.9"));
    d.stopButton()->click();
    ASSERT_TRUE(d.hasRecording(5));
    EXPECT_FALSE(d.statusIsError());
    EXPECT_EQ(d.statusLabel()->text(), QStringLiteral("Saved slot 5 from Art-Net:  devices 127.0.0.2, 127.0.0.3, start "
                                                      "universe 0, 3 universe(s), RGB."));
    EXPECT_EQ(d.deviceCombo()->currentText(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(d.slotButton(5)->text(), QStringLiteral("5\n0:00"));
    s.settle();
    QVector<RecordingFrame> onDisk;
    ASSERT_TRUE(readRecordingFile(d.slotDocumentPath(5), &onDisk, nullptr));
    EXPECT_EQ(onDisk.size(), 3);
}

TEST_F(EffectSlots, CaptureThatCannotStart)
{
    ScriptedDialog s;
    s.failCapture = true;
    s.dialog.recordButton()->click();
    EXPECT_FALSE(RecordingManager::instance().isRecording());
    EXPECT_TRUE(s.dialog.statusIsError());
    EXPECT_EQ(s.dialog.statusLabel()->text(),
        QStringLiteral("Failed to start UDP capture for slot 1: ") + RecordingTransfer::localizeMessage(capture_text::capabilityNeeded()));
    EXPECT_EQ(s.dialog.recordButton()->text(), QStringLiteral("Record"));
}

TEST_F(EffectSlots, ClosingOrEscapeWhileRecordingSavesTheCapture)
{
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "close");
        ScriptedDialog s;
        s.dialog.show();
        s.dialog.recordButton()->click();
        feed(framesTo({{0, "127.0.0.2"}}));
        if (escape)
            s.dialog.reject();
        else
            s.dialog.close();
        EXPECT_FALSE(s.dialog.isVisible());
        EXPECT_FALSE(RecordingManager::instance().isRecording());
        EXPECT_TRUE(s.dialog.hasRecording(1));
        s.settle();
    }
}

TEST_F(EffectSlots, SlotMenuAndDeleting)
{
    ScriptedDialog s;
    UdpRecordingBatchDialog& d = s.dialog;
    d.storeCapture(2, framesTo({{0, "127.0.0.2"}}));
    d.storeCapture(4, framesTo({{0, "127.0.0.2"}}));
    s.settle();
    // The menu selects the slot and offers what fits it.
    d.showSlotMenu(3, QPoint());
    EXPECT_EQ(d.selectedSlot(), 3);
    EXPECT_EQ(s.menuEntries, (QStringList{"Delete Recorded Data", "Delete All Recorded Data", "", "Export", "Export All"}));
    EXPECT_EQ(s.menuEnabled, (QList<bool>{false, true, true, false, true}));

    // No keeps the slot; Yes deletes it and its document.
    s.answerYes = false;
    s.menuChoice = 0;
    d.showSlotMenu(2, QPoint());
    EXPECT_TRUE(d.hasRecording(2));
    EXPECT_EQ(s.questions.last(), QStringLiteral("Delete Recorded Data: Delete the recording in effect slot 2?"));
    s.answerYes = true;
    d.showSlotMenu(2, QPoint());
    s.settle();
    EXPECT_FALSE(d.hasRecording(2));
    EXPECT_FALSE(QFileInfo::exists(d.slotDocumentPath(2)));
    EXPECT_EQ(d.statusLabel()->text(), QStringLiteral("Deleted the recording in slot 2."));
    s.menuChoice = 1;
    d.showSlotMenu(4, QPoint());
    s.settle();
    EXPECT_EQ(d.recordedSlotCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(d.slotDocumentPath(4)));
    EXPECT_EQ(d.statusLabel()->text(), QStringLiteral("Deleted all recorded effect slots."));

    // No menu during a capture.
    const int menus = s.menus;
    d.recordButton()->click();
    d.showSlotMenu(1, QPoint());
    EXPECT_EQ(s.menus, menus);
    d.stopButton()->click();
}

TEST_F(EffectSlots, AFailedSlotWriteIsShown)
{
    ScriptedDialog s;
    s.dialog.slotWriter()->setWriteFunction([](const QString&, const QVector<RecordingFrame>&, QString* error) {
        *error = QStringLiteral("No space left on device");
        return false;
    });
    s.dialog.recordButton()->click();
    feed(framesTo({{0, "127.0.0.2"}}));
    s.dialog.stopButton()->click();
    EXPECT_TRUE(s.dialog.statusLabel()->text().startsWith(QStringLiteral("Saved slot 1")));
    ASSERT_TRUE(ScriptedDialog::waitFor([&] { return s.dialog.statusIsError(); }));
    EXPECT_EQ(s.dialog.statusLabel()->text(), QStringLiteral("Failed to save the recording of slot 1: No space left on device"));
    EXPECT_TRUE(s.dialog.hasRecording(1)); // still in memory
}

TEST_F(EffectSlots, ExportsInBothModes)
{
    QTemporaryDir out;
    ScriptedDialog s;
    UdpRecordingBatchDialog& d = s.dialog;
    d.setExportDirectory(out.filePath(QStringLiteral("new/folder")));
    // Controllers of 2 and 1 universes answered already.
    d.takeSettingsReply(QStringLiteral("127.0.0.2"), settingsReplyFor(1, 2));
    d.takeSettingsReply(QStringLiteral("127.0.0.3"), settingsReplyFor(1, 1, 1, "127.0.0.3"));
    d.storeCapture(1, framesTo({{0, "127.0.0.2"}, {1, "127.0.0.2"}, {2, "127.0.0.3"}}));

    // Regular: one file per controller with only its universes.
    d.showSlotMenu(1, QPoint());
    s.menuChoice = 3;
    d.showSlotMenu(1, QPoint());
    ASSERT_TRUE(s.warnings.isEmpty()) << s.warnings.join('\n').toStdString();
    const QString two = d.exportDirectory() + QStringLiteral("/001_127_0_0_2.rgb");
    const QString three = d.exportDirectory() + QStringLiteral("/001_127_0_0_3.rgb");
    const QByteArray twoBytes = readAll(two);
    const QByteArray threeBytes = readAll(three);
    ASSERT_EQ(twoBytes.size(), 3 * 2 * 510);
    ASSERT_EQ(threeBytes.size(), 3 * 510);
    EXPECT_EQ(twoBytes.mid(0, 510), QByteArray(510, char(0x01)));
    EXPECT_EQ(twoBytes.mid(510, 510), QByteArray(510, char(0x11)));
    EXPECT_EQ(threeBytes.mid(510, 510), QByteArray(510, char(0x22)));
    EXPECT_EQ(s.informations.last(), QStringLiteral("Export: Exported the selected effect slot to 001.rgb (127.0.0.2), "
                                                    "001.rgb (127.0.0.3) (6 frames, 4590 bytes)."));
    EXPECT_EQ(d.progressBar()->value(), 100);

    // A controller wider than the capture: padded frames and the note.
    d.takeSettingsReply(QStringLiteral("127.0.0.5"), settingsReplyFor(4, 2, 1, "127.0.0.5"));
    d.storeCapture(2, framesTo({{0, "127.0.0.5"}, {1, "127.0.0.5"}, {2, "127.0.0.5"}, {3, "127.0.0.5"},
        {4, "127.0.0.5"}, {5, "127.0.0.5"}}));
    d.slotButton(2)->click();
    EXPECT_EQ(d.layoutNote(2), QStringLiteral("Frame 510×8, captured 6 universe(s), padded to the controller."));
    QString path, error;
    int frames = 0;
    ASSERT_TRUE(d.exportSlotFile(2, &path, &error, &frames, QString())) << error.toStdString();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("002.rgb"));
    const QByteArray padded = readAll(path);
    ASSERT_GE(frames, 1);
    ASSERT_EQ(padded.size(), frames * 8 * 510);
    EXPECT_EQ(padded.mid(6 * 510, 2 * 510), QByteArray(2 * 510, '\0'));
    // Without a reply the note says so.
    d.storeCapture(3, framesTo({{0, "127.0.0.7"}}));
    EXPECT_EQ(d.layoutNote(3), QStringLiteral("No controller RDM; exported 510×1 from capture (playback may flicker)."));

    // Copy mode without a selected controller.
    d.modeToggle()->setChecked(true);
    d.deviceCombo()->setCurrentIndex(-1);
    QList<ControllerFileJob> jobs = d.buildSelectedJobs(&error, &frames);
    EXPECT_TRUE(jobs.isEmpty());
    EXPECT_EQ(error, QStringLiteral("Select a controller device first."));
    // Copy mode with one: the whole recording, one file.
    d.deviceCombo()->setCurrentIndex(d.deviceCombo()->findText(QStringLiteral("127.0.0.2")));
    d.slotButton(1)->click();
    frames = 0;
    jobs = d.buildSelectedJobs(&error, &frames);
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs.first().fileName, QStringLiteral("001.rgb"));
    EXPECT_EQ(jobs.first().controllerIp, QStringLiteral("127.0.0.2"));
    // The whole capture (3 universes) in the controller's 2-universe frame.
    EXPECT_TRUE(d.validateJobs(jobs, &error));
    QFile::remove(jobs.first().localPath);
    EXPECT_FALSE(d.validateJobs(jobs, &error));
    EXPECT_EQ(error, QStringLiteral("One of the exported files no longer exists."));
    EXPECT_FALSE(d.validateJobs({}, &error));
    EXPECT_EQ(error, QStringLiteral("There are no RGB files ready for download."));
}

TEST_F(EffectSlots, SearchRepliesAreKeyedByTheirSender)
{
    ScriptedDialog s;
    UdpRecordingBatchDialog& d = s.dialog;
    ASSERT_TRUE(d.ensureDiscoverySocket(nullptr));
    const quint16 port = d.discoverySocket()->localPort();
    auto sendFrom = [&](const char* from, quint16 fromPort, const QByteArray& datagram) {
        QUdpSocket socket;
        EXPECT_TRUE(socket.bind(QHostAddress(QString::fromLatin1(from)), fromPort));
        socket.writeDatagram(datagram, QHostAddress::LocalHost, port);
        socket.waitForBytesWritten(1000);
    };
    // A reply from .6 that names .2 counts for .6.
    sendFrom("127.0.0.6", 0, settingsReplyFor(1, 8));
    ASSERT_TRUE(ScriptedDialog::waitFor([&] { return d.deviceIps().contains(QStringLiteral("127.0.0.6")); }));
    int universes = 0;
    bool four = false;
    EXPECT_FALSE(d.lookupControllerFrame(QStringLiteral("127.0.0.2"), &universes, &four));
    EXPECT_TRUE(d.lookupControllerFrame(QStringLiteral("127.0.0.6"), &universes, &four));
    EXPECT_EQ(universes, 8);
    EXPECT_EQ(d.statusLabel()->text(), QStringLiteral("Found 127.0.0.6, controller frame 510×8."));
    // 109 bytes are dropped, 110 taken.
    sendFrom("127.0.0.8", 0, settingsReplyFor(1, 3).left(109));
    sendFrom("127.0.0.9", 0, settingsReplyFor(1, 3).left(110));
    ASSERT_TRUE(ScriptedDialog::waitFor([&] { return d.deviceIps().contains(QStringLiteral("127.0.0.9")); }));
    EXPECT_FALSE(d.deviceIps().contains(QStringLiteral("127.0.0.8")));
    // An ArtPollReply adds its sender and asks it for its settings.
    QUdpSocket seven;
    ASSERT_TRUE(seven.bind(QHostAddress(QStringLiteral("127.0.0.7")), 6454));
    controller_sim::ControllerOptions o;
    o.claimedIp = QStringLiteral("10.1.1.1");
    seven.writeDatagram(controller_sim::artPollReply(o), QHostAddress::LocalHost, port);
    ASSERT_TRUE(ScriptedDialog::waitFor([&] { return seven.hasPendingDatagrams(); }));
    QByteArray tod(int(seven.pendingDatagramSize()), '\0');
    seven.readDatagram(tod.data(), tod.size());
    EXPECT_EQ(tod, UdpRecordingBatchDialog::todRequestPacket());
    EXPECT_TRUE(d.deviceIps().contains(QStringLiteral("127.0.0.7")));
    EXPECT_FALSE(d.deviceIps().contains(QStringLiteral("10.1.1.1")));
    // The device manager's batch: each record by its own sender.
    RDMDC batch;
    RDMDC record = parseControllerSettingsReply(settingsReplyFor(1, 5));
    record.senderIp = QStringLiteral("127.0.0.10");
    batch.replies.append(record);
    d.onDeviceManagerReplies(QStringLiteral("127.0.0.10"), batch);
    EXPECT_TRUE(d.lookupControllerFrame(QStringLiteral("127.0.0.10"), &universes, &four));
    EXPECT_EQ(universes, 5);
    EXPECT_FALSE(d.lookupControllerFrame(QStringLiteral("127.0.0.2"), &universes, &four));
    // While a capture records, replies are drained and dropped.
    d.recordButton()->click();
    sendFrom("127.0.0.11", 0, settingsReplyFor(1, 3));
    ScriptedDialog::waitFor([&] { return false; }, 300);
    EXPECT_FALSE(d.deviceIps().contains(QStringLiteral("127.0.0.11")));
    EXPECT_FALSE(d.discoverySocket()->hasPendingDatagrams());
    d.stopButton()->click();
}

TEST_F(EffectSlots, ASearchWithoutControllersEndsWithNoDevices)
{
    ScriptedDialog s;
    QElapsedTimer clock;
    clock.start();
    s.dialog.searchButton()->click();
    EXPECT_EQ(s.dialog.statusLabel()->text(), QStringLiteral("Searching devices..."));
    ASSERT_TRUE(ScriptedDialog::waitFor([&] { return s.dialog.statusIsError(); }, 4000));
    EXPECT_GE(clock.elapsed(), 1700);
    EXPECT_EQ(s.dialog.statusLabel()->text(), QStringLiteral("No devices found."));
}

TEST_F(EffectSlots, ABusyExportBlocksEveryControlAndClosing)
{
    QTemporaryDir out;
    ScriptedDialog s;
    UdpRecordingBatchDialog& d = s.dialog;
    d.show();
    d.setExportDirectory(out.path());
    // Nobody answers for .12: the export waits 1.2 s for it.
    d.storeCapture(1, framesTo({{0, "127.0.0.12"}}));
    d.storeCapture(2, framesTo({{0, "127.0.0.12"}}));
    s.settle();
    bool checked = false;
    QTimer::singleShot(300, &d, [&] {
        checked = true;
        EXPECT_TRUE(d.isBusy());
        for (QPushButton* b : {d.recordButton(), d.downloadButton(), d.downloadAllButton(), d.searchButton(),
                 d.browseButton(), d.slotButton(2)})
            EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        QMetaObject::invokeMethod(&d, "toggleRecord");
        EXPECT_FALSE(RecordingManager::instance().isRecording());
        QMetaObject::invokeMethod(&d, "onSlotButtonClicked", Q_ARG(int, 2));
        EXPECT_EQ(d.selectedSlot(), 1);
        const int menus = s.menus;
        d.showSlotMenu(2, QPoint());
        EXPECT_EQ(s.menus, menus);
        QMetaObject::invokeMethod(&d, "downloadSelectedEffect");
        QMetaObject::invokeMethod(&d, "downloadAllEffects");
        QMetaObject::invokeMethod(&d, "startDeviceSearch");
        EXPECT_NE(d.statusLabel()->text(), QStringLiteral("Searching devices..."));
        d.close();
        EXPECT_TRUE(d.isVisible());
        d.reject();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.statusLabel()->text(), QStringLiteral("Download is running. Wait for it to finish."));
    });
    QMetaObject::invokeMethod(&d, "exportSelectedEffect");
    EXPECT_TRUE(checked);
    EXPECT_FALSE(d.isBusy());
    EXPECT_TRUE(d.recordButton()->isEnabled());
    EXPECT_TRUE(d.slotButton(2)->isEnabled());
    EXPECT_EQ(s.informations.size(), 1); // the export only
    EXPECT_TRUE(s.warnings.isEmpty()) << s.warnings.join('\n').toStdString();
    EXPECT_FALSE(d.isDownloading());
}

namespace {

struct DownloadRig : ScriptedDialog
{
    explicit DownloadRig(const ScriptedTransfer::Script& script)
    {
        ScriptedTransfer::stopRequests() = 0;
        dialog.setWorkerFactory([script](const ControllerFileTransferWorker::Config& c) -> QObject* {
            return new ScriptedTransfer(c, script);
        });
        dialog.setExportDirectory(out.path());
        dialog.takeSettingsReply(QStringLiteral("127.0.0.2"), settingsReplyFor(1, 1));
        dialog.storeCapture(1, framesTo({{0, "127.0.0.2"}}));
        settle();
    }
    QTemporaryDir out;
};

} // namespace

TEST_F(EffectSlots, DownloadProgressAndItsEnds)
{
    struct Case
    {
        const char* name;
        ScriptedTransfer::Script script;
        const char* status;   // start of the final status
        bool error;
        const char* box;      // start of the last box
    };
    ScriptedTransfer::Script done;
    done.progress = {{0, 1530}, {1529, 1530}};
    ScriptedTransfer::Script filePage = done;
    filePage.message = u8("上传完成，但未确认控制器已退出文件页");
    ScriptedTransfer::Script failed;
    failed.ok = false;
    failed.message = u8("等待控制器响应超时");
    const Case cases[] = {
        {"done", done, "Download completed: 001.rgb, 3 frames, 1530 bytes, ", false, "Download: Download completed"},
        {"file page", filePage, "Download completed: 001.rgb", true, "Download: Download completed"},
        {"failed", failed, "Download failed.", true, "Download: Timed out waiting for controller reply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadRig rig(c.script);
        UdpRecordingBatchDialog& d = rig.dialog;
        d.downloadButton()->click();
        EXPECT_TRUE(d.isDownloading());
        EXPECT_FALSE(d.recordButton()->isEnabled());
        EXPECT_TRUE(d.stopDownloadButton()->isEnabled());
        ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !d.isDownloading(); }));
        EXPECT_TRUE(d.statusLabel()->text().startsWith(QString::fromUtf8(c.status))) << d.statusLabel()->text().toStdString();
        EXPECT_EQ(d.statusIsError(), c.error);
        ASSERT_FALSE((rig.informations + rig.warnings).isEmpty());
        const QString box = (c.error ? rig.warnings : rig.informations).value(0);
        EXPECT_TRUE(box.startsWith(QString::fromUtf8(c.box))) << box.toStdString();
        if (c.script.message.contains(u8("文件页"))) {
            EXPECT_TRUE(box.contains(QStringLiteral("FILE page")));
        }
        EXPECT_TRUE(d.recordButton()->isEnabled());
        EXPECT_EQ(d.displayLabel()->text(), QStringLiteral("00:00:00.200"));
    }
}

TEST_F(EffectSlots, ProgressTexts)
{
    ScriptedTransfer::Script hold;
    hold.holdUntilStop = true;
    DownloadRig rig(hold);
    UdpRecordingBatchDialog& d = rig.dialog;
    d.downloadButton()->click();
    ASSERT_TRUE(d.isDownloading());
    struct Case
    {
        qint64 sent, total;
        int index, files;
        const char* text;
        int percent;
    };
    const Case cases[] = {
        {100, 1000, 1, 2, "Downloading 001.rgb (1/2, 100/1000, 12.3 KB/s)", 5},
        {999, 1000, 2, 2, "Finalizing 001.rgb on the controller...", 99},
        {1000, 1000, 2, 2, "Download finished, waiting for the controller...", 100},
        {0, 0, 1, 1, "Downloading 001.rgb (1/1, 0/0, 12.3 KB/s)", 0},
    };
    for (const Case& c : cases) {
        QMetaObject::invokeMethod(&d, "onUploadProgress", Q_ARG(QString, QStringLiteral("001.rgb")), Q_ARG(int, c.index),
            Q_ARG(int, c.files), Q_ARG(qint64, c.sent), Q_ARG(qint64, c.total), Q_ARG(double, 12.34));
        EXPECT_EQ(d.statusLabel()->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(d.progressBar()->value(), c.percent);
        EXPECT_EQ(d.displayLabel()->text(), QStringLiteral("%1%").arg(c.percent));
    }
    // Stop: not an error, the worker's message reworded.
    d.stopDownloadButton()->click();
    EXPECT_EQ(d.statusLabel()->text(), QStringLiteral("Stopping download..."));
    ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !d.isDownloading(); }));
    EXPECT_EQ(d.statusLabel()->text(), QStringLiteral("Download stopped."));
    EXPECT_FALSE(d.statusIsError());
    EXPECT_EQ(rig.informations.last(), QStringLiteral("Download: Download stopped by user"));
}

TEST_F(EffectSlots, ClosingMidDownloadIsRefusedAndDestructionStopsTheTransfer)
{
    ScriptedTransfer::Script hold;
    hold.holdUntilStop = true;
    {
        DownloadRig rig(hold);
        rig.dialog.show();
        rig.dialog.downloadButton()->click();
        ASSERT_TRUE(rig.dialog.isDownloading());
        rig.dialog.close();
        EXPECT_TRUE(rig.dialog.isVisible());
        EXPECT_TRUE(rig.dialog.statusIsError());
        EXPECT_EQ(rig.dialog.statusLabel()->text(), QStringLiteral("Download is running. Wait for it to finish."));
        rig.dialog.reject(); // Escape
        EXPECT_TRUE(rig.dialog.isVisible());
        // A second download while one runs starts nothing.
        QMetaObject::invokeMethod(&rig.dialog, "downloadAllEffects");
        EXPECT_TRUE(rig.warnings.isEmpty());
    }
    // The destructor asked it to stop and waited for it.
    EXPECT_EQ(ScriptedTransfer::stopRequests().load(), 1);

    // One that ignores the request past the bounded wait is left running.
    hold.ignoreMs = 2500;
    QElapsedTimer clock;
    {
        DownloadRig rig(hold);
        rig.dialog.setThreadWaitMs(100);
        rig.dialog.downloadButton()->click();
        ASSERT_TRUE(rig.dialog.isDownloading());
        clock.start();
    }
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(ScriptedTransfer::stopRequests().load(), 1);
    QThread::msleep(2700); // it ends by itself
}

TEST_F(EffectSlots, DownloadToAZtpController)
{
    ztp_sim::ZtpControllerSimulator controller;
    QTemporaryDir out;
    ScriptedDialog s;
    UdpRecordingBatchDialog& d = s.dialog;
    const quint16 port = controller.port();
    d.setWorkerFactory([port](const ControllerFileTransferWorker::Config& c) -> QObject* {
        ControllerFileTransferWorker::Config config = c;
        EXPECT_EQ(config.port, 6455);
        config.port = port;
        return new ControllerFileTransferWorker(config);
    });
    d.setExportDirectory(out.path());
    d.takeSettingsReply(QStringLiteral("127.0.0.1"), settingsReplyFor(1, 1, 1, "127.0.0.1"));
    d.storeCapture(1, framesTo({{0, "127.0.0.1"}}, 4));
    d.downloadButton()->click();
    ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !d.isDownloading(); }, 20000));
    EXPECT_FALSE(d.statusIsError()) << d.statusLabel()->text().toStdString();
    EXPECT_TRUE(d.statusLabel()->text().startsWith(QStringLiteral("Download completed: 001.rgb, 4 frames, 2040 bytes")))
        << d.statusLabel()->text().toStdString();
    EXPECT_EQ(controller.files().value(1), readAll(out.filePath(QStringLiteral("001.rgb"))));
}
