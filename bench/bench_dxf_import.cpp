// The DXF import. Targets: reading a 100,000-entity R2000 drawing into the
// scratch tables within 1.5 s and within twice the time of a bare loop that
// inserts the same rows through one prepared statement per table in one
// transaction; a 10 MB drawing whose entities the reader cannot read within
// 1 s; the scripted import of a 200-port x 250-lamp plan (reader, chains,
// drawing, placement on the pixel map) within 10 s, also when it replaces
// the same plan. The import logs its stage times ("[dxf] import stages").

#include "BenchMain.h"
#include "Dxf.h"
#include "DxfImportData.h"
#include "MapLayout.h"
#include "datacentre.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

namespace {

QTemporaryDir& tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

DXF* window()
{
    static DXF* w = nullptr;
    if (!w) {
        qputenv("REVUDAZEDE_DATA_ROOT", tempDir().path().toUtf8());
        w = new DXF(nullptr);
    }
    return w;
}

// Entities as an R2000 writer lays them out: handle, owner and subclass
// markers around the layer and colour.
struct Writer
{
    QByteArray out;
    int handle = 0x100;

    void pair(const char* code, const QByteArray& value)
    {
        out += code;
        out += '\n';
        out += value;
        out += '\n';
    }
    static QByteArray num(double v) { return QByteArray::number(v, 'f', 4); }
    void head(const char* type, const char* subclass, int colour)
    {
        pair("  0", type);
        pair("  5", QByteArray::number(handle++, 16).toUpper());
        pair("330", "1F");
        pair("100", "AcDbEntity");
        pair("  8", "0");
        if (colour)
            pair(" 62", QByteArray::number(colour));
        pair("100", subclass);
    }
    void circle(double x, double y, int colour)
    {
        head("CIRCLE", "AcDbCircle", colour);
        pair(" 10", num(x));
        pair(" 20", num(y));
        pair(" 30", "0.0");
        pair(" 40", "0.4");
    }
    void line(double x, double y, double x2, double y2, int colour)
    {
        head("LINE", "AcDbLine", colour);
        pair(" 10", num(x));
        pair(" 20", num(y));
        pair(" 30", "0.0");
        pair(" 11", num(x2));
        pair(" 21", num(y2));
        pair(" 31", "0.0");
    }
    void text(double x, double y, const QByteArray& value)
    {
        head("TEXT", "AcDbText", 3);
        pair(" 10", num(x));
        pair(" 20", num(y));
        pair(" 30", "0.0");
        pair(" 40", "1.0");
        pair("  1", value);
        pair("100", "AcDbText");
    }
    QString save(const QString& name)
    {
        QByteArray file = "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  0\nENDSEC\n"
                          "  0\nSECTION\n  2\nENTITIES\n";
        file += out;
        file += "  0\nENDSEC\n  0\nEOF\n";
        const QString path = tempDir().filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(file);
        return path;
    }
};

// 100,000 entities: 40,000 circles, 50,000 lines, 10,000 texts.
const QString& drawing100k()
{
    static QString path;
    if (path.isEmpty()) {
        Writer w;
        for (int i = 0; i < 40000; ++i)
            w.circle(i % 200, i / 200, i % 3 ? 7 : 3);
        for (int i = 0; i < 50000; ++i)
            w.line(i % 200, i / 250, i % 200 + 1, i / 250, 7);
        for (int i = 0; i < 10000; ++i)
            w.text(-5, i, "Port" + QByteArray::number(i));
        path = w.save(QStringLiteral("entities100k.dxf"));
    }
    return path;
}

void BM_ReadDrawing100k(benchmark::State& state)
{
    DXF* w = window();
    const QString path = drawing100k();
    for (auto _ : state) {
        if (!w->ReadDxfFiel(path))
            state.SkipWithError("read failed");
    }
    state.counters["entities"] = w->circleCount + w->lineCount + w->textCount;
}
BENCHMARK(BM_ReadDrawing100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same rows through one prepared statement per table in one transaction.
void BM_BareInsertLoop100k(benchmark::State& state)
{
    window();
    SqlData* store = sqlDataInstance();
    QSqlDatabase db = store->database();
    for (auto _ : state) {
        store->ExecStatement(QStringLiteral("DELETE FROM CircleData"));
        store->ExecStatement(QStringLiteral("DELETE FROM LineData"));
        store->ExecStatement(QStringLiteral("DELETE FROM TextData"));
        db.transaction();
        QSqlQuery c(db), l(db), t(db);
        c.prepare(QStringLiteral("INSERT INTO CircleData (CircleX, CircleY, CircleZ, CircleRadius, CircleColour, "
                                 "CircleFlag) VALUES (?, ?, ?, ?, ?, ?)"));
        l.prepare(QStringLiteral("INSERT INTO LineData (LineX, LineY, LineZ, LineX2, LineY2, LineZ2, LineColour, "
                                 "LineFlag) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        t.prepare(QStringLiteral("INSERT INTO TextData (TextX, TextY, TextZ, TextHeight, TextValue, TextColour, "
                                 "TextFlag) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        for (int i = 0; i < 40000; ++i) {
            for (const QVariant& v : {QVariant(QString::number(i % 200, 'f', 4)),
                     QVariant(QString::number(i / 200, 'f', 4)), QVariant(QStringLiteral("0.0")),
                     QVariant(QStringLiteral("0.4")), QVariant(QStringLiteral("W")), QVariant(QStringLiteral("1"))})
                c.addBindValue(v);
            c.exec();
        }
        for (int i = 0; i < 50000; ++i) {
            for (const QVariant& v : {QVariant(QString::number(i % 200, 'f', 4)),
                     QVariant(QString::number(i / 250, 'f', 4)), QVariant(QStringLiteral("0.0")),
                     QVariant(QString::number(i % 200 + 1, 'f', 4)), QVariant(QString::number(i / 250, 'f', 4)),
                     QVariant(QStringLiteral("0.0")), QVariant(QStringLiteral("W")), QVariant(1)})
                l.addBindValue(v);
            l.exec();
        }
        for (int i = 0; i < 10000; ++i) {
            for (const QVariant& v : {QVariant(QStringLiteral("-5.0000")), QVariant(QString::number(i, 'f', 4)),
                     QVariant(QStringLiteral("0.0")), QVariant(QStringLiteral("1.0")),
                     QVariant(QStringLiteral("Port") + QString::number(i)), QVariant(QStringLiteral("G")),
                     QVariant(QStringLiteral("1"))})
                t.addBindValue(v);
            t.exec();
        }
        c.finish();
        l.finish();
        t.finish();
        db.commit();
    }
}
BENCHMARK(BM_BareInsertLoop100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// 10 MB of entities whose group codes are written without their leading
// blanks: the reader recognises none of them, so the tables stay empty.
const QString& leftAligned10MB()
{
    static QString path;
    if (path.isEmpty()) {
        QByteArray out;
        out.reserve(11 << 20);
        for (int i = 0; out.size() < (10 << 20); ++i) {
            const QByteArray x = QByteArray::number(i % 1000, 'f', 4);
            const QByteArray y = QByteArray::number(i / 1000, 'f', 4);
            out += "0\nCIRCLE\n5\n" + QByteArray::number(0x100 + i, 16) + "\n8\n0\n62\n3\n10\n" + x + "\n20\n" + y
                + "\n30\n0.0\n40\n0.4\n";
        }
        QByteArray file = "0\nSECTION\n2\nENTITIES\n" + out + "0\nENDSEC\n0\nEOF\n";
        path = tempDir().filePath(QStringLiteral("leftaligned10mb.dxf"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(file);
    }
    return path;
}

// The scripted import of that file: checks, read, analysis of no rows.
void BM_ImportLeftAligned10MB(benchmark::State& state)
{
    DXF* w = window();
    const QString path = leftAligned10MB();
    for (auto _ : state)
        w->importDxfFileForAutomation(path, false);
    state.counters["entities"] = w->circleCount + w->lineCount + w->textCount;
    state.counters["MB"] = double(QFileInfo(path).size()) / (1 << 20);
}
BENCHMARK(BM_ImportLeftAligned10MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// A hostile drawing of about 900 bytes: five ports whose identification
// lines end at one lamp, and two white wires that run from it to a second
// lamp and back. Imported twice onto the layout, as a user who tries again.
void BM_WireLoopImportTwice(benchmark::State& state)
{
    DXF* w = window();
    auto layout = std::make_unique<MapLayout>();
    layout->readerSettleMs = 0;
    g_mapLayout() = layout.get();
    Writer writer;
    for (int p = 1; p <= 5; ++p) {
        writer.text(-20, 3 * p, "s" + QByteArray::number(p));
        writer.line(-19, 3 * p, 0, 0, 3);
    }
    writer.circle(0, 0, 3);
    writer.line(0, 0, 1, 0, 7);
    writer.circle(1, 0, 7);
    writer.line(1, 0, 0, 0, 7);
    const QString path = writer.save(QStringLiteral("wireloop.dxf"));
    for (auto _ : state) {
        if (!w->importDxfFileForAutomation(path, true) || !w->importDxfFileForAutomation(path, true))
            state.SkipWithError("import failed");
    }
    state.counters["fixtures"] = layout->fixtureCount();
    g_mapLayout() = nullptr;
}
BENCHMARK(BM_WireLoopImportTwice)->Unit(benchmark::kMillisecond)->Iterations(3);

// 200 ports, each a row of 250 lamps joined by short white wires; ports
// 1, 3, 5, ... so that the RGB chains (two universes each) do not overlap.
const QString& plan200x250()
{
    static QString path;
    if (path.isEmpty()) {
        Writer w;
        for (int p = 0; p < 200; ++p) {
            const double y = 2.0 * p;
            w.text(-8, y, "Ports" + QByteArray::number(2 * p + 1));
            w.line(-6, y, 0, y, 3);
            w.circle(0, y, 3);
            for (int j = 1; j < 250; ++j) {
                w.line(j - 1, y, j, y, 7);
                w.circle(j, y, 7);
            }
        }
        path = w.save(QStringLiteral("plan200x250.dxf"));
    }
    return path;
}

void BM_ScriptedImport200x250(benchmark::State& state)
{
    DXF* w = window();
    auto layout = std::make_unique<MapLayout>();
    layout->readerSettleMs = 0;
    g_mapLayout() = layout.get();
    const QString path = plan200x250();
    for (auto _ : state) {
        if (!w->importDxfFileForAutomation(path, true))
            state.SkipWithError("import failed");
    }
    state.counters["chains"] = dxfImportData().chains.size();
    state.counters["fixtures"] = layout->fixtureCount();
    g_mapLayout() = nullptr;
}
BENCHMARK(BM_ScriptedImport200x250)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same import again, as a user who imports a corrected plan: the drawing
// and the 50,000 fixtures of the first import are removed first.
void BM_ScriptedReimport200x250(benchmark::State& state)
{
    DXF* w = window();
    auto layout = std::make_unique<MapLayout>();
    layout->readerSettleMs = 0;
    g_mapLayout() = layout.get();
    const QString path = plan200x250();
    if (!w->importDxfFileForAutomation(path, true))
        state.SkipWithError("first import failed");
    for (auto _ : state) {
        if (!w->importDxfFileForAutomation(path, true))
            state.SkipWithError("import failed");
    }
    state.counters["chains"] = dxfImportData().chains.size();
    state.counters["fixtures"] = layout->fixtureCount();
    g_mapLayout() = nullptr;
}
BENCHMARK(BM_ScriptedReimport200x250)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
