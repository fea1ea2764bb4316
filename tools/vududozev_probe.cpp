// Writes one frame of a Vududo Zev preset to a PNG:
//   vududozev_probe --preset nebula --size 320x180 --density 1.5 --theme 14
//                   --time 2.5 --out nebula.png
// or a contact sheet of a range of rows, each frame labelled with its id:
//   vududozev_probe --sheet 0,33 --size 320x180 --time 2.5 --out space.png
// --painted paints every step at 60 frames per second, so that stages with
// trails show them as a playing layer does.
// --theme is a background row (0..20, 14..20 light). GPU presets need a
// display with OpenGL (QT_QPA_PLATFORM=xcb); offscreen they draw their
// fallback gradient.
#include "AuroraGlRenderer.h"

#include "AtomicFileWriter.h"
#include "PresetRegistry.h"
#include "StageWidget.h"
#include "VodovaVoziro.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({
        {"preset", "Preset id.", "id", "aurora"},
        {"size", "Canvas size WxH.", "size", "320x180"},
        {"density", "Density 0.25..3.", "density", "1"},
        {"value", "Value 0..1.", "value", "0.5"},
        {"theme", "Background row 0..20.", "row", "1"},
        {"accent", "Accent colour.", "colour", "#4fd1ff"},
        {"time", "Stage time in seconds.", "seconds", "1"},
        {"out", "PNG file to write.", "file", "probe.png"},
        {"list", "List the preset ids and stop."},
        {"sheet", "Contact sheet of rows FIRST,COUNT instead of one preset.", "range"},
        {"painted", "Paint every step, as a playing layer does (trails build up)."},
    });
    parser.process(app);
    const PresetTable& registry = presetRegistry();
    if (parser.isSet("list")) {
        for (const Preset& p : registry)
            std::printf("%s\n", qPrintable(p.id));
        return 0;
    }
    const QStringList dims = parser.value("size").split(QLatin1Char('x'));
    const QSize size(dims.value(0).toInt(), dims.value(1).toInt());
    if (size.width() < 1 || size.height() < 1 || size.width() > 8192 || size.height() > 8192) {
        std::fprintf(stderr, "bad size: %s\n", qPrintable(parser.value("size")));
        return 2;
    }
    // One frame of a row, stepped up to the wanted time as a layer's frames
    // would advance it.
    auto frameOf = [&](const Preset& row) {
        std::unique_ptr<StageWidget> stage(row.factory(nullptr));
        const AuroraBackground& bg = auroraBackground(parser.value("theme").toInt());
        stage->setAccent(QColor(parser.value("accent")));
        stage->setBackground(QColor::fromRgba(bg.colour0), QColor::fromRgba(bg.colour1));
        stage->setCornerRadius(0);
        stage->setDensity(parser.value("density").toDouble());
        stage->setValue(parser.value("value").toDouble());
        stage->setCanvasSize(size);
        const double until = std::max(0.0, parser.value("time").toDouble());
        const bool painted = parser.isSet("painted");
        // A playing layer paints at 60 frames per second.
        const double dt = painted ? 1.0 / 60.0 : 0.1;
        QImage image;
        for (double t = 0; t < until; t += dt) {
            stage->advance(std::min(dt, until - t));
            if (painted)
                stage->renderInto(image);
        }
        stage->renderInto(image);
        return image;
    };
    QImage frame;
    if (parser.isSet("sheet")) {
        const QStringList range = parser.value("sheet").split(QLatin1Char(','));
        const int first = std::max(0, range.value(0).toInt());
        const int count = std::min(range.value(1).toInt(), int(registry.size()) - first);
        if (count < 1) {
            std::fprintf(stderr, "bad range: %s\n", qPrintable(parser.value("sheet")));
            return 2;
        }
        const int columns = 6;
        const int label = 18;
        const int rows = (count + columns - 1) / columns;
        frame = QImage(columns * (size.width() + 4), rows * (size.height() + label + 4), QImage::Format_ARGB32_Premultiplied);
        frame.fill(QColor(40, 40, 44));
        QPainter sheet(&frame);
        sheet.setPen(Qt::white);
        for (int i = 0; i < count; ++i) {
            const QPoint at((i % columns) * (size.width() + 4) + 2, (i / columns) * (size.height() + label + 4) + 2);
            sheet.drawImage(at, frameOf(registry.at(first + i)));
            sheet.drawText(QRect(at.x(), at.y() + size.height(), size.width(), label), Qt::AlignCenter,
                           QStringLiteral("%1 %2").arg(first + i).arg(registry.at(first + i).id));
        }
    } else {
        const int index = presetIndexOf(registry, parser.value("preset"));
        if (index < 0 || !registry.at(index).factory) {
            std::fprintf(stderr, "unknown preset: %s\n", qPrintable(parser.value("preset")));
            return 2;
        }
        frame = frameOf(registry.at(index));
    }
    QByteArray png;
    QBuffer buffer(&png);
    QString why = QStringLiteral("the picture could not be encoded");
    const bool ok = buffer.open(QIODevice::WriteOnly) && frame.save(&buffer, "PNG")
                    && lumensdk::writeFileAtomically(parser.value("out"), png, &why);
    AuroraGlRenderer::instance()->shutdown();
    if (!ok) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(parser.value("out")), qPrintable(why));
        return 1;
    }
    return 0;
}
