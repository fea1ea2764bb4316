// Imports a DXF wiring drawing offscreen and prints what the import found:
//   dxf_probe FILE [--ratio N] [--rgbw]
// Row counts of the scratch tables, the matrix size, the lamps of each chain
// and the lines of the message view. The scratch database goes to a
// temporary data root unless REVUDAZEDE_DATA_ROOT names one.

#include "Dxf.h"
#include "DxfImportData.h"
#include "datacentre.h"

#include <QApplication>
#include <QComboBox>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QString path;
    int ratio = 1;
    bool rgbw = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--ratio") && i + 1 < args.size())
            ratio = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--rgbw"))
            rgbw = true;
        else
            path = args.at(i);
    }
    if (path.isEmpty()) {
        std::fprintf(stderr, "usage: dxf_probe FILE [--ratio N] [--rgbw]\n");
        return 2;
    }
    QTemporaryDir root;
    if (qEnvironmentVariableIsEmpty("REVUDAZEDE_DATA_ROOT"))
        qputenv("REVUDAZEDE_DATA_ROOT", root.path().toUtf8());
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    });

    DXF window(nullptr);
    window.ui->comboBox_RgbType->setCurrentIndex(rgbw ? 1 : 0);
    const int index = window.ui->comboBox_Ratio->findText(QStringLiteral("1：%1").arg(ratio));
    if (index < 0) {
        std::fprintf(stderr, "ratio %d is not offered (1..10, 50, 100)\n", ratio);
        return 2;
    }
    window.ui->comboBox_Ratio->setCurrentIndex(index);
    const bool ok = window.importDxfFileForAutomation(path, false);
    out << "import: " << (ok ? "ran" : "refused") << "\n";
    QSqlQuery q(sqlDataInstance()->database());
    for (const char* table : {"CircleData", "LineData", "TextData"}) {
        if (q.exec(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))) && q.next())
            out << table << ": " << q.value(0).toInt() << " rows\n";
    }
    out << "matrix: " << window.cellsX << "x" << window.cellsY << " (origin " << window.minX << ", " << window.minY
        << ", ratio " << window.ratioX << ", " << (rgbw ? "RGBW" : "RGB") << ")\n";
    const DxfImportData& data = dxfImportData();
    out << "chains: " << data.chains.size() << "\n";
    for (auto it = data.chains.constBegin(); it != data.chains.constEnd(); ++it) {
        const DxfLampEntry* first = data.lamp(it.key(), 0);
        out << "  chain " << it.key() << ": " << it.value().size() << " lamps, port " << (first ? first->port : 0)
            << "\n";
    }
    out << "messages:\n";
    const QStringList lines = window.textEdit->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        out << "  " << line << "\n";
    return ok ? 0 : 1;
}
