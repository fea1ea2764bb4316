// The layout's files with a full pixel map: 1024 universes of 170 RGB
// fixtures (174,080 fixtures). Targets: writing the layout section at most
// 1 s, reading it back (clear, settle, cells, records, addressing, groups) at
// most 2 s. The patch files are measured alongside.

#include "BenchMain.h"
#include "GzipCodec.h"
#include "MapLayout.h"

#include "../tests/mapLayout/PatchStreamWriter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#include <cstdio>
#include <memory>

namespace {

constexpr int kFixtures = kMaxUniverse * kMaxPatchedPerUniverse;

std::unique_ptr<MapLayout> fullLayout()
{
    auto layout = std::make_unique<MapLayout>();
    layout->ResizeMatrix(8 * 170, 128, 1);
    for (int u = 1; u <= kMaxUniverse; ++u) {
        QVector<LampRecord>& list = layout->fixturesByUniverse[u].placedFixtures;
        list.reserve(170);
        for (int i = 0; i < 170; ++i) {
            LampRecord r;
            r.x = 1 + (u - 1) % 8 * 170 + i;
            r.y = 1 + (u - 1) / 8;
            r.z = 1;
            r.rx = r.x;
            r.ry = r.y;
            r.ax = cellAnchor(r.x);
            r.ay = cellAnchor(r.y);
            r.universe = u;
            r.channel = 1 + 3 * i;
            r.colorType = LampRGB;
            r.kind = LampPlain;
            r.id = (u - 1) * 170 + i + 1;
            r.colorText = QStringLiteral("RGB");
            r.displayName = QStringLiteral("RGB_light #") + QString::asprintf("%04d", r.id);
            list.append(r);
        }
    }
    return layout;
}

QTemporaryDir& tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

void BM_WriteLayoutSection(benchmark::State& state)
{
    auto layout = fullLayout();
    qint64 bytes = 0;
    for (auto _ : state) {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter writer(&buffer);
        writer.setCodec("UTF-8");
        writer.setAutoFormatting(true);
        layout->WriteLayoutProperty(&writer);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["fixtures"] = kFixtures;
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_WriteLayoutSection)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WriteLayoutFile(benchmark::State& state)
{
    auto layout = fullLayout();
    const QString path = tempDir().filePath(QStringLiteral("full.madL"));
    for (auto _ : state) {
        if (!layout->WriteLayoutFile(path))
            state.SkipWithError("write failed");
    }
    state.counters["fixtures"] = kFixtures;
}
BENCHMARK(BM_WriteLayoutFile)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole reader as the program runs it, its 100 ms settle included; the
// previous layout is cleared outside the measurement.
void BM_ReadLayoutFile(benchmark::State& state)
{
    const QString path = tempDir().filePath(QStringLiteral("read.madL"));
    fullLayout()->WriteLayoutFile(path);
    auto layout = std::make_unique<MapLayout>();
    for (auto _ : state) {
        state.PauseTiming();
        layout->removeAllFixtures();
        state.ResumeTiming();
        layout->ReadLayoutFile(path);
        if (layout->fixtureCount() != kFixtures)
            state.SkipWithError("fixtures missing");
    }
    state.counters["fixtures"] = kFixtures;
}
BENCHMARK(BM_ReadLayoutFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same read as a project open runs it: its progress box lets events run
// every few thousand fixtures.
void BM_ReadLayoutFileWithProgress(benchmark::State& state)
{
    const QString path = tempDir().filePath(QStringLiteral("read.madL"));
    fullLayout()->WriteLayoutFile(path);
    auto layout = std::make_unique<MapLayout>();
    const std::function<bool(int)> progress = [](int) {
        QCoreApplication::processEvents();
        return true;
    };
    for (auto _ : state) {
        state.PauseTiming();
        layout->removeAllFixtures();
        state.ResumeTiming();
        layout->ReadLayoutFile(path, progress);
        if (layout->fixtureCount() != kFixtures)
            state.SkipWithError("fixtures missing");
    }
    state.counters["fixtures"] = kFixtures;
}
BENCHMARK(BM_ReadLayoutFileWithProgress)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WritePatchFile(benchmark::State& state)
{
    const bool compressed = state.range(0) != 0;
    auto layout = fullLayout();
    const QString path = tempDir().filePath(compressed ? QStringLiteral("full.mpz") : QStringLiteral("full.mpx"));
    for (auto _ : state) {
        const bool ok = compressed ? layout->WriteMpzFile(path) : layout->WriteMpxFile(path);
        if (!ok)
            state.SkipWithError("write failed");
    }
    state.counters["fixtures"] = kFixtures;
    state.counters["bytes"] = double(QFile(path).size());
}
BENCHMARK(BM_WritePatchFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ReadPatchFile(benchmark::State& state)
{
    const bool compressed = state.range(0) != 0;
    const QString path = tempDir().filePath(compressed ? QStringLiteral("read.mpz") : QStringLiteral("read.mpx"));
    {
        auto source = fullLayout();
        if (compressed)
            source->WriteMpzFile(path);
        else
            source->WriteMpxFile(path);
    }
    auto layout = std::make_unique<MapLayout>();
    for (auto _ : state) {
        state.PauseTiming();
        layout->removeAllFixtures();
        state.ResumeTiming();
        layout->readMpxFile(path);
        if (layout->fixtureCount() != kFixtures)
            state.SkipWithError("fixtures missing");
    }
    state.counters["fixtures"] = kFixtures;
}
BENCHMARK(BM_ReadPatchFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

// Bare baselines on the same bytes, for the patch figures above.
QByteArray& fullPatchDocument()
{
    static QByteArray bytes = fullLayout()->buildMpxXmlBytes();
    return bytes;
}

// The document written with one fwrite.
void BM_BaselinePatchFwrite(benchmark::State& state)
{
    const QByteArray& bytes = fullPatchDocument();
    const QByteArray path = QFile::encodeName(tempDir().filePath(QStringLiteral("fwrite.mpx")));
    for (auto _ : state) {
        FILE* f = std::fopen(path.constData(), "wb");
        if (!f || std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) != size_t(bytes.size()))
            state.SkipWithError("fwrite failed");
        if (f)
            std::fclose(f);
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_BaselinePatchFwrite)->Unit(benchmark::kMillisecond)->Iterations(2);

// zlib level 9 (gzip wrapper, memory level 8) over the document in one call.
void BM_BaselinePatchZlib9(benchmark::State& state)
{
    const QByteArray& bytes = fullPatchDocument();
    qint64 packed = 0;
    for (auto _ : state)
        packed = gzipBytes(bytes).size();
    state.counters["bytes"] = double(packed);
}
BENCHMARK(BM_BaselinePatchZlib9)->Unit(benchmark::kMillisecond)->Iterations(2);

// The ".mpx" and ".mpz" files read into memory.
void BM_BaselinePatchReadFile(benchmark::State& state)
{
    const bool compressed = state.range(0) != 0;
    const QString path = tempDir().filePath(compressed ? QStringLiteral("baseline.mpz") : QStringLiteral("baseline.mpx"));
    if (compressed)
        fullLayout()->WriteMpzFile(path);
    else
        fullLayout()->WriteMpxFile(path);
    qint64 size = 0;
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        size = file.readAll().size();
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_BaselinePatchReadFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

// The text writer's document against QXmlStreamWriter's for the full map:
// the SHA-256 of both must agree.
void BM_PatchDocumentMatchesStreamWriter(benchmark::State& state)
{
    auto layout = fullLayout();
    layout->patchClockMs = [] { return qint64(1700000000000); };
    QByteArray ours;
    QByteArray reference;
    for (auto _ : state) {
        ours = QCryptographicHash::hash(layout->buildMpxXmlBytes(), QCryptographicHash::Sha256);
        reference = QCryptographicHash::hash(streamWriterMpxBytes(*layout), QCryptographicHash::Sha256);
    }
    if (ours != reference || ours.isEmpty())
        state.SkipWithError("the documents differ");
    std::printf("patch document SHA-256: text writer %s, stream writer %s\n", ours.toHex().constData(),
        reference.toHex().constData());
}
BENCHMARK(BM_PatchDocumentMatchesStreamWriter)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
