// The whole program path from a project file to the wire: a project whose
// only device is 127.0.0.1 makes the default layer stack's frames arrive as
// ArtDmx at the project's frame interval. Runs in a network namespace of its
// own when one can be made (see CMakeLists.txt), so port 6454 is ours.
#include "MainWindowTestSupport.h"
#include "ArtNetDevice.h"
#include "DeviceSection.h"
#include "EngineTestSupport.h"
#include "Effectsform.h"
#include "MapRender.h"
#include "IEffect.h"
#include "MainWindow.h"
#include "TopLevel.h"
#include "CTabWidget.h"
#include "EffectQueueModel.h"
#include "MapLayout.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <algorithm>

using namespace mainwindow_test;

namespace {

QByteArray deviceSection(int frameIntervalMs, bool sacnToo = false)
{
    DeviceSectionData data;
    ArtNetDeviceRow row;
    row.name = QStringLiteral("Loopback controller");
    row.count = QStringLiteral("1");
    row.space = QStringLiteral("1");
    row.ip = QStringLiteral("127.0.0.1");
    row.mac = QStringLiteral("00:00:00:00:00:01");
    row.enabled = true;
    data.artNet << row;
    if (sacnToo) {
        // Universe 1 as sACN too, unicast to the loopback.
        SacnDevice out;
        out.name = QStringLiteral("Loopback sACN");
        out.universe = 1;
        out.mode = 1;
        out.destination = QStringLiteral("127.0.0.1");
        out.enabled = true;
        data.sacn << out;
    }
    data.frameIntervalMs = frameIntervalMs;
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writeDeviceSection(writer, data);
    return bytes;
}

// The project as the window writes it, its device section replaced by one
// naming only the loopback controller; the file's path, empty on a failure.
QString writeLoopbackProject(MainWindow& window, const QString& folder, int frameIntervalMs, bool sacnToo = false,
    const QString& name = QStringLiteral("loopback.LW"))
{
    const QString path = folder + QLatin1Char('/') + name;
    if (!window.saveProject(path)) {
        ADD_FAILURE() << "the project could not be saved";
        return QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "the project could not be read back";
        return QString();
    }
    QByteArray document = file.readAll();
    file.close();
    const int from = document.indexOf("<Device_Property");
    if (from < 0) {
        ADD_FAILURE() << "the project has no device section";
        return QString();
    }
    int to = document.indexOf("</Device_Property>", from);
    to = to < 0 ? document.indexOf("/>", from) + 2 : to + int(strlen("</Device_Property>"));
    document.replace(from, to - from, deviceSection(frameIntervalMs, sacnToo));
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size()) {
        ADD_FAILURE() << "the project could not be rewritten";
        return QString();
    }
    return path;
}

} // namespace

TEST(MainWindowOutput, ProjectWithALoopbackDeviceSendsArtDmxAtItsInterval)
{
    QUdpSocket receiver;
    // Shared, as Art-Net receivers on one host bind: the program's own
    // receiver of controller replies binds the same port on every address.
    if (!receiver.bind(QHostAddress::LocalHost, 6454, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        GTEST_SKIP() << "port 6454 on loopback is taken (no network namespace here)";

    ensureTopLevel();
    QTemporaryDir dir;
    MainWindow::Options options = quietOptions();
    options.recoveryFolder = dir.path();
    MainWindow window(options);
    silence(window);
    window.openInitialProject(QString()); // the default layout

    // The project: what the program writes, with a device section naming
    // only the loopback controller and a 50 ms frame interval.
    const QString path = writeLoopbackProject(window, dir.path(), 50);
    ASSERT_FALSE(path.isEmpty());

    QStringList notices;
    ASSERT_TRUE(window.loadProject(path, &notices));
    EXPECT_TRUE(notices.isEmpty()) << notices.join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(outputDeviceRoot()->deviceCount(), 1);
    // A stack without layers waits for one: give the default stack a layer.
    ASSERT_NE(g_effectsform(), nullptr);
    ASSERT_TRUE(g_effectsform()->defaultRender()->AddRender(new engine_test::FakeEffect(3, 0xFF2040FFu)));
    // Collect ArtDmx of universe 1 (port address 0) for a while.
    QVector<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2500 && arrivals.size() < 30) {
        QTest::qWait(5);
        while (receiver.hasPendingDatagrams()) {
            QByteArray datagram(int(receiver.pendingDatagramSize()), '\0');
            receiver.readDatagram(datagram.data(), datagram.size());
            if (datagram.size() >= 18 && datagram.startsWith(QByteArray("Art-Net\0", 8))
                && quint8(datagram[8]) == 0x00 && quint8(datagram[9]) == 0x50 && quint8(datagram[14]) == 0 && quint8(datagram[15]) == 0)
                arrivals << clock.elapsed();
        }
    }
    ASSERT_GE(arrivals.size(), 10) << "ArtDmx frames seen: " << arrivals.size();
    QVector<qint64> gaps;
    for (int i = 1; i < arrivals.size(); ++i)
        gaps << arrivals[i] - arrivals[i - 1];
    std::sort(gaps.begin(), gaps.end());
    const qint64 median = gaps[gaps.size() / 2];
    // The interval is kept: not faster than asked, and not far slower.
    EXPECT_GE(median, 45);
    EXPECT_LE(median, 90);
    // Closing sends one dark frame to every controller after the last one.
    while (receiver.hasPendingDatagrams())
        receiver.receiveDatagram();
    window.close();
    // Everything is on its way once close returns; the last ArtDmx counts.
    QByteArray last;
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 300) {
        QTest::qWait(10);
        while (receiver.hasPendingDatagrams()) {
            const QByteArray datagram = receiver.receiveDatagram().data();
            if (datagram.size() >= 18 && quint8(datagram[9]) == 0x50 && quint8(datagram[14]) == 0)
                last = datagram;
        }
    }
    ASSERT_FALSE(last.isEmpty()) << "no final frame";
    EXPECT_EQ(last.mid(18), QByteArray(last.size() - 18, '\0'));
    effectsAppClosing() = false;
}

namespace {

// Whether an ArtDmx datagram of universe 1 arrives within ms whose data
// holds the colour's red, green and blue bytes in a row.
bool colourOnTheWire(QUdpSocket& receiver, quint32 colour, int ms)
{
    const QByteArray rgb = QByteArray(1, char((colour >> 16) & 0xFF)) + char((colour >> 8) & 0xFF) + char(colour & 0xFF);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QTest::qWait(5);
        while (receiver.hasPendingDatagrams()) {
            const QByteArray datagram = receiver.receiveDatagram().data();
            if (datagram.size() >= 18 && datagram.startsWith(QByteArray("Art-Net\0", 8)) && quint8(datagram[9]) == 0x50
                && quint8(datagram[14]) == 0 && datagram.mid(18).contains(rgb))
                return true;
        }
    }
    return false;
}

} // namespace

// A live stack emptied while it plays, whichever way, plays again when a
// layer is added: the new layer's colour reaches the wire. (Layers read into
// a playing stack, as opening a project does, are covered by the engine's
// own tests.)
TEST(MainWindowOutput, AnEmptiedStackSendsAgainOnceFilled)
{
    QUdpSocket receiver;
    if (!receiver.bind(QHostAddress::LocalHost, 6454, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        GTEST_SKIP() << "port 6454 on loopback is taken (no network namespace here)";
    engine_test::registerFakePlugins();
    ensureTopLevel();
    // A window of an earlier test, gone, leaves the program as at its close.
    effectsAppClosing() = false;
    QTemporaryDir dir;
    MainWindow::Options options = quietOptions();
    options.recoveryFolder = dir.path();
    MainWindow window(options);
    silence(window);
    window.openInitialProject(QString());
    const QString path = writeLoopbackProject(window, dir.path(), 40);
    ASSERT_FALSE(path.isEmpty());
    QStringList notices;
    ASSERT_TRUE(window.loadProject(path, &notices));
    Effectsform* panel = g_effectsform();
    ASSERT_NE(panel, nullptr);
    const quint32 firstColour = 0xFF3A5C7Eu;
    ASSERT_TRUE(panel->defaultRender()->AddRender(new engine_test::FakeEffect(3, firstColour)));
    ASSERT_TRUE(colourOnTheWire(receiver, firstColour, 3000)) << "the program does not send at all";

    auto closeEveryTab = [](MapRender* stack) {
        while (stack->count() > 0)
            emit stack->tabCloseRequested(stack->count() - 1);
    };
    // The live stack the case works on: the default one, or a queue cell's.
    auto liveDefault = [panel]() -> MapRender* {
        panel->restoreDefaultStack();
        return panel->defaultRender();
    };
    auto liveQueueCell = [panel]() -> MapRender* {
        CTabWidget* table = g_effectQueueTable();
        IQueueStack* cell = table ? table->model()->ensureStack(0, QStringLiteral("cell"), QPixmap()) : nullptr;
        if (!cell || !cell->mapRender())
            return nullptr;
        panel->setLiveStack(cell);
        return cell->mapRender();
    };
    struct Case
    {
        const char* what;
        std::function<MapRender*()> live;
        std::function<void(MapRender*)> empty;
        // Fills the stack with a layer of the colour; false when it could not.
        std::function<bool(MapRender*, quint32)> fill;
        quint32 colour;
    };
    auto addLayer = [](MapRender* stack, quint32 colour) {
        return stack->AddRender(new engine_test::FakeEffect(3, colour));
    };
    const std::vector<Case> cases = {
        {"default stack: last tab closed, an effect added", liveDefault, closeEveryTab, addLayer, 0xFF114477u},
        {"default stack: last tab closed, the map changed, an effect added", liveDefault,
         [&](MapRender* stack) {
             closeEveryTab(stack);
             MapLayout* layout = g_mapLayout();
             emit layout->MatrixSizeChanged(layout->LengthX, layout->WidthY, layout->HeightZ);
         },
         addLayer, 0xFF226688u},
        {"queue cell: last tab closed, an effect added", liveQueueCell, closeEveryTab, addLayer, 0xFF335599u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapRender* stack = c.live();
        ASSERT_NE(stack, nullptr);
        ASSERT_TRUE(addLayer(stack, 0xFF0F0F0Fu));
        ASSERT_TRUE(colourOnTheWire(receiver, 0xFF0F0F0Fu, 3000)) << "the stack does not play before it is emptied";
        c.empty(stack);
        ASSERT_EQ(stack->layerCount(), 0);
        ASSERT_TRUE(c.fill(stack, c.colour));
        EXPECT_TRUE(colourOnTheWire(receiver, c.colour, 3000)) << "nothing of the new layer reaches the wire";
        closeEveryTab(panel->defaultRender());
    }
    window.close();
    effectsAppClosing() = false;
}

namespace {

// The data of universe 1 in an ArtDmx (port address 0) or an E1.31 data
// packet; null for anything else.
QByteArray universeOneData(const QByteArray& d, bool sacn)
{
    if (!sacn) {
        if (d.size() < 18 || !d.startsWith(QByteArray("Art-Net\0", 8)) || quint8(d[9]) != 0x50 || d[14] != 0
            || d[15] != 0)
            return QByteArray();
        return d.mid(18, (quint8(d[16]) << 8) | quint8(d[17]));
    }
    if (d.size() < 126 || ((quint8(d[113]) << 8) | quint8(d[114])) != 1)
        return QByteArray();
    return d.mid(126, ((quint8(d[123]) << 8) | quint8(d[124])) - 1);
}

bool allZero(const QByteArray& data)
{
    return !data.isEmpty() && data.count('\0') == data.size();
}

} // namespace

// A show opened over the show that plays, another one or the same one
// again, hands the rig over as one step: on Art-Net and sACN the old show's
// frames are followed by the new show's with no frame of zeros between.
// At the close each stream gets exactly one frame after the show's last:
// the shut-down frame, and nothing starts the sender after it.
TEST(MainWindowOutput, AnOpenHandsOverWithoutADarkFrameAndTheCloseEndsEachStreamOnce)
{
    QUdpSocket artNet;
    if (!artNet.bind(QHostAddress::LocalHost, 6454, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        GTEST_SKIP() << "port 6454 on loopback is taken (no network namespace here)";
    QUdpSocket sacn;
    if (!sacn.bind(QHostAddress::LocalHost, 5568, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        GTEST_SKIP() << "port 5568 on loopback is taken (no network namespace here)";
    engine_test::registerFakePlugins();
    ensureTopLevel();
    effectsAppClosing() = false;
    QTemporaryDir dir;
    MainWindow::Options options = quietOptions();
    options.recoveryFolder = dir.path();
    MainWindow window(options);
    silence(window);
    window.openInitialProject(QString());
    // Two shows of one coloured layer in the effects panel.
    ASSERT_TRUE(g_effectsform()->defaultRender()->AddRender(new engine_test::FakeEffect(3, 0xFF3A5C7Eu)));
    const QString show = writeLoopbackProject(window, dir.path(), 25, true, QStringLiteral("show.LW"));
    const QString next = writeLoopbackProject(window, dir.path(), 25, true, QStringLiteral("next.LW"));
    ASSERT_FALSE(show.isEmpty());
    ASSERT_FALSE(next.isEmpty());
    QStringList notices;
    ASSERT_TRUE(window.loadProject(show, &notices));

    QList<QByteArray> got[2]; // Art-Net, sACN
    auto take = [&](int ms) {
        QElapsedTimer t;
        t.start();
        do {
            QTest::qWait(5);
            for (int k = 0; k < 2; ++k) {
                QUdpSocket& socket = k == 0 ? artNet : sacn;
                while (socket.hasPendingDatagrams()) {
                    const QByteArray data = universeOneData(socket.receiveDatagram().data(), k == 1);
                    if (!data.isNull())
                        got[k] << data;
                }
            }
        } while (t.elapsed() < ms);
    };
    // Both streams carry the show, three lit frames in a row.
    auto showing = [&] {
        QElapsedTimer t;
        t.start();
        auto lit = [&](const QList<QByteArray>& of) {
            return of.size() >= 3 && !allZero(of[of.size() - 1]) && !allZero(of[of.size() - 2])
                && !allZero(of[of.size() - 3]);
        };
        while (t.elapsed() < 5000 && !(lit(got[0]) && lit(got[1])))
            take(10);
        return lit(got[0]) && lit(got[1]);
    };
    ASSERT_TRUE(showing()) << "the show does not reach the wire";

    const struct
    {
        const char* name;
        QString path;
    } opens[] = {{"another show opened", next}, {"the same show opened again", show}, {"and again", show}};
    for (const auto& o : opens) {
        SCOPED_TRACE(o.name);
        got[0].clear();
        got[1].clear();
        notices.clear();
        ASSERT_TRUE(window.loadProject(o.path, &notices));
        ASSERT_TRUE(showing()) << "the opened show does not reach the wire";
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < got[k].size(); ++i)
                EXPECT_FALSE(allZero(got[k][i])) << (k == 0 ? "Art-Net" : "sACN") << " packet " << i << " of "
                                                 << got[k].size() << " is dark";
    }

    got[0].clear();
    got[1].clear();
    window.close();
    take(400);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "Art-Net" : "sACN");
        ASSERT_FALSE(got[k].isEmpty());
        int lastLit = -1;
        for (int i = 0; i < got[k].size(); ++i)
            if (!allZero(got[k][i]))
                lastLit = i;
        EXPECT_EQ(got[k].size() - 1 - lastLit, 1) << "frames after the show's last";
        EXPECT_TRUE(allZero(got[k].last()));
    }
    effectsAppClosing() = false;
}
