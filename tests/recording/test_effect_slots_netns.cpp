// The effect recording dialog against simulated controllers on 127.0.0.1 to
// 127.0.0.4, in a network namespace of its own (simulator mode): the search
// finds each controller with its frame, a real capture of ArtDmx to .2 and .3
// fills slot 1 and comes back in a new window, and Download writes one file
// per controller with only its universes and sends each to its controller.

#include "ControllerSimulator.h"
#include "EffectSlotsSupport.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace effect_slots_test;

namespace {

QByteArray artDmx(int universe, const QByteArray& data)
{
    QByteArray d("Art-Net\0", 8);
    d.append(QByteArray::fromHex("0050000e0000"));
    d.append(char(universe & 0xFF));
    d.append(char(universe >> 8));
    d.append(char(data.size() >> 8));
    d.append(char(data.size() & 0xFF));
    return d + data;
}

QByteArray payload(int universe, int round)
{
    QByteArray p(510, '\0');
    for (int i = 0; i < p.size(); ++i)
        p[i] = char(universe * 40 + round * 7 + i % 5);
    return p;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file decoded by ffmpeg as raw RGB video of width pixels, one row per
// frame, and written back out: what a player of raw frames would show.
QByteArray throughFfmpeg(const QString& path, int width)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                                               QStringLiteral("%1x1").arg(width), "-i", path, "-f", "rawvideo",
                                               "-pix_fmt", "rgb24", "-"});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
        return QByteArray("ffmpeg failed: ") + ffmpeg.readAllStandardError();
    return ffmpeg.readAllStandardOutput();
}

controller_sim::ControllerOptions controllerAt(const char* address, int universesPerPort)
{
    controller_sim::ControllerOptions o;
    o.address = QString::fromLatin1(address);
    o.universesPerPort = universesPerPort;
    return o;
}

} // namespace

TEST(EffectSlotsAgainstControllers, SearchCaptureRestoreAndDownload)
{
    if (qgetenv("REVUDAZEDE_TEST_NETNS") != "1" || geteuid() != 0)
        GTEST_SKIP() << "needs a network namespace of its own (in_netns.sh)";
    ensureTopLevel(2);
    removeSlotDocuments();
    // .4 answers with a reply that names .2 and a frame of 8 universes.
    controller_sim::ControllerOptions forger = controllerAt("127.0.0.4", 8);
    forger.claimedIp = QStringLiteral("127.0.0.2");
    controller_sim::ControllerSimulator controllers(
        {controllerAt("127.0.0.1", 4), controllerAt("127.0.0.2", 2), controllerAt("127.0.0.3", 1), forger});
    ASSERT_TRUE(controllers.ok()) << controllers.bindError().toStdString();

    QTemporaryDir out;
    auto d = std::make_unique<ScriptedDialog>();
    UdpRecordingBatchDialog& dialog = d->dialog;
    dialog.capture()->setSocketFactory({}); // the real packet socket
    dialog.setExportDirectory(out.path());

    // The search lists each controller with its own frame.
    dialog.searchButton()->click();
    // Each controller's settings reply may come after the search has ended
    // (a busy machine): wait for all four, not for a time.
    ASSERT_TRUE(ScriptedDialog::waitFor(
        [&] {
            if (dialog.statusLabel()->text() == QStringLiteral("Searching devices..."))
                return false;
            for (const char* ip : {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
                int universes = 0;
                bool four = true;
                if (!dialog.lookupControllerFrame(QString::fromLatin1(ip), &universes, &four))
                    return false;
            }
            return true;
        },
        5000));
    for (const auto& expected : {std::make_pair("127.0.0.1", 4), std::make_pair("127.0.0.2", 2),
             std::make_pair("127.0.0.3", 1), std::make_pair("127.0.0.4", 8)}) {
        SCOPED_TRACE(expected.first);
        EXPECT_TRUE(dialog.deviceIps().contains(QString::fromLatin1(expected.first)));
        int universes = 0;
        bool four = true;
        EXPECT_TRUE(dialog.lookupControllerFrame(QString::fromLatin1(expected.first), &universes, &four));
        EXPECT_EQ(universes, expected.second);
        EXPECT_FALSE(four);
    }
    EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("Found 127.0.0.1, controller frame 510×4."));

    // A real capture of ArtDmx to .2 (universes 0 and 1) and .3 (universe 2).
    dialog.recordButton()->click();
    ASSERT_TRUE(RecordingManager::instance().isRecording()) << dialog.statusLabel()->text().toStdString();
    {
        QUdpSocket sender;
        ASSERT_TRUE(sender.bind(QHostAddress(QHostAddress::LocalHost), 0));
        for (int round = 0; round < 5; ++round) {
            sender.writeDatagram(artDmx(0, payload(0, round)), QHostAddress(QStringLiteral("127.0.0.2")), 6454);
            sender.writeDatagram(artDmx(1, payload(1, round)), QHostAddress(QStringLiteral("127.0.0.2")), 6454);
            sender.writeDatagram(artDmx(2, payload(2, round)), QHostAddress(QStringLiteral("127.0.0.3")), 6454);
            QThread::msleep(20);
        }
        QThread::msleep(100);
    }
    dialog.stopButton()->click();
    ASSERT_TRUE(dialog.hasRecording(1)) << dialog.statusLabel()->text().toStdString();
    EXPECT_EQ(dialog.usableCapturedIps(1), (QStringList{"127.0.0.2", "127.0.0.3"}));
    EXPECT_TRUE(dialog.statusLabel()->text().startsWith(
        QStringLiteral("Saved slot 1 from Art-Net:  devices 127.0.0.2, 127.0.0.3, start universe 0, 3 universe(s), RGB.")))
        << dialog.statusLabel()->text().toStdString();
    d->settle();

    // A new window restores it.
    {
        ScriptedDialog again;
        again.dialog.show();
        ASSERT_TRUE(ScriptedDialog::waitFor([&] { return again.dialog.hasRecording(1); }));
        const QVector<RecordingFrame> a = dialog.slotRecording(1);
        const QVector<RecordingFrame> b = again.dialog.slotRecording(1);
        ASSERT_EQ(a.size(), b.size());
        for (int i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].universes.size(), b[i].universes.size());
            for (int j = 0; j < a[i].universes.size(); ++j) {
                EXPECT_EQ(a[i].universes[j].payload, b[i].universes[j].payload);
                EXPECT_EQ(a[i].universes[j].targetIp, b[i].universes[j].targetIp);
            }
        }
    }

    // Regular mode: one file per controller, each with only its universes,
    // downloaded to that controller.
    dialog.downloadButton()->click();
    ASSERT_TRUE(d->warnings.isEmpty()) << d->warnings.join('\n').toStdString();
    ASSERT_TRUE(ScriptedDialog::waitFor([&] { return !dialog.isDownloading(); }, 60000));
    EXPECT_FALSE(dialog.statusIsError()) << dialog.statusLabel()->text().toStdString();
    const QString two = out.filePath(QStringLiteral("001_127_0_0_2.rgb"));
    const QString three = out.filePath(QStringLiteral("001_127_0_0_3.rgb"));
    QByteArray expectTwo, expectThree;
    for (int round = 0; round < 5; ++round) {
        expectTwo += payload(0, round) + payload(1, round);
        expectThree += payload(2, round);
    }
    EXPECT_EQ(readAll(two), expectTwo);
    EXPECT_EQ(readAll(three), expectThree);
    if (!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        EXPECT_EQ(throughFfmpeg(two, 340), expectTwo);
        EXPECT_EQ(throughFfmpeg(three, 170), expectThree);
    }
    EXPECT_EQ(controllers.files(1).value(1), expectTwo);
    EXPECT_EQ(controllers.files(2).value(1), expectThree);
    EXPECT_TRUE(controllers.files(0).isEmpty());
    EXPECT_TRUE(controllers.files(3).isEmpty());
    EXPECT_TRUE(dialog.statusLabel()->text().startsWith(QStringLiteral(
        "Download completed: 001.rgb (127.0.0.2), 001.rgb (127.0.0.3), 10 frames, 7650 bytes, ")))
        << dialog.statusLabel()->text().toStdString();

    // A slot document that cannot be written is reported.
    QDir(dialog.slotDocumentDirectory()).removeRecursively();
    {
        QFile blocker(dialog.slotDocumentDirectory());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    dialog.slotButton(2)->click();
    dialog.recordButton()->click();
    {
        QUdpSocket sender;
        ASSERT_TRUE(sender.bind(QHostAddress(QHostAddress::LocalHost), 0));
        sender.writeDatagram(artDmx(0, payload(0, 0)), QHostAddress(QStringLiteral("127.0.0.2")), 6454);
        QThread::msleep(100);
    }
    dialog.stopButton()->click();
    ASSERT_TRUE(dialog.hasRecording(2));
    ASSERT_TRUE(ScriptedDialog::waitFor([&] { return dialog.statusIsError(); }));
    EXPECT_TRUE(dialog.statusLabel()->text().startsWith(QStringLiteral("Failed to save the recording of slot 2: ")))
        << dialog.statusLabel()->text().toStdString();
    QFile::remove(dialog.slotDocumentDirectory());
}
