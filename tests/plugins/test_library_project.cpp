// A project with one layer of every effect type the libraries serve, read
// by the layer engine with the libraries of a copy of the effects folder
// from which one library was taken: every other layer is re-created by its
// library, the orphan layer is kept, the user is told, and it is written
// back as it was read.
#include "EngineTestSupport.h"

#include "EffectLibraryTable.h"
#include "EffectRegistry.h"
#include "IEffect.h"
#include "LanguageNotifier.h"
#include "MapRender.h"
#include "PreservedLayerEffect.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <memory>

using namespace engine_test;
using effectlibraries::kLibraries;
using effectlibraries::LibraryKind;
using effectlibraries::LibraryRow;

namespace {

// The library taken out of the copied folder.
constexpr int kRemovedType = 15;
const char* const kRemovedWord = "breath";

QString layerXml(const LibraryRow& row)
{
    // The video layer is saved with its type as VRType only.
    const QString type = row.rtype == 99 ? QStringLiteral("VRType=\"99\"") : QStringLiteral("RType=\"%1\"").arg(row.rtype);
    return QStringLiteral("<RItem %1 MapPos=\"0,0,0\"><Alpha>200</Alpha><OutputBrightness>255</OutputBrightness>"
                          "<Kept a=\"1\">text &amp; more</Kept></RItem>")
        .arg(type);
}

class LibraryProject : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        lumensdk::LanguageNotifier::instance()->setLanguage(0);
        s_folder = new QTemporaryDir;
        ASSERT_TRUE(s_folder->isValid());
        const QDir effects(QStringLiteral(REVUDAZEDE_TEST_EFFECTS_DIR));
        for (const QString& file : effects.entryList({QStringLiteral("*.so")}, QDir::Files)) {
            if (file != QStringLiteral("revudazede_effect_%1.so").arg(QLatin1String(kRemovedWord))) {
                ASSERT_TRUE(QFile::copy(effects.filePath(file), QDir(s_folder->path()).filePath(file)));
            }
        }
        QStringList problems;
        effectRegistry().scanDirectory(s_folder->path(), &problems);
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    }
    static void TearDownTestSuite()
    {
        // The libraries stay loaded; only the copied files go.
        delete s_folder;
        s_folder = nullptr;
    }
    void SetUp() override
    {
        effectsAppClosing() = false;
        rig = std::make_unique<Rig>(8, 4, 1, QVector<Fx>{{1, 1, 1, 1, 1, 2}, {8, 4, 1, 1, 4, 2}});
        setStackReadNotice([this](const QString& text) { notices << text; });
    }
    void TearDown() override
    {
        setStackReadNotice({});
        rig.reset();
    }

    static QTemporaryDir* s_folder;
    std::unique_ptr<Rig> rig;
    QStringList notices;
};

QTemporaryDir* LibraryProject::s_folder = nullptr;

} // namespace

TEST_F(LibraryProject, EveryPresentLibraryRecreatesItsLayerAndTheOrphanIsKept)
{
    QList<const LibraryRow*> layers;
    for (const LibraryRow& row : kLibraries) {
        if (!row.comingWith && row.kind != LibraryKind::Example)
            layers.append(&row);
    }
    ASSERT_GE(layers.size(), 2);

    bool sawRemoved = false;
    // A stack holds ten layers at most.
    for (int first = 0; first < layers.size(); first += 10) {
        const QList<const LibraryRow*> part = layers.mid(first, 10);
        QString xml = QStringLiteral("<MRender Num=\"%1\">").arg(part.size());
        for (const LibraryRow* row : part)
            xml += layerXml(*row);
        xml += QStringLiteral("</MRender>");

        MapRender stack;
        stack.StartMapRender(0);
        stack.exitAndWait(1000);
        QXmlStreamReader reader(xml);
        reader.readNextStartElement();
        ASSERT_TRUE(stack.ReadInProp(&reader));
        ASSERT_EQ(stack.layerCount(), part.size());

        for (int i = 0; i < part.size(); ++i) {
            const LibraryRow& row = *part.at(i);
            SCOPED_TRACE(row.word);
            IEffect* layer = stack.layerAt(i);
            ASSERT_NE(layer, nullptr);
            auto* kept = dynamic_cast<PreservedLayerEffect*>(layer);
            if (row.rtype == kRemovedType) {
                sawRemoved = true;
                ASSERT_NE(kept, nullptr);
                EXPECT_EQ(kept->storedType(), kRemovedType);
            } else {
                EXPECT_EQ(kept, nullptr);
                EXPECT_EQ(layer->getRType(), row.rtype);
                EXPECT_EQ(layer->Opacity(), 200);
            }
        }

        QByteArray saved;
        {
            QBuffer buffer(&saved);
            buffer.open(QIODevice::WriteOnly);
            QXmlStreamWriter writer(&buffer);
            writer.writeStartElement(QStringLiteral("MRender"));
            stack.WriteOutProp(&writer);
            writer.writeEndElement();
        }
        for (const LibraryRow* row : part) {
            if (row->rtype == kRemovedType) {
                EXPECT_TRUE(QString::fromUtf8(saved).contains(layerXml(*row))) << saved.toStdString();
            }
        }
        ASSERT_GE(stack.removeAllLayersSynchronously(true), 0);
    }
    EXPECT_TRUE(sawRemoved);
    ASSERT_EQ(notices.size(), 1) << notices.join('\n').toStdString();
    EXPECT_TRUE(notices.first().contains(QString::number(kRemovedType)));
}
