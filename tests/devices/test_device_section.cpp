// The device section of the project file: a golden section read and written
// back byte for byte, what loading does to the outputs, and a table of
// hostile values that are clamped, kept disabled or skipped with a log line.

#include "DeviceManager.h"
#include "DeviceSection.h"
#include "ReadCuts.h"
#include "ReadableFile.h"
#include "OutputFlags.h"
#include "OutputRouting.h"
#include "ReplyDispatcher.h"
#include "SacnPackets.h"
#include "TestEnv.h"
#include "UdpSendThread.h"

#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

using namespace device_test;

namespace {

// A project as the program writes it, with a device section of two
// controllers (one an output), two sACN outputs, two run modes and 20 ms.
const char kGolden[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Project>
    <Device_Property>
        <ArtNet>
            <Device name="PX-4 &quot;Stage&quot; &amp; 灯" count="1" space="1" ip="192.168.1.50" mac="0A:1B:2C:3D:4E:5F" enabled="1"/>
            <Device name="PX-4 &quot;Stage&quot; &amp; 灯" count="1" space="2" ip="192.168.1.50" mac="0A:1B:2C:3D:4E:5F" enabled="0"/>
            <Device name="LC-8" count="4" space="3,4,5,6" ip="10.0.0.7" mac="00:11:22:33:44:55" enabled="1"/>
        </ArtNet>
        <sACN>
            <Device name="sACN 0001" localIp="192.168.1.10" universe="7" mode="0" destination="" priority="100" enabled="1"/>
            <Device name="sACN 0002" localIp="" universe="1024" mode="1" destination="10.0.0.9" priority="200" enabled="0"/>
        </sACN>
        <RunModes>
            <Controller ip="10.0.0.7" mode="1"/>
            <Controller ip="192.168.1.50" mode="0"/>
        </RunModes>
        <FrameInterval>20</FrameInterval>
    </Device_Property>
</Project>
)";

QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = testing_env::tempRoot() + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

QByteArray projectWithSection(const QByteArray& section)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Project><Effects/>") + section
        + QByteArray("<After/></Project>\n");
}

// Outputs of the test, never the process-wide ones.
struct Outputs
{
    OutputDeviceRoot root;
    OutputRouting routing;
    SacnOutputConfig sacn;
    DeviceOutputContext context()
    {
        DeviceOutputContext c;
        c.root = &root;
        c.routing = &routing;
        c.sacn = &sacn;
        return c;
    }
};

std::unique_ptr<DeviceManager> managerOver(Outputs& outputs)
{
    DeviceManager::Environment env;
    env.processWide = false;
    env.outputs = outputs.context();
    return std::make_unique<DeviceManager>(env);
}

QByteArray writeProject(DeviceManager* manager, const DeviceOutputContext& context)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Project"));
    writeDeviceProperty(&w, manager, context);
    w.writeEndElement();
    w.writeEndDocument();
    return buffer.data();
}

// Keeps the process-wide values the section touches and puts them back.
struct GlobalsScope
{
    GlobalsScope()
        : interval(g_frameIntervalMs.load())
        , modes(controllerRunModes())
    {
    }
    ~GlobalsScope()
    {
        g_frameIntervalMs = interval;
        controllerRunModes() = modes;
    }
    int interval;
    QHash<QString, int> modes;
};

} // namespace

TEST(DeviceSection, GoldenSectionRoundTripsByteForByte)
{
    GlobalsScope globals;
    Outputs outputs;
    auto manager = managerOver(outputs);
    const QString path = writeFile(QStringLiteral("golden.LW"), QByteArray(kGolden));

    QStringList hints;
    ASSERT_TRUE(readDeviceProperty(path, manager.get(), outputs.context(), &hints));
    EXPECT_TRUE(hints.isEmpty()) << hints.join('\n').toStdString();

    const QByteArray written = writeProject(manager.get(), outputs.context());
    EXPECT_EQ(written.toStdString(), std::string(kGolden));
}

TEST(DeviceSection, LoadingMakesEnabledRowsOutputsAndSetsInterval)
{
    GlobalsScope globals;
    Outputs outputs;
    auto manager = managerOver(outputs);
    g_frameIntervalMs = 33;
    ASSERT_TRUE(readDeviceProperty(writeFile(QStringLiteral("load.LW"), QByteArray(kGolden)), manager.get(),
        outputs.context(), nullptr));

    EXPECT_EQ(manager->deviceRowCount(), 3);
    const QList<ArtNetDevice> out = outputs.root.devicesSnapshot();
    ASSERT_EQ(out.size(), 2) << "only rows written enabled become outputs";
    EXPECT_EQ(out[0].universes, QStringLiteral("1"));
    EXPECT_EQ(out[1].ip, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(outputs.routing.snapshot().universes, (QList<int>{1, 3, 4, 5, 6}));
    EXPECT_FALSE(manager->artNetItemModel()->index(1, 0).data(DeviceEnabledRole).toBool());
    EXPECT_EQ(outputs.sacn.deviceCount(), 2);
    EXPECT_EQ(manager->sacnItemModel()->rowCount(), 2);
    EXPECT_EQ(g_frameIntervalMs.load(), 20);
    EXPECT_EQ(manager->frameIntervalSpinBox()->value(), 20) << "the window shows the interval in force";
    EXPECT_EQ(controllerRunModes().value(QStringLiteral("10.0.0.7"), -1), 1);
    EXPECT_FALSE(outputs.root.pauseFlag().load()) << "the reader clears the flag it set";
}

TEST(DeviceSection, WithoutManagerArtNetIsEmptyAndReadingItEmptiesTheList)
{
    GlobalsScope globals;
    Outputs outputs;
    const QByteArray written = writeProject(nullptr, outputs.context());
    EXPECT_TRUE(written.contains("<ArtNet/>")) << written.toStdString();

    auto manager = managerOver(outputs);
    ASSERT_TRUE(readDeviceProperty(writeFile(QStringLiteral("full.LW"), QByteArray(kGolden)), manager.get(),
        outputs.context(), nullptr));
    ASSERT_EQ(manager->deviceRowCount(), 3);
    ASSERT_TRUE(readDeviceProperty(writeFile(QStringLiteral("empty.LW"), written), manager.get(),
        outputs.context(), nullptr));
    EXPECT_EQ(manager->deviceRowCount(), 0);
    EXPECT_EQ(outputs.root.deviceCount(), 0);
}

TEST(DeviceSection, FileWithoutSectionOrUnreadableChangesNothing)
{
    GlobalsScope globals;
    Outputs outputs;
    auto manager = managerOver(outputs);
    ASSERT_TRUE(readDeviceProperty(writeFile(QStringLiteral("keep.LW"), QByteArray(kGolden)), manager.get(),
        outputs.context(), nullptr));
    outputs.root.pauseFlag() = true;

    EXPECT_FALSE(readDeviceProperty(writeFile(QStringLiteral("none.LW"), projectWithSection("")), manager.get(),
        outputs.context(), nullptr));
    EXPECT_FALSE(readDeviceProperty(testing_env::tempRoot() + QStringLiteral("/missing.LW"), manager.get(),
        outputs.context(), nullptr));
    EXPECT_EQ(manager->deviceRowCount(), 3);
    EXPECT_EQ(outputs.root.deviceCount(), 2);
    EXPECT_EQ(outputs.sacn.deviceCount(), 2);
    EXPECT_TRUE(outputs.root.pauseFlag().load()) << "the flag is not touched";
}

// A name in the project longer than the XML reader takes would end the
// read before the device section; the reader gets it cut to an element it
// passes over (the project's read tells the cut), and the devices are read.
TEST(DeviceSection, ANameTooLongForTheXmlReaderCostsTheSectionNothing)
{
    GlobalsScope globals;
    Outputs outputs;
    auto manager = managerOver(outputs);
    const QByteArray project = QByteArray(kGolden).replace(
        "<Project>", "<Project><" + QByteArray(5000, 'n') + " " + QByteArray(5000, 'a') + "=\"1\"/>");
    QStringList hints;
    ASSERT_TRUE(readDeviceProperty(writeFile(QStringLiteral("long-name.LW"), project), manager.get(),
        outputs.context(), &hints));
    EXPECT_EQ(manager->deviceRowCount(), 3);
    EXPECT_EQ(outputs.sacn.deviceCount(), 2);
}

TEST(DeviceSection, PauseSetByAnotherEditStaysAndSenderIsRestarted)
{
    GlobalsScope globals;
    Outputs outputs;
    UdpSendThread::Dependencies deps;
    deps.deviceRoot = &outputs.root;
    deps.routing = &outputs.routing;
    deps.sacn = &outputs.sacn;
    deps.layout = [] { return nullptr; };
    UdpSendThread sender(deps);
    DeviceOutputContext context = outputs.context();
    context.sender = &sender;
    auto manager = managerOver(outputs);

    outputs.root.pauseFlag() = true;
    sender.stopSendThread();
    ASSERT_TRUE(sender.stopMode());
    ASSERT_TRUE(readDeviceProperty(
        writeFile(QStringLiteral("paused.LW"), QByteArray(kGolden)), manager.get(), context, nullptr));
    EXPECT_TRUE(outputs.root.pauseFlag().load());
    EXPECT_FALSE(sender.stopMode()) << "the sender runs again after the read";
    sender.stopSendThread();
}

TEST(DeviceSection, LaterRunModeOfTheSameAddressWins)
{
    GlobalsScope globals;
    Outputs outputs;
    const QByteArray section = "<Device_Property><RunModes><Controller ip=\" 10.1.1.1 \" mode=\"2\"/>"
                               "<Controller ip=\"10.1.1.1\" mode=\"3\"/></RunModes></Device_Property>";
    ASSERT_TRUE(readDeviceProperty(
        writeFile(QStringLiteral("modes.LW"), projectWithSection(section)), nullptr, outputs.context(), nullptr));
    EXPECT_EQ(controllerRunModes().value(QStringLiteral("10.1.1.1"), -1), 3);
}

TEST(DeviceSection, MalformedXmlKeepsWhatWasReadAndSays)
{
    GlobalsScope globals;
    Outputs outputs;
    const QByteArray broken = "<?xml version=\"1.0\"?><Project><Device_Property><sACN>"
                              "<Device name=\"a\" universe=\"3\" enabled=\"1\"/>"
                              "<Device name=\"b\" universe=\"4\" enabled=\"1\"><oops></sACN></Project>";
    QStringList hints;
    LogLines log;
    ASSERT_TRUE(readDeviceProperty(writeFile(QStringLiteral("broken.LW"), broken), nullptr, outputs.context(), &hints));
    ASSERT_GE(outputs.sacn.deviceCount(), 1);
    EXPECT_EQ(outputs.sacn.devicesSnapshot().first().universe, 3);
    EXPECT_FALSE(hints.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[devices]")));
}

TEST(DeviceSection, TextsXmlCannotCarryAreReplacedSoTheProjectStaysReadable)
{
    GlobalsScope globals;
    Outputs outputs;
    auto manager = managerOver(outputs);
    ArtNetDevice holder;
    ArtNetDevice d;
    d.name = QStringLiteral("PX\x01" "4");
    d.count = QStringLiteral("1");
    d.universes = QStringLiteral("1");
    d.ip = QStringLiteral("192.168.1.60");
    holder.devices.append(d);
    manager->replaceArtNetRows(holder);

    const QByteArray written = writeProject(manager.get(), outputs.context());
    QXmlStreamReader check(written);
    while (!check.atEnd())
        check.readNext();
    EXPECT_FALSE(check.hasError()) << check.errorString().toStdString();

    ASSERT_TRUE(readDeviceProperty(writeFile(QStringLiteral("ctl.LW"), written), manager.get(), outputs.context(), nullptr));
    EXPECT_EQ(manager->artNetItemModel()->index(0, 0).data().toString(), QStringLiteral("PX\uFFFD" "4"));
}

// ---------------------------------------------------------------------------
// Hostile values

namespace {

DeviceSectionData readSection(const QByteArray& inner, QStringList* hints)
{
    QXmlStreamReader r(QByteArray("<Device_Property>") + inner + QByteArray("</Device_Property>"));
    r.readNextStartElement();
    DeviceSectionData d;
    readDeviceSection(r, &d, hints);
    return d;
}

} // namespace

TEST(DeviceSectionHostile, FrameIntervalIsBoundedOrKept)
{
    struct Case
    {
        const char* text;
        int expected; // 0: the current interval stays
        bool hinted;
    };
    const Case cases[] = {
        {"20", 20, false},
        {"1000", 1000, false},
        {"1001", 1000, true},
        {"2147483647", 1000, true},
        {"99999999999999", 0, false},
        {"0", 0, false},
        {"-5", 0, false},
        {"fast", 0, false},
        {"", 0, false},
    };
    for (const Case& c : cases) {
        QStringList hints;
        LogLines log;
        const DeviceSectionData d = readSection(QByteArray("<FrameInterval>") + c.text + "</FrameInterval>", &hints);
        EXPECT_EQ(d.frameIntervalMs, c.expected) << c.text;
        EXPECT_EQ(!hints.isEmpty(), c.hinted) << c.text;
        if (c.expected != 20 && c.expected != 1000) {
            EXPECT_TRUE(log.contains(QStringLiteral("[devices]"))) << c.text << ": a kept interval is logged";
        }
    }
}

TEST(DeviceSectionHostile, SacnValuesAreClampedOrTheDeviceKeptDisabled)
{
    struct Case
    {
        const char* attributes;
        int universe;
        bool enabled;
        int priority;
        const char* localIp;
        bool hinted;
    };
    const Case cases[] = {
        {R"(universe="7" mode="0" priority="100" enabled="1")", 7, true, 100, "", false},
        {R"(universe="1024" priority="100" enabled="1")", 1024, true, 100, "", false},
        {R"(universe="1025" priority="100" enabled="1")", 1025, false, 100, "", true},
        {R"(universe="63999" priority="100" enabled="1")", 63999, false, 100, "", true},
        {R"(universe="0" priority="100" enabled="1")", 0, false, 100, "", true},
        {R"(universe="x" priority="100" enabled="1")", 0, false, 100, "", true},
        {R"(universe="2000" priority="100" enabled="0")", 2000, false, 100, "", false},
        {R"(universe="5" priority="999" enabled="1")", 5, true, 200, "", true},
        {R"(universe="5" priority="-3" enabled="1")", 5, true, 0, "", true},
        {R"(universe="5" mode="1" destination="not.an.ip" priority="1" enabled="1")", 5, false, 1, "", true},
        {R"(universe="5" mode="1" destination="::1" priority="1" enabled="1")", 5, false, 1, "", true},
        {R"(universe="5" mode="1" destination="10.0.0.2" priority="1" enabled="1")", 5, true, 1, "", false},
        {R"(universe="5" localIp="300.1.2.3" priority="1" enabled="1")", 5, true, 1, "", true},
        {R"(universe="5" localIp="10.0.0.1" priority="1" enabled="1")", 5, true, 1, "10.0.0.1", false},
    };
    for (const Case& c : cases) {
        QStringList hints;
        LogLines log;
        const DeviceSectionData d =
            readSection(QByteArray("<sACN><Device name=\"s\" ") + c.attributes + "/></sACN>", &hints);
        ASSERT_EQ(d.sacn.size(), 1) << c.attributes << ": the device is kept";
        EXPECT_EQ(d.sacn[0].universe, c.universe) << c.attributes;
        EXPECT_EQ(d.sacn[0].enabled, c.enabled) << c.attributes;
        EXPECT_EQ(d.sacn[0].priority, c.priority) << c.attributes;
        EXPECT_EQ(d.sacn[0].localIp, QString(c.localIp)) << c.attributes;
        EXPECT_EQ(!hints.isEmpty(), c.hinted) << c.attributes;
        if (c.hinted) {
            EXPECT_TRUE(log.contains(QStringLiteral("[devices]"))) << c.attributes;
        }
    }
}

TEST(DeviceSectionHostile, ArtNetRowsAreSkippedKeptDisabledOrCorrected)
{
    struct Case
    {
        const char* attributes;
        bool kept;
        bool enabled;
        const char* count;
    };
    const Case cases[] = {
        {R"(name="A" count="1" space="1" ip="10.0.0.1" enabled="1")", true, true, "1"},
        {R"(name="A" count="1" space="1024" ip="10.0.0.1" enabled="1")", true, true, "1"},
        {R"(name="" count="1" space="1" ip="10.0.0.1" enabled="1")", false, false, ""},
        {R"(name="A" count="1" space="1" ip="" enabled="1")", false, false, ""},
        {R"(name="A" count="1" space="1" ip="10.0.0.300" enabled="1")", false, false, ""},
        {R"(name="A" count="1" space="1" ip="fe80::1" enabled="1")", false, false, ""},
        {R"(name="A" count="2" space="1,1025" ip="10.0.0.1" enabled="1")", true, false, "2"},
        {R"(name="A" count="1" space="0" ip="10.0.0.1" enabled="1")", true, false, "1"},
        {R"(name="A" count="1" space="one" ip="10.0.0.1" enabled="1")", true, false, "1"},
        {R"(name="A" count="99999" space="1" ip="10.0.0.1" enabled="1")", true, true, "1024"},
        {R"(name="A" count="0" space="1" ip="10.0.0.1" enabled="1")", true, true, "1"},
        {R"(name="A" count="many" space="1,2,3" ip="10.0.0.1" enabled="1")", true, true, "3"},
    };
    for (const Case& c : cases) {
        QStringList hints;
        LogLines log;
        const DeviceSectionData d =
            readSection(QByteArray("<ArtNet><Device ") + c.attributes + "/></ArtNet>", &hints);
        ASSERT_EQ(d.artNet.size(), c.kept ? 1 : 0) << c.attributes;
        if (!c.kept) {
            EXPECT_TRUE(log.contains(QStringLiteral("skipped"))) << c.attributes;
            continue;
        }
        EXPECT_EQ(d.artNet[0].enabled, c.enabled) << c.attributes;
        EXPECT_EQ(d.artNet[0].count, QString(c.count)) << c.attributes;
    }
}

TEST(DeviceSectionHostile, RunModesOfNoAddressOrUnknownModeAreSkipped)
{
    QStringList hints;
    const DeviceSectionData d = readSection("<RunModes>"
                                            "<Controller ip=\"10.0.0.1\" mode=\"1\"/>"
                                            "<Controller ip=\"bogus\" mode=\"1\"/>"
                                            "<Controller ip=\"10.0.0.2\" mode=\"7\"/>"
                                            "<Controller ip=\"10.0.0.3\" mode=\"x\"/>"
                                            "<Controller ip=\"\" mode=\"1\"/>"
                                            "</RunModes>",
        &hints);
    ASSERT_EQ(d.runModes.size(), 1);
    EXPECT_EQ(d.runModes[0].first, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(hints.size(), 3);
}

TEST(DeviceSectionHostile, CountsOfRecordsAreCapped)
{
    QByteArray many = "<sACN>";
    for (int i = 0; i < device_section::kMaxSacnDevices + 3; ++i)
        many += "<Device universe=\"1\"/>";
    many += "</sACN><ArtNet>";
    for (int i = 0; i < device_section::kMaxArtNetRows + 2; ++i)
        many += "<Device name=\"A\" space=\"1\" ip=\"10.0.0.1\"/>";
    many += "</ArtNet><FrameInterval>25</FrameInterval>";
    QStringList hints;
    const DeviceSectionData d = readSection(many, &hints);
    EXPECT_EQ(d.sacn.size(), device_section::kMaxSacnDevices);
    EXPECT_EQ(d.artNet.size(), device_section::kMaxArtNetRows);
    EXPECT_EQ(d.frameIntervalMs, 25) << "elements after the capped ones are still read";
    EXPECT_EQ(hints.size(), 2) << "one hint per capped list";
}

// Elements the reader does not know are passed over alone wherever they
// stand, the devices after them read; names past what a name keeps are
// cut. Each kind is told once however often it comes, and counts as a cut
// (the project then asks before it is saved over); names at the bound read
// whole and say nothing.
TEST(DeviceSectionHostile, UnknownElementsAndLongNamesAreToldOncePerKind)
{
    LanguageScope scope(2);
    const QByteArray atBound(lumensdk::kMaxDisplayTextChars, 'n');
    const QByteArray past = atBound + "n";
    const QByteArray unknown = QByteArray("<Future/>").repeated(500);
    struct Case
    {
        const char* name;
        QByteArray inner;
        int artNet, sacn;
        QStringList told;
    };
    const Case cases[] = {
        {"names at the bound",
         "<ArtNet><Device name=\"" + atBound + "\" space=\"1\" ip=\"10.0.0.1\"/></ArtNet><sACN><Device name=\"" + atBound
             + "\" universe=\"1\"/></sACN>",
         1, 1, {}},
        {"names one past",
         "<ArtNet><Device name=\"" + past + "\" space=\"1\" ip=\"10.0.0.1\"/></ArtNet><sACN><Device name=\"" + past
             + "\" universe=\"1\"/></sACN>",
         1, 1, {"2 device names were longer than 4096 characters"}},
        {"unknown elements everywhere",
         unknown + "<ArtNet>" + unknown + "<Device name=\"a\" space=\"1\" ip=\"10.0.0.1\"/>" + unknown
             + "</ArtNet><sACN>" + unknown + "<Device name=\"s\" universe=\"1\"/></sACN><RunModes>" + unknown
             + "</RunModes>",
         1, 1, {"2500 unknown elements in the device section (the first: \"Future\")"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList hints;
        const quint64 cuts = lumensdk::readCutCount();
        const DeviceSectionData d = readSection(c.inner, &hints);
        EXPECT_EQ(d.artNet.size(), c.artNet);
        EXPECT_EQ(d.sacn.size(), c.sacn);
        ASSERT_EQ(hints.size(), c.told.size()) << hints.join('\n').left(300).toStdString();
        for (int i = 0; i < c.told.size(); ++i)
            EXPECT_TRUE(hints.at(i).contains(c.told.at(i))) << hints.at(i).left(300).toStdString();
        EXPECT_EQ(lumensdk::readCutCount() != cuts, !c.told.isEmpty());
        for (const ArtNetDeviceRow& row : d.artNet)
            EXPECT_LE(row.name.size(), lumensdk::kMaxDisplayTextChars);
    }
}

TEST(DeviceSectionHostile, HintsFollowTheLanguage)
{
    for (int language : {1, 2}) {
        LanguageScope scope(language);
        QStringList hints;
        readSection("<FrameInterval>5000</FrameInterval>", &hints);
        ASSERT_EQ(hints.size(), 1);
        if (language == 1)
            EXPECT_TRUE(hints[0].contains(QStringLiteral("1000 毫秒"))) << hints[0].toStdString();
        else
            EXPECT_TRUE(hints[0].contains(QStringLiteral("1000 ms"))) << hints[0].toStdString();
    }
}

// Every hint of the device section is wholly in the interface's language:
// no Chinese in the English interface, and no English sentence after a
// Chinese summary in the Chinese one (the names the file holds aside).
TEST(DeviceSectionHostile, EveryHintIsWhollyInTheInterfaceLanguage)
{
    const QByteArray past(lumensdk::kMaxDisplayTextChars + 1, 'x');
    const struct
    {
        const char* what;
        QByteArray inner;
    } cases[] = {
        {"names cut", "<ArtNet><Device name=\"" + past + "\" space=\"1\" ip=\"10.0.0.1\"/></ArtNet><sACN><Device name=\""
                          + past + "\" universe=\"1\"/></sACN>"},
        {"Art-Net without an address", "<ArtNet><Device name=\"a\" space=\"1\" ip=\"nope\"/></ArtNet>"},
        {"Art-Net universes out of range", "<ArtNet><Device name=\"a\" space=\"2000\" ip=\"10.0.0.1\" enabled=\"1\"/></ArtNet>"},
        {"Art-Net port count", "<ArtNet><Device name=\"a\" count=\"0\" space=\"1\" ip=\"10.0.0.1\"/></ArtNet>"},
        {"sACN universe out of range", "<sACN><Device name=\"s\" universe=\"2000\" enabled=\"1\"/></sACN>"},
        {"sACN unicast destination", "<sACN><Device name=\"s\" universe=\"1\" mode=\"1\" destination=\"x\" enabled=\"1\"/></sACN>"},
        {"sACN local address", "<sACN><Device name=\"s\" universe=\"1\" localIp=\"x\"/></sACN>"},
        {"sACN priority", "<sACN><Device name=\"s\" universe=\"1\" priority=\"900\"/></sACN>"},
        {"run mode", "<RunModes><Controller ip=\"10.0.0.1\" mode=\"9\"/></RunModes>"},
        {"unknown element", "<Future/>"},
        {"damaged", "<ArtNet><Device name=\"a\" space=\"1\" ip=\"10.0.0.1\"></ArtNet>"},
    };
    const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}\\x{3000}-\\x{303f}\\x{ff00}-\\x{ffef}]"));
    const QRegularExpression englishWords(
        QStringLiteral("\\b(device|devices|names|were|was|skipped|cut|kept|enabled|clamped|replaced|malformed|"
                       "damaged|priority|universes?|address|chooses|skipped|longer|characters)\\b"));
    for (const auto& c : cases) {
        for (int language : {1, 2}) {
            SCOPED_TRACE(std::string(c.what) + (language == 1 ? " zh" : " en"));
            LanguageScope scope(language);
            QStringList hints;
            readSection(c.inner, &hints);
            ASSERT_FALSE(hints.isEmpty());
            for (const QString& hint : hints) {
                QString text = hint;
                text.remove(past); // the file's own names are what they are
                if (language == 1) {
                    EXPECT_TRUE(text.contains(han)) << text.left(300).toStdString();
                    EXPECT_FALSE(text.contains(englishWords)) << text.left(300).toStdString();
                } else {
                    EXPECT_FALSE(text.contains(han)) << text.left(300).toStdString();
                }
            }
        }
    }
}
