// A project with one layer of every effect type the libraries serve, opened
// through File > Open in the running program whose effects folder lacks one
// library: every present library re-creates its layers, the orphan layer is
// kept, the user is told once, and saving writes it back as it was read.
#include "MainWindowTestSupport.h"
#include "CTabWidget.h"
#include "EffectLibraryTable.h"
#include "EffectQueueModel.h"
#include "EffectRegistry.h"
#include "IEffect.h"
#include "MainWindow.h"
#include "MapRender.h"
#include "PreservedLayerEffect.h"
#include "TestEnv.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace mainwindow_test;
using effectlibraries::kLibraries;
using effectlibraries::LibraryKind;
using effectlibraries::LibraryRow;

namespace {

// The library left out of the program's effects folder.
constexpr const char* kRemovedWord = "breath";

QString layerXml(const LibraryRow& row)
{
    // The video layer is saved with its type as VRType only.
    const QString type = row.rtype == 99 ? QStringLiteral("VRType=\"99\"") : QStringLiteral("RType=\"%1\"").arg(row.rtype);
    return QStringLiteral("<RItem %1 MapPos=\"0,0,0\"><Alpha>200</Alpha><OutputBrightness>255</OutputBrightness>"
                          "<Kept a=\"1\">text &amp; more</Kept></RItem>")
        .arg(type);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The element of the saved file that holds the orphan layer, with its
// indentation taken out (the writer indents; the content must be the same).
QString orphanElement(const QByteArray& file, int rtype)
{
    QString text = QString::fromUtf8(file);
    text.replace(QRegularExpression(QStringLiteral(">\\s+<")), QStringLiteral("><"));
    const QRegularExpression item(QStringLiteral("<RItem RType=\"%1\"[^>]*>.*?</RItem>").arg(rtype));
    return item.match(text).captured(0);
}

} // namespace

TEST(LibraryProjectInProgram, EveryPresentLibraryRecreatesItsLayerAndTheOrphanIsKept)
{
    const LibraryRow& removed = effectlibraries::library(kRemovedWord);
    // The program's plug-ins come from a copy of the effects folder without
    // the removed library.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir effects(QStringLiteral(EFFECTS_DIR));
    for (const QString& file : effects.entryList({QStringLiteral("*.so")}, QDir::Files)) {
        if (file != removed.fileName()) {
            ASSERT_TRUE(QFile::copy(effects.filePath(file), QDir(folder.path()).filePath(file)));
        }
    }
    QStringList problems;
    effectRegistry().scanDirectory(folder.path(), &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    ASSERT_EQ(effectRegistry().pluginByLegacyRType(removed.rtype), nullptr);

    ensureTopLevel();
    MainWindow window(quietOptions());
    QStringList messages;
    window.showMessage = [&messages](const QString& title, const QString& text) { messages << title + ": " + text; };
    window.askSaveChanges = [] { return MainWindow::SaveAnswer::Discard; };
    window.openInitialProject(QString());
    window.show();
    messages.clear();

    // A project the program saved, with queue cells of at most ten layers
    // holding one layer per type of the table.
    QList<const LibraryRow*> layers;
    for (const LibraryRow& row : kLibraries) {
        if (!row.comingWith && row.kind != LibraryKind::Example)
            layers.append(&row);
    }
    const QString root = testing_env::tempRoot();
    const QString base = root + QStringLiteral("/library_base.LW");
    QString error;
    ASSERT_TRUE(window.saveProject(base, &error)) << error.toStdString();
    QString cells;
    int cellCount = 0;
    for (int first = 0; first < layers.size(); first += 10, ++cellCount) {
        const QList<const LibraryRow*> part = layers.mid(first, 10);
        cells += QStringLiteral("<MRender Pos=\"0,%1\" Num=\"%2\" Link=\"0\">").arg(cellCount).arg(part.size());
        for (const LibraryRow* row : part)
            cells += layerXml(*row);
        cells += QStringLiteral("</MRender>");
    }
    QString project = QString::fromUtf8(readAll(base));
    const QRegularExpression queue(QStringLiteral("<CTableItems\\s*/>|<CTableItems>.*</CTableItems>"),
                                   QRegularExpression::DotMatchesEverythingOption);
    ASSERT_TRUE(queue.match(project).hasMatch()) << "the saved project has no queue section";
    project.replace(queue, QStringLiteral("<CTableItems>%1</CTableItems>").arg(cells));
    const QString path = root + QStringLiteral("/library_project.LW");
    ASSERT_TRUE(writeAll(path, project.toUtf8()));

    // File > Open.
    window.askProjectPath = [&path](bool) { return path; };
    QAction* open = window.findChild<QAction*>(QStringLiteral("action_Open"));
    ASSERT_NE(open, nullptr);
    CTabWidget* queueTable = g_effectQueueTable();
    ASSERT_NE(queueTable, nullptr);
    // Every cell holds its layers once the open is through.
    const auto cellsFilled = [&] {
        for (int cell = 0; cell < cellCount; ++cell) {
            IQueueStack* cellStack = queueTable->model()->stackAt(EffectQueueModel::indexOf(0, cell));
            MapRender* stack = cellStack ? cellStack->mapRender() : nullptr;
            if (!stack || stack->layerCount() != layers.mid(cell * 10, 10).size())
                return false;
        }
        return true;
    };
    open->trigger();
    (void)QTest::qWaitFor(cellsFilled, 10000);

    bool sawRemoved = false;
    int checked = 0;
    for (int cell = 0; cell < cellCount; ++cell) {
        const QList<const LibraryRow*> part = layers.mid(cell * 10, 10);
        IQueueStack* cellStack = queueTable->model()->stackAt(EffectQueueModel::indexOf(0, cell));
        MapRender* stack = cellStack ? cellStack->mapRender() : nullptr;
        ASSERT_NE(stack, nullptr) << "cell " << cell;
        ASSERT_EQ(stack->layerCount(), part.size()) << "cell " << cell;
        for (int i = 0; i < part.size(); ++i) {
            const LibraryRow& row = *part.at(i);
            SCOPED_TRACE(row.word);
            IEffect* layer = stack->layerAt(i);
            ASSERT_NE(layer, nullptr);
            auto* kept = dynamic_cast<PreservedLayerEffect*>(layer);
            if (row.rtype == removed.rtype) {
                sawRemoved = true;
                ASSERT_NE(kept, nullptr);
                EXPECT_EQ(kept->storedType(), removed.rtype);
            } else {
                EXPECT_EQ(kept, nullptr);
                EXPECT_EQ(layer->getRType(), row.rtype);
                EXPECT_EQ(layer->Opacity(), 200);
            }
            ++checked;
        }
    }
    EXPECT_TRUE(sawRemoved);
    EXPECT_EQ(checked, layers.size());
    // Told once, naming the type no plug-in plays.
    ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.first().contains(QStringLiteral("%1").arg(removed.rtype))) << messages.first().toStdString();

    // Saved, the orphan layer is written back as it was read; opened and
    // saved again the file does not change.
    const QString saved = root + QStringLiteral("/library_saved.LW");
    ASSERT_TRUE(window.saveProject(saved, &error)) << error.toStdString();
    EXPECT_EQ(orphanElement(readAll(saved), removed.rtype), layerXml(removed)) << readAll(saved).toStdString();
    window.askProjectPath = [&saved](bool) { return saved; };
    open->trigger();
    (void)QTest::qWaitFor(cellsFilled, 10000);
    const QString again = root + QStringLiteral("/library_again.LW");
    ASSERT_TRUE(window.saveProject(again, &error)) << error.toStdString();
    EXPECT_EQ(readAll(again), readAll(saved));
}
