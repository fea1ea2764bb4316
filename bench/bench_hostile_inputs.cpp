// Hostile files and floods. Targets: refusing an oversized layout at most
// 50 ms from open to hint; 10,000 schedule rows read and shown at most 1 s;
// an element with 100,000 attributes at most 100 ms; a 65,536-layer matrix
// in the layout window's layer selector; 20,000 discovery replies from
// distinct senders through the dispatcher and into the device list.
// Files a fuzz campaign made, each read or refused within seconds and below
// 1 GB of peak memory (counter "peak_MB", the rise of the process's peak
// during the run): the recording bomb, oversized .rgb and firmware files, a
// timeline of 10,000 items, one item of 10,000 layers and 2,000 items of ten
// layers each (opened in seconds: items build when they play), a queue cell with
// 10,000 layers and an 8 M-character title, a project with 10,002 schedule
// rows opened without a screen. The third campaign: a recording one frame
// past its cap, .rgb files of tiny frames, a background picture of
// 23000 x 23000 pixels, paths that name a FIFO (image layer, AI library
// image, log, recovery state, a project behind a loop of links), an update
// archive whose entry name holds a line break. One layer element holding a
// single text of 200 MB, refused at below ten times its size. Large inputs
// of a project (a music path, a schedule note, schedule rows, queue cells
// at one position, a layer's text), each within 4 x its file + 400 MB and
// 10 s. The video panel's list at its bound (4,096 entries of 4,000-byte
// paths, as "Add video" writes it) opened as the program starts: within 4 x
// its file + 400 MB and 10 s.

#include "AiEffectLibrary.h"
#include "ArchiveExtractor.h"
#include "BenchMain.h"
#include "CListWidget.h"
#include "CTabWidget.h"
#include "DeviceManager.h"
#include "EffectRegistry.h"
#include "Effectsform.h"
#include "GeneralVideoCP.h"
#include "EffectScheduleListWidget.h"
#include "FwxPackage.h"
#include "HostileInput.h"
#include "ImageEffect.h"
#include "KeptLayerRun.h"
#include "LayoutFlags.h"
#include "LogMessageHandler.h"
#include "MapRender.h"
#include "MapLayout.h"
#include "MainWindow.h"
#include "MapLayoutWindowFactory.h"
#include "Music.h"
#include "MusicTracks.h"
#include "MusicWindowFactory.h"
#include "ProjectRecovery.h"
#include "QuickXmlReader.h"
#include "ReadableFile.h"
#include "RecordingCodec.h"
#include "RenderOutput.h"
#include "RecordingManager.h"
#include "ReplyDispatcher.h"
#include "SaverSetting.h"
#include "ScheduleJson.h"
#include "ScheduleModel.h"
#include "TopLevel.h"
#include "VideoList.h"
#include "VideoTestSupport.h"

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <zlib.h>

#include <memory>
#include <string>

namespace {

QTemporaryDir& benchDir()
{
    static QTemporaryDir dir;
    return dir;
}

void settleEventsForBench()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Counts a read's figures against its budget (4 x the file's size + 400 MB,
// 10 s); an errored run prints no counters, so the figures go with its
// message.
void readWithinBudget(benchmark::State& state, qint64 fileBytes, double seconds,
                      const char* tooSlow = "the read took more than 10 s")
{
    const double budgetMB = 4.0 * fileBytes / (1 << 20) + 400;
    state.counters["file_MB"] = double(fileBytes) / (1 << 20);
    state.counters["budget_MB"] = budgetMB;
    state.counters["seconds"] = seconds;
    const std::string figures = QStringLiteral(" (peak %1 MB of %2, %3 s)")
                                    .arg(double(state.counters["peak_MB"]), 0, 'f', 0)
                                    .arg(budgetMB, 0, 'f', 0)
                                    .arg(seconds, 0, 'f', 1)
                                    .toStdString();
    static std::string message;
    if (state.counters["peak_MB"] > budgetMB)
        state.SkipWithError((message = "peak memory past 4 x the file's size + 400 MB" + figures).c_str());
    else if (seconds > 10)
        state.SkipWithError((message = tooSlow + figures).c_str());
}

// A project whose HeightZ of 1e308 is kept to 65,536 layers of 32 x 8: 1.3 GB
// of layer buffers, refused on a machine with 2 GB free.
void BM_RefuseOversizedLayout(benchmark::State& state)
{
    const QString path = benchDir().path() + QStringLiteral("/deep.LW");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect>\n<Layout_Property LengthX=\"32\" "
                         "WidthY=\"8\" HeightZ=\"1e308\">\n";
        for (int i = 1; i <= 256; ++i)
            doc += "<Item RGB=\"RGB\" ID=\"" + QByteArray::number(i) + "\" RX=\"" + QByteArray::number(1 + i % 32)
                + "\" RY=\"1\" AZ=\"1\" DS=\"1\" DC=\"1\" RT=\"2\"/>\n";
        doc += "</Layout_Property>\n</Effect>\n";
        f.write(doc);
    }
    MapLayout* layout = createMapLayoutWindow();
    layout->readerSettleMs = 0;
    layout->ResizeMatrix(100, 100, 1);
    setAvailableMemoryProbe([] { return quint64(2) << 30; });
    for (auto _ : state) {
        const bool read = layout->ReadLayoutFile(path);
        benchmark::DoNotOptimize(read);
        if (read || !layout->hintLabel || layout->hintLabel->text().isEmpty())
            state.SkipWithError("the size was not refused with a hint");
    }
    setAvailableMemoryProbe({});
    delete layout;
}
BENCHMARK(BM_RefuseOversizedLayout)->Unit(benchmark::kMillisecond)->Iterations(20);

// 10,000 rows from a project section into the panel, shown.
void BM_ScheduleRowsReadAndShown(benchmark::State& state)
{
    EffectScheduleListWidget panel;
    panel.showWarning = [](const QString&, const QString&) {};
    panel.resize(1000, 600);
    panel.show();
    panel.addRow();
    QJsonArray rows;
    for (int i = 0; i < 10000 - 1; ++i) {
        QJsonObject row = panel.model()->rowToJson(0);
        row.insert(ScheduleJson::Description, QStringLiteral("row %1").arg(i + 1));
        rows.append(row);
    }
    QByteArray section;
    {
        QXmlStreamWriter w(&section);
        w.writeStartElement(ScheduleJson::RootElement);
        w.writeStartElement(ScheduleJson::Section);
        w.writeTextElement(ScheduleJson::Rows, QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
        w.writeEndElement();
        w.writeEndElement();
    }
    for (auto _ : state) {
        QXmlStreamReader r(section);
        panel.ReadOutProp(&r);
        panel.table()->scrollToBottom();
        settleEventsForBench();
        benchmark::DoNotOptimize(panel.table()->model()->rowCount());
    }
    state.counters["rows"] = panel.table()->model()->rowCount();
}
BENCHMARK(BM_ScheduleRowsReadAndShown)->Unit(benchmark::kMillisecond)->Iterations(3);

// The check and the read of one element with 100,000 attributes.
void BM_ElementWithManyAttributes(benchmark::State& state)
{
    QByteArray doc = "<Layout_Property><Item";
    for (int i = 0; i < 100000; ++i)
        doc += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    doc += "/></Layout_Property>";
    for (auto _ : state) {
        const bool ok = QuickXmlReader::check(doc.constData(), doc.size());
        QuickXmlReader xml(doc.constData(), doc.size());
        int attributes = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement)
                attributes += xml.attributes().size();
        }
        if (!ok || attributes != 100000)
            state.SkipWithError("the element was not read whole");
    }
}
BENCHMARK(BM_ElementWithManyAttributes)->Unit(benchmark::kMillisecond)->Iterations(10);

// The deepest 32 x 8 stack the matrix budget takes (3,681 layers; 65,536
// are refused) applied to the layout window (scenes and the layer selector)
// with the events it leaves (argument 0), and back to one layer (argument 1).
void BM_DeepMatrixInTheWindow(benchmark::State& state)
{
    MapLayout* layout = createMapLayoutWindow();
    layout->readerSettleMs = 0;
    setAvailableMemoryProbe([] { return quint64(64) << 30; });
    constexpr int kDeepest = 3681;
    const bool shrink = state.range(0) != 0;
    for (auto _ : state) {
        if (shrink) {
            state.PauseTiming();
            layout->ResizeMatrix(32, 8, kDeepest);
            settleEventsForBench();
            state.ResumeTiming();
            layout->ResizeMatrix(32, 8, 1);
            settleEventsForBench();
        } else {
            layout->ResizeMatrix(32, 8, kDeepest);
            settleEventsForBench();
            if (layout->layerSelector->count() != kDeepest)
                state.SkipWithError("the layer selector does not list every layer");
            state.PauseTiming();
            layout->ResizeMatrix(32, 8, 1);
            settleEventsForBench();
            state.ResumeTiming();
        }
    }
    setAvailableMemoryProbe({});
    delete layout;
}
BENCHMARK(BM_DeepMatrixInTheWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

// ---------------------------------------------------------------------------
// Hostile files of the fuzz campaign

// Peak memory from here to report(): the process's peak is set back to
// what it holds now.
struct PeakMemory
{
    PeakMemory()
    {
        hostile_input::resetPeakResident();
        before = hostile_input::peakResidentBytes();
    }
    void report(benchmark::State& state) const
    {
        state.counters["peak_MB"] = double(qMax<qint64>(0, hostile_input::peakResidentBytes() - before)) / (1 << 20);
    }
    qint64 before = 0;
};

QString writeBench(const QString& name, const QByteArray& bytes)
{
    const QString path = benchDir().path() + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

QString sparseBench(const QString& name, qint64 size)
{
    const QString path = benchDir().path() + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.resize(size);
    return path;
}

// The recording as found: one universe record stating 700,000,000 bytes
// over 2 GB of one-byte back-references (7.8 MB of file). Arguments: the
// stated size, the stream's size.
void BM_RecordingBackReferenceBomb(benchmark::State& state)
{
    auto ext = [](qint64 n) {
        QByteArray e;
        for (; n >= 255; n -= 255)
            e.append(char(0xFF));
        e.append(char(n));
        return e;
    };
    const qint64 per = 255 * 4000;
    QByteArray p = QByteArray::fromHex("1f410100") + ext(per - 19);
    const QByteArray sequence = QByteArray::fromHex("0f0100") + ext(per - 19);
    for (qint64 n = state.range(1) / per; n > 0; --n)
        p += sequence;
    QByteArray image;
    {
        QDataStream out(&image, QIODevice::WriteOnly);
        out << qint32(0x4C575243) << qint16(1) << qint32(1) << qint64(0) << qint64(0) << qint32(1);
        out << qint32(1) << qint32(state.range(0)) << qint32(p.size()) << quint32(0) << quint32(0);
        out.writeRawData(p.constData(), p.size());
    }
    const QString path = writeBench(QStringLiteral("bomb.lwrec"), image);
    PeakMemory peak;
    for (auto _ : state) {
        QVector<RecordedFrame> frames;
        QString error;
        if (RecordingManager::loadRecordingFile(path, &frames, &error))
            state.SkipWithError("the bomb was read");
    }
    peak.report(state);
}
// As found (700,000,000 bytes stated, 2 GB of stream); and a frame's most
// (524,288 bytes) over 200 MB of stream, whose block is short enough to be
// unpacked: the stream grows to its bound (1.5 MB) and is refused there.
BENCHMARK(BM_RecordingBackReferenceBomb)
    ->Args({700000000, 2000000000})
    ->Args({524288, 200000000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A 2.53 GB .rgb file (sparse): refused on its size.
void BM_RgbImportOversizedRefused(benchmark::State& state)
{
    const QString path = sparseBench(QStringLiteral("huge.rgb"), qint64(510) * 4960784);
    PeakMemory peak;
    for (auto _ : state) {
        QVector<RecordedFrame> frames;
        QString error;
        if (RecordingManager::importRgbFile(path, 510, 40, &frames, &error))
            state.SkipWithError("the file was read");
    }
    peak.report(state);
}
BENCHMARK(BM_RgbImportOversizedRefused)->Unit(benchmark::kMillisecond)->Iterations(20);

// A 64 MB .rgb file of 510-byte frames read whole, with progress.
void BM_RgbImport64MB(benchmark::State& state)
{
    // Written a megabyte at a time, so the writing leaves no 64 MB behind
    // in the heap for the import to reuse unseen.
    const QString path = benchDir().path() + QStringLiteral("/big.rgb");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const QByteArray chunk(510 * 2048, '\x33');
        for (int i = 0; i < 64; ++i)
            f.write(chunk);
    }
    PeakMemory peak;
    for (auto _ : state) {
        QVector<RecordedFrame> frames;
        QString error;
        int calls = 0;
        if (!RecordingManager::importRgbFile(path, 510, 40, &frames, &error, [&calls](qint64, qint64) {
                ++calls;
                return true;
            }))
            state.SkipWithError("the file was not read");
        state.counters["progress_calls"] = calls;
    }
    peak.report(state);
    QFile::remove(path);
}
BENCHMARK(BM_RgbImport64MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 1.5 GB firmware package (sparse): refused on its size.
void BM_FirmwarePackageOversizedRefused(benchmark::State& state)
{
    const QString path = sparseBench(QStringLiteral("huge.fwx"), qint64(1500) << 20);
    PeakMemory peak;
    for (auto _ : state) {
        if (parseFwxPackage(path, QStringLiteral("bench-key")).ok)
            state.SkipWithError("the package was read");
    }
    peak.report(state);
}
BENCHMARK(BM_FirmwarePackageOversizedRefused)->Unit(benchmark::kMillisecond)->Iterations(20);

// 2,049 frames of one universe each stating a whole frame (512 KiB) of
// zeros in a 35-byte block: 137 KB stating a gigabyte and a frame, refused
// on the sum of what the frames state before the first block is unpacked.
void BM_RecordingOneFramePastTheCap(benchmark::State& state)
{
    const int raw = RecordingManager::kMaxFrameBytes;
    const int runs = raw / 255;
    QByteArray extension;
    for (qint64 n = 3 * (runs - 1) - 4 - 15; n >= 0; n -= 255)
        extension.append(char(n >= 255 ? 0xFF : n));
    QByteArray packed = QByteArray::fromHex("3fffff000300") + extension;
    packed += QByteArray::fromHex("30ff") + char(raw % 255) + '\0';
    const quint32 crc = recording_codec::recordingCrc32(QByteArray(raw, '\0'));
    const qint32 frameCount = qint32(RecordingManager::kMaxDocumentBytes / raw + 1);
    QByteArray image;
    {
        QDataStream out(&image, QIODevice::WriteOnly);
        out << qint32(0x4C575243) << qint16(1) << frameCount << qint64(0);
        for (qint32 f = 0; f < frameCount; ++f) {
            out << qint64(f) << qint32(1) << qint32(1) << qint32(raw) << qint32(packed.size()) << crc << QString();
            out.writeRawData(packed.constData(), packed.size());
        }
    }
    const QString path = writeBench(QStringLiteral("past-the-cap.lwrec"), image);
    PeakMemory peak;
    for (auto _ : state) {
        QVector<RecordedFrame> frames;
        QString error;
        if (RecordingManager::loadRecordingFile(path, &frames, &error) || error != QLatin1String("recording file is too large"))
            state.SkipWithError("the recording was not refused on its stated size");
    }
    state.counters["file_KB"] = double(image.size()) / 1024;
    peak.report(state);
}
BENCHMARK(BM_RecordingOneFramePastTheCap)->Unit(benchmark::kMillisecond)->Iterations(5);

// .rgb files of tiny frames (sparse): 8 MiB of one-byte frames and 1.07 GB
// of nine-byte frames, refused on their number of frames. Arguments: the
// file size, the frame size.
void BM_RgbImportTinyFramesRefused(benchmark::State& state)
{
    const QString path = sparseBench(QStringLiteral("tiny.rgb"), state.range(0));
    PeakMemory peak;
    for (auto _ : state) {
        QVector<RecordedFrame> frames;
        QString error;
        if (RecordingManager::importRgbFile(path, int(state.range(1)), 40, &frames, &error))
            state.SkipWithError("the file was read");
    }
    peak.report(state);
}
BENCHMARK(BM_RgbImportTinyFramesRefused)
    ->Args({qint64(8) << 20, 1})
    ->Args({qint64(1070000001) / 9 * 9, 9})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// A background picture of 23000 x 23000 pixels in a 1-bit PNG of about
// 280 KB: refused on its size before it is decoded.
void BM_BackgroundPictureBombRefused(benchmark::State& state)
{
    const quint32 side = 23000;
    auto be32 = [](QByteArray& b, quint32 v) {
        b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    };
    auto chunk = [&be32](QByteArray& file, const char* type, const QByteArray& data) {
        const QByteArray body = QByteArray(type) + data;
        be32(file, quint32(data.size()));
        file += body;
        be32(file, quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
    };
    QByteArray ihdr;
    be32(ihdr, side);
    be32(ihdr, side);
    ihdr.append(char(1)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    const QByteArray row(1 + int((side + 7) / 8), '\0');
    QByteArray idat;
    {
        z_stream z{};
        deflateInit(&z, 1);
        QByteArray out(1 << 16, '\0');
        for (quint32 y = 0; y <= side; ++y) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
            z.avail_in = y < side ? uInt(row.size()) : 0;
            do {
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = uInt(out.size());
                deflate(&z, y < side ? Z_NO_FLUSH : Z_FINISH);
                idat.append(out.constData(), out.size() - int(z.avail_out));
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
    }
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", QByteArray());
    const QString path = writeBench(QStringLiteral("bomb.png"), png);
    MapLayout* layout = createMapLayoutWindow();
    layout->readerSettleMs = 0;
    layout->ResizeMatrix(32, 8, 1);
    PeakMemory peak;
    for (auto _ : state) {
        layout->refusedBackgroundImage.clear();
        layout->BackgroundImage = path;
        layout->refreshBackgroundImage();
        if (!layout->backgroundItems.isEmpty())
            state.SkipWithError("the picture was decoded");
    }
    state.counters["file_KB"] = double(png.size()) / 1024;
    peak.report(state);
    delete layout;
}
BENCHMARK(BM_BackgroundPictureBombRefused)->Unit(benchmark::kMillisecond)->Iterations(5);

// Paths that name a FIFO, refused without opening it: the image layer read
// from its project element (0), an image entry of the AI library (1), the
// log (2, moved aside), the recovery state (3, moved aside), the check a
// project path passes before it opens, on a loop of links (4).
void BM_FifoPathsRefused(benchmark::State& state)
{
    const QString folder = benchDir().path() + QStringLiteral("/fifo-") + QString::number(state.range(0));
    QDir().mkpath(folder);
    const QString fifo = folder + QStringLiteral("/pipe");
    setStackReadNotice([](const QString&) {});
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(fifo);
        QFile::remove(fifo + QStringLiteral(".not-a-file"));
        hostile_input::makeFifo(fifo);
        state.ResumeTiming();
        bool refused = false;
        switch (state.range(0)) {
        case 0: {
            ImageEffect e;
            QXmlStreamReader r(QStringLiteral("<RItem RType=\"77\" MapPos=\"0,0,0\"><ImagePath>%1</ImagePath></RItem>").arg(fifo));
            r.readNextStartElement();
            e.ReadSettingIn(&r);
            refused = e.frameCount() == 0;
            break;
        }
        case 1: {
            AiEffectLibraryEntry entry;
            entry.kind = QStringLiteral("image");
            entry.imagePath = fifo;
            IEffect* made = AiEffectLibrary::createEffect(entry);
            refused = made == nullptr;
            delete made;
            break;
        }
        case 2: {
            QString moved;
            refused = applog::appendWithRotation(fifo, "line\n", applog::kLogCapBytes, 0, &moved) && !moved.isEmpty();
            break;
        }
        case 3: {
            const ProjectRecovery recovery(folder);
            QFile::rename(fifo, recovery.iniPath());
            refused = recovery.read().cleanExit && QFileInfo::exists(recovery.iniPath() + QStringLiteral(".not-a-file"));
            QFile::remove(recovery.iniPath() + QStringLiteral(".not-a-file"));
            break;
        }
        default: {
            QFile::remove(fifo);
            QFile::link(QStringLiteral("pipe"), fifo);
            QString why;
            refused = !lumensdk::isReadableRegularFile(fifo, -1, &why) && why.contains(QStringLiteral("loop"));
            break;
        }
        }
        if (!refused)
            state.SkipWithError("the path was not refused");
    }
    setStackReadNotice(nullptr);
}
BENCHMARK(BM_FifoPathsRefused)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond)->Iterations(20);

// An update archive with a line break in an entry's name, listed (two runs
// of the archiver), extracted into staging and refused there.
void BM_UpdateArchiveNameWithALineBreak(benchmark::State& state)
{
    const QString src = benchDir().path() + QStringLiteral("/archive-src");
    QDir().mkpath(src);
    {
        QFile f(src + QStringLiteral("/a\nPath = b"));
        f.open(QIODevice::WriteOnly);
        f.write("evil");
    }
    const QString archive = benchDir().path() + QStringLiteral("/newline.7z");
    QProcess p;
    p.setWorkingDirectory(src);
    p.start(QStringLiteral("7z"), {QStringLiteral("a"), archive, QStringLiteral("a\nPath = b")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        state.SkipWithError("the 7z program is needed");
        return;
    }
    const QString target = benchDir().path() + QStringLiteral("/archive-target");
    for (auto _ : state) {
        QDir(target).removeRecursively();
        QString error;
        if (ArchiveExtractor().extract(archive, target, nullptr, &error) || !error.contains(QStringLiteral("control character")))
            state.SkipWithError("the entry was not refused");
    }
}
BENCHMARK(BM_UpdateArchiveNameWithALineBreak)->Unit(benchmark::kMillisecond)->Iterations(5);

// A 775 KB-class timeline: 10,000 items of one picture layer each on one
// track (argument 0), or one item of 10,000 layers (argument 1), read by the
// window's own Open. The picture layer is the program's built-in one, so
// each item builds a real effect with its widgets.
void BM_TimelineHostileCounts(benchmark::State& state)
{
    MapLayout* layout = createMapLayoutWindow();
    layout->readerSettleMs = 0;
    layout->ResizeMatrix(32, 8, 1);
    g_mapLayout() = layout;
    installMusicWindowFactory();
    Music* music = ensureMusicWindow();
    QByteArray doc = "<Effect><Music_Effect version=\"0x01000000\"><Music_Render Serial=\"0\" Volume=\"50\" MusicPath=\"\">";
    if (state.range(0) == 0) {
        for (int i = 0; i < 10000; ++i)
            doc += "<MEffect PlayTime=\"40\" Num=\"1\" Link=\"0\"/><RItem RType=\"77\"/>";
    } else {
        doc += "<MEffect PlayTime=\"40\" Num=\"10000\" Link=\"0\"/>";
        for (int i = 0; i < 10000; ++i)
            doc += "<RItem RType=\"77\"/>";
    }
    doc += "</Music_Render></Music_Effect></Effect>";
    const QString path = writeBench(QStringLiteral("hostile.madsm"), doc);
    PeakMemory peak;
    for (auto _ : state) {
        QStringList notices;
        if (!music->ReadMusicEffectsFile(path, true, &notices))
            state.SkipWithError("the timeline was not read");
        settleEventsForBench();
        state.counters["items"] = musicTracks()->value(0)->items->size();
    }
    peak.report(state);
    music->ClearAllTracks(false);
    g_mapLayout() = nullptr;
    delete layout;
}
BENCHMARK(BM_TimelineHostileCounts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

// As many items as a timeline file may bring (2,000 on two tracks), each of
// ten picture layers, opened by a project open; then one item played, which
// builds its layers (counter "first_play_ms"). Target: the open within
// seconds and bounded memory, as no item is built before it plays.
void BM_TimelineOf2000ItemsOf10Layers(benchmark::State& state)
{
    MapLayout* layout = createMapLayoutWindow();
    layout->readerSettleMs = 0;
    layout->ResizeMatrix(32, 8, 1);
    g_mapLayout() = layout;
    installMusicWindowFactory();
    Music* music = ensureMusicWindow();
    QByteArray doc = "<Effect><Music_Effect version=\"0x01000000\">";
    for (int t = 0; t < kMaxMusicItemsPerFile / kMaxMusicItemsPerTrack; ++t) {
        doc += "<Music_Render Serial=\"" + QByteArray::number(t) + "\" Volume=\"50\" MusicPath=\"\">";
        for (int i = 0; i < kMaxMusicItemsPerTrack; ++i) {
            doc += "<MEffect PlayTime=\"40\" Num=\"10\" Link=\"0,0,0,0,0,0,0,0,0,0\"/>";
            for (int l = 0; l < 10; ++l)
                doc += "<RItem RType=\"77\" MapPos=\"0,0,0\"><Alpha>255</Alpha></RItem>";
        }
        doc += "</Music_Render>";
    }
    doc += "</Music_Effect></Effect>";
    const QString path = writeBench(QStringLiteral("thousands.madsm"), doc);
    setStackReadNotice([](const QString&) {});
    PeakMemory peak;
    for (auto _ : state) {
        QStringList notices;
        if (!music->ReadMusicEffectsFile(path, true, &notices))
            state.SkipWithError("the timeline was not read");
        settleEventsForBench();
        state.PauseTiming();
        QElapsedTimer play;
        play.start();
        music->ApplyRenderState(0, 1, 0, 0);
        state.counters["first_play_ms"] = double(play.elapsed());
        music->ApplyRenderState(1, 0, 0, 0);
        state.counters["items"] = musicTracks()->value(0)->items->size() + musicTracks()->value(1)->items->size();
        state.ResumeTiming();
    }
    peak.report(state);
    setStackReadNotice(nullptr);
    music->ClearAllTracks(false);
    g_mapLayout() = nullptr;
    delete layout;
}
BENCHMARK(BM_TimelineOf2000ItemsOf10Layers)->Unit(benchmark::kMillisecond)->Iterations(3);

// 20,000 controller replies from distinct senders reach the device manager's
// list as the dispatcher hands them over (80 a pass, each pass adding to the
// waiting controllers, the list taking them when its merge timer fires) while
// the window is shown (on a real X server when the bench runs under
// xvfb-run). Counters: the longest a single merge held the window thread
// ("longest_merge_ms"), the largest gap of a 25 ms timer of the window
// thread ("max_timer_gap_ms") and the rows in the end.
void BM_DiscoveryFloodIntoTheShownDeviceList(benchmark::State& state)
{
    DeviceManager::Environment env;
    env.processWide = false;
    DeviceManager manager(env);
    manager.show();
    settleEventsForBench();
    for (auto _ : state) {
        ArtNetDevice holder;
        manager.replaceArtNetRows(holder);
        qint64 longestMergeNs = 0;
        int merges = 0;
        QElapsedTimer tick;
        qint64 maxGap = 0;
        QTimer frames;
        frames.setInterval(25);
        QObject::connect(&frames, &QTimer::timeout, [&] {
            maxGap = qMax(maxGap, tick.restart());
        });
        tick.start();
        frames.start();
        QElapsedTimer run;
        run.start();
        int sent = 0;
        while (sent < 20000 || manager.discoveryMergeTimer()->isActive()) {
            if (sent < 20000) {
                QList<ArtNetDevice>& pending = manager.pendingDiscoveredDevices().devices;
                for (int k = 0; k < ReplyDispatcher::kMaxDatagramsPerPass && sent < 20000; ++k, ++sent) {
                    if (pending.size() >= ReplyDispatcher::kMaxPendingDevices)
                        continue;
                    ArtNetDevice d;
                    d.name = QStringLiteral("PX-4");
                    d.count = QStringLiteral("1");
                    d.universes = QStringLiteral("1");
                    d.ip = QStringLiteral("127.%1.%2.%3").arg(1 + sent / 62500).arg(sent / 250 % 250).arg(1 + sent % 250);
                    d.mac = QStringLiteral("0A:00:00:00:00:01");
                    pending.append(d);
                    manager.discoveryMergeTimer()->start(ReplyDispatcher::kMergeDelayMs);
                }
            }
            const int waiting = manager.pendingDiscoveredDevices().devices.size();
            QElapsedTimer hold;
            hold.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (manager.pendingDiscoveredDevices().devices.size() < waiting) {
                ++merges;
                longestMergeNs = qMax(longestMergeNs, hold.nsecsElapsed());
            }
            // Ten times the rate of 20,000 in 30 s: a pass every 12 ms.
            QThread::msleep(sent < 20000 ? 12 : 1);
        }
        frames.stop();
        state.counters["longest_merge_ms"] = double(longestMergeNs) / 1e6;
        state.counters["max_timer_gap_ms"] = double(maxGap);
        state.counters["merges"] = merges;
        state.counters["rows"] = manager.deviceRowCount();
    }
}
BENCHMARK(BM_DiscoveryFloodIntoTheShownDeviceList)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One queue cell of 10,000 picture layers and an 8 M-character title.
void BM_QueueCellHugeLayersAndTitle(benchmark::State& state)
{
    QByteArray doc = "<?xml version=\"1.0\"?><Effect><CTableItems><MRender Pos=\"0,3\" Num=\"10000\">";
    for (int i = 0; i < 10000; ++i)
        doc += "<RItem RType=\"77\"/>";
    doc += "<TabProp><OnOff>1</OnOff><Title>" + QByteArray(8 << 20, 'T') + "</Title><PTime>5</PTime></TabProp>";
    doc += "</MRender></CTableItems></Effect>";
    MapLayout* layout = createMapLayoutWindow();
    layout->readerSettleMs = 0;
    layout->ResizeMatrix(32, 8, 1);
    g_mapLayout() = layout;
    {
        CTabWidget grid;
        grid.model()->setReadNotice([](const QString&) {});
        setStackReadNotice([](const QString&) {});
        PeakMemory peak;
        for (auto _ : state) {
            QXmlStreamReader r(doc);
            grid.ReadOutProp(&r);
            settleEventsForBench();
            IQueueStack* stack = grid.model()->stackAt(3);
            state.counters["layers"] = stack ? stack->layerCount() : -1;
            state.counters["title_chars"] = grid.model()->cellAt(3) ? grid.model()->cellAt(3)->title.size() : -1;
        }
        peak.report(state);
        setStackReadNotice(nullptr);
    }
    g_mapLayout() = nullptr;
    delete layout;
}
BENCHMARK(BM_QueueCellHugeLayersAndTitle)->Unit(benchmark::kMillisecond)->Iterations(3);

// One layer element whose single text is 200 MB, read from its file as
// a project open reads a stack: at once (argument 0) or kept as a timeline
// item's data (argument 1). The layer is refused; the text is weighed
// before it is copied, so the peak stays a few times the text's size
// (the reader's own buffer), never ten (counter "peak_per_text").
void BM_HugeTextInOneLayerElement(benchmark::State& state)
{
    constexpr int kTextBytes = 200 << 20;
    const QString path = benchDir().path() + QStringLiteral("/huge-text.LW");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("<?xml version=\"1.0\"?><Effect><MRender Num=\"2\" Link=\"0,0\"><RItem RType=\"3\" MapPos=\"0,0,0\"><Text>");
        const QByteArray block(1 << 20, 'x');
        for (int i = 0; i < kTextBytes / block.size(); ++i)
            f.write(block);
        f.write("</Text></RItem><RItem RType=\"3\" MapPos=\"0,0,0\"/><TabProp/></MRender></Effect>");
    }
    const bool kept = state.range(0) != 0;
    int layers = -1;
    QStringList notices;
    setStackReadNotice([&](const QString& text) { notices << text; });
    PeakMemory peak;
    for (auto _ : state) {
        notices.clear();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        QXmlStreamReader r(&f);
        while (!r.atEnd() && !(r.isStartElement() && r.name() == QLatin1String("MRender")))
            r.readNext();
        if (kept) {
            KeptLayerRun run;
            r.readNext();
            run.read(&r, {QStringLiteral("0"), QStringLiteral("0")});
            layers = run.layerCount();
        } else {
            MapRender stack;
            stack.ReadInProp(&r);
            layers = stack.layerCount();
        }
    }
    peak.report(state);
    setStackReadNotice(nullptr);
    const double perText = state.counters["peak_MB"] / (kTextBytes >> 20);
    state.counters["peak_per_text"] = perText;
    state.counters["layers"] = layers;
    if (layers != 1 || notices.isEmpty())
        state.SkipWithError("the huge layer was not refused with a notice, the other one not kept");
    else if (perText >= 10)
        state.SkipWithError("the huge text cost ten times its size");
    QFile::remove(path);
}
BENCHMARK(BM_HugeTextInOneLayerElement)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// A project with 10,002 schedule rows read as a headless start reads it:
// the cap's notice goes to the load report, no box waits for a click.
void BM_ScheduleCapNoticeDuringLoad(benchmark::State& state)
{
    EffectScheduleListWidget panel;
    panel.addRow();
    QByteArray doc = "<?xml version=\"1.0\"?><Effect><EffectSchedules><Rows>[";
    for (int i = 0; i < 10002; ++i)
        doc += QByteArray(i ? "," : "") + "{\"description\":\"r\"}";
    doc += "]</Rows></EffectSchedules></Effect>";
    const QString path = writeBench(QStringLiteral("rows.LW"), doc);
    PeakMemory peak;
    for (auto _ : state) {
        QStringList notices;
        QString error;
        SaverSetting::ReadProperty(path, &notices, &error);
        if (notices.size() != 1)
            state.SkipWithError("the cap was not reported once");
    }
    peak.report(state);
}
BENCHMARK(BM_ScheduleCapNoticeDuringLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// Large inputs a project may hold, each read as a project open reads its
// section: a 100 MB music path (argument 0), a 95 MB schedule note (1),
// 2,000,000 schedule rows (2), 5,000 queue cells at one position (3), a
// 200 MB text in one layer (4), a 200 MB fixture name in the layout section
// (5) and the same outside the quick reader's subset (6, a CDATA section
// beside it), the layout read as an open reads it (the size check, then the
// read). Each reader bounds the token or the list
// where it reads it, at what the program writes. Budget per input: peak
// memory within 4 x the file's size + 400 MB and at most 10 s (counters
// "file_MB", "peak_MB", "budget_MB", "seconds"); over either is an error.
void BM_LargeProjectInputs(benchmark::State& state)
{
    const int which = int(state.range(0));
    const QString path = benchDir().path() + QStringLiteral("/large-%1.LW").arg(which);
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const auto repeat = [&f](const QByteArray& piece, qint64 bytes) {
            const QByteArray block = piece.repeated(qMax(1, int((1 << 20) / piece.size())));
            for (qint64 written = 0; written < bytes; written += block.size())
                f.write(block);
        };
        switch (which) {
        case 0:
            f.write("<?xml version=\"1.0\"?><Effect><Music_Effect version=\"0x01000000\"><Music_Render Serial=\"0\" "
                    "Volume=\"50\" MusicPath=\"/");
            repeat("p", qint64(100) << 20);
            f.write("\"/></Music_Effect></Effect>");
            break;
        case 1:
            f.write("<?xml version=\"1.0\"?><Effect><EffectSchedules><Rows>{\"schedules\":[{\"description\":\"");
            repeat("n", qint64(95) << 20);
            f.write("\"}],\"version\":1}</Rows></EffectSchedules></Effect>");
            break;
        case 2: {
            f.write("<?xml version=\"1.0\"?><Effect><EffectSchedules><Rows>{\"schedules\":[");
            const QByteArray row = "{\"date\":{\"mode\":\"manual\"},\"description\":\"row\",\"duration\":5,"
                                   "\"fade\":\"XF\",\"fadeTime\":1,\"position\":1},";
            repeat(row, qint64(2000000) * row.size() - row.size());
            f.write("{}],\"version\":1}</Rows></EffectSchedules></Effect>");
            break;
        }
        case 3: {
            f.write("<?xml version=\"1.0\"?><Effect><CTableItems>");
            QByteArray cell = "<MRender Pos=\"0,3\" Num=\"10\" Link=\"0,0,0,0,0,0,0,0,0,0\">";
            for (int i = 0; i < 10; ++i)
                cell += "<RItem RType=\"77\"/>";
            cell += "<TabProp><OnOff>1</OnOff><Title>t</Title><PTime>5</PTime></TabProp></MRender>";
            for (int i = 0; i < 5000; ++i)
                f.write(cell);
            f.write("</CTableItems></Effect>");
            break;
        }
        case 5:
        case 6:
            f.write("<?xml version=\"1.0\"?><Effect><Layout_Property LengthX=\"32\" WidthY=\"8\" HeightZ=\"1\">");
            if (which == 6)
                f.write("<![CDATA[x]]>");
            f.write("<Item RGB=\"RGB\" ID=\"1\" RX=\"1\" RY=\"1\" AZ=\"1\" DS=\"1\" DC=\"1\" RT=\"2\" DN=\"");
            repeat("d", qint64(200) << 20);
            f.write("\"/><Item RGB=\"RGB\" ID=\"2\" RX=\"2\" RY=\"1\" AZ=\"1\" DS=\"1\" DC=\"4\" RT=\"2\"/>"
                    "</Layout_Property></Effect>");
            break;
        default:
            f.write("<?xml version=\"1.0\"?><Effect><MRender Num=\"1\" Link=\"0\"><RItem RType=\"3\" "
                    "MapPos=\"0,0,0\"><Text>");
            repeat("x", qint64(200) << 20);
            f.write("</Text></RItem></MRender></Effect>");
            break;
        }
    }
    const qint64 fileBytes = QFileInfo(path).size();
    MapLayout* layout = createMapLayoutWindow();
    layout->readerSettleMs = 0;
    layout->ResizeMatrix(32, 8, 1);
    g_mapLayout() = layout;
    std::unique_ptr<EffectScheduleListWidget> panel;
    std::unique_ptr<CTabWidget> grid;
    Music* music = nullptr;
    if (which == 0) {
        installMusicWindowFactory();
        music = ensureMusicWindow();
    } else if (which == 1 || which == 2) {
        panel = std::make_unique<EffectScheduleListWidget>();
        panel->showWarning = [](const QString&, const QString&) {};
    } else if (which == 3) {
        grid = std::make_unique<CTabWidget>();
        grid->model()->setReadNotice([](const QString&) {});
    }
    setStackReadNotice([](const QString&) {});
    QStringList notices;
    double seconds = 0;
    PeakMemory peak;
    for (auto _ : state) {
        notices.clear();
        QElapsedTimer took;
        took.start();
        switch (which) {
        case 0:
            music->ReadMusicEffectsFile(path, true, &notices);
            break;
        case 1:
        case 2: {
            QString error;
            SaverSetting::ReadProperty(path, &notices, &error);
            break;
        }
        case 3: {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            QXmlStreamReader r(&f);
            grid->ReadOutProp(&r);
            break;
        }
        case 5:
        case 6: {
            QString hint;
            if (!MapLayout::layoutFileFitsMemory(path, &hint) || !layout->ReadLayoutFile(path)
                || layout->fixtureCount() != 2)
                state.SkipWithError("the layout was not read whole");
            break;
        }
        default: {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            QXmlStreamReader r(&f);
            while (!r.atEnd() && !(r.isStartElement() && r.name() == QLatin1String("MRender")))
                r.readNext();
            MapRender stack;
            stack.ReadInProp(&r);
            break;
        }
        }
        settleEventsForBench();
        seconds = qMax(seconds, took.elapsed() / 1000.0);
    }
    peak.report(state);
    setStackReadNotice(nullptr);
    readWithinBudget(state, fileBytes, seconds);
    if (music)
        music->ClearAllTracks(false);
    grid.reset();
    panel.reset();
    g_mapLayout() = nullptr;
    delete layout;
    QFile::remove(path);
}
BENCHMARK(BM_LargeProjectInputs)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Stands in for the video plug-in in the program's registry.
class BenchVideoPlugin : public IEffectPlugin
{
public:
    QString id() const override { return QStringLiteral("com.revudazede.effects.generalvideo.bench"); }
    QString displayName() const override { return QStringLiteral("General Video"); }
    QString category() const override { return QStringLiteral("video"); }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override { return new GeneralVideoCP; }
    int legacyRType() const override { return 99; }
};

// The video panel's list at its bound: 4,096 entries, each a distinct link
// to one short clip under a 4,000-byte folder path (16 MB of list), as
// "Add video" writes it; the panel built as the program starts it, until
// its events settle. Counters as BM_LargeProjectInputs.
void BM_VideoListAtItsBound(benchmark::State& state)
{
    const QString root = benchDir().path() + QStringLiteral("/videoroot");
    QString folder = benchDir().path() + QStringLiteral("/v");
    while (folder.toUtf8().size() < 3800)
        folder += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    QDir().mkpath(folder);
    QDir().mkpath(root);
    const QString clip = folder + QStringLiteral("/clip.mp4");
    if (!QFileInfo::exists(clip)
        && !videotest::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                  QStringLiteral("testsrc2=size=320x240:rate=25"), QStringLiteral("-t"),
                                  QStringLiteral("1"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                  QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
                                  QStringLiteral("yuv420p"), clip})) {
        state.SkipWithError("the ffmpeg program is needed to make the clip");
        return;
    }
    QStringList entries;
    for (int i = 0; i < videolist::kMaxListEntries; ++i) {
        const QString link = folder + QStringLiteral("/%1.mp4").arg(i, 60, 10, QLatin1Char('0'));
        QFile::link(clip, link);
        entries << link;
    }
    qputenv("REVUDAZEDE_DATA_ROOT", QFile::encodeName(root));
    videolist::writeDemoList(videolist::demoListPath(), entries);
    const qint64 fileBytes = QFileInfo(videolist::demoListPath()).size();
    static BenchVideoPlugin plugin;
    if (!effectRegistry().pluginByLegacyRType(99))
        effectRegistry().registerPlugin(&plugin);
    videolist::install();
    videolist::setRefusalNotice([](const QString&) {});
    MapLayout* layout = createMapLayoutWindow();
    layout->ResizeMatrix(32, 8, 1);
    g_mapLayout() = layout;
    double seconds = 0;
    int shown = 0;
    PeakMemory peak;
    for (auto _ : state) {
        QElapsedTimer took;
        took.start();
        auto panel = std::make_unique<Effectsform>();
        settleEventsForBench();
        seconds = qMax(seconds, took.elapsed() / 1000.0);
        shown = panel->VideoWidget->count();
        state.PauseTiming();
        panel.reset();
        state.ResumeTiming();
    }
    peak.report(state);
    videolist::setRefusalNotice(nullptr);
    g_mapLayout() = nullptr;
    delete layout;
    qunsetenv("REVUDAZEDE_DATA_ROOT");
    state.counters["entries"] = shown;
    if (shown != videolist::kMaxListEntries)
        state.SkipWithError("the panel did not list every entry");
    else
        readWithinBudget(state, fileBytes, seconds, "the start took more than 10 s");
}
BENCHMARK(BM_VideoListAtItsBound)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A gigabyte in one token, as the program opens a file the user picks: an
// attribute of 1 GiB in a project (argument 0), an element name of 1 GiB in
// a project (1), both through the main window's open; an attribute of
// 1 GiB in a .madsm through the music window's Open (2); and the largest
// schedule the program writes (9,999 rows with notes of 4,096 characters)
// in a project, which reads back whole (3). Budget: 4 x the file's size +
// 400 MB and 10 s (counters as BM_LargeProjectInputs).
void BM_GigabyteTokensAndTheLargestSchedule(benchmark::State& state)
{
    const int which = int(state.range(0));
    static QTemporaryDir root;
    qputenv("REVUDAZEDE_DATA_ROOT", (root.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/share")).toLocal8Bit());
    qputenv("REVUDAZEDE_AUTOMATION_SIMULATOR", "1");
    if (!topLevel())
        topLevel() = new TopLevel(qApp);
    static MainWindow* window = nullptr;
    if (!window) {
        MainWindow::Options options;
        options.startUpdateCheck = false;
        options.armSelfTests = false;
        window = new MainWindow(options);
        window->askSaveChanges = [] { return MainWindow::SaveAnswer::Discard; };
        window->showMessage = [](const QString&, const QString&) {};
        window->openInitialProject(QString());
    }
    installMusicWindowFactory();
    Music* music = ensureMusicWindow();
    const QString path = benchDir().path() + (which == 2 ? QStringLiteral("/huge.madsm") : QStringLiteral("/huge.LW"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const auto repeat = [&f](char c, qint64 bytes) {
            const QByteArray block(1 << 20, c);
            for (qint64 written = 0; written < bytes; written += block.size())
                f.write(block);
        };
        constexpr qint64 kGiB = qint64(1) << 30;
        switch (which) {
        case 0:
            f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect Big=\"");
            repeat('a', kGiB);
            f.write("\">\n<EffectSchedules><Rows>[]</Rows></EffectSchedules>\n</Effect>\n");
            break;
        case 1:
            f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect>\n<");
            repeat('n', kGiB);
            f.write("/>\n<EffectSchedules><Rows>[]</Rows></EffectSchedules>\n</Effect>\n");
            break;
        case 2:
            f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Effect>\r\n    <Music_Effect version=\"0x01000000\" "
                    "Big=\"");
            repeat('a', kGiB);
            f.write("\"/>\r\n</Effect>\r\n");
            break;
        default: {
            QJsonArray rows;
            QJsonObject row;
            row.insert(QStringLiteral("description"), QString(lumensdk::kMaxDisplayTextChars, QLatin1Char('n')));
            for (int i = 0; i < ScheduleModel::kMaxRows; ++i)
                rows.append(row);
            g_effectScheduleList()->model()->loadRows(rows);
            f.close();
            if (!window->saveProject(path))
                state.SkipWithError("the largest schedule could not be saved");
            break;
        }
        }
    }
    const qint64 fileBytes = QFileInfo(path).size();
    QStringList notices;
    double seconds = 0;
    bool whole = true;
    PeakMemory peak;
    for (auto _ : state) {
        notices.clear();
        QElapsedTimer took;
        took.start();
        if (which == 2) {
            music->chooseOpenFile = [path] { return path; };
            music->tellUser = [&notices](const QString& text) { notices << text; };
            music->on_pushButton_Open_clicked();
        } else {
            window->loadProject(path, &notices);
            whole = !window->readInPart();
        }
        settleEventsForBench();
        seconds = qMax(seconds, took.elapsed() / 1000.0);
    }
    peak.report(state);
    static std::string message;
    if (which == 3 && (!whole || !notices.isEmpty()))
        state.SkipWithError((message = "the largest schedule was not read whole: "
                                       + notices.join(QLatin1Char(' ')).left(300).toStdString())
                                .c_str());
    else if (which != 3 && notices.isEmpty())
        state.SkipWithError("the user was not told");
    else
        readWithinBudget(state, fileBytes, seconds);
    music->tellUser = nullptr;
    music->ClearAllTracks(false);
    QFile::remove(path);
}
BENCHMARK(BM_GigabyteTokensAndTheLargestSchedule)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
