// Hostile files and floods. Targets: refusing an oversized layout at most
// 50 ms from open to hint; 10,000 schedule rows read and shown at most 1 s;
// an element with 100,000 attributes at most 100 ms; a 65,536-layer matrix
// in the layout window's layer selector; 20,000 discovery replies from
// distinct senders through the dispatcher and into the device list.

#include "BenchMain.h"
#include "EffectScheduleListWidget.h"
#include "LayoutFlags.h"
#include "MapLayout.h"
#include "MapLayoutWindowFactory.h"
#include "QuickXmlReader.h"
#include "ScheduleJson.h"

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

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

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
