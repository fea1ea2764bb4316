// Every file reader of the program that has no sweep of its own beside its
// other tests, over the hostile cases: a file cut short, counts far past
// what it holds, NaN and infinite numbers, a FIFO, an empty file and the
// wrong kind of file. Each must end within seconds, in bounded memory, and
// a refused file must leave what was open as it was.

#include "AiEffectLibrary.h"
#include "AudioDecoders.h"
#include "ColorTableFile.h"
#include "DataRoot.h"
#include "DeviceSection.h"
#include "EffectFamilyTestSupport.h"
#include "FixtureGroup.h"
#include "FixtureLibrary.h"
#include "HostileInput.h"
#include "ImageEffect.h"
#include "LayoutReadCuts.h"
#include "MapLayout.h"
#include "Music.h"
#include "MusicWindowFactory.h"
#include "ModelMeshReader.h"
#include "ReadableFile.h"
#include "RenderOutput.h"
#include "ScheduleModel.h"
#include "ShaderLibrary.h"
#include "TestEnv.h"
#include "TopLevel.h"
#include "UpdateSettings.h"
#include "VideoList.h"
#include "Xml.h"
#include "XmlData.h"
#include "XmlTokenBounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using hostile_input::SweepCases;
using hostile_input::SweepRow;

namespace {

QByteArray sample(const char* relative)
{
    QFile file(QStringLiteral(SOURCE_DIR "/") + QLatin1String(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void expectBounded(const QVector<SweepRow>& rows)
{
    ASSERT_FALSE(rows.isEmpty());
    for (const SweepRow& row : rows) {
        SCOPED_TRACE((row.reader + QStringLiteral(": ") + row.kase).toStdString());
        EXPECT_LT(row.ms, 5000);
        EXPECT_LT(row.peakMb, 1024);
        EXPECT_FALSE(row.blocked) << row.outcome.toStdString();
        EXPECT_FALSE(row.outcome.contains(QStringLiteral("CHANGED"))) << row.outcome.toStdString();
    }
}

class HostileReaders : public ::testing::Test
{
protected:
    QString folder() const { return m_dir.path(); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(HostileReaders, LayoutSectionPatchFilesAndGroupControl)
{
    MapLayout layout;
    layout.readerSettleMs = 0;
    ASSERT_TRUE(layout.ResizeMatrix(10, 10, 2));
    // The fuzz corpus's first byte picks the reader; the file follows it.
    const QByteArray layoutFile = sample("tests/fuzz/corpus/fuzz_layout_readers/layout.LW").mid(1);
    const QByteArray patchFile = sample("tests/fuzz/corpus/fuzz_layout_readers/patch.mpx").mid(1);
    ASSERT_FALSE(layoutFile.isEmpty());
    ASSERT_FALSE(patchFile.isEmpty());

    // What was open before each case; a refusal must leave it.
    const auto outcomeOf = [&layout](bool ok, int fixturesBefore, const QString& why) {
        if (ok)
            return QStringLiteral("read (%1 fixtures)").arg(layout.fixtureCount());
        if (layout.fixtureCount() != fixturesBefore)
            return QStringLiteral("LAYOUT CHANGED");
        return QStringLiteral("refused%1").arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    };
    const auto reset = [&layout, &layoutFile, this] {
        const QString start = QDir(folder()).filePath(QStringLiteral("start.LW"));
        hostile_input::writeBytes(start, layoutFile);
        layout.ReadLayoutFile(start);
    };

    SweepCases layoutCases;
    layoutCases.truncated = layoutFile.left(layoutFile.size() / 2);
    // 20,000 items whose numbers are as large as an int holds, in a small matrix.
    layoutCases.hugeCounts = "<?xml version=\"1.0\"?><Effect><Layout_Property LengthX=\"10\" WidthY=\"10\" HeightZ=\"1\">";
    for (int i = 0; i < 20000; ++i)
        layoutCases.hugeCounts += "<Item RGB=\"RGB\" ID=\"2147483647\" RX=\"2147483647\" RY=\"" + QByteArray::number(i)
            + "\" AZ=\"1\" DS=\"2147483647\" DC=\"2147483647\" RT=\"2\" GT=\"2147483647\"/>";
    layoutCases.hugeCounts += "</Layout_Property></Effect>";
    layoutCases.nanInf = QByteArray(layoutFile)
                             .replace("RX=\"1\"", "RX=\"nan\"")
                             .replace("RY=\"1\"", "RY=\"inf\"")
                             .replace("DC=\"4\"", "DC=\"-inf\"")
                             .replace("BackgroundOpacity=\"0.5\"", "BackgroundOpacity=\"nan\"");
    expectBounded(hostile_input::sweepReader(QStringLiteral("layout section"), folder(), QStringLiteral("s.LW"),
        layoutCases, [&](const QString& path) {
            reset();
            const int before = layout.fixtureCount();
            const bool ok = layout.ReadLayoutFile(path);
            return outcomeOf(ok, before, QString());
        }));

    SweepCases patchCases;
    patchCases.truncated = patchFile.left(patchFile.size() / 2);
    patchCases.hugeCounts = "<?xml version=\"1.0\"?><madrix_patch version=\"0x05000000\"><patch version=\"0x03000000\">"
                            "<virtual_matrix_preferences><matrix_size x=\"10\" y=\"10\" z=\"1\"/>"
                            "<color_channel_count value=\"3\"/></virtual_matrix_preferences><fixture_list>";
    for (int i = 0; i < 20000; ++i)
        patchCases.hugeCounts += "<fixture><fixture_specification><fixture_name value=\"L\"/>"
                                 "<dmx_channel_count value=\"2147483647\"/></fixture_specification><fixture_settings>"
                                 "<fixture_id value=\"2147483647\"/></fixture_settings></fixture>";
    patchCases.hugeCounts += "</fixture_list></patch></madrix_patch>";
    patchCases.nanInf = QByteArray(patchFile).replace("x=\"10\"", "x=\"nan\"").replace("value=\"3\"", "value=\"inf\"");
    expectBounded(hostile_input::sweepReader(QStringLiteral("patch file (.mpx)"), folder(), QStringLiteral("s.mpx"),
        patchCases, [&](const QString& path) {
            reset();
            const int before = layout.fixtureCount();
            const bool ok = layout.readMpxFile(path);
            return outcomeOf(ok, before, QString());
        }));

    const QByteArray groups = sample("tests/fuzz/corpus/fuzz_group_control/groups.gctl.json");
    SweepCases groupCases;
    groupCases.truncated = groups.left(groups.size() / 2);
    groupCases.hugeCounts = "{\"version\":1,\"selectedSlot\":2147483647,\"liveLevels\":[";
    for (int i = 0; i < 100000; ++i)
        groupCases.hugeCounts += QByteArray(i ? "," : "") + "{\"groupId\":" + QByteArray::number(i) + ",\"brightness\":255}";
    groupCases.hugeCounts += "],\"presets\":[]}";
    groupCases.nanInf = "{\"version\":1,\"selectedSlot\":1e308,\"liveLevels\":[{\"groupId\":1e999,\"brightness\":-1e308}],"
                        "\"presets\":[{\"slot\":1e308,\"name\":\"A\",\"transitionMs\":1e308,\"levels\":[]}]}";
    expectBounded(hostile_input::sweepReader(QStringLiteral("group control (.gctl.json)"), folder(),
        QStringLiteral("s.gctl.json"), groupCases, [&](const QString& path) {
            reset();
            QString error;
            QStringList notices;
            const bool ok = layout.importGroupControl(path, &error, false, &notices);
            return ok ? QStringLiteral("read") : QStringLiteral("refused: ") + error;
        }));
}

// Display texts of megabytes (a fixture's name, a group's, a device's) are
// cut when read: a label of millions of characters freezes what lays it out.
TEST_F(HostileReaders, HugeDisplayTextsAreCut)
{
    const QByteArray huge(8 << 20, 'N');
    MapLayout layout;
    layout.readerSettleMs = 0;
    const QString file = QDir(folder()).filePath(QStringLiteral("names.LW"));
    ASSERT_TRUE(hostile_input::writeBytes(file,
        "<?xml version=\"1.0\"?><Effect><Layout_Property LengthX=\"10\" WidthY=\"10\" HeightZ=\"1\">"
        "<Item RGB=\"RGB\" ID=\"1\" RX=\"1\" RY=\"1\" AZ=\"1\" DS=\"1\" DC=\"1\" RT=\"2\" GT=\"3\" GI=\"0\" GS=\"0\" DN=\""
            + huge + "\"/><Group ID=\"3\" Name=\"" + huge + "\" Color=\"#ff0000\" Default=\"200\" Min=\"0\" Max=\"255\"/>"
            "</Layout_Property><Device_Property><ArtNet><Device name=\"" + huge
            + "\" count=\"1\" space=\"1\" ip=\"127.0.0.2\" enabled=\"1\"/></ArtNet></Device_Property></Effect>"));
    testing_env::WorkClock clock;
    clock.start();
    ASSERT_TRUE(layout.ReadLayoutFile(file));
    DeviceSectionData devices;
    QStringList hints;
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QXmlStreamReader reader(&f);
        while (!reader.atEnd() && !(reader.isStartElement() && reader.name() == QLatin1String("Device_Property")))
            reader.readNext();
        readDeviceSection(reader, &devices, &hints);
    }
    EXPECT_TRUE(clock.within(5000));
    ASSERT_TRUE(layout.itemsById.contains(1));
    EXPECT_EQ(layout.recordFromItem(layout.itemsById.value(1)).displayName.size(), lumensdk::kMaxDisplayTextChars);
    ASSERT_TRUE(layout.fixtureGroups.contains(3));
    EXPECT_EQ(layout.fixtureGroups.value(3).name.size(), lumensdk::kMaxDisplayTextChars);
    ASSERT_EQ(devices.artNet.size(), 1);
    EXPECT_EQ(devices.artNet.first().name.size(), lumensdk::kMaxDisplayTextChars);
}

TEST_F(HostileReaders, ColourTablesModelsLibrariesSchedulesDevicesAndUpdateSettings)
{
    const QByteArray table = sample("tests/fuzz/corpus/fuzz_colour_table/table.xml");
    SweepCases tableCases;
    tableCases.truncated = table.left(table.size() / 2);
    tableCases.hugeCounts = "<?xml version=\"1.0\"?><madrix_color_table><color_list>";
    for (int i = 0; i < 200000; ++i)
        tableCases.hugeCounts += "<color r=\"2147483647\" g=\"0\" b=\"0\" w=\"0\" a=\"255\" pos=\"0.5\" fade=\"1\"/>";
    tableCases.hugeCounts += "</color_list></madrix_color_table>";
    tableCases.nanInf = QByteArray(table).replace("pos=\"0.5\"", "pos=\"nan\"").replace("pos=\"1\"", "pos=\"inf\"");
    expectBounded(hostile_input::sweepReader(QStringLiteral("colour table"), folder(), QStringLiteral("s.clt"),
        tableCases, [](const QString& path) {
            QVector<ColorTableEntry> entries = colortable::defaultEntries();
            const QVector<ColorTableEntry> before = entries;
            QString error;
            const colortable::ReadStatus status = colortable::readFile(path, &entries, &error);
            if (status == colortable::ReadStatus::Ok)
                return QStringLiteral("read (%1 colours)").arg(entries.size());
            return entries.size() == before.size() ? QStringLiteral("refused: ") + error : QStringLiteral("TABLE CHANGED");
        }));

    const QByteArray model = sample("tests/fuzz/corpus/fuzz_model_reader/obj_quad");
    SweepCases modelCases;
    modelCases.truncated = model.left(model.size() / 2);
    modelCases.hugeCounts = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int i = 0; i < 200000; ++i)
        modelCases.hugeCounts += "f 1 2 2147483647\n";
    modelCases.nanInf = "v nan 0 0\nv inf 1 0\nv 0 -inf 1e999\nf 1 2 3\n";
    expectBounded(hostile_input::sweepReader(QStringLiteral("3-D model (.obj)"), folder(), QStringLiteral("s.obj"),
        modelCases, [](const QString& path) {
            ModelMesh mesh;
            QString error;
            if (readModelMesh(path, &mesh, &error))
                return QStringLiteral("read (%1 triangles)").arg(mesh.triangles.size());
            return QStringLiteral("refused: ") + error;
        }));

    const QByteArray library = sample("tests/mapLayout/data/fixture_golden.qnl");
    SweepCases libraryCases;
    libraryCases.truncated = library.left(library.size() / 2);
    libraryCases.hugeCounts = "<?xml version=\"1.0\"?><fixture><pixel_count x=\"2147483647\" y=\"2147483647\" z=\"2147483647\"/>";
    for (int i = 0; i < 100000; ++i)
        libraryCases.hugeCounts += "<unit_name value=\"" + QByteArray(64, 'n') + "\"/>";
    libraryCases.hugeCounts += "</fixture>";
    libraryCases.nanInf = "<?xml version=\"1.0\"?><fixture><pixel_count x=\"nan\" y=\"inf\" z=\"-inf\"/></fixture>";
    expectBounded(hostile_input::sweepReader(QStringLiteral("fixture library (.qnl)"), folder(), QStringLiteral("s.qnl"),
        libraryCases, [](const QString& path) {
            Xml reader;
            XmlData entry;
            return reader.readXmlData(path, entry) ? QStringLiteral("read") : QStringLiteral("refused");
        }));

    ScheduleModel schedule([] { return QDateTime(QDate(2024, 5, 1), QTime(8, 0)); });
    schedule.addRow();
    QByteArray rows = "[";
    for (int i = 0; i < 3; ++i)
        rows += QByteArray(i ? "," : "") + "{\"description\":\"a\",\"duration\":5,\"position\":1}";
    rows += "]";
    SweepCases scheduleCases;
    scheduleCases.truncated = rows.left(rows.size() / 2);
    scheduleCases.hugeCounts = "[";
    for (int i = 0; i < 20000; ++i)
        scheduleCases.hugeCounts += QByteArray(i ? "," : "") + "{\"description\":\"" + QByteArray(i == 0 ? 100000 : 1, 'd')
            + "\",\"duration\":2147483647,\"position\":2147483647,\"fadeTime\":2147483647}";
    scheduleCases.hugeCounts += "]";
    scheduleCases.nanInf = "[{\"duration\":1e999,\"position\":-1e308,\"fadeTime\":1e308}]";
    expectBounded(hostile_input::sweepReader(QStringLiteral("schedule list (.json import)"), folder(),
        QStringLiteral("s.json"), scheduleCases, [&schedule](const QString& path) {
            const int before = schedule.rowCount();
            QString error;
            if (schedule.importFromFile(path, &error) == ScheduleModel::ImportResult::Loaded) {
                QString longest;
                for (int i = 0; i < schedule.rowCount(); ++i)
                    longest = qMax(longest, QString::number(schedule.row(i).description.size()));
                return QStringLiteral("read (%1 rows; notes at most %2 characters)")
                    .arg(schedule.rowCount())
                    .arg(longest);
            }
            return schedule.rowCount() == before ? QStringLiteral("refused: ") + error : QStringLiteral("LIST CHANGED");
        }));

    // The device section of a project, read on its own.
    SweepCases deviceCases;
    const QByteArray devices = "<?xml version=\"1.0\"?><Effect><Device_Property><ArtNet><Device name=\"A\" count=\"2\" "
                               "space=\"1,2\" ip=\"127.0.0.2\" mac=\"02:00:00:00:00:02\" enabled=\"1\"/></ArtNet>"
                               "<FrameInterval>25</FrameInterval></Device_Property></Effect>";
    deviceCases.truncated = devices.left(devices.size() / 2);
    deviceCases.hugeCounts = "<?xml version=\"1.0\"?><Effect><Device_Property><ArtNet>";
    for (int i = 0; i < 20000; ++i)
        deviceCases.hugeCounts += "<Device name=\"D\" count=\"2147483647\" space=\"1-2147483647\" ip=\"127.0.0.2\"/>";
    deviceCases.hugeCounts += "</ArtNet><FrameInterval>2147483647</FrameInterval></Device_Property></Effect>";
    deviceCases.nanInf = QByteArray(devices)
                             .replace("count=\"2\"", "count=\"nan\"")
                             .replace("space=\"1,2\"", "space=\"inf\"")
                             .replace(">25<", ">1e999<");
    expectBounded(hostile_input::sweepReader(QStringLiteral("device section"), folder(), QStringLiteral("s.LW"),
        deviceCases, [](const QString& path) {
            QStringList hints;
            const bool ok = readDeviceProperty(path, &hints);
            return QStringLiteral("%1 (%2 hints)").arg(ok ? QStringLiteral("read") : QStringLiteral("refused")).arg(hints.size());
        }));

    // update.json sits at a fixed place below the data root.
    const QString config = lumensdk::dataRoot() + QStringLiteral("/Config");
    ASSERT_TRUE(QDir().mkpath(config));
    SweepCases updateCases;
    const QByteArray settings = "{\"firmwarePackageKey\":\"abc\",\"versionListUrl\":\"https://example.invalid/v.json\"}";
    updateCases.truncated = settings.left(settings.size() / 2);
    updateCases.hugeCounts = "{\"a\":[" + QByteArray("1,").repeated(2000000) + "1]}";
    updateCases.nanInf = "{\"firmwarePackageKey\":1e999,\"timeoutMs\":-1e308}";
    expectBounded(hostile_input::sweepReader(QStringLiteral("update.json"), config, QStringLiteral("update.json"),
        updateCases, [](const QString&) {
            const UpdateSettings s = loadUpdateSettings();
            return QStringLiteral("read (defaults where unusable; key %1)")
                .arg(s.firmwarePackageKey.isEmpty() ? QStringLiteral("unset") : QStringLiteral("set"));
        }));

    // The shader and AI effect libraries: JSON read whole at fixed places.
    const auto jsonLibraryCases = [](const QByteArray& item) {
        SweepCases c;
        const QByteArray whole = "[" + item + "," + item + "]";
        c.truncated = whole.left(whole.size() / 2);
        c.hugeCounts = "[" + (item + ",").repeated(100000) + item + "]";
        c.nanInf = QByteArray(whole).replace("1", "1e999");
        return c;
    };
    const QString shaderPath = shaderLibraryFilePath();
    QDir().mkpath(QFileInfo(shaderPath).path());
    expectBounded(hostile_input::sweepReader(QStringLiteral("shader library"), QFileInfo(shaderPath).path(),
        QFileInfo(shaderPath).fileName(),
        jsonLibraryCases("{\"id\":\"a1\",\"name\":\"n\",\"code\":\"void main(){}\",\"speed\":1}"),
        [](const QString&) {
            bool parsed = false;
            const int n = loadShaderLibrary(&parsed).size();
            return parsed ? QStringLiteral("read (%1 items)").arg(n) : QStringLiteral("refused (treated as damaged)");
        }));
    const QString aiPath = AiEffectLibrary::filePath();
    QDir().mkpath(QFileInfo(aiPath).path());
    expectBounded(hostile_input::sweepReader(QStringLiteral("AI effect library"), QFileInfo(aiPath).path(),
        QFileInfo(aiPath).fileName(), jsonLibraryCases("{\"name\":\"n\",\"kind\":1,\"params\":{\"speed\":1}}"),
        [](const QString&) { return QStringLiteral("read (%1 entries)").arg(AiEffectLibrary::load().size()); }));
}

// Paths a project or a library names, read where they point: a FIFO would
// hold the reading thread for good, a device never ends, a folder is no
// file. Each reader refuses all three at once; the image layer read from
// its project element tells the user and keeps the path for the next save.
TEST_F(HostileReaders, PathsAProjectOrLibraryNamesOpenOnlyRegularFiles)
{
    const QString fifo = QDir(folder()).filePath(QStringLiteral("pipe.png"));
    ASSERT_TRUE(hostile_input::makeFifo(fifo));
    const QString dir = QDir(folder()).filePath(QStringLiteral("folder.png"));
    ASSERT_TRUE(QDir().mkpath(dir));
    const struct
    {
        const char* kase;
        QString path;
    } kinds[] = {{"FIFO path", fifo}, {"folder", dir}, {"device", QStringLiteral("/dev/zero")}};

    const auto refusedIf = [](bool refused) { return refused ? QStringLiteral("refused") : QStringLiteral("READ"); };
    const struct
    {
        const char* reader;
        std::function<QString(const QString&)> read;
    } readers[] = {
        {"image layer (ImagePath)",
            [](const QString& path) {
                QStringList notices;
                setStackReadNotice([&notices](const QString& text) { notices << text; });
                effecttest::Owned<ImageEffect> e(new ImageEffect);
                effecttest::readXml(e.get(), effecttest::layerXml(77, QStringLiteral("<ImagePath>%1</ImagePath>").arg(path)));
                setStackReadNotice(nullptr);
                if (e->frameCount() != 0 || e->imagePath() != path)
                    return QStringLiteral("READ or PATH CHANGED");
                return notices.size() == 1 && notices.first().contains(path) ? QStringLiteral("refused; told: ") + notices.first()
                                                                             : QStringLiteral("refused, NOT TOLD");
            }},
        {"AI effect library image entry",
            [&](const QString& path) {
                AiEffectLibraryEntry entry;
                entry.kind = QStringLiteral("image");
                entry.imagePath = path;
                IEffect* made = AiEffectLibrary::createEffect(entry);
                const bool refused = made == nullptr;
                delete made;
                return refusedIf(refused);
            }},
        {"fixture library picture",
            [&](const QString& path) { return refusedIf(fixture_library::readPictureScaled(path, QSize(26, 12)).isNull()); }},
        {"demo video list", [&](const QString& path) { return refusedIf(videolist::readDemoList(path).isEmpty()); }},
        {"playlist audio (WAV)",
            [&](const QString& path) {
                QVector<qint16> samples;
                return refusedIf(!decodeWav(path, samples));
            }},
        {"playlist audio (FFmpeg)",
            [&](const QString& path) {
                QVector<qint16> samples;
                return refusedIf(!decodeWithFfmpeg(path, samples));
            }},
    };
    for (const auto& reader : readers) {
        for (const auto& kind : kinds) {
            const SweepRow row = hostile_input::runSweepCase(
                QString::fromLatin1(reader.reader), QString::fromLatin1(kind.kase), kind.path, reader.read);
            SCOPED_TRACE((row.reader + QStringLiteral(": ") + row.kase).toStdString());
            EXPECT_FALSE(row.blocked);
            EXPECT_LT(row.ms, 5000);
            EXPECT_TRUE(row.outcome.startsWith(QStringLiteral("refused"))) << row.outcome.toStdString();
            EXPECT_FALSE(row.outcome.contains(QStringLiteral("NOT TOLD"))) << row.outcome.toStdString();
        }
    }
}

namespace {

// A file of head, `bytes` bytes of `fill` and tail, written a mebibyte at a
// time (a gigabyte in about a second, never held in memory whole).
bool writeHugeFile(const QString& path, const QByteArray& head, qint64 bytes, char fill, const QByteArray& tail)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(head) != head.size())
        return false;
    const QByteArray block(1 << 20, fill);
    for (qint64 left = bytes; left > 0; left -= block.size()) {
        const int n = int(qMin<qint64>(left, block.size()));
        if (f.write(block.constData(), n) != n)
            return false;
    }
    return f.write(tail) == tail.size();
}

} // namespace

// Every XML reader of a file the user picks, handed an attribute four times
// what a reader keeps: the token is bounded before any XML reader builds it
// (a plain reader builds it whole; at a gigabyte, which bench_hostile_inputs
// times, the process ends with std::bad_alloc), the user is told, and the
// program goes on. Kept far below a gigabyte so that the test does not
// depend on a gigabyte of free temporary space beside other tests.
TEST_F(HostileReaders, EveryXmlReaderOfAPickedFileTellsAnAttributeFarPastWhatItKeeps)
{
    constexpr qint64 kPastTheBound = xmltokens::kMaxTokenChars * 4;
    installMusicWindowFactory();
    Music* music = ensureMusicWindow();
    ASSERT_NE(music, nullptr);
    QStringList told;
    music->tellUser = [&](const QString& text) { told << text; };
    setPatchImportNotice([&](const QString& text) { told << text; });
    MapLayout layout;
    layout.readerSettleMs = 0;

    struct Case
    {
        const char* reader;
        const char* file;
        QByteArray head;
        QByteArray tail;
        std::function<void(const QString& path)> read;
        const char* toldText; // in the English interface
    };
    const Case cases[] = {
        {"the music window's Open", "huge.madsm",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Effect>\r\n    <Music_Effect version=\"0x01000000\" Big=\"",
         "\"/>\r\n</Effect>\r\n",
         [&](const QString& path) {
             music->chooseOpenFile = [path] { return path; };
             music->on_pushButton_Open_clicked();
         },
         "1 name or text in the music effects file was longer than a reader keeps"},
        {"the patch import", "huge.mpx", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<madrix_patch version=\"",
         "\"><patch/></madrix_patch>\n", [&](const QString& path) { layout.readMpxFile(path); },
         "1 name or text longer than a reader keeps"},
        {"the colour table import", "huge.xml", "<?xml version=\"1.0\"?><color_list><color r=\"1\" g=\"",
         "\"/></color_list>",
         [&](const QString& path) {
             QVector<ColorTableEntry> entries;
             QString error;
             EXPECT_EQ(colortable::readFile(path, &entries, &error), colortable::ReadStatus::XmlError);
             told << error;
         },
         "holds a name or value longer than"},
    };
    if (!topLevel())
        topLevel() = new TopLevel(qApp);
    topLevel()->setLanguage(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        told.clear();
        const QString path = QDir(folder()).filePath(QLatin1String(c.file));
        ASSERT_TRUE(writeHugeFile(path, c.head, kPastTheBound, 'a', c.tail))
            << "no room for " << (kPastTheBound >> 20) << " MiB in " << folder().toStdString() << ": "
            << QStorageInfo(folder()).bytesAvailable() / (1 << 20) << " MiB free";
        c.read(path);
        const QString all = told.join(QLatin1Char('\n'));
        EXPECT_EQ(all.count(QLatin1String(c.toldText)), 1) << all.left(1000).toStdString();
        QFile::remove(path);
    }
    setPatchImportNotice(nullptr);
    music->tellUser = nullptr;
    music->ClearAllTracks(false);
    topLevel()->setLanguage(1);
}
